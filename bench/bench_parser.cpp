// SPDX-License-Identifier: LGPL-2.1-or-later
// Parser throughput against the least work any parser must do.
//
// Every text is measured twice in one run: by a reference scan (find each
// line with memchr, copy it into a string of its own) and by the parser. The
// closing table holds the ratios that matter against their targets: speed
// relative to the reference, growth with the playlist's length, refreshes
// relative to first loads, and the heap a loaded segment keeps.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <utility>

#include "bench-support.h"
#include "m3u8.h"
#include "playlists.h"

using namespace bench;

namespace {

// Empties every cache, as a player's refresh meets them after seconds of
// decoding.
void evict_caches ()
{
  static std::vector<char> evictor (128u << 20);
  for (size_t i = 0; i < evictor.size (); i += 64)
    evictor[i] = static_cast<char> (evictor[i] + 1);
  benchmark::ClobberMemory ();
}

/* ---- The benchmarks ------------------------------------------------------------ */

void reference_scan (benchmark::State &state, const Text &text)
{
  for (auto _ : state)
    state.SetIterationTime (reference_step (text));
  report_rates (state, text);
}

void first_load (benchmark::State &state, const Text &text)
{
  for (auto _ : state) {
    const double seconds = load_step (text);
    if (seconds < 0) {
      state.SkipWithError ("the playlist was refused");
      break;
    }
    state.SetIterationTime (seconds);
  }
  report_rates (state, text);
}

// The machine's speed drifts from one benchmark to the next; the ratios
// that are targets are measured within the same iterations instead.

// The reference and a first load of the same text, one after the other:
// share_percent is the parser's bytes per second against the reference's.
void load_against_reference (benchmark::State &state, const Text &text)
{
  double reference = 0, parser = 0;
  for (auto _ : state) {
    reference += reference_step (text);
    const double seconds = load_step (text);
    if (seconds < 0) {
      state.SkipWithError ("the playlist was refused");
      break;
    }
    parser += seconds;
    state.SetIterationTime (seconds);
  }
  state.counters["share_percent"] = parser > 0 ? 100.0 * reference / parser : 0;
  report_rates (state, text);
}

// First loads of a plain playlist and of a low-latency one of as many
// segments, one after the other: share_percent is the low-latency text's
// bytes per second against the plain one's.  Its parts, keys and date
// ranges make it about four times the size; what its newer tags cost beyond
// reading more text shows here.
void low_latency_against_plain (benchmark::State &state, const Text &low_latency, const Text &plain)
{
  double plain_seconds = 0, low_latency_seconds = 0;
  for (auto _ : state) {
    const double a = load_step (plain);
    const double b = load_step (low_latency);
    if (a < 0 || b < 0) {
      state.SkipWithError ("a playlist was refused");
      break;
    }
    plain_seconds += a;
    low_latency_seconds += b;
    state.SetIterationTime (b);
  }
  const double plain_rate = plain_seconds > 0 ? plain.data.size () / plain_seconds : 0;
  const double low_latency_rate =
      low_latency_seconds > 0 ? low_latency.data.size () / low_latency_seconds : 0;
  state.counters["share_percent"] = plain_rate > 0 ? 100.0 * low_latency_rate / plain_rate : 0;
  state.counters["size_ratio"] = static_cast<double> (low_latency.data.size ()) / plain.data.size ();
  report_rates (state, low_latency);
}

// First loads of three lengths in turn, as many of each as make the same
// number of segments, so that each length is timed with its own model just
// released (warm caches), or each load after emptying the caches (cold):
// the growth of the time of one load with the length.  With reference set,
// the reference's passes are timed the same way instead, for comparison.
void growth (benchmark::State &state, const std::vector<const Text *> &texts, bool cold,
    bool reference)
{
  auto step = [reference] (const Text &text) {
    return reference ? reference_step (text) : load_step (text);
  };
  std::vector<double> per_load (texts.size (), 0.0);
  const int most = texts.back ()->segments;
  for (auto _ : state) {
    double seconds = 0;
    for (size_t i = 0; i < texts.size (); ++i) {
      const int loads = std::max (1, most / texts[i]->segments);
      if (!cold)
        step (*texts[i]);
      double total = 0;
      for (int n = 0; n < loads; ++n) {
        if (cold)
          evict_caches ();
        total += step (*texts[i]);
      }
      per_load[i] += total / loads;
      seconds += total;
    }
    state.SetIterationTime (seconds);
  }
  for (size_t i = 1; i < texts.size (); ++i)
    state.counters["ratio_" + std::to_string (i)] = per_load[i] / per_load[i - 1];
}

// A first load of the text and the release of its model, timed together:
// what a refresh does without the list before (it too releases a list, the
// one it replaces).
double load_and_release_step (const Text &text)
{
  gchar *data = g_strndup (text.data.data (), text.data.size ());
  const auto start = Clock::now ();
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (data, kBaseUri);
  if (master == nullptr)
    return -1;
  tav_hls_master_playlist_unref (master);
  return seconds_since (start);
}

// A player's refresh loop: one playlist, loaded once, then refreshed with
// the text of each next round.  The texts are made beforehand, so that
// making them disturbs neither the timing nor the caches.  Each round also
// times a first load of its text with the release of that model:
// vs_load_and_release is the refresh's time against it.
using RoundText = std::function<std::string (int round)>;
constexpr int kRefreshRounds = 100;

void refresh (benchmark::State &state, const RoundText &text_of, int segments)
{
  std::vector<Text> texts;
  for (int round = 0; round <= kRefreshRounds; ++round)
    texts.push_back ({ "round", text_of (round), segments });

  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (g_strdup (texts[0].data.c_str ()), kBaseUri);
  if (master == nullptr) {
    state.SkipWithError ("the first playlist was refused");
    return;
  }
  TavM3U8 *m3u8 = master->default_variant->m3u8;
  int round = 0;
  int64_t bytes = 0;
  double refreshes = 0, loads = 0;
  for (auto _ : state) {
    const Text &next = texts[static_cast<size_t> (++round)];
    loads += load_and_release_step (next);
    gchar *data = g_strndup (next.data.data (), next.data.size ());
    const auto start = Clock::now ();
    const gboolean accepted = tav_m3u8_update (m3u8, data);
    const double seconds = seconds_since (start);
    state.SetIterationTime (seconds);
    refreshes += seconds;
    bytes += static_cast<int64_t> (next.data.size ());
    if (!accepted) {
      state.SkipWithError ("a refresh was refused");
      break;
    }
  }
  tav_hls_master_playlist_unref (master);
  state.counters["vs_load_and_release"] = loads > 0 ? refreshes / loads : 0;
  state.SetBytesProcessed (bytes);
  state.SetItemsProcessed (state.iterations () * segments);
}

// Two players refreshing the same window round after round, one with the
// whole text, one with the delta update that skips all but its last
// segments: vs_full is the delta's time against the whole text's.
void delta_against_full (benchmark::State &state, const RoundText &text_of, int listed)
{
  std::vector<Text> whole, delta;
  for (int round = 0; round <= kRefreshRounds; ++round) {
    whole.push_back ({ "whole", text_of (round), 0 });
    delta.push_back ({ "delta", bench::delta_update (whole.back ().data, listed), 0 });
  }
  TavM3U8 *players[2] = { tav_m3u8_new (), tav_m3u8_new () };
  for (TavM3U8 *m3u8 : players) {
    tav_m3u8_set_uri (m3u8, kBaseUri, nullptr, "bench");
    tav_m3u8_update (m3u8, g_strdup (whole[0].data.c_str ()));
  }
  auto update = [] (TavM3U8 *m3u8, const Text &text, double *seconds) {
    gchar *data = g_strndup (text.data.data (), text.data.size ());
    const auto start = Clock::now ();
    const gboolean accepted = tav_m3u8_update (m3u8, data);
    *seconds = seconds_since (start);
    return accepted;
  };
  int round = 0;
  double deltas = 0, wholes = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    ++round;
    double whole_seconds = 0, delta_seconds = 0;
    const bool accepted = update (players[0], whole[static_cast<size_t> (round)], &whole_seconds) &&
        update (players[1], delta[static_cast<size_t> (round)], &delta_seconds);
    state.SetIterationTime (delta_seconds);
    deltas += delta_seconds;
    wholes += whole_seconds;
    bytes += static_cast<int64_t> (delta[static_cast<size_t> (round)].data.size ());
    if (!accepted || g_list_length (players[1]->files) != g_list_length (players[0]->files)) {
      state.SkipWithError ("a refresh was refused, or the delta merged another list");
      break;
    }
  }
  for (TavM3U8 *m3u8 : players)
    tav_m3u8_unref (m3u8);
  state.counters["vs_full"] = wholes > 0 ? deltas / wholes : 0;
  state.SetBytesProcessed (bytes);
}

// A reader handed every segment of an on-demand playlist, first to last.
void navigation_walk (benchmark::State &state, const Text &text)
{
  for (auto _ : state) {
    TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (
        g_strndup (text.data.data (), text.data.size ()), kBaseUri);
    TavM3U8 *m3u8 = master->default_variant->m3u8;
    int handed_out = 0;
    const auto start = Clock::now ();
    TavClockTime timestamp;
    gboolean discontinuity;
    while (TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8, TRUE, &timestamp, nullptr,
               &discontinuity)) {
      tav_m3u8_media_file_unref (file);
      tav_m3u8_advance_fragment (m3u8, TRUE);
      ++handed_out;
    }
    state.SetIterationTime (seconds_since (start));
    tav_hls_master_playlist_unref (master);
    if (handed_out != text.segments) {
      state.SkipWithError ("the walk missed segments");
      break;
    }
  }
  state.SetItemsProcessed (state.iterations () * text.segments);
}

// The part reader on a long low-latency window: each call finds its place
// again in the list it sees, as after a refresh.  At the end of the listed
// parts it goes back to where it started at the live edge.
void part_reader_walk (benchmark::State &state, const Text &text)
{
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (
      g_strndup (text.data.data (), text.data.size ()), kBaseUri);
  TavM3U8 *m3u8 = master->default_variant->m3u8;
  gint64 start_msn = -1;
  guint start_index = 0;
  if (TavM3U8Part *first = tav_m3u8_get_next_part (m3u8, &start_msn, &start_index, nullptr, nullptr))
    tav_m3u8_part_unref (first);
  for (auto _ : state) {
    const auto start = Clock::now ();
    TavM3U8Part *part = tav_m3u8_get_next_part (m3u8, nullptr, nullptr, nullptr, nullptr);
    if (part == nullptr) {
      g_mutex_lock (&m3u8->lock);
      m3u8->part_sequence = start_msn;
      m3u8->part_index = start_index;
      g_mutex_unlock (&m3u8->lock);
      part = tav_m3u8_get_next_part (m3u8, nullptr, nullptr, nullptr, nullptr);
    }
    if (part == nullptr) {
      state.SkipWithError ("no part at the live edge");
      break;
    }
    tav_m3u8_part_unref (part);
    tav_m3u8_advance_part (m3u8);
    state.SetIterationTime (seconds_since (start));
  }
  tav_hls_master_playlist_unref (master);
  state.SetItemsProcessed (state.iterations ());
}

// The live queries a low-latency client makes between reloads, on a window
// of 1 000 segments and one of 100 000, in the same iterations: a get and
// advance of the part reader (back at its first place at the end of the
// listed parts, as above) and a reload URI.  What each reads lies at the end
// of the lists, so the longer window costs no more per call.
constexpr int kLiveQueryCalls = 2000;

struct LiveWindow {
  TavHLSMasterPlaylist *master = nullptr;
  TavM3U8 *m3u8 = nullptr;
  gint64 start_msn = -1;
  guint start_index = 0;

  explicit LiveWindow (int segments)
  {
    bench::LowLatencyOptions o;
    o.segments = segments;
    const std::string text = bench::low_latency_playlist (o);
    master = tav_hls_master_playlist_new_from_data (g_strndup (text.data (), text.size ()), kBaseUri);
    if (master == nullptr)
      return;
    m3u8 = master->default_variant->m3u8;
    if (TavM3U8Part *first = tav_m3u8_get_next_part (m3u8, &start_msn, &start_index, nullptr, nullptr))
      tav_m3u8_part_unref (first);
  }
  ~LiveWindow ()
  {
    if (master != nullptr)
      tav_hls_master_playlist_unref (master);
  }
  LiveWindow (const LiveWindow &) = delete;
  LiveWindow &operator= (const LiveWindow &) = delete;

  // Seconds for kLiveQueryCalls gets and advances; negative when no part came.
  double part_reader () const
  {
    const auto start = Clock::now ();
    for (int i = 0; i < kLiveQueryCalls; ++i) {
      TavM3U8Part *part = tav_m3u8_get_next_part (m3u8, nullptr, nullptr, nullptr, nullptr);
      if (part == nullptr) {
        g_mutex_lock (&m3u8->lock);
        m3u8->part_sequence = start_msn;
        m3u8->part_index = start_index;
        g_mutex_unlock (&m3u8->lock);
        part = tav_m3u8_get_next_part (m3u8, nullptr, nullptr, nullptr, nullptr);
      }
      if (part == nullptr)
        return -1;
      tav_m3u8_part_unref (part);
      tav_m3u8_advance_part (m3u8);
    }
    return seconds_since (start);
  }
  double reload_uri () const
  {
    const auto start = Clock::now ();
    for (int i = 0; i < kLiveQueryCalls; ++i) {
      gchar *uri = tav_m3u8_get_reload_uri (m3u8, TRUE);
      benchmark::DoNotOptimize (uri);
      g_free (uri);
    }
    return seconds_since (start);
  }
};

void live_queries (benchmark::State &state)
{
  const LiveWindow small (1000), large (100000);
  if (small.m3u8 == nullptr || large.m3u8 == nullptr) {
    state.SkipWithError ("a playlist was refused");
    return;
  }
  double parts[2] = { 0, 0 }, uris[2] = { 0, 0 };
  for (auto _ : state) {
    const double p0 = small.part_reader (), p1 = large.part_reader ();
    if (p0 < 0 || p1 < 0) {
      state.SkipWithError ("no part at the live edge");
      break;
    }
    const double u0 = small.reload_uri (), u1 = large.reload_uri ();
    parts[0] += p0;
    parts[1] += p1;
    uris[0] += u0;
    uris[1] += u1;
    state.SetIterationTime (p0 + p1 + u0 + u1);
  }
  const double calls = static_cast<double> (state.iterations ()) * kLiveQueryCalls;
  if (calls > 0) {
    state.counters["part_reader_us_1000"] = 1e6 * parts[0] / calls;
    state.counters["part_reader_us_100000"] = 1e6 * parts[1] / calls;
    state.counters["reload_uri_us_1000"] = 1e6 * uris[0] / calls;
    state.counters["reload_uri_us_100000"] = 1e6 * uris[1] / calls;
  }
  state.counters["part_reader_ratio"] = parts[0] > 0 ? parts[1] / parts[0] : 0;
  state.counters["reload_uri_ratio"] = uris[0] > 0 ? uris[1] / uris[0] : 0;
}

size_t heap_in_use ()
{
  const struct mallinfo2 info = mallinfo2 ();
  return info.uordblks + info.hblkhd;
}

// What a loaded playlist keeps on the heap, per segment: records, strings,
// list nodes and the copies of the text that the model holds.
void retained_heap (benchmark::State &state, const Text &text)
{
  double per_segment = 0;
  for (auto _ : state) {
    const size_t before = heap_in_use ();
    TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (
        g_strndup (text.data.data (), text.data.size ()), kBaseUri);
    const size_t after = heap_in_use ();
    state.SetIterationTime (1e-3);
    tav_hls_master_playlist_unref (master);
    per_segment = static_cast<double> (after - before) / text.segments;
  }
  state.counters["heap_per_segment"] = per_segment;
}

/* ---- The closing table --------------------------------------------------------- */

struct Figures {
  double seconds = 0;        // per iteration
  double bytes_per_second = 0;
  std::map<std::string, double> counters;
};

class TargetReporter : public benchmark::ConsoleReporter {
 public:
  // In a child process: figures go to out (one line each), and the
  // machine's description is printed by the first child only.
  void set_child (FILE *out, bool describe_machine)
  {
    out_ = out;
    describe_machine_ = describe_machine;
  }

  bool ReportContext (const Context &context) override
  {
    return describe_machine_ ? ConsoleReporter::ReportContext (context) : true;
  }

  void ReportRuns (const std::vector<Run> &runs) override
  {
    ConsoleReporter::ReportRuns (runs);
    for (const Run &run : runs) {
      if (run.error_occurred || run.iterations == 0)
        continue;
      // With repetitions, the median stands for the name.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
        continue;
      Figures f;
      f.seconds = run.real_accumulated_time / static_cast<double> (run.iterations);
      for (const auto &[name, counter] : run.counters)
        f.counters[name] = counter.value;
      if (auto bytes = run.counters.find ("bytes_per_second"); bytes != run.counters.end ())
        f.bytes_per_second = bytes->second.value;
      const std::string &name = run.run_name.function_name;
      figures_[name] = f;
      if (out_ != nullptr) {
        std::fprintf (out_, "%s %.17g %.17g", name.c_str (), f.seconds, f.bytes_per_second);
        for (const auto &[key, value] : f.counters)
          std::fprintf (out_, " %s=%.17g", key.c_str (), value);
        std::fputc ('\n', out_);
      }
    }
  }

  // Takes the lines a child wrote.
  void read_figures (FILE *in)
  {
    char line[4096];
    while (std::fgets (line, sizeof line, in) != nullptr) {
      std::istringstream fields (line);
      std::string name, pair;
      Figures f;
      if (!(fields >> name >> f.seconds >> f.bytes_per_second))
        continue;
      while (fields >> pair) {
        const auto equals = pair.find ('=');
        if (equals != std::string::npos)
          f.counters[pair.substr (0, equals)] = std::stod (pair.substr (equals + 1));
      }
      figures_[name] = f;
    }
  }

  // Prints the targets; returns how many were missed (or not measured).
  int print_targets () const
  {
    std::printf ("\n%-62s %12s %10s  %s\n", "target", "measured", "goal", "");
    int missed = 0;
    // Rows that are not targets show how far the figure is, and count for nothing.
    auto row = [&] (const std::string &what, std::optional<double> value, const char *unit,
                   double goal, bool at_least, bool target = true) {
      const bool ok = value && (at_least ? *value >= goal : *value <= goal);
      if (target)
        missed += ok ? 0 : 1;
      char measured[32] = "not run";
      if (value)
        std::snprintf (measured, sizeof measured, "%.2f%s", *value, unit);
      char goal_text[32];
      std::snprintf (goal_text, sizeof goal_text, "%s %.4g%s", at_least ? ">=" : "<=", goal, unit);
      std::printf ("%-62s %12s %10s  %s\n", what.c_str (), measured, goal_text,
          !target ? "(shown)" : ok ? "met" : "MISSED");
    };
    auto counter = [&] (const std::string &name, const std::string &key) -> std::optional<double> {
      const Figures *f = find (name);
      if (f == nullptr || f->counters.count (key) == 0)
        return std::nullopt;
      return f->counters.at (key);
    };
    row ("first load, live 100 000: bytes/s against the reference",
        counter ("against_reference/live_100000", "share_percent"), " %", 30, true);
    for (const char *name : { "live_1000", "live_10000", "keyed_ranges_100000", "absolute_100000",
             "on_demand_100000", "low_latency_10000" })
      row (std::string ("  (same for ") + name + ")",
          counter (std::string ("against_reference/") + name, "share_percent"), " %", 20, true, false);
    row ("master playlist: bytes/s against the reference",
        counter ("against_reference/master", "share_percent"), " %", 6, true);
    row ("low latency 10 000 (4 parts each): bytes/s against live 10 000",
        counter ("low_latency/against_plain_10000", "share_percent"), " %", 50, true);
    row ("growth: time(live 100 000) / time(live 10 000)", counter ("growth/warm", "ratio_2"), "", 11,
        false);
    row ("growth: time(live 10 000) / time(live 1 000)", counter ("growth/warm", "ratio_1"), "", 11,
        false);
    row ("  (with cold caches: time(live 100 000) / time(live 10 000))",
        counter ("growth/cold", "ratio_2"), "", 11, false, false);
    row ("  (with cold caches: time(live 10 000) / time(live 1 000))",
        counter ("growth/cold", "ratio_1"), "", 11, false, false);
    row ("  (the reference: time(live 100 000) / time(live 10 000))",
        counter ("growth/reference", "ratio_2"), "", 11, false, false);
    row ("  (the reference: time(live 10 000) / time(live 1 000))",
        counter ("growth/reference", "ratio_1"), "", 11, false, false);
    row ("refresh slid by one, media sequence: time / (load + release)",
        counter ("refresh/slide_10000", "vs_load_and_release"), "", 1.5, false);
    row ("refresh slid by one, no sequence: time / (load + release)",
        counter ("refresh/slide_no_sequence_10000", "vs_load_and_release"), "", 1.5, false);
    row ("refresh with all URIs new, no sequence: time / (load + release)",
        counter ("refresh/all_new_no_sequence_10000", "vs_load_and_release"), "", 2, false);
    row ("delta refresh of 10 000 skipping 9 990: time / whole refresh",
        counter ("refresh/delta_skip_9990_of_10000", "vs_full"), "", 0.2, false);
    std::optional<double> part_us;
    if (const Figures *f = find ("part_reader/low_latency_10000"))
      part_us = f->seconds * 1e6;
    row ("part reader, low latency 10 000: microseconds per part (get and advance)", part_us, " us", 5000,
        false, false);
    row ("live queries: part reader 100 000 / 1 000", counter ("live_queries/low_latency", "part_reader_ratio"),
        "", 3, false);
    row ("live queries: reload URI 100 000 / 1 000", counter ("live_queries/low_latency", "reload_uri_ratio"),
        "", 3, false);
    for (const char *key : { "part_reader_us_1000", "part_reader_us_100000", "reload_uri_us_1000",
             "reload_uri_us_100000" })
      row (std::string ("  (live queries: ") + key + ")", counter ("live_queries/low_latency", key), " us", 1,
          false, false);
    std::optional<double> heap;
    if (const Figures *f = find ("retained_heap/live_100000"))
      heap = f->counters.at ("heap_per_segment");
    row ("retained heap per segment, live 100 000 (texts included)", heap, " B", 325, false);
    row ("writing live 100 000: bytes/s against the parser's on it",
        counter ("write/live_100000", "vs_parser"), "", 1, true);
    row ("writing live 100 000: heap asked for beyond the text written",
        counter ("write/live_100000", "extra_bytes"), " B", 4096, false);
    row ("  (heap left beyond the text written)",
        counter ("write/live_100000", "retained_extra_bytes"), " B", 4096, false, false);
    row ("  (allocations of one writing)", counter ("write/live_100000", "allocations"), "", 1, false,
        false);
    for (const char *name : { "write_absolute/live_100000", "write/keyed_ranges_100000",
             "write/absolute_100000", "write/master" })
      row (std::string ("  (") + name + ": bytes/s against the parser's)", counter (name, "vs_parser"), "",
          1, true, false);
    row ("validating live 100 000: time / the time of its parsing",
        counter ("validate/live_100000", "vs_parser"), "", 2, false);
    for (const char *name : { "validate/keyed_ranges_100000", "validate/master_1000_variants",
             "validate/low_latency_10000" })
      row (std::string ("  (") + name + ": time / its parsing)", counter (name, "vs_parser"), "", 2,
          false, false);
    for (const char *name : { "variants_collisions", "variants_near_duplicates",
             "renditions_collisions", "renditions_near_duplicates", "refresh_collisions",
             "refresh_near_duplicates" })
      row (std::string ("hostile keys, ") + name + ": time / plain keys",
          counter (std::string ("flood/") + name, "vs_plain"), "", 3, false);
    return missed;
  }

 private:
  const Figures *find (const std::string &name) const
  {
    auto it = figures_.find (name);
    return it != figures_.end () ? &it->second : nullptr;
  }

  std::map<std::string, Figures> figures_;
  FILE *out_ = nullptr;
  bool describe_machine_ = true;
};

// Runs each benchmark in a process of its own, forked from this one: the
// allocator's state that one leaves behind (a heap spread out by models of
// 100 000 segments, caches of list nodes) would otherwise change the figures
// of the next.  The reporter collects every child's figures.
void run_each_alone (const Registrations &registrations, TargetReporter &reporter)
{
  bool first = true;
  for (const auto &register_benchmark : registrations) {
    int fds[2];
    if (pipe (fds) != 0) {
      std::perror ("pipe");
      return;
    }
    std::fflush (stdout);
    const pid_t child = fork ();
    if (child < 0) {
      std::perror ("fork");
      return;
    }
    if (child == 0) {
      close (fds[0]);
      FILE *out = fdopen (fds[1], "w");
      register_benchmark ();
      TargetReporter child_reporter;
      child_reporter.set_child (out, first);
      const size_t ran = benchmark::RunSpecifiedBenchmarks (&child_reporter);
      std::fclose (out);
      std::fflush (stdout);
      _exit (ran > 0 ? 0 : 3);
    }
    close (fds[1]);
    FILE *in = fdopen (fds[0], "r");
    reporter.read_figures (in);
    std::fclose (in);
    int status = 0;
    waitpid (child, &status, 0);
    // A child that ran nothing (filtered out) leaves the machine's
    // description to the next.
    if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
      first = false;
  }
}

}  // namespace

int main (int argc, char **argv)
{
  // glibc raises its threshold for serving large blocks by mmap to the size
  // of the largest block freed so far, so once a 100 000-segment text has
  // come and gone every later text would be placed among the small blocks
  // of the models, and each figure would depend on which benchmarks ran
  // before it.  Fixed at its first value, it keeps them apart.
  mallopt (M_MMAP_THRESHOLD, 128 * 1024);
  benchmark::Initialize (&argc, argv);
  if (benchmark::ReportUnrecognizedArguments (argc, argv))
    return 2;

  using bench::MediaOptions;
  auto live = [] (int segments) {
    MediaOptions o;
    o.segments = segments;
    return o;
  };
  auto with = [] (MediaOptions o, const std::function<void (MediaOptions &)> &change) {
    change (o);
    return o;
  };

  std::vector<Text> loads;
  for (int n : { 1000, 10000, 100000 })
    loads.push_back (make_text ("live_" + std::to_string (n), bench::media_playlist (live (n))));
  for (int n : { 1000, 10000, 100000 })
    loads.push_back (make_text ("keyed_ranges_" + std::to_string (n),
        bench::media_playlist (with (live (n), [] (MediaOptions &o) { o.keys_and_ranges = true; }))));
  loads.push_back (make_text ("absolute_100000",
      bench::media_playlist (with (live (100000), [] (MediaOptions &o) { o.absolute_uris = true; }))));
  loads.push_back (make_text ("on_demand_100000",
      bench::media_playlist (with (live (100000), [] (MediaOptions &o) { o.endlist = true; }))));
  loads.push_back (make_text ("master", bench::master_playlist ()));
  loads.push_back (make_text ("master_1000_variants", bench::master_playlist (1000, 5)));
  loads.push_back (make_text ("low_latency_10000", bench::low_latency_playlist ({})));
  const Text &low_latency = loads.back ();

  // Refreshes of a 10 000-segment window, each round's text made from the
  // round's number; each is measured against a first load and release of
  // the same text.
  struct Refresh {
    std::string name;
    RoundText text_of;
  };
  auto window_at = [live] (int round, bool media_sequence, bool new_uris) {
    MediaOptions o = live (10000);
    o.first_sequence += round;
    o.media_sequence_tag = media_sequence;
    if (new_uris)
      o.session = std::to_string (round);
    return bench::media_playlist (o);
  };
  const std::vector<Refresh> refreshes = {
    { "slide_10000", [=] (int round) { return window_at (round, true, false); } },
    { "slide_no_sequence_10000", [=] (int round) { return window_at (round, false, false); } },
    { "all_new_no_sequence_10000", [=] (int round) { return window_at (round, false, true); } },
    { "same_text_10000", [=] (int) { return window_at (0, true, false); } },
  };

  // The writers on the longest live playlist and on the kinds beside it.
  const std::vector<Text> writes = { loads[2], loads[5], loads[6], loads[8] };

  Text walk = make_text ("on_demand_10000",
      bench::media_playlist (with (live (10000), [] (MediaOptions &o) { o.endlist = true; })));

  Registrations registrations;
  auto add = [&registrations] (std::function<void ()> registration) {
    registrations.push_back (std::move (registration));
  };
  add ([&] {
    benchmark::RegisterBenchmark ("retained_heap/live_100000", retained_heap, loads[2])
        ->UseManualTime ()->Iterations (3)->Unit (benchmark::kMillisecond);
  });
  for (const Text &text : loads) {
    add ([&] {
      benchmark::RegisterBenchmark (("reference/" + text.name).c_str (), reference_scan, text)
          ->UseManualTime ()->Unit (benchmark::kMicrosecond);
    });
    add ([&] {
      benchmark::RegisterBenchmark (("first_load/" + text.name).c_str (), first_load, text)
          ->UseManualTime ()->Unit (benchmark::kMicrosecond);
    });
  }
  for (const Text &text : loads) {
    add ([&] {
      benchmark::RegisterBenchmark (("against_reference/" + text.name).c_str (),
          load_against_reference, text)->UseManualTime ()->Unit (benchmark::kMicrosecond);
    });
  }
  add ([&] {
    benchmark::RegisterBenchmark ("low_latency/against_plain_10000", low_latency_against_plain,
        low_latency, loads[1])->UseManualTime ()->Unit (benchmark::kMicrosecond);
  });
  const std::vector<const Text *> lengths = { &loads[0], &loads[1], &loads[2] };
  add ([&] {
    benchmark::RegisterBenchmark ("growth/warm", growth, lengths, false, false)
        ->UseManualTime ()->MinTime (1.0)->Unit (benchmark::kMillisecond);
  });
  add ([&] {
    benchmark::RegisterBenchmark ("growth/reference", growth, lengths, false, true)
        ->UseManualTime ()->MinTime (1.0)->Unit (benchmark::kMillisecond);
  });
  add ([&] {
    benchmark::RegisterBenchmark ("growth/cold", growth, lengths, true, false)
        ->UseManualTime ()->Iterations (2)->Unit (benchmark::kMillisecond);
  });
  for (const Refresh &r : refreshes) {
    add ([&] {
      benchmark::RegisterBenchmark (("refresh/" + r.name).c_str (), refresh, r.text_of,
          bench::count_uri_lines (r.text_of (1)))->UseManualTime ()->Iterations (kRefreshRounds)
          ->Unit (benchmark::kMicrosecond);
    });
  }
  const RoundText slide = refreshes[0].text_of;
  add ([&] {
    benchmark::RegisterBenchmark ("refresh/delta_skip_9990_of_10000", delta_against_full, slide, 10)
        ->UseManualTime ()->Iterations (kRefreshRounds)->Unit (benchmark::kMicrosecond);
  });
  add ([&] {
    benchmark::RegisterBenchmark ("navigation/on_demand_10000", navigation_walk, walk)
        ->UseManualTime ()->Unit (benchmark::kMicrosecond);
  });
  add ([&] {
    benchmark::RegisterBenchmark ("part_reader/low_latency_10000", part_reader_walk, low_latency)
        ->UseManualTime ()->Unit (benchmark::kMicrosecond);
  });
  add ([&] {
    benchmark::RegisterBenchmark ("live_queries/low_latency", live_queries)
        ->UseManualTime ()->Unit (benchmark::kMillisecond);
  });
  register_flood_benchmarks (registrations);
  register_writer_benchmarks (registrations, writes);
  // Validation of the longest live playlist, and of the kinds with the most
  // rules to check.
  const std::vector<Text> validations = { loads[2], loads[5], loads[9], low_latency };
  register_validate_benchmarks (registrations, validations);

  TargetReporter reporter;
  run_each_alone (registrations, reporter);
  const int missed = reporter.print_targets ();
  benchmark::Shutdown ();
  return missed == 0 ? 0 : 1;
}
