// SPDX-License-Identifier: LGPL-2.1-or-later
// Catching what the parser logs while a tool runs it: the API's NULL and
// FALSE results carry no reason, the parser's log lines do.
#ifndef TAVHLS_TOOL_PARSER_LOG_H
#define TAVHLS_TOOL_PARSER_LOG_H

#include <m3u8.h>

#include <string>
#include <utility>
#include <vector>

namespace tool {

// One log line of the parser at error or warning level.
struct LogLine {
  guint level = 0;              // TAV_LEVEL_ERROR or TAV_LEVEL_WARNING
  std::string level_name;       // "ERROR", "WARN"
  std::string function;         // the function the line names
  std::string message;
};

// Runs the parser with its log lines caught, through a log function of the
// log layer that stands in for its standard-error writer while the tool runs.
// Lines at or below the user's level reach standard error as the writer
// formats them; while capture() runs, errors and warnings are also kept,
// because the API's NULL/FALSE results carry no reason.  The tools run the
// parser on one thread, so the log function needs no lock of its own.
class ParserLog {
 public:
  explicit ParserLog (guint user_level);
  ~ParserLog ();
  ParserLog (const ParserLog &) = delete;
  ParserLog &operator= (const ParserLog &) = delete;

  template <typename Fn>
  std::vector<LogLine> capture (Fn &&fn)
  {
    begin ();
    try {
      fn ();
    } catch (...) {
      end ();
      throw;
    }
    return end ();
  }

 private:
  static void receive (TavDebugCategory *category, TavDebugLevel level, const gchar *file,
      const gchar *function, gint line, const gchar *message, gpointer self);
  void begin ();
  std::vector<LogLine> end ();

  guint user_level_;
  bool writer_removed_ = false;
  bool capturing_ = false;
  std::vector<LogLine> kept_;
};

}  // namespace tool

#endif  // TAVHLS_TOOL_PARSER_LOG_H
