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
      + G_TYPE_IS_BOXED (TAV_HLS_TYPE_GROUP_VALIDATOR) + (TAV_HLS_VALIDATE_ERROR != 0);
  g_autoptr (TavHLSGroupValidator) group = nullptr;
  g_autoptr (TavM3U8) m3u8 = tav_m3u8_new ();
  g_autoptr (TavHLSMasterPlaylist) master = nullptr;
  // The error domain of loading.h, as a program tests a GError against it.
  g_autoptr (GError) error = g_error_new_literal (TAV_HLS_ERROR, TAV_HLS_ERROR_EMPTY, "empty");
  valid += g_error_matches (error, TAV_HLS_ERROR, TAV_HLS_ERROR_EMPTY);
  // The GTypes, as a program asks for them.
  const GType types[] = {TAV_TYPE_M3U8, TAV_TYPE_M3U8_MEDIA_FILE, TAV_TYPE_M3U8_INIT_FILE,
      TAV_TYPE_M3U8_KEY, TAV_TYPE_M3U8_PART, TAV_TYPE_M3U8_DATE_RANGE, TAV_TYPE_M3U8_PRELOAD_HINT,
      TAV_TYPE_M3U8_RENDITION_REPORT, TAV_HLS_TYPE_MEDIA, TAV_HLS_TYPE_VARIANT_STREAM,
      TAV_HLS_TYPE_MASTER_PLAYLIST, TAV_HLS_TYPE_ATTRIBUTE, TAV_HLS_TYPE_SESSION_DATA,
      TAV_TYPE_DATE_TIME, TAV_TYPE_M3U8_PLAYLIST_TYPE, TAV_TYPE_M3U8_KEY_METHOD,
      TAV_TYPE_M3U8_PRELOAD_HINT_TYPE, TAV_HLS_TYPE_MEDIA_TYPE, TAV_TYPE_DEBUG_LEVEL,
      TAV_HLS_TYPE_PARSE_FLAGS, TAV_HLS_TYPE_ERROR, TAV_HLS_TYPE_SEVERITY,
      TAV_HLS_TYPE_VALIDATE_ERROR};
  gpointer copy = g_boxed_copy (TAV_TYPE_M3U8, m3u8);
  g_boxed_free (TAV_TYPE_M3U8, copy);
  return valid + (m3u8 != nullptr) + (master != nullptr) + static_cast<int> (G_N_ELEMENTS (types));
}
