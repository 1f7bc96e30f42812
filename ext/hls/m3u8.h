/* SPDX-License-Identifier: LGPL-2.1-or-later */
/**
 * @file m3u8.h
 * @brief tavhls: the HLS playlist model, its parsers and its queries.
 *
 * Plain records with public fields and free functions acting on them.
 * Media playlists (#TavM3U8) are refreshed and navigated under their own
 * lock; every other record is filled before it is handed out and only read
 * afterwards.  All times are nanoseconds (#TavClockTime).
 *
 * The parsers read texts that come from outside: any bytes are survived, a
 * refused text gives NULL or FALSE, and the reason is logged on the category
 * #hls_debug (create it with tav_hls_debug_init(), receive its lines with
 * tav_debug_add_log_function()).
 *
 * `g_autoptr()` works with each record type (TavM3U8, TavM3U8MediaFile,
 * TavM3U8InitFile, TavHLSMedia, TavHLSVariantStream, TavHLSMasterPlaylist)
 * and drops its reference with the record's unref function.
 *
 * Declarations added to this header follow the conventions written at the
 * top of tav/core.h: #TAV_API in front of every function and variable, and a
 * comment block on every declaration, field and enumerator.
 */
#ifndef TAVHLS_M3U8_H
#define TAVHLS_M3U8_H

#include <glib.h>
#include "tav/core.h"
#include "tavhls-version.h"

G_BEGIN_DECLS

/* ---- The library --------------------------------------------------------- */

/**
 * The log category of the parser: NULL until a program creates it, and the
 * parser writes nothing while it is NULL.  Create it with
 * tav_hls_debug_init(), or store a category of your own making before any
 * thread parses.  Lines are written only up to #_tav_debug_min.
 */
TAV_API extern TavDebugCategory *hls_debug;

/**
 * Creates the parser's log category, named "tavhls", unless #hls_debug is
 * already set.  Thread-safe: concurrent first calls create one category.
 * Call it before other threads parse, since the parser reads #hls_debug
 * without a lock.
 *
 * @return #hls_debug, never NULL; owned by the log layer
 */
TAV_API TavDebugCategory *tav_hls_debug_init (void);

/**
 * The version of the library that runs, which may be newer than the
 * headers' (#TAVHLS_MAJOR_VERSION and the others).
 *
 * @param major where to write the major version, or NULL
 * @param minor where to write the minor version, or NULL
 * @param micro where to write the micro version, or NULL
 */
TAV_API void tav_hls_get_version (guint * major, guint * minor, guint * micro);
/**
 * The version of the library that runs, as text.
 *
 * @return "MAJOR.MINOR.MICRO", a static string
 */
TAV_API const gchar *tav_hls_get_version_string (void);

/** One media playlist; see struct _TavM3U8. */
typedef struct _TavM3U8 TavM3U8;
/** One media segment; see struct _TavM3U8MediaFile. */
typedef struct _TavM3U8MediaFile TavM3U8MediaFile;
/** One initialisation section; see struct _TavM3U8InitFile. */
typedef struct _TavM3U8InitFile TavM3U8InitFile;
/** One rendition; see struct _TavHLSMedia. */
typedef struct _TavHLSMedia TavHLSMedia;
/** One variant stream; see struct _TavHLSVariantStream. */
typedef struct _TavHLSVariantStream TavHLSVariantStream;
/** One master playlist; see struct _TavHLSMasterPlaylist. */
typedef struct _TavHLSMasterPlaylist TavHLSMasterPlaylist;

/**
 * One media playlist: its segments, the reader's place in them and the
 * timeline across refreshes.  Made by tav_m3u8_new() or with a variant or
 * rendition; filled by tav_m3u8_update().  Every field is guarded by
 * `lock`, which each tav_m3u8_ operation takes for its
 * whole run; a program that reads fields while another thread refreshes the
 * playlist takes it too.
 */
struct _TavM3U8
{
  gchar *uri;                   /**< where it was fetched from; NULL until set; owned */
  gchar *base_uri;              /**< resolves relative URIs instead of uri when set; owned */
  gchar *name;                  /**< display name for log lines; owned */

  gboolean endlist;             /**< EXT-X-ENDLIST seen: on demand; never cleared */
  gint version;                 /**< EXT-X-VERSION, 0 when absent */
  TavClockTime target_duration; /**< EXT-X-TARGETDURATION, 0 when absent */
  gboolean allow_cache;         /**< EXT-X-ALLOW-CACHE: TRUE when absent or YES (each update) */

  GList *files;                 /**< TavM3U8MediaFile, playlist order, one ref each */
  GList *current_file;          /**< node of files for the reader, or NULL; owns nothing */
  TavClockTime current_file_duration; /**< duration handed out last, or NONE */
  gint64 sequence;              /**< sequence number of the reader's segment; -1 none */
  TavClockTime sequence_position;     /**< stream time at which it starts */
  gint64 highest_sequence;      /**< highest number accepted into the timeline; -1 none */
  TavClockTime first_file_start;      /**< stream time of the first listed segment (live) */
  TavClockTime last_file_end;   /**< stream time of the end of the last listed segment */
  TavClockTime duration;        /**< sum of the listed durations, or NONE */
  gint discontinuity_sequence;  /**< EXT-X-DISCONTINUITY-SEQUENCE, counted on */

  gchar *last_data;             /**< text of the last update that passed the header tests; owned */

  GMutex lock;                  /**< guards every field above; not recursive */
  gint ref_count;               /**< references; starts at 1, changed atomically */
};

/**
 * One media segment (an EXTINF line and its URI line, with the tags before
 * them).  Built by the parser and only read afterwards; navigation hands
 * segments out with a reference of their own, valid after a refresh.
 */
struct _TavM3U8MediaFile
{
  gchar *title;                 /**< EXTINF title, or NULL; owned */
  TavClockTime duration;        /**< EXTINF duration */
  gchar *uri;                   /**< absolute URI; owned */
  gint64 sequence;              /**< media sequence number */
  gboolean discontinuity;       /**< EXT-X-DISCONTINUITY precedes it */
  gchar *key;                   /**< EXT-X-KEY URI (absolute), NULL when clear; owned */
  guint8 iv[16];                /**< IV for key; all zero without key */
  gint64 offset;                /**< EXT-X-BYTERANGE offset, 0 without range */
  gint64 size;                  /**< EXT-X-BYTERANGE length; -1: to the end */
  TavDateTime *program_date_time; /**< EXT-X-PROGRAM-DATE-TIME, or NULL; one ref */
  gint ref_count;               /**< references; starts at 1, changed atomically */
  TavM3U8InitFile *init_file;   /**< EXT-X-MAP section that applies, or NULL; one ref */
};

/** One initialisation section (EXT-X-MAP), shared by the segments after it. */
struct _TavM3U8InitFile
{
  gchar *uri;                   /**< absolute URI; owned */
  gint64 offset;                /**< BYTERANGE offset, 0 without range */
  gint64 size;                  /**< BYTERANGE length; -1: to the end */
  guint ref_count;              /**< one per segment using it once parsed */
};

/** The TYPE of a rendition; the valid values index the per-type arrays. */
typedef enum {
  TAV_HLS_MEDIA_TYPE_INVALID = -1,      /**< TYPE absent or not one below */
  TAV_HLS_MEDIA_TYPE_AUDIO,             /**< TYPE=AUDIO */
  TAV_HLS_MEDIA_TYPE_VIDEO,             /**< TYPE=VIDEO */
  TAV_HLS_MEDIA_TYPE_SUBTITLES,         /**< TYPE=SUBTITLES */
  TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS,   /**< TYPE=CLOSED-CAPTIONS (never accepted) */
  TAV_HLS_N_MEDIA_TYPES                 /**< length of the per-type arrays */
} TavHLSMediaType;

/**
 * One rendition (EXT-X-MEDIA).  A rendition may be listed by several
 * variants, each holding a reference.
 */
struct _TavHLSMedia
{
  TavHLSMediaType type;         /**< TYPE */
  gchar *group_id;              /**< GROUP-ID, unquoted; owned */
  gchar *name;                  /**< NAME, unique within its group; owned */
  gchar *language;              /**< LANGUAGE, or NULL; owned */
  gchar *uri;                   /**< URI, resolved against the master playlist's; owned */
  gboolean is_default;          /**< DEFAULT=YES (any letter case) */
  gboolean autoselect;          /**< AUTOSELECT=YES */
  gboolean forced;              /**< FORCED=YES */
  TavM3U8 *playlist;            /**< the rendition's media playlist, owned; left empty */
  gint ref_count;               /**< references; changed atomically */
};

/** One variant stream (EXT-X-STREAM-INF or EXT-X-I-FRAME-STREAM-INF). */
struct _TavHLSVariantStream
{
  gchar *name;                  /**< URI line as written (I-frame: resolved URI); owned */
  gchar *uri;                   /**< resolved URI of the media playlist; owned */
  gchar *codecs;                /**< CODECS, without quotes, or NULL; owned */
  gint bandwidth;               /**< BANDWIDTH, or a non-zero AVERAGE-BANDWIDTH, bits/s */
  gint program_id;              /**< PROGRAM-ID, 0 when absent */
  gint width;                   /**< RESOLUTION width, 0 when absent */
  gint height;                  /**< RESOLUTION height, 0 when absent */
  gboolean is_iframe;           /**< from EXT-X-I-FRAME-STREAM-INF */
  gint ref_count;               /**< references; starts at 1, changed atomically */
  TavM3U8 *m3u8;                /**< the variant's media playlist, owned; URI only until updated */
  gchar *media_groups[TAV_HLS_N_MEDIA_TYPES]; /**< AUDIO, VIDEO, SUBTITLES group ids, by type; owned */
  GList *media[TAV_HLS_N_MEDIA_TYPES];        /**< their TavHLSMedia, text order, a ref each */
};

/**
 * One parsed master playlist (or a media playlist wrapped as one).  It owns
 * the whole tree: its variants, their media playlists and renditions.
 */
struct _TavHLSMasterPlaylist
{
  GList *variants;              /**< TavHLSVariantStream, lowest bandwidth first, a ref each */
  GList *iframe_variants;       /**< I-frame variants, same order, a ref each */
  TavHLSVariantStream *default_variant; /**< first variant of the text, own ref */
  gint version;                 /**< EXT-X-VERSION, 0 when absent (always 0 when simple) */
  gint ref_count;               /**< references; starts at 1 */
  gboolean is_simple;           /**< the text was a plain media playlist: one variant */
  gchar *last_data;             /**< copy of the text it was built from; owned */
};

/* ---- Media playlists ----------------------------------------------------- */

/**
 * Makes an empty media playlist: no URIs, no segments, `sequence` and
 * `highest_sequence` -1, `duration` and `current_file_duration`
 * #TAV_CLOCK_TIME_NONE.
 *
 * @return the playlist holding one reference; never NULL
 */
TAV_API TavM3U8 *tav_m3u8_new (void);
/**
 * Adds a reference, atomically; takes no lock.
 *
 * @param m3u8 a live playlist; NULL or a dead playlist is a fatal error that
 *   names the expression and ends the process
 * @return @p m3u8
 */
TAV_API TavM3U8 *tav_m3u8_ref (TavM3U8 * m3u8);
/**
 * Drops a reference, atomically; the last one frees the URIs, the reference
 * of every segment in `files`, the list, `last_data`, the lock and the
 * record.
 *
 * @param self a live playlist; NULL or a dead one gives a critical warning
 *   and changes nothing
 */
TAV_API void tav_m3u8_unref (TavM3U8 * self);
/**
 * Sets the three URIs: takes the playlist's lock and stores copies, freeing
 * the strings they replace.
 *
 * @param m3u8 the playlist; NULL gives a critical warning
 * @param uri where the playlist is fetched from, or NULL; copied
 * @param base_uri resolves relative URIs instead of @p uri when set, or NULL; copied
 * @param name a display name for log lines, or NULL; copied
 */
TAV_API void tav_m3u8_set_uri (TavM3U8 * m3u8, const gchar * uri, const gchar * base_uri,
    const gchar * name);
/**
 * Stores the three URIs without copying: for a caller that already holds
 * the playlist's lock.  A stored string that is not the very one given is
 * freed.
 *
 * @param self the playlist, its lock held by the caller; NULL gives a
 *   critical warning and stores nothing
 * @param uri the new `uri`, or NULL; taken
 * @param base_uri the new `base_uri`, or NULL; taken
 * @param name the new `name`, or NULL; taken
 */
TAV_API void tav_m3u8_take_uri (TavM3U8 * self, gchar * uri, gchar * base_uri, gchar * name);
/**
 * The playlist's URI, copied under its lock.
 *
 * @param m3u8 the playlist; NULL gives a critical warning and NULL
 * @return a copy of `uri` (NULL when unset); free it with g_free()
 */
TAV_API gchar *tav_m3u8_get_uri (TavM3U8 * m3u8);

/**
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
 * Refused, each with a log line on #hls_debug under `tav_m3u8_update`: a
 * text that does not start with "#EXTM3U" (warning), a master playlist
 * (warning), a text without segments (error), non-increasing sequence
 * numbers (error), and a refresh whose numbering does not continue the
 * previous list (errors of `check_media_seqnums`).  The header refusals
 * change nothing; the later ones leave the new list in place.  Lines that
 * cannot be read are logged (warnings and lower) and skipped.
 *
 * @param self the playlist; NULL gives a critical warning and FALSE
 * @param data the NUL-terminated text, g_malloc()ed; taken in every case
 *   (kept as `last_data` or freed), except when a precondition fails; NULL
 *   gives a critical warning and FALSE
 * @return TRUE when the text was accepted (or was the same as the previous
 *   one), FALSE when it was refused
 */
TAV_API gboolean tav_m3u8_update (TavM3U8 * self, gchar * data);

/**
 * The reader's current segment, without moving; holds the playlist's lock.
 * When the reader has no segment node (after a refresh, or past the end),
 * the segment is found again by sequence number: the first at or after it
 * forward, the last at or before it backward.  Adopts the segment's
 * sequence number and duration.
 *
 * @param m3u8 the playlist; NULL gives a critical warning and NULL
 * @param forward TRUE towards higher sequence numbers
 * @param timestamp where to write the stream time at which the segment
 *   starts, or NULL
 * @param program_date_time where to write a new reference to the segment's
 *   date-time (NULL when it has none; drop it with tav_date_time_unref()), or NULL
 * @param discontinuous where to write whether the segment follows a
 *   discontinuity or a jump in sequence numbers, or NULL
 * @return the segment with a reference for the caller (drop it with
 *   tav_m3u8_media_file_unref()), or NULL when no position was chosen or no
 *   segment is there
 */
TAV_API TavM3U8MediaFile *tav_m3u8_get_next_fragment (TavM3U8 * m3u8, gboolean forward,
    TavClockTime * timestamp, TavDateTime ** program_date_time, gboolean * discontinuous);
/**
 * Whether the segment tav_m3u8_get_next_fragment() would hand out has a
 * neighbour in the direction of travel; holds the playlist's lock and
 * changes nothing.
 *
 * @param m3u8 the playlist; NULL gives a critical warning and FALSE
 * @param forward TRUE towards higher sequence numbers
 * @return TRUE when there is a next (or previous) listed segment
 */
TAV_API gboolean tav_m3u8_has_next_fragment (TavM3U8 * m3u8, gboolean forward);
/**
 * Moves the reader one segment on and keeps its stream time in step; holds
 * the playlist's lock.  After a refresh the reader finds its segment again
 * by sequence number, or the one after it; when neither is listed it logs
 * the warning "Can't find next fragment", and a live playlist resynchronises
 * three segments before its end (warning "Resyncing live playlist").  Past
 * the last segment the reader waits at the next sequence number, which a
 * refresh may bring.
 *
 * @param m3u8 the playlist; NULL gives a critical warning
 * @param forward TRUE towards higher sequence numbers
 */
TAV_API void tav_m3u8_advance_fragment (TavM3U8 * m3u8, gboolean forward);

/**
 * The total duration of an on-demand playlist; holds the playlist's lock
 * and may fill in the cached `duration`.
 *
 * @param m3u8 the playlist; NULL gives a critical warning and #TAV_CLOCK_TIME_NONE
 * @return the sum of the segments' durations, or #TAV_CLOCK_TIME_NONE for a
 *   live playlist or one without segments
 */
TAV_API TavClockTime tav_m3u8_get_duration (TavM3U8 * m3u8);
/**
 * EXT-X-TARGETDURATION; holds the playlist's lock.
 *
 * @param m3u8 the playlist; NULL gives a critical warning and #TAV_CLOCK_TIME_NONE
 * @return the target duration, 0 when the text gave none
 */
TAV_API TavClockTime tav_m3u8_get_target_duration (TavM3U8 * m3u8);
/**
 * Whether the playlist is live; holds the playlist's lock.
 *
 * @param m3u8 the playlist; NULL gives a critical warning and FALSE
 * @return TRUE until EXT-X-ENDLIST has been seen (also before the first load)
 */
TAV_API gboolean tav_m3u8_is_live (TavM3U8 * m3u8);
/**
 * The stretch of stream time that can be sought to: from `first_file_start`
 * over the listed segments, without the last three of a live playlist.
 * Holds the playlist's lock.
 *
 * @param m3u8 the playlist; NULL gives a critical warning and FALSE
 * @param start where to write the start, in nanoseconds; not NULL
 * @param stop where to write the end, in nanoseconds; not NULL
 * @return TRUE when there is a range (written to @p start and @p stop);
 *   FALSE, with nothing written, for an empty playlist, a live one of at
 *   most three segments, or segments of no duration
 */
TAV_API gboolean tav_m3u8_get_seek_range (TavM3U8 * m3u8, gint64 * start, gint64 * stop);

/* ---- Segments and initialisation sections ------------------------------- */

/**
 * Makes a segment; the other fields stay zero or NULL until set.
 *
 * @param uri its URI, or NULL; taken
 * @param title its title, or NULL; taken
 * @param duration its duration
 * @param sequence its media sequence number
 * @param discontinuity whether a discontinuity precedes it
 * @return the segment holding one reference; never NULL
 */
TAV_API TavM3U8MediaFile *tav_m3u8_media_file_new (gchar * uri, gchar * title,
    TavClockTime duration, guint sequence, gboolean discontinuity);
/**
 * Adds a reference, atomically.
 *
 * @param mfile a live segment; NULL or a dead one is a fatal error that ends
 *   the process
 * @return @p mfile
 */
TAV_API TavM3U8MediaFile *tav_m3u8_media_file_ref (TavM3U8MediaFile * mfile);
/**
 * Drops a reference, atomically; the last one frees the strings, the
 * references on the initialisation section and the date-time, and the record.
 *
 * @param self a live segment; NULL or a dead one gives a critical warning
 *   and changes nothing
 */
TAV_API void tav_m3u8_media_file_unref (TavM3U8MediaFile * self);

/**
 * Makes an initialisation section, zero-filled like every record: offset 0
 * and size 0 until the parser (or the caller) sets them.
 *
 * @param uri its URI; taken
 * @return the section holding one reference; never NULL
 */
TAV_API TavM3U8InitFile *tav_m3u8_init_file_new (gchar * uri);
/**
 * Adds a reference, atomically.
 *
 * @param ifile a live section; NULL or a dead one is a fatal error that ends
 *   the process
 * @return @p ifile
 */
TAV_API TavM3U8InitFile *tav_m3u8_init_file_ref (TavM3U8InitFile * ifile);
/**
 * Drops a reference, atomically; the last one frees the URI and the record.
 *
 * @param self a section, or NULL (ignored); a dead one gives a critical warning
 */
TAV_API void tav_m3u8_init_file_unref (TavM3U8InitFile * self);

/**
 * Removes quotation marks: the text between the first two quotation marks,
 * or the whole text when it holds none.  A text with one quotation mark
 * gives what follows it, with the warning "Broken quoted string [%s] - can't
 * find end quote" on #hls_debug.
 *
 * @param text the text; NULL gives a critical warning and NULL
 * @return a new string; free it with g_free()
 */
TAV_API gchar *tav_m3u8_unquote (const gchar * text);

/* ---- Renditions, variants, master playlists ------------------------------ */

/**
 * The name of a rendition type.
 *
 * @param mtype a type
 * @return "audio", "video", "subtitle", "closed-captions", or "invalid" for
 *   any other value; a static string
 */
TAV_API const gchar *tav_hls_media_type_get_name (TavHLSMediaType mtype);

/**
 * Makes a rendition of type #TAV_HLS_MEDIA_TYPE_INVALID, without strings,
 * with an empty media playlist of its own.
 *
 * @return the rendition holding one reference; never NULL
 */
TAV_API TavHLSMedia *tav_hls_media_new (void);
/**
 * Adds a reference, atomically.
 *
 * @param media a live rendition; NULL or a dead one is a fatal error that
 *   ends the process
 * @return @p media
 */
TAV_API TavHLSMedia *tav_hls_media_ref (TavHLSMedia * media);
/**
 * Drops a reference, atomically; the last one frees the rendition's
 * playlist, strings and record.
 *
 * @param media a live rendition; NULL or a dead one is a fatal error that
 *   ends the process
 */
TAV_API void tav_hls_media_unref (TavHLSMedia * media);
/**
 * Reads the attributes of one EXT-X-MEDIA line (TYPE, GROUP-ID, NAME,
 * LANGUAGE, URI, DEFAULT, AUTOSELECT, FORCED; others are logged at the fixme
 * level).  Refused with the warning "EXT-X-MEDIA description is missing
 * required attributes" without a valid TYPE, GROUP-ID or NAME; skipped (debug
 * level) without a URI; closed captions are never accepted.  Logs under
 * `tav_m3u8_parse_media` on #hls_debug.
 *
 * @param desc the text after "#EXT-X-MEDIA:"; written into (cut in place),
 *   neither kept nor freed
 * @param base_uri the master playlist's URI, which resolves the URI
 *   attribute, or NULL; borrowed
 * @return a new rendition holding one reference, or NULL when the line is skipped
 */
TAV_API TavHLSMedia *tav_m3u8_parse_media (gchar * desc, const gchar * base_uri);

/**
 * Makes a variant without strings, with an empty media playlist of its own.
 *
 * @return the variant holding one reference; never NULL
 */
TAV_API TavHLSVariantStream *tav_hls_variant_stream_new (void);
/**
 * Adds a reference, atomically; tests nothing.
 *
 * @param stream a live variant
 * @return @p stream
 */
TAV_API TavHLSVariantStream *tav_hls_variant_stream_ref (TavHLSVariantStream * stream);
/**
 * Drops a reference, atomically, testing nothing; the last one frees the
 * strings, the media playlist, the group ids, the references on the
 * renditions and the record.
 *
 * @param stream a live variant
 */
TAV_API void tav_hls_variant_stream_unref (TavHLSVariantStream * stream);
/**
 * Orders variants by bandwidth, then by name; a GCompareFunc for
 * g_list_sort().
 *
 * @param a a #TavHLSVariantStream
 * @param b another
 * @return negative when @p a has the lower bandwidth or, at equal bandwidths,
 *   the lower name (a NULL name first); 0 when both are equal; positive otherwise
 */
TAV_API gint tav_hls_variant_stream_compare_by_bitrate (gconstpointer a, gconstpointer b);
/**
 * Whether the variant's media playlist is live; takes that playlist's lock.
 *
 * @param variant the variant; NULL gives a critical warning and FALSE
 * @return TRUE while the media playlist has no EXT-X-ENDLIST
 */
TAV_API gboolean tav_hls_variant_stream_is_live (TavHLSVariantStream * variant);
/**
 * Finds the rendition of a variant with the same type and name as another
 * rendition (from another master playlist, say).
 *
 * @param stream a live variant
 * @param media a rendition of a valid type, with a name
 * @return the rendition, borrowed from @p stream, or NULL when none matches
 */
TAV_API TavHLSMedia *tav_hls_variant_find_matching_media (TavHLSVariantStream * stream,
    TavHLSMedia * media);

/**
 * Makes an empty master playlist.
 *
 * @return the master playlist holding one reference; never NULL
 */
TAV_API TavHLSMasterPlaylist *tav_hls_master_playlist_new (void);
/**
 * Reads the first text of a stream, whichever kind it is.
 *
 * A media playlist (a text with an "#EXTINF:" line) becomes a simple master
 * playlist (`is_simple`) of one variant, whose `m3u8` has parsed it with
 * tav_m3u8_update() and has @p base_uri as its URI.  A master playlist gives
 * its variants (sorted by bandwidth), its I-frame variants and its
 * renditions, attached to the variants that name their groups; each variant's
 * `m3u8` has only its URI until the program fetches its text and calls
 * tav_m3u8_update().  Variants, renditions and segments whose URI does not
 * resolve are dropped.
 *
 * Refused, with a warning on #hls_debug under
 * `tav_hls_master_playlist_new_from_data`: a NULL text or one that does not
 * start with "#EXTM3U", a media playlist that tav_m3u8_update() refuses
 * (its own reasons come first), and a master playlist without any variant.
 *
 * @param data the NUL-terminated text, g_malloc()ed; taken in every case and
 *   written into, so the caller must not use it afterwards
 * @param base_uri the URI the text was fetched from, which resolves relative
 *   URIs, or NULL (then only absolute URIs resolve); copied
 * @return a new master playlist holding one reference, or NULL when refused
 */
TAV_API TavHLSMasterPlaylist *tav_hls_master_playlist_new_from_data (gchar * data,
    const gchar * base_uri);
/**
 * Drops the reference, testing nothing; the last one frees the whole tree.
 * There is no tav_hls_master_playlist_ref: whoever receives a master
 * playlist drops it once.
 *
 * @param master a live master playlist
 */
TAV_API void tav_hls_master_playlist_unref (TavHLSMasterPlaylist * master);
/**
 * Chooses a variant for a bitrate: the highest variant whose bandwidth is at
 * or below @p bitrate, else the lowest, among the I-frame variants when
 * @p current_variant is one and among the others otherwise.
 *
 * @param master a live master playlist
 * @param current_variant the variant played now, or NULL
 * @param bitrate bits per second
 * @return the variant, borrowed from @p master; @p current_variant when the
 *   list to choose from is empty
 */
TAV_API TavHLSVariantStream *tav_hls_master_playlist_get_variant_for_bitrate (TavHLSMasterPlaylist *
    master, TavHLSVariantStream * current_variant, guint bitrate);
/**
 * Finds the variant with the same URI as a variant of another master
 * playlist (a reloaded one, say), among the I-frame variants when
 * @p current_variant is one.
 *
 * @param master a live master playlist
 * @param current_variant a live variant; not NULL
 * @return the first variant with that URI, borrowed from @p master, or NULL
 */
TAV_API TavHLSVariantStream *tav_hls_master_playlist_get_matching_variant (TavHLSMasterPlaylist *
    master, TavHLSVariantStream * current_variant);

/* ---- Hostile input --------------------------------------------------------- */

/** The ratio of the amplification limit before any call of tav_hls_set_amplification_limit(). */
#define TAV_HLS_DEFAULT_AMPLIFICATION_RATIO 250.0
/** The threshold of the amplification limit before any call of tav_hls_set_amplification_limit(). */
#define TAV_HLS_DEFAULT_AMPLIFICATION_THRESHOLD (G_GUINT64_CONSTANT (8) << 20)

/**
 * Sets the amplification limit, process-wide, for the parses that start
 * afterwards.  Every parse counts the bytes its model will hold (records,
 * strings and their copies, list nodes, the variants' references on
 * renditions) and refuses a text once that count passes both @p threshold
 * and @p ratio times the text's size: tav_hls_master_playlist_new_from_data()
 * then gives NULL and tav_m3u8_update() FALSE, leaving the playlist exactly as
 * it was, with the error "Playlist model would pass N bytes for a text of M
 * bytes: refused by the amplification limit (R times the text once past T
 * bytes)" on #hls_debug.  Takes no lock; safe on any thread.
 *
 * @param ratio the largest ratio of model to text; at least 1 (a smaller
 *   value or NaN gives a critical warning and changes nothing); INFINITY
 *   lifts the limit
 * @param threshold the model size in bytes below which no text is refused
 */
TAV_API void tav_hls_set_amplification_limit (gdouble ratio, guint64 threshold);
/**
 * The amplification limit in force.
 *
 * @param ratio where to write the ratio, or NULL
 * @param threshold where to write the threshold, or NULL
 */
TAV_API void tav_hls_get_amplification_limit (gdouble * ratio, guint64 * threshold);

/* g_autoptr() for C users: each record's unref. */
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8, tav_m3u8_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8MediaFile, tav_m3u8_media_file_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8InitFile, tav_m3u8_init_file_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSMedia, tav_hls_media_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSVariantStream, tav_hls_variant_stream_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSMasterPlaylist, tav_hls_master_playlist_unref)

G_END_DECLS

#endif /* TAVHLS_M3U8_H */
