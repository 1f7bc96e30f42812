// SPDX-License-Identifier: LGPL-2.1-or-later
#include "recorder.h"

#include "common/json-writer.h"

#include <csignal>
#include <vector>
#include <unistd.h>

namespace record {

namespace {

// Set by the signal handler and polled by the loop in record(). volatile sig_atomic_t is a type a
// handler may portably write. Nothing sets it back to 0, so once a signal has come, a later
// record() call in the same process would pull nothing.
volatile std::sig_atomic_t stop_requested = 0;

// Only sets the flag: closing streams or writing files is not allowed in a signal handler, so that
// work is left to record().
void on_signal (int)
{
  stop_requested = 1;
}

double seconds (TavClockTime time)
{
  // An unknown duration becomes 0, so it adds nothing to the recorded total. The cast comes before
  // the division to keep the fraction.
  return TAV_CLOCK_TIME_IS_VALID (time) ? static_cast<double> (time) / TAV_SECOND : 0.0;
}

// Builds the event line of one chunk. A field that is unknown is left out rather than written as
// null or -1, so readers must test for its presence.
tool::Json describe (const TavHLSChunk *chunk)
{
  tool::Json line;
  line["event"] = tav_hls_chunk_kind_get_name (chunk->kind);
  // Negative means no number; 0 is a real sequence number and is written.
  if (chunk->sequence >= 0)
    line["sequence"] = chunk->sequence;
  if (chunk->part_index >= 0)
    line["part"] = chunk->part_index;
  if (TAV_CLOCK_TIME_IS_VALID (chunk->duration))
    line["duration"] = seconds (chunk->duration);
  if (chunk->data != nullptr)
    line["bytes"] = g_bytes_get_size (chunk->data);
  if (chunk->discontinuity)
    line["discontinuity"] = true;
  if (chunk->program_date_time != nullptr) {
    GDateTime *time = tav_date_time_get_g_date_time (chunk->program_date_time);
    if (time != nullptr) {
      gchar *text = g_date_time_format_iso8601 (time);
      if (text != nullptr)
        line["program_date_time"] = text;
      g_free (text);
    }
  }
  if (chunk->uri != nullptr)
    line["uri"] = chunk->uri;
  if (chunk->variant_bandwidth > 0)
    line["variant_bandwidth"] = chunk->variant_bandwidth;
  if (chunk->encrypted) {
    line["encrypted"] = true;
    if (chunk->key != nullptr) {
      // A null pointer cannot be made into a JSON string, hence the empty text in its place.
      line["key_method"] = chunk->key->method_name != nullptr ? chunk->key->method_name : "";
      line["key_uri"] = chunk->key->uri != nullptr ? chunk->key->uri : "";
      line["key_format"] = chunk->key->keyformat != nullptr ? chunk->key->keyformat : "";
    }
  }
  if (chunk->message != nullptr)
    line["message"] = chunk->message;
  return line;
}

void write_line (std::FILE *events, const tool::Json &line)
{
  if (events == nullptr)
    return;
  // Indent -1 keeps the object on one line, as JSON lines require. The replace handler substitutes
  // invalid UTF-8, which a URI or message may carry, where the default would throw.
  std::string text = line.dump (-1, ' ', false, tool::Json::error_handler_t::replace);
  text += '\n';
  std::fwrite (text.data (), 1, text.size (), events);
  // Flushed line by line, so that a program following the file sees each event at once.
  std::fflush (events);
}

}  // namespace

// One stream being recorded: the variant, or the audio rendition beside it.
struct Track {
  // Holds plain pointers and releases nothing, so the vector may copy a Track while growing;
  // record() unrefs the streams at its end.
  Track (const char *n, TavHLSStream *s, std::FILE *o) : name (n), stream (s), output (o) {}
  const char *name;
  TavHLSStream *stream;
  std::FILE *output;
  bool done = false;
  Outcome outcome;
};

// Takes what one track has ready (waiting up to @wait_us); false once the
// track is done.
bool pull (Track &track, const Settings &settings, std::FILE *events, bool tagged, gint64 wait_us)
{
  TavHLSChunk *next = nullptr;
  GError *error = nullptr;
  Outcome &outcome = track.outcome;
  if (!tav_hls_stream_next (track.stream, &next, wait_us, &error)) {
    if (error == nullptr)
      return false;             // the end of the stream
    // A timeout only means nothing was ready within @wait_us, so the track stays active.
    if (g_error_matches (error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_TIMEOUT)) {
      g_error_free (error);
      return true;
    }
    outcome.failed = true;
    outcome.message = error->message;
    g_error_free (error);
    return false;
  }
  // Owns the chunk from here on and frees it on each return below.
  g_autoptr (TavHLSChunk) chunk = next;
  tool::Json line = describe (chunk);
  if (tagged)
    line["track"] = track.name;
  // Logged before the media is written, so a chunk whose write fails still has its line.
  write_line (events, line);
  if (chunk->kind == TAV_HLS_CHUNK_LOST)
    outcome.lost++;
  if (chunk->data != nullptr) {
    gsize size = 0;
    const void *data = g_bytes_get_data (chunk->data, &size);
    if (size > 0 && std::fwrite (data, 1, size, track.output) != size) {
      outcome.failed = true;
      outcome.message = "the output could not be written";
      return false;
    }
    outcome.bytes += size;
  }
  if (chunk->kind == TAV_HLS_CHUNK_SEGMENT || chunk->kind == TAV_HLS_CHUNK_PART) {
    // A part adds its duration but is not counted as a segment.
    if (chunk->kind == TAV_HLS_CHUNK_SEGMENT)
      outcome.segments++;
    outcome.seconds += seconds (chunk->duration);
  }
  // Checked after a whole chunk is written, so media is not cut: with --duration 10 and segments
  // of 4 s the totals run 4, 8, 12, and the track ends at 12 s. Each track is measured by itself.
  return !(settings.duration_s && outcome.seconds >= *settings.duration_s);
}

Outcome record (const Settings &settings, std::FILE *output, std::FILE *audio_output,
    std::FILE *events)
{
  Outcome outcome;
  struct sigaction action = {};
  action.sa_handler = on_signal;
  // The handlers stay installed, so a second Ctrl-C sets the flag again instead of killing the
  // process while the files are being finished.
  sigaction (SIGINT, &action, nullptr);
  sigaction (SIGTERM, &action, nullptr);
  const bool progress = !settings.quiet && isatty (STDERR_FILENO);

  g_autoptr (TavHLSClient) client = tav_hls_client_new ();
  if (client == nullptr) {
    outcome.failed = true;
    outcome.message = "libcurl could not be set up";
    return outcome;
  }
  if (settings.playlist_limit)
    tav_hls_client_set_limits (client, *settings.playlist_limit, G_GUINT64_CONSTANT (512) << 20);
  // Tests whether the option was given, not its value, so --retries 0 does reach the client.
  if (settings.retries)
    tav_hls_client_set_retries (client, *settings.retries, 500);
  if (settings.stall_limit)
    tav_hls_client_set_stall_limit (client, *settings.stall_limit);
  const TavHLSStreamFlags flags =
      settings.low_latency ? TAV_HLS_STREAM_LOW_LATENCY : TAV_HLS_STREAM_NONE;
  std::vector<Track> tracks;
  tracks.emplace_back ("main", tav_hls_stream_new (client, settings.url.c_str (), settings.policy,
      settings.bitrate, flags), output);
  if (settings.audio)
    tracks.emplace_back ("audio", tav_hls_stream_new_rendition (client, settings.url.c_str (),
        settings.policy, settings.bitrate, TAV_HLS_MEDIA_TYPE_AUDIO, settings.audio->c_str (), flags),
        audio_output);
  const bool tagged = tracks.size () > 1;

  // Gives each unfinished track one turn per round. A track that ends or fails does not stop the
  // other; the loop ends when none is active or a signal came.
  for (;;) {
    bool active = false;
    for (Track &track : tracks) {
      if (track.done || stop_requested)
        continue;
      // One track waits while the other has nothing; alone, a track waits longer.
      track.done = !pull (track, settings, events, tagged,
          (tagged ? 50 : 200) * G_TIME_SPAN_MILLISECOND);
      active = active || !track.done;
    }
    if (progress) {
      // Shows the main track only; the carriage return redraws the same terminal line.
      const Outcome &main = tracks[0].outcome;
      g_printerr ("\r%" G_GUINT64_FORMAT " segments, %.1f s, %.1f MiB, %" G_GUINT64_FORMAT " lost ",
          main.segments, main.seconds, static_cast<double> (main.bytes) / (1024 * 1024), main.lost);
    }
    if (!active || stop_requested)
      break;
  }
  if (progress)
    g_printerr ("\n");
  // Streams are closed and released here, before the client goes at the return. The first failed
  // track supplies the message, prefixed as in "audio: ..." when there are two.
  for (Track &track : tracks) {
    std::fflush (track.output);
    tav_hls_stream_close (track.stream);
    tav_hls_stream_unref (track.stream);
    const Outcome &o = track.outcome;
    if (o.failed && !outcome.failed) {
      outcome.failed = true;
      outcome.message = tagged ? std::string (track.name) + ": " + o.message : o.message;
    }
    outcome.segments += o.segments;
    outcome.lost += o.lost;
    outcome.bytes += o.bytes;
    // Tracks run side by side, so their times are not added: 60 s of video with 60 s of audio is
    // 60 s, while segments, losses and bytes are sums.
    if (&track == &tracks[0])
      outcome.seconds = o.seconds;
  }

  tool::Json end;
  end["event"] = "end";
  // A stop by signal or by --duration also counts as "done".
  end["status"] = outcome.failed ? "failed" : "done";
  end["segments"] = outcome.segments;
  end["lost"] = outcome.lost;
  end["bytes"] = outcome.bytes;
  end["seconds"] = outcome.seconds;
  if (!outcome.message.empty ())
    end["message"] = outcome.message;
  write_line (events, end);
  return outcome;
}

}  // namespace record
