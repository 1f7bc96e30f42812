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

// Each round refreshes the hostile texts and the plain ones in turn; the
// iteration time is the hostile refresh's.
void time_refreshes_against_plain (benchmark::State &state, const RefreshTexts &hostile,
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
}

void refresh_against_plain (benchmark::State &state, const RefreshTexts &hostile,
    const RefreshTexts &plain)
{
  time_refreshes_against_plain (state, hostile, plain);
  state.SetItemsProcessed (state.iterations () * kSegments);
}

// Texts that made a parser's work grow with the square of their size: many
// KEYFORMATs in force at once, a URI line of "{$" that close no reference,
// and a media playlist that imports every variable of a large master one.
constexpr int kKeyFormats = 40000;
constexpr int kOpenReferences = 400000;
constexpr int kImports = 40000;

// kKeyFormats key lines and one segment; hostile: each line another
// KEYFORMAT, all in force at once; plain: one KEYFORMAT, each line replacing
// the one before.  The same length.
std::string key_lines (bool distinct_formats)
{
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n";
  for (int i = 0; i < kKeyFormats; ++i) {
    char number[16];
    g_snprintf (number, sizeof number, "%08d", i);
    text += std::string ("#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k") + (distinct_formats ? "" : number) +
        "\",KEYFORMAT=\"com.example." + (distinct_formats ? number : "drm00000") + "\"\n";
  }
  return text + "#EXTINF:6,\nsegment.ts\n";
}

// One segment whose URI line is kOpenReferences times "{$" (hostile) or as
// many plain characters, in a text that defines a variable.
std::string long_uri_line (bool open_references)
{
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-DEFINE:NAME=\"a\",VALUE=\"b\"\n#EXTINF:6,\n";
  for (int i = 0; i < kOpenReferences; ++i)
    text += open_references ? "{$" : "ab";
  return text + "\n";
}

// A master playlist of kImports variables, and a media playlist that
// imports every one (hostile) or defines as many of its own (plain).
RefreshTexts import_texts (bool imports)
{
  RefreshTexts texts;
  texts.first = "#EXTM3U\n";
  for (int i = 0; i < kImports; ++i)
    texts.first += "#EXT-X-DEFINE:NAME=\"v" + std::to_string (i) + "\",VALUE=\"x\"\n";
  texts.first += "#EXT-X-STREAM-INF:BANDWIDTH=1000\nmedia.m3u8\n";
  texts.next = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n";
  for (int i = 0; i < kImports; ++i)
    texts.next += (imports ? "#EXT-X-DEFINE:IMPORT=\"v" : "#EXT-X-DEFINE:NAME=\"w") +
        std::to_string (i) + (imports ? "\"\n" : "\",VALUE=\"\"\n");
  texts.next += "#EXTINF:6,\nsegment.ts\n";
  return texts;
}

void imports_against_plain (benchmark::State &state, const RefreshTexts &hostile,
    const RefreshTexts &plain)
{
  time_refreshes_against_plain (state, hostile, plain);
  state.SetBytesProcessed (state.iterations () * static_cast<int64_t> (hostile.next.size ()));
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
  // The texts whose work once grew with the square of their size.
  struct Quadratic {
    const char *name;
    std::function<std::string (bool)> text;
  };
  static const std::vector<Quadratic> quadratics = {
    { "key_formats", key_lines },
    { "open_references", long_uri_line },
  };
  for (const Quadratic &q : quadratics) {
    registrations.push_back ([&q] {
      static Text hostile, plain;
      hostile = make_text (q.name, q.text (true));
      plain = make_text (std::string (q.name) + "_plain", q.text (false));
      benchmark::RegisterBenchmark ((std::string ("flood/") + q.name).c_str (), load_against_plain,
          hostile, plain)->UseManualTime ()->Iterations (5)->Unit (benchmark::kMillisecond);
    });
  }
  registrations.push_back ([] {
    static RefreshTexts hostile, plain;
    hostile = import_texts (true);
    plain = import_texts (false);
    benchmark::RegisterBenchmark ("flood/imports", imports_against_plain, hostile, plain)
        ->UseManualTime ()->Iterations (5)->Unit (benchmark::kMillisecond);
  });
}

}  // namespace bench
