// SPDX-License-Identifier: LGPL-2.1-or-later
// What a monitoring run saw, kept for the summary, the metrics and the
// HTML report: per stream, per playlist followed, the findings with their
// counts and a timeline of events on the run's clock (seconds since the
// run started).
#ifndef TAVHLS_TOOLS_MONITOR_RUN_H
#define TAVHLS_TOOLS_MONITOR_RUN_H

#include <glib.h>

#include <string>
#include <vector>

#include <tavhls/validate.h>

namespace tavhls::monitor {

// One finding, copied out of the validator's records.
struct Finding {
  TavHLSSeverity severity = TAV_HLS_SEVERITY_MUST;
  std::string section;   // "6.2.1"
  std::string rule;      // "timeline.stale"
  std::string message;
  guint count = 1;
  guint line = 0;        // 0: about no line
  gint64 sequence = -1;  // -1: about no segment
  std::string uri;       // the playlist (or resource) it is about
  double first_time = 0; // when it was first made, on the run's clock
};

enum class EventKind {
  RELOAD,      // a playlist answer: time is when it arrived, wait how long it was held
  SEGMENT,     // a new segment appeared in the playlist (or was fetched)
  PART,        // a new part appeared (or was fetched)
  FINDING,     // a finding was made (text: its message, severity set)
  FAULT,       // a transfer failed and was retried
  LOST,        // a segment or part could not be had
};

struct Event {
  EventKind kind = EventKind::RELOAD;
  double time = 0;          // seconds since the run started
  double wait = 0;          // RELOAD: seconds between request and answer
  bool blocking = false;    // RELOAD: a blocking request (_HLS_msn)
  bool delta = false;       // RELOAD: a delta update was asked for (_HLS_skip)
  guint status = 0;         // the HTTP status, 0 when none
  gint64 sequence = -1;
  gint part = -1;
  TavHLSSeverity severity = TAV_HLS_SEVERITY_SHOULD;   // FINDING
  std::string text;         // the URL asked for, or the finding's message
};

// A media playlist followed: a variant's, a rendition's, or the stream's
// own URL when it is a media playlist.
struct PlaylistRun {
  std::string uri;
  std::string role;         // "variant", "audio", "subtitles", "video", "media"
  std::string name;         // the rendition's NAME, or the variant's RESOLUTION/BANDWIDTH text
  guint64 bandwidth = 0;    // the variant's BANDWIDTH, 0 for a rendition
  guint reloads = 0;
  guint blocking_reloads = 0;
  guint delta_reloads = 0;
  guint segments = 0;       // new segments seen
  guint parts = 0;          // new parts seen
  double target_duration = 0;   // seconds, 0 when unknown
  double part_target = 0;       // seconds, 0 without parts
  bool ended = false;           // EXT-X-ENDLIST seen
  std::string error;            // why following it stopped, if it did
  std::vector<Finding> findings;   // each rule once, with its count
  std::vector<Event> events;       // in time order
};

struct StreamRun {
  std::string url;
  bool multivariant = false;
  std::vector<PlaylistRun> playlists;
  std::vector<Finding> findings;   // across the playlists (and of the master text)
};

struct Run {
  std::string started;      // wall-clock start, ISO 8601 UTC
  double duration = 0;      // seconds the run lasted
  std::vector<StreamRun> streams;
};

// Writes the self-contained HTML page of @run (no network resource: styles
// and the timeline's SVG inline) to @path; false with @error on failure.
bool write_html_report (const Run &run, const std::string &path, std::string &error);

}  // namespace tavhls::monitor

#endif  // TAVHLS_TOOLS_MONITOR_RUN_H
