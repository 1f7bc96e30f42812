// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules across the media playlists of one multivariant playlist
// (§6.2.4, §4.4.5.4): one copy against the newest copies of the others.
// Live copies are fetched at different moments, so only what does not move
// with time is compared as it is (target duration, playlist type, dates,
// server control); discontinuity numbers are compared on segments of the
// same date, whatever the moment; a rendition report only against a copy of
// its rendition fetched within one part target (one target duration
// without parts) of the report's, or when both copies are ended.
#include "validate/group.h"

#include <algorithm>
#include <cmath>

namespace tavhls::validate::group {

namespace {

enum Rule {
  kTargetDiffers, kTypeDiffers, kDatesDiffer, kDiscontinuityDiffers, kServerControlDiffers,
  kReportDisagrees, kReportUnknown, kRuleCount
};

constexpr RuleRow kRules[kRuleCount] = {
  {"group.target-duration-differs", TAV_HLS_SEVERITY_MUST, "6.2.4",
    "the media playlists of one multivariant playlist have different EXT-X-TARGETDURATION "
    "values: give them all the same (only I-frame and on-demand subtitle playlists may differ)"},
  {"group.playlist-type-differs", TAV_HLS_SEVERITY_MUST, "6.2.4",
    "the media playlists of one multivariant playlist have different EXT-X-PLAYLIST-TYPE "
    "tags: give them all the same type, or none"},
  {"group.program-date-time-differs", TAV_HLS_SEVERITY_MUST, "6.2.4",
    "one media playlist of the multivariant playlist has EXT-X-PROGRAM-DATE-TIME and another "
    "has none: when one has program date-times, give them to all"},
  {"group.discontinuity-differs", TAV_HLS_SEVERITY_MUST, "6.2.4",
    "segments of the same program date-time have different discontinuity numbers in two "
    "media playlists of the multivariant playlist: number the discontinuities of matching "
    "content alike (EXT-X-DISCONTINUITY-SEQUENCE and EXT-X-DISCONTINUITY)"},
  {"group.server-control-differs", TAV_HLS_SEVERITY_MUST, "6.2.4",
    "the media playlists of one multivariant playlist have different EXT-X-SERVER-CONTROL "
    "tags: give them all the same attributes and values, or none the tag"},
  {"group.rendition-report-disagrees", TAV_HLS_SEVERITY_SHOULD, "4.4.5.4",
    "an EXT-X-RENDITION-REPORT is more than one part away from the reported playlist fetched "
    "at about the same time: report the LAST-MSN and LAST-PART the rendition has"},
  {"group.rendition-report-unknown", TAV_HLS_SEVERITY_SHOULD, "4.4.5.4",
    "an EXT-X-RENDITION-REPORT names a playlist the multivariant playlist does not list: "
    "report the renditions it lists, by their URIs relative to this playlist"},
};

// A date may differ by rounding of its milliseconds from one packager's
// text to another's.
constexpr gint64 kSameDateUs = 1000;

std::string seconds (TavClockTime t)
{
  if (t == TAV_CLOCK_TIME_NONE)
    return "none";
  gchar buffer[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd (buffer, sizeof buffer, "%.3g", static_cast<double> (t) / 1e9);
  return buffer;
}

std::string type_name (TavM3U8PlaylistType type)
{
  return type == TAV_M3U8_PLAYLIST_TYPE_VOD ? "VOD"
      : type == TAV_M3U8_PLAYLIST_TYPE_EVENT ? "EVENT" : "none";
}

std::string control_text (const ServerControl &c)
{
  std::string s = "CAN-BLOCK-RELOAD=" + std::string (c.can_block_reload ? "YES" : "NO");
  s += ",CAN-SKIP-UNTIL=" + seconds (c.can_skip_until);
  s += ",CAN-SKIP-DATERANGES=" + std::string (c.can_skip_dateranges ? "YES" : "NO");
  s += ",HOLD-BACK=" + seconds (c.hold_back);
  s += ",PART-HOLD-BACK=" + seconds (c.part_hold_back);
  return s;
}

// "6 s here, 4 s in URI"
std::string against (const std::string &here, const std::string &there, const Copy &other)
{
  return here + " here, " + there + " in " + other.uri;
}

bool spared_target (const Copy &c)
{
  return c.role == Role::kIFrame
      || (c.role == Role::kSubtitles && c.type == TAV_M3U8_PLAYLIST_TYPE_VOD);
}

// The first segment date of a whose discontinuity number differs from that
// of b's segment of the same date; both lists are in date order for an
// ordinary playlist, so the walk is linear.
const std::pair<gint64, gint64> *discontinuity_mismatch (const Copy &a, const Copy &b)
{
  std::size_t j = 0;
  for (const auto &entry : a.discontinuities) {
    while (j < b.discontinuities.size () && b.discontinuities[j].first < entry.first - kSameDateUs)
      j++;
    if (j == b.discontinuities.size ())
      break;
    const auto &there = b.discontinuities[j];
    if (std::llabs (there.first - entry.first) <= kSameDateUs && there.second != entry.second)
      return &entry;
  }
  return nullptr;
}

void compare_pair (const Copy &c, const Copy &o, Findings &findings)
{
  if (!c.has_segments || !o.has_segments)
    return;
  if (!spared_target (c) && !spared_target (o) && c.target != o.target)
    findings.report (kRules[kTargetDiffers], 0, -1,
        against (seconds (c.target) + " s", seconds (o.target) + " s", o));
  if (c.type != o.type)
    findings.report (kRules[kTypeDiffers], 0, -1, against (type_name (c.type), type_name (o.type), o));
  if (c.dated != o.dated)
    findings.report (kRules[kDatesDiffer], 0, -1,
        against (c.dated ? "dated" : "no date", o.dated ? "dated" : "no date", o));
  else if (const auto *m = discontinuity_mismatch (c, o)) {
    auto it = std::find_if (o.discontinuities.begin (), o.discontinuities.end (),
        [m] (const auto &e) { return std::llabs (e.first - m->first) <= kSameDateUs; });
    findings.report (kRules[kDiscontinuityDiffers], 0, -1,
        against ("number " + std::to_string (m->second), "number " + std::to_string (it->second), o));
  }
  if (!(c.control == o.control))
    findings.report (kRules[kServerControlDiffers], 0, -1,
        against (control_text (c.control), control_text (o.control), o));
}

// Numbers of a text may be anything: a distance beyond this is simply far,
// which keeps the arithmetic below from overflowing.
constexpr gint64 kFar = gint64{1} << 24;

// |a - b|, no more than cap.
gint64 apart (gint64 a, gint64 b, gint64 cap = kFar)
{
  const guint64 d = a > b ? static_cast<guint64> (a) - static_cast<guint64> (b)
                          : static_cast<guint64> (b) - static_cast<guint64> (a);
  return d > static_cast<guint64> (cap) ? cap : static_cast<gint64> (d);
}

// How many parts (segments, without parts) the reported position lies from
// where the reported playlist stands.  Segments whose parts the copy no
// longer lists count as a target duration's worth of parts each.
gint64 distance (const Position &reported, const Copy &o)
{
  const gint64 segments = apart (reported.msn, o.last.msn);
  const bool by_parts = o.part_target != TAV_CLOCK_TIME_NONE && o.part_target > 0
      && o.last.part >= 0 && reported.part >= 0;
  if (!by_parts || segments >= kFar || reported.part >= kFar || o.last.part >= kFar)
    return segments;
  const gint64 per_segment = std::clamp<gint64> (
      static_cast<gint64> (std::llround (static_cast<double> (o.target) / static_cast<double> (o.part_target))),
      1, kFar);
  auto parts_of = [&] (gint64 msn) -> gint64 {
    auto it = std::lower_bound (o.parts.begin (), o.parts.end (), std::make_pair (msn, 0u));
    return it != o.parts.end () && it->first == msn && it->second > 0 ? it->second : per_segment;
  };
  if (reported.msn > o.last.msn)
    return (segments - 1) * per_segment + reported.part + 1
        + std::max<gint64> (0, parts_of (o.last.msn) - o.last.part - 1);
  // Walked over at most the listed segments; beyond them the estimate.
  if (segments > static_cast<gint64> (o.parts.size ()) + 1)
    return segments * per_segment;
  gint64 between = o.last.part - reported.part;
  for (gint64 msn = reported.msn; msn < o.last.msn; msn++)
    between += parts_of (msn);
  return std::llabs (between);
}

// A report is judged when the two copies show the same moment: fetched
// within one part target (one target duration) of each other, allowing one
// part for the report plus what that time may have added, or both ended.
void judge (Report &r, const Copy &carrier, const Copy &reported, Findings &findings)
{
  const bool parts = reported.part_target != TAV_CLOCK_TIME_NONE && reported.part_target > 0;
  const TavClockTime unit = parts ? reported.part_target : reported.target;
  if (unit == TAV_CLOCK_TIME_NONE || unit == 0 || !reported.has_segments)
    return;
  const gint64 apart_us = apart (carrier.fetch_time, reported.fetch_time, G_MAXINT64);
  const bool ended = carrier.endlist && reported.endlist;
  const gint64 unit_us = static_cast<gint64> (unit / 1000);
  if (!ended && apart_us > unit_us)
    return;
  r.judged = true;
  const gint64 allowed = 1 + (ended ? 0 : (apart_us + unit_us - 1) / std::max<gint64> (1, unit_us));
  const gint64 off = distance (r.position, reported);
  if (off <= allowed)
    return;
  std::string detail = "LAST-MSN=" + std::to_string (r.position.msn);
  if (r.position.part >= 0)
    detail += ",LAST-PART=" + std::to_string (r.position.part);
  detail += " for " + reported.uri + ", which stands at " + std::to_string (reported.last.msn);
  if (reported.last.part >= 0)
    detail += " part " + std::to_string (reported.last.part);
  findings.report (kRules[kReportDisagrees], 0, -1, detail);
}

Findings &collector (std::map<std::string, Findings> &findings, const std::string &uri)
{
  return findings.try_emplace (uri, uri.c_str ()).first->second;
}

}  // namespace

void
compare (Group &group, Copy &copy, std::map<std::string, Findings> &findings)
{
  Findings &own = collector (findings, copy.uri);
  for (auto &[uri, other] : group.copies) {
    if (uri == copy.uri)
      continue;
    compare_pair (copy, other, own);
    for (Report &r : other.reports)
      if (!r.judged && r.uri == copy.uri)
        judge (r, other, copy, collector (findings, other.uri));
  }
  for (Report &r : copy.reports) {
    if (group.roles.find (r.uri) == group.roles.end ()) {
      r.judged = true;
      own.report (kRules[kReportUnknown], 0, -1, r.uri);
      continue;
    }
    auto it = group.copies.find (r.uri);
    if (it != group.copies.end () && it->first != copy.uri)
      judge (r, copy, it->second, own);
  }
}

}  // namespace tavhls::validate::group
