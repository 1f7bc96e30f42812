// SPDX-License-Identifier: LGPL-2.1-or-later
// Log functions: what reaches them, their lifetime, the parser's category,
// the refusal reasons of the inspector's refused cases, and adding and
// removing on several threads while another thread logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/model.h"
#include "read/uri.h"

namespace {

// One message as a log function received it.
struct Received {
  TavDebugCategory *category;
  TavDebugLevel level;
  std::string file, function, message;
  gint line;
};

// Keeps what a log function receives. Its address goes in as the user data and comes back as self,
// so a Recorder must stay alive until receive has been removed again.
struct Recorder {
  std::mutex lock;
  std::vector<Received> messages;

  static void receive (TavDebugCategory *category, TavDebugLevel level, const gchar *file,
      const gchar *function, gint line, const gchar *message, gpointer self)
  {
    auto *recorder = static_cast<Recorder *> (self);
    const std::lock_guard guard (recorder->lock);
    // The texts are copied into std::string, so a record stays readable after the call. That needs
    // non-null pointers; a null file or function passed to tav_debug_log arrives here as "?".
    recorder->messages.push_back ({category, level, file, function, message, line});
  }
};

// The standard-error writer out of the way, and the threshold set, for a scope.
class WithoutWriter {
 public:
  explicit WithoutWriter (guint level) : saved_level_ (_tav_debug_min)
  {
    // The number removed is kept so that the destructor can add back exactly as many. An object
    // made inside the scope of another finds no writer, gets 0 and restores none.
    removed_ = tav_debug_remove_log_function (tav_debug_log_default);
    _tav_debug_min = level;
  }
  // Puts back the threshold found at construction, whatever the test wrote to it since, and then
  // the writer. The writer is added anew, so it runs after functions that are still installed.
  ~WithoutWriter ()
  {
    _tav_debug_min = saved_level_;
    for (guint i = 0; i < removed_; i++)
      tav_debug_add_log_function (tav_debug_log_default, nullptr, nullptr);
  }
  // A copy would run the destructor twice and install the writer twice, so each later line would
  // be written double.
  WithoutWriter (const WithoutWriter &) = delete;
  WithoutWriter &operator= (const WithoutWriter &) = delete;
  guint removed () const { return removed_; }

 private:
  guint saved_level_;
  guint removed_ = 0;
};

TavDebugCategory *test_category ()
{
  // A static local is initialised once even when several threads arrive together, so the logging
  // thread below can call this too. Each call returns the same pointer, which lets tests compare
  // categories by address.
  static TavDebugCategory *const category = _tav_debug_category_new ("hooks", 0, "log function test");
  return category;
}

TEST (LogFunctions, ReceiveEveryPartOfTheMessagesTheThresholdLetsThrough)
{
  // With the threshold at INFO, two of the five messages below get through: the warning, and the
  // one exactly at INFO. DEBUG lies above the threshold, one call has no category, and one has
  // level NONE.
  const WithoutWriter quiet (TAV_LEVEL_INFO);
  EXPECT_EQ (quiet.removed (), 1u) << "the standard-error writer is installed at start";
  Recorder recorder;
  tav_debug_add_log_function (Recorder::receive, &recorder, nullptr);
  tav_debug_log (test_category (), TAV_LEVEL_WARNING, "ext/hls/m3u8", "uri_join", 42, nullptr,
      "%s=%d", "x", 5);
  tav_debug_log (test_category (), TAV_LEVEL_INFO, nullptr, nullptr, 7, nullptr, "at the threshold");
  tav_debug_log (test_category (), TAV_LEVEL_DEBUG, "f", "fn", 1, nullptr, "above the threshold");
  tav_debug_log (nullptr, TAV_LEVEL_ERROR, "f", "fn", 1, nullptr, "no category");
  tav_debug_log (test_category (), TAV_LEVEL_NONE, "f", "fn", 1, nullptr, "no level");
  // The recorder lives on this stack frame, so its function is taken out before the frame ends.
  // The count of 1 also shows that it was installed once.
  EXPECT_EQ (tav_debug_remove_log_function (Recorder::receive), 1u);

  ASSERT_EQ (recorder.messages.size (), 2u);
  const Received &first = recorder.messages[0];
  EXPECT_EQ (first.category, test_category ());
  EXPECT_EQ (first.level, TAV_LEVEL_WARNING);
  EXPECT_EQ (first.file, "ext/hls/m3u8");
  EXPECT_EQ (first.function, "uri_join");
  EXPECT_EQ (first.line, 42);
  EXPECT_EQ (first.message, "x=5");
  EXPECT_EQ (recorder.messages[1].file, "?");
  EXPECT_EQ (recorder.messages[1].function, "?");
  EXPECT_EQ (recorder.messages[1].message, "at the threshold");
}

TEST (LogFunctions, ThresholdZeroReachesNone)
{
  const WithoutWriter quiet (TAV_LEVEL_NONE);
  Recorder recorder;
  tav_debug_add_log_function (Recorder::receive, &recorder, nullptr);
  tav_debug_log (test_category (), TAV_LEVEL_ERROR, "f", "fn", 1, nullptr, "dropped");
  tav_debug_remove_log_function (Recorder::receive);
  EXPECT_TRUE (recorder.messages.empty ());
}

// The setter is the variable for those that cannot write it (bindings).
TEST (LogFunctions, ThresholdSetterIsTheVariable)
{
  const WithoutWriter quiet (TAV_LEVEL_NONE);
  // Both directions are covered: the setter's value is read from the variable as 3, and further
  // down a 5 written to the variable is read through the getter as DEBUG.
  tav_debug_set_threshold (TAV_LEVEL_FIXME);
  EXPECT_EQ (_tav_debug_min, 3u);
  EXPECT_EQ (tav_debug_get_threshold (), TAV_LEVEL_FIXME);
  Recorder recorder;
  tav_debug_add_log_function (Recorder::receive, &recorder, nullptr);
  tav_debug_log (test_category (), TAV_LEVEL_FIXME, "f", "fn", 1, nullptr, "kept");
  tav_debug_log (test_category (), TAV_LEVEL_INFO, "f", "fn", 1, nullptr, "dropped");
  tav_debug_remove_log_function (Recorder::receive);
  ASSERT_EQ (recorder.messages.size (), 1u);
  EXPECT_EQ (recorder.messages[0].message, "kept");
  _tav_debug_min = 5;
  EXPECT_EQ (tav_debug_get_threshold (), TAV_LEVEL_DEBUG);
}

TEST (LogFunctions, DefaultWriterCanBeRemovedAndAddedBack)
{
  // WithoutWriter would remove the very function under test, so the threshold is saved and
  // restored by hand here.
  const guint saved = _tav_debug_min;
  _tav_debug_min = TAV_LEVEL_WARNING;
  testing::internal::CaptureStderr ();
  const guint removed = tav_debug_remove_log_function (tav_debug_log_default);
  tav_debug_log (test_category (), TAV_LEVEL_WARNING, "m", "f", 1, nullptr, "not written");
  // This call is part of the test and also its clean-up: the writer has to be installed again for
  // later tests, one of which expects to remove exactly one.
  tav_debug_add_log_function (tav_debug_log_default, nullptr, nullptr);
  tav_debug_log (test_category (), TAV_LEVEL_WARNING, "m", "f", 2, nullptr, "written");
  const std::string text = testing::internal::GetCapturedStderr ();
  _tav_debug_min = saved;
  EXPECT_EQ (removed, 1u);
  // Without the multiline flag ^ matches only at the start of the text, so a line written while
  // the writer was removed would come first and make the match fail. The 2 in m:2:f identifies the
  // second call.
  EXPECT_TRUE (g_regex_match_simple ("^[0-9]+:[0-9]{2}:[0-9]{2}\\.[0-9]{9}  WARN hooks m:2:f: written\n$",
      text.c_str (), GRegexCompileFlags (0), GRegexMatchFlags (0)))
      << text;
}

TEST (LogFunctions, RunInTheOrderAddedAndCanBeRemovedByData)
{
  const WithoutWriter quiet (TAV_LEVEL_ERROR);
  std::vector<std::string> calls;
  struct Tag {
    std::vector<std::string> *calls;
    const char *name;
  };
  // A lambda without captures converts to the plain function pointer that the C interface takes,
  // so its state has to come through data. The same function is added twice, and only the data
  // tells the two entries apart.
  auto append = [] (TavDebugCategory *, TavDebugLevel, const gchar *, const gchar *, gint,
                    const gchar *message, gpointer data) {
    auto *tag = static_cast<Tag *> (data);
    tag->calls->push_back (std::string (tag->name) + ":" + message);
  };
  Tag a {&calls, "a"}, b {&calls, "b"};
  tav_debug_add_log_function (append, &a, nullptr);
  tav_debug_add_log_function (append, &b, nullptr);
  tav_debug_log (test_category (), TAV_LEVEL_ERROR, "m", "f", 1, nullptr, "one");
  EXPECT_EQ (tav_debug_remove_log_function_by_data (&a), 1u);
  tav_debug_log (test_category (), TAV_LEVEL_ERROR, "m", "f", 1, nullptr, "two");
  EXPECT_EQ (tav_debug_remove_log_function_by_data (&b), 1u);
  EXPECT_EQ (tav_debug_remove_log_function_by_data (&b), 0u);
  // "one" reaches a and then b, in the order they were added. After a is removed, "two" reaches b
  // alone.
  EXPECT_EQ (calls, (std::vector<std::string> {"a:one", "b:one", "b:two"}));
}

TEST (LogFunctions, DestroyNotifyRunsOnceOnRemoval)
{
  const WithoutWriter quiet (TAV_LEVEL_ERROR);
  int notified = 0;
  auto ignore = [] (TavDebugCategory *, TavDebugLevel, const gchar *, const gchar *, gint,
                    const gchar *, gpointer) {};
  auto count = [] (gpointer data) { ++*static_cast<int *> (data); };
  tav_debug_add_log_function (ignore, &notified, count);
  // The same function and data are added a second time on purpose: they count as two entries, so
  // one removal call returns 2 and runs the notify twice. The later call finds no entry and leaves
  // the count at 2.
  tav_debug_add_log_function (ignore, &notified, count);
  EXPECT_EQ (notified, 0);
  EXPECT_EQ (tav_debug_remove_log_function (ignore), 2u);
  EXPECT_EQ (notified, 2);
  EXPECT_EQ (tav_debug_remove_log_function (ignore), 0u);
  EXPECT_EQ (notified, 2);
}

// A log function that logs, adds or removes while it runs would take the
// lock it is called under: its messages are dropped and the calls refused.
TEST (LogFunctions, CallsFromInsideALogFunctionAreRefused)
{
  const WithoutWriter quiet (TAV_LEVEL_ERROR);
  struct State {
    int calls = 0;
    // Starts at 99 so that the 0 expected at the end must have been written by the nested removal.
    guint removed = 99;
  } state;
  auto reenter = [] (TavDebugCategory *category, TavDebugLevel, const gchar *, const gchar *,
                     gint, const gchar *, gpointer data) {
    auto *s = static_cast<State *> (data);
    s->calls++;
    // If this message were delivered, reenter would call itself again and again; calls staying at
    // 1 shows that it was dropped.
    tav_debug_log (category, TAV_LEVEL_ERROR, "m", "f", 1, nullptr, "nested");
    s->removed = tav_debug_remove_log_function_by_data (s);
  };
  std::vector<std::string> criticals;
  // Collects the critical messages of the "tavhls" domain in a vector instead of leaving them to
  // GLib's default handler. The handler writes into a local, so it is removed before the test
  // ends.
  const guint handler = g_log_set_handler ("tavhls", G_LOG_LEVEL_CRITICAL,
      [] (const gchar *, GLogLevelFlags, const gchar *message, gpointer out) {
        static_cast<std::vector<std::string> *> (out)->emplace_back (message);
      },
      &criticals);
  tav_debug_add_log_function (reenter, &state, nullptr);
  tav_debug_log (test_category (), TAV_LEVEL_ERROR, "m", "f", 1, nullptr, "outer");
  // Outside the log function the same call succeeds, which shows that the refused one left the
  // entry in place.
  EXPECT_EQ (tav_debug_remove_log_function_by_data (&state), 1u);
  g_log_remove_handler ("tavhls", handler);
  EXPECT_EQ (state.calls, 1);
  EXPECT_EQ (state.removed, 0u);
  // One message for two nested calls: the refused removal reports a critical, while the nested log
  // call is dropped without one.
  ASSERT_EQ (criticals.size (), 1u);
  EXPECT_NE (criticals[0].find ("tav_debug_remove_log_function_by_data"), std::string::npos)
      << criticals[0];
}

// ---- The parser's category ----------------------------------------------------

TEST (ParserCategory, ConcurrentFirstCallsCreateOne)
{
  // Earlier tests in the same process may already have set the category, so the checks at the end
  // accept either case: a new one named "tavhls", or the old one unchanged.
  TavDebugCategory *const before = hls_debug;
  // Sized in advance so that each thread writes to a slot of its own; the vector does not grow
  // while they run, and no lock is needed.
  std::vector<TavDebugCategory *> got (8);
  std::vector<std::thread> threads;
  for (auto &slot : got)
    threads.emplace_back ([&slot] { slot = tav_hls_debug_init (); });
  for (auto &t : threads)
    t.join ();
  ASSERT_NE (got[0], nullptr);
  for (TavDebugCategory *c : got)
    EXPECT_EQ (c, got[0]);
  EXPECT_EQ (hls_debug, got[0]);
  if (before == nullptr)
    EXPECT_STREQ (hls_debug->name, "tavhls");
  else
    EXPECT_EQ (hls_debug, before) << "a category the program made is kept";
  EXPECT_EQ (tav_hls_debug_init (), got[0]);
}

TEST (LibraryVersion, RuntimeMatchesTheHeaders)
{
  // 99 is a marker: a component that the call left unwritten would show up in the comparisons
  // below.
  guint major = 99, minor = 99, micro = 99;
  tav_hls_get_version (&major, &minor, &micro);
  EXPECT_EQ (major, guint (TAVHLS_MAJOR_VERSION));
  EXPECT_EQ (minor, guint (TAVHLS_MINOR_VERSION));
  EXPECT_EQ (micro, guint (TAVHLS_MICRO_VERSION));
  tav_hls_get_version (nullptr, nullptr, nullptr);
  EXPECT_STREQ (tav_hls_get_version_string (), TAVHLS_VERSION_STRING);
  const std::string expected =
      std::to_string (major) + "." + std::to_string (minor) + "." + std::to_string (micro);
  EXPECT_EQ (tav_hls_get_version_string (), expected);
  // TAVHLS_CHECK_VERSION means "at least this version". The exact version passes, and one more in
  // the micro, minor or major part fails.
  static_assert (TAVHLS_CHECK_VERSION (0, 0, 0));
  static_assert (TAVHLS_CHECK_VERSION (TAVHLS_MAJOR_VERSION, TAVHLS_MINOR_VERSION, TAVHLS_MICRO_VERSION));
  static_assert (!TAVHLS_CHECK_VERSION (TAVHLS_MAJOR_VERSION, TAVHLS_MINOR_VERSION, TAVHLS_MICRO_VERSION + 1));
  static_assert (!TAVHLS_CHECK_VERSION (TAVHLS_MAJOR_VERSION, TAVHLS_MINOR_VERSION + 1, 0));
  static_assert (!TAVHLS_CHECK_VERSION (TAVHLS_MAJOR_VERSION + 1, 0, 0));
  // An earlier minor passes even with micro 99, so the parts are compared in order of weight.
  // Minor 0 has no earlier one and is let through by the first condition.
  static_assert (TAVHLS_MINOR_VERSION == 0 || TAVHLS_CHECK_VERSION (TAVHLS_MAJOR_VERSION, TAVHLS_MINOR_VERSION - 1, 99));
}

// ---- The inspector's refused cases --------------------------------------------
//
// Each case of tests/inspect whose transcript says "refused by the parser"
// is played again through the API with a log function installed: the errors
// and warnings it receives for each refused text are the reasons the
// transcript lists, in order.

const std::string kInspectDir = TAVHLS_SOURCE_DIR "/tests/inspect";

std::string read_file (const std::string &path)
{
  // Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an
  // empty string, not an error, so callers notice it by what is absent.
  std::ifstream in (path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf ();
  return text.str ();
}

std::vector<std::string> lines_of (const std::string &text)
{
  // A newline at the end of the text adds no empty last line: "a\nb\n" gives two entries.
  std::vector<std::string> lines;
  std::istringstream in (text);
  for (std::string line; std::getline (in, line);)
    lines.push_back (line);
  return lines;
}

// The reason blocks of a transcript: after each "...: refused by the parser"
// line of its standard error, the "  LEVEL function: message" lines.
std::vector<std::vector<std::string>> expected_reasons (const std::string &name)
{
  std::vector<std::vector<std::string>> blocks;
  bool in_stderr = false, in_block = false;
  for (const std::string &line : lines_of (read_file (kInspectDir + "/cases/" + name + ".expected"))) {
    if (line == "[stderr]") {
      in_stderr = true;
    } else if (in_stderr && g_str_has_suffix (line.c_str (), ": refused by the parser")) {
      // The block is opened before a reason is seen, so a refusal without reasons still counts as
      // an empty block and the number of blocks equals the number of refusals.
      blocks.emplace_back ();
      in_block = true;
    } else if (in_block && g_str_has_prefix (line.c_str (), "  ")) {
      // The placeholder is not stored, which leaves the block empty, just as reasons_of returns an
      // empty list when nothing was logged.
      if (line != "  (the parser logged no reason)")
        blocks.back ().push_back (line.substr (2));
    } else {
      in_block = false;  // a line of the tool's own ends the block
    }
  }
  return blocks;
}

std::vector<std::string> refused_cases ()
{
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator (kInspectDir + "/cases")) {
    if (entry.path ().extension () != ".expected")
      continue;
    if (read_file (entry.path ()).find (": refused by the parser\n") != std::string::npos)
      names.push_back (entry.path ().stem ().string ());
  }
  // Directory iteration has no defined order; sorting keeps the order of the generated tests the
  // same on each run.
  std::sort (names.begin (), names.end ());
  return names;
}

// What a case asks of the tool: the file, its base and the refreshes.
struct CaseArgs {
  std::string file;
  // Unset means that the case gave no --base-uri, which is different from giving an empty one.
  std::optional<std::string> base_uri;
  std::vector<std::string> refreshes;
};

CaseArgs parse_args (const std::string &name)
{
  CaseArgs args;
  const std::vector<std::string> words = lines_of (read_file (kInspectDir + "/cases/" + name + ".args"));
  for (size_t i = 0; i < words.size (); i++) {
    const std::string &w = words[i];
    // The .args file holds one argument per line. Options that take a value step over it, so that
    // the value of --walk, for example, is not taken for the file name; other words starting with
    // "-" are ignored, except "-" alone, which stands for standard input.
    if (w == "--base-uri" && i + 1 < words.size ())
      args.base_uri = words[++i];
    else if (w == "--refresh" && i + 1 < words.size ())
      args.refreshes.push_back (words[++i]);
    else if ((w == "--walk" || w == "--variant-for" || w == "--log-level") && i + 1 < words.size ())
      ++i;
    else if (w.empty () || w[0] != '-' || w == "-")
      args.file = w;
  }
  return args;
}

gchar *text_of (const std::string &name, const std::string &file)
{
  const std::string path = file == "-" ? kInspectDir + "/cases/" + name + ".stdin"
                                        : kInspectDir + "/playlists/" + file;
  // The copy is in GLib memory because the callers hand it straight to the parser and keep no
  // pointer to free. It ends at the first zero byte, if the file has one.
  return g_strdup (read_file (path).c_str ());
}

std::optional<std::string> file_base (const std::string &file)
{
  if (file == "-")
    return std::nullopt;
  // g_filename_to_uri returns null for a relative path, so kInspectDir has to be absolute.
  gchar *uri = g_filename_to_uri ((kInspectDir + "/playlists/" + file).c_str (), nullptr, nullptr);
  std::string result (uri);
  g_free (uri);
  return result;
}

// Errors and warnings as the inspector prints them.
std::vector<std::string> reasons_of (Recorder &recorder)
{
  std::vector<std::string> reasons;
  for (const Received &r : recorder.messages) {
    // Higher numbers are less severe, so this leaves out what lies beyond a warning.
    if (r.level > TAV_LEVEL_WARNING)
      continue;
    std::string level = tav_debug_level_get_name (r.level);
    // Pads the level name to five characters to line up with the transcript: a four-letter name
    // gets one space. The maximum keeps longer names from being cut.
    level.resize (std::max<size_t> (level.size (), 5), ' ');
    reasons.push_back (level + " " + r.function + ": " + r.message);
  }
  // Emptying the recorder makes the next call report only the next parse. The messages are read
  // without taking the lock, so no other thread may be logging to this recorder.
  recorder.messages.clear ();
  return reasons;
}

class RefusedCase : public testing::TestWithParam<std::string> {};

TEST_P (RefusedCase, LogFunctionReceivesTheReasonsTheInspectorShows)
{
  const std::string name = GetParam ();
  const CaseArgs args = parse_args (name);
  ASSERT_FALSE (args.file.empty ()) << name;
  // Messages with a null category are dropped, so the parser's category has to exist before the
  // first parse.
  tav_hls_debug_init ();
  const WithoutWriter quiet (TAV_LEVEL_WARNING);
  Recorder recorder;
  tav_debug_add_log_function (Recorder::receive, &recorder, nullptr);

  std::vector<std::vector<std::string>> got;
  // An explicit --base-uri wins, then the file's own URI; a playlist from standard input has
  // neither and is parsed with a null base.
  const std::optional<std::string> base = args.base_uri ? args.base_uri : file_base (args.file);
  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (text_of (name, args.file), base ? base->c_str () : nullptr);
  // A refused master gives the single block of its case, and the refreshes are not tried. With an
  // accepted one, each refused refresh adds a block.
  if (master == nullptr) {
    got.push_back (reasons_of (recorder));
  } else {
    // Called only to empty the recorder: warnings from an accepted load belong to no refusal.
    reasons_of (recorder);
    // No reference is taken here, so m3u8 is used only until the master is released below.
    TavM3U8 *m3u8 = master->default_variant->m3u8;
    for (const std::string &file : args.refreshes) {
      const bool accepted = tav_m3u8_update (m3u8, text_of (name, file));
      // Runs for accepted refreshes too, so that their warnings do not end up in the block of a
      // later refused one.
      std::vector<std::string> reasons = reasons_of (recorder);
      if (!accepted)
        got.push_back (std::move (reasons));
    }
    tav_hls_master_playlist_unref (master);
  }
  tav_debug_remove_log_function (Recorder::receive);

  const auto expected = expected_reasons (name);
  // Without this check, a transcript that gave no blocks would match a run in which nothing was
  // refused.
  EXPECT_FALSE (expected.empty ());
  EXPECT_EQ (got, expected);
}

INSTANTIATE_TEST_SUITE_P (InspectCases, RefusedCase, testing::ValuesIn (refused_cases ()),
    [] (const testing::TestParamInfo<std::string> &info) {
      std::string name = info.param;
      // GoogleTest allows only letters, digits and underscores in these names. Two cases that
      // differ only in "-" against "_" would get the same name.
      std::replace (name.begin (), name.end (), '-', '_');
      return name;
    });

// ---- Threads --------------------------------------------------------------------
//
// Several threads add and remove log functions while another logs.  Each
// function's data is freed by its destroy notify, so a call that ran after
// its removal returned would touch freed memory (AddressSanitizer), and a
// missing ordering between a call and the removal is a race
// (ThreadSanitizer).

struct Counted {
  std::atomic<int> calls {0};
  // Points to the counter in the test, which outlives the object, so the count can be read after
  // the object is deleted.
  std::atomic<int> *notified;
};

void count_call (TavDebugCategory *, TavDebugLevel, const gchar *, const gchar *, gint,
    const gchar *, gpointer data)
{
  // Relaxed order adds no synchronisation of its own, so what orders this call before the delete
  // in free_counted has to come from the library's add and remove.
  static_cast<Counted *> (data)->calls.fetch_add (1, std::memory_order_relaxed);
}

void free_counted (gpointer data)
{
  auto *counted = static_cast<Counted *> (data);
  // The counter is reached through the object, so it is raised before the delete.
  counted->notified->fetch_add (1);
  delete counted;
}

TEST (LogFunctionThreads, AddAndRemoveWhileAnotherThreadLogs)
{
  const WithoutWriter quiet (TAV_LEVEL_WARNING);
  constexpr int kChangers = 4;
  constexpr int kRounds = 300;
  std::atomic<bool> stop {false};
  std::atomic<int> notified {0};
  std::atomic<long> logged {0};

  std::thread logger ([&] {
    while (!stop.load ()) {
      tav_debug_log (test_category (), TAV_LEVEL_WARNING, "m", "f", 1, nullptr, "line %ld",
          logged.load (std::memory_order_relaxed));
      logged.fetch_add (1, std::memory_order_relaxed);
    }
  });
  std::vector<std::thread> changers;
  // The thread number is captured by value because the loop goes on changing t while the threads
  // run.
  for (int t = 0; t < kChangers; t++)
    changers.emplace_back ([&, t] {
      for (int i = 0; i < kRounds; i++) {
        auto *counted = new Counted;
        counted->notified = &notified;
        tav_debug_add_log_function (count_call, counted, free_counted);
        std::this_thread::yield ();
        // Both branches remove the entry, but only one checks the result. The sum with t shifts
        // the pattern between threads: thread 0 checks even rounds and thread 1 odd ones, 150 of
        // 300 each. After the removal, counted must not be used again.
        if ((i + t) % 2 == 0)
          EXPECT_EQ (tav_debug_remove_log_function_by_data (counted), 1u);
        else
          tav_debug_remove_log_function_by_data (counted);
      }
    });
  for (auto &t : changers)
    t.join ();
  // The logger is stopped only after the changers have joined, so messages can arrive during the
  // whole series of adds and removals.
  stop.store (true);
  logger.join ();

  // 4 threads with 300 rounds make 1200 entries; an equal count means that each was destroyed
  // exactly once, and the last check finds none left installed.
  EXPECT_EQ (notified.load (), kChangers * kRounds);
  EXPECT_GT (logged.load (), 0);
  EXPECT_EQ (tav_debug_remove_log_function (count_call), 0u);
}

}  // namespace
