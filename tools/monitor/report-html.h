// SPDX-License-Identifier: LGPL-2.1-or-later
// The pieces of the HTML report (report-html*.cpp): text made safe for the
// page, the numbers as the page shows them, the stalls of a playlist, and
// the tables and the timeline each appended to the page being written.
#ifndef TAVHLS_TOOLS_MONITOR_REPORT_HTML_H
#define TAVHLS_TOOLS_MONITOR_REPORT_HTML_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/run.h"

namespace tavhls::monitor::html {

// Past this many bytes a text from the network is cut (with an ellipsis):
// a megabyte-long URI must not make a megabyte-long cell, or tooltip.
constexpr std::size_t kTextLimit = 2000;
// A playlist with more events than this has its reloads, segments and
// parts counted per column of the plot instead of drawn one by one.
constexpr std::size_t kEventsDrawnOneByOne = 4000;
// Findings, faults and losses stay marks of their own, up to this many of
// each kind per playlist; past it they are counted per column too.
constexpr std::size_t kMarksPerKind = 2000;
// A stall: no new segment or part for longer than this many target
// durations.
constexpr double kStallTargets = 1.5;

// Untrusted text as page text or as a quoted attribute's value: control
// bytes and bytes that are not UTF-8 shown as \xNN, the markup characters
// as entities, cut at kTextLimit.
std::string text (std::string_view raw);
// A URI as the page shows it: a link when it is http(s) and plain, else
// text that no browser follows.
std::string uri (std::string_view raw);

// Numbers written the same whatever the locale.
std::string fixed (double value, int decimals);
// "12.3 s" on the run's clock.
std::string seconds (double value);
// A run's length: "38.0 s", "2 min 05 s", "1 h 02 min 03 s".
std::string duration (double value);
// An axis label for a tick every @step seconds: "30 s", "2:30", "1:02:30".
std::string tick_label (double value, double step);
// The step between the axis's ticks for a run of @length seconds: at most
// ten ticks, at a round number of seconds, minutes or hours.
double tick_step (double length);

// The severity as the page names it: "MUST" or "SHOULD".
const char *severity_name (TavHLSSeverity severity);

// A stretch of the run's clock without a new segment or part.
struct Stall {
  double start = 0;
  double end = 0;
};
// The stalls of @playlist, watched from its first event to its last when
// it ended (or stopped with an error), else to @run_end.  None without a
// target duration.
std::vector<Stall> find_stalls (const PlaylistRun &playlist, double run_end);

// The whole page of @run, as write_html_report writes it.
std::string page (const Run &run);

// The parts of the page, appended to @page.  @id is the playlist's or
// stream's number in the page ("1-2": stream 1, playlist 2).
void append_overview (std::string &page, const StreamRun &stream, const std::string &id);
void append_findings (std::string &page, const StreamRun &stream, const std::string &id);
void append_timeline (std::string &page, const PlaylistRun &playlist, double run_length,
    const std::string &id);

}  // namespace tavhls::monitor::html

#endif  // TAVHLS_TOOLS_MONITOR_REPORT_HTML_H
