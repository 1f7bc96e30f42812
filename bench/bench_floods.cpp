// SPDX-License-Identifier: LGPL-2.1-or-later
// Hostile texts against plain ones of the same size: strings made to collide
// in the tables of the parsers, and long strings that differ in a few bytes.
// Each benchmark times both kinds in the same iterations; vs_plain is the
// hostile text's time against the plain one's.
#include "bench-support.h"

#include <functional>
#include <string>
#include <vector>

namespace bench {

namespace {

constexpr int kVariants = 40000;
constexpr int kRenditions = 20000;
constexpr int kSegments = 40000;

void load_against_plain (benchmark::State &state, const Text &hostile, const Text &plain)
{
  double hostile_seconds = 0, plain_seconds = 0;
  for (auto _ : state) {
    const double h = load_step (hostile);
    const double p = load_step (plain);
    if (h < 0 || p < 0) {
      state.SkipWithError ("a playlist was refused");
      break;
    }
    hostile_seconds += h;
    plain_seconds += p;
    state.SetIterationTime (h);
  }
  state.counters["vs_plain"] = plain_seconds > 0 ? hostile_seconds / plain_seconds : 0;
  report_rates (state, hostile);
}

// The refresh of a window whose URIs are all new, without a media sequence:
// the refresh files every previous URI and looks up every new one.
double refresh_step (const std::string &first, const std::string &next)
{
  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (g_strdup (first.c_str ()), kBaseUri);
  if (master == nullptr)
    return -1;
  gchar *data = g_strdup (next.c_str ());
  const auto start = Clock::now ();
  const gboolean accepted = tav_m3u8_update (master->default_variant->m3u8, data);
  const double seconds = seconds_since (start);
  tav_hls_master_playlist_unref (master);
  return accepted ? seconds : -1;
}

struct RefreshTexts {
  std::string first, next;
};

RefreshTexts refresh_texts (Keys kind, std::size_t length)
{
  return { flood_media_playlist (kind, kSegments, length, kBaseUri, "a"),
    flood_media_playlist (kind, kSegments, length, kBaseUri, "b") };
}

void refresh_against_plain (benchmark::State &state, const RefreshTexts &hostile,
    const RefreshTexts &plain)
{
  double hostile_seconds = 0, plain_seconds = 0;
  for (auto _ : state) {
    const double h = refresh_step (hostile.first, hostile.next);
    const double p = refresh_step (plain.first, plain.next);
    if (h < 0 || p < 0) {
      state.SkipWithError ("a playlist was refused");
      break;
    }
    hostile_seconds += h;
    plain_seconds += p;
    state.SetIterationTime (h);
  }
  state.counters["vs_plain"] = plain_seconds > 0 ? hostile_seconds / plain_seconds : 0;
  state.SetItemsProcessed (state.iterations () * kSegments);
}

}  // namespace

void register_flood_benchmarks (Registrations &registrations)
{
  // Keys of 64 and 48 bytes (multiples of 16, as the collisions need), and
  // near duplicates of 192; the plain keys have the same length.
  struct Load {
    std::string name;
    Keys kind;
    std::function<std::string (Keys)> text;
  };
  static const std::vector<Load> loads = {
    { "variants_collisions", Keys::kCollisions,
      [] (Keys k) { return flood_master_playlist (k, kVariants, 64); } },
    { "variants_near_duplicates", Keys::kNearDuplicates,
      [] (Keys k) { return flood_master_playlist (k, kVariants, 192); } },
    { "renditions_collisions", Keys::kCollisions,
      [] (Keys k) { return flood_renditions (k, kRenditions, 48); } },
    { "renditions_near_duplicates", Keys::kNearDuplicates,
      [] (Keys k) { return flood_renditions (k, kRenditions, 192); } },
  };
  for (const Load &load : loads) {
    registrations.push_back ([&load] {
      static Text hostile, plain;
      hostile = make_text (load.name, load.text (load.kind));
      plain = make_text (load.name + "_plain", load.text (Keys::kPlain));
      benchmark::RegisterBenchmark (("flood/" + load.name).c_str (), load_against_plain, hostile,
          plain)->UseManualTime ()->Iterations (5)->Unit (benchmark::kMillisecond);
    });
  }
  // Resolved URIs of 128 bytes, and near duplicates of 192.
  struct Refresh {
    const char *name;
    Keys kind;
    std::size_t length;
  };
  for (const Refresh &r : { Refresh { "refresh_collisions", Keys::kCollisions, 128 },
           Refresh { "refresh_near_duplicates", Keys::kNearDuplicates, 192 } }) {
    registrations.push_back ([r] {
      static RefreshTexts hostile, plain;
      hostile = refresh_texts (r.kind, r.length);
      plain = refresh_texts (Keys::kPlain, r.length);
      benchmark::RegisterBenchmark ((std::string ("flood/") + r.name).c_str (), refresh_against_plain, hostile,
          plain)->UseManualTime ()->Iterations (5)->Unit (benchmark::kMillisecond);
    });
  }
}

}  // namespace bench
