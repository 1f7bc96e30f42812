// SPDX-License-Identifier: LGPL-2.1-or-later
// Helpers of the differential tests: a seeded generator, printable forms of
// arbitrary bytes, and the parser's log lines taken apart.
#ifndef TAVHLS_EQUIVALENCE_SUPPORT_H
#define TAVHLS_EQUIVALENCE_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tavhls::test {

// A fixed seed per test, so that a failure names an input that reproduces.
class Rng {
 public:
  explicit Rng (std::uint64_t seed) : engine_ (seed) {}
  // Uniform in [0, n); n > 0.
  std::size_t below (std::size_t n) { return static_cast<std::size_t> (engine_ () % n); }
  bool one_in (std::size_t n) { return below (n) == 0; }
  std::uint64_t bits () { return engine_ (); }
  template <typename T> const T &pick (const std::vector<T> &items) { return items[below (items.size ())]; }
  std::string digits (std::size_t count)
  {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
      out += static_cast<char> ('0' + below (10));
    return out;
  }

 private:
  std::mt19937_64 engine_;
};

// Bytes as a C literal would show them, for failure messages.
inline std::string escaped (std::string_view bytes)
{
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char> (c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char> (c);
    } else {
      char hex[8];
      std::snprintf (hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "\"";
}

inline std::string escaped (const char *bytes)
{
  return bytes != nullptr ? escaped (std::string_view (bytes)) : std::string ("NULL");
}

// One line of the log layer: "<time> <level> <category> <file>:<line>:<function>: <message>".
struct LogLine {
  std::string level;
  std::string function;
  std::string message;
  bool operator== (const LogLine &) const = default;
};

inline std::ostream &operator<< (std::ostream &os, const LogLine &line)
{
  return os << line.level << " " << line.function << ": " << escaped (line.message);
}

// The lines of the parser's module; other lines (markers written by a test)
// come back with an empty level and the whole line as the message.
inline std::vector<LogLine> parse_log (const std::string &text)
{
  static constexpr std::string_view kModule = " ext/hls/m3u8:";
  std::vector<LogLine> out;
  std::istringstream lines (text);
  std::string line;
  while (std::getline (lines, line)) {
    const std::size_t module = line.find (kModule);
    if (module == std::string::npos) {
      out.push_back ({ "", "", line });
      continue;
    }
    std::istringstream head (line.substr (0, module));
    std::string time, level;
    head >> time >> level;
    std::size_t p = module + kModule.size ();
    while (p < line.size () && line[p] >= '0' && line[p] <= '9')
      p++;
    const std::size_t function_end = line.find (": ", p + 1);
    if (p >= line.size () || line[p] != ':' || function_end == std::string::npos) {
      out.push_back ({ "", "", line });
      continue;
    }
    out.push_back ({ level, line.substr (p + 1, function_end - p - 1), line.substr (function_end + 2) });
  }
  return out;
}

}  // namespace tavhls::test

#endif  // TAVHLS_EQUIVALENCE_SUPPORT_H
