// SPDX-License-Identifier: LGPL-2.1-or-later
// The media playlist writer: a TavM3U8 back to text.
//
// Every field is written where the parser reads it from, in the form it
// reads back to the same value: header tags first (media-header.cpp, with
// the date ranges of date-ranges.cpp), then each segment with the tags that
// bring the parser's state (keys, section, sequence number, discontinuity
// counter, bit rate) to what the segment holds (media-segments.cpp,
// media-keys.cpp), then what stands after the last segment (here, with the
// parts, hints and reports of media-low-latency.cpp).  The text is made
// twice by the same code (TextOut): counted, then copied into one
// allocation of its exact size.
#include "write/media-writer.h"

namespace tavhls::write_media {

DiscontinuityPlan
DiscontinuityPlan::make (const TavM3U8 *m3u8)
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

gchar *
MediaWriter::write ()
{
  if (m3u8_->files == nullptr && m3u8_->partial_parts == nullptr) {
    WRITE_FAIL (status_, "the playlist has no segment, which no text gives");
    return nullptr;
  }
  const gsize source_size = m3u8_->last_data != nullptr ? strlen (m3u8_->last_data) : 0;
  return write_in_two_passes (kWrite, status_, needs_, m3u8_->version, source_size,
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
  low_latency (out);
  if (status_.failed ())
    return;
  if (m3u8_->endlist)
    out.put ("#EXT-X-ENDLIST\n");
}

}  // namespace tavhls::write_media

using namespace tavhls;

gchar *
tav_m3u8_write (TavM3U8 *m3u8, const gchar *relative_to)
{
  HLS_RETURN_VAL_IF_FAIL (write_media::kWrite, m3u8 != NULL, nullptr);
  PlaylistLock lock (m3u8);
  write_media::MediaWriter writer (m3u8, relative_to);
  return writer.write ();
}
