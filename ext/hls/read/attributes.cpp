// SPDX-License-Identifier: LGPL-2.1-or-later
// Typed attribute values of the newer tags, and the attribute reader every
// tag handler uses.
//
// The value types are those of the protocol's attribute lists: decimal
// integers, decimal (and signed decimal) floating-point numbers in seconds,
// hexadecimal sequences, quoted strings and enumerated strings.  The readers
// take the exact lexical forms and nothing else, so that a value a server
// got wrong is reported instead of half read.
#include "read/attributes.h"
#include "model/model.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tavhls {

bool read_decimal_integer (std::string_view text, guint64 *value)
{
  if (text.empty () || text.size () > 20)
    return false;
  guint64 result = 0;
  // Nineteen digits cannot pass 2^64; only a twentieth can.
  const std::size_t safe = text.size () < 20 ? text.size () : 19;
  for (std::size_t i = 0; i < safe; ++i) {
    if (!g_ascii_isdigit (text[i]))
      return false;
    result = result * 10 + static_cast<guint64> (text[i] - '0');
  }
  if (safe < text.size ()) {
    const char c = text[safe];
    if (!g_ascii_isdigit (c) || __builtin_mul_overflow (result, 10u, &result) ||
        __builtin_add_overflow (result, static_cast<guint64> (c - '0'), &result))
      return false;
  }
  *value = result;
  return true;
}

namespace {

// Digits with at most one point, at least one digit.
bool is_positional_decimal (std::string_view text)
{
  bool digit = false, point = false;
  for (const char c : text) {
    if (g_ascii_isdigit (c)) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace

namespace {

// Exact powers of ten: every one up to 10^22 is a double.
constexpr gdouble kPowersOfTen[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

// The common short values (frame rates, durations) without the general
// reader: when the digits make an integer below 2^53, that integer and the
// power of ten are exact doubles, and their quotient is the correctly
// rounded value of the text (Clinger's fast path).  False when it does not
// apply.
bool read_short_decimal (std::string_view text, gdouble *value)
{
  if (text.size () > 16)
    return false;
  guint64 digits = 0;
  std::size_t fraction = 0;
  bool point = false;
  for (const char c : text) {
    if (c == '.') {
      point = true;
      continue;
    }
    digits = digits * 10 + static_cast<guint64> (c - '0');
    fraction += point;
  }
  if (digits >= (G_GUINT64_CONSTANT (1) << 53))
    return false;
  *value = static_cast<gdouble> (digits) / kPowersOfTen[fraction];
  return true;
}

}  // namespace

bool read_decimal_float (std::string_view text, gdouble *value)
{
  if (!is_positional_decimal (text))
    return false;
  if (read_short_decimal (text, value))
    return true;
  // Locale-independent and without a copy of the text.  Out of range is
  // either beyond the largest double (refused) or a fraction below the
  // smallest one, which is as good as 0.
  gdouble result;
  const auto [end, error] = std::from_chars (text.data (), text.data () + text.size (), result,
      std::chars_format::fixed);
  if (error == std::errc::result_out_of_range &&
      text.substr (0, text.find ('.')).find_first_not_of ('0') == std::string_view::npos)
    result = 0.0;
  else if (error != std::errc () || end != text.data () + text.size () || !std::isfinite (result))
    return false;
  *value = result;
  return true;
}

bool read_signed_float (std::string_view text, gdouble *value)
{
  const bool negative = !text.empty () && text[0] == '-';
  gdouble magnitude;
  if (!read_decimal_float (negative ? text.substr (1) : text, &magnitude))
    return false;
  *value = negative ? -magnitude : magnitude;
  return true;
}

bool seconds_to_clock (gdouble seconds, TavClockTime *time)
{
  const gdouble nanoseconds = seconds * 1e9;
  // The same truncation as EXTINF durations; NONE stays unreachable.
  if (!(nanoseconds >= 0.0 && nanoseconds < 18446744073709551615.0))
    return false;
  *time = static_cast<TavClockTime> (nanoseconds);
  return *time != TAV_CLOCK_TIME_NONE;
}

bool read_seconds (std::string_view text, TavClockTime *time)
{
  gdouble seconds;
  return read_decimal_float (text, &seconds) && seconds_to_clock (seconds, time);
}

bool read_signed_seconds (std::string_view text, TavClockTimeDiff *time)
{
  gdouble seconds;
  if (!read_signed_float (text, &seconds))
    return false;
  TavClockTime magnitude;
  if (!seconds_to_clock (std::fabs (seconds), &magnitude) ||
      magnitude > static_cast<TavClockTime> (G_MAXINT64))
    return false;
  *time = seconds < 0 ? -static_cast<TavClockTimeDiff> (magnitude)
                      : static_cast<TavClockTimeDiff> (magnitude);
  return true;
}

bool read_hex_sequence (std::string_view text, std::vector<guint8> *bytes)
{
  if (text.size () < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return false;
  std::string_view digits = text.substr (2);
  bytes->clear ();
  bytes->reserve ((digits.size () + 1) / 2);
  // An odd count of digits is a number whose first byte has one digit.
  std::size_t i = 0;
  if (digits.size () % 2 == 1) {
    const gint low = g_ascii_xdigit_value (digits[0]);
    if (low < 0)
      return false;
    bytes->push_back (static_cast<guint8> (low));
    i = 1;
  }
  for (; i < digits.size (); i += 2) {
    const gint high = g_ascii_xdigit_value (digits[i]);
    const gint low = g_ascii_xdigit_value (digits[i + 1]);
    if (high < 0 || low < 0)
      return false;
    bytes->push_back (static_cast<guint8> (high << 4 | low));
  }
  return true;
}

bool read_yes (std::string_view text, gboolean *flag)
{
  if (text != "YES")
    return false;
  *flag = TRUE;
  return true;
}

bool read_yes_no (std::string_view text, gboolean *flag)
{
  if (text == "YES")
    *flag = TRUE;
  else if (text == "NO")
    *flag = FALSE;
  else
    return false;
  return true;
}

void warn_unreadable (const gchar *func, const gchar *tag, const Attribute &attribute)
{
  HLS_WARNING_AS (func, "%s: can't read %s=%s, ignored", tag, attribute.name, attribute.value);
}

/* ---- The attribute reader ----------------------------------------------------- */

namespace {

// Hexadecimal sequences are expanded like quoted strings; so is an IV that
// is only a reference ("IV={$iv}").
bool holds_hexadecimal (const gchar *name, const gchar *value)
{
  const std::string_view n (name);
  if (n == "IV" || n == "SCTE35-CMD" || n == "SCTE35-OUT" || n == "SCTE35-IN")
    return true;
  return n.starts_with ("X-") && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
}

}  // namespace

bool
AttributeReader::expand (Attribute &out)
{
  // CUE is an enumerated-string list, whose members are never expanded.
  if (!((out.quoted && strcmp (out.name, "CUE") != 0) || holds_hexadecimal (out.name, out.value)))
    return true;
  std::string expanded;
  if (!variables_->substitute (out.value, expanded)) {
    failed_ = true;
    return false;
  }
  expanded_.push_front (std::move (expanded));
  out.value = expanded_.front ().c_str ();
  return true;
}

}  // namespace tavhls
