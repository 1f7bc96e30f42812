// SPDX-License-Identifier: LGPL-2.1-or-later
// The tables of the HTML report (report-html.h): a stream's playlists at a
// glance, and its findings, MUST before SHOULD.
#include <glib.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <tuple>

#include "monitor/report-html.h"

namespace tavhls::monitor::html {

namespace {

// A finding as the table lists it, with the playlist it falls back to
// when it names none.
struct Listed {
  // Points into the StreamRun that collect_findings was given, so a Listed must not outlive that
  // stream or a change to its finding vectors.
  const Finding *finding;
  // The stream's URL for the stream's own findings, the playlist's URI for a playlist's.
  // append_finding_row reads it only when the finding's own URI is empty.
  const std::string *where;
};

// Puts @markup in as it stands, so the caller has to pass text from the network through text() or
// uri() first. @css is not escaped either; the callers here pass literals.
std::string cell (const std::string &markup, const char *css = nullptr)
{
  if (css != nullptr)
    return std::string ("<td class=\"") + css + "\">" + markup + "</td>";
  return "<td>" + markup + "</td>";
}

// Digits need no escaping. The "num" class aligns them to the right in the stylesheet.
std::string number_cell (guint64 value)
{
  return cell (std::to_string (value), "num");
}

// Adds up how often the findings were seen, not how many there are: two MUST findings with counts
// 3 and 4 give 7.
guint64 occurrences (const std::vector<Finding> &findings, TavHLSSeverity severity)
{
  guint64 total = 0;
  for (const Finding &finding : findings)
    if (finding.severity == severity)
      total += finding.count;
  return total;
}

// @id is the stream's and the playlist's number, such as "1-2". The link it builds,
// "#timeline-1-2", works only because append_timeline gives its SVG the same id.
void append_overview_row (std::string &page, const PlaylistRun &playlist, const std::string &id)
{
  // Only the playlist's own list is counted here; a finding held by the stream alone shows in the
  // findings table but not in this row.
  const guint64 must = occurrences (playlist.findings, TAV_HLS_SEVERITY_MUST);
  const guint64 should = occurrences (playlist.findings, TAV_HLS_SEVERITY_SHOULD);
  page += "<tr id=\"playlist-" + id + "\">";
  page += cell (text (playlist.role));
  // An unnamed playlist still needs some link text, or there would be nothing to click to reach
  // its timeline.
  page += cell ("<a href=\"#timeline-" + id + "\">" +
      (playlist.name.empty () ? std::string ("(unnamed)") : text (playlist.name)) + "</a>");
  page += cell (uri (playlist.uri), "uri-cell");
  // A bandwidth of 0 is shown as a dash rather than as a number.
  page += playlist.bandwidth > 0 ? number_cell (playlist.bandwidth) : cell ("\xe2\x80\x94", "num");
  page += number_cell (playlist.reloads);
  page += number_cell (playlist.blocking_reloads);
  page += number_cell (playlist.delta_reloads);
  page += number_cell (playlist.segments);
  page += number_cell (playlist.parts);
  // The severity class, and with it the colour, is set only for a count above zero, so that a
  // clean row stays plain.
  page += cell (std::to_string (must), must > 0 ? "num must" : "num");
  page += cell (std::to_string (should), should > 0 ? "num should" : "num");
  page += cell (text (playlist.error), "error");
  page += "</tr>\n";
}

// "6.2.10" after "6.2.9": sections compare number by number.
int compare_sections (const std::string &a, const std::string &b)
{
  const char *p = a.c_str ();
  const char *q = b.c_str ();
  while (*p != '\0' && *q != '\0') {
    // Two runs of digits are compared as whole numbers. For "6.2.10" and "6.2.9" the parts up to
    // the last dot match, then 10 against 9 returns 1, where a comparison by character would put
    // "10" first.
    if (g_ascii_isdigit (*p) && g_ascii_isdigit (*q)) {
      char *p_end = nullptr;
      char *q_end = nullptr;
      const guint64 x = g_ascii_strtoull (p, &p_end, 10);
      const guint64 y = g_ascii_strtoull (q, &q_end, 10);
      if (x != y)
        return x < y ? -1 : 1;
      // Equal numbers skip both runs whole, whatever their lengths: "06" and "6" count as the same
      // here. Each run has at least one digit, so the loop always moves on.
      p = p_end;
      q = q_end;
      continue;
    }
    // Compared as unsigned, so that bytes past ASCII sort after it whether or not char is signed.
    if (*p != *q)
      return static_cast<unsigned char> (*p) < static_cast<unsigned char> (*q) ? -1 : 1;
    ++p;
    ++q;
  }
  // When one string is the beginning of the other, the shorter comes first: "6.2" against "6.2.1"
  // gives 0 - 1 = -1. Both at their end gives 0.
  return (*p != '\0') - (*q != '\0');
}

// The sort order: MUST first, then the section by number, then rule, URI, first time and message
// to settle what is left. Two equal findings are not before each other, as std::stable_sort
// requires.
bool listed_before (const Listed &x, const Listed &y)
{
  const Finding &a = *x.finding;
  const Finding &b = *y.finding;
  if (a.severity != b.severity)
    return a.severity == TAV_HLS_SEVERITY_MUST;
  if (const int order = compare_sections (a.section, b.section); order != 0)
    return order < 0;
  return std::tie (a.rule, a.uri, a.first_time, a.message) <
      std::tie (b.rule, b.uri, b.first_time, b.message);
}

// What tells two findings apart in the list.
using FindingKey = std::tuple<TavHLSSeverity, std::string_view, std::string_view,
    std::string_view, std::string_view>;

// The key holds views of the finding's strings, so the finding must stay in place while the key is
// in use. Count and first time are left out: the same finding counted differently in two lists is
// still the same.
FindingKey key_of (const Finding &f)
{
  return {f.severity, f.rule, f.section, f.uri, f.message};
}

// The stream's own findings, and those of its playlists that the stream's
// list does not already hold (a monitor may keep a finding in both).
std::vector<Listed> collect_findings (const StreamRun &stream)
{
  std::vector<Listed> listed;
  std::set<FindingKey> own;
  // The whole stream list goes in first, so that its entries win over the playlists' copies of
  // them.
  for (const Finding &finding : stream.findings) {
    listed.push_back ({&finding, &stream.url});
    own.insert (key_of (finding));
  }
  // Playlist findings are checked against the stream's keys but not added to them. The same
  // finding in two playlists is therefore listed twice, each time with its own playlist to fall
  // back to.
  for (const PlaylistRun &playlist : stream.playlists)
    for (const Finding &finding : playlist.findings)
      if (own.count (key_of (finding)) == 0)
        listed.push_back ({&finding, &playlist.uri});
  std::stable_sort (listed.begin (), listed.end (), listed_before);
  return listed;
}

// Writes seven cells, in the order of the header in append_findings; the group heading's colspan
// of 7 has to follow any change in their number.
void append_finding_row (std::string &page, const Listed &listed)
{
  const Finding &finding = *listed.finding;
  const char *severity = finding.severity == TAV_HLS_SEVERITY_MUST ? "must" : "should";
  page += std::string ("<tr class=\"") + severity + "\">";
  page += cell (severity_name (finding.severity), severity);
  page += cell (finding.section.empty () ? std::string ("\xe2\x80\x94")
                                         : "\xc2\xa7" + text (finding.section), "section");
  page += cell (text (finding.rule), "rule");
  page += cell (text (finding.message), "message");
  page += number_cell (finding.count);
  page += cell (uri (finding.uri.empty () ? *listed.where : finding.uri), "uri-cell");
  page += cell (seconds (finding.first_time), "num");
  page += "</tr>\n";
}

// Goes over the list twice: the heading needs the totals before the first row is written. Two
// entries with counts 3 and 1 read "2 rules broken, 4 times".
void append_group (std::string &page, const std::vector<Listed> &listed, TavHLSSeverity severity)
{
  guint64 rules = 0;
  guint64 times = 0;
  for (const Listed &l : listed)
    if (l.finding->severity == severity) {
      ++rules;
      times += l.finding->count;
    }
  // A severity without findings gets no heading and no empty table body.
  if (rules == 0)
    return;
  const char *css = severity == TAV_HLS_SEVERITY_MUST ? "must" : "should";
  page += std::string ("<tbody class=\"") + css + "\"><tr class=\"group\"><th colspan=\"7\">" +
      severity_name (severity) + ": " + std::to_string (rules) +
      (rules == 1 ? " rule" : " rules") + " broken, " + std::to_string (times) +
      (times == 1 ? " time" : " times") + "</th></tr>\n";
  for (const Listed &l : listed)
    if (l.finding->severity == severity)
      append_finding_row (page, l);
  page += "</tbody>\n";
}

}  // namespace

void append_overview (std::string &page, const StreamRun &stream, const std::string &id)
{
  // The line that stands in for the table carries the same id, so the anchor exists either way.
  if (stream.playlists.empty ()) {
    page += "<p class=\"none\" id=\"overview-" + id + "\">No media playlist was followed.</p>\n";
    return;
  }
  page += "<table class=\"overview\" id=\"overview-" + id + "\">\n<thead><tr><th>role</th>"
      "<th>name</th><th>playlist</th><th>bandwidth (bit/s)</th><th>reloads</th>"
      "<th>blocking</th><th>delta</th><th>segments</th><th>parts</th><th>MUST</th>"
      "<th>SHOULD</th><th>error</th></tr></thead>\n<tbody>\n";
  // Numbered from 1, just as append_stream numbers the timelines; the two must agree for the links
  // between them to work.
  for (std::size_t i = 0; i < stream.playlists.size (); ++i)
    append_overview_row (page, stream.playlists[i], id + "-" + std::to_string (i + 1));
  page += "</tbody>\n</table>\n";
}

void append_findings (std::string &page, const StreamRun &stream, const std::string &id)
{
  const std::vector<Listed> listed = collect_findings (stream);
  if (listed.empty ()) {
    page += "<p class=\"none\" id=\"findings-" + id + "\">No findings.</p>\n";
    return;
  }
  page += "<table class=\"findings\" id=\"findings-" + id + "\">\n<thead><tr><th>severity</th>"
      "<th>section</th><th>rule</th><th>message</th><th>count</th><th>playlist</th>"
      "<th>first seen</th></tr></thead>\n";
  // append_group picks its own severity out of the shared list, so these two calls put MUST above
  // SHOULD.
  append_group (page, listed, TAV_HLS_SEVERITY_MUST);
  append_group (page, listed, TAV_HLS_SEVERITY_SHOULD);
  page += "</table>\n";
}

}  // namespace tavhls::monitor::html
