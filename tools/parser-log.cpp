// Catching the parser's log lines.
//
// The log layer writes each line on standard error and offers no hook, and
// the API reports a refusal only as NULL or FALSE.  So while the parser works,
// standard error goes to a scratch file with the threshold raised to at least
// the warning level; afterwards the lines the user asked for (--log-level)
// are copied to the real standard error unchanged, and the errors and
// warnings are kept as the reasons for what the parser did.
#include "inspect.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace inspect {

namespace {

struct Level {
  std::string_view name;
  guint value;
};

// The names the log layer prints for each level.
constexpr Level kLevels[] = {
  {"ERROR", TAV_LEVEL_ERROR}, {"WARN", TAV_LEVEL_WARNING}, {"FIXME", TAV_LEVEL_FIXME},
  {"INFO", TAV_LEVEL_INFO},   {"DEBUG", TAV_LEVEL_DEBUG},  {"LOG", TAV_LEVEL_LOG},
  {"TRACE", TAV_LEVEL_TRACE},
};

std::string_view next_word (std::string_view &rest)
{
  const auto start = rest.find_first_not_of (' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix (start);
  const auto end = rest.find (' ');
  std::string_view word = rest.substr (0, end);
  rest = end == std::string_view::npos ? std::string_view {} : rest.substr (end + 1);
  return word;
}

bool is_elapsed_time (std::string_view word)
{
  // h:mm:ss.nnnnnnnnn
  const auto dot = word.find ('.');
  return dot != std::string_view::npos && word.size () - dot == 10
      && word.find (':') != std::string_view::npos
      && std::all_of (word.begin (), word.end (),
          [] (char c) { return g_ascii_isdigit (c) || c == ':' || c == '.'; });
}

// Splits "TIME LEVEL CATEGORY FILE:LINE:FUNCTION: MESSAGE".  A line of
// another form (a continuation of a multi-line message, a GLib warning) gives
// nothing.
std::optional<LogLine> parse_line (std::string_view line)
{
  std::string_view rest = line;
  if (!is_elapsed_time (next_word (rest)))
    return std::nullopt;
  const std::string_view level = next_word (rest);
  const auto known = std::find_if (std::begin (kLevels), std::end (kLevels),
      [level] (const Level &l) { return l.name == level; });
  if (known == std::end (kLevels))
    return std::nullopt;
  if (next_word (rest).empty ())  // the category
    return std::nullopt;
  // The source file and the function name hold no ": ", so the first one
  // ends the location whatever the message holds.
  const auto end_of_location = rest.find (": ");
  if (end_of_location == std::string_view::npos)
    return std::nullopt;
  const std::string_view location = rest.substr (0, end_of_location);
  const auto function_start = location.rfind (':');
  if (function_start == std::string_view::npos)
    return std::nullopt;

  LogLine parsed;
  parsed.level = known->value;
  parsed.level_name = std::string (known->name);
  parsed.function = std::string (location.substr (function_start + 1));
  parsed.message = std::string (rest.substr (end_of_location + 2));
  return parsed;
}

TavDebugCategory *category ()
{
  // The parser is silent until its category exists.
  if (hls_debug == nullptr)
    hls_debug = _tav_debug_category_new ("tavhls", 0, "tavhls playlist parser");
  return hls_debug;
}

}  // namespace

ParserLog::ParserLog (guint user_level) : user_level_ (user_level)
{
  category ();
  _tav_debug_min = user_level_;
}

ParserLog::~ParserLog ()
{
  if (saved_stderr_ >= 0)
    end ();
}

void ParserLog::begin ()
{
  std::fflush (stderr);
  _tav_debug_min = std::max<guint> (user_level_, TAV_LEVEL_WARNING);
  sink_ = std::tmpfile ();
  if (sink_ == nullptr)
    return;  // without a scratch file the lines go to stderr as they come
  saved_stderr_ = dup (STDERR_FILENO);
  if (saved_stderr_ < 0 || dup2 (fileno (sink_), STDERR_FILENO) < 0) {
    if (saved_stderr_ >= 0)
      close (saved_stderr_);
    saved_stderr_ = -1;
    std::fclose (sink_);
    sink_ = nullptr;
  }
}

std::vector<LogLine> ParserLog::end ()
{
  std::vector<LogLine> kept;
  std::fflush (stderr);
  _tav_debug_min = user_level_;
  if (sink_ == nullptr)
    return kept;
  dup2 (saved_stderr_, STDERR_FILENO);
  close (saved_stderr_);
  saved_stderr_ = -1;

  std::rewind (sink_);
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while ((length = getline (&line, &capacity, sink_)) > 0) {
    std::string_view text (line, static_cast<size_t> (length));
    if (text.back () == '\n')
      text.remove_suffix (1);
    const std::optional<LogLine> parsed = parse_line (text);
    // Lines that are not the parser's own (GLib critical warnings) always
    // reach the user.
    if (!parsed || parsed->level <= user_level_)
      std::fwrite (line, 1, static_cast<size_t> (length), stderr);
    if (parsed && parsed->level <= TAV_LEVEL_WARNING)
      kept.push_back (*parsed);
  }
  std::free (line);
  std::fclose (sink_);
  sink_ = nullptr;
  std::fflush (stderr);
  return kept;
}

}  // namespace inspect
