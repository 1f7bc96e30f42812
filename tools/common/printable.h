// SPDX-License-Identifier: LGPL-2.1-or-later
// Untrusted text made safe for a terminal: what a tool prints of a playlist,
// of a file name or of a command-line word goes through printable().
#ifndef TAVHLS_TOOL_PRINTABLE_H
#define TAVHLS_TOOL_PRINTABLE_H

#include <string>
#include <string_view>

namespace tool {

// Text safe for a terminal: control bytes and bytes that are not UTF-8
// become \xNN, and a backslash is doubled.
std::string printable (std::string_view text);

}  // namespace tool

#endif  // TAVHLS_TOOL_PRINTABLE_H
