// SPDX-License-Identifier: LGPL-2.1-or-later
// What tavhls-monitor prints: a line per finding as it is made (readable,
// or one JSON object a line) and, readable, the summary at the end.
#ifndef TAVHLS_TOOLS_MONITOR_OUTPUT_H
#define TAVHLS_TOOLS_MONITOR_OUTPUT_H

#include "monitor.h"

#include <cstdio>

namespace tavhls::monitor {

void print_finding_line (std::FILE *out, const FindingNote &note);
void print_finding_json (std::FILE *out, const FindingNote &note);

// Per playlist: role, reloads, blocking reloads, segments, parts, MUST and
// SHOULD findings; then the findings, grouped by rule, with their counts.
void print_summary (std::FILE *out, const Run &run);

}  // namespace tavhls::monitor

#endif  // TAVHLS_TOOLS_MONITOR_OUTPUT_H
