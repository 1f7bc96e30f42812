/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * loading.h: loading and refreshing playlists with a #GError and parse
 * flags, and writing them with a #GError.
 *
 * Part of the public API that m3u8.h gathers; it may be included on its own.
 * Its comments are in the gtk-doc / GObject-Introspection format.
 */
#ifndef TAVHLS_LOADING_H
#define TAVHLS_LOADING_H

#include <glib.h>
#include "tav/core.h"
#include "records.h"

G_BEGIN_DECLS

/**
 * TavHLSParseFlags:
 * @TAV_HLS_PARSE_NONE: read as tav_hls_master_playlist_new_from_data() and
 *   tav_m3u8_update() read: the protocol's rules as the library always
 *   applied them.
 * @TAV_HLS_PARSE_LENIENT: also accept what players accept, each with a
 *   warning log line on #hls_debug: a UTF-8 byte-order mark, whitespace,
 *   blank lines, carriage returns and comment lines (`#` but not `#EXT`)
 *   before `#EXTM3U`; lone carriage returns as line ends; a decimal
 *   EXT-X-TARGETDURATION, rounded up to whole seconds (the target duration
 *   is an upper bound of the segment durations: rounding up keeps every
 *   segment the decimal allowed within it, and a player that waits for it
 *   waits a little longer rather than asking too early); spaces and tabs
 *   around URI lines; segments of EXTINF:0, which are otherwise dropped;
 *   a delta update (EXT-X-SKIP) as the first text of a playlist, read as
 *   the segments it lists under their numbers (a later one that the list
 *   before cannot complete is refused as without the flag, so that the
 *   whole playlist is asked for). The text the model keeps as `last_data`
 *   is then the text from `#EXTM3U` on, with lone carriage returns made
 *   line feeds.
 * @TAV_HLS_PARSE_KEEP_RELATIVE_URIS: when the text has no absolute base
 *   URI (@base_uri %NULL, or a playlist whose own URI is relative), keep
 *   relative URIs (segments, keys, sections, parts, preload hints,
 *   rendition reports, variants, I-frame variants, renditions, session
 *   data, content steering) as written instead of dropping what they
 *   belong to. The model's `base_uri` and `uri` stay as given (%NULL for a
 *   text loaded without a base URI); a variant's `uri`, and the `uri` of
 *   its media playlist, is its URI line as written, against which the
 *   media playlist's own relative URIs are again kept as written (not
 *   joined). With an absolute base URI the flag changes nothing.
 *
 * How strictly a text is read. No flag reads exactly as the entry points
 * without flags do.
 */
typedef enum /*< flags >*/ {
  TAV_HLS_PARSE_NONE = 0,
  TAV_HLS_PARSE_LENIENT = 1 << 0,
  TAV_HLS_PARSE_KEEP_RELATIVE_URIS = 1 << 1
} TavHLSParseFlags;

/**
 * TAV_HLS_ERROR:
 *
 * The error domain of the playlist loaders, refreshes and writers; the
 * codes are those of #TavHLSError.
 */
#define TAV_HLS_ERROR (tav_hls_error_quark ())

/**
 * TavHLSError:
 * @TAV_HLS_ERROR_FAILED: any other refusal.
 * @TAV_HLS_ERROR_EMPTY: the text has no bytes, or nothing but whitespace.
 * @TAV_HLS_ERROR_NUL: the text has a NUL byte inside it (a text is read
 *   whole or not at all).
 * @TAV_HLS_ERROR_NOT_A_PLAYLIST: the text does not start with `#EXTM3U`
 *   (with #TAV_HLS_PARSE_LENIENT: after what that flag skips).
 * @TAV_HLS_ERROR_AMPLIFICATION: refused by the amplification limit (see
 *   tav_hls_set_amplification_limit()), or variables that would expand past
 *   the expansion limit; the writer's too, for a text that would pass it.
 * @TAV_HLS_ERROR_VARIABLE: a rule of the variables (EXT-X-DEFINE) broken:
 *   a reference to a variable not defined, a definition repeated, an
 *   IMPORT the master playlist does not give, ...; the message names the
 *   variable.
 * @TAV_HLS_ERROR_DELTA: a delta update (EXT-X-SKIP) that cannot be merged:
 *   the list before lacks a skipped segment, or the skip cannot be read.
 *   Ask for the whole playlist.
 * @TAV_HLS_ERROR_CONTINUITY: a refresh whose media sequence does not
 *   continue the list before it (numbers going back, or a number with
 *   another URI than before).
 * @TAV_HLS_ERROR_NO_VARIANTS: a master playlist without any variant (which
 *   is also what a text with neither variants nor segments is).
 * @TAV_HLS_ERROR_NO_SEGMENTS: a media playlist without media files.
 * @TAV_HLS_ERROR_INVALID: a required rule of the text broken: the media
 *   sequence numbers of its segments do not increase.
 * @TAV_HLS_ERROR_WRITE: the writer cannot write the model (a model that no
 *   text gives); the message is the writer's reason.
 * @TAV_HLS_ERROR_NOT_MEDIA_PLAYLIST: a refresh of a media playlist was
 *   handed a master playlist.
 *
 * Why a text was refused. The message of the #GError is the reason the
 * library logs for that refusal on #hls_debug, word for word, whatever the
 * log level: the first reason that decided it.
 */
typedef enum {
  TAV_HLS_ERROR_FAILED,
  TAV_HLS_ERROR_EMPTY,
  TAV_HLS_ERROR_NUL,
  TAV_HLS_ERROR_NOT_A_PLAYLIST,
  TAV_HLS_ERROR_AMPLIFICATION,
  TAV_HLS_ERROR_VARIABLE,
  TAV_HLS_ERROR_DELTA,
  TAV_HLS_ERROR_CONTINUITY,
  TAV_HLS_ERROR_NO_VARIANTS,
  TAV_HLS_ERROR_NO_SEGMENTS,
  TAV_HLS_ERROR_INVALID,
  TAV_HLS_ERROR_WRITE,
  TAV_HLS_ERROR_NOT_MEDIA_PLAYLIST
} TavHLSError;

/**
 * tav_hls_error_quark:
 *
 * The quark of #TAV_HLS_ERROR.
 *
 * Returns: the error domain of the library
 */
TAV_API GQuark tav_hls_error_quark (void);

/**
 * tav_hls_master_playlist_load:
 * @text: (transfer none): the playlist's bytes; its length is the text's
 *   length. Copied: the caller keeps its reference
 * @base_uri: (nullable): the URI the text was fetched from, which resolves
 *   the relative URIs in it; %NULL: only absolute URIs resolve (see
 *   #TAV_HLS_PARSE_KEEP_RELATIVE_URIS)
 * @flags: how strictly to read
 * @error: return location for a #GError, or %NULL
 *
 * Reads the first text of a playlist, as
 * tav_hls_master_playlist_new_from_data() does: a master playlist, or a
 * media playlist as a simple master playlist of one variant. The log lines
 * are the same as that function's for the same text; a flag adds a warning
 * line for each relaxation it applies.
 *
 * Returns: (transfer full) (nullable): a new master playlist, or %NULL with
 *   @error set
 */
TAV_API TavHLSMasterPlaylist *tav_hls_master_playlist_load (GBytes * text,
    const gchar * base_uri, TavHLSParseFlags flags, GError ** error);

/**
 * tav_m3u8_refresh:
 * @m3u8: a media playlist
 * @text: (transfer none): the playlist's new bytes; copied
 * @flags: how strictly to read
 * @error: return location for a #GError, or %NULL
 *
 * Reads a new text of the media playlist, as tav_m3u8_update() does: the
 * same log lines, the same model for an accepted text. A refused text
 * leaves the playlist exactly as it was (its segments, numbers, fields and
 * the reader's place), also for the checks of the whole list
 * (#TAV_HLS_ERROR_CONTINUITY, #TAV_HLS_ERROR_NO_SEGMENTS,
 * #TAV_HLS_ERROR_INVALID), which tav_m3u8_update() makes once it has taken
 * the text, keeping the list it refuses; this function makes them before.
 * (One refusal is still made after the text is taken, as
 * tav_m3u8_update() makes it: a list without EXT-X-MEDIA-SEQUENCE whose
 * numbers stop increasing once it is numbered by the URIs of the list
 * before it.)
 *
 * Returns: %TRUE when the text was accepted (or is the text before it
 *   again), %FALSE with @error set otherwise
 */
TAV_API gboolean tav_m3u8_refresh (TavM3U8 * m3u8, GBytes * text, TavHLSParseFlags flags,
    GError ** error);

/**
 * tav_m3u8_write_bytes:
 * @m3u8: a media playlist
 * @relative_to: (nullable): the URI the text will be served from, as for
 *   tav_m3u8_write()
 * @error: return location for a #GError, or %NULL
 *
 * Writes the playlist as tav_m3u8_write() does.
 *
 * Returns: (transfer full) (nullable): the text (without a NUL at its end),
 *   or %NULL with @error set (#TAV_HLS_ERROR_WRITE, or
 *   #TAV_HLS_ERROR_AMPLIFICATION for a text past the limit)
 */
TAV_API GBytes *tav_m3u8_write_bytes (TavM3U8 * m3u8, const gchar * relative_to,
    GError ** error);

/**
 * tav_hls_master_playlist_write_bytes:
 * @master: a master playlist
 * @relative_to: (nullable): the URI the text will be served from, as for
 *   tav_hls_master_playlist_write()
 * @error: return location for a #GError, or %NULL
 *
 * Writes the master playlist as tav_hls_master_playlist_write() does.
 *
 * Returns: (transfer full) (nullable): the text (without a NUL at its end),
 *   or %NULL with @error set
 */
TAV_API GBytes *tav_hls_master_playlist_write_bytes (TavHLSMasterPlaylist * master,
    const gchar * relative_to, GError ** error);

G_END_DECLS

#endif /* TAVHLS_LOADING_H */
