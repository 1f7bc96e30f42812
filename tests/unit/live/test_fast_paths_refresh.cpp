// SPDX-License-Identifier: LGPL-2.1-or-later
// The refresh's fast paths against the rules they implement: numbering a
// refresh without EXT-X-MEDIA-SEQUENCE through a hash index must give what
// the nested search of both lists gives, warnings included; and reading media
// lines where they lie must leave the text handed in unchanged.
#include "equivalence-support.h"
#include "playlist-fixtures.h"
#include "test-support.h"
#include "live/refresh.h"
#include "model/model.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <utility>

using tavhls::test::escaped;
using tavhls::test::LogCapture;
using tavhls::test::LogLine;
using tavhls::test::parse_log;
using tavhls::test::Playlist;
using tavhls::test::Rng;

namespace {

/* ---- Numbering by URI -------------------------------------------------------- */

struct Segment {
  std::optional<std::string> uri;   // nullopt: a segment without a URI
  // In a previous list this is the number to count on from. In a new list it is the number the
  // segment arrives with, which lasts only if the segment stands before the first match or the
  // other list is empty.
  gint64 sequence;
};

using Segments = std::vector<Segment>;

// Prints a list as URI#number pairs in brackets, with NULL for a missing URI. Argument-dependent
// lookup finds it through Segment, the vector's element type, so it has to stay in the same
// namespace as Segment for gtest's messages to use it.
std::ostream &operator<< (std::ostream &os, const Segments &segments)
{
  os << "[";
  for (const Segment &s : segments)
    os << " " << (s.uri ? escaped (*s.uri) : std::string ("NULL")) << "#" << s.sequence;
  return os << " ]";
}

// What a numbering should produce: the numbers and the warnings it logs on the way. Both are
// compared in order, so a right number with a missing or extra warning still fails.
struct Numbering {
  std::vector<gint64> sequences;    // of the new segments, in list order
  std::vector<LogLine> log;
};

// Counting on stops at the largest number instead of overflowing.
gint64 counted_on (gint64 sequence, std::size_t steps)
{
  // The comparison subtracts from the maximum because sequence + step could overflow, which is
  // undefined for signed numbers. With sequence at the maximum minus 1 and step 2, the limit is
  // the maximum minus 2, so the result is the maximum. Negative sequences pass the test and are
  // simply added to.
  const auto step = static_cast<gint64> (steps);
  return sequence > G_MAXINT64 - step ? G_MAXINT64 : sequence + step;
}

LogLine inconsistent (const std::optional<std::string> &fresh, const std::optional<std::string> &old)
{
  // Level, function name and wording must equal the parsed log line exactly, since whole lines are
  // compared. A missing URI appears as (null) between the quotes.
  return { "WARN", "generate_media_seqnums", "Inconsistent URIs after playlist update: '" +
      fresh.value_or ("(null)") + "' != '" + old.value_or ("(null)") + "'" };
}

// The numbering rules, as written: the first pair of a nested search (new
// segments outside, previous inside) with equal URIs; from it on, the
// partner's number counted on, the previous list walked alongside while it
// lasts; without a pair, the numbers after the last previous one.  A segment
// without a URI pairs with nothing, and two without one are alike in the walk.
Numbering reference_numbering (const Segments &previous, const Segments &fresh)
{
  Numbering out;
  // Starting from the arriving numbers means that segments ahead of the first match keep theirs:
  // nothing below writes to those entries when a match exists.
  for (const Segment &s : fresh)
    out.sequences.push_back (s.sequence);
  // With either list empty the arriving numbers stand and nothing is logged. This also guards the
  // call of back () on the previous list further down.
  if (fresh.empty () || previous.empty ())
    return out;

  std::optional<std::size_t> match, partner;
  // The break below leaves only the inner loop; the test of match here ends the outer one. The
  // order of the loops decides which pair wins: with a#10, b#11 before and b, a now, new segment b
  // is tried first and pairs with the second entry, giving 11 and 12.
  for (std::size_t n = 0; n < fresh.size () && !match; ++n) {
    for (std::size_t p = 0; p < previous.size (); ++p) {
      // Both URIs are tested for presence first, because two empty optionals compare equal and
      // would otherwise count as a match.
      if (fresh[n].uri && previous[p].uri && *fresh[n].uri == *previous[p].uri) {
        match = n;
        partner = p;
        break;
      }
    }
  }

  // Only the last previous number matters here, not gaps before it: after 3, 4, 9 three new
  // segments get 10, 11, 12.
  if (!match) {
    for (std::size_t n = 0; n < fresh.size (); ++n)
      out.sequences[n] = counted_on (previous.back ().sequence, n + 1);
    return out;
  }
  // p walks the previous list for the comparison of URIs only. partner stays where it is, since
  // all numbers are counted from it.
  std::size_t p = *partner;
  for (std::size_t n = *match; n < fresh.size (); ++n) {
    // The count runs from the partner's number and ignores the numbers of later previous segments,
    // so gaps or jumps in the previous list are not carried over. The first step is 0, which gives
    // the matched segment its partner's own number.
    out.sequences[n] = counted_on (previous[*partner].sequence, n - *match);
    if (p < previous.size ()) {
      // Comparing the optionals themselves makes two missing URIs alike and a missing one
      // different from any present one. Example: previous a#10, b#11, a#12, c#13 and new a, c pair
      // at the first a; c is then compared with b, so there is one warning, while the numbers are
      // 10 and 11.
      if (fresh[n].uri != previous[p].uri)
        out.log.push_back (inconsistent (fresh[n].uri, previous[p].uri));
      // Moves on after a mismatch too, so one replaced segment costs one warning and the following
      // ones are compared in step again. Once the previous list is used up, new segments are
      // numbered without any comparison.
      p++;
    }
  }
  return out;
}

GList *build_list (const Segments &segments)
{
  GList *list = nullptr;
  for (const Segment &s : segments) {
    TavM3U8MediaFile *file = tav_m3u8_media_file_new (
        s.uri ? g_strdup (s.uri->c_str ()) : nullptr, nullptr, TAV_SECOND, 0, FALSE);
    file->sequence = s.sequence;
    // Prepending and reversing once at the end keeps this linear; g_list_append would walk the
    // whole list for every segment, which counts for the long random lists.
    list = g_list_prepend (list, file);
  }
  return g_list_reverse (list);
}

std::vector<gint64> sequences_of (GList *list)
{
  std::vector<gint64> out;
  for (GList *n = list; n != nullptr; n = n->next)
    out.push_back (static_cast<TavM3U8MediaFile *> (n->data)->sequence);
  return out;
}

// Collects the address of each record and of its URI string, in list order. Comparing two such
// snapshots shows records that were swapped, reordered, added or dropped, and URI strings that
// were replaced, even by an equal copy.
std::vector<const void *> records_of (GList *list)
{
  std::vector<const void *> out;
  for (GList *n = list; n != nullptr; n = n->next) {
    const auto *file = static_cast<TavM3U8MediaFile *> (n->data);
    out.push_back (file);
    out.push_back (file->uri);
  }
  return out;
}

// Numbers fresh against previous on a playlist of its own and returns the
// new numbers; the log lines go wherever stderr is captured.  The previous
// list and the records of both lists must stay as they were.
std::vector<gint64> run_numbering (const Segments &previous, const Segments &fresh)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  m3u8->files = build_list (fresh);
  GList *previous_files = build_list (previous);
  // The snapshots have to be taken before the call, as the checks after it compare against them.
  // The numbers of the new list are not among them, because changing those is the purpose of the
  // call.
  const std::vector<const void *> fresh_records = records_of (m3u8->files);
  const std::vector<const void *> previous_records = records_of (previous_files);
  const std::vector<gint64> previous_sequences = sequences_of (previous_files);

  tavhls::generate_media_seqnums (m3u8, previous_files);

  // Copied out before the playlist is released below, since the records belong to its list.
  const std::vector<gint64> out = sequences_of (m3u8->files);
  EXPECT_EQ (records_of (m3u8->files), fresh_records) << "new list changed";
  EXPECT_EQ (records_of (previous_files), previous_records) << "previous list changed";
  EXPECT_EQ (sequences_of (previous_files), previous_sequences) << "previous numbers changed";
  // The previous list was never attached to the playlist, so it is released here on its own. The
  // new list hangs on m3u8 and must not be freed separately.
  g_list_free_full (previous_files, tavhls::media_file_unref_notify);
  tav_m3u8_unref (m3u8);
  return out;
}

// One row of the table. The expected numbers and the count of warnings are written by hand,
// independent of the reference function, and so check it as well as the code under test.
struct NumberingCase {
  const char *label;
  Segments previous;
  Segments fresh;
  std::vector<gint64> expected;     // the new numbers
  std::size_t warnings;             // "Inconsistent URIs" lines
};

// gtest calls this to show a parameter; without it the struct would be printed as raw bytes.
void PrintTo (const NumberingCase &c, std::ostream *os) { *os << c.label; }

constexpr gint64 kMax = G_MAXINT64;
constexpr gint64 kMin = G_MININT64;
const std::nullopt_t kNoUri = std::nullopt;

class NumberingTable : public testing::TestWithParam<NumberingCase> {};

TEST_P (NumberingTable, MatchesTheNestedSearch)
{
  const NumberingCase &c = GetParam ();
  const Numbering expected = reference_numbering (c.previous, c.fresh);
  // The table's own numbers keep the reference honest.
  ASSERT_EQ (expected.sequences, c.expected) << "reference";
  // Only the number of warnings is in the table; their text comes from the reference. Both checks
  // on the reference are fatal, so the numbering is not run against an expectation that is itself
  // in doubt.
  ASSERT_EQ (expected.log.size (), c.warnings) << "reference";

  std::vector<gint64> got;
  std::string log;
  {
    // The inner block limits the capture to the one call. The text must be fetched while the
    // capture object still exists, and is parsed after it has gone.
    LogCapture capture (TAV_LEVEL_WARNING);
    got = run_numbering (c.previous, c.fresh);
    log = capture.text ();
  }
  EXPECT_EQ (got, c.expected) << "previous " << c.previous << ", new " << c.fresh;
  EXPECT_EQ (parse_log (log), expected.log);
}

// Each row lists label, previous list, new list, expected numbers and warnings. In the row with a
// match in the middle of the new list, x and y keep 0 and 1, b takes 11 from its partner and c
// follows with 12.
INSTANTIATE_TEST_SUITE_P (Cases, NumberingTable, testing::Values (
    NumberingCase { "empty new list", { { "a", 5 } }, {}, {}, 0 },
    NumberingCase { "empty previous list", {}, { { "a", 0 }, { "b", 1 } }, { 0, 1 }, 0 },
    NumberingCase { "one and one, same URI", { { "a", 7 } }, { { "a", 0 } }, { 7 }, 0 },
    NumberingCase { "one and one, new URI", { { "a", 7 } }, { { "b", 0 } }, { 8 }, 0 },
    NumberingCase { "all URIs new", { { "a", 3 }, { "b", 4 }, { "c", 9 } },
        { { "x", 0 }, { "y", 1 }, { "z", 2 } }, { 10, 11, 12 }, 0 },
    NumberingCase { "window slid on", { { "a", 10 }, { "b", 11 }, { "c", 12 } },
        { { "b", 0 }, { "c", 1 }, { "d", 2 } }, { 11, 12, 13 }, 0 },
    NumberingCase { "match in the middle of the new list",
        { { "a", 10 }, { "b", 11 } }, { { "x", 0 }, { "y", 1 }, { "b", 2 }, { "c", 3 } },
        { 0, 1, 11, 12 }, 0 },
    NumberingCase { "match in the middle of the previous list",
        { { "a", 10 }, { "b", 11 }, { "c", 12 }, { "d", 13 } }, { { "c", 0 }, { "d", 1 } },
        { 12, 13 }, 0 },
    NumberingCase { "earliest previous partner of a repeated URI",
        { { "a", 10 }, { "b", 11 }, { "a", 12 }, { "c", 13 } }, { { "a", 0 }, { "c", 1 } },
        { 10, 11 }, 1 },
    NumberingCase { "earliest new segment wins over an earlier previous one",
        { { "a", 10 }, { "b", 11 } }, { { "b", 0 }, { "a", 1 } }, { 11, 12 }, 0 },
    NumberingCase { "repeated URI in the new list",
        { { "a", 10 }, { "b", 11 } }, { { "b", 0 }, { "b", 1 }, { "b", 2 } }, { 11, 12, 13 }, 0 },
    NumberingCase { "inconsistent URIs while the previous list lasts",
        { { "a", 10 }, { "b", 11 }, { "c", 12 } }, { { "a", 0 }, { "x", 1 }, { "c", 2 }, { "y", 3 } },
        { 10, 11, 12, 13 }, 1 },
    NumberingCase { "segments without URIs match nothing",
        { { kNoUri, 10 }, { "a", 11 }, { "c", 12 } }, { { kNoUri, 0 }, { "a", 1 }, { kNoUri, 2 } },
        { 0, 11, 12 }, 1 },
    NumberingCase { "only segments without URIs",
        { { kNoUri, 10 }, { kNoUri, 20 } }, { { kNoUri, 0 }, { kNoUri, 1 } }, { 21, 22 }, 0 },
    NumberingCase { "no URI walked alongside one",
        { { "a", 10 }, { kNoUri, 11 }, { "c", 12 } }, { { "a", 0 }, { "b", 1 }, { kNoUri, 2 } },
        { 10, 11, 12 }, 2 },
    NumberingCase { "all new after the largest number",
        { { "a", kMax - 1 } }, { { "x", 0 }, { "y", 1 }, { "z", 2 } }, { kMax, kMax, kMax }, 0 },
    NumberingCase { "matched at the largest number",
        { { "a", kMax - 1 }, { "b", kMax } }, { { "a", 0 }, { "b", 1 }, { "c", 2 } },
        { kMax - 1, kMax, kMax }, 0 },
    NumberingCase { "negative numbers counted on",
        { { "a", kMin }, { "b", -1 } }, { { "x", 0 }, { "y", 1 } }, { 0, 1 }, 0 },
    NumberingCase { "matched at the smallest number",
        { { "a", kMin } }, { { "a", 5 }, { "b", 6 } }, { kMin, kMin + 1 }, 0 },
    NumberingCase { "a URI that only begins like a previous one",
        { { "http://media.example.com/segment-1", 4 } },
        { { "http://media.example.com/segment-10", 0 } }, { 5 }, 0 }),
    [] (const testing::TestParamInfo<NumberingCase> &info) {
      // gtest accepts only letters, digits and underscores in such names, and they must be unique
      // within the suite. The labels hold spaces and commas, so they are converted first; two
      // labels must not become the same name.
      return tavhls::test::test_name (info.param.label);
    });

// URIs from a small alphabet, so that repeats within a list and matches
// between lists are common; every so often a long list that makes the index
// grow, and all sorts of numbers.
Segments random_segments (Rng &rng, std::size_t length, std::size_t alphabet)
{
  // Starts near both ends of the range and around zero and the 32-bit limits, where counting on
  // could overflow, change sign or be cut to a narrower type.
  static const std::vector<gint64> kStarts = { 0, 1, 2680, -1, -100, kMax - 3, kMax, kMin,
    kMin + 2, G_MAXINT32, static_cast<gint64> (G_MAXUINT32) };
  const gint64 start = rng.one_in (4) ? static_cast<gint64> (rng.bits ()) : rng.pick (kStarts);
  // Most lists count up from start, as a real one would. The others give every segment an
  // unrelated number, which shows whether the code looks at any number besides the partner's or
  // the last one.
  const bool ordered = !rng.one_in (5);
  Segments out;
  for (std::size_t i = 0; i < length; ++i) {
    std::optional<std::string> uri;
    if (!rng.one_in (12))
      uri = "http://media.example.com/segment-" + std::to_string (rng.below (alphabet)) + ".ts";
    // counted_on stops at the maximum, so a list starting at kMax - 3 runs up to kMax and then
    // repeats it.
    const gint64 sequence = ordered ? counted_on (start, i) : static_cast<gint64> (rng.bits ());
    out.push_back ({ uri, sequence });
  }
  return out;
}

TEST (NumberingDifferential, RandomListsNumberAsTheNestedSearch)
{
  Rng rng (0x5eed0101);
  // An alphabet of 1 makes all present URIs equal, which tests the choice among many partners. One
  // of 40 against lists this short often leaves no match at all.
  static const std::vector<std::size_t> kAlphabets = { 1, 2, 3, 4, 6, 10, 40 };
  std::vector<LogLine> expected;
  std::vector<std::pair<Segments, Segments>> cases;
  std::string log;
  {
    // One capture spans all cases, and the log is split up afterwards by the markers.
    LogCapture capture (TAV_LEVEL_WARNING);
    for (int i = 0; i < 8000; ++i) {
      Segments previous, fresh;
      if (rng.one_in (40)) {
        // Beyond the index's first capacity, and beyond its first growth.
        const std::size_t alphabet = 50 + rng.below (1500);
        previous = random_segments (rng, rng.below (900), alphabet);
        fresh = random_segments (rng, rng.below (900), alphabet);
      } else {
        const std::size_t alphabet = rng.pick (kAlphabets);
        previous = random_segments (rng, rng.below (13), alphabet);
        fresh = random_segments (rng, rng.below (13), alphabet);
      }
      // A marker between cases ties each log line to its case.
      const std::string marker = "case " + std::to_string (i);
      fprintf (stderr, "%s\n", marker.c_str ());
      // A marker has neither level nor function, so it is expected as a line with both empty. That
      // also lets the comparison below tell markers from warnings.
      expected.push_back ({ "", "", marker });

      const Numbering want = reference_numbering (previous, fresh);
      expected.insert (expected.end (), want.log.begin (), want.log.end ());
      const std::vector<gint64> got = run_numbering (previous, fresh);
      EXPECT_EQ (got, want.sequences) << marker << ": previous " << previous << ", new " << fresh;
      if (HasFailure ())
        break;
      cases.emplace_back (std::move (previous), std::move (fresh));
    }
    log = capture.text ();
  }
  const std::vector<LogLine> actual = parse_log (log);
  std::size_t i = 0, current = 0;
  // Both logs are walked in step, and the first difference ends the test: after one missing or
  // extra line all later ones would be shifted and differ too.
  for (; i < actual.size () && i < expected.size (); ++i) {
    // Skips the five characters of "case " and reads the number, so "case 12" gives 12.
    if (expected[i].level.empty ())
      current = std::stoul (expected[i].message.substr (5));
    if (!(actual[i] == expected[i])) {
      ADD_FAILURE () << "log line " << i << ": got " << actual[i] << ", expected " << expected[i]
                     << " (case " << current << ": previous " << cases[current].first << ", new "
                     << cases[current].second << ")";
      return;
    }
  }
  // Reached only when the common part is equal; a difference in length then means lines missing or
  // left over at the end.
  EXPECT_EQ (actual.size (), expected.size ());
}

// The same rules through whole refreshes: a text without EXT-X-MEDIA-SEQUENCE
// after another, the second numbered against the first.
std::string on_demand_of (const std::vector<std::string> &uris, int variant)
{
  // The comment line with the variant keeps the two texts different even when both happen to list
  // the same URIs.
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n# text " + std::to_string (variant) + "\n";
  for (const std::string &uri : uris)
    text += "#EXTINF:10,\n" + uri + "\n";
  return text + "#EXT-X-ENDLIST\n";
}

TEST (NumberingDifferential, RefreshesNumberAsTheNestedSearch)
{
  Rng rng (0x5eed0102);
  for (int i = 0; i < 400; ++i) {
    const std::size_t alphabet = 1 + rng.below (8);
    std::vector<std::string> first, second;
    Segments previous, fresh;
    // The first list has at least one segment, so there is always something to number against. The
    // second may be empty, in which case no numbers and no warnings are expected.
    const std::size_t first_count = 1 + rng.below (8), second_count = rng.below (9);
    for (std::size_t k = 0; k < first_count; ++k) {
      first.push_back ("http://media.example.com/" + std::to_string (rng.below (alphabet)) + ".ts");
      // A text that states no media sequence counts its segments from 0, so segment k is expected
      // to hold k. The new list below starts the same way, and its segments before the first match
      // keep those numbers.
      previous.push_back ({ first.back (), static_cast<gint64> (k) });
    }
    for (std::size_t k = 0; k < second_count; ++k) {
      second.push_back ("http://media.example.com/" + std::to_string (rng.below (alphabet)) + ".ts");
      fresh.push_back ({ second.back (), static_cast<gint64> (k) });
    }
    const Numbering want = reference_numbering (previous, fresh);

    Playlist pl;
    ASSERT_TRUE (pl.update (on_demand_of (first, 1)));
    std::string log;
    {
      // The capture starts after the first update, so only what the refresh logs is compared.
      LogCapture capture (TAV_LEVEL_WARNING);
      pl.update (on_demand_of (second, 2));
      log = capture.text ();
    }
    EXPECT_EQ (pl.sequences (), want.sequences) << "previous " << previous << ", new " << fresh;
    std::vector<LogLine> numbering_lines;
    // A refresh may log from other functions as well; only the lines of the numbering step are
    // held against the reference.
    for (const LogLine &line : parse_log (log))
      if (line.function == "generate_media_seqnums")
        numbering_lines.push_back (line);
    EXPECT_EQ (numbering_lines, want.log) << "previous " << previous << ", new " << fresh;
    if (HasFailure ())
      return;
  }
}

/* ---- The text of an update is kept unchanged ---------------------------------------- */

// A media playlist of random lines and line ends, many of them malformed.
std::string random_media_text (Rng &rng)
{
  static const std::vector<std::string> kDurations = {
    "10", "5.005", "8", "0.5", "-1", "abc", "1e3", "", "9007199254740993", "3.", "0x10", " 4",
  };
  static const std::vector<std::string> kTitles = { "", "Test", "a,b", "\xc3\xa9t\xc3\xa9", " ", "\"q\"" };
  static const std::vector<std::string> kUris = {
    "seg1.ts", "http://media.example.com/a.ts", "/abs/x.ts", "../up.ts", "?q=1", "a b.ts",
    "https://u:p@h:8080/x.ts?y=1#z", "seg\xc3\xa9.ts", " lead.ts", "x",
  };
  static const std::vector<std::string> kTags = {
    "#EXT-X-BYTERANGE:1000@0", "#EXT-X-BYTERANGE:1000", "#EXT-X-BYTERANGE:x", "#EXT-X-BYTERANGE:@5",
    "#EXT-X-BYTERANGE:-1", "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"", "#EXT-X-KEY:METHOD=NONE",
    "#EXT-X-KEY:URI=\"k\",IV=0x000102030405060708090a0b0c0d0e0f", "#EXT-X-KEY:IV=0x1",
    "#EXT-X-KEY:METHOD=AES-128,URI=\"a,b\",", "#EXT-X-MAP:URI=\"init.mp4\"",
    "#EXT-X-MAP:URI=\"i\",BYTERANGE=\"100@0\"", "#EXT-X-MAP:BYTERANGE=x", "#EXT-X-MAP:URI=\"",
    "#EXT-X-TARGETDURATION:10", "#EXT-X-MEDIA-SEQUENCE:5", "#EXT-X-DISCONTINUITY",
    "#EXT-X-DISCONTINUITY-SEQUENCE:3", "#EXT-X-ENDLIST", "#EXT-X-VERSION:3", "# comment",
    "#EXT-X-PROGRAM-DATE-TIME:2020-01-01T00:00:00Z", "#EXT-X-ALLOW-CACHE:NO", "#EXT-X-UNKNOWN:1",
    "#EXTINF", "#", "",
  };
  // The plain line feed is listed three times to make it the most frequent end. The others mix in
  // lone carriage returns and doubled or reversed pairs, which may also produce empty lines.
  static const std::vector<std::string> kEnds = { "\n", "\n", "\n", "\r\n", "\r", "\n\n", "\r\r\n", "\n\r" };
  std::string text = "#EXTM3U";
  text += rng.pick (std::vector<std::string> { "", "", " ", "\r", " x" });
  const std::size_t lines = rng.below (30);
  for (std::size_t i = 0; i < lines; ++i) {
    text += rng.pick (kEnds);
    // Values 2 and 3 both fall to the default, so about half the lines are tags. Lines are drawn
    // independently, so a URI may come without EXTINF and a tag may stand where a URI is due.
    switch (rng.below (4)) {
      case 0:
        // Without the comma the title runs into the duration: "10" and "Test" give
        // "#EXTINF:10Test".
        text += "#EXTINF:" + rng.pick (kDurations) + (rng.one_in (5) ? "" : ",") + rng.pick (kTitles);
        break;
      case 1:
        text += rng.pick (kUris);
        break;
      default:
        text += rng.pick (kTags);
        break;
    }
  }
  // Some texts end without a line end, so that the last line is bounded only by the end of the
  // string.
  if (!rng.one_in (3))
    text += rng.pick (kEnds);
  return text;
}

// Checks that an update kept exactly the text it was handed, and that no
// line end leaked into what it built.
void expect_text_kept (Playlist &pl, const std::string &text)
{
  // The result is not checked, because many of the random texts are malformed; the text has to be
  // kept whether or not the update succeeds.
  pl.update (text);
  ASSERT_NE (pl->last_data, nullptr) << escaped (text);
  // The comparison reads up to the first zero byte, and the texts contain none. A terminator left
  // in place of a line end would therefore show as a shortened string: after the header line only
  // "#EXTM3U" would remain.
  EXPECT_EQ (std::string (pl->last_data), text) << escaped (text);
  for (GList *n = pl->files; n != nullptr; n = n->next) {
    const auto *file = static_cast<TavM3U8MediaFile *> (n->data);
    EXPECT_EQ (strpbrk (file->uri, "\r\n"), nullptr) << escaped (file->uri);
    // A title may be missing, and strpbrk must not be given a null pointer.
    if (file->title != nullptr) {
      EXPECT_EQ (strpbrk (file->title, "\r\n"), nullptr) << escaped (file->title);
    }
  }
}

TEST (InPlaceLines, FixtureTextsAreKeptUnchanged)
{
  using namespace tavhls::test;
  const std::vector<std::string> texts = {
    kOnDemand, kLive, kLiveRotated, kByteRanges, live_text (2680, 5), live_text (0, 12, false),
  };
  for (const std::string &text : texts) {
    Playlist pl;
    expect_text_kept (pl, text);
    // Makes sure the fixture yielded segments, as the loop over the files in expect_text_kept
    // passes without checking anything when the list is empty.
    EXPECT_GT (pl.count (), 0u);
    // With CR LF line ends and without a final line end as well.
    std::string crlf;
    for (char c : text)
      crlf += c == '\n' ? std::string ("\r\n") : std::string (1, c);
    // A playlist of its own, so that the CR LF text is read as a first text and not as a refresh
    // of the other. Count and URIs must come out the same for both forms.
    Playlist other;
    expect_text_kept (other, crlf);
    EXPECT_EQ (other.count (), pl.count ());
    EXPECT_EQ (other.uris (), pl.uris ());
  }
}

TEST (InPlaceLines, RandomTextsAreKeptUnchanged)
{
  Rng rng (0x5eed0103);
  // One playlist refreshed with every text, and a new one for each.
  Playlist refreshed;
  for (int i = 0; i < 2000; ++i) {
    const std::string text = random_media_text (rng);
    Playlist fresh;
    expect_text_kept (fresh, text);
    // Here each text follows whatever the one before left behind, so refreshing after malformed
    // input is covered too; the new playlist above shows the same text without that history.
    expect_text_kept (refreshed, text);
    if (HasFailure ())
      return;
  }
}

// A master playlist of random lines and line ends; now and then a media
// playlist, which the master entry point wraps.
std::string random_master_text (Rng &rng)
{
  // Lines are picked independently, so a STREAM-INF may lack its URI and a URI may come without a
  // STREAM-INF. Unclosed quotes and commas inside quotes test where an attribute ends.
  static const std::vector<std::string> kLines = {
    "#EXT-X-STREAM-INF:BANDWIDTH=1280000", "#EXT-X-STREAM-INF:PROGRAM-ID=1, BANDWIDTH=640000",
    "#EXT-X-STREAM-INF:BANDWIDTH=2560000,CODECS=\"avc1.4d401f, mp4a.40.2\",RESOLUTION=1280x720",
    "#EXT-X-STREAM-INF:BANDWIDTH=65000,AUDIO=\"aac\"", "#EXT-X-STREAM-INF:BANDWIDTH=x",
    "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=500000,BANDWIDTH=900000,CODECS=\"unclosed",
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",DEFAULT=YES,URI=\"en.m3u8\"",
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Deutsch, Ton\",LANGUAGE=\"de\"",
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"x\",URI=\"",
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=86000,URI=\"iframe.m3u8\"", "#EXT-X-VERSION:4",
    "#EXT-X-INDEPENDENT-SEGMENTS", "# comment", "", "low/index.m3u8", "mid/index.m3u8",
    "http://cdn.example.com/hi.m3u8", "/abs/x.m3u8", "?q=1", "a b.m3u8", "\xc3\xa9.m3u8",
  };
  static const std::vector<std::string> kEnds = { "\n", "\n", "\r\n", "\r", "\n\n" };
  std::string text = "#EXTM3U";
  const std::size_t lines = rng.below (20);
  for (std::size_t i = 0; i < lines; ++i) {
    text += rng.pick (kEnds);
    // Now and then two lines go in at once, an EXTINF and its segment, which turn the text into a
    // media playlist, possibly with master tags around it.
    text += rng.one_in (25) ? std::string ("#EXTINF:10,\nseg.ts") : rng.pick (kLines);
  }
  if (!rng.one_in (3))
    text += rng.pick (kEnds);
  return text;
}

// The master keeps the text it was handed, and so does the media playlist of
// a wrapped one.
TEST (InPlaceLines, MasterTextsAreKeptUnchanged)
{
  Rng rng (0x5eed0104);
  std::size_t masters = 0, wrapped = 0;
  std::vector<std::string> texts = { tavhls::test::kOnDemand, tavhls::test::kLive };
  for (int i = 0; i < 2000; ++i)
    texts.push_back (random_master_text (rng));
  for (const std::string &text : texts) {
    // The function is handed a copy, so text stays untouched here as the standard to compare with.
    TavHLSMasterPlaylist *master =
        tav_hls_master_playlist_new_from_data (g_strdup (text.c_str ()), tavhls::test::kBaseUri);
    // A text that yields no master leaves nothing to compare. The counts at the end make sure this
    // does not happen to nearly all of them.
    if (master == nullptr)
      continue;
    ASSERT_NE (master->last_data, nullptr) << escaped (text);
    EXPECT_EQ (std::string (master->last_data), text) << escaped (text);
    // For a wrapped media playlist two objects keep the text, the master and the playlist of its
    // default variant, and each is checked.
    if (master->is_simple) {
      wrapped++;
      TavM3U8 *media = master->default_variant->m3u8;
      ASSERT_NE (media->last_data, nullptr) << escaped (text);
      EXPECT_EQ (std::string (media->last_data), text) << escaped (text);
    } else {
      masters++;
    }
    tav_hls_master_playlist_unref (master);
    if (HasFailure ())
      return;
  }
  // Guards against a test that passes without testing: if most texts were refused, or hardly any
  // were wrapped, the loop would still succeed. The bounds are minimums, not exact counts.
  EXPECT_GT (masters, 500u);
  EXPECT_GT (wrapped, 50u);
}

}  // namespace
