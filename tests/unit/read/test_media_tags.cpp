// SPDX-License-Identifier: LGPL-2.1-or-later
// The other newer tags of media playlists: gaps, bit rates, playlist type,
// I-frames only, independent segments, start, the tag lines kept as they
// were written, and what a text of the baseline tags alone still gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "newer-tags-support.h"

using namespace tavhls::test;

namespace {

// Checks how tags outside the baseline set land in a parsed media playlist. Two tables drive the
// first half: each row is put behind "#EXTM3U", parsed by load, and compared with the expected
// fields and the complete list of warnings. The single tests mostly call update on a Playlist and
// read the C structure through pl->. Where a refresh matters the same object is updated twice,
// since leftovers of the first text could only show there; the other tests parse one text into a
// fresh Playlist.
constexpr const char *kUpdate = "tav_m3u8_update";

/* ---- Gaps and bit rates ------------------------------------------------------------------ */

struct SegmentCase {
  const char *name;
  std::string text;              // after "#EXTM3U\n"; segments named s0.ts, s1.ts...
  // One entry a segment in list order, so the length also states how many segments the text must
  // give.
  std::vector<gboolean> gaps;
  // 0 means that no rate applies to the segment.
  std::vector<guint64> bitrates;
  // The complete list in text order; an empty one demands that the text gives no warning.
  std::vector<std::string> warnings;
};

// GoogleTest finds this overload by the type of its argument and prints the row's name on a
// failure, where it would otherwise dump the bytes of the struct.
void PrintTo (const SegmentCase &c, std::ostream *os) { *os << c.name; }

class GapsAndBitrates : public testing::TestWithParam<SegmentCase> {};

// Collects both values of each segment into vectors and compares them whole, so a missing or extra
// segment fails as surely as a wrong value.
TEST_P (GapsAndBitrates, ApplyToTheirSegments)
{
  const SegmentCase &c = GetParam ();
  Playlist pl;
  const Loaded loaded = load (pl, "#EXTM3U\n" + c.text);
  ASSERT_TRUE (loaded.accepted);
  std::vector<gboolean> gaps;
  std::vector<guint64> bitrates;
  for (const TavM3U8MediaFile *file : elements<TavM3U8MediaFile> (pl->files)) {
    gaps.push_back (file->gap);
    bitrates.push_back (file->bitrate);
  }
  EXPECT_EQ (gaps, c.gaps);
  EXPECT_EQ (bitrates, c.bitrates);
  EXPECT_EQ (loaded.warnings, c.warnings);
}

// A gap is used up by one segment, a bit rate lasts until the next readable one. In
// bitrate_until_the_next the rate becomes 2400 after s0 and 900 after s2, which gives 0, 2400,
// 2400, 900. A byte range hides the rate without ending it: s0 with 1000@0 reads 0, s1 is back at
// 2400, and s2 reads 0 although its range of -5 is refused with a warning. The row names become
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Lines, GapsAndBitrates, testing::Values (
    SegmentCase { "none", "#EXTINF:6,\ns0.ts\n#EXTINF:6,\ns1.ts\n", { FALSE, FALSE }, { 0, 0 }, {} },
    SegmentCase { "gap_marks_the_next_segment_only",
        "#EXTINF:6,\ns0.ts\n#EXT-X-GAP\n#EXTINF:6,\ns1.ts\n#EXTINF:6,\ns2.ts\n",
        { FALSE, TRUE, FALSE }, { 0, 0, 0 }, {} },
    SegmentCase { "gap_before_extinf", "#EXT-X-GAP\n#EXTINF:6,\ns0.ts\n", { TRUE }, { 0 }, {} },
    SegmentCase { "gap_matched_by_its_whole_name", "#EXT-X-GAPS\n#EXTINF:6,\ns0.ts\n", { FALSE }, { 0 }, {} },
    SegmentCase { "bitrate_until_the_next",
        "#EXTINF:6,\ns0.ts\n#EXT-X-BITRATE:2400\n#EXTINF:6,\ns1.ts\n#EXTINF:6,\ns2.ts\n"
        "#EXT-X-BITRATE:900\n#EXTINF:6,\ns3.ts\n",
        { FALSE, FALSE, FALSE, FALSE }, { 0, 2400, 2400, 900 }, {} },
    SegmentCase { "not_on_segments_with_a_byte_range",
        "#EXT-X-BITRATE:2400\n#EXTINF:6,\n#EXT-X-BYTERANGE:1000@0\ns0.ts\n#EXTINF:6,\ns1.ts\n"
        "#EXTINF:6,\n#EXT-X-BYTERANGE:-5\ns2.ts\n",
        { FALSE, FALSE, FALSE }, { 0, 2400, 0 }, { "Invalid byte range #EXT-X-BYTERANGE:-5" } },
    SegmentCase { "unreadable_rate_keeps_the_one_in_force",
        "#EXT-X-BITRATE:2400\n#EXTINF:6,\ns0.ts\n#EXT-X-BITRATE:fast\n#EXTINF:6,\ns1.ts\n",
        { FALSE, FALSE }, { 2400, 2400 }, { "EXT-X-BITRATE: can't read fast, ignored" } }),
    [] (const testing::TestParamInfo<SegmentCase> &info) { return std::string (info.param.name); });

/* ---- Playlist tags ------------------------------------------------------------------------ */

struct PlaylistCase {
  const char *name;
  // Empty, or whole lines each with its line break, because the segment is appended directly
  // behind.
  std::string lines;             // before the one segment
  TavM3U8PlaylistType playlist_type;
  gboolean iframes_only;
  gboolean independent_segments;
  // Tells an offset given as 0 from no start at all: start_not_precise expects TRUE together with
  // offset 0.
  gboolean has_start;
  TavClockTimeDiff start_time_offset;
  gboolean start_precise;
  std::vector<std::string> warnings;
};

void PrintTo (const PlaylistCase &c, std::ostream *os) { *os << c.name; }

class PlaylistTags : public testing::TestWithParam<PlaylistCase> {};

// Compares every field of the row, also those its tags must leave alone, so a tag that writes into
// a neighbouring field fails here.
TEST_P (PlaylistTags, FillThePlaylistsFields)
{
  const PlaylistCase &c = GetParam ();
  Playlist pl;
  const Loaded loaded = load (pl, "#EXTM3U\n" + c.lines + "#EXTINF:6,\ns0.ts\n");
  ASSERT_TRUE (loaded.accepted);
  EXPECT_EQ (pl->playlist_type, c.playlist_type);
  EXPECT_EQ (pl->iframes_only, c.iframes_only);
  EXPECT_EQ (pl->independent_segments, c.independent_segments);
  EXPECT_EQ (pl->has_start, c.has_start);
  EXPECT_EQ (pl->start_time_offset, c.start_time_offset);
  EXPECT_EQ (pl->start_precise, c.start_precise);
  EXPECT_EQ (loaded.warnings, c.warnings);
}

constexpr auto kNoType = TAV_M3U8_PLAYLIST_TYPE_NONE;
// Typed as a time difference so that the table can write -3 * kSecDiff for an offset counted back
// from the end.
constexpr TavClockTimeDiff kSecDiff = TAV_SECOND;

// The offset 10.5 is written as 10 * kSecDiff + kSecDiff / 2 to stay in whole numbers. Of a
// repeated tag the first one counts: two starts of 1 and 2 leave 1 second and one warning. An
// unreadable PRECISE costs only that attribute, while an unreadable TIME-OFFSET costs the line and
// gives two warnings, the attribute's and then the line's. An unknown REQ- attribute drops the
// line even though its TIME-OFFSET could be read.
INSTANTIATE_TEST_SUITE_P (Lines, PlaylistTags, testing::Values (
    PlaylistCase { "none", "", kNoType, FALSE, FALSE, FALSE, 0, FALSE, {} },
    PlaylistCase { "event", "#EXT-X-PLAYLIST-TYPE:EVENT\n", TAV_M3U8_PLAYLIST_TYPE_EVENT, FALSE, FALSE,
        FALSE, 0, FALSE, {} },
    PlaylistCase { "vod", "#EXT-X-PLAYLIST-TYPE:VOD\n", TAV_M3U8_PLAYLIST_TYPE_VOD, FALSE, FALSE, FALSE, 0,
        FALSE, {} },
    PlaylistCase { "unknown_type", "#EXT-X-PLAYLIST-TYPE:vod\n", kNoType, FALSE, FALSE, FALSE, 0, FALSE,
        { "EXT-X-PLAYLIST-TYPE: unknown type vod, ignored" } },
    PlaylistCase { "type_repeated", "#EXT-X-PLAYLIST-TYPE:EVENT\n#EXT-X-PLAYLIST-TYPE:VOD\n",
        TAV_M3U8_PLAYLIST_TYPE_EVENT, FALSE, FALSE, FALSE, 0, FALSE,
        { "EXT-X-PLAYLIST-TYPE: may appear once, repeat skipped" } },
    PlaylistCase { "iframes_only_and_independent_segments",
        "#EXT-X-I-FRAMES-ONLY\n#EXT-X-INDEPENDENT-SEGMENTS\n", kNoType, TRUE, TRUE, FALSE, 0, FALSE, {} },
    PlaylistCase { "valueless_tags_matched_by_their_whole_name",
        "#EXT-X-I-FRAMES-ONLY-NOT\n#EXT-X-INDEPENDENT-SEGMENTSX\n", kNoType, FALSE, FALSE, FALSE, 0, FALSE, {} },
    PlaylistCase { "independent_segments_repeated",
        "#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-INDEPENDENT-SEGMENTS\n", kNoType, FALSE, TRUE, FALSE, 0, FALSE,
        { "EXT-X-INDEPENDENT-SEGMENTS: may appear once, repeat skipped" } },
    PlaylistCase { "start", "#EXT-X-START:TIME-OFFSET=10.5\n", kNoType, FALSE, FALSE, TRUE,
        10 * kSecDiff + kSecDiff / 2, FALSE, {} },
    PlaylistCase { "start_back_from_the_end_precise", "#EXT-X-START:TIME-OFFSET=-3,PRECISE=YES\n", kNoType,
        FALSE, FALSE, TRUE, -3 * kSecDiff, TRUE, {} },
    PlaylistCase { "start_not_precise", "#EXT-X-START:PRECISE=NO,TIME-OFFSET=0\n", kNoType, FALSE, FALSE,
        TRUE, 0, FALSE, {} },
    PlaylistCase { "start_with_unreadable_precise", "#EXT-X-START:TIME-OFFSET=1,PRECISE=yes\n", kNoType,
        FALSE, FALSE, TRUE, kSecDiff, FALSE, { "EXT-X-START: can't read PRECISE=yes, ignored" } },
    PlaylistCase { "start_without_offset", "#EXT-X-START:PRECISE=YES\n", kNoType, FALSE, FALSE, FALSE, 0,
        FALSE, { "EXT-X-START: no TIME-OFFSET, line skipped" } },
    PlaylistCase { "start_with_unreadable_offset", "#EXT-X-START:TIME-OFFSET=+1\n", kNoType, FALSE, FALSE,
        FALSE, 0, FALSE,
        { "EXT-X-START: can't read TIME-OFFSET=+1, ignored", "EXT-X-START: no TIME-OFFSET, line skipped" } },
    PlaylistCase { "start_repeated", "#EXT-X-START:TIME-OFFSET=1\n#EXT-X-START:TIME-OFFSET=2\n", kNoType,
        FALSE, FALSE, TRUE, kSecDiff, FALSE, { "EXT-X-START: may appear once, repeat skipped" } },
    PlaylistCase { "start_with_unknown_required_attribute", "#EXT-X-START:TIME-OFFSET=1,REQ-X=1\n", kNoType,
        FALSE, FALSE, FALSE, 0, FALSE, { "EXT-X-START: unknown required attribute REQ-X, line skipped" } }),
    [] (const testing::TestParamInfo<PlaylistCase> &info) { return std::string (info.param.name); });

// The start is the reader's to honour: the baseline start stays.
TEST (MediaTags, StartLeavesTheBaselineStartingSegment)
{
  Playlist pl;
  // Two segments of 6 seconds make 12, so an offset of -1 points to second 11, inside b.ts. A
  // parser that followed it would not stay on the first segment.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-START:TIME-OFFSET=-1\n#EXT-X-ENDLIST\n"
                          "#EXTINF:6,\na.ts\n#EXTINF:6,\nb.ts\n"));
  EXPECT_EQ (pl->sequence, 0);
  // Compares list nodes: the current position must be the head of the list, which is a.ts.
  EXPECT_EQ (pl->current_file, pl->files);
}

/* ---- Tag lines kept as written ------------------------------------------------------------ */

TEST (UnknownTags, KeptOnThePlaylistAndOnTheSegmentsTheyPrecede)
{
  Playlist pl;
  // The target duration is a known tag and "# a comment" is no tag, so neither is kept. The line
  // break of #EXT-X-CUE-IN is "\r\n" to show that the "\r" is cut off before the line is stored.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-VENDOR-HEADER:1\n#EXT-X-TARGETDURATION:6\n# a comment\n"
                          "#EXTINF:6,\ns0.ts\n#EXT-X-CUE-OUT:30\n#EXT-OATCLS-SCTE35:/DAlAAAA\n"
                          "#EXTINF:6,\ns1.ts\n#EXTINF:6,\ns2.ts\n#EXT-X-CUE-IN\r\n#EXTTRAILER\n"));
  // The last two lines stand after the final URI. With no segment left to precede, they fall to
  // the playlist, behind the vendor line of the header.
  EXPECT_EQ (strings (pl->tags), (std::vector<std::string> { "#EXT-X-VENDOR-HEADER:1", "#EXT-X-CUE-IN",
      "#EXTTRAILER" }));
  EXPECT_EQ (pl.file (0)->tags, nullptr);
  EXPECT_EQ (strings (pl.file (1)->tags), (std::vector<std::string> { "#EXT-X-CUE-OUT:30",
      "#EXT-OATCLS-SCTE35:/DAlAAAA" }));
  EXPECT_EQ (pl.file (2)->tags, nullptr);
}

// Before any segment tag a line belongs to the playlist; from the first
// one on, to the segment whose URI line follows it.
TEST (UnknownTags, EverySegmentTagStartsTheSegments)
{
  // Each of these tags stands once between #EXT-X-A and #EXT-X-B, before any #EXTINF but the one
  // under test, so it alone must move the later line from the playlist to the segment.
  for (const char *tag : { "#EXTINF:6,", "#EXT-X-BYTERANGE:10@0", "#EXT-X-DISCONTINUITY", "#EXT-X-KEY:METHOD=NONE",
           "#EXT-X-MAP:URI=\"init.mp4\"", "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:00Z", "#EXT-X-GAP",
           "#EXT-X-BITRATE:100", "#EXT-X-PART:DURATION=1,URI=\"p\"" }) {
    Playlist pl;
    ASSERT_TRUE (pl.update (std::string ("#EXTM3U\n#EXT-X-A\n") + tag + "\n#EXT-X-B\n#EXTINF:6,\ns0.ts\n")) << tag;
    EXPECT_EQ (strings (pl->tags), std::vector<std::string> { "#EXT-X-A" }) << tag;
    EXPECT_EQ (strings (pl.file (0)->tags), std::vector<std::string> { "#EXT-X-B" }) << tag;
  }
  // The header and metadata tags do not.
  for (const char *tag : { "#EXT-X-VERSION:7", "#EXT-X-MEDIA-SEQUENCE:1", "#EXT-X-DISCONTINUITY-SEQUENCE:1",
           "#EXT-X-PART-INF:PART-TARGET=1", "#EXT-X-START:TIME-OFFSET=1",
           "#EXT-X-DATERANGE:ID=\"a\",START-DATE=\"2026-03-14T20:00:00Z\"" }) {
    Playlist pl;
    ASSERT_TRUE (pl.update (std::string ("#EXTM3U\n") + tag + "\n#EXT-X-B\n#EXTINF:6,\ns0.ts\n")) << tag;
    // No segment tag has been read when #EXT-X-B comes, so it still belongs to the playlist.
    EXPECT_EQ (strings (pl->tags), std::vector<std::string> { "#EXT-X-B" }) << tag;
    EXPECT_EQ (pl.file (0)->tags, nullptr) << tag;
  }
}

TEST (UnknownTags, OnlyTagLinesAreKept)
{
  Playlist pl;
  // The first #EXTM3U is the header and the second an unknown tag. #EXTINF without its colon is
  // not read as a duration and is kept as well. #EX is too short to begin with "#EXT", so it
  // counts as a comment.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXTM3U\n#EXTINF\n#EX\n#comment\n\n#EXTINF:6,\ns0.ts\n"));
  EXPECT_EQ (strings (pl->tags), (std::vector<std::string> { "#EXTM3U", "#EXTINF" }));
}

TEST (UnknownTags, RefreshKeepsTheNewTextsOnly)
{
  Playlist pl;
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-A\n#EXTINF:6,\ns0.ts\n"));
  // Neither the playlist nor a segment has an unknown tag in this text, so #EXT-X-A could only
  // survive as a leftover of the first update.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXTINF:6,\ns0.ts\n#EXTINF:6,\ns1.ts\n"));
  EXPECT_EQ (pl->tags, nullptr);
}

/* ---- What the baseline reading still says ------------------------------------------------- */

// Every tag the baseline parser did not know is still logged as ignored,
// also those read now.
TEST (MediaTags, NewerTagLinesAreStillLoggedAsIgnored)
{
  // The order matters: the tags up to #EXT-X-PART stand before the segment, and the hint and the
  // report follow its URI. The loop below checks 14 of the 17 lines; #EXTINF and s0.ts are
  // baseline lines, and the date has its own check.
  const std::vector<std::string> lines = {
    "#EXT-X-PLAYLIST-TYPE:VOD", "#EXT-X-I-FRAMES-ONLY", "#EXT-X-INDEPENDENT-SEGMENTS",
    "#EXT-X-START:TIME-OFFSET=1", "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"b\"", "#EXT-X-PART-INF:PART-TARGET=1",
    "#EXT-X-SERVER-CONTROL:PART-HOLD-BACK=3", "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:00Z",
    "#EXT-X-DATERANGE:ID=\"a\",START-DATE=\"2026-03-14T20:00:00Z\"", "#EXT-X-SKIP:SKIPPED-SEGMENTS=0",
    "#EXT-X-GAP", "#EXT-X-BITRATE:100", "#EXT-X-PART:DURATION=1,URI=\"p\"", "#EXTINF:6,", "s0.ts",
    "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"q\"", "#EXT-X-RENDITION-REPORT:URI=\"r.m3u8\"",
  };
  std::string text = "#EXTM3U\n";
  for (const std::string &line : lines)
    text += line + "\n";
  Playlist pl;
  const Loaded loaded = load (pl, text);
  ASSERT_TRUE (loaded.accepted);
  for (const std::string &line : lines) {
    if (line.starts_with ("#EXT-X-") && !line.starts_with ("#EXT-X-PROGRAM-DATE-TIME")) {
      EXPECT_TRUE (logged (loaded.log, "LOG", kUpdate, "Ignored line: " + line)) << line;
    }
  }
  // The date is the exception: the baseline parser knows this tag, so its line must not be logged
  // as ignored.
  EXPECT_FALSE (contains (loaded.log, "Ignored line: #EXT-X-PROGRAM-DATE-TIME"));
  EXPECT_EQ (loaded.warnings, std::vector<std::string> ());
}

// A text of the baseline tags has the newer fields at their defaults.
TEST (MediaTags, BaselineTextsLeaveTheNewerFieldsEmpty)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kByteRanges));
  EXPECT_EQ (pl->playlist_type, TAV_M3U8_PLAYLIST_TYPE_NONE);
  EXPECT_FALSE (pl->independent_segments || pl->iframes_only || pl->has_start || pl->can_block_reload ||
      pl->can_skip_dateranges);
  // An absent time is TAV_CLOCK_TIME_NONE and not 0, which would be a readable value.
  for (TavClockTime t : { pl->part_target, pl->can_skip_until, pl->hold_back, pl->part_hold_back })
    EXPECT_EQ (t, TAV_CLOCK_TIME_NONE);
  // In GLib a null pointer is the empty list.
  for (GList *list : { pl->date_ranges, pl->partial_parts, pl->preload_hints, pl->rendition_reports,
           pl->variables, pl->tags, pl->recently_removed_dateranges })
    EXPECT_EQ (list, nullptr);
  EXPECT_EQ (pl->skipped_segments, 0u);
  for (const TavM3U8MediaFile *file : elements<TavM3U8MediaFile> (pl->files)) {
    EXPECT_EQ (file->keys, nullptr);
    EXPECT_EQ (file->parts, nullptr);
    EXPECT_EQ (file->tags, nullptr);
    EXPECT_FALSE (file->gap);
    EXPECT_EQ (file->bitrate, 0u);
  }
}

TEST (MediaTags, RefreshResetsThePlaylistTags)
{
  Playlist pl;
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-PLAYLIST-TYPE:EVENT\n#EXT-X-I-FRAMES-ONLY\n"
                          "#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-START:TIME-OFFSET=1,PRECISE=YES\n#EXTINF:6,\ns0.ts\n"));
  // Makes sure that the first text did set the fields, as the checks after the refresh would
  // otherwise pass without proving a reset.
  ASSERT_TRUE (pl->has_start);
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXTINF:6,\ns0.ts\n#EXTINF:6,\ns1.ts\n"));
  EXPECT_EQ (pl->playlist_type, TAV_M3U8_PLAYLIST_TYPE_NONE);
  EXPECT_FALSE (pl->iframes_only || pl->independent_segments || pl->has_start || pl->start_precise);
  EXPECT_EQ (pl->start_time_offset, 0);
}

}  // namespace
