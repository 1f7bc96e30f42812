/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Edits a master playlist and writes it for another place: a packager that
 * measured its variants gives each one without AVERAGE-BANDWIDTH the
 * average it measured (here nine tenths of the peak), and serves the
 * playlist under a new name, relative to which the URIs are written.
 *
 *   write-master FILE URI NEW-URI */
#include <m3u8.h>
#include <stdio.h>

int
main (int argc, char **argv)
{
  if (argc != 4) {
    fprintf (stderr, "usage: %s FILE URI NEW-URI\n", argv[0]);
    return 2;
  }
  g_autoptr (GError) error = NULL;
  gchar *contents = NULL;
  gsize length = 0;
  if (!g_file_get_contents (argv[1], &contents, &length, &error)) {
    fprintf (stderr, "%s\n", error->message);
    return 2;
  }
  g_autoptr (GBytes) text = g_bytes_new_take (contents, length);
  g_autoptr (TavHLSMasterPlaylist) master =
      tav_hls_master_playlist_load (text, argv[2], TAV_HLS_PARSE_NONE, &error);
  if (master == NULL) {
    printf ("refused (code %d): %s\n", error->code, error->message);
    return 1;
  }

  /* A master playlist is not shared with a refreshing thread, so its
   * records may be edited in place before it is written. */
  g_autoptr (GPtrArray) variants = tav_hls_master_playlist_get_variants (master);
  for (guint i = 0; i < variants->len; i++) {
    TavHLSVariantStream *variant = g_ptr_array_index (variants, i);
    if (variant->average_bandwidth == 0) {
      variant->average_bandwidth = variant->peak_bandwidth / 10 * 9;
      /* What variant selection reads: the average wherever there is one,
       * as the parser sets it. */
      variant->bandwidth = (gint) variant->average_bandwidth;
    }
  }

  g_autoptr (GBytes) written = tav_hls_master_playlist_write_bytes (master, argv[3], &error);
  if (written == NULL) {
    printf ("not written (code %d): %s\n", error->code, error->message);
    return 1;
  }
  gsize size = 0;
  const gchar *data = g_bytes_get_data (written, &size);
  fwrite (data, 1, size, stdout);
  return 0;
}
