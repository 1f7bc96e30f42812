// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules over time (§6.2): each reload of a live media playlist against
// the one before it.  Segments are compared by media sequence number, so
// one pass over each list suffices; a delta update is first completed with
// the skipped segments of the copy before it.
#include "validate/timeline.h"

#include <cmath>

namespace tavhls::validate {

namespace {

// Judges a fetched media playlist against the one before it and against the request that fetched
// it. read_request() takes the delivery directives from the URI, and compare_over_time() checks
// them, completes a delta update from the stored snapshot, then compares the segments, keys and
// date ranges both texts share. History carries the merged snapshot and the times of the last new
// segment and part from call to call, so texts must be passed in the order they were fetched.
// Segment lists are indexed by sequence number, which relies on consecutive numbering.
enum Rule {
  kTargetChanged, kSequenceBack, kSegmentChanged, kSegmentAltered, kDiscontinuityBack,
  kDiscontinuityNumber, kTooShort, kStale, kStalePart, kTypeOnLive, kVodChanged, kEventRemoved,
  kAfterEndlist, kTypeChanged, kKeyChanged, kDateRangeChanged, kDateRangeRemoved,
  kBlockingEarly, kPartWithoutMsn, kBlockingFar, kDeltaExpected, kDeltaUnrequested,
  kDeltaUnmergeable, kDeltaRemovedMissing, kRuleCount
};

// Indexed by Rule, so a new rule needs its enum name and its row at the same position.
constexpr RuleRow kRules[kRuleCount] = {
  {"time.target-duration-changed", TAV_HLS_SEVERITY_MUST, "6.2.1",
    "EXT-X-TARGETDURATION changed from one reload to the next: keep it"},
  {"time.media-sequence-back", TAV_HLS_SEVERITY_MUST, "6.2.2",
    "EXT-X-MEDIA-SEQUENCE went back: it only rises, by the number of segments removed"},
  {"time.segment-changed", TAV_HLS_SEVERITY_MUST, "6.2.1",
    "a media sequence number names another URI or byte range than in the reload before: a "
    "number keeps its segment (raise EXT-X-MEDIA-SEQUENCE by exactly the segments removed)"},
  {"time.segment-altered", TAV_HLS_SEVERITY_MUST, "6.2.1",
    "a segment's duration, gap or discontinuity changed from one reload to the next: only "
    "append segments and remove them from the start"},
  {"time.discontinuity-sequence-back", TAV_HLS_SEVERITY_MUST, "6.2.2",
    "EXT-X-DISCONTINUITY-SEQUENCE went back: it only rises"},
  {"time.discontinuity-number", TAV_HLS_SEVERITY_MUST, "6.2.2",
    "a segment's discontinuity number changed between reloads: raise "
    "EXT-X-DISCONTINUITY-SEQUENCE by each EXT-X-DISCONTINUITY removed"},
  {"time.too-short", TAV_HLS_SEVERITY_MUST, "6.2.2",
    "the live playlist holds less than three target durations of segments: keep at least "
    "that much"},
  {"time.stale", TAV_HLS_SEVERITY_MUST, "6.2.1",
    "no new segment for more than 1.5 target durations: the server is late or stalled"},
  {"time.stale-part", TAV_HLS_SEVERITY_MUST, "6.2.1",
    "no new part for more than one part target: add a part within each PART-TARGET"},
  {"time.playlist-type-on-live", TAV_HLS_SEVERITY_MUST, "6.2.2",
    "segments were removed from a playlist with EXT-X-PLAYLIST-TYPE: a sliding window carries "
    "no playlist type"},
  {"time.vod-changed", TAV_HLS_SEVERITY_MUST, "6.2.1",
    "a PLAYLIST-TYPE:VOD playlist changed: an on-demand playlist never changes"},
  {"time.event-removed", TAV_HLS_SEVERITY_MUST, "6.2.1",
    "segments were removed from a PLAYLIST-TYPE:EVENT playlist: an event playlist only appends"},
  {"time.after-endlist", TAV_HLS_SEVERITY_MUST, "6.2.1",
    "the playlist changed after EXT-X-ENDLIST: an ended playlist never changes"},
  {"time.playlist-type-changed", TAV_HLS_SEVERITY_MUST, "6.2.1",
    "EXT-X-PLAYLIST-TYPE changed between reloads: keep it"},
  {"time.key-changed", TAV_HLS_SEVERITY_MUST, "6.2.3",
    "the keys in force for a listed segment changed between reloads: keep every EXT-X-KEY that "
    "applies to a listed segment"},
  {"time.daterange-changed", TAV_HLS_SEVERITY_MUST, "6.2.1",
    "a date range ID came back with different attribute values: an ID is never reused, and a "
    "later tag only adds attributes"},
  {"time.daterange-removed", TAV_HLS_SEVERITY_MUST, "6.2.1",
    "a date range was removed while it still maps to a listed segment: keep it until its "
    "segments leave"},
  {"time.blocking-early", TAV_HLS_SEVERITY_MUST, "6.2.5.2",
    "a blocking reload (_HLS_msn, _HLS_part) was answered before the playlist held the asked "
    "segment or part: hold the request until it does"},
  {"time.part-without-msn", TAV_HLS_SEVERITY_MUST, "6.2.5.2",
    "a request with _HLS_part but no _HLS_msn got a playlist: answer 400 Bad Request"},
  {"time.blocking-far", TAV_HLS_SEVERITY_SHOULD, "6.2.5.2",
    "a request for a segment more than two beyond the last one got a playlist: answer 400 "
    "Bad Request"},
  {"time.delta-expected", TAV_HLS_SEVERITY_MUST, "6.2.5.1",
    "a request with _HLS_skip to a playlist offering CAN-SKIP-UNTIL got no delta update: answer "
    "with EXT-X-SKIP"},
  {"time.delta-unrequested", TAV_HLS_SEVERITY_MUST, "6.2.5.1",
    "a request without _HLS_skip got a delta update: send EXT-X-SKIP only when asked"},
  {"time.delta-unmergeable", TAV_HLS_SEVERITY_MUST, "6.2.5.1",
    "the delta update skips segments the copy before it does not hold: skip only what the "
    "client has"},
  {"time.delta-removed-missing", TAV_HLS_SEVERITY_MUST, "4.4.5.2",
    "a delta update for _HLS_skip=v2 has no RECENTLY-REMOVED-DATERANGES: give it (empty when "
    "none)"},
};

double listed_duration (const Snapshot &s)
{
  // Parts of an unfinished segment are not included; callers that need them add trailing_duration.
  double total = 0;
  for (const SegmentFact &f : s.segments)
    total += f.duration;
  return total;
}

gint64 first_sequence (const Snapshot &s)
{
  // An empty list still has a position: with media sequence 100 and nothing skipped, first is 100
  // and last is 99, so a loop from first to last does not run.
  return s.segments.empty () ? s.media_sequence + static_cast<gint64> (s.skipped)
                             : s.segments.front ().sequence;
}

gint64 last_sequence (const Snapshot &s)
{
  return s.segments.empty () ? first_sequence (s) - 1 : s.segments.back ().sequence;
}

// Whether a whole playlist holds a segment farther than the skip boundary
// from the end of its last parent segment (the parts being made count):
// with none, a delta update would skip nothing and is the whole playlist.
bool has_skippable (const Snapshot &s, double skip_until)
{
  if (s.segments.empty ())
    return false;
  // This is the time from the end of the first segment to the end of the playlist, parts included.
  // Ten segments of 4 s give 36, so a boundary of 24 leaves something to skip, while seven give 24
  // and do not. The added millisecond absorbs rounding in the sum.
  const double to_end = listed_duration (s) + s.trailing_duration - s.segments.front ().duration;
  return to_end > skip_until + 1e-3;
}

// Completes a delta update with the segments and date ranges it skipped.
void merge_delta (const Snapshot *before, Snapshot &now, Findings &f)
{
  if (!now.skip)
    return;
  // The skipped numbers are from up to but not including to: media sequence 100 with 5 skipped
  // means 100 to 104, and the earlier copy must hold them all.
  const gint64 from = now.media_sequence;
  const gint64 to = from + static_cast<gint64> (now.skipped);
  std::vector<SegmentFact> merged;
  bool complete = before != nullptr && first_sequence (*before) <= from
      && last_sequence (*before) >= to - 1;
  if (complete) {
    // The number minus the copy's first number is the index into its list; the check above keeps
    // it in range.
    const gint64 base = first_sequence (*before);
    for (gint64 n = from; n < to; n++)
      merged.push_back (before->segments[static_cast<std::size_t> (n - base)]);
  } else if (now.skipped > 0) {
    // The gap cannot be filled, so the list then holds just the segments the update carries and
    // starts after the gap.
    f.report (kRules[kDeltaUnmergeable], 0, from);
  }
  for (SegmentFact &s : now.segments)
    merged.push_back (std::move (s));
  now.segments = std::move (merged);
  if (before != nullptr && now.removed_dateranges_given) {
    // v2: date ranges may be left out; the removed ones are named.
    std::unordered_set<std::string> removed (now.removed_dateranges.begin (), now.removed_dateranges.end ());
    // try_emplace leaves a range the update itself lists untouched, so the newer attributes win
    // over the old copy's. Without the list of removed ranges nothing is carried over, and the
    // update's own ranges count as complete.
    for (const auto &[id, range] : before->date_ranges)
      if (removed.find (id) == removed.end ())
        now.date_ranges.try_emplace (id, range);
  }
  // From here the snapshot counts as a whole playlist. It is stored that way, so the next delta
  // update can be merged into it, and an empty list is not shifted by the skipped count.
  now.skip = false;
  now.skipped = 0;
}

// Whether the text holds segment msn (and part of it) or later.
bool holds (const Snapshot &s, gint64 msn, std::optional<gint64> part)
{
  // Part numbers count from 0: with last segment 120, a request for segment 121 part 1 is met by
  // two trailing parts, or by segment 121 itself. Without a part number, the finished segment is
  // needed.
  const gint64 last = last_sequence (s);
  if (last >= msn)
    return true;
  // The parent being made is last + 1, with trailing_parts parts.
  if (part && last + 1 == msn)
    return static_cast<gint64> (s.trailing_parts) > *part;
  return false;
}

}  // namespace

// Defined outside the table because timeline.h offers it to other code. The extern declaration
// there gives this const external linkage, which it would not have by default.
const RuleRow kSegmentUnavailable = {"time.segment-unavailable", TAV_HLS_SEVERITY_MUST, "6.2.2",
  "a listed segment (or one that left the playlist less than its duration plus the playlist's "
  "ago) was not available: keep segments downloadable while they are listed and after"};
const RuleRow kHintUnavailable = {"time.hint-unavailable", TAV_HLS_SEVERITY_MUST, "6.2.6",
  "a hinted resource was not available: a hint is requestable from when it is listed (hold the "
  "request until the bytes exist)"};

Request
read_request (const char *uri)
{
  // A null URI, or one without a query, gives this empty request, which asks for neither blocking
  // nor a delta update.
  Request r;
  if (uri == nullptr)
    return r;
  std::string_view u (uri);
  const std::size_t q = u.find ('?');
  if (q == std::string_view::npos)
    return r;
  std::string_view query = u.substr (q + 1);
  // A fragment is not part of the query; without this cut it would end up in the last value.
  query = query.substr (0, query.find ('#'));
  std::size_t start = 0;
  // The <= admits an empty query or an empty last pair, which matches no name. Since start moves
  // to one past the ampersand or the end, the loop still stops.
  while (start <= query.size ()) {
    // find() returns npos for the last pair, and min() turns that into the end of the query.
    const std::size_t amp = std::min (query.find ('&', start), query.size ());
    const std::string_view pair = query.substr (start, amp - start);
    const std::size_t eq = pair.find ('=');
    const std::string_view name = pair.substr (0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view () : pair.substr (eq + 1);
    guint64 n = 0;
    // The bound keeps the cast to a signed number from overflowing. A value that is malformed or
    // too large leaves the directive unset, as if it had not been sent.
    if (name == "_HLS_msn" && is_decimal_integer (value, &n) && n < guint64 (G_MAXINT64 / 2))
      r.msn = static_cast<gint64> (n);
    else if (name == "_HLS_part" && is_decimal_integer (value, &n) && n < guint64 (G_MAXINT64 / 2))
      r.part = static_cast<gint64> (n);
    else if (name == "_HLS_skip")
      r.skip = std::string (value);
    start = amp + 1;
  }
  return r;
}

void
compare_over_time (History &history, Snapshot now, gint64 fetch_time_us,
    const Request &request, Findings &findings)
{
  History &h = history;
  const gint64 t = fetch_time_us;
  Findings &f = findings;
  // Master playlists have no segments to follow, and history stays as it was.
  if (!now.media)
    return;
  // Points into history, so it holds only until h.last is replaced at the end.
  const Snapshot *before = h.last ? &*h.last : nullptr;

  // The request and the answer's kind.
  if (now.skip && request.skip.empty ())
    f.report (kRules[kDeltaUnrequested], 0, -1);
  // The checks on skip come before merge_delta(), which clears the flag they read.
  if (now.skip && request.skip == "v2" && !now.removed_dateranges_given)
    f.report (kRules[kDeltaRemovedMissing], 0, -1);
  // A whole playlist is a fault only if the client had an earlier text offering delta updates,
  // neither text has ended, and there is something old enough to skip. Other values of _HLS_skip
  // are not held against the server.
  if (!now.skip && (request.skip == "YES" || request.skip == "v2") && before != nullptr
      && before->can_skip_until > 0 && !before->endlist && !now.endlist
      && has_skippable (now, before->can_skip_until))
    f.report (kRules[kDeltaExpected], 0, -1);
  if (request.part && !request.msn && !now.endlist)
    f.report (kRules[kPartWithoutMsn], 0, -1);
  // The checks below need the completed list; without the merge, skipped segments would look
  // removed.
  merge_delta (before, now, f);

  // An ended playlist may answer at once, since the segment asked for may never come.
  if (request.msn && !now.endlist) {
    if (!holds (now, *request.msn, request.part))
      f.report (kRules[kBlockingEarly], 0, *request.msn);
    // Measured from the earlier text, which is what the client knew when it asked: with last
    // segment 120, a request for 122 passes and one for 123 is reported.
    if (before != nullptr && *request.msn > last_sequence (*before) + 2)
      f.report (kRules[kBlockingFar], 0, *request.msn);
  }

  const double td = now.target_duration;
  const double content = listed_duration (now);
  if (!now.endlist && td > 0) {
    // A stream that has just started may be short. With a target of 6, a text of 12 s is reported
    // only once an earlier one has held 18 s.
    if (content >= 3 * td)
      h.had_full_window = true;
    else if (h.had_full_window)
      f.report (kRules[kTooShort], 0, -1);
  }

  // Taken after the merge, so that a delta update counts the same as a whole playlist.
  const gint64 now_last = last_sequence (now);
  const gint64 now_parts = static_cast<gint64> (now.trailing_parts);
  if (before == nullptr) {
    // The first text has nothing to be compared with, so both staleness clocks start at its fetch.
    h.segment_time = h.part_time = t;
  } else {
    if (before->target_duration != now.target_duration)
      f.report (kRules[kTargetChanged], 0, -1);
    if (before->playlist_type != now.playlist_type)
      f.report (kRules[kTypeChanged], 0, -1);
    const gint64 b_first = first_sequence (*before), n_first = first_sequence (now);
    const gint64 b_last = last_sequence (*before);
    if (now.media_sequence < before->media_sequence)
      f.report (kRules[kSequenceBack], 0, now.media_sequence);
    if (now.discontinuity_sequence < before->discontinuity_sequence)
      f.report (kRules[kDiscontinuityBack], 0, -1);
    const bool removed = n_first > b_first;
    // Covers a change at either end of the list or in the end marker; changes inside the list are
    // left to the loop over shared segments.
    const bool changed_list = removed || now_last != b_last || now.endlist != before->endlist;
    // Asks for an unchanged type, since a changed one is already reported above. VOD is left out
    // here because the next check covers its removals.
    if (removed && !now.playlist_type.empty () && before->playlist_type == now.playlist_type) {
      if (now.playlist_type == "EVENT")
        f.report (kRules[kEventRemoved], 0, b_first);
      else if (now.playlist_type != "VOD")
        f.report (kRules[kTypeOnLive], 0, b_first);
    }
    if (now.playlist_type == "VOD" && before->playlist_type == "VOD" && changed_list)
      f.report (kRules[kVodChanged], 0, -1);
    if (before->endlist && changed_list)
      f.report (kRules[kAfterEndlist], 0, -1);

    // The segments both texts list, side by side.
    const gint64 from = std::max (b_first, n_first), to = std::min (b_last, now_last);
    for (gint64 n = from; n <= to; n++) {
      // Each list is indexed from its own first number: in that example, 102 is index 2 before and
      // index 0 now.
      const SegmentFact &a = before->segments[static_cast<std::size_t> (n - b_first)];
      const SegmentFact &b = now.segments[static_cast<std::size_t> (n - n_first)];
      // Once a number names another resource, its duration and flags are not compared too, which
      // would report the same change twice. The discontinuity flag is not compared on the first
      // segment now listed, as its tag may have left the playlist with the segments before it.
      if (a.uri != b.uri || a.has_range != b.has_range
          || (a.has_range && (a.range_length != b.range_length || a.range_offset != b.range_offset)))
        f.report (kRules[kSegmentChanged], 0, n, b.uri);
      else if (std::fabs (a.duration - b.duration) > 1e-6 || a.gap != b.gap
          || (n != n_first && a.discontinuity != b.discontinuity))
        f.report (kRules[kSegmentAltered], 0, n);
      // Compares the resolved number, so a tag that left must show up in the playlist's own count:
      // a first segment numbered 4 by sequence 3 plus a tag must still be 4 without the tag, which
      // needs sequence 4.
      if (a.discontinuity_sequence != b.discontinuity_sequence)
        f.report (kRules[kDiscontinuityNumber], 0, n);
      if (a.keys != b.keys)
        f.report (kRules[kKeyChanged], 0, n);
    }

    // Date ranges: the same ID agrees; one still in the window stays.
    double window_start = -1;
    // Stays -1 with no segments or no known date, and then no removed range is reported.
    if (!now.segments.empty ())
      window_start = now.segments.front ().date;
    for (const auto &[id, range] : before->date_ranges) {
      auto it = now.date_ranges.find (id);
      if (it == now.date_ranges.end ()) {
        // A range without a known end is judged by its start. With the window starting at 194, a
        // missing range that ended at 200 is reported and one that ended at 190 is not.
        const double last_date = range.end >= 0 ? range.end : range.start;
        if (window_start >= 0 && last_date > window_start + 1e-3)
          f.report (kRules[kDateRangeRemoved], 0, -1, id);
        continue;
      }
      for (const auto &[name, value] : range.attributes) {
        // Names found in just one of the two tags are passed over, so attributes may be added; a
        // shared name must keep its value. One report per ID is enough, hence the break.
        auto other = it->second.attributes.find (name);
        if (other != it->second.attributes.end () && other->second != value) {
          f.report (kRules[kDateRangeChanged], 0, -1, id);
          break;
        }
      }
    }

    // Staleness: against the last text that brought something new.
    const bool new_segment = now_last > b_last || now.endlist;
    // A finished segment counts as a new part, because the trailing count starts again: going from
    // segment 120 with 3 parts to 121 with none is progress.
    const bool new_part = new_segment || now_parts > static_cast<gint64> (before->trailing_parts);
    // Times are in microseconds: a target of 4 s allows 6,000,000. The clock moves only on a new
    // segment, so reloads that bring none add up, and each one past the limit is reported.
    if (new_segment)
      h.segment_time = t;
    else if (!now.endlist && td > 0 && static_cast<double> (t - h.segment_time) > 1.5 * td * 1e6)
      f.report (kRules[kStale], 0, now_last + 1);
    // The same scheme with a limit of one part target, for playlists that state one.
    if (new_part)
      h.part_time = t;
    else if (!now.endlist && now.part_target > 0
        && static_cast<double> (t - h.part_time) > now.part_target * 1e6)
      f.report (kRules[kStalePart], 0, now_last + 1);
  }
  h.last_time = t;
  // Must come last: it overwrites the snapshot that before points to and leaves now moved from.
  h.last = std::move (now);
}

}  // namespace tavhls::validate
