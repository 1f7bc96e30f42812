// SPDX-License-Identifier: LGPL-2.1-or-later
// The text forms of values that the parser's own readers read back
// exactly: a duration is the shortest decimal the reader turns into the
// same nanoseconds, a date keeps its instant and its zone.
#include "write/writer.h"
#include "read/attributes.h"
#include "model/model.h"
#include "read/text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tavhls {

/* ---- Decimals --------------------------------------------------------------- */

namespace {

constexpr guint64 kNanosecondsPerSecond = 1000000000u;

void append (ValueText &out, std::string_view text)
{
  memcpy (out.data + out.size, text.data (), text.size ());
  out.size += text.size ();
  out.data[out.size] = '\0';
}

void append_unsigned (ValueText &out, guint64 value)
{
  const auto [end, error] = std::to_chars (out.data + out.size, out.data + sizeof out.data - 1, value);
  (void) error;   // 20 digits always fit
  out.size = static_cast<std::size_t> (end - out.data);
  out.data[out.size] = '\0';
}

// time as seconds, every nanosecond written: nine digits after the point
// with the zeros at the end dropped ("10.321", "6", "0.000000001"), or, with
// extra, that tenth digit after the nine.
void exact_seconds (TavClockTime time, ValueText &out, char extra = '\0')
{
  out.size = 0;
  append_unsigned (out, time / kNanosecondsPerSecond);
  guint64 fraction = time % kNanosecondsPerSecond;
  if (fraction == 0 && extra == '\0')
    return;
  char digits[10];
  for (int i = 8; i >= 0; --i) {
    digits[i] = static_cast<char> ('0' + fraction % 10);
    fraction /= 10;
  }
  std::size_t length = 9;
  if (extra != '\0')
    digits[length++] = extra;
  else
    while (digits[length - 1] == '0')
      --length;
  append (out, ".");
  append (out, std::string_view (digits, length));
}

bool reads_back (const ValueText &text, SecondsReader reader, TavClockTime time)
{
  TavClockTime read = 0;
  const bool ok = reader == SecondsReader::kExtinf ? read_extinf_seconds (text.data, &read)
      : read_seconds (text.view (), &read);
  return ok && read == time;
}

// Positional notation of a double, the shortest that reads back to it.
bool shortest_positional (gdouble value, ValueText &out)
{
  const auto [end, error] = std::to_chars (out.data, out.data + sizeof out.data - 1, value,
      std::chars_format::fixed);
  if (error != std::errc ())
    return false;
  out.size = static_cast<std::size_t> (end - out.data);
  out.data[out.size] = '\0';
  return true;
}

// Below this many seconds a double is finer than a tenth of a nanosecond,
// and the shortest decimal of a time is one of three: the time itself, the
// nanosecond after it (which the truncating reader may bring back one
// lower), or the middle of the nanosecond.
constexpr gdouble kFineSeconds = 2097152.0;   // 2^21

}  // namespace

bool
read_extinf_seconds (const gchar *text, TavClockTime *time)
{
  // As the media playlist parser reads EXTINF: the fraction reader, then
  // nanoseconds by truncation, refused when negative or beyond 64 bits.
  gdouble seconds = 0;
  const gchar *end = nullptr;
  if (!double_from_string (text, &end, &seconds) || end == text || *end != '\0')
    return false;
  const gdouble nanoseconds = seconds * 1000000000.0;
  if (!(nanoseconds >= 0.0 && nanoseconds < 18446744073709551616.0))
    return false;
  *time = static_cast<TavClockTime> (nanoseconds);
  return true;
}

bool
format_seconds (TavClockTime time, SecondsReader reader, ValueText &out)
{
  ValueText candidate;
  bool found = false;
  auto consider = [&] () {
    if ((!found || candidate.size < out.size) && reads_back (candidate, reader, time)) {
      out = candidate;
      found = true;
    }
  };
  exact_seconds (time, candidate);
  consider ();
  if (time + 1 != 0) {
    exact_seconds (time + 1, candidate);
    consider ();
  }
  if (!found) {
    exact_seconds (time, candidate, '5');
    consider ();
  }
  const gdouble seconds = static_cast<gdouble> (time) / 1e9;
  if (found && seconds < kFineSeconds)
    return true;
  // Coarser doubles: the time may be reached only through a double whose
  // shortest form is none of the above.
  gdouble d = seconds;
  for (int i = 0; i < 4; ++i)
    d = std::nextafter (d, 0.0);
  for (int i = 0; i < 9; ++i) {
    if (shortest_positional (d, candidate))
      consider ();
    d = std::nextafter (d, HUGE_VAL);
  }
  return found;
}

bool
format_signed_seconds (TavClockTimeDiff time, ValueText &out)
{
  if (time >= 0)
    return format_seconds (static_cast<TavClockTime> (time), SecondsReader::kAttribute, out);
  const TavClockTime magnitude = static_cast<TavClockTime> (-(time + 1)) + 1u;
  ValueText digits;
  if (!format_seconds (magnitude, SecondsReader::kAttribute, digits))
    return false;
  out.size = 0;
  append (out, "-");
  append (out, digits.view ());
  TavClockTimeDiff read = 0;
  return read_signed_seconds (out.view (), &read) && read == time;
}

bool
format_decimal_float (gdouble value, ValueText &out)
{
  if (!(value >= 0.0) || !std::isfinite (value))
    return false;
  if (value == 0.0) {
    out.size = 0;
    append (out, "0");
    return true;
  }
  gdouble read = 0;
  return shortest_positional (value, out) && read_decimal_float (out.view (), &read) &&
      read == value;
}

namespace {

// value as exactly digits decimal digits, zeros in front.
void append_digits (ValueText &out, guint value, int digits)
{
  for (int i = digits - 1; i >= 0; --i) {
    out.data[out.size + static_cast<std::size_t> (i)] = static_cast<char> ('0' + value % 10);
    value /= 10;
  }
  out.size += static_cast<std::size_t> (digits);
  out.data[out.size] = '\0';
}

}  // namespace

bool
format_date_time (TavDateTime *dt, ValueText &out)
{
  GDateTime *g = tav_date_time_get_g_date_time (dt);
  if (g == nullptr)
    return false;
  const GTimeSpan offset = g_date_time_get_utc_offset (g);
  // The reader knows zones of hours and minutes only.
  if (offset % G_TIME_SPAN_MINUTE != 0)
    return false;
  gint year = 0, month = 0, day = 0;
  g_date_time_get_ymd (g, &year, &month, &day);
  out.size = 0;
  append_digits (out, static_cast<guint> (year), 4);
  append (out, "-");
  append_digits (out, static_cast<guint> (month), 2);
  append (out, "-");
  append_digits (out, static_cast<guint> (day), 2);
  append (out, "T");
  append_digits (out, static_cast<guint> (g_date_time_get_hour (g)), 2);
  append (out, ":");
  append_digits (out, static_cast<guint> (g_date_time_get_minute (g)), 2);
  append (out, ":");
  append_digits (out, static_cast<guint> (g_date_time_get_second (g)), 2);
  append (out, ".");
  // Milliseconds as playlists write them; microseconds when there are any.
  const auto microsecond = static_cast<guint> (g_date_time_get_microsecond (g));
  if (microsecond % 1000 == 0)
    append_digits (out, microsecond / 1000, 3);
  else
    append_digits (out, microsecond, 6);
  if (offset == 0) {
    append (out, "Z");
    return true;
  }
  const auto minutes = static_cast<guint> ((offset < 0 ? -offset : offset) / G_TIME_SPAN_MINUTE);
  append (out, offset < 0 ? "-" : "+");
  append_digits (out, minutes / 60, 2);
  append (out, ":");
  append_digits (out, minutes % 60, 2);
  return true;
}

void
put_hex (TextOut &out, const guint8 *bytes, gsize size)
{
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.put ("0x");
  for (gsize i = 0; i < size; ++i) {
    out.put (kDigits[bytes[i] >> 4]);
    out.put (kDigits[bytes[i] & 0xf]);
  }
}

}  // namespace tavhls
