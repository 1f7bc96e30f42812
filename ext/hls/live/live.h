// SPDX-License-Identifier: LGPL-2.1-or-later
// Navigation and low-latency live queries shared by their files.  Not
// installed.
#ifndef TAVHLS_PRIVATE_LIVE_LIVE_H
#define TAVHLS_PRIVATE_LIVE_LIVE_H

#include "m3u8.h"

namespace tavhls {

// Fallback of advance when the current segment is no longer listed.
void m3u8_alternate_advance (TavM3U8 *m3u8, gboolean forward);

// ---- What the live queries keep of the lists (list-index.cpp) ------------------

struct ListIndex;

// The index of the playlist's lists, brought up to date: rebuilt once after
// an update or when a list's first node changed, followed on from the last
// node it knew when a caller appended to a list; otherwise as it was.  The
// playlist lock must be held; the index is a cache, so a const playlist
// may have it rebuilt.
ListIndex &list_index (const TavM3U8 *m3u8);
// Called by every operation that may replace the lists, under the lock: a
// list freed and built anew may start at a node of the same address.
void list_index_forget (TavM3U8 *m3u8);

// ---- Low-latency live (reload.cpp, parts.cpp) -----------------------------------

// The media sequence number of the segment being made, which the trailing
// parts (partial_parts) belong to: the one after the last listed segment,
// or the parser's count when none is listed yet.
gint64 trailing_sequence (const TavM3U8 *m3u8);
// Stream time at the end of the listed segments (first_file_start on).
TavClockTime segments_end (const TavM3U8 *m3u8);
// Whether a playlist has parts (EXT-X-PART-INF, or parts listed).
bool has_parts (const TavM3U8 *m3u8);

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_LIVE_LIVE_H
