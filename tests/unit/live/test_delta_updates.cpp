// SPDX-License-Identifier: LGPL-2.1-or-later
// Delta updates (EXT-X-SKIP): the skipped segments taken from the previous
// list as the same records, the state their tags left carried to the
// segments of the text, the date ranges kept, completed and removed, and
// every refusal leaving the playlist exactly as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "newer-tags-support.h"
#include "model/model.h"

using namespace tavhls::test;

namespace {

const std::string kHead = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-VERSION:9\n"
    "#EXT-X-SERVER-CONTROL:CAN-SKIP-UNTIL=24\n";

// What a segment holds, as text, so that a merged list and the list of the
// whole text compare field by field.
std::string describe (const TavM3U8MediaFile *f)
{
  std::string out = std::to_string (f->sequence) + " " + HLS_STR (f->uri) + " " +
      std::to_string (f->duration) + (f->discontinuity ? " disc" : "") +
      " key=" + HLS_STR (f->key) + " iv=" + (f->key != nullptr ? hex_of (f->iv, 16) : "-") +
      " range=" + std::to_string (f->offset) + "+" + std::to_string (f->size) +
      " map=" + (f->init_file != nullptr ? HLS_STR (f->init_file->uri) : "-") +
      " bitrate=" + std::to_string (f->bitrate) + " date=" + date_of (f->program_date_time) +
      (f->gap ? " gap" : "");
  for (const TavM3U8Key *key : elements<TavM3U8Key> (f->keys))
    out += std::string (" [") + key->method_name + " " + key->uri + " " + key->keyformat +
        (key->has_iv ? " " + hex_of (key->iv, 16) : "") + "]";
  return out;
}

// The list and the timeline.
std::vector<std::string> model_of (const TavM3U8 *m)
{
  std::vector<std::string> out;
  for (const TavM3U8MediaFile *f : elements<TavM3U8MediaFile> (m->files))
    out.push_back (describe (f));
  out.push_back ("duration=" + std::to_string (m->duration) + " end=" +
      std::to_string (m->last_file_end) + " first=" + std::to_string (m->first_file_start) +
      " highest=" + std::to_string (m->highest_sequence) + " dsn=" +
      std::to_string (m->discontinuity_sequence));
  return out;
}

/* ---- The merge ------------------------------------------------------------------------- */

// A window of 10 to 13, then the window of 11 to 14 twice: as a delta that
// skips 11 and 12, and whole.  The delta's own segments must come out as
// the whole text builds them.
struct MergeCase {
  const char *name;
  std::string previous;          // after kHead and EXT-X-MEDIA-SEQUENCE:10
  std::string delta;             // after kHead, EXT-X-MEDIA-SEQUENCE:11 and the skip of 2
  std::string whole;             // after kHead and EXT-X-MEDIA-SEQUENCE:11
  bool same_state_across_the_seam = true;  // the delta changes no key or section
};

void PrintTo (const MergeCase &c, std::ostream *os) { *os << c.name; }

class Merge : public testing::TestWithParam<MergeCase> {};

TEST_P (Merge, BuildsWhatTheWholeTextBuilds)
{
  const MergeCase &c = GetParam ();
  Playlist merged, whole;
  const std::string previous = kHead + "#EXT-X-MEDIA-SEQUENCE:10\n" + c.previous;
  ASSERT_TRUE (merged.update (previous));
  ASSERT_TRUE (whole.update (previous));
  const std::vector<TavM3U8MediaFile *> before = elements<TavM3U8MediaFile> (merged->files);
  ASSERT_EQ (before.size (), 4u);

  const Loaded loaded = load (merged, kHead + "#EXT-X-MEDIA-SEQUENCE:11\n#EXT-X-SKIP:SKIPPED-SEGMENTS=2\n" + c.delta);
  ASSERT_TRUE (loaded.accepted) << loaded.log;
  EXPECT_EQ (messages_at (loaded.log, "ERROR"), std::vector<std::string> {});
  ASSERT_TRUE (whole.update (kHead + "#EXT-X-MEDIA-SEQUENCE:11\n" + c.whole));

  EXPECT_EQ (model_of (merged.get ()), model_of (whole.get ()));
  EXPECT_EQ (merged->skipped_segments, 2u);
  // The skipped segments are the records of the previous list.
  ASSERT_EQ (merged.count (), 4u);
  EXPECT_EQ (merged.file (0), before[1]);
  EXPECT_EQ (merged.file (1), before[2]);
  EXPECT_NE (merged.file (2), before[3]);
  // The keys and the section stay the same records across the seam.
  if (c.same_state_across_the_seam) {
    EXPECT_EQ (elements<TavM3U8Key> (merged.file (2)->keys), elements<TavM3U8Key> (merged.file (1)->keys));
    EXPECT_EQ (merged.file (2)->init_file, merged.file (1)->init_file);
  }
  EXPECT_TRUE (merged.unlocked ());
}

// The baseline key and IV are the last line's.
const std::string kKeys =
    "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"k1\",IV=0x000102030405060708090a0b0c0d0e0f\n";

const std::string kRanged = "#EXTINF:4,\n";

INSTANTIATE_TEST_SUITE_P (Cases, Merge, testing::Values (
    // Keys of two formats with an explicit IV, a section, a bit rate, a
    // discontinuity and a program date-time, all written before the
    // skipped segments.
    MergeCase { "state_of_the_skipped_segments",
        "#EXT-X-DISCONTINUITY-SEQUENCE:3\n#EXT-X-MAP:URI=\"init.mp4\"\n" + kKeys + "#EXT-X-BITRATE:800\n"
        "#EXTINF:4,\ns10.mp4\n#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:04Z\n#EXT-X-DISCONTINUITY\n"
        "#EXTINF:4,\ns11.mp4\n#EXTINF:4,\ns12.mp4\n#EXTINF:4,\ns13.mp4\n",
        "#EXT-X-DISCONTINUITY-SEQUENCE:3\n#EXTINF:4,\ns13.mp4\n#EXTINF:4,\ns14.mp4\n",
        "#EXT-X-DISCONTINUITY-SEQUENCE:3\n#EXT-X-MAP:URI=\"init.mp4\"\n" + kKeys + "#EXT-X-BITRATE:800\n"
        "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:04Z\n#EXT-X-DISCONTINUITY\n"
        "#EXTINF:4,\ns11.mp4\n#EXTINF:4,\ns12.mp4\n#EXTINF:4,\ns13.mp4\n#EXTINF:4,\ns14.mp4\n" },
    // Without an IV each segment's IV is its number.
    MergeCase { "derived_iv",
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n#EXTINF:4,\ns10.mp4\n#EXTINF:4,\ns11.mp4\n"
        "#EXTINF:4,\ns12.mp4\n#EXTINF:4,\ns13.mp4\n",
        "#EXTINF:4,\ns13.mp4\n#EXTINF:4,\ns14.mp4\n",
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n#EXTINF:4,\ns11.mp4\n#EXTINF:4,\ns12.mp4\n"
        "#EXTINF:4,\ns13.mp4\n#EXTINF:4,\ns14.mp4\n" },
    // Tags of the delta replace what the skipped segments left.
    MergeCase { "tags_of_the_delta_override",
        "#EXT-X-MAP:URI=\"init.mp4\"\n" + kKeys + "#EXTINF:4,\ns10.mp4\n#EXTINF:4,\ns11.mp4\n"
        "#EXTINF:4,\ns12.mp4\n#EXTINF:4,\ns13.mp4\n",
        "#EXT-X-KEY:METHOD=NONE\n#EXT-X-MAP:URI=\"init2.mp4\"\n#EXTINF:4,\ns13.mp4\n#EXTINF:4,\ns14.mp4\n",
        "#EXT-X-MAP:URI=\"init.mp4\"\n" + kKeys + "#EXTINF:4,\ns11.mp4\n#EXTINF:4,\ns12.mp4\n"
        "#EXT-X-KEY:METHOD=NONE\n#EXT-X-MAP:URI=\"init2.mp4\"\n#EXTINF:4,\ns13.mp4\n#EXTINF:4,\ns14.mp4\n",
        false },
    // A byte range without an offset continues after the last skipped
    // segment; a rate applies past a skipped segment with its own range.
    MergeCase { "byte_ranges_and_rates",
        "#EXT-X-BITRATE:500\n#EXTINF:4,\ns10.mp4\n#EXTINF:4,\ns11.mp4\n"
        "#EXTINF:4,\n#EXT-X-BYTERANGE:100@0\nall.mp4\n#EXTINF:4,\n#EXT-X-BYTERANGE:100\nall.mp4\n",
        "#EXTINF:4,\n#EXT-X-BYTERANGE:100\nall.mp4\n#EXTINF:4,\ns14.mp4\n",
        "#EXT-X-BITRATE:500\n#EXTINF:4,\ns11.mp4\n"
        "#EXTINF:4,\n#EXT-X-BYTERANGE:100@0\nall.mp4\n#EXTINF:4,\n#EXT-X-BYTERANGE:100\nall.mp4\n"
        "#EXTINF:4,\ns14.mp4\n" },
    // State in force before the first skipped segment, which no tag of the
    // skipped run shows: it stood on a segment of the previous list before
    // the run, or in its header.  The delta's segments used to get no rate.
    MergeCase { "rate_of_a_segment_before_the_run",
        "#EXT-X-BITRATE:500\n#EXTINF:4,\ns10.mp4\n" + kRanged + "#EXT-X-BYTERANGE:100@0\nall.mp4\n" +
        kRanged + "#EXT-X-BYTERANGE:100\nall.mp4\n" + kRanged + "#EXT-X-BYTERANGE:100\nall.mp4\n",
        kRanged + "#EXT-X-BYTERANGE:100\nall.mp4\n#EXTINF:4,\ns14.mp4\n",
        "#EXT-X-BITRATE:500\n" + kRanged + "#EXT-X-BYTERANGE:100@0\nall.mp4\n" +
        kRanged + "#EXT-X-BYTERANGE:100\nall.mp4\n" + kRanged + "#EXT-X-BYTERANGE:100\nall.mp4\n"
        "#EXTINF:4,\ns14.mp4\n" },
    MergeCase { "rate_of_the_header_over_byte_ranges_only",
        "#EXT-X-BITRATE:500\n" + kRanged + "#EXT-X-BYTERANGE:100@0\nall.mp4\n" +
        kRanged + "#EXT-X-BYTERANGE:100\nall.mp4\n" + kRanged + "#EXT-X-BYTERANGE:100\nall.mp4\n" +
        kRanged + "#EXT-X-BYTERANGE:100\nall.mp4\n",
        "#EXTINF:4,\ns13.mp4\n#EXTINF:4,\ns14.mp4\n",
        "#EXT-X-BITRATE:500\n" + kRanged + "#EXT-X-BYTERANGE:100@100\nall.mp4\n" +
        kRanged + "#EXT-X-BYTERANGE:100\nall.mp4\n#EXTINF:4,\ns13.mp4\n#EXTINF:4,\ns14.mp4\n" },
    // The IV of the last key line holds whatever its KEYFORMAT: the delta's
    // segments used to get IVs derived from their numbers.
    MergeCase { "iv_of_a_key_line_of_another_format",
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\",KEYFORMAT=\"com.apple.streamingkeydelivery\","
        "IV=0x0f0e0d0c0b0a09080706050403020100\n#EXTINF:4,\ns10.mp4\n#EXTINF:4,\ns11.mp4\n"
        "#EXTINF:4,\ns12.mp4\n#EXTINF:4,\ns13.mp4\n",
        "#EXTINF:4,\ns13.mp4\n#EXTINF:4,\ns14.mp4\n",
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\",KEYFORMAT=\"com.apple.streamingkeydelivery\","
        "IV=0x0f0e0d0c0b0a09080706050403020100\n#EXTINF:4,\ns11.mp4\n#EXTINF:4,\ns12.mp4\n"
        "#EXTINF:4,\ns13.mp4\n#EXTINF:4,\ns14.mp4\n" }),
    [] (const testing::TestParamInfo<MergeCase> &info) { return std::string (info.param.name); });

TEST (DeltaUpdate, ReaderAndTimelineRunOn)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (live_text (100, 6)));
  TavM3U8MediaFile *held = tav_m3u8_get_next_fragment (pl.get (), TRUE, nullptr, nullptr, nullptr);
  ASSERT_NE (held, nullptr);
  EXPECT_EQ (held->sequence, 102);

  // The window slides by two; the delta skips all but the two new segments.
  std::string delta = "#EXTM3U\n#EXT-X-TARGETDURATION:8\n#EXT-X-MEDIA-SEQUENCE:102\n#EXT-X-SKIP:SKIPPED-SEGMENTS=4\n";
  for (int n = 106; n < 108; ++n)
    delta += "#EXTINF:8,\nhttps://secure.example.com/fileSequence" + std::to_string (n) + ".ts\n";
  ASSERT_TRUE (pl.update (delta));
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { 102, 103, 104, 105, 106, 107 }));
  EXPECT_EQ (pl->last_file_end, 8u * 8 * kSec);
  EXPECT_EQ (pl->first_file_start, 2u * 8 * kSec);

  // The reader finds its segment again: the very record it holds.
  tav_m3u8_advance_fragment (pl.get (), TRUE);
  TavM3U8MediaFile *next = tav_m3u8_get_next_fragment (pl.get (), TRUE, nullptr, nullptr, nullptr);
  ASSERT_NE (next, nullptr);
  EXPECT_EQ (next->sequence, 103);
  EXPECT_EQ (pl.file (1), next);
  tav_m3u8_media_file_unref (next);
  tav_m3u8_media_file_unref (held);
}

// A skip of nothing leaves the text whole: its header's tags go to its
// first segment, and without a media sequence it is numbered by URI.
TEST (DeltaUpdate, SkippingNothingReadsTheWholeText)
{
  Playlist with_skip, without;
  ASSERT_TRUE (with_skip.update (live_text (100, 4, false)));
  ASSERT_TRUE (without.update (live_text (100, 4, false)));
  std::string text = live_text (101, 4, false);
  text.insert (text.find ("#EXTINF"), "#EXT-X-DISCONTINUITY-SEQUENCE:5\n");
  std::string skipping = text;
  skipping.insert (skipping.find ("#EXT-X-DISCONTINUITY-SEQUENCE"), "#EXT-X-SKIP:SKIPPED-SEGMENTS=0\n");
  ASSERT_TRUE (with_skip.update (skipping));
  ASSERT_TRUE (without.update (text));
  EXPECT_EQ (model_of (with_skip.get ()), model_of (without.get ()));
  EXPECT_EQ (with_skip.sequences (), (std::vector<gint64> { 1, 2, 3, 4 }));
  EXPECT_TRUE (with_skip.file (0)->discontinuity);
}

// Parts, hints and reports are the delta's alone; the skipped segments
// keep their own parts.
TEST (DeltaUpdate, LowLatencyListsComeFromTheDelta)
{
  Playlist pl;
  const std::string head = kHead + "#EXT-X-PART-INF:PART-TARGET=1\n";
  ASSERT_TRUE (pl.update (head + "#EXT-X-MEDIA-SEQUENCE:1\n#EXT-X-PART:DURATION=1,URI=\"p1.0\"\n#EXTINF:4,\ns1\n"
      "#EXTINF:4,\ns2\n#EXT-X-PART:DURATION=1,URI=\"p3.0\"\n"
      "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p3.1\"\n#EXT-X-RENDITION-REPORT:URI=\"r.m3u8\"\n"));
  ASSERT_TRUE (pl.update (head + "#EXT-X-MEDIA-SEQUENCE:1\n#EXT-X-SKIP:SKIPPED-SEGMENTS=2\n"
      "#EXT-X-PART:DURATION=1,URI=\"p3.0\"\n#EXT-X-PART:DURATION=1,URI=\"p3.1\"\n"));
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { 1, 2 }));
  EXPECT_EQ (g_list_length (pl.file (0)->parts), 1u);
  EXPECT_EQ (g_list_length (pl->partial_parts), 2u);
  EXPECT_EQ (pl->preload_hints, nullptr);
  EXPECT_EQ (pl->rendition_reports, nullptr);
  EXPECT_EQ (pl->skipped_segments, 2u);
}

// An unknown tag after the skip stands after the skipped segments: it is
// the next segment's, as in the whole text.
TEST (DeltaUpdate, UnknownTagAfterTheSkipBelongsToTheNextSegment)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (live_text (100, 4)));
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-TARGETDURATION:8\n#EXT-X-MEDIA-SEQUENCE:101\n#X-HEADER\n"
      "#EXT-X-VENDOR-A\n#EXT-X-SKIP:SKIPPED-SEGMENTS=3\n#EXT-X-VENDOR-B\n#EXTINF:8,\nn104.ts\n"));
  EXPECT_EQ (strings (pl->tags), std::vector<std::string> { "#EXT-X-VENDOR-A" });
  EXPECT_EQ (strings (pl.file (3)->tags), std::vector<std::string> { "#EXT-X-VENDOR-B" });
}

/* ---- Date ranges ------------------------------------------------------------------------- */

const std::string kDated = kHead + "#EXT-X-MEDIA-SEQUENCE:10\n#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:00Z\n"
    "#EXT-X-DATERANGE:ID=\"a\",CLASS=\"ad\",START-DATE=\"2026-03-14T20:00:00Z\",PLANNED-DURATION=30,X-COM-K=\"v\"\n"
    "#EXT-X-DATERANGE:ID=\"b\",START-DATE=\"2026-03-14T20:00:02Z\"\n"
    "#EXT-X-DATERANGE:ID=\"c\",START-DATE=\"2026-03-14T20:00:03Z\"\n"
    "#EXTINF:4,\ns10\n#EXTINF:4,\ns11\n";

struct RangeCase {
  const char *name;
  std::string delta_lines;       // after the skip's count
  std::vector<std::string> ids;  // what the merged playlist holds, in order
  std::vector<std::string> warnings;
};

void PrintTo (const RangeCase &c, std::ostream *os) { *os << c.name; }

class DeltaRanges : public testing::TestWithParam<RangeCase> {};

TEST_P (DeltaRanges, KeepsRemovesAndCompletes)
{
  const RangeCase &c = GetParam ();
  Playlist pl;
  ASSERT_TRUE (pl.update (kDated));
  const std::vector<TavM3U8DateRange *> stored = elements<TavM3U8DateRange> (pl->date_ranges);
  const Loaded loaded = load (pl, kHead + "#EXT-X-MEDIA-SEQUENCE:10\n#EXT-X-SKIP:SKIPPED-SEGMENTS=2" +
      c.delta_lines + "#EXTINF:4,\ns12\n");
  ASSERT_TRUE (loaded.accepted) << loaded.log;
  std::vector<std::string> ids;
  for (const TavM3U8DateRange *r : elements<TavM3U8DateRange> (pl->date_ranges))
    ids.emplace_back (r->id);
  EXPECT_EQ (ids, c.ids);
  EXPECT_EQ (loaded.warnings, c.warnings);
  // A range the delta does not give is the stored record itself.
  for (const TavM3U8DateRange *r : elements<TavM3U8DateRange> (pl->date_ranges)) {
    if (std::string (r->id) == "c") {
      EXPECT_EQ (r, stored[2]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P (Cases, DeltaRanges, testing::Values (
    RangeCase { "kept", ",RECENTLY-REMOVED-DATERANGES=\"\"\n", { "a", "b", "c" }, {} },
    RangeCase { "removed", ",RECENTLY-REMOVED-DATERANGES=\"b\ta\"\n", { "c" }, {} },
    RangeCase { "given_anew_in_place_and_new_after",
        ",RECENTLY-REMOVED-DATERANGES=\"\"\n#EXT-X-DATERANGE:ID=\"b\",END-DATE=\"2026-03-14T20:00:05Z\"\n"
        "#EXT-X-DATERANGE:ID=\"d\",START-DATE=\"2026-03-14T20:00:06Z\"\n", { "a", "b", "c", "d" }, {} },
    RangeCase { "removed_and_given_anew_starts_afresh",
        ",RECENTLY-REMOVED-DATERANGES=\"a\"\n#EXT-X-DATERANGE:ID=\"a\",END-DATE=\"2026-03-14T20:00:05Z\"\n",
        { "b", "c" }, { "EXT-X-DATERANGE: no START-DATE for ID a, line skipped" } },
    RangeCase { "conflict_keeps_the_stored_range",
        ",RECENTLY-REMOVED-DATERANGES=\"\"\n#EXT-X-DATERANGE:ID=\"a\",CLASS=\"other\"\n", { "a", "b", "c" },
        { "EXT-X-DATERANGE: ID a given another CLASS, line skipped" } },
    // A skip without RECENTLY-REMOVED-DATERANGES skipped no date range: the
    // delta lists all there are, and the stored ones go.
    RangeCase { "yes_lists_them_all",
        "\n#EXT-X-DATERANGE:ID=\"e\",START-DATE=\"2026-03-14T20:00:03Z\"\n"
        "#EXT-X-DATERANGE:ID=\"d\",START-DATE=\"2026-03-14T20:00:06Z\"\n", { "e", "d" }, {} },
    RangeCase { "yes_without_ranges", "\n", {}, {} },
    RangeCase { "yes_takes_nothing_from_the_stored",
        "\n#EXT-X-DATERANGE:ID=\"a\",END-DATE=\"2026-03-14T20:00:05Z\"\n", {},
        { "EXT-X-DATERANGE: no START-DATE for ID a, line skipped" } }),
    [] (const testing::TestParamInfo<RangeCase> &info) { return std::string (info.param.name); });

// Deltas that skip no date range, each with a range of its own, hold what
// the last one lists (the stored ranges used to stay: one more per update,
// and the ranges the server dropped never went); a skip of date ranges
// then keeps the stored ones and removes those it names.
TEST (DeltaRanges, OnlyASkipOfDateRangesKeepsTheStoredOnes)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kDated));
  auto delta = [] (const std::string &skip, const std::string &id) {
    return kHead + "#EXT-X-MEDIA-SEQUENCE:10\n#EXT-X-SKIP:SKIPPED-SEGMENTS=2" + skip + "\n"
        "#EXT-X-DATERANGE:ID=\"" + id + "\",START-DATE=\"2026-03-14T20:00:05Z\"\n#EXTINF:4,\ns12\n";
  };
  auto ids = [&pl] {
    std::vector<std::string> out;
    for (const TavM3U8DateRange *r : elements<TavM3U8DateRange> (pl->date_ranges))
      out.emplace_back (r->id);
    return out;
  };
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE (pl.update (delta ("", "r" + std::to_string (i)))) << i;
  EXPECT_EQ (ids (), std::vector<std::string> { "r1999" });
  ASSERT_TRUE (pl.update (delta (",RECENTLY-REMOVED-DATERANGES=\"\"", "v")));
  EXPECT_EQ (ids (), (std::vector<std::string> { "r1999", "v" }));
  ASSERT_TRUE (pl.update (delta (",RECENTLY-REMOVED-DATERANGES=\"r1999\"", "w")));
  EXPECT_EQ (ids (), (std::vector<std::string> { "v", "w" }));
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { 10, 11, 12 }));
}

TEST (DeltaRanges, GivenAnewTakesWhatItLacks)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kDated));
  const TavM3U8DateRange *stored = static_cast<TavM3U8DateRange *> (pl->date_ranges->data);
  tav_m3u8_date_range_ref (const_cast<TavM3U8DateRange *> (stored));
  ASSERT_TRUE (pl.update (kHead + "#EXT-X-MEDIA-SEQUENCE:10\n#EXT-X-SKIP:SKIPPED-SEGMENTS=2,"
      "RECENTLY-REMOVED-DATERANGES=\"\"\n"
      "#EXT-X-DATERANGE:ID=\"a\",END-DATE=\"2026-03-14T20:00:30Z\",X-COM-L=2\n#EXTINF:4,\ns12\n"));
  const auto *range = static_cast<const TavM3U8DateRange *> (pl->date_ranges->data);
  EXPECT_NE (range, stored);
  EXPECT_STREQ (range->id, "a");
  EXPECT_STREQ (range->class_name, "ad");
  EXPECT_EQ (date_of (range->start_date), "2026-03-14T20:00:00.000Z");
  EXPECT_EQ (date_of (range->end_date), "2026-03-14T20:00:30.000Z");
  EXPECT_EQ (range->planned_duration, 30 * kSec);
  std::vector<std::string> client;
  for (const TavHLSAttribute *a : elements<TavHLSAttribute> (range->client_attributes))
    client.push_back (std::string (a->name) + "=" + a->value);
  EXPECT_EQ (client, (std::vector<std::string> { "X-COM-K=v", "X-COM-L=2" }));
  // The stored record, which a reader may hold, is untouched.
  EXPECT_EQ (stored->end_date, nullptr);
  EXPECT_EQ (g_list_length (stored->client_attributes), 1u);
  tav_m3u8_date_range_unref (const_cast<TavM3U8DateRange *> (stored));
}

// The program date-time that places the ranges may stand on a skipped
// segment only.
TEST (DeltaRanges, DateTimeOfASkippedSegmentPlacesThem)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kDated));
  ASSERT_TRUE (pl.update (kHead + "#EXT-X-MEDIA-SEQUENCE:10\n#EXT-X-SKIP:SKIPPED-SEGMENTS=2,"
      "RECENTLY-REMOVED-DATERANGES=\"\"\n"
      "#EXT-X-DATERANGE:ID=\"e\",START-DATE=\"2026-03-14T20:00:09Z\"\n#EXTINF:4,\ns12\n"));
  EXPECT_EQ (g_list_length (pl->date_ranges), 4u);
  // A whole text after it brings only its own again.
  ASSERT_TRUE (pl.update (kHead + "#EXT-X-MEDIA-SEQUENCE:11\n#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:04Z\n"
      "#EXTINF:4,\ns11\n#EXTINF:4,\ns12\n"));
  EXPECT_EQ (pl->date_ranges, nullptr);
}

// The program date-time may stand on a segment of the previous list before
// the skipped ones, which the new window no longer lists: the ranges are
// placed with it as in the whole text, which dates its first segment (they
// used to be dropped for want of a program date-time).  Each delta carries
// it on to the next.
struct DatedBeforeCase {
  const char *name;
  std::string delta;             // after kHead
  std::vector<std::string> ids;
};

TEST (DeltaRanges, DateTimeBeforeTheSkippedSegmentsPlacesThem)
{
  const std::string range = "#EXT-X-DATERANGE:ID=\"d\",START-DATE=\"2026-03-14T20:00:06Z\"\n";
  const DatedBeforeCase steps[] = {
    { "first_delta", "#EXT-X-MEDIA-SEQUENCE:11\n#EXT-X-SKIP:SKIPPED-SEGMENTS=2\n" + range +
          "#EXTINF:4,\ns13\n#EXTINF:4,\ns14\n", { "d" } },
    { "delta_after_a_delta", "#EXT-X-MEDIA-SEQUENCE:12\n#EXT-X-SKIP:SKIPPED-SEGMENTS=2\n" + range +
          "#EXT-X-DATERANGE:ID=\"e\",START-DATE=\"2026-03-14T20:00:07Z\"\n#EXTINF:4,\ns14\n#EXTINF:4,\ns15\n",
      { "d", "e" } },
    { "skip_of_date_ranges", "#EXT-X-MEDIA-SEQUENCE:13\n#EXT-X-SKIP:SKIPPED-SEGMENTS=2,"
          "RECENTLY-REMOVED-DATERANGES=\"d\"\n#EXTINF:4,\ns15\n#EXTINF:4,\ns16\n", { "e" } },
  };
  Playlist pl;
  ASSERT_TRUE (pl.update (kHead + "#EXT-X-MEDIA-SEQUENCE:10\n#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:00Z\n"
      "#EXTINF:4,\ns10\n#EXTINF:4,\ns11\n#EXTINF:4,\ns12\n#EXTINF:4,\ns13\n"));
  for (const DatedBeforeCase &step : steps) {
    const Loaded loaded = load (pl, kHead + step.delta);
    ASSERT_TRUE (loaded.accepted) << step.name << loaded.log;
    std::vector<std::string> ids;
    for (const TavM3U8DateRange *r : elements<TavM3U8DateRange> (pl->date_ranges))
      ids.emplace_back (r->id);
    EXPECT_EQ (ids, step.ids) << step.name;
    EXPECT_EQ (loaded.warnings, std::vector<std::string> {}) << step.name;
  }
  // A whole text without any program date-time drops them, as it did.
  const Loaded whole = load (pl, kHead + "#EXT-X-MEDIA-SEQUENCE:13\n" + range + "#EXTINF:4,\ns13\n");
  ASSERT_TRUE (whole.accepted);
  EXPECT_EQ (pl->date_ranges, nullptr);
}

/* ---- Refusals ------------------------------------------------------------------------------- */

// Every field an update may write, as it stood.
struct Seen {
  std::vector<TavM3U8MediaFile *> files;
  const gchar *last_data;
  GList *current_file;
  gint64 sequence, highest_sequence;
  TavClockTime duration, last_file_end, first_file_start, target_duration, part_target, can_skip_until;
  gboolean endlist, allow_cache, last_update_changed;
  gint version, discontinuity_sequence;
  GList *date_ranges, *partial_parts, *preload_hints, *rendition_reports, *variables, *tags,
      *recently_removed_dateranges;
  guint64 skipped_segments;
  std::vector<gint> ref_counts;  // of the segments

  explicit Seen (const TavM3U8 *m)
      : files (elements<TavM3U8MediaFile> (m->files)), last_data (m->last_data),
        current_file (m->current_file), sequence (m->sequence), highest_sequence (m->highest_sequence),
        duration (m->duration), last_file_end (m->last_file_end), first_file_start (m->first_file_start),
        target_duration (m->target_duration), part_target (m->part_target),
        can_skip_until (m->can_skip_until), endlist (m->endlist), allow_cache (m->allow_cache),
        last_update_changed (m->last_update_changed), version (m->version),
        discontinuity_sequence (m->discontinuity_sequence), date_ranges (m->date_ranges),
        partial_parts (m->partial_parts), preload_hints (m->preload_hints),
        rendition_reports (m->rendition_reports), variables (m->variables), tags (m->tags),
        recently_removed_dateranges (m->recently_removed_dateranges),
        skipped_segments (m->skipped_segments)
  {
    for (const TavM3U8MediaFile *f : files)
      ref_counts.push_back (g_atomic_int_get (&f->ref_count));
  }
  bool operator== (const Seen &) const = default;
};

struct RefusalCase {
  const char *name;
  std::string previous;          // empty: a first load
  std::string delta;
  gint64 missing;                // the number the error names
  std::string reason = {};       // the error of a skip that cannot be read, else the missing number's
};

void PrintTo (const RefusalCase &c, std::ostream *os) { *os << c.name; }

class DeltaRefusal : public testing::TestWithParam<RefusalCase> {};

// Every field the delta would set, before the skipped segments are found
// missing at its end.
const std::string kHostileTail = "#EXT-X-VERSION:10\n#EXT-X-ALLOW-CACHE:NO\n#EXT-X-DISCONTINUITY-SEQUENCE:9\n"
    "#EXT-X-PART-INF:PART-TARGET=2\n#EXT-X-DATERANGE:ID=\"z\",START-DATE=\"2026-03-14T20:00:00Z\"\n"
    "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"h\"\n#EXT-X-RENDITION-REPORT:URI=\"r.m3u8\"\n#EXT-X-VENDOR\n";

// A delta of the window 102 to 105 after live_text (100, 4), up to the
// skip's attributes.
const std::string kSkipAt102 = "#EXTM3U\n#EXT-X-TARGETDURATION:8\n#EXT-X-MEDIA-SEQUENCE:102\n#EXT-X-SKIP:";
const std::string kTwoNew = "#EXTINF:8,\nx104.ts\n#EXTINF:8,\nx105.ts\n";

TEST_P (DeltaRefusal, LeavesThePlaylistAsItWas)
{
  const RefusalCase &c = GetParam ();
  Playlist pl;
  if (!c.previous.empty ()) {
    ASSERT_TRUE (pl.update (c.previous));
    TavM3U8MediaFile *held = tav_m3u8_get_next_fragment (pl.get (), TRUE, nullptr, nullptr, nullptr);
    tav_m3u8_media_file_unref (held);
  }
  const Seen before (pl.get ());
  for (int attempt = 0; attempt < 2; ++attempt) {
    LogCapture capture (TAV_LEVEL_WARNING);
    EXPECT_FALSE (pl.update (c.delta));
    const std::string error = !c.reason.empty () ? c.reason : "Delta update skips segment " +
        std::to_string (c.missing) + " that the previous playlist does not list";
    EXPECT_EQ (messages_at (capture.text (), "ERROR"), std::vector<std::string> { error }) << attempt;
    EXPECT_TRUE (Seen (pl.get ()) == before) << "attempt " << attempt;
    EXPECT_TRUE (pl.unlocked ());
  }
  // The whole playlist is then accepted.
  EXPECT_TRUE (pl.update (live_text (200, 4)));
  // Loaded first as any text, it is refused as well.
  if (c.previous.empty ()) {
    LogCapture capture (TAV_LEVEL_WARNING);
    EXPECT_EQ (tav_hls_master_playlist_new_from_data (g_strdup (c.delta.c_str ()), kBaseUri), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P (Cases, DeltaRefusal, testing::Values (
    RefusalCase { "first_load", "",
        "#EXTM3U\n#EXT-X-TARGETDURATION:8\n#EXT-X-MEDIA-SEQUENCE:7\n#EXT-X-SKIP:SKIPPED-SEGMENTS=2\n"
        "#EXTINF:8,\nx.ts\n", 7 },
    RefusalCase { "without_media_sequence", "",
        "#EXTM3U\n#EXT-X-TARGETDURATION:8\n#EXT-X-SKIP:SKIPPED-SEGMENTS=1\n#EXTINF:8,\nx.ts\n", 0 },
    // A reader that fell behind: the window slid past what the copy lists.
    RefusalCase { "copy_too_old", live_text (100, 4),
        "#EXTM3U\n#EXT-X-TARGETDURATION:8\n#EXT-X-MEDIA-SEQUENCE:103\n#EXT-X-SKIP:SKIPPED-SEGMENTS=3\n"
        "#EXTINF:8,\nx.ts\n", 104 },
    RefusalCase { "skips_before_the_copy", live_text (100, 4),
        "#EXTM3U\n#EXT-X-TARGETDURATION:8\n#EXT-X-MEDIA-SEQUENCE:98\n#EXT-X-SKIP:SKIPPED-SEGMENTS=3\n"
        "#EXTINF:8,\nx.ts\n", 98 },
    // Found missing only at the end of a text that set every field before.
    RefusalCase { "every_field_set_before", live_text (100, 4),
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:102\n#EXT-X-ENDLIST\n" + kHostileTail +
        "#EXT-X-SKIP:SKIPPED-SEGMENTS=5\n", 104 },
    // More than the copy lists after the first skipped segment.
    RefusalCase { "beyond_the_window", live_text (100, 4),
        "#EXTM3U\n#EXT-X-TARGETDURATION:8\n#EXT-X-MEDIA-SEQUENCE:100\n#EXT-X-SKIP:SKIPPED-SEGMENTS=6\n"
        "#EXTINF:8,\nx.ts\n", 104 },
    // A skip whose count cannot be known: read whole, the text would be
    // numbered from its first skipped segment.
    RefusalCase { "count_with_a_sign", live_text (100, 4), kSkipAt102 + "SKIPPED-SEGMENTS=+2\n" + kTwoNew, -1,
        "EXT-X-SKIP: can't read SKIPPED-SEGMENTS=+2, delta update refused" },
    RefusalCase { "negative_count", live_text (100, 4), kSkipAt102 + "SKIPPED-SEGMENTS=-2\n" + kTwoNew, -1,
        "EXT-X-SKIP: can't read SKIPPED-SEGMENTS=-2, delta update refused" },
    RefusalCase { "count_not_a_number", live_text (100, 4), kSkipAt102 + "SKIPPED-SEGMENTS=x\n" + kTwoNew, -1,
        "EXT-X-SKIP: can't read SKIPPED-SEGMENTS=x, delta update refused" },
    RefusalCase { "count_beyond_64_bits", live_text (100, 4),
        kSkipAt102 + "SKIPPED-SEGMENTS=18446744073709551616\n" + kTwoNew, -1,
        "EXT-X-SKIP: can't read SKIPPED-SEGMENTS=18446744073709551616, delta update refused" },
    RefusalCase { "count_missing", live_text (100, 4),
        kSkipAt102 + "RECENTLY-REMOVED-DATERANGES=\"\"\n" + kTwoNew, -1,
        "EXT-X-SKIP: no SKIPPED-SEGMENTS, delta update refused" },
    RefusalCase { "unknown_required_attribute", live_text (100, 4),
        kSkipAt102 + "SKIPPED-SEGMENTS=2,REQ-FUTURE=1\n" + kTwoNew, -1,
        "EXT-X-SKIP: unknown required attribute REQ-FUTURE, delta update refused" },
    RefusalCase { "first_load_count_with_a_sign", "", kSkipAt102 + "SKIPPED-SEGMENTS=+2\n" + kTwoNew, -1,
        "EXT-X-SKIP: can't read SKIPPED-SEGMENTS=+2, delta update refused" },
    RefusalCase { "first_load_unknown_required_attribute", "",
        kSkipAt102 + "REQ-FUTURE=1,SKIPPED-SEGMENTS=2\n" + kTwoNew, -1,
        "EXT-X-SKIP: unknown required attribute REQ-FUTURE, delta update refused" },
    // Every field the text would set, before the skip that cannot be read.
    RefusalCase { "every_field_set_before_an_unreadable_skip", live_text (100, 4),
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:102\n#EXT-X-ENDLIST\n" + kHostileTail +
        "#EXT-X-SKIP:SKIPPED-SEGMENTS=+2\n" + kTwoNew, -1,
        "EXT-X-SKIP: can't read SKIPPED-SEGMENTS=+2, delta update refused" }),
    [] (const testing::TestParamInfo<RefusalCase> &info) { return std::string (info.param.name); });

/* ---- What the last update did ------------------------------------------------------------ */

TEST (LastUpdate, TellsWhetherTheTextChanged)
{
  Playlist pl;
  EXPECT_FALSE (pl->last_update_changed);
  ASSERT_TRUE (pl.update (live_text (100, 4)));
  EXPECT_TRUE (pl->last_update_changed);
  ASSERT_TRUE (pl.update (live_text (100, 4)));
  EXPECT_FALSE (pl->last_update_changed);
  // A text refused before it is taken leaves the record as it was.
  EXPECT_FALSE (pl.update ("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:1\n#EXT-X-SKIP:SKIPPED-SEGMENTS=1\n#EXTINF:8,\nx.ts\n"));
  EXPECT_FALSE (pl->last_update_changed);
  ASSERT_TRUE (pl.update (live_text (101, 4)));
  EXPECT_TRUE (pl->last_update_changed);
}

}  // namespace
