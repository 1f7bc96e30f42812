// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules of media segments: EXTINF and the target duration, byte
// ranges, program date-times, bit rates, and the URI line that closes each
// segment (whose facts the rules over time compare).
#include "validate/context.h"

#include <cmath>

namespace tavhls::validate::segments {

namespace {

// Gathers what the tags before a segment say and settles it when the segment's URI line arrives.
// line() writes durations, ranges, dates and flags into the context's pending record. The URI line
// checks that record, resolves the byte offset, discontinuity number and date, and, when a
// snapshot is wanted, stores the result as a fact for the comparison between reloads. It then
// clears the record for the next segment. start() must run before the first line of a text, and
// finish() after the last, to report an EXTINF left open and hand over the trailing parts.
enum Rule {
  kExtinfMissing, kExtinfForm, kOverTarget, kUriMissing, kByterangeForm, kByterangeNoOffset,
  kDateForm, kBitrateForm, kRuleCount
};

// Indexed by Rule, so rows must stay in the enum's order. A forgotten row would still compile and
// leave an empty one at the end.
constexpr RuleRow kRules[kRuleCount] = {
  {"segment.extinf-missing", TAV_HLS_SEVERITY_MUST, "4.4.4.1",
    "a segment URI line has no EXTINF before it: give every segment its EXTINF duration"},
  {"segment.extinf-form", TAV_HLS_SEVERITY_MUST, "4.4.4.1",
    "the EXTINF duration is not a decimal number of seconds followed by a comma: write "
    "#EXTINF:<duration>,[<title>]"},
  {"segment.duration-over-target", TAV_HLS_SEVERITY_MUST, "4.4.3.1",
    "a segment's EXTINF duration, rounded to the nearest integer, exceeds the target duration: "
    "raise EXT-X-TARGETDURATION or cut shorter segments"},
  {"segment.uri-missing", TAV_HLS_SEVERITY_MUST, "4.4.4.1",
    "an EXTINF is not followed by a segment URI line: end each segment with its URI"},
  {"segment.byterange-form", TAV_HLS_SEVERITY_MUST, "4.4.4.2",
    "EXT-X-BYTERANGE is not <length>[@<offset>] in decimal integers: correct it"},
  {"segment.byterange-no-offset", TAV_HLS_SEVERITY_MUST, "4.4.4.2",
    "an EXT-X-BYTERANGE without offset does not follow a sub-range of the same resource: give "
    "the offset"},
  {"segment.program-date-time-form", TAV_HLS_SEVERITY_MUST, "4.4.4.6",
    "EXT-X-PROGRAM-DATE-TIME is not an ISO 8601 date-time: write one such as "
    "2026-03-14T20:00:00.000Z"},
  {"segment.bitrate-form", TAV_HLS_SEVERITY_MUST, "4.4.4.8",
    "EXT-X-BITRATE is not a decimal integer of kilobits per second: write a whole number"},
};

// The line of an EXTINF still waiting for its URI line, 0 for none.
thread_local guint pending_uri_line = 0;

}  // namespace

void
start ()
{
  // The variable outlives a check on its thread, so a text that ended on an open EXTINF would
  // otherwise pass its line number on to the next text.
  pending_uri_line = 0;
}

void
line (Context &c)
{
  if (c.kind != Kind::kMedia)
    return;
  Context::Pending &p = c.pending;
  if (c.tag == "EXTINF") {
    const std::size_t comma = c.value.find (',');
    double d = 0;
    if (comma == std::string_view::npos || !is_decimal_float (c.value.substr (0, comma), &d)) {
      c.report_segment (kRules[kExtinfForm], c.value.substr (0, 40));
    } else {
      // Looks only before the comma, so "6,Part 1.5" needs no higher version while "6.0,Part"
      // does.
      if (c.value.substr (0, comma).find ('.') != std::string_view::npos)
        c.need_version (3, "a decimal EXTINF duration");
      // Halves round up: against a target of 6, 6.49 gives 6 and passes, 6.5 gives 7 and is
      // reported. A negative target skips the check.
      if (c.target_duration >= 0 && std::floor (d + 0.5) > c.target_duration) {
        // The target may be up to 2^64 - 1, which no cast from its double holds.
        char target[32];
        g_snprintf (target, sizeof target, "%.0f", c.target_duration);
        c.report_segment (kRules[kOverTarget], std::string (c.value.substr (0, comma))
            + " s against " + target + " s");
      }
    }
    // Set even after a malformed value, so that the URI line does not report a missing EXTINF as
    // well.
    p.extinf = true;
    p.duration = d;
    pending_uri_line = c.line;
  } else if (c.tag == "EXT-X-BYTERANGE") {
    c.need_version (4, "EXT-X-BYTERANGE");
    if (!read_byterange (c.value, &p.range_length, &p.range_offset, &p.range_has_offset)) {
      c.report_segment (kRules[kByterangeForm], c.value);
      p.range = false;
    } else {
      p.range = true;
    }
  } else if (c.tag == "EXT-X-DISCONTINUITY") {
    // The pending flag belongs to the next segment and is cleared with it; the one in the context
    // stays set for later lines.
    p.discontinuity = true;
    c.discontinuity_seen = true;
  } else if (c.tag == "EXT-X-GAP") {
    p.gap = true;
  } else if (c.tag == "EXT-X-PROGRAM-DATE-TIME") {
    double date = 0;
    if (!read_date (c.value, &date)) {
      c.report_segment (kRules[kDateForm], c.value);
    } else {
      c.has_program_date_time = true;
      p.date = date;
    }
  } else if (c.tag == "EXT-X-BITRATE") {
    if (!is_decimal_integer (c.value))
      c.report_segment (kRules[kBitrateForm], c.value);
  } else if (c.tag.empty ()) {
    const std::string_view uri = c.expand (c.value);
    if (!p.extinf)
      c.report_segment (kRules[kExtinfMissing]);
    // A range without offset goes on where the previous one ended, which has a meaning only if the
    // segment just before was a range of the same URI.
    if (p.range && !p.range_has_offset
        && (!c.last_was_range || c.last_range_uri != uri))
      c.report_segment (kRules[kByterangeNoOffset]);
    // The offset is stored resolved: "1000@0" followed by "500" on the same URI gives the second
    // segment offset 1000 and moves the end to 1500.
    if (p.range) {
      const guint64 start_offset = p.range_has_offset ? p.range_offset : c.last_range_end;
      c.last_range_end = start_offset + p.range_length;
      c.last_range_uri = std::string (uri);
      p.range_offset = start_offset;
    }
    c.last_was_range = p.range;
    // Counted before the fact is recorded, so the segment after the tag already carries the raised
    // number.
    if (p.discontinuity)
      c.discontinuity_sequence++;
    // A segment without its own date takes the running one: a date of 100 and a duration of 6 make
    // the next 106. It stays -1 until a first date is seen.
    const double date = p.date >= 0 ? p.date : c.next_date;
    c.next_date = date >= 0 ? date + p.duration : -1;
    c.listed_duration += p.duration;
    if (c.record) {
      SegmentFact f;
      f.sequence = c.sequence;
      f.uri = std::string (uri);
      f.has_range = p.range;
      f.range_length = p.range_length;
      f.range_offset = p.range_offset;
      f.discontinuity = p.discontinuity;
      f.discontinuity_sequence = c.discontinuity_sequence;
      f.gap = p.gap;
      f.duration = p.duration;
      f.date = date;
      f.keys = c.keys_joined;
      f.parts = c.parts_of_parent;
      c.snapshot.segments.push_back (std::move (f));
    }
    // These steps follow the recording because the fact takes the sequence number and part count
    // from before they move on.
    c.segment_seen = true;
    c.sequence++;
    c.parts_of_parent = 0;
    c.parts_of_parent_duration = 0;
    p = Context::Pending{};
    pending_uri_line = 0;
  }
}

void
finish (Context &c)
{
  // Where the segment left without its URI begins.
  if (c.kind == Kind::kMedia && pending_uri_line != 0)
    c.findings.report (kRules[kUriMissing], pending_uri_line, c.sequence);
  // Parts listed after the last URI line belong to a segment still being made, which has no fact
  // of its own.
  c.snapshot.trailing_parts = c.parts_of_parent;
  c.snapshot.trailing_duration = c.parts_of_parent_duration;
}

}  // namespace tavhls::validate::segments
