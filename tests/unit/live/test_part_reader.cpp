// SPDX-License-Identifier: LGPL-2.1-or-later
// The part reader: where it starts, how it goes on from the parts of the
// segment being made to the complete segment they become, and what it does
// when a refresh no longer lists its place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "newer-tags-support.h"

using namespace tavhls::test;

namespace {

// One part as a line: segment msn, index i, 1 s, INDEPENDENT on the even ones.
std::string part_line (int msn, int i, bool independent)
{
  return "#EXT-X-PART:DURATION=1.0," + std::string (independent ? "INDEPENDENT=YES," : "") + "URI=\"s" +
      std::to_string (msn) + "." + std::to_string (i) + ".mp4\"\n";
}

// A low-latency text: segments first..last-1 complete (4 s, each with its
// four parts when with_parts), then trailing parts of segment last.
struct Window {
  int first = 100;
  int complete = 3;
  int trailing = 2;
  bool with_parts = true;
  std::string server_control = "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3.0\n";
  std::vector<int> independent = { 0, 2 };
  int discontinuous = -1;          // the segment preceded by EXT-X-DISCONTINUITY
  int skipped = 0;                 // a delta update: EXT-X-SKIP in place of the first segments

  bool is_independent (int i) const
  {
    for (int j : independent)
      if (j == i)
        return true;
    return false;
  }
  std::string text () const
  {
    std::string t = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-PART-INF:PART-TARGET=1.0\n" + server_control +
        "#EXT-X-MEDIA-SEQUENCE:" + std::to_string (first) + "\n";
    if (skipped > 0)
      t += "#EXT-X-SKIP:SKIPPED-SEGMENTS=" + std::to_string (skipped) + "\n";
    for (int m = first + skipped; m < first + complete; ++m) {
      if (m == discontinuous)
        t += "#EXT-X-DISCONTINUITY\n";
      if (with_parts)
        for (int i = 0; i < 4; ++i)
          t += part_line (m, i, is_independent (i));
      t += "#EXTINF:4,\ns" + std::to_string (m) + ".mp4\n";
    }
    for (int i = 0; i < trailing; ++i)
      t += part_line (first + complete, i, is_independent (i));
    return t;
  }
};

struct Got {
  bool some = false;
  std::string uri;
  gint64 msn = -1;
  guint index = 0;
  TavClockTime timestamp = 0;
  gboolean discontinuous = FALSE;
};

Got next_part (Playlist &pl)
{
  Got got;
  TavM3U8Part *part = tav_m3u8_get_next_part (pl.get (), &got.msn, &got.index, &got.timestamp,
      &got.discontinuous);
  if (part == nullptr)
    return got;
  got.some = true;
  got.uri = part->uri;
  tav_m3u8_part_unref (part);
  return got;
}

std::string part_uri (int msn, int i)
{
  return "http://base.example.com/s" + std::to_string (msn) + "." + std::to_string (i) + ".mp4";
}

gboolean load_quietly (Playlist &pl, const std::string &text)
{
  LogCapture quiet (TAV_LEVEL_NONE);
  return pl.update (text);
}

/* ---- The start --------------------------------------------------------------------------- */

struct StartCase {
  const char *name;
  Window window;
  gint64 msn;
  guint index;
  TavClockTime timestamp;
};

void PrintTo (const StartCase &c, std::ostream *os) { *os << c.name; }

class PartReaderStart : public testing::TestWithParam<StartCase> {};

// Three complete segments (0 to 12 s) and two trailing parts end at 14 s;
// 3 s of hold-back put the start at or before 11 s.
TEST_P (PartReaderStart, AtTheLiveEdge)
{
  const StartCase &c = GetParam ();
  Playlist pl;
  ASSERT_TRUE (load_quietly (pl, c.window.text ()));
  const Got got = next_part (pl);
  ASSERT_TRUE (got.some);
  EXPECT_EQ (got.msn, c.msn);
  EXPECT_EQ (got.index, c.index);
  EXPECT_EQ (got.timestamp, c.timestamp);
  EXPECT_FALSE (got.discontinuous);
  EXPECT_EQ (got.uri, part_uri (static_cast<int> (c.msn), static_cast<int> (c.index)));
  EXPECT_EQ (pl->part_sequence, c.msn);
  EXPECT_EQ (pl->part_index, c.index);
  EXPECT_EQ (pl->part_position, c.timestamp);
}

Window with (void (*change) (Window &))
{
  Window w;
  change (w);
  return w;
}

INSTANTIATE_TEST_SUITE_P (Cases, PartReaderStart, testing::Values (
    StartCase { "latest_independent_part", Window {}, 102, 2, 10 * TAV_SECOND },
    StartCase { "every_part_independent", with ([] (Window &w) { w.independent = { 0, 1, 2, 3 }; }),
        102, 3, 11 * TAV_SECOND },
    StartCase { "none_marked_the_latest_part", with ([] (Window &w) { w.independent = {}; }),
        102, 3, 11 * TAV_SECOND },
    StartCase { "hold_back_longer_than_the_parts",
        with ([] (Window &w) {
          w.server_control = "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=30.0\n";
        }), 100, 0, 0 },
    StartCase { "three_part_targets_without_part_hold_back",
        with ([] (Window &w) { w.server_control = ""; w.independent = { 0, 1, 2, 3 }; }),
        102, 3, 11 * TAV_SECOND },
    StartCase { "parts_only_in_the_trailing_segment",
        with ([] (Window &w) { w.with_parts = false; w.trailing = 3; }), 103, 0, 12 * TAV_SECOND }),
    [] (const testing::TestParamInfo<StartCase> &info) { return std::string (info.param.name); });

TEST (PartReader, NothingWithoutParts)
{
  Playlist pl;
  EXPECT_EQ (tav_m3u8_get_next_part (pl.get (), nullptr, nullptr, nullptr, nullptr), nullptr);
  ASSERT_TRUE (load_quietly (pl, "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\na.mp4\n"));
  EXPECT_EQ (tav_m3u8_get_next_part (pl.get (), nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ (pl->part_sequence, -1);
}

TEST (PartReader, StaysUntilAdvancedAndAdvancesOnlyPastAPartHandedOut)
{
  Playlist pl;
  ASSERT_TRUE (load_quietly (pl, Window {}.text ()));
  tav_m3u8_advance_part (pl.get ());
  EXPECT_EQ (pl->part_sequence, -1);

  const Got first = next_part (pl);
  const Got again = next_part (pl);
  EXPECT_EQ (again.uri, first.uri);
  EXPECT_EQ (again.timestamp, first.timestamp);
  tav_m3u8_advance_part (pl.get ());
  EXPECT_EQ (pl->part_position, first.timestamp + TAV_SECOND);
  tav_m3u8_advance_part (pl.get ());
  EXPECT_EQ (pl->part_index, first.index + 1);
}

/* ---- Across refreshes -------------------------------------------------------------------- */

// Walks n parts, each from where the last left off.
std::vector<Got> walk (Playlist &pl, int n)
{
  std::vector<Got> out;
  for (int i = 0; i < n; ++i) {
    Got got = next_part (pl);
    if (!got.some)
      break;
    out.push_back (got);
    tav_m3u8_advance_part (pl.get ());
  }
  return out;
}

std::vector<std::string> uris_of (const std::vector<Got> &parts)
{
  std::vector<std::string> out;
  for (const Got &g : parts)
    out.push_back (g.uri);
  return out;
}

TEST (PartReader, GoesOnFromTheTrailingPartsToTheCompleteSegment)
{
  Playlist pl;
  Window w;
  ASSERT_TRUE (load_quietly (pl, w.text ()));
  // From 102.2 to the last trailing part, 103.1, then nothing listed yet.
  EXPECT_EQ (uris_of (walk (pl, 10)),
      (std::vector<std::string> { part_uri (102, 2), part_uri (102, 3), part_uri (103, 0), part_uri (103, 1) }));
  EXPECT_FALSE (next_part (pl).some);

  // 103 completed with its four parts, one part of 104 made.
  w.complete = 4;
  w.trailing = 1;
  ASSERT_TRUE (load_quietly (pl, w.text ()));
  const std::vector<Got> parts = walk (pl, 10);
  EXPECT_EQ (uris_of (parts),
      (std::vector<std::string> { part_uri (103, 2), part_uri (103, 3), part_uri (104, 0) }));
  ASSERT_EQ (parts.size (), 3u);
  EXPECT_EQ (parts[0].timestamp, 14 * TAV_SECOND);
  EXPECT_EQ (parts[2].timestamp, 16 * TAV_SECOND);
  EXPECT_EQ (parts[2].msn, 104);
  EXPECT_EQ (parts[2].index, 0u);
  for (const Got &g : parts)
    EXPECT_FALSE (g.discontinuous);
}

TEST (PartReader, PastACompleteSegmentWhoseRefreshDropsItsParts)
{
  Playlist pl;
  Window w;
  ASSERT_TRUE (load_quietly (pl, w.text ()));
  // 102.2 and 102.3, the last part of a complete segment: the place moves
  // on to 103.0 at once.
  ASSERT_EQ (walk (pl, 2).size (), 2u);
  EXPECT_EQ (pl->part_sequence, 103);
  EXPECT_EQ (pl->part_index, 0u);

  // The next text lists 102 without its parts: nothing is lost.
  w.with_parts = false;
  w.complete = 3;
  ASSERT_TRUE (load_quietly (pl, w.text ()));
  const Got got = next_part (pl);
  EXPECT_EQ (got.uri, part_uri (103, 0));
  EXPECT_FALSE (got.discontinuous);
}

TEST (PartReader, AllPartsReadWhenTheSegmentCompletes)
{
  Playlist pl;
  Window w;
  w.trailing = 4;                  // 103.0 to 103.3, not yet closed
  w.independent = { 0, 1, 2, 3 };
  ASSERT_TRUE (load_quietly (pl, w.text ()));
  walk (pl, 10);
  EXPECT_EQ (pl->part_sequence, 103);
  EXPECT_EQ (pl->part_index, 4u);

  // 103 closed without more parts; nothing of 104 yet.
  w.complete = 4;
  w.trailing = 0;
  ASSERT_TRUE (load_quietly (pl, w.text ()));
  EXPECT_FALSE (next_part (pl).some);
  EXPECT_EQ (pl->part_sequence, 104);
  EXPECT_EQ (pl->part_index, 0u);

  w.trailing = 1;
  ASSERT_TRUE (load_quietly (pl, w.text ()));
  const Got got = next_part (pl);
  EXPECT_EQ (got.uri, part_uri (104, 0));
  EXPECT_FALSE (got.discontinuous);
}

TEST (PartReader, ARefreshThatDropsItsPlaceResyncsAtTheLiveEdge)
{
  Playlist pl;
  Window w;
  w.independent = { 0, 1, 2, 3 };
  ASSERT_TRUE (load_quietly (pl, w.text ()));
  const Got start = next_part (pl);
  ASSERT_EQ (start.uri, part_uri (102, 3));
  tav_m3u8_advance_part (pl.get ());

  // The window slid far on: 102 and 103 are gone, and so are their parts.
  Window later = w;
  later.first = 110;
  std::string log;
  {
    LogCapture capture (TAV_LEVEL_WARNING);
    ASSERT_TRUE (pl.update (later.text ()));
    const Got got = next_part (pl);
    log = capture.text ();
    EXPECT_EQ (got.uri, part_uri (112, 3));
    EXPECT_TRUE (got.discontinuous);
  }
  EXPECT_NE (log.find ("Part 0 of segment 103 is no longer listed, resyncing at part 3 of segment 112"),
      std::string::npos) << log;
  // Reported once.
  EXPECT_FALSE (next_part (pl).discontinuous);
}

// The same passages when the refreshes are delta updates: the merged list
// is the whole one, and the reader cannot tell the difference.
TEST (PartReader, UnderDeltaUpdates)
{
  Playlist pl;
  Window w;
  w.server_control = "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,CAN-SKIP-UNTIL=24.0,PART-HOLD-BACK=3.0\n";
  ASSERT_TRUE (load_quietly (pl, w.text ()));
  EXPECT_EQ (uris_of (walk (pl, 10)),
      (std::vector<std::string> { part_uri (102, 2), part_uri (102, 3), part_uri (103, 0), part_uri (103, 1) }));

  // 103 completed, one part of 104: a delta that skips 100 and 101.
  w.complete = 4;
  w.trailing = 1;
  w.skipped = 2;
  ASSERT_TRUE (load_quietly (pl, w.text ()));
  ASSERT_EQ (g_list_length (pl->files), 4u);
  const std::vector<Got> parts = walk (pl, 10);
  EXPECT_EQ (uris_of (parts),
      (std::vector<std::string> { part_uri (103, 2), part_uri (103, 3), part_uri (104, 0) }));
  ASSERT_EQ (parts.size (), 3u);
  EXPECT_EQ (parts[0].timestamp, 14 * TAV_SECOND);
  for (const Got &g : parts)
    EXPECT_FALSE (g.discontinuous);

  // A delta that cannot be merged changes nothing: the place stays.
  Window far = w;
  far.first = 90;
  far.skipped = 3;
  {
    LogCapture quiet (TAV_LEVEL_NONE);
    EXPECT_FALSE (pl.update (far.text ()));
  }
  EXPECT_EQ (pl->part_sequence, 104);
  EXPECT_EQ (pl->part_index, 1u);

  // The window slid on by deltas past the part being read: resync at the
  // edge, reported once.
  Window later = w;
  later.first = 101;
  later.complete = 6;
  later.trailing = 2;
  later.with_parts = false;
  later.skipped = 3;
  ASSERT_TRUE (load_quietly (pl, later.text ()));
  const Got got = next_part (pl);
  EXPECT_TRUE (got.some);
  EXPECT_TRUE (got.discontinuous);
  EXPECT_EQ (got.msn, 107);
}

TEST (PartReader, PartsDroppedFromAListedSegmentLoseThePlace)
{
  Playlist pl;
  Window w;
  ASSERT_TRUE (load_quietly (pl, w.text ()));
  ASSERT_EQ (next_part (pl).uri, part_uri (102, 2));

  // The same segments, listed without their parts.
  Window bare = w;
  bare.with_parts = false;
  bare.trailing = 3;
  ASSERT_TRUE (load_quietly (pl, bare.text ()));
  const Got got = next_part (pl);
  EXPECT_EQ (got.uri, part_uri (103, 0));
  EXPECT_TRUE (got.discontinuous);
}

TEST (PartReader, AResyncNeverGoesBack)
{
  Playlist pl;
  ASSERT_TRUE (load_quietly (pl, Window {}.text ()));
  ASSERT_EQ (next_part (pl).uri, part_uri (102, 2));
  tav_m3u8_advance_part (pl.get ());

  // 102 without its parts, the earlier segments with theirs: the live edge
  // (101.0) lies before the place, and nothing is listed after it.
  const std::string head = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-PART-INF:PART-TARGET=1.0\n"
      "#EXT-X-SERVER-CONTROL:PART-HOLD-BACK=3.0\n#EXT-X-MEDIA-SEQUENCE:100\n";
  std::string text = head;
  for (int m = 100; m < 102; ++m) {
    for (int i = 0; i < 4; ++i)
      text += part_line (m, i, i % 2 == 0);
    text += "#EXTINF:4,\ns" + std::to_string (m) + ".mp4\n";
  }
  text += "#EXTINF:4,\ns102.mp4\n";
  ASSERT_TRUE (load_quietly (pl, text));
  EXPECT_FALSE (next_part (pl).some);

  // The next part made is the first one after the place.
  ASSERT_TRUE (load_quietly (pl, text + part_line (103, 0, true)));
  const Got got = next_part (pl);
  EXPECT_EQ (got.uri, part_uri (103, 0));
  EXPECT_TRUE (got.discontinuous);
}

TEST (PartReader, PartZeroOfADiscontinuousSegment)
{
  Playlist pl;
  Window w;
  w.discontinuous = 103;
  w.trailing = 0;
  w.complete = 4;
  w.independent = { 0, 1, 2, 3 };
  w.server_control = "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=6.0\n";
  ASSERT_TRUE (load_quietly (pl, w.text ()));
  const std::vector<Got> parts = walk (pl, 10);
  ASSERT_EQ (uris_of (parts),
      (std::vector<std::string> { part_uri (102, 2), part_uri (102, 3), part_uri (103, 0), part_uri (103, 1),
        part_uri (103, 2), part_uri (103, 3) }));
  std::vector<bool> flags;
  for (const Got &g : parts)
    flags.push_back (g.discontinuous);
  EXPECT_EQ (flags, (std::vector<bool> { false, false, true, false, false, false }));
}

TEST (PartReader, StreamTimeAgreesWithTheSegmentTimeline)
{
  Playlist pl;
  Window w;
  ASSERT_TRUE (load_quietly (pl, w.text ()));
  const Got start = next_part (pl);
  ASSERT_EQ (start.uri, part_uri (102, 2));
  EXPECT_EQ (start.timestamp, 10 * TAV_SECOND);
  tav_m3u8_advance_part (pl.get ());

  // The window slid by one: 101 starts at 4 s, so 102 still at 8 s.
  w.first = 101;
  w.trailing = 3;
  ASSERT_TRUE (load_quietly (pl, w.text ()));
  ASSERT_EQ (pl->first_file_start, 4 * TAV_SECOND);
  const Got got = next_part (pl);
  EXPECT_EQ (got.uri, part_uri (102, 3));
  EXPECT_EQ (got.timestamp, 11 * TAV_SECOND);
  EXPECT_FALSE (got.discontinuous);
}

TEST (PartReader, NullPlaylistIsACriticalWarning)
{
  CriticalCapture criticals;
  EXPECT_EQ (tav_m3u8_get_next_part (nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  tav_m3u8_advance_part (nullptr);
  EXPECT_EQ (criticals.messages ().size (), 2u);
}

}  // namespace
