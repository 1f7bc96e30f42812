// SPDX-License-Identifier: LGPL-2.1-or-later
// URI resolution: joins a playlist's references to the URI it came from.
//
// Not a general resolver: absolute URIs, absolute paths and relative paths,
// appended as written (no dot-segment removal, the reference's query kept).
// The base is split once per playlist text (UriBase), since every segment
// line of a long playlist is resolved against the same one.
#include "read/uri.h"
#include "model/model.h"
#include "model/text-tables.h"

#include <cstring>

namespace tavhls {

namespace {

gchar *join_failed ()
{
  HLS_WARNING_AS ("uri_join", "Can't build a valid uri_copy");
  return nullptr;
}

// An empty piece that still points somewhere: memcpy is not handed NULL.
constexpr std::string_view kNothing = "";

}  // namespace

void
JoinedUri::write (gchar *out) const
{
  memcpy (out, head.data (), head.size ());
  out += head.size ();
  memcpy (out, separator.data (), separator.size ());
  out += separator.size ();
  memcpy (out, tail.data (), tail.size ());
  out[tail.size ()] = '\0';
}

namespace {

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ); the length of the
// scheme at the start of text, 0 when there is none.
std::size_t scheme_length (std::string_view text)
{
  if (text.empty () || !g_ascii_isalpha (text[0]))
    return 0;
  std::size_t i = 1;
  while (i < text.size () && (g_ascii_isalnum (text[i]) || text[i] == '+' || text[i] == '-' ||
             text[i] == '.'))
    i++;
  return i;
}

// An inline resource (RFC 2397), such as a key delivered in the playlist:
// absolute although it has no "//".
bool is_data_uri (std::string_view text)
{
  return text.size () >= 5 && g_ascii_strncasecmp (text.data (), "data:", 5) == 0;
}

}  // namespace

// The bounded form of tav_uri_is_valid: "scheme://" at the start.
bool uri_has_scheme (std::string_view text)
{
  const std::size_t length = scheme_length (text);
  return length > 0 && text.substr (length, 3) == "://";
}

UriBase::UriBase (const gchar *base)
{
  if (base == nullptr)
    return;

  const std::string_view uri (base);
  // The base must be "scheme://authority..." with a scheme of RFC 3986's
  // letters; anything shorter has no authority to keep, and stepping over
  // "://" unchecked would read past it.
  const std::size_t colon = uri.find (':');
  if (colon == std::string_view::npos || colon == 0 || uri.compare (colon, 3, "://") != 0 ||
      scheme_length (uri) != colon)
    return;
  valid_ = true;
  const std::size_t authority = colon + 3;
  scheme_ = uri.substr (0, colon + 1);

  // An absolute path keeps scheme and authority (user information and port
  // included).
  origin_ = uri.substr (0, uri.find ('/', authority));

  // A relative path replaces everything after the base's last directory
  // slash; slashes inside the base's query string do not count.
  const std::size_t query = uri.find ('?');
  std::size_t slash = std::string_view::npos;
  if (query != 0)
    slash = uri.rfind ('/', query == std::string_view::npos ? query : query - 1);
  if (slash == std::string_view::npos || slash < authority)
    directory_ = uri.substr (0, query);   // "scheme://authority": the reference starts the path
  else
    directory_ = uri.substr (0, slash);
}

UriBase::UriBase (const gchar *base, bool keep_relative) : UriBase (base)
{
  keep_relative_ = keep_relative && !valid_;
}

namespace {

// Whether the reference is absolute: "scheme://" or inline data.  The
// scheme is scanned once for both.
bool is_absolute (std::string_view text)
{
  const std::size_t length = scheme_length (text);
  if (length == 0)
    return false;
  if (text.substr (length, 3) == "://")
    return true;
  return length == 4 && is_data_uri (text);
}

}  // namespace

bool
UriBase::resolve (std::string_view reference, JoinedUri *out) const
{
  if (is_absolute (reference)) {
    *out = { kNothing, kNothing, reference };
    return true;
  }
  if (!valid_) {
    if (keep_relative_ && !reference.empty ()) {
      *out = { kNothing, kNothing, reference };
      return true;
    }
    join_failed ();
    return false;
  }
  // A network-path reference names another server: only the scheme is the
  // base's (RFC 3986, 4.2).
  if (reference.starts_with ("//"))
    *out = { scheme_, kNothing, reference };
  else if (!reference.empty () && reference[0] == '/')
    *out = { origin_, kNothing, reference };
  else
    *out = { directory_, "/", reference };
  return true;
}

gchar *
UriBase::join (std::string_view reference) const
{
  JoinedUri joined;
  if (!resolve (reference, &joined))
    return nullptr;
  // One allocation for the joined string.
  auto *out = static_cast<gchar *> (g_malloc (joined.size () + 1));
  joined.write (out);
  return out;
}

bool
UriBase::joins_to (std::string_view reference, std::string_view uri) const
{
  // The same cases as join, each compared piece by piece.
  auto is = [uri] (std::string_view head, std::string_view sep, std::string_view tail) {
    return uri.size () == head.size () + sep.size () + tail.size () && uri.starts_with (head) &&
        uri.substr (head.size ()).starts_with (sep) && uri.ends_with (tail);
  };
  // (The first byte first: most references start neither a scheme nor
  // inline data.)
  if (!reference.empty () && g_ascii_isalpha (reference[0]) &&
      (uri_has_scheme (reference) || is_data_uri (reference)))
    return reference == uri;
  if (!valid_)
    return false;
  if (reference.starts_with ("//"))
    return is (scheme_, "", reference);
  if (!reference.empty () && reference[0] == '/')
    return is (origin_, "", reference);
  return is (directory_, "/", reference);
}

gchar *
uri_join (const gchar *base, const gchar *reference)
{
  if (reference == nullptr)
    return join_failed ();
  return UriBase (base).join (reference);
}

gchar *
uri_join_keeping (const gchar *base, const gchar *reference, bool keep_relative)
{
  if (reference == nullptr)
    return join_failed ();
  return UriBase (base, keep_relative).join (reference);
}

}  // namespace tavhls
