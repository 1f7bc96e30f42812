// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules of date ranges (§4.4.5.1): required attributes, dates and
// durations that agree, END-ON-NEXT, CUE, the tags of one ID that must not
// contradict each other, and the program date-time that places them.
#include "validate/context.h"

#include <cmath>
#include <map>

namespace tavhls::validate::date_ranges {

namespace {

// Checks EXT-X-DATERANGE tags singly and against earlier tags of the same ID. start () empties the
// state, line () tests a tag and merges its attributes into what its ID has given so far, and
// finish () tests what needs the whole text and, when recording, copies the merged ranges to the
// snapshot. They must run in that order on one thread, because the merged attributes and start
// times live in thread-local state, not in the Context.
enum Rule {
  kIdMissing, kStartMissing, kDateForm, kEndBeforeStart, kDurationForm, kEndDurationMismatch,
  kEndOnNextValue, kEndOnNextClass, kEndOnNextEnd, kCuePrePost, kScte35Form, kConflict,
  kNoProgramDateTime, kRuleCount
};

// Rows are looked up by Rule value, so they must keep the enum's order. Leaving one out still
// compiles: the last entry would then hold null strings.
constexpr RuleRow kRules[kRuleCount] = {
  {"daterange.id-missing", TAV_HLS_SEVERITY_MUST, "4.4.5.1",
    "EXT-X-DATERANGE has no ID: give every date range a quoted ID"},
  {"daterange.start-missing", TAV_HLS_SEVERITY_MUST, "4.4.5.1",
    "EXT-X-DATERANGE has no START-DATE and no earlier tag of its ID gave one: add START-DATE"},
  {"daterange.date-form", TAV_HLS_SEVERITY_MUST, "4.4.5.1",
    "START-DATE or END-DATE is not a quoted ISO 8601 date-time: correct it"},
  {"daterange.end-before-start", TAV_HLS_SEVERITY_MUST, "4.4.5.1",
    "END-DATE is earlier than START-DATE: correct one of them"},
  {"daterange.duration-form", TAV_HLS_SEVERITY_MUST, "4.4.5.1",
    "DURATION or PLANNED-DURATION is not a non-negative decimal number of seconds: correct it"},
  {"daterange.end-duration-mismatch", TAV_HLS_SEVERITY_MUST, "4.4.5.1",
    "END-DATE is not START-DATE plus DURATION: make them agree or give only one"},
  {"daterange.end-on-next-value", TAV_HLS_SEVERITY_MUST, "4.4.5.1",
    "END-ON-NEXT has a value other than YES: write END-ON-NEXT=YES or remove it"},
  {"daterange.end-on-next-class", TAV_HLS_SEVERITY_MUST, "4.4.5.1",
    "END-ON-NEXT=YES without CLASS: give the range its CLASS"},
  {"daterange.end-on-next-end", TAV_HLS_SEVERITY_MUST, "4.4.5.1",
    "END-ON-NEXT=YES together with DURATION or END-DATE: give one way of ending the range"},
  {"daterange.cue-pre-post", TAV_HLS_SEVERITY_MUST, "4.4.5.1",
    "CUE holds both PRE and POST: keep one"},
  {"daterange.scte35-form", TAV_HLS_SEVERITY_MUST, "4.4.5.1",
    "an SCTE35-CMD, SCTE35-OUT or SCTE35-IN value is not a hexadecimal sequence: write 0x and "
    "the bytes"},
  {"daterange.conflict", TAV_HLS_SEVERITY_MUST, "4.4.5.1",
    "two EXT-X-DATERANGE tags of one ID give an attribute different values: a later tag may "
    "only add attributes"},
  {"daterange.no-program-date-time", TAV_HLS_SEVERITY_MUST, "4.4.5.1",
    "the playlist has date ranges but no EXT-X-PROGRAM-DATE-TIME: add one"},
};

// ranges holds, by ID and attribute name, the first value given; starts holds the first usable
// START-DATE of an ID in seconds.
struct State {
  std::unordered_map<std::string, std::map<std::string, std::string, std::less<>>> ranges;
  std::unordered_map<std::string, double> starts;
};
thread_local State state;

}  // namespace

void
start ()
{
  state = State{};
}

void
line (Context &c)
{
  if (c.tag != "EXT-X-DATERANGE" || !c.attrs_ok)
    return;
  // Noted before the ID is tested, so a tag without an ID still makes finish () look for a program
  // date-time.
  if (c.first_date_range_line == 0)
    c.first_date_range_line = c.line;
  const Attr *id = find (c.attrs, "ID");
  if (id == nullptr || !id->quoted || id->value.empty ()) {
    c.report (kRules[kIdMissing]);
    return;
  }
  const std::string key (c.expand (id->value));
  auto &known = state.ranges[key];
  const bool first = known.empty ();

  double start = -1, end = -1, duration = -1;
  if (const Attr *a = find (c.attrs, "START-DATE")) {
    if (!a->quoted || !read_date (c.expand (a->value), &start))
      c.report (kRules[kDateForm], a->value);
  } else if (state.starts.find (key) == state.starts.end ()) {
    c.report (kRules[kStartMissing], key);
  }
  // emplace keeps the first start of an ID. A later tag without START-DATE borrows it, so that its
  // END-DATE and DURATION can still be compared.
  if (start >= 0)
    state.starts.emplace (key, start);
  else if (auto it = state.starts.find (key); it != state.starts.end ())
    start = it->second;
  const Attr *end_date = find (c.attrs, "END-DATE");
  if (end_date != nullptr && (!end_date->quoted || !read_date (c.expand (end_date->value), &end)))
    c.report (kRules[kDateForm], end_date->value);
  const Attr *dur = find (c.attrs, "DURATION");
  // Both names share the form rule, but only DURATION feeds the comparison with END-DATE; a bad
  // value leaves duration at -1, which switches that comparison off.
  for (const char *name : { "DURATION", "PLANNED-DURATION" })
    if (const Attr *a = find (c.attrs, name)) {
      double v = 0;
      if (a->quoted || !is_decimal_float (a->value, &v))
        c.report (kRules[kDurationForm], a->name);
      else if (a == dur)
        duration = v;
    }
  if (start >= 0 && end >= 0 && end < start)
    c.report (kRules[kEndBeforeStart]);
  // Differences up to 1.5 ms pass: with start 100 and duration 10, an end of 110.001 agrees and
  // 110.002 is reported.
  if (start >= 0 && end >= 0 && duration >= 0 && std::fabs (start + duration - end) > 0.0015)
    c.report (kRules[kEndDurationMismatch]);
  if (const Attr *eon = find (c.attrs, "END-ON-NEXT")) {
    if (eon->quoted || eon->value != "YES")
      c.report (kRules[kEndOnNextValue]);
    // CLASS may come from an earlier tag of the ID; known does not hold this tag's attributes
    // until the merge below, hence two lookups.
    if (find (c.attrs, "CLASS") == nullptr && known.find ("CLASS") == known.end ())
      c.report (kRules[kEndOnNextClass]);
    if (dur != nullptr || end_date != nullptr)
      c.report (kRules[kEndOnNextEnd]);
  }
  if (const Attr *cue = find (c.attrs, "CUE")) {
    const std::string_view v = cue->value;
    // Matches whole members, so PREX is not PRE. In PRE,ONCE the comma at 3 ends the first member,
    // the second runs to the end at 8, and start_at 9 stops the loop.
    auto has = [v] (std::string_view member) {
      std::size_t start_at = 0;
      while (start_at <= v.size ()) {
        const std::size_t comma = std::min (v.find (',', start_at), v.size ());
        if (v.substr (start_at, comma - start_at) == member)
          return true;
        start_at = comma + 1;
      }
      return false;
    };
    if (has ("PRE") && has ("POST"))
      c.report (kRules[kCuePrePost]);
  }
  // Gathered over the whole tag, so several differing attributes count as one conflict.
  bool conflict = false;
  for (const Attr &a : c.attrs) {
    if (a.name.starts_with ("SCTE35-") && (a.quoted || !is_hex_sequence (a.value)))
      c.report (kRules[kScte35Form], a.name);
    if (a.name == "ID")
      continue;
    // A quoted value is kept with a leading quotation mark, so a quoted 5 and a bare 5 count as
    // different.
    std::string value (a.quoted ? c.expand (a.value) : a.value);
    if (a.quoted)
      value.insert (0, 1, '"');
    // try_emplace leaves a value already held, so later tags are compared with the first one
    // given. Names repeated inside the first tag of an ID are not compared.
    auto [it, fresh] = known.try_emplace (std::string (a.name), std::move (value));
    if (!fresh && !first) {
      std::string now (a.quoted ? c.expand (a.value) : a.value);
      if (a.quoted)
        now.insert (0, 1, '"');
      conflict |= it->second != now;
    }
  }
  if (conflict)
    c.report (kRules[kConflict], key);
}

void
finish (Context &c)
{
  if (c.first_date_range_line != 0 && !c.has_program_date_time)
    c.findings.report (kRules[kNoProgramDateTime], c.first_date_range_line, -1);
  if (!c.record)
    return;
  for (const auto &[key, known] : state.ranges) {
    DateRangeFact &fact = c.snapshot.date_ranges[key];
    auto it = state.starts.find (key);
    fact.start = it != state.starts.end () ? it->second : -1;
    for (const auto &[name, value] : known)
      fact.attributes.emplace (name, value);
    // A readable END-DATE wins; otherwise start 1000 and DURATION 30 give 1030. With neither,
    // fact.end stays -1. substr (1) drops the mark that line () put before a quoted value.
    double v = 0;
    if (auto e = known.find ("END-DATE"); e != known.end () && read_date (std::string_view (e->second).substr (1), &v))
      fact.end = v;
    else if (auto d = known.find ("DURATION"); d != known.end () && fact.start >= 0 && is_decimal_float (d->second, &v))
      fact.end = fact.start + v;
  }
}

}  // namespace tavhls::validate::date_ranges
