/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Low-latency live: the reload URI and delay, rendition reports, the live
 * start position, the part reader and preload hints.
 *
 * Part of the public API that m3u8.h gathers; it may be included on its own.
 */
#ifndef TAVHLS_LIVE_H
#define TAVHLS_LIVE_H

#include <glib.h>
#include "tav/core.h"
#include "records.h"

G_BEGIN_DECLS

/* ---- Low-latency live: reloads, start position and the part reader ------- */

/**
 * tav_m3u8_get_reload_uri:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 * @delta: whether a delta update may be asked for
 *
 * The URI of the next reload.  When the playlist allows blocking reloads
 * (CAN-BLOCK-RELOAD=YES) it asks the server to hold the answer until the next
 * part (`_HLS_msn` and `_HLS_part`, after the trailing parts) or, without
 * parts, the next segment (`_HLS_msn`) exists; when @delta is asked and
 * CAN-SKIP-UNTIL allows it, `_HLS_skip=YES` (`v2` with CAN-SKIP-DATERANGES).
 * The query parameters of `uri`, kept, and the directives are sorted by name
 * byte by byte (stable for equal names); directives already in `uri` are
 * replaced; a fragment stays at the end.  A playlist with EXT-X-ENDLIST takes
 * no directive.  Holds the playlist's lock.
 *
 * Returns: (transfer full) (nullable): a new string (free it with g_free()):
 *   `uri` with the directives, or a copy of `uri` when none applies; %NULL
 *   when `uri` is unset
 */
TAV_API gchar *tav_m3u8_get_reload_uri (TavM3U8 * m3u8, gboolean delta);

/**
 * tav_m3u8_get_rendition_report:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 * @uri: the other rendition's media playlist URI, absolute or relative;
 *   %NULL gives a critical warning and %NULL
 *
 * The rendition report of the last text for another rendition, found by its
 * URI: @uri is resolved against the playlist's base as the report's URI
 * was, and the two resolved URIs are compared byte by byte.  Holds the
 * playlist's lock.
 *
 * Returns: (transfer full) (nullable): the report with a new reference that
 *   the caller owns (drop it with tav_m3u8_rendition_report_unref()); it
 *   stays whole after the playlist's next refresh or its last unref.  %NULL
 *   when none names that URI
 */
TAV_API TavM3U8RenditionReport *tav_m3u8_get_rendition_report (TavM3U8 * m3u8,
    const gchar * uri);

/**
 * tav_m3u8_get_reload_delay:
 * @m3u8: the playlist; %NULL gives a critical warning and
 *   %TAV_CLOCK_TIME_NONE
 *
 * How long to wait before the next reload, counted from when the last one
 * was sent.  With CAN-BLOCK-RELOAD=YES: 0 after an update that took a new
 * text (the next blocking request can go at once), one part target (half a
 * target duration without parts) after one that found the same text.
 * Without it: the last segment's duration after a new text (a target
 * duration when there is no segment yet), half a target duration after the
 * same text.  Holds the playlist's lock.
 *
 * Returns: the delay; 0 before the first load; %TAV_CLOCK_TIME_NONE for an
 *   on-demand playlist (EXT-X-ENDLIST or EXT-X-PLAYLIST-TYPE:VOD), which is
 *   not reloaded
 */
TAV_API TavClockTime tav_m3u8_get_reload_delay (TavM3U8 * m3u8);

/**
 * tav_m3u8_get_live_start_position:
 * @m3u8: the playlist; %NULL gives a critical warning and
 *   %TAV_CLOCK_TIME_NONE
 * @low_latency: whether the player plays in low-latency mode
 *
 * The stream time at which a player should start.  Live: the end of the
 * listed media (trailing parts included when @low_latency) less the
 * hold-back (PART-HOLD-BACK when @low_latency and the playlist has parts,
 * else HOLD-BACK, else three target durations), or EXT-X-START when given,
 * kept at least that hold-back from the end; never before the first listed
 * segment.  On demand: the start of the playlist, or EXT-X-START within it.
 * Holds the playlist's lock.
 *
 * Returns: the stream time, or %TAV_CLOCK_TIME_NONE before the first load
 */
TAV_API TavClockTime tav_m3u8_get_live_start_position (TavM3U8 * m3u8, gboolean low_latency);

/**
 * tav_m3u8_get_next_part:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 * @msn: (out) (optional): where to write the media sequence number of the
 *   part's segment, or %NULL
 * @part_index: (out) (optional): where to write the part's index within its
 *   segment, or %NULL
 * @timestamp: (out) (optional): where to write the stream time at which the
 *   part starts, or %NULL
 * @discontinuous: (out) (optional): where to write whether the part does not
 *   follow the one handed out before it (the place was taken again), or is
 *   part 0 of a segment marked discontinuous; or %NULL
 *
 * The part at the part reader's place, without moving it.  The first call
 * starts at the live edge: the latest INDEPENDENT part that starts at or
 * before the end of the listed parts less PART-HOLD-BACK (three part targets
 * without one), never before the first listed part; when no part there is
 * INDEPENDENT, the latest part at or before that point, and when none is,
 * the first listed part.  After a refresh the
 * place is found again by media sequence number and part index: an index
 * past the last part of a complete segment is part 0 of the next segment,
 * so the reader goes on from parts to the segments they became; a place no
 * longer listed (parts dropped, window slid past) is taken again at the live
 * edge (or, when that lies before it, at the first listed part after it: no
 * part is handed out twice) and reported as a discontinuity.  Kept in `part_sequence`,
 * `part_index` and `part_position`.  Holds the playlist's lock.
 *
 * Returns: (transfer full) (nullable): the part with a reference for the
 *   caller (drop it with tav_m3u8_part_unref()), or %NULL while the next part
 *   is not listed (or the playlist has no parts); the out-parameters are
 *   then untouched
 */
TAV_API TavM3U8Part *tav_m3u8_get_next_part (TavM3U8 * m3u8, gint64 * msn, guint * part_index,
    TavClockTime * timestamp, gboolean * discontinuous);

/**
 * tav_m3u8_advance_part:
 * @m3u8: the playlist; %NULL gives a critical warning
 *
 * Moves the part reader past the part tav_m3u8_get_next_part() handed out
 * last: to the next index of the same segment (which the next call turns
 * into part 0 of the next segment when the segment has no more).  Without a
 * part handed out since the last move, nothing changes.  Holds the
 * playlist's lock.
 */
TAV_API void tav_m3u8_advance_part (TavM3U8 * m3u8);

/**
 * tav_m3u8_get_preload_hint:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 * @type: the type of hint
 *
 * The first preload hint of a type in the last text: the resource to ask for
 * next, before it is listed.  Holds the playlist's lock.
 *
 * Returns: (transfer full) (nullable): the hint with a new reference that
 *   the caller owns (drop it with tav_m3u8_preload_hint_unref()); it stays
 *   whole after the playlist's next refresh or its last unref.  %NULL when
 *   the text gave none
 */
TAV_API TavM3U8PreloadHint *tav_m3u8_get_preload_hint (TavM3U8 * m3u8,
    TavM3U8PreloadHintType type);

G_END_DECLS

#endif /* TAVHLS_LIVE_H */
