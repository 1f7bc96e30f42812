// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzz target: the life of one media playlist.  The input is cut at NUL bytes
// into texts that are applied as successive refreshes (tav_m3u8_update) of
// one playlist; between refreshes a reader moves forwards and backwards and
// asks every timing question, and segments handed out before a refresh are
// held across it and only read and released after it.
//
// Input: an optional flags byte (taken when the first byte is not "#"):
//   bit 0: the playlist's URI is set; bit 1: a base URI is set too;
//   bit 2: the first text goes through the master playlist entry point and,
//          when that wraps it as a simple playlist, its variant's playlist
//          lives on; bit 3: the URIs change before every refresh;
//          bit 4: a tight amplification limit, so that refusals by it happen;
//          bit 5: with bit 2, when the first text is a master playlist, the
//          playlist of its default variant lives on (bit 6: of that
//          variant's first rendition, when it has one), so that the later
//          texts can import the master playlist's variables;
//          bit 7: every log line is let through.
// Then the texts, separated by NUL bytes.  Each text may start with a control
// byte (taken when it is not "#"):
//   bits 0-2: navigation steps after the refresh, minus one;
//   bit 3: start backwards; bit 4: turn round after every step;
//   bit 5: hold the handed-out segments across the next refresh;
//   bit 6: ask for the segment without out-parameters;
//   bit 7: advance without asking for the segment first.
// After the control byte, the byte 0x7F makes the text a delta update of
// the text before it; the byte after it says how: bits 0-5 a count k,
// bit 7: skip all segments but the last k (else the first k), bit 6: name
// the playlist's first date range in RECENTLY-REMOVED-DATERANGES.  The
// previous text's segments so skipped (their lines and tags) give way to an
// EXT-X-SKIP line, and the rest of the text is appended to what is left.
// After the segments, the part reader takes as many steps as the segment
// reader, and every live query is asked.
#include "fuzz-common.h"

#include <unordered_set>
#include <vector>
#include <string>
#include <string_view>

namespace {

constexpr unsigned kDefaultFlags = 0x05;
constexpr unsigned kDefaultControl = 0x23;

struct Held {
  TavM3U8MediaFile *file;
  TavDateTime *date_time;
  std::string uri;
  gint64 sequence;
  TavClockTime duration;
};

// A handed-out segment must still be whole after the refresh that dropped it
// from the list: its fields read back as they were handed out.
void release_held (std::vector<Held> &held)
{
  for (Held &h : held) {
    FUZZ_CHECK (g_atomic_int_get (&h.file->ref_count) > 0);
    FUZZ_CHECK (h.file->uri != nullptr && h.uri == h.file->uri);
    FUZZ_CHECK (h.file->sequence == h.sequence);
    FUZZ_CHECK (h.file->duration == h.duration);
    fuzz::touch (h.file->title);
    fuzz::touch (h.file->key);
    if (h.file->init_file != nullptr)
      fuzz::touch (h.file->init_file->uri);
    if (h.date_time != nullptr) {
      FUZZ_CHECK (tav_date_time_get_g_date_time (h.date_time) != nullptr);
      tav_date_time_unref (h.date_time);
    }
    tav_m3u8_media_file_unref (h.file);
  }
  held.clear ();
}

// What the model promises after any update, accepted or refused: the reader's
// node belongs to the list, and the timeline never runs backwards.
struct Timeline {
  gint64 highest_sequence = -1;
  TavClockTime last_file_end = 0;
};

// A part as the rules of EXT-X-PART leave it: a URI, and a byte range
// that starts inside the resource's possible offsets.
void check_part (const TavM3U8Part *part)
{
  FUZZ_CHECK (g_atomic_int_get (&part->ref_count) > 0);
  FUZZ_CHECK (part->uri != nullptr);
  fuzz::touch (part->uri);
  FUZZ_CHECK (part->size >= -1 && part->offset >= 0);
  if (part->size == -1)
    FUZZ_CHECK (part->offset == 0);
}

// The keys of a segment: one per KEYFORMAT, never a METHOD=NONE one.
void check_keys (GList *keys)
{
  for (GList *l = keys; l != nullptr; l = l->next) {
    const auto *key = static_cast<const TavM3U8Key *> (l->data);
    FUZZ_CHECK (g_atomic_int_get (&key->ref_count) > 0);
    FUZZ_CHECK (key->method != TAV_M3U8_KEY_METHOD_NONE);
    FUZZ_CHECK (key->keyformat != nullptr && key->keyformat_versions != nullptr);
    fuzz::touch (key->method_name);
    fuzz::touch (key->uri);
    for (GList *m = l->next; m != nullptr; m = m->next)
      FUZZ_CHECK (strcmp (key->keyformat, static_cast<const TavM3U8Key *> (m->data)->keyformat) != 0);
  }
}

void touch_tags (GList *tags)
{
  for (GList *l = tags; l != nullptr; l = l->next) {
    const auto *line = static_cast<const gchar *> (l->data);
    FUZZ_CHECK (g_str_has_prefix (line, "#EXT"));
    FUZZ_CHECK (strpbrk (line, "\r\n") == nullptr);
  }
}

void touch_attributes (GList *attributes)
{
  for (GList *l = attributes; l != nullptr; l = l->next) {
    const auto *attribute = static_cast<const TavHLSAttribute *> (l->data);
    FUZZ_CHECK (g_atomic_int_get (&attribute->ref_count) > 0);
    FUZZ_CHECK (attribute->name != nullptr && attribute->value != nullptr);
    fuzz::touch (attribute->name);
    fuzz::touch (attribute->value);
  }
}

gint64 unix_usec (const TavDateTime *dt)
{
  GDateTime *g = tav_date_time_get_g_date_time (dt);
  return g_date_time_to_unix (g) * G_USEC_PER_SEC + g_date_time_get_microsecond (g);
}

// A date range as the checks of EXT-X-DATERANGE leave it.
void check_date_range (const TavM3U8DateRange *range, GList *others)
{
  FUZZ_CHECK (g_atomic_int_get (&range->ref_count) > 0);
  FUZZ_CHECK (range->id != nullptr && range->start_date != nullptr);
  fuzz::touch (range->class_name);
  fuzz::touch (range->cue);
  if (range->end_on_next)
    FUZZ_CHECK (range->class_name != nullptr && range->duration == TAV_CLOCK_TIME_NONE &&
        range->end_date == nullptr);
  if (range->end_date != nullptr)
    FUZZ_CHECK (unix_usec (range->end_date) >= unix_usec (range->start_date) - 1000);
  for (GBytes *bytes : { range->scte35_cmd, range->scte35_out, range->scte35_in })
    if (bytes != nullptr)
      FUZZ_CHECK (g_bytes_get_size (bytes) > 0);
  touch_attributes (range->client_attributes);
  // One record per ID.
  for (GList *l = others; l != nullptr; l = l->next)
    FUZZ_CHECK (strcmp (range->id, static_cast<const TavM3U8DateRange *> (l->data)->id) != 0);
}

// What the newer tags leave in a playlist, accepted or refused.
void check_newer_tags (TavM3U8 *m3u8)
{
  for (GList *l = m3u8->files; l != nullptr; l = l->next) {
    const auto *file = static_cast<const TavM3U8MediaFile *> (l->data);
    check_keys (file->keys);
    for (GList *p = file->parts; p != nullptr; p = p->next)
      check_part (static_cast<const TavM3U8Part *> (p->data));
    touch_tags (file->tags);
  }
  for (GList *p = m3u8->partial_parts; p != nullptr; p = p->next)
    check_part (static_cast<const TavM3U8Part *> (p->data));
  for (GList *l = m3u8->date_ranges; l != nullptr; l = l->next)
    check_date_range (static_cast<const TavM3U8DateRange *> (l->data), l->next);
  for (GList *l = m3u8->preload_hints; l != nullptr; l = l->next) {
    const auto *hint = static_cast<const TavM3U8PreloadHint *> (l->data);
    FUZZ_CHECK (hint->uri != nullptr && hint->offset >= 0 && hint->size >= -1);
    FUZZ_CHECK (hint->type == TAV_M3U8_PRELOAD_HINT_PART || hint->type == TAV_M3U8_PRELOAD_HINT_MAP);
    fuzz::touch (hint->uri);
  }
  for (GList *l = m3u8->rendition_reports; l != nullptr; l = l->next) {
    const auto *report = static_cast<const TavM3U8RenditionReport *> (l->data);
    FUZZ_CHECK (report->uri != nullptr && report->last_msn >= -1 && report->last_part >= -1);
    fuzz::touch (report->uri);
  }
  touch_attributes (m3u8->variables);
  touch_attributes (m3u8->master_variables);
  touch_tags (m3u8->tags);
}

void check_model (TavM3U8 *m3u8, Timeline &seen)
{
  if (m3u8->current_file != nullptr)
    FUZZ_CHECK (g_list_position (m3u8->files, m3u8->current_file) >= 0);
  for (GList *l = m3u8->files; l != nullptr; l = l->next) {
    auto *file = static_cast<TavM3U8MediaFile *> (l->data);
    FUZZ_CHECK (g_atomic_int_get (&file->ref_count) > 0);
    FUZZ_CHECK (file->uri != nullptr);
    fuzz::touch (file->uri);
  }
  check_newer_tags (m3u8);
  FUZZ_CHECK (m3u8->highest_sequence >= seen.highest_sequence);
  FUZZ_CHECK (m3u8->last_file_end >= seen.last_file_end);
  seen.highest_sequence = m3u8->highest_sequence;
  seen.last_file_end = m3u8->last_file_end;
}

// An accepted new text leaves strictly increasing numbers.  A low-latency
// text whose first segment is still in parts is accepted with its parts
// alone.
void check_accepted (TavM3U8 *m3u8)
{
  if (m3u8->files == nullptr) {
    FUZZ_CHECK (m3u8->partial_parts != nullptr);
    FUZZ_CHECK (m3u8->duration == TAV_CLOCK_TIME_NONE);
    return;
  }
  for (GList *l = m3u8->files; l != nullptr && l->next != nullptr; l = l->next) {
    const auto *a = static_cast<const TavM3U8MediaFile *> (l->data);
    const auto *b = static_cast<const TavM3U8MediaFile *> (l->next->data);
    FUZZ_CHECK (a->sequence < b->sequence);
  }
  FUZZ_CHECK (m3u8->duration != TAV_CLOCK_TIME_NONE);
  FUZZ_CHECK (m3u8->sequence >= 0);
}

void query_timing (TavM3U8 *m3u8)
{
  const gboolean live = tav_m3u8_is_live (m3u8);
  FUZZ_CHECK (live == !m3u8->endlist);
  const TavClockTime duration = tav_m3u8_get_duration (m3u8);
  if (live) {
    FUZZ_CHECK (duration == TAV_CLOCK_TIME_NONE);
  } else {
    // On demand the total is computed on demand, and kept.
    FUZZ_CHECK (duration == m3u8->duration);
    if (m3u8->files != nullptr)
      FUZZ_CHECK (duration != TAV_CLOCK_TIME_NONE);
  }
  FUZZ_CHECK (tav_m3u8_get_target_duration (m3u8) == m3u8->target_duration);
  gint64 start = G_MININT64, stop = G_MININT64;
  if (tav_m3u8_get_seek_range (m3u8, &start, &stop)) {
    FUZZ_CHECK (start <= stop);
    // A live playlist keeps its last three segments out of the range.
    FUZZ_CHECK (g_list_length (m3u8->files) > (live ? 3u : 0u));
  } else {
    FUZZ_CHECK (start == G_MININT64 && stop == G_MININT64);
  }
}

// The current segment, as the navigation rules define it, from the fields
// before the call: the reader's node, else the nearest listed segment at or
// beyond its number in the direction of travel.
void check_handed_out (TavM3U8MediaFile *file, gboolean forward, gint64 seq_before,
    GList *node_before)
{
  if (seq_before < 0) {
    FUZZ_CHECK (file == nullptr);
    return;
  }
  if (node_before != nullptr) {
    FUZZ_CHECK (file == node_before->data);
    return;
  }
  if (file != nullptr)
    FUZZ_CHECK (forward ? file->sequence >= seq_before : file->sequence <= seq_before);
}

void navigate (TavM3U8 *m3u8, unsigned control, std::vector<Held> &held)
{
  const unsigned steps = (control & 0x07) + 1;
  gboolean forward = !(control & 0x08);
  for (unsigned i = 0; i < steps; ++i) {
    if (!(control & 0x80)) {
      TavClockTime timestamp = 0;
      TavDateTime *date_time = nullptr;
      gboolean discontinuous = FALSE;
      const gint64 seq_before = m3u8->sequence;
      GList *const node_before = m3u8->current_file;
      const TavClockTime position = m3u8->sequence_position;
      TavM3U8MediaFile *file = (control & 0x40)
          ? tav_m3u8_get_next_fragment (m3u8, forward, nullptr, nullptr, nullptr)
          : tav_m3u8_get_next_fragment (m3u8, forward, &timestamp, &date_time, &discontinuous);
      check_handed_out (file, forward, seq_before, node_before);
      if (file != nullptr) {
        // The list holds one reference and the caller another.
        FUZZ_CHECK (g_atomic_int_get (&file->ref_count) >= 2);
        FUZZ_CHECK (file->uri != nullptr);
        FUZZ_CHECK (m3u8->sequence == file->sequence);
        FUZZ_CHECK (m3u8->current_file != nullptr && m3u8->current_file->data == file);
        FUZZ_CHECK (m3u8->current_file_duration == file->duration);
        FUZZ_CHECK (m3u8->sequence_position == position);
        if (!(control & 0x40)) {
          FUZZ_CHECK (date_time == file->program_date_time);
          FUZZ_CHECK (timestamp == position);
          FUZZ_CHECK (!discontinuous == !(file->discontinuity || file->sequence != seq_before));
        }
        held.push_back ({ file, date_time, file->uri, file->sequence, file->duration });
      } else {
        FUZZ_CHECK (date_time == nullptr);
      }
      if (!(control & 0x20))
        release_held (held);
    }

    const gboolean has_next = tav_m3u8_has_next_fragment (m3u8, forward);
    if (m3u8->current_file != nullptr)
      FUZZ_CHECK (!has_next == !(forward ? m3u8->current_file->next : m3u8->current_file->prev));

    // Stream time moves with the direction of travel and never wraps round.
    const TavClockTime position = m3u8->sequence_position;
    const TavClockTime pending = m3u8->current_file_duration;
    tav_m3u8_advance_fragment (m3u8, forward);
    if (pending == TAV_CLOCK_TIME_NONE)
      FUZZ_CHECK (m3u8->sequence_position == position);
    else if (forward)
      FUZZ_CHECK (m3u8->sequence_position >= position);
    else
      FUZZ_CHECK (m3u8->sequence_position <= position);
    if (m3u8->current_file != nullptr)
      FUZZ_CHECK (g_list_position (m3u8->files, m3u8->current_file) >= 0);

    query_timing (m3u8);
    if (control & 0x10)
      forward = !forward;
  }
}

/* ---- Delta updates -------------------------------------------------------------------- */

constexpr char kDeltaMarker = '\x7f';

bool is_segment_line (std::string_view line)
{
  if (!line.empty () && line[0] != '#')
    return true;
  for (std::string_view tag : { "#EXTINF:", "#EXT-X-KEY:", "#EXT-X-MAP:", "#EXT-X-PROGRAM-DATE-TIME:",
           "#EXT-X-BYTERANGE:", "#EXT-X-PART:", "#EXT-X-GAP", "#EXT-X-BITRATE:" })
    if (line.starts_with (tag))
      return true;
  return line.starts_with ("#EXT-X-DISCONTINUITY") && !line.starts_with ("#EXT-X-DISCONTINUITY-");
}

// The delta update of previous that a server sends when it skips segments
// of it, as the delta byte says, followed by rest.
std::string delta_of (std::string_view previous, unsigned how, std::string_view rest,
    const TavM3U8 *m3u8)
{
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < previous.size ();) {
    std::size_t end = previous.find ('\n', start);
    if (end == previous.npos)
      end = previous.size ();
    lines.push_back (previous.substr (start, end - start));
    start = end + 1;
  }
  // A delta of a delta skips what the one before skipped too.
  std::size_t header = 0;
  guint64 skipped_before = 0;
  while (header < lines.size () && !is_segment_line (lines[header])) {
    constexpr std::string_view kSkip = "#EXT-X-SKIP:SKIPPED-SEGMENTS=";
    if (lines[header].starts_with (kSkip))
      skipped_before += g_ascii_strtoull (std::string (lines[header].substr (kSkip.size ())).c_str (),
          nullptr, 10);
    ++header;
  }
  // Where each segment's lines end: its URI line.
  std::vector<std::size_t> uri_lines;
  for (std::size_t i = header; i < lines.size (); ++i)
    if (!lines[i].empty () && lines[i][0] != '#')
      uri_lines.push_back (i);
  const std::size_t count = how & 0x3f;
  std::size_t skipped = (how & 0x80) ? (uri_lines.size () > count ? uri_lines.size () - count : 0)
      : std::min (count, uri_lines.size ());

  std::string out;
  for (std::size_t i = 0; i < header; ++i)
    if (!lines[i].starts_with ("#EXT-X-SKIP:"))
      out.append (lines[i]).push_back ('\n');
  out += "#EXT-X-SKIP:SKIPPED-SEGMENTS=" + std::to_string (skipped_before + skipped);
  if ((how & 0x40) && m3u8 != nullptr && m3u8->date_ranges != nullptr)
    out += std::string (",RECENTLY-REMOVED-DATERANGES=\"") +
        static_cast<const TavM3U8DateRange *> (m3u8->date_ranges->data)->id + "\"";
  out.push_back ('\n');
  for (std::size_t i = skipped > 0 ? uri_lines[skipped - 1] + 1 : header; i < lines.size (); ++i)
    out.append (lines[i]).push_back ('\n');
  out.append (rest);
  return out;
}

// An accepted delta update lists the skipped segments first, and they are
// the records of the list before it.
void check_merged (const TavM3U8 *m3u8, const std::vector<gpointer> &before)
{
  const std::unordered_set<gpointer> previous (before.begin (), before.end ());
  guint64 i = 0;
  for (GList *l = m3u8->files; l != nullptr && i < m3u8->skipped_segments; l = l->next, ++i)
    FUZZ_CHECK (previous.count (l->data) == 1);
  FUZZ_CHECK (i == m3u8->skipped_segments);
}

// What a refusal by the amplification limit must leave as it was: the very
// records and text, the reader's place and the header fields.
struct Snapshot {
  GList *files;
  std::vector<gpointer> records;
  const gchar *last_data;
  GList *current_file;
  gint64 sequence, highest_sequence;
  TavClockTime position, first_file_start, last_file_end, duration, target_duration;
  gboolean endlist, allow_cache;
  gint version, discontinuity_sequence;
  // The newer tags' fields, which a refused text leaves as they were too.
  GList *date_ranges, *partial_parts, *preload_hints, *rendition_reports, *variables, *tags;
  TavM3U8PlaylistType playlist_type;
  TavClockTime part_target, can_skip_until, hold_back, part_hold_back;
  guint64 skipped_segments;
  gboolean independent_segments, iframes_only, has_start, can_block_reload;
  TavClockTimeDiff start_time_offset;

  explicit Snapshot (const TavM3U8 *m)
      : files (m->files), last_data (m->last_data), current_file (m->current_file),
        sequence (m->sequence), highest_sequence (m->highest_sequence),
        position (m->sequence_position), first_file_start (m->first_file_start),
        last_file_end (m->last_file_end), duration (m->duration),
        target_duration (m->target_duration), endlist (m->endlist), allow_cache (m->allow_cache),
        version (m->version), discontinuity_sequence (m->discontinuity_sequence),
        date_ranges (m->date_ranges), partial_parts (m->partial_parts),
        preload_hints (m->preload_hints), rendition_reports (m->rendition_reports),
        variables (m->variables), tags (m->tags), playlist_type (m->playlist_type),
        part_target (m->part_target), can_skip_until (m->can_skip_until),
        hold_back (m->hold_back), part_hold_back (m->part_hold_back),
        skipped_segments (m->skipped_segments), independent_segments (m->independent_segments),
        iframes_only (m->iframes_only), has_start (m->has_start),
        can_block_reload (m->can_block_reload), start_time_offset (m->start_time_offset)
  {
    for (GList *l = m->files; l != nullptr; l = l->next)
      records.push_back (l->data);
  }
  bool operator== (const Snapshot &) const = default;
};

// Updates the playlist and, when the amplification limit refused the text,
// checks that nothing changed.  Returns the update's result.
// ---- The part reader and the live queries ------------------------------------

// What the part reader handed out last, across texts: each part comes
// after it (no part twice, numbers increasing within a run), and without a
// reported discontinuity it is the very next one.
struct PartTrail {
  bool any = false;
  gint64 msn = -1;
  guint index = 0;
};

// Places are media sequence numbers and part indexes, which name one part
// each only in a list numbered upwards; a refused text may leave another
// list in place, and the reader then only has to survive it.
bool numbered_upwards (const TavM3U8 *m3u8)
{
  for (GList *l = m3u8->files; l != nullptr && l->next != nullptr; l = l->next)
    if (static_cast<const TavM3U8MediaFile *> (l->data)->sequence >=
        static_cast<const TavM3U8MediaFile *> (l->next->data)->sequence)
      return false;
  return true;
}

void walk_parts (TavM3U8 *m3u8, unsigned steps, PartTrail &trail, std::vector<TavM3U8Part *> &held)
{
  const bool strict = numbered_upwards (m3u8);
  if (!strict)
    trail = {};
  for (unsigned i = 0; i < steps; ++i) {
    gint64 msn = -1;
    guint index = 0;
    TavClockTime timestamp = TAV_CLOCK_TIME_NONE;
    gboolean discontinuous = FALSE;
    TavM3U8Part *part = tav_m3u8_get_next_part (m3u8, &msn, &index, &timestamp, &discontinuous);
    if (part == nullptr)
      return;
    check_part (part);
    FUZZ_CHECK (msn >= 0 && TAV_CLOCK_TIME_IS_VALID (timestamp));
    FUZZ_CHECK (m3u8->part_sequence == msn && m3u8->part_index == index);
    FUZZ_CHECK (m3u8->part_position == timestamp);
    if (trail.any && strict) {
      FUZZ_CHECK (msn > trail.msn || (msn == trail.msn && index > trail.index));
      if (!discontinuous)
        FUZZ_CHECK ((msn == trail.msn && index == trail.index + 1) || (msn == trail.msn + 1 && index == 0));
    }
    // Asked again without a move, the same part.
    TavM3U8Part *again = tav_m3u8_get_next_part (m3u8, nullptr, nullptr, nullptr, nullptr);
    if (strict)
      FUZZ_CHECK (again == part);
    if (again != nullptr)
      tav_m3u8_part_unref (again);
    if (strict)
      trail = { true, msn, index };
    tav_m3u8_advance_part (m3u8);
    held.push_back (part);
  }
}

// Parts held across a refresh are still whole after it.
void release_held_parts (std::vector<TavM3U8Part *> &held)
{
  for (TavM3U8Part *part : held) {
    check_part (part);
    tav_m3u8_part_unref (part);
  }
  held.clear ();
}

void query_live (TavM3U8 *m3u8)
{
  const bool loaded = m3u8->files != nullptr || m3u8->partial_parts != nullptr;
  for (const gboolean delta : { gboolean (FALSE), gboolean (TRUE) }) {
    gchar *uri = tav_m3u8_get_reload_uri (m3u8, delta);
    FUZZ_CHECK ((uri != nullptr) == (m3u8->uri != nullptr));
    if (uri != nullptr && m3u8->endlist)
      FUZZ_CHECK (strcmp (uri, m3u8->uri) == 0);
    g_free (uri);
  }
  const bool on_demand = m3u8->endlist || m3u8->playlist_type == TAV_M3U8_PLAYLIST_TYPE_VOD;
  FUZZ_CHECK ((tav_m3u8_get_reload_delay (m3u8) == TAV_CLOCK_TIME_NONE) == on_demand);
  for (const gboolean low_latency : { gboolean (FALSE), gboolean (TRUE) }) {
    const TavClockTime start = tav_m3u8_get_live_start_position (m3u8, low_latency);
    FUZZ_CHECK ((start != TAV_CLOCK_TIME_NONE) == loaded);
    if (loaded)
      FUZZ_CHECK (start >= m3u8->first_file_start);
  }
  for (const TavM3U8PreloadHintType type : { TAV_M3U8_PRELOAD_HINT_PART, TAV_M3U8_PRELOAD_HINT_MAP }) {
    TavM3U8PreloadHint *hint = tav_m3u8_get_preload_hint (m3u8, type);
    if (hint != nullptr) {
      FUZZ_CHECK (hint->type == type && hint->uri != nullptr);
      tav_m3u8_preload_hint_unref (hint);
    }
  }
  for (GList *l = m3u8->rendition_reports; l != nullptr; l = l->next) {
    auto *report = static_cast<TavM3U8RenditionReport *> (l->data);
    // A report's own (resolved) URI finds a report of that URI.
    if (report->uri == nullptr || strstr (report->uri, "://") == nullptr)
      continue;
    TavM3U8RenditionReport *found = tav_m3u8_get_rendition_report (m3u8, report->uri);
    FUZZ_CHECK (found != nullptr);
    tav_m3u8_rendition_report_unref (found);
  }
}

bool update (TavM3U8 *m3u8, std::string_view text)
{
  const Snapshot before (m3u8);
  const gboolean changed_before = m3u8->last_update_changed;
  fuzz::TightLimit::forget ();
  const gboolean accepted = tav_m3u8_update (m3u8, fuzz::text_copy (text));
  const bool refused_by_limit = fuzz::TightLimit::refused (text.size ());
  if (refused_by_limit) {
    FUZZ_CHECK (!accepted);
    FUZZ_CHECK (Snapshot (m3u8) == before);
  }
  // A text not taken (the same as the last, or refused before it was
  // taken: by its header, its variables, the limit or a delta update that
  // cannot be merged) leaves the playlist exactly as it was.
  if (m3u8->last_data == before.last_data) {
    FUZZ_CHECK (Snapshot (m3u8) == before);
    FUZZ_CHECK (m3u8->last_update_changed == (accepted ? FALSE : changed_before));
  } else {
    FUZZ_CHECK (m3u8->last_update_changed);
    if (accepted && m3u8->skipped_segments > 0)
      check_merged (m3u8, before.records);
  }
  return accepted;
}

// The media playlist of a master playlist's default variant, or of that
// variant's first rendition: what a player loads next.
TavM3U8 *listed_playlist (TavHLSMasterPlaylist *master, bool rendition)
{
  TavHLSVariantStream *variant = master->default_variant;
  if (rendition) {
    for (GList *media : variant->media)
      if (media != nullptr)
        return static_cast<TavHLSMedia *> (media->data)->playlist;
  }
  return variant->m3u8;
}

// The header tests that make an update compare its text with the last one.
bool passes_header (std::string_view text)
{
  return text.substr (0, 7) == "#EXTM3U" && text.find ("\n#EXT-X-STREAM-INF:") == text.npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  fuzz::init_once ();

  std::string_view input (reinterpret_cast<const char *> (data), size);
  unsigned flags = kDefaultFlags;
  if (!input.empty () && input.front () != '#') {
    flags = static_cast<unsigned char> (input.front ());
    input.remove_prefix (1);
  }
  const fuzz::Logging logging ((flags & 0x80) != 0);
  const fuzz::TightLimit limit ((flags & 0x10) != 0);

  std::vector<std::string_view> texts;
  for (;;) {
    const size_t nul = input.find ('\0');
    texts.push_back (input.substr (0, nul));
    if (nul == input.npos)
      break;
    input.remove_prefix (nul + 1);
  }

  TavM3U8 *m3u8 = nullptr;
  std::vector<Held> held;
  std::vector<TavM3U8Part *> held_parts;
  PartTrail trail;
  Timeline seen;
  bool first = true;
  unsigned turn = 0;

  std::string previous, delta;
  for (std::string_view text : texts) {
    unsigned control = kDefaultControl;
    if (!text.empty () && text.front () != '#') {
      control = static_cast<unsigned char> (text.front ());
      text.remove_prefix (1);
    }
    if (text.size () >= 2 && text.front () == kDeltaMarker) {
      delta = delta_of (previous, static_cast<unsigned char> (text[1]), text.substr (2), m3u8);
      text = delta;
    }
    previous.assign (text);

    if (first && (flags & 0x04)) {
      TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (
          fuzz::text_copy (text), (flags & 0x01) ? "http://media.example.com/live.m3u8" : nullptr);
      const bool simple = master != nullptr && master->is_simple;
      if (simple)
        m3u8 = tav_m3u8_ref (static_cast<TavHLSVariantStream *> (master->variants->data)->m3u8);
      else if (master != nullptr && (flags & 0x20))
        m3u8 = tav_m3u8_ref (listed_playlist (master, (flags & 0x40) != 0));
      if (master != nullptr)
        tav_hls_master_playlist_unref (master);
      if (m3u8 != nullptr) {
        seen = { m3u8->highest_sequence, m3u8->last_file_end };
        // A listed playlist has only its URI (and the master's variables)
        // until its own text comes.
        if (simple)
          check_accepted (m3u8);
        check_model (m3u8, seen);
      }
    }
    if (m3u8 == nullptr) {
      m3u8 = tav_m3u8_new ();
      if (flags & 0x01)
        tav_m3u8_set_uri (m3u8, "http://media.example.com/live/index.m3u8",
            (flags & 0x02) ? "https://secure.example.com/keys/base.m3u8" : nullptr, "fuzz");
      const bool accepted = update (m3u8, text);
      if (accepted && passes_header (text))
        check_accepted (m3u8);
      check_model (m3u8, seen);
    } else if (!first) {
      if (flags & 0x08) {
        // A playlist that moved: later relative URIs resolve against the new
        // place, earlier segments keep theirs.
        static const char *const places[] = { "http://media.example.com/a/index.m3u8",
          "https://secure.example.com/b/c/index.m3u8?token=1/2", "http://variants.example.com" };
        const char *place = places[turn++ % G_N_ELEMENTS (places)];
        tav_m3u8_set_uri (m3u8, place, (turn % 2) ? place : nullptr, place);
        gchar *uri = tav_m3u8_get_uri (m3u8);
        FUZZ_CHECK (uri != nullptr && strcmp (uri, place) == 0);
        g_free (uri);
      }
      // The text the update compares the new one with: the last that passed
      // the header tests and was not refused as a whole (by the
      // amplification limit or the variable rules, which leave the playlist
      // as it was).
      const bool same = m3u8->last_data != nullptr && text == m3u8->last_data;
      const bool accepted = update (m3u8, text);
      if (accepted && !same && passes_header (text))
        check_accepted (m3u8);
      // Segments held from before the refresh are read and released now.
      release_held (held);
      release_held_parts (held_parts);
      check_model (m3u8, seen);
    }
    first = false;

    query_timing (m3u8);
    navigate (m3u8, control, held);
    query_live (m3u8);
    walk_parts (m3u8, (control & 0x07) + 1, trail, held_parts);
    // Released at once unless held across the next refresh, as segments are.
    if (!(control & 0x20))
      release_held_parts (held_parts);
  }

  release_held (held);
  release_held_parts (held_parts);
  if (m3u8 != nullptr)
    tav_m3u8_unref (m3u8);
  return 0;
}
