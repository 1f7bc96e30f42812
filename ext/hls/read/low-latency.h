// SPDX-License-Identifier: LGPL-2.1-or-later
// The low-latency tags of a media playlist text.  Not installed.
#ifndef TAVHLS_PRIVATE_READ_LOW_LATENCY_H
#define TAVHLS_PRIVATE_READ_LOW_LATENCY_H

#include "model/model.h"
#include "read/tag-context.h"
#include "model/text-tables.h"

namespace tavhls {

// The low-latency tags of one text (EXT-X-PART, EXT-X-PART-INF,
// EXT-X-SERVER-CONTROL, EXT-X-PRELOAD-HINT, EXT-X-RENDITION-REPORT,
// EXT-X-SKIP), gathered while it is read and moved into the playlist once
// the text is accepted (low-latency.cpp).
class LowLatencyTags {
 public:
  explicit LowLatencyTags (const TagContext &context);
  ~LowLatencyTags ();
  LowLatencyTags (const LowLatencyTags &) = delete;
  LowLatencyTags &operator= (const LowLatencyTags &) = delete;

  // Each reads the attribute list of one line.
  void part (gchar *attributes);
  void part_inf (gchar *attributes);
  void server_control (gchar *attributes);
  void preload_hint (gchar *attributes);
  void rendition_report (gchar *attributes);
  // What an EXT-X-SKIP line came to.
  enum class Skip {
    kInForce,
    kIgnored,                    // a repeat, or after a segment (warned)
    kRefused,                    // it cannot be honoured: the text is refused (logged)
  };
  // after_segments: a URI line came before it, which a skip cannot follow.
  Skip skip (gchar *attributes, bool after_segments);

  // The parts read since the last segment, for the segment that completes
  // them (most segments of most playlists have none).
  GList *take_parts () { return parts_.empty () ? nullptr : take_completed_parts (); }
  guint64 skipped_segments () const { return skipped_segments_; }
  // Parts after the last segment, which commit () makes the trailing ones.
  bool has_trailing_parts () const { return !parts_.empty (); }
  // The skip has RECENTLY-REMOVED-DATERANGES (empty or not): the answer to
  // _HLS_skip=v2, which also left out date ranges.  Without it the text
  // lists every date range there is.
  bool skips_date_ranges () const { return skips_date_ranges_; }
  // The IDs of RECENTLY-REMOVED-DATERANGES (gchar *), until commit ().
  GList *removed_dateranges () const { return removed_dateranges_.head (); }
  // The end of the text: the checks that need all of it (target_duration:
  // the playlist's, endlist: the text had EXT-X-ENDLIST).
  void finish (TavClockTime target_duration, bool endlist);
  // Writes every field of the low-latency tags (the parts after the last
  // segment included) into the playlist, whose own are released before.
  void commit (TavM3U8 *m3u8);

 private:
  GList *take_completed_parts ();
  void check_minimum_durations (GList *parts) const;

  const TagContext &context_;
  ListBuilder parts_;                    // since the last segment's URI line
  // Where a part's BYTERANGE without an offset starts: after the previous
  // part of the same resource.
  TextMap<gint64> part_ends_;
  TavClockTime part_target_ = TAV_CLOCK_TIME_NONE;
  TavClockTime can_skip_until_ = TAV_CLOCK_TIME_NONE;
  TavClockTime hold_back_ = TAV_CLOCK_TIME_NONE;
  TavClockTime part_hold_back_ = TAV_CLOCK_TIME_NONE;
  ListBuilder hints_;
  ListBuilder reports_;
  guint64 skipped_segments_ = 0;
  ListBuilder removed_dateranges_;       // gchar *
  gboolean can_block_reload_ = FALSE;
  gboolean can_skip_dateranges_ = FALSE;
  bool had_parts_ = false;
  bool have_part_inf_ = false;
  bool have_server_control_ = false;
  bool have_skip_ = false;
  bool skips_date_ranges_ = false;
};

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_READ_LOW_LATENCY_H
