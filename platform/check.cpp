// SPDX-License-Identifier: LGPL-2.1-or-later
// Check layer: command line, case filter, list-only mode, suite runs.
#define TAV_CAT_DEFAULT nullptr
#include "tav/check.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

gboolean _tav_check_list_tests = FALSE;

namespace {

std::vector<std::string> &case_filter ()
{
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void
tav_check_init (int *argc, char **argv[])
{
  gboolean list_tests = FALSE;
  gint debug_level = static_cast<gint> (_tav_debug_min);
  gchar **names = nullptr;
  const GOptionEntry entries[] = {
    { "list-tests", 'l', 0, G_OPTION_ARG_NONE, &list_tests,
      "List the cases and run none", nullptr },
    { "tav-debug-level", 0, 0, G_OPTION_ARG_INT, &debug_level,
      "Log threshold: 0 silent, 1 error ... 7 trace", "N" },
    { G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_STRING_ARRAY, &names,
      nullptr, nullptr },
    { nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr }
  };

  GOptionContext *ctx = g_option_context_new ("[CASE...] - run the cases, or only the named ones");
  g_option_context_add_main_entries (ctx, entries, nullptr);
  GError *err = nullptr;
  if (!g_option_context_parse (ctx, argc, argv, &err)) {
    g_printerr ("Error initializing: %s\n", err ? err->message : "unknown error");
    g_clear_error (&err);
    g_option_context_free (ctx);
    std::exit (1);  // NOLINT(concurrency-mt-unsafe): start-up, before any thread
  }
  g_option_context_free (ctx);

  _tav_check_list_tests = list_tests;
  _tav_debug_min = debug_level < 0 ? 0u : static_cast<guint> (debug_level);
  case_filter ().clear ();
  for (gchar **n = names; n && *n; ++n)
    case_filter ().emplace_back (*n);
  g_strfreev (names);
}

gboolean
_tav_check_run_test_func (const gchar *func_name)
{
  const auto &names = case_filter ();
  if (names.empty ())
    return TRUE;
  for (const auto &n : names)
    if (func_name != nullptr && n == func_name)
      return TRUE;
  return FALSE;
}

const TTest *
_tav_check_test_record (const gchar *name, TFun function, const gchar *file, gint line)
{
  // Check keeps the pointer for the life of the suite; a deque never moves
  // its elements, so every record stays where it was made.
  static std::deque<TTest> records;
  records.push_back (TTest { name, function, file, line });
  return &records.back ();
}

gint
tav_check_run_suite (Suite *suite, const gchar *name, const gchar *fname)
{
  SRunner *sr = srunner_create (suite);

  // Check keeps the file name by pointer until the runner is freed.
  gchar *xml = nullptr;
  if (const gchar *dir = g_getenv ("TAV_CHECK_XML_DIR")) {
    xml = g_strdup_printf ("%s/%s.check.xml", dir, name);
    srunner_set_xml (sr, xml);
  }
  (void) fname;

  // List-only mode runs an empty suite; keep its output to the list.
  srunner_run_all (sr, _tav_check_list_tests ? CK_SILENT : CK_ENV);
  const int failed = srunner_ntests_failed (sr);
  srunner_free (sr);
  g_free (xml);
  return failed == 0 ? 0 : 1;
}
