// SPDX-License-Identifier: LGPL-2.1-or-later
// The stream time of a segment list, counted as the list is built or
// renumbered.  Not installed.
#ifndef TAVHLS_PRIVATE_MODEL_TIMELINE_H
#define TAVHLS_PRIVATE_MODEL_TIMELINE_H

#include "m3u8.h"

namespace tavhls {

// The stream time of a segment list, counted one segment at a time in list
// order from where the playlist's timeline stood: the sum of the durations,
// and the end of the stream time of every segment not seen before.
struct TimelineCount {
  TavClockTime total = 0;
  TavClockTime last_file_end;
  gint64 highest_sequence;
  TavClockTime target_duration;  // what each missed segment counts for
  const TavM3U8MediaFile *previous = nullptr;
  GList *last = nullptr;
  bool increasing = true;

  explicit TimelineCount (const TavM3U8 *m3u8)
      : last_file_end (m3u8->last_file_end), highest_sequence (m3u8->highest_sequence),
        target_duration (m3u8->target_duration) {}
  // Counts the segment of node; false, counting nothing more, once the
  // numbers stop increasing.
  bool add (GList *node);
};

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_MODEL_TIMELINE_H
