/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Writing the model back as text: media and master playlists.
 *
 * Part of the public API that m3u8.h gathers; it may be included on its own.
 */
#ifndef TAVHLS_WRITER_H
#define TAVHLS_WRITER_H

#include <glib.h>
#include "tav/core.h"
#include "records.h"

G_BEGIN_DECLS

/* ---- Writing playlists --------------------------------------------------- */

/**
 * tav_m3u8_write:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 * @relative_to: (nullable): the URI the text will be served from, or %NULL.
 *   URIs with its scheme and authority are then written relative to it
 *   (path-relative under its directory, absolute-path otherwise) wherever
 *   the parser's join of that form against @relative_to gives the URI
 *   back; other URIs, and all of them with %NULL, are written as stored.
 *   Copied where needed, never kept
 *
 * Writes the playlist as text: every field of the model, so that
 * tav_m3u8_update() of the text on a new playlist gives the same segments,
 * keys, sections, date ranges, parts and other fields (only `version`,
 * `last_data` and the reader's place differ), and writing that playlist
 * gives the same text again.  Holds the playlist's lock for its whole run.
 *
 * EXT-X-VERSION is the lowest version that covers the tags and attributes
 * written, or `version` when that is higher.  Durations are the shortest
 * decimals that the parser reads back to the same nanoseconds; byte ranges
 * carry their offset only where the parser could not infer it; keys and
 * initialisation sections are written where they change; unrecognised tag
 * lines (`tags`) stand where the parser took them from.  Variables are not
 * substituted back: the values are written as they were expanded, after
 * the EXT-X-DEFINE lines of `variables`.  A playlist refreshed by a delta
 * update holds the whole list, which is written whole: no EXT-X-SKIP, and
 * `skipped_segments` and `recently_removed_dateranges` are not kept.
 *
 * A model that no text gives, such as a segment without a URI or of no
 * duration, a time that no decimal reads back to, or a later segment
 * without the initialisation section of the one before, is refused with a
 * warning on `hls_debug` under `tav_m3u8_write` naming the first reason.
 *
 * Returns: (transfer full) (nullable): the text, NUL-terminated; free it
 *   with g_free().  %NULL when the playlist cannot be written
 */
TAV_API gchar *tav_m3u8_write (TavM3U8 * m3u8, const gchar * relative_to);

/**
 * tav_hls_master_playlist_write:
 * @master: the master playlist; %NULL gives a critical warning and %NULL
 * @relative_to: (nullable): the URI the text will be served from, or %NULL:
 *   as for tav_m3u8_write()
 *
 * Writes the master playlist as text, so that
 * tav_hls_master_playlist_new_from_data() of it gives the same variants,
 * I-frame variants, renditions and other fields (`version`, `last_data`
 * and the variants' `name`, their URI lines as written, aside), and writing
 * that gives the same text again.  A simple master playlist is written as
 * its media playlist, with tav_m3u8_write().
 *
 * The renditions are written once per group, from the variants that list
 * them; the default variant first (the parser makes the first variant of
 * the text the default), the other variants as the parser sorts them, each
 * followed by its alternates; then the I-frame variants, the closed-caption
 * renditions, session data and keys, content steering, EXT-X-START,
 * EXT-X-INDEPENDENT-SEGMENTS, the EXT-X-DEFINE lines of `variables` (the
 * values written are the expanded ones) and the unrecognised tag lines.
 * EXT-X-VERSION is chosen as tav_m3u8_write() chooses it.
 *
 * Reads only the records of the master playlist, not the fields of the
 * variants' media playlists, so it takes no media playlist's lock unless
 * the master playlist is simple.  A model that no text gives, such as a
 * default variant that is not listed, two variants that name one group with
 * different renditions, or a variant without a URI, is refused with a
 * warning on `hls_debug` under `tav_hls_master_playlist_write`.
 *
 * Returns: (transfer full) (nullable): the text, NUL-terminated; free it
 *   with g_free().  %NULL when the master playlist cannot be written
 */
TAV_API gchar *tav_hls_master_playlist_write (TavHLSMasterPlaylist * master,
    const gchar * relative_to);

G_END_DECLS

#endif /* TAVHLS_WRITER_H */
