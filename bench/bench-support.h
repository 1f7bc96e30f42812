// SPDX-License-Identifier: LGPL-2.1-or-later
// What the benchmark programs share: the texts they read, the timed steps
// and the registration of benchmarks that run each in a process of its own.
#ifndef TAVHLS_BENCH_SUPPORT_H
#define TAVHLS_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <utility>

#include "m3u8.h"
#include "playlists.h"

namespace bench {

constexpr const char *kBaseUri = "http://media.example.com/live/channel7/index.m3u8";

using Clock = std::chrono::steady_clock;

inline double seconds_since (Clock::time_point start)
{
  return std::chrono::duration<double> (Clock::now () - start).count ();
}

struct Text {
  std::string name;
  std::string data;
  int segments;   // URI lines: the items a parse of it produces
};

inline Text make_text (std::string name, std::string data)
{
  const int segments = bench::count_uri_lines (data);
  return { std::move (name), std::move (data), segments };
}

inline void report_rates (benchmark::State &state, const Text &text)
{
  state.SetBytesProcessed (state.iterations () * static_cast<int64_t> (text.data.size ()));
  state.SetItemsProcessed (state.iterations () * text.segments);
}

/* ---- Timed steps ---------------------------------------------------------------- */

// Each step returns the seconds of its own work: what it prepares and
// releases around it is not timed.

// The reference: one pass that finds every line and copies it into a fresh
// allocation.  Its lines are freed after the timing, so that the next pass
// reuses them the quickest way.
inline double reference_step (const Text &text)
{
  static std::vector<char *> lines;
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
  const double seconds = seconds_since (start);
  for (char *line : lines)
    g_free (line);
  lines.clear ();
  return seconds;
}

// A first load of the text as the parser is handed it, or a negative time
// when it was refused.
inline double load_step (const Text &text)
{
  gchar *data = g_strndup (text.data.data (), text.data.size ());
  const auto start = Clock::now ();
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (data, kBaseUri);
  const double seconds = seconds_since (start);
  if (master == nullptr)
    return -1;
  tav_hls_master_playlist_unref (master);
  return seconds;
}

// A benchmark's registration, run later in a process of its own.
using Registrations = std::vector<std::function<void ()>>;

// The benchmarks of hostile texts against plain ones of the same size.
void register_flood_benchmarks (Registrations &registrations);
// The writers, on each of these texts, against a first load of it.
void register_writer_benchmarks (Registrations &registrations, const std::vector<Text> &texts);
// Validation of each of these texts, against a first load of it.
void register_validate_benchmarks (Registrations &registrations, const std::vector<Text> &texts);

}  // namespace bench

#endif
