// SPDX-License-Identifier: LGPL-2.1-or-later
// The stream time of a segment list, counted one segment at a time: by the
// reader as it builds the list, by a refresh as it renumbers one.
#include "model/timeline.h"
#include "model/model.h"

namespace tavhls {

bool
TimelineCount::add (GList *node)
{
  if (!increasing)
    return false;
  const TavM3U8MediaFile *file = static_cast<const TavM3U8MediaFile *> (node->data);
  if (previous != nullptr && file->sequence <= previous->sequence) {
    increasing = false;
    return false;
  }
  total = clock_add (total, file->duration);

  if (file->sequence > highest_sequence) {
    if (highest_sequence >= 0) {
      // Each segment missed between two refreshes counts as one target
      // duration.  Both numbers are at least 0 here, so the gap is exact.
      const guint64 missed =
          static_cast<guint64> (file->sequence) - static_cast<guint64> (highest_sequence) - 1u;
      last_file_end = clock_add (last_file_end, clock_mul (missed, target_duration));
    }
    last_file_end = clock_add (last_file_end, file->duration);
    highest_sequence = file->sequence;
  }
  previous = file;
  last = node;
  return true;
}

}  // namespace tavhls
