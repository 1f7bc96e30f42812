// SPDX-License-Identifier: LGPL-2.1-or-later
// The client against plain libcurl: an on-demand stream of 40 segments of
// 1 MiB served by nginx on loopback (started by the tests' server harness),
// downloaded whole by a tavhls stream (playlist, segments in order through
// the queue) and by one libcurl easy handle fetching the same URLs in turn.
// Counters: bytes per second of each; what the client adds over curl is the
// difference.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <string>
#include <vector>

#include <tavhls/client.h>

namespace {

// Sets the files written, the URLs listed and the count BM_TavhlsStream checks, so the three stay
// in step.
constexpr int kSegments = 40;
constexpr gsize kSegmentBytes = 1 << 20;

// Owns the temporary directory and the nginx started in it. A non-null work marks that there is
// something to undo, so the destructor also clears up after a start that failed halfway.
struct Server {
  gchar *work = nullptr;
  std::string base;
  std::string playlist_url;
  std::vector<std::string> segment_urls;

  bool start ()
  {
    work = g_dir_make_tmp ("tavhls-bench-XXXXXX", nullptr);
    std::string root = std::string (work) + "/root";
    g_mkdir_with_parents (root.c_str (), 0700);
    std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n";
    std::string data (kSegmentBytes, '\0');
    // The cast keeps bits 24 to 31 of the product: i = 1 gives 0x9E3779B1 and so 0x9E, i = 2 gives
    // 0x13C6EF362 and so 0x3C. Every segment holds these same bytes.
    for (gsize i = 0; i < data.size (); i++)
      data[i] = static_cast<char> ((i * 2654435761u) >> 24);
    for (int i = 0; i < kSegments; i++) {
      // Appended, not "s" + ...: g++ 12 at -O3 warns about the latter (-Wrestrict).
      std::string name ("s");
      name.append (std::to_string (i)).append (".ts");
      g_file_set_contents ((root + "/" + name).c_str (), data.data (),
          static_cast<gssize> (data.size ()), nullptr);
      playlist += "#EXTINF:4,\n" + name + "\n";
    }
    playlist += "#EXT-X-ENDLIST\n";
    g_file_set_contents ((root + "/index.m3u8").c_str (), playlist.c_str (), -1, nullptr);
    const gchar *argv[] = {"bash", TAVHLS_SERVER_SCRIPT, "start", work, root.c_str (), nullptr};
    gchar *out = nullptr;
    gint status = 0;
    // Fails when the script can't be run and also when it exits with an error; out may still be
    // null then, which g_free accepts.
    if (!g_spawn_sync (nullptr, const_cast<gchar **> (argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
            nullptr, &out, nullptr, &status, nullptr) || !g_spawn_check_wait_status (status, nullptr)) {
      g_free (out);
      return false;
    }
    base = "http://127.0.0.1:";
    // The script prints the port; its newline has to go before paths are appended.
    base.append (g_strstrip (out));
    g_free (out);
    playlist_url = base;
    playlist_url.append ("/index.m3u8");
    // The same names as the files written above, since the curl benchmark takes its URLs from this
    // list and never parses the playlist.
    for (int i = 0; i < kSegments; i++) {
      std::string url = base;
      url.append ("/s").append (std::to_string (i)).append (".ts");
      segment_urls.push_back (url);
    }
    return true;
  }

  ~Server ()
  {
    if (work == nullptr)
      return;
    // The server is stopped through the same work directory it was started with, so this comes
    // before the directory is removed.
    const gchar *argv[] = {"bash", TAVHLS_SERVER_SCRIPT, "stop", work, nullptr};
    g_spawn_sync (nullptr, const_cast<gchar **> (argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr);
    gchar *command = g_strdup_printf ("rm -rf '%s'", work);
    g_spawn_command_line_sync (command, nullptr, nullptr, nullptr, nullptr);
    g_free (command);
    g_free (work);
  }
};

// Points at main's local, set before the benchmarks run, because a benchmark function receives
// only its state.
Server *server = nullptr;

// Counts the body and drops it. libcurl treats a return other than the size it passed as a write
// error and ends the transfer.
size_t count_bytes (char *, size_t size, size_t count, void *user)
{
  *static_cast<guint64 *> (user) += size * count;
  return size * count;
}

void BM_TavhlsStream (benchmark::State &state)
{
  TavHLSClient *client = tav_hls_client_new ();
  guint64 bytes = 0;
  for (auto _ : state) {
    TavHLSStream *stream = tav_hls_stream_new (client, server->playlist_url.c_str (),
        TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE);
    TavHLSChunk *chunk = nullptr;
    GError *error = nullptr;
    int segments = 0;
    // The loop ends both at the end of the stream and on a failure; error tells them apart
    // afterwards.
    while (tav_hls_stream_next (stream, &chunk, -1, &error)) {
      if (chunk->data != nullptr) {
        bytes += g_bytes_get_size (chunk->data);
        segments++;
      }
      tav_hls_chunk_unref (chunk);
    }
    tav_hls_stream_unref (stream);
    // A stream that ends early without an error would otherwise pass as a faster run.
    if (error != nullptr || segments != kSegments) {
      state.SkipWithError (error != nullptr ? error->message : "segments missing");
      g_clear_error (&error);
      break;
    }
  }
  state.counters["bytes_per_second"] =
      benchmark::Counter (static_cast<double> (bytes), benchmark::Counter::kIsRate);
  tav_hls_client_unref (client);
}
// Rates are taken over wall time, as waiting for the network uses no CPU time.
BENCHMARK (BM_TavhlsStream)->Unit (benchmark::kMillisecond)->UseRealTime ();

void BM_CurlEasy (benchmark::State &state)
{
  // One handle for all requests lets libcurl reuse its connection to the server.
  CURL *easy = curl_easy_init ();
  guint64 bytes = 0;
  curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, count_bytes);
  curl_easy_setopt (easy, CURLOPT_WRITEDATA, &bytes);
  for (auto _ : state) {
    // The playlist's 757 bytes are counted here too, against 41943040 of segments per iteration.
    curl_easy_setopt (easy, CURLOPT_URL, server->playlist_url.c_str ());
    curl_easy_perform (easy);
    for (const std::string &url : server->segment_urls) {
      curl_easy_setopt (easy, CURLOPT_URL, url.c_str ());
      if (curl_easy_perform (easy) != CURLE_OK) {
        state.SkipWithError ("curl failed");
        break;
      }
    }
  }
  state.counters["bytes_per_second"] =
      benchmark::Counter (static_cast<double> (bytes), benchmark::Counter::kIsRate);
  curl_easy_cleanup (easy);
}
BENCHMARK (BM_CurlEasy)->Unit (benchmark::kMillisecond)->UseRealTime ();

}  // namespace

int main (int argc, char **argv)
{
  benchmark::Initialize (&argc, argv);
  curl_global_init (CURL_GLOBAL_DEFAULT);
  // Lives until main returns, so nginx outlasts the benchmarks and is stopped on the failure path
  // as well.
  Server started;
  if (!started.start ()) {
    std::fprintf (stderr, "bench_client: nginx did not start (make deps installs it)\n");
    return 1;
  }
  server = &started;
  benchmark::RunSpecifiedBenchmarks ();
  benchmark::Shutdown ();
  return 0;
}
