// SPDX-License-Identifier: LGPL-2.1-or-later
// Text forms shared by both reports and the messages on standard error.
#include "format.h"

#include <array>
#include <charconv>

namespace inspect {

// Turns single values of the playlist model into text: times, bytes, dates, numbers and protocol
// names. The functions share no state and can be called in any order. Missing or unprintable
// values come back as a fixed word or as null, which the caller has to handle.
std::string seconds (TavClockTime t)
{
  if (!TAV_CLOCK_TIME_IS_VALID (t))
    return "none";
  const auto second = static_cast<guint64> (TAV_SECOND);
  // Nine digits and the terminator.
  gchar fraction[10];
  g_snprintf (fraction, sizeof fraction, "%09" G_GUINT64_FORMAT, t % second);
  std::string digits (fraction);
  // Zeros go from the end while more than three digits remain: 678900000 becomes 6789, and
  // 000000000 stops at 000.
  while (digits.size () > 3 && digits.back () == '0')
    digits.pop_back ();
  return std::to_string (t / second) + "." + digits;
}

std::string hex_bytes (const guint8 *bytes, gsize count)
{
  std::string out = "0x";
  for (gsize i = 0; i < count; ++i) {
    gchar pair[3];
    g_snprintf (pair, sizeof pair, "%02x", bytes[i]);
    out += pair;
  }
  return out;
}

std::string iso8601 (TavDateTime *dt)
{
  GDateTime *g = tav_date_time_get_g_date_time (dt);
  gchar *date = g_date_time_format (g, "%Y-%m-%dT%H:%M:%S");
  std::string out = date != nullptr ? date : "?";
  g_free (date);
  // Milliseconds as playlists write them; microseconds only when present.
  const gint usec = g_date_time_get_microsecond (g);
  // Room for the longer form: a point, six digits and the terminator.
  gchar fraction[8];
  if (usec % 1000 == 0)
    g_snprintf (fraction, sizeof fraction, ".%03d", usec / 1000);
  else
    g_snprintf (fraction, sizeof fraction, ".%06d", usec);
  out += fraction;
  const GTimeSpan offset = g_date_time_get_utc_offset (g) / G_TIME_SPAN_MINUTE;
  if (offset == 0) {
    out += "Z";
  } else {
    // The sign is written apart, so that hours and minutes divide a positive number: -210 minutes
    // gives -03:30.
    const GTimeSpan minutes = offset < 0 ? -offset : offset;
    gchar zone[16];
    g_snprintf (zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+',
        static_cast<int> (minutes / 60), static_cast<int> (minutes % 60));
    out += zone;
  }
  return out;
}

std::string decimal (gdouble value)
{
  // The shortest form of a double is at most 24 characters, so it fits.
  std::array<char, 32> text{};
  const auto [end, error] = std::to_chars (text.data (), text.data () + text.size (), value);
  if (error != std::errc ())
    return "?";
  return std::string (text.data (), end);
}

const char *key_method_name (TavM3U8KeyMethod method)
{
  switch (method) {
    case TAV_M3U8_KEY_METHOD_NONE:
      return "NONE";
    case TAV_M3U8_KEY_METHOD_AES_128:
      return "AES-128";
    case TAV_M3U8_KEY_METHOD_SAMPLE_AES:
      return "SAMPLE-AES";
    case TAV_M3U8_KEY_METHOD_SAMPLE_AES_CTR:
      return "SAMPLE-AES-CTR";
    // With no default label, a compiler that checks enum switches can report a newly added method.
    // Values outside the enum also end as OTHER.
    case TAV_M3U8_KEY_METHOD_OTHER:
      break;
  }
  return "OTHER";
}

const char *playlist_type_name (TavM3U8PlaylistType type)
{
  switch (type) {
    case TAV_M3U8_PLAYLIST_TYPE_EVENT:
      return "EVENT";
    case TAV_M3U8_PLAYLIST_TYPE_VOD:
      return "VOD";
    // Null tells the caller to leave the field out.
    case TAV_M3U8_PLAYLIST_TYPE_NONE:
      break;
  }
  return nullptr;
}

const char *preload_hint_type_name (TavM3U8PreloadHintType type)
{
  return type == TAV_M3U8_PRELOAD_HINT_MAP ? "MAP" : "PART";
}

}  // namespace inspect
