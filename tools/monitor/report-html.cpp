// SPDX-License-Identifier: LGPL-2.1-or-later
// The HTML report of a monitoring run (run.h): one self-contained page,
// styles and plots inline, no script and nothing loaded from anywhere (its
// Content-Security-Policy forbids it, so that even markup slipped in from a
// playlist could fetch nothing and run nothing).  Every text that came
// from the network goes through html::text or html::uri.
#include <glib.h>

#include "monitor/report-html-plot.h"
#include "monitor/run.h"

namespace tavhls::monitor {

namespace {

// The class names here are those that the table and timeline functions write as literals, so
// renaming one means changing both. The mark colours are repeated in kLegend and in reading_rules.
const char kStyle[] = R"css(
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #222; background: #fff; }
h1 { font-size: 1.6em; margin: 0 0 .4em; }
h2 { font-size: 1.25em; border-bottom: 1px solid #ccc; margin-top: 2em; }
h3 { font-size: 1.05em; margin: 1.2em 0 .4em; }
dl.run { display: grid; grid-template-columns: max-content auto; gap: .1em 1em; margin: 0; }
dl.run dt { font-weight: bold; }
dl.run dd { margin: 0; }
table { border-collapse: collapse; margin: .3em 0; }
th, td { border: 1px solid #ccc; padding: .2em .5em; text-align: left; vertical-align: top; }
thead th { background: #eee; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
td.must, tr.must td.must { color: #b71c1c; font-weight: bold; }
td.should, tr.should td.should { color: #8d6e00; font-weight: bold; }
tr.group th { background: #f6f6f6; }
tbody.must tr.group th { color: #b71c1c; }
tbody.should tr.group th { color: #8d6e00; }
td.message { max-width: 40em; }
.uri { word-break: break-all; font-family: monospace; font-size: .95em; }
td.error { color: #b71c1c; }
p.none { color: #555; font-style: italic; }
figure.timeline { margin: .8em 0 1.4em; overflow-x: auto; }
figcaption { font-size: .95em; margin-bottom: .2em; }
span.thinned { color: #8d6e00; }
svg.timeline { background: #fcfcfc; border: 1px solid #ddd; }
svg text { font: 11px sans-serif; fill: #333; }
svg text.lane { text-anchor: end; }
svg text.tick { text-anchor: middle; }
.axis { stroke: #555; fill: none; }
rect.stall { fill: #f4b4b4; fill-opacity: .55; }
rect.reload { fill: #7a9cc6; }
rect.reload.blocking { fill: #6a3d9a; }
path.segment { stroke: #2e7d32; stroke-width: 1.5; fill: none; }
path.part { stroke: #66bb6a; stroke-width: 1; fill: none; }
rect.segment { fill: #2e7d32; }
rect.part { fill: #66bb6a; }
rect.fault { fill: #ef6c00; }
rect.lost { fill: #4a148c; }
.finding.must { fill: #d32f2f; }
.finding.should { fill: #f9a825; }
ul.legend { list-style: none; padding: 0; }
ul.legend li { margin: .15em 0; }
.swatch { display: inline-block; width: 1.6em; height: .8em; margin-right: .5em; }
)css";

// The swatches carry their colours in style attributes, copied from kStyle; a colour changed there
// has to be changed here too, or the legend no longer matches the plots.
const char kLegend[] = R"html(<h2>How to read the timelines</h2>
<ul class="legend">
<li><span class="swatch" style="background:#7a9cc6"></span>a reload, drawn from its request to its answer (the wait)</li>
<li><span class="swatch" style="background:#6a3d9a"></span>a blocking reload (held by the server until the segment or part it asked for)</li>
<li><span class="swatch" style="background:#2e7d32"></span>a new segment; <span class="swatch" style="background:#66bb6a"></span>a new part</li>
<li><span class="swatch" style="background:#ef6c00"></span>a failed transfer that was retried; <span class="swatch" style="background:#4a148c"></span>a segment or part that could not be had</li>
<li><span class="swatch" style="background:#d32f2f"></span>a MUST finding; <span class="swatch" style="background:#f9a825"></span>a SHOULD finding (hover for its message)</li>
</ul>
)html";

// The rules of the stalls and of the thinning, from the numbers the plots
// use.
std::string reading_rules ()
{
  // The limits are formatted from the constants themselves, so that the explanation follows when
  // one of them changes.
  return "<p><span class=\"swatch\" style=\"background:#f4b4b4\"></span>A stall: no new "
      "segment or part for longer than " + html::fixed (html::kStallTargets, 1) +
      " target durations, from the playlist's first event to its end (the run's end while "
      "it was still followed).</p>\n<p>A playlist with more than " +
      std::to_string (html::kEventsDrawnOneByOne) + " events is thinned: its reloads, "
      "segments and parts are counted per column of the plot (1/" +
      std::to_string (html::kColumns) + " of the run), one bar per column whose height is "
      "the count; findings, faults and losses stay marks of their own, the first " +
      std::to_string (html::kMarksPerKind) + " of each kind, and are counted per column "
      "after that.</p>\n";
}

// Used both in the list at the top and under the stream's own heading, so the two always agree.
std::string stream_summary (const StreamRun &stream)
{
  const std::size_t n = stream.playlists.size ();
  return std::string (stream.multivariant ? "multivariant playlist, " : "media playlist, ") +
      std::to_string (n) + (n == 1 ? " media playlist followed" : " media playlists followed");
}

// Leaves the body element open; html::page closes it after the footer.
void append_head (std::string &page, const Run &run)
{
  // A policy given in a meta element covers only what follows it, so it has to stand before the
  // style sheet and the body. It forbids every load; inline styles are let through because the
  // style element and the legend's swatches need them.
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>tavhls-monitor report: " + html::text (run.started) + "</title>\n<style>";
  page += kStyle;
  page += "</style>\n</head>\n<body>\n";
}

// Writes the run's facts and a list of links to the streams, numbered from 1 like the sections
// that append_stream writes.
void append_header (std::string &page, const Run &run)
{
  page += "<header>\n<h1>tavhls-monitor report</h1>\n<dl class=\"run\">"
      "<dt>started</dt><dd>" + html::text (run.started) + "</dd>"
      "<dt>duration</dt><dd>" + html::duration (run.duration) + "</dd>"
      "<dt>streams</dt><dd>" + std::to_string (run.streams.size ()) + "</dd></dl>\n";
  // This early return has to close the header element itself, since the closing tag at the end is
  // not reached.
  if (run.streams.empty ()) {
    page += "<p class=\"none\">No stream was monitored.</p>\n</header>\n";
    return;
  }
  page += "<ol class=\"streams\">\n";
  // The address goes through html::text and not html::uri: it already stands inside a link to the
  // section, and html::uri may return a link of its own, which HTML does not allow inside another.
  for (std::size_t i = 0; i < run.streams.size (); ++i)
    page += "<li><a href=\"#stream-" + std::to_string (i + 1) + "\">" +
        html::text (run.streams[i].url) + "</a> (" + stream_summary (run.streams[i]) + ")</li>\n";
  page += "</ol>\n</header>\n";
}

// @id is the stream's number as text, and every id below is built from it. This keeps the ids of
// two streams apart: the second playlist of stream 1 is "1-2", the first of stream 2 is "2-1".
void append_stream (std::string &page, const StreamRun &stream, double run_length,
    const std::string &id)
{
  page += "<section class=\"stream\" id=\"stream-" + id + "\">\n<h2>Stream " + id + ": " +
      html::uri (stream.url) + "</h2>\n<p>" + stream_summary (stream) + "</p>\n";
  page += "<h3>Playlists</h3>\n";
  // Called even for a stream without playlists or findings: both table functions then write a line
  // that says so, and the heading above is never left with nothing under it.
  html::append_overview (page, stream, id);
  page += "<h3>Findings</h3>\n";
  html::append_findings (page, stream, id);
  // The timelines have no such line, so their heading is left out when there is nothing to draw.
  if (!stream.playlists.empty ())
    page += "<h3>Timelines</h3>\n";
  // Must count as append_overview does, from 1 in the order of the playlists, because each row
  // there links to the timeline with the same number.
  for (std::size_t i = 0; i < stream.playlists.size (); ++i)
    html::append_timeline (page, stream.playlists[i], run_length,
        id + "-" + std::to_string (i + 1));
  page += "</section>\n";
}

}  // namespace

// Builds the whole page in one string, each helper appending to it. The order matters: append_head
// opens the document, append_header opens and closes its own element, and the tags left open are
// closed here.
std::string html::page (const Run &run)
{
  std::string page;
  append_head (page, run);
  append_header (page, run);
  page += "<main>\n";
  // All timelines are given the same run length, so that they can be compared side by side; only a
  // playlist with an event past the run's end gets a longer axis.
  for (std::size_t i = 0; i < run.streams.size (); ++i)
    append_stream (page, run.streams[i], run.duration, std::to_string (i + 1));
  page += "</main>\n<footer>\n";
  // The legend and the rules come once, after all the streams, since they hold for each plot on
  // the page.
  page += kLegend;
  page += reading_rules ();
  page += "</footer>\n</body>\n</html>\n";
  return page;
}

// Returns true once the file is written. On failure it returns false with the reason in @error; on
// success @error is left as it was.
bool write_html_report (const Run &run, const std::string &path, std::string &error)
{
  const std::string page = html::page (run);
  // GLib requires the error pointer to be null before the call, and sets it when the call fails.
  GError *failure = nullptr;
  // GLib writes to a temporary file and renames it over @path, so a reader does not meet a
  // half-written report. The size is passed along, which spares GLib from looking for a
  // terminating null.
  if (!g_file_set_contents (path.c_str (), page.data (), static_cast<gssize> (page.size ()),
          &failure)) {
    // The message belongs to the GError, so it has to be copied before the error is freed.
    error = failure->message;
    g_error_free (failure);
    return false;
  }
  return true;
}

}  // namespace tavhls::monitor
