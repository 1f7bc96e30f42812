/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Loads the first text of a stream, lists its variants and chooses the one
 * for a bitrate, as a player does before its first download.
 *
 *   select-variant FILE URI BITS
 *
 * FILE holds the text as the server sent it for URI, which resolves the
 * relative URIs in it. */
#include <m3u8.h>
#include <stdio.h>
#include <stdlib.h>

int
main (int argc, char **argv)
{
  if (argc != 4) {
    fprintf (stderr, "usage: %s FILE URI BITS\n", argv[0]);
    return 2;
  }

  g_autoptr (GError) error = NULL;
  gchar *text = NULL;
  gsize length = 0;
  if (!g_file_get_contents (argv[1], &text, &length, &error)) {
    fprintf (stderr, "%s\n", error->message);
    return 2;
  }
  g_autoptr (GBytes) bytes = g_bytes_new_take (text, length);

  /* Whichever kind the text is: a media playlist comes back as a master
   * playlist of one variant. */
  g_autoptr (TavHLSMasterPlaylist) master =
      tav_hls_master_playlist_load (bytes, argv[2], TAV_HLS_PARSE_NONE, &error);
  if (master == NULL) {
    printf ("refused (%s, code %d): %s\n", g_quark_to_string (error->domain),
        error->code, error->message);
    return 1;
  }

  g_autoptr (GPtrArray) variants = tav_hls_master_playlist_get_variants (master);
  for (guint i = 0; i < variants->len; i++) {
    TavHLSVariantStream *variant = g_ptr_array_index (variants, i);
    printf ("%9d b/s %5dx%-5d %s\n", variant->bandwidth, variant->width,
        variant->height, variant->uri);
  }

  guint bits = (guint) strtoul (argv[3], NULL, 10);
  /* The highest variant at or below the bitrate, else the lowest. */
  TavHLSVariantStream *chosen =
      tav_hls_master_playlist_get_variant_for_bitrate (master, NULL, bits);
  printf ("for %u b/s: %s\n", bits, chosen != NULL ? chosen->uri : "nothing");
  return 0;
}
