// SPDX-License-Identifier: LGPL-2.1-or-later
// The geometry of a timeline plot and its marks, shared by the plot of
// every event (report-html-timeline.cpp) and the thinned one
// (report-html-columns.cpp).
#ifndef TAVHLS_TOOLS_MONITOR_REPORT_HTML_PLOT_H
#define TAVHLS_TOOLS_MONITOR_REPORT_HTML_PLOT_H

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "monitor/report-html.h"

namespace tavhls::monitor::html {

constexpr double kPlotWidth = 1200;
constexpr double kPlotLeft = 96;   // the lanes' names
// The right margin holds half of the last tick's label.
constexpr double kPlot = kPlotWidth - kPlotLeft - 30;
constexpr double kPlotTop = 6;
constexpr double kLane = 22;
constexpr double kMark = 16;
// Two pixels a column.
constexpr std::size_t kColumns = 544;

enum Lane : std::size_t { RELOADS, SEGMENTS, PARTS, FAULTS, FINDINGS, LANES };
constexpr std::array<const char *, LANES> kLaneNames {"reloads", "segments", "parts", "faults",
  "findings"};
// The lanes' height, all of them.
constexpr double kLanesHeight = static_cast<double> (LANES) * kLane;
constexpr double kPlotHeight = kPlotTop + kLanesHeight + 26;

// The run's clock on the plot's x axis, from 0 to @length seconds.
struct Scale {
  double length;

  double x (double time) const
  {
    if (!std::isfinite (time))
      time = 0;
    return kPlotLeft + kPlot * std::clamp (time / length, 0.0, 1.0);
  }
  std::size_t column (double time) const
  {
    const double at = std::floor ((x (time) - kPlotLeft) / kPlot * kColumns);
    return std::min (kColumns - 1, static_cast<std::size_t> (std::fmax (at, 0)));
  }
  double column_start (std::size_t column) const
  {
    return length * static_cast<double> (column) / kColumns;
  }
};

inline double lane_top (std::size_t lane)
{
  return kPlotTop + static_cast<double> (lane) * kLane + (kLane - kMark) / 2;
}

// A rectangle with its tooltip (markup, already escaped).
std::string rect (const char *css, double x, double y, double width, double height,
    const std::string &tooltip);
// One event's mark, with a tooltip that tells it.
std::string reload_mark (const Event &event, const Scale &scale);
std::string fault_mark (const Event &event, const Scale &scale);
std::string finding_mark (const Event &event, const Scale &scale);

// The plot past kEventsDrawnOneByOne events.
void append_columns (std::string &svg, const PlaylistRun &playlist, const Scale &scale);

}  // namespace tavhls::monitor::html

#endif  // TAVHLS_TOOLS_MONITOR_REPORT_HTML_PLOT_H
