// SPDX-License-Identifier: LGPL-2.1-or-later
// The newer attributes of EXT-X-STREAM-INF and EXT-X-I-FRAME-STREAM-INF, and
// the alternates: the later tags that name the URI of a listed variant.
#include "master-support.h"

#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace tavhls::test;

namespace {

/* ---- The newer attributes ----------------------------------------------------- */

// Every newer field of a variant as text, by name.
std::map<std::string, std::string> newer_fields (const TavHLSVariantStream *v)
{
  // `g_ascii_formatd` writes a point whatever the locale, so the expected strings hold everywhere.
  // "%g" drops trailing zeros, which is why a FRAME-RATE of 50.000 is expected as "50" and a SCORE
  // of 3.0 as "3".
  auto number = [] (gdouble value) {
    gchar buffer[G_ASCII_DTOSTR_BUF_SIZE];
    return std::string (g_ascii_formatd (buffer, sizeof buffer, "%g", value));
  };
  return {
    { "peak_bandwidth", std::to_string (v->peak_bandwidth) },
    { "average_bandwidth", std::to_string (v->average_bandwidth) },
    { "frame_rate", number (v->frame_rate) },
    { "hdcp_level", str (v->hdcp_level) },
    { "video_range", str (v->video_range) },
    { "supplemental_codecs", str (v->supplemental_codecs) },
    { "allowed_cpc", str (v->allowed_cpc) },
    { "stable_variant_id", str (v->stable_variant_id) },
    { "pathway_id", str (v->pathway_id) },
    { "score", number (v->score) },
    { "req_video_layout", str (v->req_video_layout) },
    { "closed_captions_group", str (v->closed_captions_group) },
  };
}

// What a variant holds before any attribute is read.
std::map<std::string, std::string> default_fields ()
{
  // Taken from a fresh variant and not written out, so that a case needs to list just the fields
  // it changes. The values are copied into strings before the variant is released.
  TavHLSVariantStream *fresh = tav_hls_variant_stream_new ();
  std::map<std::string, std::string> fields = newer_fields (fresh);
  tav_hls_variant_stream_unref (fresh);
  return fields;
}

// One attribute list with everything it should cause. A field missing from `fields` is expected to
// keep its default, and an empty `warnings` demands silence, so leaving something out of a case is
// a check as well.
struct VariantCase {
  const char *label;
  // Chooses the tag the attributes are put on, and with it the list in which the variant is looked
  // up.
  bool iframe;
  // For an I-frame case the test adds the URI attribute itself, so it isn't repeated here.
  std::string attributes;
  std::map<std::string, std::string> fields;   // those that differ from the defaults
  std::vector<std::string> warnings;           // every warning of the parser, in order
};

void PrintTo (const VariantCase &c, std::ostream *os) { *os << c.label; }

class NewerVariantAttributeTest : public testing::TestWithParam<VariantCase> {};

// The warnings logged under the entry point, in order.
std::vector<std::string> master_warnings (const std::string &log)
{
  // Keeps the lines logged under the name of the master entry point, so other functions' messages
  // don't have to be listed in the cases.
  return warnings_under (log, kMasterFunc);
}

// Parses a master playlist with one tag of interest, then compares all the newer fields and all
// the warnings. An attribute that lands in the wrong field therefore fails even if its own field
// is right.
TEST_P (NewerVariantAttributeTest, ReadsEachAttributeWithItsType)
{
  const VariantCase &c = GetParam ();
  // An I-frame tag carries its URI inside the tag, while an ordinary one takes it from the next
  // line. The I-frame text also lists a plain variant, whose single readable attribute adds no
  // warning to those expected.
  const std::string text = c.iframe
      ? "#EXTM3U\n#EXT-X-I-FRAME-STREAM-INF:" + c.attributes + ",URI=\"i.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n"
      : "#EXTM3U\n#EXT-X-STREAM-INF:" + c.attributes + "\nv.m3u8\n";
  // Opened before parsing and limited to warnings and above, so debug lines stay out of the
  // comparison.
  LogCapture capture (TAV_LEVEL_WARNING);
  MasterHandle master = parse_master (text);
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr) << log;
  // Both lists hold the same type, so everything after this line is common to the two tags.
  GList *list = c.iframe ? master->iframe_variants : master->variants;
  // One entry is required even for cases full of unreadable values: a newer attribute that can't
  // be read must not cost the variant its place.
  ASSERT_EQ (g_list_length (list), 1u);
  const auto *variant = static_cast<const TavHLSVariantStream *> (list->data);

  // The expectation starts from the defaults, and the case's fields are laid over them.
  std::map<std::string, std::string> expected = default_fields ();
  for (const auto &[name, value] : c.fields)
    expected[name] = value;
  EXPECT_EQ (newer_fields (variant), expected);
  // Compares the order and the number of the warnings too, so each unreadable value has to be
  // reported once, in the order written.
  EXPECT_EQ (master_warnings (log), c.warnings) << log;
}

// Several quoted values contain commas, such as CODECS and REQ-VIDEO-LAYOUT. They test that a
// comma inside quotes doesn't end the attribute, which would shift everything behind it.
const std::string kAllNewer =
    "BANDWIDTH=9200000,AVERAGE-BANDWIDTH=7100000,SCORE=9.2,CODECS=\"hvc1.2.4.L150.90,mp4a.40.2\","
    "SUPPLEMENTAL-CODECS=\"dvh1.08.06/db4h\",RESOLUTION=3840x2160,FRAME-RATE=50.000,VIDEO-RANGE=HLG,"
    "HDCP-LEVEL=TYPE-1,ALLOWED-CPC=\"com.example.drm1:HW-SECURE/TEE\",CLOSED-CAPTIONS=\"cc\","
    "STABLE-VARIANT-ID=\"v2160\",PATHWAY-ID=\"CDN-A\",REQ-VIDEO-LAYOUT=\"CH-STEREO,CH-MONO\"";

// Repeats are settled in two ways: for BANDWIDTH the first figure other than 0 stays (0, 7, 8
// gives 7), while a second PATHWAY-ID replaces the first. Values fall into three groups: known
// ones are stored silently, unknown but well-formed ones are stored with a warning, and unreadable
// ones are dropped with a warning. In REQ-VIDEO-LAYOUT commas separate entries and slashes the
// specifiers in them, so "CH-STEREO/" has an empty specifier and is dropped.
INSTANTIATE_TEST_SUITE_P (Attributes, NewerVariantAttributeTest, testing::Values (
    VariantCase { "defaults", false, "BANDWIDTH=1", { { "peak_bandwidth", "1" } }, {} },
    VariantCase { "every_newer_attribute", false, kAllNewer,
        { { "peak_bandwidth", "9200000" }, { "average_bandwidth", "7100000" }, { "score", "9.2" },
          { "supplemental_codecs", "dvh1.08.06/db4h" }, { "frame_rate", "50" },
          { "video_range", "HLG" }, { "hdcp_level", "TYPE-1" },
          { "allowed_cpc", "com.example.drm1:HW-SECURE/TEE" }, { "closed_captions_group", "cc" },
          { "stable_variant_id", "v2160" }, { "pathway_id", "CDN-A" },
          { "req_video_layout", "CH-STEREO,CH-MONO" } }, {} },
    // The 32-bit bandwidth cannot hold them; the figures as written can.
    VariantCase { "figures_beyond_32_bits", false,
        "BANDWIDTH=9000000000,AVERAGE-BANDWIDTH=5000000000",
        { { "peak_bandwidth", "9000000000" }, { "average_bandwidth", "5000000000" } },
        { "Error while reading BANDWIDTH", "Error while reading AVERAGE-BANDWIDTH" } },
    VariantCase { "first_nonzero_peak_as_bandwidth", false, "BANDWIDTH=0,BANDWIDTH=7,BANDWIDTH=8",
        { { "peak_bandwidth", "7" } }, {} },
    VariantCase { "largest_decimal_integer", false, "AVERAGE-BANDWIDTH=18446744073709551615",
        { { "average_bandwidth", "18446744073709551615" } },
        { "Error while reading AVERAGE-BANDWIDTH" } },
    // What the baseline reader accepts but is no decimal-integer: the
    // figures stay 0, and no word is added to the baseline lines.
    VariantCase { "figures_not_decimal_integers_are_silent", false,
        "BANDWIDTH=-5,AVERAGE-BANDWIDTH=12abc", {}, {} },
    VariantCase { "unreadable_numbers", false, "FRAME-RATE=fast,SCORE=-1,FRAME-RATE=1e2",
        {}, { "EXT-X-STREAM-INF: can't read FRAME-RATE=fast, ignored",
              "EXT-X-STREAM-INF: can't read SCORE=-1, ignored",
              "EXT-X-STREAM-INF: can't read FRAME-RATE=1e2, ignored" } },
    VariantCase { "score_zero_and_fraction", false, "SCORE=0,FRAME-RATE=29.97",
        { { "score", "0" }, { "frame_rate", "29.97" } }, {} },
    VariantCase { "other_known_values", false, "HDCP-LEVEL=TYPE-0,VIDEO-RANGE=SDR",
        { { "hdcp_level", "TYPE-0" }, { "video_range", "SDR" } }, {} },
    VariantCase { "last_known_values", false, "HDCP-LEVEL=NONE,VIDEO-RANGE=PQ",
        { { "hdcp_level", "NONE" }, { "video_range", "PQ" } }, {} },
    VariantCase { "unknown_enumerated_values_kept", false, "HDCP-LEVEL=TYPE-2,VIDEO-RANGE=sdr",
        { { "hdcp_level", "TYPE-2" }, { "video_range", "sdr" } },
        { "EXT-X-STREAM-INF: unknown HDCP-LEVEL=TYPE-2, kept as written",
          "EXT-X-STREAM-INF: unknown VIDEO-RANGE=sdr, kept as written" } },
    VariantCase { "empty_strings_unreadable", false,
        "SUPPLEMENTAL-CODECS=\"\",ALLOWED-CPC=\"\",PATHWAY-ID=\"\",STABLE-VARIANT-ID=\"\","
        "HDCP-LEVEL=\"\"", {},
        { "EXT-X-STREAM-INF: can't read SUPPLEMENTAL-CODECS=, ignored",
          "EXT-X-STREAM-INF: can't read ALLOWED-CPC=, ignored",
          "EXT-X-STREAM-INF: can't read PATHWAY-ID=, ignored",
          "EXT-X-STREAM-INF: can't read STABLE-VARIANT-ID=, ignored",
          "EXT-X-STREAM-INF: can't read HDCP-LEVEL=, ignored" } },
    VariantCase { "stable_id_every_allowed_character", false,
        "STABLE-VARIANT-ID=\"aZ09+/=.-_\"", { { "stable_variant_id", "aZ09+/=.-_" } }, {} },
    VariantCase { "stable_id_other_character", false, "STABLE-VARIANT-ID=\"v 720\"", {},
        { "EXT-X-STREAM-INF: can't read STABLE-VARIANT-ID=v 720, ignored" } },
    // CLOSED-CAPTIONS is ignored by the baseline rules without a word, and
    // stays without one.
    VariantCase { "closed_captions_none", false, "CLOSED-CAPTIONS=NONE",
        { { "closed_captions_group", "NONE" } }, {} },
    VariantCase { "closed_captions_as_written", false, "CLOSED-CAPTIONS=\"\"",
        { { "closed_captions_group", "" } }, {} },
    VariantCase { "layout_unknown_specifier_kept", false,
        "REQ-VIDEO-LAYOUT=\"CH-STEREO/PROJ-FISH,CH-MONO\"",
        { { "req_video_layout", "CH-STEREO/PROJ-FISH,CH-MONO" } },
        { "EXT-X-STREAM-INF: unknown specifier PROJ-FISH in REQ-VIDEO-LAYOUT="
          "CH-STEREO/PROJ-FISH,CH-MONO, kept as written" } },
    VariantCase { "layout_every_specifier", false,
        "REQ-VIDEO-LAYOUT=\"CH-STEREO/PROJ-EQUI,PROJ-HEQU/CH-MONO,PROJ-PRIM,PROJ-RECT\"",
        { { "req_video_layout", "CH-STEREO/PROJ-EQUI,PROJ-HEQU/CH-MONO,PROJ-PRIM,PROJ-RECT" } }, {} },
    VariantCase { "layout_empty_entry", false, "REQ-VIDEO-LAYOUT=\"CH-STEREO,,CH-MONO\"", {},
        { "EXT-X-STREAM-INF: can't read REQ-VIDEO-LAYOUT=CH-STEREO,,CH-MONO, ignored" } },
    VariantCase { "layout_empty_specifier", false, "REQ-VIDEO-LAYOUT=\"CH-STEREO/\"", {},
        { "EXT-X-STREAM-INF: can't read REQ-VIDEO-LAYOUT=CH-STEREO/, ignored" } },
    // The protocol has a client skip such a tag; the baseline rules list
    // the variant, and it stays listed.
    VariantCase { "unknown_required_attribute", false, "BANDWIDTH=5,REQ-HOLOGRAM=\"YES\"",
        { { "peak_bandwidth", "5" } },
        { "EXT-X-STREAM-INF: unknown required attribute REQ-HOLOGRAM, the variant is kept" } },
    VariantCase { "other_unknown_attributes_silent", false, "NAME=\"480\",X-COM-THING=1", {}, {} },
    VariantCase { "repeated_attribute_replaces", false, "PATHWAY-ID=\"A\",PATHWAY-ID=\"B\"",
        { { "pathway_id", "B" } }, {} },
    VariantCase { "iframe_newer_attributes", true,
        "BANDWIDTH=420000,SCORE=3.0,VIDEO-RANGE=SDR,STABLE-VARIANT-ID=\"i720\",PATHWAY-ID=\"CDN-B\","
        "HDCP-LEVEL=TYPE-0", { { "peak_bandwidth", "420000" }, { "score", "3" },
          { "video_range", "SDR" }, { "stable_variant_id", "i720" }, { "pathway_id", "CDN-B" },
          { "hdcp_level", "TYPE-0" } }, {} },
    VariantCase { "iframe_warnings_name_their_tag", true, "BANDWIDTH=1,SCORE=x",
        { { "peak_bandwidth", "1" } }, { "EXT-X-I-FRAME-STREAM-INF: can't read SCORE=x, ignored" } }),
    [] (const testing::TestParamInfo<VariantCase> &info) { return std::string (info.param.label); });

// A variant is never dropped for a newer attribute: the baseline fields of
// a line full of unreadable ones are what they would be without them.
TEST (NewerVariantAttributes, BaselineFieldsStayWhateverTheNewerOnesHold)
{
  // The line mixes bad newer attributes in front of and among the older ones. Reading must go on
  // after each of them, or CODECS, RESOLUTION and AUDIO, which come last, would be lost.
  MasterHandle master = parse_master (
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=500,FRAME-RATE=x,HDCP-LEVEL=TYPE-9,"
      "REQ-VIDEO-LAYOUT=\"\",REQ-OTHER=1,CODECS=\"avc1\",RESOLUTION=640x360,AUDIO=\"a\"\nv.m3u8\n");
  ASSERT_NE (master, nullptr);
  ASSERT_EQ (g_list_length (master->variants), 1u);
  const auto *v = static_cast<const TavHLSVariantStream *> (master->variants->data);
  EXPECT_EQ (v->bandwidth, 500);
  EXPECT_STREQ (v->codecs, "avc1");
  EXPECT_EQ (v->width, 640);
  EXPECT_EQ (v->height, 360);
  // No EXT-X-MEDIA defines the group "a" here; the name is recorded as written all the same.
  EXPECT_STREQ (v->media_groups[TAV_HLS_MEDIA_TYPE_AUDIO], "a");
  // The line says just "v.m3u8". It is joined to the base URI that `parse_master` uses when none
  // is given.
  EXPECT_STREQ (v->uri, "http://base.example.com/path/v.m3u8");
}

/* ---- Alternates ------------------------------------------------------------------ */

std::vector<std::string> media_names (const TavHLSVariantStream *v, TavHLSMediaType type)
{
  // Gives each rendition as group/name, in list order. The group is needed because the renditions
  // used here have the same name "en" in every group.
  std::vector<std::string> out;
  for (const TavHLSMedia *m : records<TavHLSMedia> (v->media[type]))
    out.push_back (std::string (m->group_id) + "/" + m->name);
  return out;
}

// Five variant tags over two URIs. "a.m3u8" is named by the first, third, fourth and fifth tag,
// each with another bandwidth and audio group, and "b.m3u8" by the second. The last tag asks for
// an audio group that no EXT-X-MEDIA defines.
constexpr const char *kAlternates =
    "#EXTM3U\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"en\",URI=\"aac/en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"ac3\",NAME=\"en\",URI=\"ac3/en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"ec3\",NAME=\"en\",URI=\"ec3/en.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=200,CODECS=\"avc1,mp4a\",AUDIO=\"aac\",PATHWAY-ID=\"A\"\n"
    "a.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=100,AUDIO=\"aac\"\n"
    "b.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=300,CODECS=\"avc1,ac-3\",AUDIO=\"ac3\",PATHWAY-ID=\"B\"\n"
    "a.m3u8\n"
    // The same URI written another way is the same variant.
    "#EXT-X-STREAM-INF:BANDWIDTH=900,CODECS=\"avc1,ec-3\",AUDIO=\"ec3\"\n"
    "http://base.example.com/path/a.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=50,AUDIO=\"missing\"\n"
    "a.m3u8\n";

// Follows the five tags to their places: the first tag of each URI becomes a listed variant, and
// the other three of a.m3u8 go to that variant's `alternates`. The listed variants must look as
// though the later tags weren't there.
TEST (AlternatesTest, LaterTagsOfAListedUriAreKeptBesideIt)
{
  LogCapture capture;
  MasterHandle master = parse_master (kAlternates);
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);

  // The baseline result: two variants, the first of the text the default.
  const auto variants = records<TavHLSVariantStream> (master->variants);
  ASSERT_EQ (variants.size (), 2u);
  // The list runs by rising bandwidth and not in text order: b with 100 comes before a with 200.
  // The default is still a, the first in the text.
  TavHLSVariantStream *b = variants[0], *a = variants[1];
  EXPECT_STREQ (b->name, "b.m3u8");
  EXPECT_STREQ (a->name, "a.m3u8");
  EXPECT_EQ (master->default_variant, a);
  // Stays the figure of the first tag, although later tags of the same URI say 300, 900 and 50.
  EXPECT_EQ (a->bandwidth, 200);
  EXPECT_EQ (b->alternates, nullptr);
  // Only the group of its own tag is attached. Renditions of ac3 or ec3 here would mean that an
  // alternate had leaked into the listed variant.
  EXPECT_EQ (media_names (a, TAV_HLS_MEDIA_TYPE_AUDIO), (std::vector<std::string> { "aac/en" }));
  EXPECT_TRUE (has_log (log, { "DEBUG", "Already have a list with this name or URI: a.m3u8" })) << log;
  EXPECT_TRUE (has_log (log, { "DEBUG",
      "Already have a list with this name or URI: http://base.example.com/path/a.m3u8" })) << log;

  // Every later tag of a.m3u8, in text order, whole, sharing its playlist.
  const auto alternates = records<TavHLSVariantStream> (a->alternates);
  ASSERT_EQ (alternates.size (), 3u);
  // The four arrays run in parallel: index i describes the i-th later tag of a.m3u8. The order
  // 300, 900, 50 is that of the text, so alternates are not sorted by bandwidth as the variants
  // are.
  const gint bandwidths[] = { 300, 900, 50 };
  const char *names[] = { "a.m3u8", "http://base.example.com/path/a.m3u8", "a.m3u8" };
  const char *codecs[] = { "avc1,ac-3", "avc1,ec-3", nullptr };
  const std::vector<std::string> audio[] = { { "ac3/en" }, { "ec3/en" }, {} };
  for (std::size_t i = 0; i < alternates.size (); ++i) {
    const TavHLSVariantStream *alt = alternates[i];
    EXPECT_EQ (alt->bandwidth, bandwidths[i]);
    // The name keeps the spelling of the tag, while the URI is the joined one. That is how the
    // second alternate has a full address as its name and still the same `uri` as the others.
    EXPECT_STREQ (alt->name, names[i]);
    EXPECT_STREQ (alt->uri, "http://base.example.com/path/a.m3u8");
    EXPECT_STREQ (alt->codecs, codecs[i]);
    // The same playlist object, not an equal one, so whatever is loaded into it is seen from the
    // variant and from its alternates.
    EXPECT_EQ (alt->m3u8, a->m3u8);
    // Alternates lie flat beside the listed variant: the third one isn't hung on the second.
    EXPECT_EQ (alt->alternates, nullptr);
    // The single reference is that of the list, which makes the listed variant the one owner of
    // its alternates.
    EXPECT_EQ (alt->ref_count, 1);
    // For the undefined group "missing" an empty list is expected, and the tag is still kept.
    EXPECT_EQ (media_names (alt, TAV_HLS_MEDIA_TYPE_AUDIO), audio[i]);
  }
  EXPECT_STREQ (alternates[0]->pathway_id, "B");
  // One reference from the listed variant and one from each of the three alternates.
  EXPECT_EQ (a->m3u8->ref_count, 4);

  // The alternates' renditions come without the lines of the baseline
  // attaching, which never knew them: not even a missing group is told.
  EXPECT_EQ (log.find ("Adding audio group 'ac3'"), std::string::npos) << log;
  EXPECT_EQ (log.find ("Group 'missing' does not exist!"), std::string::npos) << log;
  EXPECT_TRUE (has_log (log, { "DEBUG", "parsed master playlist with 2 streams and 0 I-frame streams" }));
}

// Selection must work on the listed variants alone, and an alternate passed in must lead back to
// the variant that stands for its URI.
TEST (AlternatesTest, AreNeverChosenNorMatched)
{
  MasterHandle master = parse_master (kAlternates);
  ASSERT_NE (master, nullptr);
  // With the two variants in order of bandwidth, the last is a.m3u8, the one that has alternates.
  auto *a = static_cast<TavHLSVariantStream *> (g_list_last (master->variants)->data);
  auto *alternate = static_cast<TavHLSVariantStream *> (a->alternates->data);
  // The rates 50, 300 and 900 are exactly those of the alternates, so a search that took them in
  // would be drawn to them. 0 and the largest value cover both ends of the range.
  for (guint bitrate : { 0u, 50u, 300u, 900u, G_MAXUINT32 }) {
    TavHLSVariantStream *chosen =
        tav_hls_master_playlist_get_variant_for_bitrate (master.get (), nullptr, bitrate);
    // Looked up by address in the list, since an alternate shares name and URI with its variant
    // and could not be told apart by those.
    EXPECT_NE (g_list_find (master->variants, chosen), nullptr) << bitrate;
  }
  // The alternate is not in the list itself; it is matched through what it shares with a.m3u8.
  EXPECT_EQ (tav_hls_master_playlist_get_matching_variant (master.get (), alternate), a);
}

TEST (AlternatesTest, ReleasingTheMasterFreesAlternatesAndTheirRenditions)
{
  MasterHandle master = parse_master (kAlternates);
  ASSERT_NE (master, nullptr);
  auto *a = static_cast<TavHLSVariantStream *> (g_list_last (master->variants)->data);
  auto *alternate = static_cast<TavHLSVariantStream *> (a->alternates->data);
  // The first alternate is the tag with the group ac3, and no listed variant uses that group.
  auto *rendition = static_cast<TavHLSMedia *> (alternate->media[TAV_HLS_MEDIA_TYPE_AUDIO]->data);
  // Only the alternate holds the ac-3 rendition, and a reference of ours.
  EXPECT_EQ (rendition->ref_count, 1);
  // Raises the count to two and keeps the rendition's memory valid after the master has gone, so
  // the count can be read then.
  tav_hls_media_ref (rendition);
  // Releases the whole tree: the master, its variants, their alternates and the renditions
  // attached to them.
  master.reset ();
  // Back to one means that the alternate gave up its reference. A count of two would show that it
  // was never freed.
  EXPECT_EQ (rendition->ref_count, 1);
  tav_hls_media_unref (rendition);
}

// The same rule for tags that carry their URI as an attribute. Four tags lead to three entries:
// the two with "i.m3u8" share one, and the two without a URI get one each, as there is nothing to
// recognise them by.
TEST (AlternatesTest, IFrameTagsOfAListedUri)
{
  LogCapture capture;
  MasterHandle master = parse_master (
      "#EXTM3U\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=10,URI=\"i.m3u8\",PATHWAY-ID=\"A\"\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=20,URI=\"i.m3u8\",PATHWAY-ID=\"B\"\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=30\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=40\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n");
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  const auto iframes = records<TavHLSVariantStream> (master->iframe_variants);
  // Variants without a URI repeat nothing.
  ASSERT_EQ (iframes.size (), 3u);
  // The first tag stays the listed one, with its own figure, and the second one is found in its
  // alternates.
  EXPECT_EQ (iframes[0]->bandwidth, 10);
  const auto alternates = records<TavHLSVariantStream> (iframes[0]->alternates);
  ASSERT_EQ (alternates.size (), 1u);
  EXPECT_EQ (alternates[0]->bandwidth, 20);
  // An alternate must keep the kind of its tag, as it is reached through the variant and no longer
  // through the list of I-frame variants.
  EXPECT_TRUE (alternates[0]->is_iframe);
  EXPECT_STREQ (alternates[0]->pathway_id, "B");
  EXPECT_EQ (alternates[0]->m3u8, iframes[0]->m3u8);
  // The entry after it has no URI, and the fourth tag, which has none either, must not be taken
  // for a repeat of it.
  EXPECT_EQ (iframes[1]->alternates, nullptr);
  EXPECT_TRUE (has_log (log, { "DEBUG", "Already have a list with this URI" })) << log;
}

// The field example: 24 variants over 8 URIs with three audio groups, of
// which the baseline rules keep 8 variants and one group.
TEST (AlternatesTest, FieldPlaylistKeepsEveryTag)
{
  const std::string path = TAVHLS_CORPUS_DIR "/modern/javam3u8__apple-multivariant.m3u8";
  // Opened in binary mode so that the line endings reach the parser just as the file has them.
  std::ifstream in (path, std::ios::binary);
  // The corpus may be absent where the tests are run. That skips the test and names the path, and
  // doesn't count as a failure.
  if (!in)
    GTEST_SKIP () << "no corpus at " << path;
  std::stringstream text;
  text << in.rdbuf ();
  MasterHandle master = parse_master (text.str (), "http://media.example.com/path/index.m3u8");
  ASSERT_NE (master, nullptr);

  const auto variants = records<TavHLSVariantStream> (master->variants);
  ASSERT_EQ (variants.size (), 8u);
  // Counts the listed variants together with their alternates, to show at the end that no tag was
  // lost or stored twice: 8 variants with 2 alternates each make 24.
  std::size_t tags = 0;
  std::map<std::string, int> audio_groups;
  for (const TavHLSVariantStream *v : variants) {
    const auto alternates = records<TavHLSVariantStream> (v->alternates);
    // An ASSERT, because the first two alternates are read by index below.
    ASSERT_EQ (alternates.size (), 2u) << v->name;
    tags += 1 + alternates.size ();
    // Text order: aud1, then aud2 and aud3.
    EXPECT_STREQ (v->media_groups[TAV_HLS_MEDIA_TYPE_AUDIO], "aud1");
    EXPECT_STREQ (alternates[0]->media_groups[TAV_HLS_MEDIA_TYPE_AUDIO], "aud2");
    EXPECT_STREQ (alternates[1]->media_groups[TAV_HLS_MEDIA_TYPE_AUDIO], "aud3");
    // The variant and its two alternates go through the same checks. The casts give the three
    // pointers one type, which the braced list needs.
    for (const TavHLSVariantStream *each : { v, static_cast<const TavHLSVariantStream *> (alternates[0]),
             static_cast<const TavHLSVariantStream *> (alternates[1]) }) {
      EXPECT_STREQ (each->uri, v->uri);
      EXPECT_EQ (each->m3u8, v->m3u8);
      EXPECT_STREQ (each->closed_captions_group, "cc1");
      EXPECT_GT (each->frame_rate, 0.0);
      // Holds for each tag of this playlist, and would fail if the two figures were swapped or one
      // were copied over the other.
      EXPECT_GT (each->peak_bandwidth, each->average_bandwidth);
      EXPECT_EQ (media_names (each, TAV_HLS_MEDIA_TYPE_SUBTITLES),
          (std::vector<std::string> { "sub1/English" }));
      // Counts by group across the variants and their alternates. Each group has to turn up once
      // for every one of the 8 URIs.
      for (const TavHLSMedia *m : records<TavHLSMedia> (each->media[TAV_HLS_MEDIA_TYPE_AUDIO]))
        audio_groups[m->group_id]++;
    }
  }
  EXPECT_EQ (tags, 24u);
  EXPECT_EQ (audio_groups, (std::map<std::string, int> { { "aud1", 8 }, { "aud2", 8 }, { "aud3", 8 } }));

  // The first of the text: v5 with aud1, AVERAGE-BANDWIDTH as its bandwidth.
  const TavHLSVariantStream *first = master->default_variant;
  EXPECT_STREQ (first->name, "v5/prog_index.m3u8");
  // Equals the average of 2168183, not the peak of 2177116. The peak is still available in its own
  // field.
  EXPECT_EQ (first->bandwidth, 2168183);
  EXPECT_EQ (first->peak_bandwidth, 2177116u);
  EXPECT_EQ (first->average_bandwidth, 2168183u);
  EXPECT_EQ (first->frame_rate, 60.0);
  // The first alternate of the default variant is its aud2 tag, with another codec and a peak of
  // its own.
  const auto *ac3 = static_cast<const TavHLSVariantStream *> (first->alternates->data);
  EXPECT_EQ (ac3->peak_bandwidth, 2399619u);
  EXPECT_STREQ (ac3->codecs, "avc1.640020,ac-3");
  const auto *channels =
      static_cast<const TavHLSMedia *> (ac3->media[TAV_HLS_MEDIA_TYPE_AUDIO]->data);
  // The number of channels is kept as text, so it is compared as a string.
  EXPECT_STREQ (channels->channels, "6");

  EXPECT_EQ (g_list_length (master->iframe_variants), 6u);
  const auto captions = records<TavHLSMedia> (master->closed_captions);
  // Guards the index used below. Closed captions have no playlist to load and are found in a list
  // of the master itself.
  ASSERT_EQ (captions.size (), 1u);
  EXPECT_STREQ (captions[0]->instream_id, "CC1");
  EXPECT_STREQ (captions[0]->group_id, "cc1");
  EXPECT_TRUE (master->independent_segments);
  EXPECT_TRUE (master->has_start);
  EXPECT_EQ (master->start_time_offset, 2400000000);
  EXPECT_TRUE (master->start_precise);
  EXPECT_STREQ (master->steering_uri, "http://media.example.com/steering?video=00012");
  EXPECT_STREQ (master->steering_pathway_id, "CDN-A");
}

}  // namespace
