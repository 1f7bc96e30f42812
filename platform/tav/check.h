/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Tavrin check layer over the Check unit-testing framework.
 *
 * Before including this header, a test program defines
 *   TAV_CHECK_SOURCE  the source path its reports carry (a string literal)
 *   TAV_CAT_DEFAULT   the log category of its "test start" lines
 * Both are usually given by the build. */
#ifndef TAV_CHECK_H
#define TAV_CHECK_H

#include <check.h>
#include <math.h>
#include <string.h>
#include <glib.h>
#include <tav/core.h>

G_BEGIN_DECLS

#ifndef TAV_CHECK_SOURCE
#define TAV_CHECK_SOURCE __FILE__
#endif

/* Non-zero in list-only mode (--list-tests). */
extern gboolean _tav_check_list_tests;

/* Reads the command line: --list-tests, --tav-debug-level=N, --help and the
 * names of the cases to run.  Exits on an unreadable command line. */
void tav_check_init (int *argc, char **argv[]);

/* TRUE when the case is to be registered: no names were given, or the
 * command line named this one. */
gboolean _tav_check_run_test_func (const gchar * func_name);

/* Runs every registered case; 0 when none failed. */
gint tav_check_run_suite (Suite * suite, const gchar * name, const gchar * fname);

/* A Check test record of static lifetime for one case. */
const TTest *_tav_check_test_record (const gchar * name, TFun function,
    const gchar * file, gint line);

/* Registers one case, or prints its name in list-only mode. */
static inline void
__tav_tcase_add_test (TCase * tc, TFun tf, const char *fname)
{
  if (_tav_check_list_tests) {
    g_print ("Test: %s\n", fname);
    return;
  }
  if (!_tav_check_run_test_func (fname))
    return;
  _tcase_add_test (tc, _tav_check_test_record (fname, tf, TAV_CHECK_SOURCE, __LINE__),
      0, 0, 0, 1);
}

#undef tcase_add_test
#define tcase_add_test(tc, tf) __tav_tcase_add_test (tc, tf, "" #tf)

/* ---- Case prologue and epilogue ----------------------------------------- */

/* The framework's failure report takes a terminating null after the
 * message's values; its printf attribute would count that null as one
 * argument too many at every check. */
#define _TAV_CK_ASSERT_FAILED(...)                                            \
  G_STMT_START {                                                              \
    _Pragma ("GCC diagnostic push")                                           \
    _Pragma ("GCC diagnostic ignored \"-Wformat-extra-args\"")                \
    _ck_assert_failed (__VA_ARGS__);                                          \
    _Pragma ("GCC diagnostic pop")                                            \
  } G_STMT_END

#define TAV_CHECK_LOG_AT(level, func, line, msg)                                \
  G_STMT_START {                                                              \
    if ((guint) (level) <= _tav_debug_min)                                    \
      tav_debug_log (TAV_CAT_DEFAULT, (level), TAV_CHECK_SOURCE, (func), (line), \
          NULL, "%s", (msg));                                                 \
  } G_STMT_END

#define TAV_START_TEST(__testname)                                            \
static void __testname (int G_GNUC_UNUSED __i__)                              \
{                                                                             \
  TAV_CHECK_LOG_AT (TAV_LEVEL_DEBUG, "" #__testname, __LINE__, "test start"); \
  if (g_getenv ("TAV_STATE_IGNORE_ELEMENTS") == NULL)                         \
    _TAV_CK_ASSERT_FAILED (TAV_CHECK_SOURCE, __LINE__, "Failed",              \
        "Test environment not set up correctly! Expected environment variable '%s' to be set.", \
        "TAV_STATE_IGNORE_ELEMENTS", NULL);                                   \
  tcase_fn_start ("" #__testname, TAV_CHECK_SOURCE, __LINE__);

#define TAV_END_TEST                                                          \
  TAV_CHECK_LOG_AT (TAV_LEVEL_LOG, __func__, __LINE__, "cleaning up tasks");  \
  tav_task_cleanup_all ();                                                    \
}

/* ---- Check forms ---------------------------------------------------------- */

#undef fail_unless
#define fail_unless(expr, ...)                                                \
  G_STMT_START {                                                              \
    if (expr)                                                                 \
      _mark_point (TAV_CHECK_SOURCE, __LINE__);                               \
    else                                                                      \
      _TAV_CK_ASSERT_FAILED (TAV_CHECK_SOURCE, __LINE__,                      \
          "Assertion '" #expr "' failed", ## __VA_ARGS__, NULL);              \
  } G_STMT_END

#define fail_unless_equals_int(a, b)                                          \
  G_STMT_START {                                                              \
    gint first = (a);                                                         \
    gint second = (b);                                                        \
    fail_unless (first == second,                                             \
        "'" #a "' (%d) is not equal to '" #b "' (%d)", first, second);        \
  } G_STMT_END

#define fail_unless_equals_int64(a, b)                                        \
  G_STMT_START {                                                              \
    gint64 first = (a);                                                       \
    gint64 second = (b);                                                      \
    fail_unless (first == second,                                             \
        "'" #a "' (%" G_GINT64_FORMAT ") is not equal to '" #b "' (%" G_GINT64_FORMAT ")", \
        first, second);                                                       \
  } G_STMT_END

#define fail_unless_equals_uint64(a, b)                                       \
  G_STMT_START {                                                              \
    guint64 first = (a);                                                      \
    guint64 second = (b);                                                     \
    fail_unless (first == second,                                             \
        "'" #a "' (%" G_GUINT64_FORMAT ") is not equal to '" #b "' (%" G_GUINT64_FORMAT ")", \
        first, second);                                                       \
  } G_STMT_END

#define fail_unless_equals_string(a, b)                                       \
  G_STMT_START {                                                              \
    const gchar *first = (a);                                                 \
    const gchar *second = (b);                                                \
    fail_unless (g_strcmp0 (first, second) == 0,                              \
        "'" #a "' (%s) is not equal to '" #b "' (%s)",                        \
        first ? first : "(null)", second ? second : "(null)");                \
  } G_STMT_END

#define fail_unless_equals_float(a, b)                                        \
  G_STMT_START {                                                              \
    double first = (a);                                                       \
    double second = (b);                                                      \
    fail_unless (fabs (first - second) < 0.0000001,                           \
        "'" #a "' (%g) is not equal to '" #b "' (%g)", first, second);        \
  } G_STMT_END

/* The assert_ forms expand macros in their arguments first, so a report
 * shows what the compiler compared: TRUE as (!(0)), NULL as ((void *)0). */
#define assert_equals_int(a, b) fail_unless_equals_int (a, b)
#define assert_equals_int64(a, b) fail_unless_equals_int64 (a, b)
#define assert_equals_uint64(a, b) fail_unless_equals_uint64 (a, b)
#define assert_equals_string(a, b) fail_unless_equals_string (a, b)
#define assert_equals_float(a, b) fail_unless_equals_float (a, b)

/* Reports show null as "((void *)0)" with every compiler: clang's own
 * stddef.h spells it "((void*)0)", which would change the messages of checks
 * against NULL.  Include this header after the system headers. */
#ifndef __cplusplus
#undef NULL
#define NULL ((void *)0)
#endif

G_END_DECLS

#endif /* TAV_CHECK_H */
