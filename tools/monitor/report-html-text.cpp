// SPDX-License-Identifier: LGPL-2.1-or-later
// Text and numbers as the HTML report writes them (report-html.h).
#include <glib.h>

#include <cmath>

#include "common/printable.h"
#include "monitor/report-html.h"

namespace tavhls::monitor::html {

namespace {

// Where to cut @raw at @limit bytes without splitting a UTF-8 sequence:
// the cut moves back over continuation bytes (at most three).
std::size_t cut_point (std::string_view raw, std::size_t limit)
{
  std::size_t cut = limit;
  for (int back = 0; back < 3 && cut > 0; ++back) {
    if ((static_cast<unsigned char> (raw[cut]) & 0xc0) != 0x80)
      break;
    --cut;
  }
  return cut;
}

void append_escaped (std::string &out, std::string_view safe)
{
  for (const char c : safe) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c; break;
    }
  }
}

bool starts_with_ascii_nocase (std::string_view text, std::string_view prefix)
{
  return text.size () >= prefix.size () &&
      g_ascii_strncasecmp (text.data (), prefix.data (), prefix.size ()) == 0;
}

// A URI a browser may be sent to: http(s), every byte printable ASCII (a
// space, a control byte or non-ASCII text would let the shown text and
// the target differ).
bool is_plain_web_uri (std::string_view raw)
{
  if (!starts_with_ascii_nocase (raw, "http://") && !starts_with_ascii_nocase (raw, "https://"))
    return false;
  if (raw.size () > kTextLimit)
    return false;
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char> (c);
    if (byte <= 0x20 || byte >= 0x7f)
      return false;
  }
  return true;
}

}  // namespace

std::string text (std::string_view raw)
{
  const bool cut = raw.size () > kTextLimit;
  if (cut)
    raw = raw.substr (0, cut_point (raw, kTextLimit));
  std::string out;
  out.reserve (raw.size () + 16);
  append_escaped (out, tool::printable (raw));
  if (cut)
    out += "\xe2\x80\xa6";   // U+2026, the ellipsis
  return out;
}

std::string uri (std::string_view raw)
{
  const std::string shown = text (raw);
  if (!is_plain_web_uri (raw))
    return "<span class=\"uri\">" + shown + "</span>";
  return "<a class=\"uri\" rel=\"noreferrer\" href=\"" + shown + "\">" + shown + "</a>";
}

std::string fixed (double value, int decimals)
{
  static const char *const formats[] = {"%.0f", "%.1f", "%.2f", "%.3f"};
  if (!std::isfinite (value))
    value = 0;
  decimals = CLAMP (decimals, 0, 3);
  char buffer[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd (buffer, sizeof buffer, formats[decimals], value);
  // "-0.0" says nothing that "0.0" does not.
  if (buffer[0] == '-' && std::fabs (value) < 0.5 * std::pow (10.0, -decimals))
    return buffer + 1;
  return buffer;
}

std::string seconds (double value)
{
  return fixed (value, 1) + " s";
}

std::string duration (double value)
{
  if (!std::isfinite (value) || value < 60)
    return seconds (value);
  const auto whole = static_cast<guint64> (value);
  char buffer[64];
  if (whole < 3600)
    g_snprintf (buffer, sizeof buffer, "%u min %02u s",
        static_cast<guint> (whole / 60), static_cast<guint> (whole % 60));
  else
    g_snprintf (buffer, sizeof buffer, "%" G_GUINT64_FORMAT " h %02u min %02u s",
        whole / 3600, static_cast<guint> (whole / 60 % 60), static_cast<guint> (whole % 60));
  return buffer;
}

std::string tick_label (double value, double step)
{
  const auto whole = static_cast<guint64> (std::llround (std::fmax (value, 0)));
  char buffer[64];
  if (step < 60)
    g_snprintf (buffer, sizeof buffer, "%" G_GUINT64_FORMAT " s", whole);
  else if (step < 3600 && whole < 3600)
    g_snprintf (buffer, sizeof buffer, "%u:%02u",
        static_cast<guint> (whole / 60), static_cast<guint> (whole % 60));
  else
    g_snprintf (buffer, sizeof buffer, "%" G_GUINT64_FORMAT ":%02u:%02u",
        whole / 3600, static_cast<guint> (whole / 60 % 60), static_cast<guint> (whole % 60));
  return buffer;
}

double tick_step (double length)
{
  static const double steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800,
    3600, 7200, 10800, 21600, 43200, 86400};
  for (const double step : steps)
    if (length / step <= 10)
      return step;
  // Past ten days: whole days, as many as keep ten ticks.
  return 86400 * std::ceil (length / 86400 / 10);
}

const char *severity_name (TavHLSSeverity severity)
{
  return severity == TAV_HLS_SEVERITY_MUST ? "MUST" : "SHOULD";
}

}  // namespace tavhls::monitor::html
