// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules over time: sequences of reloads of one playlist, each giving
// the finding of the rule it breaks; counting over texts; HTTP answers.
#include <gtest/gtest.h>

#include <m3u8.h>

#include <string>
#include <vector>

namespace {

// Plays playlist texts through a validator as if they had been fetched one after another, and
// compares the rule names it reports with the expected ones. The generators name segments by their
// sequence numbers, so two texts agree on a segment unless a case makes them differ. The table
// pairs such sequences with an outcome, and run() feeds one sequence to a single validator, whose
// memory of earlier texts is what the rules over time are judged against. The remaining tests call
// the validator directly for repeated findings, a fetch time that goes back, and the status of
// HTTP answers.
struct Reload {
  std::string text;
  // Fetch time in microseconds. It must not go down within a sequence: the validator refuses an
  // earlier time with an error, and run() expects none.
  gint64 time_us;
  // The URI asked for, with its _HLS_ query directives; null for a reload without any.
  const char *request = nullptr;
};

// Each segment lasts exactly the target duration. live (11, 4) lists s11.ts to s14.ts and so
// agrees with live (10, 4) on 11 to 13; another prefix breaks that agreement. The extra text goes
// before the first segment, so a key given there applies to the whole list.
std::string live (gint64 first, int count, int target = 6, const std::string &extra = "",
    const char *prefix = "s")
{
  std::string t = "#EXTM3U\n#EXT-X-TARGETDURATION:" + std::to_string (target)
      + "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string (first) + "\n" + extra;
  for (int i = 0; i < count; i++)
    t += "#EXTINF:" + std::to_string (target) + ",\n" + prefix + std::to_string (first + i) + ".ts\n";
  return t;
}

// Takes over the caller's reference to the array, which must not be null. The names are copied
// into strings first, because the unref may free the findings that hold them.
std::vector<std::string> rules_of (GPtrArray *array)
{
  std::vector<std::string> out;
  for (guint i = 0; i < array->len; i++)
    out.push_back (static_cast<TavHLSFinding *> (g_ptr_array_index (array, i))->rule);
  g_ptr_array_unref (array);
  return out;
}

// The rules the last reload broke, the ones before breaking none.
std::vector<std::string> run (const std::vector<Reload> &reloads)
{
  // One validator for the whole sequence: a fresh one per reload would have no earlier text to
  // compare with.
  g_autoptr (TavHLSValidator) v = tav_hls_validator_new ("https://example.com/live/p.m3u8");
  std::vector<std::string> last;
  for (std::size_t i = 0; i < reloads.size (); i++) {
    const Reload &r = reloads[i];
    // GLib wants a null error before a call that may set it, so each pass starts with its own.
    GError *error = nullptr;
    GPtrArray *found = tav_hls_validator_add_text (v, r.text.data (), r.text.size (), r.time_us,
        r.request, &error);
    EXPECT_EQ (error, nullptr);
    last = rules_of (found);
    // Earlier reloads have to be silent, or the expected rule could come from the setup instead of
    // the last step. A failure here is recorded and the sequence still runs on.
    if (i + 1 < reloads.size ()) {
      EXPECT_TRUE (last.empty ()) << "reload " << i << ": " << (last.empty () ? "" : last[0]);
    }
  }
  return last;
}

std::string join (const std::vector<std::string> &v)
{
  std::string s;
  for (const std::string &x : v)
    s += x + " ";
  return s;
}

// Has to stay above kCases: the table's initialiser calls low_latency(), which reads this string,
// and within one source file such objects are initialised in the order they are defined.
const std::string kLowLatency =
    "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3.0,"
    "CAN-SKIP-UNTIL=24.0\n#EXT-X-PART-INF:PART-TARGET=1.0\n";

// The segment count includes the skipped ones. low_latency (10, 8, 2, true, 1) announces one
// skipped segment, lists s11.ts to s17.ts and ends with two parts of segment 18, the same window
// as the full text without the skip.
std::string low_latency (gint64 first, int segments, int trailing_parts, bool skip = false,
    int skipped = 0)
{
  std::string t = kLowLatency + "#EXT-X-MEDIA-SEQUENCE:" + std::to_string (first) + "\n";
  if (skip) {
    // EXTM3U must remain the first line, so the version goes in at offset 8, just behind it.
    // EXT-X-SKIP needs version 9.
    t.insert (t.find ("#EXTM3U\n") + 8, "#EXT-X-VERSION:9\n");
    t += "#EXT-X-SKIP:SKIPPED-SEGMENTS=" + std::to_string (skipped) + "\n";
  }
  // Numbering goes on from the skipped segments, so a listed segment keeps the name it has in a
  // full text.
  for (int i = skip ? skipped : 0; i < segments; i++)
    t += "#EXTINF:4,\ns" + std::to_string (first + i) + ".ts\n";
  // The parts belong to the segment still being made, numbered first + segments. After four
  // segments from 10 that is 14: two parts are 14.0 and 14.1, which do not yet answer a request
  // for _HLS_msn=14&_HLS_part=2, while three do.
  for (int p = 0; p < trailing_parts; p++)
    t += "#EXT-X-PART:DURATION=1.0,URI=\"s" + std::to_string (first + segments) + "." + std::to_string (p)
        + ".m4s\"" + (p == 0 ? ",INDEPENDENT=YES" : "") + "\n";
  return t;
}

struct Case {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char *label;
  std::vector<Reload> reloads;
  const char *rule;             // the one finding of the last reload; "" for none
};

// Turns seconds into the microseconds of time_us.
const gint64 S = 1000000;

// The times and counts sit close to the limits they test. In "stale" the same text passes at 5 s
// and is reported at 10 s, on either side of 1.5 target durations, 9 s. In "too_short" two
// segments give 12 s, less than three target durations, 18 s. For delta updates, eight segments
// and two parts make 34 s; less the 24 s boundary, 10 s are left, enough to skip the first 4 s
// segment. Six segments make 26 s and leave 2 s, too little for one.
const Case kCases[] = {
  {"sliding_window", {{live (10, 4), 0}, {live (11, 4), 6 * S}, {live (12, 4), 12 * S}}, ""},
  {"target_changed", {{live (10, 4), 0}, {live (11, 4, 8), 6 * S}}, "time.target-duration-changed"},
  {"media_sequence_back", {{live (10, 4), 0}, {live (9, 5), 6 * S}}, "time.media-sequence-back"},
  {"segment_changed", {{live (10, 4), 0}, {live (11, 4, 6, "", "x"), 6 * S}}, "time.segment-changed"},
  {"removed_not_counted", {{live (10, 4), 0},
    // Two removed, the sequence raised by one: numbers name other segments.
    {"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:11\n#EXTINF:6,\ns12.ts\n#EXTINF:6,\ns13.ts\n"
     "#EXTINF:6,\ns14.ts\n#EXTINF:6,\ns15.ts\n", 6 * S}}, "time.segment-changed"},
  {"segment_altered", {{live (10, 4), 0},
    {"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:10\n#EXTINF:5,\ns10.ts\n#EXTINF:6,\ns11.ts\n"
     "#EXTINF:6,\ns12.ts\n#EXTINF:6,\ns13.ts\n#EXTINF:6,\ns14.ts\n", 6 * S}}, "time.segment-altered"},
  {"discontinuity_sequence_back", {{live (10, 4, 6, "#EXT-X-DISCONTINUITY-SEQUENCE:3\n"), 0},
    {live (11, 4, 6, "#EXT-X-DISCONTINUITY-SEQUENCE:2\n"), 6 * S}}, "time.discontinuity-sequence-back"},
  {"discontinuity_number", {
    {"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:10\n#EXTINF:6,\ns10.ts\n#EXT-X-DISCONTINUITY\n"
     "#EXTINF:6,\ns11.ts\n#EXTINF:6,\ns12.ts\n#EXTINF:6,\ns13.ts\n", 0},
    // The discontinuity of 11 left without raising the discontinuity sequence.
    {"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:12\n#EXTINF:6,\ns12.ts\n#EXTINF:6,\ns13.ts\n"
     "#EXTINF:6,\ns14.ts\n", 6 * S}}, "time.discontinuity-number"},
  {"discontinuity_raised", {
    {"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:10\n#EXTINF:6,\ns10.ts\n#EXT-X-DISCONTINUITY\n"
     "#EXTINF:6,\ns11.ts\n#EXTINF:6,\ns12.ts\n#EXTINF:6,\ns13.ts\n", 0},
    {"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:12\n#EXT-X-DISCONTINUITY-SEQUENCE:1\n"
     "#EXTINF:6,\ns12.ts\n#EXTINF:6,\ns13.ts\n#EXTINF:6,\ns14.ts\n", 6 * S}}, ""},
  {"too_short", {{live (10, 4), 0}, {live (13, 2), 6 * S}}, "time.too-short"},
  {"stale", {{live (10, 4), 0}, {live (10, 4), 5 * S}, {live (10, 4), 10 * S}}, "time.stale"},
  {"stale_part", {{low_latency (10, 4, 1), 0}, {low_latency (10, 4, 1), 1500000}}, "time.stale-part"},
  {"playlist_type_on_live", {{live (10, 4, 6, "#EXT-X-PLAYLIST-TYPE:VOD\n"), 0},
    {live (11, 4, 6, "#EXT-X-PLAYLIST-TYPE:VOD\n"), 6 * S}}, "time.vod-changed"},
  {"event_removed", {{live (10, 4, 6, "#EXT-X-PLAYLIST-TYPE:EVENT\n"), 0},
    {live (11, 4, 6, "#EXT-X-PLAYLIST-TYPE:EVENT\n"), 6 * S}}, "time.event-removed"},
  {"event_appends", {{live (10, 4, 6, "#EXT-X-PLAYLIST-TYPE:EVENT\n"), 0},
    {live (10, 5, 6, "#EXT-X-PLAYLIST-TYPE:EVENT\n"), 6 * S}}, ""},
  {"type_changed", {{live (10, 4, 6, "#EXT-X-PLAYLIST-TYPE:EVENT\n"), 0}, {live (10, 5), 6 * S}},
    "time.playlist-type-changed"},
  {"after_endlist", {{live (10, 4) + "#EXT-X-ENDLIST\n", 0}, {live (10, 5) + "#EXT-X-ENDLIST\n", 6 * S}},
    "time.after-endlist"},
  {"key_changed", {{live (10, 4, 6, "#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n"), 0},
    {live (11, 4, 6, "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\n"), 6 * S}}, "time.key-changed"},
  {"daterange_changed", {
    {live (10, 4, 6, "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:00Z\n"
      "#EXT-X-DATERANGE:ID=\"a\",START-DATE=\"2026-03-14T20:00:30Z\",DURATION=10.0\n"), 0},
    {live (11, 4, 6, "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:06Z\n"
      "#EXT-X-DATERANGE:ID=\"a\",START-DATE=\"2026-03-14T20:00:30Z\",DURATION=12.0\n"), 6 * S}},
    "time.daterange-changed"},
  {"daterange_removed", {
    {live (10, 4, 6, "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:00Z\n"
      "#EXT-X-DATERANGE:ID=\"a\",START-DATE=\"2026-03-14T20:00:30Z\",DURATION=10.0\n"), 0},
    {live (11, 4, 6, "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:06Z\n"), 6 * S}}, "time.daterange-removed"},
  {"blocking_early", {{low_latency (10, 4, 1), 0},
    {low_latency (10, 4, 2), 900000, "p.m3u8?_HLS_msn=14&_HLS_part=2"}}, "time.blocking-early"},
  {"blocking_held", {{low_latency (10, 4, 1), 0},
    {low_latency (10, 4, 3), 900000, "p.m3u8?_HLS_msn=14&_HLS_part=2"}}, ""},
  {"part_without_msn", {{low_latency (10, 4, 1), 0},
    {low_latency (10, 4, 2), 900000, "p.m3u8?_HLS_part=1"}}, "time.part-without-msn"},
  {"blocking_far", {{low_latency (10, 4, 1), 0},
    {low_latency (10, 4, 2), 900000, "p.m3u8?_HLS_msn=20"}}, "time.blocking-early"},
  {"delta_expected", {{low_latency (10, 8, 1), 0},
    {low_latency (10, 8, 2), 900000, "p.m3u8?_HLS_skip=YES"}}, "time.delta-expected"},
  // Nothing lies beyond the skip boundary (24 s from the end of the parts
  // being made): the whole playlist is the delta update that skips nothing.
  {"delta_nothing_to_skip", {{low_latency (10, 6, 1), 0},
    {low_latency (10, 6, 2), 900000, "p.m3u8?_HLS_skip=YES"}}, ""},
  {"delta_merged", {{low_latency (10, 8, 1), 0},
    {low_latency (10, 8, 2, true, 1), 900000, "p.m3u8?_HLS_skip=YES"}}, ""},
  {"delta_unrequested", {{low_latency (10, 8, 1), 0},
    {low_latency (10, 8, 2, true, 1), 900000}}, "time.delta-unrequested"},
  {"delta_unmergeable", {{low_latency (10, 8, 1), 0},
    {low_latency (8, 10, 2, true, 3), 900000, "p.m3u8?_HLS_skip=YES"}}, "time.delta-unmergeable"},
  {"delta_v2_without_removed", {{low_latency (10, 8, 1), 0},
    {low_latency (10, 8, 2, true, 1), 900000, "p.m3u8?_HLS_skip=v2"}}, "time.delta-removed-missing"},
};

class OverTime : public ::testing::TestWithParam<Case> {};

TEST_P (OverTime, LastReloadGivesItsFinding)
{
  const Case &c = GetParam ();
  const std::vector<std::string> found = run (c.reloads);
  // An empty rule asks for no finding at all, which is stricter than the other branch; the return
  // keeps such a case from the check below that something was found.
  if (*c.rule == '\0') {
    EXPECT_TRUE (found.empty ()) << join (found);
    return;
  }
  ASSERT_FALSE (found.empty ());
  // A fault may also break the rules that follow from it (a new target
  // duration changes the segments' durations); the one named must be there.
  EXPECT_NE (std::find (found.begin (), found.end (), c.rule), found.end ()) << join (found);
}

INSTANTIATE_TEST_SUITE_P (Rules, OverTime, ::testing::ValuesIn (kCases),
    [] (const ::testing::TestParamInfo<Case> &info) { return std::string (info.param.label); });

// The long segment is number 14 in the first text, where the second has s14.ts, so other rules may
// report as well. That is why the number of findings is only bounded from below.
TEST (Validator, FindingsRepeatedOverTextsAreCounted)
{
  g_autoptr (TavHLSValidator) v = tav_hls_validator_new ("https://example.com/p.m3u8");
  for (int i = 0; i < 5; i++) {
    // Every reload has a segment over the target duration.
    std::string text = live (10 + i, 4) + "#EXTINF:9,\nlong" + std::to_string (i) + ".ts\n";
    g_ptr_array_unref (tav_hls_validator_add_text (v, text.data (), text.size (), i * 6 * S, nullptr, nullptr));
  }
  GPtrArray *all = tav_hls_validator_get_findings (v);
  ASSERT_GE (all->len, 1u);
  auto *first = static_cast<TavHLSFinding *> (g_ptr_array_index (all, 0));
  EXPECT_STREQ (first->rule, "segment.duration-over-target");
  // Five texts with one long segment each give a single finding with a count of 5, not five
  // findings.
  EXPECT_EQ (first->count, 5u);
  EXPECT_STREQ (first->uri, "https://example.com/p.m3u8");
  // Comes last because first points to an element of this array.
  g_ptr_array_unref (all);
}

// The refused text starts at 9 after one at 10, so it would break the media sequence rule if it
// were taken in. An empty list of findings therefore shows that it left no trace.
TEST (Validator, EarlierFetchTimeIsAnErrorAndNotRecorded)
{
  g_autoptr (TavHLSValidator) v = tav_hls_validator_new (nullptr);
  const std::string a = live (10, 4), b = live (9, 4);
  g_ptr_array_unref (tav_hls_validator_add_text (v, a.data (), a.size (), 10 * S, nullptr, nullptr));
  GError *error = nullptr;
  EXPECT_EQ (tav_hls_validator_add_text (v, b.data (), b.size (), 5 * S, nullptr, &error), nullptr);
  ASSERT_NE (error, nullptr);
  g_error_free (error);
  GPtrArray *all = tav_hls_validator_get_findings (v);
  EXPECT_EQ (all->len, 0u);
  g_ptr_array_unref (all);
}

TEST (Validator, UnavailableListedSegmentsAndHints)
{
  g_autoptr (TavHLSValidator) v = tav_hls_validator_new ("https://example.com/live/p.m3u8");
  const std::string text = low_latency (10, 4, 1) + "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"s14.1.m4s\"\n"
      + "#EXT-X-GAP\n#EXTINF:4,\ngap.ts\n";
  g_ptr_array_unref (tav_hls_validator_add_text (v, text.data (), text.size (), 0, nullptr, nullptr));
  // The same URI is answered with 200 and then 404, so the finding can only come from the status.
  EXPECT_EQ (rules_of (tav_hls_validator_add_response (v, "https://example.com/live/s11.ts", 200, S)).size (), 0u);
  const std::vector<std::string> missing =
      rules_of (tav_hls_validator_add_response (v, "https://example.com/live/s11.ts", 404, S));
  ASSERT_EQ (missing.size (), 1u);
  EXPECT_EQ (missing[0], "time.segment-unavailable");
  // A gap segment need not be there; an unknown URI says nothing.
  EXPECT_TRUE (rules_of (tav_hls_validator_add_response (v, "https://example.com/live/gap.ts", 404, S)).empty ());
  EXPECT_TRUE (rules_of (tav_hls_validator_add_response (v, "https://example.com/other.ts", 404, S)).empty ());
  // The hint is given as it stands in the text, while the segments above are given as absolute
  // URIs under the playlist's directory.
  const std::vector<std::string> hint =
      rules_of (tav_hls_validator_add_response (v, "s14.1.m4s", 404, S));
  ASSERT_EQ (hint.size (), 1u);
  EXPECT_EQ (hint[0], "time.hint-unavailable");
}

}  // namespace
