// SPDX-License-Identifier: LGPL-2.1-or-later
// The low-latency lines: a segment's EXT-X-PART lines (before its EXTINF),
// and after the last segment the parts of the segment still to come,
// EXT-X-PRELOAD-HINT and EXT-X-RENDITION-REPORT.
#include "write/media-writer.h"

namespace tavhls::write_media {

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
MediaWriter::low_latency (TextOut &out)
{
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
    // Relative to the playlist, as the protocol requires of a report, even
    // where the other URIs are written as stored.
    if (report->uri == nullptr) {
      WRITE_FAIL (status_, "a rendition report without a URI");
      return;
    }
    line.quoted ("URI", report_uris_.reference (report->uri));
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
}

}  // namespace tavhls::write_media
