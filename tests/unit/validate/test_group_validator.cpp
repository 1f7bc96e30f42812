// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules across the media playlists of one multivariant playlist: a
// table of small masters and media playlists, each breaking one rule (or
// none), copies fetched at the moments given; counting over copies.
#include <gtest/gtest.h>

#include <m3u8.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const gint64 S = 1000000;
const char *const kBase = "https://example.com/live/";

// The media playlist of a stream of 6-second segments from `first`, dated
// from sequence number 0 at 2026-03-14T20:00:00Z when dated, with a
// discontinuity before `discontinuity` (counted from 0 at number 0).
struct Media {
  int target = 6;
  gint64 first = 10;
  int count = 4;
  bool dated = false;
  gint64 discontinuity = -1;
  gint64 discontinuity_base = 0;   // what is added to every discontinuity number
  bool ended = true;
  std::string header = "#EXT-X-PLAYLIST-TYPE:VOD\n";
};

std::string date_of (gint64 sequence)
{
  g_autoptr (GDateTime) start = g_date_time_new_utc (2026, 3, 14, 20, 0, 0);
  g_autoptr (GDateTime) at = g_date_time_add_seconds (start, 6.0 * static_cast<double> (sequence));
  g_autofree gchar *text = g_date_time_format (at, "%Y-%m-%dT%H:%M:%S.000Z");
  return text;
}

std::string text_of (const Media &m)
{
  std::string t = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + std::to_string (m.target)
      + "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string (m.first) + "\n";
  const gint64 dseq = m.discontinuity_base + (m.discontinuity >= 0 && m.first >= m.discontinuity ? 1 : 0);
  if (dseq > 0)
    t += "#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string (dseq) + "\n";
  t += m.header;
  for (gint64 n = m.first; n < m.first + m.count; n++) {
    if (n == m.discontinuity && n != m.first)
      t += "#EXT-X-DISCONTINUITY\n";
    if (m.dated)
      t += "#EXT-X-PROGRAM-DATE-TIME:" + date_of (n) + "\n";
    t += "#EXTINF:" + std::to_string (m.target) + ".0,\ns" + std::to_string (n) + ".ts\n";
  }
  if (m.ended)
    t += "#EXT-X-ENDLIST\n";
  return t;
}

// A low-latency playlist: 4-second segments of four 1-second parts (the
// last two segments list theirs), `trailing` parts of the segment being
// made, and the reports given.
std::string low_latency (gint64 first, int segments, int trailing, const std::string &reports,
    const std::string &control = "CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3.0")
{
  std::string t = "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:4\n#EXT-X-SERVER-CONTROL:" + control
      + "\n#EXT-X-PART-INF:PART-TARGET=1.0\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string (first) + "\n";
  auto parts = [&t] (gint64 n, int count) {
    for (int p = 0; p < count; p++)
      t += "#EXT-X-PART:DURATION=1.0,URI=\"s" + std::to_string (n) + "." + std::to_string (p) + ".mp4\""
          + (p == 0 ? ",INDEPENDENT=YES" : "") + "\n";
  };
  for (gint64 n = first; n < first + segments; n++) {
    t += "#EXT-X-PROGRAM-DATE-TIME:" + date_of (n) + "\n";
    if (n >= first + segments - 2)
      parts (n, 4);
    t += "#EXTINF:4.0,\ns" + std::to_string (n) + ".mp4\n";
  }
  parts (first + segments, trailing);
  t += "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"s" + std::to_string (first + segments) + "."
      + std::to_string (trailing) + ".mp4\"\n" + reports;
  return t;
}

std::string report (const char *uri, gint64 msn, gint64 part)
{
  return std::string ("#EXT-X-RENDITION-REPORT:URI=\"") + uri + "\",LAST-MSN=" + std::to_string (msn)
      + ",LAST-PART=" + std::to_string (part) + "\n";
}

const std::string kMaster =
    "#EXTM3U\n#EXT-X-VERSION:6\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"en\",DEFAULT=YES,AUTOSELECT=YES,URI=\"audio.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"en\",URI=\"subs.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2000000,CODECS=\"avc1.64001f,mp4a.40.2\",AUDIO=\"aac\",SUBTITLES=\"subs\"\n"
    "hi.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"avc1.4d401e,mp4a.40.2\",AUDIO=\"aac\",SUBTITLES=\"subs\"\n"
    "lo.m3u8\n"
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,CODECS=\"avc1.64001f\",URI=\"iframes.m3u8\"\n";

struct Fetch {
  const char *name;             // relative to kBase
  std::string text;
  gint64 time_us = 0;
};

struct Case {
  const char *label;
  std::vector<Fetch> fetches;
  std::vector<std::string> rules;   // every finding of every fetch, in order
};

Media with (Media m, void (*change) (Media &))
{
  change (m);
  return m;
}

const Media kVod;
const Media kLive = with (kVod, [] (Media &m) {
  m.ended = false;
  m.dated = true;
  m.discontinuity = 12;
  m.header.clear ();
});

const std::string kIFrames = "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:2\n#EXT-X-I-FRAMES-ONLY\n"
    "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-MEDIA-SEQUENCE:10\n#EXT-X-BYTERANGE:1000@0\n#EXTINF:2.0,\ns10.ts\n#EXT-X-ENDLIST\n";

const Case kCases[] = {
  {"clean_vod", {{"hi.m3u8", text_of (kVod)}, {"lo.m3u8", text_of (kVod)},
    {"audio.m3u8", text_of (kVod)},
    // On-demand subtitles and I-frame playlists may have a target of their own.
    {"subs.m3u8", text_of (with (kVod, [] (Media &m) { m.target = 30; }))},
    {"iframes.m3u8", kIFrames}}, {}},
  {"target_differs", {{"hi.m3u8", text_of (kVod)},
    {"lo.m3u8", text_of (with (kVod, [] (Media &m) { m.target = 4; }))}},
    {"group.target-duration-differs"}},
  {"live_subtitles_target_differs", {{"hi.m3u8", text_of (kLive)},
    {"subs.m3u8", text_of (with (kLive, [] (Media &m) { m.target = 30; }))}},
    {"group.target-duration-differs"}},
  {"playlist_type_differs", {{"hi.m3u8", text_of (kVod)},
    {"audio.m3u8", text_of (with (kVod, [] (Media &m) { m.header = "#EXT-X-PLAYLIST-TYPE:EVENT\n"; }))}},
    {"group.playlist-type-differs"}},
  {"program_date_time_differs", {{"hi.m3u8", text_of (kVod)},
    {"lo.m3u8", text_of (with (kVod, [] (Media &m) { m.dated = true; }))}},
    {"group.program-date-time-differs"}},
  {"discontinuity_differs", {{"hi.m3u8", text_of (kLive)},
    {"lo.m3u8", text_of (with (kLive, [] (Media &m) { m.discontinuity_base = 1; }))}},
    {"group.discontinuity-differs"}},
  {"server_control_differs", {{"hi.m3u8", text_of (kLive)},
    {"lo.m3u8", text_of (with (kLive, [] (Media &m) {
      m.header = "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES\n"; }))}},
    {"group.server-control-differs"}},
  // Live copies fetched 10 s apart: other windows, the discontinuity left
  // one of them (and counted in its sequence), the dates the same.
  {"clean_live_apart", {{"hi.m3u8", text_of (kLive), 0},
    {"lo.m3u8", text_of (with (kLive, [] (Media &m) { m.first = 13; })), 10 * S},
    {"audio.m3u8", text_of (with (kLive, [] (Media &m) { m.first = 11; m.count = 5; })), 11 * S}}, {}},
  // Low latency: each reports the other as it stood within one part.
  {"clean_low_latency", {
    {"hi.m3u8", low_latency (100, 4, 2, report ("lo.m3u8", 104, 1)), 0},
    {"lo.m3u8", low_latency (100, 4, 2, report ("hi.m3u8", 104, 0)), 300000}}, {}},
  // Reports fetched far apart: the one that lags is not judged.
  {"low_latency_far_apart", {
    {"hi.m3u8", low_latency (100, 4, 2, report ("lo.m3u8", 101, 0)), 0},
    {"lo.m3u8", low_latency (102, 4, 2, report ("hi.m3u8", 106, 1)), 8 * S}}, {}},
  // Reports that cross a segment boundary, one part apart.
  {"low_latency_boundary", {
    {"hi.m3u8", low_latency (100, 4, 1, report ("lo.m3u8", 103, 3)), 0},
    {"lo.m3u8", low_latency (100, 4, 1, report ("hi.m3u8", 104, 0)), 0}}, {}},
  {"report_disagrees", {
    {"hi.m3u8", low_latency (100, 4, 3, report ("lo.m3u8", 103, 2)), 0},
    {"lo.m3u8", low_latency (100, 4, 3, report ("hi.m3u8", 104, 2)), 100000}},
    {"group.rendition-report-disagrees"}},
  // The report waits for the reported playlist's copy, judged when it comes.
  {"report_judged_later", {
    {"lo.m3u8", low_latency (100, 4, 3, report ("hi.m3u8", 102, 0)), 0},
    {"hi.m3u8", low_latency (100, 4, 3, report ("lo.m3u8", 104, 2)), 200000}},
    {"group.rendition-report-disagrees"}},
  // Numbers at the ends of their range are far, not an overflow.
  {"report_numbers_far", {
    {"hi.m3u8", low_latency (100, 4, 2, report ("lo.m3u8", G_MAXINT64, G_MAXINT64)), 0},
    {"lo.m3u8", low_latency (100, 4, 2, report ("hi.m3u8", 0, 0)), 0}},
    {"group.rendition-report-disagrees", "group.rendition-report-disagrees"}},
  {"report_unknown", {
    {"hi.m3u8", low_latency (100, 4, 2, report ("other.m3u8", 104, 1)), 0}},
    {"group.rendition-report-unknown"}},
  // Ended playlists are compared whenever they were fetched.
  {"ended_report_disagrees", {
    {"hi.m3u8", text_of (with (kVod, [] (Media &m) {
      m.header += "#EXT-X-RENDITION-REPORT:URI=\"lo.m3u8\",LAST-MSN=10\n"; })), 0},
    {"lo.m3u8", text_of (kVod), 60 * S}},
    {"group.rendition-report-disagrees"}},
  {"ended_report_agrees", {
    {"hi.m3u8", text_of (with (kVod, [] (Media &m) {
      m.header += "#EXT-X-RENDITION-REPORT:URI=\"lo.m3u8\",LAST-MSN=13\n"; })), 0},
    {"lo.m3u8", text_of (kVod), 60 * S}}, {}},
  // A playlist the master does not list is not compared.
  {"unlisted", {{"hi.m3u8", text_of (kVod)},
    {"elsewhere.m3u8", text_of (with (kVod, [] (Media &m) { m.target = 2; }))}}, {}},
};

std::vector<std::string> rules_of (GPtrArray *array)
{
  std::vector<std::string> out;
  for (guint i = 0; i < array->len; i++)
    out.push_back (static_cast<TavHLSFinding *> (g_ptr_array_index (array, i))->rule);
  g_ptr_array_unref (array);
  return out;
}

TavHLSMasterPlaylist *master_of (const std::string &text)
{
  return tav_hls_master_playlist_new_from_data (g_strdup (text.c_str ()),
      (std::string (kBase) + "master.m3u8").c_str ());
}

// The rules the fetches gave, each copy's findings in turn; each finding
// names an absolute URI.
std::vector<std::string> run (TavHLSGroupValidator *v, const std::vector<Fetch> &fetches)
{
  std::vector<std::string> all;
  for (const Fetch &f : fetches) {
    const std::string uri = std::string (kBase) + f.name;
    g_autoptr (TavM3U8) playlist = tav_m3u8_new ();
    tav_m3u8_set_uri (playlist, uri.c_str (), nullptr, nullptr);
    EXPECT_TRUE (tav_m3u8_update (playlist, g_strdup (f.text.c_str ()))) << f.name << "\n" << f.text;
    GPtrArray *found = tav_hls_group_validator_add_playlist (v, uri.c_str (), playlist, f.time_us);
    for (guint i = 0; i < found->len; i++) {
      auto *finding = static_cast<TavHLSFinding *> (g_ptr_array_index (found, i));
      EXPECT_TRUE (finding->uri != nullptr && g_str_has_prefix (finding->uri, kBase)) << finding->rule;
    }
    for (std::string &rule : rules_of (found))
      all.push_back (std::move (rule));
  }
  return all;
}

class GroupRules : public ::testing::TestWithParam<Case> {};

TEST_P (GroupRules, GivesItsFindings)
{
  const Case &c = GetParam ();
  g_autoptr (TavHLSMasterPlaylist) master = master_of (kMaster);
  ASSERT_NE (master, nullptr);
  g_autoptr (TavHLSGroupValidator) v = tav_hls_group_validator_new (master);
  EXPECT_EQ (run (v, c.fetches), c.rules);
  // Each media playlist, validated alone, is clean: the finding is the group's.
  for (const Fetch &f : c.fetches) {
    GPtrArray *alone = tav_hls_validate_text (f.text.data (), f.text.size (), nullptr, nullptr);
    std::vector<std::string> own = rules_of (alone);
    own.erase (std::remove (own.begin (), own.end (), "header.version-higher"), own.end ());
    EXPECT_TRUE (own.empty ()) << f.name << ": " << own[0];
  }
}

INSTANTIATE_TEST_SUITE_P (Table, GroupRules, ::testing::ValuesIn (kCases),
    [] (const ::testing::TestParamInfo<Case> &info) { return std::string (info.param.label); });

// A rule broken again by the same playlist is counted on its finding; each
// playlist's findings are its own.
TEST (GroupValidator, CountsEachPlaylistsFindings)
{
  g_autoptr (TavHLSMasterPlaylist) master = master_of (kMaster);
  g_autoptr (TavHLSGroupValidator) v = tav_hls_group_validator_new (master);
  const std::string other = text_of (with (kVod, [] (Media &m) { m.target = 4; }));
  run (v, {{"hi.m3u8", text_of (kVod)}, {"lo.m3u8", other}, {"lo.m3u8", other}, {"audio.m3u8", other}});
  GPtrArray *all = tav_hls_group_validator_get_findings (v);
  ASSERT_EQ (all->len, 2u);
  auto *first = static_cast<TavHLSFinding *> (g_ptr_array_index (all, 0));
  auto *second = static_cast<TavHLSFinding *> (g_ptr_array_index (all, 1));
  EXPECT_STREQ (first->uri, "https://example.com/live/lo.m3u8");
  EXPECT_EQ (first->count, 2u);
  EXPECT_EQ (first->severity, TAV_HLS_SEVERITY_MUST);
  EXPECT_STREQ (first->section, "6.2.4");
  EXPECT_NE (strstr (first->message, "6 s in https://example.com/live/hi.m3u8"), nullptr) << first->message;
  EXPECT_STREQ (second->uri, "https://example.com/live/audio.m3u8");
  // Against hi.m3u8 only: lo.m3u8 has audio's target.
  EXPECT_EQ (second->count, 1u);
  g_ptr_array_unref (all);
}

// The boxed type copies by reference, as the bindings use it.
TEST (GroupValidator, BoxedType)
{
  g_autoptr (TavHLSMasterPlaylist) master = master_of (kMaster);
  TavHLSGroupValidator *v = tav_hls_group_validator_new (master);
  gpointer copy = g_boxed_copy (TAV_HLS_TYPE_GROUP_VALIDATOR, v);
  EXPECT_EQ (copy, v);
  g_boxed_free (TAV_HLS_TYPE_GROUP_VALIDATOR, copy);
  tav_hls_group_validator_unref (v);
}

}  // namespace
