// SPDX-License-Identifier: LGPL-2.1-or-later
// The index the live queries keep of a media playlist's lists: the last
// node, the length and the summed durations of the segments and of the
// trailing parts.  A live client asks for the reload URI, the delay and its
// next part many times per refresh, on a window of any length; each of
// those reads what lies at the end of the lists, which a GList finds only by
// walking it whole.  The index is built once per list and read in constant
// time after that.
//
// An update forgets it (list_index_forget): the list it makes may start at
// a node of the same address as the one it freed.  Between updates the
// lists belong to the playlist; a caller who appends to one by hand is
// followed from the last node known, whose successor is then set.
#include "live/live.h"
#include "model/list-index.h"
#include "model/model.h"

namespace tavhls {

namespace {

TavClockTime duration_of_file (const GList *node)
{
  return static_cast<const TavM3U8MediaFile *> (node->data)->duration;
}

TavClockTime duration_of_part (const GList *node)
{
  return static_cast<const TavM3U8Part *> (node->data)->duration;
}

// Counts the nodes after *last (all of them from first when *last is NULL)
// into *length and *sum; whether any was added.
template <typename Duration>
bool count_on (const GList *first, const GList **last, guint *length, TavClockTime *sum,
    guint64 *counted, Duration duration)
{
  const GList *node = *last != nullptr ? (*last)->next : first;
  if (node == nullptr)
    return false;
  for (; node != nullptr; node = node->next) {
    *sum = clock_add (*sum, duration (node));
    ++*length;
    ++*counted;
    *last = node;
  }
  return true;
}

}  // namespace

ListIndex &
list_index (const TavM3U8 *m3u8)
{
  // A cache: rebuilding it changes no answer, so a query that was handed a
  // const playlist may do it (under the playlist's lock, as every query).
  auto *self = const_cast<TavM3U8 *> (m3u8);
  auto *index = static_cast<ListIndex *> (self->live_index);
  if (index == nullptr) {
    index = new ListIndex ();
    self->live_index = index;
  }
  if (!index->built || index->files != m3u8->files || index->parts != m3u8->partial_parts) {
    const guint64 counted = index->nodes_counted;
    *index = ListIndex ();
    index->nodes_counted = counted;
    index->built = true;
    index->files = m3u8->files;
    index->parts = m3u8->partial_parts;
  }
  const bool more_files = count_on (m3u8->files, &index->files_last, &index->files_length,
      &index->durations, &index->nodes_counted, duration_of_file);
  const bool more_parts = count_on (m3u8->partial_parts, &index->parts_last, &index->parts_length,
      &index->parts_duration, &index->nodes_counted, duration_of_part);
  // The live edge lies at the end of the lists.
  if (more_files || more_parts)
    index->edge_known = false;
  return *index;
}

void
list_index_forget (TavM3U8 *m3u8)
{
  if (auto *index = static_cast<ListIndex *> (m3u8->live_index))
    index->built = false;
}

}  // namespace tavhls
