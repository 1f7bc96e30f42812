// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading a playlist text whole, from a file or from standard input ("-"),
// up to a size limit, for any tool of the project.
#ifndef TAVHLS_TOOL_INPUT_H
#define TAVHLS_TOOL_INPUT_H

#include <m3u8.h>

#include <memory>
#include <optional>
#include <string>

namespace tool {

// The parser holds a whole text in memory (and copies it twice), so the
// tools refuse to read more than this.
constexpr gsize kMaxInputBytes = gsize (256) << 20;

struct GFree {
  void operator() (gpointer p) const { g_free (p); }
};

// One playlist text as read from a file or from standard input.
struct Input {
  std::string name;                       // as given on the command line
  std::unique_ptr<gchar, GFree> text;     // NUL-terminated, g_malloc'd
  gsize size = 0;                         // bytes read, without the terminator
  std::optional<gsize> nul_offset;        // first NUL byte inside the text

  // Hands the text over to a parser that takes ownership of it.
  gchar *release () { return text.release (); }
  // The name for messages: "-" reads as "standard input".
  std::string display_name () const { return name == "-" ? "standard input" : name; }
};

// Reads FILE, or standard input for "-".  On failure returns nothing and
// sets error to a message that names the file.
std::optional<Input> read_input (const std::string &name, std::string &error);

}  // namespace tool

#endif  // TAVHLS_TOOL_INPUT_H
