// SPDX-License-Identifier: LGPL-2.1-or-later
// Shared set-up of the fuzz targets: the log category, the handler that
// turns any GLib warning into a crash, and the reading of the input.
//
// Each target is a libFuzzer entry point (LLVMFuzzerTestOneInput).  The same
// source is linked into a plain replay program (replay.cpp) that runs the
// seed corpus and the saved regressions in every CTest run.
#ifndef TAVHLS_FUZZ_COMMON_H
#define TAVHLS_FUZZ_COMMON_H

#include "model/budget.h"
#include "model/model.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>

namespace fuzz {

// Where the harness writes what made it stop.
inline constexpr int report_fd = 2;

[[noreturn]] inline void fail (const char *what, const char *detail = "")
{
  std::string line = std::string ("tavhls fuzz invariant violated: ") + what;
  if (detail != nullptr && *detail != '\0')
    line += std::string (": ") + detail;
  line += "\n";
  ssize_t written = write (report_fd, line.data (), line.size ());
  (void) written;
  abort ();
}

#define FUZZ_CHECK(cond)                                                      \
  do {                                                                        \
    if (!(cond))                                                              \
      ::fuzz::fail (#cond, G_STRLOC);                                         \
  } while (0)

// Preconditions of the library are programming errors; untrusted text must
// never lead the library into one, nor into any other GLib warning.
inline void fatal_log_handler (const gchar *domain, GLogLevelFlags level, const gchar *message,
    gpointer)
{
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
    std::string detail = std::string (domain ? domain : "(default)") + ": " +
        (message ? message : "");
    fail ("GLib warning or critical during fuzzing", detail.c_str ());
  }
}

inline void init_once ()
{
  static bool done = false;
  if (done)
    return;
  done = true;
  if (hls_debug == nullptr)
    hls_debug = _tav_debug_category_new ("hls_fuzz", 0, "fuzzing");
  g_log_set_default_handler (fatal_log_handler, nullptr);
  g_log_set_handler ("tavhls", static_cast<GLogLevelFlags> (G_LOG_LEVEL_MASK |
          G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION), fatal_log_handler, nullptr);
}

// Every log call formats its arguments only when its level is let through, so
// the input decides whether a run also exercises the formatting of every line.
// The lines themselves go to /dev/null (unless TAVHLS_FUZZ_VERBOSE is set):
// the log layer writes to the stdio stream stderr, which glibc lets a program
// point elsewhere, while libFuzzer and the sanitizers keep writing their
// reports to the real standard error.
inline void set_logging (bool on)
{
  static FILE *const real_stderr = stderr;
  static FILE *const devnull = g_getenv ("TAVHLS_FUZZ_VERBOSE") ? nullptr
      : fopen ("/dev/null", "w");
  _tav_debug_min = on ? TAV_LEVEL_TRACE : TAV_LEVEL_NONE;
  if (devnull != nullptr)
    stderr = on ? devnull : real_stderr;
}

// Logging for the run of one input.
class Logging {
 public:
  explicit Logging (bool on) { set_logging (on); }
  ~Logging () { set_logging (false); }
  Logging (const Logging &) = delete;
  Logging &operator= (const Logging &) = delete;
};

// A tight amplification limit for the run of one input, so that short
// inputs reach the refusals too (the default limit starts at 8 MiB).
class TightLimit {
 public:
  explicit TightLimit (bool on) : on_ (on)
  {
    tav_hls_get_amplification_limit (&ratio_, &threshold_);
    if (on_)
      tav_hls_set_amplification_limit (6.0, 1024);
  }
  ~TightLimit ()
  {
    if (on_)
      tav_hls_set_amplification_limit (ratio_, threshold_);
  }
  TightLimit (const TightLimit &) = delete;
  TightLimit &operator= (const TightLimit &) = delete;

  // Whether the last parse on this thread, of a text of this size, passed
  // the limit (and so was refused by it).  Call forget () before the parse.
  static bool refused (std::size_t text_size)
  {
    gdouble ratio;
    guint64 threshold;
    tav_hls_get_amplification_limit (&ratio, &threshold);
    const double allowed = std::max (static_cast<double> (threshold), ratio * static_cast<double> (text_size));
    return tavhls::ModelBudget::last_text_size () == text_size &&
        static_cast<double> (tavhls::ModelBudget::last_used ()) > allowed;
  }
  static void forget () { tavhls::ModelBudget::forget_last (); }

 private:
  bool on_;
  gdouble ratio_ = 0;
  guint64 threshold_ = 0;
};

// A heap copy, NUL-terminated, as the parsers take their texts.
inline gchar *text_copy (std::string_view text)
{
  return g_strndup (text.data (), text.size ());
}

// Reads a NUL-terminated string through, so that AddressSanitizer sees every
// byte of a string a record claims to own.
inline size_t touch (const gchar *s)
{
  return s != nullptr ? strlen (s) : 0;
}

}  // namespace fuzz

#endif  // TAVHLS_FUZZ_COMMON_H
