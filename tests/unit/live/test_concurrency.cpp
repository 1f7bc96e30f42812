// SPDX-License-Identifier: LGPL-2.1-or-later
// A live playlist refreshed on one thread while others read it.
//
// The writer slides a window of six 2 s segments forward for many rounds: by
// one segment (with and without EXT-X-MEDIA-SEQUENCE, or as a delta update
// that skips the segments the window before lists), by a whole window, or
// not at all (the same text again), and now and then hands over a text that
// is refused (a bad header, a master playlist, a playlist without segments).
// Segment URIs and titles name their sequence numbers, so that a reader can
// tell whether a segment it holds is the one it was given.
//
// Every invariant is one the update, navigation and timing rules allow under
// any interleaving:
// - a handed-out segment belongs to a window the writer published around the
//   time of the call, and stays whole after the refresh that dropped it;
// - a single forward reader on a window that only slides forward never sees
//   its numbers go backwards (a lost place is resumed three segments before
//   the end of the window, which lies ahead of it); without a reported jump
//   it sees the very next number and a stream time one segment further on;
//   it sees a number again only after a refresh without segments has swallowed
//   an advance;
// - the seek range of the live window always spans three segments and never
//   moves backwards;
// - beside them a part reader walks the parts of a low-latency window (two
//   2 s segments' worth of 0.5 s parts and the trailing ones): without a
//   reported discontinuity it sees the very next part, a part further on in
//   stream time; a reported one only ever moves it forward.
//
// The number of rounds can be lowered with TAVHLS_STRESS_ROUNDS (the valgrind
// run does).  The run lets every log line through, to /dev/null, so that the
// formatting of log lines takes part in the race detection too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/model.h"
#include "model/text-tables.h"

namespace {

constexpr int kWindow = 6;
constexpr TavClockTime kSegment = 2 * TAV_SECOND;
// Segments a live playlist keeps out of its seek range.
constexpr int kLiveEdge = 3;

int rounds ()
{
  const gchar *env = g_getenv ("TAVHLS_STRESS_ROUNDS");
  const gint64 n = env != nullptr ? g_ascii_strtoll (env, nullptr, 10) : 0;
  return n > 0 && n <= G_MAXINT ? static_cast<int> (n) : 2000;
}

std::string segment_uri (gint64 seq)
{
  return "http://media.example.com/live/seg-" + std::to_string (seq) + ".ts";
}

std::string segment_title (gint64 seq)
{
  return "s" + std::to_string (seq);
}

std::string window_text (gint64 base, bool with_media_sequence)
{
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
  if (with_media_sequence)
    text += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string (base) + "\n";
  for (gint64 seq = base; seq < base + kWindow; ++seq)
    text += "#EXTINF:2," + segment_title (seq) + "\n" + segment_uri (seq) + "\n";
  return text;
}

// The window at base as a delta update of one that listed its first
// `skipped` segments: those are taken from the list before.
std::string delta_text (gint64 base, gint64 skipped)
{
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" +
      std::to_string (base) + "\n#EXT-X-SKIP:SKIPPED-SEGMENTS=" + std::to_string (skipped) + "\n";
  for (gint64 seq = base + skipped; seq < base + kWindow; ++seq)
    text += "#EXTINF:2," + segment_title (seq) + "\n" + segment_uri (seq) + "\n";
  return text;
}

// Failures found on the worker threads, reported on the main thread.
class Violations {
 public:
  void add (const std::string &what)
  {
    std::lock_guard<std::mutex> guard (mutex_);
    ++count_;
    if (first_.size () < 20)
      first_.push_back (what);
  }
  bool check (bool ok, const std::string &what)
  {
    if (!ok)
      add (what);
    return ok;
  }
  void expect_none ()
  {
    std::lock_guard<std::mutex> guard (mutex_);
    EXPECT_EQ (count_, 0u) << "invariant violations; the first ones:";
    for (const auto &line : first_)
      ADD_FAILURE () << line;
  }

 private:
  std::mutex mutex_;
  size_t count_ = 0;
  std::vector<std::string> first_;
};

// The segment reads back as the one with its number: after the refresh that
// dropped it from the list it must still be whole.
void check_segment (Violations &v, const TavM3U8MediaFile *file, const char *where)
{
  const std::string at = std::string (where) + ": segment " + std::to_string (file->sequence);
  v.check (g_atomic_int_get (&file->ref_count) > 0, at + " has no reference left");
  v.check (file->uri != nullptr && file->uri == segment_uri (file->sequence), at + " has uri " +
      HLS_STR (file->uri));
  v.check (file->title != nullptr && file->title == segment_title (file->sequence),
      at + " has title " + HLS_STR (file->title));
  v.check (file->duration == kSegment, at + " has the wrong duration");
}

// What the writer has published: the lowest base that any list the readers can
// see may have (set after an update returns) and the highest number any list
// may hold (set before the update starts).
struct Published {
  std::atomic<gint64> lowest_base { 0 };
  std::atomic<gint64> highest_number { 0 };
  // Refreshes without any segment, counted once they are done: an advance
  // that runs into such a list is lost and the reader sees its segment again.
  std::atomic<int> empty_refreshes { 0 };
  std::atomic<bool> done { false };
};

class Writer {
 public:
  Writer (TavM3U8 *m3u8, Published &pub, Violations &v) : m3u8_ (m3u8), pub_ (pub), v_ (v) {}

  // The first window, before any reader starts.
  void start ()
  {
    publish (window_text (base_, true), true);
    pub_.lowest_base = base_;
  }

  void run (int count)
  {
    // A fixed seed: the same schedule of texts on every run.
    std::mt19937 random (20261220);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
    std::uniform_int_distribution<int> pick (0, 99);
    for (int round = 0; round < count; ++round) {
      const int p = pick (random);
      if (p < 55 && p % 5 == 0 && have_list_) {
        // The same slide as a delta update, whose skipped segments are the
        // records the readers may hold.
        base_ += 1;
        publish (delta_text (base_, kWindow - 2), true);
      } else if (p < 55) {
        slide (1, true);
      } else if (p < 62) {
        // A few segments on: a reader at the old end finds its successor.
        slide (2 + p % 3, true);
      } else if (p < 72) {
        // Numbered by matching the URIs of the window before.
        slide (1, !have_list_);
      } else if (p < 80) {
        // The same text again: accepted, nothing changes.
        v_.check (tav_m3u8_update (m3u8_, g_strdup (last_text_.c_str ())),
            "the same text again was refused");
      } else if (p < 85) {
        // Past a whole window: every reader loses its place.
        slide (kWindow + 1, true);
      } else if (p < 92) {
        const char *refused = (p % 2) ? "#INVALID"
            : "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://variants.example.com/v.m3u8\n";
        v_.check (!tav_m3u8_update (m3u8_, g_strdup (refused)), "a bad header was accepted");
      } else {
        // No segment at all: refused, and the list is empty until the next text.
        const std::string empty = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" +
            std::to_string (base_ + kWindow) + "\n";
        // Twice in a row it is the same text as before, and that is accepted.
        const bool again = empty == last_text_;
        v_.check (tav_m3u8_update (m3u8_, g_strdup (empty.c_str ())) == again,
            again ? "the same text again was refused" : "a text without segments was accepted");
        last_text_ = empty;
        have_list_ = false;
        pub_.empty_refreshes.fetch_add (1);
      }
      std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
  }

 private:
  void slide (gint64 by, bool with_media_sequence)
  {
    base_ += by;
    publish (window_text (base_, with_media_sequence), true);
  }

  void publish (const std::string &text, bool expected)
  {
    pub_.highest_number = base_ + kWindow - 1;
    const gboolean accepted = tav_m3u8_update (m3u8_, g_strdup (text.c_str ()));
    v_.check (accepted == expected, "window " + std::to_string (base_) + " was " +
        (accepted ? "accepted" : "refused"));
    pub_.lowest_base = base_;
    last_text_ = text;
    have_list_ = true;
  }

  TavM3U8 *m3u8_;
  Published &pub_;
  Violations &v_;
  gint64 base_ = 1000;
  std::string last_text_;
  bool have_list_ = false;
};

// The timing questions of a live window, asked from any thread.
class TimingProbe {
 public:
  TimingProbe (TavM3U8 *m3u8, Violations &v) : m3u8_ (m3u8), v_ (v) {}

  void probe ()
  {
    v_.check (tav_m3u8_is_live (m3u8_), "a live playlist reported on demand");
    v_.check (tav_m3u8_get_duration (m3u8_) == TAV_CLOCK_TIME_NONE,
        "a live playlist reported a duration");
    v_.check (tav_m3u8_get_target_duration (m3u8_) == kSegment, "wrong target duration");
    gint64 start = 0, stop = 0;
    // False only while the list is empty.
    if (tav_m3u8_get_seek_range (m3u8_, &start, &stop)) {
      v_.check (stop - start == static_cast<gint64> ((kWindow - kLiveEdge) * kSegment),
          "seek range of " + std::to_string (stop - start) + " ns");
      v_.check (start >= last_start_, "seek range moved backwards");
      v_.check (start % static_cast<gint64> (kSegment) == 0, "seek range off the grid");
      last_start_ = start;
    }
  }

 private:
  TavM3U8 *m3u8_;
  Violations &v_;
  gint64 last_start_ = 0;
};

// Lets every log line through to /dev/null for a scope.  The log layer writes
// to the stdio stream stderr, which glibc lets a program point elsewhere;
// sanitizer reports and test failures keep their own way out.
class QuietFullLogging {
 public:
  QuietFullLogging () : saved_level_ (_tav_debug_min), saved_stderr_ (stderr)
  {
    if (hls_debug == nullptr)
      hls_debug = _tav_debug_category_new ("hls_concurrency", 0, "concurrency test");
    devnull_ = fopen ("/dev/null", "w");
    if (devnull_ != nullptr)
      stderr = devnull_;
    _tav_debug_min = TAV_LEVEL_TRACE;
  }
  ~QuietFullLogging ()
  {
    _tav_debug_min = saved_level_;
    stderr = saved_stderr_;
    if (devnull_ != nullptr)
      fclose (devnull_);
  }
  QuietFullLogging (const QuietFullLogging &) = delete;
  QuietFullLogging &operator= (const QuietFullLogging &) = delete;

 private:
  guint saved_level_;
  FILE *saved_stderr_;
  FILE *devnull_ = nullptr;
};

class ConcurrencyTest : public testing::Test {
 protected:
  void SetUp () override
  {
    m3u8_ = tav_m3u8_new ();
    tav_m3u8_set_uri (m3u8_, "http://media.example.com/live/index.m3u8", nullptr, "live");
  }
  void TearDown () override { tav_m3u8_unref (m3u8_); }

  TavM3U8 *m3u8_ = nullptr;
  Published pub_;
  Violations v_;
};

// One forward reader alone on the cursor: the strict invariants.
TEST_F (ConcurrencyTest, ForwardReaderFollowsSlidingWindow)
{
  Writer writer (m3u8_, pub_, v_);
  writer.start ();
  size_t handed_out = 0;

  {
    QuietFullLogging logging;

    std::thread reader ([&] {
      TimingProbe timing (m3u8_, v_);
      std::mt19937 random (7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible
      std::uniform_int_distribution<int> pause (0, 31);
      std::deque<TavM3U8MediaFile *> kept;
      gint64 last = -1;
      TavClockTime last_ts = 0;
      int empties_at_last = 0;
      bool finishing = false;
      for (;;) {
        const gint64 lowest = pub_.lowest_base.load ();
        const int empties_before = pub_.empty_refreshes.load ();
        TavClockTime ts = TAV_CLOCK_TIME_NONE;
        TavDateTime *pdt = nullptr;
        gboolean jumped = FALSE;
        TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8_, TRUE, &ts, &pdt, &jumped);
        const gint64 highest = pub_.highest_number.load ();
        timing.probe ();
        (void) tav_m3u8_has_next_fragment (m3u8_, TRUE);

        if (file == nullptr) {
          // Past the live edge, or the list is empty: wait for the next window.
          if (finishing)
            break;
          finishing = pub_.done.load ();
          std::this_thread::yield ();
          continue;
        }
        ++handed_out;
        const gint64 seq = file->sequence;
        const std::string at = "segment " + std::to_string (seq) + " after " +
            std::to_string (last);
        check_segment (v_, file, "reader");
        v_.check (pdt == nullptr, at + ": unexpected date-time");
        v_.check (seq >= lowest && seq <= highest, at + ": outside the published windows [" +
            std::to_string (lowest) + ", " + std::to_string (highest) + "]");
        if (last >= 0) {
          v_.check (seq >= last, at + ": went backwards");
          if (seq == last)
            v_.check (empties_before != empties_at_last,
                at + ": handed out twice without an empty refresh in between");
          if (seq > last && !jumped)
            v_.check (seq == last + 1, at + ": skipped segments without reporting a jump");
          v_.check (ts >= last_ts, at + ": stream time went backwards");
          if (seq == last + 1 && !jumped && empties_before == empties_at_last)
            v_.check (ts == last_ts + kSegment, at + ": stream time not one segment on");
        }
        last = seq;
        last_ts = ts;
        empties_at_last = empties_before;

        // Hold a few segments across later refreshes before dropping them.
        kept.push_back (file);
        if (kept.size () > 16) {
          check_segment (v_, kept.front (), "reader, held");
          tav_m3u8_media_file_unref (kept.front ());
          kept.pop_front ();
        }
        // Now and then the reader falls behind by a few refreshes, so that it
        // finds its segment gone, or even its successor.
        if (const int p = pause (random); p < 3)
          std::this_thread::sleep_for (std::chrono::microseconds (100 * (p + 1) * (p + 1)));
        tav_m3u8_advance_fragment (m3u8_, TRUE);
      }
      for (TavM3U8MediaFile *held : kept) {
        check_segment (v_, held, "reader, held at the end");
        tav_m3u8_media_file_unref (held);
      }
    });

    writer.run (rounds ());
    pub_.done = true;
    reader.join ();
  }

  v_.expect_none ();
  EXPECT_GT (handed_out, 0u);
}

// Two navigators share the cursor, a third thread takes and drops references
// on the segments they were handed, and the writer refreshes underneath.
TEST_F (ConcurrencyTest, NavigatorsAndReferenceHoldersShareThePlaylist)
{
  Writer writer (m3u8_, pub_, v_);
  writer.start ();

  std::mutex queue_mutex;
  std::deque<TavM3U8MediaFile *> queue;
  std::atomic<int> navigators_left { 2 };

  {
    QuietFullLogging logging;

    auto navigator = [&] (unsigned seed) {
      TimingProbe timing (m3u8_, v_);
      std::mt19937 random (seed);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible
      std::uniform_int_distribution<int> pick (0, 7);
      for (;;) {
        // Once the writer is done, a navigator stops at the first miss.
        const bool done = pub_.done.load ();
        // Mostly forward; now and then a step back, which the containment
        // invariant allows as well.
        const gboolean forward = pick (random) != 0;
        const gint64 lowest = pub_.lowest_base.load ();
        TavClockTime ts = TAV_CLOCK_TIME_NONE;
        gboolean jumped = FALSE;
        TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8_, forward, &ts, nullptr, &jumped);
        const gint64 highest = pub_.highest_number.load ();
        (void) tav_m3u8_has_next_fragment (m3u8_, forward);
        (void) tav_m3u8_has_next_fragment (m3u8_, !forward);
        timing.probe ();
        if (file != nullptr) {
          check_segment (v_, file, "navigator");
          v_.check (file->sequence >= lowest && file->sequence <= highest,
              "navigator: segment " + std::to_string (file->sequence) +
              " outside the published windows");
          std::lock_guard<std::mutex> guard (queue_mutex);
          queue.push_back (file);
        } else if (done) {
          break;
        }
        tav_m3u8_advance_fragment (m3u8_, forward);
        std::this_thread::yield ();
      }
      navigators_left.fetch_sub (1);
    };

    std::thread holder ([&] {
      std::deque<TavM3U8MediaFile *> stash;
      for (;;) {
        TavM3U8MediaFile *file = nullptr;
        {
          std::lock_guard<std::mutex> guard (queue_mutex);
          if (!queue.empty ()) {
            file = queue.front ();
            queue.pop_front ();
          }
        }
        if (file == nullptr) {
          if (navigators_left.load () == 0) {
            std::lock_guard<std::mutex> guard (queue_mutex);
            if (queue.empty ())
              break;
          }
          std::this_thread::yield ();
          continue;
        }
        // Extra references come and go while the writer drops the list's own.
        for (int i = 0; i < 3; ++i)
          tav_m3u8_media_file_ref (file);
        check_segment (v_, file, "holder");
        for (int i = 0; i < 3; ++i)
          tav_m3u8_media_file_unref (file);
        stash.push_back (file);
        if (stash.size () > 64) {
          check_segment (v_, stash.front (), "holder, held");
          tav_m3u8_media_file_unref (stash.front ());
          stash.pop_front ();
        }
      }
      for (TavM3U8MediaFile *held : stash) {
        check_segment (v_, held, "holder, held at the end");
        tav_m3u8_media_file_unref (held);
      }
    });

    std::thread first (navigator, 1u);
    std::thread second (navigator, 2u);
    writer.run (rounds ());
    pub_.done = true;
    first.join ();
    second.join ();
    holder.join ();
  }

  v_.expect_none ();
}

// ---- The part reader beside the segment readers ---------------------------------

constexpr int kPartsPerSegment = 4;
constexpr TavClockTime kPart = kSegment / kPartsPerSegment;

std::string part_uri (gint64 seq, int index)
{
  return "http://media.example.com/live/part-" + std::to_string (seq) + "." + std::to_string (index) + ".mp4";
}

// A low-latency window: the segments from base up to the one being made
// (open), the last two listing their parts, and the open one's parts.
std::string low_latency_text (gint64 base, gint64 open, int open_parts)
{
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n"
      "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=1.5\n"
      "#EXT-X-PART-INF:PART-TARGET=0.5\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string (base) + "\n";
  auto parts_of = [&text] (gint64 seq, int count) {
    for (int i = 0; i < count; ++i)
      text += "#EXT-X-PART:DURATION=0.5," + std::string (i % 2 == 0 ? "INDEPENDENT=YES," : "") + "URI=\"" +
          part_uri (seq, i) + "\"\n";
  };
  for (gint64 seq = base; seq < open; ++seq) {
    if (seq >= open - 2)
      parts_of (seq, kPartsPerSegment);
    text += "#EXTINF:2," + segment_title (seq) + "\n" + segment_uri (seq) + "\n";
  }
  parts_of (open, open_parts);
  text += "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"" + part_uri (open, open_parts) + "\"\n";
  return text;
}

TEST_F (ConcurrencyTest, PartReaderBesideSegmentReaders)
{
  gint64 open = 1000 + kWindow;
  int open_parts = 1;
  auto publish = [&] {
    std::string text = low_latency_text (open - kWindow, open, open_parts);
    v_.check (tav_m3u8_update (m3u8_, g_strdup (text.c_str ())), "a low-latency window was refused");
    return text;
  };
  auto add_part = [&] {
    if (++open_parts == kPartsPerSegment) {
      ++open;
      open_parts = 0;
    }
  };
  std::string last_text = publish ();

  {
    QuietFullLogging logging;

    std::thread part_reader ([&] {
      gint64 last_msn = -1;
      guint last_index = 0;
      TavClockTime last_timestamp = 0;
      while (!pub_.done.load ()) {
        gint64 msn = -1;
        guint index = 0;
        TavClockTime timestamp = 0;
        gboolean discontinuous = FALSE;
        TavM3U8Part *part = tav_m3u8_get_next_part (m3u8_, &msn, &index, &timestamp, &discontinuous);
        if (part == nullptr) {
          std::this_thread::yield ();
          continue;
        }
        const std::string at = "part " + std::to_string (msn) + "." + std::to_string (index);
        v_.check (part->uri != nullptr && part->uri == part_uri (msn, static_cast<int> (index)),
            at + " has uri " + HLS_STR (part->uri));
        v_.check (part->duration == kPart, at + " has the wrong duration");
        if (last_msn >= 0) {
          const bool next = (msn == last_msn && index == last_index + 1) ||
              (msn == last_msn + 1 && index == 0 && last_index == kPartsPerSegment - 1);
          const bool forward = msn > last_msn || (msn == last_msn && index > last_index);
          if (discontinuous) {
            v_.check (forward, at + ": a resync moved back");
          } else {
            v_.check (next, at + " after part " + std::to_string (last_msn) + "." +
                std::to_string (last_index));
            v_.check (timestamp == last_timestamp + kPart, at + " at the wrong stream time");
          }
        }
        last_msn = msn;
        last_index = index;
        last_timestamp = timestamp;
        tav_m3u8_advance_part (m3u8_);
        tav_m3u8_part_unref (part);
      }
    });

    std::thread segment_reader ([&] {
      while (!pub_.done.load ()) {
        TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8_, TRUE, nullptr, nullptr, nullptr);
        if (file != nullptr) {
          check_segment (v_, file, "segment reader");
          tav_m3u8_media_file_unref (file);
        }
        tav_m3u8_advance_fragment (m3u8_, TRUE);
        std::this_thread::yield ();
      }
    });

    std::thread live_queries ([&] {
      while (!pub_.done.load ()) {
        gchar *uri = tav_m3u8_get_reload_uri (m3u8_, TRUE);
        v_.check (uri != nullptr && g_str_has_prefix (uri, "http://media.example.com/live/index.m3u8?_HLS_msn="),
            std::string ("reload uri ") + HLS_STR (uri));
        g_free (uri);
        const TavClockTime delay = tav_m3u8_get_reload_delay (m3u8_);
        v_.check (delay == 0 || delay == kPart, "reload delay " + std::to_string (delay));
        v_.check (tav_m3u8_get_live_start_position (m3u8_, TRUE) != TAV_CLOCK_TIME_NONE,
            "no start position");
        // Handed out with a reference of its own, whole whatever the
        // writer's thread does meanwhile.
        TavM3U8PreloadHint *hint = tav_m3u8_get_preload_hint (m3u8_, TAV_M3U8_PRELOAD_HINT_PART);
        v_.check (hint != nullptr && g_str_has_prefix (hint->uri, "http://media.example.com/live/part-"),
            "no preload hint");
        tav_m3u8_preload_hint_unref (hint);
        std::this_thread::yield ();
      }
    });

    std::mt19937 random (20261221);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible
    std::uniform_int_distribution<int> pick (0, 99);
    const int count = rounds ();
    for (int round = 0; round < count; ++round) {
      const int p = pick (random);
      if (p < 10) {
        // The same text again.
        v_.check (tav_m3u8_update (m3u8_, g_strdup (last_text.c_str ())), "the same text again was refused");
        continue;
      }
      if (p < 14) {
        // Far on: every reader loses its place.
        open += kWindow + 1;
        open_parts = 1;
      } else {
        for (int i = p < 25 ? 3 : 1; i > 0; --i)
          add_part ();
      }
      last_text = publish ();
      std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
    pub_.done = true;
    part_reader.join ();
    segment_reader.join ();
    live_queries.join ();
  }

  v_.expect_none ();
}

// ---- Hints and reports held across refreshes ----------------------------------------

// A reader takes the preload hint and a rendition report, holds them until
// the writer has published at least one more text (whose own records
// replace them in the playlist, dropping its references), then reads them.
// Records borrowed from the playlist would be freed by then.
TEST_F (ConcurrencyTest, HintAndReportHeldAcrossRefreshes)
{
  // As resolved: the dot segments are kept.
  constexpr const char *kReportUri = "http://media.example.com/live/../other/index.m3u8";
  gint64 open = 1000 + kWindow;
  int open_parts = 1;
  std::atomic<int> published { 0 };
  auto publish = [&] {
    const std::string text = low_latency_text (open - kWindow, open, open_parts) +
        "#EXT-X-RENDITION-REPORT:URI=\"../other/index.m3u8\",LAST-MSN=" + std::to_string (open) +
        ",LAST-PART=" + std::to_string (open_parts) + "\n";
    v_.check (tav_m3u8_update (m3u8_, g_strdup (text.c_str ())), "a low-latency window was refused");
    published.fetch_add (1);
  };
  publish ();
  const gint64 first_open = open;

  auto reader = [&] {
    while (!pub_.done.load ()) {
      TavM3U8PreloadHint *hint = tav_m3u8_get_preload_hint (m3u8_, TAV_M3U8_PRELOAD_HINT_PART);
      TavM3U8RenditionReport *report = tav_m3u8_get_rendition_report (m3u8_, "../other/index.m3u8");
      const int seen = published.load ();
      if (!v_.check (hint != nullptr && report != nullptr, "no preload hint or no rendition report"))
        break;
      while (published.load () == seen && !pub_.done.load ())
        std::this_thread::yield ();
      v_.check (g_atomic_int_get (&hint->ref_count) > 0 && hint->type == TAV_M3U8_PRELOAD_HINT_PART &&
          g_str_has_prefix (hint->uri, "http://media.example.com/live/part-"),
          std::string ("held hint has uri ") + HLS_STR (hint->uri));
      v_.check (g_atomic_int_get (&report->ref_count) > 0 && g_strcmp0 (report->uri, kReportUri) == 0 &&
          report->last_msn >= first_open && report->last_part >= 0 && report->last_part < kPartsPerSegment,
          std::string ("held report has uri ") + HLS_STR (report->uri));
      tav_m3u8_preload_hint_unref (hint);
      tav_m3u8_rendition_report_unref (report);
    }
  };
  std::thread first (reader);
  std::thread second (reader);
  const int count = rounds ();
  for (int round = 0; round < count; ++round) {
    if (++open_parts == kPartsPerSegment) {
      ++open;
      open_parts = 0;
    }
    publish ();
    std::this_thread::sleep_for (std::chrono::microseconds (20));
  }
  pub_.done = true;
  first.join ();
  second.join ();
  v_.expect_none ();
}

}  // namespace
