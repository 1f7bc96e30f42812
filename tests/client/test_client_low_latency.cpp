// SPDX-License-Identifier: LGPL-2.1-or-later
// A low-latency stream followed by its parts against the test origin
// (servers/ll-origin.py), each case with one of the faults the origin
// injects, judged from the origin's own log: every part from the first
// taken to the last handed out answered once and handed out in order,
// whole; no segment fetched whole; the playlist asked for at most twice a
// part; and what each fault must lead to (retries reported as faults,
// a redirect followed, a missing segment reported lost, a playlist that
// stops changing ending the stream as stalled).  The latency of the parts
// is printed, never asserted.
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tavhls/client.h>

#include "ll-origin.h"

namespace tavhls::test {
namespace {

constexpr gint64 kWait = 40 * G_TIME_SPAN_SECOND;   // a bound, never a measure
constexpr int kPartsPerSegment = 4;                  // the origin's default

struct ChunkUnref {
  void operator() (TavHLSChunk *c) const { tav_hls_chunk_unref (c); }
};
using Chunk = std::unique_ptr<TavHLSChunk, ChunkUnref>;

struct Outcome {
  std::vector<Chunk> chunks;
  GError *error = nullptr;
  std::vector<OriginAnswer> answers;
  ~Outcome () { g_clear_error (&error); }

  std::vector<const TavHLSChunk *> of_kind (TavHLSChunkKind kind) const
  {
    std::vector<const TavHLSChunk *> found;
    for (const Chunk &c : chunks)
      if (c->kind == kind)
        found.push_back (c.get ());
    return found;
  }
  bool has_fault (const std::string &fault) const
  {
    return std::any_of (answers.begin (), answers.end (),
        [&] (const OriginAnswer &a) { return a.fault == fault; });
  }
};

std::string bytes_of_chunk (const TavHLSChunk *chunk)
{
  gsize size = 0;
  const void *data = chunk->data != nullptr ? g_bytes_get_data (chunk->data, &size) : nullptr;
  return data != nullptr ? std::string (static_cast<const char *> (data), size) : std::string ();
}

std::string path_of_part (gint64 msn, int part)
{
  return "/part" + std::to_string (msn) + "." + std::to_string (part) + ".m4s";
}

bool ends_with (const std::string &text, const std::string &end)
{
  return text.size () >= end.size () && text.compare (text.size () - end.size (), end.size (), end) == 0;
}

// What a case asks of the stream beyond the checks every case makes.
using Check = void (*) (const Outcome &);

struct FaultCase {
  const char *name;
  std::vector<std::string> options;  // the origin's command line
  guint stall_limit;                 // target durations; 0: the client's default
  gint64 lost_segment;               // the segment reported lost, or -1
  bool stalls;                       // ends with TAV_HLS_CLIENT_ERROR_STALLED
  Check check;
};

void PrintTo (const FaultCase &c, std::ostream *os)
{
  *os << c.name;
}

void faults_name_the_playlist (const Outcome &run)
{
  EXPECT_TRUE (run.has_fault ("playlist-503"));
  auto faults = run.of_kind (TAV_HLS_CHUNK_FAULT);
  ASSERT_FALSE (faults.empty ());
  for (const TavHLSChunk *c : faults) {
    EXPECT_NE (std::string (c->uri).find ("/live.m3u8"), std::string::npos) << c->uri;
    EXPECT_NE (std::string (c->message).find ("HTTP 503"), std::string::npos) << c->message;
    EXPECT_NE (std::string (c->message).find (c->uri), std::string::npos) << c->message;
  }
}

void faults_name_the_cut_parts (const Outcome &run)
{
  std::vector<std::string> cut;
  for (const OriginAnswer &a : run.answers)
    if (a.fault == "reset")
      cut.push_back (a.path);
  ASSERT_FALSE (cut.empty ());
  auto faults = run.of_kind (TAV_HLS_CHUNK_FAULT);
  for (const std::string &path : cut)
    EXPECT_TRUE (std::any_of (faults.begin (), faults.end (), [&] (const TavHLSChunk *c) {
      return ends_with (c->uri, path) && std::string (c->message).find (c->uri) != std::string::npos;
    })) << "no fault names the cut answer of " << path;
}

void slow_parts_come_whole (const Outcome &run)
{
  EXPECT_TRUE (run.has_fault ("slow"));
  EXPECT_TRUE (run.of_kind (TAV_HLS_CHUNK_FAULT).empty ());
}

void parts_come_from_the_second_address (const Outcome &run)
{
  bool redirected = false;
  for (const OriginAnswer &a : run.answers) {
    if (a.kind == "playlist" && a.status == 302)
      redirected = redirected || a.host == "127.0.0.1";
    if (a.kind == "part") {
      EXPECT_EQ (a.host, "127.0.0.2") << a.path;
    }
  }
  EXPECT_TRUE (redirected);
  for (const TavHLSChunk *c : run.of_kind (TAV_HLS_CHUNK_PART))
    EXPECT_TRUE (g_str_has_prefix (c->uri, "http://127.0.0.2:")) << c->uri;
}

void blocking_answered_early (const Outcome &run)
{
  // The origin's own account: blocking reloads answered before their part
  // existed, which the client must survive by asking again.
  EXPECT_TRUE (run.has_fault ("early"));
}

void nothing_more (const Outcome &) {}

// The parts of the stream (each the fragment it was cut from), fetched from
// a live origin with one fault.
class LowLatencyFaultTest : public testing::TestWithParam<FaultCase> {
 public:
  static void SetUpTestSuite ()
  {
    work_ = g_dir_make_tmp ("tavhls-ll-XXXXXX", nullptr);
    missing_ = origin_missing ();
    if (!missing_.empty ())
      return;
    fragments_ = std::string (work_) + "/fragments";
    failed_ = LowLatencyOrigin::make_fragments (fragments_, 16);
  }

  static void TearDownTestSuite ()
  {
    gchar *quoted = g_shell_quote (work_);
    gchar *command = g_strdup_printf ("rm -rf %s", quoted);
    g_spawn_command_line_sync (command, nullptr, nullptr, nullptr, nullptr);
    g_free (command);
    g_free (quoted);
    g_free (work_);
    work_ = nullptr;
  }

 protected:
  void SetUp () override
  {
    if (!missing_.empty ()) {
      if (g_strcmp0 (g_getenv ("CI"), "true") == 0)
        FAIL () << missing_;
      GTEST_SKIP () << missing_;
    }
    ASSERT_EQ (failed_, "");
  }

  static std::string fragment (gint64 msn, int part)
  {
    gchar *data = nullptr;
    gsize size = 0;
    std::string file = fragments_ + "/p" + std::to_string (msn * kPartsPerSegment + part) + ".m4s";
    if (!g_file_get_contents (file.c_str (), &data, &size, nullptr))
      return std::string ();
    std::string bytes (data, size);
    g_free (data);
    return bytes;
  }

  // Follows the origin's stream to its end (or its error).
  void follow (const FaultCase &c, Outcome &run)
  {
    std::string work = std::string (work_) + "/" + c.name;
    LowLatencyOrigin origin;
    ASSERT_EQ (origin.start (work, fragments_, c.options), "");
    TavHLSClient *client = tav_hls_client_new ();
    // Quick retries: the faults are provoked.
    tav_hls_client_set_retries (client, 2, 100);
    if (c.stall_limit > 0)
      tav_hls_client_set_stall_limit (client, c.stall_limit);
    TavHLSStream *stream = tav_hls_stream_new (client, (origin.base () + "/live.m3u8").c_str (),
        TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_LOW_LATENCY);
    for (std::size_t i = 0; i < 1000; i++) {
      TavHLSChunk *chunk = nullptr;
      if (!tav_hls_stream_next (stream, &chunk, kWait, &run.error))
        break;
      run.chunks.emplace_back (chunk);
    }
    tav_hls_stream_unref (stream);
    tav_hls_client_unref (client);
    origin.stop ();
    run.answers = origin.answers ();
  }

  static inline gchar *work_ = nullptr;
  static inline std::string fragments_;
  static inline std::string missing_;
  static inline std::string failed_;
};

// The latency of each part published while the stream followed the live
// edge: from its publication to the end of its answer, on the origin's clock.
void print_latency (const char *name, const Outcome &run,
    const std::map<std::string, const OriginAnswer *> &whole)
{
  double first_asked = -1;
  for (const OriginAnswer &a : run.answers)
    if (a.kind == "part" && (first_asked < 0 || a.asked < first_asked))
      first_asked = a.asked;
  int live = 0, prompt = 0;
  double worst = 0;
  for (const auto &[path, a] : whole) {
    if (!a->published || *a->published <= first_asked)
      continue;
    double latency = a->t - *a->published;
    live++;
    prompt += latency <= 0.150;
    worst = std::max (worst, latency);
  }
  std::string figures = std::to_string (prompt) + " of " + std::to_string (live) +
      " live parts within 150 ms of existing, the worst " +
      std::to_string (static_cast<int> (worst * 1000)) + " ms";
  testing::Test::RecordProperty ("latency", figures);
  std::printf ("[ latency  ] %s: %s\n", name, figures.c_str ());
}

TEST_P (LowLatencyFaultTest, EveryPartOnceInOrderWhole)
{
  const FaultCase &c = GetParam ();
  Outcome run;
  follow (c, run);
  if (HasFatalFailure ())
    return;

  if (c.stalls) {
    ASSERT_NE (run.error, nullptr) << "the stream did not end";
    EXPECT_TRUE (g_error_matches (run.error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_STALLED))
        << run.error->message;
  } else {
    EXPECT_EQ (run.error, nullptr) << run.error->message;
  }

  // Handed out: parts in order, each the fragment it was cut from, with no
  // hole but the segment the case loses, which is reported with its number.
  auto parts = run.of_kind (TAV_HLS_CHUNK_PART);
  ASSERT_GE (parts.size (), 8u);
  for (std::size_t i = 0; i < parts.size (); i++) {
    const TavHLSChunk *p = parts[i];
    EXPECT_EQ (bytes_of_chunk (p), fragment (p->sequence, p->part_index))
        << "part " << p->sequence << "." << p->part_index;
    if (i == 0)
      continue;
    gint64 want = parts[i - 1]->sequence * kPartsPerSegment + parts[i - 1]->part_index + 1;
    gint64 got = p->sequence * kPartsPerSegment + p->part_index;
    if (c.lost_segment >= 0 && parts[i - 1]->sequence < c.lost_segment && p->sequence > c.lost_segment)
      EXPECT_EQ (got, (c.lost_segment + 1) * kPartsPerSegment) << "part " << p->sequence << "." << p->part_index;
    else
      EXPECT_EQ (got, want) << "part " << p->sequence << "." << p->part_index << " after "
                            << parts[i - 1]->sequence << "." << parts[i - 1]->part_index;
  }
  auto lost = run.of_kind (TAV_HLS_CHUNK_LOST);
  if (c.lost_segment < 0) {
    for (const TavHLSChunk *l : lost)
      ADD_FAILURE () << "lost: " << l->message;
  } else {
    ASSERT_FALSE (lost.empty ());
    for (const TavHLSChunk *l : lost) {
      EXPECT_EQ (l->sequence, c.lost_segment) << l->message;
      EXPECT_NE (std::string (l->message).find ("segment " + std::to_string (c.lost_segment)),
          std::string::npos) << l->message;
    }
    EXPECT_GT (parts.back ()->sequence, c.lost_segment) << "the stream did not go on";
  }

  // Answered: each part handed out by exactly one whole answer, no segment
  // fetched whole, and the playlist asked for at most twice a part.
  std::map<std::string, const OriginAnswer *> whole;
  std::map<std::string, int> whole_answers;
  guint playlists = 0;
  for (const OriginAnswer &a : run.answers) {
    if (a.kind == "playlist")
      playlists++;
    if (a.kind == "segment" && a.status == 200)
      ADD_FAILURE () << "a whole segment fetched: " << a.path;
    if (a.kind == "part" && a.status == 200 && a.fault != "reset") {
      whole[a.path] = &a;
      whole_answers[a.path]++;
    }
  }
  for (const TavHLSChunk *p : parts) {
    std::string path = path_of_part (p->sequence, p->part_index);
    EXPECT_EQ (whole_answers[path], 1) << path << " answered whole that many times";
  }
  for (const auto &[path, count] : whole_answers)
    EXPECT_TRUE (std::any_of (parts.begin (), parts.end (), [&, p = path] (const TavHLSChunk *chunk) {
      return path_of_part (chunk->sequence, chunk->part_index) == p;
    })) << path << " was fetched but not handed out";
  EXPECT_LE (playlists, 2 * parts.size () + 8) << "playlist requests for " << parts.size () << " parts";

  c.check (run);
  print_latency (c.name, run, whole);
}

INSTANTIATE_TEST_SUITE_P (Faults, LowLatencyFaultTest, testing::Values (
    FaultCase {"none", {}, 0, -1, false, nothing_more},
    FaultCase {"playlist_503", {"--fault", "playlist-503:5"}, 0, -1, false, faults_name_the_playlist},
    FaultCase {"reset", {"--fault", "reset:4"}, 0, -1, false, faults_name_the_cut_parts},
    FaultCase {"slow", {"--fault", "slow:3"}, 0, -1, false, slow_parts_come_whole},
    FaultCase {"redirect", {"--address2", "127.0.0.2", "--fault", "redirect"}, 0, -1, false,
        parts_come_from_the_second_address},
    FaultCase {"missing", {"--fault", "missing:4"}, 0, 4, false, nothing_more},
    FaultCase {"stall", {"--fault", "stall:3:3"}, 4, -1, false, nothing_more},
    FaultCase {"stop", {"--fault", "stop:3"}, 2, -1, true, nothing_more},
    FaultCase {"early", {"--fault", "early"}, 0, -1, false, blocking_answered_early}),
    [] (const testing::TestParamInfo<FaultCase> &info) { return std::string (info.param.name); });

}  // namespace
}  // namespace tavhls::test

namespace tavhls::test {
namespace {

// Three streams of one client with a limit of two connections per host:
// each holds a blocking reload and a hinted part at the origin, which over
// HTTP/1.1 pin a connection each, so the client counts them above the
// limit.  Judged from the origin's log: more requests were open at the
// origin at once than the limit (without it, the hints and the reloads of
// the other streams queued behind two held connections), and every part
// came whole and once.
TEST_F (LowLatencyFaultTest, HeldRequestsCountAboveTheConnectionLimit)
{
  constexpr int kStreams = 3;
  std::string work = std::string (work_) + "/held";
  LowLatencyOrigin origin;
  ASSERT_EQ (origin.start (work, fragments_, {}), "");
  TavHLSClient *client = tav_hls_client_new ();
  tav_hls_client_set_max_host_connections (client, 2);
  std::vector<TavHLSStream *> streams;
  for (int k = 0; k < kStreams; k++)
    streams.push_back (tav_hls_stream_new (client,
        (origin.base () + "/s" + std::to_string (k) + "/live.m3u8").c_str (),
        TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_LOW_LATENCY));
  // Twelve parts of each stream, taken in turns.
  std::vector<int> parts (kStreams, 0);
  for (int round = 0; round < 12 * kStreams * 4; round++) {
    int k = round % kStreams;
    if (parts[k] >= 12)
      continue;
    TavHLSChunk *chunk = nullptr;
    GError *error = nullptr;
    if (tav_hls_stream_next (streams[k], &chunk, kWait, &error)) {
      parts[k] += chunk->kind == TAV_HLS_CHUNK_PART;
      tav_hls_chunk_unref (chunk);
    } else {
      ADD_FAILURE () << "stream " << k << ": " << (error != nullptr ? error->message : "ended");
      g_clear_error (&error);
      break;
    }
  }
  for (TavHLSStream *stream : streams)
    tav_hls_stream_unref (stream);
  tav_hls_client_unref (client);
  origin.stop ();

  std::vector<OriginAnswer> answers = origin.answers ();
  // The most requests open at the origin at one moment.
  std::vector<std::pair<double, int>> edges;
  for (const OriginAnswer &a : answers) {
    edges.emplace_back (a.asked, +1);
    edges.emplace_back (a.t, -1);
  }
  std::sort (edges.begin (), edges.end ());
  int open = 0, most = 0;
  for (const auto &edge : edges) {
    open += edge.second;
    most = std::max (most, open);
  }
  EXPECT_GT (most, 2) << "no more requests open at once than the connection limit";
  for (int k = 0; k < kStreams; k++)
    EXPECT_EQ (parts[k], 12) << "stream " << k;
  std::map<std::string, int> whole;
  for (const OriginAnswer &a : answers)
    if (a.kind == "part" && a.status == 200 && !a.fault)
      whole[a.path]++;
  for (const auto &[path, count] : whole)
    EXPECT_EQ (count, 1) << path;
}

}  // namespace
}  // namespace tavhls::test
