// SPDX-License-Identifier: LGPL-2.1-or-later
// Every public macro of the installed headers, used as a C++ program would,
// so that they compile warning-free with -Wold-style-cast (and the other
// warnings the header test turns on).  The test fails when a macro of the
// installed headers is not named here.
#include <tavhls/m3u8.h>

#include <cstdio>

#if !TAVHLS_CHECK_VERSION(0, 1, 0)
#error "TAVHLS_CHECK_VERSION is false for an older version"
#endif

static_assert (TAVHLS_MAJOR_VERSION >= 0 && TAVHLS_MINOR_VERSION >= 0 && TAVHLS_MICRO_VERSION >= 0,
    "version numbers");

TAV_API extern int header_test_exported_variable;

int header_test_macros (gint64 signed_time, TavClockTime unsigned_time)
{
  TavClockTime none = TAV_CLOCK_TIME_NONE;
  TavClockTimeDiff second = TAV_SECOND;
  int valid = TAV_CLOCK_TIME_IS_VALID (signed_time) + TAV_CLOCK_TIME_IS_VALID (unsigned_time)
      + TAV_CLOCK_TIME_IS_VALID (none);
  std::printf ("%s %" TAV_TIME_FORMAT " %" TAV_TIME_FORMAT " %" TAV_TIME_FORMAT " %lld\n",
      TAVHLS_VERSION_STRING, TAV_TIME_ARGS (signed_time), TAV_TIME_ARGS (unsigned_time),
      TAV_TIME_ARGS (TAV_CLOCK_TIME_NONE), static_cast<long long> (second));
  // The amplification limit's defaults, as a program restores them.
  tav_hls_set_amplification_limit (TAV_HLS_DEFAULT_AMPLIFICATION_RATIO,
      TAV_HLS_DEFAULT_AMPLIFICATION_THRESHOLD);
  // The validation's boxed types and error domain.
  valid += G_TYPE_IS_BOXED (TAV_HLS_TYPE_FINDING) + G_TYPE_IS_BOXED (TAV_HLS_TYPE_VALIDATOR)
      + (TAV_HLS_VALIDATE_ERROR != 0);
  g_autoptr (TavM3U8) m3u8 = tav_m3u8_new ();
  g_autoptr (TavHLSMasterPlaylist) master = nullptr;
  return valid + (m3u8 != nullptr) + (master != nullptr);
}
