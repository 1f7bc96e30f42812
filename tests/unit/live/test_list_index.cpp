// SPDX-License-Identifier: LGPL-2.1-or-later
// The live queries read the end of the lists from what they keep of them
// between calls.  Whatever happens to the lists in between (a refresh that
// replaces them, one that is refused and puts the old list back, a delta
// update that keeps the first nodes and replaces the rest, a caller who
// appends to them), the answers must be those that walking the lists as
// they stand gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "newer-tags-support.h"
#include "model/list-index.h"

using namespace tavhls::test;

namespace {

constexpr const char *kUri = "http://h.example/live.m3u8";

// A low-latency window of 4 s segments first..first+complete-1, the last
// two with their four 1 s parts, then the trailing parts of the next one;
// without blocking reloads, the client polls.
std::string window (int first, int complete, int trailing, int skipped = 0, bool blocking = true)
{
  std::string t = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-PART-INF:PART-TARGET=1.0\n"
      "#EXT-X-SERVER-CONTROL:" + std::string (blocking ? "CAN-BLOCK-RELOAD=YES," : "") +
      "PART-HOLD-BACK=3.0,CAN-SKIP-UNTIL=24\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string (first) + "\n";
  if (skipped > 0)
    t += "#EXT-X-SKIP:SKIPPED-SEGMENTS=" + std::to_string (skipped) + "\n";
  auto parts = [&t] (int msn, int count) {
    for (int i = 0; i < count; ++i)
      t += "#EXT-X-PART:DURATION=1.0," + std::string (i % 2 == 0 ? "INDEPENDENT=YES," : "") + "URI=\"s" +
          std::to_string (msn) + "." + std::to_string (i) + ".mp4\"\n";
  };
  for (int m = first + skipped; m < first + complete; ++m) {
    if (m >= first + complete - 2)
      parts (m, 4);
    t += "#EXTINF:4,\ns" + std::to_string (m) + ".mp4\n";
  }
  parts (first + complete, trailing);
  return t;
}

// What walking the lists as they stand gives.
struct Walked {
  std::string reload_uri;
  TavClockTime low_latency_start;
  TavClockTime regular_start;
};

Walked walk_lists (TavM3U8 *m3u8)
{
  g_mutex_lock (&m3u8->lock);
  gint64 next = m3u8->partial_sequence;
  TavClockTime end = m3u8->first_file_start;
  for (GList *l = m3u8->files; l != nullptr; l = l->next) {
    const auto *file = static_cast<const TavM3U8MediaFile *> (l->data);
    next = file->sequence + 1;
    end += file->duration;
  }
  TavClockTime edge = end;
  for (GList *l = m3u8->partial_parts; l != nullptr; l = l->next)
    edge += static_cast<const TavM3U8Part *> (l->data)->duration;
  const TavClockTime first = m3u8->first_file_start;
  Walked w;
  w.reload_uri = std::string (kUri) + "?_HLS_msn=" + std::to_string (next) +
      "&_HLS_part=" + std::to_string (g_list_length (m3u8->partial_parts));
  w.low_latency_start = edge - first > m3u8->part_hold_back ? edge - m3u8->part_hold_back : first;
  const TavClockTime hold = 3 * m3u8->target_duration;
  w.regular_start = end - first > hold ? end - hold : first;
  g_mutex_unlock (&m3u8->lock);
  return w;
}

// One thing that happens to the playlist between queries.
struct Step {
  enum Kind {
    kUpdate,          // a text, accepted
    kRefused,         // a text refused after its list was read: the old list is put back
    kAppendSegment,   // a segment appended to files by hand
    kAppendPart,      // a part appended to partial_parts by hand
    kReadParts,       // the part reader hands out and moves past this many parts
  } kind;
  std::string text;
  int count = 0;
};

struct IndexCase {
  const char *name;
  std::vector<Step> steps;
};

void PrintTo (const IndexCase &c, std::ostream *os) { *os << c.name; }

class ListIndexFollows : public testing::TestWithParam<IndexCase> {};

void append_segment (TavM3U8 *m3u8)
{
  g_mutex_lock (&m3u8->lock);
  const auto *last = static_cast<const TavM3U8MediaFile *> (g_list_last (m3u8->files)->data);
  const gint64 msn = last->sequence + 1;
  TavM3U8MediaFile *file = tav_m3u8_media_file_new (g_strdup_printf ("http://h.example/s%" G_GINT64_FORMAT
      ".mp4", msn), nullptr, 2 * TAV_SECOND, static_cast<guint> (msn), FALSE);
  m3u8->files = g_list_append (m3u8->files, file);
  // The segment comes before the trailing parts, which now belong to the
  // one after it.
  m3u8->partial_sequence = msn + 1;
  g_mutex_unlock (&m3u8->lock);
}

void append_part (TavM3U8 *m3u8)
{
  g_mutex_lock (&m3u8->lock);
  TavM3U8Part *part = tav_m3u8_part_new ();
  part->uri = g_strdup ("http://h.example/extra.mp4");
  part->duration = TAV_SECOND;
  m3u8->partial_parts = g_list_append (m3u8->partial_parts, part);
  g_mutex_unlock (&m3u8->lock);
}

TEST_P (ListIndexFollows, AnswersAsTheListsStand)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, kUri, nullptr, "live");
  int step_number = 0;
  for (const Step &step : GetParam ().steps) {
    SCOPED_TRACE ("step " + std::to_string (step_number++));
    switch (step.kind) {
      case Step::kUpdate:
      case Step::kRefused: {
        LogCapture quiet (TAV_LEVEL_NONE);
        ASSERT_EQ (tav_m3u8_update (m3u8, g_strdup (step.text.c_str ())), step.kind == Step::kUpdate);
        break;
      }
      case Step::kAppendSegment:
        append_segment (m3u8);
        break;
      case Step::kAppendPart:
        append_part (m3u8);
        break;
      case Step::kReadParts:
        for (int i = 0; i < step.count; ++i) {
          gint64 msn = -1;
          guint index = 0;
          TavM3U8Part *part = tav_m3u8_get_next_part (m3u8, &msn, &index, nullptr, nullptr);
          ASSERT_NE (part, nullptr) << "part " << i;
          EXPECT_TRUE (g_str_has_suffix (part->uri, ("s" + std::to_string (msn) + "." +
              std::to_string (index) + ".mp4").c_str ())) << part->uri;
          tav_m3u8_part_unref (part);
          tav_m3u8_advance_part (m3u8);
        }
        break;
    }
    // Asked twice: the second answer comes from what the first one kept.
    for (int ask = 0; ask < 2; ++ask) {
      const Walked expected = walk_lists (m3u8);
      gchar *uri = tav_m3u8_get_reload_uri (m3u8, FALSE);
      EXPECT_STREQ (uri, expected.reload_uri.c_str ());
      g_free (uri);
      EXPECT_EQ (tav_m3u8_get_live_start_position (m3u8, TRUE), expected.low_latency_start);
      EXPECT_EQ (tav_m3u8_get_live_start_position (m3u8, FALSE), expected.regular_start);
    }
  }
  tav_m3u8_unref (m3u8);
}

// A delta update whose skipped segments the list before does not hold:
// refused once read, and the list before is put back.
const std::string kRefusedAfterItsList = window (200, 10, 1, 8);

INSTANTIATE_TEST_SUITE_P (Cases, ListIndexFollows, testing::Values (
    IndexCase { "refresh_replaces_the_list", {
        { Step::kUpdate, window (100, 6, 1), 0 },
        { Step::kUpdate, window (101, 6, 2), 0 },
        { Step::kUpdate, window (103, 6, 0), 0 } } },
    IndexCase { "same_window_longer", {
        { Step::kUpdate, window (100, 4, 1), 0 },
        { Step::kUpdate, window (100, 5, 3), 0 } } },
    IndexCase { "refused_refresh_puts_the_list_back", {
        { Step::kUpdate, window (100, 6, 2), 0 },
        { Step::kRefused, kRefusedAfterItsList, 0 },
        { Step::kUpdate, window (101, 6, 1), 0 },
        { Step::kRefused, kRefusedAfterItsList, 0 } } },
    IndexCase { "delta_update_keeps_the_first_nodes", {
        { Step::kUpdate, window (100, 8, 1), 0 },
        { Step::kUpdate, window (100, 9, 2, 6), 0 },
        { Step::kUpdate, window (100, 10, 0, 7), 0 } } },
    // Without trailing parts the list of parts stays empty: only the
    // segments tell that the list changed behind its first node.
    IndexCase { "delta_update_keeps_the_first_node_no_parts_after", {
        { Step::kUpdate, window (100, 8, 0), 0 },
        { Step::kUpdate, window (100, 9, 0, 6), 0 },
        { Step::kUpdate, window (100, 10, 0, 7), 0 } } },
    IndexCase { "segment_appended_behind_the_same_head", {
        { Step::kUpdate, window (100, 6, 2), 0 },
        { Step::kAppendSegment, "", 0 },
        { Step::kAppendSegment, "", 0 },
        { Step::kUpdate, window (100, 6, 2), 0 } } },
    IndexCase { "part_appended_behind_the_same_head", {
        { Step::kUpdate, window (100, 6, 1), 0 },
        { Step::kAppendPart, "", 0 },
        { Step::kAppendPart, "", 0 } } },
    IndexCase { "part_reader_walks_across_refreshes", {
        { Step::kUpdate, window (100, 6, 3), 0 },
        { Step::kReadParts, "", 2 },
        { Step::kUpdate, window (101, 6, 2), 0 },
        { Step::kReadParts, "", 3 },
        { Step::kUpdate, window (101, 7, 0, 4), 0 },
        { Step::kReadParts, "", 1 } } }),
    [] (const testing::TestParamInfo<IndexCase> &info) { return std::string (info.param.name); });

/* ---- The work of a query against the length of the window ---------------------------- */

// What a query reads lies at the end of the lists: after an update the
// index counts each node once, however often the queries are asked (they
// walked the whole list on every call).  Their time on long windows is the
// benchmark's to show.
using Query = void (*) (TavM3U8 *m3u8);

struct WorkCase {
  const char *name;
  Query query;
  bool blocking = true;   // without, the reload delay is the last segment's duration
};

void PrintTo (const WorkCase &c, std::ostream *os) { *os << c.name; }

class QueryWork : public testing::TestWithParam<WorkCase> {};

TEST_P (QueryWork, EachNodeCountedOncePerUpdate)
{
  constexpr int kSegments = 2000, kCalls = 500;
  TavM3U8 *m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, kUri, nullptr, "live");
  ASSERT_TRUE (tav_m3u8_update (m3u8, g_strdup (window (100, kSegments, 2, 0, GetParam ().blocking).c_str ())));
  for (int i = 0; i < kCalls; ++i)
    GetParam ().query (m3u8);
  g_mutex_lock (&m3u8->lock);
  const auto *index = static_cast<const tavhls::ListIndex *> (m3u8->live_index);
  ASSERT_NE (index, nullptr);
  EXPECT_LE (index->nodes_counted, static_cast<guint64> (g_list_length (m3u8->files) +
      g_list_length (m3u8->partial_parts)));
  g_mutex_unlock (&m3u8->lock);
  tav_m3u8_unref (m3u8);
}

INSTANTIATE_TEST_SUITE_P (Cases, QueryWork, testing::Values (
    WorkCase { "reload_uri", [] (TavM3U8 *m3u8) { g_free (tav_m3u8_get_reload_uri (m3u8, TRUE)); }, true },
    WorkCase { "reload_delay_polling", [] (TavM3U8 *m3u8) { (void) tav_m3u8_get_reload_delay (m3u8); }, false },
    WorkCase { "live_start_position", [] (TavM3U8 *m3u8) {
        (void) tav_m3u8_get_live_start_position (m3u8, TRUE); }, true },
    // The reader goes back to the live edge once it has read the last part.
    WorkCase { "part_reader_get_and_advance", [] (TavM3U8 *m3u8) {
        TavM3U8Part *part = tav_m3u8_get_next_part (m3u8, nullptr, nullptr, nullptr, nullptr);
        if (part == nullptr) {
          g_mutex_lock (&m3u8->lock);
          m3u8->part_sequence = -1;
          g_mutex_unlock (&m3u8->lock);
          part = tav_m3u8_get_next_part (m3u8, nullptr, nullptr, nullptr, nullptr);
        }
        tav_m3u8_part_unref (part);
        tav_m3u8_advance_part (m3u8);
      }, true }),
    [] (const testing::TestParamInfo<WorkCase> &info) { return std::string (info.param.name); });

}  // namespace
