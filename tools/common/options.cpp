// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading a command line word by word, and numbers on it (options.h).
#include "common/options.h"

#include "common/printable.h"

namespace tool {

// Steps one index through argv, marking each word as operand or option and splitting off an inline
// value; value() advances the same index, so a word it takes is not handed out again here.
bool Arguments::next ()
{
  inline_value_.reset ();
  while (++index_ < argc_) {
    word_ = argv_[index_];
    operand_ = operands_only_ || word_ == "-" || word_.empty () || word_[0] != '-';
    if (operand_)
      return true;
    if (word_ == "--") {
      operands_only_ = true;
      continue;
    }
    // Only the first '=' splits: --a=b=c gives --a and b=c, while -o=x stays whole.
    if (const auto equals = word_.find ('=');
        word_.rfind ("--", 0) == 0 && equals != std::string::npos) {
      inline_value_ = word_.substr (equals + 1);
      word_.resize (equals);
    }
    return true;
  }
  return false;
}

std::string Arguments::value ()
{
  if (inline_value_)
    return *inline_value_;
  if (index_ + 1 >= argc_)
    throw UsageError (word_ + " needs a value");
  // Takes the word even if it starts with '-'.
  return argv_[++index_];
}

void Arguments::flag () const
{
  if (inline_value_)
    throw UsageError (word_ + " takes no value");
}

guint parse_number (const std::string &option, const std::string &text, guint64 min, guint64 max)
{
  // The largest guint64 has 20 digits; g_ascii_strtoull clamps a greater 20-digit number to it.
  const bool digits_only = !text.empty () && text.size () <= 20
      && text.find_first_not_of ("0123456789") == std::string::npos;
  guint64 value = 0;
  if (digits_only)
    value = g_ascii_strtoull (text.c_str (), nullptr, 10);
  if (!digits_only || value < min || value > max)
    throw UsageError (option + " needs a number from " + std::to_string (min) + " to "
        + std::to_string (max) + ", not '" + printable (text) + "'");
  // max must fit a guint, or this cast drops high bits.
  return static_cast<guint> (value);
}

}  // namespace tool
