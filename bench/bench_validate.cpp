// SPDX-License-Identifier: LGPL-2.1-or-later
// Validation against parsing: tav_hls_validate_text() on a text, timed in
// the same iterations as a first load of that text (vs_parser: the time of
// a validation over the time of a load), since the speed of a shared
// machine drifts from one benchmark to the next.
#include "bench-support.h"

#include <vector>

namespace bench {

namespace {

void validate_against_parse (benchmark::State &state, const Text &text)
{
  double parse = 0, validate = 0;
  guint findings = 0;
  for (auto _ : state) {
    parse += load_step (text);
    const auto start = Clock::now ();
    GPtrArray *found = tav_hls_validate_text (text.data.data (), text.data.size (), kBaseUri, nullptr);
    const double seconds = seconds_since (start);
    if (found == nullptr) {
      state.SkipWithError ("the text could not be validated");
      break;
    }
    findings = found->len;
    g_ptr_array_unref (found);
    validate += seconds;
    state.SetIterationTime (seconds);
  }
  // parse and validate cover the same iterations.
  if (validate > 0 && parse > 0)
    state.counters["vs_parser"] = validate / parse;
  // A clean text: a finding would time the reporting, not the rules.
  state.counters["findings"] = findings;
  report_rates (state, text);
}

}  // namespace

void register_validate_benchmarks (Registrations &registrations, const std::vector<Text> &texts)
{
  for (const Text &text : texts) {
    registrations.push_back ([&text] {
      benchmark::RegisterBenchmark (("validate/" + text.name).c_str (), validate_against_parse, text)
          ->UseManualTime ()->Unit (benchmark::kMicrosecond);
    });
  }
}

}  // namespace bench
