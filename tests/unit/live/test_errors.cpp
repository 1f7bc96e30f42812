// SPDX-License-Identifier: LGPL-2.1-or-later
// The entry points of loading.h: every error code from a text that triggers
// it (loading and refreshing), the message the log line's own text, the
// log lines those of the entry points without flags, and a refused refresh
// leaving the playlist as it was.
#include <gtest/gtest.h>

#include "test-support.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using tavhls::test::LimitGuard;

// What the parser logs, through a log function of its own: level, function
// and message of each line, on every thread.
struct LoggedLine {
  TavDebugLevel level;
  std::string function;
  std::string message;
  bool operator== (const LoggedLine &) const = default;
};

class LogLines {
 public:
  explicit LogLines (guint level = TAV_LEVEL_TRACE) : saved_ (_tav_debug_min)
  {
    tav_hls_debug_init ();
    _tav_debug_min = level;
    tav_debug_remove_log_function (tav_debug_log_default);
    tav_debug_add_log_function (on_line, this, nullptr);
  }
  ~LogLines ()
  {
    tav_debug_remove_log_function (on_line);
    tav_debug_add_log_function (tav_debug_log_default, nullptr, nullptr);
    _tav_debug_min = saved_;
  }
  LogLines (const LogLines &) = delete;
  LogLines &operator= (const LogLines &) = delete;

  std::vector<LoggedLine> take ()
  {
    const std::lock_guard guard (mutex_);
    return std::exchange (lines_, {});
  }
  // Whether a warning or error line has this message.
  bool refusal_logged (const std::string &message)
  {
    const std::lock_guard guard (mutex_);
    for (const LoggedLine &line : lines_)
      if (line.level <= TAV_LEVEL_WARNING && line.message == message)
        return true;
    return false;
  }

 private:
  static void on_line (TavDebugCategory *, TavDebugLevel level, const gchar *, const gchar *function,
      gint, const gchar *message, gpointer self)
  {
    auto *lines = static_cast<LogLines *> (self);
    const std::lock_guard guard (lines->mutex_);
    lines->lines_.push_back ({ level, function, message });
  }
  guint saved_;
  std::mutex mutex_;
  std::vector<LoggedLine> lines_;
};

GBytes *bytes (const std::string &text)
{
  return g_bytes_new (text.data (), text.size ());
}

std::string text_of (GBytes *b)
{
  gsize size = 0;
  const auto *data = static_cast<const char *> (g_bytes_get_data (b, &size));
  return std::string (data != nullptr ? data : "", size);
}

constexpr const gchar *kBase = "http://media.example.com/live/index.m3u8";

const std::string kLive = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:10\n"
                          "#EXTINF:6,\ns10.ts\n#EXTINF:6,\ns11.ts\n#EXTINF:6,\ns12.ts\n";

// A playlist loaded with kLive, the reader placed.
TavM3U8 *live_playlist ()
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, kBase, nullptr, nullptr);
  EXPECT_TRUE (tav_m3u8_update (m3u8, g_strdup (kLive.c_str ())));
  return m3u8;
}

enum class Entry { kLoad, kRefresh };

struct ErrorCase {
  const char *label;
  Entry entry;
  std::string text;
  TavHLSError code;
  const char *message;     // the whole message, or its start when prefix
  bool prefix = false;
  bool tight_limit = false;  // run with an amplification limit of 1 x, 0 bytes
};

void PrintTo (const ErrorCase &c, std::ostream *os) { *os << c.label; }

std::vector<ErrorCase> error_cases ()
{
  const std::string many = [] {
    std::string t = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n";
    for (int i = 0; i < 50; ++i)
      t += "#EXTINF:6,\nsegment-" + std::to_string (i) + ".ts\n";
    return t;
  }();
  const std::string skip = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-SERVER-CONTROL:CAN-SKIP-UNTIL=36\n"
                           "#EXT-X-MEDIA-SEQUENCE:100\n#EXT-X-SKIP:SKIPPED-SEGMENTS=2\n#EXTINF:6,\ns102.ts\n";
  const std::string variable = "#EXTM3U\n#EXT-X-DEFINE:NAME=\"other\",VALUE=\"1\"\n"
                               "#EXT-X-TARGETDURATION:6\n#EXTINF:6,\n{$name}.ts\n";
  const std::string no_segments = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:10\n#EXTINF:6,\n";
  const std::string wrapping = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:-1\n"
                               "#EXTINF:6,\na.ts\n#EXTINF:6,\nb.ts\n";
  const char *not_header = "Data doesn't start with #EXTM3U";
  return {
    { "empty", Entry::kLoad, "", TAV_HLS_ERROR_EMPTY, not_header },
    { "empty", Entry::kRefresh, "", TAV_HLS_ERROR_EMPTY, not_header },
    { "blank", Entry::kLoad, " \r\n\t\n", TAV_HLS_ERROR_EMPTY, not_header },
    { "blank", Entry::kRefresh, "\n\n", TAV_HLS_ERROR_EMPTY, not_header },
    { "NUL", Entry::kLoad, std::string ("#EXTM3U\n\0#EXTINF:6,\na.ts\n", 26), TAV_HLS_ERROR_NUL,
      "Data has a NUL byte at offset 8" },
    { "NUL", Entry::kRefresh, std::string ("#EXTM3U\n\0#EXTINF:6,\na.ts\n", 26), TAV_HLS_ERROR_NUL,
      "Data has a NUL byte at offset 8" },
    { "no header", Entry::kLoad, "#EXTINF:6,\na.ts\n", TAV_HLS_ERROR_NOT_A_PLAYLIST, not_header },
    { "no header", Entry::kRefresh, "hello\n", TAV_HLS_ERROR_NOT_A_PLAYLIST, not_header },
    { "amplification", Entry::kLoad, many, TAV_HLS_ERROR_AMPLIFICATION, "Playlist model would pass ",
      true, true },
    { "amplification", Entry::kRefresh, many, TAV_HLS_ERROR_AMPLIFICATION,
      "Playlist model would pass ", true, true },
    { "variable", Entry::kLoad, variable, TAV_HLS_ERROR_VARIABLE,
      "EXT-X-DEFINE: no variable defined before the reference to name: the playlist is refused" },
    { "variable", Entry::kRefresh, variable, TAV_HLS_ERROR_VARIABLE,
      "EXT-X-DEFINE: no variable defined before the reference to name: the playlist is refused" },
    { "delta", Entry::kLoad, skip, TAV_HLS_ERROR_DELTA,
      "Delta update skips segment 100 that the previous playlist does not list" },
    { "delta", Entry::kRefresh, skip, TAV_HLS_ERROR_DELTA,
      "Delta update skips segment 100 that the previous playlist does not list" },
    { "unreadable skip", Entry::kRefresh,
      "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-SKIP:SKIPPED-SEGMENTS=x\n#EXTINF:6,\na.ts\n",
      TAV_HLS_ERROR_DELTA, "EXT-X-SKIP: can't read SKIPPED-SEGMENTS=x, delta update refused" },
    { "continuity", Entry::kRefresh,
      "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:10\n#EXTINF:6,\nx10.ts\n",
      TAV_HLS_ERROR_CONTINUITY,
      "Media URIs inconsistent (sequence 10): had 'http://media.example.com/live/s10.ts', got "
      "'http://media.example.com/live/x10.ts'" },
    { "continuity back", Entry::kRefresh,
      "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:2\n#EXTINF:6,\ns2.ts\n",
      TAV_HLS_ERROR_CONTINUITY, "Media sequence doesn't continue: last new 2 < last old 12" },
    { "no variants", Entry::kLoad,
      "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"en.m3u8\"\n",
      TAV_HLS_ERROR_NO_VARIANTS, "Master playlist without any media playlists!" },
    { "no segments", Entry::kLoad, no_segments, TAV_HLS_ERROR_NO_SEGMENTS,
      "Invalid media playlist, it does not contain any media files" },
    { "no segments", Entry::kRefresh, no_segments, TAV_HLS_ERROR_NO_SEGMENTS,
      "Invalid media playlist, it does not contain any media files" },
    { "non-increasing", Entry::kLoad, wrapping, TAV_HLS_ERROR_INVALID, "Non-increasing media sequence" },
    { "master to a media playlist", Entry::kRefresh,
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", TAV_HLS_ERROR_NOT_MEDIA_PLAYLIST,
      "Not a media playlist, but a master playlist!" },
    { "segments then variants", Entry::kLoad,
      "#EXTM3U\n#EXTINF:6,\na.ts\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n",
      TAV_HLS_ERROR_NOT_MEDIA_PLAYLIST, "Not a media playlist, but a master playlist!" },
  };
}

class ErrorCodes : public testing::TestWithParam<ErrorCase> {};

// Runs the case through the entry point with flags; the error's message.
bool run_case (const ErrorCase &c, GError **error)
{
  LimitGuard limit;
  if (c.tight_limit)
    tav_hls_set_amplification_limit (1.0, 0);
  GBytes *text = bytes (c.text);
  bool accepted;
  if (c.entry == Entry::kLoad) {
    TavHLSMasterPlaylist *master = tav_hls_master_playlist_load (text, kBase, TAV_HLS_PARSE_NONE, error);
    accepted = master != nullptr;
    if (master != nullptr)
      tav_hls_master_playlist_unref (master);
  } else {
    LimitGuard inner;
    tav_hls_set_amplification_limit (TAV_HLS_DEFAULT_AMPLIFICATION_RATIO,
        TAV_HLS_DEFAULT_AMPLIFICATION_THRESHOLD);
    TavM3U8 *m3u8 = live_playlist ();
    if (c.tight_limit)
      tav_hls_set_amplification_limit (1.0, 0);
    accepted = tav_m3u8_refresh (m3u8, text, TAV_HLS_PARSE_NONE, error);
    tav_m3u8_unref (m3u8);
  }
  g_bytes_unref (text);
  return accepted;
}

TEST_P (ErrorCodes, DomainCodeAndTheLoggedReason)
{
  const ErrorCase &c = GetParam ();
  LogLines log;
  GError *error = nullptr;
  EXPECT_FALSE (run_case (c, &error));
  ASSERT_NE (error, nullptr);
  EXPECT_EQ (error->domain, TAV_HLS_ERROR);
  EXPECT_EQ (error->code, c.code);
  if (c.prefix)
    EXPECT_TRUE (g_str_has_prefix (error->message, c.message)) << error->message;
  else
    EXPECT_STREQ (error->message, c.message);
  EXPECT_TRUE (log.refusal_logged (error->message)) << error->message;
  g_error_free (error);
}

// The reason needs no log category or level: with the log off it is there.
TEST_P (ErrorCodes, ReasonWithTheLogOff)
{
  const ErrorCase &c = GetParam ();
  LogLines log (TAV_LEVEL_NONE);
  GError *error = nullptr;
  EXPECT_FALSE (run_case (c, &error));
  ASSERT_NE (error, nullptr);
  EXPECT_EQ (error->code, c.code);
  EXPECT_TRUE (log.take ().empty ());
  g_error_free (error);
}

TEST_P (ErrorCodes, NullErrorPointer)
{
  EXPECT_FALSE (run_case (GetParam (), nullptr));
}

// The same lines at the same levels in the same order as the entry points
// without flags (a NUL cannot reach those).
TEST_P (ErrorCodes, SameLogLinesAsTheEntryPointsWithoutFlags)
{
  const ErrorCase &c = GetParam ();
  if (c.code == TAV_HLS_ERROR_NUL)
    GTEST_SKIP () << "no text with a NUL reaches the entry points without flags";
  LimitGuard limit;
  LogLines log;
  GError *error = nullptr;
  run_case (c, &error);
  g_clear_error (&error);
  const std::vector<LoggedLine> with_flags = log.take ();
  if (c.entry == Entry::kLoad) {
    if (c.tight_limit)
      tav_hls_set_amplification_limit (1.0, 0);
    EXPECT_EQ (tav_hls_master_playlist_new_from_data (g_strdup (c.text.c_str ()), kBase), nullptr);
  } else {
    TavM3U8 *m3u8 = live_playlist ();
    if (c.tight_limit)
      tav_hls_set_amplification_limit (1.0, 0);
    EXPECT_FALSE (tav_m3u8_update (m3u8, g_strdup (c.text.c_str ())));
    tav_m3u8_unref (m3u8);
  }
  EXPECT_EQ (log.take (), with_flags);
}

std::string case_name (const testing::TestParamInfo<ErrorCase> &info)
{
  return tavhls::test::test_name (std::string (info.param.entry == Entry::kLoad ? "load " : "refresh ") +
      info.param.label);
}

INSTANTIATE_TEST_SUITE_P (Table, ErrorCodes, testing::ValuesIn (error_cases ()), case_name);

/* ---- The bytes ------------------------------------------------------------- */

TEST (LoadBytes, NulInsideIsAnErrorNotACutText)
{
  // The text before the NUL is a whole playlist, which a cut would accept.
  const std::string text = kLive + std::string ("\0#EXT-X-ENDLIST\n", 16);
  GBytes *b = bytes (text);
  GError *error = nullptr;
  EXPECT_EQ (tav_hls_master_playlist_load (b, kBase, TAV_HLS_PARSE_LENIENT, &error), nullptr);
  ASSERT_NE (error, nullptr);
  EXPECT_TRUE (g_error_matches (error, TAV_HLS_ERROR, TAV_HLS_ERROR_NUL));
  g_clear_error (&error);
  TavM3U8 *m3u8 = live_playlist ();
  EXPECT_FALSE (tav_m3u8_refresh (m3u8, b, TAV_HLS_PARSE_NONE, &error));
  EXPECT_TRUE (g_error_matches (error, TAV_HLS_ERROR, TAV_HLS_ERROR_NUL));
  g_clear_error (&error);
  tav_m3u8_unref (m3u8);
  g_bytes_unref (b);
}

TEST (LoadBytes, EmptyBytesWithoutData)
{
  GBytes *b = g_bytes_new (nullptr, 0);
  GError *error = nullptr;
  EXPECT_EQ (tav_hls_master_playlist_load (b, nullptr, TAV_HLS_PARSE_NONE, &error), nullptr);
  EXPECT_TRUE (g_error_matches (error, TAV_HLS_ERROR, TAV_HLS_ERROR_EMPTY));
  g_clear_error (&error);
  g_bytes_unref (b);
}

TEST (LoadBytes, TheCallerKeepsItsBytes)
{
  GBytes *b = bytes (kLive);
  GError *error = nullptr;
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_load (b, kBase, TAV_HLS_PARSE_NONE, &error);
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (error, nullptr);
  EXPECT_TRUE (master->is_simple);
  EXPECT_EQ (tav_m3u8_get_n_segments (master->default_variant->m3u8), 3u);
  tav_hls_master_playlist_unref (master);
  EXPECT_EQ (text_of (b), kLive);
  g_bytes_unref (b);
}

TEST (LoadBytes, SameTextAgainIsAccepted)
{
  TavM3U8 *m3u8 = live_playlist ();
  GBytes *b = bytes (kLive);
  GError *error = nullptr;
  EXPECT_TRUE (tav_m3u8_refresh (m3u8, b, TAV_HLS_PARSE_NONE, &error));
  EXPECT_EQ (error, nullptr);
  EXPECT_FALSE (m3u8->last_update_changed);
  g_bytes_unref (b);
  tav_m3u8_unref (m3u8);
}

/* ---- A refused refresh ------------------------------------------------------ */

struct PlaylistState {
  std::vector<std::string> uris;
  gint64 media_sequence;
  gint64 reader_sequence;
  TavClockTime target_duration;
  TavClockTime duration;
  std::string last_data;
  bool operator== (const PlaylistState &) const = default;
};

PlaylistState state_of (TavM3U8 *m3u8)
{
  PlaylistState s;
  GPtrArray *segments = tav_m3u8_get_segments (m3u8);
  for (guint i = 0; i < segments->len; ++i)
    s.uris.emplace_back (static_cast<TavM3U8MediaFile *> (g_ptr_array_index (segments, i))->uri);
  g_ptr_array_unref (segments);
  s.media_sequence = tav_m3u8_get_media_sequence (m3u8);
  s.reader_sequence = m3u8->sequence;
  s.target_duration = m3u8->target_duration;
  s.duration = tav_m3u8_get_duration (m3u8);
  s.last_data = m3u8->last_data != nullptr ? m3u8->last_data : "";
  return s;
}

class RefusedRefresh : public testing::TestWithParam<ErrorCase> {};

TEST_P (RefusedRefresh, LeavesThePlaylistAsItWas)
{
  const ErrorCase &c = GetParam ();
  TavM3U8 *m3u8 = live_playlist ();
  // The reader one segment on.
  TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8, TRUE, nullptr, nullptr, nullptr);
  ASSERT_NE (file, nullptr);
  tav_m3u8_media_file_unref (file);
  tav_m3u8_advance_fragment (m3u8, TRUE);
  const PlaylistState before = state_of (m3u8);

  LimitGuard limit;
  if (c.tight_limit)
    tav_hls_set_amplification_limit (1.0, 0);
  GBytes *b = bytes (c.text);
  GError *error = nullptr;
  EXPECT_FALSE (tav_m3u8_refresh (m3u8, b, TAV_HLS_PARSE_LENIENT, &error));
  EXPECT_EQ (error->code, c.code);
  g_clear_error (&error);
  g_bytes_unref (b);
  EXPECT_EQ (state_of (m3u8), before);
  // And the reader goes on where it was.
  file = tav_m3u8_get_next_fragment (m3u8, TRUE, nullptr, nullptr, nullptr);
  ASSERT_NE (file, nullptr);
  EXPECT_STREQ (file->uri, "http://media.example.com/live/s11.ts");
  tav_m3u8_media_file_unref (file);
  tav_m3u8_unref (m3u8);
}

std::vector<ErrorCase> refresh_cases ()
{
  std::vector<ErrorCase> out;
  for (const ErrorCase &c : error_cases ())
    if (c.entry == Entry::kRefresh)
      out.push_back (c);
  return out;
}

INSTANTIATE_TEST_SUITE_P (Table, RefusedRefresh, testing::ValuesIn (refresh_cases ()), case_name);

// What tav_m3u8_update does with the refusals after the text is taken,
// which tav_m3u8_refresh makes before: the entry point without flags
// stays as it was.
TEST (RefusedRefresh, UpdateKeepsTheListItRefusesAsBefore)
{
  TavM3U8 *m3u8 = live_playlist ();
  EXPECT_FALSE (tav_m3u8_update (m3u8, g_strdup ("#EXTM3U\n#EXT-X-TARGETDURATION:6\n"
      "#EXT-X-MEDIA-SEQUENCE:10\n#EXTINF:6,\nx10.ts\n")));
  EXPECT_EQ (tav_m3u8_get_n_segments (m3u8), 1u);
  tav_m3u8_unref (m3u8);
}

/* ---- The writers ------------------------------------------------------------ */

TEST (WriteBytes, SameTextAsTheWriters)
{
  TavM3U8 *m3u8 = live_playlist ();
  GError *error = nullptr;
  GBytes *written = tav_m3u8_write_bytes (m3u8, kBase, &error);
  ASSERT_NE (written, nullptr);
  gchar *text = tav_m3u8_write (m3u8, kBase);
  EXPECT_EQ (text_of (written), text);
  g_free (text);
  g_bytes_unref (written);
  tav_m3u8_unref (m3u8);

  GBytes *master_text = bytes ("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n");
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_load (master_text, kBase, TAV_HLS_PARSE_NONE, &error);
  ASSERT_NE (master, nullptr);
  written = tav_hls_master_playlist_write_bytes (master, nullptr, &error);
  ASSERT_NE (written, nullptr);
  text = tav_hls_master_playlist_write (master, nullptr);
  EXPECT_EQ (text_of (written), text);
  g_free (text);
  g_bytes_unref (written);
  tav_hls_master_playlist_unref (master);
  g_bytes_unref (master_text);
}

TEST (WriteBytes, TheWritersReason)
{
  LogLines log;
  TavM3U8 *m3u8 = tav_m3u8_new ();
  GError *error = nullptr;
  EXPECT_EQ (tav_m3u8_write_bytes (m3u8, nullptr, &error), nullptr);
  ASSERT_NE (error, nullptr);
  EXPECT_TRUE (g_error_matches (error, TAV_HLS_ERROR, TAV_HLS_ERROR_WRITE));
  EXPECT_STREQ (error->message, "the playlist has no segment, which no text gives");
  EXPECT_TRUE (log.refusal_logged (error->message));
  g_clear_error (&error);
  EXPECT_EQ (tav_m3u8_write_bytes (m3u8, nullptr, nullptr), nullptr);
  tav_m3u8_unref (m3u8);

  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new ();
  master->is_simple = TRUE;
  EXPECT_EQ (tav_hls_master_playlist_write_bytes (master, nullptr, &error), nullptr);
  ASSERT_NE (error, nullptr);
  EXPECT_TRUE (g_error_matches (error, TAV_HLS_ERROR, TAV_HLS_ERROR_WRITE));
  EXPECT_STREQ (error->message, "a simple master playlist without its media playlist");
  g_clear_error (&error);
  tav_hls_master_playlist_unref (master);
}

TEST (WriteBytes, AmplificationOfTheWrittenText)
{
  // Each reference expands to a long value: the written text is many times
  // the one read.
  std::string text = "#EXTM3U\n#EXT-X-DEFINE:NAME=\"v\",VALUE=\"" + std::string (200, 'x') +
      "\"\n#EXT-X-TARGETDURATION:6\n";
  for (int i = 0; i < 20; ++i)
    text += "#EXTINF:6,\n{$v}" + std::to_string (i) + ".ts\n";
  LimitGuard limit;
  GBytes *b = bytes (text);
  GError *error = nullptr;
  TavM3U8 *m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, kBase, nullptr, nullptr);
  ASSERT_TRUE (tav_m3u8_refresh (m3u8, b, TAV_HLS_PARSE_NONE, &error));
  tav_hls_set_amplification_limit (1.0, 0);
  EXPECT_EQ (tav_m3u8_write_bytes (m3u8, nullptr, &error), nullptr);
  ASSERT_NE (error, nullptr);
  EXPECT_TRUE (g_error_matches (error, TAV_HLS_ERROR, TAV_HLS_ERROR_AMPLIFICATION));
  EXPECT_TRUE (g_str_has_prefix (error->message, "the text would have ")) << error->message;
  g_clear_error (&error);
  g_bytes_unref (b);
  tav_m3u8_unref (m3u8);
}

/* ---- Threads ------------------------------------------------------------------ */

// Each thread gets the reason of its own refusals, however they interleave.
TEST (ErrorThreads, EachThreadItsOwnReason)
{
  LogLines log;  // with the log on, so that the log layer runs concurrently too
  const std::string texts[] = {
    "#EXTM3U\n#EXT-X-DEFINE:NAME=\"a\",VALUE=\"1\"\n#EXTINF:6,\n{$alpha}.ts\n",
    "#EXTM3U\n#EXT-X-DEFINE:NAME=\"b\",VALUE=\"1\"\n#EXTINF:6,\n{$beta}.ts\n",
  };
  const std::string expected[] = {
    "EXT-X-DEFINE: no variable defined before the reference to alpha: the playlist is refused",
    "EXT-X-DEFINE: no variable defined before the reference to beta: the playlist is refused",
  };
  std::atomic<int> wrong { 0 };
  auto run = [&] (int which) {
    GBytes *b = bytes (texts[which]);
    TavM3U8 *m3u8 = tav_m3u8_new ();
    tav_m3u8_set_uri (m3u8, kBase, nullptr, nullptr);
    for (int i = 0; i < 300; ++i) {
      GError *error = nullptr;
      if (i % 2 == 0)
        tav_hls_master_playlist_load (b, kBase, TAV_HLS_PARSE_NONE, &error);
      else
        tav_m3u8_refresh (m3u8, b, TAV_HLS_PARSE_NONE, &error);
      if (error == nullptr || expected[which] != error->message)
        ++wrong;
      g_clear_error (&error);
    }
    tav_m3u8_unref (m3u8);
    g_bytes_unref (b);
  };
  std::thread first (run, 0), second (run, 1);
  first.join ();
  second.join ();
  EXPECT_EQ (wrong.load (), 0);
}

}  // namespace
