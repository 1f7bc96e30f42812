// SPDX-License-Identifier: LGPL-2.1-or-later
// The media playlist writer: a TavM3U8 back to text.
//
// Every field is written where the parser reads it from, in the form it
// reads back to the same value: header tags first, then each segment with
// the tags that bring the parser's state (keys, section, sequence number,
// discontinuity counter, bit rate) to what the segment holds, then what
// stands after the last segment.  The text is made twice by the same code
// (TextOut): counted, then copied into one allocation of its exact size.
#include "read/keys.h"
#include "model/model.h"
#include "write/writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

using namespace tavhls;

namespace {

constexpr const gchar *kWrite = "tav_m3u8_write";

inline const TavM3U8MediaFile *file_of (const GList *node)
{
  return static_cast<const TavM3U8MediaFile *> (node->data);
}

template <typename Record>
inline const Record *record_of (const GList *node)
{
  return static_cast<const Record *> (node->data);
}

// Where the EXT-X-DISCONTINUITY-SEQUENCE line goes, so that the parser's
// counter ends at the playlist's and flags exactly the segments that are
// flagged.  The tag flags the next segment whenever it changes the counter.
struct DiscontinuityPlan {
  enum class Place { kNone, kHeader, kBeforeSegment, kAtEnd } place = Place::kNone;
  gint value = 0;
  std::size_t segment = 0;        // kBeforeSegment: the first flagged one
  bool first_by_tag = false;      // the header line flags the first segment itself

  static DiscontinuityPlan make (const TavM3U8 *m3u8)
  {
    DiscontinuityPlan plan;
    guint32 flagged = 0;
    std::optional<std::size_t> first_flagged;
    std::size_t index = 0;
    for (GList *l = m3u8->files; l != nullptr; l = l->next, ++index) {
      if (file_of (l)->discontinuity) {
        if (!first_flagged)
          first_flagged = index;
        flagged++;
      }
    }
    // The counter counts in 32 bits and wraps.
    const auto counter = static_cast<guint32> (m3u8->discontinuity_sequence);
    const auto before_tags = static_cast<gint> (counter - flagged);
    if (!first_flagged) {
      if (counter != 0) {
        plan.place = Place::kAtEnd;
        plan.value = static_cast<gint> (counter);
      }
    } else if (*first_flagged == 0 && static_cast<guint32> (before_tags) + 1u != 0) {
      // The header's own change flags the first segment.
      plan.place = Place::kHeader;
      plan.value = static_cast<gint> (static_cast<guint32> (before_tags) + 1u);
      plan.first_by_tag = true;
    } else if (before_tags != 0) {
      plan.place = *first_flagged == 0 ? Place::kHeader : Place::kBeforeSegment;
      plan.value = before_tags;
      plan.segment = *first_flagged;
    }
    return plan;
  }
};

// What the text has put in force so far, as the parser keeps it.
struct TextState {
  // The media sequence counter: what the next segment will be numbered.
  guint32 next_sequence = 0;
  const TavM3U8InitFile *init_file = nullptr;
  // The keys in force, one per KEYFORMAT, in the order their formats came.
  std::vector<const TavM3U8Key *> keys;
  // The specified key state: the last EXT-X-KEY line's URI and IV.
  std::string_view key;
  bool has_key = false;
  bool explicit_iv = false;
  guint8 iv[16] = {};
  guint64 bitrate = 0;
  const TavM3U8MediaFile *previous = nullptr;
  // Offsets of the parts written so far, by resource, for none.
};

// A segment's IV without an explicit one: its sequence number as a 128-bit
// big-endian integer (the number keeps 32 bits).
void derived_iv (guint8 iv[16], gint64 sequence)
{
  memset (iv, 0, 16);
  const auto number = static_cast<guint32> (sequence);
  iv[12] = static_cast<guint8> (number >> 24);
  iv[13] = static_cast<guint8> (number >> 16);
  iv[14] = static_cast<guint8> (number >> 8);
  iv[15] = static_cast<guint8> (number);
}

bool all_zero (const guint8 bytes[16])
{
  guint64 halves[2];
  memcpy (halves, bytes, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

class MediaWriter {
 public:
  MediaWriter (TavM3U8 *m3u8, const gchar *relative_to)
      : m3u8_ (m3u8), uris_ (relative_to), status_ (kWrite),
        discontinuities_ (DiscontinuityPlan::make (m3u8)) {}

  gchar *write ();

 private:
  void text (TextOut &out, std::string_view version);
  void header (TextOut &out, std::string_view version);
  void date_ranges (TextOut &out);
  void segment (TextOut &out, const GList *node, std::size_t index);
  void keys (TextOut &out, const TavM3U8MediaFile *file);
  void key_line (TextOut &out, const TavM3U8Key *key);
  void specified_key_line (TextOut &out, const TavM3U8MediaFile *file);
  bool specified_key_matches (const TavM3U8MediaFile *file) const;
  void init_file (TextOut &out, const TavM3U8MediaFile *file);
  void part (TextOut &out, const TavM3U8Part *part);
  void uri_line (TextOut &out, const gchar *uri);
  void trailer (TextOut &out);
  void quoted_uri (AttributeLine &line, std::string_view name, const gchar *uri);
  void seconds (AttributeLine &line, std::string_view name, TavClockTime time, const gchar *what);
  void tag_lines (TextOut &out, GList *tags);

  TavM3U8 *m3u8_;
  UriWriter uris_;
  WriteStatus status_;
  VersionNeeds needs_;
  DiscontinuityPlan discontinuities_;
  TextState state_;
  std::vector<const TavM3U8Key *> lines_;   // the key lines of one segment
  ValueText value_;
  // The last duration written and its text: segments mostly share one.
  TavClockTime last_duration_ = 0;
  ValueText last_duration_text_;
  bool last_duration_has_point_ = false;
};

gchar *
MediaWriter::write ()
{
  if (m3u8_->files == nullptr && m3u8_->partial_parts == nullptr) {
    WRITE_FAIL (status_, "the playlist has no segment, which no text gives");
    return nullptr;
  }
  return write_in_two_passes (kWrite, status_, needs_, m3u8_->version,
      [this] (TextOut &out, std::string_view version) { text (out, version); });
}

void
MediaWriter::text (TextOut &out, std::string_view version)
{
  state_ = TextState ();
  last_duration_ = 0;
  header (out, version);
  // The records of a long list are far apart and out of the cache: the
  // next ones are asked for ahead of their turn, record first, then their
  // URI once the record has come.
  constexpr int kAhead = 8;
  const GList *ahead = m3u8_->files, *nearer = m3u8_->files;
  for (int i = 0; i < kAhead && ahead != nullptr; ++i)
    ahead = ahead->next;
  for (int i = 0; i < kAhead / 2 && nearer != nullptr; ++i)
    nearer = nearer->next;
  std::size_t index = 0;
  for (const GList *l = m3u8_->files; l != nullptr && !status_.failed (); l = l->next, ++index) {
    if (ahead != nullptr) {
      const auto *record = static_cast<const char *> (ahead->data);
      __builtin_prefetch (record);
      __builtin_prefetch (record + 64);
      __builtin_prefetch (record + 128);
      ahead = ahead->next;
    }
    if (nearer != nullptr) {
      __builtin_prefetch (file_of (nearer)->uri);
      nearer = nearer->next;
    }
    segment (out, l, index);
  }
  if (!status_.failed ())
    trailer (out);
}

/* ---- Values ------------------------------------------------------------------ */

void
MediaWriter::quoted_uri (AttributeLine &line, std::string_view name, const gchar *uri)
{
  if (uri == nullptr) {
    WRITE_FAIL (status_, "a %.*s without a URI", static_cast<int> (name.size ()), name.data ());
    return;
  }
  line.quoted (name, uris_.reference (uri));
}

void
MediaWriter::seconds (AttributeLine &line, std::string_view name, TavClockTime time,
    const gchar *what)
{
  if (!format_seconds (time, SecondsReader::kAttribute, value_)) {
    WRITE_FAIL (status_, "%s of %" G_GUINT64_FORMAT " ns, which no decimal reads back to", what, time);
    return;
  }
  line.formatted (name, value_.view ());
}

void
MediaWriter::tag_lines (TextOut &out, GList *tags)
{
  for (GList *l = tags; l != nullptr; l = l->next) {
    const auto *tag = static_cast<const gchar *> (l->data);
    // Kept whole without its line end; one that is not a tag would read
    // as something else.
    if (tag == nullptr || !g_str_has_prefix (tag, "#EXT") || has_line_end (tag)) {
      WRITE_FAIL (status_, "an unrecognised tag line that is no tag line: %s", HLS_STR (tag));
      return;
    }
    // On a line of its own it makes the text a master playlist.
    if (g_str_has_prefix (tag, "#EXT-X-STREAM-INF:")) {
      WRITE_FAIL (status_, "an unrecognised tag line that reads as a variant: %s", tag);
      return;
    }
    out.put (tag);
    out.end_line ();
  }
}

/* ---- The header ------------------------------------------------------------------ */

void
MediaWriter::header (TextOut &out, std::string_view version)
{
  out.put ("#EXTM3U");
  // A playlist-level tag that a master playlist's variant tag begins with
  // can only stand on the header line: on a line of its own the text would
  // read as a master playlist.
  GList *tags = m3u8_->tags;
  if (tags != nullptr && g_str_has_prefix (static_cast<const gchar *> (tags->data), "#EXT-X-STREAM-INF:")) {
    out.put (static_cast<const gchar *> (tags->data));
    tags = tags->next;
  }
  out.end_line ();
  out.put ("#EXT-X-VERSION:");
  out.put (version);
  out.end_line ();

  const TavClockTime target = m3u8_->target_duration;
  if (target != 0) {
    // Whole seconds, as EXT-X-TARGETDURATION holds them.
    if (target % TAV_SECOND != 0 || target / TAV_SECOND > static_cast<TavClockTime> (G_MAXINT32)) {
      WRITE_FAIL (status_, "a target duration of %" G_GUINT64_FORMAT " ns, not whole seconds", target);
      return;
    }
    out.put ("#EXT-X-TARGETDURATION:");
    out.put_unsigned (target / TAV_SECOND);
    out.end_line ();
  }
  switch (m3u8_->playlist_type) {
    case TAV_M3U8_PLAYLIST_TYPE_EVENT: out.put ("#EXT-X-PLAYLIST-TYPE:EVENT\n"); break;
    case TAV_M3U8_PLAYLIST_TYPE_VOD: out.put ("#EXT-X-PLAYLIST-TYPE:VOD\n"); break;
    default: break;
  }

  if (m3u8_->files != nullptr) {
    // The first listed segment is numbered from EXT-X-MEDIA-SEQUENCE.  A
    // delta update was merged into the whole list, which is written whole.
    const gint64 first = file_of (m3u8_->files)->sequence;
    if (first < 0 || first > static_cast<gint64> (G_MAXUINT32)) {
      WRITE_FAIL (status_, "a first sequence number of %" G_GINT64_FORMAT
          ", which EXT-X-MEDIA-SEQUENCE does not give", first);
      return;
    }
    // The tag is read as a signed 32-bit number, and segments keep the low
    // 32 bits of the counter.
    const auto counter = static_cast<guint32> (first);
    out.put ("#EXT-X-MEDIA-SEQUENCE:");
    out.put_signed (static_cast<gint32> (counter));
    out.end_line ();
    state_.next_sequence = static_cast<guint32> (first);
  }
  if (discontinuities_.place == DiscontinuityPlan::Place::kHeader) {
    out.put ("#EXT-X-DISCONTINUITY-SEQUENCE:");
    out.put_signed (discontinuities_.value);
    out.end_line ();
  }
  if (!m3u8_->allow_cache)
    out.put ("#EXT-X-ALLOW-CACHE:NO\n");
  if (m3u8_->independent_segments)
    out.put ("#EXT-X-INDEPENDENT-SEGMENTS\n");
  if (m3u8_->iframes_only) {
    out.put ("#EXT-X-I-FRAMES-ONLY\n");
    needs_.need (4);
  }
  if (m3u8_->has_start) {
    AttributeLine line (out, status_, "#EXT-X-START:");
    if (!format_signed_seconds (m3u8_->start_time_offset, value_)) {
      WRITE_FAIL (status_, "a start offset of %" G_GINT64_FORMAT " ns, which no decimal reads back to",
          m3u8_->start_time_offset);
      return;
    }
    line.formatted ("TIME-OFFSET", value_.view ());
    if (m3u8_->start_precise)
      line.enumerated ("PRECISE", "YES");
    line.finish ();
  }
  if (m3u8_->can_block_reload || m3u8_->can_skip_until != TAV_CLOCK_TIME_NONE ||
      m3u8_->can_skip_dateranges || m3u8_->hold_back != TAV_CLOCK_TIME_NONE ||
      m3u8_->part_hold_back != TAV_CLOCK_TIME_NONE) {
    AttributeLine line (out, status_, "#EXT-X-SERVER-CONTROL:");
    if (m3u8_->can_block_reload)
      line.enumerated ("CAN-BLOCK-RELOAD", "YES");
    if (m3u8_->can_skip_until != TAV_CLOCK_TIME_NONE)
      seconds (line, "CAN-SKIP-UNTIL", m3u8_->can_skip_until, "a skip boundary");
    if (m3u8_->can_skip_dateranges)
      line.enumerated ("CAN-SKIP-DATERANGES", "YES");
    if (m3u8_->hold_back != TAV_CLOCK_TIME_NONE)
      seconds (line, "HOLD-BACK", m3u8_->hold_back, "a hold-back");
    if (m3u8_->part_hold_back != TAV_CLOCK_TIME_NONE)
      seconds (line, "PART-HOLD-BACK", m3u8_->part_hold_back, "a part hold-back");
    line.finish ();
  }
  write_variables (out, status_, needs_, m3u8_->variables);
  if (m3u8_->part_target != TAV_CLOCK_TIME_NONE) {
    AttributeLine line (out, status_, "#EXT-X-PART-INF:");
    seconds (line, "PART-TARGET", m3u8_->part_target, "a part target");
    line.finish ();
  }
  tag_lines (out, tags);
  if (status_.failed ())
    return;
  date_ranges (out);
}

/* ---- Date ranges -------------------------------------------------------------------- */

void
MediaWriter::date_ranges (TextOut &out)
{
  if (m3u8_->date_ranges == nullptr)
    return;
  for (GList *l = m3u8_->date_ranges; l != nullptr && !status_.failed (); l = l->next) {
    const auto *range = record_of<TavM3U8DateRange> (l);
    if (range->id == nullptr || range->start_date == nullptr) {
      WRITE_FAIL (status_, "a date range without %s", range->id == nullptr ? "an ID" : "a START-DATE");
      return;
    }
    AttributeLine line (out, status_, "#EXT-X-DATERANGE:");
    line.quoted ("ID", range->id);
    if (range->class_name != nullptr)
      line.quoted ("CLASS", range->class_name);
    if (!format_date_time (range->start_date, value_)) {
      WRITE_FAIL (status_, "date range %s: a START-DATE the reader cannot read back", range->id);
      return;
    }
    line.quoted ("START-DATE", value_.view ());
    if (range->cue != nullptr)
      line.quoted ("CUE", range->cue);
    if (range->end_date != nullptr) {
      if (!format_date_time (range->end_date, value_)) {
        WRITE_FAIL (status_, "date range %s: an END-DATE the reader cannot read back", range->id);
        return;
      }
      line.quoted ("END-DATE", value_.view ());
    }
    if (range->duration != TAV_CLOCK_TIME_NONE)
      seconds (line, "DURATION", range->duration, "a date range duration");
    if (range->planned_duration != TAV_CLOCK_TIME_NONE)
      seconds (line, "PLANNED-DURATION", range->planned_duration, "a planned duration");
    for (GList *a = range->client_attributes; a != nullptr; a = a->next) {
      const auto *attribute = record_of<TavHLSAttribute> (a);
      if (attribute->name == nullptr || attribute->value == nullptr) {
        WRITE_FAIL (status_, "date range %s: a client attribute without a name or value", range->id);
        return;
      }
      if (attribute->is_string)
        line.quoted (attribute->name, attribute->value);
      else
        line.formatted (attribute->name, attribute->value);
    }
    const struct {
      const char *name;
      GBytes *bytes;
    } scte35[] = { { "SCTE35-CMD", range->scte35_cmd }, { "SCTE35-OUT", range->scte35_out },
      { "SCTE35-IN", range->scte35_in } };
    for (const auto &[name, bytes] : scte35) {
      if (bytes == nullptr)
        continue;
      gsize size = 0;
      const auto *data = static_cast<const guint8 *> (g_bytes_get_data (bytes, &size));
      if (size == 0) {
        WRITE_FAIL (status_, "date range %s: an empty %s, which no hexadecimal sequence gives", range->id,
            name);
        return;
      }
      line.formatted (name, "");
      put_hex (out, data, size);
    }
    if (range->end_on_next)
      line.enumerated ("END-ON-NEXT", "YES");
    line.finish ();
  }
}

/* ---- Segments --------------------------------------------------------------------- */

void
MediaWriter::uri_line (TextOut &out, const gchar *uri)
{
  if (uri == nullptr) {
    WRITE_FAIL (status_, "a segment without a URI");
    return;
  }
  const std::string_view line = uris_.line (uri);
  if (status_.checks () && (line.empty () || line[0] == '#' || has_line_end (line))) {
    WRITE_FAIL (status_, "a segment URI that reads as no URI line: %s", uri);
    return;
  }
  if (!status_.check_references (line, "a segment URI"))
    return;
  out.put (line);
  out.end_line ();
}

void
MediaWriter::key_line (TextOut &out, const TavM3U8Key *key)
{
  // Lines the key reader skips: an IV for a method that carries its own,
  // no KEYFORMAT (it is "identity" when absent).
  const bool forbids_iv = key->method_name != nullptr &&
      (strcmp (key->method_name, "SAMPLE-AES-CTR") == 0 || strcmp (key->method_name, "AES-256-GCM") == 0);
  if (key->method_name == nullptr || key->uri == nullptr || key->method == TAV_M3U8_KEY_METHOD_NONE ||
      key->keyformat == nullptr || key->keyformat_versions == nullptr || (key->has_iv && forbids_iv)) {
    WRITE_FAIL (status_, "a key without a method or URI");
    return;
  }
  AttributeLine line (out, status_, "#EXT-X-KEY:");
  line.token ("METHOD", key->method_name);
  if (key->method == TAV_M3U8_KEY_METHOD_SAMPLE_AES)
    needs_.need (5);
  quoted_uri (line, "URI", key->uri);
  if (key->has_iv) {
    line.formatted ("IV", "");
    put_hex (out, key->iv, sizeof key->iv);
    needs_.need (2);
  }
  if (key->keyformat != nullptr && strcmp (key->keyformat, "identity") != 0) {
    line.quoted ("KEYFORMAT", key->keyformat);
    needs_.need (5);
  }
  if (key->keyformat_versions != nullptr && strcmp (key->keyformat_versions, "1") != 0) {
    line.quoted ("KEYFORMATVERSIONS", key->keyformat_versions);
    needs_.need (5);
  }
  line.finish ();

  // The specified reading of the same line: its URI and its IV.
  state_.key = key->uri;
  state_.has_key = true;
  state_.explicit_iv = key->has_iv;
  memcpy (state_.iv, key->iv, sizeof state_.iv);
}

bool
MediaWriter::specified_key_matches (const TavM3U8MediaFile *file) const
{
  if (file->key == nullptr)
    return !state_.has_key && all_zero (file->iv);
  if (!state_.has_key || state_.key != file->key)
    return false;
  guint8 iv[16];
  if (state_.explicit_iv)
    memcpy (iv, state_.iv, sizeof iv);
  else
    derived_iv (iv, file->sequence);
  return memcmp (iv, file->iv, sizeof iv) == 0;
}

// A line that only the specified reading takes, for a segment whose key
// and iv no key line in force gives: without METHOD it puts no key in
// force, and without URI it ends the specified key alone.
void
MediaWriter::specified_key_line (TextOut &out, const TavM3U8MediaFile *file)
{
  state_.explicit_iv = false;
  if (file->key == nullptr) {
    if (!all_zero (file->iv)) {
      WRITE_FAIL (status_, "a segment without a key but with an IV");
      return;
    }
    out.put (state_.keys.empty () ? "#EXT-X-KEY:METHOD=NONE\n" : "#EXT-X-KEY:METHOD=AES-128\n");
    state_.has_key = false;
    return;
  }
  AttributeLine line (out, status_, "#EXT-X-KEY:");
  quoted_uri (line, "URI", file->key);
  guint8 derived[16];
  derived_iv (derived, file->sequence);
  if (memcmp (derived, file->iv, sizeof derived) != 0) {
    line.formatted ("IV", "");
    put_hex (out, file->iv, sizeof file->iv);
    needs_.need (2);
    state_.explicit_iv = true;
    memcpy (state_.iv, file->iv, sizeof state_.iv);
  }
  line.finish ();
  state_.has_key = true;
  state_.key = file->key;
}

void
MediaWriter::keys (TextOut &out, const TavM3U8MediaFile *file)
{
  // The keys in force for the segment, as KEYFORMAT replaces them in place
  // and new formats come at the end; METHOD=NONE ends them all.  The
  // vectors are the writer's own and keep their room from one segment to
  // the next: writing allocates nothing per segment.
  std::vector<const TavM3U8Key *> &held = state_.keys;
  auto same_format = [] (const TavM3U8Key *a, const TavM3U8Key *b) {
    return g_strcmp0 (a->keyformat, b->keyformat) == 0;
  };
  bool reachable = true;
  std::size_t wanted = 0;
  for (GList *l = file->keys; l != nullptr; l = l->next, ++wanted)
    if (wanted < held.size () && !same_format (held[wanted], record_of<TavM3U8Key> (l)))
      reachable = false;
  if (wanted < held.size ())
    reachable = false;
  if (!reachable) {
    out.put ("#EXT-X-KEY:METHOD=NONE\n");
    held.clear ();
    state_.has_key = false;
    state_.explicit_iv = false;
  }
  lines_.clear ();
  std::size_t replaced = 0;       // lines_ holds the replaced keys first, in any order
  std::size_t i = 0;
  for (GList *l = file->keys; l != nullptr; l = l->next, ++i) {
    const auto *key = record_of<TavM3U8Key> (l);
    if (i >= held.size ()) {
      lines_.push_back (key);
    } else if (!same_key (held[i], key)) {
      lines_.insert (lines_.begin () + static_cast<std::ptrdiff_t> (replaced++), key);
      held[i] = key;
    }
  }
  // The specified reading keeps the last line's URI: a replaced key whose
  // URI is the segment's goes after the others (new formats keep their
  // order, after the replaced ones).
  if (file->key != nullptr && replaced > 1 && replaced == lines_.size ()) {
    for (std::size_t k = 0; k + 1 < replaced; ++k)
      if (g_strcmp0 (lines_[k]->uri, file->key) == 0) {
        std::rotate (lines_.begin () + static_cast<std::ptrdiff_t> (k),
            lines_.begin () + static_cast<std::ptrdiff_t> (k) + 1, lines_.end ());
        break;
      }
  }
  for (const TavM3U8Key *key : lines_) {
    key_line (out, key);
    if (status_.failed ())
      return;
  }
  for (std::size_t k = held.size (); k < i; ++k)
    held.push_back (nullptr);
  i = 0;
  for (GList *l = file->keys; l != nullptr; l = l->next, ++i)
    held[i] = record_of<TavM3U8Key> (l);
  if (specified_key_matches (file))
    return;
  // Written again, a key in force changes nothing but the specified state.
  for (const TavM3U8Key *key : held) {
    if (g_strcmp0 (key->uri, file->key) != 0)
      continue;
    guint8 iv[16];
    if (key->has_iv)
      memcpy (iv, key->iv, sizeof iv);
    else
      derived_iv (iv, file->sequence);
    if (memcmp (iv, file->iv, sizeof iv) == 0) {
      key_line (out, key);
      return;
    }
  }
  specified_key_line (out, file);
}

void
MediaWriter::init_file (TextOut &out, const TavM3U8MediaFile *file)
{
  const TavM3U8InitFile *section = file->init_file;
  if (section == state_.init_file)
    return;
  // Once a section applies, one applies to every later segment.
  if (section == nullptr) {
    WRITE_FAIL (status_, "a segment without an initialisation section after one with it");
    return;
  }
  AttributeLine line (out, status_, "#EXT-X-MAP:");
  quoted_uri (line, "URI", section->uri);
  if (section->size >= 0 && section->offset >= 0) {
    ValueText &range = value_;
    range.size = static_cast<std::size_t> (g_snprintf (range.data, sizeof range.data,
        "%" G_GINT64_FORMAT "@%" G_GINT64_FORMAT, section->size, section->offset));
    line.quoted ("BYTERANGE", range.view ());
  } else if (section->size != -1 || section->offset != 0) {
    WRITE_FAIL (status_, "an initialisation section with a byte range no text gives");
    return;
  }
  line.finish ();
  needs_.need (m3u8_->iframes_only ? 5 : 6);
  state_.init_file = section;
}

void
MediaWriter::part (TextOut &out, const TavM3U8Part *part)
{
  AttributeLine line (out, status_, "#EXT-X-PART:");
  seconds (line, "DURATION", part->duration, "a part duration");
  quoted_uri (line, "URI", part->uri);
  if (part->independent)
    line.enumerated ("INDEPENDENT", "YES");
  if (part->size >= 0 && part->offset >= 0) {
    // Always with its offset: where a part without one starts depends on
    // the parts before it.
    value_.size = static_cast<std::size_t> (g_snprintf (value_.data, sizeof value_.data,
        "%" G_GINT64_FORMAT "@%" G_GINT64_FORMAT, part->size, part->offset));
    line.quoted ("BYTERANGE", value_.view ());
  } else if (part->size != -1 || part->offset != 0) {
    WRITE_FAIL (status_, "a part with a byte range no text gives");
    return;
  }
  if (part->gap)
    line.enumerated ("GAP", "YES");
  line.finish ();
}

void
MediaWriter::segment (TextOut &out, const GList *node, std::size_t index)
{
  const TavM3U8MediaFile *file = file_of (node);

  // Unrecognised tags belong to the segment they precede once a segment
  // tag has been read; the first segment's follow its EXTINF.
  if (index != 0)
    tag_lines (out, file->tags);

  if (file->sequence < 0 || file->sequence > static_cast<gint64> (G_MAXUINT32)) {
    WRITE_FAIL (status_, "a sequence number of %" G_GINT64_FORMAT ", which no text gives", file->sequence);
    return;
  }
  // The parser refuses a list whose numbers do not increase.
  if (state_.previous != nullptr && file->sequence <= state_.previous->sequence) {
    WRITE_FAIL (status_, "sequence numbers that do not increase (%" G_GINT64_FORMAT " after %"
        G_GINT64_FORMAT ")", file->sequence, state_.previous->sequence);
    return;
  }
  const auto sequence = static_cast<guint32> (file->sequence);
  if (sequence != state_.next_sequence) {
    out.put ("#EXT-X-MEDIA-SEQUENCE:");
    out.put_signed (static_cast<gint32> (sequence));
    out.end_line ();
  }
  state_.next_sequence = sequence + 1u;

  keys (out, file);
  init_file (out, file);
  if (status_.failed ())
    return;

  if (discontinuities_.place == DiscontinuityPlan::Place::kBeforeSegment &&
      discontinuities_.segment == index) {
    out.put ("#EXT-X-DISCONTINUITY-SEQUENCE:");
    out.put_signed (discontinuities_.value);
    out.end_line ();
  }
  if (file->discontinuity && !(index == 0 && discontinuities_.first_by_tag))
    out.put ("#EXT-X-DISCONTINUITY\n");

  if (file->program_date_time != nullptr) {
    if (!format_date_time (file->program_date_time, value_)) {
      WRITE_FAIL (status_, "a program date-time the reader cannot read back");
      return;
    }
    out.put ("#EXT-X-PROGRAM-DATE-TIME:");
    out.put (value_.view ());
    out.end_line ();
  }
  if (file->gap)
    out.put ("#EXT-X-GAP\n");

  // EXT-X-BITRATE applies to the segments without a byte range after it.
  if (file->size == -1) {
    if (file->bitrate != state_.bitrate) {
      out.put ("#EXT-X-BITRATE:");
      out.put_unsigned (file->bitrate);
      out.end_line ();
      state_.bitrate = file->bitrate;
    }
  } else if (file->bitrate != 0) {
    WRITE_FAIL (status_, "a bit rate on a segment with a byte range, which EXT-X-BITRATE skips");
    return;
  }

  for (GList *l = file->parts; l != nullptr && !status_.failed (); l = l->next)
    part (out, record_of<TavM3U8Part> (l));

  if (file->duration == 0) {
    WRITE_FAIL (status_, "a segment of no duration, which the parser drops");
    return;
  }
  if (file->duration != last_duration_) {
    if (!format_seconds (file->duration, SecondsReader::kExtinf, last_duration_text_)) {
      WRITE_FAIL (status_, "an EXTINF of %" G_GUINT64_FORMAT " ns, which no decimal reads back to",
          file->duration);
      return;
    }
    last_duration_ = file->duration;
    last_duration_has_point_ = last_duration_text_.view ().find ('.') != std::string_view::npos;
  }
  out.put ("#EXTINF:");
  out.put (last_duration_text_.view ());
  if (last_duration_has_point_)
    needs_.need (3);
  out.put (',');
  if (file->title != nullptr) {
    if (status_.checks () && has_line_end (file->title)) {
      WRITE_FAIL (status_, "a title that holds a line end");
      return;
    }
    out.put (file->title);
    // An empty title is what a comma at the end of a line cut at its
    // carriage return gives; at a line feed the title stays unset.
    if (file->title[0] == '\0')
      out.put ('\r');
  }
  out.end_line ();

  if (file->size >= 0) {
    if (file->offset < 0) {
      WRITE_FAIL (status_, "a negative byte range offset");
      return;
    }
    out.put ("#EXT-X-BYTERANGE:");
    out.put_signed (file->size);
    // The offset only where the reader cannot infer it: the end of the
    // segment before, or 0.
    const TavM3U8MediaFile *previous = state_.previous;
    gint64 inferred = 0;
    if (previous != nullptr && previous->size >= 0 &&
        __builtin_add_overflow (previous->offset, previous->size, &inferred))
      inferred = G_MAXINT64;
    if (file->offset != inferred) {
      out.put ('@');
      out.put_signed (file->offset);
    }
    out.end_line ();
    needs_.need (4);
  } else if (file->size != -1 || file->offset != 0) {
    WRITE_FAIL (status_, "a byte range no text gives (size %" G_GINT64_FORMAT ", offset %" G_GINT64_FORMAT ")",
        file->size, file->offset);
    return;
  }

  if (index == 0)
    tag_lines (out, file->tags);
  uri_line (out, file->uri);
  state_.previous = file;
}

/* ---- After the last segment ------------------------------------------------------- */

void
MediaWriter::trailer (TextOut &out)
{
  // A playlist keeps its date ranges only with a program date-time: one
  // after the last segment, which no segment takes, when none has one.
  if (m3u8_->date_ranges != nullptr) {
    bool has_date_time = false;
    for (GList *l = m3u8_->files; l != nullptr && !has_date_time; l = l->next)
      has_date_time = file_of (l)->program_date_time != nullptr;
    const auto *first = record_of<TavM3U8DateRange> (m3u8_->date_ranges);
    if (!has_date_time && first->start_date != nullptr && format_date_time (first->start_date, value_)) {
      out.put ("#EXT-X-PROGRAM-DATE-TIME:");
      out.put (value_.view ());
      out.end_line ();
    }
  }
  if (discontinuities_.place == DiscontinuityPlan::Place::kAtEnd) {
    // After the last segment the line changes the counter and flags nothing.
    out.put ("#EXT-X-DISCONTINUITY-SEQUENCE:");
    out.put_signed (discontinuities_.value);
    out.end_line ();
  }
  for (GList *l = m3u8_->partial_parts; l != nullptr && !status_.failed (); l = l->next)
    part (out, record_of<TavM3U8Part> (l));
  if (m3u8_->preload_hints != nullptr && m3u8_->endlist) {
    WRITE_FAIL (status_, "preload hints in a playlist that has ended, which drops them");
    return;
  }
  for (GList *l = m3u8_->preload_hints; l != nullptr && !status_.failed (); l = l->next) {
    const auto *hint = record_of<TavM3U8PreloadHint> (l);
    AttributeLine line (out, status_, "#EXT-X-PRELOAD-HINT:");
    line.enumerated ("TYPE", hint->type == TAV_M3U8_PRELOAD_HINT_MAP ? "MAP" : "PART");
    quoted_uri (line, "URI", hint->uri);
    if (hint->offset < 0 || hint->size < -1) {
      WRITE_FAIL (status_, "a preload hint with a byte range no text gives");
      return;
    }
    if (hint->offset != 0)
      line.number ("BYTERANGE-START", static_cast<guint64> (hint->offset));
    if (hint->size != -1)
      line.number ("BYTERANGE-LENGTH", static_cast<guint64> (hint->size));
    line.finish ();
  }
  for (GList *l = m3u8_->rendition_reports; l != nullptr && !status_.failed (); l = l->next) {
    const auto *report = record_of<TavM3U8RenditionReport> (l);
    AttributeLine line (out, status_, "#EXT-X-RENDITION-REPORT:");
    quoted_uri (line, "URI", report->uri);
    if (report->last_msn < -1 || report->last_part < -1) {
      WRITE_FAIL (status_, "a rendition report with numbers no text gives");
      return;
    }
    if (report->last_msn != -1)
      line.number ("LAST-MSN", static_cast<guint64> (report->last_msn));
    if (report->last_part != -1)
      line.number ("LAST-PART", static_cast<guint64> (report->last_part));
    line.finish ();
  }
  if (m3u8_->endlist)
    out.put ("#EXT-X-ENDLIST\n");
}

}  // namespace

gchar *
tav_m3u8_write (TavM3U8 *m3u8, const gchar *relative_to)
{
  HLS_RETURN_VAL_IF_FAIL (kWrite, m3u8 != NULL, nullptr);
  PlaylistLock lock (m3u8);
  MediaWriter writer (m3u8, relative_to);
  return writer.write ();
}
