// SPDX-License-Identifier: LGPL-2.1-or-later
// The writers against the parser: writing a loaded playlist back to text,
// timed in the same iterations as a first load of the text it came from
// (vs_parser: the writer's bytes per second against the parser's), and the
// heap the writing asks for beyond the text it returns.
#include "alloc-count.h"
#include "bench-support.h"

#include <malloc.h>

#include <cstring>
#include <vector>

namespace bench {

namespace {

void write_against_parse (benchmark::State &state, const Text &text, const char *relative_to)
{
  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (g_strndup (text.data.data (), text.data.size ()), kBaseUri);
  if (master == nullptr) {
    state.SkipWithError ("the playlist was refused");
    return;
  }
  double parse = 0, write = 0;
  std::size_t written = 0;
  for (auto _ : state) {
    parse += load_step (text);
    const auto start = Clock::now ();
    gchar *out = tav_hls_master_playlist_write (master, relative_to);
    const double seconds = seconds_since (start);
    if (out == nullptr) {
      state.SkipWithError ("the playlist could not be written");
      break;
    }
    written = strlen (out);
    g_free (out);
    write += seconds;
    state.SetIterationTime (seconds);
  }
  // parse and write cover the same iterations.
  if (write > 0 && parse > 0)
    state.counters["vs_parser"] = (static_cast<double> (written) / write) /
        (static_cast<double> (text.data.size ()) / parse);

  // What one more writing asks the heap for, and what it leaves on it: the
  // text, once.
  const struct mallinfo2 before = mallinfo2 ();
  Allocations asked;
  gchar *out = nullptr;
  {
    Counting counting;
    out = tav_hls_master_playlist_write (master, relative_to);
    asked = counting.so_far ();
  }
  const struct mallinfo2 after = mallinfo2 ();
  if (out != nullptr) {
    const double text_bytes = static_cast<double> (strlen (out) + 1);
    state.counters["extra_bytes"] = static_cast<double> (asked.bytes) - text_bytes;
    state.counters["allocations"] = static_cast<double> (asked.calls);
    state.counters["retained_extra_bytes"] =
        static_cast<double> ((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd)) - text_bytes;
  }
  g_free (out);
  tav_hls_master_playlist_unref (master);
  state.SetBytesProcessed (state.iterations () * static_cast<int64_t> (written));
  state.SetItemsProcessed (state.iterations () * text.segments);
}

}  // namespace

void register_writer_benchmarks (Registrations &registrations, const std::vector<Text> &texts)
{
  for (const Text &text : texts) {
    // Written relative to where it was read from, as a proxy serves it; and
    // with every URI as stored, absolute.
    registrations.push_back ([&text] {
      benchmark::RegisterBenchmark (("write/" + text.name).c_str (), write_against_parse, text, kBaseUri)
          ->UseManualTime ()->Unit (benchmark::kMicrosecond);
    });
    registrations.push_back ([&text] {
      benchmark::RegisterBenchmark (("write_absolute/" + text.name).c_str (), write_against_parse, text,
          nullptr)->UseManualTime ()->Unit (benchmark::kMicrosecond);
    });
  }
}

}  // namespace bench
