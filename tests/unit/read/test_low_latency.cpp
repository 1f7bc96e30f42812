// SPDX-License-Identifier: LGPL-2.1-or-later
// The low-latency tags of media playlists: parts and the segment they
// belong to, the parts of the segment being made, part target and server
// control, preload hints, rendition reports, skipped segments, and a text
// whose only media is parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "newer-tags-support.h"

using namespace tavhls::test;

namespace {

// One millisecond in clock units. The tables write expected times as whole multiples of it, so
// 1.004 s is 1004 * kMs, and the comparisons stay between exact integers.
constexpr TavClockTime kMs = TAV_SECOND / 1000;
// What a time field holds when its attribute is absent or could not be read. It differs from zero,
// so a row can tell "not given" from "given as 0".
constexpr TavClockTime kNone = TAV_CLOCK_TIME_NONE;

// The head of a low-latency text: 4 s segments, 1 s parts.
const std::string kHead = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-PART-INF:PART-TARGET=1.0\n"
    "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3.0\n";

/* ---- EXT-X-PART ------------------------------------------------------------------------ */

struct ExpectedPart {
  // Absolute form: the lines give relative URIs and the model is expected to hold them resolved
  // against the base URI.
  const char *uri;
  TavClockTime duration;
  // Compared by value, so the model has to store exactly TRUE (1) or FALSE (0), not just any
  // nonzero number.
  gboolean independent;
  // First byte of the part within its resource; 0 when there is no readable byte range.
  gint64 offset;
  // Length in bytes, or -1 when the part is its whole resource or its BYTERANGE could not be read.
  gint64 size;
  gboolean gap;
};

// One row of the part table: the lines put into the text, and what must come out of them as parts
// and as warnings.
struct PartCase {
  // Becomes the suffix of the test's name, so it must be unique within the table and hold only
  // letters, digits and underscores.
  const char *name;
  std::string lines;             // part lines before the segment's URI line
  // In text order; empty when the row's lines are all expected to be skipped.
  std::vector<ExpectedPart> parts;
  // The complete list in order. It is compared whole, so one warning too many fails the row just
  // as a missing one does.
  std::vector<std::string> warnings;
};

// googletest finds this by argument-dependent lookup and prints the row's name in failure
// messages; without it the struct would be shown as raw bytes.
void PrintTo (const PartCase &c, std::ostream *os) { *os << c.name; }

class Parts : public testing::TestWithParam<PartCase> {};

// Puts the row's part lines between two segments and checks that the later one takes them. The
// segment before them is there to show that parts are not added to a segment whose URI line has
// already been read.
TEST_P (Parts, BelongToTheSegmentAfterThem)
{
  const PartCase &c = GetParam ();
  Playlist pl;
  // kHead has to be free of warnings itself, since the warnings are compared whole: its
  // PART-HOLD-BACK of 3 s is there, as EXT-X-PART-INF calls for, and is not below twice the part
  // target of 1 s.
  const Loaded loaded = load (pl, kHead + "#EXTINF:4,\nearlier.mp4\n" + c.lines + "#EXTINF:4,\ns.mp4\n");
  ASSERT_TRUE (loaded.accepted);
  ASSERT_EQ (pl.count (), 2u);
  EXPECT_EQ (pl.file (0)->parts, nullptr);
  const auto parts = elements<TavM3U8Part> (pl.file (1)->parts);
  // Stops the test on a mismatch, because the loop below indexes both vectors with one counter.
  ASSERT_EQ (parts.size (), c.parts.size ());
  for (std::size_t i = 0; i < parts.size (); ++i) {
    // Adds the index to failure messages, which otherwise would not tell which part of the row
    // differed.
    SCOPED_TRACE (i);
    EXPECT_STREQ (parts[i]->uri, c.parts[i].uri);
    EXPECT_EQ (parts[i]->duration, c.parts[i].duration);
    EXPECT_EQ (parts[i]->independent, c.parts[i].independent);
    EXPECT_EQ (parts[i]->offset, c.parts[i].offset);
    EXPECT_EQ (parts[i]->size, c.parts[i].size);
    EXPECT_EQ (parts[i]->gap, c.parts[i].gap);
  }
  EXPECT_EQ (loaded.warnings, c.warnings);
  // The second segment has claimed its parts, so none may be left over for a segment still being
  // made.
  EXPECT_EQ (pl->partial_parts, nullptr);
}

constexpr const char *kP0 = "http://base.example.com/p0.mp4";
constexpr const char *kP1 = "http://base.example.com/p1.mp4";

// In the byte range rows a range without an offset goes on where the last range of the same URI
// ended: 1000@200 ends before byte 1200, so 500 starts at 1200 and the later 100 at 1700, even
// with a part of p1.mp4 between them. A part without BYTERANGE resets this, so the next range
// starts at 0. In short_parts the bound is 0.85 * 1 s: b is independent, c stands before a gap, d
// is a gap, e is exactly at the bound and f is last, which leaves a warning for a alone.
INSTANTIATE_TEST_SUITE_P (Lines, Parts, testing::Values (
    PartCase { "defaults", "#EXT-X-PART:DURATION=1.0,URI=\"p0.mp4\"\n",
        { { kP0, 1000 * kMs, FALSE, 0, -1, FALSE } }, {} },
    PartCase { "independent_and_gap",
        "#EXT-X-PART:DURATION=1.0,URI=\"p0.mp4\",INDEPENDENT=YES\n#EXT-X-PART:DURATION=1,URI=\"p1.mp4\",GAP=YES\n",
        { { kP0, 1000 * kMs, TRUE, 0, -1, FALSE }, { kP1, 1000 * kMs, FALSE, 0, -1, TRUE } }, {} },
    PartCase { "flag_other_than_yes_is_absent",
        "#EXT-X-PART:DURATION=1.0,URI=\"p0.mp4\",INDEPENDENT=NO,GAP=yes\n",
        { { kP0, 1000 * kMs, FALSE, 0, -1, FALSE } },
        { "EXT-X-PART: can't read INDEPENDENT=NO, ignored", "EXT-X-PART: can't read GAP=yes, ignored" } },
    PartCase { "byte_ranges_continue_the_same_resource",
        "#EXT-X-PART:DURATION=1.0,URI=\"p0.mp4\",BYTERANGE=\"1000@200\"\n"
        "#EXT-X-PART:DURATION=1.0,URI=\"p0.mp4\",BYTERANGE=\"500\"\n"
        "#EXT-X-PART:DURATION=1.0,URI=\"p1.mp4\",BYTERANGE=\"300\"\n"
        "#EXT-X-PART:DURATION=1.0,URI=\"p0.mp4\",BYTERANGE=\"100\"\n",
        { { kP0, 1000 * kMs, FALSE, 200, 1000, FALSE }, { kP0, 1000 * kMs, FALSE, 1200, 500, FALSE },
          { kP1, 1000 * kMs, FALSE, 0, 300, FALSE }, { kP0, 1000 * kMs, FALSE, 1700, 100, FALSE } }, {} },
    PartCase { "byte_range_without_quotation_marks",
        "#EXT-X-PART:DURATION=1.0,URI=\"p0.mp4\",BYTERANGE=20@5\n",
        { { kP0, 1000 * kMs, FALSE, 5, 20, FALSE } }, {} },
    PartCase { "whole_resource_ends_the_continuation",
        "#EXT-X-PART:DURATION=1.0,URI=\"p0.mp4\",BYTERANGE=\"1000@200\"\n"
        "#EXT-X-PART:DURATION=1.0,URI=\"p0.mp4\"\n#EXT-X-PART:DURATION=1.0,URI=\"p0.mp4\",BYTERANGE=\"10\"\n",
        { { kP0, 1000 * kMs, FALSE, 200, 1000, FALSE }, { kP0, 1000 * kMs, FALSE, 0, -1, FALSE },
          { kP0, 1000 * kMs, FALSE, 0, 10, FALSE } }, {} },
    PartCase { "unreadable_byte_range",
        "#EXT-X-PART:DURATION=1.0,URI=\"p0.mp4\",BYTERANGE=\"10@-1\"\n",
        { { kP0, 1000 * kMs, FALSE, 0, -1, FALSE } }, { "EXT-X-PART: can't read BYTERANGE=10@-1, ignored" } },
    PartCase { "no_uri", "#EXT-X-PART:DURATION=1.0\n", {}, { "EXT-X-PART: no URI, line skipped" } },
    PartCase { "no_duration", "#EXT-X-PART:URI=\"p0.mp4\"\n", {}, { "EXT-X-PART: no DURATION, line skipped" } },
    PartCase { "unreadable_duration", "#EXT-X-PART:DURATION=-1,URI=\"p0.mp4\"\n", {},
        { "EXT-X-PART: can't read DURATION=-1, ignored", "EXT-X-PART: no DURATION, line skipped" } },
    PartCase { "unknown_required_attribute", "#EXT-X-PART:DURATION=1,URI=\"p0.mp4\",REQ-X=1\n", {},
        { "EXT-X-PART: unknown required attribute REQ-X, line skipped" } },
    PartCase { "unknown_attribute_ignored", "#EXT-X-PART:DURATION=1,URI=\"p0.mp4\",FOO=1\n",
        { { kP0, 1000 * kMs, FALSE, 0, -1, FALSE } }, {} },
    PartCase { "longer_than_the_target", "#EXT-X-PART:DURATION=1.5,URI=\"p0.mp4\"\n",
        { { kP0, 1500 * kMs, FALSE, 0, -1, FALSE } },
        { "EXT-X-PART: DURATION (0:00:01.500000000) > PART-TARGET (0:00:01.000000000)" } },
    // Short parts are the encoder's to cut at an independent frame, at or
    // before a gap, and at the end of the segment.
    PartCase { "short_parts",
        "#EXT-X-PART:DURATION=0.5,URI=\"a\"\n#EXT-X-PART:DURATION=0.5,URI=\"b\",INDEPENDENT=YES\n"
        "#EXT-X-PART:DURATION=0.5,URI=\"c\"\n#EXT-X-PART:DURATION=0.5,URI=\"d\",GAP=YES\n"
        "#EXT-X-PART:DURATION=0.85,URI=\"e\"\n#EXT-X-PART:DURATION=0.5,URI=\"f\"\n",
        { { "http://base.example.com/a", 500 * kMs, FALSE, 0, -1, FALSE },
          { "http://base.example.com/b", 500 * kMs, TRUE, 0, -1, FALSE },
          { "http://base.example.com/c", 500 * kMs, FALSE, 0, -1, FALSE },
          { "http://base.example.com/d", 500 * kMs, FALSE, 0, -1, TRUE },
          { "http://base.example.com/e", 850 * kMs, FALSE, 0, -1, FALSE },
          { "http://base.example.com/f", 500 * kMs, FALSE, 0, -1, FALSE } },
        { "EXT-X-PART: DURATION (0:00:00.500000000) < 0.85 * PART-TARGET (0:00:01.000000000) for "
          "http://base.example.com/a" } }),
    [] (const testing::TestParamInfo<PartCase> &info) { return std::string (info.param.name); });

// Parts with no EXTINF and URI line after them have no segment to go to, so they must end up in
// partial_parts, in text order, while a.0 stays with a.mp4.
TEST (LowLatency, PartsAfterTheLastSegmentAreTheSegmentBeingMade)
{
  Playlist pl;
  // b.0 lasts 0.5 s, below 0.85 * 1 s, and has an ordinary part after it. Within a finished
  // segment that draws a warning, as the short_parts row shows; here none is expected.
  const Loaded loaded = load (pl, kHead + "#EXT-X-PART:DURATION=1,URI=\"a.0\"\n#EXTINF:4,\na.mp4\n"
      "#EXT-X-PART:DURATION=0.5,URI=\"b.0\"\n#EXT-X-PART:DURATION=1,URI=\"b.1\"\n");
  ASSERT_TRUE (loaded.accepted);
  EXPECT_EQ (g_list_length (pl.file (0)->parts), 1u);
  const auto partial = elements<TavM3U8Part> (pl->partial_parts);
  ASSERT_EQ (partial.size (), 2u);
  EXPECT_STREQ (partial[0]->uri, "http://base.example.com/b.0");
  EXPECT_STREQ (partial[1]->uri, "http://base.example.com/b.1");
  // A segment still being made may end on a short part: nothing to tell.
  EXPECT_EQ (loaded.warnings, std::vector<std::string> ());
}

// A missing EXT-X-PART-INF costs a warning and not the part: it is still attached to its segment,
// and part_target stays unset.
TEST (LowLatency, PartsWithoutPartInfAreToldAbout)
{
  Playlist pl;
  const Loaded loaded = load (pl, "#EXTM3U\n#EXT-X-PART:DURATION=1,URI=\"a.0\"\n#EXTINF:4,\na.mp4\n");
  ASSERT_TRUE (loaded.accepted);
  EXPECT_EQ (g_list_length (pl.file (0)->parts), 1u);
  EXPECT_EQ (pl->part_target, kNone);
  EXPECT_EQ (loaded.warnings, std::vector<std::string> { "EXT-X-PART without EXT-X-PART-INF" });
}

/* ---- EXT-X-PART-INF and EXT-X-SERVER-CONTROL ------------------------------------------- */

struct ControlCase {
  // Serves as the test name suffix, under the same limits as in PartCase.
  const char *name;
  std::string lines;             // after EXT-X-TARGETDURATION:4
  // kNone when EXT-X-PART-INF is absent or its line is skipped.
  TavClockTime part_target;
  gboolean can_block_reload;
  // CAN-SKIP-UNTIL as written, kept even when it is below the bound that draws a warning.
  TavClockTime can_skip_until;
  gboolean can_skip_dateranges;
  // HOLD-BACK as written. It stays kNone when absent; no default is worked out from the target
  // duration.
  TavClockTime hold_back;
  TavClockTime part_hold_back;
  std::vector<std::string> warnings;
};

void PrintTo (const ControlCase &c, std::ostream *os) { *os << c.name; }

class ServerControl : public testing::TestWithParam<ControlCase> {};

// Loads a header holding the row's lines, then compares the stored values and the warnings. A
// value out of bounds is stored unchanged and told about, while an unreadable one leaves its field
// as if absent.
TEST_P (ServerControl, KeepsTheValuesAsWritten)
{
  const ControlCase &c = GetParam ();
  Playlist pl;
  // The one segment is needed for the text to be accepted at all: a text with neither segments nor
  // parts is refused.
  const Loaded loaded = load (pl, "#EXTM3U\n#EXT-X-TARGETDURATION:4\n" + c.lines + "#EXTINF:4,\na.ts\n");
  ASSERT_TRUE (loaded.accepted);
  EXPECT_EQ (pl->part_target, c.part_target);
  EXPECT_EQ (pl->can_block_reload, c.can_block_reload);
  EXPECT_EQ (pl->can_skip_until, c.can_skip_until);
  EXPECT_EQ (pl->can_skip_dateranges, c.can_skip_dateranges);
  EXPECT_EQ (pl->hold_back, c.hold_back);
  EXPECT_EQ (pl->part_hold_back, c.part_hold_back);
  EXPECT_EQ (loaded.warnings, c.warnings);
}

// The bounds follow from the target duration of 4 s and the row's part target of 2 s:
// CAN-SKIP-UNTIL 6 * 4 = 24, HOLD-BACK 3 * 4 = 12, PART-HOLD-BACK 2 * 2 = 4. Meeting a bound
// exactly is enough, whereas 23.9, 11 and 3.9 are each told about and kept. Of repeated tags the
// first wins whole, so neither the 9 s nor the CAN-BLOCK-RELOAD of the second line is taken. An
// unknown attribute starting with REQ- drops its whole line, including attributes that could be
// read.
INSTANTIATE_TEST_SUITE_P (Lines, ServerControl, testing::Values (
    ControlCase { "absent", "", kNone, FALSE, kNone, FALSE, kNone, kNone, {} },
    ControlCase { "every_attribute",
        "#EXT-X-PART-INF:PART-TARGET=1.004\n#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,CAN-SKIP-UNTIL=24.0,"
        "CAN-SKIP-DATERANGES=YES,HOLD-BACK=12.5,PART-HOLD-BACK=3.012\n",
        1004 * kMs, TRUE, 24000 * kMs, TRUE, 12500 * kMs, 3012 * kMs, {} },
    ControlCase { "flags_other_than_yes",
        "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=NO,CAN-SKIP-UNTIL=24,CAN-SKIP-DATERANGES=1\n",
        kNone, FALSE, 24000 * kMs, FALSE, kNone, kNone,
        { "EXT-X-SERVER-CONTROL: can't read CAN-BLOCK-RELOAD=NO, ignored",
          "EXT-X-SERVER-CONTROL: can't read CAN-SKIP-DATERANGES=1, ignored" } },
    ControlCase { "unreadable_seconds", "#EXT-X-SERVER-CONTROL:HOLD-BACK=12s,PART-HOLD-BACK=-3\n",
        kNone, FALSE, kNone, FALSE, kNone, kNone,
        { "EXT-X-SERVER-CONTROL: can't read HOLD-BACK=12s, ignored",
          "EXT-X-SERVER-CONTROL: can't read PART-HOLD-BACK=-3, ignored" } },
    ControlCase { "bounds_are_only_told",
        "#EXT-X-PART-INF:PART-TARGET=2\n#EXT-X-SERVER-CONTROL:CAN-SKIP-UNTIL=23.9,HOLD-BACK=11,"
        "PART-HOLD-BACK=3.9\n",
        2000 * kMs, FALSE, 23900 * kMs, FALSE, 11000 * kMs, 3900 * kMs,
        { "EXT-X-SERVER-CONTROL: CAN-SKIP-UNTIL < 6 * TARGETDURATION",
          "EXT-X-SERVER-CONTROL: HOLD-BACK < 3 * TARGETDURATION",
          "EXT-X-SERVER-CONTROL: PART-HOLD-BACK < 2 * PART-TARGET" } },
    ControlCase { "bounds_met",
        "#EXT-X-PART-INF:PART-TARGET=2\n#EXT-X-SERVER-CONTROL:CAN-SKIP-UNTIL=24,HOLD-BACK=12,PART-HOLD-BACK=4\n",
        2000 * kMs, FALSE, 24000 * kMs, FALSE, 12000 * kMs, 4000 * kMs, {} },
    ControlCase { "skip_dateranges_without_skip_until", "#EXT-X-SERVER-CONTROL:CAN-SKIP-DATERANGES=YES\n",
        kNone, FALSE, kNone, TRUE, kNone, kNone,
        { "EXT-X-SERVER-CONTROL: CAN-SKIP-DATERANGES without CAN-SKIP-UNTIL" } },
    ControlCase { "part_inf_without_part_hold_back", "#EXT-X-PART-INF:PART-TARGET=1\n",
        1000 * kMs, FALSE, kNone, FALSE, kNone, kNone,
        { "EXT-X-PART-INF without a PART-HOLD-BACK in EXT-X-SERVER-CONTROL" } },
    ControlCase { "repeats_skipped",
        "#EXT-X-PART-INF:PART-TARGET=1\n#EXT-X-PART-INF:PART-TARGET=2\n"
        "#EXT-X-SERVER-CONTROL:PART-HOLD-BACK=3\n#EXT-X-SERVER-CONTROL:PART-HOLD-BACK=9,CAN-BLOCK-RELOAD=YES\n",
        1000 * kMs, FALSE, kNone, FALSE, kNone, 3000 * kMs,
        { "EXT-X-PART-INF: may appear once, repeat skipped",
          "EXT-X-SERVER-CONTROL: may appear once, repeat skipped" } },
    ControlCase { "part_inf_without_target", "#EXT-X-PART-INF:PART=1\n",
        kNone, FALSE, kNone, FALSE, kNone, kNone, { "EXT-X-PART-INF: no PART-TARGET, line skipped" } },
    ControlCase { "unknown_required_attribute",
        "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,REQ-LATER=1\n#EXT-X-PART-INF:PART-TARGET=1,REQ-X=2\n",
        kNone, FALSE, kNone, FALSE, kNone, kNone,
        { "EXT-X-SERVER-CONTROL: unknown required attribute REQ-LATER, line skipped",
          "EXT-X-PART-INF: unknown required attribute REQ-X, line skipped" } }),
    [] (const testing::TestParamInfo<ControlCase> &info) { return std::string (info.param.name); });

/* ---- EXT-X-PRELOAD-HINT ----------------------------------------------------------------- */

struct ExpectedHint {
  TavM3U8PreloadHintType type;
  const char *uri;
  // BYTERANGE-START, or 0 when it is absent or unreadable.
  gint64 offset;
  // BYTERANGE-LENGTH, or -1 when it is absent or unreadable.
  gint64 size;
};

struct HintCase {
  const char *name;
  std::string lines;
  std::vector<ExpectedHint> hints;
  std::vector<std::string> warnings;
};

void PrintTo (const HintCase &c, std::ostream *os) { *os << c.name; }

class PreloadHints : public testing::TestWithParam<HintCase> {};

// Hint lines come after a finished segment, and the hints kept must match the row one by one in
// the order of their lines.
TEST_P (PreloadHints, AreKeptInTextOrder)
{
  const HintCase &c = GetParam ();
  Playlist pl;
  const Loaded loaded = load (pl, kHead + "#EXTINF:4,\na.mp4\n" + c.lines);
  ASSERT_TRUE (loaded.accepted);
  const auto hints = elements<TavM3U8PreloadHint> (pl->preload_hints);
  // Guards the indexing below, as rows with skipped lines expect fewer hints than they have lines.
  ASSERT_EQ (hints.size (), c.hints.size ());
  for (std::size_t i = 0; i < hints.size (); ++i) {
    SCOPED_TRACE (i);
    EXPECT_EQ (hints[i]->type, c.hints[i].type);
    EXPECT_STREQ (hints[i]->uri, c.hints[i].uri);
    EXPECT_EQ (hints[i]->offset, c.hints[i].offset);
    EXPECT_EQ (hints[i]->size, c.hints[i].size);
  }
  EXPECT_EQ (loaded.warnings, c.warnings);
}

constexpr auto kPart = TAV_M3U8_PRELOAD_HINT_PART;
constexpr auto kMap = TAV_M3U8_PRELOAD_HINT_MAP;

// 9223372036854775808 is 2^63, one more than a gint64 can hold, so it counts as unreadable; the
// hint itself survives with the defaults 0 and -1. In the last row EXT-X-ENDLIST comes after the
// hint, so whether hints are dropped can't be settled when their own line is read.
INSTANTIATE_TEST_SUITE_P (Lines, PreloadHints, testing::Values (
    HintCase { "part_defaults", "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p0.mp4\"\n", { { kPart, kP0, 0, -1 } }, {} },
    HintCase { "map_and_part_with_ranges",
        "#EXT-X-PRELOAD-HINT:TYPE=MAP,URI=\"init.mp4\"\n"
        "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p1.mp4\",BYTERANGE-START=100,BYTERANGE-LENGTH=2000\n",
        { { kMap, "http://base.example.com/init.mp4", 0, -1 }, { kPart, kP1, 100, 2000 } }, {} },
    HintCase { "unknown_type_ignored",
        "#EXT-X-PRELOAD-HINT:TYPE=FOO,URI=\"x\"\n#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p0.mp4\"\n",
        { { kPart, kP0, 0, -1 } }, { "EXT-X-PRELOAD-HINT: unknown TYPE=FOO, line skipped" } },
    HintCase { "type_and_uri_required",
        "#EXT-X-PRELOAD-HINT:URI=\"x\"\n#EXT-X-PRELOAD-HINT:TYPE=PART\n", {},
        { "EXT-X-PRELOAD-HINT: no TYPE, line skipped", "EXT-X-PRELOAD-HINT: no URI, line skipped" } },
    HintCase { "unreadable_range",
        "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p0.mp4\",BYTERANGE-START=-1,BYTERANGE-LENGTH=9223372036854775808\n",
        { { kPart, kP0, 0, -1 } },
        { "EXT-X-PRELOAD-HINT: can't read BYTERANGE-START=-1, ignored",
          "EXT-X-PRELOAD-HINT: can't read BYTERANGE-LENGTH=9223372036854775808, ignored" } },
    HintCase { "an_ended_playlist_has_none",
        "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p0.mp4\"\n#EXT-X-ENDLIST\n", {},
        { "EXT-X-PRELOAD-HINT in a playlist with EXT-X-ENDLIST, hints dropped" } }),
    [] (const testing::TestParamInfo<HintCase> &info) { return std::string (info.param.name); });

/* ---- EXT-X-RENDITION-REPORT ---------------------------------------------------------------- */

struct ReportCase {
  const char *name;
  std::string line;
  // Whether the line yields a report. When false, the uri and the two numbers of the row are not
  // looked at.
  bool kept;
  const char *uri;
  // LAST-MSN, or -1 when absent or unreadable; 0 can't mark absence because it is a possible
  // sequence number.
  gint64 last_msn;
  gint64 last_part;
  std::vector<std::string> warnings;
};

void PrintTo (const ReportCase &c, std::ostream *os) { *os << c.name; }

class RenditionReports : public testing::TestWithParam<ReportCase> {};

TEST_P (RenditionReports, TellWhereTheOthersStand)
{
  const ReportCase &c = GetParam ();
  Playlist pl;
  const Loaded loaded = load (pl, kHead + "#EXTINF:4,\na.mp4\n" + c.line);
  ASSERT_TRUE (loaded.accepted);
  const auto reports = elements<TavM3U8RenditionReport> (pl->rendition_reports);
  // The row holds a single line, so the list has one report or none; checking this first makes
  // reports[0] valid below.
  ASSERT_EQ (reports.size (), c.kept ? 1u : 0u);
  if (c.kept) {
    EXPECT_STREQ (reports[0]->uri, c.uri);
    EXPECT_EQ (reports[0]->last_msn, c.last_msn);
    EXPECT_EQ (reports[0]->last_part, c.last_part);
  }
  EXPECT_EQ (loaded.warnings, c.warnings);
}

// The "../" of the first row stays in the resolved URI: it is joined to the base and not
// collapsed. Numbers must be whole, so 1.5 is unreadable, yet an unreadable number leaves the
// report itself in place.
INSTANTIATE_TEST_SUITE_P (Lines, RenditionReports, testing::Values (
    ReportCase { "uri_only", "#EXT-X-RENDITION-REPORT:URI=\"../v1080/prog.m3u8\"\n", true,
        "http://base.example.com/../v1080/prog.m3u8", -1, -1, {} },
    ReportCase { "every_attribute", "#EXT-X-RENDITION-REPORT:URI=\"v.m3u8\",LAST-MSN=1209,LAST-PART=3\n", true,
        "http://base.example.com/v.m3u8", 1209, 3, {} },
    ReportCase { "no_uri", "#EXT-X-RENDITION-REPORT:LAST-MSN=1209\n", false, nullptr, 0, 0,
        { "EXT-X-RENDITION-REPORT: no URI, line skipped" } },
    ReportCase { "unreadable_numbers", "#EXT-X-RENDITION-REPORT:URI=\"v.m3u8\",LAST-MSN=x,LAST-PART=1.5\n", true,
        "http://base.example.com/v.m3u8", -1, -1,
        { "EXT-X-RENDITION-REPORT: can't read LAST-MSN=x, ignored",
          "EXT-X-RENDITION-REPORT: can't read LAST-PART=1.5, ignored" } }),
    [] (const testing::TestParamInfo<ReportCase> &info) { return std::string (info.param.name); });

/* ---- EXT-X-SKIP -------------------------------------------------------------------------- */

struct SkipCase {
  const char *name;
  std::string lines;             // between the header and the segments
  // The expected skipped_segments. The test also uses it to decide how many segments an earlier
  // text must supply.
  guint64 skipped;
  // Sequence number of the first segment written out in the text, which is the media sequence plus
  // the skipped count: 100 + 3 = 103.
  gint64 first_sequence;
  // Expected IDs from RECENTLY-REMOVED-DATERANGES, in order.
  std::vector<std::string> removed;
  std::vector<std::string> warnings;
};

void PrintTo (const SkipCase &c, std::ostream *os) { *os << c.name; }

class Skip : public testing::TestWithParam<SkipCase> {};

// Checks a delta update in two steps: an earlier text first fills the playlist with the segments
// to be skipped, then the row's text is loaded over it. The resulting list must hold the
// carried-over segments followed by the two new ones.
TEST_P (Skip, NumbersTheSegmentsAfterTheSkippedOnes)
{
  const SkipCase &c = GetParam ();
  Playlist pl;
  // A delta update takes the skipped segments from the list before it.
  std::vector<gint64> expected;
  if (c.skipped > 0) {
    // Counts back to the first skipped segment. With first_sequence 103 and 3 skipped this is 100,
    // so the earlier text holds p100.ts to p102.ts and expected starts as 100, 101, 102.
    const gint64 first = c.first_sequence - static_cast<gint64> (c.skipped);
    std::string whole = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:" +
        std::to_string (first) + "\n";
    for (gint64 n = first; n < c.first_sequence; ++n) {
      whole += "#EXTINF:4,\np" + std::to_string (n) + ".ts\n";
      expected.push_back (n);
    }
    // Must come before the load below and on the same playlist, since the update has nowhere else
    // to take the skipped segments from.
    ASSERT_TRUE (pl.update (whole));
  }
  // Adds a.ts and b.ts: in the example 103 and 104, which makes five numbers without a hole.
  expected.insert (expected.end (), { c.first_sequence, c.first_sequence + 1 });
  const Loaded loaded = load (pl, "#EXTM3U\n#EXT-X-TARGETDURATION:4\n" + c.lines +
      "#EXTINF:4,\na.ts\n#EXTINF:4,\nb.ts\n");
  ASSERT_TRUE (loaded.accepted);
  EXPECT_EQ (pl->skipped_segments, c.skipped);
  EXPECT_EQ (pl.sequences (), expected);
  EXPECT_EQ (strings (pl->recently_removed_dateranges), c.removed);
  EXPECT_EQ (loaded.warnings, c.warnings);
}

// The tag may stand before or after EXT-X-MEDIA-SEQUENCE with the same result, so numbering has to
// take both into account whatever their order. Removed IDs are separated by tabs: "a\tb\t\tc d\t"
// gives a, b and "c d", as empty pieces are left out and a space belongs to the ID. Without a
// media sequence counting starts at 0, so 2 skipped segments put the first written one at 2. A
// repeat is ignored, which leaves 2 and not 5.
INSTANTIATE_TEST_SUITE_P (Lines, Skip, testing::Values (
    SkipCase { "none", "#EXT-X-MEDIA-SEQUENCE:100\n", 0, 100, {}, {} },
    SkipCase { "after_the_media_sequence", "#EXT-X-MEDIA-SEQUENCE:100\n#EXT-X-SKIP:SKIPPED-SEGMENTS=3\n",
        3, 103, {}, {} },
    SkipCase { "before_the_media_sequence", "#EXT-X-SKIP:SKIPPED-SEGMENTS=3\n#EXT-X-MEDIA-SEQUENCE:100\n",
        3, 103, {}, {} },
    SkipCase { "recently_removed_date_ranges",
        "#EXT-X-MEDIA-SEQUENCE:7\n#EXT-X-SKIP:SKIPPED-SEGMENTS=1,RECENTLY-REMOVED-DATERANGES=\"a\tb\t\tc d\t\"\n",
        1, 8, { "a", "b", "c d" }, {} },
    SkipCase { "empty_removed_list", "#EXT-X-SKIP:SKIPPED-SEGMENTS=2,RECENTLY-REMOVED-DATERANGES=\"\"\n",
        2, 2, {}, {} },
    SkipCase { "repeat_skipped",
        "#EXT-X-SKIP:SKIPPED-SEGMENTS=2\n#EXT-X-SKIP:SKIPPED-SEGMENTS=5\n", 2, 2, {},
        { "EXT-X-SKIP: may appear once, repeat skipped" } }),
    [] (const testing::TestParamInfo<SkipCase> &info) { return std::string (info.param.name); });

// EXT-X-SKIP counts only ahead of the first segment. Here the line is dropped, so b.ts follows
// a.ts as 11 and is not moved on by 3 to 14.
TEST (LowLatency, SkipAfterASegmentIsSkipped)
{
  Playlist pl;
  const Loaded loaded = load (pl, "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:10\n#EXTINF:4,\na.ts\n"
      "#EXT-X-SKIP:SKIPPED-SEGMENTS=3\n#EXTINF:4,\nb.ts\n");
  ASSERT_TRUE (loaded.accepted);
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { 10, 11 }));
  EXPECT_EQ (pl->skipped_segments, 0u);
  EXPECT_EQ (loaded.warnings, std::vector<std::string> { "EXT-X-SKIP: after a segment, line skipped" });
}

// A playlist stays ended: a later text's hints are dropped as if it said
// EXT-X-ENDLIST itself.
TEST (LowLatency, HintsOfATextAfterTheEndAreDropped)
{
  Playlist pl;
  // Ends the playlist. The next text goes to the same object, which is what carries the ended
  // state over.
  ASSERT_TRUE (load (pl, "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:10\n#EXTINF:4,\na.ts\n"
      "#EXT-X-ENDLIST\n").accepted);
  const Loaded loaded = load (pl, "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:10\n"
      "#EXTINF:4,\na.ts\n#EXTINF:4,\nb.ts\n#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"c.0.mp4\"\n");
  ASSERT_TRUE (loaded.accepted);
  // The second text has no EXT-X-ENDLIST, so this value can only come from the first one.
  EXPECT_TRUE (pl->endlist);
  EXPECT_EQ (pl->preload_hints, nullptr);
  EXPECT_EQ (loaded.warnings,
      std::vector<std::string> { "EXT-X-PRELOAD-HINT in a playlist with EXT-X-ENDLIST, hints dropped" });
}

/* ---- A text of parts only ----------------------------------------------------------------- */

// The first segment of a live stream still being made: parts, no EXTINF.
const std::string kPartsOnly = kHead + "#EXT-X-MEDIA-SEQUENCE:40\n"
    "#EXT-X-PART:DURATION=1,URI=\"s40.0.mp4\",INDEPENDENT=YES\n#EXT-X-PART:DURATION=1,URI=\"s40.1.mp4\"\n"
    "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"s40.2.mp4\"\n";

// Parts alone make a text acceptable, but they give no sequence number, current file or duration.
// The second update then shows the segment taking its place at the number the text announced.
TEST (PartsOnly, UpdateAcceptsTheTextWithoutSegments)
{
  Playlist pl;
  // Has to exist before the update so that the messages logged during it are caught.
  LogCapture capture;
  ASSERT_TRUE (pl.update (kPartsOnly));
  const std::string log = capture.text ();
  EXPECT_TRUE (logged (log, "LOG", "tav_m3u8_update", "processed media playlist test, 0 fragments"));
  EXPECT_FALSE (contains (log, "does not contain any media files"));
  EXPECT_EQ (pl->files, nullptr);
  EXPECT_EQ (g_list_length (pl->partial_parts), 2u);
  EXPECT_EQ (g_list_length (pl->preload_hints), 1u);
  // No timeline yet and no place to start.
  EXPECT_EQ (pl->sequence, -1);
  EXPECT_EQ (pl->current_file, nullptr);
  EXPECT_EQ (pl->duration, TAV_CLOCK_TIME_NONE);
  EXPECT_EQ (pl->highest_sequence, -1);
  EXPECT_TRUE (pl.unlocked ());

  // The segment, once complete, starts the timeline.
  ASSERT_TRUE (pl.update (kHead + "#EXT-X-MEDIA-SEQUENCE:40\n#EXTINF:4,\ns40.mp4\n"
      "#EXT-X-PART:DURATION=1,URI=\"s41.0.mp4\",INDEPENDENT=YES\n"));
  // s40.mp4 is the first segment after media sequence 40 and takes that number itself; s41.0.mp4
  // has no segment yet and adds no entry.
  EXPECT_EQ (pl.sequences (), std::vector<gint64> { 40 });
  EXPECT_EQ (pl->sequence, 40);
  EXPECT_EQ (pl->duration, 4 * kSec);
  // The two parts of the first text are gone and s41.0.mp4 is there: each text replaces the list,
  // it does not add to it.
  EXPECT_EQ (g_list_length (pl->partial_parts), 1u);
}

// A preload hint names something still to come and does not count as media, so a text with a hint
// but no part is refused like an empty one.
TEST (PartsOnly, EmptyTextIsStillRefused)
{
  Playlist pl;
  LogCapture capture;
  EXPECT_FALSE (pl.update (kHead + "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"s40.0.mp4\"\n"));
  EXPECT_TRUE (logged (capture.text (), "ERROR", "tav_m3u8_update",
      "Invalid media playlist, it does not contain any media files"));
}

// The entry point has to recognise parts, without any EXTINF, as the mark of a media playlist. It
// then wraps the playlist in a simple master with a single variant.
TEST (PartsOnly, EntryPointReadsItAsAMediaPlaylist)
{
  // A fresh heap copy is passed because the call takes a modifiable string; the test does not free
  // it afterwards.
  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (g_strdup (kPartsOnly.c_str ()), kBaseUri);
  ASSERT_NE (master, nullptr);
  EXPECT_TRUE (master->is_simple);
  ASSERT_EQ (g_list_length (master->variants), 1u);
  // Borrowed from the variant without a reference of its own, so it must not be used once the
  // master is released.
  TavM3U8 *m3u8 = static_cast<TavHLSVariantStream *> (master->variants->data)->m3u8;
  EXPECT_EQ (m3u8->files, nullptr);
  EXPECT_EQ (g_list_length (m3u8->partial_parts), 2u);
  tav_hls_master_playlist_unref (master);

  // A text with variants stays a master playlist.
  const std::string with_variant = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n"
      "#EXT-X-PART:DURATION=1,URI=\"p\"\n";
  master = tav_hls_master_playlist_new_from_data (g_strdup (with_variant.c_str ()), kBaseUri);
  ASSERT_NE (master, nullptr);
  // The variant line decides here, even though an EXT-X-PART line follows it.
  EXPECT_FALSE (master->is_simple);
  tav_hls_master_playlist_unref (master);
}

/* ---- Refreshes ----------------------------------------------------------------------------- */

TEST (LowLatency, RefreshReplacesEveryField)
{
  Playlist pl;
  // Gives the playlist segment 0, which the next text skips with SKIPPED-SEGMENTS=1; its a.mp4 is
  // then segment 1, the number the third text starts from.
  ASSERT_TRUE (pl.update (kHead + "#EXTINF:4,\nz.mp4\n"));
  ASSERT_TRUE (pl.update (kHead + "#EXT-X-PART-INF:PART-TARGET=1\n#EXT-X-SKIP:SKIPPED-SEGMENTS=1,"
      "RECENTLY-REMOVED-DATERANGES=\"x\"\n#EXTINF:4,\na.mp4\n#EXT-X-PART:DURATION=1,URI=\"b.0\"\n"
      "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"b.1\"\n#EXT-X-RENDITION-REPORT:URI=\"v.m3u8\"\n"));
  // Together with the next check this proves that the second text did set something; otherwise the
  // empty values at the end could mean that nothing had ever been stored.
  ASSERT_NE (pl->partial_parts, nullptr);
  ASSERT_EQ (pl->skipped_segments, 1u);
  // Carries none of the low-latency tags. The fields checked below must fall back to their unset
  // values and not keep those of the text before.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:4,\na.mp4\n"));
  EXPECT_EQ (pl->part_target, kNone);
  EXPECT_FALSE (pl->can_block_reload);
  EXPECT_EQ (pl->part_hold_back, kNone);
  EXPECT_EQ (pl->partial_parts, nullptr);
  EXPECT_EQ (pl->preload_hints, nullptr);
  EXPECT_EQ (pl->rendition_reports, nullptr);
  EXPECT_EQ (pl->skipped_segments, 0u);
  EXPECT_EQ (pl->recently_removed_dateranges, nullptr);
}

}  // namespace
