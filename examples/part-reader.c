/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Reads a low-latency live playlist part by part: each FILE is the text of
 * one blocking reload of URI, and the part reader hands out every part once,
 * going on from the parts of a segment to the segments they became.
 *
 *   part-reader URI FILE...
 *
 * The reload URI names the part the next request waits for. */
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

int
main (int argc, char **argv)
{
  if (argc < 3) {
    fprintf (stderr, "usage: %s URI FILE...\n", argv[0]);
    return 2;
  }
  g_autoptr (TavM3U8) m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, argv[1], NULL, "low-latency");

  for (int i = 2; i < argc; i++) {
    g_autoptr (GBytes) text = read_text (argv[i]);
    g_autoptr (GError) error = NULL;
    if (text == NULL) {
      fprintf (stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
    if (!tav_m3u8_refresh (m3u8, text, TAV_HLS_PARSE_NONE, &error)) {
      printf ("reload %d refused (code %d): %s\n", i - 1, error->code, error->message);
      continue;
    }
    printf ("reload %d\n", i - 1);

    gint64 msn;
    guint index;
    TavClockTime start;
    gboolean discontinuous;
    TavM3U8Part *part;
    while ((part = tav_m3u8_get_next_part (m3u8, &msn, &index, &start, &discontinuous))) {
      printf ("  part %" G_GINT64_FORMAT ".%u at %.3f s%s%s: %s\n", msn, index, start / 1e9,
          part->independent ? " (independent)" : "",
          discontinuous ? " (discontinuous)" : "", part->uri);
      tav_m3u8_part_unref (part);
      tav_m3u8_advance_part (m3u8);
    }

    g_autoptr (TavM3U8PreloadHint) hint =
        tav_m3u8_get_preload_hint (m3u8, TAV_M3U8_PRELOAD_HINT_PART);
    if (hint != NULL)
      printf ("  next part, asked for at once: %s\n", hint->uri);
    g_autofree gchar *next = tav_m3u8_get_reload_uri (m3u8, FALSE);
    printf ("  next reload: %s\n", next != NULL ? next : "none");
  }
  return 0;
}
