// SPDX-License-Identifier: LGPL-2.1-or-later
// The one pass over a text: lines cut without writing, the kind of the
// playlist, attribute lists split, and each line handed to every rule group.
#include "validate/context.h"

#include <array>
#include <utility>

namespace tavhls::validate {

namespace {

constexpr std::array<std::pair<std::string_view, Kind>, 32> kTagKinds = {{
  {"EXT-X-TARGETDURATION", Kind::kMedia}, {"EXT-X-MEDIA-SEQUENCE", Kind::kMedia},
  {"EXT-X-DISCONTINUITY-SEQUENCE", Kind::kMedia}, {"EXT-X-ENDLIST", Kind::kMedia},
  {"EXT-X-PLAYLIST-TYPE", Kind::kMedia}, {"EXT-X-I-FRAMES-ONLY", Kind::kMedia},
  {"EXT-X-PART-INF", Kind::kMedia}, {"EXT-X-SERVER-CONTROL", Kind::kMedia},
  {"EXTINF", Kind::kMedia}, {"EXT-X-BYTERANGE", Kind::kMedia},
  {"EXT-X-DISCONTINUITY", Kind::kMedia}, {"EXT-X-KEY", Kind::kMedia},
  {"EXT-X-MAP", Kind::kMedia}, {"EXT-X-PROGRAM-DATE-TIME", Kind::kMedia},
  {"EXT-X-GAP", Kind::kMedia}, {"EXT-X-BITRATE", Kind::kMedia},
  {"EXT-X-PART", Kind::kMedia}, {"EXT-X-DATERANGE", Kind::kMedia},
  {"EXT-X-SKIP", Kind::kMedia}, {"EXT-X-PRELOAD-HINT", Kind::kMedia},
  {"EXT-X-RENDITION-REPORT", Kind::kMedia},
  {"EXT-X-MEDIA", Kind::kMaster}, {"EXT-X-STREAM-INF", Kind::kMaster},
  {"EXT-X-I-FRAME-STREAM-INF", Kind::kMaster}, {"EXT-X-SESSION-DATA", Kind::kMaster},
  {"EXT-X-SESSION-KEY", Kind::kMaster}, {"EXT-X-CONTENT-STEERING", Kind::kMaster},
  {"EXTM3U", Kind::kUnknown}, {"EXT-X-VERSION", Kind::kUnknown},
  {"EXT-X-INDEPENDENT-SEGMENTS", Kind::kUnknown}, {"EXT-X-START", Kind::kUnknown},
  {"EXT-X-DEFINE", Kind::kUnknown},
}};

// Tags whose value is an attribute list.
constexpr std::array<std::string_view, 17> kAttributeTags = {
  "EXT-X-KEY", "EXT-X-MAP", "EXT-X-DATERANGE", "EXT-X-PART-INF", "EXT-X-SERVER-CONTROL",
  "EXT-X-PART", "EXT-X-PRELOAD-HINT", "EXT-X-RENDITION-REPORT", "EXT-X-SKIP", "EXT-X-START",
  "EXT-X-DEFINE", "EXT-X-MEDIA", "EXT-X-STREAM-INF", "EXT-X-I-FRAME-STREAM-INF",
  "EXT-X-SESSION-DATA", "EXT-X-SESSION-KEY", "EXT-X-CONTENT-STEERING",
};

// Calls f (line number, line without its line end) for each line.
template <typename F>
void for_each_line (std::string_view text, F f)
{
  guint number = 0;
  std::size_t start = 0;
  while (start < text.size ()) {
    std::size_t end = text.find ('\n', start);
    if (end == std::string_view::npos)
      end = text.size ();
    std::string_view line = text.substr (start, end - start);
    if (!line.empty () && line.back () == '\r')
      line.remove_suffix (1);
    f (++number, line);
    start = end + 1;
  }
}

void cut_tag (std::string_view line, std::string_view &tag, std::string_view &value)
{
  const std::size_t colon = line.find (':');
  tag = line.substr (1, colon == std::string_view::npos ? std::string_view::npos : colon - 1);
  value = colon == std::string_view::npos ? std::string_view () : line.substr (colon + 1);
}

}  // namespace

Kind
tag_kind (std::string_view tag)
{
  for (const auto &[name, kind] : kTagKinds)
    if (name == tag)
      return kind;
  return Kind::kUnknown;
}

void
check_text (std::string_view text, const char *base_uri, Findings &findings, Snapshot *snapshot)
{
  Context c (text, base_uri, findings);
  // A byte order mark is a finding of its own; the lines are read after it.
  const std::string_view body = text.starts_with ("\xEF\xBB\xBF") ? text.substr (3) : text;

  // The kind: a text with segment lines or media tags is a media playlist,
  // one with master tags and none of those a master playlist.
  bool media = false, master_tags = false;
  for_each_line (body, [&] (guint, std::string_view line) {
    if (line.starts_with ("#EXT")) {
      std::string_view tag, value;
      cut_tag (line, tag, value);
      const Kind kind = tag_kind (tag);
      media |= kind == Kind::kMedia;
      master_tags |= kind == Kind::kMaster;
    }
  });
  c.kind = media ? Kind::kMedia : master_tags ? Kind::kMaster : Kind::kUnknown;
  if (c.kind == Kind::kUnknown) {
    // Neither kind: URI lines make it a media playlist, none an empty master.
    bool uri = false;
    for_each_line (body, [&] (guint, std::string_view line) {
      uri |= !line.empty () && line[0] != '#';
    });
    c.kind = uri ? Kind::kMedia : Kind::kMaster;
  }
  c.snapshot.media = c.kind == Kind::kMedia;
  c.record = snapshot != nullptr;
  variables::start ();
  header::start ();
  segments::start ();
  keys::start ();
  low_latency::start ();
  date_ranges::start ();
  master::start ();

  for_each_line (body, [&] (guint number, std::string_view line) {
    if (line.empty () || (line[0] == '#' && !line.starts_with ("#EXT")))
      return;
    c.line = number;
    c.attrs.clear ();
    c.attrs_ok = false;
    if (line[0] == '#') {
      cut_tag (line, c.tag, c.value);
      for (std::string_view name : kAttributeTags)
        if (name == c.tag) {
          c.attrs_ok = split_attributes (c.value, c.attrs);
          break;
        }
    } else {
      c.tag = {};
      c.value = line;
    }
    // Variables first: references are checked and expanded before the
    // other groups read the values.
    variables::line (c);
    header::line (c);
    segments::line (c);
    keys::line (c);
    low_latency::line (c);
    date_ranges::line (c);
    master::line (c);
  });
  c.line = 0;
  variables::finish (c);
  header::finish (c);
  segments::finish (c);
  keys::finish (c);
  low_latency::finish (c);
  date_ranges::finish (c);
  master::finish (c);
  if (snapshot != nullptr)
    *snapshot = std::move (c.snapshot);
}

}  // namespace tavhls::validate
