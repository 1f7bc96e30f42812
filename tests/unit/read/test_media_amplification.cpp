// SPDX-License-Identifier: LGPL-2.1-or-later
// The amplification limit and the newer tags of media playlists: every
// record and string they add counts, so that each way of repeating them
// meets the limit, and a text refused for it leaves the playlist as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "newer-tags-support.h"
#include "model/budget.h"

using namespace tavhls::test;
using tavhls::ModelBudget;
using tavhls::heap_cost;

namespace {

// Matched as a part of the log text, so the tests do not depend on the byte figures the message
// gives in front of it.
constexpr const char *kRefusal = "bytes: refused by the amplification limit";
// What the model charges for one list node. The minimums below add it once for each record,
// because each record hangs on a list as well as taking its own memory.
constexpr guint64 kNode = ModelBudget::kListNode;

// Joins count lines into one text. The index goes to the callback, so a case can make each record
// distinct by it, or ignore it and repeat the same line. The callback supplies its own line feed;
// a count of 0 gives an empty text.
std::string repeat (int count, const std::function<std::string (int)> &line)
{
  std::string text;
  for (int i = 0; i < count; ++i)
    text += line (i);
  return text;
}

/* ---- Each kind of repetition counts --------------------------------------------------- */

struct RepetitionCase {
  const char *name;
  // A function, not a string, so that the long text is built when the test body runs and not while
  // the cases are registered.
  std::function<std::string ()> text;
  guint64 at_least;              // what the model of the repeated records holds
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure,
// where it would otherwise dump the bytes of the struct.
void PrintTo (const RepetitionCase &c, std::ostream *os) { *os << c.name; }

class Repetition : public testing::TestWithParam<RepetitionCase> {};

// Counted, and so refused once the limit is below what it counts.
TEST_P (Repetition, CountsAndMeetsTheLimit)
{
  const RepetitionCase &c = GetParam ();
  const std::string text = c.text ();
  LimitGuard guard;
  // An infinite ratio makes the first update a plain measurement: it has to succeed, and what it
  // used then sets the limit for the second.
  tav_hls_set_amplification_limit (INFINITY, 0);
  {
    // The inner scope ends the measured playlist and its log capture before the second pair is
    // made.
    Playlist pl;
    LogCapture capture (TAV_LEVEL_NONE);
    ASSERT_TRUE (pl.update (text));
  }
  const guint64 used = ModelBudget::last_used ();
  // A lower bound, not an exact figure: the header fields and the ordinary segment in the text
  // cost something too.
  EXPECT_GE (used, c.at_least);

  // One byte below the measured use, so the same text must now fail. A cost that was reported but
  // not held against the limit would let it pass.
  tav_hls_set_amplification_limit (1.0, used - 1);
  // Has to be a new playlist, since an update with the text a playlist already holds is answered
  // at once, without parsing.
  Playlist pl;
  LogCapture capture (TAV_LEVEL_ERROR);
  EXPECT_FALSE (pl.update (text));
  EXPECT_TRUE (contains (capture.text (), kRefusal));
}

constexpr int kCount = 2000;
// Ends with a line feed, so a case can append its tag lines directly.
const std::string kHead = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-PART-INF:PART-TARGET=1\n"
    "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:00Z\n";
constexpr const char *kBase = "http://base.example.com/";

// Cost of a relative URI once it is resolved, which is the form the records store. The base ends
// in a slash, so resolving just joins the two: "p" gives 24 + 1 characters and a terminator, thus
// heap_cost (26).
guint64 uri_cost (const std::string &relative)
{
  return heap_cost (std::strlen (kBase) + relative.size () + 1);
}

// Each minimum is per record, times the number of records. An unknown tag is kept as its whole
// line: #EXT-X-VENDOR-TAG has 17 characters and a terminator, hence heap_cost (18). A removed ID
// "i" takes 2 bytes in the same way. Where names or values vary in length, as with attributes and
// variables, the sum uses a length that none of them falls below.
INSTANTIATE_TEST_SUITE_P (NewerTags, Repetition, testing::Values (
    RepetitionCase { "unknown_tags",
        [] { return kHead + repeat (kCount, [] (int) { return "#EXT-X-VENDOR-TAG\n"; }) + "#EXTINF:4,\ns.ts\n"; },
        kCount * (heap_cost (18) + kNode) },
    RepetitionCase { "parts",
        [] { return kHead + repeat (kCount, [] (int) { return "#EXT-X-PART:DURATION=1,URI=\"p\"\n"; }) +
            "#EXTINF:4,\ns.ts\n"; },
        kCount * (heap_cost (sizeof (TavM3U8Part)) + kNode + uri_cost ("p")) },
    RepetitionCase { "partial_parts",
        [] { return kHead + "#EXTINF:4,\ns.ts\n" +
            repeat (kCount, [] (int) { return "#EXT-X-PART:DURATION=1,URI=\"p\"\n"; }); },
        kCount * (heap_cost (sizeof (TavM3U8Part)) + kNode + uri_cost ("p")) },
    RepetitionCase { "preload_hints",
        [] { return kHead + "#EXTINF:4,\ns.ts\n" +
            repeat (kCount, [] (int) { return "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"h\"\n"; }); },
        kCount * (heap_cost (sizeof (TavM3U8PreloadHint)) + kNode + uri_cost ("h")) },
    RepetitionCase { "rendition_reports",
        [] { return kHead + "#EXTINF:4,\ns.ts\n" +
            repeat (kCount, [] (int) { return "#EXT-X-RENDITION-REPORT:URI=\"r\"\n"; }); },
        kCount * (heap_cost (sizeof (TavM3U8RenditionReport)) + kNode + uri_cost ("r")) },
    RepetitionCase { "date_ranges",
        [] { return kHead + repeat (kCount, [] (int i) {
            // The ID changes with each line, so each one makes a date range of its own. Lines
            // sharing an ID add their attributes to one range, which is the next case.
            return "#EXT-X-DATERANGE:ID=\"" + std::to_string (i) + "\",START-DATE=\"2026-03-14T20:00:00Z\"\n"; }) +
            "#EXTINF:4,\ns.ts\n"; },
        kCount * (heap_cost (sizeof (TavM3U8DateRange)) + kNode + ModelBudget::kDateTime) },
    RepetitionCase { "attributes_added_to_one_date_range",
        [] { return kHead + "#EXT-X-DATERANGE:ID=\"a\",START-DATE=\"2026-03-14T20:00:00Z\"\n" +
            repeat (kCount, [] (int i) { return "#EXT-X-DATERANGE:ID=\"a\",X-" + std::to_string (i) + "=1\n"; }) +
            "#EXTINF:4,\ns.ts\n"; },
        kCount * (heap_cost (sizeof (TavHLSAttribute)) + kNode + 2 * heap_cost (1)) },
    RepetitionCase { "removed_date_range_ids",
        [] { return kHead + "#EXT-X-SKIP:SKIPPED-SEGMENTS=0,RECENTLY-REMOVED-DATERANGES=\"" +
            repeat (kCount, [] (int) { return "i\t"; }) + "\"\n#EXTINF:4,\ns.ts\n"; },
        kCount * (heap_cost (2) + kNode) },
    RepetitionCase { "variables",
        [] { return kHead + repeat (kCount, [] (int i) {
            return "#EXT-X-DEFINE:NAME=\"v" + std::to_string (i) + "\",VALUE=\"x\"\n"; }) + "#EXTINF:4,\ns.ts\n"; },
        kCount * (heap_cost (sizeof (TavHLSAttribute)) + kNode + 2 * heap_cost (2)) },
    RepetitionCase { "keys_in_force_on_every_segment",
        [] { return kHead + repeat (20, [] (int i) {
            // Each KEYFORMAT is different, so all 20 keys stay in force together and each of the
            // 2000 segments lists them: 40000 nodes from about 2000 short entries. Just the nodes
            // are in the minimum, not the keys.
            return "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\",KEYFORMAT=\"f" + std::to_string (i) + "\"\n"; }) +
            repeat (kCount, [] (int i) { return "#EXTINF:4,\n" + std::to_string (i) + "\n"; }); },
        kCount * 20 * kNode }),
    [] (const testing::TestParamInfo<RepetitionCase> &info) { return std::string (info.param.name); });

/* ---- What the default limit refuses ---------------------------------------------------- */

struct HostileCase {
  const char *name;
  std::function<std::string ()> text;
  // Expansion by variables meets a limit of its own before the model's.
  const char *refusal = kRefusal;
};

// Differs from kRefusal in the limit it names, so a case also proves which of the two limits
// stopped the text.
constexpr const char *kExpansionRefusal = "bytes: refused by the expansion limit";

void PrintTo (const HostileCase &c, std::ostream *os) { *os << c.name; }

class Hostile : public testing::TestWithParam<HostileCase> {};

// Sets no limit of its own, so this runs against the default one.
TEST_P (Hostile, IsRefusedByTheDefaultLimit)
{
  const std::string text = GetParam ().text ();
  // Keeps the text below 1 MiB, so that the refusal is due to what the text grows into and not to
  // its own length.
  ASSERT_LT (text.size (), 1u << 20);
  Playlist pl;
  LogCapture capture (TAV_LEVEL_ERROR);
  EXPECT_FALSE (pl.update (text));
  EXPECT_TRUE (contains (capture.text (), GetParam ().refusal));
  // The playlist was new, so unchanged means empty. The refused text is not kept as the last one
  // either.
  EXPECT_EQ (pl->files, nullptr);
  EXPECT_EQ (pl->last_data, nullptr);
}

// A 64 KiB value. With 2000 references to it, a text of roughly 100 KB would expand to 2000 *
// 65536 bytes, about 131 MB.
const std::string kLong = "#EXT-X-DEFINE:NAME=\"v\",VALUE=\"" + std::string (64 * 1024, 'x') + "\"\n";

INSTANTIATE_TEST_SUITE_P (NewerTags, Hostile, testing::Values (
    // Each segment takes a list node per key in force.
    HostileCase { "many_keyformats_on_many_segments",
        [] { return "#EXTM3U\n" + repeat (500, [] (int i) {
            // 500 keys in force on 20000 segments would take 10 million list nodes, from less than
            // 1 MiB of text.
            return "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\",KEYFORMAT=\"" + std::to_string (i) + "\"\n"; }) +
            repeat (20000, [] (int i) { return "#EXTINF:4,\n" + std::to_string (i) + "\n"; }); } },
    // A reference copies its value wherever it stands.
    HostileCase { "a_long_value_in_every_uri_line",
        [] { return "#EXTM3U\n" + kLong + repeat (2000, [] (int) { return "#EXTINF:4,\n{$v}\n"; }); }, kExpansionRefusal },
    HostileCase { "a_long_value_in_every_part",
        [] { return "#EXTM3U\n" + kLong + repeat (2000, [] (int) {
            return "#EXT-X-PART:DURATION=1,URI=\"{$v}\"\n"; }) + "#EXTINF:4,\ns.ts\n"; }, kExpansionRefusal },
    HostileCase { "a_long_value_in_every_date_range",
        [] { return "#EXTM3U\n#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:00Z\n" + kLong + repeat (2000, [] (int i) {
            return "#EXT-X-DATERANGE:ID=\"" + std::to_string (i) + "\",START-DATE=\"2026-03-14T20:00:00Z\","
                "X-A=\"{$v}\"\n"; }) + "#EXTINF:4,\ns.ts\n"; }, kExpansionRefusal },
    // Values made of references to values grow with each definition.
    HostileCase { "values_of_values",
        [] {
          // Each definition holds 16 references to the one before, so the length grows sixteenfold
          // a step: v0 is 1 KiB, v1 16 KiB, v2 256 KiB, and v7 would be 256 GiB from seven short
          // lines.
          std::string text = "#EXTM3U\n#EXT-X-DEFINE:NAME=\"v0\",VALUE=\"" + std::string (1024, 'x') + "\"\n";
          for (int i = 1; i < 8; ++i) {
            text += "#EXT-X-DEFINE:NAME=\"v" + std::to_string (i) + "\",VALUE=\"";
            // Refers to i - 1, a name defined on the line before, so each reference has a value to
            // expand.
            for (int j = 0; j < 16; ++j)
              text += "{$v" + std::to_string (i - 1) + "}";
            text += "\"\n";
          }
          return text + "#EXTINF:4,\ns.ts\n";
        }, kExpansionRefusal }),
    [] (const testing::TestParamInfo<HostileCase> &info) { return std::string (info.param.name); });

/* ---- A refused refresh ----------------------------------------------------------------- */

TEST (MediaAmplification, RefusedRefreshKeepsTheNewerFieldsOfTheTextBefore)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kHead + "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3\n"
      "#EXT-X-DATERANGE:ID=\"a\",START-DATE=\"2026-03-14T20:00:00Z\"\n#EXT-X-VENDOR\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXTINF:4,\ns.ts\n#EXT-X-PART:DURATION=1,URI=\"p\"\n"
      "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"q\"\n#EXT-X-RENDITION-REPORT:URI=\"r\"\n"));
  // Keeps the list heads themselves. Comparing pointers later also catches a refresh that frees
  // the lists and builds equal ones.
  GList *const ranges = pl->date_ranges, *const parts = pl->partial_parts, *const hints = pl->preload_hints,
      *const reports = pl->rendition_reports, *const tags = pl->tags, *const files = pl->files;
  const TavClockTime part_target = pl->part_target;

  // Its header tags give other values than the first text and stand before the keys and segments
  // that use up the limit. A field written straight to the playlist while parsing would therefore
  // show the new value after the refusal.
  const std::string hostile = "#EXTM3U\n#EXT-X-PART-INF:PART-TARGET=2\n#EXT-X-SERVER-CONTROL:HOLD-BACK=1\n" +
      repeat (500, [] (int i) {
        return "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\",KEYFORMAT=\"" + std::to_string (i) + "\"\n"; }) +
      repeat (20000, [] (int i) { return "#EXTINF:4,\n" + std::to_string (i) + "\n"; }) +
      "#EXT-X-PART:DURATION=1,URI=\"x\"\n";
  LogCapture capture (TAV_LEVEL_ERROR);
  EXPECT_FALSE (pl.update (hostile));
  // Has to be the model's limit, which is met far into the segments, and not an early refusal by a
  // header test.
  EXPECT_TRUE (contains (capture.text (), kRefusal));
  EXPECT_EQ (pl->files, files);
  EXPECT_EQ (pl->date_ranges, ranges);
  EXPECT_EQ (pl->partial_parts, parts);
  EXPECT_EQ (pl->preload_hints, hints);
  EXPECT_EQ (pl->rendition_reports, reports);
  EXPECT_EQ (pl->tags, tags);
  EXPECT_EQ (pl->part_target, part_target);
  // The hostile text has a SERVER-CONTROL tag without CAN-BLOCK-RELOAD, and gives a HOLD-BACK the
  // first text lacked. The flag still set and the hold-back still unset show that neither half of
  // that tag got through.
  EXPECT_TRUE (pl->can_block_reload);
  EXPECT_EQ (pl->hold_back, TAV_CLOCK_TIME_NONE);
}

}  // namespace
