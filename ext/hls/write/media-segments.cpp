// SPDX-License-Identifier: LGPL-2.1-or-later
// A segment's lines: the unrecognised tags before it, EXT-X-MEDIA-SEQUENCE
// where the numbers jump, its keys (media-keys.cpp), EXT-X-MAP, the
// discontinuity tags, EXT-X-PROGRAM-DATE-TIME, EXT-X-GAP, EXT-X-BITRATE, its
// parts (media-low-latency.cpp), EXTINF, EXT-X-BYTERANGE and its URI line.
#include "write/media-writer.h"

namespace tavhls::write_media {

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

  byte_range (out, file);
  if (status_.failed ())
    return;

  if (index == 0)
    tag_lines (out, file->tags);
  uri_line (out, file->uri);
  state_.previous = file;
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
MediaWriter::byte_range (TextOut &out, const TavM3U8MediaFile *file)
{
  if (file->size >= 0) {
    if (file->offset < 0) {
      WRITE_FAIL (status_, "a negative byte range offset");
      return;
    }
    out.put ("#EXT-X-BYTERANGE:");
    out.put_signed (file->size);
    // The offset may be left out only where the range continues the one
    // before it in the same resource: a reader that takes the protocol's
    // rule (the end of the previous sub-range of the same resource) and
    // the parser (the end of the segment before) then agree.  After another
    // resource, or first, it is written, even where it is 0 or happens to
    // be where the segment before ended.
    const TavM3U8MediaFile *previous = state_.previous;
    gint64 previous_end = 0;
    const bool continues = previous != nullptr && previous->size >= 0 &&
        g_strcmp0 (previous->uri, file->uri) == 0 &&
        !__builtin_add_overflow (previous->offset, previous->size, &previous_end) &&
        previous_end == file->offset;
    if (!continues) {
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
}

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

}  // namespace tavhls::write_media
