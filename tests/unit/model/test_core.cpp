// SPDX-License-Identifier: LGPL-2.1-or-later
// Core services: log lines, date-times, task clean-up.
#include "test-support.h"
#include "read/uri.h"

#include <string>

namespace {

// Checks log output, the time print format, ISO 8601 parsing and task clean-up through the
// library's C functions. The log tests change _tav_debug_min, a threshold shared by the whole
// process, so they save it first and put it back before they end. Standard error is captured
// before the log calls and read back after them, since the text in between is what gets compared.
TEST (CoreLog, OneLineWithTimeLevelCategoryPlaceAndMessage)
{
  TavDebugCategory *cat = _tav_debug_category_new ("hlsdemux_m3u", 0, "hlsdemux m3u test");
  const guint saved = _tav_debug_min;
  _tav_debug_min = TAV_LEVEL_WARNING;
  testing::internal::CaptureStderr ();
  tav_debug_log (cat, TAV_LEVEL_WARNING, "ext/hls/m3u8", "uri_join", 42, nullptr, "x=%d", 5);
  tav_debug_log (cat, TAV_LEVEL_DEBUG, "ext/hls/m3u8", "uri_join", 43, nullptr, "hidden");
  const std::string text = testing::internal::GetCapturedStderr ();
  _tav_debug_min = saved;
  EXPECT_TRUE (g_regex_match_simple (
      "^[0-9]+:[0-9]{2}:[0-9]{2}\\.[0-9]{9}  WARN hlsdemux_m3u ext/hls/m3u8:42:uri_join: x=5\n$",
      text.c_str (), G_REGEX_MULTILINE, GRegexMatchFlags (0)))
      << text;
}

TEST (CoreLog, NullCategoryAndZeroThresholdAreSilent)
{
  const guint saved = _tav_debug_min;
  testing::internal::CaptureStderr ();
  // Threshold 7 would let an error through, so only the null category can account for the silence;
  // the second call reverses this, with a real category and threshold 0.
  _tav_debug_min = 7;
  tav_debug_log (nullptr, TAV_LEVEL_ERROR, "f", "fn", 1, nullptr, "dropped");
  _tav_debug_min = 0;
  TavDebugCategory *cat = _tav_debug_category_new ("c", 0, "d");
  tav_debug_log (cat, TAV_LEVEL_ERROR, "f", "fn", 1, nullptr, "dropped too");
  EXPECT_EQ (testing::internal::GetCapturedStderr (), "");
  _tav_debug_min = saved;
}

TEST (CoreLog, TimeFormatPrintsUnsetAsNines)
{
  // 3723 s is 1 h (3600), 2 min (120) and 3 s, and the 5 added is in nanoseconds, which gives
  // 1:02:03.000000005.
  gchar *set = g_strdup_printf ("%" TAV_TIME_FORMAT, TAV_TIME_ARGS (3723 * TAV_SECOND + 5));
  gchar *unset = g_strdup_printf ("%" TAV_TIME_FORMAT, TAV_TIME_ARGS (TAV_CLOCK_TIME_NONE));
  EXPECT_STREQ (set, "1:02:03.000000005");
  EXPECT_STREQ (unset, "99:99:99.999999999");
  g_free (set);
  g_free (unset);
}

struct DateCase {
  const char *text;
  bool valid;
  gint64 unix_seconds;
};

TEST (CoreDateTime, ReadsIso8601)
{
  // 14:54:23 at +08:00 is 06:54:23 UTC, so the three valid rows share one Unix time; the .031 is
  // lost in whole seconds.
  const DateCase cases[] = {
    { "2010-02-19T14:54:23.031+08:00", true, 1266562463 },
    { "2010-02-19T06:54:23Z", true, 1266562463 },
    { "2010-02-19T06:54:23", true, 1266562463 },   // no zone: UTC
    { "not a date", false, 0 },
    { "", false, 0 },
    { "2010-13-45T99:99:99Z", false, 0 },
  };
  for (const DateCase &c : cases) {
    TavDateTime *dt = tav_date_time_new_from_iso8601_string (c.text);
    EXPECT_EQ (dt != nullptr, c.valid) << c.text;
    if (dt) {
      EXPECT_EQ (g_date_time_to_unix (tav_date_time_get_g_date_time (dt)), c.unix_seconds) << c.text;
      // The ref adds a second reference to the same object, hence the two unrefs.
      EXPECT_EQ (tav_date_time_ref (dt), dt);
      tav_date_time_unref (dt);
      tav_date_time_unref (dt);
    }
  }
  EXPECT_EQ (tav_date_time_new_from_iso8601_string (nullptr), nullptr);
}

TEST (CoreTasks, CleanupWithoutTasksDoesNothing)
{
  tav_task_cleanup_all ();
  tav_task_cleanup_all ();
}

}  // namespace
