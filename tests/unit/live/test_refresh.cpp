// SPDX-License-Identifier: LGPL-2.1-or-later
// Refresh and timeline: numbering a refresh against the list before it, the
// continuity checks, the stream time kept across refreshes and the start.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "model/model.h"
#include "live/refresh.h"
#include "playlist-fixtures.h"
#include "test-support.h"

using namespace tavhls::test;

namespace {

// The playlist-level log lines are looked up under this function name. Messages from the helper
// steps carry the helper's own name, check_media_seqnums or generate_media_seqnums, so the tests
// can tell which step spoke.
constexpr const char *kUpdate = "tav_m3u8_update";

// Builds a finished list of 10 s segments, one per name. It carries no EXT-X-MEDIA-SEQUENCE, so a
// refresh made from it has to get its numbers by matching URIs with the list before. A name given
// twice yields two segments with the same URI.
std::string on_demand_of (const std::vector<std::string> &names)
{
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
  for (const std::string &name : names)
    text += "#EXTINF:10,Test\nhttp://media.example.com/" + name + ".ts\n";
  return text + "#EXT-X-ENDLIST";
}

/* ---- First loads and the starting position -------------------------------------- */

TEST (RefreshFirstLoad, OnDemandStartsAtTheFirstSegment)
{
  // The list is closed, so the start is its first segment at 0 s rather than a place near the end,
  // and no live range is logged. The four segments of 10 s give the 40 s seen both as the duration
  // and as the end of the timeline.
  Playlist pl;
  LogCapture capture;
  ASSERT_TRUE (pl.update (kOnDemand));
  const std::string log = capture.text ();
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { 0, 1, 2, 3 }));
  EXPECT_EQ (pl->duration, 40 * kSec);
  EXPECT_EQ (pl->highest_sequence, 3);
  EXPECT_EQ (pl->last_file_end, 40 * kSec);
  EXPECT_EQ (pl->first_file_start, 0u);
  EXPECT_EQ (pl->current_file, pl->files);
  EXPECT_EQ (pl->sequence, 0);
  EXPECT_EQ (pl->sequence_position, 0u);
  EXPECT_TRUE (logged (log, "DEBUG", kUpdate, "first sequence: 0"));
  EXPECT_TRUE (logged (log, "LOG", kUpdate, "processed media playlist test, 4 fragments"));
  EXPECT_FALSE (contains (log, "Live playlist range"));
}

TEST (RefreshFirstLoad, LiveFixtureWalksBackThreeSegments)
{
  Playlist pl;
  LogCapture capture;
  ASSERT_TRUE (pl.update (kLive));
  const std::string log = capture.text ();
  EXPECT_EQ (pl->highest_sequence, 2683);
  EXPECT_EQ (pl->last_file_end, 32 * kSec);
  EXPECT_EQ (pl->first_file_start, 0u);
  EXPECT_EQ (pl->duration, 32 * kSec);
  // The last segment starts at 24 s, and three steps of 8 s back from there reach 2680 at 0 s.
  // With four segments this is also the head of the list, so the longer lists in LiveStart are
  // what show that the walk stops after three.
  EXPECT_EQ (pl->sequence, 2680);
  EXPECT_EQ (pl->sequence_position, 0u);
  EXPECT_EQ (pl->current_file, pl->files);
  EXPECT_TRUE (logged (log, "DEBUG", kUpdate,
      "Live playlist range 0:00:00.000000000 -> 0:00:32.000000000"));
  EXPECT_TRUE (logged (log, "DEBUG", kUpdate, "first sequence: 2680"));
}

// A live window of the given length and the place where a first load should start in it. The index
// counts from the head of the list, and the position is the stream time of that segment.
struct StartCase {
  const char *name;
  int segments;
  guint start_index;
  TavClockTime position;
};

class LiveStart : public testing::TestWithParam<StartCase> {};

// Segments are numbered from 100 and last 8 s. With ten of them the last is index 9, three back is
// index 6, so the sequence is 106 and the position 6 * 8 = 48 s. With fewer than four the walk
// runs out of predecessors and stays at index 0.
TEST_P (LiveStart, AtMostThreeBeforeTheLast)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (live_text (100, GetParam ().segments)));
  EXPECT_EQ (pl->current_file, g_list_nth (pl->files, GetParam ().start_index));
  EXPECT_EQ (pl->sequence, 100 + static_cast<gint64> (GetParam ().start_index));
  EXPECT_EQ (pl->sequence_position, GetParam ().position);
}

INSTANTIATE_TEST_SUITE_P (Lengths, LiveStart,
    testing::Values (StartCase { "one", 1, 0, 0 }, StartCase { "two", 2, 0, 0 },
        StartCase { "four", 4, 0, 0 }, StartCase { "five", 5, 1, 8 * kSec },
        StartCase { "ten", 10, 6, 48 * kSec }),
    [] (const testing::TestParamInfo<StartCase> &info) { return std::string (info.param.name); });

// The start is chosen while the sequence is still -1, which a refused first load leaves as it was.
// That lets the second text here pick a start on top of a timeline the first one already moved.
TEST (RefreshFirstLoad, LiveStartStopsAtAPredecessorLongerThanTheTimeLeft)
{
  Playlist pl;
  // A refused first text leaves a timeline of 2 s behind and no position.
  ASSERT_FALSE (pl.update ("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:5\n#EXTINF:1,\na.ts\n#EXTINF:1,\nb.ts\n"
                           "#EXT-X-MEDIA-SEQUENCE:5\n#EXTINF:1,\nc.ts\n"));
  // Segments 5 and 6 were counted at 1 s each before the repeated 5 ended the walk.
  ASSERT_EQ (pl->last_file_end, 2 * kSec);
  ASSERT_EQ (pl->sequence, -1);
  // The same segments at 8 s add nothing to it: the last one starts at 0
  // (not below), and the 8 s before it do not fit into 0 s.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:5\n#EXTINF:8,\na.ts\n#EXTINF:8,\nb.ts\n"));
  EXPECT_EQ (pl->sequence, 6);
  EXPECT_EQ (pl->sequence_position, 0u);
  EXPECT_EQ (pl->current_file, g_list_last (pl->files));
  // A window of 16 s ending at 2 s would begin below zero, so the start is held at 0.
  EXPECT_EQ (pl->first_file_start, 0u);
}

/* ---- Refreshes with a media sequence ------------------------------------------------ */

TEST (RefreshLive, GrowAndShrinkBack)
{
  // The timeline end moves only for numbers above the highest one seen, and the window start is
  // derived as that end minus the duration. Growing by one segment therefore gives 40 - 40 = 0 s,
  // and shrinking back gives 40 - 32 = 8 s.
  Playlist pl;
  ASSERT_TRUE (pl.update (kLive));
  const std::string grown = kLive + "\n#EXTINF:8\nhttps://secure.example.com/fileSequence2683.ts";

  LogCapture capture;
  ASSERT_TRUE (pl.update (grown));
  EXPECT_TRUE (pl.unlocked ());
  EXPECT_EQ (pl.count (), 5u);
  // The added segment is 2684 because numbers count on from the media sequence. Its URI, which
  // ends in 2683, has no say in it.
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { 2680, 2681, 2682, 2683, 2684 }));
  EXPECT_EQ (pl->last_file_end, 40 * kSec);
  EXPECT_EQ (pl->highest_sequence, 2684);
  EXPECT_EQ (pl->first_file_start, 0u);
  EXPECT_EQ (pl->duration, 40 * kSec);
  // The node belonged to the list that was replaced, so it is cleared. The reading position
  // survives as the number 2680, from which a node can be found again.
  EXPECT_EQ (pl->current_file, nullptr);
  EXPECT_EQ (pl->sequence, 2680);

  // This text equals the first one but not the latest, so it is processed in full. Ending at 2683
  // after 2684 is accepted, since the window still overlaps the previous one; compare goes_back
  // below, where all numbers lie under the old window.
  ASSERT_TRUE (pl.update (kLive));
  EXPECT_EQ (pl.count (), 4u);
  EXPECT_EQ (pl->last_file_end, 40 * kSec);
  // The highest number and the end never go back with the window. Otherwise 2684 would be counted
  // a second time when it is listed again.
  EXPECT_EQ (pl->highest_sequence, 2684);
  EXPECT_EQ (pl->first_file_start, 8 * kSec);
  EXPECT_EQ (pl->duration, 32 * kSec);
  EXPECT_FALSE (contains (capture.text (), "ERROR"));
}

TEST (RefreshLive, RotatedWindowCountsMissedSegmentsAsTargetDurations)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kLive));
  LogCapture capture;
  ASSERT_TRUE (pl.update (kLiveRotated));
  EXPECT_TRUE (logged (capture.text (), "DEBUG", kUpdate,
      "Live playlist range 0:42:48.000000000 -> 0:43:20.000000000"));
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { 3001, 3002, 3003, 3004 }));
  // Numbers 2684 to 3000 were never listed: 317 segments at the 8 s target duration are 2536 s.
  // Added to the old end of 32 s, this puts 3001 at 2568 s, and the four listed segments bring the
  // end to 2600 s.
  EXPECT_EQ (pl->last_file_end, 2600 * kSec);
  EXPECT_EQ (pl->first_file_start, 2568 * kSec);
  EXPECT_EQ (pl->highest_sequence, 3004);
  // The position stays at a segment that is no longer listed; a refresh does not move it.
  EXPECT_EQ (pl->sequence, 2680);
  EXPECT_EQ (pl->current_file, nullptr);
}

TEST (RefreshLive, PreviousSegmentsAreReleasedButSurviveTheirReaders)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kLive));
  TavM3U8MediaFile *held = tav_m3u8_media_file_ref (pl.file (0));
  ASSERT_TRUE (pl.update (kLiveRotated));
  // One reference left means the playlist gave up its own when the list was replaced. The segment
  // lives on through the reference taken above, which the test has to drop itself.
  EXPECT_EQ (held->ref_count, 1);
  EXPECT_STREQ (held->uri, "https://secure.example.com/fileSequence2680.ts");
  tav_m3u8_media_file_unref (held);
}

/* ---- Continuity failures --------------------------------------------------------------- */

struct ContinuityCase {
  // A refresh of the live fixture that must be refused, the error it logs, and the numbers found
  // in the refused list afterwards.
  const char *name;
  std::string refresh;
  std::string message;         // logged by check_media_seqnums at level 1
  std::vector<gint64> sequences;
};

class ContinuityFailure : public testing::TestWithParam<ContinuityCase> {};

TEST_P (ContinuityFailure, RefusesWithTheNewListInPlace)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kLive));
  TavM3U8MediaFile *held = tav_m3u8_media_file_ref (pl.file (0));
  LogCapture capture;
  EXPECT_FALSE (pl.update (GetParam ().refresh));
  EXPECT_TRUE (logged (capture.text (), "ERROR", "check_media_seqnums", GetParam ().message));
  EXPECT_TRUE (pl.unlocked ());
  // The outcome table: new list with the text's numbers, no node, the old
  // position and timeline, no duration; the previous list released anyway.
  EXPECT_EQ (pl.sequences (), GetParam ().sequences);
  EXPECT_EQ (pl->current_file, nullptr);
  EXPECT_EQ (pl->sequence, 2680);
  EXPECT_EQ (pl->sequence_position, 0u);
  // The continuity check comes before the walk that counts segments, so a refusal here leaves the
  // highest number and the timeline untouched. A refusal during the walk does not, as
  // NonIncreasingNumbersKeepWhatTheWalkWrote shows.
  EXPECT_EQ (pl->highest_sequence, 2683);
  EXPECT_EQ (pl->last_file_end, 32 * kSec);
  EXPECT_EQ (pl->first_file_start, 0u);
  EXPECT_EQ (pl->duration, TAV_CLOCK_TIME_NONE);
  EXPECT_EQ (std::string (pl->last_data), GetParam ().refresh);
  EXPECT_EQ (held->ref_count, 1);
  tav_m3u8_media_file_unref (held);

  // The same text again is recognised before any check, whatever was decided.
  LogCapture again;
  EXPECT_TRUE (pl.update (GetParam ().refresh));
  EXPECT_TRUE (logged (again.text (), "DEBUG", kUpdate, "Playlist is the same as previous one"));
}

const std::string kSecure = "https://secure.example.com/";

INSTANTIATE_TEST_SUITE_P (Refreshes, ContinuityFailure,
    testing::Values (
        ContinuityCase { "goes_back", live_text (100, 4),
            "Media sequence doesn't continue: last new 103 < last old 2683", { 100, 101, 102, 103 } },
        // The first new segment pairs with the first previous one it reaches,
        // 2680, and the lists are walked side by side from there.
        ContinuityCase { "same_number_other_uri",
            "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:2680\n#EXTINF:8,\n" + kSecure + "fileSequence2680.ts\n"
            "#EXTINF:8,\n" + kSecure + "other.ts\n",
            "Media URIs inconsistent (sequence 2681): had '" + kSecure + "fileSequence2681.ts', got '" +
                kSecure + "other.ts'",
            { 2680, 2681 } },
        ContinuityCase { "number_below_at_the_same_step",
            "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:2680\n#EXTINF:8,\n" + kSecure + "fileSequence2680.ts\n"
            "#EXT-X-MEDIA-SEQUENCE:2680\n#EXTINF:8,\n" + kSecure + "again.ts\n",
            "Media sequences inconsistent: 2680 < 2681: URIs new '" + kSecure + "again.ts' old '" +
                kSecure + "fileSequence2681.ts'",
            { 2680, 2680 } }),
    [] (const testing::TestParamInfo<ContinuityCase> &info) { return std::string (info.param.name); });

// With no previous list there is nothing to compare against, and the fault is found only while the
// walk goes along. Segments 5 and 6 have by then added 8 s each, hence a highest number of 6 and
// an end of 16 s; the second 5 adds nothing.
TEST (RefreshLive, NonIncreasingNumbersKeepWhatTheWalkWrote)
{
  Playlist pl;
  LogCapture capture;
  EXPECT_FALSE (pl.update ("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:5\n#EXTINF:8,\na.ts\n#EXTINF:8,\nb.ts\n"
                           "#EXT-X-MEDIA-SEQUENCE:5\n#EXTINF:8,\nc.ts\n"));
  EXPECT_TRUE (logged (capture.text (), "ERROR", kUpdate, "Non-increasing media sequence"));
  EXPECT_TRUE (pl.unlocked ());
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { 5, 6, 5 }));
  EXPECT_EQ (pl->highest_sequence, 6);
  EXPECT_EQ (pl->last_file_end, 16 * kSec);
  EXPECT_EQ (pl->duration, TAV_CLOCK_TIME_NONE);
  EXPECT_EQ (pl->sequence, -1);
  EXPECT_EQ (pl->current_file, nullptr);
}

TEST (RefreshLive, EmptyRefreshIsRefused)
{
  // One text has no segment entry at all, the other an EXTINF with no URI after it; both come out
  // as an empty list. Each gets a fresh playlist, so the second is refused on its own account.
  for (const char *text : { "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:2684\n", "#EXTM3U\n#EXTINF:8,\n" }) {
    Playlist pl;
    ASSERT_TRUE (pl.update (kLive));
    LogCapture capture;
    EXPECT_FALSE (pl.update (text));
    EXPECT_TRUE (logged (capture.text (), "ERROR", kUpdate,
        "Invalid media playlist, it does not contain any media files")) << text;
    EXPECT_EQ (pl.count (), 0u);
    EXPECT_EQ (pl->duration, TAV_CLOCK_TIME_NONE);
    EXPECT_EQ (pl->sequence, 2680);
    EXPECT_EQ (pl->last_file_end, 32 * kSec);
    // The refused text still replaces the stored one, while the position and the timeline are
    // those of the last good load.
    EXPECT_STREQ (pl->last_data, text);
  }
}

TEST (RefreshLive, SameTextTwiceChangesNothing)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kOnDemand));
  GList *files = pl->files;
  LogCapture capture;
  EXPECT_TRUE (pl.update (kOnDemand));
  EXPECT_TRUE (logged (capture.text (), "DEBUG", kUpdate, "Playlist is the same as previous one"));
  // The list pointer itself is unchanged: identical text returns early, before anything is parsed
  // or released, so the current node stays valid too.
  EXPECT_EQ (pl->files, files);
  EXPECT_EQ (pl->current_file, files);
  EXPECT_EQ (pl.count (), 4u);
  EXPECT_EQ (pl->duration, 40 * kSec);
}

/* ---- Refreshes without a media sequence ------------------------------------------------ */

TEST (RefreshNumbering, SameUrisInADifferentTextKeepTheirNumbers)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kOnDemand));
  // The extra newline is enough to make the text differ, which takes it past the early return and
  // into the numbering by URI. All four segments match and nothing lies above 3, so the end stays
  // at 40 s.
  ASSERT_TRUE (pl.update (kOnDemand + "\n"));
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { 0, 1, 2, 3 }));
  EXPECT_EQ (pl->highest_sequence, 3);
  EXPECT_EQ (pl->last_file_end, 40 * kSec);
  EXPECT_EQ (pl->duration, 40 * kSec);
}

// A refresh by segment names, the numbers it should receive, and the warning expected on the way.
// A null warning means that none about inconsistent URIs may appear.
struct NumberingCase {
  const char *name;
  std::vector<std::string> refresh;
  std::vector<gint64> sequences;
  const char *warning;         // by generate_media_seqnums, or nullptr
};

class Numbering : public testing::TestWithParam<NumberingCase> {};

// The previous list is 001 to 004 with numbers 0 to 3. The first URI match fixes the offset, and
// from there both lists are walked in step: 003, 004, 005 become 2, 3 and, past the old end, 4.
// Without a match counting goes on after 3. A URI that differs during the walk only draws a
// warning, and the refresh still succeeds.
TEST_P (Numbering, ByUriMatch)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (on_demand_of ({ "001", "002", "003", "004" })));
  LogCapture capture;
  ASSERT_TRUE (pl.update (on_demand_of (GetParam ().refresh)));
  const std::string log = capture.text ();
  EXPECT_EQ (pl.sequences (), GetParam ().sequences);
  if (GetParam ().warning != nullptr)
    EXPECT_TRUE (logged (log, "WARN", "generate_media_seqnums", GetParam ().warning));
  else
    EXPECT_FALSE (contains (log, "Inconsistent URIs"));
}

INSTANTIATE_TEST_SUITE_P (Refreshes, Numbering,
    testing::Values (
        NumberingCase { "window_moved_on", { "003", "004", "005" }, { 2, 3, 4 }, nullptr },
        NumberingCase { "all_new_continue", { "101", "102" }, { 4, 5 }, nullptr },
        // Segments before the match keep the parser's numbers.
        NumberingCase { "new_before_match", { "new", "003", "004" }, { 0, 2, 3 }, nullptr },
        // The earliest previous segment with the URI is the partner.
        NumberingCase { "repeated_uri", { "002", "002" }, { 1, 2 },
            "Inconsistent URIs after playlist update: 'http://media.example.com/002.ts' != "
            "'http://media.example.com/003.ts'" },
        NumberingCase { "inconsistent_walk", { "003", "999", "005" }, { 2, 3, 4 },
            "Inconsistent URIs after playlist update: 'http://media.example.com/999.ts' != "
            "'http://media.example.com/004.ts'" }),
    [] (const testing::TestParamInfo<NumberingCase> &info) { return std::string (info.param.name); });

// The new 001 pairs with the old number 0, not with its repeat at 1. The next step then sets 002
// against that repeat, so it gets number 1 with a warning, although the old list had 002 at number
// 2.
TEST (RefreshNumbering, PartnerIsTheEarliestPreviousSegmentWithTheUri)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (on_demand_of ({ "001", "001", "002" })));
  LogCapture capture;
  ASSERT_TRUE (pl.update (on_demand_of ({ "001", "002" })));
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { 0, 1 }));
  EXPECT_TRUE (logged (capture.text (), "WARN", "generate_media_seqnums",
      "Inconsistent URIs after playlist update: 'http://media.example.com/002.ts' != "
      "'http://media.example.com/001.ts'"));
}

TEST (RefreshNumbering, NumberingStopsAtTheLargestSequence)
{
  // A previous list numbered at the very top: counting on must not overflow,
  // and the numbers that stand still are refused as non-increasing.
  Playlist pl;
  ASSERT_TRUE (pl.update (on_demand_of ({ "001" })));
  // The number is written straight into the list. All three new URIs are unknown, so counting goes
  // on from here: 101 reaches G_MAXINT64, and 102 and 103 stay there.
  pl.file (0)->sequence = G_MAXINT64 - 1;
  LogCapture capture;
  EXPECT_FALSE (pl.update (on_demand_of ({ "101", "102", "103" })));
  EXPECT_TRUE (logged (capture.text (), "ERROR", kUpdate, "Non-increasing media sequence"));
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { G_MAXINT64, G_MAXINT64, G_MAXINT64 }));
}

/* ---- Timeline limits ------------------------------------------------------------------- */

TEST (RefreshTimeline, FirstFileStartNeverWrapsBelowZero)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kLive));
  // The same URIs, longer: numbered 2680.. by URI match, all at or below
  // the highest number, so last_file_end stays at 32 s while the window is 80 s.
  std::string longer = kLive;
  // Without the media sequence the refresh is numbered by URI. The 27 characters are that whole
  // line with its newline.
  longer.replace (longer.find ("#EXT-X-MEDIA-SEQUENCE:2680\n"), 27, "");
  // The replacement does not contain the searched text, so each round leaves one match fewer and
  // the loop ends.
  for (std::size_t at = longer.find ("#EXTINF:8,"); at != std::string::npos; at = longer.find ("#EXTINF:8,"))
    longer.replace (at, 10, "#EXTINF:20,");
  ASSERT_TRUE (pl.update (longer));
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { 2680, 2681, 2682, 2683 }));
  EXPECT_EQ (pl->duration, 80 * kSec);
  EXPECT_EQ (pl->last_file_end, 32 * kSec);
  EXPECT_EQ (pl->first_file_start, 0u);
}

TEST (RefreshTimeline, HugeGapSaturatesInsteadOfWrapping)
{
  Playlist pl;
  // One segment of 1 s, number 0, and a huge target duration. The next text names no target
  // duration, so the gap before it is measured with this one: about 2^31 missed segments of about
  // 2^31 s each, far more than 64 bits of nanoseconds hold.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-TARGETDURATION:2147483647\n#EXT-X-MEDIA-SEQUENCE:0\n"
                          "#EXTINF:1,\na.ts\n"));
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:2147483647\n#EXTINF:1,\nb.ts\n#EXTINF:1,\nc.ts\n"));
  // One above the largest 32-bit signed value: c.ts is counted on from b.ts in 64 bits.
  EXPECT_EQ (pl->highest_sequence, 2147483648);
  EXPECT_EQ (pl->last_file_end, TAV_CLOCK_TIME_NONE - 1);
  // Only the end saturates. The start is still the end minus the 2 s listed.
  EXPECT_EQ (pl->first_file_start, TAV_CLOCK_TIME_NONE - 1 - 2 * kSec);
}

TEST (RefreshTimeline, HugeDurationsSaturateTheTotal)
{
  Playlist pl;
  std::string text = "#EXTM3U\n#EXT-X-ENDLIST\n";
  for (int i = 0; i < 3; ++i)
    text += "#EXTINF:1.8e10,\ns" + std::to_string (i) + ".ts\n";
  ASSERT_TRUE (pl.update (text));
  // Saturated below TAV_CLOCK_TIME_NONE, which would read as "no duration".
  EXPECT_EQ (pl->duration, TAV_CLOCK_TIME_NONE - 1);
  EXPECT_EQ (pl->last_file_end, TAV_CLOCK_TIME_NONE - 1);
}

TEST (RefreshTimeline, LargeRefreshesStayLinear)
{
  // Both relating steps pair the lists in one pass each; a nested search of
  // two 100000-segment lists would not finish here.
  constexpr int kSegments = 100000;
  Playlist pl;
  ASSERT_TRUE (pl.update (live_text (0, kSegments)));
  ASSERT_TRUE (pl.update (live_text (1, kSegments)));
  EXPECT_EQ (pl->highest_sequence, kSegments);
  ASSERT_TRUE (pl.update (live_text (2, kSegments, false)));
  EXPECT_EQ (pl.file (0)->sequence, 2);
  EXPECT_EQ (pl->highest_sequence, kSegments + 1);
  // The three windows start at 0, 1 and 2, so together they list 100002 different segments of 8 s.
  // The end matches only if each is counted once, whether it was related by number or by URI.
  EXPECT_EQ (pl->last_file_end, (kSegments + 2) * 8 * kSec);
}

/* ---- Concurrency ------------------------------------------------------------------ */

TEST (RefreshConcurrency, ReadersNeverSeeAHalfBuiltList)
{
  // One thread refreshes while another reads through the public calls. A reader that caught a list
  // being swapped could get a released segment or a broken URI, which the prefix check would show.
  Playlist pl;
  ASSERT_TRUE (pl.update (kLive));
  const std::string grown = kLive + "\n#EXTINF:8\nhttps://secure.example.com/fileSequence2684.ts";
  std::atomic<bool> done { false };
  std::thread reader ([&] {
    while (!done.load ()) {
      TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (pl.get (), TRUE, nullptr, nullptr, nullptr);
      if (file != nullptr) {
        EXPECT_TRUE (g_str_has_prefix (file->uri, "https://secure.example.com/fileSequence"));
        // The segment is handed out with a reference of its own, so its URI stays readable even if
        // the writer replaces the list meanwhile.
        tav_m3u8_media_file_unref (file);
      }
      gint64 start = 0, stop = 0;
      tav_m3u8_get_seek_range (pl.get (), &start, &stop);
      tav_m3u8_get_duration (pl.get ());
    }
  });
  // The two texts alternate, so no update takes the early return for identical text and each one
  // replaces the list. The last round, i = 1999, is odd and loads kLive, hence four segments at
  // the end.
  for (int i = 0; i < 2000; ++i)
    EXPECT_TRUE (pl.update (i % 2 == 0 ? grown : kLive));
  // This has to come before the join, since the reader loops until it sees the flag.
  done.store (true);
  reader.join ();
  EXPECT_TRUE (pl.unlocked ());
  EXPECT_EQ (pl.count (), 4u);
}

}  // namespace
