// SPDX-License-Identifier: LGPL-2.1-or-later
// The adaptive variant policy: its decision as a table (down at once, up
// only after several downloads beat the higher variant by the margin), the
// throughput it measures, and a stream against nginx whose high variant is
// served through a rate limit: it switches down at a segment boundary,
// with the new variant's section and a discontinuity, and stays there.
#include "nginx-fixture.h"

#include <string>
#include <vector>

#include <tavhls/client.h>

#include "stream/adaptive.h"

namespace tavhls::test {
namespace {

using tavhls::client::Decision;
using tavhls::client::Move;

constexpr gint64 kWait = 30 * G_TIME_SPAN_SECOND;   // a bound, never a measure
// The high variants' media: well above what the throughput meter leaves out.
constexpr gsize kLarge = gsize {512} * 1024;

struct DecisionCase {
  const char *name;
  guint64 current, higher, throughput;
  guint above;
  Move move;
  guint64 bitrate;
  guint above_after;
};

void PrintTo (const DecisionCase &c, std::ostream *os) { *os << c.name; }

class AdaptiveDecision : public testing::TestWithParam<DecisionCase> {};

TEST_P (AdaptiveDecision, FollowsTheHysteresis)
{
  const DecisionCase &c = GetParam ();
  Decision d = tavhls::client::decide_variant (c.current, c.higher, c.throughput, c.above);
  EXPECT_EQ (static_cast<int> (d.move), static_cast<int> (c.move));
  EXPECT_EQ (d.above, c.above_after);
  if (c.move != Move::kStay) {
    EXPECT_EQ (d.bitrate, c.bitrate);
  }
}

INSTANTIATE_TEST_SUITE_P (Table, AdaptiveDecision, testing::Values (
    DecisionCase {"no_measure_yet", 1000, 2000, 0, 1, Move::kStay, 0, 1},
    DecisionCase {"below_current_goes_down_at_once", 1000, 2000, 999, 2, Move::kDown, 999, 0},
    DecisionCase {"at_current_stays", 1000, 2000, 1000, 0, Move::kStay, 0, 0},
    DecisionCase {"above_higher_without_margin_stays", 1000, 2000, 2400, 2, Move::kStay, 0, 0},
    DecisionCase {"first_download_beating_the_margin", 1000, 2000, 2500, 0, Move::kStay, 0, 1},
    DecisionCase {"second_download_beating_the_margin", 1000, 2000, 2500, 1, Move::kStay, 0, 2},
    DecisionCase {"third_download_goes_up", 1000, 2000, 2500, 2, Move::kUp, 2000, 0},
    DecisionCase {"far_above_goes_up_to_what_it_beats", 1000, 2000, 10000, 2, Move::kUp, 8000, 0},
    DecisionCase {"highest_variant_stays", 2000, 0, 1000000, 5, Move::kStay, 0, 0}),
    [] (const testing::TestParamInfo<DecisionCase> &info) { return std::string (info.param.name); });

TEST (AdaptiveThroughput, LeavesOutTinyBodiesAndUnknownTimes)
{
  tavhls::client::Throughput meter;
  EXPECT_EQ (meter.bits_per_second (), 0u);
  EXPECT_FALSE (meter.add (1000, 10));
  EXPECT_FALSE (meter.add (1 << 20, -1));
  EXPECT_FALSE (meter.add (1 << 20, 0));
  EXPECT_EQ (meter.bits_per_second (), 0u);
  // 1 MiB in one second.
  EXPECT_TRUE (meter.add (1 << 20, G_USEC_PER_SEC));
  EXPECT_EQ (meter.bits_per_second (), 8u << 20);
  // A faster download moves the average towards it, not all the way.
  EXPECT_TRUE (meter.add (1 << 20, G_USEC_PER_SEC / 2));
  EXPECT_GT (meter.bits_per_second (), 8u << 20);
  EXPECT_LT (meter.bits_per_second (), 16u << 20);
}

class AdaptiveStreamTest : public NginxSuite {};

struct AlignCase {
  const char *name;
  int low_first;   // the low variant's first media sequence number
  bool dates;      // both variants carry EXT-X-PROGRAM-DATE-TIME
};

class AdaptiveAlignTest : public NginxSuite, public testing::WithParamInterface<AlignCase> {};

// The same media time in the new variant: by number, or by date when the
// variants are numbered apart.
TEST_P (AdaptiveAlignTest, SwitchesDownFromASlowVariantAndStays)
{
  const AlignCase &c = GetParam ();
  constexpr int kSegments = 6;
  const std::string dir = std::string ("adaptive-") + c.name + "/";
  const std::string head = "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:1\n#EXT-X-MAP:URI=\"init.mp4\"\n";
  std::string low = head + "#EXT-X-MEDIA-SEQUENCE:" + std::to_string (c.low_first) + "\n";
  std::string high = head;
  const std::string low_dir = dir + "low/";
  const std::string high_dir = "slow/" + dir + "high/";
  serve (low_dir + "init.mp4", "low init");
  serve (high_dir + "init.mp4", "high init");
  for (int i = 0; i < kSegments; i++) {
    const std::string name = "s" + std::to_string (i) + ".m4s";
    serve (low_dir + name, "low " + std::to_string (i));
    std::string large = "high " + std::to_string (i);
    large.append (kLarge, '.');
    serve (high_dir + name, large);
    std::string entry = c.dates ? "#EXT-X-PROGRAM-DATE-TIME:2026-01-02T03:04:0" + std::to_string (i) + ".000Z\n" : "";
    entry.append ("#EXTINF:1,\n").append (name).append ("\n");
    low += entry;
    high += entry;
  }
  serve (dir + "low/index.m3u8", low + "#EXT-X-ENDLIST\n");
  serve ("slow/" + dir + "high/index.m3u8", high + "#EXT-X-ENDLIST\n");
  serve (dir + "master.m3u8", "#EXTM3U\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=320x180\nlow/index.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=40000000,RESOLUTION=1280x720\n../slow/" + dir + "high/index.m3u8\n");

  TavHLSClient *client = tav_hls_client_new ();
  // The bitrate given starts the stream on the high variant, whose 512 KiB
  // segments come at about 256 KiB/s once the first 256 KiB are out: some
  // 4 Mbit/s, far below its 40 Mbit/s.
  TavHLSStream *stream = tav_hls_stream_new (client, url (dir + "master.m3u8").c_str (),
      TAV_HLS_VARIANT_ADAPTIVE, 50000000, TAV_HLS_STREAM_NONE);
  std::vector<std::string> seen;
  TavHLSChunk *chunk = nullptr;
  GError *error = nullptr;
  while (tav_hls_stream_next (stream, &chunk, kWait, &error)) {
    gsize size = 0;
    const char *data = chunk->data != nullptr
        ? static_cast<const char *> (g_bytes_get_data (chunk->data, &size)) : "";
    std::string text (data, std::min<gsize> (size, 9));
    if (text.size () > 6 && text.compare (0, 4, "high") == 0 && text[6] == '.')
      text.resize (6);
    seen.push_back (std::string (tav_hls_chunk_kind_get_name (chunk->kind)) + " " + text +
        (chunk->discontinuity ? "!" : "") + " " + std::to_string (chunk->variant_bandwidth));
    tav_hls_chunk_unref (chunk);
  }
  EXPECT_EQ (error, nullptr) << error->message;
  g_clear_error (&error);
  tav_hls_stream_unref (stream);
  tav_hls_client_unref (client);

  std::vector<std::string> expected = {
    "init-section high init 40000000", "segment high 0 40000000",
    "init-section low init! 200000", "segment low 1! 200000"};
  for (int i = 2; i < kSegments; i++)
    expected.push_back ("segment low " + std::to_string (i) + " 200000");
  EXPECT_EQ (seen, expected);
  // The low variant's tiny segments are not measured: it stays, never
  // asking for the high variant's playlist again.
  EXPECT_EQ (requests ("GET /slow/" + dir + "high/index.m3u8", 1), 1u);
}

INSTANTIATE_TEST_SUITE_P (Alignment, AdaptiveAlignTest, testing::Values (
    AlignCase {"by_number", 0, false},
    AlignCase {"by_date", 100, true}),
    [] (const testing::TestParamInfo<AlignCase> &info) { return std::string (info.param.name); });

// A low-latency stream of parts: the high variant's parts come slowly, and
// at the next segment boundary the stream goes on with the low variant's
// parts, its playlist first asked for as a blocking reload of the last part
// the high playlist's rendition report gives for it.
TEST_F (AdaptiveStreamTest, LowLatencySwitchAsksForTheReportedPartAtOnce)
{
  auto playlist = [] (const std::string &init, const std::string &report) {
    std::string text = "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:2\n"
        "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=4.0\n"
        "#EXT-X-PART-INF:PART-TARGET=1.0\n#EXT-X-MAP:URI=\"" + init + "\"\n";
    for (int segment = 0; segment < 2; segment++) {
      for (int part = 0; part < 2; part++)
        text += "#EXT-X-PART:DURATION=1.0,INDEPENDENT=YES,URI=\"p" + std::to_string (segment) + "." +
            std::to_string (part) + ".m4s\"\n";
      text += "#EXTINF:2,\ns" + std::to_string (segment) + ".m4s\n";
    }
    return text + report;
  };
  serve ("adaptive-ll/low/init.mp4", "low init");
  serve ("slow/adaptive-ll/high/init.mp4", "high init");
  for (int segment = 0; segment < 2; segment++) {
    for (int part = 0; part < 2; part++) {
      std::string name = std::to_string (segment) + "." + std::to_string (part);
      serve ("adaptive-ll/low/p" + name + ".m4s", "low " + name);
      std::string large = "high " + name;
      large.append (kLarge, '.');
      serve ("slow/adaptive-ll/high/p" + name + ".m4s", large);
    }
  }
  serve ("adaptive-ll/low/index.m3u8", playlist ("init.mp4", ""));
  serve ("slow/adaptive-ll/high/index.m3u8", playlist ("init.mp4",
      "#EXT-X-RENDITION-REPORT:URI=\"../../../adaptive-ll/low/index.m3u8\",LAST-MSN=1,LAST-PART=1\n"));
  serve ("adaptive-ll/master.m3u8", "#EXTM3U\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=320x180\nlow/index.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=40000000,RESOLUTION=1280x720\n../slow/adaptive-ll/high/index.m3u8\n");

  TavHLSClient *client = tav_hls_client_new ();
  TavHLSStream *stream = tav_hls_stream_new (client, url ("adaptive-ll/master.m3u8").c_str (),
      TAV_HLS_VARIANT_ADAPTIVE, 50000000, TAV_HLS_STREAM_LOW_LATENCY);
  std::vector<std::string> seen;
  TavHLSChunk *chunk = nullptr;
  GError *error = nullptr;
  while (seen.size () < 6 && tav_hls_stream_next (stream, &chunk, kWait, &error)) {
    gsize size = 0;
    const char *data = chunk->data != nullptr
        ? static_cast<const char *> (g_bytes_get_data (chunk->data, &size)) : "";
    std::string text (data, std::min<gsize> (size, 9));
    if (text.size () > 8 && text[8] == '.')
      text.resize (8);
    seen.push_back (std::string (tav_hls_chunk_kind_get_name (chunk->kind)) + " " + text +
        (chunk->discontinuity ? "!" : "") + " " + std::to_string (chunk->variant_bandwidth));
    tav_hls_chunk_unref (chunk);
  }
  EXPECT_EQ (error, nullptr) << error->message;
  g_clear_error (&error);
  tav_hls_stream_unref (stream);
  tav_hls_client_unref (client);

  EXPECT_EQ (seen, (std::vector<std::string> {
      "init-section high init 40000000", "part high 0.0 40000000", "part high 0.1 40000000",
      "init-section low init! 200000", "part low 1.0! 200000", "part low 1.1 200000"}));
  EXPECT_EQ (requests ("GET /adaptive-ll/low/index.m3u8?_HLS_msn=1&_HLS_part=1 ", 1), 1u);
}

}  // namespace
}  // namespace tavhls::test
