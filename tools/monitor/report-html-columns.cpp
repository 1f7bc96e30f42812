// SPDX-License-Identifier: LGPL-2.1-or-later
// The thinned timeline (report-html-plot.h): past kEventsDrawnOneByOne
// events, reloads, segments and parts counted per column of the plot, one
// bar per column whose height is the count; findings, faults and losses
// drawn one by one up to kMarksPerKind of each kind, then counted too.
#include <glib.h>

#include <vector>

#include "monitor/report-html-plot.h"

namespace tavhls::monitor::html {

namespace {

// What fell into one column of the plot.
struct Column {
  guint reloads = 0;
  guint blocking = 0;
  double longest_wait = 0;
  guint segments = 0;
  guint parts = 0;
  guint faults = 0;      // faults and losses past kMarksPerKind
  guint findings = 0;    // findings past kMarksPerKind
  guint must = 0;
};

enum MarkKind : std::size_t { FAULT_MARKS, LOST_MARKS, FINDING_MARKS, MARK_KINDS };

std::string span_text (const Scale &scale, std::size_t column)
{
  return fixed (scale.column_start (column), 1) + "\xe2\x80\x93" +
      seconds (scale.column_start (column + 1));
}

// A column's bar, as high as its count against the lane's highest.
void append_bar (std::string &svg, const char *css, const Scale &scale, std::size_t column,
    Lane lane, guint count, guint highest, const std::string &tooltip)
{
  if (count == 0)
    return;
  const double height = std::fmax (2, kMark * count / std::fmax (highest, 1));
  svg += rect (css, scale.x (scale.column_start (column)), lane_top (lane) + kMark - height,
      kPlot / kColumns, height, span_text (scale, column) + ": " + tooltip);
}

std::string counted (guint count, const char *one, const char *many)
{
  return std::to_string (count) + " " + (count == 1 ? one : many);
}

void count_reload (Column &column, const Event &event)
{
  ++column.reloads;
  column.blocking += event.blocking ? 1 : 0;
  if (std::isfinite (event.wait))
    column.longest_wait = std::fmax (column.longest_wait, event.wait);
}

// Draws the marks that stay marks, and counts everything else into
// @columns.
void sort_events (std::string &svg, const PlaylistRun &playlist, const Scale &scale,
    std::vector<Column> &columns)
{
  std::array<std::size_t, MARK_KINDS> drawn {};
  for (const Event &event : playlist.events) {
    Column &column = columns[scale.column (event.time)];
    switch (event.kind) {
      case EventKind::RELOAD: count_reload (column, event); break;
      case EventKind::SEGMENT: ++column.segments; break;
      case EventKind::PART: ++column.parts; break;
      case EventKind::FAULT:
      case EventKind::LOST:
        if (drawn[event.kind == EventKind::LOST ? LOST_MARKS : FAULT_MARKS]++ < kMarksPerKind)
          svg += fault_mark (event, scale);
        else
          ++column.faults;
        break;
      case EventKind::FINDING:
        if (drawn[FINDING_MARKS]++ < kMarksPerKind) {
          svg += finding_mark (event, scale);
        } else {
          ++column.findings;
          column.must += event.severity == TAV_HLS_SEVERITY_MUST ? 1 : 0;
        }
        break;
    }
  }
}

}  // namespace

void append_columns (std::string &svg, const PlaylistRun &playlist, const Scale &scale)
{
  std::vector<Column> columns (kColumns);
  sort_events (svg, playlist, scale, columns);
  Column highest;
  for (const Column &c : columns) {
    highest.reloads = std::max (highest.reloads, c.reloads);
    highest.segments = std::max (highest.segments, c.segments);
    highest.parts = std::max (highest.parts, c.parts);
    highest.faults = std::max (highest.faults, c.faults);
    highest.findings = std::max (highest.findings, c.findings);
  }
  for (std::size_t i = 0; i < kColumns; ++i) {
    const Column &c = columns[i];
    append_bar (svg, c.blocking > 0 ? "reload blocking binned" : "reload binned", scale, i,
        RELOADS, c.reloads, highest.reloads,
        counted (c.reloads, "reload", "reloads") + " (" + std::to_string (c.blocking) +
            " blocking), longest held " + seconds (c.longest_wait));
    append_bar (svg, "segment binned", scale, i, SEGMENTS, c.segments, highest.segments,
        counted (c.segments, "new segment", "new segments"));
    append_bar (svg, "part binned", scale, i, PARTS, c.parts, highest.parts,
        counted (c.parts, "new part", "new parts"));
    append_bar (svg, "fault binned", scale, i, FAULTS, c.faults, highest.faults,
        counted (c.faults, "more fault or loss", "more faults and losses"));
    append_bar (svg, c.must > 0 ? "finding must binned" : "finding should binned", scale, i,
        FINDINGS, c.findings, highest.findings,
        counted (c.findings, "more finding", "more findings") + " (" + std::to_string (c.must) +
            " MUST)");
  }
}

}  // namespace tavhls::monitor::html
