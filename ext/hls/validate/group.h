// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules across the media playlists of one multivariant playlist: what
// the group validator keeps of the newest copy of each, and the comparisons
// of one copy with the others.  Not installed.
#ifndef TAVHLS_PRIVATE_VALIDATE_GROUP_H
#define TAVHLS_PRIVATE_VALIDATE_GROUP_H

#include "validate/context.h"
#include "records.h"

#include <map>

namespace tavhls::validate::group {

// What the multivariant playlist lists a media playlist as; the target
// duration rule spares I-frame playlists and on-demand subtitles.
enum class Role { kVariant, kRendition, kSubtitles, kIFrame };

struct ServerControl {
  bool can_block_reload = false;
  bool can_skip_dateranges = false;
  TavClockTime can_skip_until = TAV_CLOCK_TIME_NONE;
  TavClockTime hold_back = TAV_CLOCK_TIME_NONE;
  TavClockTime part_hold_back = TAV_CLOCK_TIME_NONE;
  bool operator== (const ServerControl &) const = default;
};

// Where a playlist stands: its last part (index from 0) or, without parts,
// its last segment (part -1).
struct Position {
  gint64 msn = -1;
  gint64 part = -1;
};

// One EXT-X-RENDITION-REPORT, with what the report leaves out filled from
// the carrying playlist (§4.4.5.4); judged once, against the first copy of
// the reported playlist fetched close enough in time.
struct Report {
  std::string uri;              // absolute, as the multivariant playlist lists it
  Position position;
  bool judged = false;
};

// The newest copy of one media playlist.
struct Copy {
  std::string uri;
  Role role = Role::kVariant;
  gint64 fetch_time = 0;
  bool has_segments = false;
  TavClockTime target = TAV_CLOCK_TIME_NONE;
  TavM3U8PlaylistType type = TAV_M3U8_PLAYLIST_TYPE_NONE;
  bool endlist = false;
  bool dated = false;           // a segment has EXT-X-PROGRAM-DATE-TIME
  ServerControl control;
  TavClockTime part_target = TAV_CLOCK_TIME_NONE;
  Position last;
  // Parts of each listed segment (and of the one being made), by number.
  std::vector<std::pair<gint64, guint>> parts;
  // Discontinuity number of each dated segment, by its date (µs since the
  // epoch), in list order.
  std::vector<std::pair<gint64, gint64>> discontinuities;
  std::vector<Report> reports;
};

// What the validator keeps: the roles of the listed URIs and the newest copy
// of each playlist fetched.
struct Group {
  std::map<std::string, Role> roles;
  std::map<std::string, Copy> copies;
};

// The facts of a parsed media playlist, read under its lock.
Copy read_copy (TavM3U8 *playlist, const std::string &uri, Role role, gint64 fetch_time_us);

// Compares copy (already stored in group) with the newest copies of the
// others, and judges the reports that waited for it; each finding goes to
// the collector of the playlist it is about.
void compare (Group &group, Copy &copy, std::map<std::string, Findings> &findings);

}  // namespace tavhls::validate::group

#endif  // TAVHLS_PRIVATE_VALIDATE_GROUP_H
