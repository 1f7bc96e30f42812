// SPDX-License-Identifier: LGPL-2.1-or-later
// The command line of a tool: its words read one by one as options (with
// their values) and operands, and numbers read strictly.  What is wrong with
// a command line is thrown as a UsageError.
#ifndef TAVHLS_TOOL_OPTIONS_H
#define TAVHLS_TOOL_OPTIONS_H

#include <glib.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace tool {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The words of a command line after the program's name.  An operand is a
// word that does not start with '-', "-" itself (standard input), or any
// word after "--"; "--" itself is not handed out.  An option given as
// --NAME=VALUE carries its value inline; otherwise value() takes the next
// word.
class Arguments {
 public:
  Arguments (int argc, char **argv) : argc_ (argc), argv_ (argv) {}

  // Moves to the next word: false when there is none left.
  bool next ();
  bool is_operand () const { return operand_; }
  // The operand, or the option's name without its inline value.
  const std::string &word () const { return word_; }
  // The option's value: inline, or the next word.
  std::string value ();
  // An option without a value: refuses an inline one.
  void flag () const;

 private:
  int argc_;
  char **argv_;
  int index_ = 0;
  bool operands_only_ = false;
  bool operand_ = false;
  std::string word_;
  std::optional<std::string> inline_value_;
};

// A decimal number without sign or blanks, from min to max; the message of
// the UsageError names the option.
guint parse_number (const std::string &option, const std::string &text, guint64 min, guint64 max);

}  // namespace tool

#endif  // TAVHLS_TOOL_OPTIONS_H
