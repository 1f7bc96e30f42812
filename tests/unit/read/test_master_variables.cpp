// SPDX-License-Identifier: LGPL-2.1-or-later
// Variables of master playlists (EXT-X-DEFINE): definitions, substitution in
// URI lines and in the quoted and hexadecimal values of every tag, the
// refusals the protocol requires, and the handing of the master's variables
// to every media playlist it lists, whose own text may IMPORT them.
#include "master-support.h"
#include "read/attributes.h"

#include <string>
#include <vector>

using namespace tavhls::test;

namespace {

// The query gives the token that EXT-X-DEFINE:QUERYPARAM reads. The URIs of the example are
// absolute once expanded, so the rest of this address doesn't show in the results.
constexpr const char *kExampleBase = "https://www.example.com/ev42/main.m3u8?token=ab12cd";

/* ---- The example of the tag reference ------------------------------------------------- */

constexpr const char *kExample =
    "#EXTM3U\n"
    "#EXT-X-VERSION:12\n"
    "#EXT-X-INDEPENDENT-SEGMENTS\n"
    "#EXT-X-DEFINE:QUERYPARAM=\"token\"\n"
    "#EXT-X-DEFINE:NAME=\"cdnA\",VALUE=\"https://a.cdn.example.com/ev42\"\n"
    "#EXT-X-DEFINE:NAME=\"cdnB\",VALUE=\"https://b.cdn.example.com/ev42\"\n"
    "#EXT-X-CONTENT-STEERING:SERVER-URI=\"https://steer.example.com/v1/ev42?token={$token}\",PATHWAY-ID=\"CDN-A\"\n"
    "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.title\",VALUE=\"Evening Match\",LANGUAGE=\"en\"\n"
    "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.title\",VALUE=\"Partido de la tarde\",LANGUAGE=\"es\"\n"
    "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.chapters\",URI=\"{$cdnA}/meta/chapters.json\",FORMAT=JSON\n"
    "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.poster\",URI=\"{$cdnA}/meta/poster.jpg\",FORMAT=RAW\n"
    "#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES,URI=\"skd://keys.example.com/ev42/k1\",KEYFORMAT=\"com.example.drm1\",KEYFORMATVERSIONS=\"1\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud-A\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,AUTOSELECT=YES,CHANNELS=\"2\",SAMPLE-RATE=48000,BIT-DEPTH=16,STABLE-RENDITION-ID=\"aud-en\",URI=\"{$cdnA}/aud/en/prog.m3u8?token={$token}\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud-A\",NAME=\"English immersive\",LANGUAGE=\"en\",AUTOSELECT=NO,CHANNELS=\"16/3OA/IMMERSIVE\",SAMPLE-RATE=48000,STABLE-RENDITION-ID=\"aud-en-3d\",URI=\"{$cdnA}/aud/en-3d/prog.m3u8?token={$token}\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud-B\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,AUTOSELECT=YES,CHANNELS=\"2\",SAMPLE-RATE=48000,BIT-DEPTH=16,STABLE-RENDITION-ID=\"aud-en\",URI=\"{$cdnB}/aud/en/prog.m3u8?token={$token}\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud-B\",NAME=\"English immersive\",LANGUAGE=\"en\",AUTOSELECT=NO,CHANNELS=\"16/3OA/IMMERSIVE\",SAMPLE-RATE=48000,STABLE-RENDITION-ID=\"aud-en-3d\",URI=\"{$cdnB}/aud/en-3d/prog.m3u8?token={$token}\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"sub-A\",NAME=\"Cantonese\",LANGUAGE=\"yue\",ASSOC-LANGUAGE=\"zh-Hant\",AUTOSELECT=YES,CHARACTERISTICS=\"public.accessibility.transcribes-spoken-dialog,public.accessibility.describes-music-and-sound\",STABLE-RENDITION-ID=\"sub-yue\",URI=\"{$cdnA}/sub/yue/prog.m3u8?token={$token}\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"sub-B\",NAME=\"Cantonese\",LANGUAGE=\"yue\",ASSOC-LANGUAGE=\"zh-Hant\",AUTOSELECT=YES,CHARACTERISTICS=\"public.accessibility.transcribes-spoken-dialog,public.accessibility.describes-music-and-sound\",STABLE-RENDITION-ID=\"sub-yue\",URI=\"{$cdnB}/sub/yue/prog.m3u8?token={$token}\"\n"
    "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"English CC\",LANGUAGE=\"en\",INSTREAM-ID=\"CC1\"\n"
    "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"Spanish CC\",LANGUAGE=\"es\",INSTREAM-ID=\"SERVICE2\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=9200000,AVERAGE-BANDWIDTH=7100000,SCORE=9.2,CODECS=\"hvc1.2.4.L150.90,mp4a.40.2\",SUPPLEMENTAL-CODECS=\"dvh1.08.06/db4h\",RESOLUTION=3840x2160,FRAME-RATE=50.000,VIDEO-RANGE=HLG,HDCP-LEVEL=TYPE-1,ALLOWED-CPC=\"com.example.drm1:HW-SECURE/TEE\",AUDIO=\"aud-A\",SUBTITLES=\"sub-A\",CLOSED-CAPTIONS=\"cc\",STABLE-VARIANT-ID=\"v2160\",PATHWAY-ID=\"CDN-A\"\n"
    "{$cdnA}/v2160/prog.m3u8?token={$token}\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2900000,AVERAGE-BANDWIDTH=2300000,SCORE=6.0,CODECS=\"avc1.64001f,mp4a.40.2\",RESOLUTION=1280x720,FRAME-RATE=50.000,VIDEO-RANGE=SDR,HDCP-LEVEL=NONE,AUDIO=\"aud-A\",SUBTITLES=\"sub-A\",CLOSED-CAPTIONS=\"cc\",STABLE-VARIANT-ID=\"v720\",PATHWAY-ID=\"CDN-A\"\n"
    "{$cdnA}/v720/prog.m3u8?token={$token}\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=6400000,SCORE=7.5,CODECS=\"hvc1.2.4.L123.90,mp4a.40.2\",RESOLUTION=1920x1080,FRAME-RATE=25.000,REQ-VIDEO-LAYOUT=\"CH-STEREO,CH-MONO\",AUDIO=\"aud-A\",SUBTITLES=\"sub-A\",CLOSED-CAPTIONS=\"cc\",STABLE-VARIANT-ID=\"v1080-3d\",PATHWAY-ID=\"CDN-A\"\n"
    "{$cdnA}/v1080-3d/prog.m3u8?token={$token}\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=9200000,AVERAGE-BANDWIDTH=7100000,SCORE=9.2,CODECS=\"hvc1.2.4.L150.90,mp4a.40.2\",SUPPLEMENTAL-CODECS=\"dvh1.08.06/db4h\",RESOLUTION=3840x2160,FRAME-RATE=50.000,VIDEO-RANGE=HLG,HDCP-LEVEL=TYPE-1,ALLOWED-CPC=\"com.example.drm1:HW-SECURE/TEE\",AUDIO=\"aud-B\",SUBTITLES=\"sub-B\",CLOSED-CAPTIONS=\"cc\",STABLE-VARIANT-ID=\"v2160\",PATHWAY-ID=\"CDN-B\"\n"
    "{$cdnB}/v2160/prog.m3u8?token={$token}\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2900000,AVERAGE-BANDWIDTH=2300000,SCORE=6.0,CODECS=\"avc1.64001f,mp4a.40.2\",RESOLUTION=1280x720,FRAME-RATE=50.000,VIDEO-RANGE=SDR,HDCP-LEVEL=NONE,AUDIO=\"aud-B\",SUBTITLES=\"sub-B\",CLOSED-CAPTIONS=\"cc\",STABLE-VARIANT-ID=\"v720\",PATHWAY-ID=\"CDN-B\"\n"
    "{$cdnB}/v720/prog.m3u8?token={$token}\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=6400000,SCORE=7.5,CODECS=\"hvc1.2.4.L123.90,mp4a.40.2\",RESOLUTION=1920x1080,FRAME-RATE=25.000,REQ-VIDEO-LAYOUT=\"CH-STEREO,CH-MONO\",AUDIO=\"aud-B\",SUBTITLES=\"sub-B\",CLOSED-CAPTIONS=\"cc\",STABLE-VARIANT-ID=\"v1080-3d\",PATHWAY-ID=\"CDN-B\"\n"
    "{$cdnB}/v1080-3d/prog.m3u8?token={$token}\n"
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=420000,SCORE=3.0,CODECS=\"avc1.64001f\",RESOLUTION=1280x720,VIDEO-RANGE=SDR,STABLE-VARIANT-ID=\"i720\",PATHWAY-ID=\"CDN-A\",URI=\"{$cdnA}/i720/prog.m3u8?token={$token}\"\n"
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=420000,SCORE=3.0,CODECS=\"avc1.64001f\",RESOLUTION=1280x720,VIDEO-RANGE=SDR,STABLE-VARIANT-ID=\"i720\",PATHWAY-ID=\"CDN-B\",URI=\"{$cdnB}/i720/prog.m3u8?token={$token}\"\n";

TEST (MasterVariablesExample, EveryReferenceIsExpanded)
{
  LogCapture capture (TAV_LEVEL_WARNING);
  MasterHandle master = parse_master (kExample, kExampleBase);
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr) << log;
  // The spaces make the search match the level column and not a word inside a message. The example
  // is meant to be read without a single warning.
  EXPECT_EQ (log.find (" WARN "), std::string::npos) << log;

  // The definitions keep their text order, and the one taken from the query stands among the
  // others as an ordinary name and value.
  EXPECT_EQ (attribute_texts (master->variables), (std::vector<std::string> {
      "token=ab12cd", "cdnA=https://a.cdn.example.com/ev42", "cdnB=https://b.cdn.example.com/ev42" }));
  EXPECT_STREQ (master->steering_uri, "https://steer.example.com/v1/ev42?token=ab12cd");
  EXPECT_STREQ (master->steering_pathway_id, "CDN-A");
  EXPECT_TRUE (master->independent_segments);
  EXPECT_EQ (master->version, 12);

  const auto data = records<TavHLSSessionData> (master->session_data);
  // Fatal, because the checks below index the records. The first two are the titles in en and es,
  // which share a DATA-ID and differ in LANGUAGE, followed by the chapters and the poster.
  ASSERT_EQ (data.size (), 4u);
  EXPECT_STREQ (data[2]->uri, "https://a.cdn.example.com/ev42/meta/chapters.json");
  EXPECT_STREQ (data[2]->format, "JSON");
  EXPECT_STREQ (data[3]->format, "RAW");
  ASSERT_EQ (g_list_length (master->session_keys), 1u);
  EXPECT_STREQ (static_cast<TavM3U8Key *> (master->session_keys->data)->keyformat, "com.example.drm1");

  // Sorted by bandwidth, then by name: the URI lines as their references expand.
  std::vector<std::string> names, audio;
  for (const TavHLSVariantStream *v : records<TavHLSVariantStream> (master->variants)) {
    names.push_back (v->name);
    // The name is the URI line after expansion but before it is resolved. These lines expand to
    // absolute URIs, so both must be equal here; for a relative line they differ, as the
    // substitution rows show.
    EXPECT_STREQ (v->uri, v->name);
    for (const TavHLSMedia *m : records<TavHLSMedia> (v->media[TAV_HLS_MEDIA_TYPE_AUDIO]))
      audio.push_back (m->uri);
    // The variants of the two pathways have the same attributes but different URIs, cdnA against
    // cdnB, so none is filed as an alternate of another.
    EXPECT_EQ (v->alternates, nullptr);
  }
  // The text lists 9200000, 2900000 and 6400000 for pathway A and then the same for B. Sorted by
  // bandwidth this gives v720, v1080-3d and v2160, and within equal bandwidths a.cdn comes before
  // b.cdn by name.
  EXPECT_EQ (names, (std::vector<std::string> {
      "https://a.cdn.example.com/ev42/v720/prog.m3u8?token=ab12cd",
      "https://b.cdn.example.com/ev42/v720/prog.m3u8?token=ab12cd",
      "https://a.cdn.example.com/ev42/v1080-3d/prog.m3u8?token=ab12cd",
      "https://b.cdn.example.com/ev42/v1080-3d/prog.m3u8?token=ab12cd",
      "https://a.cdn.example.com/ev42/v2160/prog.m3u8?token=ab12cd",
      "https://b.cdn.example.com/ev42/v2160/prog.m3u8?token=ab12cd" }));
  // Six variants with the two renditions of their audio group each. The renditions are gathered in
  // the order of the sorted variants, so the first two entries belong to v720 on pathway A and the
  // third begins the group aud-B of v720 on pathway B.
  EXPECT_EQ (audio.size (), 12u);
  EXPECT_EQ (audio[0], "https://a.cdn.example.com/ev42/aud/en/prog.m3u8?token=ab12cd");
  EXPECT_EQ (audio[1], "https://a.cdn.example.com/ev42/aud/en-3d/prog.m3u8?token=ab12cd");
  EXPECT_EQ (audio[2], "https://b.cdn.example.com/ev42/aud/en/prog.m3u8?token=ab12cd");

  // The head of the sorted list, v720 of pathway A. It checks that attributes stay with their
  // variant through the sort, although the text gives it second.
  const auto *v720 = static_cast<const TavHLSVariantStream *> (master->variants->data);
  EXPECT_EQ (v720->average_bandwidth, 2300000u);
  EXPECT_EQ (v720->score, 6.0);
  EXPECT_STREQ (v720->stable_variant_id, "v720");
  const auto *subtitle = static_cast<const TavHLSMedia *> (v720->media[TAV_HLS_MEDIA_TYPE_SUBTITLES]->data);
  EXPECT_STREQ (subtitle->assoc_language, "zh-Hant");
  EXPECT_STREQ (subtitle->uri, "https://a.cdn.example.com/ev42/sub/yue/prog.m3u8?token=ab12cd");

  // I-frame variants are held in a list of their own, which is why the six names above don't
  // include them.
  const auto iframes = records<TavHLSVariantStream> (master->iframe_variants);
  ASSERT_EQ (iframes.size (), 2u);
  EXPECT_STREQ (iframes[0]->uri, "https://a.cdn.example.com/ev42/i720/prog.m3u8?token=ab12cd");
  EXPECT_STREQ (iframes[1]->uri, "https://b.cdn.example.com/ev42/i720/prog.m3u8?token=ab12cd");
  EXPECT_EQ (g_list_length (master->closed_captions), 2u);
}

// "Without token in the URL the whole playlist fails."
TEST (MasterVariablesExample, WithoutTheQueryParameterTheTextIsRefused)
{
  LogCapture capture (TAV_LEVEL_WARNING);
  // The same address without its query. The text is unchanged, so the missing parameter alone
  // decides between the model above and the refusal.
  MasterHandle master = parse_master (kExample, "https://www.example.com/ev42/main.m3u8");
  const std::string log = capture.text ();
  EXPECT_EQ (master, nullptr);
  EXPECT_TRUE (has_log (log, { "ERROR", "EXT-X-DEFINE: QUERYPARAM of a parameter the playlist's "
      "URI does not give: token: the playlist is refused" })) << log;
  // Nothing is read after the refusal.
  EXPECT_EQ (log.find ("EXT-X-CONTENT-STEERING"), std::string::npos) << log;
}

/* ---- Refusals ------------------------------------------------------------------------- */

struct RefusalCase {
  const char *label;
  std::string text;
  // The playlist's own URI, from whose query QUERYPARAM takes its value. A null pointer stands for
  // a playlist read without a base, where no parameter can be found.
  const char *base;
  std::string error;           // the error line, which names the variable
};

void PrintTo (const RefusalCase &c, std::ostream *os) { *os << c.label; }

class MasterVariableRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P (MasterVariableRefusalTest, RefusesTheWholeText)
{
  const RefusalCase &c = GetParam ();
  LogCapture capture (TAV_LEVEL_WARNING);
  MasterHandle master = parse_master (c.text, c.base);
  const std::string log = capture.text ();
  EXPECT_EQ (master, nullptr);
  // The row gives the middle of the message. For a second definition of a, the full text is
  // "EXT-X-DEFINE: defines again the variable a: the playlist is refused".
  EXPECT_TRUE (has_log (log, { "ERROR", "EXT-X-DEFINE: " + c.error + ": the playlist is refused" }))
      << log;
  // The refusal's line is the only error.
  EXPECT_EQ (log.find (" ERROR "), log.rfind (" ERROR ")) << log;
}

// Placed before the references to b because a text without any EXT-X-DEFINE is read as it stands,
// and {$b} would then be plain characters and no error. It is a std::string, not a literal, so
// that the rows can join it with + to the literals around it.
const std::string kDefineA = "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"A\"\n";
// One wording for all places a reference may stand in, so the rows with b differ in the tag or
// line and not in the error.
const std::string kUndefinedB = "no variable defined before the reference to b";

// The rows for QUERYPARAM are built so that one rule at a time applies. The row that repeats the
// name a has a=1 in its base, so it fails for the second definition and not for a missing
// parameter. An empty parameter, token=, counts as not given. The value a%22b is looked at after
// decoding, when it holds a quotation mark. The last rows count the naming attributes: VALUE alone
// gives 0, and NAME with QUERYPARAM gives 2.
INSTANTIATE_TEST_SUITE_P (Rules, MasterVariableRefusalTest, testing::Values (
    RefusalCase { "undefined_in_a_uri_line",
        "#EXTM3U\n" + kDefineA + "#EXT-X-STREAM-INF:BANDWIDTH=1\n{$b}/v.m3u8\n", kMasterBase, kUndefinedB },
    // Every URI line, even one that nothing waits for.
    RefusalCase { "undefined_in_a_dropped_uri_line",
        "#EXTM3U\n" + kDefineA + "{$b}/lost.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kMasterBase,
        kUndefinedB },
    RefusalCase { "undefined_in_a_variant_attribute",
        "#EXTM3U\n" + kDefineA + "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"{$b}\"\nv.m3u8\n", kMasterBase,
        kUndefinedB },
    RefusalCase { "undefined_in_an_iframe_uri",
        "#EXTM3U\n" + kDefineA + "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"{$b}.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kMasterBase, kUndefinedB },
    RefusalCase { "undefined_in_a_rendition",
        "#EXTM3U\n" + kDefineA + "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"{$b}\",URI=\"a.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kMasterBase, kUndefinedB },
    RefusalCase { "undefined_in_session_data",
        "#EXTM3U\n" + kDefineA + "#EXT-X-SESSION-DATA:DATA-ID=\"d\",VALUE=\"{$b}\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kMasterBase, kUndefinedB },
    RefusalCase { "undefined_in_a_session_key_iv",
        "#EXTM3U\n" + kDefineA + "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"k\",IV={$b}\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kMasterBase, kUndefinedB },
    RefusalCase { "undefined_in_steering",
        "#EXTM3U\n" + kDefineA + "#EXT-X-CONTENT-STEERING:SERVER-URI=\"s?{$b}\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kMasterBase, kUndefinedB },
    // A definition later in the text does not help.
    RefusalCase { "defined_only_later",
        "#EXTM3U\n" + kDefineA + "#EXT-X-STREAM-INF:BANDWIDTH=1\n{$b}.m3u8\n"
        "#EXT-X-DEFINE:NAME=\"b\",VALUE=\"B\"\n", kMasterBase, kUndefinedB },
    RefusalCase { "name_defined_twice",
        "#EXTM3U\n" + kDefineA + kDefineA + "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kMasterBase,
        "defines again the variable a" },
    RefusalCase { "queryparam_of_a_defined_name",
        "#EXTM3U\n" + kDefineA + "#EXT-X-DEFINE:QUERYPARAM=\"a\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n",
        "http://base.example.com/m.m3u8?a=1", "defines again the variable a" },
    RefusalCase { "import_in_a_master_playlist",
        "#EXTM3U\n#EXT-X-DEFINE:IMPORT=\"a\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kMasterBase,
        "IMPORT in a master playlist, of the variable a" },
    RefusalCase { "queryparam_absent",
        "#EXTM3U\n#EXT-X-DEFINE:QUERYPARAM=\"token\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n",
        "http://base.example.com/m.m3u8?other=1",
        "QUERYPARAM of a parameter the playlist's URI does not give: token" },
    RefusalCase { "queryparam_without_value",
        "#EXTM3U\n#EXT-X-DEFINE:QUERYPARAM=\"token\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n",
        "http://base.example.com/m.m3u8?token=",
        "QUERYPARAM of a parameter the playlist's URI does not give: token" },
    RefusalCase { "queryparam_decoding_to_a_quotation_mark",
        "#EXTM3U\n#EXT-X-DEFINE:QUERYPARAM=\"token\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n",
        "http://base.example.com/m.m3u8?token=a%22b",
        "QUERYPARAM whose value holds a line end or a quotation mark: token" },
    RefusalCase { "queryparam_without_base",
        "#EXTM3U\n#EXT-X-DEFINE:QUERYPARAM=\"token\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://x/v.m3u8\n",
        nullptr, "QUERYPARAM of a parameter the playlist's URI does not give: token" },
    RefusalCase { "name_without_value",
        "#EXTM3U\n#EXT-X-DEFINE:NAME=\"a\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kMasterBase,
        "has no VALUE for the variable a" },
    RefusalCase { "name_with_another_character",
        "#EXTM3U\n#EXT-X-DEFINE:NAME=\"a.b\",VALUE=\"1\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n",
        kMasterBase, "has no valid name: a.b" },
    RefusalCase { "neither_name_nor_import_nor_queryparam",
        "#EXTM3U\n#EXT-X-DEFINE:VALUE=\"1\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kMasterBase,
        "needs exactly one of NAME, IMPORT and QUERYPARAM, got 0" },
    RefusalCase { "name_and_queryparam",
        "#EXTM3U\n#EXT-X-DEFINE:NAME=\"a\",VALUE=\"1\",QUERYPARAM=\"a\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kMasterBase,
        "needs exactly one of NAME, IMPORT and QUERYPARAM, got 2" }),
    [] (const testing::TestParamInfo<RefusalCase> &info) { return std::string (info.param.label); });

/* ---- Substitution ------------------------------------------------------------------------ */

// What a one-variant master made of it: the variant's name and URI, its
// codecs and audio group, and its audio rendition's group, name and URI.
std::string summary (const TavHLSMasterPlaylist *master)
{
  // Reads the head of the list, so a text given to this function must leave a variant. The rows
  // have exactly one, which makes the head that variant.
  const auto *v = static_cast<const TavHLSVariantStream *> (master->variants->data);
  std::string out = "name=" + str (v->name) + " uri=" + str (v->uri) + " codecs=" + str (v->codecs) +
      " audio=" + str (v->media_groups[TAV_HLS_MEDIA_TYPE_AUDIO]);
  // Each rendition is added after a bar as group/name/language and URI. Without renditions the
  // text ends after the audio group, which is why most rows stop at audio=(null).
  for (const TavHLSMedia *m : records<TavHLSMedia> (v->media[TAV_HLS_MEDIA_TYPE_AUDIO]))
    out += " | " + str (m->group_id) + "/" + str (m->name) + "/" + str (m->language) + " " + str (m->uri);
  return out;
}

// One text that must be accepted, with what it expands to. The summary shows the places where
// references were replaced, and variables shows the values as stored, written NAME=value in the
// order of definition.
struct SubstitutionCase {
  const char *label;
  std::string lines;           // the text after "#EXTM3U\n"
  const char *base;
  std::string summary;
  std::vector<std::string> variables;
};

void PrintTo (const SubstitutionCase &c, std::ostream *os) { *os << c.label; }

class MasterSubstitutionTest : public testing::TestWithParam<SubstitutionCase> {};

TEST_P (MasterSubstitutionTest, ExpandsWhereTheProtocolSays)
{
  const SubstitutionCase &c = GetParam ();
  // Collects errors, to explain a refusal if the parse returns nothing. Warnings are not compared
  // in these rows.
  LogCapture capture (TAV_LEVEL_ERROR);
  MasterHandle master = parse_master ("#EXTM3U\n" + c.lines, c.base);
  const std::string log = capture.text ();
  // Fatal, since summary reads the first variant through this pointer.
  ASSERT_NE (master, nullptr) << log;
  EXPECT_EQ (summary (master.get ()), c.summary);
  EXPECT_EQ (attribute_texts (master->variables), c.variables);
}

// Refers to g, n, l and cdn, so a text that uses it has to define all four before it. A missing
// one would refuse the whole playlist.
constexpr const char *kRendition = "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"{$g}\",NAME=\"{$n}\","
    "LANGUAGE=\"{$l}\",URI=\"{$cdn}/a.m3u8\"\n";

// In the row one_pass, b is expanded when it is defined and stored as x-x. In the URI line
// {$open}{$rest} gives "{" and "$a}", which together look like a reference to a but are not read
// again, so {$a} stays although a is x. In the row with the empty value {$e} vanishes, while {$},
// {$ x} and the unclosed {$e.m3u8 stay as written. For t=a%2Fb%20c&t=second the first parameter
// wins and is decoded to a/b c, and the result is not encoded again.
INSTANTIATE_TEST_SUITE_P (Values, MasterSubstitutionTest, testing::Values (
    // Without EXT-X-DEFINE a text is read as it stands, braces and all.
    SubstitutionCase { "text_without_definitions",
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"{$g}\",NAME=\"n\",URI=\"{$a}.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"{$g}\",CODECS=\"{$c}\"\n{$x}/v.m3u8\n", kMasterBase,
        "name={$x}/v.m3u8 uri=http://base.example.com/path/{$x}/v.m3u8 codecs={$c} audio={$g} | "
        "{$g}/n/(null) http://base.example.com/path/{$a}.m3u8", {} },
    // The baseline fields as much as the newer ones.
    SubstitutionCase { "baseline_fields",
        "#EXT-X-DEFINE:NAME=\"g\",VALUE=\"aac\"\n#EXT-X-DEFINE:NAME=\"n\",VALUE=\"English\"\n"
        "#EXT-X-DEFINE:NAME=\"l\",VALUE=\"en\"\n#EXT-X-DEFINE:NAME=\"cdn\",VALUE=\"https://cdn.example.com\"\n"
        "#EXT-X-DEFINE:NAME=\"c\",VALUE=\"avc1,mp4a\"\n" + std::string (kRendition) +
        "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"{$g}\",CODECS=\"{$c}\"\n{$cdn}/v.m3u8\n", kMasterBase,
        "name=https://cdn.example.com/v.m3u8 uri=https://cdn.example.com/v.m3u8 codecs=avc1,mp4a "
        "audio=aac | aac/English/en https://cdn.example.com/a.m3u8",
        { "g=aac", "n=English", "l=en", "cdn=https://cdn.example.com", "c=avc1,mp4a" } },
    // A relative line is resolved once its references are expanded.
    SubstitutionCase { "relative_line_resolved_after_expansion",
        "#EXT-X-DEFINE:NAME=\"dir\",VALUE=\"hd\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\n{$dir}/v.m3u8\n",
        kMasterBase, "name=hd/v.m3u8 uri=http://base.example.com/path/hd/v.m3u8 codecs=(null) "
        "audio=(null)", { "dir=hd" } },
    // A value may refer to variables defined before it; expansion is one pass.
    SubstitutionCase { "one_pass",
        "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"x\"\n#EXT-X-DEFINE:NAME=\"b\",VALUE=\"{$a}-{$a}\"\n"
        "#EXT-X-DEFINE:NAME=\"open\",VALUE=\"{\"\n#EXT-X-DEFINE:NAME=\"rest\",VALUE=\"$a}\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1\n{$b}/{$open}{$rest}.m3u8\n", kMasterBase,
        "name=x-x/{$a}.m3u8 uri=http://base.example.com/path/x-x/{$a}.m3u8 codecs=(null) audio=(null)",
        { "a=x", "b=x-x", "open={", "rest=$a}" } },
    SubstitutionCase { "empty_value_and_text_that_is_no_reference",
        "#EXT-X-DEFINE:NAME=\"e\",VALUE=\"\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv{$e}{$}{$ x}{$e.m3u8\n",
        kMasterBase, "name=v{$}{$ x}{$e.m3u8 uri=http://base.example.com/path/v{$}{$ x}{$e.m3u8 "
        "codecs=(null) audio=(null)", { "e=" } },
    // Enumerated strings and numbers are never expanded.
    SubstitutionCase { "unquoted_values_stay",
        "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"aac\"\n#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO={$a}\nv.m3u8\n",
        kMasterBase, "name=v.m3u8 uri=http://base.example.com/path/v.m3u8 codecs=(null) audio={$a}",
        { "a=aac" } },
    SubstitutionCase { "queryparam_percent_decoded_first_one",
        "#EXT-X-DEFINE:QUERYPARAM=\"t\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8?t={$t}\n",
        "http://base.example.com/m.m3u8?x=0&t=a%2Fb%20c&t=second",
        "name=v.m3u8?t=a/b c uri=http://base.example.com/v.m3u8?t=a/b c codecs=(null) audio=(null)",
        { "t=a/b c" } },
    SubstitutionCase { "value_beside_queryparam_ignored",
        "#EXT-X-DEFINE:QUERYPARAM=\"t\",VALUE=\"other\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\n{$t}.m3u8\n",
        "http://base.example.com/m.m3u8?t=q",
        "name=q.m3u8 uri=http://base.example.com/q.m3u8 codecs=(null) audio=(null)", { "t=q" } }),
    [] (const testing::TestParamInfo<SubstitutionCase> &info) { return std::string (info.param.label); });

// A hexadecimal value may be a reference alone.
TEST (MasterSubstitution, HexadecimalValueOfASessionKey)
{
  // IV={$iv} has no quotation marks and is expanded all the same, unlike AUDIO={$a} in the rows
  // above: a hexadecimal value may be a reference, an enumerated string may not. The URI uses the
  // same variable within quotation marks.
  MasterHandle master = parse_master (master_with (
      "#EXT-X-DEFINE:NAME=\"iv\",VALUE=\"0x000102030405060708090A0B0C0D0E0F\"\n"
      "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"k{$iv}\",IV={$iv}\n"));
  ASSERT_NE (master, nullptr);
  ASSERT_EQ (g_list_length (master->session_keys), 1u);
  const auto *key = static_cast<const TavM3U8Key *> (master->session_keys->data);
  EXPECT_TRUE (key->has_iv);
  // Byte 1 and byte 15 together fix the order: the first digits of the text go to the first byte.
  // A reversed IV would have 14 in byte 1 and 0 in byte 15.
  EXPECT_EQ (key->iv[1], 1);
  EXPECT_EQ (key->iv[15], 15);
  // In the URI the variable is plain text, so the 0x and the capital letters stay as they were
  // defined.
  EXPECT_STREQ (key->uri, "http://base.example.com/path/k0x000102030405060708090A0B0C0D0E0F");
}

/* ---- Handed to the media playlists ---------------------------------------------------------- */

constexpr const char *kListing =
    "#EXTM3U\n"
    "#EXT-X-DEFINE:NAME=\"token\",VALUE=\"t0k\"\n"
    "#EXT-X-DEFINE:NAME=\"cdn\",VALUE=\"https://cdn.example.com\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"{$cdn}/en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"unused\",NAME=\"fr\",URI=\"{$cdn}/fr.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"en\",INSTREAM-ID=\"CC1\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2,AUDIO=\"a\"\n{$cdn}/v.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=3\n{$cdn}/v.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1\nw.m3u8\n"
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"i.m3u8\"\n";

// Gathers the media playlists that the master's lists lead to and checks that each holds the very
// records of the master. The comparison is between pointers, so equal copies would fail it.
TEST (MasterVariablesHanded, EveryListedPlaylistGetsTheMastersVariables)
{
  MasterHandle master = parse_master (kListing);
  ASSERT_NE (master, nullptr);
  const std::vector<TavHLSAttribute *> variables = records<TavHLSAttribute> (master->variables);
  ASSERT_EQ (variables.size (), 2u);

  std::vector<TavM3U8 *> playlists;
  // I-frame variants are TavHLSVariantStream records too, so both lists can go through the same
  // loop.
  for (GList *list : { master->variants, master->iframe_variants }) {
    for (TavHLSVariantStream *v : records<TavHLSVariantStream> (list)) {
      playlists.push_back (v->m3u8);
      // An alternate has the same URI as its variant and shares its media playlist, so it is
      // compared here and not added. Adding it would count one playlist twice and spoil the
      // reference count below.
      for (TavHLSVariantStream *alternate : records<TavHLSVariantStream> (v->alternates))
        EXPECT_EQ (alternate->m3u8, v->m3u8);
      for (TavHLSMedia *m : records<TavHLSMedia> (v->media[TAV_HLS_MEDIA_TYPE_AUDIO]))
        playlists.push_back (m->playlist);
    }
  }
  // A caption of this kind has no URI in the text, yet its record has a playlist, and that one
  // gets the variables as well.
  for (TavHLSMedia *cc : records<TavHLSMedia> (master->closed_captions))
    playlists.push_back (cc->playlist);
  // The variants with BANDWIDTH 2 and 3 both list v.m3u8 and make one entry, and w.m3u8 is the
  // other. The French rendition is in a group that no variant names, so this walk doesn't reach
  // it.
  ASSERT_EQ (playlists.size (), 5u);   // two variants, one I-frame, a rendition, a caption
  // The same records, a reference each.
  for (TavM3U8 *playlist : playlists)
    EXPECT_EQ (records<TavHLSAttribute> (playlist->master_variables), variables);
  // Five playlists and the master itself hold one reference each. A higher count would mean that
  // something else still holds the record, and a lower one that a playlist holds it without a
  // reference.
  EXPECT_EQ (variables[0]->ref_count, 6);
}

// The counterpart of the test above. Without definitions the lists are null pointers, which is how
// GLib represents an empty list, in the master as well as in a variant's and a rendition's
// playlist.
TEST (MasterVariablesHanded, NoneWithoutDefinitions)
{
  MasterHandle master = parse_master (
      "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"en.m3u8\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=2,AUDIO=\"a\"\nv.m3u8\n");
  ASSERT_NE (master, nullptr);
  const auto *v = static_cast<const TavHLSVariantStream *> (master->variants->data);
  EXPECT_EQ (master->variables, nullptr);
  EXPECT_EQ (v->m3u8->master_variables, nullptr);
  EXPECT_EQ (static_cast<TavHLSMedia *> (v->media[TAV_HLS_MEDIA_TYPE_AUDIO]->data)->playlist->master_variables,
      nullptr);
}

// What a media playlist's text reads through IMPORT, as its parser asks the
// variables it was handed.
TEST (MasterVariablesHanded, ImportReadsWhatTheMasterDefined)
{
  MasterHandle master = parse_master (kListing);
  ASSERT_NE (master, nullptr);
  TavM3U8 *m3u8 = static_cast<TavHLSVariantStream *> (master->variants->data)->m3u8;
  // Takes the URI and the variables from the playlist that the master filled in, so the test
  // depends on what was really handed over and not on a list made up here.
  tavhls::Variables variables ("tav_m3u8_update", true, false, m3u8->uri, m3u8->master_variables,
      nullptr);
  std::string line = "IMPORT=\"token\"";
  // The argument is the attribute list behind "#EXT-X-DEFINE:", without the tag's name. IMPORT
  // brings the name into this playlist's own variables, and the reference in the next step can
  // then be expanded.
  EXPECT_TRUE (variables.define (line.data ()));
  std::string expanded;
  EXPECT_TRUE (variables.substitute ("seg.ts?t={$token}", expanded));
  EXPECT_EQ (expanded, "seg.ts?t=t0k");

  // Starts after the import that succeeds, so the text searched below comes from the failing one.
  LogCapture capture (TAV_LEVEL_ERROR);
  std::string missing = "IMPORT=\"other\"";
  // A name the master lacks makes define return false and log the name. The caller must heed that
  // result, as the refused update in the next test shows.
  EXPECT_FALSE (variables.define (missing.data ()));
  EXPECT_NE (capture.text ().find ("IMPORT of a variable the master playlist does not define: other"),
      std::string::npos);
}

// A variant's media playlist, updated after the master was read, imports
// the master's variables.
TEST (MasterVariablesHanded, MediaPlaylistOfAVariantImports)
{
  MasterHandle master = parse_master (kListing);
  ASSERT_NE (master, nullptr);
  // Variants are sorted by bandwidth, so w.m3u8 with 1 comes first and v.m3u8 is last. The check
  // of the URI below stops the test if that order changes, because the expected segment address is
  // built on it.
  TavM3U8 *m3u8 = static_cast<TavHLSVariantStream *> (g_list_last (master->variants)->data)->m3u8;
  ASSERT_STREQ (m3u8->uri, "https://cdn.example.com/v.m3u8");
  ASSERT_TRUE (tav_m3u8_update (m3u8, g_strdup (
      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-DEFINE:IMPORT=\"token\"\n"
      "#EXTINF:10,\nseg1.ts?t={$token}\n#EXT-X-ENDLIST\n")));
  ASSERT_EQ (g_list_length (m3u8->files), 1u);
  EXPECT_STREQ (static_cast<TavM3U8MediaFile *> (m3u8->files->data)->uri,
      "https://cdn.example.com/seg1.ts?t=t0k");
  // The playlist's own list has the imported token and not cdn: what the master hands over becomes
  // usable through IMPORT, name by name.
  EXPECT_EQ (attribute_texts (m3u8->variables), std::vector<std::string> { "token=t0k" });

  // A name the master does not define refuses the update.
  LogCapture capture (TAV_LEVEL_ERROR);
  // The same playlist is updated a second time, which shows that the variables handed over are
  // still in place and that an earlier good import doesn't make another name valid.
  EXPECT_FALSE (tav_m3u8_update (m3u8, g_strdup (
      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-DEFINE:IMPORT=\"nothing\"\n"
      "#EXTINF:10,\nseg1.ts\n#EXT-X-ENDLIST\n")));
  EXPECT_NE (capture.text ().find ("nothing"), std::string::npos);
}

}  // namespace
