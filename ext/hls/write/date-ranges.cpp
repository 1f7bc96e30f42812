// SPDX-License-Identifier: LGPL-2.1-or-later
// A media playlist's EXT-X-DATERANGE lines, written after its header, each
// attribute in the form the date range reader gives back.
#include "write/media-writer.h"

namespace tavhls::write_media {

// Failures are reported through status_ alone, and out may by then hold earlier ranges and part of
// a line.
void
MediaWriter::date_ranges (TextOut &out)
{
  if (m3u8_->date_ranges == nullptr)
    return;
  // The status is tested on each round because the line's own calls can fail too, not just the
  // checks that return here.
  for (GList *l = m3u8_->date_ranges; l != nullptr && !status_.failed (); l = l->next) {
    const auto *range = record_of<TavM3U8DateRange> (l);
    // Tested before the line is begun, so a range lacking either adds nothing to out.
    if (range->id == nullptr || range->start_date == nullptr) {
      WRITE_FAIL (status_, "a date range without %s", range->id == nullptr ? "an ID" : "a START-DATE");
      return;
    }
    AttributeLine line (out, status_, "#EXT-X-DATERANGE:");
    line.quoted ("ID", range->id);
    if (range->class_name != nullptr)
      line.quoted ("CLASS", range->class_name);
    // value_ is one buffer shared by both dates, so START-DATE has to go into the line before
    // END-DATE is formatted.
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
    // TAV_CLOCK_TIME_NONE marks an absent duration; a duration of 0 is a real value and is
    // written.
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
      // is_string keeps the two forms apart: without the quotes, a string such as "12" would read
      // back as a number.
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
    // A null pointer means the attribute is absent and is skipped, whereas bytes of size 0 are an
    // error.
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
      // The empty value puts down just the name, and put_hex then writes the digits straight to
      // out. Nothing may be written between the two calls.
      line.formatted (name, "");
      put_hex (out, data, size);
    }
    if (range->end_on_next)
      line.enumerated ("END-ON-NEXT", "YES");
    line.finish ();
  }
}

}  // namespace tavhls::write_media
