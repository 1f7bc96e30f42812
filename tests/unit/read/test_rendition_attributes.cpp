// SPDX-License-Identifier: LGPL-2.1-or-later
// The newer attributes of EXT-X-MEDIA, the closed-caption renditions that
// the master playlist keeps although the baseline rules never accept them,
// and the renditions it keeps although they skip them for want of a URI.
#include "master-support.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tavhls::test;

namespace {

// Covers what the newer reading of EXT-X-MEDIA adds beside the baseline rules. A table checks the
// newer attributes on a single rendition, and the rest parses master playlists and looks at two
// lists on the master: closed captions, and renditions that lack only a URI. Nearly every test
// also checks that the baseline result is unchanged, through the log lines, the groups on the
// variants, or the null that the one-line reader returns. Warnings are filtered by the function
// they were logged under, so those of other functions do not count in the tables.
constexpr const char *kParseMedia = "tav_m3u8_parse_media";

// Turns the newer fields into text under their names, so that one map comparison covers them all
// and a failure shows which differ. A null string becomes "(null)", which keeps it apart from an
// empty one.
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

// Reads the defaults from a fresh object, so the tests need not repeat them. The map holds copies
// of the strings and stays valid after the object is released.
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
  // Goes into the line without quotes, as the tag wants its type.
  const char *type;
  // Only the fields that differ from the defaults; the test fills in the others.
  std::map<std::string, std::string> fields;
  // The complete list in the order of the attributes, with quoted values shown without their
  // quotes.
  std::vector<std::string> warnings;
};

void PrintTo (const MediaAttributeCase &c, std::ostream *os) { *os << c.label; }

class NewerMediaAttributeTest : public testing::TestWithParam<MediaAttributeCase> {};

TEST_P (NewerMediaAttributeTest, ReadsEachAttributeWithItsType)
{
  const MediaAttributeCase &c = GetParam ();
  // The fixed part ends in a comma, so a row must bring at least one attribute. The row "defaults"
  // uses LANGUAGE for this, which is not among the fields compared.
  std::string line = std::string ("TYPE=") + c.type + ",GROUP-ID=\"g\",NAME=\"n\",URI=\"r.m3u8\"," +
      c.attributes;
  LogCapture capture;
  TavHLSMedia *media = tav_m3u8_parse_media (line.data (), kMasterBase);
  const std::string log = capture.text ();
  ASSERT_NE (media, nullptr) << log;
  std::map<std::string, std::string> expected = default_fields ();
  // Lays the row's values over the defaults, so that a value stored in the wrong field fails
  // twice: once where it is missing and once where it turned up.
  for (const auto &[name, value] : c.fields)
    expected[name] = value;
  EXPECT_EQ (newer_fields (media), expected);
  EXPECT_EQ (media_warnings (log), c.warnings) << log;
  tav_hls_media_unref (media);
}

// An unreadable value leaves the field as it was: after "aZ09+/=.-_" the id "a,b" gives a warning
// and the first id stays, and two bad sample rates give two warnings and the default. A readable
// repeat replaces, so CHANNELS 2 and then 6 ends as 6. Commas inside quotes belong to the value,
// as the subtitle row shows. The digits of the last sample rate are too many for a 64-bit number,
// which must be refused and not wrapped.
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
  // The URI stands last on purpose: the check on it below shows that reading went on past all
  // seven newer attributes.
  std::string line = "TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"n\",ASSOC-LANGUAGE=\"de\",INSTREAM-ID=\"x.1\","
      "CHARACTERISTICS=\"c\",CHANNELS=\"2\",STABLE-RENDITION-ID=\"s\",BIT-DEPTH=16,"
      "SAMPLE-RATE=44100,URI=\"r.m3u8\"";
  LogCapture capture;
  TavHLSMedia *media = tav_m3u8_parse_media (line.data (), kMasterBase);
  const std::string log = capture.text ();
  ASSERT_NE (media, nullptr);
  // The pairs are written as the log prints them, with spaces around "=" and without the quotes.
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
  // Whether the master's list of closed captions gets the rendition; the master itself is expected
  // in both cases.
  bool kept;
  std::vector<std::string> warnings;   // those of the rendition parser
};

void PrintTo (const CaptionCase &c, std::ostream *os) { *os << c.label; }

class ClosedCaptionTest : public testing::TestWithParam<CaptionCase> {};

// Puts the line into a whole master playlist, because the list under test is on the master and the
// one-line reader returns null for such renditions.
TEST_P (ClosedCaptionTest, KeptWithAnInstreamIdAndWithoutUri)
{
  const CaptionCase &c = GetParam ();
  LogCapture capture;
  MasterHandle master = parse_master (master_with ("#EXT-X-MEDIA:" + c.line + "\n"));
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr) << log;
  // The playlist holds this single rendition line, so the list has one entry or none.
  EXPECT_EQ (g_list_length (master->closed_captions), c.kept ? 1u : 0u) << log;
  EXPECT_EQ (media_warnings (log), c.warnings) << log;
  // The baseline rules for them stay: a rendition without URI is skipped.
  if (c.line.find ("URI=") == std::string::npos && c.line.find ("TYPE=CLOSED-CAPTIONS") == 0) {
    // The condition wants the type at the start of the line and no URI, so
    // instream_id_before_type, with_uri and other_type go without this check.
    EXPECT_TRUE (has_log (log, { "DEBUG", "EXT-X-MEDIA without URI, describes embedded stream, skipping",
        kParseMedia })) << log;
  }
  if (!c.kept)
    return;
  const auto *cc = static_cast<const TavHLSMedia *> (master->closed_captions->data);
  EXPECT_EQ (cc->type, TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS);
  // Each kept row uses the group "cc" and the name "English", so the values can stand here and not
  // in the table.
  EXPECT_STREQ (cc->group_id, "cc");
  EXPECT_STREQ (cc->name, "English");
  EXPECT_EQ (cc->uri, nullptr);
  EXPECT_NE (cc->instream_id, nullptr);
  // The master's list is the only holder; a variant that had attached the rendition would raise
  // the count.
  EXPECT_EQ (cc->ref_count, 1);
}

// Starts with TYPE=CLOSED-CAPTIONS, which the test above looks for at the very start of the line.
// A row may append more attributes, as with_uri does.
std::string caption (const std::string &instream_id)
{
  return "TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"English\",INSTREAM-ID=\"" + instream_id + "\"";
}

std::string unreadable_instream (const std::string &value)
{
  return "EXT-X-MEDIA: can't read INSTREAM-ID=" + value + ", ignored";
}

// Readable ids are CC1 to CC4 and SERVICE1 to SERVICE63, in capitals and without leading zeros;
// the rows stand on both sides of these limits. An unreadable id gives a warning and then counts
// as missing, so the rendition is not kept. without_name has a readable id and is dropped without
// a warning. In other_type the id "CC1" is readable too, but the list takes closed captions only.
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
  // The third line repeats the name English in the group cc and is dropped although its
  // INSTREAM-ID is new. The fourth uses the same name and id in cc2 and stays, so the name counts
  // only within its group.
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
  // Joins group, name, id and language into one text a rendition, so a single comparison checks
  // order and content. Only the language goes through str, because a line without LANGUAGE leaves
  // it null.
  for (const TavHLSMedia *cc : records<TavHLSMedia> (master->closed_captions))
    kept.push_back (std::string (cc->group_id) + "/" + cc->name + "/" + cc->instream_id + "/" +
        str (cc->language));
  EXPECT_EQ (kept, (std::vector<std::string> { "cc/English/CC1/en", "cc/Spanish/SERVICE2/es",
      "cc2/English/CC3/(null)" }));
  EXPECT_TRUE (has_log (log, { "WARN",
      "EXT-X-MEDIA: closed captions 'English' already in group 'cc', skipped" })) << log;
  const auto *variant = static_cast<const TavHLSVariantStream *> (master->variants->data);
  // The variant does remember the name of its caption group, but in a field of its own. The arrays
  // for groups with attached renditions stay empty for this type.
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
  // The id in this line is a readable one, so the null comes from the type and the missing URI and
  // not from a bad attribute.
  EXPECT_EQ (tav_m3u8_parse_media (line.data (), kMasterBase), nullptr);
}

/* ---- Renditions without URI --------------------------------------------------------- */

constexpr const char *kSkippedWithoutUri = "EXT-X-MEDIA without URI, describes embedded stream, skipping";

// What the list holds, one text a rendition.
std::vector<std::string> without_uri (const TavHLSMasterPlaylist *master)
{
  std::vector<std::string> kept;
  // Group and name go through str, so a rendition that was kept without one of them would show as
  // "(null)" in the comparison instead of crashing the test.
  for (const TavHLSMedia *m : records<TavHLSMedia> (master->renditions_without_uri))
    kept.push_back (std::string (tav_hls_media_type_get_name (m->type)) + "/" + str (m->group_id) +
        "/" + str (m->name));
  return kept;
}

// The log lines that name a text (not the lines of a text the log quotes,
// which carry no time stamp).
std::vector<std::string> lines_naming (const std::string &log, const std::string &text)
{
  std::vector<std::string> out;
  std::istringstream in (log);
  // A log entry starts with the digits of its time stamp. The parser may also log the text it was
  // given, whose lines start with other characters such as "#", and these must not be counted.
  for (std::string line; std::getline (in, line);)
    if (!line.empty () && g_ascii_isdigit (line[0]) && line.find (text) != std::string::npos)
      out.push_back (line);
  return out;
}

struct WithoutUriCase {
  const char *label;
  std::string line;            // after "#EXT-X-MEDIA:"
  // Written as type/group/name in the form that without_uri returns; empty when the line must be
  // dropped. The type name for SUBTITLES is "subtitle".
  std::vector<std::string> kept;
  std::vector<std::string> warnings;   // those of the rendition parser
};

void PrintTo (const WithoutUriCase &c, std::ostream *os) { *os << c.label; }

class WithoutUriTest : public testing::TestWithParam<WithoutUriCase> {};

// Compares the list on the master, the warnings of the rendition parser and the places where
// nothing may appear, so a rendition that was kept must not turn up on a variant as well.
TEST_P (WithoutUriTest, KeptOnlyWhenTheUriIsAllItLacks)
{
  const WithoutUriCase &c = GetParam ();
  LogCapture capture;
  MasterHandle master = parse_master (master_with ("#EXT-X-MEDIA:" + c.line + "\n"));
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr) << log;
  EXPECT_EQ (without_uri (master.get ()), c.kept) << log;
  EXPECT_EQ (media_warnings (log), c.warnings) << log;
  // The lists of the other kinds, the groups and the variants stay as the
  // baseline rules make them.
  EXPECT_EQ (master->closed_captions, nullptr);
  const auto *variant = static_cast<const TavHLSVariantStream *> (master->variants->data);
  for (gint type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type)
    EXPECT_EQ (variant->media[type], nullptr) << type;
  // The message for a rendition joining a group must be absent, since each line in the table lacks
  // a URI or is refused earlier.
  EXPECT_EQ (log.find ("Added media"), std::string::npos) << log;
}

// The URI is judged before name and group, so without_name and without_group are skipped quietly,
// while a missing or lower-case type warns. In the last row reading stops at BROKEN: the name
// behind it is never seen, so the rendition lacks more than its URI. That stop is logged under
// another function, which is why the row lists no warning.
INSTANTIATE_TEST_SUITE_P (Lines, WithoutUriTest, testing::Values (
    WithoutUriCase { "audio", "TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",DEFAULT=YES",
        { "audio/aac/English" }, {} },
    WithoutUriCase { "video", "TYPE=VIDEO,GROUP-ID=\"200kbs\",NAME=\"Angle1\",AUTOSELECT=YES",
        { "video/200kbs/Angle1" }, {} },
    WithoutUriCase { "subtitles", "TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",LANGUAGE=\"en\"",
        { "subtitle/subs/English" }, {} },
    WithoutUriCase { "attributes_in_any_order", "NAME=\"English\",GROUP-ID=\"aac\",TYPE=AUDIO",
        { "audio/aac/English" }, {} },
    // Dropped for another reason than the URI: they stay dropped.
    WithoutUriCase { "without_name", "TYPE=AUDIO,GROUP-ID=\"aac\",DEFAULT=YES", {}, {} },
    WithoutUriCase { "without_group", "TYPE=AUDIO,NAME=\"English\",DEFAULT=YES", {}, {} },
    WithoutUriCase { "without_type", "GROUP-ID=\"aac\",NAME=\"English\"", {},
        { "EXT-X-MEDIA description is missing required attributes" } },
    WithoutUriCase { "type_in_lower_case", "TYPE=audio,GROUP-ID=\"aac\",NAME=\"English\"", {},
        { "EXT-X-MEDIA description is missing required attributes" } },
    // Closed captions have a list of their own, which wants an INSTREAM-ID.
    WithoutUriCase { "closed_captions_without_instream_id",
        "TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"English\"", {}, {} },
    // An attribute without "=" ends the list: what came before it decides.
    WithoutUriCase { "name_after_the_end_of_the_list",
        "TYPE=AUDIO,GROUP-ID=\"aac\",BROKEN,NAME=\"English\"", {}, {} }),
    [] (const testing::TestParamInfo<WithoutUriCase> &info) { return std::string (info.param.label); });

// The shape of the field example: the group's default audio is carried in
// the variants' own streams and has no URI; its second rendition has one.
const std::string kBipBop =
    "#EXTM3U\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"bipbop_audio\",LANGUAGE=\"eng\",NAME=\"BipBop Audio 1\","
    "AUTOSELECT=YES,DEFAULT=YES\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"bipbop_audio\",LANGUAGE=\"eng\",NAME=\"BipBop Audio 2\","
    "AUTOSELECT=NO,DEFAULT=NO,URI=\"alternate_audio_aac_sinewave/prog_index.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=263851,CODECS=\"mp4a.40.2, avc1.4d400d\",RESOLUTION=416x234,"
    "AUDIO=\"bipbop_audio\"\n"
    "gear1/prog_index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=577610,CODECS=\"mp4a.40.2, avc1.4d401e\",RESOLUTION=640x360,"
    "AUDIO=\"bipbop_audio\"\n"
    "gear2/prog_index.m3u8\n";

// Follows one text through both results: the rendition without a URI must reach the master's list
// with all it states, and the one with a URI must reach the variants as if the other were not
// there.
TEST (RenditionsWithoutUri, TheGroupsDefaultAudioIsKeptBesideTheGroup)
{
  LogCapture capture;
  MasterHandle master = parse_master (kBipBop);
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr) << log;

  ASSERT_EQ (g_list_length (master->renditions_without_uri), 1u);
  const auto *kept = static_cast<const TavHLSMedia *> (master->renditions_without_uri->data);
  EXPECT_EQ (kept->type, TAV_HLS_MEDIA_TYPE_AUDIO);
  EXPECT_STREQ (kept->group_id, "bipbop_audio");
  EXPECT_STREQ (kept->name, "BipBop Audio 1");
  EXPECT_STREQ (kept->language, "eng");
  EXPECT_EQ (kept->uri, nullptr);
  EXPECT_TRUE (kept->is_default);
  EXPECT_TRUE (kept->autoselect);
  EXPECT_FALSE (kept->forced);
  // The line has none of the newer attributes, so these fields must equal those of a fresh object.
  EXPECT_EQ (newer_fields (kept), default_fields ());
  ASSERT_NE (kept->playlist, nullptr);
  EXPECT_EQ (kept->playlist->uri, nullptr);
  // Held by the master's list alone, unlike the second rendition, which the two variants share.
  EXPECT_EQ (kept->ref_count, 1);

  // The group and the variants are what the baseline rules make of the text.
  ASSERT_EQ (g_list_length (master->variants), 2u);
  // Remembers the rendition seen on the previous variant, so that the loop can tell a shared
  // object from two equal copies.
  const TavHLSMedia *second = nullptr;
  for (const TavHLSVariantStream *v : records<TavHLSVariantStream> (master->variants)) {
    EXPECT_STREQ (v->media_groups[TAV_HLS_MEDIA_TYPE_AUDIO], "bipbop_audio");
    const auto audio = records<TavHLSMedia> (v->media[TAV_HLS_MEDIA_TYPE_AUDIO]);
    ASSERT_EQ (audio.size (), 1u);
    EXPECT_STREQ (audio[0]->name, "BipBop Audio 2");
    EXPECT_STREQ (audio[0]->uri, "http://base.example.com/path/alternate_audio_aac_sinewave/prog_index.m3u8");
    EXPECT_TRUE (second == nullptr || second == audio[0]);
    second = audio[0];
    // Starts behind audio, which has just been checked, and makes sure that no other type got a
    // rendition.
    for (gint type = TAV_HLS_MEDIA_TYPE_VIDEO; type < TAV_HLS_N_MEDIA_TYPES; ++type)
      EXPECT_EQ (v->media[type], nullptr);
  }
  // One reference for each of the two variants, and none held anywhere else.
  EXPECT_EQ (second->ref_count, 2);
  EXPECT_EQ (master->closed_captions, nullptr);

  // Its log lines are the baseline's: the line read, and its skipping.
  EXPECT_TRUE (warnings (log).empty ()) << log;
  EXPECT_TRUE (has_log (log, { "DEBUG", kSkippedWithoutUri, kParseMedia })) << log;
  // The skipping message does not contain the rendition's name, so the name must occur in one
  // entry only, the one that quotes the attributes read. A second one would mean that keeping the
  // rendition had added to the baseline log.
  const std::vector<std::string> named = lines_naming (log, "BipBop Audio 1");
  ASSERT_EQ (named.size (), 1u) << log;
  EXPECT_NE (named[0].find (":tav_m3u8_parse_media: parsing TYPE=AUDIO"), std::string::npos) << log;
  EXPECT_TRUE (has_log (log, { "INFO", "Added media BipBop Audio 2 to group bipbop_audio" })) << log;
}

// A group of renditions without URI alone: the variants name it, and the
// baseline rules attach nothing; the master keeps all of them in text order.
TEST (RenditionsWithoutUri, AGroupOfOnlySuchRenditions)
{
  LogCapture capture;
  MasterHandle master = parse_master (
      "#EXTM3U\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,"
      "AUTOSELECT=YES,CHANNELS=\"2\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Deutsch\",LANGUAGE=\"de\",FORCED=YES\n"
      "#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"cam\",NAME=\"Angle1\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aac\",VIDEO=\"cam\"\nv.m3u8\n");
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr) << log;
  // One list holds the renditions of all types and groups, in the order of the text and not sorted
  // by group.
  EXPECT_EQ (without_uri (master.get ()),
      (std::vector<std::string> { "audio/aac/English", "audio/aac/Deutsch", "video/cam/Angle1" }));
  const auto kept = records<TavHLSMedia> (master->renditions_without_uri);
  ASSERT_EQ (kept.size (), 3u);
  // A rendition that is kept gets its newer attributes too, not just its names.
  EXPECT_STREQ (kept[0]->channels, "2");
  // The first rendition has DEFAULT and AUTOSELECT and the second only FORCED, so flags that were
  // mixed up or carried over from one line to the next would show.
  EXPECT_TRUE (kept[0]->is_default && kept[0]->autoselect && !kept[0]->forced);
  EXPECT_TRUE (!kept[1]->is_default && !kept[1]->autoselect && kept[1]->forced);
  const auto *variant = static_cast<const TavHLSVariantStream *> (master->variants->data);
  // The group names are read from the variant's own attributes and stay, although there is nothing
  // to attach for either of them.
  EXPECT_STREQ (variant->media_groups[TAV_HLS_MEDIA_TYPE_AUDIO], "aac");
  EXPECT_STREQ (variant->media_groups[TAV_HLS_MEDIA_TYPE_VIDEO], "cam");
  EXPECT_EQ (variant->media[TAV_HLS_MEDIA_TYPE_AUDIO], nullptr);
  EXPECT_EQ (variant->media[TAV_HLS_MEDIA_TYPE_VIDEO], nullptr);
  EXPECT_TRUE (warnings (log).empty ()) << log;
  EXPECT_EQ (log.find ("Adding audio group"), std::string::npos) << log;
}

// A name is unique within its group: a second rendition of the name is
// dropped, and so is one whose group has a rendition of that name with a
// URI, whichever line comes first; another group or type is another name.
TEST (RenditionsWithoutUri, OneNamePerGroup)
{
  const std::string with_uri =
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Taken\",URI=\"taken.m3u8\"\n";
  // Of the five lines three are kept. The German "English" repeats the first line's name in its
  // group, and "Taken" has a rendition with a URI. The same name in "ac3", or with type SUBTITLES
  // in "aac", is not a repeat.
  const std::string lines =
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"de\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Taken\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"ac3\",NAME=\"English\"\n"
      "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"aac\",NAME=\"English\"\n";
  // Runs both orders, because a rendition with a URI can come after the one without, when the
  // latter has already been read and still has to give way.
  for (const bool uri_first : { true, false }) {
    LogCapture capture;
    MasterHandle master = parse_master (
        "#EXTM3U\n" + (uri_first ? with_uri + lines : lines + with_uri) +
        "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aac\"\nv.m3u8\n");
    const std::string log = capture.text ();
    ASSERT_NE (master, nullptr) << log;
    EXPECT_EQ (without_uri (master.get ()), (std::vector<std::string> { "audio/aac/English",
        "audio/ac3/English", "subtitle/aac/English" })) << uri_first;
    ASSERT_NE (master->renditions_without_uri, nullptr);
    // The language shows which of the two English lines stayed: "en" is the first, "de" the
    // second.
    EXPECT_STREQ (static_cast<const TavHLSMedia *> (master->renditions_without_uri->data)->language, "en");
    // At the level of the baseline's skipping: the warnings stay its own.
    EXPECT_TRUE (warnings (log).empty ()) << log;
    EXPECT_TRUE (has_log (log, { "DEBUG",
        "EXT-X-MEDIA: rendition 'English' without URI already in group 'aac', skipped" })) << log;
    EXPECT_TRUE (has_log (log, { "DEBUG",
        "EXT-X-MEDIA: rendition 'Taken' without URI already in group 'aac', skipped" })) << log;
    const auto *variant = static_cast<const TavHLSVariantStream *> (master->variants->data);
    // The rendition with the URI is attached in both orders, so the one without never blocks its
    // name.
    const auto audio = records<TavHLSMedia> (variant->media[TAV_HLS_MEDIA_TYPE_AUDIO]);
    ASSERT_EQ (audio.size (), 1u);
    EXPECT_STREQ (audio[0]->name, "Taken");
  }
}

// They get the master's variables as every other playlist of it does, and
// their attributes expand the references.
TEST (RenditionsWithoutUri, TakeTheMastersVariables)
{
  // The definition stands before the line that uses it. With lang set to "en", the name
  // "{$lang}-main" must become "en-main".
  MasterHandle master = parse_master (
      "#EXTM3U\n#EXT-X-DEFINE:NAME=\"lang\",VALUE=\"en\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"{$lang}-main\",LANGUAGE=\"{$lang}\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aac\"\nv.m3u8\n");
  ASSERT_NE (master, nullptr);
  ASSERT_EQ (g_list_length (master->renditions_without_uri), 1u);
  const auto *kept = static_cast<const TavHLSMedia *> (master->renditions_without_uri->data);
  EXPECT_STREQ (kept->name, "en-main");
  EXPECT_STREQ (kept->language, "en");
  // The records come back as pointers, so equality means that the rendition's playlist lists the
  // very same variables as the master, in the same order, and not copies of them.
  EXPECT_EQ (records<TavHLSAttribute> (kept->playlist->master_variables),
      records<TavHLSAttribute> (master->variables));
}

// The public reader of one line still hands back only what the baseline
// rules accept.
TEST (RenditionsWithoutUri, TheOneLineReaderStillSkipsThem)
{
  // The same kind of line is kept when it stands in a master playlist, so the null here is the
  // rule of this reader and no fault of the attributes.
  std::string line = "TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",DEFAULT=YES";
  EXPECT_EQ (tav_m3u8_parse_media (line.data (), kMasterBase), nullptr);
}

}  // namespace
