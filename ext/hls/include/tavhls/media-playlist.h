/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Media playlists (TavM3U8): making, loading and refreshing them, navigation
 * and timing; their segments and initialisation sections.
 *
 * Part of the public API that m3u8.h gathers; it may be included on its own.
 */
#ifndef TAVHLS_MEDIA_PLAYLIST_H
#define TAVHLS_MEDIA_PLAYLIST_H

#include <glib.h>
#include "tav/core.h"
#include "records.h"

G_BEGIN_DECLS

/* ---- Media playlists ----------------------------------------------------- */

/**
 * tav_m3u8_new:
 *
 * Makes an empty media playlist: no URIs, no segments, `sequence` and
 * `highest_sequence` -1, `duration` and `current_file_duration`
 * %TAV_CLOCK_TIME_NONE.
 *
 * Returns: (transfer full): the playlist holding one reference; never %NULL
 */
TAV_API TavM3U8 *tav_m3u8_new (void);
/**
 * tav_m3u8_ref:
 * @m3u8: a live playlist; %NULL or a dead playlist is a fatal error that
 *   names the expression and ends the process
 *
 * Adds a reference, atomically; takes no lock.
 *
 * Returns: (transfer full): @m3u8
 */
TAV_API TavM3U8 *tav_m3u8_ref (TavM3U8 * m3u8);
/**
 * tav_m3u8_unref:
 * @self: a live playlist; %NULL or a dead one gives a critical warning and
 *   changes nothing
 *
 * Drops a reference, atomically; the last one frees the URIs, the reference
 * of every segment in `files`, the list, `last_data`, the lock and the
 * record.
 */
TAV_API void tav_m3u8_unref (TavM3U8 * self);
/**
 * tav_m3u8_set_uri:
 * @m3u8: the playlist; %NULL gives a critical warning
 * @uri: (nullable): where the playlist is fetched from, or %NULL; copied
 * @base_uri: (nullable): resolves relative URIs instead of @uri when set, or
 *   %NULL; copied
 * @name: (nullable): a display name for log lines, or %NULL; copied
 *
 * Sets the three URIs: takes the playlist's lock and stores copies, freeing
 * the strings they replace.
 */
TAV_API void tav_m3u8_set_uri (TavM3U8 * m3u8, const gchar * uri, const gchar * base_uri,
    const gchar * name);
/**
 * tav_m3u8_take_uri:
 * @self: the playlist, its lock held by the caller; %NULL gives a critical
 *   warning, stores nothing and frees the three strings
 * @uri: (transfer full) (nullable): the new `uri`, or %NULL; taken
 * @base_uri: (transfer full) (nullable): the new `base_uri`, or %NULL; taken
 * @name: (transfer full) (nullable): the new `name`, or %NULL; taken
 *
 * Stores the three URIs without copying: for a caller that already holds
 * the playlist's lock.  A stored string that is not the very one given is
 * freed.
 */
TAV_API void tav_m3u8_take_uri (TavM3U8 * self, gchar * uri, gchar * base_uri, gchar * name);
/**
 * tav_m3u8_get_uri:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 *
 * The playlist's URI, copied under its lock.
 *
 * Returns: (transfer full) (nullable): a copy of `uri` (%NULL when unset);
 *   free it with g_free()
 */
TAV_API gchar *tav_m3u8_get_uri (TavM3U8 * m3u8);

/**
 * tav_m3u8_update:
 * @self: the playlist; %NULL gives a critical warning and %FALSE
 * @data: (transfer full): the NUL-terminated text, g_malloc()ed; taken in
 *   every case (kept as `last_data` or freed), except when a precondition
 *   fails; %NULL gives a critical warning and %FALSE
 *
 * Reads a media playlist text into the playlist: the first load, or a
 * refresh of a live playlist.  Holds the playlist's lock for its whole run.
 *
 * The text replaces the segment list; relative URIs resolve against
 * `base_uri`, else `uri`, and segments whose URI does not resolve are
 * dropped.  A refresh is numbered against the previous list (by
 * EXT-X-MEDIA-SEQUENCE, or by matching URIs without it), the timeline runs
 * on (`first_file_start`, `last_file_end`, `highest_sequence`), and the
 * reader finds its place again by sequence number.  The first load puts the
 * reader on the first segment (on demand) or up to three segments before the
 * last (live).  A text equal to the previous one changes nothing.
 *
 * Refused, each with a log line on `hls_debug` under `tav_m3u8_update`: a
 * text that does not start with "#EXTM3U" (warning), a master playlist
 * (warning), a text without segments (error) unless it has parts (a live
 * text whose first segment is still being made, accepted with no timeline
 * and no starting segment yet), non-increasing sequence numbers (error), and
 * a refresh whose numbering does not continue the previous list (errors of
 * `check_media_seqnums`).  The header refusals change nothing; the later
 * ones leave the new list in place.  A text that breaks a rule of its
 * variables (EXT-X-DEFINE: a reference to a name not defined before it, a
 * name defined twice, an IMPORT or QUERYPARAM that finds no value) is
 * refused with an error naming the variable and leaves the playlist exactly
 * as it was, as the amplification limit does.  Lines that cannot be read
 * are logged (warnings and lower) and skipped.
 *
 * A delta update (a text with EXT-X-SKIP:SKIPPED-SEGMENTS=N) is merged
 * while it is read: the N segments it skips, numbered from its
 * EXT-X-MEDIA-SEQUENCE on, are taken from the previous list as the same
 * records (a reference each), with their keys, sections, discontinuities
 * and program date-times, and the segments of the text follow them as the
 * whole text would have built them; the previous date ranges stay unless
 * the text lists them in RECENTLY-REMOVED-DATERANGES or gives them anew (a
 * range given anew takes the attributes it lacks from the stored one).
 * When the previous list lacks a skipped number (a first load, a copy too
 * old), the text is refused with an error naming the first missing number
 * and the playlist is left exactly as it was, so that the caller can ask
 * for the whole playlist.
 *
 * Returns: %TRUE when the text was accepted (or was the same as the previous
 *   one), %FALSE when it was refused
 */
TAV_API gboolean tav_m3u8_update (TavM3U8 * self, gchar * data);

/**
 * tav_m3u8_get_next_fragment:
 * @m3u8: the playlist; %NULL gives a critical warning and %NULL
 * @forward: %TRUE towards higher sequence numbers
 * @timestamp: (out) (optional): where to write the stream time at which the
 *   segment starts, or %NULL
 * @program_date_time: (out) (optional) (transfer full) (nullable): where to
 *   write a new reference to the segment's date-time (%NULL when it has none;
 *   drop it with tav_date_time_unref()), or %NULL
 * @discontinuous: (out) (optional): where to write whether the segment
 *   follows a discontinuity or a jump in sequence numbers, or %NULL
 *
 * The reader's current segment, without moving; holds the playlist's lock.
 * When the reader has no segment node (after a refresh, or past the end),
 * the segment is found again by sequence number: the first at or after it
 * forward, the last at or before it backward.  Adopts the segment's
 * sequence number and duration.  When no segment comes back, the
 * out-parameters are left untouched.
 *
 * Returns: (transfer full) (nullable): the segment with a reference for the
 *   caller (drop it with tav_m3u8_media_file_unref()), or %NULL when no
 *   position was chosen or no segment is there
 */
TAV_API TavM3U8MediaFile *tav_m3u8_get_next_fragment (TavM3U8 * m3u8, gboolean forward,
    TavClockTime * timestamp, TavDateTime ** program_date_time, gboolean * discontinuous);
/**
 * tav_m3u8_has_next_fragment:
 * @m3u8: the playlist; %NULL gives a critical warning and %FALSE
 * @forward: %TRUE towards higher sequence numbers
 *
 * Whether the segment tav_m3u8_get_next_fragment() would hand out has a
 * neighbour in the direction of travel; holds the playlist's lock and
 * changes nothing.
 *
 * Returns: %TRUE when there is a next (or previous) listed segment
 */
TAV_API gboolean tav_m3u8_has_next_fragment (TavM3U8 * m3u8, gboolean forward);
/**
 * tav_m3u8_advance_fragment:
 * @m3u8: the playlist; %NULL gives a critical warning
 * @forward: %TRUE towards higher sequence numbers
 *
 * Moves the reader one segment on and keeps its stream time in step; holds
 * the playlist's lock.  After a refresh the reader finds its segment again
 * by sequence number, or the one after it; when neither is listed it logs
 * the warning "Can't find next fragment", and a live playlist resynchronises
 * three segments before its end (warning "Resyncing live playlist").  Past
 * the last segment the reader waits at the next sequence number, which a
 * refresh may bring.
 */
TAV_API void tav_m3u8_advance_fragment (TavM3U8 * m3u8, gboolean forward);

/**
 * tav_m3u8_get_duration:
 * @m3u8: the playlist; %NULL gives a critical warning and
 *   %TAV_CLOCK_TIME_NONE
 *
 * The total duration of an on-demand playlist; holds the playlist's lock
 * and may fill in the cached `duration`.
 *
 * Returns: the sum of the segments' durations, or %TAV_CLOCK_TIME_NONE for a
 *   live playlist or one without segments
 */
TAV_API TavClockTime tav_m3u8_get_duration (TavM3U8 * m3u8);
/**
 * tav_m3u8_get_target_duration:
 * @m3u8: the playlist; %NULL gives a critical warning and
 *   %TAV_CLOCK_TIME_NONE
 *
 * EXT-X-TARGETDURATION; holds the playlist's lock.
 *
 * Returns: the target duration, 0 when the text gave none
 */
TAV_API TavClockTime tav_m3u8_get_target_duration (TavM3U8 * m3u8);
/**
 * tav_m3u8_is_live:
 * @m3u8: the playlist; %NULL gives a critical warning and %FALSE
 *
 * Whether the playlist is live; holds the playlist's lock.
 *
 * Returns: %TRUE until EXT-X-ENDLIST has been seen (also before the first
 *   load)
 */
TAV_API gboolean tav_m3u8_is_live (TavM3U8 * m3u8);
/**
 * tav_m3u8_get_seek_range:
 * @m3u8: the playlist; %NULL gives a critical warning and %FALSE
 * @start: (out): where to write the start, in nanoseconds; not %NULL (%NULL
 *   gives a critical warning and %FALSE)
 * @stop: (out): where to write the end, in nanoseconds; not %NULL (%NULL
 *   gives a critical warning and %FALSE)
 *
 * The stretch of stream time that can be sought to: from `first_file_start`
 * over the listed segments, without the last three of a live playlist.
 * Holds the playlist's lock.
 *
 * Returns: %TRUE when there is a range (written to @start and @stop);
 *   %FALSE, with nothing written, for an empty playlist, a live one of at
 *   most three segments, or segments of no duration
 */
TAV_API gboolean tav_m3u8_get_seek_range (TavM3U8 * m3u8, gint64 * start, gint64 * stop);

/* ---- Segments and initialisation sections ------------------------------- */

/**
 * tav_m3u8_media_file_new:
 * @uri: (transfer full) (nullable): its URI, or %NULL; taken
 * @title: (transfer full) (nullable): its title, or %NULL; taken
 * @duration: its duration
 * @sequence: its media sequence number
 * @discontinuity: whether a discontinuity precedes it
 *
 * Makes a segment; the other fields stay zero or %NULL until set.
 *
 * Returns: (transfer full): the segment holding one reference; never %NULL
 */
TAV_API TavM3U8MediaFile *tav_m3u8_media_file_new (gchar * uri, gchar * title,
    TavClockTime duration, guint sequence, gboolean discontinuity);
/**
 * tav_m3u8_media_file_ref:
 * @mfile: a live segment; %NULL or a dead one is a fatal error that ends
 *   the process
 *
 * Adds a reference, atomically.
 *
 * Returns: (transfer full): @mfile
 */
TAV_API TavM3U8MediaFile *tav_m3u8_media_file_ref (TavM3U8MediaFile * mfile);
/**
 * tav_m3u8_media_file_unref:
 * @self: a live segment; %NULL or a dead one gives a critical warning and
 *   changes nothing
 *
 * Drops a reference, atomically; the last one frees the strings, the
 * references on the initialisation section and the date-time, and the record.
 */
TAV_API void tav_m3u8_media_file_unref (TavM3U8MediaFile * self);

/**
 * tav_m3u8_init_file_new:
 * @uri: (transfer full): its URI; taken
 *
 * Makes an initialisation section, zero-filled like every record: offset 0
 * and size 0 until the parser (or the caller) sets them.
 *
 * Returns: (transfer full): the section holding one reference; never %NULL
 */
TAV_API TavM3U8InitFile *tav_m3u8_init_file_new (gchar * uri);
/**
 * tav_m3u8_init_file_ref:
 * @ifile: a live section; %NULL or a dead one is a fatal error that ends
 *   the process
 *
 * Adds a reference, atomically.
 *
 * Returns: (transfer full): @ifile
 */
TAV_API TavM3U8InitFile *tav_m3u8_init_file_ref (TavM3U8InitFile * ifile);
/**
 * tav_m3u8_init_file_unref:
 * @self: (nullable): a section, or %NULL (ignored); a dead one gives a
 *   critical warning
 *
 * Drops a reference, atomically; the last one frees the URI and the record.
 */
TAV_API void tav_m3u8_init_file_unref (TavM3U8InitFile * self);

/**
 * tav_m3u8_unquote:
 * @text: the text; %NULL gives a critical warning and %NULL
 *
 * Removes quotation marks: the text between the first two quotation marks,
 * or the whole text when it holds none.  A text with one quotation mark
 * gives what follows it, with the warning "Broken quoted string [%s] - can't
 * find end quote" on `hls_debug`.
 *
 * Returns: (transfer full): a new string; free it with g_free()
 */
TAV_API gchar *tav_m3u8_unquote (const gchar * text);

/* g_autoptr() for C users: each record's unref. */
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8, tav_m3u8_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8MediaFile, tav_m3u8_media_file_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8InitFile, tav_m3u8_init_file_unref)

G_END_DECLS

#endif /* TAVHLS_MEDIA_PLAYLIST_H */
