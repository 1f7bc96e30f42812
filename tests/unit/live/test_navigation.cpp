// SPDX-License-Identifier: LGPL-2.1-or-later
// Fragment navigation: handing out the reader's segment, testing for a
// neighbour and moving on, across refreshes that replace the segment list.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "live/live.h"
#include "model/model.h"
#include "playlist-fixtures.h"
#include "test-support.h"

using tavhls::test::CriticalCapture;
using tavhls::test::kBaseUri;
using tavhls::test::kByteRanges;
using tavhls::test::kSec;
using tavhls::test::LogCapture;

namespace {



// Segments numbered from first, each of seconds[i] seconds.
std::string playlist_text (gint64 first, const std::vector<int> &seconds, bool endlist)
{
  // The target duration is fixed at 10 whatever the segments last, so callers pass values of 10 or
  // less.
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:" +
      std::to_string (first) + "\n";
  // The name in each URI carries the segment's own number, so a segment that stays listed across
  // two texts keeps its URI. With first 2680 the second entry is fileSequence2681.ts.
  for (size_t i = 0; i < seconds.size (); i++)
    text += "#EXTINF:" + std::to_string (seconds[i]) + ",\nhttps://secure.example.com/fileSequence" +
        std::to_string (first + static_cast<gint64> (i)) + ".ts\n";
  if (endlist)
    text += "#EXT-X-ENDLIST\n";
  return text;
}

// A text without the end tag, which makes it a live playlist; its segments last 8 s each.
std::string live_text (gint64 first, size_t count)
{
  // The parentheses select the count-and-value constructor: live_text (2680, 4) lists 2680 to
  // 2683. Braces would ask for a list made of the two numbers instead.
  return playlist_text (first, std::vector<int> (count, 8), false);
}

// One result of get, holding the reference handed out.
struct Got {
  TavM3U8MediaFile *file = nullptr;
  // A value no test expects as a real timestamp, so a call that leaves it alone can be told from
  // one that writes 0.
  TavClockTime timestamp = 12345;
  // Neither TRUE nor FALSE, for the same reason.
  gboolean discontinuous = 77;

  Got () = default;
  // Copies are ruled out because both would release the same reference.
  Got (const Got &) = delete;
  Got &operator= (const Got &) = delete;
  ~Got () { reset (); }
  // Clears the pointer after the release so that the destructor, or a second reset, does not drop
  // the reference again. The timestamp and the flag keep their last values.
  void reset ()
  {
    if (file != nullptr)
      tav_m3u8_media_file_unref (file);
    file = nullptr;
  }
  // Gives -1 when nothing was handed out, which lets tests compare numbers without a null check
  // first.
  gint64 sequence () const { return file != nullptr ? file->sequence : -1; }
};

// Releases the previous segment before asking for the next, so one Got holds one reference at the
// most and the reference counts checked in tests stay predictable. When no segment comes back, the
// timestamp and flag of the earlier call are still in out.
void get (TavM3U8 *m3u8, gboolean forward, Got &out)
{
  out.reset ();
  out.file = tav_m3u8_get_next_fragment (m3u8, forward, &out.timestamp, nullptr,
      &out.discontinuous);
}

// Reads the number from the node the reader stands on, not from m3u8->sequence. The two can differ
// after a refresh, when the number is kept but no node matches it.
gint64 current_number (const TavM3U8 *m3u8)
{
  return m3u8->current_file != nullptr
      ? static_cast<TavM3U8MediaFile *> (m3u8->current_file->data)->sequence
      : -1;
}

bool contains (const std::string &haystack, const std::string &needle)
{
  return haystack.find (needle) != std::string::npos;
}

// Owns one playlist reference per test, with a URI set but no text loaded, so each test decides
// what the first load is.
class Navigation : public testing::Test {
 protected:
  void SetUp () override
  {
    m3u8_ = tav_m3u8_new ();
    tav_m3u8_set_uri (m3u8_, kBaseUri, nullptr, "test");
  }
  void TearDown () override
  {
    // A test may drop the playlist itself, and then sets the pointer to null to keep this from
    // releasing it twice.
    if (m3u8_ != nullptr)
      tav_m3u8_unref (m3u8_);
  }
  gboolean update (const std::string &text)
  {
    // The library gets a heap copy of its own and nothing here frees it afterwards, whether the
    // text is accepted or refused.
    return tav_m3u8_update (m3u8_, g_strdup (text.c_str ()));
  }
  TavM3U8 *m3u8_ = nullptr;
};

// ---- Walking through a loaded list ------------------------------------------

TEST_F (Navigation, ByteRangeWalkAddsEachDurationLeftBehind)
{
  ASSERT_TRUE (update (kByteRanges));
  struct Step {
    TavClockTime timestamp;
    gint64 offset;
  };
  // The start times are the sums of the durations left behind, while the byte offsets come from
  // the text. They are independent, so a mix-up of the two shows.
  const Step steps[] = {{0, 100}, {10 * kSec, 1000}, {20 * kSec, 2000}, {30 * kSec, 3000}};
  Got got;
  for (const Step &step : steps) {
    get (m3u8_, TRUE, got);
    ASSERT_NE (got.file, nullptr) << "offset " << step.offset;
    EXPECT_STREQ (got.file->uri, "http://media.example.com/all.ts");
    EXPECT_EQ (got.timestamp, step.timestamp);
    EXPECT_FALSE (got.discontinuous);
    EXPECT_EQ (got.file->duration, 10 * kSec);
    EXPECT_EQ (got.file->offset, step.offset);
    // Compares the end of the range, which together with the offset fixes each size at 1000 bytes.
    EXPECT_EQ (got.file->offset + got.file->size, step.offset + 1000);
    // One reference belongs to the list and one to got, which released the previous segment before
    // this call.
    EXPECT_EQ (got.file->ref_count, 2);
    EXPECT_EQ (m3u8_->current_file_duration, 10 * kSec);
    tav_m3u8_advance_fragment (m3u8_, TRUE);
  }
  // Four advances of 10 s each, the last of them off the end of the list: the position still
  // counts the final segment.
  EXPECT_EQ (m3u8_->sequence_position, 40 * kSec);
}

TEST_F (Navigation, PastTheEndLeavesNoPlaceAndTheNextNumber)
{
  ASSERT_TRUE (update (playlist_text (5, {10, 10}, true)));
  Got got;
  get (m3u8_, TRUE, got);
  tav_m3u8_advance_fragment (m3u8_, TRUE);
  get (m3u8_, TRUE, got);
  ASSERT_EQ (got.sequence (), 6);
  tav_m3u8_advance_fragment (m3u8_, TRUE);

  EXPECT_EQ (m3u8_->current_file, nullptr);
  // The last number was 6, so the reader now waits for 7 even though the list has ended.
  EXPECT_EQ (m3u8_->sequence, 7);
  EXPECT_EQ (m3u8_->sequence_position, 20 * kSec);
  get (m3u8_, TRUE, got);
  EXPECT_EQ (got.file, nullptr);
  EXPECT_FALSE (tav_m3u8_has_next_fragment (m3u8_, TRUE));
}

// A live reader that ran past the edge continues once a refresh lists the
// number it is waiting for.
TEST_F (Navigation, PastTheLiveEdgeContinuesAfterRefresh)
{
  ASSERT_TRUE (update (live_text (2680, 4)));
  Got got;
  for (int i = 0; i < 4; i++) {
    get (m3u8_, TRUE, got);
    tav_m3u8_advance_fragment (m3u8_, TRUE);
  }
  // Four steps from 2680 pass 2683 and leave the reader waiting for 2684, which is not listed yet.
  ASSERT_EQ (m3u8_->sequence, 2684);
  get (m3u8_, TRUE, got);
  ASSERT_EQ (got.file, nullptr);

  // The window moves by one and now holds 2681 to 2684.
  ASSERT_TRUE (update (live_text (2681, 4)));
  // 2684 is the last entry now: there are segments before it but none after it, so the answers
  // differ by direction.
  EXPECT_TRUE (tav_m3u8_has_next_fragment (m3u8_, FALSE));
  EXPECT_FALSE (tav_m3u8_has_next_fragment (m3u8_, TRUE));
  get (m3u8_, TRUE, got);
  EXPECT_EQ (got.sequence (), 2684);
  // The segment found is exactly the one waited for, so nothing was missed. The time is that of
  // four 8 s segments.
  EXPECT_FALSE (got.discontinuous);
  EXPECT_EQ (got.timestamp, 32 * kSec);
}

TEST_F (Navigation, LastSegmentHasNoNextButIsStillHandedOut)
{
  ASSERT_TRUE (update (playlist_text (0, {10, 10, 10}, true)));
  // Advancing does not need a segment to have been handed out first; two steps take the reader
  // from 0 to 2.
  tav_m3u8_advance_fragment (m3u8_, TRUE);
  tav_m3u8_advance_fragment (m3u8_, TRUE);
  ASSERT_EQ (m3u8_->current_file, g_list_last (m3u8_->files));

  EXPECT_FALSE (tav_m3u8_has_next_fragment (m3u8_, TRUE));
  // Looking backward from the last segment finds number 1.
  EXPECT_TRUE (tav_m3u8_has_next_fragment (m3u8_, FALSE));
  Got got;
  get (m3u8_, TRUE, got);
  EXPECT_EQ (got.sequence (), 2);
  // Asking changed nothing.
  EXPECT_EQ (m3u8_->current_file, g_list_last (m3u8_->files));
  EXPECT_EQ (m3u8_->sequence, 2);
}

TEST_F (Navigation, HasNextWithoutPlaceSearchesByNumber)
{
  ASSERT_TRUE (update (live_text (2680, 4)));
  // The window steps back to 2679 to 2682. The reader loses its node but keeps its number,
  // although 2680 is still listed, which sets up a search by number alone.
  ASSERT_TRUE (update (live_text (2679, 4)));
  ASSERT_EQ (m3u8_->current_file, nullptr);
  ASSERT_EQ (m3u8_->sequence, 2680);
  EXPECT_TRUE (tav_m3u8_has_next_fragment (m3u8_, TRUE));
  EXPECT_TRUE (tav_m3u8_has_next_fragment (m3u8_, FALSE));
  // The question is answered without giving the reader a place: the search result is not stored.
  EXPECT_EQ (m3u8_->current_file, nullptr);

  // 2680 is now the last entry at or below the number.
  ASSERT_TRUE (update (live_text (2677, 4)));
  // The window is 2677 to 2680, so nothing lies above the reader's number while 2679 lies below
  // it.
  EXPECT_FALSE (tav_m3u8_has_next_fragment (m3u8_, TRUE));
  EXPECT_TRUE (tav_m3u8_has_next_fragment (m3u8_, FALSE));
}

// A 10 s segment handed out at 5 s: stepping back from it ends at 0, not at a
// wrapped-round time.
TEST_F (Navigation, BackwardStepClampsThePositionAtZero)
{
  ASSERT_TRUE (update (playlist_text (0, {5, 10, 10}, true)));
  Got got;
  get (m3u8_, TRUE, got);
  tav_m3u8_advance_fragment (m3u8_, TRUE);
  get (m3u8_, FALSE, got);
  ASSERT_EQ (got.sequence (), 1);
  ASSERT_EQ (got.timestamp, 5 * kSec);

  tav_m3u8_advance_fragment (m3u8_, FALSE);
  EXPECT_EQ (m3u8_->sequence_position, 0u);
  EXPECT_EQ (m3u8_->sequence, 0);
  get (m3u8_, FALSE, got);
  EXPECT_EQ (got.sequence (), 0);
  EXPECT_EQ (got.timestamp, 0u);
  // Moving to a direct neighbour is no discontinuity in the backward direction either.
  EXPECT_FALSE (got.discontinuous);

  // Before the first segment: no place and the number one below it.
  tav_m3u8_advance_fragment (m3u8_, FALSE);
  EXPECT_EQ (m3u8_->current_file, nullptr);
  EXPECT_EQ (m3u8_->sequence, -1);
  get (m3u8_, FALSE, got);
  EXPECT_EQ (got.file, nullptr);
  EXPECT_FALSE (tav_m3u8_has_next_fragment (m3u8_, FALSE));
}

// Stepping back subtracts the duration of the segment just handed out, not
// that of the segment moved to: with unequal durations the timestamps of a
// backward walk are those starts shifted.
TEST_F (Navigation, BackwardStepSubtractsTheDurationOfTheSegmentLeft)
{
  // The true starts are 0, 10 and 16 s. Walking back from 16 s gives 16 - 4 = 12 s for segment 1
  // and 12 - 6 = 6 s for segment 0, not 10 and 0.
  ASSERT_TRUE (update (playlist_text (0, {10, 6, 4}, true)));
  Got got;
  for (int i = 0; i < 2; i++) {
    get (m3u8_, TRUE, got);
    tav_m3u8_advance_fragment (m3u8_, TRUE);
  }
  get (m3u8_, FALSE, got);
  ASSERT_EQ (got.sequence (), 2);
  ASSERT_EQ (got.timestamp, 16 * kSec);

  tav_m3u8_advance_fragment (m3u8_, FALSE);
  // The advance already records the duration of the segment it lands on, and this is the amount
  // the next backward step subtracts.
  EXPECT_EQ (m3u8_->current_file_duration, 6 * kSec);
  get (m3u8_, FALSE, got);
  EXPECT_EQ (got.sequence (), 1);
  EXPECT_EQ (got.timestamp, 12 * kSec);

  tav_m3u8_advance_fragment (m3u8_, FALSE);
  get (m3u8_, FALSE, got);
  EXPECT_EQ (got.sequence (), 0);
  EXPECT_EQ (got.timestamp, 6 * kSec);
}

TEST_F (Navigation, SameSegmentTwiceIsNotADiscontinuityUnlessMarked)
{
  ASSERT_TRUE (update ("#EXTM3U\n#EXT-X-TARGETDURATION:10\n"
                       "#EXTINF:10,\nhttp://media.example.com/001.ts\n"
                       "#EXT-X-DISCONTINUITY\n"
                       "#EXTINF:10,\nhttp://media.example.com/002.ts\n#EXT-X-ENDLIST\n"));
  // Two holders are needed so that the first segment is still referenced when the second call is
  // made and the pointers can be compared.
  Got first, second;
  get (m3u8_, TRUE, first);
  get (m3u8_, TRUE, second);
  ASSERT_NE (first.file, nullptr);
  EXPECT_EQ (first.file, second.file);
  EXPECT_FALSE (first.discontinuous);
  EXPECT_FALSE (second.discontinuous);
  EXPECT_EQ (second.timestamp, 0u);

  tav_m3u8_advance_fragment (m3u8_, TRUE);
  get (m3u8_, TRUE, first);
  get (m3u8_, TRUE, second);
  EXPECT_EQ (second.sequence (), 1);
  // The mark belongs to the segment and is reported on each request for it; the first call does
  // not use it up.
  EXPECT_TRUE (first.discontinuous);
  EXPECT_TRUE (second.discontinuous);
}

TEST_F (Navigation, NothingBeforeTheFirstSuccessfulLoad)
{
  Got got;
  get (m3u8_, TRUE, got);
  EXPECT_EQ (got.file, nullptr);
  // Out-parameters are written only with a segment.
  EXPECT_EQ (got.timestamp, 12345u);
  EXPECT_EQ (got.discontinuous, 77);
  EXPECT_FALSE (tav_m3u8_has_next_fragment (m3u8_, TRUE));

  // A refused first text must not give the reader a number, so get still has nothing to look for.
  EXPECT_FALSE (update ("#INVALID"));
  get (m3u8_, TRUE, got);
  EXPECT_EQ (got.file, nullptr);
  EXPECT_EQ (m3u8_->sequence, -1);
}

TEST_F (Navigation, OutParametersMayBeNull)
{
  ASSERT_TRUE (update (playlist_text (0, {10, 10}, true)));
  // Even with no out-parameters the call does its bookkeeping: it takes a reference and records
  // the duration that a later step relies on.
  TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8_, TRUE, nullptr, nullptr, nullptr);
  ASSERT_NE (file, nullptr);
  EXPECT_EQ (file->ref_count, 2);
  tav_m3u8_media_file_unref (file);
  EXPECT_EQ (m3u8_->current_file_duration, 10 * kSec);
}

TEST_F (Navigation, ProgramDateTimeComesWithItsOwnReference)
{
  ASSERT_TRUE (update ("#EXTM3U\n#EXT-X-TARGETDURATION:10\n"
                       "#EXT-X-PROGRAM-DATE-TIME:2024-03-01T10:00:00Z\n"
                       "#EXTINF:10,\nhttp://media.example.com/001.ts\n"
                       "#EXTINF:10,\nhttp://media.example.com/002.ts\n#EXT-X-ENDLIST\n"));
  auto *first = static_cast<TavM3U8MediaFile *> (m3u8_->files->data);
  ASSERT_NE (first->program_date_time, nullptr);

  // A non-null marker that is not a real object: it shows that the call overwrites the pointer
  // rather than leaving it.
  TavDateTime *pdt = reinterpret_cast<TavDateTime *> (0x1);
  TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8_, TRUE, nullptr, &pdt, nullptr);
  ASSERT_EQ (file, first);
  // The same object as the segment's, not a copy, so it needs the unref further down.
  ASSERT_EQ (pdt, first->program_date_time);
  // Drop the playlist first: the reader's references keep both alive.
  tav_m3u8_unref (m3u8_);
  // Keeps TearDown from releasing the playlist a second time.
  m3u8_ = nullptr;
  EXPECT_EQ (g_date_time_get_hour (tav_date_time_get_g_date_time (pdt)), 10);
  tav_date_time_unref (pdt);
  EXPECT_STREQ (file->uri, "http://media.example.com/001.ts");
  tav_m3u8_media_file_unref (file);
}

TEST_F (Navigation, NoProgramDateTimeGivesNull)
{
  ASSERT_TRUE (update (playlist_text (0, {10}, true)));
  // Starting from a non-null marker proves that null is written when the segment has no date,
  // instead of the argument being skipped.
  TavDateTime *pdt = reinterpret_cast<TavDateTime *> (0x1);
  TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8_, TRUE, nullptr, &pdt, nullptr);
  ASSERT_NE (file, nullptr);
  EXPECT_EQ (pdt, nullptr);
  tav_m3u8_media_file_unref (file);
}

TEST_F (Navigation, HandedOutSegmentOutlivesTheList)
{
  ASSERT_TRUE (update (live_text (2680, 4)));
  TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8_, TRUE, nullptr, nullptr, nullptr);
  ASSERT_NE (file, nullptr);
  ASSERT_TRUE (update (live_text (3001, 4)));
  EXPECT_STREQ (file->uri, "https://secure.example.com/fileSequence2680.ts");
  // The refresh dropped the list's reference, so the reader's is the only one left and the unref
  // below frees the segment.
  EXPECT_EQ (file->ref_count, 1);
  tav_m3u8_media_file_unref (file);
}

// ---- Finding the place again after a refresh ---------------------------------

// After the rotated refresh, get searches from the number in the direction
// of travel.
TEST_F (Navigation, GetAfterRefreshTakesTheNearestNumberInTheDirectionOfTravel)
{
  ASSERT_TRUE (update (live_text (2680, 4)));
  ASSERT_TRUE (update (live_text (3001, 4)));
  Got got;
  // The number is still 2680, and the nearest entry at or above it is 3001. The jump is reported
  // as a discontinuity, and get itself moves the number and the node.
  get (m3u8_, TRUE, got);
  EXPECT_EQ (got.sequence (), 3001);
  EXPECT_TRUE (got.discontinuous);
  EXPECT_EQ (m3u8_->sequence, 3001);
  EXPECT_EQ (m3u8_->files, m3u8_->current_file);

  // A text may jump its numbering forward; 3001 falls into the gap.
  ASSERT_TRUE (update ("#EXTM3U\n#EXT-X-TARGETDURATION:8\n#EXT-X-MEDIA-SEQUENCE:2999\n"
                       "#EXTINF:8,\nhttps://secure.example.com/fileSequence2999.ts\n"
                       "#EXTINF:8,\nhttps://secure.example.com/fileSequence3000.ts\n"
                       "#EXT-X-MEDIA-SEQUENCE:3005\n"
                       "#EXTINF:8,\nhttps://secure.example.com/fileSequence3005.ts\n"
                       "#EXTINF:8,\nhttps://secure.example.com/fileSequence3006.ts\n"));
  ASSERT_EQ (m3u8_->current_file, nullptr);
  EXPECT_TRUE (tav_m3u8_has_next_fragment (m3u8_, FALSE));
  EXPECT_TRUE (tav_m3u8_has_next_fragment (m3u8_, TRUE));
  // Backward from 3001 the nearest entry at or below is 3000; a forward search would have given
  // 3005.
  get (m3u8_, FALSE, got);
  EXPECT_EQ (got.sequence (), 3000);
  EXPECT_TRUE (got.discontinuous);
  EXPECT_EQ (m3u8_->sequence, 3000);
}

// One refresh and what must follow from it, first after the advance and then after the next get.
// The two stages are kept apart because a reader can be without a node after the advance and still
// be handed a segment.
struct RefreshCase {
  const char *name;
  // Applies to the first text only; the refreshed text carries its own end tag or none.
  bool endlist;
  std::string refreshed_text;
  // After the advance that follows the refresh:
  gint64 sequence;                 // the playlist's number
  gint64 placed_on;                // the node's number, or -1 for none
  bool warns;                      // "Can't find next fragment"
  bool resyncs;                    // "Resyncing live playlist"
  // Then the next get forward:
  gint64 handed_out;               // -1 for none
  gboolean discontinuous;
};

// Takes the parameter through WithParamInterface because Navigation already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class RefreshNavigation : public Navigation, public testing::WithParamInterface<RefreshCase> {};

// The reader has been handed segment 2681 of 2680..2683 (8 s each) at 8 s.
TEST_P (RefreshNavigation, AdvanceFindsItsPlace)
{
  const RefreshCase &c = GetParam ();
  ASSERT_TRUE (update (playlist_text (2680, {8, 8, 8, 8}, c.endlist)));
  ASSERT_EQ (m3u8_->sequence, 2680);
  Got got;
  get (m3u8_, TRUE, got);
  tav_m3u8_advance_fragment (m3u8_, TRUE);
  get (m3u8_, TRUE, got);
  ASSERT_EQ (got.sequence (), 2681);
  // The result is not checked, since one case supplies a text that is refused.
  update (c.refreshed_text);

  std::string log;
  {
    // The capture spans the advance alone, so lines logged by the refresh or by get cannot satisfy
    // or spoil the checks.
    LogCapture capture;
    tav_m3u8_advance_fragment (m3u8_, TRUE);
    log = capture.text ();
  }
  EXPECT_EQ (contains (log, "m3u8_alternate_advance: Can't find next fragment"), c.warns) << log;
  EXPECT_EQ (contains (log, "tav_m3u8_advance_fragment: Resyncing live playlist"), c.resyncs)
      << log;
  EXPECT_EQ (contains (log, " WARN "), c.warns || c.resyncs) << log;
  EXPECT_EQ (m3u8_->sequence, c.sequence);
  // The position moves from 8 s to 16 s in every case, even when no segment was found to move to.
  EXPECT_EQ (m3u8_->sequence_position, 16 * kSec);
  EXPECT_EQ (current_number (m3u8_), c.placed_on);

  get (m3u8_, TRUE, got);
  EXPECT_EQ (got.sequence (), c.handed_out);
  // Without a segment the flag and time in got are left over from the earlier call, so they are
  // not compared.
  if (got.file != nullptr) {
    EXPECT_EQ (got.discontinuous, c.discontinuous);
    EXPECT_EQ (got.timestamp, 16 * kSec);
    EXPECT_EQ (m3u8_->sequence, c.handed_out);
  }
}

// In the first two cases 2682 is listed, so the step succeeds whether or not 2681 survived. When
// neither is left, the number stays 2681. A live reader is then put on 3002 of 3001 to 3004, or on
// 3001 when just two are listed, and get takes over that node's number. The on-demand reader gets
// no node, and the next get searches upward from 2681 to 3001.
INSTANTIATE_TEST_SUITE_P (Cases, RefreshNavigation,
    testing::Values (
        RefreshCase {"KeepsCurrent", false, live_text (2681, 4),
            2682, 2682, false, false, 2682, FALSE},
        RefreshCase {"KeepsOnlyTheNext", false, live_text (2682, 4),
            2682, 2682, false, false, 2682, FALSE},
        RefreshCase {"KeepsNeitherLive", false, live_text (3001, 4),
            2681, 3002, true, true, 3002, TRUE},
        RefreshCase {"KeepsNeitherShortLive", false, live_text (3001, 2),
            2681, 3001, true, true, 3001, TRUE},
        RefreshCase {"KeepsNeitherOnDemand", true, playlist_text (3001, {8, 8, 8, 8}, true),
            2681, -1, true, false, 3001, TRUE},
        // A refresh without segments is refused and leaves the list empty.
        RefreshCase {"EmptyLive", false,
            "#EXTM3U\n#EXT-X-TARGETDURATION:8\n#EXT-X-MEDIA-SEQUENCE:2690\n",
            2681, -1, true, false, -1, FALSE}),
    [] (const testing::TestParamInfo<RefreshCase> &info) { return std::string (info.param.name); });

// ---- Numbers and times at the edges of their ranges -------------------------
// Texts number segments with 32-bit values; these lists are built by hand.

struct Seg {
  gint64 sequence;
  TavClockTime duration;
};

// The state a first load leaves, with the reader on the segment at index.
TavM3U8 *built (const std::vector<Seg> &segs, gboolean endlist, guint index = 0,
    TavClockTime position = 0)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  m3u8->endlist = endlist;
  for (const Seg &s : segs) {
    auto *file = tav_m3u8_media_file_new (
        g_strdup_printf ("http://media.example.com/%" G_GINT64_FORMAT ".ts", s.sequence),
        nullptr, s.duration, 0, FALSE);
    // Written straight into the field, which holds the full 64-bit range.
    file->sequence = s.sequence;
    // The list takes over the reference from the constructor, so there is no unref here.
    m3u8->files = g_list_append (m3u8->files, file);
  }
  // Must come before the number is set, because current_number reads this node. An index past the
  // end gives a null node and the number -1.
  m3u8->current_file = g_list_nth (m3u8->files, index);
  m3u8->sequence = current_number (m3u8);
  m3u8->sequence_position = position;
  return m3u8;
}

// Starts with no playlist: each test assigns the result of built, and TearDown releases it without
// a null check.
class NavigationEdges : public testing::Test {
 protected:
  void TearDown () override { tav_m3u8_unref (m3u8_); }
  TavM3U8 *m3u8_ = nullptr;
};

TEST_F (NavigationEdges, StepPastTheLargestNumberDoesNotWrap)
{
  // The smallest number is in the list as well, so a wrapped-round G_MAXINT64 + 1 would match a
  // real node and the null place below would fail.
  m3u8_ = built ({{G_MININT64, kSec}, {G_MAXINT64, kSec}}, TRUE, 1);
  Got got;
  get (m3u8_, TRUE, got);
  ASSERT_EQ (got.sequence (), G_MAXINT64);
  EXPECT_FALSE (tav_m3u8_has_next_fragment (m3u8_, TRUE));
  tav_m3u8_advance_fragment (m3u8_, TRUE);
  EXPECT_EQ (m3u8_->current_file, nullptr);
  // No number follows: the reader is left without a place rather than put
  // back on the last segment or on the first.
  EXPECT_EQ (m3u8_->sequence, G_MININT64);
  get (m3u8_, TRUE, got);
  EXPECT_EQ (got.file, nullptr);
}

TEST_F (NavigationEdges, FallbackSearchDoesNotWrapToTheOtherEnd)
{
  // The reader waits past the largest number; the list holds only the smallest.
  m3u8_ = built ({{G_MININT64, kSec}}, TRUE);
  // built puts the reader on the only node; clearing it forces the advance to search by number.
  m3u8_->current_file = nullptr;
  m3u8_->sequence = G_MAXINT64;
  {
    LogCapture capture;
    tav_m3u8_advance_fragment (m3u8_, TRUE);
    EXPECT_TRUE (contains (capture.text (), "Can't find next fragment"));
  }
  EXPECT_EQ (m3u8_->current_file, nullptr);
  EXPECT_EQ (m3u8_->sequence, G_MAXINT64);
}

TEST_F (NavigationEdges, StepBelowTheSmallestNumberDoesNotWrap)
{
  m3u8_ = built ({{G_MININT64, kSec}, {0, kSec}}, FALSE, 1);
  tav_m3u8_advance_fragment (m3u8_, FALSE);
  // The step follows the list, not the arithmetic: from 0 it lands on the previous node's number,
  // not on -1.
  ASSERT_EQ (m3u8_->sequence, G_MININT64);
  tav_m3u8_advance_fragment (m3u8_, FALSE);
  EXPECT_EQ (m3u8_->current_file, nullptr);
  // The number cannot go lower, so it stays where it is and only the lost node shows that the
  // reader has left the list.
  EXPECT_EQ (m3u8_->sequence, G_MININT64);
  Got got;
  get (m3u8_, FALSE, got);
  EXPECT_EQ (got.file, nullptr);
}

// A number below zero means "no place" even when the list has a node for it.
TEST_F (NavigationEdges, NegativeNumberHandsOutNothing)
{
  m3u8_ = built ({{-2, kSec}, {-1, kSec}}, TRUE);
  Got got;
  get (m3u8_, TRUE, got);
  EXPECT_EQ (got.file, nullptr);
  // The refused request leaves both the node and the number untouched.
  EXPECT_EQ (m3u8_->current_file, m3u8_->files);
  EXPECT_EQ (m3u8_->sequence, -2);
}

TEST_F (NavigationEdges, PositionSaturatesInsteadOfWrapping)
{
  // TAV_CLOCK_TIME_NONE stands for an unset time, so one below it is the largest usable position.
  // The first advance reaches it exactly; the second and third would overflow and must stay there.
  m3u8_ = built ({{0, TAV_CLOCK_TIME_NONE - 1}, {1, TAV_CLOCK_TIME_NONE - 1}, {2, kSec}}, TRUE);
  Got got;
  for (int i = 0; i < 3; i++) {
    get (m3u8_, TRUE, got);
    tav_m3u8_advance_fragment (m3u8_, TRUE);
    EXPECT_EQ (m3u8_->sequence_position, TAV_CLOCK_TIME_NONE - 1) << i;
  }
}

// ---- Log lines ----------------------------------------------------------------

TEST_F (NavigationEdges, LogLinesCarryFullNumbersAndTimes)
{
  // Larger than 32 bits can hold, so a log format that cuts the number short would print something
  // else.
  const gint64 big = G_GINT64_CONSTANT (5000000000);
  // 3725 s is 1 h 2 min 5 s, and the extra 5 ns fills the last decimal. The 10 s step then gives
  // 1:02:15.000000005.
  m3u8_ = built ({{big, 10 * kSec}, {big + 1, 10 * kSec}}, TRUE, 0, 3725 * kSec + 5);
  std::string log;
  {
    LogCapture capture;
    TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8_, TRUE, nullptr, nullptr, nullptr);
    // Only the log matters here, so the reference is returned at once.
    tav_m3u8_media_file_unref (file);
    tav_m3u8_has_next_fragment (m3u8_, TRUE);
    tav_m3u8_has_next_fragment (m3u8_, FALSE);
    tav_m3u8_advance_fragment (m3u8_, TRUE);
    log = capture.text ();
  }
  // Each piece is searched for on its own, so neither the order of the lines nor the text between
  // file and function name is checked. The closing newline makes sure that a message ends where
  // expected.
  for (const char *line : {
           "DEBUG hlsdemux_m3u ext/hls/m3u8:",
           ":tav_m3u8_get_next_fragment: Looking for fragment 5000000000\n",
           ":tav_m3u8_get_next_fragment: Got fragment with sequence 5000000000 (current sequence "
           "5000000000)\n",
           ":tav_m3u8_has_next_fragment: Checking next fragment 5000000001\n",
           ":tav_m3u8_has_next_fragment: Checking next fragment 4999999999\n",
           ":tav_m3u8_advance_fragment: Sequence position was 1:02:05.000000005\n",
           ":tav_m3u8_advance_fragment: Sequence position now 1:02:15.000000005\n",
           ":tav_m3u8_advance_fragment: Advancing from sequence 5000000000\n",
       })
    EXPECT_TRUE (contains (log, line)) << line << "\n" << log;
  EXPECT_FALSE (contains (log, " WARN ")) << log;
}

TEST_F (NavigationEdges, UnsetPositionPrintsAsNines)
{
  // An unset position has no hours or minutes to show, and the log must print the fixed pattern of
  // nines for it.
  m3u8_ = built ({{0, kSec}, {1, kSec}}, TRUE, 0, TAV_CLOCK_TIME_NONE);
  LogCapture capture;
  tav_m3u8_advance_fragment (m3u8_, TRUE);
  EXPECT_TRUE (contains (capture.text (), "Sequence position was 99:99:99.999999999\n"));
}

TEST_F (NavigationEdges, AdvanceWithoutPlaceLogsTheSearch)
{
  m3u8_ = built ({{0, kSec}, {1, kSec}}, TRUE);
  m3u8_->current_file = nullptr;
  // Neither 7 nor the number below it, 6, is in the list of 0 and 1, so both the search for the
  // place and the direct try for its neighbour fail.
  m3u8_->sequence = 7;
  LogCapture capture;
  tav_m3u8_advance_fragment (m3u8_, FALSE);
  const std::string log = capture.text ();
  EXPECT_TRUE (contains (log, ":tav_m3u8_advance_fragment: Looking for fragment 7\n")) << log;
  EXPECT_TRUE (contains (log, ":tav_m3u8_advance_fragment: Could not find current fragment, "
                              "trying next fragment directly\n"))
      << log;
  EXPECT_TRUE (contains (log, "WARN hlsdemux_m3u ext/hls/m3u8:")) << log;
  EXPECT_TRUE (contains (log, ":m3u8_alternate_advance: Can't find next fragment\n")) << log;
}

// ---- Threads and preconditions -------------------------------------------------

// A reader and a refreshing thread share the playlist; handed-out segments
// must stay usable after the list that held them is gone.
TEST_F (Navigation, ReaderSurvivesConcurrentRefreshes)
{
  ASSERT_TRUE (update (live_text (100, 6)));
  // Atomic because one thread writes it while the other polls it.
  std::atomic<bool> done {false};
  std::thread refresher ([&] {
    // 999 refreshes, each moving the six-segment window on by one, up to 1099 to 1104.
    for (gint64 first = 101; first < 1100; first++)
      tav_m3u8_update (m3u8_, g_strdup (live_text (first, 6).c_str ()));
    done = true;
  });
  guint handed_out = 0;
  // The flag is tested after the body, so the reader makes at least one pass even if the refresher
  // finishes first.
  do {
    TavClockTime ts;
    gboolean disc;
    TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8_, TRUE, &ts, nullptr, &disc);
    // The reader runs on without waiting and can get ahead of the window, so an empty result is
    // normal here.
    if (file != nullptr) {
      handed_out++;
      // The refresher may already have replaced the list this segment came from; the reader's own
      // reference keeps the URI readable.
      EXPECT_TRUE (g_str_has_prefix (file->uri, "https://secure.example.com/fileSequence"));
      tav_m3u8_media_file_unref (file);
    }
    tav_m3u8_has_next_fragment (m3u8_, TRUE);
    tav_m3u8_advance_fragment (m3u8_, TRUE);
  } while (!done);
  // The refresher uses the playlist and the local flag, so it must end before the test returns and
  // TearDown releases the playlist.
  refresher.join ();
  EXPECT_GT (handed_out, 0u);
}

TEST (NavigationPreconditions, NullPlaylistIsReportedAndSurvived)
{
  CriticalCapture criticals;
  // Neither TRUE nor FALSE, so the check below shows that the failed call wrote nothing.
  gboolean discontinuous = 5;
  EXPECT_EQ (tav_m3u8_get_next_fragment (nullptr, TRUE, nullptr, nullptr, &discontinuous), nullptr);
  EXPECT_EQ (discontinuous, 5);
  EXPECT_FALSE (tav_m3u8_has_next_fragment (nullptr, TRUE));
  tav_m3u8_advance_fragment (nullptr, FALSE);
  // Compares the whole list: one message per call, in call order, and no others.
  EXPECT_EQ (criticals.messages (), (std::vector<std::string> {
      "tav_m3u8_get_next_fragment: assertion 'm3u8 != NULL' failed",
      "tav_m3u8_has_next_fragment: assertion 'm3u8 != NULL' failed",
      "tav_m3u8_advance_fragment: assertion 'm3u8 != NULL' failed",
  }));
}

}  // namespace
