/* SPDX-License-Identifier: LGPL-2.1-or-later */
/**
 * @file records.h
 * @brief The model: its types, enumerations and records, and the
 * constructors and reference counting of the records of the newer tags.
 *
 * Part of the public API that m3u8.h gathers; it may be included on its own.
 * The records of playlists, segments, initialisation sections, renditions,
 * variants and master playlists are made and dropped with the functions of
 * media-playlist.h and master-playlist.h, which also give their g_autoptr().
 */
#ifndef TAVHLS_RECORDS_H
#define TAVHLS_RECORDS_H

#include <glib.h>
#include "tav/core.h"

G_BEGIN_DECLS

/* ---- The records --------------------------------------------------------- */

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
 * playlist takes it too, or takes snapshots of the lists with the
 * functions of accessors.h, which need no lock from the caller.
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

  /* Internal to the library. */
  gpointer live_index;                 /**< internal: what the live queries keep of `files` and `partial_parts` between calls (their last nodes, lengths and durations), so that each costs the same whatever the window; rebuilt after each update or when the lists' first nodes change; NULL until first needed; owned.  Not for callers to read or write */
};

/**
 * One media segment (an EXTINF line and its URI line, with the tags before
 * them).  Built by the parser and only read afterwards: once in a
 * playlist's list it never changes, so that its fields (and its keys,
 * parts and tags) may be read without a lock while a reference is held.
 * Navigation and tav_m3u8_get_segments() hand segments out with a
 * reference of their own, valid after a refresh.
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
typedef enum /*< prefix=TAV_HLS_MEDIA_TYPE >*/ {
  TAV_HLS_MEDIA_TYPE_INVALID = -1,      /**< TYPE absent or not one below */
  TAV_HLS_MEDIA_TYPE_AUDIO,             /**< TYPE=AUDIO */
  TAV_HLS_MEDIA_TYPE_VIDEO,             /**< TYPE=VIDEO */
  TAV_HLS_MEDIA_TYPE_SUBTITLES,         /**< TYPE=SUBTITLES */
  TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS,   /**< TYPE=CLOSED-CAPTIONS (never accepted) */
  TAV_HLS_N_MEDIA_TYPES /*< skip >*/   /**< length of the per-type arrays */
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
  gchar *last_data;             /**< the text it was built from (a simple one holds the same text as its media playlist's first last_data, not a copy); owned, freed with the record */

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
  GList *renditions_without_uri;       /**< TavHLSMedia of TYPE AUDIO, VIDEO or SUBTITLES with a group and a name but no URI (carried in the variants' own streams), text order, a ref each; never in a group or attached to a variant */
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

/* g_autoptr() for C users: each record's unref. */
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSAttribute, tav_hls_attribute_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8Key, tav_m3u8_key_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8Part, tav_m3u8_part_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8DateRange, tav_m3u8_date_range_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8PreloadHint, tav_m3u8_preload_hint_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavM3U8RenditionReport, tav_m3u8_rendition_report_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSSessionData, tav_hls_session_data_unref)

G_END_DECLS

#endif /* TAVHLS_RECORDS_H */
