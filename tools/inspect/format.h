// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-inspect: text forms of the model's values (format.cpp), shared by
// both reports.
#ifndef TAVHLS_INSPECT_FORMAT_H
#define TAVHLS_INSPECT_FORMAT_H

#include "common/printable.h"

#include <m3u8.h>

#include <string>

namespace inspect {

using tool::printable;

// Seconds with at least three decimals, exact to the nanosecond; "none".
std::string seconds (TavClockTime t);
// "0x" and two lower-case hexadecimal digits per byte.
std::string hex_bytes (const guint8 *bytes, gsize count);
// ISO 8601 with milliseconds (microseconds when there are any) and the zone.
std::string iso8601 (TavDateTime *dt);
// The shortest decimal text that reads back as the same double (29.97, 2).
std::string decimal (gdouble value);
// The protocol's names: "AES-128", "SAMPLE-AES", ...; "EVENT", "VOD" (NULL
// for TAV_M3U8_PLAYLIST_TYPE_NONE); "PART", "MAP".
const char *key_method_name (TavM3U8KeyMethod method);
const char *playlist_type_name (TavM3U8PlaylistType type);
const char *preload_hint_type_name (TavM3U8PreloadHintType type);

}  // namespace inspect

#endif  // TAVHLS_INSPECT_FORMAT_H
