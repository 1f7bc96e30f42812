// SPDX-License-Identifier: LGPL-2.1-or-later
// Helpers of the tests of the newer media playlist tags: list elements,
// bytes and dates as text, and the warnings of an update.
#ifndef TAVHLS_NEWER_TAGS_SUPPORT_H
#define TAVHLS_NEWER_TAGS_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/model.h"
#include "playlist-fixtures.h"
#include "test-support.h"

namespace tavhls::test {

template <typename Record>
std::vector<Record *> elements (GList *list)
{
  std::vector<Record *> out;
  for (GList *l = list; l != nullptr; l = l->next)
    out.push_back (static_cast<Record *> (l->data));
  return out;
}

inline std::vector<std::string> strings (GList *list)
{
  std::vector<std::string> out;
  for (GList *l = list; l != nullptr; l = l->next)
    out.emplace_back (static_cast<const gchar *> (l->data));
  return out;
}

// Lower-case hexadecimal digits of bytes; "-" for none.
inline std::string hex_of (const guint8 *data, gsize size)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (gsize i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

inline std::string hex_of (GBytes *bytes)
{
  if (bytes == nullptr)
    return "-";
  gsize size = 0;
  const auto *data = static_cast<const guint8 *> (g_bytes_get_data (bytes, &size));
  return hex_of (data, size);
}

// A date as its UTC instant with milliseconds ("2026-03-14T20:00:05.000Z");
// "-" for none.
inline std::string date_of (TavDateTime *date)
{
  if (date == nullptr)
    return "-";
  GDateTime *utc = g_date_time_to_utc (tav_date_time_get_g_date_time (date));
  gchar *text = g_date_time_format (utc, "%Y-%m-%dT%H:%M:%S");
  char millis[8];
  g_snprintf (millis, sizeof millis, ".%03dZ", g_date_time_get_microsecond (utc) / 1000);
  std::string out = std::string (text) + millis;
  g_free (text);
  g_date_time_unref (utc);
  return out;
}

// The messages logged at one level under tav_m3u8_update, in order.
inline std::vector<std::string> messages_at (const std::string &log, const std::string &level)
{
  std::vector<std::string> out;
  std::istringstream lines (log);
  const std::string marker = ":tav_m3u8_update: ";
  for (std::string line; std::getline (lines, line);) {
    if (line.find (" " + level + " ") == std::string::npos)
      continue;
    const std::size_t at = line.find (marker);
    if (at != std::string::npos)
      out.push_back (line.substr (at + marker.size ()));
  }
  return out;
}

inline std::vector<std::string> warnings_of (const std::string &log)
{
  return messages_at (log, "WARN");
}

// Loads text into a new playlist and gives the update's warnings.
struct Loaded {
  gboolean accepted = FALSE;
  std::vector<std::string> warnings;
  std::string log;
};

inline Loaded load (Playlist &pl, const std::string &text)
{
  Loaded out;
  LogCapture capture;
  out.accepted = pl.update (text);
  out.log = capture.text ();
  out.warnings = warnings_of (out.log);
  return out;
}

// The records that the live queries hand out with a reference of their
// own, dropped at the end of the scope.
struct PreloadHintUnref {
  void operator() (TavM3U8PreloadHint *hint) const { tav_m3u8_preload_hint_unref (hint); }
};
using PreloadHintRef = std::unique_ptr<TavM3U8PreloadHint, PreloadHintUnref>;

struct RenditionReportUnref {
  void operator() (TavM3U8RenditionReport *report) const { tav_m3u8_rendition_report_unref (report); }
};
using RenditionReportRef = std::unique_ptr<TavM3U8RenditionReport, RenditionReportUnref>;

}  // namespace tavhls::test

#endif  // TAVHLS_NEWER_TAGS_SUPPORT_H
