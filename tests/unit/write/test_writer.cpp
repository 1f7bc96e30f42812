// SPDX-License-Identifier: LGPL-2.1-or-later
// The playlist writers: the text form of each field, URIs relative to where
// the text will be served from, the version rule, the shortest decimals and
// dates that read back, models no text gives, and writing under the lock.
// Every text written here is also read back and written again: the model
// must come back and the text must stay the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "read/attributes.h"
#include "model/model.h"
#include "read/text.h"
#include "read/uri.h"
#include "write/writer.h"
#include "model-description.h"
#include "playlists.h"
#include "rfc3986.h"
#include "test-support.h"

using namespace tavhls;
using namespace tavhls::test;

namespace {

constexpr const char *kBase = "http://media.example.com/live/index.m3u8";

struct MasterUnref {
  void operator() (TavHLSMasterPlaylist *master) const { tav_hls_master_playlist_unref (master); }
};
using MasterPtr = std::unique_ptr<TavHLSMasterPlaylist, MasterUnref>;

MasterPtr load (const std::string &text, const char *base = kBase)
{
  return MasterPtr (tav_hls_master_playlist_new_from_data (g_strdup (text.c_str ()), base));
}

std::string take (gchar *text)
{
  std::string out = text != nullptr ? text : "(null)";
  g_free (text);
  return out;
}

// Writes the master playlist; the text must read back to the same model and
// be written again unchanged.
std::string write_checked (TavHLSMasterPlaylist *master, const char *relative_to,
    const char *base = kBase)
{
  gchar *written = tav_hls_master_playlist_write (master, relative_to);
  EXPECT_NE (written, nullptr);
  if (written == nullptr)
    return "(null)";
  const std::string text (written);
  g_free (written);
  // The protocol requires METHOD of every key line.
  for (std::size_t at = text.find ("\n#EXT-X-KEY:"); at != std::string::npos;
       at = text.find ("\n#EXT-X-KEY:", at + 1)) {
    const std::string line = text.substr (at + 1, text.find ('\n', at + 1) - at - 1);
    EXPECT_TRUE (line.starts_with ("#EXT-X-KEY:METHOD=") || line.find (",METHOD=") != std::string::npos)
        << text;
  }
  MasterPtr again = load (text, base);
  EXPECT_NE (again, nullptr) << text;
  if (again == nullptr)
    return text;
  EXPECT_EQ (model::describe (master), model::describe (again.get ())) << text;
  EXPECT_EQ (take (tav_hls_master_playlist_write (again.get (), relative_to)), text);
  return text;
}

/* ---- The text form of each field ------------------------------------------------ */

struct FormCase {
  const char *label;
  std::string input;
  bool relative;            // written relative to the base, else as stored
  std::string expected;
};

void PrintTo (const FormCase &c, std::ostream *os) { *os << c.label; }

class WrittenForms : public testing::TestWithParam<FormCase> {};

TEST_P (WrittenForms, ReadBackToTheSameModel)
{
  const FormCase &c = GetParam ();
  MasterPtr master = load (c.input);
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (write_checked (master.get (), c.relative ? kBase : nullptr), c.expected);
}

const std::string kHead = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";

INSTANTIATE_TEST_SUITE_P (Fields, WrittenForms, testing::Values (
    FormCase { "on_demand_relative", kHead + "#EXTINF:10,Intro\na.ts\n#EXTINF:9.5,\nv/b.ts\n#EXT-X-ENDLIST\n",
        true,
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXTINF:10,Intro\na.ts\n#EXTINF:9.5,\nv/b.ts\n#EXT-X-ENDLIST\n" },
    FormCase { "on_demand_as_stored", kHead + "#EXTINF:10,\na.ts\n#EXT-X-ENDLIST\n", false,
        "#EXTM3U\n#EXT-X-VERSION:1\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXTINF:10,\nhttp://media.example.com/live/a.ts\n#EXT-X-ENDLIST\n" },
    // The shortest decimal the EXTINF reader turns into the same
    // nanoseconds: "1.001" reads as 1000999999 ns, so that is what it
    // stands for, and 1001000000 ns needs a digit after the nanoseconds.
    FormCase { "durations", kHead + "#EXTINF:10.000,\na.ts\n#EXTINF:10.321,\nb.ts\n"
        "#EXTINF:1.001,\nc.ts\n#EXTINF:1.0010000005,\nd.ts\n#EXTINF:0.000000001,\ne.ts\n"
        "#EXTINF:5.0049999999999,\nf.ts\n",
        true,
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXTINF:10,\na.ts\n#EXTINF:10.321,\nb.ts\n#EXTINF:1.001,\nc.ts\n#EXTINF:1.0010000005,\nd.ts\n"
        "#EXTINF:0.000000001,\ne.ts\n#EXTINF:5.004999999,\nf.ts\n" },
    // No title, an empty one (a comma before a carriage return) and one
    // with commas.
    FormCase { "titles", kHead + "#EXTINF:4,\na.ts\n#EXTINF:4,\r\nb.ts\n#EXTINF:4,one, two\nc.ts\n", true,
        "#EXTM3U\n#EXT-X-VERSION:1\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXTINF:4,\na.ts\n#EXTINF:4,\r\nb.ts\n#EXTINF:4,one, two\nc.ts\n" },
    // Offsets left out only where the range continues the previous
    // sub-range of the same resource; first, and after a segment without a
    // range, they are written, 0 included.
    FormCase { "byte_ranges", kHead + "#EXTINF:4,\n#EXT-X-BYTERANGE:1000@0\na.ts\n"
        "#EXTINF:4,\n#EXT-X-BYTERANGE:1000\na.ts\n#EXTINF:4,\n#EXT-X-BYTERANGE:500@5000\na.ts\n"
        "#EXTINF:4,\nb.ts\n#EXTINF:4,\n#EXT-X-BYTERANGE:200@0\nc.ts\n", true,
        "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXTINF:4,\n#EXT-X-BYTERANGE:1000@0\na.ts\n#EXTINF:4,\n#EXT-X-BYTERANGE:1000\na.ts\n"
        "#EXTINF:4,\n#EXT-X-BYTERANGE:500@5000\na.ts\n#EXTINF:4,\nb.ts\n"
        "#EXTINF:4,\n#EXT-X-BYTERANGE:200@0\nc.ts\n" },
    // Ranges that follow on from the segment before but in another
    // resource: each offset written, or other readers lose them all.
    FormCase { "byte_ranges_across_resources", kHead + "#EXTINF:4,\n#EXT-X-BYTERANGE:100@0\na.ts\n"
        "#EXTINF:4,\n#EXT-X-BYTERANGE:100@100\nb.ts\n#EXTINF:4,\n#EXT-X-BYTERANGE:100@200\na.ts\n", true,
        "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXTINF:4,\n#EXT-X-BYTERANGE:100@0\na.ts\n#EXTINF:4,\n#EXT-X-BYTERANGE:100@100\nb.ts\n"
        "#EXTINF:4,\n#EXT-X-BYTERANGE:100@200\na.ts\n" },
    // A key line whose IV the baseline reading cannot read (too short)
    // while the key reader can: the segment's own IV is the derived one,
    // which a METHOD line the key reader skips gives; never a line
    // without METHOD.
    FormCase { "key_iv_the_baseline_reading_cannot_read", kHead +
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",IV=0x1234\n#EXTINF:4,\na.ts\n", true,
        "#EXTM3U\n#EXT-X-VERSION:2\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",IV=0x00000000000000000000000000001234\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",REQ-TAVHLS-LEGACY-KEY=YES\n#EXTINF:4,\na.ts\n" },
    // A key ended between two segments: METHOD=NONE.
    FormCase { "key_cleared_between_segments", kHead + "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n"
        "#EXTINF:4,\na.ts\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:4,\nb.ts\n", true,
        "#EXTM3U\n#EXT-X-VERSION:1\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n#EXTINF:4,\na.ts\n#EXT-X-KEY:METHOD=NONE\n"
        "#EXTINF:4,\nb.ts\n" },
    // A date range's CUE is an enumerated list in a quoted string.
    FormCase { "date_range_cue", kHead + "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:10:00Z\n"
        "#EXT-X-DATERANGE:ID=\"ad\",START-DATE=\"2026-03-14T20:10:00Z\",CUE=\"PRE,ONCE\"\n"
        "#EXTINF:4,\na.ts\n", true,
        "#EXTM3U\n#EXT-X-VERSION:1\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXT-X-DATERANGE:ID=\"ad\",START-DATE=\"2026-03-14T20:10:00.000Z\",CUE=\"PRE,ONCE\"\n"
        "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:10:00.000Z\n#EXTINF:4,\na.ts\n" },
    // Only parts of the first segment: the segment being made is numbered
    // from EXT-X-MEDIA-SEQUENCE, and the reload asks for it.
    FormCase { "parts_without_a_segment", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-VERSION:9\n"
        "#EXT-X-MEDIA-SEQUENCE:10\n#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3\n"
        "#EXT-X-PART-INF:PART-TARGET=1\n#EXT-X-PART:DURATION=1,URI=\"p10.0.mp4\"\n"
        "#EXT-X-PART:DURATION=1,URI=\"p10.1.mp4\"\n", true,
        "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:10\n"
        "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3\n#EXT-X-PART-INF:PART-TARGET=1\n"
        "#EXT-X-PART:DURATION=1,URI=\"p10.0.mp4\"\n#EXT-X-PART:DURATION=1,URI=\"p10.1.mp4\"\n" },
    // Rendition reports relative to the playlist even when the other URIs
    // are written as stored; LAST-PART=0 is a part number like another.
    FormCase { "rendition_reports_relative", kHead + "#EXTINF:4,\na.ts\n"
        "#EXT-X-RENDITION-REPORT:URI=\"alt.m3u8\",LAST-MSN=0,LAST-PART=0\n"
        "#EXT-X-RENDITION-REPORT:URI=\"/other/alt.m3u8\",LAST-MSN=0,LAST-PART=2\n", false,
        "#EXTM3U\n#EXT-X-VERSION:1\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXTINF:4,\nhttp://media.example.com/live/a.ts\n"
        "#EXT-X-RENDITION-REPORT:URI=\"alt.m3u8\",LAST-MSN=0,LAST-PART=0\n"
        "#EXT-X-RENDITION-REPORT:URI=\"/other/alt.m3u8\",LAST-MSN=0,LAST-PART=2\n" },
    // A section shared by the segments after it, written where it changes.
    FormCase { "sections", kHead + "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"100@50\"\n#EXTINF:4,\na.m4s\n"
        "#EXTINF:4,\nb.m4s\n#EXT-X-MAP:URI=\"/other/init.mp4\"\n#EXTINF:4,\nc.m4s\n", true,
        "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"100@50\"\n#EXTINF:4,\na.m4s\n#EXTINF:4,\nb.m4s\n"
        "#EXT-X-MAP:URI=\"/other/init.mp4\"\n#EXTINF:4,\nc.m4s\n" },
    FormCase { "date_times", kHead + "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:10:00Z\n#EXTINF:4,\na.ts\n"
        "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:10:04.1234567+01:30\n#EXTINF:4,\nb.ts\n"
        "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:10:08.5\n#EXTINF:4,\nc.ts\n", true,
        "#EXTM3U\n#EXT-X-VERSION:1\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:10:00.000Z\n#EXTINF:4,\na.ts\n"
        "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:10:04.123456+01:30\n#EXTINF:4,\nb.ts\n"
        "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:10:08.500Z\n#EXTINF:4,\nc.ts\n" },
    // EXT-X-DISCONTINUITY-SEQUENCE flags the segment after it when it
    // changes the counter: the header's line stands for the first
    // segment's discontinuity.
    FormCase { "discontinuity_sequence", kHead + "#EXT-X-DISCONTINUITY-SEQUENCE:5\n#EXTINF:4,\na.ts\n"
        "#EXT-X-DISCONTINUITY\n#EXTINF:4,\nb.ts\n#EXTINF:4,\nc.ts\n", true,
        "#EXTM3U\n#EXT-X-VERSION:1\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXT-X-DISCONTINUITY-SEQUENCE:5\n#EXTINF:4,\na.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:4,\nb.ts\n"
        "#EXTINF:4,\nc.ts\n" },
    FormCase { "discontinuities", kHead + "#EXTINF:4,\na.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:4,\nb.ts\n",
        true,
        "#EXTM3U\n#EXT-X-VERSION:1\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXTINF:4,\na.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:4,\nb.ts\n" },
    // Numbers from 2^31 up are what a negative EXT-X-MEDIA-SEQUENCE gives.
    FormCase { "sequence_numbers", "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:-2\n#EXTINF:4,\na.ts\n#EXTINF:4,\nb.ts\n",
        true,
        "#EXTM3U\n#EXT-X-VERSION:1\n#EXT-X-MEDIA-SEQUENCE:-2\n#EXTINF:4,\na.ts\n#EXTINF:4,\nb.ts\n" },
    FormCase { "allow_cache_and_end", kHead + "#EXT-X-ALLOW-CACHE:NO\n#EXTINF:4,\na.ts\n#EXT-X-ENDLIST\n",
        true,
        "#EXTM3U\n#EXT-X-VERSION:1\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXT-X-ALLOW-CACHE:NO\n#EXTINF:4,\na.ts\n#EXT-X-ENDLIST\n" },
    // Renditions once per group, whichever variants list them; the default
    // variant (the text's first) first, the others by bandwidth; the
    // I-frame variants last.
    FormCase { "master_playlist",
        "#EXTM3U\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,"
        "AUTOSELECT=YES,URI=\"audio/en.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Deutsch\",LANGUAGE=\"de\",URI=\"audio/de.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",FORCED=YES,URI=\"subs/en.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"unused\",NAME=\"x\",URI=\"x.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=800000,PROGRAM-ID=1,CODECS=\"avc1.4d401e,mp4a.40.2\","
        "RESOLUTION=640x360,AUDIO=\"aac\",SUBTITLES=\"subs\"\nsd/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2500000,AUDIO=\"aac\"\nhd/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=200000,AVERAGE-BANDWIDTH=150000\nhttp://cdn.example.com/low.m3u8\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"sd/iframes.m3u8\"\n",
        true,
        "#EXTM3U\n#EXT-X-VERSION:1\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,"
        "AUTOSELECT=YES,URI=\"audio/en.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Deutsch\",LANGUAGE=\"de\",URI=\"audio/de.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",FORCED=YES,URI=\"subs/en.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=800000,PROGRAM-ID=1,CODECS=\"avc1.4d401e,mp4a.40.2\","
        "RESOLUTION=640x360,AUDIO=\"aac\",SUBTITLES=\"subs\"\nsd/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=200000,AVERAGE-BANDWIDTH=150000\nhttp://cdn.example.com/low.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2500000,AUDIO=\"aac\"\nhd/index.m3u8\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"sd/iframes.m3u8\"\n" },
    // Each field of EXT-X-MEDIA from its own field; SCORE=0 is a score.
    FormCase { "rendition_fields_and_score",
        "#EXTM3U\n#EXT-X-VERSION:12\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",CHANNELS=\"2\",BIT-DEPTH=24,"
        "SAMPLE-RATE=48000,URI=\"en.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=800000,SCORE=0,AUDIO=\"aac\"\nsd.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=900000,SCORE=1.5,AUDIO=\"aac\"\nhd.m3u8\n",
        true,
        "#EXTM3U\n#EXT-X-VERSION:12\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",CHANNELS=\"2\",BIT-DEPTH=24,"
        "SAMPLE-RATE=48000,URI=\"en.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=800000,SCORE=0,AUDIO=\"aac\"\nsd.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=900000,SCORE=1.5,AUDIO=\"aac\"\nhd.m3u8\n" },
    // The group's default audio is in the variants' own streams, without a
    // URI: written after the group's other lines, before the variants.
    FormCase { "rendition_without_uri_beside_its_group",
        "#EXTM3U\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"bipbop_audio\",LANGUAGE=\"eng\",NAME=\"BipBop Audio 1\","
        "AUTOSELECT=YES,DEFAULT=YES\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"bipbop_audio\",LANGUAGE=\"eng\",NAME=\"BipBop Audio 2\","
        "AUTOSELECT=NO,DEFAULT=NO,URI=\"alternate_audio_aac_sinewave/prog_index.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=263851,CODECS=\"mp4a.40.2, avc1.4d400d\",RESOLUTION=416x234,"
        "AUDIO=\"bipbop_audio\"\ngear1/prog_index.m3u8\n",
        true,
        "#EXTM3U\n#EXT-X-VERSION:1\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"bipbop_audio\",NAME=\"BipBop Audio 2\",LANGUAGE=\"eng\","
        "URI=\"alternate_audio_aac_sinewave/prog_index.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"bipbop_audio\",NAME=\"BipBop Audio 1\",LANGUAGE=\"eng\","
        "DEFAULT=YES,AUTOSELECT=YES\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=263851,CODECS=\"mp4a.40.2, avc1.4d400d\",RESOLUTION=416x234,"
        "AUDIO=\"bipbop_audio\"\ngear1/prog_index.m3u8\n" },
    // A group of such renditions alone, which the variant still names; and
    // the attributes of each, INSTREAM-ID of another type than closed
    // captions included, in text order.
    FormCase { "group_of_renditions_without_uri",
        "#EXTM3U\n#EXT-X-VERSION:13\n"
        "#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"cam\",NAME=\"Angle2\",INSTREAM-ID=\"track.2\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,"
        "CHANNELS=\"2\",STABLE-RENDITION-ID=\"en\"\n"
        "#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"cam\",NAME=\"Angle1\",FORCED=YES\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",CHARACTERISTICS=\"public.easy-to-read\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aac\",VIDEO=\"cam\",SUBTITLES=\"subs\"\nv.m3u8\n",
        true,
        "#EXTM3U\n#EXT-X-VERSION:13\n"
        "#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"cam\",NAME=\"Angle2\",INSTREAM-ID=\"track.2\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,"
        "CHANNELS=\"2\",STABLE-RENDITION-ID=\"en\"\n"
        "#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"cam\",NAME=\"Angle1\",FORCED=YES\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",CHARACTERISTICS=\"public.easy-to-read\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aac\",VIDEO=\"cam\",SUBTITLES=\"subs\"\nv.m3u8\n" }),
    [] (const testing::TestParamInfo<FormCase> &info) { return test_name (info.param.label); });

/* ---- URIs relative to where the text is served from ------------------------------- */

struct RelativeCase {
  const char *label;
  const char *relative_to;
  const char *uri;
  const char *reference;   // as an attribute value
  const char *line;        // as a URI line, when it differs
};

void PrintTo (const RelativeCase &c, std::ostream *os) { *os << c.label; }

class RelativeUris : public testing::TestWithParam<RelativeCase> {};

TEST_P (RelativeUris, JoinBackToTheUri)
{
  const RelativeCase &c = GetParam ();
  const UriWriter uris (c.relative_to);
  EXPECT_EQ (uris.reference (c.uri), c.reference);
  EXPECT_EQ (uris.line (c.uri), c.line != nullptr ? c.line : c.reference);
  // Whatever is written, the parser's own join gives the URI back, and so
  // does RFC 3986 resolution for every shortened form.
  if (c.relative_to != nullptr) {
    EXPECT_STREQ (GStr (uri_join (c.relative_to, uris.line (c.uri).data ())).get (), c.uri);
    for (std::string_view written : { uris.reference (c.uri), uris.line (c.uri) })
      if (written != c.uri) {
        EXPECT_EQ (rfc3986::resolve (c.relative_to, std::string (written)), c.uri) << written;
      }
  }
}

// The tests' resolver on the RFC's own examples (section 5.4).
TEST (Rfc3986, NormalAndAbnormalExamples)
{
  const std::string base = "http://a/b/c/d;p?q";
  const std::pair<const char *, const char *> examples[] = {
    // 5.4.1
    { "g:h", "g:h" }, { "g", "http://a/b/c/g" }, { "./g", "http://a/b/c/g" }, { "g/", "http://a/b/c/g/" },
    { "/g", "http://a/g" }, { "//g", "http://g" }, { "?y", "http://a/b/c/d;p?y" },
    { "g?y", "http://a/b/c/g?y" }, { "#s", "http://a/b/c/d;p?q#s" }, { "g#s", "http://a/b/c/g#s" },
    { "g?y#s", "http://a/b/c/g?y#s" }, { ";x", "http://a/b/c/;x" }, { "g;x", "http://a/b/c/g;x" },
    { "g;x?y#s", "http://a/b/c/g;x?y#s" }, { "", "http://a/b/c/d;p?q" }, { ".", "http://a/b/c/" },
    { "./", "http://a/b/c/" }, { "..", "http://a/b/" }, { "../", "http://a/b/" }, { "../g", "http://a/b/g" },
    { "../..", "http://a/" }, { "../../", "http://a/" }, { "../../g", "http://a/g" },
    // 5.4.2
    { "../../../g", "http://a/g" }, { "../../../../g", "http://a/g" }, { "/./g", "http://a/g" },
    { "/../g", "http://a/g" }, { "g.", "http://a/b/c/g." }, { ".g", "http://a/b/c/.g" },
    { "g..", "http://a/b/c/g.." }, { "..g", "http://a/b/c/..g" }, { "./../g", "http://a/b/g" },
    { "./g/.", "http://a/b/c/g/" }, { "g/./h", "http://a/b/c/g/h" }, { "g/../h", "http://a/b/c/h" },
    { "g;x=1/./y", "http://a/b/c/g;x=1/y" }, { "g;x=1/../y", "http://a/b/c/y" },
    { "g?y/./x", "http://a/b/c/g?y/./x" }, { "g?y/../x", "http://a/b/c/g?y/../x" },
    { "g#s/./x", "http://a/b/c/g#s/./x" }, { "g#s/../x", "http://a/b/c/g#s/../x" },
    { "http:g", "http:g" },   // the strict parser's reading
  };
  for (const auto &[reference, target] : examples) {
    EXPECT_EQ (rfc3986::resolve (base, reference), target) << reference;
    // The writer's own resolver, which decides what it shortens.
    std::string writers, merged;
    rfc3986_resolve (base, reference, writers, merged);
    EXPECT_EQ (writers, target) << reference;
  }
}

constexpr const char *kServed = "http://media.example.com/live/index.m3u8";

INSTANTIATE_TEST_SUITE_P (Forms, RelativeUris, testing::Values (
    RelativeCase { "same_directory", kServed, "http://media.example.com/live/seg1.ts", "seg1.ts", nullptr },
    RelativeCase { "below", kServed, "http://media.example.com/live/v1/seg1.ts", "v1/seg1.ts", nullptr },
    // "../" is appended as written by the join, never resolved: a parent
    // directory takes the absolute path.
    RelativeCase { "parent_directory", kServed, "http://media.example.com/seg1.ts", "/seg1.ts", nullptr },
    RelativeCase { "other_directory", kServed, "http://media.example.com/vod/seg1.ts", "/vod/seg1.ts",
        nullptr },
    // Dot segments as stored: RFC 3986 removes them from any shorter
    // form, so the URI is written as it is.
    RelativeCase { "dot_segments_as_stored", kServed, "http://media.example.com/live/../seg1.ts",
        "http://media.example.com/live/../seg1.ts", nullptr },
    // A query alone keeps the base's path and a ":" in the first segment
    // reads as a scheme: the absolute path then.
    RelativeCase { "query_alone", kServed, "http://media.example.com/live/?token=abc", "/live/?token=abc",
        nullptr },
    // Against a base that is a directory the query alone would resolve
    // back, but a reader that keeps the base's own query or document may
    // not: never shortened to one.
    RelativeCase { "query_alone_on_a_directory", "http://media.example.com/live/",
        "http://media.example.com/live/?token=abc", "/live/?token=abc", nullptr },
    RelativeCase { "fragment_alone_on_a_directory", "http://media.example.com/live/",
        "http://media.example.com/live/#t=1", "/live/#t=1", nullptr },
    RelativeCase { "colon_in_the_first_segment", kServed, "http://media.example.com/live/seg:1.ts",
        "/live/seg:1.ts", nullptr },
    RelativeCase { "colon_in_a_later_segment", kServed, "http://media.example.com/live/v/seg:1.ts",
        "v/seg:1.ts", nullptr },
    RelativeCase { "other_host", kServed, "http://cdn.example.com/live/seg1.ts",
        "http://cdn.example.com/live/seg1.ts", nullptr },
    RelativeCase { "other_scheme", kServed, "https://media.example.com/live/seg1.ts",
        "https://media.example.com/live/seg1.ts", nullptr },
    RelativeCase { "other_port", kServed, "http://media.example.com:8080/live/seg1.ts",
        "http://media.example.com:8080/live/seg1.ts", nullptr },
    RelativeCase { "query_string", kServed, "http://media.example.com/live/seg1.ts?token=a/b",
        "seg1.ts?token=a/b", nullptr },
    // The join drops the base's query, slashes and all.
    RelativeCase { "query_on_the_base", "http://media.example.com/live/index.m3u8?t=x/y/z",
        "http://media.example.com/live/seg1.ts", "seg1.ts", nullptr },
    RelativeCase { "rest_like_a_scheme", kServed, "http://media.example.com/live/x://seg1.ts",
        "/live/x://seg1.ts", nullptr },
    RelativeCase { "rest_like_data", kServed, "http://media.example.com/live/data:seg1.ts",
        "/live/data:seg1.ts", nullptr },
    RelativeCase { "rest_with_a_slash", kServed, "http://media.example.com/live//seg1.ts",
        "/live//seg1.ts", nullptr },
    RelativeCase { "network_path_as_stored", kServed, "http://media.example.com//cdn/seg1.ts",
        "http://media.example.com//cdn/seg1.ts", nullptr },
    RelativeCase { "base_without_path", "http://media.example.com", "http://media.example.com/seg1.ts",
        "seg1.ts", nullptr },
    // A URI line may not be empty nor start a tag.
    // An empty reference is the base itself by RFC 3986, a fragment alone
    // the base's path.
    RelativeCase { "directory_itself", kServed, "http://media.example.com/live/", "/live/", nullptr },
    RelativeCase { "rest_like_a_tag", kServed, "http://media.example.com/live/#seg1.ts", "/live/#seg1.ts",
        nullptr },
    RelativeCase { "inline_data", kServed, "data:text/plain;base64,AAAA", "data:text/plain;base64,AAAA",
        nullptr },
    RelativeCase { "no_base", nullptr, "http://media.example.com/live/seg1.ts",
        "http://media.example.com/live/seg1.ts", nullptr },
    RelativeCase { "base_that_is_no_uri", "index.m3u8", "http://media.example.com/live/seg1.ts",
        "http://media.example.com/live/seg1.ts", nullptr }),
    [] (const testing::TestParamInfo<RelativeCase> &info) { return test_name (info.param.label); });

std::vector<std::string> lines_of (const std::string &text)
{
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find ('\n'); end != std::string::npos; end = text.find ('\n', start)) {
    lines.push_back (text.substr (start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST (RelativeUris, ReadBackThroughPlaylists)
{
  // Each URI of the table in a media playlist and a master playlist.
  std::string media = "#EXTM3U\n";
  std::string master = "#EXTM3U\n";
  int bandwidth = 1000;
  for (const char *uri : { "http://media.example.com/live/seg1.ts", "http://media.example.com/seg2.ts",
           "http://media.example.com/live/v/seg3.ts?q=1/2", "http://cdn.example.com/live/seg4.ts",
           "http://media.example.com/live/x://seg5.ts", "http://media.example.com/live/#seg6.ts" }) {
    media += std::string ("#EXTINF:4,\n") + uri + "\n";
    master += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string (bandwidth++) + "\n" + uri + "\n";
  }
  for (const std::string &text : { media, master }) {
    MasterPtr loaded = load (text);
    ASSERT_NE (loaded, nullptr);
    const std::string written = write_checked (loaded.get (), kServed);
    EXPECT_NE (written.find ("\nseg1.ts\n"), std::string::npos) << written;
    EXPECT_NE (written.find ("\n/seg2.ts\n"), std::string::npos) << written;
    EXPECT_NE (written.find ("\nv/seg3.ts?q=1/2\n"), std::string::npos) << written;
    EXPECT_NE (written.find ("\nhttp://cdn.example.com/live/seg4.ts\n"), std::string::npos) << written;
    EXPECT_NE (written.find ("\n/live/#seg6.ts\n"), std::string::npos) << written;
    // Every URI line resolves by RFC 3986 to a URI of the text read.
    MasterPtr again = load (written);
    ASSERT_NE (again, nullptr);
    std::vector<std::string> resolved;
    for (const std::string &line : lines_of (written))
      if (!line.empty () && line[0] != '#')
        resolved.push_back (rfc3986::resolve (kServed, line));
    std::vector<std::string> uris;
    if (again->is_simple) {
      for (GList *l = again->default_variant->m3u8->files; l != nullptr; l = l->next)
        uris.push_back (static_cast<TavM3U8MediaFile *> (l->data)->uri);
    } else {
      for (GList *l = again->variants; l != nullptr; l = l->next)
        uris.push_back (static_cast<TavHLSVariantStream *> (l->data)->uri);
      std::sort (uris.begin (), uris.end ());
      std::sort (resolved.begin (), resolved.end ());
    }
    EXPECT_EQ (resolved, uris) << written;
  }
}

/* ---- The version rule -------------------------------------------------------------- */

struct VersionCase {
  const char *label;
  std::string input;
  int version;
};

void PrintTo (const VersionCase &c, std::ostream *os) { *os << c.label; }

class VersionRule : public testing::TestWithParam<VersionCase> {};

TEST_P (VersionRule, CoversTheFeaturesWritten)
{
  const VersionCase &c = GetParam ();
  MasterPtr master = load (c.input);
  ASSERT_NE (master, nullptr);
  const std::string text = write_checked (master.get (), kBase);
  EXPECT_NE (text.find ("\n#EXT-X-VERSION:" + std::to_string (c.version) + "\n"), std::string::npos)
      << text;
}

INSTANTIATE_TEST_SUITE_P (Features, VersionRule, testing::Values (
    VersionCase { "whole_durations", "#EXTM3U\n#EXTINF:4,\na.ts\n", 1 },
    VersionCase { "decimal_durations", "#EXTM3U\n#EXTINF:4.5,\na.ts\n", 3 },
    // A duration read from a decimal may still be whole seconds.
    VersionCase { "decimal_text_whole_duration", "#EXTM3U\n#EXTINF:4.000,\na.ts\n", 1 },
    VersionCase { "byte_range", "#EXTM3U\n#EXTINF:4,\n#EXT-X-BYTERANGE:10@0\na.ts\n", 4 },
    VersionCase { "section", "#EXTM3U\n#EXT-X-MAP:URI=\"i.mp4\"\n#EXTINF:4,\na.ts\n", 6 },
    VersionCase { "higher_version_kept", "#EXTM3U\n#EXT-X-VERSION:7\n#EXTINF:4,\na.ts\n", 7 },
    VersionCase { "lower_version_raised", "#EXTM3U\n#EXT-X-VERSION:2\n#EXTINF:4.5,\na.ts\n", 3 },
    VersionCase { "master", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n", 1 },
    VersionCase { "master_version_kept", "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n",
        4 }),
    [] (const testing::TestParamInfo<VersionCase> &info) { return test_name (info.param.label); });

/* ---- Decimals and dates ------------------------------------------------------------ */

struct SecondsCase {
  const char *label;
  TavClockTime time;
  SecondsReader reader;
  const char *text;   // nullptr: no decimal reads back to it
};

void PrintTo (const SecondsCase &c, std::ostream *os) { *os << c.label; }

class ShortestSeconds : public testing::TestWithParam<SecondsCase> {};

TEST_P (ShortestSeconds, ReadBackToTheSameNanoseconds)
{
  const SecondsCase &c = GetParam ();
  ValueText out;
  const bool written = format_seconds (c.time, c.reader, out);
  if (c.text == nullptr) {
    EXPECT_FALSE (written) << out.view ();
    return;
  }
  ASSERT_TRUE (written);
  EXPECT_EQ (out.view (), c.text);
  // One digit fewer reads to another time.
  std::string shorter (out.view ());
  if (shorter.find ('.') != std::string::npos) {
    shorter.pop_back ();
    TavClockTime read = 0;
    const bool ok = c.reader == SecondsReader::kExtinf ? read_extinf_seconds (shorter.c_str (), &read)
        : read_seconds (shorter, &read);
    EXPECT_FALSE (ok && read == c.time) << shorter;
  }
}

INSTANTIATE_TEST_SUITE_P (Times, ShortestSeconds, testing::Values (
    SecondsCase { "whole", 6 * TAV_SECOND, SecondsReader::kExtinf, "6" },
    SecondsCase { "milliseconds", 5005000000u, SecondsReader::kExtinf, "5.005" },
    SecondsCase { "packager_duration", 10321000000u, SecondsReader::kExtinf, "10.321" },
    SecondsCase { "below_a_decimal_the_reader_truncates", 1000999999u, SecondsReader::kExtinf, "1.001" },
    SecondsCase { "a_decimal_the_reader_truncates", 1001000000u, SecondsReader::kExtinf, "1.0010000005" },
    SecondsCase { "one_nanosecond", 1, SecondsReader::kExtinf, "0.000000001" },
    SecondsCase { "zero", 0, SecondsReader::kAttribute, "0" },
    SecondsCase { "attribute", 3 * TAV_SECOND / 2, SecondsReader::kAttribute, "1.5" },
    SecondsCase { "attribute_truncated", 1001000000u, SecondsReader::kAttribute, "1.0010000005" },
    // Above 2^53 ns the doubles are coarser than a nanosecond.
    SecondsCase { "out_of_reach", TAV_CLOCK_TIME_NONE - 1, SecondsReader::kExtinf, nullptr }),
    [] (const testing::TestParamInfo<SecondsCase> &info) { return test_name (info.param.label); });

TEST (ShortestSeconds, EveryTimeOfASampleReadsBack)
{
  // Times across the range a playlist uses, and a few far beyond it.
  guint64 state = 0x9e3779b97f4a7c15ULL;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const TavClockTime time = i < 15000 ? (state >> 20) % (100000 * TAV_SECOND) : state >> (i % 30);
    for (SecondsReader reader : { SecondsReader::kExtinf, SecondsReader::kAttribute }) {
      ValueText out;
      if (!format_seconds (time, reader, out)) {
        // From 2^23 s on, doubles are coarser than a nanosecond and leave
        // times out.
        EXPECT_GE (time, 8388608 * TAV_SECOND) << time;
        continue;
      }
      TavClockTime read = 0;
      const bool ok = reader == SecondsReader::kExtinf ? read_extinf_seconds (out.data, &read)
          : read_seconds (out.view (), &read);
      EXPECT_TRUE (ok && read == time) << time << " as " << out.view ();
      EXPECT_EQ (out.view ().find_first_of ("eE+-"), std::string_view::npos) << out.view ();
    }
  }
}

TEST (ShortestSeconds, ExtinfReaderIsTheParsers)
{
  // The writer's copy of the EXTINF reading gives what the parser gives.
  for (const char *text : { "10.321", "1.001", "0.000000001", "5.0049999999999", "1e3", "7.",
           "18446744073.709551615" }) {
    TavClockTime read = 0;
    const bool ok = read_extinf_seconds (text, &read);
    MasterPtr master = load (std::string ("#EXTM3U\n#EXTINF:") + text + ",\na.ts\n");
    ASSERT_EQ (ok, master != nullptr) << text;
    if (ok) {
      EXPECT_EQ (static_cast<TavM3U8MediaFile *> (master->default_variant->m3u8->files->data)->duration,
          read) << text;
    }
  }
}

TEST (ShortestSeconds, SignedTimes)
{
  ValueText out;
  ASSERT_TRUE (format_signed_seconds (-2500000000, out));
  EXPECT_EQ (out.view (), "-2.5");
  ASSERT_TRUE (format_signed_seconds (0, out));
  EXPECT_EQ (out.view (), "0");
  EXPECT_FALSE (format_signed_seconds (G_MININT64, out));
}

TEST (ShortestDecimal, DoublesReadBack)
{
  ValueText out;
  for (const auto &[value, text] : { std::pair { 29.97, "29.97" }, std::pair { 50.0, "50" },
           std::pair { 0.1, "0.1" }, std::pair { 0.0, "0" }, std::pair { 1e21, "1000000000000000000000" } }) {
    ASSERT_TRUE (format_decimal_float (value, out)) << value;
    EXPECT_EQ (out.view (), text);
  }
  EXPECT_FALSE (format_decimal_float (-1.0, out));
  EXPECT_FALSE (format_decimal_float (HUGE_VAL, out));
  EXPECT_FALSE (format_decimal_float (NAN, out));
}

TEST (DateTimes, ReadBackToTheSameInstantAndZone)
{
  for (const char *text : { "2026-03-14T20:10:00Z", "2026-03-14T20:10:00.001+14:00",
           "0001-01-01T00:00:00.000001-09:30", "9999-12-31T23:59:59.999999Z", "2026-03-14T20:10:00+00:00" }) {
    TavDateTime *dt = tav_date_time_new_from_iso8601_string (text);
    ASSERT_NE (dt, nullptr) << text;
    ValueText out;
    ASSERT_TRUE (format_date_time (dt, out)) << text;
    TavDateTime *again = tav_date_time_new_from_iso8601_string (out.data);
    ASSERT_NE (again, nullptr) << out.view ();
    EXPECT_TRUE (g_date_time_equal (tav_date_time_get_g_date_time (dt),
        tav_date_time_get_g_date_time (again))) << out.view ();
    EXPECT_EQ (g_date_time_get_utc_offset (tav_date_time_get_g_date_time (dt)),
        g_date_time_get_utc_offset (tav_date_time_get_g_date_time (again))) << out.view ();
    tav_date_time_unref (again);
    tav_date_time_unref (dt);
  }
}

/* ---- Attribute values ---------------------------------------------------------------- */

TEST (AttributeValues, UnquotedOnlyWhereTheReaderGivesThemBack)
{
  // Values the attribute reader keeps unquoted, quotation marks and all.
  for (const char *value : { "a\"b", "a\"b\"c", "\"open", "a\"b,c\"d" })
    EXPECT_TRUE (reads_back_unquoted (value)) << value;
  for (const char *value : { "\"a\"", "a,b\"c", "a\"b\",c", "\"a,b" })
    EXPECT_FALSE (reads_back_unquoted (value)) << value;
}

TEST (AttributeValues, TheWritersLexerIsTheReaders)
{
  // Lists of the bytes that matter to the reader, cut by both.
  static const char kBytes[] = { 'a', 'b', '=', '"', ',', ' ' };
  guint64 state = 0x2545f4914f6cdd1dULL;
  LogCapture quiet (TAV_LEVEL_NONE);
  for (int i = 0; i < 20000; ++i) {
    std::string list;
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const int length = 1 + static_cast<int> ((state >> 33) % 14);
    for (int k = 0; k < length; ++k) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      list += kBytes[(state >> 40) % sizeof kBytes];
    }
    std::vector<std::pair<std::string, std::string>> read;
    std::string copy = list;
    gchar *cursor = copy.data ();
    gchar *name = nullptr, *value = nullptr;
    while (cursor != nullptr && parse_attributes (&cursor, &name, &value))
      read.emplace_back (name, value);
    EXPECT_EQ (lex_attributes (list), read) << list;
  }
}

TEST (AttributeValues, TwoValuesWithQuotationMarks)
{
  // Both kept as written; at the end of the list, in the order that reads
  // back.
  MasterPtr master = load ("#EXTM3U\n#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,CODECS=a\"b\"c,URI=d\"e.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=2\nv.m3u8\n");
  ASSERT_NE (master, nullptr);
  const auto *iframe = static_cast<TavHLSVariantStream *> (master->iframe_variants->data);
  ASSERT_STREQ (iframe->codecs, "a\"b\"c");
  ASSERT_STREQ (iframe->uri, "http://media.example.com/live/d\"e.m3u8");
  write_checked (master.get (), kBase);
  write_checked (master.get (), nullptr);
}

TEST (AttributeValues, CodecsWithAQuotationMark)
{
  // An unquoted value is kept as written, quotation marks and the comma
  // between two of them included; the writer puts it last, unquoted.
  MasterPtr master = load ("#EXTM3U\n#EXT-X-STREAM-INF:CODECS=avc1\"x,y\"z,BANDWIDTH=5\nv.m3u8\n");
  ASSERT_NE (master, nullptr);
  const auto *variant = static_cast<TavHLSVariantStream *> (master->variants->data);
  ASSERT_STREQ (variant->codecs, "avc1\"x,y\"z");
  EXPECT_EQ (write_checked (master.get (), kBase),
      "#EXTM3U\n#EXT-X-VERSION:1\n#EXT-X-STREAM-INF:BANDWIDTH=5,CODECS=avc1\"x,y\"z\nv.m3u8\n");
}

// "{$" without a name and "}" after it is text even where variables are
// defined, and is written as it is.
TEST (WrittenVariables, TextThatIsNoReferenceIsWritten)
{
  MasterPtr master = load ("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-DEFINE:NAME=\"n\",VALUE=\"v\"\n"
      "#EXTINF:4,\n{$n}/a{$}b{$ c}.ts\n");
  ASSERT_NE (master, nullptr);
  const auto *file = static_cast<TavM3U8MediaFile *> (master->default_variant->m3u8->files->data);
  ASSERT_STREQ (file->uri, "http://media.example.com/live/v/a{$}b{$ c}.ts");
  const std::string text = write_checked (master.get (), nullptr);
  EXPECT_NE (text.find ("\nhttp://media.example.com/live/v/a{$}b{$ c}.ts\n"), std::string::npos) << text;
}

// An unknown method the text gave quoted, with a comma in it, is written
// quoted, or it would read back as another method and a broken list.
TEST (WrittenKeys, UnknownMethodWithACommaStaysQuoted)
{
  LogCapture quiet (TAV_LEVEL_NONE);
  MasterPtr master = load ("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-KEY:METHOD=\"X-A,X-B\",URI=\"k.bin\"\n"
      "#EXTINF:4,\na.ts\n");
  ASSERT_NE (master, nullptr);
  const std::string text = write_checked (master.get (), nullptr);
  EXPECT_NE (text.find ("METHOD=\"X-A,X-B\""), std::string::npos) << text;
}

// An unknown method kept unquoted with a quotation mark in it goes through
// the quoted forms: written as a bare token at its place it would swallow
// the attributes after it.
TEST (WrittenKeys, UnknownMethodWithAQuotationMarkIsNotABareToken)
{
  LogCapture quiet (TAV_LEVEL_NONE);
  MasterPtr master = load ("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-KEY:URI=\"k.bin\",METHOD=X\"Y\n"
      "#EXTINF:4,\na.ts\n");
  ASSERT_NE (master, nullptr);
  const auto *file = static_cast<TavM3U8MediaFile *> (master->default_variant->m3u8->files->data);
  ASSERT_NE (file->keys, nullptr);
  ASSERT_STREQ (static_cast<TavM3U8Key *> (file->keys->data)->method_name, "X\"Y");
  const std::string text = write_checked (master.get (), nullptr);
  EXPECT_EQ (text.find ("METHOD=X\"Y,"), std::string::npos) << text;
  EXPECT_NE (text.find (",METHOD=X\"Y\n"), std::string::npos) << text;
}

// A model whose values expand a variable many times is written no larger
// than the amplification limit lets a model of its text be.
TEST (WrittenSize, BoundByTheAmplificationLimit)
{
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-DEFINE:NAME=\"v\",VALUE=\"" +
      std::string (200, 'x') + "\"\n";
  for (int i = 0; i < 50; ++i)
    text += "#EXTINF:4,\n{$v}{$v}{$v}{$v}{$v}" + std::to_string (i) + ".ts\n";
  MasterPtr master = load (text);
  ASSERT_NE (master, nullptr);
  const std::size_t source = strlen (master->default_variant->m3u8->last_data);
  gdouble ratio = 0;
  guint64 threshold = 0;
  tav_hls_get_amplification_limit (&ratio, &threshold);
  // Below the threshold nothing is refused.
  const std::string written = write_checked (master.get (), nullptr);
  ASSERT_GT (written.size (), 4 * source);
  // A limit of twice the text: the expanded text is past it.
  tav_hls_set_amplification_limit (2.0, 0);
  LogCapture log (TAV_LEVEL_WARNING);
  gchar *refused = tav_hls_master_playlist_write (master.get (), nullptr);
  const std::string logged = log.text ();
  tav_hls_set_amplification_limit (ratio, threshold);
  EXPECT_EQ (refused, nullptr);
  g_free (refused);
  EXPECT_NE (logged.find ("tav_m3u8_write: "), std::string::npos) << logged;
  EXPECT_NE (logged.find (std::to_string (written.size ()) + " bytes"), std::string::npos) << logged;
  EXPECT_NE (logged.find (std::to_string (2 * source)), std::string::npos) << logged;
  EXPECT_EQ (written_size_limit (source), std::max<guint64> (threshold, static_cast<guint64> (ratio * source)));
}

// A delta update merges into the whole list, which is written whole: the
// text reads back to the same segments without the list before it.
TEST (WrittenDeltaUpdate, TheMergedListIsWrittenWhole)
{
  const std::string head = "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:4\n"
      "#EXT-X-SERVER-CONTROL:CAN-SKIP-UNTIL=24\n";
  MasterPtr master = load (head + "#EXT-X-MEDIA-SEQUENCE:7\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n"
      "#EXTINF:4,\na.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:4,\nb.ts\n#EXTINF:4,\nc.ts\n");
  ASSERT_NE (master, nullptr);
  TavM3U8 *m3u8 = master->default_variant->m3u8;
  ASSERT_TRUE (tav_m3u8_update (m3u8, g_strdup ((head + "#EXT-X-MEDIA-SEQUENCE:8\n"
      "#EXT-X-SKIP:SKIPPED-SEGMENTS=2\n#EXTINF:4,\nd.ts\n").c_str ())));
  ASSERT_EQ (g_list_length (m3u8->files), 3u);
  ASSERT_EQ (m3u8->skipped_segments, 2u);
  const std::string text = take (tav_m3u8_write (m3u8, kBase));
  EXPECT_EQ (text.find ("EXT-X-SKIP"), std::string::npos) << text;
  EXPECT_NE (text.find ("#EXT-X-MEDIA-SEQUENCE:8\n"), std::string::npos) << text;
  MasterPtr again = load (text);
  ASSERT_NE (again, nullptr) << text;
  EXPECT_EQ (model::describe (m3u8, false), model::describe (again->default_variant->m3u8, false)) << text;
}

/* ---- Models no text gives ------------------------------------------------------------- */

struct UnwritableCase {
  const char *label;
  std::string input;                                  // loaded first
  std::function<void (TavHLSMasterPlaylist *)> change;
  const char *function;
  const char *reason;                                 // part of the warning
};

void PrintTo (const UnwritableCase &c, std::ostream *os) { *os << c.label; }

class Unwritable : public testing::TestWithParam<UnwritableCase> {};

TEST_P (Unwritable, GivesNullAndTheReason)
{
  const UnwritableCase &c = GetParam ();
  MasterPtr master = load (c.input);
  ASSERT_NE (master, nullptr);
  c.change (master.get ());
  LogCapture log (TAV_LEVEL_WARNING);
  gchar *text = tav_hls_master_playlist_write (master.get (), nullptr);
  const std::string logged = log.text ();
  EXPECT_EQ (text, nullptr) << text;
  g_free (text);
  EXPECT_NE (logged.find (std::string (c.function) + ": "), std::string::npos) << logged;
  EXPECT_NE (logged.find (c.reason), std::string::npos) << logged;
}

TavM3U8MediaFile *first_file (TavHLSMasterPlaylist *master)
{
  return static_cast<TavM3U8MediaFile *> (master->default_variant->m3u8->files->data);
}

TavM3U8MediaFile *last_file (TavHLSMasterPlaylist *master)
{
  return static_cast<TavM3U8MediaFile *> (g_list_last (master->default_variant->m3u8->files)->data);
}

const std::string kTwo = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MAP:URI=\"i.mp4\"\n#EXTINF:4,\na.ts\n"
    "#EXTINF:4,\nb.ts\n";
const std::string kMaster = "#EXTM3U\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"en\",URI=\"en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"de\",URI=\"de.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aac\"\na.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2,AUDIO=\"aac\"\nb.m3u8\n";

TavHLSVariantStream *variant_at (TavHLSMasterPlaylist *master, guint i)
{
  return static_cast<TavHLSVariantStream *> (g_list_nth_data (master->variants, i));
}

// Two renditions without URI, one of them beside a group.
const std::string kWithoutUri = "#EXTM3U\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"en\",DEFAULT=YES\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"de\",URI=\"de.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"cam\",NAME=\"Angle1\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aac\",VIDEO=\"cam\"\na.m3u8\n";

TavHLSMedia *without_uri_at (TavHLSMasterPlaylist *master, guint i)
{
  return static_cast<TavHLSMedia *> (g_list_nth_data (master->renditions_without_uri, i));
}

INSTANTIATE_TEST_SUITE_P (Models, Unwritable, testing::Values (
    UnwritableCase { "segment_without_uri", kTwo, [] (TavHLSMasterPlaylist *m) {
          g_clear_pointer (&last_file (m)->uri, g_free);
        }, "tav_m3u8_write", "a segment without a URI" },
    UnwritableCase { "segment_of_no_duration", kTwo, [] (TavHLSMasterPlaylist *m) {
          first_file (m)->duration = 0;
        }, "tav_m3u8_write", "a segment of no duration" },
    UnwritableCase { "duration_out_of_reach", kTwo, [] (TavHLSMasterPlaylist *m) {
          first_file (m)->duration = TAV_CLOCK_TIME_NONE - 1;
        }, "tav_m3u8_write", "which no decimal reads back to" },
    UnwritableCase { "target_duration_not_whole", kTwo, [] (TavHLSMasterPlaylist *m) {
          m->default_variant->m3u8->target_duration = 1500000000;
        }, "tav_m3u8_write", "not whole seconds" },
    UnwritableCase { "section_dropped", kTwo, [] (TavHLSMasterPlaylist *m) {
          g_clear_pointer (&last_file (m)->init_file, tav_m3u8_init_file_unref);
        }, "tav_m3u8_write", "without an initialisation section" },
    UnwritableCase { "numbers_not_increasing", kTwo, [] (TavHLSMasterPlaylist *m) {
          last_file (m)->sequence = 0;
        }, "tav_m3u8_write", "do not increase" },
    UnwritableCase { "title_with_line_end", kTwo, [] (TavHLSMasterPlaylist *m) {
          g_free (first_file (m)->title);
          first_file (m)->title = g_strdup ("a\nb");
        }, "tav_m3u8_write", "line end" },
    UnwritableCase { "iv_without_key", kTwo, [] (TavHLSMasterPlaylist *m) {
          first_file (m)->iv[3] = 1;
        }, "tav_m3u8_write", "without a key but with an IV" },
    UnwritableCase { "range_offset_without_range", kTwo, [] (TavHLSMasterPlaylist *m) {
          first_file (m)->offset = 7;
        }, "tav_m3u8_write", "a byte range no text gives" },
    UnwritableCase { "no_segment", kTwo, [] (TavHLSMasterPlaylist *m) {
          TavM3U8 *m3u8 = m->default_variant->m3u8;
          g_list_free_full (std::exchange (m3u8->files, nullptr), media_file_unref_notify);
          m3u8->current_file = nullptr;
        }, "tav_m3u8_write", "no segment" },
    UnwritableCase { "default_variant_not_listed", kMaster, [] (TavHLSMasterPlaylist *m) {
          TavHLSVariantStream *first = variant_at (m, 0);
          m->variants = g_list_remove (m->variants, first);
          tav_hls_variant_stream_unref (first);
        }, "tav_hls_master_playlist_write", "a default variant that is not listed" },
    UnwritableCase { "group_listed_two_ways", kMaster, [] (TavHLSMasterPlaylist *m) {
          TavHLSVariantStream *v = variant_at (m, 1);
          GList *last = g_list_last (v->media[TAV_HLS_MEDIA_TYPE_AUDIO]);
          tav_hls_media_unref (static_cast<TavHLSMedia *> (last->data));
          v->media[TAV_HLS_MEDIA_TYPE_AUDIO] = g_list_delete_link (v->media[TAV_HLS_MEDIA_TYPE_AUDIO], last);
        }, "tav_hls_master_playlist_write", "with different renditions" },
    UnwritableCase { "two_variants_of_one_uri", kMaster, [] (TavHLSMasterPlaylist *m) {
          g_free (variant_at (m, 1)->uri);
          variant_at (m, 1)->uri = g_strdup (variant_at (m, 0)->uri);
        }, "tav_hls_master_playlist_write", "two variants of URI" },
    UnwritableCase { "rendition_outside_its_group", kMaster, [] (TavHLSMasterPlaylist *m) {
          for (guint i = 0; i < 2; ++i) {
            g_free (variant_at (m, i)->media_groups[TAV_HLS_MEDIA_TYPE_AUDIO]);
            variant_at (m, i)->media_groups[TAV_HLS_MEDIA_TYPE_AUDIO] = g_strdup ("other");
          }
        }, "tav_hls_master_playlist_write", "outside its group" },
    UnwritableCase { "group_name_with_a_quotation_mark", kMaster, [] (TavHLSMasterPlaylist *m) {
          auto *media = static_cast<TavHLSMedia *> (variant_at (m, 0)->media[TAV_HLS_MEDIA_TYPE_AUDIO]->data);
          g_free (media->name);
          media->name = g_strdup ("e\"n");
        }, "tav_hls_master_playlist_write", "holds a quotation mark" },
    UnwritableCase { "closed_caption_group_with_a_quotation_mark",
        "#EXTM3U\n#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"en\",INSTREAM-ID=\"CC1\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1,CLOSED-CAPTIONS=\"cc\"\na.m3u8\n",
        [] (TavHLSMasterPlaylist *m) {
          g_free (variant_at (m, 0)->closed_captions_group);
          variant_at (m, 0)->closed_captions_group = g_strdup ("c\"c");
        }, "tav_hls_master_playlist_write", "holds a quotation mark" },
    // A rendition without URI that would read back as another kind, or not
    // at all.
    UnwritableCase { "rendition_without_uri_given_a_uri", kWithoutUri, [] (TavHLSMasterPlaylist *m) {
          without_uri_at (m, 0)->uri = g_strdup ("http://media.example.com/live/en.m3u8");
        }, "tav_hls_master_playlist_write", "reads back as another kind" },
    UnwritableCase { "rendition_without_uri_of_closed_captions", kWithoutUri, [] (TavHLSMasterPlaylist *m) {
          without_uri_at (m, 0)->type = TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS;
        }, "tav_hls_master_playlist_write", "reads back as another kind" },
    UnwritableCase { "rendition_without_uri_without_a_name", kWithoutUri, [] (TavHLSMasterPlaylist *m) {
          g_clear_pointer (&without_uri_at (m, 0)->name, g_free);
        }, "tav_hls_master_playlist_write", "reads back as another kind" },
    UnwritableCase { "rendition_without_uri_named_as_one_of_its_group", kWithoutUri,
        [] (TavHLSMasterPlaylist *m) {
          g_free (without_uri_at (m, 0)->name);
          without_uri_at (m, 0)->name = g_strdup ("de");
        }, "tav_hls_master_playlist_write", "group aac lists the name de twice" },
    UnwritableCase { "renditions_without_uri_of_one_name", kWithoutUri, [] (TavHLSMasterPlaylist *m) {
          g_free (without_uri_at (m, 1)->name);
          without_uri_at (m, 1)->name = g_strdup ("en");
          g_free (without_uri_at (m, 1)->group_id);
          without_uri_at (m, 1)->group_id = g_strdup ("aac");
          without_uri_at (m, 1)->type = TAV_HLS_MEDIA_TYPE_AUDIO;
        }, "tav_hls_master_playlist_write", "group aac lists the name en twice" },
    // A variable's value made the URI hold a reference of its own; written
    // beside the definitions, it would be expanded again.
    UnwritableCase { "resolved_uri_holding_a_reference",
        "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-DEFINE:NAME=\"open\",VALUE=\"{\"\n"
        "#EXTINF:4,\nseg{$open}$x}.ts\n",
        [] (TavHLSMasterPlaylist *) {}, "tav_m3u8_write", "would be expanded" }),
    [] (const testing::TestParamInfo<UnwritableCase> &info) { return test_name (info.param.label); });

TEST (Unwritable, NullIsACriticalWarning)
{
  CriticalCapture criticals;
  EXPECT_EQ (tav_m3u8_write (nullptr, nullptr), nullptr);
  EXPECT_EQ (tav_hls_master_playlist_write (nullptr, nullptr), nullptr);
  ASSERT_EQ (criticals.messages ().size (), 2u);
  EXPECT_NE (criticals.messages ()[0].find ("tav_m3u8_write"), std::string::npos);
  EXPECT_NE (criticals.messages ()[1].find ("tav_hls_master_playlist_write"), std::string::npos);
}

/* ---- The benchmarks' playlists ---------------------------------------------------------- */

struct BenchCase {
  const char *label;
  std::function<std::string ()> text;
};

void PrintTo (const BenchCase &c, std::ostream *os) { *os << c.label; }

class BenchmarkPlaylists : public testing::TestWithParam<BenchCase> {};

TEST_P (BenchmarkPlaylists, ReadBack)
{
  constexpr const char *kBenchBase = "http://media.example.com/live/channel7/index.m3u8";
  MasterPtr master = load (GetParam ().text (), kBenchBase);
  ASSERT_NE (master, nullptr);
  for (const char *relative_to : { kBenchBase, static_cast<const char *> (nullptr) })
    write_checked (master.get (), relative_to, kBenchBase);
}

// Under memcheck (TAVHLS_MEMCHECK set) a tenth of each playlist: what the
// round trip does with memory is the same, and memcheck is slow.
int scaled (int count)
{
  return g_getenv ("TAVHLS_MEMCHECK") != nullptr ? count / 10 : count;
}

bench::MediaOptions media_options (int segments, const std::function<void (bench::MediaOptions &)> &change)
{
  bench::MediaOptions o;
  o.segments = scaled (segments);
  change (o);
  return o;
}

INSTANTIATE_TEST_SUITE_P (Playlists, BenchmarkPlaylists, testing::Values (
    BenchCase { "live_100000", [] { return bench::media_playlist (media_options (100000, [] (auto &) {})); } },
    BenchCase { "keyed_ranges_100000", [] {
          return bench::media_playlist (media_options (100000, [] (auto &o) { o.keys_and_ranges = true; }));
        } },
    BenchCase { "absolute_100000", [] {
          return bench::media_playlist (media_options (100000, [] (auto &o) { o.absolute_uris = true; }));
        } },
    BenchCase { "on_demand_100000", [] {
          return bench::media_playlist (media_options (100000, [] (auto &o) { o.endlist = true; }));
        } },
    BenchCase { "no_sequence_10000", [] {
          return bench::media_playlist (media_options (10000, [] (auto &o) { o.media_sequence_tag = false; }));
        } },
    BenchCase { "master", [] { return bench::master_playlist (); } },
    BenchCase { "master_1000_variants", [] { return bench::master_playlist (scaled (1000), 5); } },
    BenchCase { "flood_variants_collisions", [] {
          return bench::flood_master_playlist (bench::Keys::kCollisions, scaled (40000), 64);
        } },
    BenchCase { "flood_variants_near_duplicates", [] {
          return bench::flood_master_playlist (bench::Keys::kNearDuplicates, scaled (40000), 192);
        } },
    BenchCase { "flood_renditions_collisions", [] {
          return bench::flood_renditions (bench::Keys::kCollisions, scaled (20000), 48);
        } },
    BenchCase { "flood_renditions_near_duplicates", [] {
          return bench::flood_renditions (bench::Keys::kNearDuplicates, scaled (20000), 192);
        } },
    BenchCase { "flood_segments_collisions", [] {
          return bench::flood_media_playlist (bench::Keys::kCollisions, scaled (40000), 128,
              "http://media.example.com/live/channel7/index.m3u8", "a");
        } },
    BenchCase { "flood_segments_near_duplicates", [] {
          return bench::flood_media_playlist (bench::Keys::kNearDuplicates, scaled (40000), 192,
              "http://media.example.com/live/channel7/index.m3u8", "a");
        } }),
    [] (const testing::TestParamInfo<BenchCase> &info) { return test_name (info.param.label); });

/* ---- Refreshed lists and the lock ---------------------------------------------------- */

TEST (RefreshedLists, NumbersAndDiscontinuitiesReadBack)
{
  // A refresh without EXT-X-MEDIA-SEQUENCE is numbered by its URIs, and its
  // discontinuity counter runs on from the text before: the written text
  // gives both again as a first load.
  MasterPtr master = load ("#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-DISCONTINUITY-SEQUENCE:3\n"
      "#EXTINF:6,\na.ts\n#EXTINF:6,\nb.ts\n#EXTINF:6,\nc.ts\n");
  ASSERT_NE (master, nullptr);
  TavM3U8 *m3u8 = master->default_variant->m3u8;
  ASSERT_TRUE (tav_m3u8_update (m3u8, g_strdup ("#EXTM3U\n#EXT-X-TARGETDURATION:6\n"
      "#EXTINF:6,\nx.ts\n#EXTINF:6,\nc.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:6,\nd.ts\n")));
  const std::string text = take (tav_m3u8_write (m3u8, kBase));
  EXPECT_EQ (text, "#EXTM3U\n#EXT-X-VERSION:1\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:0\n"
      "#EXTINF:6,\nx.ts\n#EXT-X-MEDIA-SEQUENCE:2\n#EXTINF:6,\nc.ts\n"
      "#EXT-X-DISCONTINUITY-SEQUENCE:3\n#EXT-X-DISCONTINUITY\n#EXTINF:6,\nd.ts\n");
  MasterPtr again = load (text);
  ASSERT_NE (again, nullptr);
  EXPECT_EQ (model::describe (m3u8, false), model::describe (again->default_variant->m3u8, false));
}

TEST (Lock, WritesWhileAnotherThreadRefreshes)
{
  MasterPtr master = load (kTwo);
  ASSERT_NE (master, nullptr);
  TavM3U8 *m3u8 = master->default_variant->m3u8;
  std::atomic<bool> done { false };
  std::atomic<int> written { 0 };
  std::thread refresher ([&] {
    // Once the first text is written, so that writing and refreshing overlap.
    while (written == 0)
      std::this_thread::yield ();
    for (int i = 0; i < 200; ++i) {
      std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string (i) + "\n";
      for (int s = 0; s < 20; ++s)
        text += "#EXTINF:4,\ns" + std::to_string (i + s) + ".ts\n";
      tav_m3u8_update (m3u8, g_strdup (text.c_str ()));
    }
    done = true;
  });
  do {
    const std::string text = take (tav_m3u8_write (m3u8, kBase));
    // Each text is one whole list, never half of a refresh.
    MasterPtr again = load (text);
    EXPECT_NE (again, nullptr) << text;
    const guint count = again != nullptr ? g_list_length (again->default_variant->m3u8->files) : 0;
    EXPECT_TRUE (count == 2 || count == 20) << text;
    ++written;
  } while (!done);
  refresher.join ();
}

}  // namespace
