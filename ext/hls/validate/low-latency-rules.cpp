// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules of the low-latency tags: server control (§4.4.3.8), the part
// target and parts (§4.4.3.7, §4.4.4.9), preload hints (§4.4.5.3),
// rendition reports (§4.4.5.4) and delta updates (§4.4.5.2, §6.2.5.1).
#include "validate/context.h"

namespace tavhls::validate::low_latency {

namespace {

// Checks the low-latency tags of a playlist in two steps. line judges what a single tag shows and
// stores the rest: durations and line numbers go into the thread's State or the Context, and
// values for later use into c.snapshot. finish then compares the hold-backs and the skip boundary
// with the target durations, which may stand on later lines than the tags they limit. One rule
// lies between the two: a short part is held in State until the next part or the segment's URI
// line shows whether it is exempt. start must run before each playlist, as State outlives it.
enum Rule {
  kHoldBack, kPartHoldBackLow, kPartHoldBackShort, kPartHoldBackMissing, kCanSkipUntil,
  kSkipDateRangesAlone, kServerControlForm, kPartInfMissing, kPartInfForm, kPartAttributes,
  kPartOverTarget, kPartShort, kTagAfterPart, kPartsInIframes, kHintAttributes,
  kHintWithEndlist, kHintRepeated, kReportUri, kReportForm, kSkipForm, kSkipAfterSegment,
  kSkipWithinBoundary, kRuleCount
};

// Indexed by Rule, so a new rule needs its enumerator and its row at the same place in both lists.
constexpr RuleRow kRules[kRuleCount] = {
  {"ll.hold-back", TAV_HLS_SEVERITY_MUST, "4.4.3.8",
    "HOLD-BACK is less than three target durations: raise it to at least 3 x "
    "EXT-X-TARGETDURATION"},
  {"ll.part-hold-back-low", TAV_HLS_SEVERITY_MUST, "4.4.3.8",
    "PART-HOLD-BACK is less than twice the part target: raise it to at least 2 x PART-TARGET"},
  {"ll.part-hold-back-short", TAV_HLS_SEVERITY_SHOULD, "4.4.3.8",
    "PART-HOLD-BACK is less than three part targets: raise it to 3 x PART-TARGET"},
  {"ll.part-hold-back-missing", TAV_HLS_SEVERITY_MUST, "4.4.3.8",
    "the playlist has EXT-X-PART-INF but EXT-X-SERVER-CONTROL gives no PART-HOLD-BACK: add it"},
  {"ll.can-skip-until", TAV_HLS_SEVERITY_MUST, "4.4.3.8",
    "CAN-SKIP-UNTIL is less than six target durations: raise it to at least 6 x "
    "EXT-X-TARGETDURATION"},
  {"ll.can-skip-dateranges-alone", TAV_HLS_SEVERITY_MUST, "4.4.3.8",
    "CAN-SKIP-DATERANGES=YES without CAN-SKIP-UNTIL: add CAN-SKIP-UNTIL or remove it"},
  {"ll.server-control-form", TAV_HLS_SEVERITY_MUST, "4.4.3.8",
    "an attribute of EXT-X-SERVER-CONTROL has the wrong form (seconds as decimals, flags as "
    "YES): correct it"},
  {"ll.part-inf-missing", TAV_HLS_SEVERITY_MUST, "4.4.3.7",
    "the playlist has EXT-X-PART but no EXT-X-PART-INF: add EXT-X-PART-INF:PART-TARGET=<s>"},
  {"ll.part-inf-form", TAV_HLS_SEVERITY_MUST, "4.4.3.7",
    "EXT-X-PART-INF has no PART-TARGET in decimal seconds: give it"},
  {"ll.part-attributes", TAV_HLS_SEVERITY_MUST, "4.4.4.9",
    "EXT-X-PART lacks its URI or DURATION, or one has the wrong form: give both"},
  {"ll.part-over-target", TAV_HLS_SEVERITY_MUST, "4.4.4.9",
    "a part's DURATION exceeds the part target: cut shorter parts or raise PART-TARGET"},
  {"ll.part-short", TAV_HLS_SEVERITY_SHOULD, "4.4.4.9",
    "a part's DURATION is under 85 % of the part target (and it is neither INDEPENDENT, a gap, "
    "before a gap nor the last of its segment): make parts close to PART-TARGET"},
  {"ll.tag-after-part", TAV_HLS_SEVERITY_MUST, "4.4.4.9",
    "EXT-X-DISCONTINUITY, EXT-X-KEY, EXT-X-MAP or EXT-X-PROGRAM-DATE-TIME stands after the first "
    "part of its segment: move it before the segment's first EXT-X-PART"},
  {"ll.parts-in-iframes", TAV_HLS_SEVERITY_SHOULD, "4.4.3.6",
    "an I-frame playlist has parts: leave EXT-X-PART out of I-frame playlists"},
  {"ll.hint-attributes", TAV_HLS_SEVERITY_MUST, "4.4.5.3",
    "EXT-X-PRELOAD-HINT lacks TYPE (PART or MAP) or URI: give both"},
  {"ll.hint-with-endlist", TAV_HLS_SEVERITY_MUST, "4.4.5.3",
    "a playlist with EXT-X-ENDLIST has EXT-X-PRELOAD-HINT: remove the hint"},
  {"ll.hint-repeated", TAV_HLS_SEVERITY_SHOULD, "4.4.5.3",
    "two preload hints of the same TYPE: keep one"},
  {"ll.report-uri", TAV_HLS_SEVERITY_MUST, "4.4.5.4",
    "EXT-X-RENDITION-REPORT has no URI, or an absolute one: give the URI relative to this "
    "playlist"},
  {"ll.report-form", TAV_HLS_SEVERITY_MUST, "4.4.5.4",
    "LAST-MSN or LAST-PART of EXT-X-RENDITION-REPORT is not a decimal integer: correct it"},
  {"ll.skip-form", TAV_HLS_SEVERITY_MUST, "4.4.5.2",
    "EXT-X-SKIP has no SKIPPED-SEGMENTS in a decimal integer: give it"},
  {"ll.skip-after-segment", TAV_HLS_SEVERITY_MUST, "4.4.5.2",
    "EXT-X-SKIP comes after a segment: it stands where the skipped segments stood, before the "
    "first listed one"},
  {"ll.skip-within-boundary", TAV_HLS_SEVERITY_MUST, "6.2.5.1",
    "the delta update lists less than CAN-SKIP-UNTIL seconds of segments: skip only segments "
    "older than the skip boundary"},
};

struct State {
  // The part before, whose 85 % rule waits for what comes after it.
  bool part_waiting = false;
  // These three describe the waiting part and mean something only while part_waiting is true.
  double part_duration = 0;
  guint part_line = 0;
  gint64 part_sequence = -1;
  bool hint_part = false, hint_map = false;
  // -1 stands for an attribute that is absent or malformed; finish tests for >= 0 before it
  // compares.
  double hold_back = -1, part_hold_back = -1, skip_until = -1;
  bool skip_dateranges = false;
  guint skip_line = 0;
};
thread_local State state;

// An absent attribute is no error and leaves *out as it was, which is -1 after start. A malformed
// one is reported here and set to -1, so that finish does not judge a half-read number a second
// time.
bool read_seconds_attr (Context &c, const Attr *a, double *out)
{
  if (a == nullptr)
    return true;
  if (a->quoted || !is_decimal_float (a->value, out)) {
    c.report (kRules[kServerControlForm], a->name);
    *out = -1;
    return false;
  }
  return true;
}

// Decides the 85 % rule for the part before, once the caller knows what follows it. With a part
// target of 0.5 the limit is 0.425, so a waiting part of 0.4 is reported unless exempt. The
// finding uses the stored line and sequence because the current line is already a later one. A
// part still waiting when the playlist ends is not reported, since finish does not settle it.
void settle_part (Context &c, bool exempt)
{
  if (!state.part_waiting)
    return;
  // Cleared before the test so that a part is judged once, whatever the outcome.
  state.part_waiting = false;
  if (!exempt && c.part_target > 0 && state.part_duration < 0.85 * c.part_target)
    c.findings.report (kRules[kPartShort], state.part_line, state.part_sequence);
}

}  // namespace

void
start ()
{
  state = State{};
}

void
line (Context &c)
{
  if (c.tag == "EXT-X-SERVER-CONTROL") {
    c.server_control_line = c.line;
    read_seconds_attr (c, find (c.attrs, "HOLD-BACK"), &state.hold_back);
    const Attr *phb = find (c.attrs, "PART-HOLD-BACK");
    // Records presence, not form: a malformed PART-HOLD-BACK gets its form finding here and is not
    // also reported as missing in finish.
    c.part_hold_back = phb != nullptr;
    read_seconds_attr (c, phb, &state.part_hold_back);
    read_seconds_attr (c, find (c.attrs, "CAN-SKIP-UNTIL"), &state.skip_until);
    // YES without quotes is the one accepted value; a flag written as NO is reported, and an
    // absent flag is fine.
    for (const char *flag : { "CAN-SKIP-DATERANGES", "CAN-BLOCK-RELOAD" })
      if (const Attr *a = find (c.attrs, flag); a != nullptr && (a->quoted || a->value != "YES"))
        c.report (kRules[kServerControlForm], a->name);
    state.skip_dateranges = find (c.attrs, "CAN-SKIP-DATERANGES") != nullptr;
    if (state.skip_dateranges && find (c.attrs, "CAN-SKIP-UNTIL") == nullptr)
      c.report (kRules[kSkipDateRangesAlone]);
    const Attr *block = find (c.attrs, "CAN-BLOCK-RELOAD");
    c.snapshot.can_block_reload = block != nullptr && block->value == "YES";
    // Stays -1 in the snapshot when CAN-SKIP-UNTIL is absent or malformed.
    c.snapshot.can_skip_until = state.skip_until;
    // The server answers delta updates, texts of version 9 (10 when they
    // may skip date ranges): its version covers them.
    if (find (c.attrs, "CAN-SKIP-UNTIL") != nullptr)
      c.server_version = state.skip_dateranges ? 10 : 9;
  } else if (c.tag == "EXT-X-PART-INF") {
    // Set even when PART-TARGET turns out malformed, so finish does not also claim that the tag is
    // missing.
    c.part_inf_line = c.line;
    const Attr *t = find (c.attrs, "PART-TARGET");
    double pt = 0;
    // Zero is refused along with bad forms, since the other rules take a part target above zero as
    // the sign that one is known. The first valid target stays; a later EXT-X-PART-INF does not
    // replace it.
    if (t == nullptr || t->quoted || !is_decimal_float (t->value, &pt) || pt <= 0)
      c.report (kRules[kPartInfForm]);
    else if (c.part_target < 0)
      c.part_target = pt;
    c.snapshot.part_target = c.part_target;
  } else if (c.tag == "EXT-X-PART") {
    // Zero means no part yet, so an I-frame playlist gets one finding however many parts it has.
    if (c.first_part_line == 0) {
      c.first_part_line = c.line;
      if (c.iframes_only)
        c.report (kRules[kPartsInIframes]);
    }
    const Attr *uri = find (c.attrs, "URI");
    const Attr *duration = find (c.attrs, "DURATION");
    double d = 0;
    if (uri == nullptr || !uri->quoted || uri->value.empty () || duration == nullptr
        || duration->quoted || !is_decimal_float (duration->value, &d))
      c.report_segment (kRules[kPartAttributes]);
    const Attr *gap = find (c.attrs, "GAP");
    const Attr *independent = find (c.attrs, "INDEPENDENT");
    const bool is_gap = gap != nullptr && gap->value == "YES";
    // Must come before the state is overwritten below, or the part before would be lost unjudged.
    // A gap here exempts that earlier part.
    settle_part (c, is_gap);
    // d exceeds a positive target only after DURATION has been parsed, so duration is not null
    // inside this branch.
    if (c.part_target > 0 && d > c.part_target)
      c.report_segment (kRules[kPartOverTarget], std::string (duration->value) + " s");
    // Gaps and INDEPENDENT parts are exempt by themselves and do not wait. Any other part waits,
    // even a long enough one, as the length is tested in settle_part.
    if (!is_gap && !(independent != nullptr && independent->value == "YES")) {
      state.part_waiting = true;
      state.part_duration = d;
      state.part_line = c.line;
      state.part_sequence = c.sequence;
    }
    // The count serves the rule on tags after a part; the duration sum enters the skip boundary in
    // finish.
    c.parts_of_parent++;
    c.parts_of_parent_duration += d;
  } else if (c.tag == "EXT-X-DISCONTINUITY" || c.tag == "EXT-X-KEY" || c.tag == "EXT-X-MAP"
      || c.tag == "EXT-X-PROGRAM-DATE-TIME") {
    // A count above zero means that the segment being built already has a part, which these tags
    // must precede.
    if (c.parts_of_parent > 0)
      c.report_segment (kRules[kTagAfterPart], c.tag);
  } else if (c.tag == "EXT-X-PRELOAD-HINT") {
    // Keeps the first hint so that finish can point to it if the playlist also has EXT-X-ENDLIST,
    // a tag that may come later.
    if (c.first_hint_line == 0)
      c.first_hint_line = c.line;
    const Attr *type = find (c.attrs, "TYPE");
    const Attr *uri = find (c.attrs, "URI");
    if (type == nullptr || type->quoted || uri == nullptr || !uri->quoted || uri->value.empty ())
      c.report (kRules[kHintAttributes]);
    // Counted by TYPE even when the hint was just reported as malformed. One PART and one MAP hint
    // may stand together; a second of either is reported.
    if (type != nullptr && type->value == "PART") {
      if (state.hint_part)
        c.report (kRules[kHintRepeated], "PART");
      state.hint_part = true;
    } else if (type != nullptr && type->value == "MAP") {
      if (state.hint_map)
        c.report (kRules[kHintRepeated], "MAP");
      state.hint_map = true;
    }
    if (c.record && uri != nullptr)
      c.snapshot.hints.emplace_back (c.expand (uri->value));
  } else if (c.tag == "EXT-X-RENDITION-REPORT") {
    const Attr *uri = find (c.attrs, "URI");
    // A missing URI is reported with an empty detail, as uri is null then.
    if (uri == nullptr || !uri->quoted || uri->value.empty () || is_absolute_uri (c.expand (uri->value)))
      c.report (kRules[kReportUri], uri ? uri->value : std::string_view ());
    // Both attributes may be absent here without a finding; when present they must be unquoted
    // integers.
    for (const char *name : { "LAST-MSN", "LAST-PART" })
      if (const Attr *a = find (c.attrs, name); a != nullptr && (a->quoted || !is_decimal_integer (a->value)))
        c.report (kRules[kReportForm], a->name);
  } else if (c.tag == "EXT-X-SKIP") {
    c.need_version (9, "EXT-X-SKIP");
    state.skip_line = c.line;
    if (c.segment_seen)
      c.report (kRules[kSkipAfterSegment]);
    const Attr *n = find (c.attrs, "SKIPPED-SEGMENTS");
    guint64 skipped = 0;
    // The upper bound keeps the cast to gint64 below in range and leaves headroom for the addition
    // to c.sequence.
    if (n == nullptr || n->quoted || !is_decimal_integer (n->value, &skipped)
        || skipped > guint64 (G_MAXINT64 / 4)) {
      c.report (kRules[kSkipForm]);
    } else if (!c.segment_seen && !c.snapshot.skip) {
      // Marks the playlist as a delta update. A second EXT-X-SKIP, or one after a segment, does
      // not get here, so the sequence is moved once at most.
      c.snapshot.skip = true;
      c.snapshot.skipped = skipped;
      // The skipped segments keep their numbers: if the count stands at 100 and 20 are skipped,
      // the first listed segment is 120.
      c.sequence += static_cast<gint64> (skipped);
      // The boundary rule in finish measures what is listed after the skip, so the sum starts anew
      // here.
      c.listed_duration = 0;
    }
    if (const Attr *removed = find (c.attrs, "RECENTLY-REMOVED-DATERANGES")) {
      c.need_version (10, "RECENTLY-REMOVED-DATERANGES");
      c.snapshot.removed_dateranges_given = true;
      if (c.record) {
        const std::string_view ids = c.expand (removed->value);
        std::size_t start = 0;
        // The bound is <= so that an empty list ends cleanly: start 0 finds no ID and moves to 1.
        // For "a", tab, "b" the pieces are "a" and "b", then start is 4, past the size of 3. Empty
        // pieces between tabs are dropped.
        while (start <= ids.size ()) {
          const std::size_t tab = std::min (ids.find ('\t', start), ids.size ());
          if (tab > start)
            c.snapshot.removed_dateranges.emplace_back (ids.substr (start, tab - start));
          start = tab + 1;
        }
      }
    }
  } else if (c.tag.empty () && c.kind == Kind::kMedia) {
    // The last part of its segment is spared the 85 % rule.
    settle_part (c, true);
  }
}

// Runs once the whole playlist has been read, when target duration, part target and segment sums
// are final. For the last rule, CAN-SKIP-UNTIL=36 with 30 s of listed segments and 4 s of parts is
// reported, as 34 is short of 36; with 32 s and 4 s it passes.
void
finish (Context &c)
{
  if (c.kind != Kind::kMedia)
    return;
  const double td = c.target_duration;
  // Playlists write seconds to the millisecond, and a part target of a
  // third of a second as 0.33334: a multiple is short only when it is
  // short by more than the last digit written (3 x 1.002 is 3.006, and
  // 1.0 holds three parts of 0.33334).
  constexpr double kWritten = 1e-3;
  auto short_of = [] (double value, double needed) { return value + kWritten < needed; };
  // With a target duration of 6 the limit is 18: a HOLD-BACK of 17.9995 passes within the
  // tolerance, 17.99 is reported.
  if (td >= 0 && state.hold_back >= 0 && short_of (state.hold_back, 3 * td))
    c.findings.report (kRules[kHoldBack], c.server_control_line, -1);
  if (td >= 0 && state.skip_until >= 0 && short_of (state.skip_until, 6 * td))
    c.findings.report (kRules[kCanSkipUntil], c.server_control_line, -1);
  // One finding at most, the graver first: for a part target of 0.5, a PART-HOLD-BACK of 0.9
  // breaks the MUST of 1.0, 1.2 meets it but misses the advised 1.5.
  if (c.part_target > 0 && state.part_hold_back >= 0) {
    if (short_of (state.part_hold_back, 2 * c.part_target))
      c.findings.report (kRules[kPartHoldBackLow], c.server_control_line, -1);
    else if (short_of (state.part_hold_back, 3 * c.part_target))
      c.findings.report (kRules[kPartHoldBackShort], c.server_control_line, -1);
  }
  if (c.part_inf_line != 0 && !c.part_hold_back)
    c.findings.report (kRules[kPartHoldBackMissing], c.server_control_line, -1);
  // Has to wait for the end, because EXT-X-PART-INF may follow the first part.
  if (c.first_part_line != 0 && c.part_inf_line == 0)
    c.findings.report (kRules[kPartInfMissing], c.first_part_line, -1);
  if (c.endlist && c.first_hint_line != 0)
    c.findings.report (kRules[kHintWithEndlist], c.first_hint_line, -1);
  // The skip boundary is counted from the end of the last parent segment:
  // the parts of the segment being made count.
  if (c.snapshot.skip && state.skip_until >= 0
      && c.listed_duration + c.parts_of_parent_duration + 1e-3 < state.skip_until)
    c.findings.report (kRules[kSkipWithinBoundary], state.skip_line, -1);
}

}  // namespace tavhls::validate::low_latency
