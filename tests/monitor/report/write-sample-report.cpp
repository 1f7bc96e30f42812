// SPDX-License-Identifier: LGPL-2.1-or-later
// Writes the report of the stalled run, with a hostile stream beside it,
// for the browser test: write-sample-report PATH
#include <cstdio>

#include "sample-run.h"

int main (int argc, char **argv)
{
  if (argc != 2) {
    std::fprintf (stderr, "usage: %s PATH\n", argv[0]);
    return 2;
  }
  tavhls::monitor::Run run = sample::stalled_run ();
  sample::add_hostile_stream (run, sample::kHostile);
  std::string error;
  if (!tavhls::monitor::write_html_report (run, argv[1], error)) {
    std::fprintf (stderr, "%s: %s\n", argv[1], error.c_str ());
    return 1;
  }
  return 0;
}
