/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A C program of another project: both include forms, the version macros,
 * the parser's category and a log function, a load and a refusal. */
#include <m3u8.h>
#include <tavhls/m3u8.h>
#include <stdio.h>
#include <string.h>

#if !TAVHLS_CHECK_VERSION (0, 2, 0)
#error "tavhls 0.2.0 or newer is needed"
#endif
#if __STDC_VERSION__ != 199901L
#error "this project's C standard (C99) was changed"
#endif

/* Runs for messages logged while it is registered. Each call appends one line of the form "LEVEL
   function: message" to the GString that came in as user_data, so reasons pile up in the order
   they were logged. */
static void
keep_reason (TavDebugCategory * category, TavDebugLevel level, const gchar * file,
    const gchar * function, gint line, const gchar * message, gpointer user_data)
{
  GString *reasons = user_data;
  (void) category;
  (void) file;
  (void) line;
  g_string_append_printf (reasons, "%s %s: %s\n", tav_debug_level_get_name (level), function,
      message);
}

int
main (void)
{
  GString *reasons = g_string_new (NULL);
  TavHLSMasterPlaylist *master;
  TavHLSVariantStream *variant;

  tav_hls_debug_init ();
  _tav_debug_min = TAV_LEVEL_WARNING;
  tav_debug_remove_log_function (tav_debug_log_default);
  tav_debug_add_log_function (keep_reason, reasons, NULL);

  printf ("tavhls %s (headers %d.%d.%d)\n", tav_hls_get_version_string (),
      TAVHLS_MAJOR_VERSION, TAVHLS_MINOR_VERSION, TAVHLS_MICRO_VERSION);
  /* The heap copy is passed straight in, so no pointer is left here to free it by. */
  master = tav_hls_master_playlist_new_from_data (g_strdup ("not a playlist"), NULL);
  /* The collected text already ends in a newline, which is why the format has none and "no\n"
     brings its own. */
  printf ("refused: %s", master == NULL ? reasons->str : "no\n");

  master = tav_hls_master_playlist_new_from_data (g_strdup ("#EXTM3U\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=800000\nsd.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=2500000\nhd.m3u8\n"), "http://example.com/live/master.m3u8");
  if (master == NULL)
    return 1;
  variant = tav_hls_master_playlist_get_variant_for_bitrate (master, NULL, 1000000);
  /* Printed before the unref below, because the variant was obtained from the master and has no
     unref of its own here. */
  printf ("variant for 1000000 b/s: %s\n", variant->uri);
  tav_hls_master_playlist_unref (master);

  /* Must come before the free: keep_reason would otherwise still hold a pointer to released
     memory. */
  tav_debug_remove_log_function_by_data (reasons);
  g_string_free (reasons, TRUE);
  return 0;
}
