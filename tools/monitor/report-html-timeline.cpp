// SPDX-License-Identifier: LGPL-2.1-or-later
// The timeline of a playlist as inline SVG (report-html.h): a lane each
// for reloads, new segments, new parts, faults and findings on the run's
// clock, over the shaded stalls.
//
// Up to kEventsDrawnOneByOne events every event is a mark of its own, a
// reload a bar from its request to its answer; past it the plot is thinned
// (report-html-columns.cpp), so that a playlist's plot stays a few hundred
// kilobytes, for a minute as for a day.
#include <glib.h>

#include <cmath>

#include "monitor/report-html-plot.h"

namespace tavhls::monitor::html {

namespace {

// A title child is what browsers show as an SVG element's tooltip. @markup must be escaped
// already.
std::string title (const std::string &markup)
{
  return "<title>" + markup + "</title>";
}

// The axis ends at the run's length or at the last event, whichever is later: a run of 60 s with
// an event at 61.5 s gives 61.5. Without this, Scale would clamp late events onto the right edge.
// A length of 0 becomes 1, because Scale divides by it.
Scale scale_of (const PlaylistRun &playlist, double run_length)
{
  double length = std::isfinite (run_length) ? run_length : 0;
  for (const Event &event : playlist.events)
    if (std::isfinite (event.time))
      length = std::fmax (length, event.time);
  return {length > 0 ? length : 1};
}

void append_frame (std::string &svg, const Scale &scale)
{
  // The names end 8 units left of the plot, as the stylesheet anchors them at their end. The
  // baseline sits 4 above the bottom of the lane's marks: for the first lane 9 + 16 - 4 = 21.
  for (std::size_t lane = 0; lane < LANES; ++lane)
    svg += "<text class=\"lane\" x=\"" + fixed (kPlotLeft - 8, 1) + "\" y=\"" +
        fixed (lane_top (lane) + kMark - 4, 1) + "\">" + kLaneNames[lane] + "</text>";
  const double axis = kPlotTop + kLanesHeight + 2;
  // The path's data stays open here: the tick strokes below are added to it, and the quote that
  // closes it comes after the loop.
  svg += "<path class=\"axis\" d=\"M" + fixed (kPlotLeft, 1) + " " + fixed (axis, 1) + "h" +
      fixed (kPlot, 1);
  const double step = tick_step (scale.length);
  // One more than the whole steps, for the tick at 0. A run of 60 s has a step of 10 s and so 7
  // ticks. The small addend keeps the last tick when the division lands just under a whole number.
  const auto ticks = static_cast<guint> (std::floor (scale.length / step + 1e-9)) + 1;
  for (guint i = 0; i < ticks; ++i)
    svg += "M" + fixed (scale.x (i * step), 1) + " " + fixed (axis, 1) + "v4";
  svg += "\"/>";
  // A second loop, since text elements cannot stand inside the path's data.
  for (guint i = 0; i < ticks; ++i)
    svg += "<text class=\"tick\" x=\"" + fixed (scale.x (i * step), 1) + "\" y=\"" +
        fixed (axis + 16, 1) + "\">" + tick_label (i * step, step) + "</text>";
}

// The shading spans the height of all the lanes, so a stall can be compared with what happened in
// each of them.
void append_stalls (std::string &svg, const std::vector<Stall> &stalls, const Scale &scale)
{
  for (const Stall &stall : stalls)
    svg += rect ("stall", scale.x (stall.start), kPlotTop - 2,
        scale.x (stall.end) - scale.x (stall.start), kLanesHeight,
        "no new segment or part for " + seconds (stall.end - stall.start) + ", from " +
            seconds (stall.start) + " to " + seconds (stall.end));
}

// A status of 0 stands for none and adds nothing to the tooltip.
std::string status_text (const Event &event)
{
  return event.status != 0 ? ", HTTP " + std::to_string (event.status) : std::string ();
}

// Ticks of one lane as a single path: a segment's mark costs a dozen bytes.
void append_ticks (std::string &svg, const std::vector<double> &xs, Lane lane, const char *css,
    const char *noun)
{
  // Without this an empty lane would get a path with no data.
  if (xs.empty ())
    return;
  // Parts are drawn at half height but on the same baseline as a full mark: their lane's marks
  // start at y 53, so a part's tick runs from 61 to 69.
  const double height = lane == PARTS ? kMark / 2 : kMark;
  svg += std::string ("<path class=\"") + css + "\" d=\"";
  for (const double x : xs)
    svg += "M" + fixed (x, 1) + " " + fixed (lane_top (lane) + kMark - height, 1) + "v" +
        fixed (height, 1);
  // The ticks share one path and so one tooltip, which can give only their number, not the time of
  // a single one.
  svg += "\">" + title (std::to_string (xs.size ()) + " " + noun) + "</path>";
}

// Reloads, faults and findings are written as they come; segments and parts are only gathered as x
// positions and written as one path each after the loop.
void append_each_event (std::string &svg, const PlaylistRun &playlist, const Scale &scale)
{
  std::vector<double> segments;
  std::vector<double> parts;
  for (const Event &event : playlist.events) {
    switch (event.kind) {
      case EventKind::RELOAD: svg += reload_mark (event, scale); break;
      case EventKind::SEGMENT: segments.push_back (scale.x (event.time)); break;
      case EventKind::PART: parts.push_back (scale.x (event.time)); break;
      case EventKind::FAULT:
      case EventKind::LOST: svg += fault_mark (event, scale); break;
      case EventKind::FINDING: svg += finding_mark (event, scale); break;
    }
  }
  append_ticks (svg, segments, SEGMENTS, "segment", "new segments");
  append_ticks (svg, parts, PARTS, "part", "new parts");
}

}  // namespace

// Widths below 1.5 are raised to that, so that a reload answered at once or a very short stall can
// still be seen and hovered over.
std::string rect (const char *css, double x, double y, double width, double height,
    const std::string &tooltip)
{
  return std::string ("<rect class=\"") + css + "\" x=\"" + fixed (x, 1) + "\" y=\"" +
      fixed (y, 1) + "\" width=\"" + fixed (std::fmax (width, 1.5), 1) + "\" height=\"" +
      fixed (height, 1) + "\">" + title (tooltip) + "</rect>";
}

// The event's time is that of the answer, so the bar reaches back from it by the wait: an answer
// at 12 s after 3 s is drawn from 9 to 12. A wait that reaches back before the run's start is cut
// at the left edge by Scale.
std::string reload_mark (const Event &event, const Scale &scale)
{
  // A negative or non-finite wait counts as 0, which leaves the narrowest bar at the answer.
  const double wait = std::isfinite (event.wait) ? std::fmax (event.wait, 0) : 0;
  const double from = scale.x (event.time - wait);
  std::string how = event.blocking ? "blocking" : "plain";
  if (event.delta)
    how += ", delta";
  return rect (event.blocking ? "reload blocking" : "reload", from, lane_top (RELOADS),
      scale.x (event.time) - from, kMark,
      "answer at " + seconds (event.time) + " after " + seconds (wait) + " (" + how +
          status_text (event) + "): " + text (event.text));
}

std::string fault_mark (const Event &event, const Scale &scale)
{
  const bool lost = event.kind == EventKind::LOST;
  std::string what = lost ? "lost" : "transfer failed, retried";
  // Negative numbers mean that the event names no segment or part. 0 is a real number and is
  // shown.
  if (event.sequence >= 0)
    what += ", segment " + std::to_string (event.sequence);
  if (event.part >= 0)
    what += " part " + std::to_string (event.part);
  // Three units wide, moved left by half of that to centre the mark on its time.
  return rect (lost ? "lost" : "fault", scale.x (event.time) - 1.5, lane_top (FAULTS), 3, kMark,
      what + " at " + seconds (event.time) + status_text (event) + ": " + text (event.text));
}

// Circles are centred on their time, in the middle of the lane's mark height; overlapping ones are
// painted in the order of the events.
std::string finding_mark (const Event &event, const Scale &scale)
{
  const bool must = event.severity == TAV_HLS_SEVERITY_MUST;
  return std::string ("<circle class=\"finding ") + (must ? "must" : "should") + "\" cx=\"" +
      fixed (scale.x (event.time), 1) + "\" cy=\"" + fixed (lane_top (FINDINGS) + kMark / 2, 1) +
      "\" r=\"4\">" + title (std::string (severity_name (event.severity)) + " at " +
          seconds (event.time) + ": " + text (event.text)) + "</circle>";
}

void append_timeline (std::string &page, const PlaylistRun &playlist, double run_length,
    const std::string &id)
{
  const Scale scale = scale_of (playlist, run_length);
  // Takes the scale's length, not @run_length, so that a stall still open at the end reaches the
  // end of the axis.
  const std::vector<Stall> stalls = find_stalls (playlist, scale.length);
  const bool thinned = playlist.events.size () > kEventsDrawnOneByOne;
  page += "<figure class=\"timeline\"><figcaption>" + text (playlist.role) + " " +
      text (playlist.name) + ": " + std::to_string (playlist.events.size ()) + " events";
  if (playlist.target_duration > 0)
    page += ", target duration " + seconds (playlist.target_duration);
  page += ", " + std::to_string (stalls.size ()) + (stalls.size () == 1 ? " stall" : " stalls");
  if (thinned)
    page += " <span class=\"thinned\">(thinned: reloads, segments and parts counted per column)</span>";
  // The viewBox has the same size as the image, so one unit of the plot's geometry is one CSS
  // pixel. The id is the target of the links in the overview table.
  page += "</figcaption>\n<svg id=\"timeline-" + id + "\" class=\"timeline\" viewBox=\"0 0 " +
      fixed (kPlotWidth, 0) + " " + fixed (kPlotHeight, 0) + "\" width=\"" + fixed (kPlotWidth, 0) +
      "\" height=\"" + fixed (kPlotHeight, 0) + "\" role=\"img\">";
  // SVG paints in document order: the stalls come first so that their shading lies under the names
  // and the marks.
  append_stalls (page, stalls, scale);
  append_frame (page, scale);
  if (thinned)
    append_columns (page, playlist, scale);
  else
    append_each_event (page, playlist, scale);
  page += "</svg></figure>\n";
}

}  // namespace tavhls::monitor::html
