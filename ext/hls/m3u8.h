/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* tavhls: HLS playlist model and parser.
 *
 * Plain records with public fields and free functions acting on them.
 * Media playlists (TavM3U8) are refreshed and navigated under their own
 * lock; every other record is filled before it is handed out and only
 * read afterwards.  All times are nanoseconds (TavClockTime). */
#ifndef TAVHLS_M3U8_H
#define TAVHLS_M3U8_H

#include <glib.h>
#include "tav/core.h"
#include "tavhls-version.h"

G_BEGIN_DECLS

/* The log category of the parser; NULL (silent) until a program creates it. */
TAV_API extern TavDebugCategory *hls_debug;

/* Creates the parser's log category "tavhls" once; returns hls_debug. */
TAV_API TavDebugCategory *tav_hls_debug_init (void);

/* The version of the library that runs (each out-parameter may be NULL). */
TAV_API void tav_hls_get_version (guint * major, guint * minor, guint * micro);
/* The same as text, "MAJOR.MINOR.MICRO"; static. */
TAV_API const gchar *tav_hls_get_version_string (void);

typedef struct _TavM3U8 TavM3U8;
typedef struct _TavM3U8MediaFile TavM3U8MediaFile;
typedef struct _TavM3U8InitFile TavM3U8InitFile;
typedef struct _TavHLSMedia TavHLSMedia;
typedef struct _TavHLSVariantStream TavHLSVariantStream;
typedef struct _TavHLSMasterPlaylist TavHLSMasterPlaylist;

/* One media playlist. */
struct _TavM3U8
{
  gchar *uri;                   /* where it was fetched from; NULL until set */
  gchar *base_uri;              /* resolves relative URIs instead of uri when set */
  gchar *name;                  /* display name for log lines */

  gboolean endlist;             /* EXT-X-ENDLIST seen: on demand; never cleared */
  gint version;                 /* EXT-X-VERSION, 0 when absent */
  TavClockTime target_duration; /* EXT-X-TARGETDURATION, 0 when absent */
  gboolean allow_cache;         /* EXT-X-ALLOW-CACHE: TRUE when absent or YES (each update) */

  GList *files;                 /* TavM3U8MediaFile, playlist order, one ref each */
  GList *current_file;          /* node of files for the reader, or NULL */
  TavClockTime current_file_duration; /* duration handed out last, or NONE */
  gint64 sequence;              /* sequence number of the reader's segment; -1 none */
  TavClockTime sequence_position;     /* stream time at which it starts */
  gint64 highest_sequence;      /* highest number accepted into the timeline; -1 none */
  TavClockTime first_file_start;      /* stream time of the first listed segment (live) */
  TavClockTime last_file_end;   /* stream time of the end of the last listed segment */
  TavClockTime duration;        /* sum of the listed durations, or NONE */
  gint discontinuity_sequence;  /* EXT-X-DISCONTINUITY-SEQUENCE, counted on */

  gchar *last_data;             /* text of the last update that passed the header tests */

  GMutex lock;                  /* guards every field above */
  gint ref_count;               /* references; starts at 1, changed atomically */
};

/* One media segment. */
struct _TavM3U8MediaFile
{
  gchar *title;                 /* EXTINF title, or NULL */
  TavClockTime duration;        /* EXTINF duration */
  gchar *uri;                   /* absolute URI */
  gint64 sequence;              /* media sequence number */
  gboolean discontinuity;       /* EXT-X-DISCONTINUITY precedes it */
  gchar *key;                   /* EXT-X-KEY URI (absolute), NULL when clear */
  guint8 iv[16];                /* IV for key; all zero without key */
  gint64 offset;                /* EXT-X-BYTERANGE offset, 0 without range */
  gint64 size;                  /* EXT-X-BYTERANGE length; -1: to the end */
  TavDateTime *program_date_time; /* EXT-X-PROGRAM-DATE-TIME, or NULL */
  gint ref_count;               /* references; starts at 1, changed atomically */
  TavM3U8InitFile *init_file;   /* EXT-X-MAP section that applies, or NULL */
};

/* One initialisation section (EXT-X-MAP), shared by the segments after it. */
struct _TavM3U8InitFile
{
  gchar *uri;                   /* absolute URI */
  gint64 offset;                /* BYTERANGE offset, 0 without range */
  gint64 size;                  /* BYTERANGE length; -1: to the end */
  guint ref_count;              /* one per segment using it once parsed */
};

/* The TYPE of a rendition; the valid values index the per-type arrays. */
typedef enum {
  TAV_HLS_MEDIA_TYPE_INVALID = -1,      /* TYPE absent or not one below */
  TAV_HLS_MEDIA_TYPE_AUDIO,             /* TYPE=AUDIO */
  TAV_HLS_MEDIA_TYPE_VIDEO,             /* TYPE=VIDEO */
  TAV_HLS_MEDIA_TYPE_SUBTITLES,         /* TYPE=SUBTITLES */
  TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS,   /* TYPE=CLOSED-CAPTIONS (never accepted) */
  TAV_HLS_N_MEDIA_TYPES                 /* length of the per-type arrays */
} TavHLSMediaType;

/* One rendition (EXT-X-MEDIA). */
struct _TavHLSMedia
{
  TavHLSMediaType type;         /* TYPE */
  gchar *group_id;              /* GROUP-ID, unquoted */
  gchar *name;                  /* NAME, unique within its group */
  gchar *language;              /* LANGUAGE, or NULL */
  gchar *uri;                   /* URI, resolved against the master playlist's */
  gboolean is_default;          /* DEFAULT=YES (any letter case) */
  gboolean autoselect;          /* AUTOSELECT=YES */
  gboolean forced;              /* FORCED=YES */
  TavM3U8 *playlist;            /* the rendition's media playlist, owned; left empty */
  gint ref_count;               /* references; changed atomically */
};

/* One variant stream (EXT-X-STREAM-INF or EXT-X-I-FRAME-STREAM-INF). */
struct _TavHLSVariantStream
{
  gchar *name;                  /* URI line as written (I-frame: resolved URI) */
  gchar *uri;                   /* resolved URI of the media playlist */
  gchar *codecs;                /* CODECS, without quotes, or NULL */
  gint bandwidth;               /* BANDWIDTH, or a non-zero AVERAGE-BANDWIDTH, bits/s */
  gint program_id;              /* PROGRAM-ID, 0 when absent */
  gint width;                   /* RESOLUTION width, 0 when absent */
  gint height;                  /* RESOLUTION height, 0 when absent */
  gboolean is_iframe;           /* from EXT-X-I-FRAME-STREAM-INF */
  gint ref_count;               /* references; starts at 1, changed atomically */
  TavM3U8 *m3u8;                /* the variant's media playlist, owned; URI only until updated */
  gchar *media_groups[TAV_HLS_N_MEDIA_TYPES]; /* AUDIO, VIDEO, SUBTITLES group ids, by type */
  GList *media[TAV_HLS_N_MEDIA_TYPES];        /* their TavHLSMedia, text order, a ref each */
};

/* One parsed master playlist (or a media playlist wrapped as one). */
struct _TavHLSMasterPlaylist
{
  GList *variants;              /* TavHLSVariantStream, lowest bandwidth first */
  GList *iframe_variants;       /* I-frame variants, same order */
  TavHLSVariantStream *default_variant; /* first variant of the text, own ref */
  gint version;                 /* EXT-X-VERSION, 0 when absent (always 0 when simple) */
  gint ref_count;               /* references; starts at 1 */
  gboolean is_simple;           /* the text was a plain media playlist: one variant */
  gchar *last_data;             /* copy of the text it was built from */
};

/* ---- Media playlists ----------------------------------------------------- */

/* A new empty playlist holding one reference. */
TAV_API TavM3U8 *tav_m3u8_new (void);
/* Adds a reference; fatal on a dead playlist. */
TAV_API TavM3U8 *tav_m3u8_ref (TavM3U8 * m3u8);
/* Drops a reference; the last frees the playlist and its segment list. */
TAV_API void tav_m3u8_unref (TavM3U8 * self);
/* Sets copies of the three URIs (each may be NULL), under the lock. */
TAV_API void tav_m3u8_set_uri (TavM3U8 * m3u8, const gchar * uri, const gchar * base_uri,
    const gchar * name);
/* Takes the three strings; the caller holds the lock. */
TAV_API void tav_m3u8_take_uri (TavM3U8 * self, gchar * uri, gchar * base_uri, gchar * name);
/* A copy of uri, made under the lock; free it with g_free(). */
TAV_API gchar *tav_m3u8_get_uri (TavM3U8 * m3u8);

/* Reads a media playlist text (load or refresh), taking data; FALSE: refused, see the log. */
TAV_API gboolean tav_m3u8_update (TavM3U8 * self, gchar * data);

/* The reader's segment with a ref for the caller, or NULL; each out-parameter may be NULL. */
TAV_API TavM3U8MediaFile *tav_m3u8_get_next_fragment (TavM3U8 * m3u8, gboolean forward,
    TavClockTime * timestamp, TavDateTime ** program_date_time, gboolean * discontinuous);
/* Whether that segment has a neighbour in the direction of travel. */
TAV_API gboolean tav_m3u8_has_next_fragment (TavM3U8 * m3u8, gboolean forward);
/* Moves the reader one segment on; finds its place again after a refresh. */
TAV_API void tav_m3u8_advance_fragment (TavM3U8 * m3u8, gboolean forward);

/* Total duration of an on-demand playlist; NONE for a live one. */
TAV_API TavClockTime tav_m3u8_get_duration (TavM3U8 * m3u8);
/* EXT-X-TARGETDURATION, 0 when absent. */
TAV_API TavClockTime tav_m3u8_get_target_duration (TavM3U8 * m3u8);
/* TRUE until EXT-X-ENDLIST has been seen. */
TAV_API gboolean tav_m3u8_is_live (TavM3U8 * m3u8);
/* The stretch of stream time that can be sought to (live: without the last 3). */
TAV_API gboolean tav_m3u8_get_seek_range (TavM3U8 * m3u8, gint64 * start, gint64 * stop);

/* ---- Segments and initialisation sections ------------------------------- */

/* A new segment that takes uri and title. */
TAV_API TavM3U8MediaFile *tav_m3u8_media_file_new (gchar * uri, gchar * title,
    TavClockTime duration, guint sequence, gboolean discontinuity);
/* Adds a reference; fatal on a dead segment. */
TAV_API TavM3U8MediaFile *tav_m3u8_media_file_ref (TavM3U8MediaFile * mfile);
/* Drops a reference; critical warning on a dead segment. */
TAV_API void tav_m3u8_media_file_unref (TavM3U8MediaFile * self);

/* A new section that takes uri; offset 0, size -1. */
TAV_API TavM3U8InitFile *tav_m3u8_init_file_new (gchar * uri);
/* Adds a reference; fatal on a dead section. */
TAV_API TavM3U8InitFile *tav_m3u8_init_file_ref (TavM3U8InitFile * ifile);
/* Drops a reference; NULL is ignored. */
TAV_API void tav_m3u8_init_file_unref (TavM3U8InitFile * self);

/* A copy of text without its quotation marks. */
TAV_API gchar *tav_m3u8_unquote (const gchar * text);

/* ---- Renditions, variants, master playlists ------------------------------ */

/* "audio", "video", "subtitle", "closed-captions" or "invalid". */
TAV_API const gchar *tav_hls_media_type_get_name (TavHLSMediaType mtype);

/* A new rendition of type INVALID, with an empty playlist and one reference. */
TAV_API TavHLSMedia *tav_hls_media_new (void);
/* Adds a reference; fatal on a dead rendition. */
TAV_API TavHLSMedia *tav_hls_media_ref (TavHLSMedia * media);
/* Drops a reference; the last frees it and its playlist.  Fatal on a dead rendition. */
TAV_API void tav_hls_media_unref (TavHLSMedia * media);
/* Parses the attributes of one EXT-X-MEDIA line (written into); NULL: skipped. */
TAV_API TavHLSMedia *tav_m3u8_parse_media (gchar * desc, const gchar * base_uri);

/* A new empty variant with its own empty media playlist and one reference. */
TAV_API TavHLSVariantStream *tav_hls_variant_stream_new (void);
/* Adds a reference; tests nothing. */
TAV_API TavHLSVariantStream *tav_hls_variant_stream_ref (TavHLSVariantStream * stream);
/* Drops a reference; the last frees the variant, its playlist and its rendition refs. */
TAV_API void tav_hls_variant_stream_unref (TavHLSVariantStream * stream);
/* Orders by bandwidth, then by name (NULL first). */
TAV_API gint tav_hls_variant_stream_compare_by_bitrate (gconstpointer a, gconstpointer b);
/* TRUE while the variant's media playlist has no EXT-X-ENDLIST. */
TAV_API gboolean tav_hls_variant_stream_is_live (TavHLSVariantStream * variant);
/* The rendition of stream with media's type and name (borrowed), or NULL. */
TAV_API TavHLSMedia *tav_hls_variant_find_matching_media (TavHLSVariantStream * stream,
    TavHLSMedia * media);

/* A new empty master playlist holding one reference. */
TAV_API TavHLSMasterPlaylist *tav_hls_master_playlist_new (void);
/* Parses any playlist text, taking data; base_uri (may be NULL) resolves; NULL: refused. */
TAV_API TavHLSMasterPlaylist *tav_hls_master_playlist_new_from_data (gchar * data,
    const gchar * base_uri);
/* Drops the reference; the last frees the whole tree.  There is no _ref. */
TAV_API void tav_hls_master_playlist_unref (TavHLSMasterPlaylist * master);
/* Highest variant at or below bitrate, else the lowest (borrowed); I-frames if current is one. */
TAV_API TavHLSVariantStream *tav_hls_master_playlist_get_variant_for_bitrate (TavHLSMasterPlaylist *
    master, TavHLSVariantStream * current_variant, guint bitrate);
/* The variant of master with current_variant's URI (borrowed), or NULL. */
TAV_API TavHLSVariantStream *tav_hls_master_playlist_get_matching_variant (TavHLSMasterPlaylist *
    master, TavHLSVariantStream * current_variant);

/* g_autoptr() for C users: each record's unref. */
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8, tav_m3u8_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8MediaFile, tav_m3u8_media_file_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8InitFile, tav_m3u8_init_file_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSMedia, tav_hls_media_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSVariantStream, tav_hls_variant_stream_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSMasterPlaylist, tav_hls_master_playlist_unref)

G_END_DECLS

#endif /* TAVHLS_M3U8_H */
