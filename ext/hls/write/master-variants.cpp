// SPDX-License-Identifier: LGPL-2.1-or-later
// The variants: EXT-X-STREAM-INF with its URI line, and
// EXT-X-I-FRAME-STREAM-INF, each attribute in the form the variant reader
// gives back.
#include "write/master-writer.h"

#include <cstring>

namespace tavhls::write_master {

// The three bandwidths of a variant: BANDWIDTH and AVERAGE-BANDWIDTH as
// written (peak_bandwidth, average_bandwidth), and bandwidth, the baseline
// reading of both (BANDWIDTH while it is 0, then a non-zero
// AVERAGE-BANDWIDTH, each only within 32 signed bits).  A figure with a
// sign is read by the baseline reader alone: it sets bandwidth where the
// figures as written do not give it.
void
MasterWriter::bandwidths (AttributeLine &line, const TavHLSVariantStream *stream)
{
  const guint64 peak = stream->peak_bandwidth, average = stream->average_bandwidth;
  // A figure above 2147483647 leaves bandwidth as it was: a peak of 3000000000 is written in full,
  // yet bandwidth stays 0.
  auto as_baseline_reads = [] (guint64 figure, gint *bandwidth) {
    if (figure > static_cast<guint64> (G_MAXINT32))
      return false;
    *bandwidth = static_cast<gint> (figure);
    return true;
  };
  // The + in the format forces a sign even on positive figures: 800 becomes +800, which keeps it
  // from being read as a plain figure.
  auto signed_figure = [this, &line] (std::string_view name, gint value) {
    value_.size = static_cast<std::size_t> (g_snprintf (value_.data, sizeof value_.data, "%+d", value));
    line.formatted (name, value_.view ());
  };
  // Follows what the baseline reader will hold after each attribute, to be compared with the
  // stream's own value at the end.
  gint bandwidth = 0;
  if (peak != 0) {
    line.number ("BANDWIDTH", peak);
    as_baseline_reads (peak, &bandwidth);
  } else if (average == 0 && stream->bandwidth != 0) {
    // With no plain figure at all, a bandwidth of 800 is written as BANDWIDTH=+800, and the last
    // test then finds nothing to add.
    signed_figure ("BANDWIDTH", stream->bandwidth);
    bandwidth = stream->bandwidth;
  }
  if (average != 0) {
    line.number ("AVERAGE-BANDWIDTH", average);
    as_baseline_reads (average, &bandwidth);
  }
  // With a peak of 5000000, no average and a bandwidth of 3000000, the reader would hold 5000000,
  // so AVERAGE-BANDWIDTH=+3000000 corrects it. With an average of 3000000 the two agree and
  // nothing is added.
  if (bandwidth != stream->bandwidth)
    signed_figure ("AVERAGE-BANDWIDTH", stream->bandwidth);
}

// Shared by both variant tags; the caller begins the line and finishes it. A number that cannot be
// formatted ends it early, with the failure in status_.
void
MasterWriter::variant_attributes (AttributeLine &line, const TavHLSVariantStream *stream)
{
  bandwidths (line, stream);
  if (stream->program_id != 0)
    line.signed_number ("PROGRAM-ID", stream->program_id);
  // A negative score means none was given, so 0 is written as a score.
  if (stream->score >= 0) {
    if (!format_decimal_float (stream->score, value_)) {
      WRITE_FAIL (status_, "a SCORE no decimal reads back to");
      return;
    }
    line.formatted ("SCORE", value_.view ());
  }
  if (stream->codecs != nullptr)
    line.quoted ("CODECS", stream->codecs);
  if (stream->supplemental_codecs != nullptr)
    line.quoted ("SUPPLEMENTAL-CODECS", stream->supplemental_codecs);
  // One non-zero side is enough to write both: 1920 and 0 give 1920x0.
  if (stream->width != 0 || stream->height != 0) {
    value_.size = static_cast<std::size_t> (g_snprintf (value_.data, sizeof value_.data, "%dx%d",
        stream->width, stream->height));
    line.formatted ("RESOLUTION", value_.view ());
  }
  if (stream->frame_rate != 0) {
    if (!format_decimal_float (stream->frame_rate, value_)) {
      WRITE_FAIL (status_, "a FRAME-RATE no decimal reads back to");
      return;
    }
    line.formatted ("FRAME-RATE", value_.view ());
  }
  if (stream->hdcp_level != nullptr)
    line.token ("HDCP-LEVEL", stream->hdcp_level);
  if (stream->allowed_cpc != nullptr)
    line.quoted ("ALLOWED-CPC", stream->allowed_cpc);
  if (stream->video_range != nullptr)
    line.token ("VIDEO-RANGE", stream->video_range);
  if (stream->req_video_layout != nullptr) {
    line.quoted ("REQ-VIDEO-LAYOUT", stream->req_video_layout);
    needs_.need (12);
  }
  if (stream->stable_variant_id != nullptr)
    line.quoted ("STABLE-VARIANT-ID", stream->stable_variant_id);
  // Stops before closed captions, which have a field of their own because their attribute has a
  // second, unquoted form.
  for (gint type = 0; type < TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS; ++type)
    if (stream->media_groups[type] != nullptr)
      line.quoted_only (type_attribute (type), stream->media_groups[type]);
  if (stream->closed_captions_group != nullptr) {
    // NONE goes without quotes, since in quotes it would name a group.
    if (strcmp (stream->closed_captions_group, "NONE") == 0)
      line.enumerated ("CLOSED-CAPTIONS", "NONE");
    else
      line.quoted_only ("CLOSED-CAPTIONS", stream->closed_captions_group);
  }
  if (stream->pathway_id != nullptr)
    line.quoted ("PATHWAY-ID", stream->pathway_id);
}

// An I-frame variant carries its URI as an attribute taken from the stream and ignores uri_line;
// any other has uri_line on the line after the tag.
void
MasterWriter::variant (TextOut &out, const TavHLSVariantStream *stream, std::string_view uri_line)
{
  if (stream->is_iframe) {
    AttributeLine line (out, status_, "#EXT-X-I-FRAME-STREAM-INF:");
    variant_attributes (line, stream);
    if (stream->uri != nullptr)
      line.quoted ("URI", uris_.reference (stream->uri));
    line.finish ();
    return;
  }
  AttributeLine line (out, status_, "#EXT-X-STREAM-INF:");
  variant_attributes (line, stream);
  line.finish ();
  // The URI must come directly after its EXT-X-STREAM-INF line, so nothing may be written between
  // them. If this check fails, the tag line is already in out and status_ tells of the failure.
  if (!status_.check_references (uri_line, "a variant URI"))
    return;
  out.put (uri_line);
  out.end_line ();
}

}  // namespace tavhls::write_master
