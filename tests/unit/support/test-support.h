// SPDX-License-Identifier: LGPL-2.1-or-later
// Helpers shared by the unit tests: capturing log lines and critical warnings.
#ifndef TAVHLS_TEST_SUPPORT_H
#define TAVHLS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"

namespace tavhls::test {

// Raises the log threshold and collects what the parser writes to stderr.
class LogCapture {
 public:
  explicit LogCapture (guint level = TAV_LEVEL_TRACE) : saved_ (_tav_debug_min)
  {
    if (hls_debug == nullptr)
      hls_debug = _tav_debug_category_new ("hlsdemux_m3u", 0, "hlsdemux m3u test");
    _tav_debug_min = level;
    testing::internal::CaptureStderr ();
  }
  ~LogCapture ()
  {
    if (!taken_)
      testing::internal::GetCapturedStderr ();
    _tav_debug_min = saved_;
  }
  // Everything logged since construction; call once.
  std::string text ()
  {
    taken_ = true;
    return testing::internal::GetCapturedStderr ();
  }

 private:
  guint saved_;
  bool taken_ = false;
};

// Collects critical warnings of the library's log domain instead of printing them.
class CriticalCapture {
 public:
  CriticalCapture ()
  {
    id_ = g_log_set_handler ("tavhls",
        static_cast<GLogLevelFlags> (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), on_message, this);
  }
  ~CriticalCapture () { g_log_remove_handler ("tavhls", id_); }
  const std::vector<std::string> &messages () const { return messages_; }

 private:
  static void on_message (const gchar *, GLogLevelFlags, const gchar *message, gpointer self)
  {
    static_cast<CriticalCapture *> (self)->messages_.emplace_back (message);
  }
  guint id_ = 0;
  std::vector<std::string> messages_;
};

// A text as a GoogleTest name: letters and digits kept, every run of other
// characters one "_" ("one and one, new URI" gives "one_and_one_new_URI").
inline std::string test_name (std::string_view text)
{
  std::string name;
  for (const char c : text) {
    if (g_ascii_isalnum (c))
      name += c;
    else if (!name.empty () && name.back () != '_')
      name += '_';
  }
  while (!name.empty () && name.back () == '_')
    name.pop_back ();
  return name.empty () ? "unnamed" : name;
}

// Restores the process-wide amplification limit at the end of a test.
class LimitGuard {
 public:
  LimitGuard () { tav_hls_get_amplification_limit (&ratio_, &threshold_); }
  ~LimitGuard () { tav_hls_set_amplification_limit (ratio_, threshold_); }
  LimitGuard (const LimitGuard &) = delete;
  LimitGuard &operator= (const LimitGuard &) = delete;

 private:
  gdouble ratio_;
  guint64 threshold_;
};

// The warnings a log holds under one function, in order, each without the
// log line's prefix.
inline std::vector<std::string> warnings_under (const std::string &log, std::string_view func)
{
  std::vector<std::string> out;
  const std::string function = std::string (":") + std::string (func) + ": ";
  std::size_t start = 0;
  while (start < log.size ()) {
    std::size_t end = log.find ('\n', start);
    if (end == std::string::npos)
      end = log.size ();
    const std::string_view line (log.data () + start, end - start);
    const std::size_t at = line.find (function);
    if (line.find (" WARN ") != std::string_view::npos && at != std::string_view::npos)
      out.emplace_back (line.substr (at + function.size ()));
    start = end + 1;
  }
  return out;
}

}  // namespace tavhls::test

#endif  // TAVHLS_TEST_SUPPORT_H
