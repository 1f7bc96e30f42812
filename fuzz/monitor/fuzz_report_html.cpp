// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzz target: the monitor's HTML report.  The input is cut at NUL bytes
// into fields; the first field's bytes are numbers (how many playlists,
// which texts are set, how often the events repeat), the second's are
// events, one a byte, and the rest are the texts a server could have sent
// (URIs, names, messages), handed out in turn.  The page must come out as
// UTF-8 whose only markup is the report's own, in linear size.
#include <glib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/report-html.h"

namespace {

using tavhls::monitor::Event;
using tavhls::monitor::EventKind;
using tavhls::monitor::Finding;
using tavhls::monitor::PlaylistRun;
using tavhls::monitor::Run;
using tavhls::monitor::StreamRun;

#define REPORT_CHECK(cond)                                                              \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf (stderr, "report fuzz invariant violated: %s (%s)\n", #cond, G_STRLOC); \
      std::abort ();                                                                    \
    }                                                                                   \
  } while (0)

// The fields of the input, read in turn; past the end they start again
// (and an input without texts has the empty text).
class Fields {
 public:
  Fields (const uint8_t *data, size_t size)
  {
    const std::string_view all (reinterpret_cast<const char *> (data), size);
    std::size_t from = 0;
    for (std::size_t at = all.find ('\0'); at != std::string_view::npos;
         at = all.find ('\0', from)) {
      fields_.push_back (all.substr (from, at - from));
      from = at + 1;
    }
    fields_.push_back (all.substr (from));
  }
  std::string_view at (std::size_t i) const { return i < fields_.size () ? fields_[i] : ""; }
  std::string next_text ()
  {
    if (fields_.size () <= 2)
      return {};
    const std::string_view text = fields_[2 + next_ % (fields_.size () - 2)];
    ++next_;
    return std::string (text);
  }
  guint number ()
  {
    const std::string_view numbers = at (0);
    if (numbers.empty ())
      return 0;
    return static_cast<unsigned char> (numbers[number_++ % numbers.size ()]);
  }

 private:
  std::vector<std::string_view> fields_;
  std::size_t next_ = 0;
  std::size_t number_ = 0;
};

Event event_of (unsigned char byte, double &clock, Fields &fields)
{
  static const std::array<EventKind, 6> kinds {EventKind::RELOAD, EventKind::SEGMENT,
    EventKind::PART, EventKind::FINDING, EventKind::FAULT, EventKind::LOST};
  Event e;
  e.kind = kinds[byte % kinds.size ()];
  clock += (byte >> 4) * 0.25;
  e.time = clock;
  e.wait = (byte & 7) * 0.3;
  e.blocking = (byte & 8) != 0;
  e.delta = (byte & 16) != 0;
  e.status = (byte & 32) != 0 ? 200 + byte : 0;
  e.sequence = byte;
  e.part = (byte & 64) != 0 ? byte % 5 : -1;
  e.severity = (byte & 128) != 0 ? TAV_HLS_SEVERITY_MUST : TAV_HLS_SEVERITY_SHOULD;
  if (e.kind != EventKind::SEGMENT && e.kind != EventKind::PART)
    e.text = fields.next_text ();
  return e;
}

Finding finding_of (Fields &fields)
{
  Finding f;
  f.severity = fields.number () % 2 == 0 ? TAV_HLS_SEVERITY_MUST : TAV_HLS_SEVERITY_SHOULD;
  f.section = fields.next_text ();
  f.rule = fields.next_text ();
  f.message = fields.next_text ();
  f.uri = fields.next_text ();
  f.count = 1 + fields.number () * 1000;
  f.first_time = fields.number () * 0.5;
  return f;
}

PlaylistRun playlist_of (Fields &fields)
{
  PlaylistRun p;
  p.uri = fields.next_text ();
  p.role = fields.next_text ();
  p.name = fields.next_text ();
  const guint flags = fields.number ();
  if ((flags & 1) != 0)
    p.error = fields.next_text ();
  p.ended = (flags & 2) != 0;
  p.bandwidth = flags * 100000ull;
  p.target_duration = (flags >> 2) % 8 * 0.5;
  p.reloads = fields.number ();
  // Up to 6000 events, so that long inputs reach the thinned plot too.
  const std::string_view bytes = fields.at (1);
  const std::size_t repeat = bytes.empty () ? 0 : 1 + fields.number () % 16;
  double clock = 0;
  for (std::size_t r = 0; r < repeat && p.events.size () < 6000; ++r)
    for (std::size_t i = 0; i < bytes.size () && p.events.size () < 6000; ++i)
      p.events.push_back (event_of (static_cast<unsigned char> (bytes[i]), clock, fields));
  for (guint n = fields.number () % 4; n > 0; --n)
    p.findings.push_back (finding_of (fields));
  return p;
}

// The report's own elements: anything else after a '<' came from the input.
bool is_own_markup (std::string_view name)
{
  static const char *const kOwn[] = {"!DOCTYPE", "html", "head", "meta", "title", "style",
    "body", "header", "h1", "h2", "h3", "dl", "dt", "dd", "p", "ol", "ul", "li", "a", "main",
    "section", "table", "thead", "tbody", "tr", "th", "td", "span", "figure", "figcaption",
    "svg", "rect", "circle", "path", "text", "footer"};
  for (const char *own : kOwn)
    if (name == own)
      return true;
  return false;
}

void check_page (const std::string &page, size_t input_size)
{
  REPORT_CHECK (g_utf8_validate (page.data (), static_cast<gssize> (page.size ()), nullptr));
  for (std::size_t at = page.find ('<'); at != std::string::npos; at = page.find ('<', at + 1)) {
    std::size_t from = at + 1;
    if (from < page.size () && page[from] == '/')
      ++from;
    std::size_t end = from;
    while (end < page.size () && (g_ascii_isalnum (page[end]) || page[end] == '!'))
      ++end;
    REPORT_CHECK (is_own_markup (std::string_view (page).substr (from, end - from)));
  }
  // Each input byte is at most an event or a few bytes of text in a few
  // places, each cut at the text limit; the rest is the page's frame.
  REPORT_CHECK (page.size () < 400000 + 6000 * 600 + 64 * input_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  Fields fields (data, size);
  Run run;
  run.started = fields.next_text ();
  run.duration = fields.number () * 7.5;
  StreamRun stream;
  stream.url = fields.next_text ();
  stream.multivariant = fields.number () % 2 != 0;
  for (guint n = 1 + fields.number () % 3; n > 0; --n)
    stream.playlists.push_back (playlist_of (fields));
  for (guint n = fields.number () % 3; n > 0; --n)
    stream.findings.push_back (finding_of (fields));
  if (!stream.playlists.front ().findings.empty () && fields.number () % 2 == 0)
    stream.findings.push_back (stream.playlists.front ().findings.front ());
  run.streams.push_back (stream);
  check_page (tavhls::monitor::html::page (run), size);
  return 0;
}
