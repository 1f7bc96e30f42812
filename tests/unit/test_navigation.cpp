// Fragment navigation: handing out the reader's segment, testing for a
// neighbour and moving on, across refreshes that replace the segment list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "m3u8-private.h"
#include "test-support.h"

using tavhls::test::CriticalCapture;
using tavhls::test::LogCapture;

namespace {

// Builds playlists by writing their fields directly, then drives tav_m3u8_get_next_fragment,
// tav_m3u8_has_next_fragment and tav_m3u8_advance_fragment and compares the state they leave. That
// shared state is the segment list, the node current_file, the number sequence and the stream time
// sequence_position. A normal step is a get, which hands out the segment at the reader's place,
// followed by an advance, which moves the place. A refresh swaps the list and clears the node, so
// the next advance has to search by number.
constexpr TavClockTime kSec = TAV_SECOND;

struct Seg {
  gint64 sequence;
  TavClockTime duration;
  gboolean discontinuity = FALSE;
};

GList *make_files (const std::vector<Seg> &segs)
{
  GList *files = nullptr;
  for (const Seg &s : segs) {
    auto *file = tav_m3u8_media_file_new (
        g_strdup_printf ("http://media.example.com/fileSequence%" G_GINT64_FORMAT ".ts", s.sequence),
        g_strdup ("Test"), s.duration, 0, s.discontinuity);
    file->sequence = s.sequence;
    files = g_list_append (files, file);
  }
  return files;
}

// The state a first load leaves: the list, and the reader placed on the
// segment at start_index at the stream time given.
TavM3U8 *loaded (const std::vector<Seg> &segs, gboolean endlist, guint start_index = 0,
    TavClockTime position = 0)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  m3u8->endlist = endlist;
  m3u8->files = make_files (segs);
  // current_file borrows a node of files. g_list_nth gives NULL past the end, and sequence then
  // keeps the value tav_m3u8_new gave it.
  m3u8->current_file = g_list_nth (m3u8->files, start_index);
  if (m3u8->current_file != nullptr)
    m3u8->sequence = static_cast<TavM3U8MediaFile *> (m3u8->current_file->data)->sequence;
  m3u8->sequence_position = position;
  return m3u8;
}

// What a refresh that read a new text leaves: a new list and no node.
void refreshed (TavM3U8 *m3u8, const std::vector<Seg> &segs)
{
  // Drops the list's references only: a segment the reader holds stays alive, and sequence and
  // sequence_position are kept for the search that follows.
  g_list_free_full (m3u8->files, tavhls::media_file_unref_notify);
  m3u8->files = make_files (segs);
  // The old node was freed with its list, so a pointer kept here would dangle.
  m3u8->current_file = nullptr;
}

// One result of get, holding the reference handed out.
struct Got {
  TavM3U8MediaFile *file = nullptr;
  // Unlikely start values, so that a test can tell an untouched out-parameter from a written one.
  TavClockTime timestamp = 12345;
  gboolean discontinuous = 77;

  Got () = default;
  // The destructor drops a reference, so a copied Got would drop the same one twice.
  Got (const Got &) = delete;
  Got &operator= (const Got &) = delete;
  ~Got () { reset (); }
  void reset ()
  {
    if (file != nullptr)
      tav_m3u8_media_file_unref (file);
    file = nullptr;
  }
  gint64 sequence () const { return file ? file->sequence : G_MININT64; }
};

void get (TavM3U8 *m3u8, gboolean forward, Got &out)
{
  // Releases the previous segment before its pointer is overwritten, or that reference would leak.
  // timestamp and discontinuous keep their old values when no segment comes back.
  out.reset ();
  out.file = tav_m3u8_get_next_fragment (m3u8, forward, &out.timestamp, nullptr,
      &out.discontinuous);
}

std::vector<Seg> run (gint64 first, guint count, TavClockTime duration)
{
  std::vector<Seg> segs;
  for (guint i = 0; i < count; i++)
    segs.push_back ({first + i, duration});
  return segs;
}

bool contains (const std::string &haystack, const std::string &needle)
{
  return haystack.find (needle) != std::string::npos;
}

class Navigation : public testing::Test {
 protected:
  // Also runs after a failed ASSERT. A test that drops m3u8_ itself must set it to nullptr, or it
  // would be released twice.
  void TearDown () override
  {
    if (m3u8_ != nullptr)
      tav_m3u8_unref (m3u8_);
  }
  TavM3U8 *m3u8_ = nullptr;
};

// ---- Walking through a loaded list ------------------------------------------

TEST_F (Navigation, ForwardWalkAddsEachDurationLeftBehind)
{
  m3u8_ = loaded (run (0, 4, 10 * kSec), TRUE);
  Got got;
  const TavClockTime expected[] = {0, 10 * kSec, 20 * kSec, 30 * kSec};
  for (gint64 i = 0; i < 4; i++) {
    get (m3u8_, TRUE, got);
    ASSERT_NE (got.file, nullptr) << "segment " << i;
    EXPECT_EQ (got.sequence (), i);
    EXPECT_EQ (got.timestamp, expected[i]);
    EXPECT_FALSE (got.discontinuous);
    EXPECT_EQ (m3u8_->current_file_duration, 10 * kSec);
    // Adds the 10 s of the segment left, so the four calls of get see 0, 10, 20 and 30 s.
    tav_m3u8_advance_fragment (m3u8_, TRUE);
  }
}

// Two steps from 5 give 6 + 1 = 7 and 2 * 10 s = 20 s: number and position still move when no node
// follows.
TEST_F (Navigation, PastTheEndLeavesNoPlaceAndTheNextNumber)
{
  m3u8_ = loaded (run (5, 2, 10 * kSec), TRUE);
  Got got;
  get (m3u8_, TRUE, got);
  tav_m3u8_advance_fragment (m3u8_, TRUE);
  get (m3u8_, TRUE, got);
  EXPECT_EQ (got.sequence (), 6);
  tav_m3u8_advance_fragment (m3u8_, TRUE);

  EXPECT_EQ (m3u8_->current_file, nullptr);
  EXPECT_EQ (m3u8_->sequence, 7);
  EXPECT_EQ (m3u8_->sequence_position, 20 * kSec);
  get (m3u8_, TRUE, got);
  EXPECT_EQ (got.file, nullptr);
  EXPECT_FALSE (tav_m3u8_has_next_fragment (m3u8_, TRUE));
}

// tav_m3u8_has_next_fragment asks about the neighbour, while get answers with the current segment,
// so FALSE does not mean that nothing is left to hand out.
TEST_F (Navigation, LastSegmentHasNoNextButIsStillHandedOut)
{
  m3u8_ = loaded (run (0, 3, 10 * kSec), TRUE, 2, 20 * kSec);
  EXPECT_FALSE (tav_m3u8_has_next_fragment (m3u8_, TRUE));
  EXPECT_TRUE (tav_m3u8_has_next_fragment (m3u8_, FALSE));
  Got got;
  get (m3u8_, TRUE, got);
  EXPECT_EQ (got.sequence (), 2);
  // Asking changes nothing.
  EXPECT_EQ (m3u8_->current_file, g_list_last (m3u8_->files));
  EXPECT_EQ (m3u8_->sequence, 2);
}

// The position of 5 s is less than the 10 s to take off. An unsigned time would wrap to a huge
// value, so it stops at 0.
TEST_F (Navigation, BackwardStepClampsThePositionAtZero)
{
  m3u8_ = loaded (run (0, 3, 10 * kSec), TRUE, 1, 5 * kSec);
  Got got;
  get (m3u8_, FALSE, got);
  ASSERT_EQ (got.sequence (), 1);
  tav_m3u8_advance_fragment (m3u8_, FALSE);
  EXPECT_EQ (m3u8_->sequence_position, 0u);
  EXPECT_EQ (m3u8_->sequence, 0);
  get (m3u8_, FALSE, got);
  EXPECT_EQ (got.sequence (), 0);
  EXPECT_EQ (got.timestamp, 0u);
}

// The position steps back by the duration of the segment just handed out,
// not by that of the one moved to.
TEST_F (Navigation, BackwardStepSubtractsTheDurationOfTheSegmentLeft)
{
  // Leaving segment 2 takes off its own 10 s, 10 - 10 = 0. Using the 6 s of segment 1 would leave
  // 4 s.
  m3u8_ = loaded ({{0, 4 * kSec}, {1, 6 * kSec}, {2, 10 * kSec}}, TRUE, 2, 10 * kSec);
  Got got;
  get (m3u8_, FALSE, got);
  tav_m3u8_advance_fragment (m3u8_, FALSE);
  EXPECT_EQ (m3u8_->sequence_position, 0u);
  EXPECT_EQ (m3u8_->current_file_duration, 6 * kSec);

  // Starting again from 0 s would hide the next subtraction behind the clamp; from 20 s it shows
  // as 20 - 6 = 14 s.
  m3u8_->sequence_position = 20 * kSec;
  get (m3u8_, FALSE, got);
  EXPECT_EQ (got.sequence (), 1);
  tav_m3u8_advance_fragment (m3u8_, FALSE);
  EXPECT_EQ (m3u8_->sequence_position, 14 * kSec);
  EXPECT_EQ (m3u8_->sequence, 0);

  // Before the first segment: no place and the number one below.
  tav_m3u8_advance_fragment (m3u8_, FALSE);
  EXPECT_EQ (m3u8_->current_file, nullptr);
  EXPECT_EQ (m3u8_->sequence, -1);
  get (m3u8_, FALSE, got);
  EXPECT_EQ (got.file, nullptr);
  EXPECT_FALSE (tav_m3u8_has_next_fragment (m3u8_, FALSE));
}

// The mark belongs to the segment and is not used up by a get, so segment 1 reports it on both
// calls, while repeating the unmarked segment 0 is no jump.
TEST_F (Navigation, SameSegmentTwiceIsNotADiscontinuityUnlessMarked)
{
  m3u8_ = loaded ({{0, kSec}, {1, kSec, TRUE}}, TRUE);
  Got first, second;
  get (m3u8_, TRUE, first);
  get (m3u8_, TRUE, second);
  EXPECT_EQ (first.file, second.file);
  EXPECT_FALSE (second.discontinuous);

  tav_m3u8_advance_fragment (m3u8_, TRUE);
  get (m3u8_, TRUE, first);
  get (m3u8_, TRUE, second);
  EXPECT_EQ (second.sequence (), 1);
  EXPECT_TRUE (first.discontinuous);
  EXPECT_TRUE (second.discontinuous);
}

TEST_F (Navigation, NeverLoadedHandsOutNothing)
{
  m3u8_ = tav_m3u8_new ();
  Got got;
  get (m3u8_, TRUE, got);
  EXPECT_EQ (got.file, nullptr);
  // Out-parameters are written only with a segment.
  EXPECT_EQ (got.timestamp, 12345u);
  EXPECT_EQ (got.discontinuous, 77);
  EXPECT_FALSE (tav_m3u8_has_next_fragment (m3u8_, TRUE));
  EXPECT_EQ (m3u8_->sequence, -1);
}

// A number below zero means "no place" even when the list has a node for it.
TEST_F (Navigation, NegativeNumberHandsOutNothing)
{
  // The reader stands on the node numbered -2, so only the sign of the number can hold the segment
  // back.
  m3u8_ = loaded ({{-2, kSec}, {-1, kSec}}, TRUE);
  Got got;
  get (m3u8_, TRUE, got);
  EXPECT_EQ (got.file, nullptr);
  EXPECT_EQ (m3u8_->current_file, m3u8_->files);
}

// The count of 2 is the list's reference plus the reader's. The duration is recorded even when no
// out-parameter is asked for.
TEST_F (Navigation, OutParametersMayBeNull)
{
  m3u8_ = loaded (run (0, 2, kSec), TRUE);
  TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8_, TRUE, nullptr, nullptr, nullptr);
  ASSERT_NE (file, nullptr);
  EXPECT_EQ (file->ref_count, 2);
  tav_m3u8_media_file_unref (file);
  EXPECT_EQ (m3u8_->current_file_duration, kSec);
}

TEST_F (Navigation, ProgramDateTimeComesWithItsOwnReference)
{
  m3u8_ = loaded (run (0, 2, kSec), TRUE);
  auto *first = static_cast<TavM3U8MediaFile *> (m3u8_->files->data);
  first->program_date_time = tav_date_time_new_from_iso8601_string ("2024-03-01T10:00:00Z");
  ASSERT_NE (first->program_date_time, nullptr);

  // A non-null marker that must be replaced before it is used. Further down it proves that NULL is
  // written and not merely left over.
  TavDateTime *pdt = reinterpret_cast<TavDateTime *> (0x1);
  TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8_, TRUE, nullptr, &pdt, nullptr);
  ASSERT_EQ (file, first);
  ASSERT_EQ (pdt, first->program_date_time);
  // Drop the playlist first: the reader's references keep both alive.
  tav_m3u8_unref (m3u8_);
  m3u8_ = nullptr;
  EXPECT_EQ (g_date_time_get_year (tav_date_time_get_g_date_time (pdt)), 2024);
  tav_date_time_unref (pdt);
  tav_m3u8_media_file_unref (file);

  // A segment without one gives NULL.
  m3u8_ = loaded (run (0, 2, kSec), TRUE);
  pdt = reinterpret_cast<TavDateTime *> (0x1);
  file = tav_m3u8_get_next_fragment (m3u8_, TRUE, nullptr, &pdt, nullptr);
  EXPECT_EQ (pdt, nullptr);
  tav_m3u8_media_file_unref (file);
}

// The refresh takes away the list's reference, so the count falls from 2 to 1, and the reader has
// to drop the last one.
TEST_F (Navigation, HandedOutSegmentOutlivesTheList)
{
  m3u8_ = loaded (run (0, 3, 10 * kSec), FALSE);
  TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8_, TRUE, nullptr, nullptr, nullptr);
  ASSERT_NE (file, nullptr);
  refreshed (m3u8_, run (100, 3, 10 * kSec));
  EXPECT_STREQ (file->uri, "http://media.example.com/fileSequence0.ts");
  EXPECT_EQ (file->ref_count, 1);
  tav_m3u8_media_file_unref (file);
}

// ---- Finding the place again after a refresh ---------------------------------

struct RefreshCase {
  const char *name;
  gboolean endlist;
  std::vector<Seg> refreshed_list;
  // After the advance that follows the refresh:
  gint64 sequence;                 // the playlist's number
  gint64 placed_on;                // the node's number, or -1 for none
  bool warns;                      // "Can't find next fragment"
  bool resyncs;                    // "Resyncing live playlist"
  // Then the next get forward:
  gint64 handed_out;               // -1 for none
  gboolean discontinuous;
};

class RefreshNavigation : public testing::TestWithParam<RefreshCase> {};

// The reader has been handed segment 2681 of 2680..2683 (8 s each) at 8 s.
TEST_P (RefreshNavigation, AdvanceFindsItsPlace)
{
  const RefreshCase &c = GetParam ();
  TavM3U8 *m3u8 = loaded (run (2680, 4, 8 * kSec), c.endlist, 1, 8 * kSec);
  Got got;
  get (m3u8, TRUE, got);
  ASSERT_EQ (got.sequence (), 2681);
  refreshed (m3u8, c.refreshed_list);

  std::string log;
  {
    LogCapture capture;
    tav_m3u8_advance_fragment (m3u8, TRUE);
    log = capture.text ();
  }
  EXPECT_EQ (contains (log, "m3u8_alternate_advance: Can't find next fragment"), c.warns) << log;
  EXPECT_EQ (contains (log, "tav_m3u8_advance_fragment: Resyncing live playlist"), c.resyncs)
      << log;
  EXPECT_EQ (contains (log, " WARN "), c.warns || c.resyncs) << log;
  // After a resync the number and the node disagree, as with 2681 and 3002, until the next get
  // takes over the node's number and reports a discontinuity.
  EXPECT_EQ (m3u8->sequence, c.sequence);
  // The position moves by the 8 s of segment 2681, from 8 to 16 s, whether or not a place is
  // found.
  EXPECT_EQ (m3u8->sequence_position, 16 * kSec);
  if (c.placed_on < 0) {
    EXPECT_EQ (m3u8->current_file, nullptr);
  } else {
    ASSERT_NE (m3u8->current_file, nullptr);
    EXPECT_EQ (static_cast<TavM3U8MediaFile *> (m3u8->current_file->data)->sequence, c.placed_on);
  }

  get (m3u8, TRUE, got);
  EXPECT_EQ (got.file ? got.sequence () : -1, c.handed_out);
  if (got.file != nullptr) {
    EXPECT_EQ (got.discontinuous, c.discontinuous);
    EXPECT_EQ (got.timestamp, 16 * kSec);
    EXPECT_EQ (m3u8->sequence, c.handed_out);
  }
  got.reset ();
  tav_m3u8_unref (m3u8);
}

// With 2681 still listed the step goes to its neighbour 2682; with 2682 as the first entry the
// neighbour is found directly, without a warning. When both are gone, a live list is entered again
// at its third segment from the end, 3002 of 3001..3004, or at the first when it has only two. An
// ended list gets no node, and the next get goes on to 3001. An empty live list has nothing to
// resync to, so only the search warning appears.
INSTANTIATE_TEST_SUITE_P (Cases, RefreshNavigation,
    testing::Values (
        RefreshCase {"KeepsCurrent", FALSE, run (2681, 4, 8 * kSec),
            2682, 2682, false, false, 2682, FALSE},
        RefreshCase {"KeepsOnlyTheNext", FALSE, run (2682, 4, 8 * kSec),
            2682, 2682, false, false, 2682, FALSE},
        RefreshCase {"KeepsNeitherLive", FALSE, run (3001, 4, 8 * kSec),
            2681, 3002, true, true, 3002, TRUE},
        RefreshCase {"KeepsNeitherShortLive", FALSE, run (3001, 2, 8 * kSec),
            2681, 3001, true, true, 3001, TRUE},
        RefreshCase {"KeepsNeitherOnDemand", TRUE, run (3001, 4, 8 * kSec),
            2681, -1, true, false, 3001, TRUE},
        RefreshCase {"EmptyLive", FALSE, {},
            2681, -1, true, false, -1, FALSE}),
    [] (const testing::TestParamInfo<RefreshCase> &info) { return std::string (info.param.name); });

// ---- Numbers and times at the edges of their ranges -------------------------

TEST_F (Navigation, StepPastTheLargestNumberDoesNotWrap)
{
  // The smallest number is listed too, so G_MAXINT64 + 1 wrapping round would land on a real
  // segment and show as a wrong step.
  m3u8_ = loaded ({{G_MININT64, kSec}, {G_MAXINT64, kSec}}, TRUE, 1);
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

// After the refresh the old number is gone and no number can follow it. A fallback that wrapped
// would find the only segment left and jump to it.
TEST_F (Navigation, FallbackSearchDoesNotWrapToTheOtherEnd)
{
  m3u8_ = loaded ({{G_MAXINT64, kSec}}, TRUE);
  Got got;
  get (m3u8_, TRUE, got);
  refreshed (m3u8_, {{G_MININT64, kSec}});
  {
    LogCapture capture;
    tav_m3u8_advance_fragment (m3u8_, TRUE);
    EXPECT_TRUE (contains (capture.text (), "Can't find next fragment"));
  }
  EXPECT_EQ (m3u8_->current_file, nullptr);
  EXPECT_EQ (m3u8_->sequence, G_MAXINT64);
}

TEST_F (Navigation, StepBelowTheSmallestNumberDoesNotWrap)
{
  m3u8_ = loaded ({{G_MININT64, kSec}, {0, kSec}}, FALSE, 1);
  // The step follows the list and takes the number of the node reached, G_MININT64, not 0 - 1 =
  // -1.
  tav_m3u8_advance_fragment (m3u8_, FALSE);
  ASSERT_EQ (m3u8_->sequence, G_MININT64);
  // No number lies below this one, so it stays while the node is cleared; a wrap would give
  // G_MAXINT64.
  tav_m3u8_advance_fragment (m3u8_, FALSE);
  EXPECT_EQ (m3u8_->current_file, nullptr);
  EXPECT_EQ (m3u8_->sequence, G_MININT64);
  Got got;
  get (m3u8_, FALSE, got);
  EXPECT_EQ (got.file, nullptr);
}

// The first step reaches TAV_CLOCK_TIME_NONE - 1 and the next two must hold it there: one more
// would read as an unset time, and wrapping would give a small one.
TEST_F (Navigation, PositionSaturatesInsteadOfWrapping)
{
  m3u8_ = loaded ({{0, TAV_CLOCK_TIME_NONE - 1}, {1, TAV_CLOCK_TIME_NONE - 1}, {2, kSec}}, TRUE);
  Got got;
  for (int i = 0; i < 3; i++) {
    get (m3u8_, TRUE, got);
    tav_m3u8_advance_fragment (m3u8_, TRUE);
    EXPECT_NE (m3u8_->sequence_position, TAV_CLOCK_TIME_NONE);
    EXPECT_GE (m3u8_->sequence_position, TAV_CLOCK_TIME_NONE - 1);
  }
}

// ---- Log lines ----------------------------------------------------------------

TEST_F (Navigation, LogLinesCarryFullNumbersAndTimes)
{
  // More than 32 bits can hold (at most 4294967295), so a log format of the wrong width would
  // print another number.
  const gint64 big = G_GINT64_CONSTANT (5000000000);
  // 3725 s and 5 ns print as 1:02:05.000000005, and one step of 10 s makes that 1:02:15.000000005.
  m3u8_ = loaded ({{big, 10 * kSec}, {big + 1, 10 * kSec}}, TRUE, 0, 3725 * kSec + 5);
  std::string log;
  {
    LogCapture capture;
    TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8_, TRUE, nullptr, nullptr, nullptr);
    tav_m3u8_media_file_unref (file);
    tav_m3u8_has_next_fragment (m3u8_, TRUE);
    tav_m3u8_advance_fragment (m3u8_, TRUE);
    log = capture.text ();
  }
  for (const char *line : {
           "tav_m3u8_get_next_fragment: Looking for fragment 5000000000",
           "tav_m3u8_get_next_fragment: Got fragment with sequence 5000000000 (current sequence "
           "5000000000)",
           "tav_m3u8_has_next_fragment: Checking next fragment 5000000001",
           "tav_m3u8_advance_fragment: Sequence position was 1:02:05.000000005",
           "tav_m3u8_advance_fragment: Sequence position now 1:02:15.000000005",
           "tav_m3u8_advance_fragment: Advancing from sequence 5000000000",
       })
    EXPECT_TRUE (contains (log, line)) << line << "\n" << log;
  EXPECT_TRUE (contains (log, " DEBUG ")) << log;
  EXPECT_FALSE (contains (log, " WARN ")) << log;
}

TEST_F (Navigation, UnsetPositionPrintsAsNines)
{
  m3u8_ = loaded (run (0, 2, kSec), TRUE, 0, TAV_CLOCK_TIME_NONE);
  LogCapture capture;
  tav_m3u8_advance_fragment (m3u8_, TRUE);
  EXPECT_TRUE (contains (capture.text (), "Sequence position was 99:99:99.999999999"));
}

// The list holds 0 and 1, so neither 7 nor its neighbour below is there. The messages stand for
// the search for the current segment, the direct try and the final failure.
TEST_F (Navigation, AdvanceWithoutPlaceLogsTheSearch)
{
  m3u8_ = loaded (run (0, 2, kSec), TRUE);
  m3u8_->current_file = nullptr;
  m3u8_->sequence = 7;
  LogCapture capture;
  tav_m3u8_advance_fragment (m3u8_, FALSE);
  const std::string log = capture.text ();
  EXPECT_TRUE (contains (log, "tav_m3u8_advance_fragment: Looking for fragment 7")) << log;
  EXPECT_TRUE (contains (log,
      "tav_m3u8_advance_fragment: Could not find current fragment, trying next fragment directly"))
      << log;
  EXPECT_TRUE (contains (log, "m3u8_alternate_advance: Can't find next fragment")) << log;
}

// ---- Preconditions ----------------------------------------------------------------

TEST (NavigationPreconditions, NullPlaylistIsReportedAndSurvived)
{
  // Collects the reports of the precondition checks. The complete list is compared, so an extra,
  // missing or reordered message fails too.
  CriticalCapture criticals;
  gboolean discontinuous = 5;
  EXPECT_EQ (tav_m3u8_get_next_fragment (nullptr, TRUE, nullptr, nullptr, &discontinuous), nullptr);
  EXPECT_EQ (discontinuous, 5);
  EXPECT_FALSE (tav_m3u8_has_next_fragment (nullptr, TRUE));
  tav_m3u8_advance_fragment (nullptr, FALSE);
  EXPECT_EQ (criticals.messages (), (std::vector<std::string> {
      "tav_m3u8_get_next_fragment: assertion 'm3u8 != NULL' failed",
      "tav_m3u8_has_next_fragment: assertion 'm3u8 != NULL' failed",
      "tav_m3u8_advance_fragment: assertion 'm3u8 != NULL' failed",
  }));
}

}  // namespace
