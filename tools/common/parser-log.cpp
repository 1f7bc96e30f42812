// SPDX-License-Identifier: LGPL-2.1-or-later
// Catching the parser's log lines.
//
// The API reports a refusal only as NULL or FALSE; the reasons are the lines
// the parser logs.  A tool takes the log layer's standard-error writer out
// and puts a log function of its own in: lines up to the user's level
// (--log-level) go on to the standard-error writer as they come, and while
// the parser works on a text the threshold is raised to at least the warning
// level and the errors and warnings are kept as the reasons for what it did.
#include "common/parser-log.h"

#include <algorithm>

namespace tool {

ParserLog::ParserLog (guint user_level) : user_level_ (user_level)
{
  tav_hls_debug_init ();
  writer_removed_ = tav_debug_remove_log_function (tav_debug_log_default) > 0;
  tav_debug_add_log_function (receive, this, nullptr);
  _tav_debug_min = user_level_;
}

ParserLog::~ParserLog ()
{
  tav_debug_remove_log_function_by_data (this);
  if (writer_removed_)
    tav_debug_add_log_function (tav_debug_log_default, nullptr, nullptr);
}

void ParserLog::receive (TavDebugCategory *category, TavDebugLevel level, const gchar *file,
    const gchar *function, gint line, const gchar *message, gpointer self)
{
  auto *log = static_cast<ParserLog *> (self);
  if (static_cast<guint> (level) <= log->user_level_)
    tav_debug_log_default (category, level, file, function, line, message, nullptr);
  if (log->capturing_ && level <= TAV_LEVEL_WARNING)
    log->kept_.push_back (
        LogLine {static_cast<guint> (level), tav_debug_level_get_name (level), function, message});
}

void ParserLog::begin ()
{
  kept_.clear ();
  capturing_ = true;
  _tav_debug_min = std::max<guint> (user_level_, TAV_LEVEL_WARNING);
}

std::vector<LogLine> ParserLog::end ()
{
  _tav_debug_min = user_level_;
  capturing_ = false;
  return std::exchange (kept_, {});
}

}  // namespace tool
