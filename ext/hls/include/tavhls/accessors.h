/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Snapshots of the model's lists: what a program reads of a playlist while
 * another thread refreshes it, without taking any lock itself.
 *
 * Part of the public API that m3u8.h gathers; it may be included on its own.
 *
 * Which fields may be read directly, and when:
 * - a segment (#TavM3U8MediaFile) is immutable once built: while a reference
 *   on it is held, its fields and what they hold (its keys, parts, tags,
 *   initialisation section and date-time) may be read from any thread, also
 *   after a refresh dropped it from its playlist.  So may the fields of the
 *   records of the newer tags (#TavM3U8Key, #TavM3U8Part,
 *   #TavM3U8DateRange, #TavM3U8PreloadHint, #TavM3U8RenditionReport,
 *   #TavHLSAttribute, #TavHLSSessionData), which a refresh replaces but
 *   never changes;
 * - a master playlist (#TavHLSMasterPlaylist) is immutable once
 *   tav_hls_master_playlist_new_from_data() has returned it: its fields,
 *   its variants' and its renditions' may be read from any thread without a
 *   lock, and its functions take none.  The media playlist of a variant or
 *   rendition (`m3u8`, `playlist`) is a #TavM3U8 like any other and follows
 *   the rule below;
 * - a media playlist's (#TavM3U8) fields change with each refresh: they may
 *   be read only under its `lock`, or through the functions of this header
 *   and the other getters of media-playlist.h and live.h, each of which
 *   takes the lock for its own run.
 *
 * Nothing public needs the caller to take `lock`: every function that reads
 * or changes a media playlist takes it itself, and since the lock is not
 * recursive none of them may be called while the caller holds it
 * (tav_m3u8_take_uri() alone is made for a caller that took it for reasons
 * of its own).
 *
 * Each function below that returns a list returns a new GPtrArray, empty
 * (not NULL) for an empty list, in the order of the list it copies; each
 * element holds a reference of its own (strings are copies), and the
 * array's free function drops it, so that g_ptr_array_unref() releases the
 * whole snapshot.  A snapshot is the caller's: it stays whole after the
 * playlist's next refresh or its last unref.
 */
#ifndef TAVHLS_ACCESSORS_H
#define TAVHLS_ACCESSORS_H

#include <glib.h>
#include "tav/core.h"
#include "records.h"

G_BEGIN_DECLS

/* ---- Media playlists: snapshots taken under the lock ------------------------ */

/**
 * tav_m3u8_get_segments:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 *
 * The listed segments (`files`), taken under the playlist's lock.
 *
 * Returns: (transfer container) (element-type TavM3U8MediaFile): a new array
 *   of #TavM3U8MediaFile in playlist order, a reference each, its free
 *   function tav_m3u8_media_file_unref(); empty before the first load
 */
TAV_API GPtrArray *tav_m3u8_get_segments (TavM3U8 * m3u8);
/**
 * tav_m3u8_get_n_segments:
 * @m3u8: the playlist; %NULL gives a critical warning and 0
 *
 * How many segments are listed, read under the playlist's lock in constant
 * time (after an update, the first query counts the list once).
 *
 * Returns: the length of `files`
 */
TAV_API guint tav_m3u8_get_n_segments (TavM3U8 * m3u8);
/**
 * tav_m3u8_get_media_sequence:
 * @m3u8: the playlist; %NULL gives a critical warning and -1
 *
 * The media sequence number of the first listed segment, which
 * EXT-X-MEDIA-SEQUENCE gave or the numbering across refreshes found; read
 * under the playlist's lock.  Not the reader's place (`sequence`).
 *
 * Returns: the number, or -1 while no segment is listed
 */
TAV_API gint64 tav_m3u8_get_media_sequence (TavM3U8 * m3u8);
/**
 * tav_m3u8_get_discontinuity_sequence:
 * @m3u8: the playlist; %NULL gives a critical warning and 0
 *
 * EXT-X-DISCONTINUITY-SEQUENCE as counted on across refreshes
 * (`discontinuity_sequence`), read under the playlist's lock.
 *
 * Returns: the discontinuity sequence number of the first listed segment
 */
TAV_API gint tav_m3u8_get_discontinuity_sequence (TavM3U8 * m3u8);
/**
 * tav_m3u8_get_date_ranges:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 *
 * The date ranges of the last text (`date_ranges`), taken under the
 * playlist's lock.
 *
 * Returns: (transfer container) (element-type TavM3U8DateRange): a new array
 *   of #TavM3U8DateRange, one per ID in text order, a reference each, its free
 *   function tav_m3u8_date_range_unref()
 */
TAV_API GPtrArray *tav_m3u8_get_date_ranges (TavM3U8 * m3u8);
/**
 * tav_m3u8_get_partial_parts:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 *
 * The parts listed after the last segment, those of the segment being made
 * (`partial_parts`), taken under the playlist's lock.
 *
 * Returns: (transfer container) (element-type TavM3U8Part): a new array of
 *   #TavM3U8Part in text order, a reference each, its free function
 *   tav_m3u8_part_unref()
 */
TAV_API GPtrArray *tav_m3u8_get_partial_parts (TavM3U8 * m3u8);
/**
 * tav_m3u8_get_preload_hints:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 *
 * The preload hints of the last text (`preload_hints`), taken under the
 * playlist's lock.
 *
 * Returns: (transfer container) (element-type TavM3U8PreloadHint): a new array
 *   of #TavM3U8PreloadHint in text order, a reference each, its free function
 *   tav_m3u8_preload_hint_unref()
 */
TAV_API GPtrArray *tav_m3u8_get_preload_hints (TavM3U8 * m3u8);
/**
 * tav_m3u8_get_rendition_reports:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 *
 * The rendition reports of the last text (`rendition_reports`), taken under
 * the playlist's lock.
 *
 * Returns: (transfer container) (element-type TavM3U8RenditionReport): a new
 *   array of #TavM3U8RenditionReport in text order, a reference each, its free
 *   function tav_m3u8_rendition_report_unref()
 */
TAV_API GPtrArray *tav_m3u8_get_rendition_reports (TavM3U8 * m3u8);
/**
 * tav_m3u8_get_variables:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 *
 * The variables in force for the last text, imported ones included
 * (`variables`), taken under the playlist's lock.
 *
 * Returns: (transfer container) (element-type TavHLSAttribute): a new array of
 *   #TavHLSAttribute in definition order, a reference each, its free function
 *   tav_hls_attribute_unref()
 */
TAV_API GPtrArray *tav_m3u8_get_variables (TavM3U8 * m3u8);
/**
 * tav_m3u8_get_master_variables:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 *
 * The variables of the master playlist that listed this one, which its
 * texts may import (`master_variables`), taken under the playlist's lock.
 *
 * Returns: (transfer container) (element-type TavHLSAttribute): a new array of
 *   #TavHLSAttribute in definition order, a reference each, its free function
 *   tav_hls_attribute_unref(); empty for a playlist that no master playlist
 *   listed
 */
TAV_API GPtrArray *tav_m3u8_get_master_variables (TavM3U8 * m3u8);
/**
 * tav_m3u8_get_tags:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 *
 * The unrecognised playlist-level tag lines of the last text (`tags`),
 * copied under the playlist's lock.
 *
 * Returns: (transfer container) (element-type utf8): a new array of strings
 *   (whole lines) in text order, each a copy, its free function g_free()
 */
TAV_API GPtrArray *tav_m3u8_get_tags (TavM3U8 * m3u8);
/**
 * tav_m3u8_get_recently_removed_dateranges:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 *
 * The date range IDs that the last text, a delta update, named in
 * RECENTLY-REMOVED-DATERANGES (`recently_removed_dateranges`), copied under
 * the playlist's lock.
 *
 * Returns: (transfer container) (element-type utf8): a new array of strings in
 *   text order, each a copy, its free function g_free(); empty after a text
 *   without them
 */
TAV_API GPtrArray *tav_m3u8_get_recently_removed_dateranges (TavM3U8 * m3u8);

/* ---- Segments: immutable, read without a lock ------------------------------- */

/**
 * tav_m3u8_media_file_get_keys:
 * @file: a segment the caller holds a reference on; %NULL gives a critical
 *   warning and %NULL
 *
 * The keys in force for a segment (`keys`).  A segment does not change once
 * built, so no lock is taken.
 *
 * Returns: (transfer container) (element-type TavM3U8Key): a new array of
 *   #TavM3U8Key, one per KEYFORMAT in text order, a reference each, its free
 *   function tav_m3u8_key_unref(); empty for a clear segment
 */
TAV_API GPtrArray *tav_m3u8_media_file_get_keys (TavM3U8MediaFile * file);
/**
 * tav_m3u8_init_file_get_keys:
 * @section: an initialisation section the caller holds a reference on;
 *   %NULL gives a critical warning and %NULL
 *
 * The keys in force at the section's EXT-X-MAP line, which encrypt it (an
 * EXT-X-KEY between the map and a segment applies to the segment only).
 * A section does not change once built, so no lock is taken.
 *
 * Returns: (transfer container) (element-type TavM3U8Key): a new array of
 *   #TavM3U8Key, one per KEYFORMAT in text order, a reference each, its free
 *   function tav_m3u8_key_unref(); empty for a clear section
 */
TAV_API GPtrArray *tav_m3u8_init_file_get_keys (TavM3U8InitFile * section);
/**
 * tav_m3u8_media_file_get_parts:
 * @file: a segment the caller holds a reference on; %NULL gives a critical
 *   warning and %NULL
 *
 * The parts of a segment (`parts`), read without a lock.
 *
 * Returns: (transfer container) (element-type TavM3U8Part): a new array of
 *   #TavM3U8Part in text order, a reference each, its free function
 *   tav_m3u8_part_unref()
 */
TAV_API GPtrArray *tav_m3u8_media_file_get_parts (TavM3U8MediaFile * file);
/**
 * tav_m3u8_media_file_get_tags:
 * @file: a segment the caller holds a reference on; %NULL gives a critical
 *   warning and %NULL
 *
 * The unrecognised tag lines before a segment (`tags`), read without a lock.
 *
 * Returns: (transfer container) (element-type utf8): a new array of strings
 *   (whole lines) in text order, each a copy, its free function g_free()
 */
TAV_API GPtrArray *tav_m3u8_media_file_get_tags (TavM3U8MediaFile * file);

/* ---- Master playlists: immutable after load, read without a lock ------------ */

/**
 * tav_hls_master_playlist_get_variants:
 * @master: a live master playlist; %NULL gives a critical warning and %NULL
 *
 * The variants (`variants`).  A master playlist does not change once
 * loaded, so no lock is taken.
 *
 * Returns: (transfer container) (element-type TavHLSVariantStream): a new
 *   array of #TavHLSVariantStream, lowest bandwidth first, a reference each,
 *   its free function tav_hls_variant_stream_unref()
 */
TAV_API GPtrArray *tav_hls_master_playlist_get_variants (TavHLSMasterPlaylist * master);
/**
 * tav_hls_master_playlist_get_iframe_variants:
 * @master: a live master playlist; %NULL gives a critical warning and %NULL
 *
 * The I-frame variants (`iframe_variants`), read without a lock.
 *
 * Returns: (transfer container) (element-type TavHLSVariantStream): a new
 *   array of #TavHLSVariantStream, lowest bandwidth first, a reference each,
 *   its free function tav_hls_variant_stream_unref()
 */
TAV_API GPtrArray *tav_hls_master_playlist_get_iframe_variants (TavHLSMasterPlaylist * master);
/**
 * tav_hls_master_playlist_get_renditions:
 * @master: a live master playlist; %NULL gives a critical warning and %NULL
 * @type: a valid type (from %TAV_HLS_MEDIA_TYPE_AUDIO to
 *   %TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS); any other value gives a critical
 *   warning and %NULL
 *
 * Every rendition of a type, across its groups, each once; read without a
 * lock.
 *
 * The master playlist keeps its renditions with the variants that name
 * their groups (`media` of each variant and of its `alternates`), so they
 * are gathered from there: the variants in the order of `variants` (lowest
 * bandwidth first), each followed by its alternates, then the I-frame
 * variants the same way; each variant's renditions of the type in text
 * order, and a rendition already gathered is not taken again.  The
 * renditions of one group so stand in text order, and the groups in the
 * order of the first variant that names each.  A rendition no variant names
 * is not kept by the master playlist and so is not listed.  For
 * %TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS the master playlist's
 * `closed_captions` come first, in text order.  The order is the same on
 * every call.
 *
 * Returns: (transfer container) (element-type TavHLSMedia): a new array of
 *   #TavHLSMedia, a reference each, its free function tav_hls_media_unref()
 */
TAV_API GPtrArray *tav_hls_master_playlist_get_renditions (TavHLSMasterPlaylist * master,
    TavHLSMediaType type);
/**
 * tav_hls_master_playlist_get_session_data:
 * @master: a live master playlist; %NULL gives a critical warning and %NULL
 *
 * The session data (`session_data`), read without a lock.
 *
 * Returns: (transfer container) (element-type TavHLSSessionData): a new array
 *   of #TavHLSSessionData in text order, a reference each, its free function
 *   tav_hls_session_data_unref()
 */
TAV_API GPtrArray *tav_hls_master_playlist_get_session_data (TavHLSMasterPlaylist * master);
/**
 * tav_hls_master_playlist_get_session_keys:
 * @master: a live master playlist; %NULL gives a critical warning and %NULL
 *
 * The session keys of EXT-X-SESSION-KEY (`session_keys`), read without a lock.
 *
 * Returns: (transfer container) (element-type TavM3U8Key): a new array of
 *   #TavM3U8Key in text order, a reference each, its free function
 *   tav_m3u8_key_unref()
 */
TAV_API GPtrArray *tav_hls_master_playlist_get_session_keys (TavHLSMasterPlaylist * master);
/**
 * tav_hls_master_playlist_get_closed_captions:
 * @master: a live master playlist; %NULL gives a critical warning and %NULL
 *
 * The closed-caption renditions with their INSTREAM-ID
 * (`closed_captions`), read without a lock.
 *
 * Returns: (transfer container) (element-type TavHLSMedia): a new array of
 *   #TavHLSMedia in text order, a reference each, its free function
 *   tav_hls_media_unref()
 */
TAV_API GPtrArray *tav_hls_master_playlist_get_closed_captions (TavHLSMasterPlaylist * master);

G_END_DECLS

#endif /* TAVHLS_ACCESSORS_H */
