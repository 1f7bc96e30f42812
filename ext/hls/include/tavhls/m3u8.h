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
 * TavM3U8InitFile, TavHLSMedia, TavHLSVariantStream, TavHLSMasterPlaylist,
 * and the records of the newer tags: TavHLSAttribute, TavM3U8Key,
 * TavM3U8Part, TavM3U8DateRange, TavM3U8PreloadHint, TavM3U8RenditionReport,
 * TavHLSSessionData) and drops its reference with the record's unref
 * function.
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
/** One name and value of an attribute list or a variable; see struct _TavHLSAttribute. */
typedef struct _TavHLSAttribute TavHLSAttribute;
/** One decryption key (EXT-X-KEY, EXT-X-SESSION-KEY); see struct _TavM3U8Key. */
typedef struct _TavM3U8Key TavM3U8Key;
/** One partial segment (EXT-X-PART); see struct _TavM3U8Part. */
typedef struct _TavM3U8Part TavM3U8Part;
/** One date range (EXT-X-DATERANGE); see struct _TavM3U8DateRange. */
typedef struct _TavM3U8DateRange TavM3U8DateRange;
/** One preload hint (EXT-X-PRELOAD-HINT); see struct _TavM3U8PreloadHint. */
typedef struct _TavM3U8PreloadHint TavM3U8PreloadHint;
/** One rendition report (EXT-X-RENDITION-REPORT); see struct _TavM3U8RenditionReport. */
typedef struct _TavM3U8RenditionReport TavM3U8RenditionReport;
/** One item of session data (EXT-X-SESSION-DATA); see struct _TavHLSSessionData. */
typedef struct _TavHLSSessionData TavHLSSessionData;

/** EXT-X-PLAYLIST-TYPE. */
typedef enum {
  TAV_M3U8_PLAYLIST_TYPE_NONE,          /**< no EXT-X-PLAYLIST-TYPE (or an unknown value) */
  TAV_M3U8_PLAYLIST_TYPE_EVENT,         /**< EVENT: segments are only added */
  TAV_M3U8_PLAYLIST_TYPE_VOD            /**< VOD: the playlist never changes */
} TavM3U8PlaylistType;

/** The METHOD of a key. */
typedef enum {
  TAV_M3U8_KEY_METHOD_NONE,             /**< NONE: clear (never in a key list) */
  TAV_M3U8_KEY_METHOD_AES_128,          /**< AES-128: whole segments, CBC */
  TAV_M3U8_KEY_METHOD_SAMPLE_AES,       /**< SAMPLE-AES: media samples (cbcs) */
  TAV_M3U8_KEY_METHOD_SAMPLE_AES_CTR,   /**< SAMPLE-AES-CTR: media samples (cenc) */
  TAV_M3U8_KEY_METHOD_OTHER             /**< any other method (see method_name): never clear */
} TavM3U8KeyMethod;

/** The TYPE of a preload hint. */
typedef enum {
  TAV_M3U8_PRELOAD_HINT_PART,           /**< TYPE=PART: the next partial segment */
  TAV_M3U8_PRELOAD_HINT_MAP             /**< TYPE=MAP: the next initialisation section */
} TavM3U8PreloadHintType;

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

  GMutex lock;                  /**< guards every field above and below; not recursive */
  gint ref_count;               /**< references; starts at 1, changed atomically */

  /* The newer tags: each update sets them from its own text. */
  TavM3U8PlaylistType playlist_type;   /**< EXT-X-PLAYLIST-TYPE */
  gboolean independent_segments;       /**< EXT-X-INDEPENDENT-SEGMENTS */
  gboolean iframes_only;               /**< EXT-X-I-FRAMES-ONLY */
  gboolean has_start;                  /**< an EXT-X-START was read */
  TavClockTimeDiff start_time_offset;  /**< its TIME-OFFSET, signed (negative: back from the end); 0 without */
  gboolean start_precise;              /**< its PRECISE=YES */
  TavClockTime part_target;            /**< EXT-X-PART-INF PART-TARGET, or NONE */
  gboolean can_block_reload;           /**< EXT-X-SERVER-CONTROL CAN-BLOCK-RELOAD=YES */
  TavClockTime can_skip_until;         /**< its CAN-SKIP-UNTIL, or NONE (no delta updates) */
  gboolean can_skip_dateranges;        /**< its CAN-SKIP-DATERANGES=YES */
  TavClockTime hold_back;              /**< its HOLD-BACK as written, or NONE (three target durations apply) */
  TavClockTime part_hold_back;         /**< its PART-HOLD-BACK, or NONE */
  GList *date_ranges;                  /**< TavM3U8DateRange, one per ID, text order, a ref each */
  GList *partial_parts;                /**< TavM3U8Part after the last segment (the one being made), a ref each */
  GList *preload_hints;                /**< TavM3U8PreloadHint, text order, a ref each */
  GList *rendition_reports;            /**< TavM3U8RenditionReport, text order, a ref each */
  guint64 skipped_segments;            /**< EXT-X-SKIP SKIPPED-SEGMENTS of the last text, 0 without */
  GList *variables;                    /**< TavHLSAttribute: the variables in force for the last text, imported ones included */
  GList *tags;                         /**< the unrecognised playlist-level tag lines (gchar *, owned), text order */
  GList *master_variables;             /**< TavHLSAttribute: the variables of the master playlist that listed it, which EXT-X-DEFINE IMPORT reads; NULL when none */
  GList *recently_removed_dateranges;  /**< EXT-X-SKIP RECENTLY-REMOVED-DATERANGES of the last text: the date range IDs (gchar *, owned), text order; NULL without */

  /* What the last update did. */
  gboolean last_update_changed;        /**< TRUE after an update that took a new text as `last_data` (accepted, or refused by the checks that leave the new list in place); FALSE after one that found the text the same as the previous one; unchanged by a text refused before it was taken (header tests, variables, the amplification limit, a delta update that cannot be merged) */

  /* The part reader (tav_m3u8_get_next_part): its place by media sequence
   * number and part index, found again by them after each refresh. */
  gint64 partial_sequence;             /**< media sequence number of the segment partial_parts belong to (the one being made); -1 before a load */
  gint64 part_sequence;                /**< media sequence number of the part reader's part; -1 until its first call */
  TavClockTime part_position;          /**< stream time at which that part starts */
  TavClockTime part_duration;          /**< duration of the part handed out last, which tav_m3u8_advance_part() adds to part_position; NONE when none */
  guint part_index;                    /**< index of that part within its segment, from 0 */
  gboolean part_resync;                /**< the place was lost and taken again at the live edge: the next part handed out reports a discontinuity */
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

  GList *keys;                  /**< every TavM3U8Key in force, one per KEYFORMAT, a ref each; METHOD=NONE empties it */
  gboolean gap;                 /**< EXT-X-GAP: no media to load */
  guint64 bitrate;              /**< EXT-X-BITRATE in force, kbit/s as written; 0 when none applies */
  GList *parts;                 /**< TavM3U8Part of this segment, text order, a ref each */
  GList *tags;                  /**< the unrecognised tag lines before it (gchar *, owned, whole lines), text order */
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

  gchar *assoc_language;        /**< ASSOC-LANGUAGE, or NULL; owned */
  gchar *instream_id;           /**< INSTREAM-ID, or NULL; owned */
  gchar *characteristics;       /**< CHARACTERISTICS as written, or NULL; owned */
  gchar *channels;              /**< CHANNELS as written, or NULL; owned */
  gchar *stable_rendition_id;   /**< STABLE-RENDITION-ID, or NULL; owned */
  guint64 bit_depth;            /**< BIT-DEPTH, 0 when absent */
  guint64 sample_rate;          /**< SAMPLE-RATE in Hz, 0 when absent */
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

  guint64 peak_bandwidth;       /**< BANDWIDTH as written, bits/s; 0 when absent */
  guint64 average_bandwidth;    /**< AVERAGE-BANDWIDTH as written, bits/s; 0 when absent */
  gdouble frame_rate;           /**< FRAME-RATE, 0 when absent */
  gchar *hdcp_level;            /**< HDCP-LEVEL as written, or NULL; owned */
  gchar *video_range;           /**< VIDEO-RANGE as written, or NULL; owned */
  gchar *supplemental_codecs;   /**< SUPPLEMENTAL-CODECS, or NULL; owned */
  gchar *allowed_cpc;           /**< ALLOWED-CPC, or NULL; owned */
  gchar *stable_variant_id;     /**< STABLE-VARIANT-ID, or NULL; owned */
  gchar *pathway_id;            /**< PATHWAY-ID, or NULL; owned */
  gdouble score;                /**< SCORE; negative when absent */
  gchar *req_video_layout;      /**< REQ-VIDEO-LAYOUT, or NULL; owned */
  gchar *closed_captions_group; /**< CLOSED-CAPTIONS: a group id or "NONE" as written, or NULL; owned */
  GList *alternates;            /**< TavHLSVariantStream: the later tags of the text that name the same URI, each sharing this m3u8; a ref each */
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

  gboolean independent_segments;       /**< EXT-X-INDEPENDENT-SEGMENTS */
  gboolean has_start;                  /**< an EXT-X-START was read */
  TavClockTimeDiff start_time_offset;  /**< its TIME-OFFSET, signed; 0 without */
  gboolean start_precise;              /**< its PRECISE=YES */
  GList *session_data;                 /**< TavHLSSessionData, text order, a ref each */
  GList *session_keys;                 /**< TavM3U8Key of EXT-X-SESSION-KEY, text order, a ref each */
  gchar *steering_uri;                 /**< EXT-X-CONTENT-STEERING SERVER-URI, resolved, or NULL; owned */
  gchar *steering_pathway_id;          /**< its PATHWAY-ID, or NULL; owned */
  GList *closed_captions;              /**< TavHLSMedia of TYPE=CLOSED-CAPTIONS with their INSTREAM-ID, text order, a ref each */
  GList *variables;                    /**< TavHLSAttribute: the variables of the text, in definition order */
  GList *tags;                         /**< the unrecognised tag lines (gchar *, owned), text order */
};

/** A name with its value: an X- attribute of a date range, or a variable. */
struct _TavHLSAttribute
{
  gchar *name;                  /**< the name as written; owned */
  gchar *value;                 /**< the value as written, quotation marks removed; owned */
  gboolean is_string;           /**< the value was a quoted string */
  gint ref_count;               /**< references; starts at 1, changed atomically */
};

/**
 * One decryption key.  A key line read once is one record: every segment it
 * applies to holds a reference, and identical lines share one record.
 */
struct _TavM3U8Key
{
  TavM3U8KeyMethod method;      /**< METHOD */
  gchar *method_name;           /**< METHOD as written; owned */
  gchar *uri;                   /**< URI, resolved (data: and other schemes kept as written); owned */
  gboolean has_iv;              /**< an IV attribute was given */
  guint8 iv[16];                /**< that IV, left-padded to 128 bits; all zero without */
  gchar *keyformat;             /**< KEYFORMAT, "identity" when absent; owned */
  gchar *keyformat_versions;    /**< KEYFORMATVERSIONS, "1" when absent; owned */
  gint ref_count;               /**< references; starts at 1, changed atomically */
};

/** One partial segment (EXT-X-PART). */
struct _TavM3U8Part
{
  gchar *uri;                   /**< URI, resolved; owned */
  TavClockTime duration;        /**< DURATION */
  gboolean independent;         /**< INDEPENDENT=YES */
  gint64 offset;                /**< BYTERANGE offset (without one: after the previous part of the same resource); 0 without BYTERANGE */
  gint64 size;                  /**< BYTERANGE length; -1 without BYTERANGE */
  gboolean gap;                 /**< GAP=YES: not to be loaded */
  gint ref_count;               /**< references; starts at 1, changed atomically */
};

/**
 * One date range (EXT-X-DATERANGE): the first tag of its ID, with the
 * attributes later tags of the same ID added.
 */
struct _TavM3U8DateRange
{
  gchar *id;                    /**< ID; owned */
  gchar *class_name;            /**< CLASS, or NULL; owned */
  TavDateTime *start_date;      /**< START-DATE; one ref */
  TavDateTime *end_date;        /**< END-DATE, or NULL; one ref */
  gchar *cue;                   /**< CUE as written, or NULL; owned */
  TavClockTime duration;        /**< DURATION, or NONE */
  TavClockTime planned_duration; /**< PLANNED-DURATION, or NONE */
  gboolean end_on_next;         /**< END-ON-NEXT=YES */
  GBytes *scte35_cmd;           /**< SCTE35-CMD bytes, or NULL; one ref */
  GBytes *scte35_out;           /**< SCTE35-OUT bytes, or NULL; one ref */
  GBytes *scte35_in;            /**< SCTE35-IN bytes, or NULL; one ref */
  GList *client_attributes;     /**< TavHLSAttribute of the X- attributes, text order, a ref each */
  gint ref_count;               /**< references; starts at 1, changed atomically */
};

/** One preload hint (EXT-X-PRELOAD-HINT): a resource to request before it is listed. */
struct _TavM3U8PreloadHint
{
  TavM3U8PreloadHintType type;  /**< TYPE */
  gchar *uri;                   /**< URI, resolved; owned */
  gint64 offset;                /**< BYTERANGE-START, 0 when absent */
  gint64 size;                  /**< BYTERANGE-LENGTH, -1 when absent (to the end) */
  gint ref_count;               /**< references; starts at 1, changed atomically */
};

/** One rendition report (EXT-X-RENDITION-REPORT): where another rendition stands. */
struct _TavM3U8RenditionReport
{
  gchar *uri;                   /**< URI, resolved; owned */
  gint64 last_msn;              /**< LAST-MSN, -1 when absent */
  gint64 last_part;             /**< LAST-PART, -1 when absent */
  gint ref_count;               /**< references; starts at 1, changed atomically */
};

/** One item of session data (EXT-X-SESSION-DATA). */
struct _TavHLSSessionData
{
  gchar *data_id;               /**< DATA-ID; owned */
  gchar *value;                 /**< VALUE, or NULL; owned */
  gchar *uri;                   /**< URI, resolved, or NULL; owned */
  gchar *language;              /**< LANGUAGE, or NULL; owned */
  gchar *format;                /**< FORMAT as written ("JSON" when a URI has none), NULL without URI; owned */
  gint ref_count;               /**< references; starts at 1, changed atomically */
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

/**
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
 * warning on #hls_debug under `tav_m3u8_write` naming the first reason.
 *
 * @param m3u8 the playlist; NULL gives a critical warning and NULL
 * @param relative_to the URI the text will be served from, or NULL.  URIs
 *   with its scheme and authority are then written relative to it
 *   (path-relative under its directory, absolute-path otherwise) wherever
 *   the parser's join of that form against @p relative_to gives the URI
 *   back; other URIs, and all of them with NULL, are written as stored.
 *   Copied where needed, never kept
 * @return the text, NUL-terminated; free it with g_free().  NULL when the
 *   playlist cannot be written
 */
TAV_API gchar *tav_m3u8_write (TavM3U8 * m3u8, const gchar * relative_to);

/* ---- Low-latency live: reloads, start position and the part reader ------- */

/**
 * The URI of the next reload.  When the playlist allows blocking reloads
 * (CAN-BLOCK-RELOAD=YES) it asks the server to hold the answer until the next
 * part (`_HLS_msn` and `_HLS_part`, after the trailing parts) or, without
 * parts, the next segment (`_HLS_msn`) exists; when @p delta is asked and
 * CAN-SKIP-UNTIL allows it, `_HLS_skip=YES` (`v2` with CAN-SKIP-DATERANGES).
 * The query parameters of `uri`, kept, and the directives are sorted by name
 * byte by byte (stable for equal names); directives already in `uri` are
 * replaced; a fragment stays at the end.  A playlist with EXT-X-ENDLIST takes
 * no directive.  Holds the playlist's lock.
 *
 * @param m3u8 the playlist; NULL gives a critical warning and NULL
 * @param delta whether a delta update may be asked for
 * @return a new string (free it with g_free()): `uri` with the directives,
 *   or a copy of `uri` when none applies; NULL when `uri` is unset
 */
TAV_API gchar *tav_m3u8_get_reload_uri (TavM3U8 * m3u8, gboolean delta);

/**
 * The rendition report of the last text for another rendition, found by its
 * URI: @p uri is resolved against the playlist's base as the report's URI
 * was, and the two resolved URIs are compared byte by byte.  Holds the
 * playlist's lock.
 *
 * @param m3u8 the playlist; NULL gives a critical warning and NULL
 * @param uri the other rendition's media playlist URI, absolute or relative;
 *   NULL gives a critical warning and NULL
 * @return the report, borrowed from the playlist (valid until its next
 *   refresh, or take a reference), or NULL when none names that URI
 */
TAV_API TavM3U8RenditionReport *tav_m3u8_get_rendition_report (TavM3U8 * m3u8,
    const gchar * uri);

/**
 * How long to wait before the next reload, counted from when the last one
 * was sent.  With CAN-BLOCK-RELOAD=YES: 0 after an update that took a new
 * text (the next blocking request can go at once), one part target (half a
 * target duration without parts) after one that found the same text.
 * Without it: the last segment's duration after a new text (a target
 * duration when there is no segment yet), half a target duration after the
 * same text.  Holds the playlist's lock.
 *
 * @param m3u8 the playlist; NULL gives a critical warning and
 *   #TAV_CLOCK_TIME_NONE
 * @return the delay; 0 before the first load; #TAV_CLOCK_TIME_NONE for an
 *   on-demand playlist (EXT-X-ENDLIST or EXT-X-PLAYLIST-TYPE:VOD), which is
 *   not reloaded
 */
TAV_API TavClockTime tav_m3u8_get_reload_delay (TavM3U8 * m3u8);

/**
 * The stream time at which a player should start.  Live: the end of the
 * listed media (trailing parts included when @p low_latency) less the
 * hold-back (PART-HOLD-BACK when @p low_latency and the playlist has parts,
 * else HOLD-BACK, else three target durations), or EXT-X-START when given,
 * kept at least that hold-back from the end; never before the first listed
 * segment.  On demand: the start of the playlist, or EXT-X-START within it.
 * Holds the playlist's lock.
 *
 * @param m3u8 the playlist; NULL gives a critical warning and
 *   #TAV_CLOCK_TIME_NONE
 * @param low_latency whether the player plays in low-latency mode
 * @return the stream time, or #TAV_CLOCK_TIME_NONE before the first load
 */
TAV_API TavClockTime tav_m3u8_get_live_start_position (TavM3U8 * m3u8, gboolean low_latency);

/**
 * The part at the part reader's place, without moving it.  The first call
 * starts at the live edge: the latest INDEPENDENT part that starts at or
 * before the end of the listed parts less PART-HOLD-BACK (three part targets
 * without one), never before the first listed part.  After a refresh the
 * place is found again by media sequence number and part index: an index
 * past the last part of a complete segment is part 0 of the next segment,
 * so the reader goes on from parts to the segments they became; a place no
 * longer listed (parts dropped, window slid past) is taken again at the live
 * edge (or, when that lies before it, at the first listed part after it: no
 * part is handed out twice) and reported as a discontinuity.  Kept in `part_sequence`,
 * `part_index` and `part_position`.  Holds the playlist's lock.
 *
 * @param m3u8 the playlist; NULL gives a critical warning and NULL
 * @param msn where to write the media sequence number of the part's segment, or NULL
 * @param part_index where to write the part's index within its segment, or NULL
 * @param timestamp where to write the stream time at which the part starts, or NULL
 * @param discontinuous where to write whether the part does not follow the
 *   one handed out before it (the place was taken again), or is part 0 of a
 *   segment marked discontinuous; or NULL
 * @return the part with a reference for the caller (drop it with
 *   tav_m3u8_part_unref()), or NULL while the next part is not listed (or
 *   the playlist has no parts); the out-parameters are then untouched
 */
TAV_API TavM3U8Part *tav_m3u8_get_next_part (TavM3U8 * m3u8, gint64 * msn, guint * part_index,
    TavClockTime * timestamp, gboolean * discontinuous);

/**
 * Moves the part reader past the part tav_m3u8_get_next_part() handed out
 * last: to the next index of the same segment (which the next call turns
 * into part 0 of the next segment when the segment has no more).  Without a
 * part handed out since the last move, nothing changes.  Holds the
 * playlist's lock.
 *
 * @param m3u8 the playlist; NULL gives a critical warning
 */
TAV_API void tav_m3u8_advance_part (TavM3U8 * m3u8);

/**
 * The first preload hint of a type in the last text: the resource to ask for
 * next, before it is listed.  Holds the playlist's lock.
 *
 * @param m3u8 the playlist; NULL gives a critical warning and NULL
 * @param type the type of hint
 * @return the hint, borrowed from the playlist (valid until its next
 *   refresh, or take a reference), or NULL when the text gave none
 */
TAV_API TavM3U8PreloadHint *tav_m3u8_get_preload_hint (TavM3U8 * m3u8,
    TavM3U8PreloadHintType type);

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
 * level, and the newer ASSOC-LANGUAGE, INSTREAM-ID, CHARACTERISTICS,
 * CHANNELS, STABLE-RENDITION-ID, BIT-DEPTH and SAMPLE-RATE are read into
 * their fields besides, with a warning for a value of the wrong form).
 * Refused with the warning "EXT-X-MEDIA description is missing
 * required attributes" without a valid TYPE, GROUP-ID or NAME; skipped (debug
 * level) without a URI; closed captions are never accepted (the master
 * playlist parser keeps them aside, in `closed_captions`).  Logs under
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
 * A media playlist (a text with an "#EXTINF:" line, or one without
 * "#EXT-X-STREAM-INF:" lines that has an "#EXT-X-PART:" line) becomes a
 * simple master playlist (`is_simple`) of one variant, whose `m3u8` has
 * parsed it with tav_m3u8_update() and has @p base_uri as its URI.  A master playlist gives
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
 * Refused, with a warning on #hls_debug under
 * `tav_hls_master_playlist_new_from_data`: a NULL text or one that does not
 * start with "#EXTM3U", a media playlist that tav_m3u8_update() refuses
 * (its own reasons come first), and a master playlist without any variant.
 * Refused with an error naming the variable: a master playlist that breaks
 * a variable rule (a reference to a name not defined before it, a name
 * defined twice, IMPORT, a QUERYPARAM its URI does not give).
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
/**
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
 * warning on #hls_debug under `tav_hls_master_playlist_write`.
 *
 * @param master the master playlist; NULL gives a critical warning and NULL
 * @param relative_to the URI the text will be served from, or NULL: as for
 *   tav_m3u8_write()
 * @return the text, NUL-terminated; free it with g_free().  NULL when the
 *   master playlist cannot be written
 */
TAV_API gchar *tav_hls_master_playlist_write (TavHLSMasterPlaylist * master,
    const gchar * relative_to);

/* ---- The records of the newer tags ----------------------------------------- */

/*
 * Each record below is made zero-filled (but for the defaults its
 * constructor names) with one reference; _ref adds one atomically (a dead
 * record is a fatal error), _unref drops one and the last frees what the
 * record owns.  _unref of NULL does nothing; of a dead record it gives a
 * critical warning.
 */

/**
 * Makes an attribute from copies of its name and value.
 *
 * @param name the name, or NULL; copied
 * @param value the value, or NULL; copied
 * @param is_string whether the value was a quoted string
 * @return the attribute holding one reference; never NULL
 */
TAV_API TavHLSAttribute *tav_hls_attribute_new (const gchar * name, const gchar * value,
    gboolean is_string);
/**
 * Adds a reference, atomically.
 *
 * @param attribute a live record; NULL or a dead one is a fatal error that ends
 *   the process
 * @return @p attribute
 */
TAV_API TavHLSAttribute *tav_hls_attribute_ref (TavHLSAttribute * attribute);
/**
 * Drops a reference, atomically; the last frees the name, the value and the record.
 *
 * @param attribute the record, or NULL, which does nothing; a dead one is
 *   reported and changes nothing
 */
TAV_API void tav_hls_attribute_unref (TavHLSAttribute * attribute);

/**
 * Makes a key: method #TAV_M3U8_KEY_METHOD_NONE, no strings, no IV.
 *
 * @return the key holding one reference; never NULL
 */
TAV_API TavM3U8Key *tav_m3u8_key_new (void);
/**
 * Adds a reference, atomically.
 *
 * @param key a live record; NULL or a dead one is a fatal error that ends
 *   the process
 * @return @p key
 */
TAV_API TavM3U8Key *tav_m3u8_key_ref (TavM3U8Key * key);
/**
 * Drops a reference, atomically; the last frees the strings and the record.
 *
 * @param key the record, or NULL, which does nothing; a dead one is
 *   reported and changes nothing
 */
TAV_API void tav_m3u8_key_unref (TavM3U8Key * key);

/**
 * Makes a partial segment: no URI, duration 0, offset 0, size -1.
 *
 * @return the part holding one reference; never NULL
 */
TAV_API TavM3U8Part *tav_m3u8_part_new (void);
/**
 * Adds a reference, atomically.
 *
 * @param part a live record; NULL or a dead one is a fatal error that ends
 *   the process
 * @return @p part
 */
TAV_API TavM3U8Part *tav_m3u8_part_ref (TavM3U8Part * part);
/**
 * Drops a reference, atomically; the last frees the URI and the record.
 *
 * @param part the record, or NULL, which does nothing; a dead one is
 *   reported and changes nothing
 */
TAV_API void tav_m3u8_part_unref (TavM3U8Part * part);

/**
 * Makes a date range: no strings or dates, durations #TAV_CLOCK_TIME_NONE.
 *
 * @return the date range holding one reference; never NULL
 */
TAV_API TavM3U8DateRange *tav_m3u8_date_range_new (void);
/**
 * Adds a reference, atomically.
 *
 * @param range a live record; NULL or a dead one is a fatal error that ends
 *   the process
 * @return @p range
 */
TAV_API TavM3U8DateRange *tav_m3u8_date_range_ref (TavM3U8DateRange * range);
/**
 * Drops a reference, atomically; the last frees the strings, dates, bytes, attributes and record.
 *
 * @param range the record, or NULL, which does nothing; a dead one is
 *   reported and changes nothing
 */
TAV_API void tav_m3u8_date_range_unref (TavM3U8DateRange * range);

/**
 * Makes a preload hint: type #TAV_M3U8_PRELOAD_HINT_PART, no URI, offset 0, size -1.
 *
 * @return the hint holding one reference; never NULL
 */
TAV_API TavM3U8PreloadHint *tav_m3u8_preload_hint_new (void);
/**
 * Adds a reference, atomically.
 *
 * @param hint a live record; NULL or a dead one is a fatal error that ends
 *   the process
 * @return @p hint
 */
TAV_API TavM3U8PreloadHint *tav_m3u8_preload_hint_ref (TavM3U8PreloadHint * hint);
/**
 * Drops a reference, atomically; the last frees the URI and the record.
 *
 * @param hint the record, or NULL, which does nothing; a dead one is
 *   reported and changes nothing
 */
TAV_API void tav_m3u8_preload_hint_unref (TavM3U8PreloadHint * hint);

/**
 * Makes a rendition report: no URI, last_msn and last_part -1.
 *
 * @return the report holding one reference; never NULL
 */
TAV_API TavM3U8RenditionReport *tav_m3u8_rendition_report_new (void);
/**
 * Adds a reference, atomically.
 *
 * @param report a live record; NULL or a dead one is a fatal error that ends
 *   the process
 * @return @p report
 */
TAV_API TavM3U8RenditionReport *tav_m3u8_rendition_report_ref (TavM3U8RenditionReport * report);
/**
 * Drops a reference, atomically; the last frees the URI and the record.
 *
 * @param report the record, or NULL, which does nothing; a dead one is
 *   reported and changes nothing
 */
TAV_API void tav_m3u8_rendition_report_unref (TavM3U8RenditionReport * report);

/**
 * Makes an empty item of session data.
 *
 * @return the item holding one reference; never NULL
 */
TAV_API TavHLSSessionData *tav_hls_session_data_new (void);
/**
 * Adds a reference, atomically.
 *
 * @param data a live record; NULL or a dead one is a fatal error that ends
 *   the process
 * @return @p data
 */
TAV_API TavHLSSessionData *tav_hls_session_data_ref (TavHLSSessionData * data);
/**
 * Drops a reference, atomically; the last frees the strings and the record.
 *
 * @param data the record, or NULL, which does nothing; a dead one is
 *   reported and changes nothing
 */
TAV_API void tav_hls_session_data_unref (TavHLSSessionData * data);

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
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSAttribute, tav_hls_attribute_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8Key, tav_m3u8_key_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8Part, tav_m3u8_part_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8DateRange, tav_m3u8_date_range_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8PreloadHint, tav_m3u8_preload_hint_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8RenditionReport, tav_m3u8_rendition_report_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSSessionData, tav_hls_session_data_unref)

G_END_DECLS

#endif /* TAVHLS_M3U8_H */
