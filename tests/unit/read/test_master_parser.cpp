// SPDX-License-Identifier: LGPL-2.1-or-later
// The master playlist entry point: line ends, variant attributes, URI lines,
// duplicates, I-frame variants, renditions, refusals and the simple media
// playlist path.  Every text here also runs under the leak checker.
#include "test-support.h"
#include "read/text.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>
#include <string_view>

using tavhls::test::LogCapture;

namespace {

constexpr const char *kMaster = "tav_hls_master_playlist_new_from_data";
constexpr const char *kBase = "http://base.example.com/test.m3u8";

struct LogLine {
  const char *level;     // as printed: "WARN", "INFO", "DEBUG", "LOG"
  std::string message;
  const char *function = kMaster;
};

// Position of the first log line with this level, function and message, or npos.
std::size_t find_log (const std::string &log, const LogLine &want)
{
  const std::string level = std::string (" ") + want.level + " ";
  const std::string tail = std::string (":") + want.function + ": " + want.message;
  std::size_t pos = 0;
  while (pos < log.size ()) {
    std::size_t end = log.find ('\n', pos);
    if (end == std::string::npos)
      end = log.size ();
    const std::string_view line (log.data () + pos, end - pos);
    if (line.find (level) != std::string_view::npos && line.ends_with (tail))
      return pos;
    pos = end + 1;
  }
  return std::string::npos;
}

bool logged (const std::string &log, const LogLine &want)
{
  return find_log (log, want) != std::string::npos;
}

// Parses a heap copy, as every caller must hand over its own buffer.
TavHLSMasterPlaylist *parse (const std::string &text, const char *base = kBase)
{
  return tav_hls_master_playlist_new_from_data (g_strdup (text.c_str ()), base);
}

TavHLSVariantStream *nth_variant (GList *list, guint n)
{
  return static_cast<TavHLSVariantStream *> (g_list_nth_data (list, n));
}

std::vector<gint> bandwidths (GList *list)
{
  std::vector<gint> out;
  for (GList *l = list; l; l = l->next)
    out.push_back (static_cast<TavHLSVariantStream *> (l->data)->bandwidth);
  return out;
}

// Text with one variant tag (given attributes) and its URI line.
std::string one_variant (const std::string &attributes)
{
  return "#EXTM3U\n#EXT-X-STREAM-INF:" + attributes + "\nv.m3u8\n";
}

/* ---- The four-variant playlist, written four ways ------------------------ */

constexpr const char *kVariantHost = "http://variants.example.com";

const std::vector<std::string> kVariantLines = {
  "#EXTM3U ",
  "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000",
  std::string (kVariantHost) + "/low.m3u8",
  "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=256000",
  std::string (kVariantHost) + "/mid.m3u8",
  "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=768000",
  std::string (kVariantHost) + "/hi.m3u8",
  "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=65000,CODECS=\"mp4a.40.5\"",
  std::string (kVariantHost) + "/audio-only.m3u8",
};

// Joins lines with the given end; with blank lines, lines 2 to 8 are each
// followed by an empty line.  The last line has no line end.
std::string variants_text (const std::string &eol, bool blank_lines)
{
  std::string out;
  for (std::size_t i = 0; i < kVariantLines.size (); ++i) {
    out += kVariantLines[i];
    if (i + 1 == kVariantLines.size ())
      break;
    out += eol;
    if (blank_lines && i >= 1)
      out += eol;
  }
  return out;
}

struct FormCase {
  const char *label;
  std::string text;
};

void PrintTo (const FormCase &c, std::ostream *os) { *os << c.label; }

class VariantPlaylistTest : public testing::TestWithParam<FormCase> {};

TEST_P (VariantPlaylistTest, SortsByBandwidthAndKeepsTheFirstAsDefault)
{
  const std::string &text = GetParam ().text;
  TavHLSMasterPlaylist *master = parse (text, nullptr);
  ASSERT_NE (master, nullptr);

  EXPECT_EQ (bandwidths (master->variants), (std::vector<gint> { 65000, 128000, 256000, 768000 }));
  const char *paths[] = { "/audio-only.m3u8", "/low.m3u8", "/mid.m3u8", "/hi.m3u8" };
  for (guint i = 0; i < 4; ++i) {
    TavHLSVariantStream *v = nth_variant (master->variants, i);
    const std::string uri = std::string (kVariantHost) + paths[i];
    EXPECT_EQ (v->program_id, 1);
    // Without a base URI, absolute URIs stay as written.
    EXPECT_STREQ (v->uri, uri.c_str ());
    EXPECT_STREQ (v->name, uri.c_str ());
    EXPECT_STREQ (v->m3u8->uri, uri.c_str ());
    EXPECT_STREQ (v->m3u8->name, uri.c_str ());
    EXPECT_EQ (v->m3u8->base_uri, nullptr);
    EXPECT_FALSE (v->is_iframe);
  }
  EXPECT_STREQ (nth_variant (master->variants, 0)->codecs, "mp4a.40.5");
  EXPECT_EQ (nth_variant (master->variants, 1)->codecs, nullptr);

  // The default is the first variant of the text, itself a list element.
  ASSERT_NE (master->default_variant, nullptr);
  EXPECT_EQ (master->default_variant->bandwidth, 128000);
  EXPECT_EQ (master->default_variant, nth_variant (master->variants, 1));
  EXPECT_EQ (master->default_variant->ref_count, 2);

  EXPECT_EQ (master->iframe_variants, nullptr);
  EXPECT_EQ (master->version, 0);
  EXPECT_FALSE (master->is_simple);
  EXPECT_EQ (master->ref_count, 1);
  EXPECT_STREQ (master->last_data, text.c_str ());
  tav_hls_master_playlist_unref (master);
}

INSTANTIATE_TEST_SUITE_P (LineEnds, VariantPlaylistTest, testing::Values (
    FormCase { "lf", variants_text ("\n", false) },
    FormCase { "crlf", variants_text ("\r\n", false) },
    FormCase { "lf_blank_lines", variants_text ("\n", true) },
    FormCase { "crlf_blank_lines", variants_text ("\r\n", true) },
    FormCase { "trailing_lf", variants_text ("\n", false) + "\n" }),
    [] (const testing::TestParamInfo<FormCase> &info) { return std::string (info.param.label); });

TEST (VariantPlaylistLogTest, LogsEachVariantAndTheSummary)
{
  LogCapture capture;
  TavHLSMasterPlaylist *master = parse (variants_text ("\n", false), nullptr);
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  const std::string low = std::string (kVariantHost) + "/low.m3u8";
  EXPECT_TRUE (logged (log, { "INFO", "stream " + low + " @ 128000: " + low })) << log;
  // The blank after "#EXTM3U" is a line of its own, a URI line with nothing pending.
  EXPECT_TRUE (logged (log, { "LOG", " : got line without EXT-STREAM-INF, dropping" })) << log;
  EXPECT_TRUE (logged (log, { "DEBUG", "parsed master playlist with 4 streams and 0 I-frame streams" }))
      << log;
  EXPECT_NE (log.find ("data:\n#EXTM3U \n"), std::string::npos);
  tav_hls_master_playlist_unref (master);
}

/* ---- Pending variants ------------------------------------------------------- */

TEST (PendingVariantTest, VariantWithoutUriIsDroppedByTheNextTag)
{
  std::string text = variants_text ("\n", false);
  const std::string mid = std::string (kVariantHost) + "/mid.m3u8";
  text.replace (text.find (mid), mid.size (), "");
  LogCapture capture;
  TavHLSMasterPlaylist *master = parse (text, nullptr);
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (bandwidths (master->variants), (std::vector<gint> { 65000, 128000, 768000 }));
  EXPECT_EQ (master->default_variant->bandwidth, 128000);
  EXPECT_TRUE (logged (log, { "WARN", "variant stream without uri, dropping" })) << log;
  tav_hls_master_playlist_unref (master);
}

TEST (PendingVariantTest, VariantStillPendingAtTheEndIsDropped)
{
  LogCapture capture;
  TavHLSMasterPlaylist *master =
      parse ("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2\n");
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (bandwidths (master->variants), (std::vector<gint> { 1 }));
  EXPECT_TRUE (logged (log, { "WARN", "#EXT-X-STREAM-INF without uri, dropping" })) << log;
  tav_hls_master_playlist_unref (master);
}

TEST (PendingVariantTest, OtherLinesBetweenTagAndUriKeepThePairing)
{
  TavHLSMasterPlaylist *master = parse (
      "#EXTM3U\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=7\n"
      "\n"
      "# a comment\n"
      "#EXT-X-VERSION:3\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=5,URI=\"i.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=a,NAME=b,URI=c.m3u8\n"
      "v.m3u8\n");
  ASSERT_NE (master, nullptr);
  ASSERT_EQ (g_list_length (master->variants), 1u);
  EXPECT_EQ (nth_variant (master->variants, 0)->bandwidth, 7);
  EXPECT_STREQ (nth_variant (master->variants, 0)->uri, "http://base.example.com/v.m3u8");
  EXPECT_EQ (master->version, 3);
  EXPECT_EQ (g_list_length (master->iframe_variants), 1u);
  tav_hls_master_playlist_unref (master);
}

TEST (PendingVariantTest, UnresolvableUriLineLeavesTheVariantPending)
{
  TavHLSMasterPlaylist *master = parse (
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=7\nrelative.m3u8\nhttp://x.example.com/a.m3u8\n",
      nullptr);
  ASSERT_NE (master, nullptr);
  ASSERT_EQ (g_list_length (master->variants), 1u);
  EXPECT_STREQ (nth_variant (master->variants, 0)->uri, "http://x.example.com/a.m3u8");
  EXPECT_STREQ (nth_variant (master->variants, 0)->name, "http://x.example.com/a.m3u8");
  tav_hls_master_playlist_unref (master);
}

TEST (PendingVariantTest, UriLinesWithNothingPendingAreIgnored)
{
  LogCapture capture;
  TavHLSMasterPlaylist *master = parse (
      "#EXTM3U junk\nhttp://x.example.com/a.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=1\nb.m3u8\n");
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (g_list_length (master->variants), 1u);
  EXPECT_TRUE (logged (log, { "LOG", " junk: got line without EXT-STREAM-INF, dropping" })) << log;
  EXPECT_TRUE (logged (log,
      { "LOG", "http://x.example.com/a.m3u8: got line without EXT-STREAM-INF, dropping" })) << log;
  tav_hls_master_playlist_unref (master);
}

/* ---- Tags and line cutting -------------------------------------------------- */

TEST (StreamInfTest, QuotedCodecsWithCommaAndBlanksAfterCommas)
{
  LogCapture capture;
  TavHLSMasterPlaylist *master = parse (
      "#EXTM3U \n"
      "#EXT-X-VERSION:4\n"
      "#EXT-X-STREAM-INF:PROGRAM-ID=1, BANDWIDTH=1251135, CODECS=\"avc1.42001f, mp4a.40.2\", "
      "RESOLUTION=640x352\n"
      "media.m3u8\n");
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  ASSERT_EQ (g_list_length (master->variants), 1u);
  TavHLSVariantStream *stream = nth_variant (master->variants, 0);
  EXPECT_EQ (stream->program_id, 1);
  EXPECT_EQ (stream->width, 640);
  EXPECT_EQ (stream->height, 352);
  EXPECT_EQ (stream->bandwidth, 1251135);
  EXPECT_STREQ (stream->codecs, "avc1.42001f, mp4a.40.2");
  EXPECT_STREQ (stream->name, "media.m3u8");
  EXPECT_STREQ (stream->uri, "http://base.example.com/media.m3u8");
  EXPECT_EQ (master->version, 4);
  EXPECT_TRUE (logged (log,
      { "INFO", "stream media.m3u8 @ 1251135: http://base.example.com/media.m3u8" })) << log;
  tav_hls_master_playlist_unref (master);
}

TEST (StreamInfTest, RelativeUriWithQueryIsJoinedToTheBase)
{
  TavHLSMasterPlaylist *master = parse (
      "#EXTM3U \n"
      "#EXT-X-VERSION:4\n"
      "#EXT-X-STREAM-INF:PROGRAM-ID=1, BANDWIDTH=1251135, CODECS=\"avc1.42001f, mp4a.40.2\", "
      "RESOLUTION=640x352\n"
      "1251/media.m3u8?acl=/*1054559_h264_1500k.mp4\n");
  ASSERT_NE (master, nullptr);
  ASSERT_EQ (g_list_length (master->variants), 1u);
  TavHLSVariantStream *stream = nth_variant (master->variants, 0);
  const char *expected = "http://base.example.com/1251/media.m3u8?acl=/*1054559_h264_1500k.mp4";
  EXPECT_STREQ (stream->m3u8->uri, expected);
  EXPECT_STREQ (stream->uri, expected);
  EXPECT_STREQ (stream->name, "1251/media.m3u8?acl=/*1054559_h264_1500k.mp4");
  tav_hls_master_playlist_unref (master);
}

struct AttributeCase {
  const char *label;
  std::string attributes;
  gint bandwidth;
  gint program_id;
  gint width;
  gint height;
  const char *codecs;
  std::vector<LogLine> logs;
};

void PrintTo (const AttributeCase &c, std::ostream *os) { *os << c.label; }

class VariantAttributeTest : public testing::TestWithParam<AttributeCase> {};

TEST_P (VariantAttributeTest, ReadsTheAttributes)
{
  const AttributeCase &c = GetParam ();
  LogCapture capture;
  TavHLSMasterPlaylist *master = parse (one_variant (c.attributes));
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  ASSERT_EQ (g_list_length (master->variants), 1u);
  TavHLSVariantStream *v = nth_variant (master->variants, 0);
  EXPECT_EQ (v->bandwidth, c.bandwidth);
  EXPECT_EQ (v->program_id, c.program_id);
  EXPECT_EQ (v->width, c.width);
  EXPECT_EQ (v->height, c.height);
  EXPECT_STREQ (v->codecs, c.codecs);
  // A URI attribute on EXT-X-STREAM-INF is ignored: the URI line decides.
  EXPECT_STREQ (v->uri, "http://base.example.com/v.m3u8");
  for (const LogLine &want : c.logs)
    EXPECT_TRUE (logged (log, want)) << want.message << "\n" << log;
  tav_hls_master_playlist_unref (master);
}

const LogLine kAverage = { "DEBUG",
  "AVERAGE-BANDWIDTH attribute available. Using it as stream bandwidth" };

INSTANTIATE_TEST_SUITE_P (Attributes, VariantAttributeTest, testing::Values (
    AttributeCase { "average_after", "BANDWIDTH=500000,AVERAGE-BANDWIDTH=400000", 400000, 0, 0, 0,
        nullptr, { kAverage } },
    AttributeCase { "average_before", "AVERAGE-BANDWIDTH=400000,BANDWIDTH=500000", 400000, 0, 0, 0,
        nullptr, { kAverage } },
    AttributeCase { "first_nonzero_bandwidth", "BANDWIDTH=100,BANDWIDTH=200", 100, 0, 0, 0, nullptr, {} },
    AttributeCase { "zero_bandwidth_then_other", "BANDWIDTH=0,BANDWIDTH=200", 200, 0, 0, 0, nullptr, {} },
    AttributeCase { "bad_bandwidth", "BANDWIDTH=abc", 0, 0, 0, 0, nullptr,
        { { "WARN", "Error while reading BANDWIDTH" } } },
    AttributeCase { "bandwidth_out_of_range", "BANDWIDTH=99999999999", 0, 0, 0, 0, nullptr,
        { { "WARN", "Error while reading BANDWIDTH" } } },
    AttributeCase { "bad_average", "BANDWIDTH=5,AVERAGE-BANDWIDTH=x", 0, 0, 0, 0, nullptr,
        { { "WARN", "Error while reading AVERAGE-BANDWIDTH" } } },
    AttributeCase { "bad_program_id", "PROGRAM-ID=x,BANDWIDTH=5", 5, 0, 0, 0, nullptr,
        { { "WARN", "Error while reading PROGRAM-ID" } } },
    AttributeCase { "negative_bandwidth_logged_unsigned", "BANDWIDTH=-5", -5, 0, 0, 0, nullptr,
        { { "INFO", "stream v.m3u8 @ 4294967291: http://base.example.com/v.m3u8" } } },
    AttributeCase { "resolution_without_height", "RESOLUTION=1280", 0, 0, 1280, 0, nullptr,
        { { "WARN", "Missing height" } } },
    AttributeCase { "upper_case_x_separates_nothing", "RESOLUTION=1280X720", 0, 0, 1280, 0, nullptr,
        { { "WARN", "Missing height" } } },
    AttributeCase { "bad_height", "RESOLUTION=640xabc", 0, 0, 640, 0, nullptr,
        { { "WARN", "Error while reading RESOLUTION height" } } },
    AttributeCase { "no_width", "RESOLUTION=x480", 0, 0, 0, 480, nullptr,
        { { "WARN", "Error while reading RESOLUTION width" } } },
    AttributeCase { "width_out_of_range", "RESOLUTION=99999999999x480", 0, 0, 0, 0, nullptr,
        { { "WARN", "Error while reading RESOLUTION width" }, { "WARN", "Missing height" } } },
    AttributeCase { "codecs_replaced", "CODECS=\"a\",CODECS=\"b, c\"", 0, 0, 0, 0, "b, c", {} },
    AttributeCase { "uri_attribute_ignored", "BANDWIDTH=9,URI=\"other.m3u8\"", 9, 0, 0, 0, nullptr, {} },
    AttributeCase { "bare_word_ends_the_list", "BANDWIDTH=9,BARE,PROGRAM-ID=4", 9, 0, 0, 0, nullptr,
        { { "WARN", "missing = after attribute", "parse_attributes" } } },
    AttributeCase { "cr_ends_the_line", "BANDWIDTH=9\r,PROGRAM-ID=4", 9, 0, 0, 0, nullptr, {} }),
    [] (const testing::TestParamInfo<AttributeCase> &info) { return std::string (info.param.label); });

TEST (VariantAttributeGroupTest, GroupsAreUnquotedAndClosedCaptionsIgnored)
{
  TavHLSMasterPlaylist *master = parse (one_variant (
      "AUDIO=\"aud\",VIDEO=vid,SUBTITLES=\"old\",SUBTITLES=\"subs\",CLOSED-CAPTIONS=\"cc\""));
  ASSERT_NE (master, nullptr);
  TavHLSVariantStream *v = nth_variant (master->variants, 0);
  EXPECT_STREQ (v->media_groups[TAV_HLS_MEDIA_TYPE_AUDIO], "aud");
  EXPECT_STREQ (v->media_groups[TAV_HLS_MEDIA_TYPE_VIDEO], "vid");
  EXPECT_STREQ (v->media_groups[TAV_HLS_MEDIA_TYPE_SUBTITLES], "subs");
  EXPECT_EQ (v->media_groups[TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS], nullptr);
  tav_hls_master_playlist_unref (master);
}

struct VersionCase {
  const char *label;
  std::string lines;
  gint version;
};

class VersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P (VersionTest, SetsVersionOnlyFromAReadableNumber)
{
  TavHLSMasterPlaylist *master =
      parse ("#EXTM3U\n" + GetParam ().lines + "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n");
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (master->version, GetParam ().version);
  tav_hls_master_playlist_unref (master);
}

INSTANTIATE_TEST_SUITE_P (Lines, VersionTest, testing::Values (
    VersionCase { "number", "#EXT-X-VERSION:7\n", 7 },
    VersionCase { "no_digits", "#EXT-X-VERSION:\n", 0 },
    VersionCase { "text", "#EXT-X-VERSION:abc\n", 0 },
    VersionCase { "unreadable_keeps_earlier", "#EXT-X-VERSION:3\n#EXT-X-VERSION:x\n", 3 },
    VersionCase { "out_of_range", "#EXT-X-VERSION:99999999999\n", 0 },
    VersionCase { "without_colon", "#EXT-X-VERSION\n", 0 }),
    [] (const testing::TestParamInfo<VersionCase> &info) { return std::string (info.param.label); });

TEST (LineClassificationTest, TagsMatchOnlyExactlyAndWithTheirColon)
{
  LogCapture capture;
  TavHLSMasterPlaylist *master = parse (
      "#EXTM3U\n"
      "#ext-x-stream-inf:BANDWIDTH=2\n"
      "#EXT-X-STREAM-INF\n"
      "#EXT-X-MEDIA\n"
      "#EXT-X-INDEPENDENT-SEGMENTS\n"
      " #EXT-X-STREAM-INF:BANDWIDTH=3\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1\n"
      "v.m3u8\n");
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (bandwidths (master->variants), (std::vector<gint> { 1 }));
  for (const char *line : { "#ext-x-stream-inf:BANDWIDTH=2", "#EXT-X-STREAM-INF", "#EXT-X-MEDIA",
           "#EXT-X-INDEPENDENT-SEGMENTS" })
    EXPECT_TRUE (logged (log, { "LOG", std::string ("Ignored line: ") + line })) << line;
  // A leading blank makes it a URI line.
  EXPECT_TRUE (logged (log,
      { "LOG", " #EXT-X-STREAM-INF:BANDWIDTH=3: got line without EXT-STREAM-INF, dropping" }))
      << log;
  tav_hls_master_playlist_unref (master);
}

/* ---- Duplicates --------------------------------------------------------------- */

TEST (DuplicateVariantTest, SameLineOrSameResolvedUriKeepsTheFirst)
{
  LogCapture capture;
  TavHLSMasterPlaylist *master = parse (
      "#EXTM3U\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=2\na.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=3\nhttp://base.example.com/a.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=4\nb.m3u8\n");
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (bandwidths (master->variants), (std::vector<gint> { 1, 4 }));
  EXPECT_EQ (master->default_variant->bandwidth, 1);
  EXPECT_TRUE (logged (log, { "DEBUG", "Already have a list with this name or URI: a.m3u8" })) << log;
  EXPECT_TRUE (logged (log,
      { "DEBUG", "Already have a list with this name or URI: http://base.example.com/a.m3u8" }))
      << log;
  tav_hls_master_playlist_unref (master);
}

/* ---- I-frame variants ------------------------------------------------------- */

TEST (IFrameVariantTest, ListedSortedDeduplicatedAndWithoutRenditions)
{
  LogCapture capture;
  TavHLSMasterPlaylist *master = parse (
      "#EXTM3U\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"en\",URI=\"en.m3u8\"\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"hi-iframe.m3u8\",AUDIO=\"aac\"\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=30000,URI=\"lo-iframe.m3u8\"\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=50000,URI=\"lo-iframe.m3u8\"\n"
      // Without a URI: listed, matched by nothing, matching nothing.
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=40000\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=40000,CODECS=\"second\"\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=10000,URI=\"late-iframe.m3u8\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=100000,AUDIO=\"aac\"\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=20000,URI=\"mid-iframe.m3u8\"\n"
      "v.m3u8\n");
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);

  EXPECT_EQ (bandwidths (master->iframe_variants),
      (std::vector<gint> { 10000, 20000, 30000, 40000, 40000, 90000 }));
  const char *names[] = { "late-iframe.m3u8", "mid-iframe.m3u8", "lo-iframe.m3u8", nullptr, nullptr,
    "hi-iframe.m3u8" };
  for (guint i = 0; i < 6; ++i) {
    TavHLSVariantStream *v = nth_variant (master->iframe_variants, i);
    EXPECT_TRUE (v->is_iframe);
    for (int t = 0; t < TAV_HLS_N_MEDIA_TYPES; ++t)
      EXPECT_EQ (v->media[t], nullptr);
    if (names[i] == nullptr) {
      EXPECT_EQ (v->uri, nullptr);
      EXPECT_EQ (v->name, nullptr);
      continue;
    }
    const std::string uri = std::string ("http://base.example.com/") + names[i];
    EXPECT_STREQ (v->uri, uri.c_str ());
    // The name of an I-frame variant is its resolved URI.
    EXPECT_STREQ (v->name, uri.c_str ());
    EXPECT_STREQ (v->m3u8->uri, uri.c_str ());
  }
  // Equal variants stay in text order.
  EXPECT_EQ (nth_variant (master->iframe_variants, 3)->codecs, nullptr);
  EXPECT_STREQ (nth_variant (master->iframe_variants, 4)->codecs, "second");
  EXPECT_STREQ (nth_variant (master->iframe_variants, 5)->media_groups[TAV_HLS_MEDIA_TYPE_AUDIO], "aac");

  ASSERT_EQ (g_list_length (master->variants), 1u);
  TavHLSVariantStream *v = nth_variant (master->variants, 0);
  EXPECT_STREQ (v->uri, "http://base.example.com/v.m3u8");
  EXPECT_EQ (g_list_length (v->media[TAV_HLS_MEDIA_TYPE_AUDIO]), 1u);
  EXPECT_TRUE (logged (log, { "DEBUG", "Already have a list with this URI" })) << log;
  EXPECT_TRUE (logged (log, { "DEBUG", "parsed master playlist with 1 streams and 6 I-frame streams" }))
      << log;
  tav_hls_master_playlist_unref (master);
}

TEST (IFrameVariantTest, UnresolvableUriDropsTheTag)
{
  TavHLSMasterPlaylist *master = parse (
      "#EXTM3U\n"
      "#EXT-X-I-FRAME-STREAM-INF:URI=\"rel.m3u8\",BANDWIDTH=5\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://x.example.com/v.m3u8\n",
      nullptr);
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (master->iframe_variants, nullptr);
  EXPECT_EQ (g_list_length (master->variants), 1u);
  tav_hls_master_playlist_unref (master);
}

/* ---- Renditions on variants ------------------------------------------------- */

std::vector<TavHLSMedia *> media_of (TavHLSVariantStream *v, TavHLSMediaType type)
{
  std::vector<TavHLSMedia *> out;
  for (GList *l = v->media[type]; l; l = l->next)
    out.push_back (static_cast<TavHLSMedia *> (l->data));
  return out;
}

TEST (RenditionAttachTest, EveryVariantNamingAGroupGetsItInTextOrder)
{
  LogCapture capture;
  TavHLSMasterPlaylist *master = parse (
      "#EXTM3U\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",URI=\"en.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"French\",URI=\"fr.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"ac3\",NAME=\"English\",URI=\"en-ac3.m3u8\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=200000,AUDIO=\"aac\"\nhi.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=100000,AUDIO=\"aac\",SUBTITLES=\"subs\"\nlo.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=300000,AUDIO=\"missing\"\nx.m3u8\n");
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  ASSERT_EQ (g_list_length (master->variants), 3u);
  TavHLSVariantStream *lo = nth_variant (master->variants, 0);
  TavHLSVariantStream *hi = nth_variant (master->variants, 1);
  TavHLSVariantStream *x = nth_variant (master->variants, 2);

  const auto hi_audio = media_of (hi, TAV_HLS_MEDIA_TYPE_AUDIO);
  ASSERT_EQ (hi_audio.size (), 2u);
  EXPECT_STREQ (hi_audio[0]->name, "English");
  EXPECT_STREQ (hi_audio[0]->uri, "http://base.example.com/en.m3u8");
  EXPECT_STREQ (hi_audio[1]->name, "French");
  // The same renditions, shared: one reference per variant, the group's gone.
  EXPECT_EQ (media_of (lo, TAV_HLS_MEDIA_TYPE_AUDIO), hi_audio);
  EXPECT_EQ (hi_audio[0]->ref_count, 2);
  EXPECT_EQ (x->media[TAV_HLS_MEDIA_TYPE_AUDIO], nullptr);
  EXPECT_EQ (lo->media[TAV_HLS_MEDIA_TYPE_SUBTITLES], nullptr);

  // Variants in text order, before the sort.
  const std::size_t adding_hi = find_log (log, { "INFO", "Adding audio group 'aac' to stream 'hi.m3u8'" });
  const std::size_t adding_lo = find_log (log, { "INFO", "Adding audio group 'aac' to stream 'lo.m3u8'" });
  ASSERT_NE (adding_hi, std::string::npos) << log;
  ASSERT_NE (adding_lo, std::string::npos) << log;
  EXPECT_LT (adding_hi, adding_lo);
  EXPECT_TRUE (logged (log, { "DEBUG", "  audio media English, uri: http://base.example.com/en.m3u8" }));
  EXPECT_TRUE (logged (log, { "INFO", "Adding audio group 'missing' to stream 'x.m3u8'" })) << log;
  EXPECT_TRUE (logged (log, { "WARN", "Group 'missing' does not exist!" })) << log;
  // No subtitle rendition at all: the subtitles group passes without a word.
  EXPECT_EQ (log.find ("Adding subtitle group"), std::string::npos) << log;
  EXPECT_EQ (log.find ("Group 'subs'"), std::string::npos) << log;
  tav_hls_master_playlist_unref (master);
}

/* ---- Refusals --------------------------------------------------------------- */

struct RefusalCase {
  const char *label;
  const char *text;      // nullptr: no text at all
  const char *message;
};

void PrintTo (const RefusalCase &c, std::ostream *os) { *os << c.label; }

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P (RefusalTest, RefusesAndFreesEverything)
{
  const RefusalCase &c = GetParam ();
  LogCapture capture;
  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (c.text ? g_strdup (c.text) : nullptr, kBase);
  const std::string log = capture.text ();
  EXPECT_EQ (master, nullptr);
  if (master)
    tav_hls_master_playlist_unref (master);
  EXPECT_TRUE (logged (log, { "WARN", c.message })) << log;
}

constexpr const char *kBadHeader = "Data doesn't start with #EXTM3U";
constexpr const char *kNoVariants = "Master playlist without any media playlists!";
constexpr const char *kMediaRefused = "Failed to parse media playlist";

INSTANTIATE_TEST_SUITE_P (Texts, RefusalTest, testing::Values (
    RefusalCase { "null", nullptr, kBadHeader },
    RefusalCase { "empty", "", kBadHeader },
    RefusalCase { "broken_header", "#EXTM3 UINVALID", kBadHeader },
    RefusalCase { "lower_case_header", "#extm3u\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kBadHeader },
    RefusalCase { "leading_blank", " #EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kBadHeader },
    RefusalCase { "header_only", "#EXTM3U", kNoVariants },
    RefusalCase { "iframes_only",
        "#EXTM3U\n#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"i.m3u8\"\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=2\n", kNoVariants },
    RefusalCase { "cr_only_line_ends",
        "#EXTM3U \r#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000\r"
        "http://variants.example.com/low.m3u8\r", kNoVariants },
    // Everything built before the refusal is freed with it.
    RefusalCase { "records_built_then_refused",
        "#EXTM3U\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"en\",URI=\"en.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"en\",URI=\"en2.m3u8\"\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"i.m3u8\",AUDIO=\"aac\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aac\",CODECS=\"x\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2,AUDIO=\"aac\",CODECS=\"y\"\n", kNoVariants },
    RefusalCase { "media_playlist_with_variant_tag",
        "#EXTM3U\n#EXTINF:10,\nseg.ts\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kMediaRefused },
    RefusalCase { "media_playlist_without_segments", "#EXTM3U\n#EXTINF:10,", kMediaRefused }),
    [] (const testing::TestParamInfo<RefusalCase> &info) { return std::string (info.param.label); });

/* ---- Simple media playlists ------------------------------------------------- */

constexpr const char *kOnDemand =
    "#EXTM3U \n"
    "#EXT-X-TARGETDURATION:10\n"
    "#EXTINF:10,Test\nhttp://media.example.com/001.ts\n"
    "#EXTINF:10,Test\nhttp://media.example.com/002.ts\n"
    "#EXTINF:10,Test\nhttp://media.example.com/003.ts\n"
    "#EXTINF:10,Test\nhttp://media.example.com/004.ts\n"
    "#EXT-X-ENDLIST";

TEST (SimplePlaylistTest, MediaPlaylistIsWrappedAsOneVariant)
{
  LogCapture capture;
  TavHLSMasterPlaylist *master = parse (kOnDemand);
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);
  EXPECT_TRUE (master->is_simple);
  EXPECT_EQ (master->version, 0);
  EXPECT_STREQ (master->last_data, kOnDemand);
  ASSERT_EQ (g_list_length (master->variants), 1u);
  TavHLSVariantStream *variant = nth_variant (master->variants, 0);
  EXPECT_EQ (master->default_variant, variant);
  EXPECT_EQ (variant->ref_count, 2);
  EXPECT_STREQ (variant->name, kBase);
  EXPECT_STREQ (variant->uri, kBase);
  EXPECT_STREQ (variant->m3u8->uri, kBase);
  EXPECT_STREQ (variant->m3u8->name, kBase);
  EXPECT_EQ (variant->m3u8->base_uri, nullptr);
  ASSERT_EQ (g_list_length (variant->m3u8->files), 4u);
  EXPECT_STREQ (static_cast<TavM3U8MediaFile *> (variant->m3u8->files->data)->uri,
      "http://media.example.com/001.ts");
  EXPECT_TRUE (variant->m3u8->endlist);
  EXPECT_TRUE (logged (log, { "INFO", "This is a simple media playlist, not a master playlist" }))
      << log;
  tav_hls_master_playlist_unref (master);
}

TEST (SimplePlaylistTest, VersionOfTheMediaPlaylistStaysWithIt)
{
  TavHLSMasterPlaylist *master =
      parse ("#EXTM3U\n#EXT-X-VERSION:3\n#EXTINF:10,\nseg.ts\n#EXT-X-ENDLIST\n");
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (master->version, 0);
  EXPECT_EQ (master->default_variant->m3u8->version, 3);
  ASSERT_EQ (g_list_length (master->default_variant->m3u8->files), 1u);
  EXPECT_STREQ (static_cast<TavM3U8MediaFile *> (master->default_variant->m3u8->files->data)->uri,
      "http://base.example.com/seg.ts");
  tav_hls_master_playlist_unref (master);
}

TEST (SimplePlaylistTest, NoBaseUriLeavesTheVariantUnnamed)
{
  TavHLSMasterPlaylist *master = parse (kOnDemand, nullptr);
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (master->default_variant->uri, nullptr);
  EXPECT_EQ (master->default_variant->name, nullptr);
  EXPECT_EQ (g_list_length (master->default_variant->m3u8->files), 4u);
  tav_hls_master_playlist_unref (master);
}

/* ---- Many variants ---------------------------------------------------------- */

TEST (ManyVariantsTest, KeepsTextOrderUntilTheSort)
{
  std::string text = "#EXTM3U\n";
  for (int i = 0; i < 3000; ++i)
    text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string ((i * 7919) % 1000) + "\nv"
        + std::to_string (i) + ".m3u8\n";
  TavHLSMasterPlaylist *master = parse (text);
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (g_list_length (master->variants), 3000u);
  EXPECT_STREQ (master->default_variant->name, "v0.m3u8");
  for (GList *l = master->variants; l && l->next; l = l->next)
    ASSERT_LE (tav_hls_variant_stream_compare_by_bitrate (l->data, l->next->data), 0);
  tav_hls_master_playlist_unref (master);
}

/* ---- Playlists from the field ----------------------------------------------- */

void expect_sorted (GList *list, gboolean is_iframe, const std::string &file)
{
  for (GList *l = list; l; l = l->next) {
    auto *v = static_cast<TavHLSVariantStream *> (l->data);
    EXPECT_EQ (v->is_iframe, is_iframe) << file;
    if (!is_iframe) {
      EXPECT_NE (v->uri, nullptr) << file;
    }
    if (l->next) {
      EXPECT_LE (tav_hls_variant_stream_compare_by_bitrate (l->data, l->next->data), 0) << file;
    }
  }
}

TEST (CorpusTest, EveryMasterPlaylistParses)
{
  GDir *dir = g_dir_open (TAVHLS_CORPUS_DIR, 0, nullptr);
  if (dir == nullptr)
    GTEST_SKIP () << "no corpus at " << TAVHLS_CORPUS_DIR;
  int masters = 0;
  while (const gchar *entry = g_dir_read_name (dir)) {
    if (!g_str_has_suffix (entry, ".m3u8"))
      continue;
    gchar *path = g_build_filename (TAVHLS_CORPUS_DIR, entry, nullptr);
    gchar *contents = nullptr;
    gsize length = 0;
    const gboolean read = g_file_get_contents (path, &contents, &length, nullptr);
    g_free (path);
    if (!read)
      continue;
    const bool has_header = g_str_has_prefix (contents, "#EXTM3U");
    const bool is_master = strstr (contents, "#EXT-X-STREAM-INF") != nullptr;
    // The entry point takes the buffer; every file must at least not break it.
    TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (contents,
        "http://corpus.example.com/dir/master.m3u8");
    // Some files open with a comment: the header must come first.
    if (!has_header) {
      EXPECT_EQ (master, nullptr) << entry;
      if (master)
        tav_hls_master_playlist_unref (master);
      continue;
    }
    if (!is_master) {
      if (master)
        tav_hls_master_playlist_unref (master);
      continue;
    }
    ++masters;
    EXPECT_NE (master, nullptr) << entry;
    if (master == nullptr)
      continue;
    EXPECT_GT (g_list_length (master->variants), 0u) << entry;
    expect_sorted (master->variants, FALSE, entry);
    expect_sorted (master->iframe_variants, TRUE, entry);
    EXPECT_NE (g_list_find (master->variants, master->default_variant), nullptr) << entry;
    tav_hls_master_playlist_unref (master);
  }
  g_dir_close (dir);
  EXPECT_GT (masters, 0);
}

}  // namespace
