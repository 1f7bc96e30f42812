/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Runs one case in a runner of its own, in this process, and records what
 * reached the framework: every mark point, and for a failure the file, line,
 * assertion text and formatted message passed to it.  The framework itself
 * keeps only the message (or the assertion text when the message is null),
 * so the failure call and the mark point are intercepted at link time
 * (-Wl,--wrap=_ck_assert_failed -Wl,--wrap=_mark_point).
 *
 * Included once per test program; it also keeps the pass/fail tally that
 * the program ends with. */
#ifndef CASE_PROBE_H
#define CASE_PROBE_H

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <tav/check.h>

typedef struct {
  gboolean failed;              /* the failure call was reached */
  gchar *file;
  gint line;
  gchar *expr;                  /* the assertion text */
  gchar *message;               /* formatted, or NULL when none was given */
  guint mark_points;
} ProbeRecord;

static ProbeRecord probe_record;

void __real__ck_assert_failed (const char *file, int line, const char *expr,
    const char *msg, ...) CK_ATTRIBUTE_NORETURN;
void __real__mark_point (const char *file, int line);

void __wrap__ck_assert_failed (const char *file, int line, const char *expr,
    const char *msg, ...) CK_ATTRIBUTE_NORETURN;
void __wrap__mark_point (const char *file, int line);

void
__wrap__ck_assert_failed (const char *file, int line, const char *expr,
    const char *msg, ...)
{
  ProbeRecord *r = &probe_record;

  r->failed = TRUE;
  r->file = g_strdup (file);
  r->line = line;
  r->expr = g_strdup (expr);
  if (msg != NULL) {
    va_list ap;

    va_start (ap, msg);
    r->message = g_strdup_vprintf (msg, ap);
    va_end (ap);
    __real__ck_assert_failed (file, line, expr, "%s", r->message, NULL);
  }
  __real__ck_assert_failed (file, line, expr, NULL);
}

void
__wrap__mark_point (const char *file, int line)
{
  probe_record.mark_points++;
  __real__mark_point (file, line);
}

/* What the runner reported, beside what was recorded. */
typedef struct {
  int rtype;                    /* CK_PASS, CK_FAILURE or CK_ERROR */
  gchar *msg;
  gchar *file;
  gint line;
  ProbeRecord record;
} ProbeResult;

static G_GNUC_UNUSED void
probe_result_clear (ProbeResult * res)
{
  g_free (res->msg);
  g_free (res->file);
  g_free (res->record.file);
  g_free (res->record.expr);
  g_free (res->record.message);
  memset (res, 0, sizeof (*res));
}

/* Without a fork, so that what the wrappers record stays here. */
static G_GNUC_UNUSED ProbeResult
probe_run_case (TFun function, const gchar * name)
{
  TTest record = { name, function, __FILE__, __LINE__ };
  Suite *suite = suite_create ("probe");
  TCase *tc = tcase_create ("probe");
  ProbeResult res = { 0 };
  TestResult **results;
  SRunner *sr;

  memset (&probe_record, 0, sizeof (probe_record));
  suite_add_tcase (suite, tc);
  _tcase_add_test (tc, &record, 0, 0, 0, 1);
  sr = srunner_create (suite);
  srunner_set_fork_status (sr, CK_NOFORK);
  srunner_run_all (sr, CK_SILENT);

  results = srunner_results (sr);
  if (srunner_ntests_run (sr) == 1) {
    res.rtype = tr_rtype (results[0]);
    res.msg = g_strdup (tr_msg (results[0]));
    res.file = g_strdup (tr_lfile (results[0]));
    res.line = tr_lno (results[0]);
  } else {
    res.rtype = -1;
  }
  free (results);
  srunner_free (sr);

  res.record = probe_record;
  memset (&probe_record, 0, sizeof (probe_record));
  return res;
}

/* ---- Tally ------------------------------------------------------------- */

static guint probe_passed, probe_failed;

/* One verdict line per test; on failure the reason follows. */
static G_GNUC_UNUSED G_GNUC_PRINTF (3, 4) gboolean
probe_expect (gboolean ok, const gchar * test, const gchar * format, ...)
{
  if (ok) {
    probe_passed++;
    g_print ("ok   %s\n", test);
  } else {
    va_list ap;
    gchar *why;

    va_start (ap, format);
    why = g_strdup_vprintf (format, ap);
    va_end (ap);
    probe_failed++;
    g_print ("FAIL %s: %s\n", test, why);
    g_free (why);
  }
  return ok;
}

static G_GNUC_UNUSED int
probe_finish (void)
{
  g_print ("%u passed, %u failed\n", probe_passed, probe_failed);
  return probe_failed == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

static G_GNUC_UNUSED gboolean
probe_str_equal (const gchar * a, const gchar * b)
{
  return g_strcmp0 (a, b) == 0;
}

/* The source path the suite's reports carry, as the build gives it. */
#define PROBE_SUITE_SOURCE "tests/check/elements/hlsdemux_m3u8"

/* A failure of the expected kind, reported alike to the framework and by
 * it: the assertion text, the message (NULL: none, and the framework shows
 * the assertion text instead), the suite's source path and one line. */
static G_GNUC_UNUSED gboolean
probe_expect_failure (const gchar * test, const ProbeResult * res,
    const gchar * expr, const gchar * message)
{
  const ProbeRecord *r = &res->record;
  const gchar *shown = message ? message : expr;

  if (res->rtype != CK_FAILURE || !r->failed)
    return probe_expect (FALSE, test, "no failure reported (result %d, message '%s')",
        res->rtype, res->msg ? res->msg : "");
  if (!probe_str_equal (r->expr, expr))
    return probe_expect (FALSE, test, "assertion text '%s', expected '%s'", r->expr, expr);
  if (!probe_str_equal (r->message, message))
    return probe_expect (FALSE, test, "message '%s', expected '%s'",
        r->message ? r->message : "(none)", message ? message : "(none)");
  if (!probe_str_equal (res->msg, shown))
    return probe_expect (FALSE, test, "framework shows '%s', expected '%s'", res->msg, shown);
  if (!probe_str_equal (r->file, PROBE_SUITE_SOURCE) || !probe_str_equal (res->file, r->file))
    return probe_expect (FALSE, test, "reported file '%s' / '%s'", r->file, res->file);
  if (r->line <= 0 || res->line != r->line)
    return probe_expect (FALSE, test, "reported line %d / %d", r->line, res->line);
  return probe_expect (TRUE, test, "%s", "");
}

#endif /* CASE_PROBE_H */
