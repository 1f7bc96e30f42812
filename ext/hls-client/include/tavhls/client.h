/* SPDX-License-Identifier: LGPL-2.1-or-later */
/**
 * SECTION:client
 * @title: TavHLSClient
 * @short_description: fetching and following HLS streams over HTTP
 *
 * The client library of tavhls: a #TavHLSClient holds the HTTP machinery
 * (one libcurl multi handle, driven by a thread of its own) and its options;
 * a #TavHLSStream follows one stream from its URL (a master or a media
 * playlist), choosing a variant, reloading a live playlist when the parser
 * says, fetching and decrypting the media; the program pulls the media in
 * order as #TavHLSChunk records with tav_hls_stream_next().
 *
 * Every function may be called from any thread; nothing here needs a GLib
 * main loop.
 */
#ifndef TAVHLS_CLIENT_H
#define TAVHLS_CLIENT_H

#include <glib.h>
#include <tavhls/m3u8.h>

G_BEGIN_DECLS

/**
 * TAV_HLS_CLIENT_ERROR:
 *
 * The error domain of the client library; its codes are #TavHLSClientError.
 */
#define TAV_HLS_CLIENT_ERROR (tav_hls_client_error_quark ())

/**
 * TavHLSClientError:
 * @TAV_HLS_CLIENT_ERROR_HTTP: the server answered with an HTTP error status
 * @TAV_HLS_CLIENT_ERROR_TRANSFER: the transfer failed (connection, reset,
 *   truncated body, TLS), after its retries
 * @TAV_HLS_CLIENT_ERROR_TIMEOUT: a transfer or tav_hls_stream_next() ran out of time
 * @TAV_HLS_CLIENT_ERROR_TOO_LARGE: a body was larger than its limit
 * @TAV_HLS_CLIENT_ERROR_PLAYLIST: a playlist was refused by the parser or
 *   broke a rule the client relies on
 * @TAV_HLS_CLIENT_ERROR_STALLED: a live playlist stopped changing
 * @TAV_HLS_CLIENT_ERROR_KEY: a decryption key could not be fetched or used
 * @TAV_HLS_CLIENT_ERROR_CLOSED: the stream was closed
 *
 * Why a transfer or a stream failed.
 */
typedef enum {
  TAV_HLS_CLIENT_ERROR_HTTP,
  TAV_HLS_CLIENT_ERROR_TRANSFER,
  TAV_HLS_CLIENT_ERROR_TIMEOUT,
  TAV_HLS_CLIENT_ERROR_TOO_LARGE,
  TAV_HLS_CLIENT_ERROR_PLAYLIST,
  TAV_HLS_CLIENT_ERROR_STALLED,
  TAV_HLS_CLIENT_ERROR_KEY,
  TAV_HLS_CLIENT_ERROR_CLOSED
} TavHLSClientError;

/**
 * tav_hls_client_error_quark:
 *
 * The quark of #TAV_HLS_CLIENT_ERROR.
 *
 * Returns: the error domain
 */
TAV_API GQuark tav_hls_client_error_quark (void);

/**
 * TavHLSClient:
 *
 * The HTTP machinery shared by the streams opened from it, and its options.
 * Reference-counted (tav_hls_client_ref(), tav_hls_client_unref()); the
 * streams hold a reference on their client.
 */
typedef struct _TavHLSClient TavHLSClient;

/**
 * TavHLSStream:
 *
 * One stream followed from its URL; reference-counted.
 */
typedef struct _TavHLSStream TavHLSStream;

/**
 * TavHLSChunkKind:
 * @TAV_HLS_CHUNK_INIT_SECTION: an initialisation section (EXT-X-MAP), handed
 *   out before the first segment that uses it and again whenever it changes
 * @TAV_HLS_CHUNK_SEGMENT: a media segment (or its byte range)
 * @TAV_HLS_CHUNK_PART: a partial segment of a low-latency stream
 * @TAV_HLS_CHUNK_LOST: no media: the segment @sequence is lost (it stayed
 *   unavailable, or it left the live window before it was fetched); the
 *   chunk's message says why
 * @TAV_HLS_CHUNK_FAULT: no media: a transfer failed and was retried, or a
 *   playlist was refused and reloaded; the stream goes on
 *
 * What a #TavHLSChunk carries.
 */
typedef enum {
  TAV_HLS_CHUNK_INIT_SECTION,
  TAV_HLS_CHUNK_SEGMENT,
  TAV_HLS_CHUNK_PART,
  TAV_HLS_CHUNK_LOST,
  TAV_HLS_CHUNK_FAULT
} TavHLSChunkKind;

/**
 * TavHLSChunk:
 * @kind: what it carries
 * @data: (nullable): the media, decrypted when its key was AES-128; NULL for
 *   #TAV_HLS_CHUNK_LOST and #TAV_HLS_CHUNK_FAULT
 * @sequence: the media sequence number of the segment (of the segment the
 *   part or section belongs to); -1 when none applies
 * @part_index: the index of a part within its segment; -1 for the other kinds
 * @duration: the duration (EXTINF or the part's), #TAV_CLOCK_TIME_NONE for a
 *   section or an event
 * @discontinuity: the media does not follow the media handed out before it
 *   (EXT-X-DISCONTINUITY, a lost segment, a change of variant)
 * @program_date_time: (nullable): the segment's EXT-X-PROGRAM-DATE-TIME
 * @uri: (nullable): the URI the media (or the failed transfer) came from
 * @variant_uri: (nullable): the media playlist the chunk comes from
 * @variant_bandwidth: the BANDWIDTH of its variant, 0 when the stream's URL
 *   was a media playlist
 * @encrypted: the data is still encrypted: its key (SAMPLE-AES,
 *   SAMPLE-AES-CTR, another method, or a key format other than "identity")
 *   cannot be applied by the client, and @key describes it
 * @key: (nullable): the key of encrypted data (method, URI, IV, key format)
 * @message: (nullable): for #TAV_HLS_CHUNK_LOST and #TAV_HLS_CHUNK_FAULT,
 *   what happened, with the URL
 * @ref_count: references; changed atomically
 *
 * One piece of a stream, in the order of the stream.  Read-only once handed
 * out.
 */
typedef struct _TavHLSChunk {
  TavHLSChunkKind kind;
  GBytes *data;
  gint64 sequence;
  gint part_index;
  TavClockTime duration;
  gboolean discontinuity;
  TavDateTime *program_date_time;
  gchar *uri;
  gchar *variant_uri;
  gint variant_bandwidth;
  gboolean encrypted;
  TavM3U8Key *key;
  gchar *message;
  gint ref_count;
} TavHLSChunk;

/**
 * TavHLSVariantPolicy:
 * @TAV_HLS_VARIANT_HIGHEST: the variant of the highest bandwidth
 * @TAV_HLS_VARIANT_LOWEST: the variant of the lowest bandwidth
 * @TAV_HLS_VARIANT_BITRATE: the highest variant at or below a bitrate (the
 *   lowest when none is)
 *
 * Which variant of a master playlist a stream follows.
 */
typedef enum {
  TAV_HLS_VARIANT_HIGHEST,
  TAV_HLS_VARIANT_LOWEST,
  TAV_HLS_VARIANT_BITRATE
} TavHLSVariantPolicy;

/**
 * TavHLSStreamFlags:
 * @TAV_HLS_STREAM_NONE: the defaults
 * @TAV_HLS_STREAM_LOW_LATENCY: follow a low-latency live stream by its parts
 *   (#TAV_HLS_CHUNK_PART), from PART-HOLD-BACK behind the live edge, with
 *   blocking reloads and the preload hints asked for at once; a stream
 *   without parts is followed by its segments all the same
 *
 * How a stream is followed.
 */
typedef enum {
  TAV_HLS_STREAM_NONE = 0,
  TAV_HLS_STREAM_LOW_LATENCY = 1 << 0
} TavHLSStreamFlags;

/**
 * tav_hls_client_new:
 *
 * Makes a client and starts its transfer thread, which runs every transfer
 * of the client's streams on one libcurl multi handle: callers need no main
 * loop, and the HTTP state (connections reused across requests, HTTP/2
 * multiplexing) lives in one place.  The defaults: TLS verification on, the
 * proxy from the environment, a connection timeout of 10 s, a transfer
 * abandoned when it moves less than 1 byte/s for 20 s or runs 120 s,
 * 3 retries starting 500 ms apart and doubling, 6 connections per host,
 * playlists up to 16 MiB and media up to 512 MiB, a live stream ended when
 * its playlist stays the same for 6 target durations.
 *
 * Returns: (transfer full) (nullable): a new client, or NULL when libcurl
 *   could not be set up
 */
TAV_API TavHLSClient *tav_hls_client_new (void);

/**
 * tav_hls_client_ref:
 * @client: (nullable): a client
 *
 * Adds a reference, atomically.
 *
 * Returns: (transfer full) (nullable): @client
 */
TAV_API TavHLSClient *tav_hls_client_ref (TavHLSClient * client);

/**
 * tav_hls_client_unref:
 * @client: (nullable) (transfer full): a client
 *
 * Drops a reference; the last one stops the transfer thread (after the
 * streams, which hold references of their own, are gone).
 */
TAV_API void tav_hls_client_unref (TavHLSClient * client);

/**
 * tav_hls_client_set_user_agent:
 * @client: a client
 * @user_agent: (nullable): the User-Agent header; NULL for the library's own
 *
 * The User-Agent of the transfers started from now on.
 */
TAV_API void tav_hls_client_set_user_agent (TavHLSClient * client, const gchar * user_agent);

/**
 * tav_hls_client_add_header:
 * @client: a client
 * @header: a whole header line, "Name: value"
 *
 * Adds a header to every transfer started from now on.
 */
TAV_API void tav_hls_client_add_header (TavHLSClient * client, const gchar * header);

/**
 * tav_hls_client_set_timeouts:
 * @client: a client
 * @connect_ms: the longest wait for a connection, in milliseconds
 * @low_speed_ms: a transfer that moves less than one byte per second for
 *   this long is abandoned (and retried), in milliseconds
 * @transfer_ms: the longest a transfer may take, in milliseconds; 0: no limit
 *
 * The time limits of the transfers started from now on.  A blocking reload
 * is held by the server for up to three target durations, so @transfer_ms
 * should leave room for that.
 */
TAV_API void tav_hls_client_set_timeouts (TavHLSClient * client, guint connect_ms,
    guint low_speed_ms, guint transfer_ms);

/**
 * tav_hls_client_set_retries:
 * @client: a client
 * @retries: how many times a failed transfer is tried again
 * @backoff_ms: the wait before the first retry, doubled for each one after
 *
 * How failed transfers (errors of the connection, a truncated body, a
 * timeout, an HTTP status of 5xx, 404 or 429) are retried.
 */
TAV_API void tav_hls_client_set_retries (TavHLSClient * client, guint retries, guint backoff_ms);

/**
 * tav_hls_client_set_max_host_connections:
 * @client: a client
 * @connections: the most connections open to one host at a time, at least 2
 *
 * With HTTP/1.1 a blocking reload pins a connection while the server holds
 * it, so that the limit must stay above the number of reloads held at once
 * plus one for a segment never to wait behind them; HTTP/2 multiplexes the
 * requests on one connection.  Takes effect for the next transfers.
 */
TAV_API void tav_hls_client_set_max_host_connections (TavHLSClient * client, guint connections);

/**
 * tav_hls_client_set_tls:
 * @client: a client
 * @verify: whether the server's certificate and name are checked (TRUE
 *   unless the program knows better)
 * @ca_file: (nullable): a file of CA certificates to check them with, or
 *   NULL for the system's
 *
 * How the client checks HTTPS servers.
 */
TAV_API void tav_hls_client_set_tls (TavHLSClient * client, gboolean verify, const gchar * ca_file);

/**
 * tav_hls_client_set_limits:
 * @client: a client
 * @playlist_bytes: the largest playlist body taken, in bytes (after
 *   decompression)
 * @media_bytes: the largest segment, part, section or key taken, in bytes
 *
 * Bodies above their limit are refused (#TAV_HLS_CLIENT_ERROR_TOO_LARGE)
 * without being held whole in memory.
 */
TAV_API void tav_hls_client_set_limits (TavHLSClient * client, guint64 playlist_bytes,
    guint64 media_bytes);

/**
 * tav_hls_client_set_stall_limit:
 * @client: a client
 * @target_durations: how many target durations a live playlist may stay
 *   the same before its stream ends with #TAV_HLS_CLIENT_ERROR_STALLED; at
 *   least 2
 *
 * When a live stream is given up on.
 */
TAV_API void tav_hls_client_set_stall_limit (TavHLSClient * client, guint target_durations);

/**
 * tav_hls_stream_new:
 * @client: the client whose transfers it uses
 * @url: the stream's URL: a master playlist or a media playlist (http or https)
 * @policy: which variant to follow
 * @bitrate: the bitrate in bits/s for #TAV_HLS_VARIANT_BITRATE; ignored otherwise
 * @flags: how to follow it
 *
 * Opens a stream and starts fetching it at once, a few chunks ahead of the
 * caller.  The URL after redirects resolves the playlist's relative URIs.
 * An on-demand playlist is fetched from its first segment to its last; a
 * live one from tav_m3u8_get_live_start_position(), reloaded after
 * tav_m3u8_get_reload_delay() at tav_m3u8_get_reload_uri() (blocking reloads
 * and delta updates when the server offers them); with
 * #TAV_HLS_STREAM_LOW_LATENCY a stream with parts is followed by its parts
 * (tav_m3u8_get_next_part()), and a segment whose parts were handed out is
 * never fetched whole.  Errors come from tav_hls_stream_next().
 *
 * Returns: (transfer full): the new stream
 */
TAV_API TavHLSStream *tav_hls_stream_new (TavHLSClient * client, const gchar * url,
    TavHLSVariantPolicy policy, guint64 bitrate, TavHLSStreamFlags flags);

/**
 * tav_hls_stream_new_rendition:
 * @client: the client whose transfers it uses
 * @url: the stream's URL: a master playlist (http or https)
 * @policy: which variant's groups to look in
 * @bitrate: the bitrate in bits/s for #TAV_HLS_VARIANT_BITRATE; ignored otherwise
 * @type: the type of rendition (#TAV_HLS_MEDIA_TYPE_AUDIO, ...)
 * @select: (nullable): the rendition's LANGUAGE (any letter case) or NAME;
 *   NULL for the group's DEFAULT=YES rendition, else its first
 * @flags: how to follow it
 *
 * Opens a stream of a rendition (EXT-X-MEDIA with a URI) of the group that
 * the variant @policy names lists for @type, followed as tav_hls_stream_new()
 * follows a variant.  A URL that is a media playlist, or a variant without
 * such a rendition, fails the stream (#TAV_HLS_CLIENT_ERROR_PLAYLIST, from
 * tav_hls_stream_next()).
 *
 * Returns: (transfer full): the new stream
 */
TAV_API TavHLSStream *tav_hls_stream_new_rendition (TavHLSClient * client, const gchar * url,
    TavHLSVariantPolicy policy, guint64 bitrate, TavHLSMediaType type, const gchar * select,
    TavHLSStreamFlags flags);

/**
 * tav_hls_stream_ref:
 * @stream: (nullable): a stream
 *
 * Adds a reference, atomically.
 *
 * Returns: (transfer full) (nullable): @stream
 */
TAV_API TavHLSStream *tav_hls_stream_ref (TavHLSStream * stream);

/**
 * tav_hls_stream_unref:
 * @stream: (nullable) (transfer full): a stream
 *
 * Drops a reference; the last one closes the stream (tav_hls_stream_close()).
 */
TAV_API void tav_hls_stream_unref (TavHLSStream * stream);

/**
 * tav_hls_stream_next:
 * @stream: a stream
 * @chunk: (out) (transfer full) (optional) (nullable): where to put the next chunk
 * @timeout_us: the longest wait in microseconds; negative: no limit
 * @error: return location for a #GError, or NULL
 *
 * Hands out the next piece of the stream, in order: sections, segments,
 * parts, and the events (#TAV_HLS_CHUNK_LOST, #TAV_HLS_CHUNK_FAULT) where
 * they happened.  No media is handed out twice.
 *
 * Returns: TRUE with a chunk; FALSE with *@chunk NULL and no error at the end
 *   of an on-demand or ended stream; FALSE with @error set when the stream
 *   failed (it stays failed) or @timeout_us passed
 *   (#TAV_HLS_CLIENT_ERROR_TIMEOUT: the stream goes on and may be asked again)
 */
TAV_API gboolean tav_hls_stream_next (TavHLSStream * stream, TavHLSChunk ** chunk,
    gint64 timeout_us, GError ** error);

/**
 * tav_hls_stream_close:
 * @stream: a stream
 *
 * Stops fetching: the transfers in flight are abandoned and the stream's
 * thread ends before this returns.  tav_hls_stream_next() then reports
 * #TAV_HLS_CLIENT_ERROR_CLOSED.  Closing twice does nothing.
 */
TAV_API void tav_hls_stream_close (TavHLSStream * stream);

/**
 * tav_hls_stream_get_media_playlist:
 * @stream: a stream
 *
 * The media playlist the stream follows, once its first text was loaded.
 * It may be refreshed by the stream's thread while the caller reads it: use
 * the snapshots of accessors.h.
 *
 * Returns: (transfer full) (nullable): the playlist, or NULL before it was loaded
 */
TAV_API TavM3U8 *tav_hls_stream_get_media_playlist (TavHLSStream * stream);

/**
 * tav_hls_chunk_ref:
 * @chunk: (nullable): a chunk
 *
 * Adds a reference, atomically.
 *
 * Returns: (transfer full) (nullable): @chunk
 */
TAV_API TavHLSChunk *tav_hls_chunk_ref (TavHLSChunk * chunk);

/**
 * tav_hls_chunk_unref:
 * @chunk: (nullable) (transfer full): a chunk
 *
 * Drops a reference; the last one frees the chunk and what it holds.
 */
TAV_API void tav_hls_chunk_unref (TavHLSChunk * chunk);

/**
 * tav_hls_chunk_kind_get_name:
 * @kind: a kind
 *
 * A short lower-case name for log lines and reports ("segment", "lost", ...).
 *
 * Returns: (transfer none): the name, or "unknown"
 */
TAV_API const gchar *tav_hls_chunk_kind_get_name (TavHLSChunkKind kind);

G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSClient, tav_hls_client_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSStream, tav_hls_stream_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (TavHLSChunk, tav_hls_chunk_unref)

G_END_DECLS

#endif /* TAVHLS_CLIENT_H */
