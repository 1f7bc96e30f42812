// Timing queries: duration, target duration, liveness and seek range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "m3u8-private.h"
#include "test-support.h"

using tavhls::test::CriticalCapture;

namespace {

// Checks what a playlist answers about its length and its seekable part. playlist_with writes a
// Timeline straight into the playlist's fields, so no text is parsed, and the table then compares
// four queries on the same playlist. The duration is asked for first, and that call can also store
// a recomputed total. Separate tests cover this side effect and the calls refused for a NULL
// argument.
constexpr TavClockTime kSec = TAV_SECOND;
constexpr TavClockTime kNone = TAV_CLOCK_TIME_NONE;
// Marks results that a call must leave unwritten; no range expected in the table has a negative
// bound.
constexpr gint64 kUntouched = -12345;

// The state a refresh leaves behind, written into the fields directly.
struct Timeline {
  std::vector<TavClockTime> durations;
  gboolean endlist;
  TavClockTime first_file_start = 0;
  // Left unset, the total has to be summed from durations when it is asked for.
  TavClockTime stored_duration = kNone;
  TavClockTime target_duration = 0;
};

TavM3U8 *playlist_with (const Timeline &t)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  gint64 seq = 0;
  for (TavClockTime d : t.durations) {
    auto *file = tav_m3u8_media_file_new (
        g_strdup_printf ("http://media.example.com/%03" G_GINT64_FORMAT ".ts", seq + 1),
        g_strdup ("Test"), d, static_cast<guint> (seq), FALSE);
    m3u8->files = g_list_append (m3u8->files, file);
    seq++;
  }
  m3u8->endlist = t.endlist;
  m3u8->first_file_start = t.first_file_start;
  m3u8->duration = t.stored_duration;
  m3u8->target_duration = t.target_duration;
  return m3u8;
}

struct TimingCase {
  const char *name;
  Timeline timeline;
  TavClockTime duration;
  gboolean live;
  gboolean has_seek_range;
  gint64 start = kUntouched;
  gint64 stop = kUntouched;
};

class Timing : public testing::TestWithParam<TimingCase> {};

TEST_P (Timing, AnswersFromTheTimeline)
{
  const TimingCase &c = GetParam ();
  TavM3U8 *m3u8 = playlist_with (c.timeline);

  EXPECT_EQ (tav_m3u8_get_duration (m3u8), c.duration);
  EXPECT_EQ (tav_m3u8_get_target_duration (m3u8), c.timeline.target_duration);
  EXPECT_EQ (tav_m3u8_is_live (m3u8), c.live);
  gint64 start = kUntouched, stop = kUntouched;
  // Without a range both bounds must keep the marker, which is also the default of start and stop
  // in TimingCase.
  EXPECT_EQ (tav_m3u8_get_seek_range (m3u8, &start, &stop), c.has_seek_range);
  EXPECT_EQ (start, c.start);
  EXPECT_EQ (stop, c.stop);
  tav_m3u8_unref (m3u8);
}

std::vector<TavClockTime> times (guint count, TavClockTime each)
{
  return std::vector<TavClockTime> (count, each);
}

// A live range stops three segments before the end: 4 - 3 = 1 segment gives 0 to 8 s, and 6 - 3 =
// 3 segments from 2568 s give 2568 + 24 = 2592 s. With only three segments, or with zero lengths,
// there is no range. Bounds are signed while times are not, so a bound above G_MAXINT64 is cut to
// it; when the start is already beyond, both bounds meet there and the range still counts.
INSTANTIATE_TEST_SUITE_P (Cases, Timing,
    testing::Values (
        TimingCase {"OnDemand", {times (4, 10 * kSec), TRUE, 0, 40 * kSec, 10 * kSec},
            40 * kSec, FALSE, TRUE, 0, 40 * 1000000000LL},
        // Only what lies before the three segments at the live edge.
        TimingCase {"Live", {times (4, 8 * kSec), FALSE, 0, 32 * kSec, 8 * kSec},
            kNone, TRUE, TRUE, 0, 8 * 1000000000LL},
        TimingCase {"LiveWindowMovedOn", {times (6, 8 * kSec), FALSE, 2568 * kSec, 48 * kSec},
            kNone, TRUE, TRUE, 2568 * 1000000000LL, 2592 * 1000000000LL},
        TimingCase {"ShortLive", {times (3, 100 * kSec), FALSE, 0, 300 * kSec},
            kNone, TRUE, FALSE},
        TimingCase {"OneSegmentOnDemand", {times (1, 7 * kSec), TRUE},
            7 * kSec, FALSE, TRUE, 0, 7 * 1000000000LL},
        TimingCase {"Fractional",
            {{10321000000u, 9678900000u, 10234400000u, 9920000000u}, TRUE, 0, 40154300000u},
            40154300000u, FALSE, TRUE, 0, 40154300000LL},
        TimingCase {"AllZeroOnDemand", {times (4, 0), TRUE, 0, 0}, 0, FALSE, FALSE},
        TimingCase {"AllZeroLive", {times (6, 0), FALSE, 0, 0}, kNone, TRUE, FALSE},
        // An update refused after its segments were read left the total unset.
        TimingCase {"DurationRecomputed", {times (4, 10 * kSec), TRUE, 0, kNone},
            40 * kSec, FALSE, TRUE, 0, 40 * 1000000000LL},
        TimingCase {"EmptyOnDemand", {{}, TRUE}, kNone, FALSE, FALSE},
        TimingCase {"NeverLoaded", {{}, FALSE}, kNone, TRUE, FALSE},
        // Sums that would wrap stay at the largest time instead.
        TimingCase {"HugeDurationsSaturate", {times (3, kNone - 1), TRUE, 5 * kSec},
            kNone - 1, FALSE, TRUE, 5 * 1000000000LL, G_MAXINT64},
        TimingCase {"StartBeyondSignedRange", {times (1, kSec), TRUE, kNone - 1, kSec},
            kSec, FALSE, TRUE, G_MAXINT64, G_MAXINT64}),
    [] (const testing::TestParamInfo<TimingCase> &info) { return std::string (info.param.name); });

// The table sees only the returned value. This reads the field as well, where 3 + 4 = 7 s must
// replace the unset total.
TEST (TimingDuration, RecomputedTotalIsStored)
{
  TavM3U8 *m3u8 = playlist_with ({{3 * kSec, 4 * kSec}, TRUE});
  ASSERT_EQ (tav_m3u8_get_duration (m3u8), 7 * kSec);
  EXPECT_EQ (m3u8->duration, 7 * kSec);
  tav_m3u8_unref (m3u8);
}

// A live list can still grow, so the answer stays unset although 7 s of segments are present, and
// no partial sum may be stored.
TEST (TimingDuration, LiveLeavesTheStoredTotalAlone)
{
  TavM3U8 *m3u8 = playlist_with ({{3 * kSec, 4 * kSec}, FALSE});
  EXPECT_EQ (tav_m3u8_get_duration (m3u8), kNone);
  EXPECT_EQ (m3u8->duration, kNone);
  tav_m3u8_unref (m3u8);
}

TEST (TimingPreconditions, NullPlaylistIsReportedWithItsNeutralValue)
{
  CriticalCapture criticals;
  gint64 start = kUntouched, stop = kUntouched;
  EXPECT_EQ (tav_m3u8_get_duration (nullptr), kNone);
  EXPECT_EQ (tav_m3u8_get_target_duration (nullptr), kNone);
  EXPECT_FALSE (tav_m3u8_is_live (nullptr));
  EXPECT_FALSE (tav_m3u8_get_seek_range (nullptr, &start, &stop));
  EXPECT_EQ (start, kUntouched);
  EXPECT_EQ (stop, kUntouched);
  EXPECT_EQ (criticals.messages (), (std::vector<std::string> {
      "tav_m3u8_get_duration: assertion 'm3u8 != NULL' failed",
      "tav_m3u8_get_target_duration: assertion 'm3u8 != NULL' failed",
      "tav_m3u8_is_live: assertion 'm3u8 != NULL' failed",
      "tav_m3u8_get_seek_range: assertion 'm3u8 != NULL' failed",
  }));
}

// One variable serves as stop in the first call and as start in the second, so a write made before
// the other pointer is checked would show.
TEST (TimingPreconditions, SeekRangeNeedsBothResults)
{
  TavM3U8 *m3u8 = playlist_with ({times (4, 10 * kSec), TRUE});
  gint64 value = kUntouched;
  {
    CriticalCapture criticals;
    EXPECT_FALSE (tav_m3u8_get_seek_range (m3u8, nullptr, &value));
    EXPECT_FALSE (tav_m3u8_get_seek_range (m3u8, &value, nullptr));
    EXPECT_EQ (criticals.messages (), (std::vector<std::string> {
        "tav_m3u8_get_seek_range: assertion 'start != NULL' failed",
        "tav_m3u8_get_seek_range: assertion 'stop != NULL' failed",
    }));
  }
  EXPECT_EQ (value, kUntouched);
  tav_m3u8_unref (m3u8);
}

}  // namespace
