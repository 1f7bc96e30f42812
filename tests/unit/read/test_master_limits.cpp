// SPDX-License-Identifier: LGPL-2.1-or-later
// The amplification limit over what the newer tags of a master playlist
// add to its model: every kind of record they repeat is counted, so that a
// hostile repetition is refused.
//
// Most of them cost a small multiple of their own text, which a tight limit
// shows: the same lines kept are refused where lines of the same size that
// are not kept pass.  Two grow faster than the text (alternates naming one
// large group, variables handed to many playlists) and are refused by the
// default limit; so is a chain of variables whose values double.
#include "master-support.h"
#include "model/budget.h"

#include <functional>
#include <string>
#include <utility>

using namespace tavhls::test;

namespace {

std::string repeat (int n, const std::function<std::string (int)> &line)
{
  std::string text;
  for (int i = 0; i < n; ++i)
    text += line (i);
  return text;
}

const std::string kVariant = "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n";

struct LimitCase {
  const char *label;
  std::function<std::string ()> text;
  gdouble ratio;                // 0: the default limit
  bool refused;
};

void PrintTo (const LimitCase &c, std::ostream *os) { *os << c.label; }

class MasterLimitTest : public testing::TestWithParam<LimitCase> {};

TEST_P (MasterLimitTest, CountsWhatTheModelKeeps)
{
  const LimitCase &c = GetParam ();
  LimitGuard guard;
  if (c.ratio > 0)
    tav_hls_set_amplification_limit (c.ratio, 0);
  const std::string text = c.text ();
  ASSERT_LT (text.size (), 512u * 1024) << "a hostile text is a small one";
  LogCapture capture (TAV_LEVEL_ERROR);
  MasterHandle master = parse_master (text);
  const std::string log = capture.text ();
  if (!c.refused) {
    EXPECT_NE (master, nullptr) << log;
    return;
  }
  EXPECT_EQ (master, nullptr);
  EXPECT_NE (log.find ("Playlist model would pass "), std::string::npos) << log;
  EXPECT_NE (log.find ("refused by the amplification limit"), std::string::npos) << log;
}

// n lines of session data, kept (each DATA-ID its own) or skipped (no VALUE).
std::string session_data (int n, bool kept)
{
  return "#EXTM3U\n" + repeat (n, [kept] (int i) {
    return "#EXT-X-SESSION-DATA:DATA-ID=\"d" + std::to_string (i) + (kept ? "\",VALUE=\"v\"\n"
        : "\",VALUX=\"v\"\n");
  }) + kVariant;
}

std::string session_keys (int n, bool kept)
{
  return "#EXTM3U\n" + repeat (n, [kept] (int i) {
    return std::string ("#EXT-X-SESSION-KEY:METHOD=") + (kept ? "AES-128" : "NONE") +
        ",URI=\"k" + std::to_string (i) + "\"\n";
  }) + kVariant;
}

std::string closed_captions (int n, bool kept)
{
  return "#EXTM3U\n" + repeat (n, [kept] (int i) {
    return "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"n" + std::to_string (i) +
        "\",INSTREAM-ID=\"" + (kept ? "CC1" : "CC9") + "\"\n";
  }) + kVariant;
}

// Renditions without URI, kept (audio) or skipped (no such type), each of
// its own name.
std::string renditions_without_uri (int n, bool kept)
{
  return "#EXTM3U\n" + repeat (n, [kept] (int i) {
    return std::string ("#EXT-X-MEDIA:TYPE=") + (kept ? "AUDIO" : "AUDIX") + ",GROUP-ID=\"g\",NAME=\"n" +
        std::to_string (i) + "\",LANGUAGE=\"en\"\n";
  }) + kVariant;
}

// Tags of one URI: alternates of its variant; or tags without a URI line,
// which the next one drops.
std::string alternates (int n, bool kept)
{
  return "#EXTM3U\n" + repeat (n, [kept] (int) {
    return std::string ("#EXT-X-STREAM-INF:BANDWIDTH=1\n") + (kept ? "v.m3u8\n" : "#\n");
  }) + kVariant;
}

std::string unknown_tags (int n, bool kept)
{
  return "#EXTM3U\n" + repeat (n, [kept] (int) { return kept ? "#EXT-Y\n" : "#X-EXT\n"; }) + kVariant;
}

// Newer variant attributes: each string a variant keeps costs an allocation.
std::string newer_variant_strings (int n, bool kept)
{
  const std::string attributes = kept
      ? ",PATHWAY-ID=\"p\",STABLE-VARIANT-ID=\"s\",ALLOWED-CPC=\"a\",SUPPLEMENTAL-CODECS=\"c\",HDCP-LEVEL=NONE"
      : ",PATHWAY-XX=\"p\",STABLE-VARIA-XX=\"s\",ALLOWED-X=\"a\",SUPPLEMENTAL-XXXXX=\"c\",HDCP-XXXXX=NONE";
  return "#EXTM3U\n" + repeat (n, [&attributes] (int i) {
    return "#EXT-X-STREAM-INF:BANDWIDTH=1" + attributes + "\nv" + std::to_string (i) + "\n";
  });
}

std::string newer_rendition_strings (int n, bool kept)
{
  const std::string attributes = kept
      ? ",ASSOC-LANGUAGE=\"a\",CHARACTERISTICS=\"c\",CHANNELS=\"2\",STABLE-RENDITION-ID=\"s\""
      : ",ASSOC-LANGUAGX=\"a\",CHARACTERISTIXX=\"c\",CHANNELX=\"2\",STABLE-RENDITION-XX=\"s\"";
  return "#EXTM3U\n" + repeat (n, [&attributes] (int i) {
    return "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"" + std::to_string (i) + "\",URI=\"a\"" +
        attributes + "\n";
  }) + kVariant;
}

// n renditions of one group, named by n tags of one URI: n * n references
// on them, held by the alternates.
std::string alternates_naming_one_group (int n)
{
  return "#EXTM3U\n" + repeat (n, [] (int i) {
    return "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"" + std::to_string (i) + "\",URI=\"" +
        std::to_string (i) + "\"\n";
  }) + repeat (n, [] (int) { return std::string ("#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nv\n"); });
}

// n variables handed to each of n variants' playlists: n * n list nodes.
std::string variables_for_many_variants (int n)
{
  return "#EXTM3U\n" + repeat (n, [] (int i) {
    return "#EXT-X-DEFINE:NAME=\"v" + std::to_string (i) + "\",VALUE=\"\"\n";
  }) + repeat (n, [] (int i) {
    return "#EXT-X-STREAM-INF:BANDWIDTH=1\nv" + std::to_string (i) + "\n";
  });
}

// Each value twice the one before: 2^40 bytes from a few lines.
std::string doubling_variables ()
{
  std::string text = "#EXTM3U\n#EXT-X-DEFINE:NAME=\"v0\",VALUE=\"" + std::string (64, 'x') + "\"\n";
  for (int i = 1; i <= 40; ++i)
    text += "#EXT-X-DEFINE:NAME=\"v" + std::to_string (i) + "\",VALUE=\"{$v" + std::to_string (i - 1) +
        "}{$v" + std::to_string (i - 1) + "}\"\n";
  return text + "#EXT-X-STREAM-INF:BANDWIDTH=1\n{$v40}\n";
}

constexpr gdouble kTight = 4.0;

INSTANTIATE_TEST_SUITE_P (Repetitions, MasterLimitTest, testing::Values (
    LimitCase { "session_data_kept", [] { return session_data (3000, true); }, 2.5, true },
    LimitCase { "session_data_skipped", [] { return session_data (3000, false); }, 2.5, false },
    LimitCase { "session_keys_kept", [] { return session_keys (3000, true); }, kTight, true },
    LimitCase { "session_keys_skipped", [] { return session_keys (3000, false); }, kTight, false },
    LimitCase { "closed_captions_kept", [] { return closed_captions (2000, true); }, kTight, true },
    LimitCase { "closed_captions_skipped", [] { return closed_captions (2000, false); }, kTight, false },
    LimitCase { "renditions_without_uri_kept", [] { return renditions_without_uri (2000, true); }, kTight,
        true },
    LimitCase { "renditions_without_uri_skipped", [] { return renditions_without_uri (2000, false); },
        kTight, false },
    LimitCase { "alternates_kept", [] { return alternates (3000, true); }, kTight, true },
    LimitCase { "variants_without_uri_dropped", [] { return alternates (3000, false); }, kTight, false },
    LimitCase { "unknown_tags_kept", [] { return unknown_tags (5000, true); }, kTight, true },
    LimitCase { "comments_not_kept", [] { return unknown_tags (5000, false); }, kTight, false },
    LimitCase { "alternates_naming_one_group", [] { return alternates_naming_one_group (3000); }, 0, true },
    LimitCase { "few_alternates_naming_one_group", [] { return alternates_naming_one_group (30); }, 0, false },
    LimitCase { "variables_for_many_variants", [] { return variables_for_many_variants (2500); }, 0, true },
    LimitCase { "few_variables_for_many_variants", [] { return variables_for_many_variants (50); }, 0, false },
    LimitCase { "doubling_variables", doubling_variables, 0, true }),
    [] (const testing::TestParamInfo<LimitCase> &info) { return std::string (info.param.label); });

// Strings of the newer attributes cost what a string costs, on every
// record that keeps one: the same lines with unknown names cost nothing more.
std::pair<guint64, guint64> used_with_and_without (std::string (*text) (int, bool), int n)
{
  guint64 used[2];
  for (const bool kept : { true, false }) {
    LogCapture capture (TAV_LEVEL_NONE);
    MasterHandle master = parse_master (text (n, kept));
    EXPECT_NE (master, nullptr);
    used[kept ? 0 : 1] = tavhls::ModelBudget::last_used ();
  }
  return { used[0], used[1] };
}

TEST (MasterLimits, NewerStringsOfVariantsAndRenditionsAreCounted)
{
  constexpr int n = 500;
  const guint64 one_string = tavhls::heap_cost (2);
  const auto [variants_kept, variants_not] = used_with_and_without (newer_variant_strings, n);
  EXPECT_EQ (variants_kept - variants_not, n * (4 * one_string + tavhls::heap_cost (5)));
  const auto [renditions_kept, renditions_not] = used_with_and_without (newer_rendition_strings, n);
  EXPECT_EQ (renditions_kept - renditions_not, n * 4 * one_string);
}

// Each variant costs its own record, its list node, its strings and, with a
// URI of its own, the record and strings of its media playlist: absolute
// figures, which a constant left out of every record would miss (two texts
// of the same records compared cancel it).
guint64 variant_records_cost (const TavHLSMasterPlaylist *master)
{
  using tavhls::heap_cost;
  using tavhls::string_cost;
  guint64 bytes = 0;
  for (GList *list : { master->variants, master->iframe_variants }) {
    for (GList *l = list; l != nullptr; l = l->next) {
      const auto *v = static_cast<const TavHLSVariantStream *> (l->data);
      bytes += heap_cost (sizeof (TavHLSVariantStream)) + tavhls::ModelBudget::kListNode +
          string_cost (v->name) + string_cost (v->uri) + string_cost (v->codecs);
      bytes += heap_cost (sizeof (TavM3U8)) + string_cost (v->m3u8->uri) +
          string_cost (v->m3u8->base_uri) + string_cost (v->m3u8->name);
    }
  }
  return bytes;
}

TEST (MasterLimits, EveryVariantRecordIsCounted)
{
  auto text = [] (int n) {
    return "#EXTM3U\n" + repeat (n, [] (int i) {
      return "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string (1000 + i) + ",CODECS=\"avc1.64001f\"\nv" +
          std::to_string (1000 + i) + ".m3u8\n"
          "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=" + std::to_string (1000 + i) + ",URI=\"i" +
          std::to_string (1000 + i) + ".m3u8\"\n"; });
  };
  guint64 used[2], records[2];
  for (const int n : { 100, 200 }) {
    MasterHandle master = parse_master (text (n));
    ASSERT_NE (master, nullptr);
    used[n / 100 - 1] = tavhls::ModelBudget::last_used ();
    records[n / 100 - 1] = variant_records_cost (master.get ());
  }
  // A hundred variants and a hundred I-frame variants more cost their
  // records, each counted whole.
  EXPECT_EQ (used[1] - used[0], records[1] - records[0]);
  EXPECT_GE (used[0], records[0]);
}

// Each rendition without URI costs its record, its list node, its strings
// and its media playlist, as an accepted rendition does: the same lines that
// are not kept cost nothing of it.
TEST (MasterLimits, EveryRenditionWithoutUriIsCounted)
{
  using tavhls::heap_cost;
  using tavhls::string_cost;
  constexpr int n = 300;
  const auto [kept, skipped] = used_with_and_without (renditions_without_uri, n);
  MasterHandle master = parse_master (renditions_without_uri (n, true));
  ASSERT_NE (master, nullptr);
  ASSERT_EQ (g_list_length (master->renditions_without_uri), guint (n));
  guint64 cost = 0;
  for (const TavHLSMedia *m : records<TavHLSMedia> (master->renditions_without_uri))
    cost += heap_cost (sizeof (TavHLSMedia)) + tavhls::ModelBudget::kListNode +
        heap_cost (sizeof (TavM3U8)) + string_cost (m->group_id) + string_cost (m->name) +
        string_cost (m->language);
  EXPECT_EQ (kept - skipped, cost);
}

}  // namespace
