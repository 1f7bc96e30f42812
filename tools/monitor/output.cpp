// SPDX-License-Identifier: LGPL-2.1-or-later
// The monitor's printed output (output.h).  Everything that came from a
// server goes through printable(): playlists are untrusted text.
#include "output.h"

#include "common/json-writer.h"
#include "common/printable.h"

#include <map>
#include <string>

namespace tavhls::monitor {

namespace {

const char *severity_word (TavHLSSeverity s)
{
  return s == TAV_HLS_SEVERITY_MUST ? "MUST" : "SHOULD";
}

// Sums of Finding::count, so a finding that was seen again weighs as often as it was seen.
struct Counts {
  guint must = 0;
  guint should = 0;
};

Counts count (const std::vector<Finding> &findings)
{
  Counts c;
  // A MUST finding counted 3 times, another counted once and a SHOULD finding counted 10 times
  // give must = 4 and should = 10.
  for (const Finding &f : findings)
    (f.severity == TAV_HLS_SEVERITY_MUST ? c.must : c.should) += f.count;
  return c;
}

}  // namespace

void
print_finding_line (std::FILE *out, const FindingNote &note)
{
  const Finding &f = note.finding;
  std::string line = note.when + " " + tool::printable (f.uri) + " " + severity_word (f.severity) +
      " \u00a7" + f.section + " " + f.rule + ": " + tool::printable (f.message);
  // Zero is a real segment number, so only a negative sequence means that there is none; for the
  // line, zero already means none.
  if (f.sequence >= 0)
    line += " [segment " + std::to_string (f.sequence) + "]";
  if (f.line > 0)
    line += " [line " + std::to_string (f.line) + "]";
  if (note.repeated)
    line += " (" + std::to_string (f.count) + " times so far)";
  std::fprintf (out, "%s\n", line.c_str ());
  // Flushed for each finding, since a stream that goes to a pipe or file is usually buffered and
  // would hold the line back.
  std::fflush (out);
}

// Unlike the readable line, the object carries every field each time: sequence and line are
// written even where they hold the values that mean none, and count even on the first note.
void
print_finding_json (std::FILE *out, const FindingNote &note)
{
  const Finding &f = note.finding;
  tool::Json j;
  j["time"] = note.when;
  j["stream"] = note.stream;
  j["uri"] = f.uri;
  j["severity"] = f.severity == TAV_HLS_SEVERITY_MUST ? "must" : "should";
  j["section"] = f.section;
  j["rule"] = f.rule;
  j["message"] = f.message;
  j["line"] = f.line;
  j["sequence"] = f.sequence;
  j["count"] = f.count;
  j["repeated"] = note.repeated;
  tool::write_json_line (out, j);
}

void
print_summary (std::FILE *out, const Run &run)
{
  std::fprintf (out, "\nmonitored %.1f s from %s\n", run.duration, run.started.c_str ());
  // The widths here match those of the two row formats below, so change all three together.
  std::fprintf (out, "%-9s %8s %8s %8s %8s %5s %6s  %s\n", "role", "reloads", "blocking",
      "segments", "parts", "MUST", "SHOULD", "playlist");
  for (const StreamRun &s : run.streams) {
    // The multivariant playlist has no reload or segment counters, hence the dashes, padded as
    // strings to the same widths.
    if (s.multivariant) {
      const Counts c = count (s.findings);
      std::fprintf (out, "%-9s %8s %8s %8s %8s %5u %6u  %s\n", "master", "-", "-", "-", "-",
          c.must, c.should, tool::printable (s.url).c_str ());
    }
    for (const PlaylistRun &p : s.playlists) {
      const Counts c = count (p.findings);
      std::fprintf (out, "%-9s %8u %8u %8u %8u %5u %6u  %s%s\n", p.role.c_str (), p.reloads,
          p.blocking_reloads, p.segments, p.parts, c.must, c.should,
          tool::printable (p.uri).c_str (), p.error.empty () ? "" : " (stopped)");
    }
  }
  // The findings by rule, over every playlist.
  struct Group {
    TavHLSSeverity severity;
    std::string section;
    std::string message;
    guint count = 0;
    guint playlists = 0;
  };
  // Keyed by rule, so the table comes out in the order of the rule names, not of the counts.
  std::map<std::string, Group> groups;
  auto add = [&] (const Finding &f) {
    // Only the first finding of a rule sets severity, section and message; later ones just add to
    // the counts. Counts of 3 and 4 for one rule print as 7 with the first one's message.
    auto [it, fresh] = groups.try_emplace (f.rule, Group {f.severity, f.section, f.message});
    it->second.count += f.count;
    it->second.playlists++;
    (void) fresh;
  };
  for (const StreamRun &s : run.streams) {
    for (const Finding &f : s.findings)
      add (f);
    for (const PlaylistRun &p : s.playlists)
      for (const Finding &f : p.findings)
        add (f);
  }
  // Returns before the table heading, so it needs its own flush.
  if (groups.empty ()) {
    std::fprintf (out, "no findings\n");
    std::fflush (out);
    return;
  }
  std::fprintf (out, "\n%7s  %-6s %-9s %-28s %s\n", "count", "", "section", "rule", "first message");
  // The section sign stays outside the padded field because printf pads by bytes and the sign
  // takes two in UTF-8; the sign plus 8 fills the heading's 9 columns.
  for (const auto &[rule, g] : groups)
    std::fprintf (out, "%7u  %-6s \u00a7%-8s %-28s %s%s\n", g.count, severity_word (g.severity),
        g.section.c_str (), rule.c_str (), tool::printable (g.message).c_str (),
        g.playlists > 1 ? (" [" + std::to_string (g.playlists) + " playlists]").c_str () : "");
  std::fflush (out);
}

}  // namespace tavhls::monitor
