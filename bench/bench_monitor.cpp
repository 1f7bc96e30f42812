// SPDX-License-Identifier: LGPL-2.1-or-later
// The monitor's cost: 100 live low-latency streams followed at once in
// this process, as tavhls-monitor follows them (one TavHLSClient, a
// stream per media playlist, every playlist answer validated over time),
// for 20 s.  The streams are the low-latency origin of the tests (one
// origin, 100 paths /sK/live.m3u8 that it serves as streams of their own,
// publishing a part every 0.48 s), started by the tests' server harness.
// Counters: the CPU the process used as a share of one core (target: at
// most 0.25), the findings (must be 0: the origin is clean), and the parts
// and reloads seen.
#include <benchmark/benchmark.h>

#include <glib.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ll-origin.h"
#include "monitor.h"

namespace {

constexpr int kStreams = 100;
constexpr double kSeconds = 20;
// Fragments for the run and the origin's start, and longer than both.
constexpr int kFragmentSeconds = 45;

double cpu_seconds ()
{
  struct rusage usage = {};
  getrusage (RUSAGE_SELF, &usage);
  auto s = [] (const timeval &t) { return static_cast<double> (t.tv_sec) + t.tv_usec / 1e6; };
  return s (usage.ru_utime) + s (usage.ru_stime);
}

// The fragments of the origin, made once by main().
gchar *work = nullptr;
std::string fragments;

void quiet_log (const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

void BM_MonitorLowLatencyStreams (benchmark::State &state)
{
  // The client's lines about each stream (closed at the end) are not the
  // benchmark's output.
  g_log_set_handler ("tavhls-client", static_cast<GLogLevelFlags> (G_LOG_LEVEL_MESSAGE |
          G_LOG_LEVEL_INFO | G_LOG_LEVEL_WARNING), quiet_log, nullptr);
  for (auto _ : state) {
    state.PauseTiming ();
    tavhls::test::LowLatencyOrigin origin;
    std::string why = origin.start (std::string (work) + "/origin", fragments,
        {"--starting", "12", "--timeout", "120"});
    if (!why.empty ()) {
      state.SkipWithError (why.c_str ());
      return;
    }
    tavhls::monitor::Settings settings;
    for (int k = 0; k < kStreams; k++)
      settings.urls.push_back (origin.base () + "/s" + std::to_string (k) + "/live.m3u8");
    tavhls::monitor::Monitor monitor (settings, nullptr);
    state.ResumeTiming ();

    const double cpu_before = cpu_seconds ();
    const gint64 wall_before = g_get_monotonic_time ();
    if (!monitor.start ()) {
      state.SkipWithError ("no stream could be read");
      return;
    }
    g_usleep (static_cast<gulong> (kSeconds * G_USEC_PER_SEC));
    monitor.stop ();
    const double wall = static_cast<double> (g_get_monotonic_time () - wall_before) / 1e6;
    const double cpu = cpu_seconds () - cpu_before;

    const tavhls::monitor::Run run = monitor.snapshot ();
    double parts = 0, reloads = 0;
    for (const auto &stream : run.streams)
      for (const auto &playlist : stream.playlists) {
        parts += playlist.parts;
        reloads += playlist.reloads;
      }
    state.counters["cpu_share_of_core"] = cpu / wall;
    state.counters["cpu_target"] = 0.25;
    state.counters["findings"] = static_cast<double> (monitor.finding_count ());
    state.counters["streams"] = static_cast<double> (run.streams.size ());
    state.counters["parts"] = parts;
    state.counters["reloads"] = reloads;
  }
}
BENCHMARK (BM_MonitorLowLatencyStreams)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime ();

}  // namespace

int main (int argc, char **argv)
{
  benchmark::Initialize (&argc, argv);
  std::string missing = tavhls::test::origin_missing ();
  if (!missing.empty ()) {
    std::fprintf (stderr, "bench_monitor: missing %s\n", missing.c_str ());
    return 1;
  }
  work = g_dir_make_tmp ("tavhls-bench-monitor-XXXXXX", nullptr);
  fragments = std::string (work) + "/fragments";
  std::string why = tavhls::test::LowLatencyOrigin::make_fragments (fragments, kFragmentSeconds);
  if (!why.empty ()) {
    std::fprintf (stderr, "bench_monitor: %s\n", why.c_str ());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks ();
  benchmark::Shutdown ();
  gchar *command = g_strdup_printf ("rm -rf '%s'", work);
  g_spawn_command_line_sync (command, nullptr, nullptr, nullptr, nullptr);
  g_free (command);
  g_free (work);
  return 0;
}
