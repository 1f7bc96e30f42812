// SPDX-License-Identifier: LGPL-2.1-or-later
// Hostile texts: tables no text can flood, and the amplification limit.
#include "test-support.h"
#include "playlist-fixtures.h"

#include "playlists.h"
#include "live/refresh.h"
#include "model/budget.h"
#include "model/model.h"
#include "model/text-tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using tavhls::test::LogCapture;

namespace {

using tavhls::test::LimitGuard;

/* ---- The keyed hash -------------------------------------------------------------------- */

// The published vectors of SipHash-2-4 (key 00 01 ... 0f, messages 00 01 ...),
// which the 1-3 form used by the tables shares its code with.
TEST (SipHash, MatchesThePublishedVectors)
{
  const guint64 k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string message;
  for (int i = 0; i < 15; ++i)
    message.push_back (static_cast<char> (i));
  EXPECT_EQ ((tavhls::siphash<2, 4> (k0, k1, "")), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ ((tavhls::siphash<2, 4> (k0, k1, std::string_view (message.data (), 8))),
      0x93f5f5799a932462ULL);
  EXPECT_EQ ((tavhls::siphash<2, 4> (k0, k1, message)), 0xa129ca6149be45e5ULL);
}

// Strings whose last 16-byte block ends with the 8 bytes that wiped the state
// of the hash the tables used before: every one of them hashed alike, in
// every process.
std::vector<std::string> collision_construction (std::size_t count, std::size_t length)
{
  const guint64 wipe = GUINT64_TO_LE (0xe7037ed1a0b428dbULL);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = "http://media.example.com/" + std::to_string (i) + "/";
    text.resize (length - 8, 'a');
    text.append (reinterpret_cast<const char *> (&wipe), 8);
    out.push_back (std::move (text));
  }
  return out;
}

// Long strings that share long prefixes and suffixes and differ in a few
// bytes only.
std::vector<std::string> near_duplicates (std::size_t count, std::size_t length)
{
  std::vector<std::string> out;
  const std::string prefix (length / 2 - 4, 'p');
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = prefix;
    // Printable bytes: URIs hold no NUL.
    for (int shift = 0; shift < 24; shift += 6)
      text.push_back ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"[(i >> shift) & 63]);
    text.resize (length, 's');
    out.push_back (std::move (text));
  }
  return out;
}

// Plain strings of the same count and length.
std::vector<std::string> plain_strings (std::size_t count, std::size_t length)
{
  std::mt19937_64 rng (0x5eed);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    while (text.size () < length)
      text += "abcdefghijklmnopqrstuvwxyz0123456789"[rng () % 36];
    out.push_back (std::move (text));
  }
  return out;
}

using Probe = std::function<std::size_t (const std::vector<std::string> &)>;

std::size_t view_set_probes (const std::vector<std::string> &texts)
{
  tavhls::ViewSet set;
  for (const std::string &text : texts)
    EXPECT_TRUE (set.insert (text));
  for (const std::string &text : texts)
    EXPECT_TRUE (set.contains (text));
  return set.probes ();
}

std::size_t uri_index_probes (const std::vector<std::string> &texts)
{
  GList *files = nullptr;
  for (const std::string &text : texts)
    files = g_list_prepend (files, tav_m3u8_media_file_new (g_strndup (text.data (), text.size ()),
        nullptr, TAV_SECOND, 0, FALSE));
  files = g_list_reverse (files);
  std::size_t probes;
  {
    tavhls::UriIndex index (files);
    EXPECT_EQ (index.fill_until (nullptr), nullptr);
    for (GList *l = files; l != nullptr; l = l->next)
      EXPECT_EQ (index.find (static_cast<TavM3U8MediaFile *> (l->data)->uri), l);
    probes = index.probes ();
  }
  g_list_free_full (files, tavhls::media_file_unref_notify);
  return probes;
}

// The comparisons a lookup of every key makes: each key of a bucket is met
// by the lookups of itself and of the keys after it.
std::size_t text_map_comparisons (const std::vector<std::string> &texts)
{
  tavhls::TextMap<int> map;
  for (const std::string &text : texts)
    map.emplace (text, 0);
  std::size_t comparisons = 0;
  for (std::size_t b = 0; b < map.bucket_count (); ++b) {
    const std::size_t n = map.bucket_size (b);
    comparisons += n * (n + 1) / 2;
  }
  return comparisons;
}

struct TableCase {
  const char *name;
  Probe probe;
};

class FloodResistance : public testing::TestWithParam<TableCase> {};

// Whatever strings a text holds, they cost a table no more than plain ones.
TEST_P (FloodResistance, AdversarialKeysCostNoMoreThanThreeTimesPlainOnes)
{
  constexpr std::size_t kCount = 20000;
  struct Set {
    const char *name;
    std::vector<std::string> texts;
    std::size_t length;
  };
  const Set sets[] = {
    { "collision construction", collision_construction (kCount, 64), 64 },
    { "near duplicates", near_duplicates (kCount, 200), 200 },
  };
  for (const Set &set : sets) {
    const std::size_t adversarial = GetParam ().probe (set.texts);
    const std::size_t plain = GetParam ().probe (plain_strings (kCount, set.length));
    EXPECT_LE (adversarial, 3 * plain) << set.name << ": " << adversarial << " against " << plain;
  }
}

INSTANTIATE_TEST_SUITE_P (Tables, FloodResistance, testing::Values (
    TableCase { "string_set", view_set_probes },
    TableCase { "uri_index", uri_index_probes },
    TableCase { "group_table", text_map_comparisons }),
    [] (const testing::TestParamInfo<TableCase> &info) { return std::string (info.param.name); });

/* ---- The amplification limit ----------------------------------------------------------- */

// One long key URI followed by many one-line segments: every segment would
// hold its own copy of the key.
std::string one_key_many_segments (std::size_t key_length, int segments)
{
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-KEY:METHOD=AES-128,URI=\"";
  text += std::string (key_length, 'k');
  text += "\"\n";
  for (int i = 0; i < segments; ++i)
    text += "#EXTINF:1,\n" + std::to_string (i) + "\n";
  return text;
}

// n renditions of one group, each named by each of n variants: n * n
// references.
std::string one_group_many_variants (int n)
{
  std::string text = "#EXTM3U\n";
  for (int i = 0; i < n; ++i)
    text += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"" + std::to_string (i) +
        "\",URI=\"" + std::to_string (i) + "\"\n";
  for (int i = 0; i < n; ++i)
    text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string (i + 1) + ",AUDIO=\"a\"\nv" +
        std::to_string (i) + "\n";
  return text;
}

// The error line of a refusal, with both figures.
void expect_refusal_line (const std::string &log, gsize text_size)
{
  const std::string figures = " bytes for a text of " + std::to_string (text_size) +
      " bytes: refused by the amplification limit (250 times the text once past 8388608 bytes)";
  EXPECT_NE (log.find ("ERROR"), std::string::npos) << log;
  EXPECT_NE (log.find ("Playlist model would pass "), std::string::npos) << log;
  EXPECT_NE (log.find (figures), std::string::npos) << log;
}

TEST (AmplificationLimit, OneKeyCopiedIntoEverySegmentIsRefused)
{
  const std::string text = one_key_many_segments (64 * 1024, 5000);
  LogCapture capture (TAV_LEVEL_WARNING);
  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (g_strdup (text.c_str ()), tavhls::test::kBaseUri);
  const std::string log = capture.text ();
  EXPECT_EQ (master, nullptr);
  expect_refusal_line (log, text.size ());
  EXPECT_NE (log.find ("tav_m3u8_update"), std::string::npos) << log;
}

TEST (AmplificationLimit, OneGroupNamedByEveryVariantIsRefused)
{
  const std::string text = one_group_many_variants (3000);
  ASSERT_LT (text.size (), 400u * 1024);
  LogCapture capture (TAV_LEVEL_WARNING);
  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (g_strdup (text.c_str ()), tavhls::test::kBaseUri);
  const std::string log = capture.text ();
  EXPECT_EQ (master, nullptr);
  expect_refusal_line (log, text.size ());
  EXPECT_NE (log.find ("tav_hls_master_playlist_new_from_data"), std::string::npos) << log;
}

// The figures a parse leaves for the tests and the benchmarks: the text's
// own size beside what its model came to, for a media and a master text,
// and for a refused one.
TEST (AmplificationLimit, LastFiguresAreOfTheTextAndOfItsModel)
{
  const std::string media = one_key_many_segments (100, 50);
  const std::string master = one_group_many_variants (20);
  const std::string refused = one_key_many_segments (64 * 1024, 5000);
  for (const std::string *text : { &media, &master, &refused }) {
    tavhls::ModelBudget::forget_last ();
    LogCapture capture (TAV_LEVEL_NONE);
    TavHLSMasterPlaylist *parsed =
        tav_hls_master_playlist_new_from_data (g_strdup (text->c_str ()), tavhls::test::kBaseUri);
    EXPECT_EQ (parsed == nullptr, text == &refused);
    if (parsed != nullptr)
      tav_hls_master_playlist_unref (parsed);
    EXPECT_EQ (tavhls::ModelBudget::last_text_size (), text->size ());
    EXPECT_GT (tavhls::ModelBudget::last_used (), text == &refused ? 8u << 20 : text->size () / 2);
  }
}

/* ---- The expansion limit of variables -------------------------------------------------- */

// One value referenced by every URI line: expanded whole, the text would
// grow a thousand times over.
std::string one_value_in_every_line (std::size_t value_length, int lines)
{
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-DEFINE:NAME=\"v\",VALUE=\"" +
      std::string (value_length, 'x') + "\"\n";
  for (int i = 0; i < lines; ++i)
    text += "#EXTINF:4,\n{$v}" + std::to_string (i) + "\n";
  return text;
}

// Refused once the expansions pass their own limit, long before the model's:
// what the parse spent stays within that limit.
TEST (ExpansionLimit, ValueReferencedEverywhereIsRefusedEarly)
{
  constexpr std::size_t kValue = 16 * 1024;
  const std::string text = one_value_in_every_line (kValue, 40000);
  ASSERT_LT (text.size (), 1u << 20);
  // Below the model's limit too: both figures.
  const guint64 expansion_limit = std::max<guint64> (4u << 20, 32 * text.size ());
  ASSERT_GT (40000 * kValue, 20 * expansion_limit);

  tavhls::test::Playlist pl;
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\nkept.ts\n"));
  TavM3U8MediaFile *const kept = pl.file (0);
  tavhls::ModelBudget::forget_last ();
  LogCapture capture (TAV_LEVEL_WARNING);
  EXPECT_FALSE (pl.update (text));
  const std::string log = capture.text ();
  // The bytes spent: the expansions up to the limit (and the value that
  // passed it), each held once as a URI of the model.
  EXPECT_LE (tavhls::ModelBudget::last_used (), 3 * (expansion_limit + kValue) + 64 * text.size ());
  const std::string figures = " bytes for a text of " + std::to_string (text.size ()) +
      " bytes: refused by the expansion limit (32 times the text once past 4194304 bytes)";
  EXPECT_NE (log.find (figures), std::string::npos) << log.substr (0, 2000);
  EXPECT_EQ (log.find ("amplification limit"), std::string::npos);
  std::size_t errors = 0;
  for (std::size_t at = log.find ("ERROR"); at != std::string::npos; at = log.find ("ERROR", at + 1))
    ++errors;
  EXPECT_EQ (errors, 1u) << log.substr (0, 2000);
  // The playlist as it was.
  ASSERT_EQ (pl.count (), 1u);
  EXPECT_EQ (pl.file (0), kept);
}

// The same in a master playlist: its URI lines and quoted values.
TEST (ExpansionLimit, MasterPlaylistRefusedEarly)
{
  std::string text = "#EXTM3U\n#EXT-X-DEFINE:NAME=\"v\",VALUE=\"" + std::string (16 * 1024, 'x') + "\"\n";
  for (int i = 0; i < 20000; ++i)
    text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string (i + 1) + "\n{$v}" + std::to_string (i) + "\n";
  LogCapture capture (TAV_LEVEL_WARNING);
  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (g_strdup (text.c_str ()), tavhls::test::kBaseUri);
  const std::string log = capture.text ();
  EXPECT_EQ (master, nullptr);
  EXPECT_NE (log.find ("refused by the expansion limit"), std::string::npos) << log.substr (0, 2000);
  EXPECT_EQ (log.find ("amplification limit"), std::string::npos);
  EXPECT_LE (tavhls::ModelBudget::last_expanded (), 32 * text.size () + 16 * 1024);
}

// What servers write: a token after every segment URI, a base before it.
// Far below the limit, and the corpus's texts with variables expand to
// less than a kilobyte.
TEST (ExpansionLimit, UsualVariableTextsAreAccepted)
{
  struct Shape {
    const char *name;
    std::string text;
  };
  std::string token = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-DEFINE:NAME=\"auth\",VALUE=\"?token=" +
      std::string (600, 'T') + "\"\n";
  std::string base = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-DEFINE:NAME=\"base\",VALUE=\"" +
      std::string (200, 'b') + "/\"\n";
  for (int i = 0; i < 20000; ++i) {
    token += "#EXTINF:4.000,\nsegment_" + std::to_string (i) + ".m4s{$auth}\n";
    base += "#EXTINF:4.000,\n{$base}segment_" + std::to_string (i) + ".ts\n";
  }
  for (const Shape &shape : { Shape { "token_after_every_uri", token }, Shape { "base_before_every_uri", base },
           Shape { "small", "#EXTM3U\n#EXT-X-DEFINE:NAME=\"a\",VALUE=\"x\"\n#EXTINF:4,\n{$a}.ts\n" } }) {
    tavhls::test::Playlist pl;
    EXPECT_TRUE (pl.update (shape.text)) << shape.name;
    const double ratio = static_cast<double> (tavhls::ModelBudget::last_expanded ()) /
        static_cast<double> (shape.text.size ());
    EXPECT_LT (ratio, 32.0 / 2) << shape.name;
  }
}

// What a reader and a caller can see of a playlist.
struct PlaylistState {
  std::vector<TavM3U8MediaFile *> files;
  const gchar *last_data;
  GList *current_file;
  gint64 sequence, highest_sequence;
  TavClockTime sequence_position, first_file_start, last_file_end, duration, target_duration;
  TavClockTime current_file_duration;
  gboolean endlist, allow_cache;
  gint version, discontinuity_sequence;

  explicit PlaylistState (const TavM3U8 *m)
      : last_data (m->last_data), current_file (m->current_file), sequence (m->sequence),
        highest_sequence (m->highest_sequence), sequence_position (m->sequence_position),
        first_file_start (m->first_file_start), last_file_end (m->last_file_end),
        duration (m->duration), target_duration (m->target_duration),
        current_file_duration (m->current_file_duration), endlist (m->endlist),
        allow_cache (m->allow_cache), version (m->version),
        discontinuity_sequence (m->discontinuity_sequence)
  {
    for (GList *l = m->files; l != nullptr; l = l->next)
      files.push_back (static_cast<TavM3U8MediaFile *> (l->data));
  }
  bool operator== (const PlaylistState &) const = default;
};

// A refused refresh leaves the playlist exactly as it was: the same records,
// the same text, the reader's place, the header fields the refused text set.
TEST (AmplificationLimit, RefusedRefreshLeavesThePlaylistAsItWas)
{
  tavhls::test::Playlist pl;
  ASSERT_TRUE (pl.update (tavhls::test::kLive));
  TavM3U8MediaFile *held = tav_m3u8_get_next_fragment (pl.get (), TRUE, nullptr, nullptr, nullptr);
  tav_m3u8_media_file_unref (held);
  const PlaylistState before (pl.get ());

  // Header tags the refused text carries must not stay behind either.
  const std::string hostile = "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:2\n"
      "#EXT-X-ALLOW-CACHE:NO\n#EXT-X-DISCONTINUITY\n#EXT-X-ENDLIST\n" +
      one_key_many_segments (64 * 1024, 5000).substr (std::strlen ("#EXTM3U\n"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    LogCapture capture (TAV_LEVEL_WARNING);
    EXPECT_FALSE (pl.update (hostile));
    const std::string log = capture.text ();
    // Refused each time: its text was not kept as the one before.
    expect_refusal_line (log, hostile.size ());
    EXPECT_EQ (PlaylistState (pl.get ()), before) << "attempt " << attempt;
  }
  // The reader carries on where it was.
  tav_m3u8_advance_fragment (pl.get (), TRUE);
  TavM3U8MediaFile *next = tav_m3u8_get_next_fragment (pl.get (), TRUE, nullptr, nullptr, nullptr);
  ASSERT_NE (next, nullptr);
  EXPECT_EQ (next->sequence, 2681);
  tav_m3u8_media_file_unref (next);
}

TEST (AmplificationLimit, DefaultsAndSetter)
{
  LimitGuard guard;
  gdouble ratio = 0;
  guint64 threshold = 0;
  tav_hls_get_amplification_limit (&ratio, &threshold);
  EXPECT_EQ (ratio, TAV_HLS_DEFAULT_AMPLIFICATION_RATIO);
  EXPECT_EQ (threshold, TAV_HLS_DEFAULT_AMPLIFICATION_THRESHOLD);

  // A ratio below 1 would refuse texts for their own size.
  tavhls::test::CriticalCapture criticals;
  tav_hls_set_amplification_limit (0.5, 0);
  ASSERT_EQ (criticals.messages ().size (), 1u);
  EXPECT_NE (criticals.messages ()[0].find ("ratio >= 1.0"), std::string::npos);
  tav_hls_set_amplification_limit (NAN, 0);
  EXPECT_EQ (criticals.messages ().size (), 2u);
  tav_hls_get_amplification_limit (&ratio, nullptr);
  EXPECT_EQ (ratio, TAV_HLS_DEFAULT_AMPLIFICATION_RATIO);
}

// Below the threshold nothing is refused; above it, the ratio decides, and
// an infinite ratio lifts the limit.
TEST (AmplificationLimit, ThresholdAndRatioTogether)
{
  LimitGuard guard;
  const std::string text = one_key_many_segments (1000, 200);
  auto accepted = [&text] {
    LogCapture capture (TAV_LEVEL_NONE);
    TavHLSMasterPlaylist *master =
        tav_hls_master_playlist_new_from_data (g_strdup (text.c_str ()), tavhls::test::kBaseUri);
    const bool ok = master != nullptr;
    if (master != nullptr)
      tav_hls_master_playlist_unref (master);
    return ok;
  };
  ASSERT_TRUE (accepted ());
  const guint64 used = tavhls::ModelBudget::last_used ();
  const double ratio = static_cast<double> (used) / static_cast<double> (text.size ());
  ASSERT_GT (ratio, 20.0);

  tav_hls_set_amplification_limit (1.0, used);        // threshold at the model's size
  EXPECT_TRUE (accepted ());
  tav_hls_set_amplification_limit (1.0, used - 1);    // one byte below it
  EXPECT_FALSE (accepted ());
  tav_hls_set_amplification_limit (ratio + 1, 0);     // the ratio alone
  EXPECT_TRUE (accepted ());
  tav_hls_set_amplification_limit (ratio - 1, 0);
  EXPECT_FALSE (accepted ());
  tav_hls_set_amplification_limit (INFINITY, 0);
  EXPECT_TRUE (accepted ());
}

/* ---- How near the usual texts come ------------------------------------------------------ */

// The ratio of model to text of an accepted load.
double load_ratio (const std::string &text, const char *base_uri)
{
  LogCapture capture (TAV_LEVEL_NONE);
  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (g_strdup (text.c_str ()), base_uri);
  if (master == nullptr)
    return 0;
  // A master playlist's own count; a media playlist's is the last one made.
  const double ratio = static_cast<double> (tavhls::ModelBudget::last_used ()) /
      static_cast<double> (tavhls::ModelBudget::last_text_size ());
  tav_hls_master_playlist_unref (master);
  return ratio;
}

std::string long_base (std::size_t length)
{
  std::string base = "https://media.example.com/";
  while (base.size () + 12 < length)
    base += "channel7/";
  base.resize (length - 11, 'x');
  return base + "/index.m3u8";
}

struct Shape {
  const char *name;
  std::function<std::string ()> text;
  std::string base;
};

// 300 variants naming one audio group of 30 and one subtitle group of 20.
std::string variants_by_renditions ()
{
  std::string text = "#EXTM3U\n#EXT-X-VERSION:6\n";
  for (int i = 0; i < 30; ++i)
    text += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"audio-" + std::to_string (i) +
        "\",LANGUAGE=\"en\",AUTOSELECT=YES,URI=\"audio/" + std::to_string (i) + "/index.m3u8\"\n";
  for (int i = 0; i < 20; ++i)
    text += "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"subtitles-" + std::to_string (i) +
        "\",LANGUAGE=\"en\",URI=\"subtitles/" + std::to_string (i) + "/index.m3u8\"\n";
  for (int i = 0; i < 300; ++i)
    text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string (200000 + i * 1000) +
        ",CODECS=\"avc1.640028,mp4a.40.2\",RESOLUTION=1280x720,AUDIO=\"aac\",SUBTITLES=\"subs\"\n"
        "video/" + std::to_string (i) + "/index.m3u8\n";
  return text;
}

// A key line before every segment.
std::string keys_on_every_segment (int segments)
{
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n";
  for (int i = 0; i < segments; ++i)
    text += "#EXT-X-KEY:METHOD=AES-128,URI=\"keys/" + std::to_string (i) +
        ".bin\"\n#EXTINF:5.005,\nsegment_" + std::to_string (i) + ".ts\n";
  return text;
}

std::vector<Shape> usual_shapes ()
{
  const std::string base = tavhls::test::kBaseUri;
  auto media = [] (int segments, bool keys_and_ranges, bool absolute) {
    bench::MediaOptions o;
    o.segments = segments;
    o.keys_and_ranges = keys_and_ranges;
    o.absolute_uris = absolute;
    return bench::media_playlist (o);
  };
  return {
    { "live 200 000", [&] { return media (200000, false, false); }, base },
    { "live 200 000, base of 2 KiB", [&] { return media (200000, false, false); }, long_base (2048) },
    { "keys and ranges, base of 2 KiB", [&] { return media (20000, true, false); }, long_base (2048) },
    { "absolute URIs", [&] { return media (10000, false, true); }, base },
    { "a key on every segment, base of 2 KiB", [] { return keys_on_every_segment (20000); },
      long_base (2048) },
    { "master playlist of the benchmarks", [] { return bench::master_playlist (); }, base },
    { "300 variants by 50 renditions", variants_by_renditions, base },
    { "300 variants by 50 renditions, base of 2 KiB", variants_by_renditions, long_base (2048) },
  };
}

// The usual texts stay far below the default ratio.  The highest is a key
// line before every segment against a long base: each segment holds the
// key's URI as its key, and the key record of its keys another copy.
TEST (AmplificationLimit, UsualShapesStayFarBelowTheLimit)
{
  double highest = 0;
  for (const Shape &shape : usual_shapes ()) {
    const double ratio = load_ratio (shape.text (), shape.base.c_str ());
    EXPECT_GT (ratio, 0) << shape.name << " was refused";
    EXPECT_LT (ratio, TAV_HLS_DEFAULT_AMPLIFICATION_RATIO / 2.5) << shape.name;
    highest = std::max (highest, ratio);
    std::cout << "  " << shape.name << ": " << ratio << "\n";
  }
  RecordProperty ("highest_ratio", std::to_string (highest));
}

std::vector<std::string> corpus_files ()
{
  std::vector<std::string> out;
  for (const std::string dir : { TAVHLS_CORPUS_DIR, TAVHLS_CORPUS_DIR "/modern" }) {
    DIR *d = opendir (dir.c_str ());
    if (d == nullptr)
      continue;
    while (const dirent *entry = readdir (d)) {
      const std::string name = entry->d_name;
      if (name.size () > 5 && name.compare (name.size () - 5, 5, ".m3u8") == 0)
        out.push_back (dir + "/" + name);
    }
    closedir (d);
  }
  std::sort (out.begin (), out.end ());
  return out;
}

TEST (AmplificationLimit, CorpusStaysFarBelowTheLimit)
{
  const std::vector<std::string> files = corpus_files ();
  if (files.empty ())
    GTEST_SKIP () << "no corpus at " << TAVHLS_CORPUS_DIR;
  double highest = 0;
  std::string highest_file;
  for (const std::string &file : files) {
    std::ifstream in (file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf ();
    const double ratio = load_ratio (text.str (), "http://media.example.com/path/index.m3u8");
    EXPECT_LT (ratio, TAV_HLS_DEFAULT_AMPLIFICATION_RATIO / 3) << file;
    if (ratio > highest) {
      highest = ratio;
      highest_file = file;
    }
  }
  std::cout << "  highest: " << highest << " (" << highest_file << ")\n";
}

}  // namespace
