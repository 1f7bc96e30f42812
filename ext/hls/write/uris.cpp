// SPDX-License-Identifier: LGPL-2.1-or-later
// URIs relative to where the text will be served from: a URI is shortened
// only when the shorter form reads back to it.
#include "write/writer.h"
#include "model/model.h"

#include <cstring>

namespace tavhls {

/* ---- URIs ------------------------------------------------------------------- */

namespace {

// The bytes of an RFC 3986 scheme.
struct SchemeBytes {
  bool table[256] = {};
  constexpr SchemeBytes ()
  {
    for (int c = 'a'; c <= 'z'; ++c)
      table[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c)
      table[c] = true;
    for (int c = '0'; c <= '9'; ++c)
      table[c] = true;
    table[static_cast<guchar> ('+')] = true;
    table[static_cast<guchar> ('-')] = true;
    table[static_cast<guchar> ('.')] = true;
  }
};
constexpr SchemeBytes kSchemeBytes;

// Whether a reference may start with a scheme or "data:", which the join
// takes as absolute: scheme bytes up to a colon.
bool may_start_a_scheme (std::string_view reference)
{
  std::size_t i = 0;
  while (i < reference.size () && kSchemeBytes.table[static_cast<guchar> (reference[i])])
    ++i;
  return i < reference.size () && reference[i] == ':';
}

}  // namespace

std::string_view
UriWriter::reference (std::string_view uri) const
{
  if (!base_.valid ())
    return uri;
  // Each shorter form is kept only when the join gives the URI back: a
  // rest that reads as a scheme or as inline data, or that starts with a
  // slash, would be joined otherwise.  Without a colon after scheme bytes
  // and without a slash in front, the join appends the rest to the
  // directory, which is the URI by construction; the other cases are asked
  // of the join itself.
  const std::string_view directory = base_.directory ();
  if (uri.size () > directory.size () && uri[directory.size ()] == '/' && uri.starts_with (directory)) {
    const std::string_view relative = uri.substr (directory.size () + 1);
    if (relative.empty () || (relative[0] != '/' && !may_start_a_scheme (relative)) ||
        base_.joins_to (relative, uri))
      return relative;
  }
  const std::string_view origin = base_.origin ();
  if (uri.size () > origin.size () && uri[origin.size ()] == '/' && uri.starts_with (origin)) {
    // An absolute path is appended to the origin, unless it starts "//".
    const std::string_view path = uri.substr (origin.size ());
    if (path.size () < 2 || path[1] != '/' || base_.joins_to (path, uri))
      return path;
  }
  return uri;
}

std::string_view
UriWriter::line (std::string_view uri) const
{
  const std::string_view shortest = reference (uri);
  // An empty line is blank and a "#" starts a tag or a comment: the next
  // longer form then (the absolute path starts with "/").
  if (!shortest.empty () && shortest[0] != '#')
    return shortest;
  const std::string_view origin = base_.origin ();
  if (base_.valid () && uri.size () > origin.size () && uri.starts_with (origin) &&
      base_.joins_to (uri.substr (origin.size ()), uri))
    return uri.substr (origin.size ());
  return uri;
}

}  // namespace tavhls
