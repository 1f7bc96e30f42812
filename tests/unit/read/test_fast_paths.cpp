// SPDX-License-Identifier: LGPL-2.1-or-later
// The text primitives' fast paths against the general readers they stand in
// for: every result (return value, value bits, end position, what is left
// unwritten, warnings, the bytes of a cut line, joined URIs) must be the one
// the general form gives.  The references below are the general forms as
// they stood before the fast paths, kept here verbatim in behaviour.
#include "equivalence-support.h"
#include "test-support.h"
#include "model/text-tables.h"
#include "read/attributes.h"
#include "read/text.h"
#include "read/uri.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <string_view>

using tavhls::test::escaped;
using tavhls::test::LogCapture;
using tavhls::test::LogLine;
using tavhls::test::parse_log;
using tavhls::test::Rng;

namespace {

// Expected log lines, each with the input that gives it, compared in order
// with what was captured.
class ExpectedLog {
 public:
  void add (const std::string &input, const std::string &function, const std::string &message)
  {
    lines_.push_back ({ "WARN", function, message });
    inputs_.push_back (input);
  }

  void check (const std::string &captured) const
  {
    const std::vector<LogLine> actual = parse_log (captured);
    const std::size_t common = std::min (actual.size (), lines_.size ());
    for (std::size_t i = 0; i < common; ++i) {
      if (!(actual[i] == lines_[i])) {
        ADD_FAILURE () << "log line " << i << ": got " << actual[i] << ", expected " << lines_[i]
                       << " (from input " << escaped (inputs_[i]) << ")";
        return;
      }
    }
    if (actual.size () > common)
      ADD_FAILURE () << "unexpected log line " << actual[common] << " after " << common << " lines";
    if (lines_.size () > common)
      ADD_FAILURE () << "missing log line " << lines_[common] << " (from input "
                     << escaped (inputs_[common]) << ")";
  }

 private:
  std::vector<LogLine> lines_;
  std::vector<std::string> inputs_;
};

// Where a reader left its end position: an offset into the input, -1 when it
// wrote none, -2 when it pointed outside the input.
std::ptrdiff_t end_offset (const gchar *end, const gchar *unset, const std::string &text)
{
  if (end == unset)
    return -1;
  if (end < text.c_str () || end > text.c_str () + text.size ())
    return -2;
  return end - text.c_str ();
}

const gchar kUnsetEnd[] = "unset";

/* ---- Decimal fractions ------------------------------------------------------ */

// The general reader: g_ascii_strtod with the range rules of the parser.
gboolean reference_double (const gchar *ptr, const gchar **endptr, gdouble *val,
    const std::string &input, ExpectedLog &log)
{
  gchar *end = nullptr;
  errno = 0;
  const gdouble ret = g_ascii_strtod (ptr, &end);
  const int err = errno;
  if ((err == ERANGE && (ret == HUGE_VAL || ret == -HUGE_VAL)) || (err != 0 && ret == 0)) {
    log.add (input, "double_from_string", g_strerror (err));
    return FALSE;
  }
  if (!(std::fabs (ret) <= G_MAXDOUBLE)) {
    log.add (input, "double_from_string", g_strerror (ERANGE));
    return FALSE;
  }
  if (endptr)
    *endptr = end;
  *val = ret;
  return end != ptr;
}

struct DoubleRead {
  gboolean ok;
  guint64 bits;               // of the value location afterwards
  std::ptrdiff_t end;
  bool operator== (const DoubleRead &) const = default;
};

std::ostream &operator<< (std::ostream &os, const DoubleRead &r)
{
  gdouble value;
  memcpy (&value, &r.bits, sizeof value);
  return os << "{ok " << r.ok << ", value " << value << " (0x" << std::hex << r.bits << std::dec
            << "), end " << r.end << "}";
}

// A NaN payload no reader produces: an untouched value location shows it.
constexpr guint64 kUnsetDoubleBits = 0x7ff4dead5a5a5a5aULL;

template <typename Reader>
DoubleRead read_double (Reader reader, const std::string &text, bool with_end)
{
  gdouble value;
  memcpy (&value, &kUnsetDoubleBits, sizeof value);
  const gchar *end = kUnsetEnd;
  const gboolean ok = reader (text.c_str (), with_end ? &end : nullptr, &value);
  DoubleRead r { ok, 0, end_offset (end, kUnsetEnd, text) };
  memcpy (&r.bits, &value, sizeof value);
  return r;
}

// Runs both readers on every input, with and without an end position, and
// compares results and warnings.
void expect_same_doubles (const std::vector<std::string> &inputs)
{
  ExpectedLog expected;
  LogCapture capture (TAV_LEVEL_WARNING);
  for (const std::string &input : inputs) {
    for (bool with_end : { true, false }) {
      const DoubleRead fast = read_double (tavhls::double_from_string, input, with_end);
      const DoubleRead general = read_double (
          [&] (const gchar *p, const gchar **e, gdouble *v) {
            return reference_double (p, e, v, input, expected);
          },
          input, with_end);
      EXPECT_EQ (fast, general) << "input " << escaped (input) << (with_end ? "" : " (no end)");
    }
  }
  expected.check (capture.text ());
}

const std::vector<std::string> kTrickyDecimals = {
  // Shapes on both sides of what the plain path takes.
  "5.005", "0.1", "10", "3.", "0", "00x1", "0x10", "1e5", "1.5e", ".5", " 5", "+5", "-0",
  "9007199254740993", "123456789012345678901234", "0.0000000000000000000001",
  "0.00000000000000000000001", "5.005,title", "8\r", "inf", "nan", "1e999", "1e-400",
  // Empty and sign-only texts, points without digits.
  "", ".", "-", "+", ",", "-.", "..5", "e5", "E5",
  // Exponents in every spelling the general reader knows.
  "1E5", "1e+5", "1e-5", "1.e5", "0e0", "10e", "3.E", "2e+", "7e-x",
  // Hexadecimal, which only the general reader reads.
  "0x", "0X", "0x1p3", "0X1P-2", "0xg", "0x.8", "00x10", "0.0x1",
  // Around 2^53 as the integer of all digits.
  "9007199254740992", "9007199254740991", "9007199254740994", "900719925474099.2",
  "900719925474099.3", "90071992547409.92", "90071992547409.93", "0.9007199254740992",
  "0.9007199254740993", "0.0000009007199254740992", "0.0000009007199254740993",
  "18014398509481984", "18014398509481985",
  // Around 22 digits after the point.
  "0.1234567890123456789012", "1.0000000000000000000001", "0.0000000000000000000009",
  "0.00000000000000000000009", "0.0000000000000000000000", "0.00000000000000000000000",
  "0000000000000000000000000000001.5", "0.0000000000000000000001x",
  // Values whose decimal form is not exact in binary.
  "4.35", "2.675", "0.3", "1.1", "0.7", "1.0000000000000002", "1.00000000000000011102230246251565",
  "123456789.123456789", "99999999999999.99", "3.14159265358979323846", "8.888888888888888",
  // Range limits of the general reader.
  "1.7976931348623157e308", "1.7976931348623159e308", "1.8e308", "-1e999", "4.9e-324",
  "2.4e-324", "1e-320", "2.2250738585072011e-308", "1e308", "-1.7976931348623157e308",
  // Spelled-out infinities and NaNs.
  "INF", "-inf", "+inf", "infinity", "Infinity", "NaN", "-nan", "nan(123)", "nanx",
  // What follows a number is not read.
  "10,", "8\r\n", "8\n", "8 ", "8\t", "5.005 ,x", "12abc", "1.2.3", "3..", "7@9", "0.5\xc3\xa9",
  "\xef\xbc\x95", "\t5", "\n5", "\v5", "  -0.0", "-0.0", "+.5", "-.5e-1",
};

TEST (DoubleFastPath, TrickyInputsMatchTheGeneralReader)
{
  expect_same_doubles (kTrickyDecimals);
}

// Plain decimals of random shapes, biased towards the limits of the plain path.
std::string random_decimal (Rng &rng)
{
  static const std::vector<std::string> kPrefixes = {
    "", "", "", "", "", "", "", "", " ", "+", "-", "0x", "\t", "0", "00", ".",
  };
  static const std::vector<std::string> kSuffixes = {
    "", "", "", "", ",", ",Test", "\r", "\r\n", "\n", "x", "e", "E", "e5", "E-3", "e+", ".",
    ".5", "abc", " ", "@", "0x", "\xc3\xa9", "i", "n", "p1",
  };
  std::string text = rng.pick (kPrefixes);
  switch (rng.below (5)) {
    case 0:
      // Sixteen or seventeen digits starting near 2^53, the point anywhere.
      {
        std::string all = (rng.one_in (2) ? "90071992547409" : "9") + rng.digits (2 + rng.below (3));
        const std::size_t point = rng.below (all.size () + 1);
        text += all.substr (0, point);
        if (point < all.size () || rng.one_in (2))
          text += ".";
        text += all.substr (point);
      }
      break;
    case 1:
      // 20 to 24 digits after the point, few significant ones.
      text += rng.digits (rng.below (3)) + "." + std::string (rng.below (20), '0') +
          rng.digits (rng.below (5));
      break;
    default:
      text += rng.digits (rng.below (26));
      if (!rng.one_in (4))
        text += "." + rng.digits (rng.below (31));
      break;
  }
  if (rng.one_in (12))
    text += std::string (rng.one_in (2) ? "e" : "E") + (rng.one_in (3) ? "-" : "") +
        rng.digits (rng.below (5));
  return text + rng.pick (kSuffixes);
}

TEST (DoubleFastPath, RandomDecimalsMatchTheGeneralReader)
{
  Rng rng (0x5eed0001);
  std::vector<std::string> inputs;
  for (int i = 0; i < 200000; ++i)
    inputs.push_back (random_decimal (rng));
  expect_same_doubles (inputs);
}

/* ---- Integers -------------------------------------------------------------- */

// The general reader: g_ascii_strtoll with the range rules of the parser.
gboolean reference_read_int64 (const gchar *func, const gchar *ptr, const gchar **endptr,
    gint64 *val, gint64 min, gint64 max, const std::string &input, ExpectedLog &log)
{
  gchar *end = nullptr;
  errno = 0;
  const gint64 ret = g_ascii_strtoll (ptr, &end, 10);
  const int err = errno;
  if ((err == ERANGE && (ret == G_MAXINT64 || ret == G_MININT64)) || (err != 0 && ret == 0)) {
    log.add (input, func, g_strerror (err));
    return FALSE;
  }
  if (ret < min || ret > max) {
    log.add (input, func, g_strerror (ERANGE));
    return FALSE;
  }
  if (endptr)
    *endptr = end;
  *val = ret;
  return end != ptr;
}

gboolean reference_int (const gchar *ptr, const gchar **endptr, gint *val,
    const std::string &input, ExpectedLog &log)
{
  gint64 wide = 0;
  const gchar *end = nullptr;
  const gboolean read = reference_read_int64 ("int_from_string", ptr, &end, &wide, G_MININT32,
      G_MAXINT32, input, log);
  if (end == nullptr)
    return FALSE;
  if (endptr)
    *endptr = end;
  *val = static_cast<gint> (wide);
  return read;
}

gboolean reference_int64 (const gchar *ptr, const gchar **endptr, gint64 *val,
    const std::string &input, ExpectedLog &log)
{
  return reference_read_int64 ("int64_from_string", ptr, endptr, val, G_MININT64, G_MAXINT64,
      input, log);
}

struct IntRead {
  gboolean ok;
  gint64 value;               // the value location afterwards
  std::ptrdiff_t end;
  bool operator== (const IntRead &) const = default;
};

std::ostream &operator<< (std::ostream &os, const IntRead &r)
{
  return os << "{ok " << r.ok << ", value " << r.value << ", end " << r.end << "}";
}

// Values no reader writes for these inputs unless it writes one.
constexpr gint kUnsetInt = 0x5a5a5a5a;
constexpr gint64 kUnsetInt64 = 0x5a5a5a5a5a5a5a5aLL;

template <typename T, typename Reader>
IntRead read_integer (Reader reader, const std::string &text, bool with_end, T unset)
{
  T value = unset;
  const gchar *end = kUnsetEnd;
  const gboolean ok = reader (text.c_str (), with_end ? &end : nullptr, &value);
  return { ok, static_cast<gint64> (value), end_offset (end, kUnsetEnd, text) };
}

void expect_same_integers (const std::vector<std::string> &inputs)
{
  ExpectedLog expected;
  LogCapture capture (TAV_LEVEL_WARNING);
  for (const std::string &input : inputs) {
    for (bool with_end : { true, false }) {
      const IntRead fast32 = read_integer<gint> (tavhls::int_from_string, input, with_end, kUnsetInt);
      const IntRead general32 = read_integer<gint> (
          [&] (const gchar *p, const gchar **e, gint *v) { return reference_int (p, e, v, input, expected); },
          input, with_end, kUnsetInt);
      EXPECT_EQ (fast32, general32) << "int_from_string on " << escaped (input)
                                    << (with_end ? "" : " (no end)");

      const IntRead fast64 =
          read_integer<gint64> (tavhls::int64_from_string, input, with_end, kUnsetInt64);
      const IntRead general64 = read_integer<gint64> (
          [&] (const gchar *p, const gchar **e, gint64 *v) {
            return reference_int64 (p, e, v, input, expected);
          },
          input, with_end, kUnsetInt64);
      EXPECT_EQ (fast64, general64) << "int64_from_string on " << escaped (input)
                                    << (with_end ? "" : " (no end)");
    }
  }
  expected.check (capture.text ());
}

const std::vector<std::string> kTrickyIntegers = {
  // Range limits, leading zeros, blanks, signs and trailing text.
  "2147483647", "2147483648", "-2147483648", "-2147483649", "000000000000000000123",
  "999999999999999999", "9223372036854775807", "9223372036854775808", " 12", "+12", "12abc",
  "", "abc",
  // Eighteen digits and one more, with and without leading zeros.
  "100000000000000000", "1000000000000000000", "123456789012345678", "1234567890123456789",
  "000000000000000000", "0000000000000000000", "00000000000000000001", "099999999999999999",
  "0999999999999999999", "000000002147483647", "0000000002147483648", "00000000000000000000000",
  // 32- and 64-bit limits and beyond.
  "4294967295", "4294967296", "-4294967296", "2147483646", "-2147483647", "9223372036854775806",
  "-9223372036854775807", "-9223372036854775808", "-9223372036854775809", "18446744073709551615",
  "18446744073709551616", "99999999999999999999999", "-99999999999999999999999",
  // Signs, blanks and what the general reader skips.
  "0", "-0", "+0", "00", "-", "+", "+-1", "-+1", "--1", "\t7", "\n7", "\r7", "\v7", "\f7",
  "   -12", "- 12", " +", "\xc2\xa0" "5",
  // What follows a number is not read.
  "12 ", "12\r", "12@34", "1e5", "1.5", "0x10", "0X1f", "12-", "2147483647x", "-2147483648@",
  "7\xef\xbc\x91", "\xef\xbc\x91\xef\xbc\x92",
};

TEST (IntegerFastPath, TrickyInputsMatchTheGeneralReader)
{
  expect_same_integers (kTrickyIntegers);
}

std::string random_integer_text (Rng &rng)
{
  static const std::vector<std::string> kPrefixes = {
    "", "", "", "", "", "", "-", "-", "+", " ", "\t", "\n", " -", "+-", "--", "0x", "00", "0",
  };
  static const std::vector<std::string> kSuffixes = {
    "", "", "", "", "@", "@12", "x", "abc", ",", " ", "\r", ".5", "e3", "-", "\xc3\xa9",
  };
  static const std::vector<std::string> kLimits = {
    "2147483647", "2147483648", "4294967295", "4294967296", "999999999999999999",
    "1000000000000000000", "9223372036854775807", "9223372036854775808", "18446744073709551615",
    "18446744073709551616",
  };
  std::string text = rng.pick (kPrefixes);
  switch (rng.below (4)) {
    case 0:
      {
        // A limit with its last digits changed.
        std::string limit = rng.pick (kLimits);
        const std::size_t changed = rng.below (4);
        for (std::size_t i = 0; i < changed; ++i)
          limit[limit.size () - 1 - i] = static_cast<char> ('0' + rng.below (10));
        text += limit;
      }
      break;
    case 1:
      text += std::string (rng.below (20), '0') + rng.digits (rng.below (20));
      break;
    default:
      text += rng.digits (rng.below (23));
      break;
  }
  return text + rng.pick (kSuffixes);
}

TEST (IntegerFastPath, RandomIntegersMatchTheGeneralReader)
{
  Rng rng (0x5eed0002);
  std::vector<std::string> inputs;
  for (int i = 0; i < 50000; ++i)
    inputs.push_back (random_integer_text (rng));
  expect_same_integers (inputs);
}

/* ---- Attribute lists --------------------------------------------------------- */

// The separating-comma search before the single scan: three full searches.
gchar *reference_find_separating_comma (gchar *begin)
{
  gchar *comma = strchr (begin, ',');
  if (comma == nullptr)
    return nullptr;
  gchar *open = strchr (begin, '"');
  if (open != nullptr && open < comma) {
    gchar *close = strchr (open + 1, '"');
    if (close != nullptr)
      comma = strchr (close + 1, ',');
  }
  return comma;
}

// The rest of the splitter as it stood; warnings are not compared here.
gboolean reference_parse_attributes (gchar **ptr, gchar **a, gchar **v)
{
  gchar *begin = *ptr;
  *a = begin;

  gchar *next = nullptr;
  if (gchar *comma = reference_find_separating_comma (begin)) {
    *comma = '\0';
    next = comma + 1;
    while (*next == ' ')
      next++;
  }

  gchar *equals = strchr (begin, '=');
  *v = equals;
  if (equals == nullptr)
    return FALSE;
  *equals = '\0';
  gchar *value = equals + 1;
  *v = value;

  if (*value == '"') {
    if (gchar *close = strchr (value + 1, '"')) {
      *v = value + 1;
      *close = '\0';
    }
  }

  *ptr = next;
  return TRUE;
}

// One call: its result and where name, value and cursor point (offsets into
// the line; -1 for null, -2 for a location the call did not write).
struct AttributeStep {
  gboolean ok;
  std::ptrdiff_t name, value, cursor;
  bool operator== (const AttributeStep &) const = default;
};

std::ostream &operator<< (std::ostream &os, const AttributeStep &s)
{
  return os << "{ok " << s.ok << ", name " << s.name << ", value " << s.value << ", cursor "
            << s.cursor << "}";
}

struct AttributeWalk {
  std::vector<AttributeStep> steps;
  std::string bytes;          // the whole line afterwards, its NUL included
};

// The calling pattern of every tag handler, on a copy of line.
template <typename Splitter>
AttributeWalk walk_attributes (Splitter split, const std::string &line)
{
  std::vector<gchar> buffer (line.begin (), line.end ());
  buffer.push_back ('\0');
  gchar *const start = buffer.data ();
  gchar unset = 0;
  const auto offset = [&] (const gchar *p) -> std::ptrdiff_t {
    if (p == &unset)
      return -2;
    return p != nullptr ? p - start : -1;
  };

  AttributeWalk walk;
  gchar *cursor = start;
  // Every call consumes at least one byte or stops, so the line bounds the calls.
  for (std::size_t calls = 0; calls <= line.size () + 1; ++calls) {
    gchar *name = &unset, *value = &unset;
    const gboolean ok = split (&cursor, &name, &value);
    walk.steps.push_back ({ ok, offset (name), offset (value), offset (cursor) });
    if (!ok || cursor == nullptr)
      break;
  }
  walk.bytes.assign (buffer.begin (), buffer.end ());
  return walk;
}

void expect_same_walk (const std::string &line)
{
  const AttributeWalk fast = walk_attributes (tavhls::parse_attributes, line);
  const AttributeWalk general = walk_attributes (reference_parse_attributes, line);
  ASSERT_EQ (fast.steps, general.steps) << "line " << escaped (line);
  ASSERT_EQ (fast.bytes, general.bytes) << "line " << escaped (line);
}

// Every line of up to seven characters over the characters that steer the
// split.
TEST (AttributeFastPath, EveryShortLineSplitsAsBefore)
{
  static constexpr char kAlphabet[] = { 'A', '=', ',', '"', ' ', 'x' };
  constexpr std::size_t kSize = sizeof kAlphabet;
  ASSERT_EQ (_tav_debug_min, 0u);
  std::string line;
  std::vector<std::size_t> digits;
  for (std::size_t length = 0; length <= 7; ++length) {
    digits.assign (length, 0);
    line.assign (length, kAlphabet[0]);
    for (;;) {
      expect_same_walk (line);
      if (HasFatalFailure ())
        return;
      std::size_t i = 0;
      while (i < length && ++digits[i] == kSize) {
        digits[i] = 0;
        line[i] = kAlphabet[0];
        i++;
      }
      if (i == length)
        break;
      line[i] = kAlphabet[digits[i]];
    }
  }
}

TEST (AttributeFastPath, RandomLinesSplitAsBefore)
{
  struct Alphabet {
    const char *label;
    std::string characters;
  };
  const std::vector<Alphabet> alphabets = {
    { "separators", "A=,\" x" },
    // Tabs are no blanks, and bytes of multi-byte characters no separators.
    { "tabs and UTF-8", "A=,\" x\t\xc3\xa9\xe2\x80\x9c" },
    { "mostly quotes", "\"\"\",=A " },
  };
  ASSERT_EQ (_tav_debug_min, 0u);
  Rng rng (0x5eed0003);
  for (const Alphabet &alphabet : alphabets) {
    SCOPED_TRACE (alphabet.label);
    for (int i = 0; i < 60000; ++i) {
      std::string line;
      const std::size_t length = rng.below (41);
      for (std::size_t k = 0; k < length; ++k)
        line += alphabet.characters[rng.below (alphabet.characters.size ())];
      expect_same_walk (line);
      if (HasFatalFailure ())
        return;
    }
  }
}

TEST (AttributeFastPath, TagLinesSplitAsBefore)
{
  const std::vector<std::string> lines = {
    "PROGRAM-ID=1, BANDWIDTH=1251135, CODECS=\"avc1.42001f, mp4a.40.2\", RESOLUTION=640x352",
    "METHOD=AES-128,URI=\"key.bin\"",
    "METHOD=AES-128,URI=\"https://k.example.com/key?a=1,b=2\",IV=0x000102030405060708090a0b0c0d0e0f",
    "URI=\"init.mp4\",BYTERANGE=\"1000@0\"",
    "TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English, main\",DEFAULT=YES,URI=\"en.m3u8\"",
    "A=1,", "A=1,,B=2", "A=", "A=\"\"", "A=\"x", "A=x\"y,z\"", "A =1", "A=1,\tB=2", "A=1,   B=2",
    "\"A\"=1,B=2", "A=\"1\"tail,B=2", "A=\"unclosed,B=2", "A=1,B=\"2,C=3", ",", "\"", "=", "\",\"",
  };
  for (const std::string &line : lines) {
    expect_same_walk (line);
    if (HasFatalFailure ())
      return;
  }
}

/* ---- URI resolution ------------------------------------------------------------- */

// The resolver as the rules state it, without the base split once: the
// absolute-URI test of the core services (and inline data), a base that
// must begin with a scheme and "://", and the base searched on every call.
// *warned tells that it would have logged its warning.
gchar *reference_uri_join (const gchar *base, const gchar *reference, bool *warned)
{
  *warned = false;
  const auto failed = [&] () -> gchar * {
    *warned = true;
    return nullptr;
  };
  if (reference == nullptr)
    return failed ();
  if (tav_uri_is_valid (reference) || g_ascii_strncasecmp (reference, "data:", 5) == 0)
    return g_strdup (reference);
  if (base == nullptr)
    return failed ();

  const std::string_view uri (base);
  const std::size_t colon = uri.find (':');
  if (colon == std::string_view::npos || uri.compare (colon, 3, "://") != 0)
    return failed ();
  // Only a scheme may stand before "://": that is what tav_uri_is_valid
  // tests of the base cut just after it.
  const std::string scheme_and_slashes (uri.substr (0, colon + 3));
  if (!tav_uri_is_valid (scheme_and_slashes.c_str ()))
    return failed ();
  const std::size_t authority = colon + 3;

  const auto concat = [] (std::string_view head, std::string_view sep, std::string_view tail) {
    std::string out;
    out.append (head).append (sep).append (tail);
    return g_strndup (out.data (), out.size ());
  };
  if (reference[0] == '/' && reference[1] == '/')
    return concat (uri.substr (0, colon + 1), "", reference);
  if (reference[0] == '/') {
    const std::size_t path = uri.find ('/', authority);
    return concat (uri.substr (0, path), "", reference);
  }
  const std::size_t query = uri.find ('?');
  std::size_t slash = std::string_view::npos;
  if (query != 0)
    slash = uri.rfind ('/', query == std::string_view::npos ? query : query - 1);
  if (slash == std::string_view::npos || slash < authority)
    return concat (uri.substr (0, query), "/", reference);
  return concat (uri.substr (0, slash), "/", reference);
}

std::optional<std::string> take (gchar *joined)
{
  if (joined == nullptr)
    return std::nullopt;
  std::string out (joined);
  g_free (joined);
  return out;
}

std::string shown (const std::optional<std::string> &uri)
{
  return uri ? escaped (*uri) : std::string ("NULL");
}

std::size_t count_join_warnings (const std::string &log)
{
  std::size_t count = 0;
  for (const LogLine &line : parse_log (log))
    if (line == LogLine { "WARN", "uri_join", "Can't build a valid uri_copy" })
      count++;
    else
      ADD_FAILURE () << "unexpected log line " << line;
  return count;
}

// Joins base and reference every way there is (the one-shot function, a base
// split once, a default base standing for no base) and compares each with
// the reference resolver, warnings included.  Returns the expected warnings.
std::size_t join_every_way (const gchar *base, const gchar *reference)
{
  bool warned = false;
  const std::optional<std::string> expected = take (reference_uri_join (base, reference, &warned));
  const std::string label = "base " + escaped (base) + ", reference " + escaped (reference);
  std::size_t warnings = warned ? 1 : 0;

  EXPECT_EQ (take (tavhls::uri_join (base, reference)), expected)
      << "uri_join, " << label << ": expected " << shown (expected);
  if (reference != nullptr) {
    const tavhls::UriBase split (base);
    EXPECT_EQ (take (split.join (reference)), expected)
        << "UriBase::join, " << label << ": expected " << shown (expected);
    // The same split joins any number of references.
    EXPECT_EQ (take (split.join (reference)), expected) << "second join, " << label;
    warnings += warned ? 2 : 0;
    if (base == nullptr) {
      EXPECT_EQ (take (tavhls::UriBase ().join (reference)), expected)
          << "default UriBase, " << label;
      warnings += warned ? 1 : 0;
    }
  }
  return warnings;
}

const std::vector<const char *> kBases = {
  nullptr, "", "http:", "http:/", "http://", "http://host", "http://host?x/y", "http://host/a/b",
  "http://h/a/b?q=/z", "https://u:p@h:8080/dir/file.m3u8?x=1#f", "file:///a/b", "weird", "a:b//c",
  "http://host/", "?/x", "http://base.example.com/test.m3u8", "http://h/a?", "http://h/?", "http:?//",
  "://h/x", "http://h/a/b#frag/x", "/just/a/path",
};

const std::vector<const char *> kReferences = {
  nullptr, "", "/", "/abs", "rel", "rel/x?y", "http://other/x", "HTTP://o", "h+t.t-p://x",
  "1http://x", "mailto:x", "://x", "http:/x", "seg.ts", "../up.ts", "?q=1", "#f", "//host/x",
  "a:b", "x://", "x:/", "-http://x", "h_t://x", "ht tp://x", "\xc3\xa9://x",
};

TEST (UriFastPath, TableOfBasesAndReferencesJoinsAsBefore)
{
  for (const char *base : kBases) {
    for (const char *reference : kReferences) {
      std::size_t expected_warnings;
      std::string log;
      {
        LogCapture capture (TAV_LEVEL_WARNING);
        expected_warnings = join_every_way (base, reference);
        log = capture.text ();
      }
      EXPECT_EQ (count_join_warnings (log), expected_warnings)
          << "base " << escaped (base) << ", reference " << escaped (reference);
    }
  }
}

std::string random_uri_text (Rng &rng, std::size_t max_tokens)
{
  static const std::vector<std::string> kTokens = {
    "http", "https", "HTTP", "h+t.t-p", "1", "x", ":", "/", "//", "://", "?", "#", "@", ".",
    "..", "a", "b.ts", "=", "%2F", " ", "\t", "\xc3\xa9", "host", ":8080", "-", "+",
  };
  std::string text;
  const std::size_t count = rng.below (max_tokens + 1);
  for (std::size_t i = 0; i < count; ++i)
    text += rng.pick (kTokens);
  return text;
}

TEST (UriFastPath, RandomBasesAndReferencesJoinAsBefore)
{
  Rng rng (0x5eed0004);
  std::size_t expected_warnings = 0;
  std::string log;
  {
    LogCapture capture (TAV_LEVEL_WARNING);
    for (int i = 0; i < 25000; ++i) {
      // Half the bases well formed, so that the joins themselves are compared.
      std::string base = rng.one_in (2) ? "http://" + random_uri_text (rng, 4) : "";
      base += random_uri_text (rng, 6);
      const std::string reference = random_uri_text (rng, 5);
      expected_warnings +=
          join_every_way (rng.one_in (20) ? nullptr : base.c_str (), reference.c_str ());
    }
    log = capture.text ();
  }
  EXPECT_EQ (count_join_warnings (log), expected_warnings);
}

// The bounded scheme test answers as the core services' test does of the
// same text as a whole string.
TEST (UriFastPath, SchemeTestAgreesWithTheCoreServices)
{
  Rng rng (0x5eed0005);
  std::vector<std::string> texts (kReferences.begin () + 1, kReferences.end ());
  for (int i = 0; i < 20000; ++i)
    texts.push_back (random_uri_text (rng, 4));
  for (const std::string &text : texts)
    EXPECT_EQ (tavhls::uri_has_scheme (text), static_cast<bool> (tav_uri_is_valid (text.c_str ())))
        << escaped (text);
}

/* ---- String sets and the hash ------------------------------------------------------- */

// Strings that collide in their first bytes, differ in length only, are
// empty or hold NUL bytes: a set of views must tell all of them apart.
std::string random_member (Rng &rng)
{
  static const std::string kPrefix = "http://media.example.com/segment-0000";
  switch (rng.below (6)) {
    case 0:
      return "";
    case 1:
      {
        std::string text = kPrefix.substr (0, 16 + rng.below (kPrefix.size () - 15));
        const std::size_t tail = rng.below (4);
        for (std::size_t i = 0; i < tail; ++i)
          text += "ab\0"[rng.below (3)];
        return text;
      }
    case 2:
      return std::string (rng.below (41), rng.one_in (2) ? 'a' : '\0');
    default:
      {
        std::string text;
        const std::size_t length = rng.below (41);
        for (std::size_t i = 0; i < length; ++i)
          text += "ab"[rng.below (2)];
        return text;
      }
  }
}

TEST (ViewSetEquivalence, InsertAndContainsAgreeWithAStdSet)
{
  Rng rng (0x5eed0006);
  tavhls::ViewSet set;
  std::set<std::string> reference;
  std::deque<std::string> storage;   // the viewed strings outlive the set's use

  EXPECT_FALSE (set.contains (""));
  EXPECT_FALSE (set.contains ("a"));
  for (int i = 0; i < 30000; ++i) {
    const std::string text = random_member (rng);
    // Looked up through another buffer: equality is by bytes, not by address.
    const std::string copy = text;
    EXPECT_EQ (set.contains (copy), reference.count (text) == 1) << "contains " << escaped (text);
    storage.push_back (text);
    EXPECT_EQ (set.insert (storage.back ()), reference.insert (text).second)
        << "insert " << escaped (text);
    EXPECT_TRUE (set.contains (copy)) << escaped (text);
  }
  ASSERT_GT (reference.size (), 1000u);   // the table has grown many times
  for (const std::string &member : reference)
    EXPECT_TRUE (set.contains (std::string (member))) << escaped (member);
  for (int i = 0; i < 5000; ++i) {
    const std::string text = random_member (rng) + "c";
    EXPECT_EQ (set.contains (text), reference.count (text) == 1) << escaped (text);
  }
}

// A view without storage is the empty string.
TEST (ViewSetEquivalence, NullViewIsTheEmptyString)
{
  tavhls::ViewSet set;
  EXPECT_FALSE (set.contains (std::string_view ()));
  EXPECT_TRUE (set.insert (std::string_view ()));
  EXPECT_TRUE (set.contains (""));
  EXPECT_TRUE (set.contains (std::string_view ()));
  EXPECT_FALSE (set.insert (""));
  EXPECT_FALSE (set.contains (std::string_view ("\0", 1)));

  tavhls::ViewSet other;
  EXPECT_TRUE (other.insert (""));
  EXPECT_FALSE (other.insert (std::string_view ()));
}

TEST (HashText, EqualStringsHashEquallyAtEveryLengthAndAlignment)
{
  Rng rng (0x5eed0007);
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string text = [&] {
      std::string out;
      for (std::size_t i = 0; i < length; ++i)
        out += static_cast<char> (rng.bits ());
      return out;
    }();
    const guint64 hash = tavhls::hash_text (text);
    // The same bytes at every offset of a larger buffer, with other bytes around.
    for (std::size_t offset = 0; offset < 16; ++offset) {
      std::string buffer (offset, '\xff');
      buffer += text;
      buffer += std::string (16, static_cast<char> (offset));
      EXPECT_EQ (tavhls::hash_text (std::string_view (buffer).substr (offset, length)), hash)
          << "length " << length << ", offset " << offset;
    }
  }
}

// Each byte and the length feed the hash: the flat tables stay short only if
// neighbouring strings spread.  (A miss here has a chance of about 2^-64.)
TEST (HashText, EveryByteAndTheLengthChangeTheHash)
{
  for (std::size_t length = 1; length <= 40; ++length) {
    const std::string text (length, 'a');
    const guint64 hash = tavhls::hash_text (text);
    for (std::size_t i = 0; i < length; ++i) {
      std::string changed = text;
      changed[i] = 'b';
      EXPECT_NE (tavhls::hash_text (changed), hash) << "length " << length << ", byte " << i;
    }
    EXPECT_NE (tavhls::hash_text (std::string (length + 1, 'a')), hash) << "length " << length;
    EXPECT_NE (tavhls::hash_text (text + '\0'), hash) << "length " << length;
  }
}

}  // namespace
