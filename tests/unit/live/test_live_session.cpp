// SPDX-License-Identifier: LGPL-2.1-or-later
// A whole low-latency live session: a generator plays the server (a window
// of four segments of four 0.5 s parts, blocking reloads and delta updates
// allowed, a part added per step, sometimes none, sometimes three), and a
// client loop drives the library alone: the reload URI, the refresh, the
// reload delay and the part reader.  Over 10 000 steps every part must be
// handed out once and in order, no text refused except the ones the
// generator made unusable, and the reader kept near the live edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "newer-tags-support.h"

using namespace tavhls::test;

namespace {

constexpr int kSteps = 10000;
constexpr int kPartsPerSegment = 4;
constexpr int kWindow = 4;               // complete segments listed
constexpr int kSegmentsWithParts = 2;    // complete segments still listing their parts
constexpr int kSkipped = 2;              // segments a delta leaves out
constexpr TavClockTime kPartTarget = TAV_SECOND / 2;
constexpr TavClockTime kPartHoldBack = 3 * kPartTarget;
constexpr const char *kUri = "http://live.example/v1/prog.m3u8?token=abc";

// The server: parts made one by one; a segment is closed with its fourth.
class Server {
 public:
  explicit Server (gint64 first) : first_ (first), open_ (first) {}

  void add_part ()
  {
    if (++open_parts_ == kPartsPerSegment) {
      ++open_;
      open_parts_ = 0;
    }
  }
  gint64 open_segment () const { return open_; }
  int open_parts () const { return open_parts_; }

  // The playlist now.  delta: leave out the first segments; unusable: a
  // delta that starts two segments before the window: a step closes one
  // segment at the most, so no copy a client holds can complete it.
  std::string text (bool delta, bool unusable) const
  {
    const gint64 first = std::max (first_, open_ - kWindow);
    gint64 sequence = first;
    int skipped = 0;
    if (delta) {
      skipped = kSkipped;
      if (unusable) {
        sequence = first - 2;
        skipped = kSkipped + 2;
      }
    }
    std::string t = "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:2\n"
        "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,CAN-SKIP-UNTIL=4.0,PART-HOLD-BACK=1.5\n"
        "#EXT-X-PART-INF:PART-TARGET=0.5\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string (sequence) + "\n";
    if (skipped > 0)
      t += "#EXT-X-SKIP:SKIPPED-SEGMENTS=" + std::to_string (skipped) + "\n";
    for (gint64 m = sequence + skipped; m < open_; ++m) {
      if (m >= open_ - kSegmentsWithParts)
        for (int i = 0; i < kPartsPerSegment; ++i)
          t += part_line (m, i);
      t += "#EXTINF:2.0,\nseg" + std::to_string (m) + ".mp4\n";
    }
    for (int i = 0; i < open_parts_; ++i)
      t += part_line (open_, i);
    t += "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"" + part_name (open_, open_parts_) + "\"\n";
    return t;
  }

  static std::string part_name (gint64 msn, int i)
  {
    return "seg" + std::to_string (msn) + "." + std::to_string (i) + ".m4s";
  }

 private:
  static std::string part_line (gint64 msn, int i)
  {
    return "#EXT-X-PART:DURATION=0.5," + std::string (i % 2 == 0 ? "INDEPENDENT=YES," : "") + "URI=\"" +
        part_name (msn, i) + "\"\n";
  }

  gint64 first_;
  gint64 open_;                  // the segment being made
  int open_parts_ = 0;           // its parts made so far
};

// The reload URI a client sends now.
std::string reload_uri (TavM3U8 *pl, gboolean delta)
{
  gchar *uri = tav_m3u8_get_reload_uri (pl, delta);
  std::string out = uri != nullptr ? uri : "";
  g_free (uri);
  return out;
}

// The end of the listed media, trailing parts included.
TavClockTime live_edge (TavM3U8 *pl)
{
  TavClockTime end = pl->first_file_start;
  for (GList *l = pl->files; l != nullptr; l = l->next)
    end += static_cast<TavM3U8MediaFile *> (l->data)->duration;
  for (GList *l = pl->partial_parts; l != nullptr; l = l->next)
    end += static_cast<TavM3U8Part *> (l->data)->duration;
  return end;
}

struct SessionCase {
  const char *name;
  bool deltas;
};

void PrintTo (const SessionCase &c, std::ostream *os) { *os << c.name; }

class LiveSession : public testing::TestWithParam<SessionCase> {};

TEST_P (LiveSession, EveryPartOnceInOrderNearTheLiveEdge)
{
  const bool deltas = GetParam ().deltas;

  std::mt19937 random (20261221);
  Server server (5000);
  for (int i = 0; i < 5 * kPartsPerSegment + 1; ++i)
    server.add_part ();

  TavM3U8 *pl = tav_m3u8_new ();
  tav_m3u8_set_uri (pl, kUri, nullptr, "session");
  LogCapture quiet (TAV_LEVEL_NONE);
  std::string previous_text = server.text (false, false);
  ASSERT_TRUE (tav_m3u8_update (pl, g_strdup (previous_text.c_str ())));

  gint64 last_msn = -1;
  guint last_index = 0;
  TavClockTime last_timestamp = 0;
  int handed_out = 0, refusals = 0, unusable_texts = 0, made = 0;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE (step);
    // The request waits for the part after the last one listed.
    const std::string uri = reload_uri (pl, deltas);
    const std::string wanted = "?_HLS_msn=" + std::to_string (server.open_segment ()) +
        "&_HLS_part=" + std::to_string (server.open_parts ()) + (deltas ? "&_HLS_skip=YES" : "") +
        "&token=abc";
    ASSERT_EQ (uri, "http://live.example/v1/prog.m3u8" + wanted);

    const int roll = static_cast<int> (random () % 10);
    const int added = roll == 0 ? 0 : roll == 1 ? 3 : 1;
    for (int i = 0; i < added; ++i)
      server.add_part ();
    made += added;

    const bool unusable = deltas && step % 997 == 996;
    std::string text = server.text (deltas, unusable);
    bool changed = text != previous_text;
    gboolean accepted = tav_m3u8_update (pl, g_strdup (text.c_str ()));
    if (!accepted) {
      ++refusals;
      ASSERT_TRUE (unusable) << "refused:\n" << text;
      // The caller asks for the whole playlist instead.
      ASSERT_EQ (reload_uri (pl, FALSE).find ("_HLS_skip"), std::string::npos);
      text = server.text (false, false);
      changed = true;
      ASSERT_TRUE (tav_m3u8_update (pl, g_strdup (text.c_str ())));
    }
    unusable_texts += unusable;
    previous_text = text;
    ASSERT_EQ (pl->last_update_changed, changed);
    EXPECT_EQ (tav_m3u8_get_reload_delay (pl), changed ? 0 : kPartTarget);
    PreloadHintRef hint (tav_m3u8_get_preload_hint (pl, TAV_M3U8_PRELOAD_HINT_PART));
    ASSERT_NE (hint, nullptr);
    EXPECT_TRUE (g_str_has_suffix (hint->uri,
        Server::part_name (server.open_segment (), server.open_parts ()).c_str ()));

    // Play what is due: every part that starts a hold-back or more before
    // the edge.
    const TavClockTime edge = live_edge (pl);
    for (;;) {
      gint64 msn;
      guint index;
      TavClockTime timestamp;
      gboolean discontinuous;
      TavM3U8Part *part = tav_m3u8_get_next_part (pl, &msn, &index, &timestamp, &discontinuous);
      if (part == nullptr)
        break;
      const bool due = edge - timestamp >= kPartHoldBack;
      if (due) {
        EXPECT_FALSE (discontinuous);
        EXPECT_TRUE (g_str_has_suffix (part->uri, Server::part_name (msn, static_cast<int> (index)).c_str ()));
        if (last_msn >= 0) {
          const bool next_index = msn == last_msn && index == last_index + 1;
          const bool next_segment = msn == last_msn + 1 && index == 0 &&
              last_index == kPartsPerSegment - 1;
          ASSERT_TRUE (next_index || next_segment) << last_msn << "." << last_index << " then " << msn
                                                   << "." << index;
          ASSERT_EQ (timestamp, last_timestamp + kPartTarget);
        }
        last_msn = msn;
        last_index = index;
        last_timestamp = timestamp;
        ++handed_out;
        tav_m3u8_advance_part (pl);
      }
      tav_m3u8_part_unref (part);
      if (!due)
        break;
    }
    // The reader stays within a part target beyond the hold-back.
    ASSERT_LE (edge - pl->part_position, kPartHoldBack + kPartTarget);
  }

  RecordProperty ("parts_handed_out", handed_out);
  RecordProperty ("parts_made", made);
  EXPECT_EQ (refusals, unusable_texts);
  // As many parts handed out as were made, give or take the hold-back's
  // worth the reader started behind the edge with and ends behind it with.
  const int hold_back_parts = static_cast<int> (kPartHoldBack / kPartTarget);
  EXPECT_GE (handed_out, made - hold_back_parts);
  EXPECT_LE (handed_out, made + hold_back_parts + 1);
  tav_m3u8_unref (pl);
}

INSTANTIATE_TEST_SUITE_P (Modes, LiveSession, testing::Values (
    SessionCase { "full_texts", false },
    SessionCase { "delta_updates", true }),
    [] (const testing::TestParamInfo<SessionCase> &info) { return std::string (info.param.name); });

}  // namespace
