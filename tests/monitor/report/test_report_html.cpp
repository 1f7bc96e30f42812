// SPDX-License-Identifier: LGPL-2.1-or-later
// The monitor's HTML report: what the page says of a run, that nothing a
// server sends becomes markup, and that long runs stay a bounded page.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "monitor/report-html.h"
#include "sample-run.h"

namespace {

using tavhls::monitor::Event;
using tavhls::monitor::EventKind;
using tavhls::monitor::PlaylistRun;
using MonitorRun = tavhls::monitor::Run;
namespace html = tavhls::monitor::html;

// Renders runs to a page and checks it by searching its text, and calls the page's helpers for
// URIs, text, stalls and ticks directly. A run is written into a fresh temporary directory, read
// back and removed again; a failed read yields an empty page, on which later searches fail. Small
// string helpers cut out one table, row or plot, so that a match elsewhere on the page cannot
// satisfy a check. The stalled run is rendered once and shared by its suite, whose tests must only
// read it, while the hostile and flood tests change a run of their own.
std::string page_of (const MonitorRun &run)
{
  gchar *dir = g_dir_make_tmp ("report-html-XXXXXX", nullptr);
  const std::string path = std::string (dir) + "/report.html";
  std::string error;
  EXPECT_TRUE (tavhls::monitor::write_html_report (run, path, error)) << error;
  gchar *contents = nullptr;
  gsize length = 0;
  std::string page;
  if (g_file_get_contents (path.c_str (), &contents, &length, nullptr))
    page.assign (contents, length);
  g_free (contents);
  g_remove (path.c_str ());
  g_rmdir (dir);
  g_free (dir);
  return page;
}

std::size_t occurrences (const std::string &text, const std::string &what)
{
  std::size_t n = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (std::size_t at = text.find (what); at != std::string::npos; at = text.find (what, at + 1))
    ++n;
  return n;
}

// From @start to the first @end after it (empty when @start is missing).
std::string between (const std::string &page, const std::string &start, const std::string &end)
{
  const std::size_t from = page.find (start);
  if (from == std::string::npos)
    return {};
  // The end is searched from where the start text begins, so it must not occur inside the start
  // text itself. The piece returned includes the start but not the end.
  const std::size_t to = page.find (end, from);
  // Without an end the piece runs to the end of the page.
  return page.substr (from, to == std::string::npos ? std::string::npos : to - from);
}

// The cells of a table row as text, markup dropped.
std::vector<std::string> cells (const std::string &row)
{
  std::vector<std::string> out;
  // The pattern "<td" matches opening tags with or without attributes but not "</td>", so each
  // cell is visited once.
  for (std::size_t at = row.find ("<td"); at != std::string::npos; at = row.find ("<td", at + 1)) {
    const std::size_t open_end = row.find ('>', at);
    const std::size_t close = row.find ("</td>", open_end);
    std::string cell;
    bool in_tag = false;
    for (const char c : row.substr (open_end + 1, close - open_end - 1)) {
      // Everything from a '<' to the next '>' is dropped, so a link in a cell leaves only its
      // text. Entities are not decoded: an ampersand in a cell would still read "&amp;amp;" or
      // whatever the page wrote for it.
      if (c == '<' || c == '>')
        in_tag = c == '<';
      else if (!in_tag)
        cell += c;
    }
    out.push_back (cell);
  }
  return out;
}

class StalledRunPage : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite, so the page is written and read
  // a single time for all of them.
  static void SetUpTestSuite () { page_ = new std::string (page_of (sample::stalled_run ())); }
  static void TearDownTestSuite () { delete page_; }
  static std::string *page_;
};
std::string *StalledRunPage::page_ = nullptr;

TEST_F (StalledRunPage, ListsTheFindingsOnceEachMustBeforeShould)
{
  // Streams are numbered from 1 in the ids, so this is the table of the run's first stream.
  const std::string findings = between (*page_, "<table class=\"findings\" id=\"findings-1\"", "</table>");
  const std::size_t must = findings.find ("<tbody class=\"must\">");
  const std::size_t should = findings.find ("<tbody class=\"should\">");
  ASSERT_NE (must, std::string::npos);
  ASSERT_NE (should, std::string::npos);
  EXPECT_LT (must, should);
  // The stream's list and the playlist's hold the same two findings.
  EXPECT_EQ (occurrences (findings, "<tr class=\"must\">"), 1u);
  EXPECT_EQ (occurrences (findings, "<tr class=\"should\">"), 1u);
  // The 38 is the finding's own count: the run holds only one finding event, so the page cannot
  // have counted events.
  EXPECT_NE (findings.find ("MUST: 1 rule broken, 38 times"), std::string::npos);
  // The bytes C2 A7 are the section sign in UTF-8. Its literal ends before "6.2.1" because a hex
  // escape takes in every hex digit that follows and would swallow the 6.
  EXPECT_EQ (cells (between (findings, "<tr class=\"must\">", "</tr>")),
      (std::vector<std::string> {"MUST", "\xc2\xa7" "6.2.1", "timeline.stale",
        "the playlist did not change for longer than its target duration", "38",
        "https://origin.test/live/video/720p.m3u8", "15.1 s"}));
  EXPECT_EQ (cells (between (findings, "<tr class=\"should\">", "</tr>")),
      (std::vector<std::string> {"SHOULD", "\xc2\xa7" "6.2.2", "reload.too-early",
        "reloaded sooner than half the target duration after a change", "3",
        "https://origin.test/live/video/720p.m3u8", "3.0 s"}));
}

TEST_F (StalledRunPage, OverviewHasARowPerPlaylist)
{
  // The numbers follow from the sample: 40 reloads with 5 of them blocking, 16 segments, and
  // finding counts of 38 for MUST and 3 for SHOULD.
  EXPECT_EQ (cells (between (*page_, "<tr id=\"playlist-1-1\">", "</tr>")),
      (std::vector<std::string> {"variant", "1280x720", "https://origin.test/live/video/720p.m3u8",
        "2500000", "40", "5", "0", "16", "0", "38", "3", ""}));
  // The audio playlist sets no bandwidth, which the page shows as a dash (E2 80 94 in UTF-8)
  // rather than as 0.
  EXPECT_EQ (cells (between (*page_, "<tr id=\"playlist-1-2\">", "</tr>")),
      (std::vector<std::string> {"audio", "English", "https://origin.test/live/audio/en.m3u8",
        "\xe2\x80\x94", "20", "0", "0", "20", "0", "0", "0", ""}));
}

TEST_F (StalledRunPage, ShadesTheStallOfTheStalledPlaylistOnly)
{
  const std::string video = between (*page_, "<svg id=\"timeline-1-1\"", "</svg>");
  const std::string audio = between (*page_, "<svg id=\"timeline-1-2\"", "</svg>");
  ASSERT_FALSE (video.empty ());
  ASSERT_FALSE (audio.empty ());
  // With a target duration of 2 s a gap may last 3 s. The segments at 12.1 s and 22.1 s are 10 s
  // apart, while the audio's come every 2 s and stay below the limit.
  EXPECT_EQ (occurrences (video, "class=\"stall\""), 1u);
  EXPECT_NE (video.find ("no new segment or part for 10.0 s, from 12.1 s to 22.1 s"),
      std::string::npos);
  EXPECT_EQ (occurrences (audio, "class=\"stall\""), 0u);
  // Every reload is a bar of its own, the blocking ones told apart.
  EXPECT_EQ (occurrences (video, "<rect class=\"reload\""), 35u);
  // The closing quote in the patterns keeps the two kinds apart: class="reload" does not match
  // class="reload blocking", so the counts are 35 and 5 and add up to the 40 reloads.
  EXPECT_EQ (occurrences (video, "<rect class=\"reload blocking\""), 5u);
  EXPECT_EQ (occurrences (video, "<circle class=\"finding must\""), 1u);
  EXPECT_EQ (occurrences (video, "<rect class=\"fault\""), 1u);
}

TEST_F (StalledRunPage, IsTheSamePageEachTime)
{
  // The second page is written later and into another temporary directory, so a time of writing or
  // an output path in the page would make the two differ.
  EXPECT_EQ (*page_, page_of (sample::stalled_run ()));
}

TEST (ReportHtmlRun, WithoutStreamsIsAShortPage)
{
  const std::string page = page_of (MonitorRun {});
  EXPECT_NE (page.find ("No stream was monitored."), std::string::npos);
  // The closing tag and its newline are 8 characters, so finding them at size minus 8 means that
  // nothing follows them.
  EXPECT_EQ (page.rfind ("</html>\n"), page.size () - 8);
  EXPECT_LT (page.size (), 20000u);
}

TEST (ReportHtmlRun, UnwritablePathIsAnError)
{
  // The directory does not exist, so the file cannot be created. The writer has to return false
  // and also say why.
  std::string error;
  EXPECT_FALSE (tavhls::monitor::write_html_report (sample::stalled_run (),
      "/nonexistent-folder/report.html", error));
  EXPECT_FALSE (error.empty ());
}

// Each text of a run that a server controls, set to hostile bytes alone.
struct HostileField {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores,
  // and must be unique in its table.
  const char *label;
  std::function<void (MonitorRun &, const std::string &)> set;
};

// Failures name the case, not its bytes.
void PrintTo (const HostileField &c, std::ostream *os)
{
  *os << c.label;
}

class HostileText : public ::testing::TestWithParam<HostileField> {};

TEST_P (HostileText, StaysText)
{
  MonitorRun run = sample::stalled_run ();
  // One field is set for each case, so a failure points at the one place that let the text
  // through.
  GetParam ().set (run, sample::kHostile);
  const std::string page = page_of (run);
  // The hostile text holds bytes that are not UTF-8, yet the page as a whole has to be valid.
  EXPECT_TRUE (g_utf8_validate (page.data (), static_cast<gssize> (page.size ()), nullptr));
  // No script element may occur at all, so a report that brought a script of its own would fail
  // here too.
  EXPECT_EQ (page.find ("<script"), std::string::npos);
  EXPECT_EQ (page.find ("<img"), std::string::npos);
  EXPECT_EQ (page.find ("href=\"javascript"), std::string::npos);
  // Raw quotes are looked for because inside an attribute they would end its value early, even
  // where no angle bracket gets through.
  EXPECT_EQ (page.find ("\"quoted\""), std::string::npos);
  // The text must still be there, only escaped. Its "&amp;" has to become "&amp;amp;", since it is
  // what the server sent and not an entity of the page, and the two stray bytes are spelled out as
  // \xff and \xfe.
  EXPECT_NE (page.find ("&lt;script&gt;console.error(&quot;injected&quot;)&lt;/script&gt;&amp;amp;"
                        " &quot;quoted&quot; &#39;single&#39; \\xff\\xfe bad"),
      std::string::npos);
}

// The sample puts the video playlist first. The reference points into the run's vectors, so it
// must not be used after a stream or playlist was added.
tavhls::monitor::PlaylistRun &video (MonitorRun &run)
{
  return run.streams[0].playlists[0];
}

// The finding cases change the stream's list, and the indexes rely on the sample: both findings
// are there, and the video's first event is a reload.
const HostileField kHostileFields[] = {
  {"started", [] (MonitorRun &r, const std::string &h) { r.started = h; }},
  {"stream_url", [] (MonitorRun &r, const std::string &h) { r.streams[0].url = "https://x.test/" + h; }},
  {"playlist_uri", [] (MonitorRun &r, const std::string &h) { video (r).uri = "javascript:" + h; }},
  {"role", [] (MonitorRun &r, const std::string &h) { video (r).role = h; }},
  {"name", [] (MonitorRun &r, const std::string &h) { video (r).name = h; }},
  {"error", [] (MonitorRun &r, const std::string &h) { video (r).error = h; }},
  {"section", [] (MonitorRun &r, const std::string &h) { r.streams[0].findings[0].section = h; }},
  {"rule", [] (MonitorRun &r, const std::string &h) { r.streams[0].findings[0].rule = h; }},
  {"message", [] (MonitorRun &r, const std::string &h) { r.streams[0].findings[0].message = h; }},
  {"finding_uri", [] (MonitorRun &r, const std::string &h) { r.streams[0].findings[0].uri = "http://x.test/\"" + h; }},
  {"reload_url", [] (MonitorRun &r, const std::string &h) { video (r).events[0].text = h; }},
  {"event_text", [] (MonitorRun &r, const std::string &h) {
     // Segments, the finding and the fault all get the text; the reload's own text has the case
     // before this one.
     for (Event &e : video (r).events)
       if (e.kind != EventKind::RELOAD)
         e.text = h;
   }},
  {"whole_stream", [] (MonitorRun &r, const std::string &h) { sample::add_hostile_stream (r, h); }},
};

INSTANTIATE_TEST_SUITE_P (ReportHtml, HostileText, ::testing::ValuesIn (kHostileFields),
    [] (const ::testing::TestParamInfo<HostileField> &info) { return std::string (info.param.label); });

struct UriCase {
  const char *label;
  const char *uri;
  const char *markup;
};

// Failures name the case, not its bytes.
void PrintTo (const UriCase &c, std::ostream *os)
{
  *os << c.label;
}

class UriMarkup : public ::testing::TestWithParam<UriCase> {};

TEST_P (UriMarkup, LinksOnlyPlainWebUris)
{
  // The whole markup is compared, so the classes, the rel attribute and the escaping are all fixed
  // by the table.
  EXPECT_EQ (html::uri (GetParam ().uri), GetParam ().markup);
}

// Only http and https become links, in upper case as well, and the address keeps its spelling.
// Other schemes and relative names stay plain text in a span. So does a web address with a space,
// a control byte or a byte that is not UTF-8; the last two are shown as \x0a and \xff.
const UriCase kUriCases[] = {
  {"https_with_query", "https://a.test/x?a=1&b=\"2\"",
    "<a class=\"uri\" rel=\"noreferrer\" href=\"https://a.test/x?a=1&amp;b=&quot;2&quot;\">"
    "https://a.test/x?a=1&amp;b=&quot;2&quot;</a>"},
  {"upper_case_scheme", "HTTP://A.TEST/",
    "<a class=\"uri\" rel=\"noreferrer\" href=\"HTTP://A.TEST/\">HTTP://A.TEST/</a>"},
  {"javascript", "javascript:alert(1)", "<span class=\"uri\">javascript:alert(1)</span>"},
  {"data", "data:text/html,<b>", "<span class=\"uri\">data:text/html,&lt;b&gt;</span>"},
  {"relative", "video/720p.m3u8", "<span class=\"uri\">video/720p.m3u8</span>"},
  {"not_utf8", "http://a.test/\xff", "<span class=\"uri\">http://a.test/\\xff</span>"},
  {"space", "http://a.test/ x", "<span class=\"uri\">http://a.test/ x</span>"},
  {"control_byte", "http://a.test/\n", "<span class=\"uri\">http://a.test/\\x0a</span>"},
};

INSTANTIATE_TEST_SUITE_P (ReportHtml, UriMarkup, ::testing::ValuesIn (kUriCases),
    [] (const ::testing::TestParamInfo<UriCase> &info) { return std::string (info.param.label); });

TEST (ReportHtmlText, LongTextIsCutWholeCharacters)
{
  // "é" is two bytes: a cut at an odd length would split one.
  std::string long_text;
  while (long_text.size () < html::kTextLimit + 10)
    long_text += "\xc3\xa9";
  // The "x" in front moves each two-byte character to an odd offset, so a cut after an even number
  // of bytes would fall inside one.
  const std::string shown = html::text ("x" + long_text);
  EXPECT_TRUE (g_utf8_validate (shown.data (), static_cast<gssize> (shown.size ()), nullptr));
  // Half a character would be shown as a hex escape, as stray bytes are elsewhere, so its absence
  // shows that the cut fell between characters.
  EXPECT_EQ (shown.find ("\\x"), std::string::npos);
  // The three bytes over the limit are the ellipsis, E2 80 A6 in UTF-8, which the next line
  // expects at the end.
  EXPECT_LE (shown.size (), html::kTextLimit + 3);
  EXPECT_EQ (shown.substr (shown.size () - 3), "\xe2\x80\xa6");
}

struct StallCase {
  const char *label;
  double target_duration;
  bool ended;
  bool error;
  std::vector<std::pair<EventKind, double>> events;
  double run_end;
  std::vector<std::pair<double, double>> stalls;
};

// Failures name the case, not its bytes.
void PrintTo (const StallCase &c, std::ostream *os)
{
  *os << c.label;
}

class Stalls : public ::testing::TestWithParam<StallCase> {};

TEST_P (Stalls, AreGapsLongerThanOneAndAHalfTargets)
{
  const StallCase &c = GetParam ();
  PlaylistRun playlist;
  playlist.target_duration = c.target_duration;
  playlist.ended = c.ended;
  if (c.error)
    playlist.error = "HTTP 404";
  for (const auto &[kind, time] : c.events) {
    Event event;
    event.kind = kind;
    event.time = time;
    playlist.events.push_back (event);
  }
  std::vector<std::pair<double, double>> found;
  // The stalls are turned into pairs because a failed comparison of pairs prints both values.
  for (const html::Stall &stall : html::find_stalls (playlist, c.run_end))
    found.emplace_back (stall.start, stall.end);
  EXPECT_EQ (found, c.stalls);
}

constexpr EventKind R = EventKind::RELOAD;
constexpr EventKind S = EventKind::SEGMENT;
constexpr EventKind P = EventKind::PART;

// The limit is 1.5 targets: with 2 s a gap of 3 s passes and one of 3.5 s is a stall. Parts count
// as progress, so 0, 4, 8, 12 stays below the 9 s allowed by a 6 s target; reloads do not. Time is
// counted from the first answer, at 20 s in one case, and up to the run's end unless the playlist
// ended or failed. Events are put in order of time first: 8, 0, 2 gives the stall from 2 to 8.
// Without a target duration nothing is a stall.
const StallCase kStallCases[] = {
  {"no_target_duration", 0, false, false, {{S, 0}, {S, 30}}, 30, {}},
  {"gap_of_exactly_the_limit", 2, false, false, {{S, 0}, {S, 3}}, 3, {}},
  {"gap_over_the_limit", 2, false, false, {{S, 0}, {S, 3.5}}, 3.5, {{0, 3.5}}},
  {"parts_keep_it_going", 6, false, false, {{S, 0}, {P, 4}, {P, 8}, {S, 12}}, 12, {}},
  {"reloads_do_not", 2, false, false, {{S, 0}, {R, 2}, {R, 4}, {S, 6}}, 6, {{0, 6}}},
  {"silent_to_the_run_end", 2, false, false, {{S, 0}, {S, 2}}, 10, {{2, 10}}},
  {"ended_playlist", 2, true, false, {{S, 0}, {S, 2}}, 10, {}},
  {"stopped_by_an_error", 2, false, true, {{S, 0}, {S, 2}}, 10, {}},
  {"from_its_first_answer", 2, false, false, {{R, 20}, {S, 21}, {S, 22}}, 23, {}},
  {"answer_without_segments", 2, false, false, {{R, 1}}, 9, {{1, 9}}},
  {"events_out_of_order", 2, false, false, {{S, 8}, {S, 0}, {S, 2}}, 8, {{2, 8}}},
};

INSTANTIATE_TEST_SUITE_P (ReportHtml, Stalls, ::testing::ValuesIn (kStallCases),
    [] (const ::testing::TestParamInfo<StallCase> &info) { return std::string (info.param.label); });

struct Flood {
  const char *label;
  std::size_t events;
  std::size_t every;      // one event in this many is @kind, the rest reloads, segments, parts
  EventKind kind;
  std::size_t marks;      // how many marks of @kind the plot draws
  const char *mark;
};

// Failures name the case, not its bytes.
void PrintTo (const Flood &c, std::ostream *os)
{
  *os << c.label;
}

class LongRuns : public ::testing::TestWithParam<Flood> {};

// Three hours of a playlist with a flood of events: the page stays small,
// says it was thinned, and keeps the findings and faults as marks.
TEST_P (LongRuns, AreThinnedToABoundedPage)
{
  const Flood &f = GetParam ();
  MonitorRun run = sample::stalled_run ();
  run.duration = 3 * 3600;
  PlaylistRun &p = video (run);
  // Only the events are replaced; the findings of the sample stay in their lists.
  p.events.clear ();
  const EventKind background[] = {EventKind::RELOAD, EventKind::SEGMENT, EventKind::PART};
  for (std::size_t i = 0; i < f.events; ++i) {
    Event e;
    // When every is 1 the remainder is always 0, so all events are of the case's kind and there is
    // no background.
    e.kind = i % f.every == 0 ? f.kind : background[i % 3];
    e.time = run.duration * static_cast<double> (i) / static_cast<double> (f.events);
    e.wait = 0.5;
    e.severity = TAV_HLS_SEVERITY_MUST;
    // The text is 68 characters long, so 50000 of them would take 3.4 MB. A page that wrote one
    // for each event could not stay below the 2 MiB checked below.
    e.text = "https://origin.test/live/video/720p.m3u8?_HLS_msn=123456&_HLS_part=3";
    p.events.push_back (e);
  }
  const std::string page = page_of (run);
  const std::string plot = between (page, "<svg id=\"timeline-1-1\"", "</svg>");
  EXPECT_LT (page.size (), 2u * 1024 * 1024);
  EXPECT_NE (page.find ("(thinned: reloads, segments and parts counted per column)"),
      std::string::npos);
  EXPECT_EQ (occurrences (plot, f.mark), f.marks);
  // Once thinned, reloads are no longer drawn as bars of their own, not even some of them.
  EXPECT_EQ (occurrences (plot, "<rect class=\"reload\""), 0u);
}

// One event in 1000 of 50000 gives 50 marks and one in 500 gives 100, all of which are drawn.
// Where all 50000 are of one kind, the plot stops at kMarksPerKind.
const Flood kFloods[] = {
  {"findings_among_reloads", 50000, 1000, EventKind::FINDING, 50, "<circle class=\"finding must\""},
  {"faults_among_reloads", 50000, 500, EventKind::FAULT, 100, "<rect class=\"fault\""},
  {"findings_only", 50000, 1, EventKind::FINDING, html::kMarksPerKind, "<circle class=\"finding must\""},
  {"losses_only", 50000, 1, EventKind::LOST, html::kMarksPerKind, "<rect class=\"lost\""},
};

INSTANTIATE_TEST_SUITE_P (ReportHtml, LongRuns, ::testing::ValuesIn (kFloods),
    [] (const ::testing::TestParamInfo<Flood> &info) { return std::string (info.param.label); });

struct Length {
  double seconds;
  const char *duration;
  double step;
  const char *last_label;   // the label of the last tick
};

// There is no label here, so a failure is named by the length in seconds.
void PrintTo (const Length &l, std::ostream *os)
{
  *os << l.seconds << " s";
}

class Lengths : public ::testing::TestWithParam<Length> {};

TEST_P (Lengths, ReadAsRoundTicks)
{
  const Length &l = GetParam ();
  EXPECT_EQ (html::duration (l.seconds), l.duration);
  const double step = html::tick_step (l.seconds);
  EXPECT_EQ (step, l.step);
  // The last tick is the largest multiple of the step within the run: 38.26 s with a step of 5
  // gives 7 steps and so 35 s, and 3723 s with a step of 600 gives 6 steps, labelled 1:00:00.
  EXPECT_EQ (html::tick_label (step * std::floor (l.seconds / step), step), l.last_label);
}

const Length kLengths[] = {
  {30, "30.0 s", 5, "30 s"},
  {38.26, "38.3 s", 5, "35 s"},
  {125, "2 min 05 s", 15, "120 s"},
  {1800, "30 min 00 s", 300, "30:00"},
  {3723, "1 h 02 min 03 s", 600, "1:00:00"},
  {10 * 3600, "10 h 00 min 00 s", 3600, "10:00:00"},
};

INSTANTIATE_TEST_SUITE_P (ReportHtml, Lengths, ::testing::ValuesIn (kLengths),
    [] (const ::testing::TestParamInfo<Length> &info) {
      // A test name may not contain a dot, so the seconds are given in hundredths: 30 becomes
      // s3000.
      return "s" + std::to_string (static_cast<long> (info.param.seconds * 100));
    });

}  // namespace
