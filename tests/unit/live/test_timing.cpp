// SPDX-License-Identifier: LGPL-2.1-or-later
// Timing queries: duration, target duration, liveness and seek range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "playlist-fixtures.h"
#include "test-support.h"

using tavhls::test::CriticalCapture;
using tavhls::test::kBaseUri;
using tavhls::test::kOnDemand;
using tavhls::test::kSec;

namespace {

// The answer for an unknown duration. kNone - 1 is the largest real time, which the edge cases use
// to provoke overflow.
constexpr TavClockTime kNone = TAV_CLOCK_TIME_NONE;
// Preset in both outputs before a query. No expected range end is negative, so a value still in
// place proves that the query did not write, which a preset of 0 could not.
constexpr gint64 kUntouched = -12345;

// ---- Playlists loaded from texts -------------------------------------------



constexpr const char *kFractional =
    "#EXTM3U \n"
    "#EXT-X-TARGETDURATION:10\n"
    "#EXTINF:10.321,Test\nhttp://media.example.com/001.ts\n"
    "#EXTINF:9.6789,Test\nhttp://media.example.com/002.ts\n"
    "#EXTINF:10.2344,Test\nhttp://media.example.com/003.ts\n"
    "#EXTINF:9.92,Test\nhttp://media.example.com/004.ts\n"
    "#EXT-X-ENDLIST";

// count segments of seconds each, numbered from first.
std::string playlist_text (gint64 first, int count, const char *seconds, bool endlist,
    const char *target = "8")
{
  // Segment numbers start at first: playlist_text (3001, 4, "8", false) lists 3001 to 3004.
  std::string text = std::string ("#EXTM3U\n#EXT-X-TARGETDURATION:") + target +
      "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string (first) + "\n\n";
  for (int i = 0; i < count; i++)
    text += std::string ("#EXTINF:") + seconds + ",\nhttps://secure.example.com/fileSequence" +
        std::to_string (first + i) + ".ts\n";
  // Leaving this tag out is what makes the playlist live.
  if (endlist)
    text += "#EXT-X-ENDLIST";
  return text;
}

// Segments 2680 to 2683, 8 s each. LiveRotated depends on these numbers, so its expected range
// changes with them.
const std::string kLive = playlist_text (2680, 4, "8", false);

struct TextCase {
  const char *name;
  std::vector<std::string> updates;   // handed to tav_m3u8_update in order
  TavClockTime duration;
  TavClockTime target_duration;
  gboolean live;
  gboolean has_seek_range;
  // The defaults suit cases without a seek range, where both outputs must stay as preset.
  gint64 start = kUntouched;
  gint64 stop = kUntouched;
  // Applies to the two range ends only; duration and target duration are compared exactly.
  gint64 tolerance = 0;               // ns, for decimal EXTINF values
};

class TimingFromText : public testing::TestWithParam<TextCase> {};

TEST_P (TimingFromText, AnswersFromTheTimeline)
{
  const TextCase &c = GetParam ();
  TavM3U8 *m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, kBaseUri, nullptr, "test");
  // The result is ignored on purpose, as RefusedFirstText expects a refusal and then checks the
  // state left behind. Each text is passed as a heap copy that the test does not free.
  for (const std::string &text : c.updates)
    tav_m3u8_update (m3u8, g_strdup (text.c_str ()));

  EXPECT_EQ (tav_m3u8_get_duration (m3u8), c.duration);
  EXPECT_EQ (tav_m3u8_get_target_duration (m3u8), c.target_duration);
  EXPECT_EQ (tav_m3u8_is_live (m3u8), c.live);
  gint64 start = kUntouched, stop = kUntouched;
  EXPECT_EQ (tav_m3u8_get_seek_range (m3u8, &start, &stop), c.has_seek_range);
  // A tolerance of 0 makes this an exact comparison; the values used here are small enough for a
  // double to hold without rounding.
  EXPECT_NEAR (start, c.start, c.tolerance);
  EXPECT_NEAR (stop, c.stop, c.tolerance);
  tav_m3u8_unref (m3u8);
}

// Signed counterpart of kSec for the gint64 range ends.
constexpr gint64 kSecSigned = 1000000000LL;

// In LiveRotated, 2684 would come next but 3001 does, so 317 segments were missed. The start is 4
// * 8 s from the first text plus 317 * 8 s, 2568 s, and one segment before the live edge ends the
// range at 2576 s. LongerLive keeps 10 - 3 = 7 segments, 56 s. ShortLive has only the three at the
// live edge, hence no range. A playlist without an accepted text counts as live, with target
// duration 0.
INSTANTIATE_TEST_SUITE_P (Cases, TimingFromText,
    testing::Values (
        TextCase {"OnDemand", {kOnDemand}, 40 * kSec, 10 * kSec, FALSE, TRUE, 0, 40 * kSecSigned},
        // Only what lies before the three segments at the live edge.
        TextCase {"Live", {kLive}, kNone, 8 * kSec, TRUE, TRUE, 0, 8 * kSecSigned},
        // 317 missed segments count one target duration each.
        TextCase {"LiveRotated", {kLive, playlist_text (3001, 4, "8", false)}, kNone, 8 * kSec,
            TRUE, TRUE, 2568 * kSecSigned, 2576 * kSecSigned},
        TextCase {"LongerLive", {playlist_text (0, 10, "8", false)}, kNone, 8 * kSec, TRUE, TRUE,
            0, 56 * kSecSigned},
        TextCase {"ShortLive", {playlist_text (0, 3, "100", false, "100")}, kNone, 100 * kSec,
            TRUE, FALSE},
        TextCase {"OneSegmentOnDemand", {playlist_text (0, 1, "7", true)}, 7 * kSec, 8 * kSec,
            FALSE, TRUE, 0, 7 * kSecSigned},
        TextCase {"Fractional", {kFractional}, 40154300000u, 10 * kSec, FALSE, TRUE, 0,
            40154300000LL, 400},
        // "#EXTINF:0," leaves no EXTINF pending: every segment is dropped.
        TextCase {"AllZeroOnDemand", {playlist_text (0, 4, "0", true)}, kNone, 8 * kSec, FALSE,
            FALSE},
        TextCase {"AllZeroLive", {playlist_text (0, 6, "0", false)}, kNone, 8 * kSec, TRUE, FALSE},
        TextCase {"NoTargetDuration",
            {"#EXTM3U\n#EXTINF:5,\nhttp://media.example.com/001.ts\n#EXT-X-ENDLIST"}, 5 * kSec,
            0, FALSE, TRUE, 0, 5 * kSecSigned},
        TextCase {"NeverLoaded", {}, kNone, 0, TRUE, FALSE},
        TextCase {"RefusedFirstText", {"#INVALID"}, kNone, 0, TRUE, FALSE}),
    [] (const testing::TestParamInfo<TextCase> &info) { return std::string (info.param.name); });

// The seek range ends at the exact sum of the stored durations.
TEST (TimingFromTextExact, FractionalStopIsTheSumOfTheStoredDurations)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  ASSERT_TRUE (tav_m3u8_update (m3u8, g_strdup (kFractional)));
  // Added up as integers from the stored values, so rounding of the decimal texts has already
  // happened and the stop can be compared exactly.
  TavClockTime sum = 0;
  for (GList *l = m3u8->files; l != nullptr; l = l->next)
    sum += static_cast<TavM3U8MediaFile *> (l->data)->duration;
  gint64 start = kUntouched, stop = kUntouched;
  ASSERT_TRUE (tav_m3u8_get_seek_range (m3u8, &start, &stop));
  EXPECT_EQ (start, 0);
  EXPECT_EQ (stop, static_cast<gint64> (sum));
  // Guards against stored values that agree with each other but not with the text; 1e-6 s allows
  // 1000 ns in total.
  EXPECT_NEAR (stop / static_cast<double> (kSecSigned), 10.321 + 9.6789 + 10.2344 + 9.92, 1e-6);
  tav_m3u8_unref (m3u8);
}

// A refresh refused after its segments were read leaves them listed and the
// total unset; the duration query computes and keeps it.
TEST (TimingFromTextExact, DurationRecomputedAfterFailedRefresh)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, kBaseUri, nullptr, "test");
  // A first accepted text gives the playlist an earlier total of 40 s, which must not reappear
  // after the refusal.
  ASSERT_TRUE (tav_m3u8_update (m3u8, g_strdup (kOnDemand.c_str ())));
  // The second EXT-X-MEDIA-SEQUENCE repeats numbers: "Non-increasing media sequence".
  ASSERT_FALSE (tav_m3u8_update (m3u8, g_strdup (
      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:100\n"
      "#EXTINF:10,\nhttp://media.example.com/101.ts\n"
      "#EXTINF:10,\nhttp://media.example.com/102.ts\n"
      "#EXT-X-MEDIA-SEQUENCE:100\n"
      "#EXTINF:5,\nhttp://media.example.com/103.ts\n"
      "#EXT-X-ENDLIST")));
  ASSERT_EQ (g_list_length (m3u8->files), 3u);
  // Precondition for the query below: with a total still stored, it would answer that one and
  // compute nothing.
  ASSERT_EQ (m3u8->duration, kNone);
  // 10 + 10 + 5 s from the refused text. A total is given only for a playlist that is not live, so
  // its end-list tag counts too.
  EXPECT_EQ (tav_m3u8_get_duration (m3u8), 25 * kSec);
  EXPECT_EQ (m3u8->duration, 25 * kSec);
  tav_m3u8_unref (m3u8);
}

// ---- States that texts cannot reach, written into the fields directly ----------

struct Timeline {
  // One segment per entry, in playing order; an empty vector makes a playlist without segments.
  std::vector<TavClockTime> durations;
  gboolean endlist;
  // Where the seek range begins; the segment durations are added on top of it.
  TavClockTime first_file_start = 0;
  // kNone makes the duration query add up the segments; any other value, 0 included, is taken as
  // the known total.
  TavClockTime stored_duration = kNone;
};

// Fills the fields by hand, so no parser check or computed total gets in the way. The caller
// releases the result with unref.
TavM3U8 *playlist_with (const Timeline &t)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  gint64 seq = 0;
  for (TavClockTime d : t.durations) {
    // Sequence numbers start at 0 but the names at 1, so segment 0 is 001.ts. The two strings are
    // not freed here after being handed over.
    auto *file = tav_m3u8_media_file_new (
        g_strdup_printf ("http://media.example.com/%03" G_GINT64_FORMAT ".ts", seq + 1),
        g_strdup ("Test"), d, static_cast<guint> (seq), FALSE);
    // The head must be stored again, because appending to an empty list creates it.
    m3u8->files = g_list_append (m3u8->files, file);
    seq++;
  }
  m3u8->endlist = t.endlist;
  m3u8->first_file_start = t.first_file_start;
  m3u8->duration = t.stored_duration;
  return m3u8;
}

struct TimingCase {
  const char *name;
  Timeline timeline;
  TavClockTime duration;
  gboolean has_seek_range;
  gint64 start = kUntouched;
  gint64 stop = kUntouched;
};

class TimingEdges : public testing::TestWithParam<TimingCase> {};

// No tolerance here: saturated results have to hit their limit exactly.
TEST_P (TimingEdges, AnswersWithoutWrapping)
{
  const TimingCase &c = GetParam ();
  TavM3U8 *m3u8 = playlist_with (c.timeline);
  EXPECT_EQ (tav_m3u8_get_duration (m3u8), c.duration);
  gint64 start = kUntouched, stop = kUntouched;
  EXPECT_EQ (tav_m3u8_get_seek_range (m3u8, &start, &stop), c.has_seek_range);
  EXPECT_EQ (start, c.start);
  EXPECT_EQ (stop, c.stop);
  tav_m3u8_unref (m3u8);
}

// In HugeDurationsSaturate the unsigned total stops at kNone - 1, while the stop, being signed, is
// held at G_MAXINT64. LiveSumSaturates leaves out its last three segments of 1 ns, and the two
// huge ones before them still exceed the limit. StoredTotalWins shows that the two queries differ
// in source: the duration is the stored 5 s, but the range adds up the segments to 2 s. A range of
// no length, as with zero durations only, is reported as none.
INSTANTIATE_TEST_SUITE_P (Cases, TimingEdges,
    testing::Values (
        TimingCase {"EmptyOnDemand", {{}, TRUE}, kNone, FALSE},
        TimingCase {"AllZeroOnDemand", {{0, 0, 0, 0}, TRUE, 0, 0}, 0, FALSE},
        TimingCase {"AllZeroLive", {{0, 0, 0, 0, 0, 0}, FALSE, 0, 0}, kNone, FALSE},
        // Zero before the live edge, time only inside it.
        TimingCase {"ZeroBeforeTheLiveEdge", {{0, 8 * kSec, 8 * kSec, 8 * kSec}, FALSE, 0, 0},
            kNone, FALSE},
        // A stored total is answered as it stands.
        TimingCase {"StoredTotalWins", {{kSec, kSec}, TRUE, 0, 5 * kSec}, 5 * kSec, TRUE, 0,
            2 * kSecSigned},
        // Sums that would wrap stay at the largest time instead.
        TimingCase {"HugeDurationsSaturate", {{kNone - 1, kNone - 1, kNone - 1}, TRUE, 5 * kSec},
            kNone - 1, TRUE, 5 * kSecSigned, G_MAXINT64},
        TimingCase {"LiveSumSaturates", {{kNone - 1, kNone - 1, 1, 1, 1}, FALSE, 0, 0},
            kNone, TRUE, 0, G_MAXINT64},
        TimingCase {"StartBeyondSignedRange", {{kSec}, TRUE, kNone - 1, kSec}, kSec, TRUE,
            G_MAXINT64, G_MAXINT64}),
    [] (const testing::TestParamInfo<TimingCase> &info) { return std::string (info.param.name); });

TEST (TimingDuration, LiveLeavesTheStoredTotalAlone)
{
  // The segments add up to 7 s, but without an end-list the total is unknown and must be neither
  // answered nor stored.
  TavM3U8 *m3u8 = playlist_with ({{3 * kSec, 4 * kSec}, FALSE});
  EXPECT_EQ (tav_m3u8_get_duration (m3u8), kNone);
  EXPECT_EQ (m3u8->duration, kNone);
  tav_m3u8_unref (m3u8);
}

TEST (TimingPreconditions, NullPlaylistIsReportedWithItsNeutralValue)
{
  // The four null calls below each log one critical message, compared at the end in call order.
  CriticalCapture criticals;
  gint64 start = kUntouched, stop = kUntouched;
  EXPECT_EQ (tav_m3u8_get_duration (nullptr), kNone);
  EXPECT_EQ (tav_m3u8_get_target_duration (nullptr), kNone);
  EXPECT_FALSE (tav_m3u8_is_live (nullptr));
  EXPECT_FALSE (tav_m3u8_get_seek_range (nullptr, &start, &stop));
  // A refused call must leave the caller's variables alone, not reset them to 0 or kNone.
  EXPECT_EQ (start, kUntouched);
  EXPECT_EQ (stop, kUntouched);
  EXPECT_EQ (criticals.messages (), (std::vector<std::string> {
      "tav_m3u8_get_duration: assertion 'm3u8 != NULL' failed",
      "tav_m3u8_get_target_duration: assertion 'm3u8 != NULL' failed",
      "tav_m3u8_is_live: assertion 'm3u8 != NULL' failed",
      "tav_m3u8_get_seek_range: assertion 'm3u8 != NULL' failed",
  }));
}

TEST (TimingPreconditions, SeekRangeNeedsBothResults)
{
  // 20 s on demand has a valid seek range, so the missing pointer is the only reason for a
  // refusal.
  TavM3U8 *m3u8 = playlist_with ({{10 * kSec, 10 * kSec}, TRUE});
  gint64 value = kUntouched;
  {
    CriticalCapture criticals;
    // The one valid pointer is value, first as stop and then as start, so one variable reveals a
    // partial write by either call.
    EXPECT_FALSE (tav_m3u8_get_seek_range (m3u8, nullptr, &value));
    EXPECT_FALSE (tav_m3u8_get_seek_range (m3u8, &value, nullptr));
    EXPECT_EQ (criticals.messages (), (std::vector<std::string> {
        "tav_m3u8_get_seek_range: assertion 'start != NULL' failed",
        "tav_m3u8_get_seek_range: assertion 'stop != NULL' failed",
    }));
  }
  // Both pointers have to be checked before the first write; otherwise one end of the range would
  // show up here.
  EXPECT_EQ (value, kUntouched);
  tav_m3u8_unref (m3u8);
}

}  // namespace
