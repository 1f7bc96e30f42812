// SPDX-License-Identifier: LGPL-2.1-or-later
// Attribute lists and the value forms of §4.2, read from the text as it
// stands (the parser's readers cut their lines in place; validation must
// leave the text alone and keep reading after a fault).
#include "validate/context.h"

#include "read/attributes.h"

#include <algorithm>
#include <charconv>

namespace tavhls::validate {

namespace {

// Upper-case letters, digits and "-" only: a lower-case name stops split_attributes at its first
// letter.
bool is_name_char (char ch)
{
  return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
}

}  // namespace

// Walks the list once and returns false at the first fault, with the attributes read before it
// still in out. For A=1,B="x,y" it gives A with the value 1, unquoted, and B with x,y, quoted: a
// comma ends only an unquoted value.
bool
split_attributes (std::string_view list, std::vector<Attr> &out)
{
  out.clear ();
  std::size_t i = 0;
  while (i < list.size ()) {
    const std::size_t name_start = i;
    while (i < list.size () && is_name_char (list[i]))
      i++;
    if (i == name_start || i >= list.size () || list[i] != '=')
      return false;
    Attr attr;
    attr.name = list.substr (name_start, i - name_start);
    i++;
    if (i < list.size () && list[i] == '"') {
      const std::size_t close = list.find ('"', i + 1);
      if (close == std::string_view::npos)
        return false;
      // The quotes themselves are left out, so quoted is the only trace that they were there.
      attr.value = list.substr (i + 1, close - i - 1);
      attr.quoted = true;
      i = close + 1;
    } else {
      const std::size_t comma = std::min (list.find (',', i), list.size ());
      attr.value = list.substr (i, comma - i);
      // An unquoted value needs at least one character, while a quoted one may be empty.
      if (attr.value.empty ())
        return false;
      i = comma;
    }
    out.push_back (attr);
    if (i < list.size ()) {
      // Only a comma may follow a value, and another attribute must follow the comma: A=1, fails
      // here with i at 3 and a size of 4.
      if (list[i] != ',' || i + 1 == list.size ())
        return false;
      i++;
    }
  }
  return true;
}

// Gives the first attribute of that name, or nullptr. The pointer is into attrs and holds only
// while that vector is unchanged.
const Attr *
find (const std::vector<Attr> &attrs, std::string_view name)
{
  for (const Attr &a : attrs)
    if (a.name == name)
      return &a;
  return nullptr;
}

// out may be null when only the form matters, and is written only on success; the two float
// readers below keep the same rule.
bool
is_decimal_integer (std::string_view v, guint64 *out)
{
  guint64 value = 0;
  if (!read_decimal_integer (v, &value))
    return false;
  if (out)
    *out = value;
  return true;
}

bool
is_decimal_float (std::string_view v, double *out)
{
  gdouble value = 0;
  if (!read_decimal_float (v, &value))
    return false;
  if (out)
    *out = value;
  return true;
}

bool
is_signed_float (std::string_view v, double *out)
{
  gdouble value = 0;
  if (!read_signed_float (v, &value))
    return false;
  if (out)
    *out = value;
  return true;
}

bool
is_hex_sequence (std::string_view v)
{
  // The size test asks for at least one digit after the prefix. An odd number of digits passes.
  if (v.size () < 3 || v[0] != '0' || (v[1] != 'x' && v[1] != 'X'))
    return false;
  return std::all_of (v.begin () + 2, v.end (), [] (char ch) { return g_ascii_isxdigit (ch); });
}

bool
read_date (std::string_view v, double *seconds)
{
  if (v.empty () || v.size () > 64)
    return false;
  const std::string text (v);
  // The first try gives no default zone, so GLib returns NULL for a time without one; the second
  // try supplies UTC. A text that is no date at all fails both.
  GDateTime *dt = g_date_time_new_from_iso8601 (text.c_str (), nullptr);
  if (dt == nullptr) {
    // Without a zone the protocol says UTC.
    GTimeZone *utc = g_time_zone_new_utc ();
    dt = g_date_time_new_from_iso8601 (text.c_str (), utc);
    g_time_zone_unref (utc);
  }
  if (dt == nullptr)
    return false;
  *seconds = static_cast<double> (g_date_time_to_unix (dt))
      + g_date_time_get_microsecond (dt) / 1e6;
  g_date_time_unref (dt);
  return true;
}

// Splits at the first "@": 1000@200 gives length 1000 and offset 200, while 1000 alone gives
// offset 0 with has_offset false. If the length is faulty, has_offset and offset are left
// untouched.
bool
read_byterange (std::string_view v, guint64 *length, guint64 *offset, bool *has_offset)
{
  const std::size_t at = v.find ('@');
  if (!is_decimal_integer (v.substr (0, at), length))
    return false;
  *has_offset = at != std::string_view::npos;
  *offset = 0;
  return !*has_offset || is_decimal_integer (v.substr (at + 1), offset);
}

bool
is_absolute_uri (std::string_view uri)
{
  // A scheme (RFC 3986 §3.1) before the first ":", or a network path.
  if (uri.starts_with ("//"))
    return true;
  if (uri.empty () || !g_ascii_isalpha (uri[0]))
    return false;
  // A character no scheme may hold, met before any ":", makes the reference relative: a/b:c stops
  // at the slash.
  for (char ch : uri) {
    if (ch == ':')
      return true;
    if (!g_ascii_isalnum (ch) && ch != '+' && ch != '-' && ch != '.')
      return false;
  }
  return false;
}

// Only a strictly higher version replaces the record, so needed_line and needed_by name the first
// line that asked for the highest version.
void
Context::need_version (int version, const char *feature)
{
  if (version > needed_version) {
    needed_version = version;
    needed_line = line;
    needed_by = feature;
  }
}

// Returns v itself when there is nothing to replace, otherwise a view of the string just added to
// arena, which must outlive the result. Inserted values are not scanned again, so a variable whose
// value is its own reference comes out as written.
std::string_view
Context::expand (std::string_view v)
{
  if (!defines || v.find ("{$") == std::string_view::npos)
    return v;
  // Expansions are bounded by a multiple of the text, so that a text of
  // references to long values cannot make the pass hold more.
  if (expanded_bytes > 4 * text.size () + (1u << 20))
    return v;
  // The bound is tested before this expansion's size is known, so a single one may pass it; later
  // calls then return their text as written.
  std::string out;
  std::size_t i = 0;
  while (i < v.size ()) {
    const std::size_t open = v.find ("{$", i);
    if (open == std::string_view::npos)
      break;
    const std::size_t close = v.find ('}', open + 2);
    if (close == std::string_view::npos)
      break;
    const std::string name (v.substr (open + 2, close - open - 2));
    out.append (v.substr (i, open - i));
    auto it = variables.find (name);
    if (is_variable_name (name) && it != variables.end ())
      out += it->second;
    else
      out.append (v.substr (open, close + 1 - open));
    i = close + 1;
  }
  // The rest after the last reference, or from an unclosed one on. With x set to 1, a{$x}b leaves
  // i at 5, and the final b is added here.
  out.append (v.substr (std::min (i, v.size ())));
  expanded_bytes += out.size ();
  arena.push_back (std::move (out));
  return arena.back ();
}

}  // namespace tavhls::validate
