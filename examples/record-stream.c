/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Records a stream: every initialisation section and segment the client
 * hands out, in order, appended to OUTPUT (a stream of fMP4 or MPEG-TS that
 * plays as it is), with a line for each and a summary at the end.
 *
 *   record-stream URL OUTPUT
 *
 * URL is a master playlist (its highest variant is recorded) or a media
 * playlist; a live stream is recorded until it ends or stalls. */
#include <tavhls/client.h>
#include <stdio.h>

/* The longest wait for one chunk: generous, nothing here is timed. */
#define WAIT_US (60 * G_TIME_SPAN_SECOND)

int
main (int argc, char **argv)
{
  if (argc != 3) {
    fprintf (stderr, "usage: %s URL OUTPUT\n", argv[0]);
    return 2;
  }
  FILE *output = fopen (argv[2], "wb");
  if (output == NULL) {
    perror (argv[2]);
    return 1;
  }
  g_autoptr (TavHLSClient) client = tav_hls_client_new ();
  if (client == NULL) {
    fprintf (stderr, "the client could not be set up\n");
    fclose (output);
    return 1;
  }
  g_autoptr (TavHLSStream) stream = tav_hls_stream_new (client, argv[1],
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE);

  guint segments = 0;
  guint64 bytes = 0;
  TavClockTime duration = 0;
  int status = 0;
  for (;;) {
    g_autoptr (TavHLSChunk) chunk = NULL;
    g_autoptr (GError) error = NULL;
    if (!tav_hls_stream_next (stream, &chunk, WAIT_US, &error)) {
      if (error != NULL) {
        fprintf (stderr, "the stream failed: %s\n", error->message);
        status = 1;
      }
      break;
    }
    if (chunk->data == NULL) {
      /* An event: a lost segment, a retried transfer.  Its message names
       * the URL, so it goes to the error output. */
      printf ("%s %" G_GINT64_FORMAT "\n", tav_hls_chunk_kind_get_name (chunk->kind),
          chunk->sequence);
      fprintf (stderr, "%s\n", chunk->message != NULL ? chunk->message : "");
      continue;
    }
    gsize size = 0;
    const void *data = g_bytes_get_data (chunk->data, &size);
    if (size > 0 && fwrite (data, 1, size, output) != size) {
      perror (argv[2]);
      status = 1;
      break;
    }
    bytes += size;
    if (chunk->kind == TAV_HLS_CHUNK_INIT_SECTION) {
      printf ("init-section: %" G_GSIZE_FORMAT " bytes\n", size);
    } else {
      printf ("%s %" G_GINT64_FORMAT ": %" G_GSIZE_FORMAT " bytes, %.3f s\n",
          tav_hls_chunk_kind_get_name (chunk->kind), chunk->sequence, size,
          chunk->duration / 1e9);
      segments++;
      duration += chunk->duration;
    }
  }
  if (fclose (output) != 0) {
    perror (argv[2]);
    status = 1;
  }
  printf ("recorded %u segments: %" G_GUINT64_FORMAT " bytes, %.3f s\n", segments, bytes,
      duration / 1e9);
  return status;
}
