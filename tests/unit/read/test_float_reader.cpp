// SPDX-License-Identifier: LGPL-2.1-or-later
// The decimal floating-point reader of the newer attributes (FRAME-RATE,
// SCORE, durations and offsets in seconds): the protocol's positional form
// only, read without a locale.
#include "test-support.h"
#include "read/attributes.h"

#include <charconv>
#include <clocale>
#include <random>
#include <string>
#include <vector>

namespace {

// When readable is false, value is ignored and 0 is just a filler. The label also becomes the
// test's name suffix, so it must be unique in the list and use only letters, digits and
// underscores.
struct FloatCase {
  const char *label;
  std::string text;
  bool readable;
  gdouble value;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case
// instead of the raw bytes of the struct.
void PrintTo (const FloatCase &c, std::ostream *os) { *os << c.label; }

class DecimalFloatTest : public testing::TestWithParam<FloatCase> {};

TEST_P (DecimalFloatTest, ReadsThePositionalFormOnly)
{
  const FloatCase &c = GetParam ();
  // A marker no readable text can produce, since a leading minus is refused; if it survives the
  // call, nothing was written.
  gdouble value = -42;
  EXPECT_EQ (tavhls::read_decimal_float (c.text, &value), c.readable);
  EXPECT_EQ (value, c.readable ? c.value : -42) << "nothing is written for an unreadable text";
}

INSTANTIATE_TEST_SUITE_P (Texts, DecimalFloatTest, testing::Values (
    FloatCase { "fraction", "29.970", true, 29.97 },
    FloatCase { "integer", "48000", true, 48000 },
    FloatCase { "zero", "0", true, 0 },
    FloatCase { "trailing_point", "5.", true, 5 },
    FloatCase { "leading_point", ".5", true, 0.5 },
    FloatCase { "leading_zeros", "007.50", true, 7.5 },
    FloatCase { "below_the_smallest_double", "0." + std::string (400, '0') + "1", true, 0 },
    FloatCase { "beyond_the_largest_double", "1" + std::string (400, '0'), false, 0 },
    FloatCase { "exponent", "1e2", false, 0 },
    FloatCase { "sign", "-1", false, 0 },
    FloatCase { "plus", "+1", false, 0 },
    FloatCase { "empty", "", false, 0 },
    FloatCase { "point_alone", ".", false, 0 },
    FloatCase { "two_points", "1.2.3", false, 0 },
    FloatCase { "leading_blank", " 1", false, 0 },
    FloatCase { "trailing_blank", "1 ", false, 0 },
    FloatCase { "comma", "1,5", false, 0 },
    FloatCase { "infinity", "inf", false, 0 },
    FloatCase { "not_a_number", "nan", false, 0 },
    FloatCase { "hexadecimal", "0x10", false, 0 }),
    [] (const testing::TestParamInfo<FloatCase> &info) { return std::string (info.param.label); });

// A locale with a decimal comma changes nothing.
TEST (DecimalFloat, IndependentOfTheLocale)
{
  const char *saved = setlocale (LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that the returned pointer
  // refers to.
  const std::string restore = saved != nullptr ? saved : "C";
  for (const char *name : { "de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8" }) {
    // A locale that is not installed is skipped, so the checks cover only those present on the
    // machine.
    if (setlocale (LC_NUMERIC, name) == nullptr)
      continue;
    gdouble value = 0;
    EXPECT_TRUE (tavhls::read_decimal_float ("2.5", &value)) << name;
    EXPECT_EQ (value, 2.5) << name;
    EXPECT_FALSE (tavhls::read_decimal_float ("2,5", &value)) << name;
  }
  // The locale is process-wide, so it must be put back for later tests; the EXPECT checks above do
  // not return early and skip this.
  setlocale (LC_NUMERIC, restore.c_str ());
}

// Short texts take a quicker road than long ones; both give the correctly
// rounded value, which the general reader of the standard library gives.
TEST (DecimalFloat, ShortAndLongTextsRoundAlike)
{
  // The fixed seed yields the same texts on every run, so a failure can be repeated.
  std::mt19937_64 rng (0xf10a7);
  // The first three surround 2^53 = 9007199254740992, beyond which not every integer fits a
  // double: 9007199254740993 is a tie and rounds to the even neighbour, 9007199254740992.
  std::vector<std::string> texts = { "9007199254740991", "9007199254740992", "9007199254740993",
    "900719925474099.3", "0.1", "0.3", "29.97", "59.94", "0.0000000000000001", "1234567890123456",
    "12345678901234567" };
  for (int i = 0; i < 20000; ++i) {
    std::string text = std::to_string (rng () % 100000000000ULL);
    // The position runs from 0 to the size inclusive, so the point may also lead or trail.
    text.insert (rng () % (text.size () + 1), ".");
    // Keeps 1 to 18 characters, never none; a leading point cut to length 1 leaves ".", which the
    // loop below skips as unreadable.
    texts.push_back (text.substr (0, 1 + rng () % 18));
  }
  for (const std::string &text : texts) {
    if (text == ".")
      continue;
    // Different starting values, so the comparison fails if neither reader writes a result.
    gdouble ours = -1, standard = -2;
    ASSERT_TRUE (tavhls::read_decimal_float (text, &ours)) << text;
    std::from_chars (text.data (), text.data () + text.size (), standard, std::chars_format::fixed);
    ASSERT_EQ (ours, standard) << text;
  }
}

TEST (DecimalFloat, SecondsTruncatedToNanoseconds)
{
  TavClockTime time = 0;
  EXPECT_TRUE (tavhls::read_seconds ("0.0000000019", &time));
  // The text is 1.9 ns; rounding to nearest would give 2.
  EXPECT_EQ (time, 1u);
  EXPECT_TRUE (tavhls::read_seconds ("4.000", &time));
  EXPECT_EQ (time, 4 * TAV_SECOND);
  TavClockTimeDiff offset = 0;
  EXPECT_TRUE (tavhls::read_signed_seconds ("-12.5", &offset));
  EXPECT_EQ (offset, -12500000000);
}

}  // namespace
