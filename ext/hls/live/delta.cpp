// SPDX-License-Identifier: LGPL-2.1-or-later
// Delta updates: the run of the previous list that an EXT-X-SKIP stands for.
//
// The reader asks for the run at the first segment tag after the skip (or
// at the end of the text), once the header has told the media sequence
// number; the numbers must be there one after another, or the text cannot
// be completed and is refused, so that the caller can ask for the whole
// playlist.
#include "model/errors.h"
#include "live/delta.h"
#include "model/model.h"

namespace tavhls {

namespace {

constexpr const gchar *kUpdate = "tav_m3u8_update";

const TavM3U8MediaFile *file_of (const GList *node)
{
  return static_cast<const TavM3U8MediaFile *> (node->data);
}

// The number a segment of media sequence counter value carries: its low
// 32 bits, as every segment is built.
gint64 segment_number (guint64 counter)
{
  return static_cast<gint64> (static_cast<guint32> (counter));
}

}  // namespace

bool
DeltaMerge::take (guint64 first, guint64 count, TimelineCount &timeline, Run *run)
{
  GList *start = previous_;
  while (start != nullptr && file_of (start)->sequence != segment_number (first))
    start = start->next;
  // One pass over the records: the numbers, the discontinuities and the
  // timeline.
  GList *node = start, *end = nullptr;
  guint discontinuities = 0;
  for (guint64 i = 0; i < count; ++i, node = node->next) {
    const gint64 wanted = segment_number (first + i);
    if (node == nullptr || file_of (node)->sequence != wanted) {
      HLS_REFUSE_AS (kUpdate, TAV_LEVEL_ERROR, TAV_HLS_ERROR_DELTA, "Delta update skips segment %" G_GINT64_FORMAT
          " that the previous playlist does not list", wanted);
      return false;
    }
    if (file_of (node)->discontinuity)
      ++discontinuities;
    timeline.add (node);
    end = node;
  }
  if (end == nullptr)  // count 0: nothing to take
    return false;

  taken_ = { start->prev, start, end, end->next };
  if (taken_.before != nullptr)
    taken_.before->next = taken_.after;
  else
    previous_ = taken_.after;
  if (taken_.after != nullptr)
    taken_.after->prev = taken_.before;
  start->prev = nullptr;
  end->next = nullptr;
  *run = { start, end, discontinuities, taken_.before };
  return true;
}

GList *
DeltaMerge::put_back (GList *files)
{
  if (taken_.empty ())
    return files;
  GList *own = taken_.last->next;
  if (own != nullptr)
    own->prev = nullptr;
  taken_.first->prev = taken_.before;
  taken_.last->next = taken_.after;
  if (taken_.before != nullptr)
    taken_.before->next = taken_.first;
  else
    previous_ = taken_.first;
  if (taken_.after != nullptr)
    taken_.after->prev = taken_.last;
  taken_ = {};
  return own;
}

}  // namespace tavhls
