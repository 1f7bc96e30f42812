// SPDX-License-Identifier: LGPL-2.1-or-later
// One process following 100 live low-latency streams by their parts, as a
// program recording or monitoring many channels would: one TavHLSClient
// (one libcurl multi handle, its connections shared) and a stream for each
// channel, each pulled by a thread of the program's own.  The streams come
// from the tests' low-latency origin (tests/client/servers/ll-origin.py),
// a few processes of it, each serving its share of the streams under /sK/
// and logging its answers; the origin's CPU is not the client's
// (HLS_LL_ORIGIN_CPUS puts it on other cores).
//
// Counters, for the ~20 s of live parts: the share of the parts published
// while followed that were answered whole within 150 ms of existing (the
// origin's log: the end of the answer against the part's publication),
// the worst of them, the client process's CPU time as a share of one core
// (getrusage), and its memory per stream without buffered media (the
// growth of its resident set and of malloc's heap in use, over 100).
#include <benchmark/benchmark.h>

#include <glib.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <tavhls/client.h>

#include "ll-origin.h"

namespace {

constexpr int kStreams = 100;
constexpr int kOrigins = 4;
constexpr int kPartsPerSegment = 4;
// 32 s of fragments, 12 of them there at the start: ~24 s of live parts.
constexpr int kFragmentSeconds = 32;
constexpr double kPrompt = 0.150;
constexpr double kCpuGoal = 0.25;

gchar *work = nullptr;
std::string fragments;

struct Figures {
  std::optional<double> prompt_share, worst_ms, cpu_share, rss_kib, heap_kib;
};
Figures figures;

double cpu_seconds ()
{
  rusage usage {};
  getrusage (RUSAGE_SELF, &usage);
  return static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
      static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double resident_kib ()
{
  long pages = 0, resident = 0;
  FILE *statm = std::fopen ("/proc/self/statm", "r");
  if (statm == nullptr)
    return 0;
  if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
    resident = 0;
  std::fclose (statm);
  return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / 1024.0;
}

double heap_kib ()
{
  return static_cast<double> (mallinfo2 ().uordblks) / 1024.0;
}

// What one stream's reader saw: the parts, and the memory at half time.
struct Reader {
  std::vector<std::pair<gint64, int>> parts;
  std::string error;
  std::thread thread;
};

void BM_HundredLowLatencyStreams (benchmark::State &state)
{
  for (auto _ : state) {
    std::vector<std::unique_ptr<tavhls::test::LowLatencyOrigin>> origins;
    for (int o = 0; o < kOrigins; o++) {
      origins.push_back (std::make_unique<tavhls::test::LowLatencyOrigin> ());
      std::string why = origins.back ()->start (std::string (work) + "/origin" + std::to_string (o),
          fragments, {"--timeout", "90"});
      if (!why.empty ()) {
        state.SkipWithError (why.c_str ());
        return;
      }
    }
    const double rss_before = resident_kib ();
    const double heap_before = heap_kib ();
    const double cpu_before = cpu_seconds ();
    const gint64 wall_before = g_get_monotonic_time ();

    // The client's defaults: with HTTP/1.1 every stream holds two requests
    // at the origin (its blocking reload and its hinted part), which the
    // client counts above its limit of connections per host.
    TavHLSClient *client = tav_hls_client_new ();
    std::vector<Reader> readers (kStreams);
    std::atomic<int> sampled {0};
    std::atomic<double> rss_mid {0}, heap_mid {0};
    for (int s = 0; s < kStreams; s++) {
      std::string url = origins[static_cast<gsize> (s % kOrigins)]->base () + "/s" +
          std::to_string (s) + "/live.m3u8";
      TavHLSStream *stream = tav_hls_stream_new (client, url.c_str (), TAV_HLS_VARIANT_HIGHEST, 0,
          TAV_HLS_STREAM_LOW_LATENCY);
      Reader &reader = readers[static_cast<gsize> (s)];
      reader.thread = std::thread ([stream, &reader, &sampled, &rss_mid, &heap_mid, s] {
        GError *error = nullptr;
        TavHLSChunk *chunk = nullptr;
        while (tav_hls_stream_next (stream, &chunk, 60 * G_USEC_PER_SEC, &error)) {
          if (chunk->kind == TAV_HLS_CHUNK_PART)
            reader.parts.emplace_back (chunk->sequence, chunk->part_index);
          tav_hls_chunk_unref (chunk);
          // The memory of the streams in full flight, media handed back.
          if (s == 0 && reader.parts.size () == 20 && sampled.exchange (1) == 0) {
            rss_mid = resident_kib ();
            heap_mid = heap_kib ();
          }
        }
        if (error != nullptr)
          reader.error = error->message;
        g_clear_error (&error);
        tav_hls_stream_unref (stream);
      });
    }
    for (Reader &reader : readers)
      reader.thread.join ();
    tav_hls_client_unref (client);
    const double cpu = cpu_seconds () - cpu_before;
    const double wall = static_cast<double> (g_get_monotonic_time () - wall_before) / 1e6;
    for (auto &origin : origins)
      origin->stop ();

    // Each stream's parts against its origin's log.
    int live = 0, prompt = 0, parts = 0, failed = 0;
    double worst = 0;
    std::vector<std::vector<tavhls::test::OriginAnswer>> logs;
    for (auto &origin : origins)
      logs.push_back (origin->answers ());
    for (int s = 0; s < kStreams; s++) {
      const Reader &reader = readers[static_cast<gsize> (s)];
      failed += reader.error.empty () ? 0 : 1;
      parts += static_cast<int> (reader.parts.size ());
      const std::string prefix = "/s" + std::to_string (s) + "/";
      std::map<std::string, const tavhls::test::OriginAnswer *> whole;
      double first_asked = -1;
      for (const auto &a : logs[static_cast<gsize> (s % kOrigins)]) {
        if (a.kind != "part" || a.path.compare (0, prefix.size (), prefix) != 0)
          continue;
        if (first_asked < 0 || a.asked < first_asked)
          first_asked = a.asked;
        if (a.status == 200)
          whole[a.path] = &a;
      }
      for (const auto &[msn, index] : reader.parts) {
        auto found = whole.find (prefix + "part" + std::to_string (msn) + "." +
            std::to_string (index) + ".m4s");
        if (found == whole.end () || !found->second->published ||
            *found->second->published <= first_asked)
          continue;
        double latency = found->second->t - *found->second->published;
        live++;
        prompt += latency <= kPrompt ? 1 : 0;
        worst = std::max (worst, latency);
      }
    }
    if (failed > 0 || live == 0) {
      std::string why = std::to_string (failed) + " streams failed, " + std::to_string (live) +
          " live parts";
      for (const Reader &reader : readers)
        if (!reader.error.empty ()) {
          why += ": " + reader.error;
          break;
        }
      state.SkipWithError (why.c_str ());
      return;
    }
    figures.prompt_share = static_cast<double> (prompt) / live;
    figures.worst_ms = worst * 1000;
    figures.cpu_share = cpu / wall;
    figures.rss_kib = (rss_mid.load () - rss_before) / kStreams;
    figures.heap_kib = (heap_mid.load () - heap_before) / kStreams;
    state.counters["parts"] = parts;
    state.counters["live_parts"] = live;
    state.counters["prompt_share"] = *figures.prompt_share;
    state.counters["worst_ms"] = *figures.worst_ms;
    state.counters["cpu_share_of_a_core"] = *figures.cpu_share;
    state.counters["rss_kib_per_stream"] = *figures.rss_kib;
    state.counters["heap_kib_per_stream"] = *figures.heap_kib;
    state.counters["seconds"] = wall;
  }
}
BENCHMARK (BM_HundredLowLatencyStreams)->Unit (benchmark::kSecond)->UseRealTime ()->Iterations (1);

// Prints the figures against their goals; returns how many targets were missed.
int print_targets ()
{
  int missed = 0;
  auto row = [&] (const char *what, std::optional<double> value, const char *unit, double goal,
                 bool target) {
    const bool ok = value && *value <= goal;
    if (target)
      missed += ok ? 0 : 1;
    char measured[32] = "not run";
    if (value)
      std::snprintf (measured, sizeof measured, "%.3g%s", *value, unit);
    char goal_text[32] = "";
    if (target)
      std::snprintf (goal_text, sizeof goal_text, "<= %.4g%s", goal, unit);
    std::printf ("%-62s %12s %10s  %s\n", what, measured, goal_text,
        !target ? "(shown)" : ok ? "met" : "MISSED");
  };
  std::printf ("\n%-62s %12s %10s\n", "target", "measured", "goal");
  row ("100 low-latency streams: client CPU, share of one core", figures.cpu_share, "", kCpuGoal, true);
  row ("  parts within 150 ms of existing, share", figures.prompt_share, "", 1, false);
  row ("  the worst part after its publication", figures.worst_ms, " ms", 0, false);
  row ("  resident memory per stream", figures.rss_kib, " KiB", 0, false);
  row ("  heap in use per stream", figures.heap_kib, " KiB", 0, false);
  return missed;
}

}  // namespace

int main (int argc, char **argv)
{
  benchmark::Initialize (&argc, argv);
  std::string missing = tavhls::test::origin_missing ();
  if (!missing.empty ()) {
    std::fprintf (stderr, "bench_low_latency: missing %s\n", missing.c_str ());
    return 1;
  }
  work = g_dir_make_tmp ("tavhls-bench-ll-XXXXXX", nullptr);
  fragments = std::string (work) + "/fragments";
  std::string why = tavhls::test::LowLatencyOrigin::make_fragments (fragments, kFragmentSeconds);
  if (!why.empty ()) {
    std::fprintf (stderr, "bench_low_latency: %s\n", why.c_str ());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks ();
  const int missed = print_targets ();
  benchmark::Shutdown ();
  gchar *command = g_strdup_printf ("rm -rf '%s'", work);
  g_spawn_command_line_sync (command, nullptr, nullptr, nullptr, nullptr);
  g_free (command);
  g_free (work);
  return missed == 0 ? 0 : 1;
}
