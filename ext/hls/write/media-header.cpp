// SPDX-License-Identifier: LGPL-2.1-or-later
// The media playlist's header: EXTM3U and the tags that stand before its
// segments (version, target duration, playlist type, media sequence,
// discontinuity sequence, cache, independent segments, I-frames only,
// start, server control, variables, part target, unrecognised tags), then
// its date ranges.
#include "write/media-writer.h"

namespace tavhls::write_media {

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
  } else if (m3u8_->partial_parts != nullptr) {
    // Only parts of the segment being made: it is numbered from the tag,
    // as the reload request that asks for it (_HLS_msn) is.
    const gint64 sequence = m3u8_->partial_sequence;
    if (sequence < 0 || sequence > static_cast<gint64> (G_MAXUINT32)) {
      WRITE_FAIL (status_, "parts of sequence number %" G_GINT64_FORMAT
          ", which EXT-X-MEDIA-SEQUENCE does not give", sequence);
      return;
    }
    out.put ("#EXT-X-MEDIA-SEQUENCE:");
    out.put_signed (static_cast<gint32> (static_cast<guint32> (sequence)));
    out.end_line ();
    state_.next_sequence = static_cast<guint32> (sequence);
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

}  // namespace tavhls::write_media
