// SPDX-License-Identifier: LGPL-2.1-or-later
// The part reader: a second place in a media playlist, beside the segment
// reader, that walks the partial segments of a low-latency live playlist.
//
// The place is a media sequence number and a part index, never a list node:
// every refresh replaces the segments and the trailing parts, and the parts
// being read become, a few refreshes later, the parts of a complete
// segment.  So each call finds the place again in the list it sees; the
// stream time of a part is counted from the timeline there, so that it
// agrees with the segment reader's.  All operations hold the playlist lock.
#include "live/live.h"
#include "model/list-index.h"
#include "model/model.h"
#include "model/text-tables.h"

#include <optional>

using namespace tavhls;

namespace {

constexpr const gchar *kGetNextPart = "tav_m3u8_get_next_part";

// Without PART-HOLD-BACK a reader keeps the distance the protocol asks of
// servers for it: three part targets.
constexpr guint64 kDefaultHoldBackParts = 3;

const TavM3U8MediaFile *file_of (const GList *node)
{
  return static_cast<const TavM3U8MediaFile *> (node->data);
}

TavM3U8Part *part_of (const GList *node)
{
  return static_cast<TavM3U8Part *> (node->data);
}

// A listed part with where it stands.
struct PartAt {
  TavM3U8Part *part = nullptr;
  gint64 msn = -1;
  guint index = 0;
  TavClockTime start = 0;
  bool discontinuous = false;   // part 0 of a segment marked discontinuous
};

// Calls visit for every listed part in playlist order from the segment of
// node from (which starts at segment_start; NULL: only the trailing parts,
// which then start there): the parts of the segments, then the trailing
// ones.  visit returns false to stop.
template <typename Visit>
void for_each_part_from (const TavM3U8 *m3u8, const GList *from, TavClockTime segment_start, Visit visit)
{
  for (const GList *l = from; l != nullptr; l = l->next) {
    const TavM3U8MediaFile *file = file_of (l);
    TavClockTime t = segment_start;
    guint index = 0;
    for (GList *p = file->parts; p != nullptr; p = p->next, ++index) {
      if (!visit (PartAt { part_of (p), file->sequence, index, t, index == 0 && file->discontinuity }))
        return;
      t = clock_add (t, part_of (p)->duration);
    }
    segment_start = clock_add (segment_start, file->duration);
  }
  const gint64 msn = trailing_sequence (m3u8);
  TavClockTime t = segment_start;
  guint index = 0;
  for (GList *p = m3u8->partial_parts; p != nullptr; p = p->next, ++index) {
    if (!visit (PartAt { part_of (p), msn, index, t, false }))
      return;
    t = clock_add (t, part_of (p)->duration);
  }
}

// Every listed part, from the first.
template <typename Visit>
void for_each_part (const TavM3U8 *m3u8, Visit visit)
{
  for_each_part_from (m3u8, m3u8->files, m3u8->first_file_start, visit);
}

TavClockTime hold_back_of (const TavM3U8 *m3u8)
{
  if (m3u8->part_hold_back != TAV_CLOCK_TIME_NONE)
    return m3u8->part_hold_back;
  if (m3u8->part_target != TAV_CLOCK_TIME_NONE)
    return clock_mul (m3u8->part_target, kDefaultHoldBackParts);
  return 0;
}

// Where a reader starts: the latest INDEPENDENT part that starts at or
// before the end of the listed parts less the hold-back; failing that (no
// part there is marked), the latest part there; failing that (the hold-back
// reaches before the first part), the first listed part.
std::optional<PartAt> find_live_edge (const TavM3U8 *m3u8)
{
  TavClockTime end = 0;
  bool any = false;
  for_each_part (m3u8, [&] (const PartAt &at) {
    end = clock_add (at.start, at.part->duration);
    any = true;
    return true;
  });
  if (!any)
    return std::nullopt;
  const TavClockTime hold = hold_back_of (m3u8);
  const TavClockTime target = end > hold ? end - hold : 0;

  std::optional<PartAt> first, latest, independent;
  for_each_part (m3u8, [&] (const PartAt &at) {
    if (!first)
      first = at;
    if (at.start > target)
      return false;
    latest = at;
    if (at.part->independent)
      independent = at;
    return true;
  });
  return independent ? independent : latest ? latest : first;
}

// The live edge, found once per list: it walks every listed part.
std::optional<PartAt> live_edge (const TavM3U8 *m3u8)
{
  ListIndex &index = list_index (m3u8);
  if (!index.edge_known) {
    const std::optional<PartAt> edge = find_live_edge (m3u8);
    index.edge_known = true;
    index.has_edge = edge.has_value ();
    if (edge) {
      index.edge_part = edge->part;
      index.edge_msn = edge->msn;
      index.edge_index = edge->index;
      index.edge_start = edge->start;
      index.edge_discontinuous = edge->discontinuous;
    }
  }
  if (!index.has_edge)
    return std::nullopt;
  return PartAt { index.edge_part, index.edge_msn, index.edge_index, index.edge_start, index.edge_discontinuous };
}

bool before (const PartAt &at, gint64 msn, guint index)
{
  return at.msn < msn || (at.msn == msn && at.index < index);
}

// The end of the listed segments and the last of them.  The reader stands
// near the end of a window of any length, so its place is looked for from
// there: the list index knows the last node and the summed durations, and
// no node before the place is visited.
struct Tail {
  const GList *last = nullptr;
  TavClockTime end = 0;
};

Tail tail_of (const TavM3U8 *m3u8)
{
  Tail tail;
  tail.last = list_index (m3u8).files_last;
  tail.end = TAV_CLOCK_TIME_IS_VALID (m3u8->duration)
      ? clock_add (m3u8->first_file_start, m3u8->duration) : segments_end (m3u8);
  return tail;
}

// Where a reader that lost its place goes on: the live edge, unless that
// lies before the place (a list that dropped the reader's parts but still
// lists earlier ones), since no part is handed out twice; then the first
// listed part from the place on, if any.
std::optional<PartAt> resync_point (const TavM3U8 *m3u8, gint64 msn, guint index)
{
  std::optional<PartAt> edge = live_edge (m3u8);
  if (!edge || !before (*edge, msn, index))
    return edge;
  std::optional<PartAt> later;
  auto first_not_before = [&] (const PartAt &at) {
    if (before (at, msn, index))
      return true;
    later = at;
    return false;
  };
  // The place lies near the end: the walk starts at the first segment from
  // its number on, found from the end, whose start is counted back from
  // there.  Counted back and counted on agree unless the sum of the
  // durations saturated; that list is walked from its first segment.
  const Tail tail = tail_of (m3u8);
  const ListIndex &known = list_index (m3u8);
  if (clock_add (m3u8->first_file_start, known.durations) >= TAV_CLOCK_TIME_NONE - 1 ||
      tail.end != segments_end (m3u8)) {
    for_each_part (m3u8, first_not_before);
    return later;
  }
  const GList *from = nullptr;
  TavClockTime start = tail.end;
  for (const GList *l = tail.last; l != nullptr && file_of (l)->sequence >= msn; l = l->prev) {
    start -= file_of (l)->duration;
    from = l;
  }
  for_each_part_from (m3u8, from, start, first_not_before);
  return later;
}

// Where the part at (msn, index) stands in the listed parts.
enum class Found { kListed, kNotYet, kLost };

struct Lookup {
  Found found = Found::kLost;
  PartAt at;
};

// The part at (msn, index) in the list of one segment's parts (or the
// trailing parts), which start at start.
Lookup find_in (GList *parts, gint64 msn, guint index, TavClockTime start, bool discontinuity)
{
  guint i = 0;
  for (GList *p = parts; p != nullptr; p = p->next, ++i) {
    if (i == index)
      return { Found::kListed, PartAt { part_of (p), msn, index, start, index == 0 && discontinuity } };
    start = clock_add (start, part_of (p)->duration);
  }
  return { Found::kNotYet, PartAt {} };
}

// Finds (msn, index) again.  An index past the last part of a complete
// segment is part 0 of the next segment: *msn and *index move on to it.
Lookup find_place (const TavM3U8 *m3u8, gint64 *msn, guint *index)
{
  const Tail tail = tail_of (m3u8);
  const gint64 trailing = trailing_sequence (m3u8);
  // A complete segment passes the reader on at most once per segment up to
  // the trailing parts; the loop ends there.
  for (;;) {
    if (*msn >= trailing) {
      // The segment being made, or one that is not listed yet.
      if (*msn > trailing)
        return { Found::kNotYet, PartAt {} };
      return find_in (m3u8->partial_parts, *msn, *index, tail.end, false);
    }
    // Start times counted back from the end.
    TavClockTime start = tail.end;
    const GList *l = tail.last;
    for (; l != nullptr; l = l->prev) {
      const TavClockTime duration = file_of (l)->duration;
      start = start > duration ? start - duration : 0;
      if (file_of (l)->sequence == *msn)
        break;
    }
    // Slid out of the window, or listed without its parts any more.
    if (l == nullptr || file_of (l)->parts == nullptr)
      return { Found::kLost, PartAt {} };
    const TavM3U8MediaFile *file = file_of (l);
    Lookup lookup = find_in (file->parts, *msn, *index, start, file->discontinuity);
    if (lookup.found == Found::kListed)
      return lookup;
    // The segment is complete and the reader is past its last part.
    *msn = *msn + 1;
    *index = 0;
  }
}

void take_place (TavM3U8 *m3u8, const PartAt &at)
{
  m3u8->part_sequence = at.msn;
  m3u8->part_index = at.index;
  m3u8->part_position = at.start;
}

}  // namespace

TavM3U8Part *
tav_m3u8_get_next_part (TavM3U8 *m3u8, gint64 *msn, guint *part_index, TavClockTime *timestamp,
    gboolean *discontinuous)
{
  HLS_RETURN_VAL_IF_FAIL (kGetNextPart, m3u8 != NULL, nullptr);
  PlaylistLock lock (m3u8);

  std::optional<PartAt> at;
  if (m3u8->part_sequence < 0) {
    at = live_edge (m3u8);
    if (!at)
      return nullptr;
    HLS_DEBUG_AS (kGetNextPart, "Starting at part %u of segment %" G_GINT64_FORMAT, at->index, at->msn);
  } else {
    gint64 place_msn = m3u8->part_sequence;
    guint place_index = m3u8->part_index;
    Lookup lookup = find_place (m3u8, &place_msn, &place_index);
    if (lookup.found == Found::kNotYet) {
      // Waiting for the next part: the place moves on to a next segment
      // when the one it was in is complete.
      m3u8->part_sequence = place_msn;
      m3u8->part_index = place_index;
      return nullptr;
    }
    if (lookup.found == Found::kLost) {
      at = resync_point (m3u8, m3u8->part_sequence, m3u8->part_index);
      if (!at)
        return nullptr;
      HLS_WARNING_AS (kGetNextPart,
          "Part %u of segment %" G_GINT64_FORMAT " is no longer listed, resyncing at part %u of segment %"
          G_GINT64_FORMAT, m3u8->part_index, m3u8->part_sequence, at->index, at->msn);
      m3u8->part_resync = TRUE;
    } else {
      at = lookup.at;
    }
  }

  take_place (m3u8, *at);
  m3u8->part_duration = at->part->duration;
  if (msn != nullptr)
    *msn = at->msn;
  if (part_index != nullptr)
    *part_index = at->index;
  if (timestamp != nullptr)
    *timestamp = at->start;
  if (discontinuous != nullptr)
    *discontinuous = m3u8->part_resync || at->discontinuous;
  // Reported once, as the segment reader reports a jump once.
  m3u8->part_resync = FALSE;
  return tav_m3u8_part_ref (at->part);
}

void
tav_m3u8_advance_part (TavM3U8 *m3u8)
{
  HLS_RETURN_IF_FAIL ("tav_m3u8_advance_part", m3u8 != NULL);
  PlaylistLock lock (m3u8);
  if (m3u8->part_duration == TAV_CLOCK_TIME_NONE)
    return;
  m3u8->part_position = clock_add (m3u8->part_position, m3u8->part_duration);
  m3u8->part_duration = TAV_CLOCK_TIME_NONE;
  if (m3u8->part_index < G_MAXUINT)
    m3u8->part_index++;
  // Past the last part of a complete segment, the place is part 0 of the
  // next one now, while this list still tells so: the next refresh may list
  // that segment without its parts.
  gint64 msn = m3u8->part_sequence;
  guint index = m3u8->part_index;
  if (find_place (m3u8, &msn, &index).found != Found::kLost) {
    m3u8->part_sequence = msn;
    m3u8->part_index = index;
  }
}

TavM3U8PreloadHint *
tav_m3u8_get_preload_hint (TavM3U8 *m3u8, TavM3U8PreloadHintType type)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_preload_hint", m3u8 != NULL, nullptr);
  PlaylistLock lock (m3u8);
  for (GList *l = m3u8->preload_hints; l != nullptr; l = l->next) {
    auto *hint = static_cast<TavM3U8PreloadHint *> (l->data);
    // The reference is taken under the lock: once it is released a refresh
    // on another thread may drop the playlist's own at once.
    if (hint->type == type)
      return tav_m3u8_preload_hint_ref (hint);
  }
  return nullptr;
}
