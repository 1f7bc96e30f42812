// SPDX-License-Identifier: LGPL-2.1-or-later
// Media playlist parser: one text into segments and the newer tags' fields.
//
// The text is read line by line where it lies, and is kept unchanged as the
// playlist's last text.  Each line is classified by prefix and handed to the
// handler of its tag; what tag lines carry to the next URI line lives in
// MediaParseState until a segment takes it.  The newer tags are read by the
// groups they belong to (keys.cpp, low-latency.cpp, date-ranges.cpp,
// playlist-tags.cpp, variables.cpp), which hold what they read until the
// text is accepted: a text refused for its variables or by the
// amplification limit leaves the playlist as it was.  The update
// (live/update.cpp) runs the reader, then the refresh and timeline step.
#include "read/media-parser.h"
#include "read/attributes.h"
#include "model/budget.h"
#include "read/date-ranges.h"
#include "read/keys.h"
#include "read/low-latency.h"
#include "model/model.h"
#include "read/playlist-tags.h"
#include "read/tag-context.h"
#include "read/text.h"
#include "model/timeline.h"
#include "read/uri.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

using namespace tavhls;

namespace {

// Every message of the parser belongs to the public entry point.
constexpr const gchar *kUpdate = "tav_m3u8_update";

constexpr std::string_view kHeader = "#EXTM3U";
constexpr std::string_view kExtinf = "#EXTINF:";
constexpr std::string_view kExtX = "#EXT-X-";

struct DateTimeUnref {
  void operator() (TavDateTime *dt) const { tav_date_time_unref (dt); }
};
struct InitFileUnref {
  void operator() (TavM3U8InitFile *ifile) const { tav_m3u8_init_file_unref (ifile); }
};
using DateTimePtr = std::unique_ptr<TavDateTime, DateTimeUnref>;
using InitFilePtr = std::unique_ptr<TavM3U8InitFile, InitFileUnref>;

// What tag lines carry to the next URI line.  Whatever a URI line never
// consumed is released with the state at the end of the text.
struct MediaParseState {
  // Consumed by the next segment (reset_pending).
  TavClockTime duration = 0;     // 0: no EXTINF pending
  GStr title;
  gboolean discontinuity = FALSE;
  DateTimePtr date_time;
  gint64 length = -1;            // EXT-X-BYTERANGE length, -1: none
  gint64 offset = -1;            // EXT-X-BYTERANGE offset, -1: none
  bool byte_range_line = false;  // an EXT-X-BYTERANGE line, read or not
  // TAV_HLS_PARSE_LENIENT: the EXTINF pending is one of no duration, which
  // duration 0 does not tell from none.
  bool zero_duration = false;
  gboolean gap = FALSE;          // EXT-X-GAP

  // In force until a later tag replaces it.
  gint64 media_sequence = 0;
  gboolean have_media_sequence = FALSE;
  GStr key;                      // absolute key URI, or null
  gboolean explicit_iv = FALSE;
  guint8 iv[16] = {};
  InitFilePtr init_file;         // the parser's own reference
  guint64 bitrate = 0;           // EXT-X-BITRATE, kbit/s; 0: none

  void reset_pending ()
  {
    duration = 0;
    title.reset ();
    discontinuity = FALSE;
    date_time.reset ();
    length = -1;
    offset = -1;
    byte_range_line = false;
    zero_duration = false;
    gap = FALSE;
  }
};

// One line: a line ends at its line feed, or earlier at its first carriage
// return.  Tag lines are handed to their handlers as a writable copy (text),
// since attribute lists are cut in place; URI lines, most of a playlist, are
// read where they lie (text is then null).
struct Line {
  gchar *text;
  std::string_view view;         // in the playlist text, without its end
  bool ended_by_line_feed;       // and not by a carriage return or the end of the text
};

}  // namespace

namespace tavhls {

// The segment list grows at its tail, so that a playlist of any length is
// read in one linear pass.
struct MediaParser {
  TavM3U8 *self;
  UriBase base_uri;
  bool lenient;                  // TAV_HLS_PARSE_LENIENT
  MediaParseState state;
  GList *files = nullptr;
  GList *last = nullptr;
  // The timeline, counted while the segments are hot in the cache.
  std::optional<TimelineCount> timeline;
  std::string scratch;           // the copy of the tag line being handled
  std::string expanded;          // a URI line with its variables expanded

  // What the new model will hold, against the amplification limit.
  ModelBudget budget;
  Variables variables;
  TagContext context;

  // The newer tags, moved into the playlist once the text is accepted.
  MediaKeys keys;
  LowLatencyTags low_latency;
  DateRanges date_ranges;
  MediaPlaylistTags playlist;
  bool in_segments = false;      // a segment tag or URI line was read
  bool have_program_date_time = false;
  bool text_has_endlist = false;
  // What the new list's first segment has in force, for the delta updates
  // after this text (the playlist's leading_ fields).
  guint64 leading_bitrate = 0;
  bool leading_program_date_time = false;

  // A delta update: what its EXT-X-SKIP stands for is taken from the list
  // before this text (skipped), before the first segment tag of the text.
  SkippedSegments *skipped;
  bool skip_pending = false;
  // A skipped segment is not in the previous list, or the skip cannot be
  // read.
  bool delta_refused = false;

  // defines_variables: the text has an EXT-X-DEFINE line, which turns
  // variables on for all of it.
  MediaParser (TavM3U8 *m3u8, const gchar *base, gsize text_size, bool defines_variables,
      SkippedSegments *skipped_segments, TavHLSParseFlags flags)
      : self (m3u8), base_uri (base, (flags & TAV_HLS_PARSE_KEEP_RELATIVE_URIS) != 0),
        lenient ((flags & TAV_HLS_PARSE_LENIENT) != 0), budget (text_size),
        variables (kUpdate, defines_variables, false, m3u8->uri, m3u8->master_variables, &budget),
        context { kUpdate, base_uri, &variables, budget }, low_latency (context),
        date_ranges (context), playlist (context), skipped (skipped_segments) {}
  ~MediaParser () { free_segments (files); }
  MediaParser (const MediaParser &) = delete;
  MediaParser &operator= (const MediaParser &) = delete;

  // Nothing more is built for a text that is to be refused.
  bool refused () const { return budget.exceeded () || variables.failed () || delta_refused; }

  void append (TavM3U8MediaFile *file)
  {
    GList *node = g_list_alloc ();
    node->data = file;
    node->prev = last;
    if (last != nullptr)
      last->next = node;
    else
      files = node;
    last = node;
    if (!timeline)
      timeline.emplace (self);
    timeline->add (node);
  }

  const TavM3U8MediaFile *last_built () const
  {
    return last != nullptr ? static_cast<const TavM3U8MediaFile *> (last->data) : nullptr;
  }

  GList *take_files ()
  {
    last = nullptr;
    return std::exchange (files, nullptr);
  }

  // The run a delta update took from the previous list heads the list
  // being built (which is still empty).
  void start_with (const SkippedSegments::Run &run)
  {
    files = run.first;
    last = run.last;
  }

  // A NUL-terminated, writable copy of a line, valid until the next one.
  gchar *copy_of (std::string_view line)
  {
    scratch.assign (line);
    return scratch.data ();
  }
};

}  // namespace tavhls

namespace {

/* ---- Numbers ---------------------------------------------------------------- */

// EXTINF seconds as nanoseconds, or false when the count is negative, not
// finite or beyond 64 bits: converting such a double to an integer is
// undefined, so it is refused like an unreadable number.
bool duration_from_seconds (gdouble seconds, TavClockTime *duration)
{
  const gdouble nanoseconds = seconds * 1000000000.0;
  if (!(nanoseconds >= 0.0 && nanoseconds < 18446744073709551616.0))
    return false;
  *duration = static_cast<TavClockTime> (nanoseconds);
  return true;
}

// The media sequence counter advances with defined wrap-around; a segment
// only keeps its low 32 bits anyway.
gint64 next_sequence (gint64 sequence)
{
  return static_cast<gint64> (static_cast<guint64> (sequence) + 1u);
}

/* ---- EXTINF ----------------------------------------------------------------- */

void handle_extinf (MediaParser &parser, const Line &line)
{
  TavM3U8 *self = parser.self;
  MediaParseState &state = parser.state;
  const gchar *number = line.text + kExtinf.size ();
  const gchar *end = nullptr;
  gdouble seconds = 0;
  TavClockTime duration = 0;

  if (!double_from_string (number, &end, &seconds) || end == number ||
      !duration_from_seconds (seconds, &duration)) {
    HLS_WARNING_AS (kUpdate, "Can't read EXTINF duration");
    return;
  }
  state.duration = duration;
  if (G_UNLIKELY (duration == 0))
    state.zero_duration = parser.lenient;

  if (self->target_duration != 0 && self->target_duration < duration)
    HLS_WARNING_AS (kUpdate, "EXTINF duration (%" TAV_TIME_FORMAT ") > TARGETDURATION (%"
        TAV_TIME_FORMAT ")", TAV_TIME_ARGS (duration), TAV_TIME_ARGS (self->target_duration));

  if (*end != ',')
    return;
  const gchar *title = end + 1;
  // "#EXTINF:8," ended by a line feed keeps the pending title; ended by a
  // carriage return or by the end of the text it gives an empty one.
  if (*title == '\0' && line.ended_by_line_feed)
    return;
  state.title.reset (g_strdup (title));
}

/* ---- EXT-X tags, one handler each ------------------------------------------ */

// value: the text after the tag's prefix, inside the writable line.
using TagHandler = void (*) (MediaParser &parser, const Line &line, gchar *value);

void handle_endlist (MediaParser &parser, const Line &, gchar *)
{
  parser.self->endlist = TRUE;
  parser.text_has_endlist = true;
}

void handle_version (MediaParser &parser, const Line &, gchar *value)
{
  gint version;
  if (int_from_string (value, nullptr, &version))
    parser.self->version = version;
}

// TAV_HLS_PARSE_LENIENT: a decimal target duration, rounded up rather than
// cut at its point: it bounds every segment's duration, which neither the
// integer part nor the nearest integer would.  False for anything but a
// whole decimal with a point.
bool lenient_target_duration (const gchar *value, gint *seconds)
{
  if (strchr (value, '.') == nullptr)
    return false;
  const gchar *end = nullptr;
  gdouble decimal = 0;
  if (!double_from_string (value, &end, &decimal) || end == value || *end != '\0' ||
      !(decimal >= 0.0 && decimal <= static_cast<gdouble> (G_MAXINT)))
    return false;
  *seconds = static_cast<gint> (std::ceil (decimal));
  HLS_WARNING_AS (kUpdate, "Lenient: EXT-X-TARGETDURATION: decimal %s read as %d (rounded up)", value,
      *seconds);
  return true;
}

void handle_target_duration (MediaParser &parser, const Line &line, gchar *value)
{
  gint seconds;
  // The integer reader stops at a decimal point: 6.006 gives 6.
  const bool decimal = G_UNLIKELY (parser.lenient) && lenient_target_duration (value, &seconds);
  if (!decimal && !int_from_string (value, nullptr, &seconds))
    return;
  // A negative count would sign-extend into a target duration of hundreds of
  // years and poison every gap of the timeline; keep the value before.
  if (seconds < 0) {
    HLS_WARNING_AS (kUpdate, "Invalid target duration %s", line.text);
    return;
  }
  parser.self->target_duration = static_cast<TavClockTime> (seconds) * TAV_SECOND;
}

void handle_media_sequence (MediaParser &parser, const Line &, gchar *value)
{
  gint sequence;
  if (!int_from_string (value, nullptr, &sequence))
    return;
  // The first segment listed after EXT-X-SKIP follows the skipped ones.
  parser.state.media_sequence = sequence;
  if (const guint64 skipped = parser.low_latency.skipped_segments ())
    parser.state.media_sequence = static_cast<gint64> (static_cast<guint64> (sequence) + skipped);
  parser.state.have_media_sequence = TRUE;
}

void handle_discontinuity_sequence (MediaParser &parser, const Line &, gchar *value)
{
  gint sequence;
  if (!int_from_string (value, nullptr, &sequence))
    return;
  if (sequence != parser.self->discontinuity_sequence) {
    parser.self->discontinuity_sequence = sequence;
    parser.state.discontinuity = TRUE;
  }
}

void handle_discontinuity (MediaParser &parser, const Line &, gchar *)
{
  // Counted in unsigned arithmetic: a counter at its maximum wraps instead
  // of overflowing.
  gint &counter = parser.self->discontinuity_sequence;
  counter = static_cast<gint> (static_cast<guint> (counter) + 1u);
  parser.state.discontinuity = TRUE;
}

void handle_program_date_time (MediaParser &parser, const Line &, gchar *value)
{
  parser.state.date_time.reset (tav_date_time_new_from_iso8601_string (value));
  if (!parser.state.date_time)
    HLS_WARNING_AS (kUpdate, "Could not parse program date/time");
  else
    parser.have_program_date_time = true;
}

void handle_allow_cache (MediaParser &parser, const Line &, gchar *value)
{
  parser.self->allow_cache = g_ascii_strcasecmp (value, "YES") == 0;
}

// "0x" followed by 32 hexadecimal digits, high digit first; anything after
// the 34th character is ignored.  The bytes read before a bad digit stay
// written, but the IV is in force only when all 16 were read.
bool read_iv (const gchar *value, guint8 iv[16])
{
  if (strlen (value) < 34 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X'))
    return false;
  for (int i = 0; i < 16; ++i) {
    const gint high = g_ascii_xdigit_value (value[2 + 2 * i]);
    const gint low = g_ascii_xdigit_value (value[3 + 2 * i]);
    if (high < 0 || low < 0)
      return false;
    iv[i] = static_cast<guint8> (high << 4 | low);
  }
  return true;
}

// Two readings of one line: key and iv of the segments after it (the URI
// of the last line, a missing URI leaving them clear), and the keys in
// force, one per KEYFORMAT.
void handle_key (MediaParser &parser, const Line &, gchar *value)
{
  MediaParseState &state = parser.state;
  state.key.reset ();
  state.explicit_iv = FALSE;

  KeyLine key_line;
  AttributeReader reader (value, &parser.variables);
  Attribute a;
  while (reader.next (a)) {
    const gchar *name = a.name, *attribute = a.value;
    key_line.take (a);
    if (strcmp (name, "URI") == 0) {
      state.key.reset (parser.base_uri.join (attribute));
    } else if (strcmp (name, "IV") == 0) {
      state.explicit_iv = read_iv (attribute, state.iv);
      if (!state.explicit_iv)
        HLS_WARNING_AS (kUpdate, "Can't read IV");
    } else if (strcmp (name, "METHOD") == 0) {
      // The method is not kept: it is a missing URI that leaves a segment clear.
      if (strcmp (attribute, "AES-128") != 0)
        HLS_WARNING_AS (kUpdate, "Encryption method %s not supported", attribute);
    }
  }
  if (reader.failed ())
    return;
  // A URI that did not resolve above would not resolve (and be logged)
  // again: the line gives no key.
  if (key_line.uri && !state.key)
    return;
  // A line of the baseline attributes alone must log what it always
  // logged; the rules of the newer ones are told where a line uses them.
  const bool uses_newer = key_line.keyformat || key_line.keyformat_versions ||
      key_line.unknown_required;
  parser.keys.apply (key_line, parser.base_uri, uses_newer ? kUpdate : nullptr, parser.budget);
}

// Reads "length[@offset]".  The readers write through their pointers even
// when no digit followed (0), and write nothing on a range error; a null end
// position afterwards tells that nothing was written.
struct ByteRangeRead {
  const gchar *length_end = nullptr;
  const gchar *offset_end = nullptr;
  gint64 length = 0;
  gint64 offset = 0;
  gboolean length_ok = FALSE;
  gboolean offset_ok = FALSE;
};

ByteRangeRead read_byte_range (const gchar *text)
{
  ByteRangeRead r;
  r.length_ok = int64_from_string (text, &r.length_end, &r.length);
  if (r.length_ok && *r.length_end == '@')
    r.offset_ok = int64_from_string (r.length_end + 1, &r.offset_end, &r.offset);
  return r;
}

void handle_byte_range (MediaParser &parser, const Line &line, gchar *value)
{
  parser.state.byte_range_line = true;
  const ByteRangeRead r = read_byte_range (value);
  const bool length_written = r.length_end != nullptr;
  const bool offset_written = r.offset_end != nullptr;
  // A negative length or offset would give a segment bytes before the start
  // of its resource (and -1 would pass for "no range").
  if ((length_written && r.length < 0) || (offset_written && r.offset < 0)) {
    HLS_WARNING_AS (kUpdate, "Invalid byte range %s", line.text);
    return;
  }
  if (length_written)
    parser.state.length = r.length;
  if (offset_written)
    parser.state.offset = r.offset;
}

void handle_map (MediaParser &parser, const Line &line, gchar *value)
{
  GStr uri;
  gint64 length = -1, offset = -1;

  AttributeReader reader (value, &parser.variables);
  Attribute a;
  while (reader.next (a)) {
    const gchar *name = a.name, *attribute = a.value;
    if (strcmp (name, "URI") == 0) {
      uri.reset (parser.base_uri.join (attribute));
    } else if (strcmp (name, "BYTERANGE") == 0) {
      const ByteRangeRead r = read_byte_range (attribute);
      const bool has_offset = r.length_ok && *r.length_end == '@';
      // A failed read abandons the line.
      if (!r.length_ok || (has_offset && !r.offset_ok))
        return;
      // A negative length or offset, which no resource can have, is ignored
      // as EXT-X-BYTERANGE ignores it: dropping the whole line would leave
      // the segments after it with the section before, whose data does not
      // initialise them.
      if (r.length < 0 || (has_offset && r.offset < 0)) {
        // The whole line as written: the attribute reader has cut the copy.
        HLS_WARNING_AS (kUpdate, "Invalid byte range %.*s", static_cast<int> (line.view.size ()),
            line.view.data ());
        length = -1;
        offset = -1;
        continue;
      }
      length = r.length;
      offset = has_offset ? r.offset : -1;
    }
  }
  if (!uri || reader.failed ())
    return;

  if (!parser.budget.add_allocation (sizeof (TavM3U8InitFile)) || !parser.budget.add_string (uri.get ()))
    return;
  TavM3U8InitFile *section = tav_m3u8_init_file_new (uri.release ());
  if (length == -1) {
    section->size = -1;
    section->offset = 0;
  } else {
    section->size = length;
    section->offset = offset == -1 ? 0 : offset;
  }
  // The keys in force at the map encrypt the section (not those of the
  // segments after it, which a later EXT-X-KEY may change).
  section->keys = parser.keys.snapshot (parser.budget);
  // Segments already built keep their own references on the section before.
  parser.state.init_file.reset (section);
}

/* ---- The newer tags ------------------------------------------------------------ */

// Each hands its line to the reader of its group.
void handle_playlist_type (MediaParser &parser, const Line &, gchar *value)
{
  parser.playlist.playlist_type (value);
}

void handle_iframes_only (MediaParser &parser, const Line &, gchar *)
{
  parser.playlist.iframes_only ();
}

void handle_independent_segments (MediaParser &parser, const Line &, gchar *)
{
  parser.playlist.independent_segments ();
}

void handle_start (MediaParser &parser, const Line &, gchar *value)
{
  parser.playlist.start (value);
}

void handle_define (MediaParser &parser, const Line &, gchar *value)
{
  // A broken rule refuses the text, which the line loop sees.
  parser.variables.define (value);
}

void handle_part_inf (MediaParser &parser, const Line &, gchar *value)
{
  parser.low_latency.part_inf (value);
}

void handle_server_control (MediaParser &parser, const Line &, gchar *value)
{
  parser.low_latency.server_control (value);
}

void handle_gap (MediaParser &parser, const Line &, gchar *)
{
  parser.state.gap = TRUE;
}

void handle_bitrate (MediaParser &parser, const Line &, gchar *value)
{
  guint64 rate;
  if (!read_decimal_integer (value, &rate)) {
    HLS_WARNING_AS (kUpdate, "EXT-X-BITRATE: can't read %s, ignored", value);
    return;
  }
  parser.state.bitrate = rate;
}

void handle_part (MediaParser &parser, const Line &, gchar *value)
{
  parser.low_latency.part (value);
}

void handle_date_range (MediaParser &parser, const Line &, gchar *value)
{
  parser.date_ranges.read (value);
}

void handle_skip (MediaParser &parser, const Line &, gchar *value)
{
  switch (parser.low_latency.skip (value, parser.files != nullptr)) {
  case LowLatencyTags::Skip::kInForce:
    break;
  case LowLatencyTags::Skip::kIgnored:
    return;
  case LowLatencyTags::Skip::kRefused:
    // Logged; the line loop stops at a refused text.
    parser.delta_refused = true;
    return;
  }
  // The segments listed next follow the ones the skip stands for.
  MediaParseState &state = parser.state;
  state.media_sequence = static_cast<gint64> (static_cast<guint64> (state.media_sequence) +
      parser.low_latency.skipped_segments ());
  // Taken at the first segment tag, once the header (EXT-X-MEDIA-SEQUENCE,
  // EXT-X-DISCONTINUITY-SEQUENCE) is read in whatever order it came.
  parser.skip_pending = true;
  // Only a skip of date ranges (RECENTLY-REMOVED-DATERANGES, required
  // then, even empty) keeps the stored ones; after any other the text lists
  // all there are, and the set is rebuilt from it: keeping them would grow
  // the list by each delta's new ranges and keep those the server dropped.
  if (parser.low_latency.skips_date_ranges ())
    parser.date_ranges.keep_stored (parser.self->date_ranges, parser.low_latency.removed_dateranges ());
  // The unknown tags after it stand after the skipped segments.
  if (parser.low_latency.skipped_segments () > 0)
    parser.in_segments = true;
}

void handle_preload_hint (MediaParser &parser, const Line &, gchar *value)
{
  parser.low_latency.preload_hint (value);
}

void handle_rendition_report (MediaParser &parser, const Line &, gchar *value)
{
  parser.low_latency.rendition_report (value);
}

/* ---- Delta updates --------------------------------------------------------------- */

inline const TavM3U8MediaFile *file_of (const GList *node)
{
  return static_cast<const TavM3U8MediaFile *> (node->data);
}

// Whether the segment's IV was written on its key line: the segment's key
// URI is that of the last key line, whatever its KEYFORMAT, and the key in
// force of that URI holds the IV the line gave.
gboolean has_explicit_iv (const TavM3U8MediaFile *file)
{
  if (file->key == nullptr)
    return FALSE;
  for (GList *l = file->keys; l != nullptr; l = l->next) {
    const auto *key = static_cast<const TavM3U8Key *> (l->data);
    if (g_strcmp0 (key->uri, file->key) == 0 && key->has_iv &&
        memcmp (key->iv, file->iv, sizeof key->iv) == 0)
      return TRUE;
  }
  return FALSE;
}

// The node before node: within the run taken, then in the previous list
// before it.
const GList *earlier (const SkippedSegments::Run &run, const GList *node)
{
  return node == run.first ? run.before : node->prev;
}

// The rate in force at node: a segment with a byte range of its own shows
// none, so it is the one the nearest segment without one shows, at node or
// before it; leading, the previous playlist's, when none of its list does.
guint64 rate_in_force_at (const SkippedSegments::Run &run, const GList *node, guint64 leading)
{
  for (; node != nullptr; node = earlier (run, node))
    if (file_of (node)->size < 0)
      return file_of (node)->bitrate;
  return leading;
}

// Whether a program date-time stood at node or before it.
bool dated_at_or_before (const SkippedSegments::Run &run, const GList *node, gboolean leading)
{
  for (; node != nullptr; node = earlier (run, node))
    if (file_of (node)->program_date_time != nullptr)
      return true;
  return leading;
}

// After the skipped segments, the state their tags left: the section, the
// keys, the key line's URI and IV, and the bit rate in force after the last
// of them (the segments of the text follow it as in the whole text).  The
// tags of that state may have stood before the first skipped segment, on
// segments of the previous list that the new window no longer lists, or in
// a text before it: the walks go back over the previous list, then to what
// the previous playlist carried (its leading_ fields).
void continue_after (MediaParser &parser, const SkippedSegments::Run &run)
{
  MediaParseState &state = parser.state;
  const TavM3U8 *self = parser.self;
  const TavM3U8MediaFile *last = file_of (run.last);
  state.init_file.reset (last->init_file != nullptr ? tav_m3u8_init_file_ref (last->init_file) : nullptr);
  parser.keys.seed (last->keys);
  state.key.reset (g_strdup (last->key));
  state.explicit_iv = has_explicit_iv (last);
  if (state.explicit_iv)
    memcpy (state.iv, last->iv, sizeof state.iv);

  state.bitrate = rate_in_force_at (run, run.last, delta_carry (self).leading_bitrate);
  // Date ranges need a program date-time in the playlist; the one that
  // places them may stand before the skipped segments.
  parser.have_program_date_time = parser.have_program_date_time ||
      dated_at_or_before (run, run.last, delta_carry (self).leading_program_date_time);

  // The new list begins with the run: what is in force at its first
  // segment, for the delta updates after this one.
  parser.leading_bitrate = rate_in_force_at (run, run.first, delta_carry (self).leading_bitrate);
  parser.leading_program_date_time = dated_at_or_before (run, run.before, delta_carry (self).leading_program_date_time);

  // The discontinuity tags went with the skipped segments; the counter
  // counts them as they would have.
  gint &counter = parser.self->discontinuity_sequence;
  counter = static_cast<gint> (static_cast<guint> (counter) + run.discontinuities);
  parser.in_segments = true;
}

// Takes the segments an EXT-X-SKIP stands for from the previous list, as
// the same records.  False when the previous list lacks one: the text is
// then refused, so that the caller can ask for the whole playlist.
bool take_skipped_segments (MediaParser &parser)
{
  parser.skip_pending = false;
  MediaParseState &state = parser.state;
  const guint64 count = parser.low_latency.skipped_segments ();
  if (count == 0)
    return true;
  // The segment tags before the skip were the first skipped segment's,
  // and a discontinuity the header implied is the skipped segments' too.
  state.reset_pending ();
  // The numbers are the protocol's: no numbering by URI.
  state.have_media_sequence = TRUE;
  // Players read a delta update given as a first text as the segments it
  // lists; a later one that the list before cannot complete is still
  // refused, so that the whole playlist is asked for.
  if (parser.lenient && (parser.skipped == nullptr || parser.skipped->none_before ())) {
    HLS_WARNING_AS (kUpdate, "Lenient: delta update read without the playlist before it: "
        "its %" G_GUINT64_FORMAT " skipped segments are not listed", count);
    return true;
  }

  const guint64 first = static_cast<guint64> (state.media_sequence) - count;
  // The timeline is counted on the way, and thrown away with a refused text.
  if (!parser.timeline)
    parser.timeline.emplace (parser.self);
  SkippedSegments::Run run;
  if (parser.skipped == nullptr || !parser.skipped->take (first, count, *parser.timeline, &run)) {
    parser.delta_refused = true;
    return false;
  }
  // The records come with the references the previous list held, which
  // passed the limit: nothing new to count.
  parser.start_with (run);
  continue_after (parser, run);
  return true;
}

// Before the first segment tag or URI line of a delta update, and at the
// end of its text.  False when the text is to be refused.
inline bool take_pending_skip (MediaParser &parser)
{
  return !parser.skip_pending || take_skipped_segments (parser);
}

/* ---- Dispatch ---------------------------------------------------------------------- */

// A tag line this parser does not know: logged, and kept as written unless
// it is a comment.
void handle_unknown_line (MediaParser &parser, const Line &line)
{
  HLS_LOG_LINE_AS (kUpdate, "Ignored line: %s", line.text);
  if (line.view.starts_with ("#EXT"))
    parser.playlist.keep_unknown (line.view, parser.in_segments);
}

// How a tag's name is matched: the tags of the first table by prefix, as
// they always were; the newer tags without a value by their whole name.
enum class Match { kPrefix, kWhole };

struct TagEntry {
  std::string_view prefix;
  TagHandler handle;
  Match match = Match::kPrefix;
  // A tag this parser did not always read: its line is still logged as
  // ignored, as it always was.
  bool newer = false;
  // A media segment tag: the unknown tags after it belong to segments.
  bool segment_tag = false;
};

// Tested in this order against the name after "#EXT-X-"; the first entry
// that matches handles the line.  "DISCONTINUITY-SEQUENCE:" must come before
// "DISCONTINUITY", which it also begins with.
constexpr TagEntry kTags[] = {
  { "ENDLIST", handle_endlist },
  { "VERSION:", handle_version },
  { "TARGETDURATION:", handle_target_duration },
  { "MEDIA-SEQUENCE:", handle_media_sequence },
  { "DISCONTINUITY-SEQUENCE:", handle_discontinuity_sequence },
  { "DISCONTINUITY", handle_discontinuity, Match::kPrefix, false, true },
  { "PROGRAM-DATE-TIME:", handle_program_date_time, Match::kPrefix, false, true },
  { "ALLOW-CACHE:", handle_allow_cache },
  { "KEY:", handle_key, Match::kPrefix, false, true },
  { "BYTERANGE:", handle_byte_range, Match::kPrefix, false, true },
  { "MAP:", handle_map, Match::kPrefix, false, true },
  // The newer tags: playlist tags, segment tags, then metadata.
  { "PLAYLIST-TYPE:", handle_playlist_type, Match::kPrefix, true },
  { "I-FRAMES-ONLY", handle_iframes_only, Match::kWhole, true },
  { "INDEPENDENT-SEGMENTS", handle_independent_segments, Match::kWhole, true },
  { "START:", handle_start, Match::kPrefix, true },
  { "DEFINE:", handle_define, Match::kPrefix, true },
  { "PART-INF:", handle_part_inf, Match::kPrefix, true },
  { "SERVER-CONTROL:", handle_server_control, Match::kPrefix, true },
  { "GAP", handle_gap, Match::kWhole, true, true },
  { "BITRATE:", handle_bitrate, Match::kPrefix, true, true },
  { "PART:", handle_part, Match::kPrefix, true, true },
  { "DATERANGE:", handle_date_range, Match::kPrefix, true },
  { "SKIP:", handle_skip, Match::kPrefix, true },
  { "PRELOAD-HINT:", handle_preload_hint, Match::kPrefix, true },
  { "RENDITION-REPORT:", handle_rendition_report, Match::kPrefix, true },
};

// The first byte first: most names differ from most entries there.
bool matches (const TagEntry &tag, std::string_view name)
{
  if (name.empty () || name[0] != tag.prefix[0])
    return false;
  return tag.match == Match::kWhole ? name == tag.prefix : name.starts_with (tag.prefix);
}

void handle_ext_x_tag (MediaParser &parser, const Line &line)
{
  const std::string_view name = line.view.substr (kExtX.size ());
  for (const TagEntry &tag : kTags) {
    if (matches (tag, name)) {
      if (tag.newer)
        HLS_LOG_LINE_AS (kUpdate, "Ignored line: %s", line.text);
      if (tag.segment_tag) {
        if (!take_pending_skip (parser))
          return;
        parser.in_segments = true;
      }
      tag.handle (parser, line, line.text + kExtX.size () + tag.prefix.size ());
      return;
    }
  }
  handle_unknown_line (parser, line);
}

/* ---- URI lines ---------------------------------------------------------------- */

// Where a length without "@offset" starts: at the end of the segment built
// before it, or at 0 when there is none or it had no byte range (its size
// -1 would otherwise give -1), never past the largest offset.
gint64 continued_offset (const TavM3U8MediaFile *previous)
{
  if (previous == nullptr || previous->size < 0)
    return 0;
  gint64 offset;
  if (__builtin_add_overflow (previous->offset, previous->size, &offset))
    return G_MAXINT64;
  return offset;
}

// What a segment built from the pending state will hold: its record and
// list node, its URI, title and key copy, its date-time.
bool count_segment (ModelBudget &budget, gsize uri_length, const MediaParseState &state)
{
  guint64 bytes = ModelBudget::allocation (sizeof (TavM3U8MediaFile)) + ModelBudget::kListNode +
      ModelBudget::allocation (uri_length + 1);
  if (state.title)
    bytes += ModelBudget::allocation (strlen (state.title.get ()) + 1);
  if (state.key)
    bytes += ModelBudget::allocation (strlen (state.key.get ()) + 1);
  if (state.date_time)
    bytes += ModelBudget::kDateTime;
  return budget.add (bytes);
}

void handle_uri_line (MediaParser &parser, const Line &line)
{
  parser.in_segments = true;
  std::string_view reference = line.view;
  if (parser.variables.active ()) {
    // A reference to a variable not defined refuses the text.
    if (!parser.variables.substitute (line.view, parser.expanded))
      return;
    reference = parser.expanded;
  }
  MediaParseState &state = parser.state;
  if (state.duration == 0) {
    if (G_LIKELY (!state.zero_duration)) {
      HLS_LOG_LINE_AS (kUpdate, "%s: got line without EXTINF, dropping", parser.copy_of (line.view));
      return;
    }
    HLS_WARNING_AS (kUpdate, "Lenient: %s: EXTINF of no duration, segment kept",
        parser.copy_of (reference));
  }
  // An unresolvable line leaves the pending state for the next URI line.
  JoinedUri uri;
  if (!parser.base_uri.resolve (reference, &uri))
    return;
  if (!count_segment (parser.budget, uri.size (), state))
    return;

  // Joined once its length is known: no strlen of the result.
  auto *written = static_cast<gchar *> (g_malloc (uri.size () + 1));
  uri.write (written);
  TavM3U8MediaFile *file = tav_m3u8_media_file_new (written, state.title.release (),
      state.duration, static_cast<guint> (state.media_sequence), state.discontinuity);
  file->program_date_time = state.date_time.release ();

  if (state.key) {
    file->key = g_strdup (state.key.get ());
    if (state.explicit_iv)
      memcpy (file->iv, state.iv, sizeof file->iv);
    else
      derive_iv (file->iv, file->sequence);
  }

  if (state.length == -1) {
    file->size = -1;
    file->offset = 0;
  } else {
    file->size = state.length;
    file->offset = state.offset != -1 ? state.offset : continued_offset (parser.last_built ());
  }

  if (state.init_file)
    file->init_file = tav_m3u8_init_file_ref (state.init_file.get ());

  file->keys = parser.keys.snapshot (parser.budget);
  file->gap = state.gap;
  // A rate applies to the segments without a byte range of their own.
  file->bitrate = state.byte_range_line ? 0 : state.bitrate;
  file->parts = parser.low_latency.take_parts ();
  file->tags = parser.playlist.take_segment_tags ();

  if (parser.files == nullptr)
    parser.leading_bitrate = state.bitrate;
  parser.append (file);

  state.reset_pending ();
  state.media_sequence = next_sequence (state.media_sequence);
}

/* ---- Lines -------------------------------------------------------------------- */

// TAV_HLS_PARSE_LENIENT: spaces and tabs around a URI line are cut off.
void trim_uri_line (Line &line)
{
  bool trimmed;
  const std::string_view uri = lenient_uri_line (line.view, &trimmed);
  if (!trimmed)
    return;
  HLS_WARNING_AS (kUpdate, "Lenient: URI line with spaces around it, read as '%.*s'",
      static_cast<int> (uri.size ()), uri.data ());
  line.view = uri;
}

void handle_line (MediaParser &parser, Line &line)
{
  bool uri_line = !line.view.empty () && line.view[0] != '#';
  // A line of spaces is a URI line here: only those need a look.
  if (G_UNLIKELY (parser.lenient) && uri_line) {
    trim_uri_line (line);
    uri_line = !line.view.empty ();
  }
  if (uri_line) {
    if (take_pending_skip (parser))
      handle_uri_line (parser, line);
    return;
  }
  line.text = parser.copy_of (line.view);
  if (line.view.starts_with (kExtinf)) {
    if (!take_pending_skip (parser))
      return;
    parser.in_segments = true;
    handle_extinf (parser, line);
  } else if (line.view.starts_with (kExtX)) {
    handle_ext_x_tag (parser, line);
  } else {
    handle_unknown_line (parser, line);
  }
}

// Reading starts right after "#EXTM3U", so the rest of the header line is
// the first line.
void read_lines (MediaParser &parser, const gchar *text, gsize size)
{
  const gchar *const text_end = text + size;
  const gchar *start = text + kHeader.size ();
  // The first carriage return at or after start, searched again only once
  // passed: one walk over the text in all rather than one search per line,
  // and most texts have none.
  auto next_cr = [text_end] (const gchar *from) {
    return static_cast<const gchar *> (memchr (from, '\r', text_end - from));
  };
  const gchar *carriage_return = next_cr (start);
  for (;;) {
    const auto *line_feed = static_cast<const gchar *> (memchr (start, '\n', text_end - start));
    const gchar *end = line_feed != nullptr ? line_feed : text_end;
    if (carriage_return != nullptr && carriage_return < start)
      carriage_return = next_cr (start);
    const gchar *cr = carriage_return != nullptr && carriage_return < end ? carriage_return : nullptr;

    Line line { nullptr, std::string_view (start, (cr != nullptr ? cr : end) - start),
      cr == nullptr && line_feed != nullptr };
    handle_line (parser, line);

    // Nothing more is built for a text already refused.
    if (line_feed == nullptr || parser.refused ())
      break;
    start = line_feed + 1;
  }
}

// The end of an accepted text: the checks that need all of it, then the
// fields of the newer tags, which each update sets anew.
void commit_newer_tags (MediaParser &parser)
{
  TavM3U8 *self = parser.self;
  // A playlist stays ended once a text said so, and the hints of a later
  // text are dropped as that text's own EXT-X-ENDLIST would drop them.
  parser.low_latency.finish (self->target_duration, parser.text_has_endlist || self->endlist);
  GList *date_ranges = parser.date_ranges.take (parser.have_program_date_time);

  free_newer_tags (self);
  parser.playlist.commit (self);
  parser.low_latency.commit (self);
  self->date_ranges = date_ranges;
  self->variables = parser.variables.take_list ();
  delta_carry (self).leading_bitrate = parser.leading_bitrate;
  delta_carry (self).leading_program_date_time = parser.leading_program_date_time;
  // The number the next segment would have (segments take the counter's
  // low 32 bits): the one the trailing parts belong to, also when no
  // segment is listed yet.
  self->partial_sequence = static_cast<guint> (parser.state.media_sequence);
}

}  // namespace

namespace tavhls {

MediaText::MediaText (TavM3U8 *m3u8, gsize text_size, bool defines_variables,
    SkippedSegments *skipped, TavHLSParseFlags flags)
    : parser_ (std::make_unique<MediaParser> (m3u8,
          m3u8->base_uri != nullptr ? m3u8->base_uri : m3u8->uri, text_size, defines_variables,
          skipped, flags)) {}

MediaText::~MediaText () = default;

bool
MediaText::read (const gchar *text, gsize size)
{
  read_lines (*parser_, text, size);
  // A skip with no segment after it takes its segments at the end.
  if (!parser_->refused ())
    take_pending_skip (*parser_);
  if (!parser_->refused ())
    return true;
  // The variables and the delta merge have told their reason; the limit
  // is told here.
  if (parser_->budget.exceeded ())
    parser_->budget.report (kUpdate);
  return false;
}

void
MediaText::commit ()
{
  commit_newer_tags (*parser_);
}

GList *
MediaText::take_files ()
{
  return parser_->take_files ();
}

GList *
MediaText::files () const
{
  return parser_->files;
}

bool
MediaText::has_trailing_parts () const
{
  return parser_->low_latency.has_trailing_parts ();
}

gboolean
MediaText::have_media_sequence () const
{
  return parser_->state.have_media_sequence;
}

const TimelineCount *
MediaText::timeline () const
{
  return parser_->timeline ? &*parser_->timeline : nullptr;
}

}  // namespace tavhls
