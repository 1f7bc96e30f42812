// SPDX-License-Identifier: LGPL-2.1-or-later
// The master playlist's own tags of the newer protocol: session data,
// session keys, content steering, EXT-X-START, EXT-X-INDEPENDENT-SEGMENTS
// and the tags no table knows.
#include "master-support.h"

#include <string>
#include <vector>

using namespace tavhls::test;

namespace {

// The warnings logged under the entry point, in order.
std::vector<std::string> master_warnings (const std::string &log)
{
  return warnings_under (log, kMasterFunc);
}

// What a group of tags left in the master, one text per record.
using Describe = std::vector<std::string> (*) (const TavHLSMasterPlaylist *);

// One row of a table test. The lines are pasted into a small master playlist, and the two lists
// are compared whole, so an extra record, a missing warning or a changed order fails the row. An
// empty model says that nothing was kept, and empty warnings say that the parse logged none.
struct TagCase {
  const char *label;
  // Each tag here must end with its own newline, because check joins the pieces without a
  // separator. Without it the last tag would run into the #EXT-X-STREAM-INF line that follows.
  std::string lines;           // before the one variant of the text
  std::vector<std::string> model;
  std::vector<std::string> warnings;
};

// GoogleTest finds this overload through the argument's namespace and prints the label when a row
// fails. Without it the report would show the raw bytes of the struct.
void PrintTo (const TagCase &c, std::ostream *os) { *os << c.label; }

// The returned text becomes the last part of the test's name. GoogleTest accepts just letters,
// digits and underscores there and wants each name once per suite, so a new label must keep to
// that.
std::string tag_case_name (const testing::TestParamInfo<TagCase> &info)
{
  return info.param.label;
}

// Shared base of the table tests. The tag groups below derive an empty class of their own from it,
// since INSTANTIATE_TEST_SUITE_P ties a table to a fixture name, and one shared fixture would run
// each table against the describe function of every group.
class TagTest : public testing::TestWithParam<TagCase> {
 protected:
  // Builds the text, parses it and compares what describe finds with the row. variant_attributes
  // goes directly behind BANDWIDTH=1, so it must begin with a comma: ",PATHWAY-ID=\"CDN-A\"" gives
  // BANDWIDTH=1,PATHWAY-ID="CDN-A". It is empty for groups that don't look at the variant.
  void check (Describe describe, const char *variant_attributes = "")
  {
    const TagCase &c = GetParam ();
    const std::string text = "#EXTM3U\n" + c.lines + "#EXT-X-STREAM-INF:BANDWIDTH=1" +
        variant_attributes + "\nv.m3u8\n";
    // The capture has to exist before the parse, or the warnings the row expects would be logged
    // before anything collects them.
    LogCapture capture (TAV_LEVEL_WARNING);
    MasterHandle master = parse_master (text);
    const std::string log = capture.text ();
    // A fatal check, because the describe functions read through the pointer. It leaves just this
    // helper, which is enough while the test bodies do nothing after calling it.
    ASSERT_NE (master, nullptr) << log;
    EXPECT_EQ (describe (master.get ()), c.model);
    EXPECT_EQ (master_warnings (log), c.warnings) << log;
  }
};

/* ---- EXT-X-SESSION-DATA ------------------------------------------------------------ */

std::vector<std::string> describe_session_data (const TavHLSMasterPlaylist *master)
{
  std::vector<std::string> out;
  // A field that was not set is written as (null), so a row can tell it from an empty string. The
  // order of the list is kept, which lets the rows check text order too.
  for (const TavHLSSessionData *d : records<TavHLSSessionData> (master->session_data))
    out.push_back (str (d->data_id) + " lang=" + str (d->language) + " value=" + str (d->value) +
        " uri=" + str (d->uri) + " format=" + str (d->format));
  return out;
}

class SessionDataTest : public TagTest {};

TEST_P (SessionDataTest, KeepsEachValidLineInTextOrder)
{
  check (describe_session_data);
}

INSTANTIATE_TEST_SUITE_P (Lines, SessionDataTest, testing::Values (
    TagCase { "value_and_language",
        "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.title\",VALUE=\"Evening Match\",LANGUAGE=\"en\"\n",
        { "com.example.title lang=en value=Evening Match uri=(null) format=(null)" }, {} },
    TagCase { "uri_resolved_json_by_default",
        "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.chapters\",URI=\"meta/chapters.json\"\n",
        { "com.example.chapters lang=(null) value=(null) "
          "uri=http://base.example.com/path/meta/chapters.json format=JSON" }, {} },
    TagCase { "raw_format",
        "#EXT-X-SESSION-DATA:DATA-ID=\"p\",URI=\"https://cdn.example.com/p.jpg\",FORMAT=RAW\n",
        { "p lang=(null) value=(null) uri=https://cdn.example.com/p.jpg format=RAW" }, {} },
    TagCase { "data_uri_kept_as_written",
        "#EXT-X-SESSION-DATA:DATA-ID=\"d\",URI=\"data:application/json,{}\"\n",
        { "d lang=(null) value=(null) uri=data:application/json,{} format=JSON" }, {} },
    TagCase { "unknown_format_kept",
        "#EXT-X-SESSION-DATA:DATA-ID=\"x\",URI=\"x.xml\",FORMAT=XML\n",
        { "x lang=(null) value=(null) uri=http://base.example.com/path/x.xml format=XML" },
        { "EXT-X-SESSION-DATA: unknown FORMAT=XML, kept as written" } },
    // FORMAT tells how to read a URI's resource, and means nothing beside VALUE.
    TagCase { "format_without_uri_ignored",
        "#EXT-X-SESSION-DATA:DATA-ID=\"v\",VALUE=\"1\",FORMAT=RAW\n",
        { "v lang=(null) value=1 uri=(null) format=(null)" }, {} },
    TagCase { "no_data_id", "#EXT-X-SESSION-DATA:VALUE=\"1\"\n", {},
        { "EXT-X-SESSION-DATA: no DATA-ID, line skipped" } },
    TagCase { "empty_data_id", "#EXT-X-SESSION-DATA:DATA-ID=\"\",VALUE=\"1\"\n", {},
        { "EXT-X-SESSION-DATA: can't read DATA-ID=, ignored",
          "EXT-X-SESSION-DATA: no DATA-ID, line skipped" } },
    TagCase { "value_and_uri", "#EXT-X-SESSION-DATA:DATA-ID=\"a\",VALUE=\"1\",URI=\"a.json\"\n", {},
        { "EXT-X-SESSION-DATA: not exactly one of VALUE and URI, line skipped" } },
    TagCase { "neither_value_nor_uri", "#EXT-X-SESSION-DATA:DATA-ID=\"a\",LANGUAGE=\"en\"\n", {},
        { "EXT-X-SESSION-DATA: not exactly one of VALUE and URI, line skipped" } },
    TagCase { "empty_value", "#EXT-X-SESSION-DATA:DATA-ID=\"a\",VALUE=\"\"\n", {},
        { "EXT-X-SESSION-DATA: can't read VALUE=, ignored",
          "EXT-X-SESSION-DATA: not exactly one of VALUE and URI, line skipped" } },
    TagCase { "empty_uri", "#EXT-X-SESSION-DATA:DATA-ID=\"a\",URI=\"\"\n", {},
        { "EXT-X-SESSION-DATA: can't read URI=, ignored",
          "EXT-X-SESSION-DATA: not exactly one of VALUE and URI, line skipped" } },
    // Several lines may share a DATA-ID, but not with the same LANGUAGE.
    TagCase { "one_line_per_id_and_language",
        "#EXT-X-SESSION-DATA:DATA-ID=\"t\",VALUE=\"Match\",LANGUAGE=\"en\"\n"
        "#EXT-X-SESSION-DATA:DATA-ID=\"t\",VALUE=\"Partido\",LANGUAGE=\"es\"\n"
        "#EXT-X-SESSION-DATA:DATA-ID=\"t\",VALUE=\"Again\",LANGUAGE=\"en\"\n"
        "#EXT-X-SESSION-DATA:DATA-ID=\"t\",VALUE=\"Plain\"\n"
        "#EXT-X-SESSION-DATA:DATA-ID=\"t\",VALUE=\"Plain again\"\n",
        { "t lang=en value=Match uri=(null) format=(null)",
          "t lang=es value=Partido uri=(null) format=(null)",
          "t lang=(null) value=Plain uri=(null) format=(null)" },
        { "EXT-X-SESSION-DATA: the DATA-ID and LANGUAGE of an earlier one, line skipped",
          "EXT-X-SESSION-DATA: the DATA-ID and LANGUAGE of an earlier one, line skipped" } }),
    tag_case_name);

// Stands outside the table because check parses with the default base, and this case needs none.
// The variant's URI is absolute so that it still resolves and the one line lost is the session
// data.
TEST (SessionData, UriThatDoesNotResolveSkipsTheLine)
{
  LogCapture capture (TAV_LEVEL_WARNING);
  // Without a base only absolute URIs resolve.
  MasterHandle master = parse_master (
      "#EXTM3U\n#EXT-X-SESSION-DATA:DATA-ID=\"a\",URI=\"a.json\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://x.example.com/v.m3u8\n", nullptr);
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (master->session_data, nullptr);
  EXPECT_EQ (master_warnings (log),
      std::vector<std::string> { "EXT-X-SESSION-DATA: a URI that does not resolve, line skipped" })
      << log;
}

/* ---- EXT-X-SESSION-KEY ------------------------------------------------------------- */

std::string hex (const guint8 *bytes, std::size_t size)
{
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    // Two digits and the terminating zero that g_snprintf writes.
    gchar digits[3];
    // The padding keeps leading zeros, so 16 bytes give 32 digits and the byte 0x01 reads 01, not
    // 1.
    g_snprintf (digits, sizeof digits, "%02x", bytes[i]);
    out += digits;
  }
  return out;
}

// Writes the method as its number and as its name. The number pins the values of the enumeration,
// and the name shows what the text said, which matters for a method the parser doesn't know:
// AES-256-GCM gives 4 with its own name kept. The bytes of the IV are printed when has_iv is set,
// otherwise the word none.
std::vector<std::string> describe_session_keys (const TavHLSMasterPlaylist *master)
{
  std::vector<std::string> out;
  for (const TavM3U8Key *k : records<TavM3U8Key> (master->session_keys))
    out.push_back (std::to_string (k->method) + " " + str (k->method_name) + " " + str (k->uri) +
        " " + str (k->keyformat) + " " + str (k->keyformat_versions) + " iv=" +
        (k->has_iv ? hex (k->iv, sizeof k->iv) : "none"));
  return out;
}

class SessionKeyTest : public TagTest {};

TEST_P (SessionKeyTest, KeepsEachKeyOnce)
{
  check (describe_session_keys);
}

// A missing KEYFORMAT reads identity and missing versions read 1. An IV is a number, so a short
// one is aligned to the right: 0x1F fills the last of 16 bytes and leaves 30 zero digits before
// 1f. The IV that is too long has 34 digits, 17 bytes or 136 bits, and costs the key its IV but
// not its place. A repeat is judged with KEYFORMAT included: of the formats a, b, a on one URI the
// first two stay.
INSTANTIATE_TEST_SUITE_P (Lines, SessionKeyTest, testing::Values (
    TagCase { "defaults_of_the_identity_format",
        "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"keys/k1.bin\"\n",
        { "1 AES-128 http://base.example.com/path/keys/k1.bin identity 1 iv=none" }, {} },
    TagCase { "drm_key_kept_opaque",
        "#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES,URI=\"skd://keys.example.com/ev42/k1\","
        "KEYFORMAT=\"com.apple.streamingkeydelivery\",KEYFORMATVERSIONS=\"1/2\"\n",
        { "2 SAMPLE-AES skd://keys.example.com/ev42/k1 com.apple.streamingkeydelivery 1/2 iv=none" }, {} },
    TagCase { "short_iv_is_the_same_number",
        "#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES,URI=\"k\",IV=0x1F\n",
        { "2 SAMPLE-AES http://base.example.com/path/k identity 1 "
          "iv=0000000000000000000000000000001f" }, {} },
    TagCase { "ctr_and_unknown_methods",
        "#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES-CTR,URI=\"data:text/plain;base64,AAAA\","
        "KEYFORMAT=\"urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed\"\n"
        "#EXT-X-SESSION-KEY:METHOD=AES-256-GCM,URI=\"k256\"\n",
        { "3 SAMPLE-AES-CTR data:text/plain;base64,AAAA urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed "
          "1 iv=none",
          "4 AES-256-GCM http://base.example.com/path/k256 identity 1 iv=none" }, {} },
    TagCase { "method_none_is_no_session_key", "#EXT-X-SESSION-KEY:METHOD=NONE\n", {},
        { "EXT-X-SESSION-KEY: METHOD=NONE, line skipped" } },
    TagCase { "no_uri", "#EXT-X-SESSION-KEY:METHOD=AES-128\n", {},
        { "EXT-X-SESSION-KEY: no URI, line skipped" } },
    TagCase { "no_method", "#EXT-X-SESSION-KEY:URI=\"k\"\n", {},
        { "EXT-X-SESSION-KEY: no METHOD, line skipped" } },
    // An IV the line should not have given: the key is kept without it.
    TagCase { "iv_with_ctr", "#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES-CTR,URI=\"k\",IV=0x01\n",
        { "3 SAMPLE-AES-CTR http://base.example.com/path/k identity 1 iv=none" },
        { "EXT-X-SESSION-KEY: an IV for a method that carries its own, IV ignored" } },
    TagCase { "iv_above_128_bits",
        "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"k\",KEYFORMAT=\"com.example.drm1\","
        "KEYFORMATVERSIONS=\"1/2\",IV=0x0102030405060708090A0B0C0D0E0F1011\n",
        { "1 AES-128 http://base.example.com/path/k com.example.drm1 1/2 iv=none" },
        { "EXT-X-SESSION-KEY: an IV longer than 128 bits, IV ignored" } },
    TagCase { "unknown_required_attribute", "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"k\",REQ-X=1\n",
        {}, { "EXT-X-SESSION-KEY: an unknown REQ- attribute, line skipped" } },
    // Identical keys are one key; another KEYFORMAT of the same URI is another.
    TagCase { "identical_repeat_skipped",
        "#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\",KEYFORMAT=\"a\"\n"
        "#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\",KEYFORMAT=\"b\"\n"
        "#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\",KEYFORMAT=\"a\"\n",
        { "2 SAMPLE-AES skd://k a 1 iv=none", "2 SAMPLE-AES skd://k b 1 iv=none" },
        { "EXT-X-SESSION-KEY: the same key as an earlier one, line skipped" } }),
    tag_case_name);

/* ---- EXT-X-CONTENT-STEERING -------------------------------------------------------- */

std::vector<std::string> describe_steering (const TavHLSMasterPlaylist *master)
{
  // The list is empty when neither field is set. A pathway left behind by a skipped line would
  // still show: for the row without a SERVER-URI it would give "(null) pathway=CDN-A" where
  // nothing is expected.
  if (master->steering_uri == nullptr && master->steering_pathway_id == nullptr)
    return {};
  return { str (master->steering_uri) + " pathway=" + str (master->steering_pathway_id) };
}

class SteeringTest : public TagTest {};

TEST_P (SteeringTest, KeepsTheFirstValidTag)
{
  // The variant takes the pathway CDN-A, so rows that name CDN-A stay silent and the one that
  // names CDN-Z gets the warning about a pathway without variants.
  check (describe_steering, ",PATHWAY-ID=\"CDN-A\"");
}

// A URI with a leading slash replaces the whole path of the base, so /steering loses /path while
// s.json stays below it. A pathway that no variant takes is warned about but kept. In the last row
// the pathway X of the skipped line draws no warning of that kind, and the second tag is accepted
// because a skipped one doesn't use up the single place.
INSTANTIATE_TEST_SUITE_P (Lines, SteeringTest, testing::Values (
    TagCase { "server_uri_resolved",
        "#EXT-X-CONTENT-STEERING:SERVER-URI=\"/steering?video=00012\",PATHWAY-ID=\"CDN-A\"\n",
        { "http://base.example.com/steering?video=00012 pathway=CDN-A" }, {} },
    TagCase { "without_pathway", "#EXT-X-CONTENT-STEERING:SERVER-URI=\"https://s.example.com/m\"\n",
        { "https://s.example.com/m pathway=(null)" }, {} },
    TagCase { "manifest_inline", "#EXT-X-CONTENT-STEERING:SERVER-URI=\"data:application/json;base64,e30=\"\n",
        { "data:application/json;base64,e30= pathway=(null)" }, {} },
    TagCase { "pathway_no_variant_takes",
        "#EXT-X-CONTENT-STEERING:SERVER-URI=\"s.json\",PATHWAY-ID=\"CDN-Z\"\n",
        { "http://base.example.com/path/s.json pathway=CDN-Z" },
        { "EXT-X-CONTENT-STEERING: no variant has PATHWAY-ID=CDN-Z" } },
    TagCase { "no_server_uri", "#EXT-X-CONTENT-STEERING:PATHWAY-ID=\"CDN-A\"\n", {},
        { "EXT-X-CONTENT-STEERING: no SERVER-URI, line skipped" } },
    TagCase { "empty_pathway", "#EXT-X-CONTENT-STEERING:SERVER-URI=\"s\",PATHWAY-ID=\"\"\n",
        { "http://base.example.com/path/s pathway=(null)" },
        { "EXT-X-CONTENT-STEERING: can't read PATHWAY-ID=, ignored" } },
    TagCase { "once_only",
        "#EXT-X-CONTENT-STEERING:SERVER-URI=\"one\"\n#EXT-X-CONTENT-STEERING:SERVER-URI=\"two\"\n",
        { "http://base.example.com/path/one pathway=(null)" },
        { "EXT-X-CONTENT-STEERING: may appear once, the later one is skipped" } },
    // A broken first tag does not keep a good one out.
    TagCase { "skipped_one_counts_for_nothing",
        "#EXT-X-CONTENT-STEERING:PATHWAY-ID=\"X\"\n#EXT-X-CONTENT-STEERING:SERVER-URI=\"two\"\n",
        { "http://base.example.com/path/two pathway=(null)" },
        { "EXT-X-CONTENT-STEERING: no SERVER-URI, line skipped" } }),
    tag_case_name);

// Both variants list v.m3u8, so one is filed as an alternate of the other instead of standing in
// the list itself. A search for the pathway that passed over alternates would miss B and log a
// warning.
TEST (Steering, PathwayOfAnAlternateCounts)
{
  LogCapture capture (TAV_LEVEL_WARNING);
  MasterHandle master = parse_master (
      "#EXTM3U\n#EXT-X-CONTENT-STEERING:SERVER-URI=\"s\",PATHWAY-ID=\"B\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1,PATHWAY-ID=\"A\"\nv.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1,PATHWAY-ID=\"B\"\nv.m3u8\n");
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (master_warnings (log), std::vector<std::string> {}) << log;
}

/* ---- EXT-X-START and EXT-X-INDEPENDENT-SEGMENTS ------------------------------------- */

std::vector<std::string> describe_start (const TavHLSMasterPlaylist *master)
{
  std::vector<std::string> out;
  // Offsets are whole nanoseconds: 2.4 seconds reads 2400000000. The second branch guards the rows
  // where the tag is skipped: PRECISE=YES without an offset must not leave start_precise set, and
  // if it did, the extra text would break the empty model.
  if (master->has_start)
    out.push_back ("start " + std::to_string (master->start_time_offset) +
        (master->start_precise ? " precise" : ""));
  else if (master->start_time_offset != 0 || master->start_precise)
    out.push_back ("fields set without a start");
  if (master->independent_segments)
    out.push_back ("independent segments");
  return out;
}

class StartTest : public TagTest {};

TEST_P (StartTest, ReadsTheFirstValidTag)
{
  check (describe_start);
}

// Nanoseconds are cut, not rounded: 0.0000000019 seconds is 1.9 and gives 1. A plus sign or an
// exponent makes the offset unreadable, and the line then fails for having none, hence two
// warnings. An unreadable PRECISE costs just itself, and the offset stays. In once_only the later
// tag must not lend its PRECISE=YES to the first, so the model has no "precise".
INSTANTIATE_TEST_SUITE_P (Lines, StartTest, testing::Values (
    TagCase { "offset_and_precise", "#EXT-X-START:TIME-OFFSET=2.4,PRECISE=YES\n",
        { "start 2400000000 precise" }, {} },
    TagCase { "back_from_the_end", "#EXT-X-START:TIME-OFFSET=-12.5,PRECISE=NO\n",
        { "start -12500000000" }, {} },
    TagCase { "zero", "#EXT-X-START:TIME-OFFSET=0\n", { "start 0" }, {} },
    // Truncated to the nanosecond, as EXTINF durations are.
    TagCase { "below_a_nanosecond", "#EXT-X-START:TIME-OFFSET=0.0000000019\n", { "start 1" }, {} },
    TagCase { "no_offset", "#EXT-X-START:PRECISE=YES\n", {}, { "EXT-X-START: no TIME-OFFSET, line skipped" } },
    TagCase { "offset_with_plus", "#EXT-X-START:TIME-OFFSET=+3\n", {},
        { "EXT-X-START: can't read TIME-OFFSET=+3, ignored", "EXT-X-START: no TIME-OFFSET, line skipped" } },
    TagCase { "offset_with_exponent", "#EXT-X-START:TIME-OFFSET=1e3\n", {},
        { "EXT-X-START: can't read TIME-OFFSET=1e3, ignored", "EXT-X-START: no TIME-OFFSET, line skipped" } },
    TagCase { "unreadable_precise", "#EXT-X-START:TIME-OFFSET=5,PRECISE=yes\n", { "start 5000000000" },
        { "EXT-X-START: can't read PRECISE=yes, ignored" } },
    TagCase { "once_only", "#EXT-X-START:TIME-OFFSET=1\n#EXT-X-START:TIME-OFFSET=2,PRECISE=YES\n",
        { "start 1000000000" }, { "EXT-X-START: may appear once, the later one is skipped" } },
    TagCase { "independent_segments", "#EXT-X-INDEPENDENT-SEGMENTS\n", { "independent segments" }, {} },
    TagCase { "independent_segments_once", "#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-INDEPENDENT-SEGMENTS\n",
        { "independent segments" },
        { "EXT-X-INDEPENDENT-SEGMENTS: may appear once, the later one is skipped" } },
    // The tag has no value: with one it is another tag.
    TagCase { "independent_segments_with_a_value", "#EXT-X-INDEPENDENT-SEGMENTS:YES\n", {}, {} }),
    tag_case_name);

/* ---- Unknown tags and the baseline "Ignored line" ---------------------------------- */

TEST (UnknownTags, KeptWholeInTextOrderAndStillIgnoredLines)
{
  const std::vector<std::string> tags = {
    "#EXT-X-COM-EXAMPLE-THING:A=1,B=\"two\"",
    "#EXTX",
    "#EXT-X-STREAM-INF",              // without its colon no known tag
    "#EXT-X-TARGETDURATION:10",       // a media playlist tag here
    "#EXTM3U",
    "#EXT-X-INDEPENDENT-SEGMENTS:YES",
  };
  // Neither the comment nor the lower-case line is in the expected list: a tag must begin with
  // #EXT in capitals to be kept.
  std::string text = "#EXTM3U\n# a comment\n#ext-x-lower-case:1\n";
  for (const std::string &tag : tags)
    text += tag + "\r\n";
  // The last line checks that tags after the last variant are collected as well.
  text += "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n#EXT-X-AFTER\n";
  LogCapture capture;
  MasterHandle master = parse_master (text);
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  std::vector<std::string> expected = tags;
  expected.push_back ("#EXT-X-AFTER");
  // The tags were written with "\r\n" but are expected without the carriage return. The second
  // #EXTM3U is in the list too, since past the first line it is no header.
  EXPECT_EQ (texts (master->tags), expected);
  for (const std::string &tag : expected)
    EXPECT_TRUE (has_log (log, { "LOG", "Ignored line: " + tag })) << tag;
  EXPECT_TRUE (has_log (log, { "LOG", "Ignored line: # a comment" })) << log;
}

// The baseline table knows none of the newer tags, so its line about them
// stays before they are read.
TEST (UnknownTags, NewerTagsAreStillIgnoredLinesOfTheBaselineTable)
{
  const std::vector<std::string> lines = {
    "#EXT-X-INDEPENDENT-SEGMENTS",
    "#EXT-X-START:TIME-OFFSET=1",
    "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"b\"",
    "#EXT-X-SESSION-DATA:DATA-ID=\"d\",VALUE=\"v\"",
    "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"k\"",
    "#EXT-X-CONTENT-STEERING:SERVER-URI=\"s\"",
  };
  std::string text = "#EXTM3U\n";
  for (const std::string &line : lines)
    text += line + "\n";
  LogCapture capture;
  MasterHandle master = parse_master (text + "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n");
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  for (const std::string &line : lines)
    EXPECT_TRUE (has_log (log, { "LOG", "Ignored line: " + line })) << line;
  // Read all the same, and none of them is an unknown tag.
  EXPECT_TRUE (master->independent_segments);
  EXPECT_TRUE (master->has_start);
  // Exactly one record each also shows that the line was not read twice, once for the log message
  // and once for the model.
  EXPECT_EQ (g_list_length (master->variables), 1u);
  EXPECT_EQ (g_list_length (master->session_data), 1u);
  EXPECT_EQ (g_list_length (master->session_keys), 1u);
  EXPECT_NE (master->steering_uri, nullptr);
  // Shows that being reported as an ignored line and being kept as an unknown tag are separate
  // matters: the six lines get the message and none lands here.
  EXPECT_EQ (master->tags, nullptr);
}

// A media text wrapped as a master playlist leaves the master's fields of
// the newer tags empty: its media playlist holds what they say.
TEST (UnknownTags, SimpleMasterPlaylistLeavesTheNewerFieldsEmpty)
{
  // There is no #EXT-X-STREAM-INF, and the target duration and the segment make this a media text.
  // The two newer tags and the unknown one are there so that the empty fields below mean
  // something.
  MasterHandle master = parse_master (
      "#EXTM3U\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-START:TIME-OFFSET=1\n#EXT-X-COM-THING\n"
      "#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg.ts\n#EXT-X-ENDLIST\n");
  ASSERT_NE (master, nullptr);
  // Confirms that the text took the wrapping path. Without this the empty fields could come from a
  // master that was read in the ordinary way and lost them.
  EXPECT_TRUE (master->is_simple);
  EXPECT_FALSE (master->independent_segments);
  EXPECT_FALSE (master->has_start);
  EXPECT_EQ (master->tags, nullptr);
  EXPECT_EQ (master->session_data, nullptr);
  EXPECT_EQ (master->variables, nullptr);
  EXPECT_EQ (master->closed_captions, nullptr);
}

}  // namespace
