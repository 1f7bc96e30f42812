/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * records.h: the model: its types, enumerations and records, and the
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

/* Each record is documented at its struct below. */
typedef struct _TavM3U8 TavM3U8;
typedef struct _TavM3U8MediaFile TavM3U8MediaFile;
typedef struct _TavM3U8InitFile TavM3U8InitFile;
typedef struct _TavHLSMedia TavHLSMedia;
typedef struct _TavHLSVariantStream TavHLSVariantStream;
typedef struct _TavHLSMasterPlaylist TavHLSMasterPlaylist;
typedef struct _TavHLSAttribute TavHLSAttribute;
typedef struct _TavM3U8Key TavM3U8Key;
typedef struct _TavM3U8Part TavM3U8Part;
typedef struct _TavM3U8DateRange TavM3U8DateRange;
typedef struct _TavM3U8PreloadHint TavM3U8PreloadHint;
typedef struct _TavM3U8RenditionReport TavM3U8RenditionReport;
typedef struct _TavHLSSessionData TavHLSSessionData;

/**
 * TavM3U8PlaylistType:
 * @TAV_M3U8_PLAYLIST_TYPE_NONE: no EXT-X-PLAYLIST-TYPE (or an unknown value)
 * @TAV_M3U8_PLAYLIST_TYPE_EVENT: the value EVENT: segments are only added
 * @TAV_M3U8_PLAYLIST_TYPE_VOD: the value VOD: the playlist never changes
 *
 * The EXT-X-PLAYLIST-TYPE of a media playlist (`playlist_type` of #TavM3U8).
 */
typedef enum {
  TAV_M3U8_PLAYLIST_TYPE_NONE,
  TAV_M3U8_PLAYLIST_TYPE_EVENT,
  TAV_M3U8_PLAYLIST_TYPE_VOD
} TavM3U8PlaylistType;

/**
 * TavM3U8KeyMethod:
 * @TAV_M3U8_KEY_METHOD_NONE: METHOD=NONE: clear (never in a key list)
 * @TAV_M3U8_KEY_METHOD_AES_128: METHOD=AES-128: whole segments, CBC
 * @TAV_M3U8_KEY_METHOD_SAMPLE_AES: METHOD=SAMPLE-AES: media samples (cbcs)
 * @TAV_M3U8_KEY_METHOD_SAMPLE_AES_CTR: METHOD=SAMPLE-AES-CTR: media samples (cenc)
 * @TAV_M3U8_KEY_METHOD_OTHER: any other method (see `method_name` of
 *   #TavM3U8Key): never clear
 *
 * The METHOD of a key (`method` of #TavM3U8Key).
 */
typedef enum {
  TAV_M3U8_KEY_METHOD_NONE,
  TAV_M3U8_KEY_METHOD_AES_128,
  TAV_M3U8_KEY_METHOD_SAMPLE_AES,
  TAV_M3U8_KEY_METHOD_SAMPLE_AES_CTR,
  TAV_M3U8_KEY_METHOD_OTHER
} TavM3U8KeyMethod;

/**
 * TavM3U8PreloadHintType:
 * @TAV_M3U8_PRELOAD_HINT_PART: TYPE=PART: the next partial segment
 * @TAV_M3U8_PRELOAD_HINT_MAP: TYPE=MAP: the next initialisation section
 *
 * The TYPE of a preload hint (`type` of #TavM3U8PreloadHint).
 */
typedef enum {
  TAV_M3U8_PRELOAD_HINT_PART,
  TAV_M3U8_PRELOAD_HINT_MAP
} TavM3U8PreloadHintType;

/**
 * TavM3U8:
 * @uri: where it was fetched from; %NULL until set; owned
 * @base_uri: resolves relative URIs instead of `uri` when set; owned
 * @name: display name for log lines; owned
 * @endlist: EXT-X-ENDLIST seen: on demand; never cleared
 * @version: EXT-X-VERSION, 0 when absent
 * @target_duration: EXT-X-TARGETDURATION, 0 when absent
 * @allow_cache: EXT-X-ALLOW-CACHE, %TRUE when absent or YES (each update)
 * @files: (element-type TavM3U8MediaFile): the segments, playlist order,
 *   one reference each
 * @current_file_duration: duration handed out last, or %TAV_CLOCK_TIME_NONE
 * @sequence: sequence number of the reader's segment; -1 none
 * @sequence_position: stream time at which it starts
 * @highest_sequence: highest number accepted into the timeline; -1 none
 * @first_file_start: stream time of the first listed segment (live)
 * @last_file_end: stream time of the end of the last listed segment
 * @duration: sum of the listed durations, or %TAV_CLOCK_TIME_NONE
 * @discontinuity_sequence: EXT-X-DISCONTINUITY-SEQUENCE, counted on
 * @last_data: text of the last update that passed the header tests; owned
 * @playlist_type: EXT-X-PLAYLIST-TYPE
 * @independent_segments: EXT-X-INDEPENDENT-SEGMENTS
 * @iframes_only: EXT-X-I-FRAMES-ONLY
 * @has_start: an EXT-X-START was read
 * @start_time_offset: its TIME-OFFSET, signed (negative: back from the end);
 *   0 without
 * @start_precise: its PRECISE=YES
 * @part_target: EXT-X-PART-INF PART-TARGET, or %TAV_CLOCK_TIME_NONE
 * @can_block_reload: EXT-X-SERVER-CONTROL CAN-BLOCK-RELOAD=YES
 * @can_skip_until: its CAN-SKIP-UNTIL, or %TAV_CLOCK_TIME_NONE (no delta
 *   updates)
 * @can_skip_dateranges: its CAN-SKIP-DATERANGES=YES
 * @hold_back: its HOLD-BACK as written, or %TAV_CLOCK_TIME_NONE (three target
 *   durations apply)
 * @part_hold_back: its PART-HOLD-BACK, or %TAV_CLOCK_TIME_NONE
 * @date_ranges: (element-type TavM3U8DateRange): one per ID, text order, a
 *   reference each
 * @partial_parts: (element-type TavM3U8Part): the parts after the last
 *   segment (the one being made), a reference each
 * @preload_hints: (element-type TavM3U8PreloadHint): text order, a reference
 *   each
 * @rendition_reports: (element-type TavM3U8RenditionReport): text order, a
 *   reference each
 * @skipped_segments: EXT-X-SKIP SKIPPED-SEGMENTS of the last text, 0 without
 * @variables: (element-type TavHLSAttribute): the variables in force for the
 *   last text, imported ones included
 * @tags: (element-type utf8): the unrecognised playlist-level tag lines
 *   (owned), text order
 * @master_variables: (element-type TavHLSAttribute): the variables of the
 *   master playlist that listed it, which EXT-X-DEFINE IMPORT reads; %NULL
 *   when none
 * @recently_removed_dateranges: (element-type utf8): EXT-X-SKIP
 *   RECENTLY-REMOVED-DATERANGES of the last text: the date range IDs (owned),
 *   text order; %NULL without
 * @last_update_changed: %TRUE after an update that took a new text as
 *   `last_data` (accepted, or refused by the checks that leave the new list
 *   in place); %FALSE after one that found the text the same as the previous
 *   one; unchanged by a text refused before it was taken (header tests,
 *   variables, the amplification limit, a delta update that cannot be
 *   merged)
 * @partial_sequence: media sequence number of the segment `partial_parts`
 *   belong to (the one being made); -1 before a load
 * @part_sequence: media sequence number of the part reader's part; -1 until
 *   its first call
 * @part_position: stream time at which that part starts
 * @part_duration: duration of the part handed out last, which
 *   tav_m3u8_advance_part() adds to `part_position`; %TAV_CLOCK_TIME_NONE
 *   when none
 * @part_index: index of that part within its segment, from 0
 * @part_resync: the place was lost and taken again at the live edge: the
 *   next part handed out reports a discontinuity
 *
 * One media playlist: its segments, the reader's place in them and the
 * timeline across refreshes.  Made by tav_m3u8_new() or with a variant or
 * rendition; filled by tav_m3u8_update().
 *
 * Every field is guarded by `lock`, a #GMutex (not recursive), which each
 * `tav_m3u8_*` operation takes for its whole run; a program that reads
 * fields while another thread refreshes the playlist takes it too, or takes
 * snapshots of the lists with the functions of accessors.h, which need no
 * lock from the caller.
 *
 * Four fields are for the library alone and hidden from bindings: `lock`;
 * `current_file`, the node of `files` for the reader, or %NULL (it owns
 * nothing); `ref_count`, the references (it starts at 1 and changes
 * atomically); and `live_index`, what the live queries keep of `files` and
 * `partial_parts` between calls (their last nodes, lengths and durations),
 * so that each costs the same whatever the window: it is rebuilt after each
 * update or when the lists' first nodes change, %NULL until first needed,
 * owned, and not for callers to read or write.
 *
 * The fields from `playlist_type` on come from the newer tags: each update
 * sets them from its own text.  `last_update_changed` tells what the last
 * update did.  The part reader (tav_m3u8_get_next_part()) keeps its place in
 * `partial_sequence` to `part_resync`, by media sequence number and part
 * index, and finds it again by them after each refresh.
 */
struct _TavM3U8
{
  gchar *uri;
  gchar *base_uri;
  gchar *name;

  gboolean endlist;
  gint version;
  TavClockTime target_duration;
  gboolean allow_cache;

  GList *files;
  /*< private >*/
  GList *current_file;          /* node of files for the reader, or NULL; owns nothing */
  /*< public >*/
  TavClockTime current_file_duration;
  gint64 sequence;
  TavClockTime sequence_position;
  gint64 highest_sequence;
  TavClockTime first_file_start;
  TavClockTime last_file_end;
  TavClockTime duration;
  gint discontinuity_sequence;

  gchar *last_data;

  /*< private >*/
  GMutex lock;                  /* guards every field above and below; not recursive */
  gint ref_count;               /* references; starts at 1, changed atomically */
  /*< public >*/

  /* The newer tags: each update sets them from its own text. */
  TavM3U8PlaylistType playlist_type;
  gboolean independent_segments;
  gboolean iframes_only;
  gboolean has_start;
  TavClockTimeDiff start_time_offset;
  gboolean start_precise;
  TavClockTime part_target;
  gboolean can_block_reload;
  TavClockTime can_skip_until;
  gboolean can_skip_dateranges;
  TavClockTime hold_back;
  TavClockTime part_hold_back;
  GList *date_ranges;
  GList *partial_parts;
  GList *preload_hints;
  GList *rendition_reports;
  guint64 skipped_segments;
  GList *variables;
  GList *tags;
  GList *master_variables;
  GList *recently_removed_dateranges;

  /* What the last update did. */
  gboolean last_update_changed;

  /* The part reader (tav_m3u8_get_next_part): its place by media sequence
   * number and part index, found again by them after each refresh. */
  gint64 partial_sequence;
  gint64 part_sequence;
  TavClockTime part_position;
  TavClockTime part_duration;
  guint part_index;
  gboolean part_resync;

  /*< private >*/
  /* Internal to the library: what the live queries keep between calls. */
  gpointer live_index;
};

/**
 * TavM3U8MediaFile:
 * @title: EXTINF title, or %NULL; owned
 * @duration: EXTINF duration
 * @uri: absolute URI; owned
 * @sequence: media sequence number
 * @discontinuity: EXT-X-DISCONTINUITY precedes it
 * @key: EXT-X-KEY URI (absolute), %NULL when clear; owned
 * @iv: IV for `key`; all zero without key
 * @offset: EXT-X-BYTERANGE offset, 0 without range
 * @size: EXT-X-BYTERANGE length; -1: to the end
 * @program_date_time: EXT-X-PROGRAM-DATE-TIME, or %NULL; one reference
 * @init_file: EXT-X-MAP section that applies, or %NULL; one reference
 * @keys: (element-type TavM3U8Key): every key in force, one per KEYFORMAT, a
 *   reference each; METHOD=NONE empties it
 * @gap: EXT-X-GAP precedes it: no media to load
 * @bitrate: EXT-X-BITRATE in force, kbit/s as written; 0 when none applies
 * @parts: (element-type TavM3U8Part): the parts of this segment, text order,
 *   a reference each
 * @tags: (element-type utf8): the unrecognised tag lines before it (owned,
 *   whole lines), text order
 *
 * One media segment (an EXTINF line and its URI line, with the tags before
 * them).  Built by the parser and only read afterwards: once in a
 * playlist's list it never changes, so that its fields (and its keys,
 * parts and tags) may be read without a lock while a reference is held.
 * Navigation and tav_m3u8_get_segments() hand segments out with a
 * reference of their own, valid after a refresh.
 *
 * `ref_count`, hidden from bindings, holds the references; it starts at 1
 * and changes atomically.
 */
struct _TavM3U8MediaFile
{
  gchar *title;
  TavClockTime duration;
  gchar *uri;
  gint64 sequence;
  gboolean discontinuity;
  gchar *key;
  guint8 iv[16];
  gint64 offset;
  gint64 size;
  TavDateTime *program_date_time;
  /*< private >*/
  gint ref_count;               /* references; starts at 1, changed atomically */
  /*< public >*/
  TavM3U8InitFile *init_file;

  /* The newer tags. */
  GList *keys;
  gboolean gap;
  guint64 bitrate;
  GList *parts;
  GList *tags;
};

/**
 * TavM3U8InitFile:
 * @uri: absolute URI; owned
 * @offset: BYTERANGE offset, 0 without range
 * @size: BYTERANGE length; -1: to the end
 *
 * One initialisation section (EXT-X-MAP), shared by the segments after it.
 *
 * `ref_count`, hidden from bindings, holds one reference per segment using
 * it once parsed; `keys`, the keys in force at the EXT-X-MAP line (read
 * with tav_m3u8_init_file_get_keys()), which may differ from those of the
 * segments after it.
 */
struct _TavM3U8InitFile
{
  gchar *uri;
  gint64 offset;
  gint64 size;
  /*< private >*/
  guint ref_count;              /* one per segment using it once parsed */
  GList *keys;                  /* TavM3U8Key, a reference each; NULL: clear */
};

/**
 * TavHLSMediaType:
 * @TAV_HLS_MEDIA_TYPE_INVALID: TYPE absent or not one below
 * @TAV_HLS_MEDIA_TYPE_AUDIO: TYPE=AUDIO
 * @TAV_HLS_MEDIA_TYPE_VIDEO: TYPE=VIDEO
 * @TAV_HLS_MEDIA_TYPE_SUBTITLES: TYPE=SUBTITLES
 * @TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS: TYPE=CLOSED-CAPTIONS (never accepted)
 * @TAV_HLS_N_MEDIA_TYPES: length of the per-type arrays
 *
 * The TYPE of a rendition; the valid values index the per-type arrays
 * (`media_groups` and `media` of #TavHLSVariantStream).
 */
typedef enum /*< prefix=TAV_HLS_MEDIA_TYPE >*/ {
  TAV_HLS_MEDIA_TYPE_INVALID = -1,
  TAV_HLS_MEDIA_TYPE_AUDIO,
  TAV_HLS_MEDIA_TYPE_VIDEO,
  TAV_HLS_MEDIA_TYPE_SUBTITLES,
  TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS,
  TAV_HLS_N_MEDIA_TYPES /*< skip >*/
} TavHLSMediaType;

/**
 * TavHLSMedia:
 * @type: TYPE
 * @group_id: GROUP-ID, unquoted; owned
 * @name: NAME, unique within its group; owned
 * @language: LANGUAGE, or %NULL; owned
 * @uri: URI, resolved against the master playlist's; owned
 * @is_default: DEFAULT=YES (any letter case)
 * @autoselect: AUTOSELECT=YES
 * @forced: FORCED=YES
 * @playlist: the rendition's media playlist, owned; left empty
 * @assoc_language: ASSOC-LANGUAGE, or %NULL; owned
 * @instream_id: INSTREAM-ID, or %NULL; owned
 * @characteristics: CHARACTERISTICS as written, or %NULL; owned
 * @channels: CHANNELS as written, or %NULL; owned
 * @stable_rendition_id: STABLE-RENDITION-ID, or %NULL; owned
 * @bit_depth: BIT-DEPTH, 0 when absent
 * @sample_rate: SAMPLE-RATE in Hz, 0 when absent
 *
 * One rendition (EXT-X-MEDIA).  A rendition may be listed by several
 * variants, each holding a reference.
 *
 * `ref_count`, hidden from bindings, holds the references; it changes
 * atomically.
 */
struct _TavHLSMedia
{
  TavHLSMediaType type;
  gchar *group_id;
  gchar *name;
  gchar *language;
  gchar *uri;
  gboolean is_default;
  gboolean autoselect;
  gboolean forced;
  TavM3U8 *playlist;
  /*< private >*/
  gint ref_count;               /* references; changed atomically */
  /*< public >*/

  /* The newer attributes. */
  gchar *assoc_language;
  gchar *instream_id;
  gchar *characteristics;
  gchar *channels;
  gchar *stable_rendition_id;
  guint64 bit_depth;
  guint64 sample_rate;
};

/**
 * TavHLSVariantStream:
 * @name: URI line as written (I-frame: resolved URI); owned
 * @uri: resolved URI of the media playlist; owned
 * @codecs: CODECS, without quotes, or %NULL; owned
 * @bandwidth: BANDWIDTH, or a non-zero AVERAGE-BANDWIDTH, bits/s
 * @program_id: PROGRAM-ID, 0 when absent
 * @width: RESOLUTION width, 0 when absent
 * @height: RESOLUTION height, 0 when absent
 * @is_iframe: from EXT-X-I-FRAME-STREAM-INF
 * @m3u8: the variant's media playlist, owned; URI only until updated
 * @media_groups: (array fixed-size=4): AUDIO, VIDEO, SUBTITLES group ids, by
 *   type (indexed by #TavHLSMediaType); owned
 * @media: (array fixed-size=4) (element-type GList<TavHLSMedia>): their
 *   renditions, by type, text order, a reference each
 * @peak_bandwidth: BANDWIDTH as written, bits/s; 0 when absent
 * @average_bandwidth: AVERAGE-BANDWIDTH as written, bits/s; 0 when absent
 * @frame_rate: FRAME-RATE, 0 when absent
 * @hdcp_level: HDCP-LEVEL as written, or %NULL; owned
 * @video_range: VIDEO-RANGE as written, or %NULL; owned
 * @supplemental_codecs: SUPPLEMENTAL-CODECS, or %NULL; owned
 * @allowed_cpc: ALLOWED-CPC, or %NULL; owned
 * @stable_variant_id: STABLE-VARIANT-ID, or %NULL; owned
 * @pathway_id: PATHWAY-ID, or %NULL; owned
 * @score: SCORE; negative when absent
 * @req_video_layout: REQ-VIDEO-LAYOUT, or %NULL; owned
 * @closed_captions_group: the CLOSED-CAPTIONS attribute: a group id or
 *   "NONE" as written, or %NULL; owned
 * @alternates: (element-type TavHLSVariantStream): the later tags of the
 *   text that name the same URI, each sharing this `m3u8`; a reference each
 *
 * One variant stream (EXT-X-STREAM-INF or EXT-X-I-FRAME-STREAM-INF).
 *
 * `ref_count`, hidden from bindings, holds the references; it starts at 1
 * and changes atomically.
 */
struct _TavHLSVariantStream
{
  gchar *name;
  gchar *uri;
  gchar *codecs;
  gint bandwidth;
  gint program_id;
  gint width;
  gint height;
  gboolean is_iframe;
  /*< private >*/
  gint ref_count;               /* references; starts at 1, changed atomically */
  /*< public >*/
  TavM3U8 *m3u8;
  gchar *media_groups[TAV_HLS_N_MEDIA_TYPES];
  GList *media[TAV_HLS_N_MEDIA_TYPES];

  /* The newer attributes. */
  guint64 peak_bandwidth;
  guint64 average_bandwidth;
  gdouble frame_rate;
  gchar *hdcp_level;
  gchar *video_range;
  gchar *supplemental_codecs;
  gchar *allowed_cpc;
  gchar *stable_variant_id;
  gchar *pathway_id;
  gdouble score;
  gchar *req_video_layout;
  gchar *closed_captions_group;
  GList *alternates;
};

/**
 * TavHLSMasterPlaylist:
 * @variants: (element-type TavHLSVariantStream): the variants, lowest
 *   bandwidth first, a reference each
 * @iframe_variants: (element-type TavHLSVariantStream): the I-frame
 *   variants, same order, a reference each
 * @default_variant: first variant of the text, own reference
 * @version: EXT-X-VERSION, 0 when absent (always 0 when simple)
 * @is_simple: the text was a plain media playlist: one variant
 * @last_data: the text it was built from (a simple one holds the same text
 *   as its media playlist's first `last_data`, not a copy); owned, freed
 *   with the record
 * @independent_segments: EXT-X-INDEPENDENT-SEGMENTS
 * @has_start: an EXT-X-START was read
 * @start_time_offset: its TIME-OFFSET, signed; 0 without
 * @start_precise: its PRECISE=YES
 * @session_data: (element-type TavHLSSessionData): text order, a reference
 *   each
 * @session_keys: (element-type TavM3U8Key): the keys of EXT-X-SESSION-KEY,
 *   text order, a reference each
 * @steering_uri: EXT-X-CONTENT-STEERING SERVER-URI, resolved, or %NULL; owned
 * @steering_pathway_id: its PATHWAY-ID, or %NULL; owned
 * @closed_captions: (element-type TavHLSMedia): the renditions of
 *   TYPE=CLOSED-CAPTIONS with their INSTREAM-ID, text order, a reference each
 * @variables: (element-type TavHLSAttribute): the variables of the text, in
 *   definition order
 * @tags: (element-type utf8): the unrecognised tag lines (owned), text order
 * @renditions_without_uri: (element-type TavHLSMedia): the renditions of
 *   TYPE AUDIO, VIDEO or SUBTITLES with a group and a name but no URI
 *   (carried in the variants' own streams), text order, a reference each;
 *   never in a group or attached to a variant
 *
 * One parsed master playlist (or a media playlist wrapped as one).  It owns
 * the whole tree: its variants, their media playlists and renditions.
 *
 * `ref_count`, hidden from bindings, holds the references; it starts at 1.
 */
struct _TavHLSMasterPlaylist
{
  GList *variants;
  GList *iframe_variants;
  TavHLSVariantStream *default_variant;
  gint version;
  /*< private >*/
  gint ref_count;               /* references; starts at 1 */
  /*< public >*/
  gboolean is_simple;
  gchar *last_data;

  /* The newer tags. */
  gboolean independent_segments;
  gboolean has_start;
  TavClockTimeDiff start_time_offset;
  gboolean start_precise;
  GList *session_data;
  GList *session_keys;
  gchar *steering_uri;
  gchar *steering_pathway_id;
  GList *closed_captions;
  GList *variables;
  GList *tags;
  GList *renditions_without_uri;
};

/**
 * TavHLSAttribute:
 * @name: the name as written; owned
 * @value: the value as written, quotation marks removed; owned
 * @is_string: the value was a quoted string
 *
 * A name with its value: an X- attribute of a date range, or a variable.
 *
 * `ref_count`, hidden from bindings, holds the references; it starts at 1
 * and changes atomically.
 */
struct _TavHLSAttribute
{
  gchar *name;
  gchar *value;
  gboolean is_string;
  /*< private >*/
  gint ref_count;               /* references; starts at 1, changed atomically */
};

/**
 * TavM3U8Key:
 * @method: METHOD
 * @method_name: METHOD as written; owned
 * @uri: URI, resolved (data: and other schemes kept as written); owned
 * @has_iv: an IV attribute was given
 * @iv: that IV, left-padded to 128 bits; all zero without
 * @keyformat: KEYFORMAT, "identity" when absent; owned
 * @keyformat_versions: KEYFORMATVERSIONS, "1" when absent; owned
 *
 * One decryption key (EXT-X-KEY, EXT-X-SESSION-KEY).  A key line read once
 * is one record: every segment it applies to holds a reference, and
 * identical lines share one record.
 *
 * `ref_count`, hidden from bindings, holds the references; it starts at 1
 * and changes atomically.
 */
struct _TavM3U8Key
{
  TavM3U8KeyMethod method;
  gchar *method_name;
  gchar *uri;
  gboolean has_iv;
  guint8 iv[16];
  gchar *keyformat;
  gchar *keyformat_versions;
  /*< private >*/
  gint ref_count;               /* references; starts at 1, changed atomically */
};

/**
 * TavM3U8Part:
 * @uri: URI, resolved; owned
 * @duration: DURATION
 * @independent: INDEPENDENT=YES
 * @offset: BYTERANGE offset (without one: after the previous part of the
 *   same resource); 0 without BYTERANGE
 * @size: BYTERANGE length; -1 without BYTERANGE
 * @gap: GAP=YES: not to be loaded
 *
 * One partial segment (EXT-X-PART).
 *
 * `ref_count`, hidden from bindings, holds the references; it starts at 1
 * and changes atomically.
 */
struct _TavM3U8Part
{
  gchar *uri;
  TavClockTime duration;
  gboolean independent;
  gint64 offset;
  gint64 size;
  gboolean gap;
  /*< private >*/
  gint ref_count;               /* references; starts at 1, changed atomically */
};

/**
 * TavM3U8DateRange:
 * @id: ID; owned
 * @class_name: CLASS, or %NULL; owned
 * @start_date: START-DATE; one reference
 * @end_date: END-DATE, or %NULL; one reference
 * @cue: CUE as written, or %NULL; owned
 * @duration: DURATION, or %TAV_CLOCK_TIME_NONE
 * @planned_duration: PLANNED-DURATION, or %TAV_CLOCK_TIME_NONE
 * @end_on_next: END-ON-NEXT=YES
 * @scte35_cmd: SCTE35-CMD bytes, or %NULL; one reference
 * @scte35_out: SCTE35-OUT bytes, or %NULL; one reference
 * @scte35_in: SCTE35-IN bytes, or %NULL; one reference
 * @client_attributes: (element-type TavHLSAttribute): the X- attributes, text
 *   order, a reference each
 *
 * One date range (EXT-X-DATERANGE): the first tag of its ID, with the
 * attributes later tags of the same ID added.
 *
 * `ref_count`, hidden from bindings, holds the references; it starts at 1
 * and changes atomically.
 */
struct _TavM3U8DateRange
{
  gchar *id;
  gchar *class_name;
  TavDateTime *start_date;
  TavDateTime *end_date;
  gchar *cue;
  TavClockTime duration;
  TavClockTime planned_duration;
  gboolean end_on_next;
  GBytes *scte35_cmd;
  GBytes *scte35_out;
  GBytes *scte35_in;
  GList *client_attributes;
  /*< private >*/
  gint ref_count;               /* references; starts at 1, changed atomically */
};

/**
 * TavM3U8PreloadHint:
 * @type: TYPE
 * @uri: URI, resolved; owned
 * @offset: BYTERANGE-START, 0 when absent
 * @size: BYTERANGE-LENGTH, -1 when absent (to the end)
 *
 * One preload hint (EXT-X-PRELOAD-HINT): a resource to request before it is
 * listed.
 *
 * `ref_count`, hidden from bindings, holds the references; it starts at 1
 * and changes atomically.
 */
struct _TavM3U8PreloadHint
{
  TavM3U8PreloadHintType type;
  gchar *uri;
  gint64 offset;
  gint64 size;
  /*< private >*/
  gint ref_count;               /* references; starts at 1, changed atomically */
};

/**
 * TavM3U8RenditionReport:
 * @uri: URI, resolved; owned
 * @last_msn: LAST-MSN, -1 when absent
 * @last_part: LAST-PART, -1 when absent
 *
 * One rendition report (EXT-X-RENDITION-REPORT): where another rendition
 * stands.
 *
 * `ref_count`, hidden from bindings, holds the references; it starts at 1
 * and changes atomically.
 */
struct _TavM3U8RenditionReport
{
  gchar *uri;
  gint64 last_msn;
  gint64 last_part;
  /*< private >*/
  gint ref_count;               /* references; starts at 1, changed atomically */
};

/**
 * TavHLSSessionData:
 * @data_id: DATA-ID; owned
 * @value: VALUE, or %NULL; owned
 * @uri: URI, resolved, or %NULL; owned
 * @language: LANGUAGE, or %NULL; owned
 * @format: FORMAT as written ("JSON" when a URI has none), %NULL without URI;
 *   owned
 *
 * One item of session data (EXT-X-SESSION-DATA).
 *
 * `ref_count`, hidden from bindings, holds the references; it starts at 1
 * and changes atomically.
 */
struct _TavHLSSessionData
{
  gchar *data_id;
  gchar *value;
  gchar *uri;
  gchar *language;
  gchar *format;
  /*< private >*/
  gint ref_count;               /* references; starts at 1, changed atomically */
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
 * tav_hls_attribute_new:
 * @name: (nullable): the name, or %NULL; copied
 * @value: (nullable): the value, or %NULL; copied
 * @is_string: whether the value was a quoted string
 *
 * Makes an attribute from copies of its name and value.
 *
 * Returns: (transfer full): the attribute holding one reference; never %NULL
 */
TAV_API TavHLSAttribute *tav_hls_attribute_new (const gchar * name, const gchar * value,
    gboolean is_string);
/**
 * tav_hls_attribute_ref:
 * @attribute: a live record; %NULL or a dead one is a fatal error that ends
 *   the process
 *
 * Adds a reference, atomically.
 *
 * Returns: (transfer full): @attribute
 */
TAV_API TavHLSAttribute *tav_hls_attribute_ref (TavHLSAttribute * attribute);
/**
 * tav_hls_attribute_unref:
 * @attribute: (nullable) (transfer full): the record, or %NULL, which does
 *   nothing; a dead one is reported (a critical warning) and changes nothing
 *
 * Drops a reference, atomically; the last frees the name, the value and the
 * record.
 */
TAV_API void tav_hls_attribute_unref (TavHLSAttribute * attribute);

/**
 * tav_m3u8_key_new:
 *
 * Makes a key: method %TAV_M3U8_KEY_METHOD_NONE, no strings, no IV.
 *
 * Returns: (transfer full): the key holding one reference; never %NULL
 */
TAV_API TavM3U8Key *tav_m3u8_key_new (void);
/**
 * tav_m3u8_key_ref:
 * @key: a live record; %NULL or a dead one is a fatal error that ends the
 *   process
 *
 * Adds a reference, atomically.
 *
 * Returns: (transfer full): @key
 */
TAV_API TavM3U8Key *tav_m3u8_key_ref (TavM3U8Key * key);
/**
 * tav_m3u8_key_unref:
 * @key: (nullable) (transfer full): the record, or %NULL, which does
 *   nothing; a dead one is reported (a critical warning) and changes nothing
 *
 * Drops a reference, atomically; the last frees the strings and the record.
 */
TAV_API void tav_m3u8_key_unref (TavM3U8Key * key);

/**
 * tav_m3u8_part_new:
 *
 * Makes a partial segment: no URI, duration 0, offset 0, size -1.
 *
 * Returns: (transfer full): the part holding one reference; never %NULL
 */
TAV_API TavM3U8Part *tav_m3u8_part_new (void);
/**
 * tav_m3u8_part_ref:
 * @part: a live record; %NULL or a dead one is a fatal error that ends the
 *   process
 *
 * Adds a reference, atomically.
 *
 * Returns: (transfer full): @part
 */
TAV_API TavM3U8Part *tav_m3u8_part_ref (TavM3U8Part * part);
/**
 * tav_m3u8_part_unref:
 * @part: (nullable) (transfer full): the record, or %NULL, which does
 *   nothing; a dead one is reported (a critical warning) and changes nothing
 *
 * Drops a reference, atomically; the last frees the URI and the record.
 */
TAV_API void tav_m3u8_part_unref (TavM3U8Part * part);

/**
 * tav_m3u8_date_range_new:
 *
 * Makes a date range: no strings or dates, durations %TAV_CLOCK_TIME_NONE.
 *
 * Returns: (transfer full): the date range holding one reference; never
 *   %NULL
 */
TAV_API TavM3U8DateRange *tav_m3u8_date_range_new (void);
/**
 * tav_m3u8_date_range_ref:
 * @range: a live record; %NULL or a dead one is a fatal error that ends the
 *   process
 *
 * Adds a reference, atomically.
 *
 * Returns: (transfer full): @range
 */
TAV_API TavM3U8DateRange *tav_m3u8_date_range_ref (TavM3U8DateRange * range);
/**
 * tav_m3u8_date_range_unref:
 * @range: (nullable) (transfer full): the record, or %NULL, which does
 *   nothing; a dead one is reported (a critical warning) and changes nothing
 *
 * Drops a reference, atomically; the last frees the strings, dates, bytes,
 * attributes and record.
 */
TAV_API void tav_m3u8_date_range_unref (TavM3U8DateRange * range);

/**
 * tav_m3u8_preload_hint_new:
 *
 * Makes a preload hint: type %TAV_M3U8_PRELOAD_HINT_PART, no URI, offset 0,
 * size -1.
 *
 * Returns: (transfer full): the hint holding one reference; never %NULL
 */
TAV_API TavM3U8PreloadHint *tav_m3u8_preload_hint_new (void);
/**
 * tav_m3u8_preload_hint_ref:
 * @hint: a live record; %NULL or a dead one is a fatal error that ends the
 *   process
 *
 * Adds a reference, atomically.
 *
 * Returns: (transfer full): @hint
 */
TAV_API TavM3U8PreloadHint *tav_m3u8_preload_hint_ref (TavM3U8PreloadHint * hint);
/**
 * tav_m3u8_preload_hint_unref:
 * @hint: (nullable) (transfer full): the record, or %NULL, which does
 *   nothing; a dead one is reported (a critical warning) and changes nothing
 *
 * Drops a reference, atomically; the last frees the URI and the record.
 */
TAV_API void tav_m3u8_preload_hint_unref (TavM3U8PreloadHint * hint);

/**
 * tav_m3u8_rendition_report_new:
 *
 * Makes a rendition report: no URI, `last_msn` and `last_part` -1.
 *
 * Returns: (transfer full): the report holding one reference; never %NULL
 */
TAV_API TavM3U8RenditionReport *tav_m3u8_rendition_report_new (void);
/**
 * tav_m3u8_rendition_report_ref:
 * @report: a live record; %NULL or a dead one is a fatal error that ends the
 *   process
 *
 * Adds a reference, atomically.
 *
 * Returns: (transfer full): @report
 */
TAV_API TavM3U8RenditionReport *tav_m3u8_rendition_report_ref (TavM3U8RenditionReport * report);
/**
 * tav_m3u8_rendition_report_unref:
 * @report: (nullable) (transfer full): the record, or %NULL, which does
 *   nothing; a dead one is reported (a critical warning) and changes nothing
 *
 * Drops a reference, atomically; the last frees the URI and the record.
 */
TAV_API void tav_m3u8_rendition_report_unref (TavM3U8RenditionReport * report);

/**
 * tav_hls_session_data_new:
 *
 * Makes an empty item of session data.
 *
 * Returns: (transfer full): the item holding one reference; never %NULL
 */
TAV_API TavHLSSessionData *tav_hls_session_data_new (void);
/**
 * tav_hls_session_data_ref:
 * @data: a live record; %NULL or a dead one is a fatal error that ends the
 *   process
 *
 * Adds a reference, atomically.
 *
 * Returns: (transfer full): @data
 */
TAV_API TavHLSSessionData *tav_hls_session_data_ref (TavHLSSessionData * data);
/**
 * tav_hls_session_data_unref:
 * @data: (nullable) (transfer full): the record, or %NULL, which does
 *   nothing; a dead one is reported (a critical warning) and changes nothing
 *
 * Drops a reference, atomically; the last frees the strings and the record.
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
