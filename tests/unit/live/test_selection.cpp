// SPDX-License-Identifier: LGPL-2.1-or-later
// Variant selection: by bitrate, the same variant in another load, the same
// rendition in another variant, and liveness.
#include "test-support.h"

#include <string>
#include <vector>

using tavhls::test::CriticalCapture;

namespace {

constexpr const char *kBase = "http://base.example.com/test.m3u8";

// The lowest bandwidth, 65000, is listed last. The case that expects it for bitrate 0 therefore
// cannot pass by taking the first entry of the text.
constexpr const char *kVariants =
    "#EXTM3U \n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000\nhttp://variants.example.com/low.m3u8\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=256000\nhttp://variants.example.com/mid.m3u8\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=768000\nhttp://variants.example.com/hi.m3u8\n"
    "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=65000,CODECS=\"mp4a.40.5\"\n"
    "http://variants.example.com/audio-only.m3u8";

// Both kinds are listed highest first, and both I-frame bandwidths lie below both normal ones. At
// 15000 the I-frame list has a fitting entry while the normal list has none, so a search in the
// wrong list shows.
constexpr const char *kWithIFrames =
    "#EXTM3U\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=200000\nhi.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=100000\nlo.m3u8\n"
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=20000,URI=\"hi-i.m3u8\"\n"
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=10000,URI=\"lo-i.m3u8\"\n";

constexpr const char *kEqualBandwidths =
    "#EXTM3U\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=100000\nb.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=100000\na.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=50000\nc.m3u8\n";

// A negative BANDWIDTH sorts first (signed) but selects as a huge number.
constexpr const char *kNegativeBandwidth =
    "#EXTM3U\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1000\nk.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=-1\nneg.m3u8\n";

TavHLSMasterPlaylist *parse (const char *text)
{
  // The parser gets a heap copy because the tests never free the text afterwards; a literal must
  // not be handed over in its place. The caller drops the returned master with unref.
  return tav_hls_master_playlist_new_from_data (g_strdup (text), kBase);
}

// Lends a pointer owned by the list's master, so it must not be used after that master's last
// unref. An index past the end gives nullptr.
TavHLSVariantStream *nth (GList *list, guint n)
{
  return static_cast<TavHLSVariantStream *> (g_list_nth_data (list, n));
}

/* ---- Variant for a bitrate ------------------------------------------------ */

enum class Current {
  kNone,
  kFirstVariant,          // the lowest normal variant of the same master
  kSecondIFrame,          // the second I-frame variant of the same master
  // Lets a master that lists no I-frame variants be asked with an I-frame variant as the current
  // one.
  kForeignIFrame,         // an I-frame variant of another master
};

struct BitrateCase {
  const char *label;
  const char *text;       // nullptr: a master without any variant
  Current current;
  guint bitrate;
  // Compared with name, not uri. In these cases a normal variant with a relative URI is named as
  // written ("lo.m3u8"), while an I-frame variant is named by the resolved URI.
  const char *expected;   // name of the chosen variant; nullptr: no variant
  // Checked before expected, so a nullptr in expected does not mean "no variant" when this is
  // true.
  bool returns_current = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the label; without it a failing
// case would be shown as raw bytes.
void PrintTo (const BitrateCase &c, std::ostream *os) { *os << c.label; }

class BitrateSelectionTest : public testing::TestWithParam<BitrateCase> {};

// Each case asks one master for one bitrate. The result is checked by name and by membership in
// the list it should come from.
TEST_P (BitrateSelectionTest, ChoosesHighestAtOrBelowTheBitrate)
{
  const BitrateCase &c = GetParam ();
  TavHLSMasterPlaylist *master = c.text ? parse (c.text) : tav_hls_master_playlist_new ();
  ASSERT_NE (master, nullptr);
  // Parsed in each case, used only by kForeignIFrame. It has to outlive the query and the checks
  // because current may point into it.
  TavHLSMasterPlaylist *foreign = parse (kWithIFrames);
  ASSERT_NE (foreign, nullptr);

  TavHLSVariantStream *current = nullptr;
  // The indexes refer to the parsed lists, which are sorted by bandwidth, not to the text. In
  // kWithIFrames the first normal variant is thus lo.m3u8, although hi.m3u8 is written first.
  switch (c.current) {
    case Current::kNone: break;
    case Current::kFirstVariant: current = nth (master->variants, 0); break;
    case Current::kSecondIFrame: current = nth (master->iframe_variants, 1); break;
    case Current::kForeignIFrame: current = nth (foreign->iframe_variants, 0); break;
  }
  // A missing entry would otherwise be passed on as nullptr and quietly turn the case into a kNone
  // one.
  if (c.current != Current::kNone) {
    ASSERT_NE (current, nullptr);
  }

  TavHLSVariantStream *chosen =
      tav_hls_master_playlist_get_variant_for_bitrate (master, current, c.bitrate);
  if (c.returns_current) {
    EXPECT_EQ (chosen, current);
  } else if (c.expected == nullptr) {
    EXPECT_EQ (chosen, nullptr);
  } else {
    ASSERT_NE (chosen, nullptr);
    EXPECT_STREQ (chosen->name, c.expected);
    // The kind of the current variant decides which list is searched; no current variant means the
    // normal list. g_list_find compares pointers, so an equal copy or an entry of the other list
    // fails even if its name is right.
    EXPECT_NE (g_list_find (current && current->is_iframe ? master->iframe_variants
        : master->variants, chosen), nullptr);
  }
  tav_hls_master_playlist_unref (foreign);
  tav_hls_master_playlist_unref (master);
}

// Macros rather than constants, since the cases join them to a file name by literal concatenation,
// which works only between string literals.
#define VARIANT_HOST "http://variants.example.com"
#define BASE_DIR "http://base.example.com/"

// The search runs from the highest bandwidth down and takes the first that fits: for 300000 in
// kVariants, 768000 is too high and 256000 fits, giving mid. If none fits, the lowest entry is the
// answer, so 0 gives audio-only at 65000. With kNegativeBandwidth and 500, 1000 is too high and -1
// read as unsigned is too, which leaves the first entry in the list, neg. With 2000, k fits at
// once.
INSTANTIATE_TEST_SUITE_P (Cases, BitrateSelectionTest, testing::Values (
    BitrateCase { "zero_gives_lowest", kVariants, Current::kNone, 0, VARIANT_HOST "/audio-only.m3u8" },
    BitrateCase { "int_max", kVariants, Current::kNone, 2147483647, VARIANT_HOST "/hi.m3u8" },
    BitrateCase { "between_mid_and_hi", kVariants, Current::kNone, 300000, VARIANT_HOST "/mid.m3u8" },
    BitrateCase { "just_below_hi", kVariants, Current::kNone, 500000, VARIANT_HOST "/mid.m3u8" },
    BitrateCase { "just_below_mid", kVariants, Current::kNone, 255000, VARIANT_HOST "/low.m3u8" },
    BitrateCase { "exact_match", kVariants, Current::kNone, 256000, VARIANT_HOST "/mid.m3u8" },
    BitrateCase { "exact_lowest", kVariants, Current::kNone, 65000, VARIANT_HOST "/audio-only.m3u8" },
    BitrateCase { "uint_max", kVariants, Current::kNone, G_MAXUINT, VARIANT_HOST "/hi.m3u8" },
    BitrateCase { "normal_current", kVariants, Current::kFirstVariant, 300000, VARIANT_HOST "/mid.m3u8" },
    BitrateCase { "iframe_current_picks_iframes", kWithIFrames, Current::kSecondIFrame, 15000,
        BASE_DIR "lo-i.m3u8" },
    BitrateCase { "iframe_current_high", kWithIFrames, Current::kSecondIFrame, 1000000,
        BASE_DIR "hi-i.m3u8" },
    BitrateCase { "iframe_current_below_all", kWithIFrames, Current::kSecondIFrame, 0,
        BASE_DIR "lo-i.m3u8" },
    BitrateCase { "normal_current_ignores_iframes", kWithIFrames, Current::kFirstVariant, 15000,
        "lo.m3u8" },
    BitrateCase { "no_current_ignores_iframes", kWithIFrames, Current::kNone, 150000, "lo.m3u8" },
    BitrateCase { "iframe_current_without_iframe_list", kVariants, Current::kForeignIFrame, 300000,
        nullptr, true },
    // Equal bandwidths sort by name; the walk from the top meets b first.
    BitrateCase { "equal_bandwidths", kEqualBandwidths, Current::kNone, 100000, "b.m3u8" },
    BitrateCase { "negative_never_fits", kNegativeBandwidth, Current::kNone, 2000, "k.m3u8" },
    BitrateCase { "negative_is_lowest_in_list", kNegativeBandwidth, Current::kNone, 500, "neg.m3u8" },
    BitrateCase { "no_variants_no_current", nullptr, Current::kNone, 1000, nullptr }),
    [] (const testing::TestParamInfo<BitrateCase> &info) { return std::string (info.param.label); });

// With nothing to choose from, the caller keeps the variant it already has instead of getting
// nullptr.
TEST (BitrateSelectionEmptyTest, NoVariantsGiveTheCurrentBack)
{
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new ();
  TavHLSVariantStream *current = tav_hls_variant_stream_new ();
  EXPECT_EQ (tav_hls_master_playlist_get_variant_for_bitrate (master, current, 1000), current);
  // Flipping the flag on the same object sends the second query to the I-frame list, which is
  // empty as well.
  current->is_iframe = TRUE;
  EXPECT_EQ (tav_hls_master_playlist_get_variant_for_bitrate (master, current, 1000), current);
  // One unref for the one creation: the pointers handed back above are not counted as extra
  // references.
  tav_hls_variant_stream_unref (current);
  tav_hls_master_playlist_unref (master);
}

/* ---- Matching variant --------------------------------------------------------- */

TEST (MatchingVariantTest, FindsTheSameUriInAnotherLoad)
{
  // Parsing the same text twice gives equal URIs in separate objects, as when a master playlist is
  // loaded again.
  TavHLSMasterPlaylist *first = parse (kWithIFrames);
  TavHLSMasterPlaylist *second = parse (kWithIFrames);
  ASSERT_TRUE (first && second);
  for (GList *list : { first->variants, first->iframe_variants }) {
    for (GList *l = list; l; l = l->next) {
      auto *v = static_cast<TavHLSVariantStream *> (l->data);
      TavHLSVariantStream *match = tav_hls_master_playlist_get_matching_variant (second, v);
      ASSERT_NE (match, nullptr) << v->uri;
      // The match has to be the second master's own object; returning the argument would satisfy
      // the URI and kind checks below.
      EXPECT_NE (match, v);
      EXPECT_STREQ (match->uri, v->uri);
      EXPECT_EQ (match->is_iframe, v->is_iframe);
    }
  }
  tav_hls_master_playlist_unref (first);
  tav_hls_master_playlist_unref (second);
}

TEST (MatchingVariantTest, UnlistedUriAndOtherKindGiveNothing)
{
  TavHLSMasterPlaylist *master = parse (kWithIFrames);
  TavHLSMasterPlaylist *other = parse (kVariants);
  ASSERT_TRUE (master && other);
  // The probe comes from kVariants, and none of its URIs occurs in kWithIFrames.
  EXPECT_EQ (tav_hls_master_playlist_get_matching_variant (master, nth (other->variants, 0)), nullptr);

  // A normal variant is looked for among the normal variants only.
  TavHLSVariantStream *probe = tav_hls_variant_stream_new ();
  // A fresh variant counts as a normal one, so the URI of an I-frame variant must not be found
  // yet. The string is copied, which leaves probe and master each with their own to release.
  probe->uri = g_strdup (nth (master->iframe_variants, 0)->uri);
  EXPECT_EQ (tav_hls_master_playlist_get_matching_variant (master, probe), nullptr);
  // Only the flag changes, so the hit that follows shows that the kind picks the list and the URI
  // then picks the entry.
  probe->is_iframe = TRUE;
  EXPECT_EQ (tav_hls_master_playlist_get_matching_variant (master, probe),
      nth (master->iframe_variants, 0));
  tav_hls_variant_stream_unref (probe);
  tav_hls_master_playlist_unref (master);
  tav_hls_master_playlist_unref (other);
}

// Two missing URIs must not count as equal, as they would under a plain g_strcmp0. Otherwise a
// variant without a URI would match itself or any other such entry.
TEST (MatchingVariantTest, VariantsWithoutUriMatchNothing)
{
  // I-frame variants whose tags had no URI, listed before one that has one.
  TavHLSMasterPlaylist *master = parse (
      "#EXTM3U\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1000\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=2000,URI=\"i.m3u8\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n");
  ASSERT_NE (master, nullptr);
  ASSERT_EQ (g_list_length (master->iframe_variants), 2u);
  // Bandwidth 1000 sorts before 2000, so the entry without a URI is at index 0.
  TavHLSVariantStream *without_uri = nth (master->iframe_variants, 0);
  ASSERT_EQ (without_uri->uri, nullptr);
  EXPECT_EQ (tav_hls_master_playlist_get_matching_variant (master, without_uri), nullptr);

  TavHLSVariantStream *with_uri = nth (master->iframe_variants, 1);
  // The search has to pass the entry without a URI at index 0 before it reaches this one, so that
  // entry must neither match nor end the search.
  EXPECT_EQ (tav_hls_master_playlist_get_matching_variant (master, with_uri), with_uri);
  tav_hls_master_playlist_unref (master);
}

/* ---- Matching rendition ------------------------------------------------------- */

constexpr const char *kRenditions =
    "#EXTM3U\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",URI=\"en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"French\",URI=\"fr.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"ac3\",NAME=\"English\",URI=\"en-ac3.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"cam\",NAME=\"English\",URI=\"cam.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aac\",VIDEO=\"cam\"\naac.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2,AUDIO=\"ac3\"\nac3.m3u8\n";

// Type and name decide a match; group and URI may differ, which is what allows the same language
// to be kept when the variant changes.
TEST (MatchingMediaTest, FindsByTypeAndNameWhateverTheGroup)
{
  TavHLSMasterPlaylist *master = parse (kRenditions);
  ASSERT_NE (master, nullptr);
  // Index 0 is the variant with BANDWIDTH=1 and index 1 the one with BANDWIDTH=2; the name check
  // below confirms that order before the media lists are read.
  TavHLSVariantStream *aac = nth (master->variants, 0);
  TavHLSVariantStream *ac3 = nth (master->variants, 1);
  ASSERT_STREQ (aac->name, "aac.m3u8");
  // media holds one list per type, here in the order of the text: English, then French. Only the
  // "aac" group is in it, so the English entry of "ac3" does not appear.
  auto *english = static_cast<TavHLSMedia *> (aac->media[TAV_HLS_MEDIA_TYPE_AUDIO]->data);
  auto *french = static_cast<TavHLSMedia *> (aac->media[TAV_HLS_MEDIA_TYPE_AUDIO]->next->data);
  auto *camera = static_cast<TavHLSMedia *> (aac->media[TAV_HLS_MEDIA_TYPE_VIDEO]->data);

  // The argument belongs to "aac", yet the answer must come from the lists of the variant passed
  // first, so en-ac3.m3u8 is found and not en.m3u8.
  TavHLSMedia *found = tav_hls_variant_find_matching_media (ac3, english);
  ASSERT_NE (found, nullptr);
  EXPECT_STREQ (found->group_id, "ac3");
  EXPECT_STREQ (found->uri, "http://base.example.com/en-ac3.m3u8");
  EXPECT_EQ (tav_hls_variant_find_matching_media (aac, english), english);
  EXPECT_EQ (tav_hls_variant_find_matching_media (ac3, french), nullptr);
  // Same name, other type: the variant has no video renditions.
  EXPECT_EQ (tav_hls_variant_find_matching_media (ac3, camera), nullptr);

  // A type outside the arrays finds nothing instead of reading past them.
  TavHLSMedia *invalid = tav_hls_media_new ();
  // This name exists in the variant's audio and video lists, so only the type can be the reason
  // for finding nothing.
  invalid->name = g_strdup ("English");
  EXPECT_EQ (tav_hls_variant_find_matching_media (aac, invalid), nullptr);
  // The fresh object's initial type was tried above; this is the first index past the last valid
  // type.
  invalid->type = TAV_HLS_N_MEDIA_TYPES;
  EXPECT_EQ (tav_hls_variant_find_matching_media (aac, invalid), nullptr);
  tav_hls_media_unref (invalid);
  tav_hls_master_playlist_unref (master);
}

/* ---- Liveness ----------------------------------------------------------------- */

TEST (LivenessTest, FollowsTheEndListMarker)
{
  // A text with segments instead of variants still yields a master, whose default_variant carries
  // the playlist. The live text below differs only in lacking the end-list tag.
  TavHLSMasterPlaylist *on_demand =
      parse ("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\na.ts\n#EXT-X-ENDLIST\n");
  TavHLSMasterPlaylist *live = parse ("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\na.ts\n");
  TavHLSMasterPlaylist *master = parse (kVariants);
  ASSERT_TRUE (on_demand && live && master);
  EXPECT_FALSE (tav_hls_variant_stream_is_live (on_demand->default_variant));
  EXPECT_TRUE (tav_hls_variant_stream_is_live (live->default_variant));
  // A variant's playlist not yet loaded has seen no end-list marker.
  EXPECT_TRUE (tav_hls_variant_stream_is_live (master->default_variant));
  tav_hls_master_playlist_unref (on_demand);
  tav_hls_master_playlist_unref (live);
  tav_hls_master_playlist_unref (master);
}

TEST (LivenessTest, NullVariantOrPlaylistIsACriticalWarning)
{
  // Collects the critical messages so that they can be compared at the end.
  CriticalCapture criticals;
  EXPECT_FALSE (tav_hls_variant_stream_is_live (nullptr));
  TavHLSVariantStream *variant = tav_hls_variant_stream_new ();
  // A new variant already owns a playlist, so it is released before the pointer is cleared;
  // otherwise it would leak.
  tav_m3u8_unref (variant->m3u8);
  variant->m3u8 = nullptr;
  // The variant itself is valid here, so its own check passes and the complaint comes from
  // tav_m3u8_is_live, to which the question is passed on.
  EXPECT_FALSE (tav_hls_variant_stream_is_live (variant));
  tav_hls_variant_stream_unref (variant);
  // Comparing the whole list also proves that there was one message per call, in call order.
  EXPECT_EQ (criticals.messages (), (std::vector<std::string> {
      "tav_hls_variant_stream_is_live: assertion 'variant != NULL' failed",
      "tav_m3u8_is_live: assertion 'm3u8 != NULL' failed" }));
}

}  // namespace
