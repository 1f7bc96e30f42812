// SPDX-License-Identifier: LGPL-2.1-or-later
// What the live queries keep of a media playlist's lists between calls, in
// its live_index field.  Built and read by live/list-index.cpp; the model
// only frees it.  Not installed.
#ifndef TAVHLS_PRIVATE_MODEL_LIST_INDEX_H
#define TAVHLS_PRIVATE_MODEL_LIST_INDEX_H

#include "m3u8.h"

namespace tavhls {

// The last node, the length and the summed durations of `files` and of
// `partial_parts`, and the part reader's live edge in them.  A reader
// stands near the end of a window of any length and a reload names what
// follows the last listed part: without these every call would walk the
// whole list to its end.  Valid for the lists whose first nodes it names,
// until an update (which forgets it) or a caller's append (which it
// follows on from the last node it knew).
struct ListIndex {
  const GList *files = nullptr;        // m3u8->files it describes
  const GList *files_last = nullptr;
  TavClockTime durations = 0;          // sum of the segments' durations, saturating
  const GList *parts = nullptr;        // m3u8->partial_parts it describes
  const GList *parts_last = nullptr;
  TavClockTime parts_duration = 0;
  // Nodes counted over the playlist's life, for the tests: queries asked
  // many times after one update count each node once.
  guint64 nodes_counted = 0;
  guint files_length = 0;
  guint parts_length = 0;
  bool built = false;

  // The part reader's live edge in these lists, once asked for; it depends
  // on the hold-back and the timeline too, which only an update changes.
  bool edge_known = false;
  bool has_edge = false;
  bool edge_discontinuous = false;
  guint edge_index = 0;
  TavM3U8Part *edge_part = nullptr;    // borrowed from the lists
  gint64 edge_msn = -1;
  TavClockTime edge_start = 0;
};

inline void list_index_free (TavM3U8 *m3u8)
{
  delete static_cast<ListIndex *> (m3u8->live_index);
  m3u8->live_index = nullptr;
}

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_MODEL_LIST_INDEX_H
