// SPDX-License-Identifier: LGPL-2.1-or-later
// Date ranges: their attributes and value types, the rules that make the
// protocol skip a tag, later tags of an ID adding what the first lacked,
// and the program date-time they need.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "newer-tags-support.h"
#include "read/date-ranges.h"

using namespace tavhls::test;

namespace {

// Lets the table state durations in whole milliseconds, so no floating-point value enters an
// expectation: DURATION=12.5 is expected as 12500 * kMs.
constexpr TavClockTime kMs = TAV_SECOND / 1000;
// Stands for a duration the tag did not give. It must stay distinct from 0: DURATION=0 is expected
// to be kept as 0, an instant, while the minimal range expects kNone.
constexpr TavClockTime kNone = TAV_CLOCK_TIME_NONE;

// Carries a program date-time because the ranges of a playlist without one are dropped, which
// would empty every case built on it. It ends in a newline and holds no segment, so the tests
// append tags and segments directly.
const std::string kHead = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:00.000Z\n";

// An owned copy of one client attribute, so that whole lists can be compared with == and printed
// when they differ.
struct Client {
  std::string name;
  // The text as written, without its quotation marks and not normalised: X-N=1.50 is expected as
  // "1.50" even after a later tag gives 1.5.
  std::string value;
  // Tells X-A="1" from X-A=1, whose value texts are equal. A later tag that changes only this
  // counts as giving another value.
  gboolean is_string;
  // Compares member by member, is_string as a plain integer, so the reader has to store exactly
  // TRUE or FALSE; another non-zero number would not match TRUE.
  bool operator== (const Client &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Client.
std::ostream &operator<< (std::ostream &os, const Client &c)
{
  // The suffix keeps two values apart that differ in type only; without it a failure would print
  // the same text on both sides.
  return os << c.name << "=" << c.value << (c.is_string ? " (string)" : "");
}

// The table fills this by position. Many neighbouring members share a type, so swapping two of
// them here would still compile and silently shift what each case expects.
struct ExpectedRange {
  const char *id;
  // Null means the attribute is absent, which is not the same as an empty string; id and cue are
  // compared the same way.
  const char *class_name;
  // Always spelt with three decimals, whatever the tag wrote: 20:00:24Z becomes 20:00:24.000Z, and
  // 20:00:06.5004Z becomes 20:00:06.500Z.
  const char *start;             // dates as date_of gives them; "-" none
  const char *end;
  const char *cue;
  TavClockTime duration;
  TavClockTime planned_duration;
  gboolean end_on_next;
  // Two lower-case digits for each byte, without the 0x. An odd number of digits is filled up in
  // front: 0XABC is expected as 0abc.
  const char *scte35_cmd;        // hexadecimal, "-" none
  const char *scte35_out;
  const char *scte35_in;
  // In the order in which names first appear. A name repeated within one tag keeps its first place
  // and takes the last value: X-A="1",X-B=2,X-A="3" gives X-A=3, then X-B=2.
  std::vector<Client> client;
};

// Uses only non-fatal checks, so one run reports each member that differs. The range still belongs
// to the playlist, which must not be updated or destroyed during the call.
void expect_range (const TavM3U8DateRange *range, const ExpectedRange &want)
{
  EXPECT_STREQ (range->id, want.id);
  // EXPECT_STREQ accepts null pointers and treats null as equal to null only, so a missing CLASS
  // can be checked without a branch.
  EXPECT_STREQ (range->class_name, want.class_name);
  EXPECT_EQ (date_of (range->start_date), want.start);
  EXPECT_EQ (date_of (range->end_date), want.end);
  EXPECT_STREQ (range->cue, want.cue);
  EXPECT_EQ (range->duration, want.duration);
  EXPECT_EQ (range->planned_duration, want.planned_duration);
  EXPECT_EQ (range->end_on_next, want.end_on_next);
  EXPECT_EQ (hex_of (range->scte35_cmd), want.scte35_cmd);
  EXPECT_EQ (hex_of (range->scte35_out), want.scte35_out);
  EXPECT_EQ (hex_of (range->scte35_in), want.scte35_in);
  // The list is copied into a vector first, so that length, order, names, values and types are all
  // settled by one comparison.
  std::vector<Client> client;
  for (const TavHLSAttribute *a : elements<TavHLSAttribute> (range->client_attributes))
    client.push_back ({ a->name, a->value, a->is_string });
  EXPECT_EQ (client, want.client);
}

// One playlist text with everything it must lead to: the ranges kept, in text order, and the exact
// warnings.
struct RangeCase {
  const char *name;
  // May hold several tags, each ended by its own newline, since the segment's tag is appended
  // right after it.
  std::string lines;             // date range lines, before the one segment
  std::vector<ExpectedRange> ranges;
  // Compared whole and in order. An empty list is a check too: the text must give no warning.
  std::vector<std::string> warnings;
};

// Prints just the case name; GoogleTest would otherwise dump the structure's bytes with each
// failing parameter.
void PrintTo (const RangeCase &c, std::ostream *os) { *os << c.name; }

class DateRange : public testing::TestWithParam<RangeCase> {};

TEST_P (DateRange, IsReadAndChecked)
{
  const RangeCase &c = GetParam ();
  Playlist pl;
  // The tags stand before the only segment; tags after the last one have a test of their own
  // below.
  const Loaded loaded = load (pl, kHead + c.lines + "#EXTINF:6,\na.ts\n");
  // Holds for the cases with a bad tag as well: such a tag costs at most itself, never the
  // playlist.
  ASSERT_TRUE (loaded.accepted);
  const auto ranges = elements<TavM3U8DateRange> (pl->date_ranges);
  // Fatal, because the loop below indexes both lists with the same i and would run past the
  // shorter one.
  ASSERT_EQ (ranges.size (), c.ranges.size ());
  for (std::size_t i = 0; i < ranges.size (); ++i) {
    SCOPED_TRACE (i);
    expect_range (ranges[i], c.ranges[i]);
  }
  EXPECT_EQ (loaded.warnings, c.warnings);
}

// Written with milliseconds, the form date_of gives, so that it serves as the expected text.
// kMinimal repeats this date and must change with it.
constexpr const char *kStart = "2026-03-14T20:00:05.000Z";
// Left without a newline, so that a case can go on with ",NAME=value" and then end the line
// itself.
const std::string kMinimal = "#EXT-X-DATERANGE:ID=\"a\",START-DATE=\"2026-03-14T20:00:05.000Z\"";
// Only ID and START-DATE are set. Each other member has its "absent" form: null, "-", kNone, FALSE
// or an empty list.
const ExpectedRange kMinimalRange { "a", nullptr, kStart, "-", nullptr, kNone, kNone, FALSE, "-", "-", "-", {} };

// The minimal range with what a case changes.
ExpectedRange minimal_with (std::function<void (ExpectedRange &)> change)
{
  // Works on a copy, so a change made for one case can't leak into the next.
  ExpectedRange range = kMinimalRange;
  change (range);
  return range;
}

INSTANTIATE_TEST_SUITE_P (Lines, DateRange, testing::Values (
    RangeCase { "minimal", kMinimal + "\n", { kMinimalRange }, {} },
    RangeCase { "every_attribute",
        "#EXT-X-DATERANGE:ID=\"splice-1\",CLASS=\"com.example.ad\",START-DATE=\"2026-03-14T20:00:24Z\","
        "END-DATE=\"2026-03-14T20:00:36.000Z\",DURATION=12.0,PLANNED-DURATION=12.5,CUE=\"ONCE\","
        "SCTE35-CMD=0xFC01,SCTE35-OUT=0xfc302500,SCTE35-IN=0XABC,X-COM-EXAMPLE-ID=\"ad 7\","
        "X-NUMBER=-1.5,X-BYTES=0x0A0b\n",
        { { "splice-1", "com.example.ad", "2026-03-14T20:00:24.000Z", "2026-03-14T20:00:36.000Z", "ONCE",
            12000 * kMs, 12500 * kMs, FALSE, "fc01", "fc302500", "0abc",
            { { "X-COM-EXAMPLE-ID", "ad 7", TRUE }, { "X-NUMBER", "-1.5", FALSE },
              { "X-BYTES", "0x0A0b", FALSE } } } }, {} },
    RangeCase { "end_on_next_with_class",
        "#EXT-X-DATERANGE:ID=\"c1\",CLASS=\"chapter\",START-DATE=\"2026-03-14T20:00:00Z\",END-ON-NEXT=YES\n",
        { { "c1", "chapter", "2026-03-14T20:00:00.000Z", "-", nullptr, kNone, kNone, TRUE, "-", "-", "-", {} } },
        {} },
    RangeCase { "cue_kept_as_written_with_unknown_members",
        kMinimal + ",CUE=\"ONCE,LATER\"\n", { minimal_with ([] (ExpectedRange &r) { r.cue = "ONCE,LATER"; }) },
        {} },
    RangeCase { "an_instant", kMinimal + ",DURATION=0\n",
        { minimal_with ([] (ExpectedRange &r) { r.duration = 0; }) }, {} },
    RangeCase { "end_equal_to_start_plus_duration_within_a_millisecond",
        kMinimal + ",DURATION=1.5,END-DATE=\"2026-03-14T20:00:06.5004Z\"\n",
        { minimal_with ([] (ExpectedRange &r) { r.duration = 1500 * kMs; r.end = "2026-03-14T20:00:06.500Z"; }) },
        {} },
    RangeCase { "a_name_given_twice_in_one_tag",
        kMinimal + ",X-A=\"1\",X-B=2,X-A=\"3\"\n",
        { minimal_with ([] (ExpectedRange &r) { r.client = { { "X-A", "3", TRUE }, { "X-B", "2", FALSE } }; }) },
        {} },
    RangeCase { "unknown_attribute_ignored", kMinimal + ",FOO=1\n", { kMinimalRange }, {} },
    RangeCase { "two_ids_in_text_order",
        "#EXT-X-DATERANGE:ID=\"b\",START-DATE=\"2026-03-14T20:00:09Z\"\n" + kMinimal + "\n",
        { minimal_with ([] (ExpectedRange &r) { r.id = "b"; r.start = "2026-03-14T20:00:09.000Z"; }),
          kMinimalRange }, {} },
    // The rules that skip a tag.
    RangeCase { "no_id", "#EXT-X-DATERANGE:START-DATE=\"2026-03-14T20:00:05Z\"\n", {},
        { "EXT-X-DATERANGE: no ID, line skipped" } },
    RangeCase { "no_start", "#EXT-X-DATERANGE:ID=\"a\",DURATION=1\n", {},
        { "EXT-X-DATERANGE: no START-DATE for ID a, line skipped" } },
    RangeCase { "unreadable_date", "#EXT-X-DATERANGE:ID=\"a\",START-DATE=\"yesterday\"\n", {},
        { "EXT-X-DATERANGE: can't read START-DATE=yesterday, line skipped" } },
    RangeCase { "negative_duration", kMinimal + ",DURATION=-1\n", {},
        { "EXT-X-DATERANGE: can't read DURATION=-1, line skipped" } },
    // A command that places nothing: the range stays, without it.
    RangeCase { "scte35_cmd_not_hexadecimal", kMinimal + ",SCTE35-CMD=0xFCINVALIDSECTION,CLASS=\"c\"\n",
        { minimal_with ([] (ExpectedRange &r) { r.class_name = "c"; }) },
        { "EXT-X-DATERANGE: can't read SCTE35-CMD=0xFCINVALIDSECTION, ignored" } },
    RangeCase { "scte35_cmd_not_hexadecimal_in_a_later_tag",
        kMinimal + "\n#EXT-X-DATERANGE:ID=\"a\",SCTE35-CMD=FC,DURATION=2\n",
        { minimal_with ([] (ExpectedRange &r) { r.duration = 2000 * kMs; }) },
        { "EXT-X-DATERANGE: can't read SCTE35-CMD=FC, ignored" } },
    // "0x" alone is no hexadecimal sequence: it has no digit.
    RangeCase { "scte35_without_digits", kMinimal + ",SCTE35-OUT=0x\n", {},
        { "EXT-X-DATERANGE: can't read SCTE35-OUT=0x, line skipped" } },
    RangeCase { "client_bytes_without_digits", kMinimal + ",X-A=0X\n", {},
        { "EXT-X-DATERANGE: can't read X-A=0X, line skipped" } },
    RangeCase { "scte35_cmd_without_digits", kMinimal + ",SCTE35-CMD=0x\n", { kMinimalRange },
        { "EXT-X-DATERANGE: can't read SCTE35-CMD=0x, ignored" } },
    RangeCase { "scte35_not_hexadecimal", kMinimal + ",SCTE35-OUT=FC00\n", {},
        { "EXT-X-DATERANGE: can't read SCTE35-OUT=FC00, line skipped" } },
    RangeCase { "client_value_of_no_type", kMinimal + ",X-A=abc\n", {},
        { "EXT-X-DATERANGE: can't read X-A=abc, line skipped" } },
    RangeCase { "end_before_start", kMinimal + ",END-DATE=\"2026-03-14T20:00:04.998Z\"\n", {},
        { "EXT-X-DATERANGE: END-DATE before START-DATE for ID a, line skipped" } },
    RangeCase { "end_other_than_start_plus_duration", kMinimal + ",DURATION=2,END-DATE=\"2026-03-14T20:00:06Z\"\n",
        {}, { "EXT-X-DATERANGE: END-DATE other than START-DATE + DURATION for ID a, line skipped" } },
    RangeCase { "end_on_next_other_than_yes", kMinimal + ",CLASS=\"c\",END-ON-NEXT=NO\n", {},
        { "EXT-X-DATERANGE: can't read END-ON-NEXT=NO, line skipped" } },
    RangeCase { "end_on_next_without_class", kMinimal + ",END-ON-NEXT=YES\n", {},
        { "EXT-X-DATERANGE: END-ON-NEXT without CLASS for ID a, line skipped" } },
    RangeCase { "end_on_next_with_duration", kMinimal + ",CLASS=\"c\",END-ON-NEXT=YES,DURATION=1\n", {},
        { "EXT-X-DATERANGE: END-ON-NEXT with DURATION or END-DATE for ID a, line skipped" } },
    RangeCase { "cue_before_and_after", kMinimal + ",CUE=\"PRE,POST\"\n", {},
        { "EXT-X-DATERANGE: CUE with both PRE and POST, line skipped" } },
    RangeCase { "client_attribute_name_not_upper_case", kMinimal + ",X-ad=\"1\"\n", {},
        { "EXT-X-DATERANGE: invalid attribute name X-ad, line skipped" } },
    RangeCase { "client_attribute_name_with_a_quotation_mark", kMinimal + ",X-A\"B=1\n", {},
        { "EXT-X-DATERANGE: invalid attribute name X-A\"B, line skipped" } },
    RangeCase { "unknown_required_attribute", kMinimal + ",REQ-X=1\n", {},
        { "EXT-X-DATERANGE: unknown required attribute REQ-X, line skipped" } },
    // Later tags of an ID.
    RangeCase { "later_tag_adds_what_the_first_lacked",
        kMinimal + ",PLANNED-DURATION=12,SCTE35-OUT=0xFC00,X-A=\"1\"\n"
        "#EXT-X-DATERANGE:ID=\"a\",DURATION=12.0,SCTE35-IN=0xFC01,X-A=\"1\",X-B=0x01\n",
        { minimal_with ([] (ExpectedRange &r) {
            // Comes from the first tag, as SCTE35-OUT does; DURATION and SCTE35-IN come from the
            // second. The merged range must hold all four.
            r.planned_duration = 12 * kSec;
            r.duration = 12 * kSec;
            r.scte35_out = "fc00";
            r.scte35_in = "fc01";
            // X-A is given by both tags with the same value and type, so it is no conflict and
            // appears once; X-B is added behind it.
            r.client = { { "X-A", "1", TRUE }, { "X-B", "0x01", FALSE } };
          }) }, {} },
    // The end a range has stays when a later tag does not give it again.
    RangeCase { "later_tag_without_the_end_keeps_it",
        kMinimal + ",END-DATE=\"2026-03-14T20:00:17Z\"\n#EXT-X-DATERANGE:ID=\"a\",CLASS=\"c\"\n",
        { minimal_with ([] (ExpectedRange &r) { r.end = "2026-03-14T20:00:17.000Z"; r.class_name = "c"; }) },
        {} },
    RangeCase { "later_tag_adds_the_end",
        kMinimal + "\n#EXT-X-DATERANGE:ID=\"a\",END-DATE=\"2026-03-14T20:00:17Z\"\n"
        "#EXT-X-DATERANGE:ID=\"a\",PLANNED-DURATION=12\n",
        { minimal_with ([] (ExpectedRange &r) { r.end = "2026-03-14T20:00:17.000Z"; r.planned_duration = 12 * kSec; }) },
        {} },
    RangeCase { "later_tag_with_the_same_values",
        kMinimal + ",DURATION=1,X-N=1.50\n"
        "#EXT-X-DATERANGE:ID=\"a\",START-DATE=\"2026-03-14T20:00:05.0004Z\",DURATION=1.0,X-N=1.5\n",
        { minimal_with ([] (ExpectedRange &r) { r.duration = kSec; r.client = { { "X-N", "1.50", FALSE } }; }) },
        {} },
    RangeCase { "later_tag_giving_another_value",
        kMinimal + ",DURATION=1\n#EXT-X-DATERANGE:ID=\"a\",DURATION=2,CLASS=\"c\"\n",
        { minimal_with ([] (ExpectedRange &r) { r.duration = kSec; }) },
        { "EXT-X-DATERANGE: ID a given another DURATION, line skipped" } },
    RangeCase { "later_tag_giving_another_start",
        kMinimal + "\n#EXT-X-DATERANGE:ID=\"a\",START-DATE=\"2026-03-14T20:00:06Z\"\n", { kMinimalRange },
        { "EXT-X-DATERANGE: ID a given another START-DATE, line skipped" } },
    RangeCase { "later_tag_giving_another_client_value",
        kMinimal + ",X-A=\"1\"\n#EXT-X-DATERANGE:ID=\"a\",X-A=1\n",
        { minimal_with ([] (ExpectedRange &r) { r.client = { { "X-A", "1", TRUE } }; }) },
        { "EXT-X-DATERANGE: ID a given another X-A, line skipped" } },
    RangeCase { "later_tag_giving_other_bytes",
        kMinimal + ",SCTE35-OUT=0x01\n#EXT-X-DATERANGE:ID=\"a\",SCTE35-OUT=0x0001\n",
        { minimal_with ([] (ExpectedRange &r) { r.scte35_out = "01"; }) },
        { "EXT-X-DATERANGE: ID a given another SCTE35-OUT, line skipped" } },
    RangeCase { "later_tag_making_the_ends_contradict",
        kMinimal + ",CLASS=\"c\",END-ON-NEXT=YES\n#EXT-X-DATERANGE:ID=\"a\",DURATION=3\n",
        { minimal_with ([] (ExpectedRange &r) { r.class_name = "c"; r.end_on_next = TRUE; }) },
        { "EXT-X-DATERANGE: END-ON-NEXT with DURATION or END-DATE for ID a, line skipped" } },
    RangeCase { "later_tag_with_an_end_before_the_start",
        kMinimal + "\n#EXT-X-DATERANGE:ID=\"a\",END-DATE=\"2026-03-14T20:00:00Z\"\n", { kMinimalRange },
        { "EXT-X-DATERANGE: END-DATE before START-DATE for ID a, line skipped" } }),
    [] (const testing::TestParamInfo<RangeCase> &info) { return std::string (info.param.name); });

TEST (DateRanges, WithoutProgramDateTimeNoneIsKept)
{
  Playlist pl;
  // Builds its own header instead of using kHead, which would bring the date-time along. The range
  // tag itself is valid, so the missing date-time is the sole reason to drop it.
  const Loaded loaded = load (pl, "#EXTM3U\n" + kMinimal + "\n#EXTINF:6,\na.ts\n");
  ASSERT_TRUE (loaded.accepted);
  // A null GList is the empty list, so this says that no range was kept.
  EXPECT_EQ (pl->date_ranges, nullptr);
  // The warning speaks of the playlist as a whole and replaces any warning about the single tag.
  EXPECT_EQ (loaded.warnings, std::vector<std::string> {
      "EXT-X-DATERANGE without EXT-X-PROGRAM-DATE-TIME in the playlist, date ranges dropped" });
  // An unreadable date-time places nothing either.
  Playlist unreadable;
  // The text is still accepted: a date-time that can't be read costs the ranges, not the segments.
  ASSERT_TRUE (unreadable.update ("#EXTM3U\n#EXT-X-PROGRAM-DATE-TIME:soon\n" + kMinimal + "\n#EXTINF:6,\na.ts\n"));
  EXPECT_EQ (unreadable->date_ranges, nullptr);
}

TEST (DateRanges, AfterTheLastSegmentAndAcrossRefreshes)
{
  Playlist pl;
  // The range tag follows the last segment, so no later segment line is there to pick it up.
  ASSERT_TRUE (pl.update (kHead + "#EXTINF:6,\na.ts\n" + kMinimal + ",DURATION=1\n"));
  ASSERT_EQ (g_list_length (pl->date_ranges), 1u);
  // The new text's ranges only: a later text that adds an end to an ID is
  // read on its own.
  ASSERT_TRUE (pl.update (kHead + "#EXTINF:6,\na.ts\n#EXT-X-DATERANGE:ID=\"a\",DURATION=1\n"
      "#EXT-X-DATERANGE:ID=\"b\",START-DATE=\"2026-03-14T20:00:01Z\"\n"));
  // Fetched anew after the update, because pointers into the earlier list can't be relied on once
  // a new text has been read.
  const auto ranges = elements<TavM3U8DateRange> (pl->date_ranges);
  // The second text gives "a" without a START-DATE. It would be valid only if the start from the
  // first text were remembered, so just "b" may remain.
  ASSERT_EQ (ranges.size (), 1u);
  EXPECT_STREQ (ranges[0]->id, "b");
  // A text without range tags must clear the list, not leave "b" standing.
  ASSERT_TRUE (pl.update (kHead + "#EXTINF:6,\na.ts\n#EXTINF:6,\nb.ts\n"));
  EXPECT_EQ (pl->date_ranges, nullptr);
}

// Many attributes of one range, many tags of one ID: each is looked up by
// name, so a long tag costs no more than its length.
TEST (DateRanges, ManyAttributesAndTagsOfOneId)
{
  // kMinimal is still an open line here, so the loop below extends this one tag; the newline after
  // the loop closes it.
  std::string text = kHead + kMinimal;
  // Finding each name by walking the list would take about 20000 * 20000 / 2, or 200 million,
  // steps for this tag alone.
  for (int i = 0; i < 20000; ++i)
    text += ",X-A" + std::to_string (i) + "=" + std::to_string (i);
  text += "\n";
  // Every later tag repeats one X-A name with its old value, which must be found and accepted as
  // equal, and brings one new X-B name.
  for (int i = 0; i < 20000; ++i)
    text += "#EXT-X-DATERANGE:ID=\"a\",X-A" + std::to_string (i) + "=" + std::to_string (i) +
        ",X-B" + std::to_string (i) + "=\"b\"\n";
  text += "#EXTINF:6,\na.ts\n";
  Playlist pl;
  ASSERT_TRUE (pl.update (text));
  // All 20001 tags carry the same ID, so they must merge into a single range.
  ASSERT_EQ (g_list_length (pl->date_ranges), 1u);
  const auto *range = static_cast<const TavM3U8DateRange *> (pl->date_ranges->data);
  // 20000 X-A names from the first tag and 20000 X-B names from the later ones. Adding the
  // repeated X-A names again would give 60000, and skipping the later tags would give 20000.
  EXPECT_EQ (g_list_length (range->client_attributes), 40000u);
}

}  // namespace
