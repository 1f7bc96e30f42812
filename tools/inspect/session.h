// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-inspect: driving the library (session.cpp) and what comes of it,
// for main.cpp to order and for the reports to show.
#ifndef TAVHLS_INSPECT_SESSION_H
#define TAVHLS_INSPECT_SESSION_H

#include "common/input.h"
#include "common/parser-log.h"

#include <m3u8.h>

#include <optional>
#include <string>
#include <vector>

namespace inspect {

using tool::Input;
using tool::LogLine;
using tool::ParserLog;

// ---- Results ------------------------------------------------------------------

// Whether one text (the first load or a refresh) was accepted, and why not.
struct Outcome {
  bool accepted = false;
  bool parsed = false;            // the text reached the parser
  std::string reason;             // empty when accepted
  std::vector<LogLine> messages;  // errors and warnings logged meanwhile
  // With parse flags: the GError's message of a refusal (the reason the
  // parser logged first), or empty.
  std::string error;
  // An accepted delta update: the segments it took from the previous list.
  guint64 merged_segments = 0;
};

// One segment handed out to the reader.
struct WalkStep {
  gint64 sequence = 0;
  TavClockTime timestamp = TAV_CLOCK_TIME_NONE;
  TavClockTime duration = TAV_CLOCK_TIME_NONE;
  bool discontinuous = false;
  std::string uri;
};

// The reader's path through the stream for one --walk.
struct Walk {
  guint requested = 0;
  std::vector<WalkStep> steps;
  bool ended = false;             // no segment was there before `requested`
  gint64 next_sequence = -1;      // the sequence the reader looks for next
};

// One part handed out to the part reader.
struct PartStep {
  gint64 msn = 0;
  guint index = 0;
  TavClockTime timestamp = TAV_CLOCK_TIME_NONE;
  TavClockTime duration = TAV_CLOCK_TIME_NONE;
  bool independent = false;
  bool discontinuous = false;
  std::string uri;
};

// The part reader's path for one --parts.
struct PartWalk {
  guint requested = 0;
  std::vector<PartStep> steps;
  bool ended = false;             // no part was listed before `requested`
  gint64 next_msn = -1;           // where the part reader stands now
  guint next_index = 0;
};

// Variant chosen for one --variant-for.
struct Choice {
  guint bitrate = 0;
  TavHLSVariantStream *variant = nullptr;  // borrowed from the master playlist
  gint index = -1;                         // position in master->variants
};

// Facts about a media playlist that take more than reading one field.
struct MediaFacts {
  TavClockTime duration = TAV_CLOCK_TIME_NONE;  // the field, as the parser left it
  guint segment_count = 0;
  std::optional<gint64> first_sequence, last_sequence;
  std::optional<gint> current_index;       // position of current_file in files
  TavClockTime total_duration = TAV_CLOCK_TIME_NONE;  // tav_m3u8_get_duration
  bool live = true;
  bool has_seek_range = false;
  gint64 seek_start = 0, seek_stop = 0;
};

// Reads the fields first and asks the queries afterwards: the duration query
// may fill in the cached duration.
MediaFacts media_facts (TavM3U8 *m3u8);

// What a player asks of a live playlist between reloads.
struct LiveFacts {
  std::optional<std::string> reload_uri, delta_reload_uri;
  TavClockTime reload_delay = TAV_CLOCK_TIME_NONE;
  TavClockTime start_position = TAV_CLOCK_TIME_NONE;
  TavClockTime low_latency_start_position = TAV_CLOCK_TIME_NONE;
};
LiveFacts live_facts (TavM3U8 *m3u8);

// Index of variant in list, -1 when absent.
gint list_index (GList *list, gconstpointer data);

// ---- Driving the library ------------------------------------------------------

// Loads the first text; master is NULL when it was refused.
// flags: TAV_HLS_PARSE_NONE reads through the entry points without flags
// (tav_hls_master_playlist_new_from_data, tav_m3u8_update), any other
// through those of loading.h.
Outcome load (ParserLog &log, Input &input, const char *base_uri, TavHLSParseFlags flags,
    TavHLSMasterPlaylist **master);
// Applies a refresh text to the media playlist.
Outcome refresh (ParserLog &log, Input &input, TavM3U8 *m3u8, TavHLSParseFlags flags);
// Hands out up to count segments, moving the reader forward after each.
Walk walk (TavM3U8 *m3u8, guint count);
// Hands out up to count parts, moving the part reader on after each.
PartWalk walk_parts (TavM3U8 *m3u8, guint count);
Choice choose (TavHLSMasterPlaylist *master, guint bitrate);
// The text the library writes for the playlist (a simple one's media
// playlist as it stands); accepted is false when it cannot be written.
Outcome write_text (ParserLog &log, TavHLSMasterPlaylist *master, const char *relative_to,
    std::string &text);

}  // namespace inspect

#endif  // TAVHLS_INSPECT_SESSION_H
