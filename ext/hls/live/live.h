// SPDX-License-Identifier: LGPL-2.1-or-later
// Navigation and low-latency live queries shared by their files.  Not
// installed.
#ifndef TAVHLS_PRIVATE_LIVE_LIVE_H
#define TAVHLS_PRIVATE_LIVE_LIVE_H

#include "m3u8.h"

namespace tavhls {

// Fallback of advance when the current segment is no longer listed.
void m3u8_alternate_advance (TavM3U8 *m3u8, gboolean forward);

// ---- Low-latency live (live.cpp, parts.cpp) -------------------------------------

// The media sequence number of the segment being made, which the trailing
// parts (partial_parts) belong to: the one after the last listed segment,
// or the parser's count when none is listed yet.
gint64 trailing_sequence (const TavM3U8 *m3u8);
// Stream time at the end of the listed segments (first_file_start on).
TavClockTime segments_end (const TavM3U8 *m3u8);
// The sum of the durations of a list of TavM3U8Part.
TavClockTime parts_duration (GList *parts);
// Whether a playlist has parts (EXT-X-PART-INF, or parts listed).
bool has_parts (const TavM3U8 *m3u8);

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_LIVE_LIVE_H
