// SPDX-License-Identifier: LGPL-2.1-or-later
// Attribute lists, number readers and unquoting.
#include "test-support.h"
#include "model/model.h"
#include "read/text.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <string>
#include <vector>

using tavhls::test::CriticalCapture;
using tavhls::test::LogCapture;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One input line and the pairs read before the list ended. A refusal doesn't void earlier pairs,
// so "A=1," expects the pair A/1 together with ends_refused set to true.
struct AttributeCase {
  const char *label;
  std::string line;
  Pairs expected;
  bool ends_refused;          // the last call returned FALSE (no "=")
  const char *warning;        // expected in the log, or nullptr
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the case type. Without it a failing case would be printed as raw bytes instead of its label.
void PrintTo (const AttributeCase &c, std::ostream *os) { *os << c.label; }

// Reads attributes the way every tag handler does.
Pairs read_all (std::string &line, bool *refused)
{
  Pairs out;
  gchar *cursor = line.data ();
  gchar *name = nullptr, *value = nullptr;
  *refused = false;
  // The loop has two exits. A null cursor means the last attribute was read. A refusal leaves the
  // cursor where it was, so without the break the same text would be tried again forever.
  while (cursor != nullptr) {
    if (!tavhls::parse_attributes (&cursor, &name, &value)) {
      *refused = true;
      EXPECT_EQ (value, nullptr);
      break;
    }
    // Builds std::string copies, so the pairs don't depend on the line buffer. A successful call
    // must give a non-null value even for "A=", where it is the empty string.
    out.emplace_back (name, value);
  }
  return out;
}

class AttributeListTest : public testing::TestWithParam<AttributeCase> {};

TEST_P (AttributeListTest, SplitsInPlace)
{
  const AttributeCase &c = GetParam ();
  // The parser takes a writable buffer and the parameter is const and shared with the test
  // framework, so the test works on its own copy.
  std::string line = c.line;
  bool refused = false;
  LogCapture log;
  const Pairs got = read_all (line, &refused);
  const std::string text = log.text ();
  EXPECT_EQ (got, c.expected);
  EXPECT_EQ (refused, c.ends_refused);
  // A case without an expected warning still checks the log: a "WARN" from anywhere in the
  // captured text fails it.
  if (c.warning)
    EXPECT_NE (text.find (c.warning), std::string::npos) << text;
  else
    EXPECT_EQ (text.find ("WARN"), std::string::npos) << text;
}

// Labels become test names, so they must be unique and use only letters, digits and underscores.
// With A="x,B=2 no closing quote is found, so the comma splits the list: A keeps its quote as "x,
// a warning is logged, and B is still read. Text between a closing quote and the comma is dropped,
// so A="x"yz gives x. Spaces after a comma are skipped but a tab becomes part of the name. The
// literal is broken after \xa7 because the following "a" would otherwise be taken as another hex
// digit.
INSTANTIATE_TEST_SUITE_P (Examples, AttributeListTest, testing::Values (
    AttributeCase { "stream_inf",
        "PROGRAM-ID=1, BANDWIDTH=1251135, CODECS=\"avc1.42001f, mp4a.40.2\", RESOLUTION=640x352",
        { { "PROGRAM-ID", "1" }, { "BANDWIDTH", "1251135" },
          { "CODECS", "avc1.42001f, mp4a.40.2" }, { "RESOLUTION", "640x352" } }, false, nullptr },
    AttributeCase { "key", "METHOD=AES-128,URI=\"key.bin\"",
        { { "METHOD", "AES-128" }, { "URI", "key.bin" } }, false, nullptr },
    AttributeCase { "trailing_comma", "A=1,", { { "A", "1" } }, true, "missing = after attribute" },
    AttributeCase { "double_comma", "A=1,,B=2", { { "A", "1" } }, true, "missing = after attribute" },
    AttributeCase { "empty_value", "A=", { { "A", "" } }, false, nullptr },
    AttributeCase { "empty_quoted", "A=\"\"", { { "A", "" } }, false, nullptr },
    AttributeCase { "unclosed_quote", "A=\"x", { { "A", "\"x" } }, false,
        "Cannot remove quotation marks from A" },
    AttributeCase { "quote_inside_unquoted", "A=x\"y,z\"", { { "A", "x\"y,z\"" } }, false, nullptr },
    AttributeCase { "space_before_equals", "A =1", { { "A ", "1" } }, false, nullptr },
    AttributeCase { "tab_after_comma", "A=1,\tB=2", { { "A", "1" }, { "\tB", "2" } }, false, nullptr },
    AttributeCase { "spaces_after_comma", "A=1,   B=2", { { "A", "1" }, { "B", "2" } }, false, nullptr },
    AttributeCase { "unclosed_quote_then_comma", "A=\"x,B=2", { { "A", "\"x" }, { "B", "2" } }, false,
        "Cannot remove quotation marks from A" },
    AttributeCase { "text_after_closing_quote", "A=\"x\"yz,B=2", { { "A", "x" }, { "B", "2" } }, false,
        nullptr },
    AttributeCase { "bare_word_ends_list", "A=1,WORD,B=2", { { "A", "1" } }, true,
        "missing = after attribute" },
    AttributeCase { "utf8_value", "NAME=\"Fran\xc3\xa7" "ais, \xe2\x80\x9cx\xe2\x80\x9d\",B=2",
        { { "NAME", "Fran\xc3\xa7" "ais, \xe2\x80\x9cx\xe2\x80\x9d" }, { "B", "2" } }, false, nullptr },
    AttributeCase { "invalid_utf8_at_end", "A=\xff\xfe\xc3", { { "A", "\xff\xfe\xc3" } }, false, nullptr }),
    [] (const testing::TestParamInfo<AttributeCase> &info) { return std::string (info.param.label); });

TEST (AttributeList, CursorIsNullAfterTheLastAttribute)
{
  std::string line = "METHOD=AES-128,URI=\"key.bin\"";
  gchar *cursor = line.data ();
  gchar *name, *value;
  ASSERT_TRUE (tavhls::parse_attributes (&cursor, &name, &value));
  ASSERT_NE (cursor, nullptr);
  // After a successful call the cursor stands on the next name, past the comma, so the caller has
  // no separator to skip.
  EXPECT_STREQ (cursor, "URI=\"key.bin\"");
  ASSERT_TRUE (tavhls::parse_attributes (&cursor, &name, &value));
  EXPECT_EQ (cursor, nullptr);
}

TEST (AttributeList, RefusalLeavesTheCursor)
{
  std::string line = "WORD,B=2";
  gchar *cursor = line.data ();
  // The value starts as a non-null dummy that is never dereferenced; finding null afterwards
  // proves that the refusing call wrote it.
  gchar *name = nullptr, *value = reinterpret_cast<gchar *> (1);
  EXPECT_FALSE (tavhls::parse_attributes (&cursor, &name, &value));
  EXPECT_EQ (cursor, line.data ());
  // The name is filled in even on refusal and ends at the comma, so a caller can report which word
  // lacked its "=".
  EXPECT_STREQ (name, "WORD");
  EXPECT_EQ (value, nullptr);
}

// Each call breaks one precondition, from the outer pointer to the outputs. Comparing the whole
// vector fixes the number, order and text of the messages. The text quotes the checked
// expressions, so renaming a parameter of parse_attributes changes these strings.
TEST (AttributeList, PreconditionsInOrder)
{
  CriticalCapture criticals;
  gchar *name, *value;
  gchar *null_cursor = nullptr;
  std::string line = "A=1";
  gchar *cursor = line.data ();
  EXPECT_FALSE (tavhls::parse_attributes (nullptr, &name, &value));
  EXPECT_FALSE (tavhls::parse_attributes (&null_cursor, &name, &value));
  EXPECT_FALSE (tavhls::parse_attributes (&cursor, nullptr, &value));
  EXPECT_FALSE (tavhls::parse_attributes (&cursor, &name, nullptr));
  // A rejected call must neither move the cursor nor alter the buffer, even when only an output
  // pointer was null.
  EXPECT_EQ (cursor, line.data ());
  EXPECT_EQ (line, "A=1");
  EXPECT_EQ (criticals.messages (), (std::vector<std::string> {
      "parse_attributes: assertion 'ptr != NULL' failed",
      "parse_attributes: assertion '*ptr != NULL' failed",
      "parse_attributes: assertion 'a != NULL' failed",
      "parse_attributes: assertion 'v != NULL' failed" }));
}

// ---- numbers ------------------------------------------------------------------

enum class Reader { Int, Int64, Double };

// Covers three outcomes. Success writes value and end. Text without a number returns false but
// still writes 0 and an end offset of 0. A range error returns false, writes nothing and logs a
// warning.
struct NumberCase {
  const char *label;
  Reader reader;
  const char *text;
  bool ok;
  // One double serves all three readers. Near the 64-bit limits it rounds: 9223372036854775807
  // becomes 2^63 on both sides of the comparison, so there the end offset is what shows that every
  // digit was consumed.
  std::optional<double> value;   // expected value written, nullopt: nothing written
  // Counts from the start of the text, including skipped spaces and the sign: "  +7," ends at 4,
  // on the comma.
  int end;                       // expected end offset when written
  bool range_warning;            // logs the ERANGE text
};

void PrintTo (const NumberCase &c, std::ostream *os) { *os << c.label; }

class NumberReaderTest : public testing::TestWithParam<NumberCase> {};

TEST_P (NumberReaderTest, ReadsPerContract)
{
  const NumberCase &c = GetParam ();
  // Null here and -12345 below are sentinels. No case expects either as a result, so finding them
  // unchanged means the reader wrote nothing.
  const gchar *end = nullptr;
  bool ok = false;
  double got = -12345;
  LogCapture log;
  // Each branch needs a variable of the reader's own type. It is copied to got even after a
  // failure, so an untouched sentinel reaches the checks below.
  switch (c.reader) {
    case Reader::Int: {
      gint v = -12345;
      ok = tavhls::int_from_string (c.text, &end, &v);
      got = v;
      break;
    }
    case Reader::Int64: {
      gint64 v = -12345;
      ok = tavhls::int64_from_string (c.text, &end, &v);
      got = static_cast<double> (v);
      break;
    }
    case Reader::Double: {
      gdouble v = -12345;
      ok = tavhls::double_from_string (c.text, &end, &v);
      got = v;
      break;
    }
  }
  const std::string text = log.text ();
  EXPECT_EQ (ok, c.ok);
  if (c.value) {
    EXPECT_DOUBLE_EQ (got, *c.value);
    // Stops the test before the subtraction below, which needs end to point into the same text.
    ASSERT_NE (end, nullptr);
    EXPECT_EQ (end - c.text, c.end);
  } else {
    EXPECT_EQ (got, -12345) << "nothing may be written";
    EXPECT_EQ (end, nullptr);
  }
  // The system's error text can depend on the locale, so it is looked up at run time instead of
  // being spelled out.
  const bool warned = text.find (g_strerror (ERANGE)) != std::string::npos;
  EXPECT_EQ (warned, c.range_warning) << text;
}

// The integer limits are tested on both sides, and one input overflows 64 bits as well as int. For
// doubles, "inf", "nan", "1e999" and "1e-400" all count as range errors, so an underflow to zero
// is refused and not returned as 0. A lone comma has no number, so it yields 0 without a warning.
INSTANTIATE_TEST_SUITE_P (Readers, NumberReaderTest, testing::Values (
    NumberCase { "int_max", Reader::Int, "2147483647", true, 2147483647.0, 10, false },
    NumberCase { "int_min", Reader::Int, "-2147483648", true, -2147483648.0, 11, false },
    NumberCase { "int_above", Reader::Int, "2147483648", false, std::nullopt, 0, true },
    NumberCase { "int_below", Reader::Int, "-2147483649", false, std::nullopt, 0, true },
    NumberCase { "int_beyond_64", Reader::Int, "99999999999999999999", false, std::nullopt, 0, true },
    NumberCase { "int_partial", Reader::Int, "12abc", true, 12.0, 2, false },
    NumberCase { "int_no_digits", Reader::Int, "abc", false, 0.0, 0, false },
    NumberCase { "int_leading_space_sign", Reader::Int, "  +7,", true, 7.0, 4, false },
    NumberCase { "int64_max", Reader::Int64, "9223372036854775807", true, 9223372036854775807.0, 19, false },
    NumberCase { "int64_above", Reader::Int64, "9223372036854775808", false, std::nullopt, 0, true },
    NumberCase { "int64_min", Reader::Int64, "-9223372036854775808", true, -9223372036854775808.0, 20, false },
    NumberCase { "int64_no_digits", Reader::Int64, "@12", false, 0.0, 0, false },
    NumberCase { "double_fraction", Reader::Double, "10.321", true, 10.321, 6, false },
    NumberCase { "double_before_comma", Reader::Double, "8,", true, 8.0, 1, false },
    NumberCase { "double_exponent", Reader::Double, "1.5e1x", true, 15.0, 5, false },
    NumberCase { "double_inf", Reader::Double, "inf", false, std::nullopt, 0, true },
    NumberCase { "double_nan", Reader::Double, "nan", false, std::nullopt, 0, true },
    NumberCase { "double_overflow", Reader::Double, "1e999", false, std::nullopt, 0, true },
    NumberCase { "double_underflow_to_zero", Reader::Double, "1e-400", false, std::nullopt, 0, true },
    NumberCase { "double_lone_comma", Reader::Double, ",", false, 0.0, 0, false }),
    [] (const testing::TestParamInfo<NumberCase> &info) { return std::string (info.param.label); });

TEST (NumberReaders, NullTextIsAPreconditionFailure)
{
  CriticalCapture criticals;
  gint v = 0;
  gint64 v64 = 0;
  EXPECT_FALSE (tavhls::int_from_string (nullptr, nullptr, &v));
  EXPECT_FALSE (tavhls::int64_from_string (nullptr, nullptr, &v64));
  // The end pointer is null here too, yet the message names val: a null end is accepted, a null
  // output is not.
  EXPECT_FALSE (tavhls::int64_from_string ("1", nullptr, nullptr));
  EXPECT_EQ (criticals.messages (), (std::vector<std::string> {
      "int_from_string: assertion 'ptr != NULL' failed",
      "int64_from_string: assertion 'ptr != NULL' failed",
      "int64_from_string: assertion 'val != NULL' failed" }));
}

TEST (NumberReaders, WarningsNameTheReader)
{
  LogCapture log;
  // Both variables can stay uninitialized because a range error writes nothing and they are never
  // read.
  gint v;
  gdouble d;
  tavhls::int_from_string ("2147483648", nullptr, &v);
  tavhls::double_from_string ("inf", nullptr, &d);
  const std::string text = log.text ();
  EXPECT_NE (text.find (":int_from_string: "), std::string::npos) << text;
  EXPECT_NE (text.find (":double_from_string: "), std::string::npos) << text;
  EXPECT_NE (text.find ("ext/hls/m3u8:"), std::string::npos) << text;
}

// ---- unquote --------------------------------------------------------------------

struct UnquoteCase {
  const char *label;
  const char *text;
  const char *expected;
  // True when a warning is expected. The function still returns a string then, not null.
  bool broken;
};

void PrintTo (const UnquoteCase &c, std::ostream *os) { *os << c.label; }

class UnquoteTest : public testing::TestWithParam<UnquoteCase> {};

TEST_P (UnquoteTest, Copies)
{
  const UnquoteCase &c = GetParam ();
  LogCapture log;
  tavhls::GStr got (tav_m3u8_unquote (c.text));
  const std::string text = log.text ();
  ASSERT_NE (got, nullptr);
  EXPECT_STREQ (got.get (), c.expected);
  // Even "bare", whose text comes back unchanged, must be a new string and not the input pointer.
  EXPECT_NE (got.get (), c.text);
  const bool warned = text.find ("Broken quoted string [" + std::string (c.text) + "] - can't find end quote")
      != std::string::npos;
  EXPECT_EQ (warned, c.broken) << text;
}

// The result is the text between the first quote and the next one. In abc" the only quote is taken
// as the opening one, so nothing follows it: the result is empty and a warning is logged. Text
// with no quote at all is copied whole, without a warning.
INSTANTIATE_TEST_SUITE_P (Examples, UnquoteTest, testing::Values (
    UnquoteCase { "quoted", "\"abc\"", "abc", false },
    UnquoteCase { "surrounded", "x\"abc\"y", "abc", false },
    UnquoteCase { "bare", "abc", "abc", false },
    UnquoteCase { "no_closing", "\"abc", "abc", true },
    UnquoteCase { "only_closing", "abc\"", "", true },
    UnquoteCase { "empty", "", "", false }),
    [] (const testing::TestParamInfo<UnquoteCase> &info) { return std::string (info.param.label); });

// The warning includes the input text. Used as a format string, %s and %n would make the logger
// read missing arguments and write through one, so the characters must appear in the log
// literally.
TEST (Unquote, PlaylistTextIsNotAFormat)
{
  LogCapture log;
  tavhls::GStr got (tav_m3u8_unquote ("\"%s%n%x"));
  const std::string text = log.text ();
  EXPECT_STREQ (got.get (), "%s%n%x");
  EXPECT_NE (text.find ("Broken quoted string [\"%s%n%x]"), std::string::npos) << text;
}

}  // namespace
