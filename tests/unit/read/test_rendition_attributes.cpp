// SPDX-License-Identifier: LGPL-2.1-or-later
// The newer attributes of EXT-X-MEDIA, and the closed-caption renditions
// that the master playlist keeps although the baseline rules never accept
// them.
#include "master-support.h"

#include <map>
#include <string>
#include <vector>

using namespace tavhls::test;

namespace {

constexpr const char *kParseMedia = "tav_m3u8_parse_media";

std::map<std::string, std::string> newer_fields (const TavHLSMedia *m)
{
  return {
    { "assoc_language", str (m->assoc_language) },
    { "instream_id", str (m->instream_id) },
    { "characteristics", str (m->characteristics) },
    { "channels", str (m->channels) },
    { "stable_rendition_id", str (m->stable_rendition_id) },
    { "bit_depth", std::to_string (m->bit_depth) },
    { "sample_rate", std::to_string (m->sample_rate) },
  };
}

std::map<std::string, std::string> default_fields ()
{
  TavHLSMedia *fresh = tav_hls_media_new ();
  std::map<std::string, std::string> fields = newer_fields (fresh);
  tav_hls_media_unref (fresh);
  return fields;
}

// The warnings logged under the entry point, in order.
std::vector<std::string> media_warnings (const std::string &log)
{
  return warnings_under (log, kParseMedia);
}

struct MediaAttributeCase {
  const char *label;
  std::string attributes;      // after TYPE, GROUP-ID, NAME and URI
  const char *type;
  std::map<std::string, std::string> fields;
  std::vector<std::string> warnings;
};

void PrintTo (const MediaAttributeCase &c, std::ostream *os) { *os << c.label; }

class NewerMediaAttributeTest : public testing::TestWithParam<MediaAttributeCase> {};

TEST_P (NewerMediaAttributeTest, ReadsEachAttributeWithItsType)
{
  const MediaAttributeCase &c = GetParam ();
  std::string line = std::string ("TYPE=") + c.type + ",GROUP-ID=\"g\",NAME=\"n\",URI=\"r.m3u8\"," +
      c.attributes;
  LogCapture capture;
  TavHLSMedia *media = tav_m3u8_parse_media (line.data (), kMasterBase);
  const std::string log = capture.text ();
  ASSERT_NE (media, nullptr) << log;
  std::map<std::string, std::string> expected = default_fields ();
  for (const auto &[name, value] : c.fields)
    expected[name] = value;
  EXPECT_EQ (newer_fields (media), expected);
  EXPECT_EQ (media_warnings (log), c.warnings) << log;
  tav_hls_media_unref (media);
}

INSTANTIATE_TEST_SUITE_P (Attributes, NewerMediaAttributeTest, testing::Values (
    MediaAttributeCase { "defaults", "LANGUAGE=\"en\"", "AUDIO", {}, {} },
    MediaAttributeCase { "every_newer_audio_attribute",
        "ASSOC-LANGUAGE=\"en-GB\",CHANNELS=\"16/3OA/IMMERSIVE\",SAMPLE-RATE=48000,BIT-DEPTH=24,"
        "STABLE-RENDITION-ID=\"aud-en\",CHARACTERISTICS=\"public.accessibility.describes-video\"",
        "AUDIO", { { "assoc_language", "en-GB" }, { "channels", "16/3OA/IMMERSIVE" },
          { "sample_rate", "48000" }, { "bit_depth", "24" }, { "stable_rendition_id", "aud-en" },
          { "characteristics", "public.accessibility.describes-video" } }, {} },
    MediaAttributeCase { "subtitle_characteristics_with_commas",
        "CHARACTERISTICS=\"public.accessibility.transcribes-spoken-dialog,public.easy-to-read\"",
        "SUBTITLES", { { "characteristics",
          "public.accessibility.transcribes-spoken-dialog,public.easy-to-read" } }, {} },
    // Other types than closed captions: letters, digits and points (v13).
    MediaAttributeCase { "instream_id_of_a_video_rendition", "INSTREAM-ID=\"lcevc.1\"", "VIDEO",
        { { "instream_id", "lcevc.1" } }, {} },
    MediaAttributeCase { "instream_id_with_another_character", "INSTREAM-ID=\"a b\"", "VIDEO", {},
        { "EXT-X-MEDIA: can't read INSTREAM-ID=a b, ignored" } },
    MediaAttributeCase { "unreadable_counts",
        "BIT-DEPTH=16.5,SAMPLE-RATE=-1,SAMPLE-RATE=99999999999999999999999", "AUDIO", {},
        { "EXT-X-MEDIA: can't read BIT-DEPTH=16.5, ignored",
          "EXT-X-MEDIA: can't read SAMPLE-RATE=-1, ignored",
          "EXT-X-MEDIA: can't read SAMPLE-RATE=99999999999999999999999, ignored" } },
    MediaAttributeCase { "empty_strings_unreadable",
        "CHANNELS=\"\",ASSOC-LANGUAGE=\"\",CHARACTERISTICS=\"\"", "AUDIO", {},
        { "EXT-X-MEDIA: can't read CHANNELS=, ignored",
          "EXT-X-MEDIA: can't read ASSOC-LANGUAGE=, ignored",
          "EXT-X-MEDIA: can't read CHARACTERISTICS=, ignored" } },
    MediaAttributeCase { "stable_rendition_id_characters",
        "STABLE-RENDITION-ID=\"aZ09+/=.-_\",STABLE-RENDITION-ID=\"a,b\"", "AUDIO",
        { { "stable_rendition_id", "aZ09+/=.-_" } },
        { "EXT-X-MEDIA: can't read STABLE-RENDITION-ID=a,b, ignored" } },
    MediaAttributeCase { "repeated_attribute_replaces", "CHANNELS=\"2\",CHANNELS=\"6\"", "AUDIO",
        { { "channels", "6" } }, {} }),
    [] (const testing::TestParamInfo<MediaAttributeCase> &info) { return std::string (info.param.label); });

// The baseline parser knows eight attributes and says so of every other
// one; reading the newer ones changes none of its lines.
TEST (NewerMediaAttributes, EachStaysAnUnhandledAttributeOfTheBaselineParser)
{
  std::string line = "TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"n\",ASSOC-LANGUAGE=\"de\",INSTREAM-ID=\"x.1\","
      "CHARACTERISTICS=\"c\",CHANNELS=\"2\",STABLE-RENDITION-ID=\"s\",BIT-DEPTH=16,"
      "SAMPLE-RATE=44100,URI=\"r.m3u8\"";
  LogCapture capture;
  TavHLSMedia *media = tav_m3u8_parse_media (line.data (), kMasterBase);
  const std::string log = capture.text ();
  ASSERT_NE (media, nullptr);
  for (const char *pair : { "ASSOC-LANGUAGE = de", "INSTREAM-ID = x.1", "CHARACTERISTICS = c",
           "CHANNELS = 2", "STABLE-RENDITION-ID = s", "BIT-DEPTH = 16", "SAMPLE-RATE = 44100" })
    EXPECT_TRUE (has_log (log, { "FIXME", std::string ("EXT-X-MEDIA: unhandled attribute: ") + pair,
        kParseMedia })) << pair << "\n" << log;
  EXPECT_STREQ (media->uri, "http://base.example.com/path/r.m3u8");
  tav_hls_media_unref (media);
}

/* ---- Closed-caption renditions ---------------------------------------------------- */

struct CaptionCase {
  const char *label;
  std::string line;            // after "#EXT-X-MEDIA:"
  bool kept;
  std::vector<std::string> warnings;   // those of the rendition parser
};

void PrintTo (const CaptionCase &c, std::ostream *os) { *os << c.label; }

class ClosedCaptionTest : public testing::TestWithParam<CaptionCase> {};

TEST_P (ClosedCaptionTest, KeptWithAnInstreamIdAndWithoutUri)
{
  const CaptionCase &c = GetParam ();
  LogCapture capture;
  MasterHandle master = parse_master (master_with ("#EXT-X-MEDIA:" + c.line + "\n"));
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr) << log;
  EXPECT_EQ (g_list_length (master->closed_captions), c.kept ? 1u : 0u) << log;
  EXPECT_EQ (media_warnings (log), c.warnings) << log;
  // The baseline rules for them stay: a rendition without URI is skipped.
  if (c.line.find ("URI=") == std::string::npos && c.line.find ("TYPE=CLOSED-CAPTIONS") == 0) {
    EXPECT_TRUE (has_log (log, { "DEBUG", "EXT-X-MEDIA without URI, describes embedded stream, skipping",
        kParseMedia })) << log;
  }
  if (!c.kept)
    return;
  const auto *cc = static_cast<const TavHLSMedia *> (master->closed_captions->data);
  EXPECT_EQ (cc->type, TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS);
  EXPECT_STREQ (cc->group_id, "cc");
  EXPECT_STREQ (cc->name, "English");
  EXPECT_EQ (cc->uri, nullptr);
  EXPECT_NE (cc->instream_id, nullptr);
  EXPECT_EQ (cc->ref_count, 1);
}

std::string caption (const std::string &instream_id)
{
  return "TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"English\",INSTREAM-ID=\"" + instream_id + "\"";
}

std::string unreadable_instream (const std::string &value)
{
  return "EXT-X-MEDIA: can't read INSTREAM-ID=" + value + ", ignored";
}

INSTANTIATE_TEST_SUITE_P (Lines, ClosedCaptionTest, testing::Values (
    CaptionCase { "line_21_channel", caption ("CC1"), true, {} },
    CaptionCase { "last_line_21_channel", caption ("CC4"), true, {} },
    CaptionCase { "first_service", caption ("SERVICE1"), true, {} },
    CaptionCase { "last_service", caption ("SERVICE63"), true, {} },
    CaptionCase { "no_fifth_channel", caption ("CC5"), false, { unreadable_instream ("CC5") } },
    CaptionCase { "no_service_0", caption ("SERVICE0"), false, { unreadable_instream ("SERVICE0") } },
    CaptionCase { "no_service_64", caption ("SERVICE64"), false, { unreadable_instream ("SERVICE64") } },
    CaptionCase { "no_leading_zero", caption ("SERVICE01"), false,
        { unreadable_instream ("SERVICE01") } },
    CaptionCase { "lower_case", caption ("cc1"), false, { unreadable_instream ("cc1") } },
    CaptionCase { "instream_id_before_type",
        "INSTREAM-ID=\"CC2\",GROUP-ID=\"cc\",NAME=\"English\",TYPE=CLOSED-CAPTIONS", true, {} },
    // Without INSTREAM-ID the line uses nothing newer: its baseline lines
    // are all it gets.
    CaptionCase { "without_instream_id", "TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"English\"",
        false, {} },
    CaptionCase { "without_name", "TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",INSTREAM-ID=\"CC1\"", false, {} },
    CaptionCase { "with_uri", caption ("CC1") + ",URI=\"cc.m3u8\"", false,
        { "closed captions EXT-X-MEDIA should not have URI specified" } },
    CaptionCase { "other_type", "TYPE=AUDIO,GROUP-ID=\"cc\",NAME=\"English\",INSTREAM-ID=\"CC1\"",
        false, {} }),
    [] (const testing::TestParamInfo<CaptionCase> &info) { return std::string (info.param.label); });

TEST (ClosedCaptions, TextOrderOneNamePerGroupAndNeverAttached)
{
  LogCapture capture;
  MasterHandle master = parse_master (
      "#EXTM3U\n"
      "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"English\",LANGUAGE=\"en\",INSTREAM-ID=\"CC1\"\n"
      "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"Spanish\",LANGUAGE=\"es\",INSTREAM-ID=\"SERVICE2\"\n"
      "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"English\",INSTREAM-ID=\"CC3\"\n"
      "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc2\",NAME=\"English\",INSTREAM-ID=\"CC3\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1,CLOSED-CAPTIONS=\"cc\"\nv.m3u8\n");
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  std::vector<std::string> kept;
  for (const TavHLSMedia *cc : records<TavHLSMedia> (master->closed_captions))
    kept.push_back (std::string (cc->group_id) + "/" + cc->name + "/" + cc->instream_id + "/" +
        str (cc->language));
  EXPECT_EQ (kept, (std::vector<std::string> { "cc/English/CC1/en", "cc/Spanish/SERVICE2/es",
      "cc2/English/CC3/(null)" }));
  EXPECT_TRUE (has_log (log, { "WARN",
      "EXT-X-MEDIA: closed captions 'English' already in group 'cc', skipped" })) << log;
  const auto *variant = static_cast<const TavHLSVariantStream *> (master->variants->data);
  EXPECT_STREQ (variant->closed_captions_group, "cc");
  EXPECT_EQ (variant->media_groups[TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS], nullptr);
  EXPECT_EQ (variant->media[TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS], nullptr);
  EXPECT_EQ (log.find ("Adding closed-captions group"), std::string::npos) << log;
}

// The public reader of one line hands back what the baseline rules
// accept, never a closed-caption rendition.
TEST (ClosedCaptions, TheOneLineReaderStillRefusesThem)
{
  std::string line = caption ("CC1");
  EXPECT_EQ (tav_m3u8_parse_media (line.data (), kMasterBase), nullptr);
}

}  // namespace
