/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Follows a live media playlist: each FILE is the text of one fetch of URI,
 * in order, and the reader hands out every segment once, across refreshes.
 *
 *   live-refresh URI FILE...
 *
 * A player waits about tav_m3u8_get_reload_delay() between fetches; here the
 * texts are already there. */
#include <m3u8.h>
#include <stdio.h>

static GBytes *
read_text (const gchar * path)
{
  gchar *text = NULL;
  gsize length = 0;
  if (!g_file_get_contents (path, &text, &length, NULL))
    return NULL;
  return g_bytes_new_take (text, length);
}

/* Hands out the segments from the reader's place to the end of the list. */
static void
read_segments (TavM3U8 * m3u8)
{
  TavClockTime start;
  gboolean discontinuous;
  TavM3U8MediaFile *file;
  while ((file = tav_m3u8_get_next_fragment (m3u8, TRUE, &start, NULL, &discontinuous))) {
    printf ("  segment %" G_GINT64_FORMAT " at %.3f s%s: %s\n", file->sequence,
        start / 1e9, discontinuous ? " (discontinuous)" : "", file->uri);
    tav_m3u8_media_file_unref (file);
    tav_m3u8_advance_fragment (m3u8, TRUE);
  }
}

int
main (int argc, char **argv)
{
  if (argc < 3) {
    fprintf (stderr, "usage: %s URI FILE...\n", argv[0]);
    return 2;
  }
  g_autoptr (TavM3U8) m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, argv[1], NULL, "live");

  for (int i = 2; i < argc; i++) {
    g_autoptr (GBytes) text = read_text (argv[i]);
    g_autoptr (GError) error = NULL;
    if (text == NULL) {
      fprintf (stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
    /* A refused refresh leaves the playlist and the reader as they were. */
    if (!tav_m3u8_refresh (m3u8, text, TAV_HLS_PARSE_NONE, &error)) {
      printf ("fetch %d refused (code %d): %s\n", i - 1, error->code, error->message);
      continue;
    }
    printf ("fetch %d: %u segments from %" G_GINT64_FORMAT "\n", i - 1,
        tav_m3u8_get_n_segments (m3u8), tav_m3u8_get_media_sequence (m3u8));
    read_segments (m3u8);
    if (!tav_m3u8_is_live (m3u8)) {
      printf ("ended after %.3f s of media in the last list\n",
          tav_m3u8_get_duration (m3u8) / 1e9);
      break;
    }
    printf ("  reload in %.3f s\n", tav_m3u8_get_reload_delay (m3u8) / 1e9);
  }
  return 0;
}
