// SPDX-License-Identifier: LGPL-2.1-or-later
// The stream: a thread of its own follows one playlist (loads it, picks the
// variant, fetches the segments in order, reloads a live playlist when the
// parser says) and queues what it fetched for tav_hls_stream_next().  Its
// transfers run on the client's engine; the thread only waits for them, so
// that a stream reads as the sequence of steps it is.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client-private.h"
#include "crypto/aes.h"
#include "delivery/queue.h"
#include "stream/adaptive.h"
#include "stream/stream.h"

#undef G_LOG_DOMAIN
#define G_LOG_DOMAIN TAVHLS_CLIENT_LOG_DOMAIN

namespace tavhls::client {

namespace {

constexpr std::size_t kQueueCapacity = 8;
// A key is 16 bytes; a body far above that is not a key.
constexpr guint64 kKeyLimit = 4096;
// How many fetched segments are remembered to check that a number keeps its URI.
constexpr std::size_t kRememberedSegments = 4096;
// How many times in a row a media playlist may be loaded again from scratch
// (a number that changed its URI, numbers that went back) with no media
// handed out in between before the stream gives up on it.
constexpr guint kResetsWithoutProgress = 3;

struct PtrArrayUnref {
  void operator() (GPtrArray *array) const { g_ptr_array_unref (array); }
};
using PtrArray = std::unique_ptr<GPtrArray, PtrArrayUnref>;

// The end of a stream: the stream's thread unwinds to its top with it.
struct Stop {
  GError *error;  // NULL: the stream ended well, or was closed
};

struct Section {
  std::string uri;
  gint64 offset = 0;
  gint64 size = -1;
  bool operator== (const Section &) const = default;
};

// A variant whose CODECS name audio codecs only (a rendition listed as a
// variant of its own, as some packagers do).
bool is_audio_only (const TavHLSVariantStream *variant)
{
  if (variant->width > 0 || variant->height > 0 || variant->codecs == nullptr)
    return false;
  gchar **codecs = g_strsplit (variant->codecs, ",", -1);
  bool audio_only = true;
  for (gchar **codec = codecs; *codec != nullptr; codec++) {
    gchar *name = g_strstrip (*codec);
    if (!g_str_has_prefix (name, "mp4a") && !g_str_has_prefix (name, "ac-3") &&
        !g_str_has_prefix (name, "ec-3") && !g_str_has_prefix (name, "opus") &&
        !g_str_has_prefix (name, "fLaC") && !g_str_has_prefix (name, "mp3"))
      audio_only = false;
  }
  g_strfreev (codecs);
  return audio_only;
}

}  // namespace

// The variant a policy names among those with video (all of them when none
// has any), ordered by bandwidth as the master playlist lists them.
TavHLSVariantStream *choose_variant (TavHLSMasterPlaylist *master, TavHLSVariantPolicy policy,
    guint64 bitrate)
{
  std::vector<TavHLSVariantStream *> candidates;
  for (GList *l = master->variants; l != nullptr; l = l->next)
    if (!is_audio_only (static_cast<TavHLSVariantStream *> (l->data)))
      candidates.push_back (static_cast<TavHLSVariantStream *> (l->data));
  if (candidates.empty ())
    for (GList *l = master->variants; l != nullptr; l = l->next)
      candidates.push_back (static_cast<TavHLSVariantStream *> (l->data));
  if (candidates.empty ())
    return nullptr;
  switch (policy) {
    case TAV_HLS_VARIANT_LOWEST:
      return candidates.front ();
    case TAV_HLS_VARIANT_HIGHEST:
      return candidates.back ();
    case TAV_HLS_VARIANT_ADAPTIVE:
      if (bitrate == 0)
        return candidates.front ();
      break;
    case TAV_HLS_VARIANT_BITRATE:
      break;
  }
  TavHLSVariantStream *chosen = candidates.front ();
  for (TavHLSVariantStream *variant : candidates)
    if (variant->bandwidth >= 0 && static_cast<guint64> (variant->bandwidth) <= bitrate)
      chosen = variant;
  return chosen;
}

// The streams' messages, one at a time: GLib's default log writer formats
// its time stamp with localtime(), which is not safe on several threads at
// once.
static void log_message (const std::string &message)
{
  static std::mutex mutex;
  std::lock_guard lock (mutex);
  g_message ("%s", message.c_str ());
}

class StreamRunner {
 public:
  StreamRunner (TavHLSClient *client, std::string url, TavHLSVariantPolicy policy, guint64 bitrate,
      TavHLSStreamFlags flags, int rendition_type = -1, const gchar *select = nullptr)
      : client_ (tav_hls_client_ref (client)), url_ (std::move (url)), policy_ (policy),
        bitrate_ (bitrate), low_latency_ ((flags & TAV_HLS_STREAM_LOW_LATENCY) != 0),
        playlists_ ((flags & TAV_HLS_STREAM_PLAYLISTS) != 0),
        rendition_type_ (rendition_type), select_ (select != nullptr ? select : ""),
        has_select_ (select != nullptr), queue_ (kQueueCapacity) {}

  ~StreamRunner ()
  {
    close ();
    if (m3u8_ != nullptr)
      tav_m3u8_unref (m3u8_);
    if (master_ != nullptr)
      tav_hls_master_playlist_unref (master_);
    if (last_end_ != nullptr)
      g_date_time_unref (last_end_);
    tav_hls_client_unref (client_);
  }

  void start () { thread_ = std::thread ([this] { run (); }); }

  void close ()
  {
    queue_.close ();
    {
      std::lock_guard lock (pending_mutex_);
      if (pending_)
        client_->engine->cancel (pending_);
      if (hinted_)
        client_->engine->cancel (hinted_);
      if (ahead_)
        client_->engine->cancel (ahead_);
    }
    if (thread_.joinable () && thread_.get_id () != std::this_thread::get_id ())
      thread_.join ();
  }

  ChunkQueue &queue () { return queue_; }

  TavM3U8 *media_playlist ()
  {
    std::lock_guard lock (pending_mutex_);
    return m3u8_ != nullptr ? tav_m3u8_ref (m3u8_) : nullptr;
  }

 private:
  void run ();
  void load ();
  TavHLSMedia *choose_rendition (TavHLSVariantStream *variant);
  void follow ();
  void follow_parts ();
  bool deliver_part (TavM3U8Part *part, gint64 msn, guint index, gboolean discontinuous,
      GPtrArray *segments);
  void push_section (const Section &section, Response response, gint64 sequence);
  bool hand_out_section (TavM3U8InitFile *init, gint64 sequence, std::string &error,
      Response &answer);
  bool decrypt (GPtrArray *keys, gint64 sequence, std::string &data, TavM3U8Key *&opaque,
      std::string &error);
  void prefetch_hint ();
  gint64 start_sequence (GPtrArray *segments);
  bool apply_seek (GPtrArray *segments);
  void deliver (TavM3U8MediaFile *file, TavM3U8MediaFile *next);
  bool reload (bool delta);
  TavM3U8 *load_media (const std::string &uri);
  TavM3U8 *try_load_media (const std::string &uri, const std::string &request_uri,
      std::string &error);
  bool switch_variant ();
  void align_by_date ();
  std::string first_request_of (const TavHLSVariantStream *target);
  void reset_playlist (gint64 sequence, const std::string &why);
  void reload_when_due (gint64 &last_reload, gint64 &last_change, bool &delta);

  Response fetch_once (Request request, const Options &options);
  std::shared_ptr<Pending> start_transfer (Request request, const Options &options);
  Response fetch (const std::string &url, gint64 offset, gint64 size, guint64 limit,
      const char *what);
  [[noreturn]] void fail (TavHLSClientError code, const std::string &message);
  void check_closed ();
  void push (ChunkPtr chunk);
  void report (TavHLSChunkKind kind, gint64 sequence, const std::string &uri,
      const std::string &message, const Response *from = nullptr);
  void hand_out_playlist (const Request &request, const Response &response);
  bool key_bytes (const std::string &uri, std::string &key, std::string &error);
  bool playlist_changed ();

  TavHLSClient *client_;
  std::string url_;
  TavHLSVariantPolicy policy_;
  guint64 bitrate_;
  bool low_latency_;
  bool playlists_;            // hand out every playlist answer
  int rendition_type_;        // a TavHLSMediaType, or -1: the variant itself
  std::string select_;
  bool has_select_;
  ChunkQueue queue_;
  guint64 generation_ = 0;    // the last seek taken up (ChunkQueue::seek)
  std::thread thread_;

  std::mutex pending_mutex_;  // guards pending_, hinted_ and the setting of m3u8_
  std::shared_ptr<Pending> pending_;
  // The part a preload hint named, asked for before it is listed.
  std::shared_ptr<Pending> hinted_;
  Request hinted_request_;
  // The segment after the one being fetched, asked for to follow it on its
  // connection (next_media_ says which while a segment is fetched).
  std::shared_ptr<Pending> ahead_;
  Request ahead_request_;
  std::optional<Request> next_media_;

  // While a live reload runs: the stall limit from its start
  // (g_get_monotonic_time()).  A reload the server holds that long (with
  // its retries) says the playlist has stayed the same for the limit, and is
  // abandoned; counted from the reload rather than from the last change, so
  // that media fetched meanwhile never cuts a reload short.  -1 otherwise.
  gint64 stall_deadline_us_ = -1;

  // The last part handed out: its segment's number and its index.
  gint64 part_msn_ = -1;
  guint part_index_ = 0;
  // Playlists loaded again from scratch with no media handed out between.
  guint resets_in_a_row_ = 0;

  TavHLSMasterPlaylist *master_ = nullptr;
  TavM3U8 *m3u8_ = nullptr;
  std::string variant_uri_;
  gint variant_bandwidth_ = 0;
  // TAV_HLS_VARIANT_ADAPTIVE (adaptive_ below): the variant followed
  // (borrowed from master_), what the downloads measured, and how many in
  // a row beat the higher variant.
  guint above_ = 0;
  TavHLSVariantStream *variant_ = nullptr;
  Throughput throughput_;
  // When the last segment handed out ends, by its EXT-X-PROGRAM-DATE-TIME
  // (NULL: it had none), where a new variant with dates is taken up.
  GDateTime *last_end_ = nullptr;

  gint64 next_sequence_ = -1;
  bool discontinuity_pending_ = false;
  bool adaptive_ = false;
  // A variant switch whose first chunk (its section, or its media) is yet
  // to go out: it is marked discontinuous.
  bool switched_ = false;
  std::optional<Section> last_section_;
  std::map<std::string, std::string> keys_;
  std::map<gint64, std::string> fetched_;
  // The URI of the last media handed out, where a playlist loaded again
  // from scratch is taken up.
  std::string last_uri_;
  // A reload refused as a broken numbering: why, for reset_playlist().
  std::optional<std::string> broken_numbering_;
};

void StreamRunner::run ()
{
  GError *error = nullptr;
  try {
    load ();
    follow ();
  } catch (const Stop &stop) {
    error = stop.error;
  }
  if (error != nullptr)
    log_message (error->message);
  queue_.finish (error);
}

void StreamRunner::check_closed ()
{
  if (queue_.closed ())
    throw Stop {g_error_new (TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_CLOSED, "the stream is closed")};
}

void StreamRunner::fail (TavHLSClientError code, const std::string &message)
{
  throw Stop {g_error_new (TAV_HLS_CLIENT_ERROR, code, "%s", message.c_str ())};
}

void StreamRunner::push (ChunkPtr chunk)
{
  if (!queue_.push (std::move (chunk), generation_))
    check_closed ();
}

// The facts of the transfer a chunk came from.
static void stamp (TavHLSChunk *chunk, const Response &response)
{
  chunk->http_status = static_cast<guint> (response.status);
  chunk->requested = static_cast<TavClockTime> (response.requested_us) * 1000;
  chunk->answered = static_cast<TavClockTime> (response.answered_us) * 1000;
}

static bool is_playlist (const char *what)
{
  return std::string_view (what) == "playlist" || std::string_view (what) == "media playlist";
}

void StreamRunner::report (TavHLSChunkKind kind, gint64 sequence, const std::string &uri,
    const std::string &message, const Response *from)
{
  log_message (message);
  ChunkPtr chunk = make_chunk (kind);
  chunk->sequence = sequence;
  chunk->uri = uri.empty () ? nullptr : g_strdup (uri.c_str ());
  chunk->variant_uri = variant_uri_.empty () ? nullptr : g_strdup (variant_uri_.c_str ());
  chunk->variant_bandwidth = variant_bandwidth_;
  chunk->message = g_strdup (message.c_str ());
  if (from != nullptr)
    stamp (chunk.get (), *from);
  push (std::move (chunk));
}

void StreamRunner::hand_out_playlist (const Request &request, const Response &response)
{
  ChunkPtr chunk = make_chunk (TAV_HLS_CHUNK_PLAYLIST);
  chunk->uri = g_strdup (request.url.c_str ());
  chunk->variant_uri = variant_uri_.empty () ? nullptr : g_strdup (variant_uri_.c_str ());
  chunk->variant_bandwidth = variant_bandwidth_;
  chunk->data = g_bytes_new (response.body.data (), response.body.size ());
  chunk->message = response.ok ? nullptr : g_strdup (response.message.c_str ());
  stamp (chunk.get (), response);
  push (std::move (chunk));
}

Response StreamRunner::fetch_once (Request request, const Options &options)
{
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard lock (pending_mutex_);
    check_closed ();
    pending = start_transfer (std::move (request), options);
    pending_ = pending;
  }
  if (!pending->wait (stall_deadline_us_)) {
    client_->engine->cancel (pending);
    pending->wait (-1);
  }
  {
    std::lock_guard lock (pending_mutex_);
    pending_.reset ();
  }
  check_closed ();
  return pending->take ();
}

namespace {

bool same_resource (const Request &a, const Request &b)
{
  return a.url == b.url && a.offset == b.offset && a.size == b.size;
}

}  // namespace

// Under pending_mutex_: the segment asked for ahead when it is the one
// wanted, else a new transfer; while a segment is fetched, the next one
// is queued behind it.
std::shared_ptr<Pending> StreamRunner::start_transfer (Request request, const Options &options)
{
  std::shared_ptr<Pending> pending;
  if (ahead_ && same_resource (ahead_request_, request)) {
    pending = std::move (ahead_);
    ahead_.reset ();
  } else {
    pending = client_->engine->start (std::move (request), options);
  }
  if (next_media_ && !(ahead_ && same_resource (ahead_request_, *next_media_))) {
    if (ahead_)
      client_->engine->cancel (ahead_);
    ahead_request_ = *next_media_;
    ahead_ = client_->engine->start_after (*next_media_, options, pending);
  }
  return pending;
}

// A transfer with its retries: each failed try that is tried again is a
// fault, queued where it happened and logged.
Response StreamRunner::fetch (const std::string &url, gint64 offset, gint64 size, guint64 limit,
    const char *what)
{
  Options options = client_->options ();
  Request request;
  request.url = url;
  request.offset = offset;
  request.size = size;
  request.limit = limit;
  request.held = url.find ("_HLS_msn=") != std::string::npos;
  guint64 backoff_ms = options.backoff_ms;
  for (guint attempt = 0;; attempt++) {
    Response response = fetch_once (request, options);
    if (playlists_ && is_playlist (what))
      hand_out_playlist (request, response);
    if (response.ok || !response.retryable || attempt >= options.retries) {
      if (!response.ok)
        response.message = std::string (what) + " " + url + ": " + response.message;
      return response;
    }
    report (TAV_HLS_CHUNK_FAULT, -1, url,
        std::string (what) + " " + url + ": " + response.message + "; try " +
        std::to_string (attempt + 2) + " of " + std::to_string (options.retries + 1) +
        " in " + std::to_string (backoff_ms) + " ms", &response);
    if (!queue_.sleep (static_cast<gint64> (backoff_ms) * 1000))
      check_closed ();
    backoff_ms = std::min<guint64> (backoff_ms * 2, 30000);
  }
}

void StreamRunner::load ()
{
  Options options = client_->options ();
  Response response = fetch (url_, 0, -1, options.playlist_limit, "playlist");
  if (!response.ok)
    fail (response.code, response.message);
  // The URL after redirects is where relative URIs lead.
  master_ = tav_hls_master_playlist_new_from_data (
      g_strndup (response.body.data (), response.body.size ()), response.effective_url.c_str ());
  if (master_ == nullptr)
    fail (TAV_HLS_CLIENT_ERROR_PLAYLIST, "playlist " + url_ + ": not a playlist the parser takes");

  TavHLSVariantStream *variant = choose_variant (master_, policy_, bitrate_);
  if (variant == nullptr)
    fail (TAV_HLS_CLIENT_ERROR_PLAYLIST, "playlist " + url_ + ": no variant to follow");
  TavM3U8 *playlist = variant->m3u8;
  std::string playlist_uri = variant->uri;
  if (rendition_type_ >= 0) {
    TavHLSMedia *rendition = master_->is_simple ? nullptr : choose_rendition (variant);
    if (rendition == nullptr)
      fail (TAV_HLS_CLIENT_ERROR_PLAYLIST, "playlist " + url_ + ": no " +
          tav_hls_media_type_get_name (static_cast<TavHLSMediaType> (rendition_type_)) +
          " rendition" + (has_select_ ? " \"" + select_ + "\"" : std::string ()) +
          " for the variant " + variant->uri);
    playlist = rendition->playlist;
    playlist_uri = rendition->uri;
  }
  if (!master_->is_simple) {
    variant_ = variant;
    adaptive_ = policy_ == TAV_HLS_VARIANT_ADAPTIVE && rendition_type_ < 0;
    variant_uri_ = playlist_uri;
    variant_bandwidth_ = variant->bandwidth;
    Response media = fetch (playlist_uri, 0, -1, options.playlist_limit, "media playlist");
    if (!media.ok)
      fail (media.code, media.message);
    tav_m3u8_set_uri (playlist, playlist_uri.c_str (), media.effective_url.c_str (), nullptr);
    if (!tav_m3u8_update (playlist, g_strndup (media.body.data (), media.body.size ())))
      fail (TAV_HLS_CLIENT_ERROR_PLAYLIST,
          "media playlist " + variant_uri_ + ": not a playlist the parser takes");
  } else {
    variant_uri_ = response.effective_url;
  }
  std::lock_guard lock (pending_mutex_);
  m3u8_ = tav_m3u8_ref (playlist);
}

// The rendition asked for among the variant's of its type: by LANGUAGE or
// NAME, else the DEFAULT=YES one, else the first.  Borrowed.
TavHLSMedia *StreamRunner::choose_rendition (TavHLSVariantStream *variant)
{
  TavHLSMedia *first = nullptr;
  TavHLSMedia *by_default = nullptr;
  for (GList *l = variant->media[rendition_type_]; l != nullptr; l = l->next) {
    auto *media = static_cast<TavHLSMedia *> (l->data);
    if (media->uri == nullptr || media->playlist == nullptr)
      continue;
    if (has_select_) {
      if ((media->language != nullptr && g_ascii_strcasecmp (media->language, select_.c_str ()) == 0) ||
          g_strcmp0 (media->name, select_.c_str ()) == 0)
        return media;
      continue;
    }
    if (first == nullptr)
      first = media;
    if (media->is_default && by_default == nullptr)
      by_default = media;
  }
  return by_default != nullptr ? by_default : first;
}

// Where a stream starts: the first segment on demand; live, the segment
// that holds the start position the parser gives (hold-back from the end).
// A seek the caller asked for (tav_hls_stream_seek()): the stream goes on
// at the segment that holds the position, from its section, discontinuous.
// True when it moved.  A live stream is not moved: the seek is reported as
// a fault.
bool StreamRunner::apply_seek (GPtrArray *segments)
{
  TavClockTime position = TAV_CLOCK_TIME_NONE;
  if (!queue_.take_seek (generation_, position))
    return false;
  if (tav_m3u8_is_live (m3u8_)) {
    report (TAV_HLS_CHUNK_FAULT, -1, variant_uri_,
        "media playlist " + variant_uri_ + ": a live stream cannot seek; the stream goes on");
    return false;
  }
  TavClockTime start = 0;
  gint64 target = -1;
  for (guint i = 0; i < segments->len && target < 0; i++) {
    auto *file = static_cast<TavM3U8MediaFile *> (g_ptr_array_index (segments, i));
    TavClockTime duration = TAV_CLOCK_TIME_IS_VALID (file->duration) ? file->duration : 0;
    if (position < start + duration || i + 1 == segments->len)
      target = position < start + duration ? file->sequence : file->sequence + 1;
    start += duration;
  }
  if (target < 0)
    return false;
  next_sequence_ = target;
  last_section_.reset ();
  discontinuity_pending_ = true;
  return true;
}

gint64 StreamRunner::start_sequence (GPtrArray *segments)
{
  auto *first = static_cast<TavM3U8MediaFile *> (g_ptr_array_index (segments, 0));
  if (!tav_m3u8_is_live (m3u8_))
    return first->sequence;
  TavClockTime start = tav_m3u8_get_live_start_position (m3u8_, FALSE);
  TavClockTime position;
  g_mutex_lock (&m3u8_->lock);
  position = m3u8_->first_file_start;
  g_mutex_unlock (&m3u8_->lock);
  if (!TAV_CLOCK_TIME_IS_VALID (start) || !TAV_CLOCK_TIME_IS_VALID (position))
    return first->sequence;
  for (guint i = 0; i < segments->len; i++) {
    auto *file = static_cast<TavM3U8MediaFile *> (g_ptr_array_index (segments, i));
    if (position + file->duration > start)
      return file->sequence;
    position += file->duration;
  }
  return static_cast<TavM3U8MediaFile *> (g_ptr_array_index (segments, segments->len - 1))->sequence;
}

bool StreamRunner::playlist_changed ()
{
  g_mutex_lock (&m3u8_->lock);
  bool changed = m3u8_->last_update_changed;
  g_mutex_unlock (&m3u8_->lock);
  return changed;
}

void StreamRunner::follow ()
{
  if (low_latency_ && tav_m3u8_is_live (m3u8_) &&
      TAV_CLOCK_TIME_IS_VALID (tav_m3u8_get_target_duration (m3u8_))) {
    g_mutex_lock (&m3u8_->lock);
    bool has_parts = m3u8_->part_target != TAV_CLOCK_TIME_NONE;
    g_mutex_unlock (&m3u8_->lock);
    if (has_parts) {
      follow_parts ();
      return;
    }
  }
  bool delta = true;
  gint64 last_change = g_get_monotonic_time ();
  gint64 last_reload = g_get_monotonic_time ();
  for (;;) {
    PtrArray segments (tav_m3u8_get_segments (m3u8_));
    if (segments->len > 0 && next_sequence_ < 0)
      next_sequence_ = start_sequence (segments.get ());
    TavM3U8 *walked = m3u8_;
    bool seeked = false;
    for (guint i = 0; i < segments->len && m3u8_ == walked; i++) {
      if ((seeked = apply_seek (segments.get ())))
        break;
      auto *file = static_cast<TavM3U8MediaFile *> (g_ptr_array_index (segments.get (), i));
      if (file->sequence < next_sequence_) {
        // A number handed out before must still name the same media: a
        // playlist that rewrites one is not to be trusted.
        auto known = fetched_.find (file->sequence);
        if (known != fetched_.end () && known->second != file->uri) {
          reset_playlist (file->sequence, "segment " + std::to_string (file->sequence) +
              " changed its URI from " + known->second + " to " + file->uri);
          break;
        }
        continue;
      }
      for (gint64 lost = next_sequence_; lost < file->sequence; lost++) {
        report (TAV_HLS_CHUNK_LOST, lost, "",
            "segment " + std::to_string (lost) + " of " + variant_uri_ +
            " left the playlist before it was fetched");
        discontinuity_pending_ = true;
      }
      deliver (file, i + 1 < segments->len
          ? static_cast<TavM3U8MediaFile *> (g_ptr_array_index (segments.get (), i + 1)) : nullptr);
      next_sequence_ = file->sequence + 1;
      if (adaptive_)
        switch_variant ();
    }
    if (m3u8_ != walked || seeked)
      continue;
    if (!tav_m3u8_is_live (m3u8_)) {
      // The end; the stream waits there for a seek until it is closed.
      if (!queue_.end_and_wait_for_seek (generation_))
        check_closed ();
      continue;
    }

    reload_when_due (last_reload, last_change, delta);
    if (broken_numbering_) {
      std::string why = std::move (*broken_numbering_);
      broken_numbering_.reset ();
      reset_playlist (-1, why);
    }
  }
}

// Waits the reload delay counted from the last reload, reloads, and ends
// the stream once the playlist has not changed for the stall limit.
void StreamRunner::reload_when_due (gint64 &last_reload, gint64 &last_change, bool &delta)
{
  Options options = client_->options ();
  TavClockTime target = tav_m3u8_get_target_duration (m3u8_);
  gint64 stall_us = static_cast<gint64> (options.stall_target_durations) *
      static_cast<gint64> (std::max<TavClockTime> (target, TAV_SECOND) / 1000);
  TavClockTime delay = tav_m3u8_get_reload_delay (m3u8_);
  if (TAV_CLOCK_TIME_IS_VALID (delay)) {
    gint64 wait = last_reload + static_cast<gint64> (delay / 1000) - g_get_monotonic_time ();
    if (wait > 0 && !queue_.sleep (wait))
      check_closed ();
  }
  last_reload = g_get_monotonic_time ();
  stall_deadline_us_ = last_reload + stall_us;
  bool merged = reload (delta);
  stall_deadline_us_ = -1;
  if (!merged) {
    // A delta update that cannot be merged: the whole playlist next time.
    delta = false;
  } else if (playlist_changed ()) {
    last_change = g_get_monotonic_time ();
  }
  if (g_get_monotonic_time () - last_change > stall_us)
    fail (TAV_HLS_CLIENT_ERROR_STALLED,
        "media playlist " + variant_uri_ + " has not changed for " +
        std::to_string (options.stall_target_durations) + " target durations");
}

bool StreamRunner::reload (bool delta)
{
  Options options = client_->options ();
  gchar *uri = tav_m3u8_get_reload_uri (m3u8_, delta);
  std::string reload_uri = uri != nullptr ? uri : variant_uri_;
  g_free (uri);
  Response response = fetch (reload_uri, 0, -1, options.playlist_limit, "media playlist");
  if (!response.ok && stall_deadline_us_ >= 0 && g_get_monotonic_time () >= stall_deadline_us_)
    fail (TAV_HLS_CLIENT_ERROR_STALLED, "media playlist " + variant_uri_ +
        " has not changed for " + std::to_string (options.stall_target_durations) +
        " target durations (" + response.message + ")");
  if (!response.ok)
    fail (response.code, response.message);
  GBytes *text = g_bytes_new_static (response.body.data (), response.body.size ());
  GError *error = nullptr;
  bool taken = tav_m3u8_refresh (m3u8_, text, TAV_HLS_PARSE_NONE, &error);
  g_bytes_unref (text);
  if (!taken) {
    // Numbers that went back or a number with another URI: the model of
    // the list before cannot be trusted any more.
    if (g_error_matches (error, TAV_HLS_ERROR, TAV_HLS_ERROR_CONTINUITY))
      broken_numbering_ = error->message;
    else
      report (TAV_HLS_CHUNK_FAULT, -1, reload_uri,
          "media playlist " + reload_uri + ": the parser refused the reload");
    g_clear_error (&error);
    return broken_numbering_.has_value ();
  }
  return true;
}

// A media playlist fetched and read into a model of its own (a reference
// for the caller).
TavM3U8 *StreamRunner::load_media (const std::string &uri)
{
  Options options = client_->options ();
  Response media = fetch (uri, 0, -1, options.playlist_limit, "media playlist");
  if (!media.ok)
    fail (media.code, media.message);
  TavM3U8 *fresh = tav_m3u8_new ();
  tav_m3u8_set_uri (fresh, uri.c_str (), media.effective_url.c_str (), nullptr);
  if (!tav_m3u8_update (fresh, g_strndup (media.body.data (), media.body.size ()))) {
    tav_m3u8_unref (fresh);
    fail (TAV_HLS_CLIENT_ERROR_PLAYLIST, "media playlist " + uri + ": not a playlist the parser takes");
  }
  return fresh;
}

// The same, asked for at @request_uri (a blocking reload, say), NULL with
// @error when it cannot be had.
TavM3U8 *StreamRunner::try_load_media (const std::string &uri, const std::string &request_uri,
    std::string &error)
{
  Response media = fetch (request_uri, 0, -1, client_->options ().playlist_limit, "media playlist");
  if (!media.ok) {
    error = media.message;
    return nullptr;
  }
  TavM3U8 *fresh = tav_m3u8_new ();
  tav_m3u8_set_uri (fresh, uri.c_str (), media.effective_url.c_str (), nullptr);
  if (!tav_m3u8_update (fresh, g_strndup (media.body.data (), media.body.size ()))) {
    tav_m3u8_unref (fresh);
    error = "media playlist " + request_uri + ": not a playlist the parser takes";
    return nullptr;
  }
  return fresh;
}

// In low-latency mode, the new variant's first request is a blocking
// reload of the last part its rendition report in the current playlist
// gives, which the server answers as soon as it has it.
std::string StreamRunner::first_request_of (const TavHLSVariantStream *target)
{
  std::string uri = target->uri;
  if (!low_latency_)
    return uri;
  g_mutex_lock (&m3u8_->lock);
  bool can_block = m3u8_->can_block_reload;
  g_mutex_unlock (&m3u8_->lock);
  TavM3U8RenditionReport *report = tav_m3u8_get_rendition_report (m3u8_, target->uri);
  if (report == nullptr)
    return uri;
  if (can_block && report->last_msn >= 0) {
    uri += uri.find ('?') == std::string::npos ? "?" : "&";
    uri += "_HLS_msn=" + std::to_string (report->last_msn);
    if (report->last_part >= 0)
      uri += "&_HLS_part=" + std::to_string (report->last_part);
  }
  tav_m3u8_rendition_report_unref (report);
  return uri;
}

// TAV_HLS_VARIANT_ADAPTIVE, at a segment boundary: the variant the
// throughput asks for, its playlist loaded; true when the stream switched.
// The stream goes on at the next number, discontinuous; a variant that
// cannot be loaded leaves the stream where it is.
bool StreamRunner::switch_variant ()
{
  guint64 current = variant_->bandwidth > 0 ? static_cast<guint64> (variant_->bandwidth) : 0;
  guint64 higher = 0;
  for (GList *l = master_->variants; l != nullptr && higher == 0; l = l->next) {
    auto *variant = static_cast<TavHLSVariantStream *> (l->data);
    if (!is_audio_only (variant) && variant->bandwidth > variant_->bandwidth)
      higher = static_cast<guint64> (variant->bandwidth);
  }
  guint64 throughput = throughput_.bits_per_second ();
  Decision decision = decide_variant (current, higher, throughput, above_);
  above_ = decision.above;
  if (decision.move == Move::kStay)
    return false;
  TavHLSVariantStream *target = tav_hls_master_playlist_get_variant_for_bitrate (master_, variant_,
      static_cast<guint> (std::min<guint64> (decision.bitrate, G_MAXUINT)));
  if (target == nullptr || is_audio_only (target))
    target = choose_variant (master_, TAV_HLS_VARIANT_LOWEST, 0);
  if (target == nullptr || target == variant_ || target->uri == nullptr ||
      (decision.move == Move::kDown) != (target->bandwidth < variant_->bandwidth))
    return false;
  std::string error;
  TavM3U8 *fresh = try_load_media (target->uri, first_request_of (target), error);
  if (fresh == nullptr) {
    report (TAV_HLS_CHUNK_FAULT, -1, target->uri, "switching from " + variant_uri_ +
        " to " + target->uri + " failed: " + error + "; the stream stays");
    return false;
  }
  log_message ("switching from " + variant_uri_ + " (" + std::to_string (variant_->bandwidth) +
      " b/s) to " + target->uri + " (" + std::to_string (target->bandwidth) + " b/s) at " +
      std::to_string (throughput) + " b/s measured");
  {
    std::lock_guard lock (pending_mutex_);
    tav_m3u8_unref (m3u8_);
    m3u8_ = fresh;
    if (ahead_) {
      client_->engine->cancel (ahead_);
      ahead_.reset ();
    }
  }
  variant_ = target;
  variant_uri_ = target->uri;
  variant_bandwidth_ = target->bandwidth;
  fetched_.clear ();
  discontinuity_pending_ = true;
  switched_ = true;
  align_by_date ();
  return true;
}

// The same media time in a new variant: with dates on both sides, its first
// segment that starts where the last one handed out ended (a tenth of a
// second early at most), whatever its number; else the next number.
void StreamRunner::align_by_date ()
{
  if (last_end_ == nullptr)
    return;
  PtrArray segments (tav_m3u8_get_segments (m3u8_));
  for (guint i = 0; i < segments->len; i++) {
    auto *file = static_cast<TavM3U8MediaFile *> (g_ptr_array_index (segments.get (), i));
    if (file->program_date_time == nullptr)
      continue;
    GTimeSpan after = g_date_time_difference (
        tav_date_time_get_g_date_time (file->program_date_time), last_end_);
    if (after >= -G_TIME_SPAN_SECOND / 10) {
      next_sequence_ = file->sequence;
      return;
    }
  }
}

// The server broke its numbering (a number whose URI changed, numbers that
// went back, as after a restart of the origin): reported, the model of the
// playlist dropped and the playlist loaded again from scratch.  The stream
// goes on after the last media handed out when its URI is still listed;
// else, when the numbers went back, from the live start position of the new
// numbering; else at the next number, never one handed out before (the
// numbers that are not listed any more are lost).  Discontinuous either way.
void StreamRunner::reset_playlist (gint64 sequence, const std::string &why)
{
  std::string message = "media playlist " + variant_uri_ + ": " + why;
  if (++resets_in_a_row_ >= kResetsWithoutProgress)
    fail (TAV_HLS_CLIENT_ERROR_PLAYLIST, message + " (" + std::to_string (resets_in_a_row_) +
        " times in a row with no media in between)");
  report (TAV_HLS_CHUNK_FAULT, sequence, variant_uri_, message + "; loaded again from scratch");
  PtrArray before (tav_m3u8_get_segments (m3u8_));
  gint64 old_first = before->len > 0
      ? static_cast<TavM3U8MediaFile *> (g_ptr_array_index (before.get (), 0))->sequence : -1;
  TavM3U8 *fresh = load_media (variant_uri_);
  {
    std::lock_guard lock (pending_mutex_);
    tav_m3u8_unref (m3u8_);
    m3u8_ = fresh;
  }
  fetched_.clear ();
  discontinuity_pending_ = true;
  PtrArray segments (tav_m3u8_get_segments (m3u8_));
  if (segments->len == 0)
    return;
  gint64 new_first = static_cast<TavM3U8MediaFile *> (g_ptr_array_index (segments.get (), 0))->sequence;
  // Parts are numbered by their segments: a new numbering starts them anew.
  if (new_first < old_first)
    part_msn_ = -1;
  for (guint i = 0; i < segments->len; i++) {
    auto *file = static_cast<TavM3U8MediaFile *> (g_ptr_array_index (segments.get (), i));
    if (!last_uri_.empty () && last_uri_ == file->uri) {
      next_sequence_ = file->sequence + 1;
      return;
    }
  }
  if (new_first < old_first)
    next_sequence_ = start_sequence (segments.get ());
}

bool StreamRunner::key_bytes (const std::string &uri, std::string &key, std::string &error)
{
  auto cached = keys_.find (uri);
  if (cached != keys_.end ()) {
    key = cached->second;
    return true;
  }
  Response response = fetch (uri, 0, -1, kKeyLimit, "key");
  if (!response.ok) {
    error = response.message;
    return false;
  }
  if (response.body.size () != 16) {
    error = "key " + uri + ": " + std::to_string (response.body.size ()) + " bytes, not 16";
    return false;
  }
  keys_.emplace (uri, response.body);
  key = response.body;
  return true;
}

void StreamRunner::deliver (TavM3U8MediaFile *file, TavM3U8MediaFile *next)
{
  Options options = client_->options ();
  std::string uri = file->uri;
  std::string number = std::to_string (file->sequence);
  if (file->gap) {
    report (TAV_HLS_CHUNK_LOST, file->sequence, uri, "segment " + number + " is a gap (EXT-X-GAP)");
    discontinuity_pending_ = true;
    return;
  }
  std::string error;
  Response section_answer;
  if (!hand_out_section (file->init_file, file->sequence, error, section_answer)) {
    report (TAV_HLS_CHUNK_LOST, file->sequence, uri, "segment " + number + " lost: " + error,
        &section_answer);
    discontinuity_pending_ = true;
    return;
  }
  PtrArray keys (tav_m3u8_media_file_get_keys (file));

  if (next != nullptr && !next->gap) {
    Request ahead;
    ahead.url = next->uri;
    ahead.offset = next->offset;
    ahead.size = next->size;
    ahead.limit = options.media_limit;
    next_media_ = std::move (ahead);
  }
  Response response = fetch (uri, file->offset, file->size, options.media_limit, "segment");
  next_media_.reset ();
  fetched_[file->sequence] = uri;
  if (fetched_.size () > kRememberedSegments)
    fetched_.erase (fetched_.begin ());
  if (!response.ok) {
    report (TAV_HLS_CHUNK_LOST, file->sequence, uri,
        "segment " + number + " lost: " + response.message, &response);
    discontinuity_pending_ = true;
    return;
  }
  if (adaptive_)
    throughput_.add (response.body.size (), response.receive_us);
  std::string data = std::move (response.body);
  TavM3U8Key *opaque_key = nullptr;
  if (!decrypt (keys.get (), file->sequence, data, opaque_key, error)) {
    report (TAV_HLS_CHUNK_LOST, file->sequence, uri,
        "segment " + number + " (" + uri + ") lost: " + error);
    discontinuity_pending_ = true;
    return;
  }
  ChunkPtr chunk = make_chunk (TAV_HLS_CHUNK_SEGMENT);
  chunk->sequence = file->sequence;
  chunk->duration = file->duration;
  chunk->discontinuity = file->discontinuity || discontinuity_pending_;
  chunk->program_date_time = file->program_date_time != nullptr
      ? tav_date_time_ref (file->program_date_time) : nullptr;
  chunk->uri = g_strdup (uri.c_str ());
  chunk->variant_uri = g_strdup (variant_uri_.c_str ());
  chunk->variant_bandwidth = variant_bandwidth_;
  if (opaque_key != nullptr) {
    chunk->encrypted = TRUE;
    chunk->key = tav_m3u8_key_ref (opaque_key);
  }
  chunk->data = bytes_from_string (std::move (data));
  stamp (chunk.get (), response);
  discontinuity_pending_ = false;
  switched_ = false;
  last_uri_ = uri;
  resets_in_a_row_ = 0;
  if (last_end_ != nullptr)
    g_date_time_unref (last_end_);
  last_end_ = file->program_date_time != nullptr && TAV_CLOCK_TIME_IS_VALID (file->duration)
      ? g_date_time_add (tav_date_time_get_g_date_time (file->program_date_time),
          static_cast<GTimeSpan> (file->duration / 1000)) : nullptr;
  push (std::move (chunk));
}

// The AES-128 key of the identity format among @keys is applied to @data
// (the IV given, else @sequence; -1: none stands for it); any other key is
// left to the caller, @opaque saying which.  False with @error when the
// data cannot be decrypted.
bool StreamRunner::decrypt (GPtrArray *keys, gint64 sequence, std::string &data,
    TavM3U8Key *&opaque, std::string &error)
{
  TavM3U8Key *clear_key = nullptr;
  opaque = nullptr;
  for (guint i = 0; i < keys->len; i++) {
    auto *key = static_cast<TavM3U8Key *> (g_ptr_array_index (keys, i));
    if (key->method == TAV_M3U8_KEY_METHOD_AES_128 && g_strcmp0 (key->keyformat, "identity") == 0)
      clear_key = key;
    else if (opaque == nullptr)
      opaque = key;
  }
  if (clear_key == nullptr)
    return true;
  opaque = nullptr;
  Iv iv;
  if (clear_key->has_iv) {
    std::copy (clear_key->iv, clear_key->iv + 16, iv.begin ());
  } else if (sequence >= 0) {
    iv = iv_from_sequence (sequence);
  } else {
    error = "an AES-128 key without IV, which a section needs (it has no media sequence number)";
    return false;
  }
  std::string key, clear;
  if (clear_key->uri == nullptr || !key_bytes (clear_key->uri, key, error) ||
      !aes128_cbc_decrypt (key, iv, data, clear, error))
    return false;
  data = std::move (clear);
  return true;
}

// The section @init, when it is not the one handed out last: fetched,
// decrypted with the keys in force at its EXT-X-MAP and handed out before
// the media of @sequence.  An AES-128 key without IV over a section is a
// fault of the playlist (a section has no number to stand for the IV):
// the section is not guessed at, and the media that needs it is lost.
bool StreamRunner::hand_out_section (TavM3U8InitFile *init, gint64 sequence, std::string &error,
    Response &answer)
{
  if (init == nullptr)
    return true;
  Section section {init->uri, init->offset, init->size};
  if (last_section_ && *last_section_ == section)
    return true;
  Response response = fetch (section.uri, section.offset, section.size,
      client_->options ().media_limit, "initialisation section");
  answer.status = response.status;
  answer.requested_us = response.requested_us;
  answer.answered_us = response.answered_us;
  if (!response.ok) {
    error = response.message;
    return false;
  }
  PtrArray keys (tav_m3u8_init_file_get_keys (init));
  TavM3U8Key *opaque = nullptr;
  if (!decrypt (keys.get (), -1, response.body, opaque, error)) {
    error = "initialisation section " + section.uri + ": " + error;
    return false;
  }
  push_section (section, std::move (response), sequence);
  return true;
}

void StreamRunner::push_section (const Section &section, Response response, gint64 sequence)
{
  ChunkPtr chunk = make_chunk (TAV_HLS_CHUNK_INIT_SECTION);
  chunk->sequence = sequence;
  chunk->discontinuity = switched_;
  switched_ = false;
  stamp (chunk.get (), response);
  chunk->data = bytes_from_string (std::move (response.body));
  chunk->uri = g_strdup (section.uri.c_str ());
  chunk->variant_uri = g_strdup (variant_uri_.c_str ());
  chunk->variant_bandwidth = variant_bandwidth_;
  push (std::move (chunk));
  last_section_ = section;
}

// The hinted part is asked for at once: the server holds the request until
// the part exists, so that it arrives as soon as it is made, while the
// blocking reload that will list it is held beside it.
void StreamRunner::prefetch_hint ()
{
  TavM3U8PreloadHint *hint = tav_m3u8_get_preload_hint (m3u8_, TAV_M3U8_PRELOAD_HINT_PART);
  if (hint == nullptr)
    return;
  Request request;
  request.url = hint->uri;
  request.offset = hint->offset;
  request.size = hint->size;
  request.limit = client_->options ().media_limit;
  request.held = true;
  tav_m3u8_preload_hint_unref (hint);
  std::lock_guard lock (pending_mutex_);
  if (hinted_ && hinted_request_.url == request.url && hinted_request_.offset == request.offset &&
      hinted_request_.size == request.size)
    return;
  if (hinted_)
    client_->engine->cancel (hinted_);
  check_closed ();
  hinted_request_ = request;
  hinted_ = client_->engine->start (std::move (request), client_->options ());
}

// Hands out one part; false when it was already handed out (a part is
// never handed out twice, and never after its whole segment).
bool StreamRunner::deliver_part (TavM3U8Part *part, gint64 msn, guint index,
    gboolean discontinuous, GPtrArray *segments)
{
  if (msn < next_sequence_ || (msn == part_msn_ && index <= part_index_) || msn < part_msn_)
    return false;
  std::string number = std::to_string (msn);
  bool lost_before = false;
  if (part_msn_ >= 0) {
    for (gint64 lost = part_msn_ + 1; lost < msn; lost++) {
      report (TAV_HLS_CHUNK_LOST, lost, "", "segment " + std::to_string (lost) + " of " +
          variant_uri_ + " left the playlist before its parts were fetched");
      lost_before = true;
    }
    guint first_missing = msn == part_msn_ ? part_index_ + 1 : 0;
    if (index > first_missing) {
      report (TAV_HLS_CHUNK_LOST, msn, "", "parts " + std::to_string (first_missing) + " to " +
          std::to_string (index - 1) + " of segment " + number + " of " + variant_uri_ +
          " left the playlist before they were fetched");
      lost_before = true;
    }
  }
  part_msn_ = msn;
  part_index_ = index;
  if (part->gap) {
    report (TAV_HLS_CHUNK_LOST, msn, part->uri, "part " + std::to_string (index) + " of segment " +
        number + " is a gap");
    discontinuity_pending_ = true;
    return true;
  }

  // The section and keys of the part's segment: the segment's own once it
  // is listed, else the last ones in force (a map or a key for the segment
  // comes before its first part).
  Options options = client_->options ();
  TavM3U8MediaFile *parent = nullptr;
  for (guint i = 0; i < segments->len; i++) {
    auto *file = static_cast<TavM3U8MediaFile *> (g_ptr_array_index (segments, i));
    if (file->sequence <= msn || parent == nullptr)
      parent = file;
  }
  std::string error;
  Response section_answer;
  if (!hand_out_section (parent != nullptr ? parent->init_file : nullptr, msn, error,
          section_answer)) {
    report (TAV_HLS_CHUNK_LOST, msn, part->uri, "part " + std::to_string (index) +
        " of segment " + number + " lost: " + error, &section_answer);
    discontinuity_pending_ = true;
    return true;
  }

  Response response;
  std::shared_ptr<Pending> hinted;
  {
    std::lock_guard lock (pending_mutex_);
    if (hinted_ && hinted_request_.url == part->uri && hinted_request_.offset == part->offset &&
        hinted_request_.size == part->size) {
      hinted = hinted_;
      hinted_.reset ();
    }
  }
  bool have = false;
  if (hinted) {
    {
      std::lock_guard lock (pending_mutex_);
      pending_ = hinted;
    }
    hinted->wait (-1);
    {
      std::lock_guard lock (pending_mutex_);
      pending_.reset ();
    }
    check_closed ();
    response = hinted->take ();
    have = response.ok;
    // A hinted part must be held until it exists: an error answer is the
    // server's fault, and the part is asked for again now that it is listed.
    if (!have && response.code != TAV_HLS_CLIENT_ERROR_CLOSED)
      report (TAV_HLS_CHUNK_FAULT, msn, part->uri, "hinted part " + std::string (part->uri) +
          ": " + response.message + "; asked for again", &response);
  }
  if (!have)
    response = fetch (part->uri, part->offset, part->size, options.media_limit, "part");
  if (!response.ok) {
    report (TAV_HLS_CHUNK_LOST, msn, part->uri, "part " + std::to_string (index) + " of segment " +
        number + " lost: " + response.message, &response);
    discontinuity_pending_ = true;
    return true;
  }
  if (adaptive_)
    throughput_.add (response.body.size (), response.receive_us);
  // Each part of an AES-128 segment is encrypted on its own, as a segment
  // is: the key of its segment, the IV given or its segment's number.
  PtrArray keys (parent != nullptr ? tav_m3u8_media_file_get_keys (parent)
      : g_ptr_array_new ());
  TavM3U8Key *opaque_key = nullptr;
  if (!decrypt (keys.get (), msn, response.body, opaque_key, error)) {
    report (TAV_HLS_CHUNK_LOST, msn, part->uri, "part " + std::to_string (index) + " of segment " +
        number + " lost: " + error);
    discontinuity_pending_ = true;
    return true;
  }
  ChunkPtr chunk = make_chunk (TAV_HLS_CHUNK_PART);
  if (opaque_key != nullptr) {
    chunk->encrypted = TRUE;
    chunk->key = tav_m3u8_key_ref (opaque_key);
  }
  chunk->sequence = msn;
  chunk->part_index = static_cast<gint> (index);
  chunk->duration = part->duration;
  chunk->discontinuity = discontinuous || discontinuity_pending_ || lost_before;
  chunk->uri = g_strdup (part->uri);
  chunk->variant_uri = g_strdup (variant_uri_.c_str ());
  chunk->variant_bandwidth = variant_bandwidth_;
  chunk->data = bytes_from_string (std::move (response.body));
  stamp (chunk.get (), response);
  discontinuity_pending_ = false;
  switched_ = false;
  resets_in_a_row_ = 0;
  push (std::move (chunk));
  return true;
}

// A low-latency stream by its parts: the part reader says which part comes
// next (from PART-HOLD-BACK behind the live edge, then on through the parts
// that become complete segments); when none is listed yet, the hinted part
// is asked for and the blocking reload names the next one.
void StreamRunner::follow_parts ()
{
  bool delta = true;
  gint64 last_change = g_get_monotonic_time ();
  gint64 last_reload = g_get_monotonic_time ();
  for (;;) {
    PtrArray segments (tav_m3u8_get_segments (m3u8_));
    apply_seek (segments.get ());   // a live stream only says it cannot
    TavM3U8 *walked = m3u8_;
    for (;;) {
      gint64 msn = -1;
      guint index = 0;
      gboolean discontinuous = FALSE;
      // Held by its owner: a stream closed while the part is fetched leaves
      // deliver_part() by an exception.
      std::unique_ptr<TavM3U8Part, decltype (&tav_m3u8_part_unref)> part (
          tav_m3u8_get_next_part (m3u8_, &msn, &index, nullptr, &discontinuous),
          tav_m3u8_part_unref);
      if (part == nullptr)
        break;
      // A segment boundary: the first part of a segment after the last one
      // handed out.  A new variant is read from its own part reader.
      if (adaptive_ && part_msn_ >= 0 && msn > part_msn_ && index == 0 && switch_variant ())
        break;
      deliver_part (part.get (), msn, index, discontinuous, segments.get ());
      part.reset ();
      tav_m3u8_advance_part (m3u8_);
    }
    if (m3u8_ != walked)
      continue;
    if (!tav_m3u8_is_live (m3u8_))
      return;
    prefetch_hint ();

    reload_when_due (last_reload, last_change, delta);
    if (broken_numbering_) {
      std::string why = std::move (*broken_numbering_);
      broken_numbering_.reset ();
      reset_playlist (-1, why);
    }
  }
}

}  // namespace tavhls::client

struct _TavHLSStream {
  gint ref_count = 1;
  std::unique_ptr<tavhls::client::StreamRunner> runner;
};

TavHLSStream *
tav_hls_stream_new (TavHLSClient * client, const gchar * url, TavHLSVariantPolicy policy,
    guint64 bitrate, TavHLSStreamFlags flags)
{
  g_return_val_if_fail (client != nullptr && url != nullptr, nullptr);
  auto *stream = new _TavHLSStream ();
  stream->runner = std::make_unique<tavhls::client::StreamRunner> (client, url, policy, bitrate, flags);
  stream->runner->start ();
  return stream;
}

TavHLSStream *
tav_hls_stream_new_rendition (TavHLSClient * client, const gchar * url, TavHLSVariantPolicy policy,
    guint64 bitrate, TavHLSMediaType type, const gchar * select, TavHLSStreamFlags flags)
{
  g_return_val_if_fail (client != nullptr && url != nullptr, nullptr);
  g_return_val_if_fail (type >= 0 && type < TAV_HLS_N_MEDIA_TYPES, nullptr);
  auto *stream = new _TavHLSStream ();
  stream->runner = std::make_unique<tavhls::client::StreamRunner> (client, url, policy, bitrate,
      flags, static_cast<int> (type), select);
  stream->runner->start ();
  return stream;
}

gboolean
tav_hls_stream_seek (TavHLSStream * stream, TavClockTime position, GError ** error)
{
  g_return_val_if_fail (stream != nullptr, FALSE);
  g_return_val_if_fail (TAV_CLOCK_TIME_IS_VALID (position), FALSE);
  TavM3U8 *m3u8 = stream->runner->media_playlist ();
  bool live = m3u8 != nullptr && tav_m3u8_is_live (m3u8);
  if (m3u8 != nullptr)
    tav_m3u8_unref (m3u8);
  if (live) {
    g_set_error (error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_PLAYLIST,
        "a live stream cannot seek");
    return FALSE;
  }
  if (!stream->runner->queue ().seek (position)) {
    g_set_error (error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_CLOSED,
        "the stream has ended: open it again to read it from another position");
    return FALSE;
  }
  return TRUE;
}

TavHLSStream *
tav_hls_stream_ref (TavHLSStream * stream)
{
  if (stream != nullptr)
    g_atomic_int_inc (&stream->ref_count);
  return stream;
}

void
tav_hls_stream_unref (TavHLSStream * stream)
{
  if (stream != nullptr && g_atomic_int_dec_and_test (&stream->ref_count))
    delete stream;
}

gboolean
tav_hls_stream_next (TavHLSStream * stream, TavHLSChunk ** chunk, gint64 timeout_us,
    GError ** error)
{
  if (chunk != nullptr)
    *chunk = nullptr;
  g_return_val_if_fail (stream != nullptr, FALSE);
  return stream->runner->queue ().pop (chunk, timeout_us, error);
}

void
tav_hls_stream_close (TavHLSStream * stream)
{
  g_return_if_fail (stream != nullptr);
  stream->runner->close ();
}

TavM3U8 *
tav_hls_stream_get_media_playlist (TavHLSStream * stream)
{
  g_return_val_if_fail (stream != nullptr, nullptr);
  return stream->runner->media_playlist ();
}
