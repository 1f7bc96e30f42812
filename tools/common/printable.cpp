// SPDX-License-Identifier: LGPL-2.1-or-later
// Text safe for a terminal (printable.h).
#include "common/printable.h"

#include <glib.h>

namespace tool {

std::string printable (std::string_view text)
{
  // Playlist bytes are untrusted: control characters would reach the
  // terminal as commands, and bytes that are not UTF-8 would print as
  // whatever the terminal makes of them.  Both become \xNN.
  std::string out;
  out.reserve (text.size ());
  auto escape = [&out] (unsigned char byte) {
    char hex[5];
    g_snprintf (hex, sizeof hex, "\\x%02x", byte);
    out += hex;
  };
  for (gsize i = 0; i < text.size ();) {
    const auto byte = static_cast<unsigned char> (text[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7f)
        escape (byte);
      else if (byte == '\\')
        out += "\\\\";
      else
        out += static_cast<char> (byte);
      ++i;
      continue;
    }
    const gunichar c = g_utf8_get_char_validated (text.data () + i,
        static_cast<gssize> (text.size () - i));
    if (c == static_cast<gunichar> (-1) || c == static_cast<gunichar> (-2)) {
      escape (byte);
      ++i;
      continue;
    }
    const auto length = static_cast<gsize> (g_unichar_to_utf8 (c, nullptr));
    if (c < 0xa0) {  // C1 controls
      for (gsize k = 0; k < length; ++k)
        escape (static_cast<unsigned char> (text[i + k]));
    } else {
      out.append (text.substr (i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace tool
