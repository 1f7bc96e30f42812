// SPDX-License-Identifier: LGPL-2.1-or-later
// The follower (monitor.h): one thread per media playlist pulls its
// stream's chunks and hands each to the checks under the monitor's lock
// (the validators take one caller at a time, and the group validator sees
// every playlist of its multivariant playlist).
#include "monitor.h"

#include "http-rules.h"
#include "metrics.h"

#include <m3u8.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

namespace tavhls::monitor {

namespace {

// Also about the longest a quiet follower holds up stop(), which joins it.
constexpr gint64 kPollTimeout_us = 250000;   // how often a follower looks at stopping_
constexpr gint64 kReopenDelay_us = 1000000;  // before a failed stream is opened again
// Once a playlist has this many events, add_event drops the later ones; counters and findings go
// on.
constexpr std::size_t kMaxEvents = 200000;   // per playlist, so that a long run stays bounded
constexpr guint kDefaultRetries = 1;

const TavHLSStreamFlags kFlags =
    static_cast<TavHLSStreamFlags> (TAV_HLS_STREAM_LOW_LATENCY | TAV_HLS_STREAM_PLAYLISTS);

std::string iso_now ()
{
  GDateTime *now = g_date_time_new_now_utc ();
  gchar *text = g_date_time_format (now, "%Y-%m-%dT%H:%M:%S.%fZ");
  std::string out (text);
  g_free (text);
  g_date_time_unref (now);
  // Milliseconds are enough: %f gives microseconds.
  if (out.size () > 5)
    out.erase (out.size () - 4, 3);
  return out;
}

// An unset time gives 0, which the HTTP rules read as an unknown target duration and so judge no
// holding time by it.
double seconds (TavClockTime t)
{
  return TAV_CLOCK_TIME_IS_VALID (t) ? static_cast<double> (t) / TAV_SECOND : 0.0;
}

bool is_2xx (guint status)
{
  return status >= 200 && status < 300;
}

// Decides when a repeated finding is reported again. From 9 to 10 is a crossing, from 10 to 11 is
// not, and a jump from 5 to 250 counts as one. The power is held in 64 bits because it has to pass
// the largest guint for the loop to end.
bool crosses_power_of_ten (guint before, guint after)
{
  for (guint64 p = 10; p <= after; p *= 10)
    if (before < p)
      return true;
  return false;
}

// Copies the texts, with null as an empty one, because the callers release the library's array
// right after. The fallback stands in for a finding that names no URI.
Finding from_library (const TavHLSFinding *f, const std::string &fallback_uri, double time)
{
  Finding out;
  out.severity = f->severity;
  out.section = f->section != nullptr ? f->section : "";
  out.rule = f->rule != nullptr ? f->rule : "";
  out.message = f->message != nullptr ? f->message : "";
  out.count = f->count;
  out.line = f->line;
  out.sequence = f->sequence;
  out.uri = f->uri != nullptr ? f->uri : fallback_uri;
  out.first_time = time;
  return out;
}

// The fixed text of the rule comes first and the detail of this answer after it in brackets. The
// count is left alone, as add_finding sets it.
Finding from_row (HttpRule rule, const std::string &detail, const std::string &uri,
    gint64 sequence, double time)
{
  const HttpRuleRow &row = http_rule_row (rule);
  Finding out;
  out.severity = row.severity;
  out.section = row.section;
  out.rule = row.rule;
  out.message = std::string (row.message) + " (" + detail + ")";
  out.sequence = sequence;
  out.uri = uri;
  out.first_time = time;
  return out;
}

// When an answer came (microseconds of the monotonic clock) and how long
// it took from its request.
struct Timing {
  gint64 answered_us = 0;
  double wait_s = 0;
};

Timing timing_of (const TavHLSChunk &chunk)
{
  Timing t;
  // The chunk's nanoseconds become the microseconds that g_get_monotonic_time counts in, so both
  // can be set against start_us_. Without a time of its own an answer is taken as having come now.
  t.answered_us = TAV_CLOCK_TIME_IS_VALID (chunk.answered)
      ? static_cast<gint64> (chunk.answered / 1000) : g_get_monotonic_time ();
  // Needs both times; otherwise the wait stays 0, which never counts as held for the full term.
  if (TAV_CLOCK_TIME_IS_VALID (chunk.answered) && TAV_CLOCK_TIME_IS_VALID (chunk.requested))
    t.wait_s = seconds (chunk.answered - chunk.requested);
  return t;
}

// The timeline of a playlist, bounded so that a long run stays bounded.
void add_event (PlaylistRun &pr, Event e)
{
  if (pr.events.size () < kMaxEvents)
    pr.events.push_back (std::move (e));
}

// Names a variant by its size, such as 1920x1080, or by its bit rate, such as "128000 b/s", when
// either side is unknown.
std::string resolution_name (const TavHLSVariantStream *v)
{
  if (v->width > 0 && v->height > 0)
    return std::to_string (v->width) + "x" + std::to_string (v->height);
  return std::to_string (v->bandwidth) + " b/s";
}

std::string printf_seconds (double s)
{
  gchar *text = g_strdup_printf ("%.3f s", s);
  std::string out (text);
  g_free (text);
  return out;
}

}  // namespace

// What a follower keeps from one answer to the next. The pair stream and index leads to the
// matching record at run_.streams[stream].playlists[index]: open_stream adds to both sides
// together, so the positions agree. After the start these fields change under the monitor's lock,
// apart from done and thread.
struct Monitor::Playlist {
  std::size_t stream = 0;
  std::size_t index = 0;
  std::string uri;                  // after redirects: what its resources resolve against
  std::string follow_url;           // what its stream asks for, redirects and all
  TavHLSValidator *validator = nullptr;
  TavM3U8 *copy = nullptr;          // the playlist as the texts build it
  std::thread thread;
  // Atomic because finished() reads it without the lock.
  std::atomic<bool> done {false};
  // Kept when a failed stream is opened again, so that segments already counted are not counted
  // twice.
  gint64 last_msn = -1;             // the newest segment seen
  gint64 part_msn = -1;             // the newest part seen
  gint part_index = -1;
  gint64 segment_time_us = -1;      // when a text last brought a new segment
  PlaylistMetrics metrics;
  std::unordered_map<std::string, std::size_t> findings;   // rule -> index in the run's
  // Lets the first text start the stall clock even when it lists no segment.
  bool had_text = false;

  // The thread must have been joined by now, as destroying a joinable std::thread ends the
  // program; ~Monitor sees to that by calling stop() first.
  ~Playlist ()
  {
    if (validator != nullptr)
      tav_hls_validator_unref (validator);
    if (copy != nullptr)
      tav_m3u8_unref (copy);
  }
};

struct Monitor::Stream {
  std::size_t index = 0;
  std::string url;
  // Set only for a multivariant playlist; null when a media playlist is followed alone.
  TavHLSGroupValidator *group = nullptr;
  std::vector<std::unique_ptr<Playlist>> playlists;
  std::unordered_map<std::string, std::size_t> findings;   // rule and uri -> index

  ~Stream ()
  {
    if (group != nullptr)
      tav_hls_group_validator_unref (group);
  }
};

Monitor::Monitor (Settings settings, Notify notify)
    : settings_ (std::move (settings)), notify_ (std::move (notify))
{
}

// The order matters: the followers use the client and the validators, so they are joined first,
// and the client goes last.
Monitor::~Monitor ()
{
  stop ();
  streams_.clear ();
  if (client_ != nullptr)
    tav_hls_client_unref (client_);
}

double
Monitor::run_time (gint64 monotonic_us) const
{
  return static_cast<double> (monotonic_us - start_us_) / 1e6;
}

// Opens the URLs one after the other and starts the threads only when all are open, so streams_ no
// longer changes once a follower runs. A URL that fails leaves a line in errors_, and the start
// succeeds if at least one could be opened.
bool
Monitor::start ()
{
  start_us_ = g_get_monotonic_time ();
  client_ = tav_hls_client_new ();
  if (client_ == nullptr) {
    errors_.push_back ("the HTTP client could not be set up");
    return false;
  }
  tav_hls_client_set_user_agent (client_, "tavhls-monitor");
  tav_hls_client_set_retries (client_, settings_.retries.value_or (kDefaultRetries), 500);
  {
    // Locked although no follower runs yet: the metrics server may already be asking.
    std::lock_guard lock (mutex_);
    run_.started = iso_now ();
  }
  for (const std::string &url : settings_.urls)
    open_stream (url);
  // The blocking reloads and hinted parts each playlist holds are counted
  // by the client above its limit of connections per host.
  for (auto &s : streams_)
    for (auto &p : s->playlists) {
      Playlist *playlist = p.get ();
      playlist->thread = std::thread ([this, playlist] { follow (*playlist); });
    }
  return !streams_.empty ();
}

// Fetches the text without the lock and takes it only to enter the result, so a slow server does
// not hold up a metrics request.
void
Monitor::open_stream (const std::string &url)
{
  GError *error = nullptr;
  gchar *effective = nullptr;
  GBytes *body = tav_hls_client_fetch_playlist (client_, url.c_str (), &effective, &error);
  if (body == nullptr) {
    errors_.push_back (url + ": " + (error != nullptr ? error->message : "not read"));
    g_clear_error (&error);
    // Returns before either list has grown, so streams_ and run_.streams keep the same positions
    // when a URL fails.
    return;
  }
  const std::string base = effective != nullptr ? effective : url;
  g_free (effective);
  gsize size = 0;
  const auto *data = static_cast<const gchar *> (g_bytes_get_data (body, &size));
  // The body is bytes with a length, so the parser is given a copy that ends in a zero byte.
  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (g_strndup (data, size), base.c_str ());

  std::lock_guard lock (mutex_);
  auto stream = std::make_unique<Stream> ();
  stream->index = streams_.size ();
  stream->url = url;
  run_.streams.emplace_back ();
  // This reference stays good through the function, because no further stream is added to
  // run_.streams before it returns.
  StreamRun &run = run_.streams.back ();
  run.url = url;

  // @resolved: after redirects; @asked: what the stream asks for.
  auto add_playlist = [&] (const std::string &resolved, const std::string &asked,
                          const std::string &role, const std::string &name, guint64 bandwidth) {
    const std::string &uri = resolved;
    // A URI is followed once however often it is listed, and the first listing gives it its role:
    // an audio playlist named both as a variant and as a rendition is kept as "variant".
    for (const auto &p : stream->playlists)
      if (p->uri == uri)
        return;
    auto p = std::make_unique<Playlist> ();
    p->stream = stream->index;
    p->index = stream->playlists.size ();
    p->uri = uri;
    p->follow_url = asked;
    p->validator = tav_hls_validator_new (uri.c_str ());
    p->copy = tav_m3u8_new ();
    tav_m3u8_set_uri (p->copy, uri.c_str (), nullptr, nullptr);
    p->metrics.stream = url;
    p->metrics.playlist = uri;
    PlaylistRun pr;
    pr.uri = uri;
    pr.role = role;
    pr.name = name;
    pr.bandwidth = bandwidth;
    run.playlists.push_back (std::move (pr));
    stream->playlists.push_back (std::move (p));
  };

  if (master == nullptr || master->is_simple) {
    // A media playlist (or a text the parser refused, which its validator
    // then names): followed alone.
    add_playlist (base, url, "media", "", 0);
  } else {
    run.multivariant = true;
    GPtrArray *found = tav_hls_validate_text (data, size, base.c_str (), nullptr);
    if (found != nullptr) {
      // No playlist has been entered yet, so these findings go into the stream's list without a
      // timeline event, at time 0.
      add_group_findings (*stream, found, 0);
      g_ptr_array_unref (found);
    }
    stream->group = tav_hls_group_validator_new (master);
    GPtrArray *variants = tav_hls_master_playlist_get_variants (master);
    for (guint i = 0; i < variants->len; i++) {
      auto *v = static_cast<TavHLSVariantStream *> (g_ptr_array_index (variants, i));
      if (v->uri != nullptr)
        add_playlist (v->uri, v->uri, "variant", resolution_name (v),
            static_cast<guint64> (v->bandwidth));
    }
    g_ptr_array_unref (variants);
    static const std::pair<TavHLSMediaType, const char *> kTypes[] = {
      {TAV_HLS_MEDIA_TYPE_AUDIO, "audio"}, {TAV_HLS_MEDIA_TYPE_VIDEO, "video"},
      {TAV_HLS_MEDIA_TYPE_SUBTITLES, "subtitles"}};
    for (const auto &[type, role] : kTypes) {
      GPtrArray *renditions = tav_hls_master_playlist_get_renditions (master, type);
      for (guint i = 0; i < renditions->len; i++) {
        auto *m = static_cast<TavHLSMedia *> (g_ptr_array_index (renditions, i));
        // A rendition without a URI has no playlist of its own to follow.
        if (m->uri != nullptr)
          add_playlist (m->uri, m->uri, role, m->name != nullptr ? m->name : "", 0);
      }
      g_ptr_array_unref (renditions);
    }
    GPtrArray *iframes = tav_hls_master_playlist_get_iframe_variants (master);
    for (guint i = 0; i < iframes->len; i++) {
      auto *v = static_cast<TavHLSVariantStream *> (g_ptr_array_index (iframes, i));
      if (v->uri != nullptr)
        add_playlist (v->uri, v->uri, "iframe", resolution_name (v),
            static_cast<guint64> (v->bandwidth));
    }
    g_ptr_array_unref (iframes);
  }
  if (master != nullptr)
    tav_hls_master_playlist_unref (master);
  g_bytes_unref (body);
  streams_.push_back (std::move (stream));
}

// The body of a follower thread. The inner loop pulls chunks from one opened stream, the outer one
// opens it again after an error. A stream that ends without an error is not reopened. The lock is
// held only while a chunk is handled, never while waiting for one, so a reload the server holds
// does not stop the other followers.
void
Monitor::follow (Playlist &playlist)
{
  while (!stopping_) {
    TavHLSStream *stream = tav_hls_stream_new (client_, playlist.follow_url.c_str (),
        TAV_HLS_VARIANT_HIGHEST, 0, kFlags);
    bool reopen = false;
    while (!stopping_) {
      TavHLSChunk *chunk = nullptr;
      GError *error = nullptr;
      if (tav_hls_stream_next (stream, &chunk, kPollTimeout_us, &error)) {
        {
          std::lock_guard lock (mutex_);
          handle (playlist, *chunk);
        }
        tav_hls_chunk_unref (chunk);
        continue;
      }
      // Running into the poll timeout is no failure: it only gives the loop a chance to see
      // stopping_.
      if (error != nullptr && g_error_matches (error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_TIMEOUT)) {
        g_error_free (error);
        continue;
      }
      // An error that arrives during the stop is neither recorded nor a reason to reopen.
      if (error != nullptr && !stopping_) {
        // A monitor goes on watching a playlist whose stream failed (a
        // stall, a server gone for a while): it opens it again.
        std::lock_guard lock (mutex_);
        PlaylistRun &pr = run_.streams[playlist.stream].playlists[playlist.index];
        pr.error = error->message;
        Event e;
        e.kind = EventKind::FAULT;
        e.time = run_time (g_get_monotonic_time ());
        e.text = error->message;
        add_event (pr, std::move (e));
        reopen = true;
      }
      g_clear_error (&error);
      break;
    }
    tav_hls_stream_close (stream);
    tav_hls_stream_unref (stream);
    if (!reopen)
      break;
    // The second is slept in twenty steps of 50 ms, so that stop() need not wait for all of it.
    for (gint64 waited = 0; waited < kReopenDelay_us && !stopping_; waited += 50000)
      g_usleep (50000);
  }
  // Set last, when nothing more will be handled, since finished() going true lets main end the
  // run.
  playlist.done = true;
}

// The caller holds mutex_, and everything below relies on it: run_, the validators and the notify
// callback are used without locking again.
void
Monitor::handle (Playlist &playlist, const TavHLSChunk &chunk)
{
  if (chunk.kind == TAV_HLS_CHUNK_PLAYLIST)
    handle_playlist (playlist, chunk);
  else
    handle_resource (playlist, chunk);
}

namespace {

// The segments and parts a text brought that no text before it had.
struct NewMedia {
  std::vector<gint64> segments;
  std::vector<std::pair<gint64, gint>> parts;
};

// Compares the list with the newest segment and part seen so far and gives back what lies beyond,
// in rising order. Parts of one segment are told apart by their position in it.
NewMedia new_media (TavM3U8 *copy, gint64 last_msn, gint64 part_msn, gint part_index)
{
  NewMedia out;
  auto later_part = [&] (gint64 msn, gint index) {
    return msn > part_msn || (msn == part_msn && index > part_index);
  };
  GPtrArray *segments = tav_m3u8_get_segments (copy);
  // For a list without segments this makes last + 1 the media sequence itself, the number of the
  // segment the loose parts will form.
  gint64 last = tav_m3u8_get_media_sequence (copy) - 1;
  for (guint i = 0; i < segments->len; i++) {
    auto *file = static_cast<TavM3U8MediaFile *> (g_ptr_array_index (segments, i));
    last = file->sequence;
    if (file->sequence > last_msn)
      out.segments.push_back (file->sequence);
    // Parts of an older segment cannot be new. The segment of the last part itself has to be
    // looked at: with part 1 of segment 103 seen, the finished segment 103 with parts 0 to 3 still
    // brings 2 and 3.
    if (file->sequence < part_msn)
      continue;
    GPtrArray *parts = tav_m3u8_media_file_get_parts (file);
    for (guint j = 0; j < parts->len; j++)
      if (later_part (file->sequence, static_cast<gint> (j)))
        out.parts.emplace_back (file->sequence, static_cast<gint> (j));
    g_ptr_array_unref (parts);
  }
  g_ptr_array_unref (segments);
  GPtrArray *partial = tav_m3u8_get_partial_parts (copy);
  for (guint j = 0; j < partial->len; j++)
    if (later_part (last + 1, static_cast<gint> (j)))
      out.parts.emplace_back (last + 1, static_cast<gint> (j));
  g_ptr_array_unref (partial);
  return out;
}

}  // namespace

// Counts the answer, saves what the rules need, takes in the text, and then judges. An answer
// without a 2xx status or without a body changes nothing in the state of the playlist.
void
Monitor::handle_playlist (Playlist &playlist, const TavHLSChunk &chunk)
{
  PlaylistRun &pr = run_.streams[playlist.stream].playlists[playlist.index];
  const Timing timing = timing_of (chunk);
  const double t = run_time (timing.answered_us);
  const Directives d = read_directives (chunk.uri);
  count_reload (playlist, pr, chunk, d, timing.wait_s, t);

  // Judged against what the texts before it showed.
  PlaylistAnswer answer;
  answer.status = chunk.http_status;
  answer.wait_s = timing.wait_s;
  answer.blocking = d.blocking;
  // Saved before take_text can change it. With a target of 4 s a 503 is in order from 0.9 * 3 * 4
  // = 10.8 s on, and an answer that is no error is late after 3 * 4 + 0.5 = 12.5 s. For the first
  // text the target is still 0, and no hold is judged.
  answer.target_s = pr.target_duration;
  // Stays at -1 until a text has been read, which is below any limit, so no stall is named without
  // something to measure from.
  if (playlist.segment_time_us >= 0)
    answer.since_new_segment_s =
        static_cast<double> (timing.answered_us - playlist.segment_time_us) / 1e6;

  const std::string request = chunk.uri != nullptr ? chunk.uri : playlist.uri;
  gsize size = 0;
  const auto *data = chunk.data != nullptr
      ? static_cast<const gchar *> (g_bytes_get_data (chunk.data, &size)) : nullptr;
  if (is_2xx (chunk.http_status) && data != nullptr)
    take_text (playlist, pr, std::string_view (data, size), request, timing.answered_us, t);

  for (HttpRule rule : judge_playlist_answer (answer)) {
    std::string detail = "HTTP " + std::to_string (chunk.http_status) + " after " +
        printf_seconds (timing.wait_s) + ": " + request;
    if (rule == HttpRule::kStalled && answer.since_new_segment_s >= 0)
      detail += "; no new segment for " + printf_seconds (answer.since_new_segment_s);
    // Status 0 means there was no HTTP answer, so the message of the failed transfer says more
    // than a status line would.
    if (chunk.http_status == 0 && chunk.message != nullptr)
      detail = std::string (chunk.message);
    // The number after the newest known segment is given, as that is the one the playlist was
    // expected to bring.
    add_finding (pr.findings, false, &pr,
        from_row (rule, detail, playlist.uri, playlist.last_msn + 1, t),
        streams_[playlist.stream]->url, 1);
  }
}

// Runs for every playlist answer, errors included, and before the text is read, so on the timeline
// the RELOAD event comes ahead of the segments and parts it brought.
void
Monitor::count_reload (Playlist &playlist, PlaylistRun &pr, const TavHLSChunk &chunk,
    const Directives &d, double wait_s, double t)
{
  pr.reloads++;
  if (d.blocking) {
    pr.blocking_reloads++;
    playlist.metrics.reloads_blocking++;
    playlist.metrics.reload_blocking.observe (wait_s);
  } else {
    playlist.metrics.reloads_plain++;
    playlist.metrics.reload_plain.observe (wait_s);
  }
  if (d.delta)
    pr.delta_reloads++;
  Event e;
  e.kind = EventKind::RELOAD;
  e.time = t;
  e.wait = wait_s;
  e.blocking = d.blocking;
  e.delta = d.delta;
  e.status = chunk.http_status;
  e.text = chunk.uri != nullptr ? chunk.uri : "";
  add_event (pr, std::move (e));
}

// One text of the playlist: to its validator, to the copy that counts its
// new segments and parts, and to the group validator of its stream.
void
Monitor::take_text (Playlist &playlist, PlaylistRun &pr, std::string_view text,
    const std::string &request, gint64 answered_us, double t)
{
  // The validator sees the text first, so a text that the copy below refuses has still been
  // checked.
  GPtrArray *found = tav_hls_validator_add_text (playlist.validator, text.data (), text.size (),
      answered_us, request.c_str (), nullptr);
  if (found != nullptr) {
    add_findings (playlist, found, t);
    g_ptr_array_unref (found);
  }
  // A text that arrived shows the playlist can be read again, so the error of an earlier failed
  // stream is cleared.
  pr.error.clear ();
  // When the update fails, the target duration, the counters and the stall clock stay as the last
  // good text left them.
  if (!tav_m3u8_update (playlist.copy, g_strndup (text.data (), text.size ())))
    return;
  pr.target_duration = seconds (tav_m3u8_get_target_duration (playlist.copy));
  pr.part_target = seconds (playlist.copy->part_target);
  pr.ended = !tav_m3u8_is_live (playlist.copy);
  const NewMedia fresh = new_media (playlist.copy, playlist.last_msn, playlist.part_msn,
      playlist.part_index);
  for (gint64 msn : fresh.segments) {
    pr.segments++;
    playlist.metrics.segments++;
    // The maximum keeps the mark from ever moving back, so a number already counted is not counted
    // again.
    playlist.last_msn = std::max (playlist.last_msn, msn);
    Event e;
    e.kind = EventKind::SEGMENT;
    e.time = t;
    e.sequence = msn;
    add_event (pr, std::move (e));
  }
  for (const auto &[msn, index] : fresh.parts) {
    pr.parts++;
    playlist.metrics.parts++;
    // new_media gives the parts in rising order, so after the loop these two name the newest one.
    playlist.part_msn = msn;
    playlist.part_index = index;
    Event e;
    e.kind = EventKind::PART;
    e.time = t;
    e.sequence = msn;
    e.part = index;
    add_event (pr, std::move (e));
  }
  // Only a new segment restarts the stall clock; new parts alone do not. With a target of 4 s, a
  // blocking reload given up on more than 1.5 * 4 = 6 s after this moment is reported as a stall.
  if (!fresh.segments.empty () || !playlist.had_text)
    playlist.segment_time_us = answered_us;
  playlist.had_text = true;
  Stream &stream = *streams_[playlist.stream];
  if (stream.group != nullptr) {
    GPtrArray *group_found = tav_hls_group_validator_add_playlist (stream.group,
        playlist.uri.c_str (), playlist.copy, answered_us);
    if (group_found != nullptr) {
      add_group_findings (stream, group_found, t);
      g_ptr_array_unref (group_found);
    }
  }
}

// Judges segments, parts and failed requests in steps, each of which may end it: the timeline
// event, answers that say nothing about the server, the library's validator, and last the rules in
// http-rules.h.
void
Monitor::handle_resource (Playlist &playlist, const TavHLSChunk &chunk)
{
  Stream &stream = *streams_[playlist.stream];
  PlaylistRun &pr = run_.streams[playlist.stream].playlists[playlist.index];
  const Timing timing = timing_of (chunk);
  const gint64 answered_us = timing.answered_us;
  const double wait = timing.wait_s;
  const double t = run_time (answered_us);
  // The start of this text decides below what kind of request failed, so those tests depend on the
  // client's wording and have to change along with it.
  const std::string message = chunk.message != nullptr ? chunk.message : "";

  if (chunk.kind == TAV_HLS_CHUNK_FAULT || chunk.kind == TAV_HLS_CHUNK_LOST) {
    Event e;
    e.kind = chunk.kind == TAV_HLS_CHUNK_FAULT ? EventKind::FAULT : EventKind::LOST;
    e.time = t;
    e.status = chunk.http_status;
    e.sequence = chunk.sequence;
    e.text = message;
    add_event (pr, std::move (e));
  }
  if (chunk.uri == nullptr)
    return;   // a segment that left the window before it was asked for: no answer to judge
  // A failed playlist try is judged from its own playlist chunk.
  if (chunk.kind == TAV_HLS_CHUNK_FAULT &&
      (g_str_has_prefix (message.c_str (), "playlist ") ||
       g_str_has_prefix (message.c_str (), "media playlist ")))
    return;
  // Only parts that arrived are measured; a failed one comes as a fault and would distort the
  // latencies.
  if (chunk.kind == TAV_HLS_CHUNK_PART)
    playlist.metrics.part_latency.observe (wait);
  const bool hinted = chunk.kind == TAV_HLS_CHUNK_FAULT && g_str_has_prefix (message.c_str (), "hinted part ");
  // A hinted part held three target durations and then refused is
  // answered as a blocking reload would be: the stall is named there.
  if (hinted && !hint_answer_breaks (chunk.http_status, wait, pr.target_duration))
    return;
  if (chunk.http_status == 0)
    return;   // no HTTP answer: a transfer that failed, which is retried
  GPtrArray *found = tav_hls_validator_add_response (playlist.validator, chunk.uri,
      chunk.http_status, answered_us);
  const bool validator_found = found != nullptr && found->len > 0;
  if (found != nullptr) {
    add_findings (playlist, found, t);
    g_ptr_array_unref (found);
  }
  // When the validator has named the fault, the rules below are left out, so that one failed
  // request is not reported under two names.
  if (validator_found || is_2xx (chunk.http_status))
    return;
  const std::string detail = "HTTP " + std::to_string (chunk.http_status) + ": " + chunk.uri;
  if (hinted) {
    add_finding (pr.findings, false, &pr, from_row (HttpRule::kHintUnavailable, detail, chunk.uri,
        chunk.sequence, t), stream.url, 1);
  } else if ((chunk.kind == TAV_HLS_CHUNK_FAULT || chunk.kind == TAV_HLS_CHUNK_LOST) &&
      (g_str_has_prefix (message.c_str (), "part ") || g_str_has_prefix (message.c_str (), "segment "))) {
    add_finding (pr.findings, false, &pr, from_row (HttpRule::kListedUnavailable, detail,
        chunk.uri, chunk.sequence, t), stream.url, 1);
  }
}

void
Monitor::add_findings (Playlist &playlist, GPtrArray *found, double time)
{
  PlaylistRun &pr = run_.streams[playlist.stream].playlists[playlist.index];
  const std::string &stream_url = streams_[playlist.stream]->url;
  for (guint i = 0; i < found->len; i++) {
    const auto *f = static_cast<const TavHLSFinding *> (g_ptr_array_index (found, i));
    Finding copy = from_library (f, playlist.uri, time);
    // Read before the call, because arguments may be evaluated in any order and one of them moves
    // from copy.
    const guint count = copy.count;
    add_finding (pr.findings, false, &pr, std::move (copy), stream_url, count);
  }
}

void
Monitor::add_group_findings (Stream &stream, GPtrArray *found, double time)
{
  // Stream and run record share their index, which also holds while open_stream is still filling
  // in the stream.
  StreamRun &sr = run_.streams[stream.index];
  for (guint i = 0; i < found->len; i++) {
    const auto *f = static_cast<const TavHLSFinding *> (g_ptr_array_index (found, i));
    Finding copy = from_library (f, stream.url, time);
    const guint count = copy.count;
    // Stays null when the finding is about the multivariant playlist itself or a URI not followed;
    // it is then listed without a timeline event. At most one playlist can match, as add_playlist
    // refuses a second one with the same URI.
    PlaylistRun *timeline = nullptr;
    for (PlaylistRun &pr : sr.playlists)
      if (pr.uri == copy.uri)
        timeline = &pr;
    add_finding (sr.findings, true, timeline, std::move (copy), stream.url, count);
  }
}

// One finding of one answer: counted into the one of its rule (of its
// rule and playlist, across a stream's playlists) when there is one, else
// added, with a FINDING event on the timeline of the playlist it is about.
void
Monitor::add_finding (std::vector<Finding> &list, bool by_uri, PlaylistRun *timeline,
    Finding finding, const std::string &stream, guint count)
{
  // A repeat keeps the message, sequence and time of the first sighting and only raises its count.
  // With by_uri, the same rule broken by two playlists of a stream stays two findings.
  for (Finding &known : list)
    if (known.rule == finding.rule && (!by_uri || known.uri == finding.uri)) {
      const guint before = known.count;
      // Stops at the largest guint instead of wrapping round to a small number, which would make
      // an old finding look new.
      known.count = count > G_MAXUINT - known.count ? G_MAXUINT : known.count + count;
      if (notify_ && crosses_power_of_ten (before, known.count))
        notify_ (FindingNote {known, stream, iso_now (), true});
      return;
    }
  // A first sighting is always reported, once, even when it comes with a count of 10 or more.
  finding.count = count;
  list.push_back (std::move (finding));
  const Finding &added = list.back ();
  if (timeline != nullptr) {
    Event e;
    e.kind = EventKind::FINDING;
    e.time = added.first_time;
    e.sequence = added.sequence;
    e.severity = added.severity;
    e.text = added.message;
    add_event (*timeline, std::move (e));
  }
  if (notify_)
    notify_ (FindingNote {added, stream, iso_now (), false});
}

// Needs no lock, because streams_ no longer changes after start() and done is atomic. With no
// streams at all it is true.
bool
Monitor::finished () const
{
  for (const auto &s : streams_)
    for (const auto &p : s->playlists)
      if (!p->done)
        return false;
  return true;
}

// May be called again, as the destructor does after main: the second call returns at once and
// leaves the recorded duration alone.
void
Monitor::stop ()
{
  if (stopped_)
    return;
  stopped_ = true;
  stopping_ = true;
  // Joined before the lock is taken. A follower may need mutex_ to finish its last chunk, and
  // holding it here would leave both waiting for each other.
  for (auto &s : streams_)
    for (auto &p : s->playlists)
      if (p->thread.joinable ())
        p->thread.join ();
  std::lock_guard lock (mutex_);
  // A start time of 0 means start() was never called, so there is no duration to record.
  if (start_us_ != 0)
    run_.duration = run_time (g_get_monotonic_time ());
}

// Hands out a copy, so the caller can print or write it without holding up the followers. While
// the run goes on the duration is measured up to now; after stop() it is the final one.
Run
Monitor::snapshot () const
{
  std::lock_guard lock (mutex_);
  Run copy = run_;
  if (!stopped_ && start_us_ != 0)
    copy.duration = run_time (g_get_monotonic_time ());
  return copy;
}

// Looks at both places where findings are kept, those of the stream as a whole and those of each
// playlist; main makes its exit status from it.
bool
Monitor::any_must () const
{
  std::lock_guard lock (mutex_);
  auto must = [] (const std::vector<Finding> &list) {
    return std::any_of (list.begin (), list.end (),
        [] (const Finding &f) { return f.severity == TAV_HLS_SEVERITY_MUST; });
  };
  for (const StreamRun &s : run_.streams) {
    if (must (s.findings))
      return true;
    for (const PlaylistRun &p : s.playlists)
      if (must (p.findings))
        return true;
  }
  return false;
}

// Adds up the sightings, not the entries: one finding seen 12 times counts as 12.
guint64
Monitor::finding_count () const
{
  std::lock_guard lock (mutex_);
  guint64 total = 0;
  for (const StreamRun &s : run_.streams) {
    for (const Finding &f : s.findings)
      total += f.count;
    for (const PlaylistRun &p : s.playlists)
      for (const Finding &f : p.findings)
        total += f.count;
  }
  return total;
}

// Called on the metrics server's thread, hence the lock. The numbers are gathered from both sides,
// the histograms from streams_ and the findings from run_, so one scrape shows a single moment.
std::string
Monitor::metrics () const
{
  std::lock_guard lock (mutex_);
  std::vector<PlaylistMetrics> playlists;
  // The labels carry the section but not the rule, so different rules may share a sample:
  // http.playlist-error and http.stalled are both MUST of 6.2.1 and are added together, as the
  // same labels must not appear twice.
  std::map<std::tuple<std::string, std::string, std::string, std::string>, guint64> counts;
  auto count = [&] (const std::string &stream, const std::string &playlist, const Finding &f) {
    counts[{stream, playlist, f.section, f.severity == TAV_HLS_SEVERITY_MUST ? "must" : "should"}] += f.count;
  };
  for (const auto &s : streams_) {
    const StreamRun &sr = run_.streams[s->index];
    // These carry the URI they are about, so a group finding on a playlist is added to that
    // playlist's own numbers.
    for (const Finding &f : sr.findings)
      count (s->url, f.uri, f);
    for (const auto &p : s->playlists) {
      playlists.push_back (p->metrics);
      for (const Finding &f : sr.playlists[p->index].findings)
        count (s->url, p->uri, f);
    }
  }
  std::vector<FindingMetric> findings;
  for (const auto &[key, n] : counts) {
    FindingMetric m;
    // Takes the key apart in the order it was put together above; all four are strings, so a swap
    // would go unnoticed by the compiler.
    std::tie (m.stream, m.playlist, m.section, m.severity) = key;
    m.count = n;
    findings.push_back (std::move (m));
  }
  return render_openmetrics (playlists, findings);
}

}  // namespace tavhls::monitor
