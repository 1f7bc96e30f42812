// SPDX-License-Identifier: LGPL-2.1-or-later
// A C++ program of another project: the same as consumer.c, with C++ at its
// side of the calls.
#include <m3u8.h>
#include <tavhls/m3u8.h>

#include <cstdio>
#include <string>

static_assert (TAVHLS_CHECK_VERSION (0, 2, 0), "tavhls 0.2.0 or newer is needed");
// Tests for equality, not a minimum, so build flags that raise or lower the language standard stop
// the compilation.
static_assert (__cplusplus == 201703L, "this project's C++ standard (C++17) was changed");

namespace {

// Has the C callback's signature. The parameters it does not use stay unnamed, which avoids the
// void casts needed in C. user_data must point to a std::string that outlives the registration.
void keep_reason (TavDebugCategory *, TavDebugLevel level, const gchar *, const gchar *function,
    gint, const gchar *message, gpointer user_data)
{
  auto *reasons = static_cast<std::string *> (user_data);
  *reasons += std::string (tav_debug_level_get_name (level)) + " " + function + ": " + message + "\n";
}

}  // namespace

int main ()
{
  std::string reasons;
  tav_hls_debug_init ();
  _tav_debug_min = TAV_LEVEL_WARNING;
  tav_debug_remove_log_function (tav_debug_log_default);
  tav_debug_add_log_function (keep_reason, &reasons, nullptr);

  std::printf ("tavhls %s (headers %d.%d.%d)\n", tav_hls_get_version_string (),
      TAVHLS_MAJOR_VERSION, TAVHLS_MINOR_VERSION, TAVHLS_MICRO_VERSION);
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (g_strdup ("not a playlist"), nullptr);
  std::printf ("refused: %s", master == nullptr ? reasons.c_str () : "no\n");

  // g_autoptr drops the reference when main returns, on the early return as well, so there is no
  // explicit unref.
  g_autoptr (TavHLSMasterPlaylist) loaded = tav_hls_master_playlist_new_from_data (g_strdup ("#EXTM3U\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=800000\nsd.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=2500000\nhd.m3u8\n"), "http://example.com/live/master.m3u8");
  if (loaded == nullptr)
    return 1;
  TavHLSVariantStream *variant = tav_hls_master_playlist_get_variant_for_bitrate (loaded, nullptr, 1000000);
  std::printf ("variant for 1000000 b/s: %s\n", variant->uri);

  // Finds the registration by the address given when it was added. After this, the release of
  // loaded at the end of main can no longer log into reasons.
  tav_debug_remove_log_function_by_data (&reasons);
  return 0;
}
