/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The suite's own cases, run here one by one in-process:
 *
 * - on their own fixtures, each passes with one mark point per check and
 *   drops every playlist it loaded and every segment navigation handed it;
 * - on a fixture with one value changed, each fails at the check of that
 *   value with its exact report: assertion text, message and the line of
 *   that check in the suite's source.
 *
 * The cases reach the parser through the hooks below, which change the text
 * they hand over and keep account of what they hold. */
#include <m3u8.h>

#include "case-probe.h"

/* ---- Hooks between the cases and the parser ------------------------------ */

typedef struct {
  /* Must be non-empty, as it becomes the delimiter of g_strsplit. */
  const gchar *needle;          /* first occurrence in a text handed over ... */
  const gchar *replacement;     /* ... is replaced by this */
  /* Counts the texts that were changed, not the occurrences in them. A case that loads several
     texts can raise it more than once, and 0 after a run means the needle was never met. */
  guint applied;
} TextFault;

/* NULL outside a faulted run, which makes apply_fault hand texts through untouched. While set, it
   points at a local of test_faults, so it must be cleared before that local goes out of scope. */
static TextFault *active_fault;
/* Each array holds one entry per reference handed to the running case, so a pointer that is handed
   out twice stands in it twice and needs two drops. */
static GPtrArray *held_masters;
static GPtrArray *held_segments;
static guint foreign_drops;     /* drops of something the case never got */

/* Takes over data and returns the string to use in its place, either the same pointer or a new
   heap string, so the caller must not touch data afterwards. Callers pass the result straight on,
   which leaves ownership as it was without the hook. */
static gchar *
apply_fault (gchar * data)
{
  gchar **parts;
  gchar *altered;

  /* The NULL tests come first because strstr accepts neither a missing fault nor a NULL text. */
  if (active_fault == NULL || data == NULL || strstr (data, active_fault->needle) == NULL)
    return data;
  /* A limit of 2 splits at the first occurrence only, and joining the pieces with the replacement
     changes just that one. With needle "10" and replacement "11", "a10b10c" splits into "a" and
     "b10c" and becomes "a11b10c". A needle equal to the whole text gives two empty pieces, so the
     result is the replacement itself; the entry that swaps FIXTURE_VARIANTS relies on this. */
  parts = g_strsplit (data, active_fault->needle, 2);
  altered = g_strjoinv (active_fault->replacement, parts);
  g_strfreev (parts);
  /* Freed only now, since strstr and g_strsplit still read it above. */
  g_free (data);
  active_fault->applied++;
  return altered;
}

/* Stands in for the parser's constructor inside the suite. A NULL result passes through to the
   case unrecorded, because there is nothing to drop then. */
static TavHLSMasterPlaylist *
hook_master_new_from_data (gchar * data, const gchar * base_uri)
{
  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (apply_fault (data), base_uri);

  if (master != NULL)
    g_ptr_array_add (held_masters, master);
  return master;
}

static void
hook_master_unref (TavHLSMasterPlaylist * master)
{
  /* Removes one matching entry by pointer value, before the unref that may free the object. The
     array has no free function, so removal only forgets the pointer and the real unref below stays
     the one drop. If no entry matches, the case dropped something it was not handed or dropped it
     once too often. */
  if (!g_ptr_array_remove (held_masters, master))
    foreign_drops++;
  tav_hls_master_playlist_unref (master);
}

/* Only the text is altered here. Nothing is recorded, because an update returns a flag and not a
   reference; a refreshed playlist can still get a changed fixture this way. */
static gboolean
hook_m3u8_update (TavM3U8 * pl, gchar * data)
{
  return tav_m3u8_update (pl, apply_fault (data));
}

/* Records each segment returned, even one that is already in the array, so two calls that give the
   same segment ask for two drops. NULL, when there is no segment to give, is not recorded. */
static TavM3U8MediaFile *
hook_get_next_fragment (TavM3U8 * pl, gboolean forward, TavClockTime * timestamp,
    TavDateTime ** program_date_time, gboolean * discontinuous)
{
  TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (pl, forward, timestamp,
      program_date_time, discontinuous);

  if (file != NULL)
    g_ptr_array_add (held_segments, file);
  return file;
}

/* Works as hook_master_unref does, on the segment array. */
static void
hook_media_file_unref (TavM3U8MediaFile * file)
{
  if (!g_ptr_array_remove (held_segments, file))
    foreign_drops++;
  tav_m3u8_media_file_unref (file);
}

/* Drops what a case left behind (a failed case ends without dropping);
 * returns how much that was. */
static guint
release_held (void)
{
  /* Taken before the loops, which empty both arrays. */
  guint left = held_masters->len + held_segments->len;

  /* Stealing takes the entry out without any free call, and the unref then drops the reference it
     stood for. The calls here reach the parser itself, not the hooks, since the macros that
     redirect them are defined further down; through the hooks, the entries would already be gone
     and count as foreign drops. */
  while (held_segments->len > 0)
    tav_m3u8_media_file_unref (g_ptr_array_steal_index (held_segments, 0));
  while (held_masters->len > 0)
    tav_hls_master_playlist_unref (g_ptr_array_steal_index (held_masters, 0));
  return left;
}

/* From here on the suite's calls go to the hooks. The macros have to follow the hook bodies, or
   each hook would call itself, and m3u8.h, whose declarations would be renamed. Including the
   suite's source puts its cases and fixtures in this translation unit, so the tables below can
   name them directly. */
#define tav_hls_master_playlist_new_from_data hook_master_new_from_data
#define tav_hls_master_playlist_unref hook_master_unref
#define tav_m3u8_update hook_m3u8_update
#define tav_m3u8_get_next_fragment hook_get_next_fragment
#define tav_m3u8_media_file_unref hook_media_file_unref

#define HLSDEMUX_M3U8_CASES_ONLY
#include "elements/hlsdemux_m3u8.c"

#undef tav_hls_master_playlist_new_from_data
#undef tav_hls_master_playlist_unref
#undef tav_m3u8_update
#undef tav_m3u8_get_next_fragment
#undef tav_m3u8_media_file_unref

/* ---- Clean runs ------------------------------------------------------------ */

#define CASE(fn) fn, #fn

/* Mark points: one for each passed check, load_playlist's included. */
static const struct {
  /* CASE expands to two initializers, the function and its name, so these two members must stay
     next to each other in this order. */
  TFun function;
  const gchar *name;
  /* Has to change along with the case: adding or removing a check there makes the clean run fail
     here until the number matches. */
  guint mark_points;
} clean_runs[] = {
  { CASE (test_load_main_playlist_invalid), 1 },
  { CASE (test_load_main_playlist_rendition), 3 },
  { CASE (test_load_main_playlist_variant), 17 },
  { CASE (test_load_main_playlist_variant_with_missing_uri), 2 },
  { CASE (test_load_windows_line_endings_variant_playlist), 17 },
  { CASE (test_load_main_playlist_with_empty_lines), 17 },
  { CASE (test_load_windows_main_playlist_with_empty_lines), 17 },
  { CASE (test_on_demand_playlist), 8 },
  { CASE (test_windows_line_endings_playlist), 8 },
  { CASE (test_windows_empty_lines_playlist), 8 },
  { CASE (test_empty_lines_playlist), 8 },
  { CASE (test_live_playlist), 11 },
  { CASE (test_live_playlist_rotated), 7 },
  { CASE (test_playlist_with_doubles_duration), 8 },
  { CASE (test_playlist_with_encryption), 13 },
  { CASE (test_update_invalid_playlist), 3 },
  { CASE (test_update_playlist), 10 },
  { CASE (test_playlist_media_files), 8 },
  { CASE (test_playlist_byte_range_media_files), 24 },
  { CASE (test_get_next_fragment), 21 },
  { CASE (test_get_duration), 4 },
  { CASE (test_get_target_duration), 2 },
  { CASE (test_get_stream_for_bitrate), 6 },
  { CASE (test_url_with_slash_query_param), 3 },
  { CASE (test_stream_inf_tag), 7 },
  { CASE (test_map_tag), 20 },
};

/* Runs each case on its own fixtures, with active_fault still NULL. A case passes here only if
   four things hold together: result, number of mark points, nothing left held and no foreign drop. */
static void
test_clean_runs (void)
{
  for (gsize i = 0; i < G_N_ELEMENTS (clean_runs); i++) {
    gchar *test = g_strdup_printf ("%s passes, %u checks, drops all it holds",
        clean_runs[i].name, clean_runs[i].mark_points);
    ProbeResult res;
    guint left;

    /* Reset for each case, so that one case's stray drop is not charged to the next. */
    foreign_drops = 0;
    /* The case has to run in this process, as its hooks fill the static arrays that release_held
       reads next. */
    res = probe_run_case (clean_runs[i].function, clean_runs[i].name);
    /* Both measures the leftovers and clears them, so the next case starts with empty arrays. */
    left = release_held ();
    /* All the figures go into the message, so a failure shows which of the conditions broke. */
    probe_expect (res.rtype == CK_PASS && res.record.mark_points == clean_runs[i].mark_points
        && left == 0 && foreign_drops == 0, test,
        "result %d (%s), %u mark points, %u left held, %u foreign drops", res.rtype,
        res.msg ? res.msg : "", res.record.mark_points, left, foreign_drops);
    /* Cleared only after the report above, which still reads res.msg. */
    probe_result_clear (&res);
    g_free (test);
  }
}

/* ---- Faults ------------------------------------------------------------------ */

#define EQUAL "Assertion 'first == second' failed"
/* The equality checks assert on first and second, so each kind has one fixed assertion text
   whatever it compares. The message is what tells two such checks apart. */
#define SAME_TEXT "Assertion 'g_strcmp0 (first, second) == 0' failed"
#define NEAR "Assertion 'fabs (first - second) < 0.0000001' failed"

/* FIXTURE_VARIANTS with the audio-only variant first. */
static const gchar VARIANTS_AUDIO_FIRST[] =
    "#EXTM3U \n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=65000,CODECS=\"mp4a.40.5\"\n"
    "http://variants.example.com/audio-only.m3u8\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000\n"
    "http://variants.example.com/low.m3u8\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=256000\n"
    "http://variants.example.com/mid.m3u8\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=768000\n"
    "http://variants.example.com/hi.m3u8";

/* One altered run: which case, what to change in its text, and the exact report expected. A case
   stops at its first failed check, so the change must leave every earlier check passing, or the
   report will name one of those instead. */
typedef struct {
  /* Filled together with name by CASE, so the order of the two matters. */
  TFun function;
  const gchar *name;
  /* Only the first occurrence is replaced, so where a fixture repeats a line the needle carries
     enough of its neighbours to pick the right one, such as an #EXTINF line along with the URI
     after it. */
  const gchar *needle;
  const gchar *replacement;
  const gchar *expr;            /* expected assertion text */
  /* Expressions appear here after macro expansion, then their values in parentheses: FALSE reads
     '(0)' and TAV_CLOCK_TIME_NONE reads '((TavClockTime) -1)', with the value
     18446744073709551615. */
  const gchar *message;         /* expected message, NULL for an assertion */
  /* Unlike message, this keeps the macros unexpanded, as it is searched for in the source text.
     The check must stand on a single line there. */
  const gchar *check;           /* the failing check as the suite writes it */
} CaseFault;

/* The reported value follows from the change. A target duration of 11 instead of 10 is reported as
   11000000000, in nanoseconds. Raising BANDWIDTH=65000 to 300000 makes the check that expects
   65000 meet 128000, the next lowest. Moving the audio-only variant to the front of the text turns
   the default variant's bandwidth from 128000 into 65000. */
static const CaseFault faults[] = {
  /* On-demand and timing cases */
  { CASE (test_on_demand_playlist),
    "#EXTINF:10,Test\nhttp://media.example.com/004.ts\n", "",
    EQUAL, "'g_list_length (pl->files)' (3) is not equal to '4' (4)",
    "assert_equals_int (g_list_length (pl->files), 4);" },
  { CASE (test_windows_line_endings_playlist),
    "http://media.example.com/001.ts\r\n", "http://media.example.com/000.ts\r\n",
    SAME_TEXT, "'file->uri' (http://media.example.com/000.ts) is not equal to "
    "'\"http://media.example.com/001.ts\"' (http://media.example.com/001.ts)",
    "assert_equals_string (file->uri, \"http://media.example.com/001.ts\");" },
  { CASE (test_playlist_media_files),
    "#EXTM3U ", "#EXTM3 U",
    "Assertion 'master != NULL' failed", NULL,
    "fail_unless (master != NULL);" },
  { CASE (test_playlist_media_files),
    "#EXTINF:10,Test\nhttp://media.example.com/001.ts", "#EXTINF:10,Tost\nhttp://media.example.com/001.ts",
    SAME_TEXT, "'file->title' (Tost) is not equal to '\"Test\"' (Test)",
    "assert_equals_string (file->title, \"Test\");" },
  { CASE (test_playlist_with_doubles_duration),
    "#EXTINF:9.92,", "#EXTINF:9.93,",
    NEAR, "'file->duration / (double) ((TavClockTimeDiff)(1000000 * (1000L)))' (9.93) "
    "is not equal to '9.92' (9.92)",
    "assert_equals_float (file->duration / (double) TAV_SECOND, 9.92);" },
  { CASE (test_get_duration),
    "fileSequence2683.ts", "fileSequence2683.ts\n#EXT-X-ENDLIST",
    EQUAL, "'tav_m3u8_get_duration (pl)' (32000000000) is not equal to "
    "'((TavClockTime) -1)' (18446744073709551615)",
    "assert_equals_uint64 (tav_m3u8_get_duration (pl), TAV_CLOCK_TIME_NONE);" },
  { CASE (test_get_target_duration),
    "#EXT-X-TARGETDURATION:10\n", "#EXT-X-TARGETDURATION:11\n",
    EQUAL, "'tav_m3u8_get_target_duration (pl)' (11000000000) is not equal to "
    "'10 * ((TavClockTimeDiff)(1000000 * (1000L)))' (10000000000)",
    "assert_equals_uint64 (tav_m3u8_get_target_duration (pl), 10 * TAV_SECOND);" },

  /* Live, refresh and navigation cases */
  { CASE (test_live_playlist),
    "#EXTINF:8,\nhttps://secure.example.com/fileSequence2680.ts",
    "#EXTINF:9,\nhttps://secure.example.com/fileSequence2680.ts",
    NEAR, "'stop / (double) ((TavClockTimeDiff)(1000000 * (1000L)))' (9) is not equal to '8.0' (8)",
    "assert_equals_float (stop / (double) TAV_SECOND, 8.0);" },
  { CASE (test_live_playlist_rotated),
    "#EXT-X-MEDIA-SEQUENCE:3001", "#EXT-X-MEDIA-SEQUENCE:3002",
    EQUAL, "'pl->sequence' (3002) is not equal to '3001' (3001)",
    "assert_equals_int (pl->sequence, 3001);" },
  { CASE (test_update_invalid_playlist),
    "#INVALID", FIXTURE_ON_DEMAND,
    EQUAL, "'ret' (1) is not equal to '(0)' (0)",
    "assert_equals_int (ret, FALSE);" },
  { CASE (test_update_playlist),
    "#EXTINF:8\n",
    "#EXTINF:8\nhttps://secure.example.com/fileSequence2684.ts\n#EXTINF:8\n",
    EQUAL, "'g_list_length (pl->files)' (6) is not equal to '5' (5)",
    "assert_equals_int (g_list_length (pl->files), 5);" },
  { CASE (test_get_next_fragment),
    "#EXT-X-BYTERANGE:1000@1000\n", "#EXT-X-BYTERANGE:1000@1001\n",
    EQUAL, "'mf->offset' (1001) is not equal to '1000' (1000)",
    "assert_equals_uint64 (mf->offset, 1000);" },
  { CASE (test_get_next_fragment),
    "#EXTINF:10,Test\n#EXT-X-BYTERANGE:1000@2000",
    "#EXT-X-DISCONTINUITY\n#EXTINF:10,Test\n#EXT-X-BYTERANGE:1000@2000",
    EQUAL, "'discontinuous' (1) is not equal to '(0)' (0)",
    "assert_equals_int (discontinuous, FALSE);" },

  /* Segment attribute cases */
  { CASE (test_playlist_with_encryption),
    "IV=0x3C5A7E91B2D4F6081A3C5E7092B4D6F8", "IV=0x3C5A7E91B2D4F6081A3C5E7092B4D6F9",
    "Assertion 'memcmp (&file->iv, iv1, 16) == 0' failed", NULL,
    "fail_unless (memcmp (&file->iv, iv1, 16) == 0);" },
  { CASE (test_playlist_with_encryption),
    "/key2.bin", "/key3.bin",
    SAME_TEXT, "'file->key' (https://secure.example.com/key3.bin) is not equal to "
    "'\"https://secure.example.com/key2.bin\"' (https://secure.example.com/key2.bin)",
    "assert_equals_string (file->key, \"https://secure.example.com/key2.bin\");" },
  { CASE (test_playlist_with_encryption),
    "#EXT-X-KEY:METHOD=NONE\n",
    "#EXT-X-KEY:METHOD=AES-128,URI=\"https://secure.example.com/key0.bin\"\n",
    "Assertion 'file->key == NULL' failed", NULL,
    "fail_unless (file->key == NULL);" },
  { CASE (test_playlist_byte_range_media_files),
    "1000@3000", "1000@3100",
    EQUAL, "'file->offset' (3100) is not equal to '3000' (3000)",
    "assert_equals_int (file->offset, 3000);" },
  { CASE (test_playlist_byte_range_media_files),
    "#EXT-X-BYTERANGE:1000\n", "#EXT-X-BYTERANGE:1000@5\n",
    EQUAL, "'file->offset' (5) is not equal to '0' (0)",
    "assert_equals_int (file->offset, 0);" },
  { CASE (test_map_tag),
    "#EXTINF:6.00000,\n#EXT-X-BYTERANGE:100@150",
    "#EXT-X-MAP:URI=\"init1.mp4\",BYTERANGE=\"50@50\"\n#EXTINF:6.00000,\n#EXT-X-BYTERANGE:100@150",
    "Assertion 'seg1->init_file == seg2->init_file' failed", NULL,
    "fail_unless (seg1->init_file == seg2->init_file);" },
  { CASE (test_map_tag),
    "#EXT-X-MAP:URI=\"init2.mp4\"", "#EXT-X-MAP:URI=\"init1.mp4\",BYTERANGE=\"50@50\"",
    "Assertion 'g_strcmp0 (init1->uri, init2->uri)' failed", NULL,
    "fail_unless (g_strcmp0 (init1->uri, init2->uri));" },

  /* Master playlist cases */
  { CASE (test_load_main_playlist_variant),
    "BANDWIDTH=65000", "BANDWIDTH=300000",
    EQUAL, "'stream->bandwidth' (128000) is not equal to '65000' (65000)",
    "assert_equals_int (stream->bandwidth, 65000);" },
  { CASE (test_load_main_playlist_variant),
    FIXTURE_VARIANTS, VARIANTS_AUDIO_FIRST,
    EQUAL, "'master->default_variant->bandwidth' (65000) is not equal to '128000' (128000)",
    "assert_equals_int (master->default_variant->bandwidth, 128000);" },
  { CASE (test_load_windows_main_playlist_with_empty_lines),
    "http://variants.example.com/mid.m3u8\r\n", "http://variants.example.com/mid2.m3u8\r\n",
    SAME_TEXT, "'stream->uri' (http://variants.example.com/mid2.m3u8) is not equal to "
    "'\"http://variants.example.com/mid.m3u8\"' (http://variants.example.com/mid.m3u8)",
    "assert_equals_string (stream->uri, \"http://variants.example.com/mid.m3u8\");" },
  { CASE (test_load_main_playlist_variant_with_missing_uri),
    "BANDWIDTH=256000\n\n", "BANDWIDTH=256000\nhttp://variants.example.com/mid.m3u8\n",
    EQUAL, "'g_list_length (master->variants)' (4) is not equal to '3' (3)",
    "assert_equals_int (g_list_length (master->variants), 3);" },
  { CASE (test_load_main_playlist_rendition),
    "#EXTINF:10,Test\nhttp://media.example.com/004.ts\n", "",
    EQUAL, "'g_list_length (variant->m3u8->files)' (3) is not equal to '4' (4)",
    "assert_equals_int (g_list_length (variant->m3u8->files), 4);" },
  { CASE (test_get_stream_for_bitrate),
    "BANDWIDTH=256000", "BANDWIDTH=256001",
    EQUAL, "'stream->bandwidth' (256001) is not equal to '256000' (256000)",
    "assert_equals_int (stream->bandwidth, 256000);" },
  { CASE (test_stream_inf_tag),
    "RESOLUTION=640x352", "RESOLUTION=640x360",
    EQUAL, "'stream->height' (360) is not equal to '352' (352)",
    "assert_equals_int64 (stream->height, 352);" },
  { CASE (test_url_with_slash_query_param),
    "acl=/*1054559", "acl=/*1054560",
    SAME_TEXT, "'media->uri' (http://base.example.com/1251/media.m3u8?acl=/*1054560_h264_1500k.mp4) "
    "is not equal to '\"http://base.example.com/1251/media.m3u8?acl=/*1054559_h264_1500k.mp4\"' "
    "(http://base.example.com/1251/media.m3u8?acl=/*1054559_h264_1500k.mp4)",
    "assert_equals_string (media->uri, "
    "\"http://base.example.com/1251/media.m3u8?acl=/*1054559_h264_1500k.mp4\");" },
  { CASE (test_load_main_playlist_invalid),
    "#EXTM3 UINVALID", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://variants.example.com/x.m3u8",
    "Assertion 'master == NULL' failed", NULL,
    "fail_unless (master == NULL);" },
};

/* The suite's source, to find the line a report names. */
static gchar **suite_lines;

/* Finds the suite's source beside this file through __FILE__. If the compiler was given a relative
   path, that resolves against the working directory of the run. The path has to name the same file
   as the #include above, or the reported lines will not match. */
static void
load_suite_source (void)
{
  gchar *dir = g_path_get_dirname (__FILE__);
  gchar *path = g_build_filename (dir, "elements", "hlsdemux_m3u8.c", NULL);
  gchar *text = NULL;

  /* Splitting without a limit keeps empty lines as entries, so line n of the source is always
     entry n - 1. On failure suite_lines stays NULL, and text too, which g_free accepts. */
  if (g_file_get_contents (path, &text, NULL, NULL))
    suite_lines = g_strsplit (text, "\n", -1);
  else
    g_print ("cannot read %s; report lines are not compared with the source\n", path);
  g_free (text);
  g_free (path);
  g_free (dir);
}

/* Tells whether the given line of the suite's source, counted from 1, contains the check. Without
   the source it returns TRUE, so the comparison is skipped rather than failed. */
static gboolean
line_holds_check (gint line, const gchar * check)
{
  if (suite_lines == NULL)
    return TRUE;
  /* The test for values below 1 comes first, since a negative line cast to guint would turn into a
     huge number. */
  if (line < 1 || (guint) line > g_strv_length (suite_lines))
    return FALSE;
  /* A substring match, so indentation and anything else on the line do not matter. */
  return strstr (suite_lines[line - 1], check) != NULL;
}

/* Runs each entry of the table with its fault in force, then compares the report in two steps:
   first the assertion text and message, then, only if those agree, the line it names. */
static void
test_faults (void)
{
  for (gsize i = 0; i < G_N_ELEMENTS (faults); i++) {
    const CaseFault *f = &faults[i];
    /* Built anew for each entry, so applied starts at 0 every time. */
    TextFault fault = { f->needle, f->replacement, 0 };
    gchar *test = g_strdup_printf ("%s fails at '%s' on an altered fixture", f->name, f->check);
    ProbeResult res;

    /* Set around this one run only; once it is cleared, no pointer to the local fault remains. */
    active_fault = &fault;
    res = probe_run_case (f->function, f->name);
    active_fault = NULL;
    /* The count is ignored here, because a case that ends at a failed check is expected to leave
       references behind. Dropping them still matters, to keep the arrays empty for the next entry. */
    release_held ();

    /* Looked at before the result: with the needle absent the case ran on its unchanged fixture,
       and the useful report is that the table no longer fits the fixture, not that the failure did
       not come. */
    if (fault.applied == 0)
      probe_expect (FALSE, test, "the fixture does not hold '%s'", f->needle);
    else if (probe_expect_failure (test, &res, f->expr, f->message)) {
      gchar *at = g_strdup_printf ("%s: the report names the line of that check", f->name);
      probe_expect (line_holds_check (res.record.line, f->check), at, "line %d reads '%s'",
          res.record.line, suite_lines && res.record.line > 0 ? suite_lines[res.record.line - 1] : "");
      g_free (at);
    }
    probe_result_clear (&res);
    g_free (test);
  }
}

int
main (void)
{
  /* Done before any case runs, and only if the category has not been set already. */
  if (hls_debug == NULL)
    hls_debug = _tav_debug_category_new ("hlsdemux_m3u", 0, "hlsdemux m3u test");
  /* Created without a free function, so taking an entry out never drops a reference by itself.
     Both arrays must exist before the first case, since the hooks add to them unchecked. */
  held_masters = g_ptr_array_new ();
  held_segments = g_ptr_array_new ();
  load_suite_source ();

  test_clean_runs ();
  test_faults ();

  /* May still be NULL if the source could not be read, which g_strfreev accepts. */
  g_strfreev (suite_lines);
  /* TRUE frees the pointer storage but drops no references; none are left, as release_held runs
     after every case. */
  g_ptr_array_free (held_segments, TRUE);
  g_ptr_array_free (held_masters, TRUE);
  /* Its return value becomes the exit status of the program. */
  return probe_finish ();
}
