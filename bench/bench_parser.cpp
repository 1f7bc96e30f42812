// Parser throughput against the least work any parser must do.
//
// Every text is measured twice in one run: by a reference scan (find each
// line with memchr, copy it into a string of its own) and by the parser. The
// closing table holds the ratios that matter against their targets: speed
// relative to the reference, growth with the playlist's length, refreshes
// relative to first loads, and the heap a loaded segment keeps.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "m3u8.h"
#include "playlists.h"

namespace {

constexpr const char *kBaseUri = "http://media.example.com/live/channel7/index.m3u8";

using Clock = std::chrono::steady_clock;

double seconds_since (Clock::time_point start)
{
  return std::chrono::duration<double> (Clock::now () - start).count ();
}

struct Text {
  std::string name;
  std::string data;
  int segments;   // URI lines: the items a parse of it produces
};

Text make_text (std::string name, std::string data)
{
  const int segments = bench::count_uri_lines (data);
  return { std::move (name), std::move (data), segments };
}

void report_rates (benchmark::State &state, const Text &text)
{
  state.SetBytesProcessed (state.iterations () * static_cast<int64_t> (text.data.size ()));
  state.SetItemsProcessed (state.iterations () * text.segments);
}

/* ---- The benchmarks ------------------------------------------------------------ */

// One pass that finds every line and copies it into a fresh allocation.
void reference_scan (benchmark::State &state, const Text &text)
{
  std::vector<char *> lines;
  lines.reserve (text.data.size () / 8 + 1);
  for (auto _ : state) {
    const auto start = Clock::now ();
    const char *p = text.data.data ();
    const char *const end = p + text.data.size ();
    while (p < end) {
      const auto *lf = static_cast<const char *> (memchr (p, '\n', static_cast<size_t> (end - p)));
      const char *line_end = lf != nullptr ? lf : end;
      const auto length = static_cast<size_t> (line_end - p);
      auto *copy = static_cast<char *> (g_malloc (length + 1));
      memcpy (copy, p, length);
      copy[length] = '\0';
      lines.push_back (copy);
      p = line_end + 1;
    }
    benchmark::DoNotOptimize (lines.data ());
    state.SetIterationTime (seconds_since (start));
    for (char *line : lines)
      g_free (line);
    lines.clear ();
  }
  report_rates (state, text);
}

void first_load (benchmark::State &state, const Text &text)
{
  for (auto _ : state) {
    gchar *data = g_strndup (text.data.data (), text.data.size ());
    const auto start = Clock::now ();
    TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (data, kBaseUri);
    state.SetIterationTime (seconds_since (start));
    if (master == nullptr) {
      state.SkipWithError ("the playlist was refused");
      break;
    }
    tav_hls_master_playlist_unref (master);
  }
  report_rates (state, text);
}

// The same with every cache emptied first, as a player's refresh meets
// them after seconds of decoding: the growth with the playlist's length is
// then that of the work, not of what a cache of this machine happens to
// hold (a 10 000-segment model fits in it; a 100 000-segment one does not).
void first_load_cold (benchmark::State &state, const Text &text)
{
  static std::vector<char> evictor (128u << 20);
  for (auto _ : state) {
    for (size_t i = 0; i < evictor.size (); i += 64)
      evictor[i] = static_cast<char> (evictor[i] + 1);
    benchmark::ClobberMemory ();
    gchar *data = g_strndup (text.data.data (), text.data.size ());
    const auto start = Clock::now ();
    TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (data, kBaseUri);
    state.SetIterationTime (seconds_since (start));
    if (master == nullptr) {
      state.SkipWithError ("the playlist was refused");
      break;
    }
    tav_hls_master_playlist_unref (master);
  }
  report_rates (state, text);
}

// A player's refresh loop: one playlist, loaded once, then refreshed with
// the text of each next round.  The texts are made beforehand, so that
// making them disturbs neither the timing nor the caches.
using RoundText = std::function<std::string (int round)>;
constexpr int kRefreshRounds = 100;

void refresh (benchmark::State &state, const RoundText &text_of, int segments)
{
  std::vector<std::string> texts;
  for (int round = 0; round <= kRefreshRounds; ++round)
    texts.push_back (text_of (round));

  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (g_strdup (texts[0].c_str ()), kBaseUri);
  if (master == nullptr) {
    state.SkipWithError ("the first playlist was refused");
    return;
  }
  TavM3U8 *m3u8 = master->default_variant->m3u8;
  int round = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    const std::string &next = texts[static_cast<size_t> (++round)];
    gchar *data = g_strndup (next.data (), next.size ());
    const auto start = Clock::now ();
    const gboolean accepted = tav_m3u8_update (m3u8, data);
    state.SetIterationTime (seconds_since (start));
    bytes += static_cast<int64_t> (next.size ());
    if (!accepted) {
      state.SkipWithError ("a refresh was refused");
      break;
    }
  }
  tav_hls_master_playlist_unref (master);
  state.SetBytesProcessed (bytes);
  state.SetItemsProcessed (state.iterations () * segments);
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
      figures_[run.run_name.function_name] = f;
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
    auto speed_share = [&] (const std::string &name) -> std::optional<double> {
      const Figures *parser = find ("first_load/" + name), *ref = find ("reference/" + name);
      if (!parser || !ref || ref->bytes_per_second == 0)
        return std::nullopt;
      return 100.0 * parser->bytes_per_second / ref->bytes_per_second;
    };
    auto time_ratio = [&] (const std::string &a, const std::string &b) -> std::optional<double> {
      const Figures *x = find (a), *y = find (b);
      if (!x || !y || y->seconds == 0)
        return std::nullopt;
      return x->seconds / y->seconds;
    };

    row ("first load, live 100 000: bytes/s against the reference", speed_share ("live_100000"), " %",
        20, true);
    for (const char *name : { "live_1000", "live_10000", "keyed_ranges_100000", "absolute_100000",
             "on_demand_100000" })
      row (std::string ("  (same for ") + name + ")", speed_share (name), " %", 20, true, false);
    row ("master playlist: bytes/s against the reference", speed_share ("master"), " %", 5, true);
    row ("growth, cold caches: time(live 100 000) / time(live 10 000)",
        time_ratio ("first_load_cold/live_100000", "first_load_cold/live_10000"), "", 11, false);
    row ("growth, cold caches: time(live 10 000) / time(live 1 000)",
        time_ratio ("first_load_cold/live_10000", "first_load_cold/live_1000"), "", 11, false);
    row ("  (warm caches: time(live 100 000) / time(live 10 000))",
        time_ratio ("first_load/live_100000", "first_load/live_10000"), "", 11, false, false);
    row ("  (warm caches: time(live 10 000) / time(live 1 000))",
        time_ratio ("first_load/live_10000", "first_load/live_1000"), "", 11, false, false);
    row ("  (the reference, warm: time(live 100 000) / time(live 10 000))",
        time_ratio ("reference/live_100000", "reference/live_10000"), "", 11, false, false);
    row ("  (the reference, warm: time(live 10 000) / time(live 1 000))",
        time_ratio ("reference/live_10000", "reference/live_1000"), "", 11, false, false);
    row ("refresh slid by one, media sequence: time / first load",
        time_ratio ("refresh/slide_10000", "first_load/slide_10000"), "", 1.5, false);
    row ("refresh slid by one, no media sequence: time / first load",
        time_ratio ("refresh/slide_no_sequence_10000", "first_load/slide_no_sequence_10000"), "", 1.5,
        false);
    row ("refresh with all URIs new, no media sequence: time / first load",
        time_ratio ("refresh/all_new_no_sequence_10000", "first_load/all_new_no_sequence_10000"), "", 2,
        false);
    std::optional<double> heap;
    if (const Figures *f = find ("retained_heap/live_100000"))
      heap = f->counters.at ("heap_per_segment");
    row ("retained heap per segment, live 100 000 (texts included)", heap, " B", 350, false);
    return missed;
  }

 private:
  const Figures *find (const std::string &name) const
  {
    auto it = figures_.find (name);
    return it != figures_.end () ? &it->second : nullptr;
  }

  std::map<std::string, Figures> figures_;
};

}  // namespace

int main (int argc, char **argv)
{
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

  // Refreshes of a 10 000-segment window, each round's text made from the
  // round's number; each is measured against a first load of its round 1.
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

  Text walk = make_text ("on_demand_10000",
      bench::media_playlist (with (live (10000), [] (MediaOptions &o) { o.endlist = true; })));

  // First, while no other benchmark has filled the allocator's caches.
  benchmark::RegisterBenchmark ("retained_heap/live_100000", retained_heap, loads[2])
      ->UseManualTime ()->Iterations (3)->Unit (benchmark::kMillisecond);
  for (const Text &text : loads) {
    benchmark::RegisterBenchmark (("reference/" + text.name).c_str (), reference_scan, text)
        ->UseManualTime ()->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark (("first_load/" + text.name).c_str (), first_load, text)
        ->UseManualTime ()->Unit (benchmark::kMicrosecond);
  }
  for (int i = 0; i < 3; ++i)
    benchmark::RegisterBenchmark (("first_load_cold/" + loads[static_cast<size_t> (i)].name).c_str (),
        first_load_cold, loads[static_cast<size_t> (i)])
        ->UseManualTime ()->MinTime (0.05)->Unit (benchmark::kMicrosecond);
  std::vector<Text> refresh_texts;
  refresh_texts.reserve (refreshes.size ());
  for (const Refresh &r : refreshes) {
    refresh_texts.push_back (make_text (r.name, r.text_of (1)));
    if (r.name != "same_text_10000")
      benchmark::RegisterBenchmark (("first_load/" + r.name).c_str (), first_load, refresh_texts.back ())
          ->UseManualTime ()->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark (("refresh/" + r.name).c_str (), refresh, r.text_of,
        refresh_texts.back ().segments)->UseManualTime ()->Iterations (kRefreshRounds)
        ->Unit (benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark ("navigation/on_demand_10000", navigation_walk, walk)
      ->UseManualTime ()->Unit (benchmark::kMicrosecond);

  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks (&reporter);
  const int missed = reporter.print_targets ();
  benchmark::Shutdown ();
  return missed == 0 ? 0 : 1;
}
