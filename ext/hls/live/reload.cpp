// SPDX-License-Identifier: LGPL-2.1-or-later
// Low-latency live: the URI of the next reload (blocking and delta
// directives), the rendition reports, when to reload, and where a player
// starts.  Each public operation holds the playlist lock for its whole run
// and reads what the last update left; nothing here changes the playlist.
#include "live/live.h"
#include "model/list-index.h"
#include "model/model.h"
#include "model/text-tables.h"
#include "read/uri.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tavhls {

namespace {

const TavM3U8MediaFile *file_of (const GList *node)
{
  return static_cast<const TavM3U8MediaFile *> (node->data);
}

}  // namespace

gint64
trailing_sequence (const TavM3U8 *m3u8)
{
  if (m3u8->files == nullptr)
    return m3u8->partial_sequence;
  const gint64 last = file_of (list_index (m3u8).files_last)->sequence;
  return last == G_MAXINT64 ? last : last + 1;
}

TavClockTime
segments_end (const TavM3U8 *m3u8)
{
  // Saturating sums are associative: the same as adding one at a time.
  return clock_add (m3u8->first_file_start, list_index (m3u8).durations);
}

bool
has_parts (const TavM3U8 *m3u8)
{
  return m3u8->part_target != TAV_CLOCK_TIME_NONE || m3u8->partial_parts != nullptr;
}

}  // namespace tavhls

using namespace tavhls;

namespace {

constexpr std::string_view kDirectives[] = { "_HLS_msn", "_HLS_part", "_HLS_skip" };

bool loaded (const TavM3U8 *m3u8)
{
  return m3u8->files != nullptr || m3u8->partial_parts != nullptr;
}

bool on_demand (const TavM3U8 *m3u8)
{
  return m3u8->endlist || m3u8->playlist_type == TAV_M3U8_PLAYLIST_TYPE_VOD;
}

bool is_directive_name (std::string_view name)
{
  return std::find (std::begin (kDirectives), std::end (kDirectives), name) != std::end (kDirectives);
}

// One query parameter as written ("name=value" or "name"), and its name.
struct Parameter {
  std::string_view text;
  std::string_view name () const { return text.substr (0, text.find ('=')); }
};

// A parameter's name with its percent-encoded octets decoded (RFC 3986,
// 2.1: "%5F" and "%5f" are both "_"); a "%" not followed by two hex digits
// stays as written.  A URI that names a directive in encoded form still
// names it, and keeping it beside the new one would send it twice.
std::string percent_decoded (std::string_view name)
{
  std::string out;
  out.reserve (name.size ());
  for (std::size_t i = 0; i < name.size (); ++i) {
    if (name[i] == '%' && i + 2 < name.size () && g_ascii_xdigit_value (name[i + 1]) >= 0 &&
        g_ascii_xdigit_value (name[i + 2]) >= 0) {
      out += static_cast<char> (g_ascii_xdigit_value (name[i + 1]) * 16 + g_ascii_xdigit_value (name[i + 2]));
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

bool is_directive (std::string_view name)
{
  // No directive name has a "%"; only such a name needs decoding.
  if (name.find ('%') != std::string_view::npos)
    return is_directive_name (percent_decoded (name));
  return is_directive_name (name);
}

// The directives a reload asks for, as "name=value" texts.
std::vector<std::string> directives_of (const TavM3U8 *m3u8, bool delta)
{
  std::vector<std::string> out;
  // Servers ignore every directive once the playlist has ended.
  if (m3u8->endlist || !loaded (m3u8))
    return out;
  if (m3u8->can_block_reload) {
    // The next segment after the last complete one; with parts, the part
    // after the trailing ones (0 when a segment was just completed).
    out.push_back ("_HLS_msn=" + std::to_string (trailing_sequence (m3u8)));
    if (m3u8->part_target != TAV_CLOCK_TIME_NONE)
      out.push_back ("_HLS_part=" + std::to_string (list_index (m3u8).parts_length));
  }
  if (delta && m3u8->can_skip_until != TAV_CLOCK_TIME_NONE)
    out.push_back (m3u8->can_skip_dateranges ? "_HLS_skip=v2" : "_HLS_skip=YES");
  return out;
}

// The URI with its query rebuilt: every parameter but the old directives,
// and the new ones, sorted by name byte by byte (stably, so that equal
// names keep their order); empty parameters ("&&") are dropped.
gchar *with_directives (std::string_view uri, const std::vector<std::string> &directives)
{
  const std::size_t hash = uri.find ('#');
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view () : uri.substr (hash);
  const std::string_view before_fragment = uri.substr (0, hash);
  const std::size_t question = before_fragment.find ('?');
  const std::string_view head = before_fragment.substr (0, question);
  std::string_view query =
      question == std::string_view::npos ? std::string_view () : before_fragment.substr (question + 1);

  std::vector<Parameter> parameters;
  while (!query.empty ()) {
    const std::size_t amp = query.find ('&');
    const Parameter p { query.substr (0, amp) };
    query = amp == std::string_view::npos ? std::string_view () : query.substr (amp + 1);
    if (!p.text.empty () && !is_directive (p.name ()))
      parameters.push_back (p);
  }
  for (const std::string &d : directives)
    parameters.push_back (Parameter { d });
  std::stable_sort (parameters.begin (), parameters.end (),
      [] (const Parameter &a, const Parameter &b) { return a.name () < b.name (); });

  std::string out (head);
  char separator = '?';
  for (const Parameter &p : parameters) {
    out += separator;
    out += p.text;
    separator = '&';
  }
  out += fragment;
  return g_strndup (out.data (), out.size ());
}

// The distance from the end at which a player starts: PART-HOLD-BACK in
// low-latency mode on a playlist with parts, else HOLD-BACK, else three
// target durations.
TavClockTime hold_back_of (const TavM3U8 *m3u8, bool low_latency)
{
  if (low_latency && has_parts (m3u8) && m3u8->part_hold_back != TAV_CLOCK_TIME_NONE)
    return m3u8->part_hold_back;
  if (m3u8->hold_back != TAV_CLOCK_TIME_NONE)
    return m3u8->hold_back;
  return clock_mul (m3u8->target_duration, 3);
}

// EXT-X-START as a stream time between first and end: a negative offset
// counts back from the end of the segments, and one larger than the
// playlist means its end (or its start).
TavClockTime start_point (const TavM3U8 *m3u8, TavClockTime first, TavClockTime end)
{
  const TavClockTimeDiff offset = m3u8->start_time_offset;
  if (offset >= 0) {
    const TavClockTime forward = static_cast<TavClockTime> (offset);
    return end - first > forward ? first + forward : end;
  }
  // The magnitude of the most negative offset, without overflow.
  const TavClockTime back = static_cast<TavClockTime> (-(offset + 1)) + 1;
  return end - first > back ? end - back : first;
}

// A URI with the "." and ".." segments of its path removed, for comparing
// two URIs: the resolver keeps them as written ("v720/../v1080/x.m3u8").
std::string without_dot_segments (std::string_view uri)
{
  const std::size_t scheme = uri.find ("://");
  if (scheme == std::string_view::npos)
    return std::string (uri);
  const std::size_t path_start = uri.find ('/', scheme + 3);
  if (path_start == std::string_view::npos)
    return std::string (uri);
  const std::size_t path_end = std::min (uri.find ('?', path_start), uri.find ('#', path_start));
  std::string_view path = uri.substr (path_start, path_end == std::string_view::npos ? uri.npos : path_end - path_start);

  std::vector<std::string_view> segments;
  bool trailing_slash = false;
  while (!path.empty ()) {
    path.remove_prefix (1);                         // the "/"
    const std::size_t slash = path.find ('/');
    const std::string_view segment = path.substr (0, slash);
    path = slash == std::string_view::npos ? std::string_view () : path.substr (slash);
    trailing_slash = segment == "." || segment == "..";
    if (segment == "..") {
      if (!segments.empty ())
        segments.pop_back ();
    } else if (segment != ".") {
      segments.push_back (segment);
    }
  }
  std::string out (uri.substr (0, path_start));
  for (const std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  if (trailing_slash || segments.empty ())
    out += '/';
  if (path_end != std::string_view::npos)
    out += uri.substr (path_end);
  return out;
}

}  // namespace

gchar *
tav_m3u8_get_reload_uri (TavM3U8 *m3u8, gboolean delta)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_reload_uri", m3u8 != NULL, nullptr);
  PlaylistLock lock (m3u8);
  if (m3u8->uri == nullptr)
    return nullptr;
  const std::vector<std::string> directives = directives_of (m3u8, delta);
  if (directives.empty ())
    return g_strdup (m3u8->uri);
  return with_directives (m3u8->uri, directives);
}

TavM3U8RenditionReport *
tav_m3u8_get_rendition_report (TavM3U8 *m3u8, const gchar *uri)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_rendition_report", m3u8 != NULL, nullptr);
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_rendition_report", uri != NULL, nullptr);
  PlaylistLock lock (m3u8);
  if (m3u8->rendition_reports == nullptr)
    return nullptr;
  // Resolved as the parser resolved the reports' own URIs.
  const gchar *base = m3u8->base_uri != nullptr ? m3u8->base_uri : m3u8->uri;
  GStr resolved (base != nullptr ? uri_join (base, uri) : nullptr);
  const std::string wanted = without_dot_segments (resolved ? resolved.get () : uri);
  for (GList *l = m3u8->rendition_reports; l != nullptr; l = l->next) {
    auto *report = static_cast<TavM3U8RenditionReport *> (l->data);
    // Referenced under the lock, which a refresh needs to drop the list's.
    if (report->uri != nullptr && without_dot_segments (report->uri) == wanted)
      return tav_m3u8_rendition_report_ref (report);
  }
  return nullptr;
}

TavClockTime
tav_m3u8_get_reload_delay (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_reload_delay", m3u8 != NULL, TAV_CLOCK_TIME_NONE);
  PlaylistLock lock (m3u8);
  if (on_demand (m3u8))
    return TAV_CLOCK_TIME_NONE;
  if (m3u8->last_data == nullptr)
    return 0;
  const TavClockTime half_target = m3u8->target_duration / 2;
  if (m3u8->can_block_reload) {
    // A blocking request is answered when there is something new: after a
    // change it can go at once; an unchanged answer is retried after a part.
    if (m3u8->last_update_changed)
      return 0;
    return m3u8->part_target != TAV_CLOCK_TIME_NONE ? m3u8->part_target : half_target;
  }
  if (!m3u8->last_update_changed)
    return half_target;
  if (m3u8->files == nullptr)
    return m3u8->target_duration;
  return file_of (list_index (m3u8).files_last)->duration;
}

TavClockTime
tav_m3u8_get_live_start_position (TavM3U8 *m3u8, gboolean low_latency)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_live_start_position", m3u8 != NULL, TAV_CLOCK_TIME_NONE);
  PlaylistLock lock (m3u8);
  if (!loaded (m3u8))
    return TAV_CLOCK_TIME_NONE;

  const TavClockTime first = m3u8->first_file_start;
  const TavClockTime end = segments_end (m3u8);
  if (on_demand (m3u8))
    return m3u8->has_start ? start_point (m3u8, first, end) : first;

  // The live edge: the end of the listed media, the trailing parts included
  // in low-latency mode.
  TavClockTime edge = end;
  if (low_latency)
    edge = clock_add (edge, list_index (m3u8).parts_duration);
  const TavClockTime hold = hold_back_of (m3u8, low_latency);
  const TavClockTime latest = edge - first > hold ? edge - hold : first;
  if (!m3u8->has_start)
    return latest;
  return std::min (start_point (m3u8, first, end), latest);
}
