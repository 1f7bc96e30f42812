// SPDX-License-Identifier: LGPL-2.1-or-later
// Helpers of the tests of master playlist texts: parsing a heap copy,
// finding log lines, reading lists of records.
#ifndef TAVHLS_MASTER_SUPPORT_H
#define TAVHLS_MASTER_SUPPORT_H

#include "test-support.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tavhls::test {

inline constexpr const char *kMasterFunc = "tav_hls_master_playlist_new_from_data";
inline constexpr const char *kMasterBase = "http://base.example.com/path/master.m3u8";

struct MasterUnref {
  void operator() (TavHLSMasterPlaylist *m) const { tav_hls_master_playlist_unref (m); }
};
using MasterHandle = std::unique_ptr<TavHLSMasterPlaylist, MasterUnref>;

// Parses a heap copy, as every caller must hand over its own buffer.
inline MasterHandle parse_master (const std::string &text, const char *base = kMasterBase)
{
  return MasterHandle (tav_hls_master_playlist_new_from_data (g_strdup (text.c_str ()), base));
}

// A master playlist of one variant with the given lines before it.
inline std::string master_with (const std::string &lines)
{
  return "#EXTM3U\n" + lines + "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n";
}

// One log line: level as printed ("WARN", "INFO", "DEBUG", "LOG", ...),
// function and message.
struct Logged {
  const char *level;
  std::string message;
  const char *function = kMasterFunc;
};

inline bool has_log (const std::string &log, const Logged &want)
{
  const std::string level = std::string (" ") + want.level + " ";
  const std::string tail = std::string (":") + want.function + ": " + want.message;
  std::istringstream in (log);
  for (std::string line; std::getline (in, line);)
    if (line.find (level) != std::string::npos && line.ends_with (tail))
      return true;
  return false;
}

// The warnings of a log, one message each.
inline std::vector<std::string> warnings (const std::string &log)
{
  std::vector<std::string> out;
  std::istringstream in (log);
  for (std::string line; std::getline (in, line);) {
    if (line.find (" WARN ") == std::string::npos)
      continue;
    const std::size_t colon = line.find (": ");
    out.push_back (colon == std::string::npos ? line : line.substr (colon + 2));
  }
  return out;
}

template <typename Record>
std::vector<Record *> records (GList *list)
{
  std::vector<Record *> out;
  for (GList *l = list; l != nullptr; l = l->next)
    out.push_back (static_cast<Record *> (l->data));
  return out;
}

inline std::vector<std::string> texts (GList *list)
{
  std::vector<std::string> out;
  for (GList *l = list; l != nullptr; l = l->next)
    out.emplace_back (static_cast<const char *> (l->data));
  return out;
}

// "name=value" of each attribute, in list order.
inline std::vector<std::string> attribute_texts (GList *list)
{
  std::vector<std::string> out;
  for (const TavHLSAttribute *a : records<TavHLSAttribute> (list))
    out.push_back (std::string (a->name) + "=" + a->value);
  return out;
}

// A string field for comparisons: "(null)" stands for NULL.
inline std::string str (const char *text)
{
  return text != nullptr ? text : "(null)";
}

}  // namespace tavhls::test

#endif  // TAVHLS_MASTER_SUPPORT_H
