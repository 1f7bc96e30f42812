/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Tests of the case harness: the four check forms and the prologue, run
 * in-process, and the suite binary's list-only mode, case filter,
 * environment test and log lines, run as a child process. */
#include <math.h>
#include <sys/wait.h>
#include <m3u8.h>

#include "case-probe.h"

/* ---- Check forms --------------------------------------------------------
 * Each probe fails once; what follows the failing check must not run. */

static gboolean reached_after_failure;

TAV_START_TEST (form_equal_int)
{
  gint count = 3;
  assert_equals_int (count, 4);
  reached_after_failure = TRUE;
}
TAV_END_TEST

TAV_START_TEST (form_equal_int_true)
{
  /* The equality forms print the source text of both operands after macro expansion, so TRUE shows
     up as '(!(0))' in the expected message, while a variable such as live keeps its name. */
  gboolean live = FALSE;
  assert_equals_int (live, TRUE);
  reached_after_failure = TRUE;
}
TAV_END_TEST

TAV_START_TEST (form_equal_int_null)
{
  gpointer variant = NULL;
  /* Comparing the pointer with NULL first gives an int, 0 here, that the integer form can take.
     The expected text holds NULL as '((void *)0)', which is its C spelling. */
  assert_equals_int (variant != NULL, TRUE);
  reached_after_failure = TRUE;
}
TAV_END_TEST

TAV_START_TEST (form_equal_int64)
{
  gint64 start = -5;
  /* A negative operand shows that the 64-bit form prints signed values: the message must read -5,
     not a huge unsigned number. */
  assert_equals_int64 (start, 0);
  reached_after_failure = TRUE;
}
TAV_END_TEST

TAV_START_TEST (form_equal_uint64_second)
{
  TavClockTime timestamp = 5;
  /* TAV_SECOND expands to 1000000 * 1000L, so the right side is 10000000000. That needs more than
     32 bits; a value cut to 32 bits would be printed as 1410065408. */
  assert_equals_uint64 (timestamp, 10 * TAV_SECOND);
  reached_after_failure = TRUE;
}
TAV_END_TEST

TAV_START_TEST (form_equal_uint64_none)
{
  TavClockTime duration = 5;
  /* Minus one cast to the unsigned clock type is the largest 64-bit value, so the message must
     show 18446744073709551615 and not -1. */
  assert_equals_uint64 (duration, TAV_CLOCK_TIME_NONE);
  reached_after_failure = TRUE;
}
TAV_END_TEST

TAV_START_TEST (form_same_text)
{
  const gchar *uri = "http://media.example.com/002.ts";
  /* The second operand is a literal, and its source text includes its quotation marks. The
     expected message therefore has the quotes inside the apostrophes, and the bare text in the
     parentheses. */
  assert_equals_string (uri, "http://media.example.com/001.ts");
  reached_after_failure = TRUE;
}
TAV_END_TEST

TAV_START_TEST (form_same_text_null)
{
  const gchar *title = NULL;
  /* g_strcmp0 accepts a null on either side and treats it as different from any text, so this ends
     as an ordinary failure, with the null printed as (null). */
  assert_equals_string (title, "Test");
  reached_after_failure = TRUE;
}
TAV_END_TEST

TAV_START_TEST (form_near)
{
  TavClockTime duration = 9 * TAV_SECOND;
  /* The cast makes this a floating-point division: 9.0 against 9.92 differ by 0.92, far above the
     limit of 0.0000001. The message prints the quotient as plain 9. */
  assert_equals_float (duration / (double) TAV_SECOND, 9.92);
  reached_after_failure = TRUE;
}
TAV_END_TEST

/* A difference that is not a number is no match. */
TAV_START_TEST (form_near_nan)
{
  double value = NAN;
  /* fabs (NAN - 1.0) is again not a number, and any ordered comparison with that is false. The
     check must ask whether the difference is below the limit; asking whether it is above would let
     this value pass. */
  assert_equals_float (value, 1.0);
  reached_after_failure = TRUE;
}
TAV_END_TEST

TAV_START_TEST (form_assertion)
{
  const gchar *key = "https://secure.example.com/key.bin";
  /* Unlike the equality forms, the expected text keeps NULL as written here, and there are no
     operand values to report. */
  fail_unless (key == NULL);
  reached_after_failure = TRUE;
}
TAV_END_TEST

static const struct {
  TFun probe;
  const gchar *name;
  /* The condition as the check form words it, with its own parameter names first and second for
     the equality forms. */
  const gchar *expr;
  /* The line with both operands and their values, or NULL for the plain assertion, which has none.
     These strings follow the exact spelling of the probes above, so renaming a variable there
     means changing its row here. */
  const gchar *message;
} failing_forms[] = {
  { form_equal_int, "equal %d",
    "Assertion 'first == second' failed", "'count' (3) is not equal to '4' (4)" },
  { form_equal_int_true, "equal %d, TRUE expanded",
    "Assertion 'first == second' failed", "'live' (0) is not equal to '(!(0))' (1)" },
  { form_equal_int_null, "equal %d, NULL expanded",
    "Assertion 'first == second' failed",
    "'variant != ((void *)0)' (0) is not equal to '(!(0))' (1)" },
  { form_equal_int64, "equal %li",
    "Assertion 'first == second' failed", "'start' (-5) is not equal to '0' (0)" },
  { form_equal_uint64_second, "equal %lu, TAV_SECOND expanded",
    "Assertion 'first == second' failed",
    "'timestamp' (5) is not equal to '10 * ((TavClockTimeDiff)(1000000 * (1000L)))' (10000000000)" },
  { form_equal_uint64_none, "equal %lu, TAV_CLOCK_TIME_NONE expanded",
    "Assertion 'first == second' failed",
    "'duration' (5) is not equal to '((TavClockTime) -1)' (18446744073709551615)" },
  { form_same_text, "same text",
    "Assertion 'g_strcmp0 (first, second) == 0' failed",
    "'uri' (http://media.example.com/002.ts) is not equal to "
    "'\"http://media.example.com/001.ts\"' (http://media.example.com/001.ts)" },
  { form_same_text_null, "same text, null against text",
    "Assertion 'g_strcmp0 (first, second) == 0' failed",
    "'title' ((null)) is not equal to '\"Test\"' (Test)" },
  { form_near, "near",
    "Assertion 'fabs (first - second) < 0.0000001' failed",
    "'duration / (double) ((TavClockTimeDiff)(1000000 * (1000L)))' (9) is not equal to '9.92' (9.92)" },
  { form_near_nan, "near, not a number",
    "Assertion 'fabs (first - second) < 0.0000001' failed",
    "'value' (nan) is not equal to '1.0' (1)" },
  { form_assertion, "assertion",
    "Assertion 'key == NULL' failed", NULL },
};

/* Runs every row of the table through the same steps. The probes run in this process, which is why
   a flag they set can be read here afterwards; a write made in a forked child would be lost. */
static void
test_failing_forms (void)
{
  for (gsize i = 0; i < G_N_ELEMENTS (failing_forms); i++) {
    gchar *test = g_strdup_printf ("check form fails: %s", failing_forms[i].name);
    ProbeResult res;

    /* The flag is shared by all the probes, so it is reset before each run; otherwise one probe
       that ran on would make the later rows fail too. */
    reached_after_failure = FALSE;
    res = probe_run_case (failing_forms[i].probe, failing_forms[i].name);
    /* Whether the case stopped is judged only once the failure itself is as expected, so that a
       wrong message is not reported a second time under another name. */
    if (probe_expect_failure (test, &res, failing_forms[i].expr, failing_forms[i].message)) {
      gchar *ends = g_strdup_printf ("%s ends the case", test);
      /* Passing checks count as mark points. Zero shows that the failing check was not counted and
         that no later one was reached. */
      probe_expect (!reached_after_failure && res.record.mark_points == 0, ends,
          "ran on after the failure (%u mark points)", res.record.mark_points);
      g_free (ends);
    }
    probe_result_clear (&res);
    g_free (test);
  }
}

/* Passing checks: one mark point each, and the case passes.  "%d" compares
 * the low 32 bits only; two null strings are the same text; a difference
 * below 1e-7 is near. */
TAV_START_TEST (forms_passing)
{
  /* This is 4294967303, or 0x100000007, whose low 32 bits are 7. The "%d" form below therefore
     finds it equal to 7, while the 64-bit form sees the upper half as well. */
  gint64 sequence = G_GINT64_CONSTANT (0x100000000) + 7;
  const gchar *none = NULL;
  gchar *uri = g_strdup ("http://media.example.com/001.ts");
  TavClockTime duration = 10 * TAV_SECOND;

  assert_equals_int (sequence, 7);
  assert_equals_int64 (sequence - 7, G_GINT64_CONSTANT (0x100000000));
  assert_equals_uint64 (duration, 10 * TAV_SECOND);
  assert_equals_string (none, NULL);
  assert_equals_string (uri, "http://media.example.com/001.ts");
  /* The difference is 0.00000005, half of the limit. */
  assert_equals_float (duration / (double) TAV_SECOND, 10.00000005);
  fail_unless (uri != NULL);
  g_free (uri);
}
TAV_END_TEST

static void
test_passing_forms (void)
{
  ProbeResult res = probe_run_case (forms_passing, "forms_passing");

  /* The 7 is the number of checks in forms_passing, so adding or removing one there means changing
     it here. */
  probe_expect (res.rtype == CK_PASS && !res.record.failed && res.record.mark_points == 7,
      "passing checks record one mark point each",
      "result %d, message '%s', %u mark points", res.rtype, res.msg ? res.msg : "",
      res.record.mark_points);
  probe_result_clear (&res);
}

/* ---- Prologue ------------------------------------------------------------ */

static gboolean prologue_body_ran;

/* Must stay directly above the TAV_START_TEST line, with nothing in between, since the value is
   the number of the line that follows. An enum constant fixes it here; a macro would take __LINE__
   from wherever it is used. */
enum { PROLOGUE_PROBE_LINE = __LINE__ + 1 };
TAV_START_TEST (prologue_probe)
{
  prologue_body_ran = TRUE;
}
TAV_END_TEST

static void
test_prologue (void)
{
  /* A copy is needed because the pointer from g_getenv may not outlive the changes below. When the
     variable is unset, g_strdup passes the null on, and that later tells unset from empty. */
  gchar *saved = g_strdup (g_getenv ("TAV_STATE_IGNORE_ELEMENTS"));
  ProbeResult res;

  g_unsetenv ("TAV_STATE_IGNORE_ELEMENTS");
  prologue_body_ran = FALSE;
  res = probe_run_case (prologue_probe, "prologue_probe");
  if (probe_expect_failure ("unset TAV_STATE_IGNORE_ELEMENTS fails the case", &res, "Failed",
          "Test environment not set up correctly! Expected environment variable "
          "'TAV_STATE_IGNORE_ELEMENTS' to be set."))
    probe_expect (!prologue_body_ran && res.record.line == PROLOGUE_PROBE_LINE,
        "the environment failure ends the case at its start",
        "body ran: %d, line %d, expected %d", prologue_body_ran, res.record.line,
        PROLOGUE_PROBE_LINE);
  probe_result_clear (&res);

  /* Only the presence of the variable counts. */
  g_setenv ("TAV_STATE_IGNORE_ELEMENTS", "", TRUE);
  /* Reset again, so that the second run is judged by itself even if the first one wrongly reached
     the body. */
  prologue_body_ran = FALSE;
  res = probe_run_case (prologue_probe, "prologue_probe");
  probe_expect (res.rtype == CK_PASS && prologue_body_ran,
      "an empty TAV_STATE_IGNORE_ELEMENTS lets the case run", "result %d, message '%s'",
      res.rtype, res.msg ? res.msg : "");
  probe_result_clear (&res);

  /* The rest of the program, and the child processes it starts, inherit this environment, so it is
     put back as found, including the unset state. */
  if (saved)
    g_setenv ("TAV_STATE_IGNORE_ELEMENTS", saved, TRUE);
  else
    g_unsetenv ("TAV_STATE_IGNORE_ELEMENTS");
  g_free (saved);
}

/* ---- The suite binary ------------------------------------------------------ */

/* The registration order. */
static const gchar *const suite_cases[] = {
  "test_load_main_playlist_invalid",
  "test_load_main_playlist_rendition",
  "test_load_main_playlist_variant",
  "test_load_main_playlist_variant_with_missing_uri",
  "test_load_windows_line_endings_variant_playlist",
  "test_load_main_playlist_with_empty_lines",
  "test_load_windows_main_playlist_with_empty_lines",
  "test_on_demand_playlist",
  "test_windows_line_endings_playlist",
  "test_windows_empty_lines_playlist",
  "test_empty_lines_playlist",
  "test_live_playlist",
  "test_live_playlist_rotated",
  "test_playlist_with_doubles_duration",
  "test_playlist_with_encryption",
  "test_update_invalid_playlist",
  "test_update_playlist",
  "test_playlist_media_files",
  "test_playlist_byte_range_media_files",
  "test_get_next_fragment",
  "test_get_duration",
  "test_get_target_duration",
  "test_get_stream_for_bitrate",
  "test_url_with_slash_query_param",
  "test_stream_inf_tag",
  "test_map_tag",
};

/* Result of one child run. When ran is FALSE the other fields mean nothing and out and err may be
   null, so callers test ran before they search the output. An exit_status of -1 stands for a child
   that did not exit normally, such as one ended by a signal. The strings belong to this struct. */
typedef struct {
  gboolean ran;
  gint exit_status;
  gchar *out;
  gchar *err;
} SuiteRun;

static void
suite_run_clear (SuiteRun * run)
{
  g_free (run->out);
  g_free (run->err);
}

/* Runs the suite binary with the given arguments; TAV_STATE_IGNORE_ELEMENTS
 * is set only when env_set.  The framework's own variables are cleared so
 * that its report has its usual form. */
static SuiteRun
run_suite (gboolean env_set, const gchar * arg1, const gchar * arg2)
{
  const gchar *binary = g_getenv ("HLSDEMUX_M3U8");
  /* The list ends at the first null, so a null arg1 also drops arg2; a single argument has to be
     passed as arg1. */
  const gchar *argv[] = { binary, arg1, arg2, NULL };
  const gchar *const framework_vars[] = {
    "CK_VERBOSITY", "CK_RUN_SUITE", "CK_RUN_CASE", "CK_INCLUDE_TAGS", "CK_EXCLUDE_TAGS",
    "CK_TAP_LOG_FILE_NAME", "CK_LOG_FILE_NAME", "CK_XML_LOG_FILE_NAME", "CK_SUBUNIT_LOG_FILE_NAME",
    "TAV_CHECK_XML_DIR",
  };
  /* A private copy of the environment: the changes reach the child alone. Each g_environ call
     takes over the array and returns the one to use from then on, hence the reassignments. */
  gchar **envp = g_get_environ ();
  SuiteRun run = { 0 };
  GError *error = NULL;
  gint wait_status = 0;

  for (gsize i = 0; i < G_N_ELEMENTS (framework_vars); i++)
    envp = g_environ_unsetenv (envp, framework_vars[i]);
  envp = env_set ? g_environ_setenv (envp, "TAV_STATE_IGNORE_ELEMENTS", "1", TRUE)
      : g_environ_unsetenv (envp, "TAV_STATE_IGNORE_ELEMENTS");

  if (binary == NULL) {
    g_print ("HLSDEMUX_M3U8 does not name the suite binary\n");
  } else if (!g_spawn_sync (NULL, (gchar **) argv, envp, G_SPAWN_DEFAULT, NULL, NULL,
          &run.out, &run.err, &wait_status, &error)) {
    g_print ("cannot run %s: %s\n", binary, error->message);
    g_clear_error (&error);
  } else {
    run.ran = TRUE;
    run.exit_status = WIFEXITED (wait_status) ? WEXITSTATUS (wait_status) : -1;
  }
  g_strfreev (envp);
  return run;
}

static void
test_list_only (void)
{
  SuiteRun run = run_suite (TRUE, "--list-tests", NULL);
  GString *expected = g_string_new (NULL);

  for (gsize i = 0; i < G_N_ELEMENTS (suite_cases); i++)
    g_string_append_printf (expected, "Test: %s\n", suite_cases[i]);
  /* The whole output is compared, so an extra line, a missing case or a changed order fails. The
     count in the test name is plain text and does not follow suite_cases. */
  probe_expect (run.ran && run.exit_status == 0 && probe_str_equal (run.out, expected->str),
      "list-only mode prints the 26 cases in registration order and runs none",
      "exit %d, output:\n%s", run.exit_status, run.out ? run.out : "");
  g_string_free (expected, TRUE);
  suite_run_clear (&run);
}

/* One report line per failed case: path:line:F:group:case:0: message. */
static gboolean
report_names_case (const gchar * out, const gchar * name, gchar ** why)
{
  /* (?m) lets ^ and $ match at each line of the output. The colons around the name keep
     test_live_playlist from matching the report of test_live_playlist_rotated. The source line is
     left open, as it differs from case to case. */
  gchar *pattern = g_strdup_printf ("(?m)^" PROBE_SUITE_SOURCE ":[0-9]+:F:m3u8client:%s:0: "
      "Test environment not set up correctly! Expected environment variable "
      "'TAV_STATE_IGNORE_ELEMENTS' to be set\\.$", name);
  gboolean found = g_regex_match_simple (pattern, out, 0, 0);

  if (!found)
    *why = g_strdup_printf ("no environment report for %s in:\n%s", name, out);
  g_free (pattern);
  return found;
}

static void
test_environment_unset (void)
{
  SuiteRun run;
  gchar *why = NULL;
  gboolean ok;

  /* The filter registers one case alone. */
  run = run_suite (FALSE, "test_map_tag", NULL);
  /* The order matters: run.ran guards the searches, which need a non-null output, and why is
     filled in only when the summary line was right but the report was not. */
  ok = run.ran && run.exit_status != 0
      && strstr (run.out, "0%: Checks: 1, Failures: 1, Errors: 0\n") != NULL
      && report_names_case (run.out, "test_map_tag", &why);
  probe_expect (ok, "a filter runs one case; unset environment fails it with the exact report",
      "exit %d; %s", run.exit_status, why ? why : run.out ? run.out : "");
  g_clear_pointer (&why, g_free);
  suite_run_clear (&run);

  /* Every case fails alike, in the relative source path. */
  run = run_suite (FALSE, NULL, NULL);
  ok = run.ran && run.exit_status != 0
      && strstr (run.out, "0%: Checks: 26, Failures: 26, Errors: 0\n") != NULL;
  /* Stops at the first case without its report, so why is allocated at most once and names that
     case. */
  for (gsize i = 0; ok && i < G_N_ELEMENTS (suite_cases); i++)
    ok = report_names_case (run.out, suite_cases[i], &why);
  probe_expect (ok, "unset environment fails all 26 cases, each with the exact report",
      "exit %d; %s", run.exit_status, why ? why : run.out ? run.out : "");
  g_clear_pointer (&why, g_free);
  suite_run_clear (&run);
}

static void
test_filter_and_log_lines (void)
{
  /* Each row is one step of the log level: at 4 neither line appears, 5 adds the start line, and 6
     adds the cleanup line. */
  static const struct {
    const gchar *level;
    gboolean start_line, cleanup_line;
  } levels[] = {
    { "--tav-debug-level=4", FALSE, FALSE },
    { "--tav-debug-level=5", TRUE, FALSE },
    { "--tav-debug-level=6", TRUE, TRUE },
  };
  const gchar *start_re = "(?m) hlsdemux_m3u " PROBE_SUITE_SOURCE
      ":[0-9]+:test_load_main_playlist_invalid: test start$";
  const gchar *cleanup_re = "(?m) hlsdemux_m3u " PROBE_SUITE_SOURCE
      ":[0-9]+:test_load_main_playlist_invalid: cleaning up tasks$";

  for (gsize i = 0; i < G_N_ELEMENTS (levels); i++) {
    SuiteRun run = run_suite (TRUE, levels[i].level, "test_load_main_playlist_invalid");
    gchar *test = g_strdup_printf ("filtered case passes; %s gives test start %s, "
        "cleaning up tasks %s", levels[i].level, levels[i].start_line ? "yes" : "no",
        levels[i].cleanup_line ? "yes" : "no");
    /* The match results are compared with the expected flags, so a line that appears at too low a
       level fails just like one that is absent. The report is read from standard output, the log
       lines from standard error. */
    gboolean ok = run.ran && run.exit_status == 0
        && strstr (run.out, "100%: Checks: 1, Failures: 0, Errors: 0\n") != NULL
        && g_regex_match_simple (start_re, run.err, 0, 0) == levels[i].start_line
        && g_regex_match_simple (cleanup_re, run.err, 0, 0) == levels[i].cleanup_line;

    probe_expect (ok, test, "exit %d, output:\n%s\nlog:\n%s", run.exit_status,
        run.out ? run.out : "", run.err ? run.err : "");
    g_free (test);
    suite_run_clear (&run);
  }
}

int
main (void)
{
  /* The category is created before any probe runs, and one that already exists is kept. */
  if (hls_debug == NULL)
    hls_debug = _tav_debug_category_new ("hlsdemux_m3u", 0, "hlsdemux m3u test");

  test_failing_forms ();
  test_passing_forms ();
  test_prologue ();
  test_list_only ();
  test_environment_unset ();
  test_filter_and_log_lines ();
  return probe_finish ();
}
