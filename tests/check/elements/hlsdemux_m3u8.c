/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The hlsdemux_m3u8 suite: fixed playlists fed to the parser and the
 * model it builds compared with fixed values.
 *
 * Every check sits on one line of its own: its report names that line,
 * and its message is made from the source text of the two expressions,
 * so expected URIs are written out whole inside the checks. */
#include <m3u8.h>
#include <tav/check.h>

/* ---- Fixtures -------------------------------------------------------------
 * Hosts by role: media segments on http://media.example.com, secure segments
 * and keys on https://secure.example.com, variants on
 * http://variants.example.com; loads resolve against the base host. */

static const gchar FIXTURE_BASE_URI[] = "http://base.example.com/test.m3u8";

/* Four ten-second segments, 40 seconds in total, closed by EXT-X-ENDLIST, which is what makes the
   playlist on-demand. The blank after #EXTM3U is deliberate input: the header has to be accepted
   with it. The last line has no newline, so a tag that ends with the text is covered too. Several
   cases take counts, durations and titles from here, so a change of one entry changes their
   expected values. */
static const gchar FIXTURE_ON_DEMAND[] =
    "#EXTM3U \n"
    "#EXT-X-TARGETDURATION:10\n"
    "#EXTINF:10,Test\n"
    "http://media.example.com/001.ts\n"
    "#EXTINF:10,Test\n"
    "http://media.example.com/002.ts\n"
    "#EXTINF:10,Test\n"
    "http://media.example.com/003.ts\n"
    "#EXTINF:10,Test\n"
    "http://media.example.com/004.ts\n"
    "#EXT-X-ENDLIST";

/* The same entries as FIXTURE_ON_DEMAND, so both go through check_on_demand_playlist with the same
   expected values. A carriage return left at the end of a URI would fail the string comparisons
   there. */
static const gchar FIXTURE_ON_DEMAND_CRLF[] =
    "#EXTM3U \r\n"
    "#EXT-X-TARGETDURATION:10\r\n"
    "#EXTINF:10,Test\r\n"
    "http://media.example.com/001.ts\r\n"
    "#EXTINF:10,Test\r\n"
    "http://media.example.com/002.ts\r\n"
    "#EXTINF:10,Test\r\n"
    "http://media.example.com/003.ts\r\n"
    "#EXTINF:10,Test\r\n"
    "http://media.example.com/004.ts\r\n"
    "#EXT-X-ENDLIST";

/* Blank right after the header, none before the first EXTINF, and the
 * first title "Testr": no check reads the titles of this one. */
static const gchar FIXTURE_ON_DEMAND_BLANK_LINES[] =
    "#EXTM3U \n"
    "\n"
    "#EXT-X-TARGETDURATION:10\n"
    "#EXTINF:10,Testr\n"
    "\n"
    "http://media.example.com/001.ts\n"
    "\n"
    "#EXTINF:10,Test\n"
    "\n"
    "http://media.example.com/002.ts\n"
    "\n"
    "#EXTINF:10,Test\n"
    "\n"
    "http://media.example.com/003.ts\n"
    "\n"
    "#EXTINF:10,Test\n"
    "\n"
    "http://media.example.com/004.ts\n"
    "\n"
    "#EXT-X-ENDLIST";

/* A blank line here is a lone carriage return, so it is empty only once the line ending has been
   removed whole. Blank lines also stand between an EXTINF and its URI, so the duration read from
   the tag has to outlast them. */
static const gchar FIXTURE_ON_DEMAND_CRLF_BLANK_LINES[] =
    "#EXTM3U \r\n"
    "#EXT-X-TARGETDURATION:10\r\n"
    "\r\n"
    "#EXTINF:10,Test\r\n"
    "\r\n"
    "http://media.example.com/001.ts\r\n"
    "\r\n"
    "#EXTINF:10,Test\r\n"
    "\r\n"
    "http://media.example.com/002.ts\r\n"
    "\r\n"
    "#EXTINF:10,Test\r\n"
    "\r\n"
    "http://media.example.com/003.ts\r\n"
    "\r\n"
    "#EXTINF:10,Test\r\n"
    "\r\n"
    "http://media.example.com/004.ts\r\n"
    "\r\n"
    "#EXT-X-ENDLIST";

/* Live because no EXT-X-ENDLIST closes it. The first segment takes the number 2680 and the others
   count on from it to 2683. Nothing follows the comma of EXTINF, so the titles are empty. The text
   ends without a newline, and test_update_playlist relies on that when it joins one more segment
   to it with a newline of its own. */
static const gchar FIXTURE_LIVE[] =
    "#EXTM3U\n"
    "#EXT-X-TARGETDURATION:8\n"
    "#EXT-X-MEDIA-SEQUENCE:2680\n"
    "\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence2680.ts\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence2681.ts\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence2682.ts\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence2683.ts";

/* Every number lies beyond those of FIXTURE_LIVE. */
static const gchar FIXTURE_LIVE_ROTATED[] =
    "#EXTM3U\n"
    "#EXT-X-TARGETDURATION:8\n"
    "#EXT-X-MEDIA-SEQUENCE:3001\n"
    "\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence3001.ts\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence3002.ts\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence3003.ts\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence3004.ts";

/* Durations with two to four decimals, on both sides of ten seconds, so that rounding to whole
   seconds would show in the checks. EXT-X-ENDLIST matters as well: it lets the seek range reach
   the end of the last segment. */
static const gchar FIXTURE_FRACTIONAL_DURATIONS[] =
    "#EXTM3U \n"
    "#EXT-X-TARGETDURATION:10\n"
    "#EXTINF:10.321,Test\n"
    "http://media.example.com/001.ts\n"
    "#EXTINF:9.6789,Test\n"
    "http://media.example.com/002.ts\n"
    "#EXTINF:10.2344,Test\n"
    "http://media.example.com/003.ts\n"
    "#EXTINF:9.92,Test\n"
    "http://media.example.com/004.ts\n"
    "#EXT-X-ENDLIST";

/* The form is length@offset. The first range covers bytes 100 to 1099 and the second starts at
   1000, so the expected 1000 can come only from the written offset, not from where the range
   before ends. All four segments share one URI and differ by range and sequence number. */
static const gchar FIXTURE_BYTE_RANGES[] =
    "#EXTM3U \n"
    "#EXT-X-TARGETDURATION:40\n"
    "#EXTINF:10,Test\n"
    "#EXT-X-BYTERANGE:1000@100\n"
    "http://media.example.com/all.ts\n"
    "#EXTINF:10,Test\n"
    "#EXT-X-BYTERANGE:1000@1000\n"
    "http://media.example.com/all.ts\n"
    "#EXTINF:10,Test\n"
    "#EXT-X-BYTERANGE:1000@2000\n"
    "http://media.example.com/all.ts\n"
    "#EXTINF:10,Test\n"
    "#EXT-X-BYTERANGE:1000@3000\n"
    "http://media.example.com/all.ts\n"
    "#EXT-X-ENDLIST";

/* Lengths without offsets: each range starts where the one before ends. */
static const gchar FIXTURE_BYTE_RANGE_LENGTHS[] =
    "#EXTM3U \n"
    "#EXT-X-TARGETDURATION:40\n"
    "#EXTINF:10,Test\n"
    "#EXT-X-BYTERANGE:1000\n"
    "http://media.example.com/all.ts\n"
    "#EXTINF:10,Test\n"
    "#EXT-X-BYTERANGE:1000\n"
    "http://media.example.com/all.ts\n"
    "#EXTINF:10,Test\n"
    "#EXT-X-BYTERANGE:1000\n"
    "http://media.example.com/all.ts\n"
    "#EXTINF:10,Test\n"
    "#EXT-X-BYTERANGE:1000\n"
    "http://media.example.com/all.ts\n"
    "#EXT-X-ENDLIST";

/* A key tag applies to the segments after it until the next key tag. By index: segment 0 comes
   before any key, 1 follows METHOD=NONE, 2 has a key without IV, 3 has a key with IV, and 4 has no
   tag of its own and takes over what applied to 3. The second AES-128 tag is written as two
   adjacent literals that form one playlist line, so there must be no newline between them. */
static const gchar FIXTURE_ENCRYPTION[] =
    "#EXTM3U \n"
    "#EXT-X-TARGETDURATION:10\n"
    "#EXTINF:10,Test\n"
    "http://media.example.com/mid/video-only-001.ts\n"
    "#EXT-X-KEY:METHOD=NONE\n"
    "#EXTINF:10,Test\n"
    "http://media.example.com/mid/video-only-002.ts\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"https://secure.example.com/key.bin\"\n"
    "#EXTINF:10,Test\n"
    "http://media.example.com/mid/video-only-003.ts\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"https://secure.example.com/key2.bin\","
    "IV=0x3C5A7E91B2D4F6081A3C5E7092B4D6F8\n"
    "#EXTINF:10,Test\n"
    "http://media.example.com/mid/video-only-004.ts\n"
    "#EXTINF:10,Test\n"
    "http://media.example.com/mid/video-only-005.ts\n"
    "#EXT-X-ENDLIST";

/* The first EXT-X-MAP covers two segments and the second covers the third, which gives
   test_map_tag both a shared and an unshared record. The byte range appears in two forms: quoted
   as an attribute of EXT-X-MAP, and bare after EXT-X-BYTERANGE. */
static const gchar FIXTURE_MAP[] =
    "#EXTM3U \n"
    "#EXT-X-VERSION:7\n"
    "#EXT-X-MAP:URI=\"init1.mp4\",BYTERANGE=\"50@50\"\n"
    "#EXTINF:6.00000,\n"
    "#EXT-X-BYTERANGE:100@50\n"
    "main.mp4\n"
    "#EXTINF:6.00000,\n"
    "#EXT-X-BYTERANGE:100@150\n"
    "main.mp4\n"
    "#EXT-X-MAP:URI=\"init2.mp4\"\n"
    "#EXTINF:6.00000,\n"
    "#EXT-X-BYTERANGE:100@300\n"
    "main.mp4\n"
    "#EXT-X-ENDLIST";

/* The lowest bandwidth comes last in the text. That way the sorted list differs from the text
   order, and the default variant, 128000, differs from the lowest, 65000. Putting the variants in
   ascending order would make those checks pass without any sorting. */
static const gchar FIXTURE_VARIANTS[] =
    "#EXTM3U \n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000\n"
    "http://variants.example.com/low.m3u8\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=256000\n"
    "http://variants.example.com/mid.m3u8\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=768000\n"
    "http://variants.example.com/hi.m3u8\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=65000,CODECS=\"mp4a.40.5\"\n"
    "http://variants.example.com/audio-only.m3u8";

/* FIXTURE_VARIANTS with a carriage return after each bandwidth, after the closing quote of CODECS
   and after the URIs, so both numbers and strings are read right up against the line ending. */
static const gchar FIXTURE_VARIANTS_CRLF[] =
    "#EXTM3U \r\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000\r\n"
    "http://variants.example.com/low.m3u8\r\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=256000\r\n"
    "http://variants.example.com/mid.m3u8\r\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=768000\r\n"
    "http://variants.example.com/hi.m3u8\r\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=65000,CODECS=\"mp4a.40.5\"\r\n"
    "http://variants.example.com/audio-only.m3u8";

/* A blank line between EXT-X-STREAM-INF and its URI must not end the pending variant. In
   FIXTURE_VARIANT_MISSING_URI the blank line is followed by another tag instead, and there the
   variant is lost. */
static const gchar FIXTURE_VARIANTS_BLANK_LINES[] =
    "#EXTM3U \n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000\n"
    "\n"
    "http://variants.example.com/low.m3u8\n"
    "\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=256000\n"
    "\n"
    "http://variants.example.com/mid.m3u8\n"
    "\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=768000\n"
    "\n"
    "http://variants.example.com/hi.m3u8\n"
    "\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=65000,CODECS=\"mp4a.40.5\"\n"
    "\n"
    "http://variants.example.com/audio-only.m3u8";

/* Both variations at once: the blank lines are lone carriage returns, and they must neither be
   taken for a URI nor end the pending variant. */
static const gchar FIXTURE_VARIANTS_CRLF_BLANK_LINES[] =
    "#EXTM3U \r\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000\r\n"
    "\r\n"
    "http://variants.example.com/low.m3u8\r\n"
    "\r\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=256000\r\n"
    "\r\n"
    "http://variants.example.com/mid.m3u8\r\n"
    "\r\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=768000\r\n"
    "\r\n"
    "http://variants.example.com/hi.m3u8\r\n"
    "\r\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=65000,CODECS=\"mp4a.40.5\"\r\n"
    "\r\n"
    "http://variants.example.com/audio-only.m3u8";

/* The 256000 variant has no URI line: a blank line, then the next tag. */
static const gchar FIXTURE_VARIANT_MISSING_URI[] =
    "#EXTM3U \n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000\n"
    "http://variants.example.com/low.m3u8\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=256000\n"
    "\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=768000\n"
    "http://variants.example.com/hi.m3u8\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=65000,CODECS=\"mp4a.40.5\"\n"
    "http://variants.example.com/audio-only.m3u8";

/* Blanks after the attribute commas and a comma inside the quoted CODECS. */
static const gchar FIXTURE_STREAM_INF[] =
    "#EXTM3U \n"
    "#EXT-X-VERSION:4\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1, BANDWIDTH=1251135, "
    "CODECS=\"avc1.42001f, mp4a.40.2\", RESOLUTION=640x352\n"
    "media.m3u8\n";

/* The URI is relative and its query contains a slash, so resolving it has to tell the slash of the
   path from the one in the query. The slash and star sit inside a string literal and so do not
   open a C comment. */
static const gchar FIXTURE_SLASH_QUERY[] =
    "#EXTM3U \n"
    "#EXT-X-VERSION:4\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1, BANDWIDTH=1251135, "
    "CODECS=\"avc1.42001f, mp4a.40.2\", RESOLUTION=640x352\n"
    "1251/media.m3u8?acl=/*1054559_h264_1500k.mp4\n";

/* The blank stands before the U instead of after it, so the text does not begin with #EXTM3U and
   is no playlist at all. */
static const gchar FIXTURE_INVALID[] = "#EXTM3 UINVALID";

/* ---- Shared bodies ---------------------------------------------------- */

/* The parser takes ownership of what it is given, so it gets a copy and
 * the fixture stays untouched. */
static TavHLSMasterPlaylist *
load_playlist (const gchar * data)
{
  /* The caller receives the reference and gives it back with tav_hls_master_playlist_unref. */
  TavHLSMasterPlaylist *master;

  /* With a base URI, a relative entry such as 1251/media.m3u8 becomes absolute, while entries that
     are already absolute stay as written. */
  master = tav_hls_master_playlist_new_from_data (g_strdup (data), FIXTURE_BASE_URI);
  /* A failed check does not return, so callers may use the result without testing it for NULL. The
     report then names this line, and the name of the case tells which fixture was being loaded. */
  fail_unless (master != NULL);

  return master;
}

/* Four cases share this body, one for each combination of line ending and blank lines. The
   expected values are the same for all of them, because those differences must leave no trace in
   the model. */
static void
check_on_demand_playlist (const gchar * data)
{
  TavHLSMasterPlaylist *master;
  TavM3U8 *pl;
  TavM3U8MediaFile *file;

  /* The text is a media playlist, yet the loader returns a master playlist around it, and the
     segments are reached through its default variant. */
  master = load_playlist (data);
  /* A borrowed pointer: no reference is taken, so pl and the files read from it may be used only
     until the master is released at the end. */
  pl = master->default_variant->m3u8;

  /* An on-demand playlist without EXT-X-MEDIA-SEQUENCE counts from 0. */
  assert_equals_int (pl->sequence, 0);
  assert_equals_int (tav_m3u8_is_live (pl), FALSE);
  /* The count comes before any look at the entries. A blank line taken for a URI, or a segment
     lost at one, would change it. */
  assert_equals_int (g_list_length (pl->files), 4);

  file = g_list_first (pl->files)->data;
  assert_equals_string (file->uri, "http://media.example.com/001.ts");
  assert_equals_int (file->sequence, 0);

  file = g_list_last (pl->files)->data;
  assert_equals_string (file->uri, "http://media.example.com/004.ts");
  /* The number follows from the position: the first segment is 0, so the fourth is 0 + 3. */
  assert_equals_int (file->sequence, 3);

  tav_hls_master_playlist_unref (master);
}

/* Without a base URI every variant URI stays as the text writes it. */
static void
do_test_load_main_playlist_variant (const gchar * data)
{
  TavHLSMasterPlaylist *master;
  TavHLSVariantStream *stream;

  master = tav_hls_master_playlist_new_from_data (g_strdup (data), NULL);
  fail_unless (master != NULL);

  /* Checked before the look-ups by index, since g_list_nth_data returns NULL beyond the end of the
     list and the pointer is used at once. */
  assert_equals_int (g_list_length (master->variants), 4);

  /* Sorted by bandwidth, whatever the order of the text. */
  stream = g_list_nth_data (master->variants, 0);
  /* The entry at index 0 is the last one in the text. */
  assert_equals_int (stream->bandwidth, 65000);
  assert_equals_int (stream->program_id, 1);
  assert_equals_string (stream->uri, "http://variants.example.com/audio-only.m3u8");
  /* The quotes around the attribute value are not part of the stored string. */
  assert_equals_string (stream->codecs, "mp4a.40.5");

  stream = g_list_nth_data (master->variants, 1);
  assert_equals_int (stream->bandwidth, 128000);
  assert_equals_int (stream->program_id, 1);
  assert_equals_string (stream->uri, "http://variants.example.com/low.m3u8");

  stream = g_list_nth_data (master->variants, 2);
  assert_equals_int (stream->bandwidth, 256000);
  assert_equals_int (stream->program_id, 1);
  assert_equals_string (stream->uri, "http://variants.example.com/mid.m3u8");

  stream = g_list_nth_data (master->variants, 3);
  assert_equals_int (stream->bandwidth, 768000);
  assert_equals_int (stream->program_id, 1);
  assert_equals_string (stream->uri, "http://variants.example.com/hi.m3u8");

  /* The default is the first variant of the text, not the lowest. */
  assert_equals_int (master->default_variant != NULL, TRUE);
  /* 128000 stands at index 1 of the sorted list, so sorting must not change which variant is the
     default. */
  assert_equals_int (master->default_variant->bandwidth, 128000);

  tav_hls_master_playlist_unref (master);
}

/* ---- Master playlists ------------------------------------------------- */

TAV_START_TEST (test_load_main_playlist_invalid)
{
  TavHLSMasterPlaylist *master;

  master = tav_hls_master_playlist_new_from_data (g_strdup (FIXTURE_INVALID), NULL);
  /* A text without the header gives NULL and not an empty master, so there is nothing to release
     here. */
  fail_unless (master == NULL);
}
TAV_END_TEST

/* A plain media playlist becomes a simple master playlist. */
TAV_START_TEST (test_load_main_playlist_rendition)
{
  TavHLSMasterPlaylist *master;
  TavHLSVariantStream *variant;

  master = load_playlist (FIXTURE_ON_DEMAND);
  variant = master->default_variant;

  assert_equals_int (g_list_length (variant->m3u8->files), 4);
  /* The fixture has no EXT-X-VERSION tag, and the version then stays 0. */
  assert_equals_int (master->version, 0);

  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

TAV_START_TEST (test_load_main_playlist_variant)
{
  do_test_load_main_playlist_variant (FIXTURE_VARIANTS);
}
TAV_END_TEST

/* A variant without URI is dropped; the others stay. */
TAV_START_TEST (test_load_main_playlist_variant_with_missing_uri)
{
  TavHLSMasterPlaylist *master;

  master = load_playlist (FIXTURE_VARIANT_MISSING_URI);
  /* Four EXT-X-STREAM-INF tags are in the text. The one for 256000 meets the next tag before any
     URI, which leaves 128000, 768000 and 65000. */
  assert_equals_int (g_list_length (master->variants), 3);

  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

TAV_START_TEST (test_load_windows_line_endings_variant_playlist)
{
  /* The expected values are those of the fixture with plain newlines, so a carriage return kept in
     a URI or in the codecs would fail here. */
  do_test_load_main_playlist_variant (FIXTURE_VARIANTS_CRLF);
}
TAV_END_TEST

TAV_START_TEST (test_load_main_playlist_with_empty_lines)
{
  do_test_load_main_playlist_variant (FIXTURE_VARIANTS_BLANK_LINES);
}
TAV_END_TEST

TAV_START_TEST (test_load_windows_main_playlist_with_empty_lines)
{
  /* Sorting, default and URIs must come out as they do for the text without blank lines. */
  do_test_load_main_playlist_variant (FIXTURE_VARIANTS_CRLF_BLANK_LINES);
}
TAV_END_TEST

/* ---- On-demand playlists ---------------------------------------------- */

TAV_START_TEST (test_on_demand_playlist)
{
  check_on_demand_playlist (FIXTURE_ON_DEMAND);
}
TAV_END_TEST

TAV_START_TEST (test_windows_line_endings_playlist)
{
  check_on_demand_playlist (FIXTURE_ON_DEMAND_CRLF);
}
TAV_END_TEST

TAV_START_TEST (test_windows_empty_lines_playlist)
{
  /* Here the EXTINF of a segment and its URI are separated by a line that holds nothing but its
     line ending. */
  check_on_demand_playlist (FIXTURE_ON_DEMAND_CRLF_BLANK_LINES);
}
TAV_END_TEST

TAV_START_TEST (test_empty_lines_playlist)
{
  check_on_demand_playlist (FIXTURE_ON_DEMAND_BLANK_LINES);
}
TAV_END_TEST

/* ---- Live playlists --------------------------------------------------- */

TAV_START_TEST (test_live_playlist)
{
  TavHLSMasterPlaylist *master;
  TavM3U8 *pl;
  TavM3U8MediaFile *file;
  /* Neither start value is an expected result, so a call that reported success without filling in
     both would fail the checks below. */
  gint64 start = -1, stop = -1;

  master = load_playlist (FIXTURE_LIVE);
  pl = master->default_variant->m3u8;

  assert_equals_int (tav_m3u8_is_live (pl), TRUE);
  /* Taken from EXT-X-MEDIA-SEQUENCE, whereas an on-demand text without that tag starts at 0. */
  assert_equals_int (pl->sequence, 2680);
  assert_equals_int (g_list_length (pl->files), 4);

  file = g_list_first (pl->files)->data;
  assert_equals_string (file->uri, "https://secure.example.com/fileSequence2680.ts");
  assert_equals_int (file->sequence, 2680);

  file = g_list_last (pl->files)->data;
  assert_equals_string (file->uri, "https://secure.example.com/fileSequence2683.ts");
  /* 2680 from the tag plus the position 3. */
  assert_equals_int (file->sequence, 2683);

  /* The last three segments are held back from the live edge. */
  fail_unless (tav_m3u8_get_seek_range (pl, &start, &stop));
  assert_equals_int64 (start, 0);
  /* Four segments of 8 seconds make 32. The three that are held back take 24, which leaves 8. The
     division is done in floating point because stop counts clock units, not seconds. */
  assert_equals_float (stop / (double) TAV_SECOND, 8.0);

  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

/* A refresh whose numbers all lie beyond the old ones: the next forward
 * step lands on the first new segment. */
TAV_START_TEST (test_live_playlist_rotated)
{
  TavHLSMasterPlaylist *master;
  TavM3U8 *pl;
  TavM3U8MediaFile *file;
  gboolean ret;

  master = load_playlist (FIXTURE_LIVE);
  pl = master->default_variant->m3u8;

  assert_equals_int (pl->sequence, 2680);
  file = g_list_first (pl->files)->data;
  assert_equals_int (file->sequence, 2680);

  /* The update takes over the text just as the loader does, hence the copy. */
  ret = tav_m3u8_update (pl, g_strdup (FIXTURE_LIVE_ROTATED));
  /* A gap in the numbers, here from 2683 to 3001, is a valid refresh and not an error. */
  assert_equals_int (ret, TRUE);

  /* The three values the call can hand out are not needed here, and NULL is passed for them. The
     position is checked after this step because the step is what has to bring it to the new
     segments. */
  file = tav_m3u8_get_next_fragment (pl, TRUE, NULL, NULL, NULL);
  fail_unless (file != NULL);
  /* This file came with a reference of its own that has to be dropped, unlike the files read
     straight from pl->files, which belong to the list. */
  tav_m3u8_media_file_unref (file);

  /* The old position 2680 and its successors no longer exist in the new text, so 3001 is the
     nearest number ahead. */
  assert_equals_int (pl->sequence, 3001);
  file = g_list_first (pl->files)->data;
  assert_equals_int (file->sequence, 3001);

  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

/* ---- Timing ----------------------------------------------------------- */

TAV_START_TEST (test_playlist_with_doubles_duration)
{
  TavHLSMasterPlaylist *master;
  TavM3U8 *pl;
  TavM3U8MediaFile *file;
  gint64 start = -1, stop = -1;

  master = load_playlist (FIXTURE_FRACTIONAL_DURATIONS);
  pl = master->default_variant->m3u8;

  file = g_list_nth_data (pl->files, 0);
  /* Converting TAV_SECOND to double keeps the fraction. An integer division would turn 10.321 into
     10. */
  assert_equals_float (file->duration / (double) TAV_SECOND, 10.321);
  file = g_list_nth_data (pl->files, 1);
  assert_equals_float (file->duration / (double) TAV_SECOND, 9.6789);
  file = g_list_nth_data (pl->files, 2);
  assert_equals_float (file->duration / (double) TAV_SECOND, 10.2344);
  file = g_list_nth_data (pl->files, 3);
  assert_equals_float (file->duration / (double) TAV_SECOND, 9.92);

  fail_unless (tav_m3u8_get_seek_range (pl, &start, &stop));
  assert_equals_int64 (start, 0);
  /* The sum is 40.1543 seconds. The playlist is closed, so no segments are held back from the end
     as they are in test_live_playlist. */
  assert_equals_float (stop / (double) TAV_SECOND, 10.321 + 9.6789 + 10.2344 + 9.92);

  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

/* ---- Segment attributes ----------------------------------------------- */

TAV_START_TEST (test_playlist_with_encryption)
{
  TavHLSMasterPlaylist *master;
  TavM3U8 *pl;
  TavM3U8MediaFile *file;
  /* The IV attribute of the second key. */
  const guint8 iv1[16] = {
    0x3C, 0x5A, 0x7E, 0x91, 0xB2, 0xD4, 0xF6, 0x08,
    0x1A, 0x3C, 0x5E, 0x70, 0x92, 0xB4, 0xD6, 0xF8
  };
  /* Without IV attribute: the media sequence number 2, big-endian. */
  const guint8 iv2[16] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 2
  };

  master = load_playlist (FIXTURE_ENCRYPTION);
  pl = master->default_variant->m3u8;

  assert_equals_int (g_list_length (pl->files), 5);

  file = g_list_nth_data (pl->files, 0);
  /* No EXT-X-KEY has been read yet at this segment. */
  fail_unless (file->key == NULL);

  file = g_list_nth_data (pl->files, 1);
  /* METHOD=NONE is stored the same way as no key at all: as a null key. */
  fail_unless (file->key == NULL);

  file = g_list_nth_data (pl->files, 2);
  fail_unless (file->key != NULL);
  assert_equals_string (file->key, "https://secure.example.com/key.bin");
  /* The tag has no IV attribute, so the IV is made from the segment's number. The playlist has no
     EXT-X-MEDIA-SEQUENCE and counts from 0, which makes the third segment number 2. The comparison
     is by bytes, so it also fixes the byte order. */
  fail_unless (memcmp (&file->iv, iv2, 16) == 0);

  file = g_list_nth_data (pl->files, 3);
  fail_unless (file->key != NULL);
  assert_equals_string (file->key, "https://secure.example.com/key2.bin");
  fail_unless (memcmp (&file->iv, iv1, 16) == 0);

  /* Key and IV of the last EXT-X-KEY still apply. */
  file = g_list_nth_data (pl->files, 4);
  fail_unless (file->key != NULL);
  assert_equals_string (file->key, "https://secure.example.com/key2.bin");
  /* A written IV is used unchanged for the segments that follow. It neither counts up nor gives
     way to the segment number, which would be 4 here. */
  fail_unless (memcmp (&file->iv, iv1, 16) == 0);

  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

/* ---- Refreshes -------------------------------------------------------- */

TAV_START_TEST (test_update_invalid_playlist)
{
  TavHLSMasterPlaylist *master;
  TavM3U8 *pl;
  gboolean ret;

  master = load_playlist (FIXTURE_ON_DEMAND);
  pl = master->default_variant->m3u8;
  assert_equals_int (g_list_length (pl->files), 4);

  /* The text lacks the #EXTM3U header, which is enough for the update to refuse it. */
  ret = tav_m3u8_update (pl, g_strdup ("#INVALID"));
  assert_equals_int (ret, FALSE);

  /* After a refused update the master is still released in the usual way. */
  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

TAV_START_TEST (test_update_playlist)
{
  TavHLSMasterPlaylist *master;
  TavM3U8 *pl;
  gchar *live_pl;
  gboolean ret;

  /* The very text the playlist was loaded from. */
  master = load_playlist (FIXTURE_ON_DEMAND);
  pl = master->default_variant->m3u8;
  assert_equals_int (g_list_length (pl->files), 4);

  /* An unchanged text counts as success, as happens when a client polls faster than the server
     adds segments. */
  ret = tav_m3u8_update (pl, g_strdup (FIXTURE_ON_DEMAND));
  assert_equals_int (ret, TRUE);
  /* The new entries take the place of the old ones. If they were added to them, there would be 8. */
  assert_equals_int (g_list_length (pl->files), 4);

  tav_hls_master_playlist_unref (master);

  /* A live playlist grown by one segment that repeats an earlier URI,
   * then shrunk back to its first text. */
  master = load_playlist (FIXTURE_LIVE);
  pl = master->default_variant->m3u8;
  assert_equals_int (g_list_length (pl->files), 4);

  /* The fixture ends without a newline, so the format supplies the one before the added tag. That
     tag has neither comma nor title, and the segment still has to be accepted. */
  live_pl = g_strdup_printf ("%s\n%s\n%s", FIXTURE_LIVE, "#EXTINF:8",
      "https://secure.example.com/fileSequence2683.ts");
  /* This string was allocated just above, so it is handed over without a further copy and is not
     freed here. */
  ret = tav_m3u8_update (pl, live_pl);
  assert_equals_int (ret, TRUE);
  /* The repeated URI still counts as a segment of its own, because entries are not merged by URI. */
  assert_equals_int (g_list_length (pl->files), 5);

  ret = tav_m3u8_update (pl, g_strdup (FIXTURE_LIVE));
  assert_equals_int (ret, TRUE);
  /* The list follows the new text even when that text is shorter than the one before, so the added
     fifth segment is gone. */
  assert_equals_int (g_list_length (pl->files), 4);

  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

TAV_START_TEST (test_playlist_media_files)
{
  TavHLSMasterPlaylist *master;
  TavM3U8 *pl;
  TavM3U8MediaFile *file;

  master = load_playlist (FIXTURE_ON_DEMAND);
  pl = master->default_variant->m3u8;

  assert_equals_int (g_list_length (pl->files), 4);

  file = g_list_first (pl->files)->data;
  assert_equals_string (file->uri, "http://media.example.com/001.ts");
  assert_equals_int (file->sequence, 0);
  /* Durations are kept in clock units, so the 10 of the EXTINF tag is scaled by TAV_SECOND. */
  assert_equals_float (file->duration, 10 * (double) TAV_SECOND);
  /* No byte range: the whole resource. */
  assert_equals_int (file->offset, 0);
  /* A size of -1 stands for no given length, which keeps it apart from a range of 0 bytes. */
  assert_equals_int (file->size, -1);
  /* The title is the text after the comma of EXTINF, without the line ending. */
  assert_equals_string (file->title, "Test");

  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

TAV_START_TEST (test_playlist_byte_range_media_files)
{
  TavHLSMasterPlaylist *master;
  TavM3U8 *pl;
  TavM3U8MediaFile *file;

  master = load_playlist (FIXTURE_BYTE_RANGES);
  pl = master->default_variant->m3u8;

  assert_equals_int (g_list_length (pl->files), 4);

  file = g_list_first (pl->files)->data;
  assert_equals_string (file->uri, "http://media.example.com/all.ts");
  assert_equals_int (file->sequence, 0);
  assert_equals_float (file->duration, 10 * (double) TAV_SECOND);
  assert_equals_int (file->offset, 100);
  assert_equals_int (file->size, 1000);

  file = g_list_last (pl->files)->data;
  assert_equals_string (file->uri, "http://media.example.com/all.ts");
  /* The URI is the same for all four segments, so the number is what shows that this is the last
     of them. */
  assert_equals_int (file->sequence, 3);
  assert_equals_float (file->duration, 10 * (double) TAV_SECOND);
  assert_equals_int (file->offset, 3000);
  assert_equals_int (file->size, 1000);

  tav_hls_master_playlist_unref (master);

  /* Without offsets each range continues where the one before ends. */
  master = load_playlist (FIXTURE_BYTE_RANGE_LENGTHS);
  pl = master->default_variant->m3u8;

  assert_equals_int (g_list_length (pl->files), 4);

  file = g_list_first (pl->files)->data;
  assert_equals_string (file->uri, "http://media.example.com/all.ts");
  assert_equals_int (file->sequence, 0);
  assert_equals_float (file->duration, 10 * (double) TAV_SECOND);
  /* With no offset and no earlier range to continue, the first range starts at 0. */
  assert_equals_int (file->offset, 0);
  assert_equals_int (file->size, 1000);

  file = g_list_last (pl->files)->data;
  assert_equals_string (file->uri, "http://media.example.com/all.ts");
  assert_equals_int (file->sequence, 3);
  assert_equals_float (file->duration, 10 * (double) TAV_SECOND);
  /* Three ranges of 1000 bytes lie before this one: 0 + 3 * 1000. The result equals the written
     offset of the last segment in FIXTURE_BYTE_RANGES, though here it has to be added up. */
  assert_equals_int (file->offset, 3000);
  assert_equals_int (file->size, 1000);

  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

/* ---- Navigation and timing queries ------------------------------------ */

TAV_START_TEST (test_get_next_fragment)
{
  TavHLSMasterPlaylist *master;
  TavM3U8 *pl;
  TavM3U8MediaFile *mf;
  /* The timestamp and the discontinuity flag have no start values, as get_next_fragment fills them
     in. The NULL passed between them is for an out value that this case does not read. */
  TavClockTime timestamp;
  gboolean discontinuous;

  master = load_playlist (FIXTURE_BYTE_RANGES);
  pl = master->default_variant->m3u8;

  /* The first segment. */
  mf = tav_m3u8_get_next_fragment (pl, TRUE, &timestamp, NULL, &discontinuous);
  fail_unless (mf != NULL);
  /* Starting to play is not a discontinuity, although no segment came before. */
  assert_equals_int (discontinuous, FALSE);
  assert_equals_string (mf->uri, "http://media.example.com/all.ts");
  assert_equals_uint64 (timestamp, 0);
  assert_equals_uint64 (mf->duration, 10 * TAV_SECOND);
  assert_equals_uint64 (mf->offset, 100);
  /* Offset plus size is the first byte after the range: 100 + 1000 = 1100. */
  assert_equals_uint64 (mf->offset + mf->size, 1100);

  /* Each fetch hands out a reference, so it is dropped before mf is used for the next segment. */
  tav_m3u8_media_file_unref (mf);
  /* The position is moved on between two fetches. TRUE stands for the forward direction, as it
     does in get_next_fragment. */
  tav_m3u8_advance_fragment (pl, TRUE);

  /* The second one: the timestamp moves on by the segment left behind. */
  mf = tav_m3u8_get_next_fragment (pl, TRUE, &timestamp, NULL, &discontinuous);
  fail_unless (mf != NULL);
  assert_equals_int (discontinuous, FALSE);
  assert_equals_string (mf->uri, "http://media.example.com/all.ts");
  assert_equals_uint64 (timestamp, 10 * TAV_SECOND);
  assert_equals_uint64 (mf->duration, 10 * TAV_SECOND);
  assert_equals_uint64 (mf->offset, 1000);
  /* The second range ends at 2000, exactly where the third begins. */
  assert_equals_uint64 (mf->offset + mf->size, 2000);

  tav_m3u8_media_file_unref (mf);
  tav_m3u8_advance_fragment (pl, TRUE);

  /* The third one. */
  mf = tav_m3u8_get_next_fragment (pl, TRUE, &timestamp, NULL, &discontinuous);
  assert_equals_int (discontinuous, FALSE);
  assert_equals_string (mf->uri, "http://media.example.com/all.ts");
  /* Two segments of 10 seconds have been left behind. */
  assert_equals_uint64 (timestamp, 20 * TAV_SECOND);
  assert_equals_uint64 (mf->duration, 10 * TAV_SECOND);
  assert_equals_uint64 (mf->offset, 2000);
  assert_equals_uint64 (mf->offset + mf->size, 3000);

  tav_m3u8_media_file_unref (mf);
  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

TAV_START_TEST (test_get_duration)
{
  TavHLSMasterPlaylist *master;
  TavM3U8 *pl;

  /* On demand: the sum of the segment durations. */
  master = load_playlist (FIXTURE_ON_DEMAND);
  pl = master->default_variant->m3u8;
  /* Four segments of 10 seconds each. */
  assert_equals_uint64 (tav_m3u8_get_duration (pl), 40 * TAV_SECOND);
  tav_hls_master_playlist_unref (master);

  /* Live: none. */
  master = load_playlist (FIXTURE_LIVE);
  pl = master->default_variant->m3u8;
  /* A live playlist can still grow, so its 32 seconds of listed segments are not reported as its
     duration. */
  assert_equals_uint64 (tav_m3u8_get_duration (pl), TAV_CLOCK_TIME_NONE);
  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

TAV_START_TEST (test_get_target_duration)
{
  TavHLSMasterPlaylist *master;
  TavM3U8 *pl;

  master = load_playlist (FIXTURE_ON_DEMAND);
  pl = master->default_variant->m3u8;

  /* Read from EXT-X-TARGETDURATION, which is in whole seconds, and returned in clock units. */
  assert_equals_uint64 (tav_m3u8_get_target_duration (pl), 10 * TAV_SECOND);

  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

/* ---- Variant selection and variant attributes ------------------------- */

TAV_START_TEST (test_get_stream_for_bitrate)
{
  TavHLSMasterPlaylist *master;
  TavHLSVariantStream *stream;

  master = load_playlist (FIXTURE_VARIANTS);

  /* Nothing at or below 0: the lowest. */
  stream = tav_hls_master_playlist_get_variant_for_bitrate (master, NULL, 0);
  assert_equals_int (stream->bandwidth, 65000);
  stream = tav_hls_master_playlist_get_variant_for_bitrate (master, NULL, G_MAXINT32);
  /* A limit above all the variants gives the highest one. */
  assert_equals_int (stream->bandwidth, 768000);
  stream = tav_hls_master_playlist_get_variant_for_bitrate (master, NULL, 300000);
  /* The highest variant that does not exceed the limit is chosen: 256000 fits into 300000 and
     768000 does not. */
  assert_equals_int (stream->bandwidth, 256000);
  stream = tav_hls_master_playlist_get_variant_for_bitrate (master, NULL, 500000);
  assert_equals_int (stream->bandwidth, 256000);
  stream = tav_hls_master_playlist_get_variant_for_bitrate (master, NULL, 255000);
  /* 256000 is only 1000 away but lies above the limit, so the choice falls to 128000. The rule is
     the highest that fits, not the nearest. */
  assert_equals_int (stream->bandwidth, 128000);

  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

/* The query of a relative variant URI is kept whole, slashes included. */
TAV_START_TEST (test_url_with_slash_query_param)
{
  TavHLSMasterPlaylist *master;
  TavHLSVariantStream *stream;
  TavM3U8 *media;

  master = load_playlist (FIXTURE_SLASH_QUERY);
  assert_equals_int (g_list_length (master->variants), 1);

  stream = g_list_nth_data (master->variants, 0);
  media = stream->m3u8;
  /* The last path part of the base, test.m3u8, is replaced by the relative path, and the query is
     appended unchanged. A search for the last slash of the whole text would find the one in the
     query and give another result. */
  assert_equals_string (media->uri, "http://base.example.com/1251/media.m3u8?acl=/*1054559_h264_1500k.mp4");

  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

TAV_START_TEST (test_stream_inf_tag)
{
  TavHLSMasterPlaylist *master;
  TavHLSVariantStream *stream;

  master = load_playlist (FIXTURE_STREAM_INF);
  assert_equals_int (g_list_length (master->variants), 1);

  stream = g_list_nth_data (master->variants, 0);
  /* The attributes after this one have a blank before their names, which must not become part of
     the name, or the bandwidth and the codecs would be missed. */
  assert_equals_int64 (stream->program_id, 1);
  assert_equals_int64 (stream->width, 640);
  /* RESOLUTION=640x352 is split at the x into width and height. */
  assert_equals_int64 (stream->height, 352);
  assert_equals_int64 (stream->bandwidth, 1251135);
  /* The comma inside the quotes belongs to the value. Splitting the line at every comma would cut
     the string after avc1.42001f. */
  assert_equals_string (stream->codecs, "avc1.42001f, mp4a.40.2");

  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

/* Segments under one EXT-X-MAP share one section record. */
TAV_START_TEST (test_map_tag)
{
  TavHLSMasterPlaylist *master;
  TavM3U8 *m3u8;
  TavM3U8MediaFile *seg1, *seg2, *seg3;
  TavM3U8InitFile *init1, *init2;
  GList *files, *l;

  master = load_playlist (FIXTURE_MAP);
  /* A media playlist was loaded, so the master is only a wrapper with a single variant, and
     is_simple tells it apart from a real list of variants. */
  assert_equals_int (master->is_simple, TRUE);
  assert_equals_int (g_list_length (master->variants), 1);

  m3u8 = ((TavHLSVariantStream *) master->variants->data)->m3u8;
  fail_unless (m3u8 != NULL);

  files = m3u8->files;
  assert_equals_int (g_list_length (files), 3);

  /* All segments are checked first, so the comparisons below can read the records without testing
     for NULL. */
  for (l = files; l != NULL; l = l->next) {
    TavM3U8MediaFile *file = l->data;
    TavM3U8InitFile *init_file = file->init_file;

    fail_unless (init_file != NULL);
    fail_unless (init_file->uri != NULL);
  }

  seg1 = g_list_nth_data (files, 0);
  seg2 = g_list_nth_data (files, 1);
  seg3 = g_list_nth_data (files, 2);

  /* One reference for each segment; the parser's own is gone. */
  fail_unless (seg1->init_file == seg2->init_file);
  /* The two segments point to the same record and not to equal copies. A count of 3 would mean
     that a reference was left over from parsing, and the record would then outlive the playlist. */
  assert_equals_int (seg1->init_file->ref_count, 2);
  fail_unless (seg2->init_file != seg3->init_file);
  assert_equals_int (seg3->init_file->ref_count, 1);

  init1 = seg1->init_file;
  init2 = seg3->init_file;
  /* g_strcmp0 returns a value other than 0 when the strings differ, so this requires different
     URIs. */
  fail_unless (g_strcmp0 (init1->uri, init2->uri));
  assert_equals_int (init1->offset, 50);
  /* BYTERANGE="50@50" gives 50 bytes from offset 50. */
  assert_equals_int (init1->size, 50);
  /* No BYTERANGE attribute: the whole resource. */
  assert_equals_int (init2->offset, 0);
  assert_equals_int (init2->size, -1);

  /* Releasing the master comes last because the segments and section records used above are
     borrowed from it. */
  tav_hls_master_playlist_unref (master);
}
TAV_END_TEST

/* ---- Entry point ------------------------------------------------------ */

/* The harness tests compile this file to run the cases on their own. */
#ifndef HLSDEMUX_M3U8_CASES_ONLY

static Suite *
hlsdemux_suite (void)
{
  /* Collects the cases of this file into one suite. A new case has to be added below as well,
     since defining it with TAV_START_TEST does not make it run. */
  Suite *s = suite_create ("hlsdemux_m3u8");
  TCase *tc_m3u8 = tcase_create ("m3u8client");

  /* The parser logs on the same category, so it exists before any case. */
  if (hls_debug == NULL)
    hls_debug = _tav_debug_category_new ("hlsdemux_m3u", 0, "hlsdemux m3u test");

  suite_add_tcase (s, tc_m3u8);
  tcase_add_test (tc_m3u8, test_load_main_playlist_invalid);
  tcase_add_test (tc_m3u8, test_load_main_playlist_rendition);
  tcase_add_test (tc_m3u8, test_load_main_playlist_variant);
  tcase_add_test (tc_m3u8, test_load_main_playlist_variant_with_missing_uri);
  tcase_add_test (tc_m3u8, test_load_windows_line_endings_variant_playlist);
  tcase_add_test (tc_m3u8, test_load_main_playlist_with_empty_lines);
  tcase_add_test (tc_m3u8, test_load_windows_main_playlist_with_empty_lines);
  tcase_add_test (tc_m3u8, test_on_demand_playlist);
  tcase_add_test (tc_m3u8, test_windows_line_endings_playlist);
  tcase_add_test (tc_m3u8, test_windows_empty_lines_playlist);
  tcase_add_test (tc_m3u8, test_empty_lines_playlist);
  tcase_add_test (tc_m3u8, test_live_playlist);
  tcase_add_test (tc_m3u8, test_live_playlist_rotated);
  tcase_add_test (tc_m3u8, test_playlist_with_doubles_duration);
  tcase_add_test (tc_m3u8, test_playlist_with_encryption);
  tcase_add_test (tc_m3u8, test_update_invalid_playlist);
  tcase_add_test (tc_m3u8, test_update_playlist);
  tcase_add_test (tc_m3u8, test_playlist_media_files);
  tcase_add_test (tc_m3u8, test_playlist_byte_range_media_files);
  tcase_add_test (tc_m3u8, test_get_next_fragment);
  tcase_add_test (tc_m3u8, test_get_duration);
  tcase_add_test (tc_m3u8, test_get_target_duration);
  tcase_add_test (tc_m3u8, test_get_stream_for_bitrate);
  tcase_add_test (tc_m3u8, test_url_with_slash_query_param);
  tcase_add_test (tc_m3u8, test_stream_inf_tag);
  tcase_add_test (tc_m3u8, test_map_tag);

  return s;
}

/* Left out together with the suite when HLSDEMUX_M3U8_CASES_ONLY is defined, so that a program
   which compiles this file in can have a main of its own. */
int
main (int argc, char **argv)
{
  Suite *s;

  /* Initialisation comes before the suite is built, because hlsdemux_suite already creates a debug
     category. */
  tav_check_init (&argc, &argv);
  s = hlsdemux_suite ();
  /* The result of the run becomes the exit status, which is how a failed case reaches whatever
     started the program. */
  return tav_check_run_suite (s, "hlsdemux", TAV_CHECK_SOURCE);
}

#endif /* HLSDEMUX_M3U8_CASES_ONLY */
