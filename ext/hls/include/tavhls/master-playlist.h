/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Renditions, variant streams and master playlists: reading them and
 * choosing a variant.
 *
 * Part of the public API that m3u8.h gathers; it may be included on its own.
 */
#ifndef TAVHLS_MASTER_PLAYLIST_H
#define TAVHLS_MASTER_PLAYLIST_H

#include <glib.h>
#include "tav/core.h"
#include "records.h"

G_BEGIN_DECLS

/* ---- Renditions, variants, master playlists ------------------------------ */

/**
 * tav_hls_media_type_get_name:
 * @mtype: a type
 *
 * The name of a rendition type.
 *
 * Returns: (transfer none): "audio", "video", "subtitle", "closed-captions",
 *   or "invalid" for any other value; a static string
 */
TAV_API const gchar *tav_hls_media_type_get_name (TavHLSMediaType mtype);

/**
 * tav_hls_media_new:
 *
 * Makes a rendition of type %TAV_HLS_MEDIA_TYPE_INVALID, without strings,
 * with an empty media playlist of its own.
 *
 * Returns: (transfer full): the rendition holding one reference; never %NULL
 */
TAV_API TavHLSMedia *tav_hls_media_new (void);
/**
 * tav_hls_media_ref:
 * @media: a live rendition; %NULL or a dead one is a fatal error that ends
 *   the process
 *
 * Adds a reference, atomically.
 *
 * Returns: (transfer full): @media
 */
TAV_API TavHLSMedia *tav_hls_media_ref (TavHLSMedia * media);
/**
 * tav_hls_media_unref:
 * @media: a live rendition; %NULL or a dead one is a fatal error that ends
 *   the process
 *
 * Drops a reference, atomically; the last one frees the rendition's
 * playlist, strings and record.
 */
TAV_API void tav_hls_media_unref (TavHLSMedia * media);
/**
 * tav_m3u8_parse_media: (skip)
 * @desc: the text after "#EXT-X-MEDIA:"; written into (cut in place),
 *   neither kept nor freed
 * @base_uri: (nullable): the master playlist's URI, which resolves the URI
 *   attribute, or %NULL; borrowed
 *
 * Reads the attributes of one EXT-X-MEDIA line (TYPE, GROUP-ID, NAME,
 * LANGUAGE, URI, DEFAULT, AUTOSELECT, FORCED; others are logged at the fixme
 * level, and the newer ASSOC-LANGUAGE, INSTREAM-ID, CHARACTERISTICS,
 * CHANNELS, STABLE-RENDITION-ID, BIT-DEPTH and SAMPLE-RATE are read into
 * their fields besides, with a warning for a value of the wrong form).
 * Refused with the warning "EXT-X-MEDIA description is missing
 * required attributes" without a valid TYPE, GROUP-ID or NAME; skipped (debug
 * level) without a URI (the master playlist parser keeps such a rendition
 * of a valid TYPE, GROUP-ID and NAME aside, in `renditions_without_uri`);
 * closed captions are never accepted (the master playlist parser keeps them
 * aside, in `closed_captions`).  Logs under
 * `tav_m3u8_parse_media` on `hls_debug`.
 *
 * Not available to bindings: @desc must be a buffer the call may write
 * into, which introspection cannot express.
 *
 * Returns: (transfer full) (nullable): a new rendition holding one
 *   reference, or %NULL when the line is skipped
 */
TAV_API TavHLSMedia *tav_m3u8_parse_media (gchar * desc, const gchar * base_uri);

/**
 * tav_hls_variant_stream_new:
 *
 * Makes a variant without strings, with an empty media playlist of its own.
 *
 * Returns: (transfer full): the variant holding one reference; never %NULL
 */
TAV_API TavHLSVariantStream *tav_hls_variant_stream_new (void);
/**
 * tav_hls_variant_stream_ref:
 * @stream: a live variant
 *
 * Adds a reference, atomically; tests nothing.
 *
 * Returns: (transfer full): @stream
 */
TAV_API TavHLSVariantStream *tav_hls_variant_stream_ref (TavHLSVariantStream * stream);
/**
 * tav_hls_variant_stream_unref:
 * @stream: a live variant
 *
 * Drops a reference, atomically, testing nothing; the last one frees the
 * strings, the media playlist, the group ids, the references on the
 * renditions and the record.
 */
TAV_API void tav_hls_variant_stream_unref (TavHLSVariantStream * stream);
/**
 * tav_hls_variant_stream_compare_by_bitrate: (skip)
 * @a: a #TavHLSVariantStream
 * @b: another
 *
 * Orders variants by bandwidth, then by name; a #GCompareFunc for
 * g_list_sort().  Not available to bindings: it takes untyped pointers.
 *
 * Returns: negative when @a has the lower bandwidth or, at equal bandwidths,
 *   the lower name (a %NULL name first); 0 when both are equal; positive
 *   otherwise
 */
TAV_API gint tav_hls_variant_stream_compare_by_bitrate (gconstpointer a, gconstpointer b);
/**
 * tav_hls_variant_stream_is_live:
 * @variant: the variant; %NULL gives a critical warning and %FALSE
 *
 * Whether the variant's media playlist is live; takes that playlist's lock.
 *
 * Returns: %TRUE while the media playlist has no EXT-X-ENDLIST
 */
TAV_API gboolean tav_hls_variant_stream_is_live (TavHLSVariantStream * variant);
/**
 * tav_hls_variant_find_matching_media:
 * @stream: a live variant
 * @media: a rendition of a valid type, with a name
 *
 * Finds the rendition of a variant with the same type and name as another
 * rendition (from another master playlist, say).
 *
 * Returns: (transfer none) (nullable): the rendition, borrowed from
 *   @stream, or %NULL when none matches
 */
TAV_API TavHLSMedia *tav_hls_variant_find_matching_media (TavHLSVariantStream * stream,
    TavHLSMedia * media);

/**
 * tav_hls_master_playlist_new:
 *
 * Makes an empty master playlist.
 *
 * Returns: (transfer full): the master playlist holding one reference;
 *   never %NULL
 */
TAV_API TavHLSMasterPlaylist *tav_hls_master_playlist_new (void);
/**
 * tav_hls_master_playlist_new_from_data:
 * @data: (transfer full) (nullable): the NUL-terminated text, g_malloc()ed;
 *   taken in every case and written into, so the caller must not use it
 *   afterwards; %NULL is refused
 * @base_uri: (nullable): the URI the text was fetched from, which resolves
 *   relative URIs, or %NULL (then only absolute URIs resolve); copied
 *
 * Reads the first text of a stream, whichever kind it is.
 *
 * A media playlist (a text with an "#EXTINF:" line, or one without
 * "#EXT-X-STREAM-INF:" lines that has an "#EXT-X-PART:" line) becomes a
 * simple master playlist (`is_simple`) of one variant, whose `m3u8` has
 * parsed it with tav_m3u8_update() and has @base_uri as its URI.  A master playlist gives
 * its variants (sorted by bandwidth), its I-frame variants and its
 * renditions, attached to the variants that name their groups; each variant's
 * `m3u8` has only its URI until the program fetches its text and calls
 * tav_m3u8_update().  Variants, renditions and segments whose URI does not
 * resolve are dropped.  A later variant tag that names the URI of a listed
 * variant is kept in that variant's `alternates`, sharing its `m3u8`.  The
 * master's variables (EXT-X-DEFINE) expand the references of its URI lines
 * and quoted values, and are handed to every listed media playlist's
 * `master_variables`, which its text may IMPORT.
 *
 * Refused, with a warning on `hls_debug` under
 * `tav_hls_master_playlist_new_from_data`: a %NULL text or one that does not
 * start with "#EXTM3U", a media playlist that tav_m3u8_update() refuses
 * (its own reasons come first), and a master playlist without any variant.
 * Refused with an error naming the variable: a master playlist that breaks
 * a variable rule (a reference to a name not defined before it, a name
 * defined twice, IMPORT, a QUERYPARAM its URI does not give).
 *
 * Returns: (transfer full) (nullable): a new master playlist holding one
 *   reference, or %NULL when refused
 */
TAV_API TavHLSMasterPlaylist *tav_hls_master_playlist_new_from_data (gchar * data,
    const gchar * base_uri);
/**
 * tav_hls_master_playlist_ref:
 * @master: a live master playlist; %NULL or a dead one is a fatal error that
 *   ends the process
 *
 * Adds a reference, atomically; takes no lock (a master playlist does not
 * change once loaded).
 *
 * Returns: (transfer full): @master
 */
TAV_API TavHLSMasterPlaylist *tav_hls_master_playlist_ref (TavHLSMasterPlaylist * master);
/**
 * tav_hls_master_playlist_unref:
 * @master: a live master playlist
 *
 * Drops a reference, atomically, testing nothing; the last one frees the
 * whole tree.  Whoever receives a master playlist, or takes a reference with
 * tav_hls_master_playlist_ref(), drops it once.
 */
TAV_API void tav_hls_master_playlist_unref (TavHLSMasterPlaylist * master);
/**
 * tav_hls_master_playlist_get_variant_for_bitrate:
 * @master: a live master playlist
 * @current_variant: (nullable): the variant played now, or %NULL
 * @bitrate: bits per second
 *
 * Chooses a variant for a bitrate: the highest variant whose bandwidth is at
 * or below @bitrate, else the lowest, among the I-frame variants when
 * @current_variant is one and among the others otherwise.
 *
 * Returns: (transfer none) (nullable): the variant, borrowed from @master;
 *   @current_variant (which may be %NULL) when the list to choose from is
 *   empty
 */
TAV_API TavHLSVariantStream *tav_hls_master_playlist_get_variant_for_bitrate (TavHLSMasterPlaylist *
    master, TavHLSVariantStream * current_variant, guint bitrate);
/**
 * tav_hls_master_playlist_get_matching_variant:
 * @master: a live master playlist
 * @current_variant: a live variant; not %NULL
 *
 * Finds the variant with the same URI as a variant of another master
 * playlist (a reloaded one, say), among the I-frame variants when
 * @current_variant is one.
 *
 * Returns: (transfer none) (nullable): the first variant with that URI,
 *   borrowed from @master, or %NULL
 */
TAV_API TavHLSVariantStream *tav_hls_master_playlist_get_matching_variant (TavHLSMasterPlaylist *
    master, TavHLSVariantStream * current_variant);

/* g_autoptr() for C users: each record's unref. */
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSMedia, tav_hls_media_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSVariantStream, tav_hls_variant_stream_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSMasterPlaylist, tav_hls_master_playlist_unref)

G_END_DECLS

#endif /* TAVHLS_MASTER_PLAYLIST_H */
