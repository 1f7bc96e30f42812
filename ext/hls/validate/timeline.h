// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules over time: one text of a live media playlist against the texts
// before it, with the request that fetched it.  Not installed.
#ifndef TAVHLS_PRIVATE_VALIDATE_TIMELINE_H
#define TAVHLS_PRIVATE_VALIDATE_TIMELINE_H

#include "validate/context.h"

#include <optional>

namespace tavhls::validate {

// The delivery directives of a request URI (§6.2.5).
struct Request {
  std::optional<gint64> msn, part;
  std::string skip;             // "", "YES" or "v2"
};
Request read_request (const char *uri);

// What the playlist showed so far.
struct History {
  std::optional<Snapshot> last;       // merged (a delta update with its skipped segments)
  gint64 last_time = 0;
  gint64 segment_time = 0;            // fetch time of the text that last added a segment
  gint64 part_time = 0;               // of the text that last added a part
  bool had_full_window = false;       // a text held 3 target durations of segments
};

// Compares now with history.last, merging a delta update into now first,
// and moves now into history.
void compare_over_time (History &history, Snapshot now, gint64 fetch_time_us,
    const Request &request, Findings &findings);

// The rule of the answers to resource requests (§6.2.1, §6.2.2, §6.2.6).
extern const RuleRow kSegmentUnavailable;
extern const RuleRow kHintUnavailable;

}  // namespace tavhls::validate

#endif  // TAVHLS_PRIVATE_VALIDATE_TIMELINE_H
