// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-inspect: what the parser makes of a playlist and of its refreshes.
//
// The tool is a user of the public API only.  main.cpp reads the command
// line, input.cpp the files, parser-log.cpp catches what the parser logs
// while it works, session.cpp drives the library (load, refreshes, the
// reader's walk, variant selection), and human.cpp and json.cpp are the two
// reports that show the results.
#ifndef TAVHLS_INSPECT_H
#define TAVHLS_INSPECT_H

#include <m3u8.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace inspect {

// ---- Input ------------------------------------------------------------------

// The parser holds a whole text in memory (and copies it twice), so the tool
// refuses to read more than this.
constexpr gsize kMaxInputBytes = gsize (256) << 20;

struct GFree {
  void operator() (gpointer p) const { g_free (p); }
};

// One playlist text as read from a file or from standard input.
struct Input {
  std::string name;                       // as given on the command line
  std::unique_ptr<gchar, GFree> text;     // NUL-terminated, g_malloc'd
  gsize size = 0;                         // bytes read, without the terminator
  std::optional<gsize> nul_offset;        // first NUL byte inside the text

  // Hands the text over to a parser that takes ownership of it.
  gchar *release () { return text.release (); }
  // The name for messages: "-" reads as "standard input".
  std::string display_name () const { return name == "-" ? "standard input" : name; }
};

// Reads FILE, or standard input for "-".  On failure returns nothing and
// sets error to a message that names the file.
std::optional<Input> read_input (const std::string &name, std::string &error);

// ---- What the parser logged ----------------------------------------------

// One log line of the parser at error or warning level.
struct LogLine {
  guint level = 0;              // TAV_LEVEL_ERROR or TAV_LEVEL_WARNING
  std::string level_name;       // "ERROR", "WARN"
  std::string function;         // the function the line names
  std::string message;
};

// Runs the parser with its log lines caught, through a log function of the
// log layer that stands in for its standard-error writer while the tool runs.
// Lines at or below the user's level reach standard error as the writer
// formats them; while capture() runs, errors and warnings are also kept,
// because the API's NULL/FALSE results carry no reason.  The tool runs the
// parser on one thread, so the log function needs no lock of its own.
class ParserLog {
 public:
  explicit ParserLog (guint user_level);
  ~ParserLog ();
  ParserLog (const ParserLog &) = delete;
  ParserLog &operator= (const ParserLog &) = delete;

  template <typename Fn>
  std::vector<LogLine> capture (Fn &&fn)
  {
    begin ();
    try {
      fn ();
    } catch (...) {
      end ();
      throw;
    }
    return end ();
  }

 private:
  static void receive (TavDebugCategory *category, TavDebugLevel level, const gchar *file,
      const gchar *function, gint line, const gchar *message, gpointer self);
  void begin ();
  std::vector<LogLine> end ();

  guint user_level_;
  bool writer_removed_ = false;
  bool capturing_ = false;
  std::vector<LogLine> kept_;
};

// ---- Results ------------------------------------------------------------------

// Whether one text (the first load or a refresh) was accepted, and why not.
struct Outcome {
  bool accepted = false;
  bool parsed = false;            // the text reached the parser
  std::string reason;             // empty when accepted
  std::vector<LogLine> messages;  // errors and warnings logged meanwhile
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

// ---- Reports ------------------------------------------------------------------

// The events of one run, in the order main.cpp produces them: load, walk,
// choices, then refresh and walk for each refresh, then finish.
class Report {
 public:
  virtual ~Report () = default;
  virtual void loaded (const Input &input, const char *base_uri, const Outcome &outcome,
      TavHLSMasterPlaylist *master) = 0;
  virtual void walked (const Walk &walk) = 0;
  // After walked (when given) for the same load or refresh.
  virtual void walked_parts (const PartWalk &walk) = 0;
  virtual void chose (const Choice &choice) = 0;
  virtual void refreshed (guint number, const Input &input, const Outcome &outcome,
      TavM3U8 *m3u8) = 0;
  virtual void finish () = 0;
};

std::unique_ptr<Report> make_human_report (std::FILE *out, bool all);
std::unique_ptr<Report> make_json_report (std::FILE *out);

// Text safe for a terminal: control bytes become \xNN.
std::string printable (std::string_view text);
// Seconds with at least three decimals, exact to the nanosecond; "none".
std::string seconds (TavClockTime t);
// "0x" and two lower-case hexadecimal digits per byte.
std::string hex_bytes (const guint8 *bytes, gsize count);
// ISO 8601 with milliseconds (microseconds when there are any) and the zone.
std::string iso8601 (TavDateTime *dt);
// The shortest decimal text that reads back as the same double (29.97, 2).
std::string decimal (gdouble value);
// The protocol's names: "AES-128", "SAMPLE-AES", ...; "EVENT", "VOD" (NULL
// for TAV_M3U8_PLAYLIST_TYPE_NONE); "PART", "MAP".
const char *key_method_name (TavM3U8KeyMethod method);
const char *playlist_type_name (TavM3U8PlaylistType type);
const char *preload_hint_type_name (TavM3U8PreloadHintType type);

// ---- Driving the library ------------------------------------------------------

// Loads the first text; master is NULL when it was refused.
Outcome load (ParserLog &log, Input &input, const char *base_uri,
    TavHLSMasterPlaylist **master);
// Applies a refresh text to the media playlist.
Outcome refresh (ParserLog &log, Input &input, TavM3U8 *m3u8);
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

#endif  // TAVHLS_INSPECT_H
