// SPDX-License-Identifier: LGPL-2.1-or-later
// URIs relative to where the text will be served from: a URI is shortened
// only when the shorter form reads back to it, both through the parser's
// own join and by the resolution of RFC 3986 (section 5.2) that other
// readers make.
#include "write/writer.h"
#include "model/model.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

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

// A URI reference cut into its five parts (RFC 3986, appendix B); a part
// that is absent is null, an empty one is not.
struct UriParts {
  std::optional<std::string_view> scheme, authority, query, fragment;
  std::string_view path;
};

UriParts split_reference (std::string_view text)
{
  UriParts parts;
  const std::size_t stop = text.find_first_of (":/?#");
  if (stop != std::string_view::npos && stop > 0 && text[stop] == ':') {
    parts.scheme = text.substr (0, stop);
    text.remove_prefix (stop + 1);
  }
  if (text.starts_with ("//")) {
    const std::size_t end = std::min (text.find_first_of ("/?#", 2), text.size ());
    parts.authority = text.substr (2, end - 2);
    text.remove_prefix (end);
  }
  const std::size_t hash = text.find ('#');
  if (hash != std::string_view::npos) {
    parts.fragment = text.substr (hash + 1);
    text = text.substr (0, hash);
  }
  const std::size_t question = text.find ('?');
  if (question != std::string_view::npos) {
    parts.query = text.substr (question + 1);
    text = text.substr (0, question);
  }
  parts.path = text;
  return parts;
}

// remove_dot_segments (RFC 3986, section 5.2.4), appending to out.
void remove_dot_segments (std::string_view input, std::string &out)
{
  const std::size_t start = out.size ();
  while (!input.empty ()) {
    if (input.starts_with ("../")) {
      input.remove_prefix (3);
    } else if (input.starts_with ("./") || input.starts_with ("/./")) {
      // "./" goes, and "/./" becomes "/": both lose their first two bytes.
      input.remove_prefix (2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with ("/../") || input == "/..") {
      input = input.size () == 3 ? std::string_view ("/") : input.substr (3);
      const std::size_t last = out.rfind ('/');
      out.resize (last == std::string::npos || last < start ? start : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const std::size_t next = input.find ('/', 1);
      const std::size_t length = next == std::string_view::npos ? input.size () : next;
      out.append (input.substr (0, length));
      input.remove_prefix (length);
    }
  }
}

// Whether a path has a "." or ".." segment, which resolution removes.
bool has_dot_segment (std::string_view path)
{
  std::size_t start = 0;
  while (start <= path.size ()) {
    const std::size_t end = std::min (path.find ('/', start), path.size ());
    const std::string_view segment = path.substr (start, end - start);
    if (segment == "." || segment == "..")
      return true;
    start = end + 1;
  }
  return false;
}

// The path of a reference, before its query or fragment.
std::string_view path_of (std::string_view reference)
{
  return reference.substr (0, std::min (reference.find_first_of ("?#"), reference.size ()));
}

}  // namespace

// The target URI of reference against base (RFC 3986, sections 5.2.2 and
// 5.3), into out; merged holds the merged path on the way.
void
rfc3986_resolve (std::string_view base_text, std::string_view reference, std::string &out,
    std::string &merged)
{
  const UriParts r = split_reference (reference);
  const UriParts base = split_reference (base_text);
  out.clear ();
  auto put = [&out] (const std::optional<std::string_view> &part, const char *before) {
    if (part) {
      out.append (before);
      out.append (*part);
    }
  };
  std::optional<std::string_view> query = r.query;
  if (r.scheme) {
    put (r.scheme, "");
    out.push_back (':');
    put (r.authority, "//");
    remove_dot_segments (r.path, out);
  } else {
    put (base.scheme, "");
    if (base.scheme)
      out.push_back (':');
    if (r.authority) {
      put (r.authority, "//");
      remove_dot_segments (r.path, out);
    } else {
      put (base.authority, "//");
      if (r.path.empty ()) {
        out.append (base.path);
        if (!r.query)
          query = base.query;
      } else if (r.path[0] == '/') {
        remove_dot_segments (r.path, out);
      } else {
        // merge (section 5.2.3)
        merged.clear ();
        if (base.authority && base.path.empty ()) {
          merged = "/";
        } else {
          const std::size_t slash = base.path.rfind ('/');
          if (slash != std::string_view::npos)
            merged.assign (base.path.substr (0, slash + 1));
        }
        merged.append (r.path);
        remove_dot_segments (merged, out);
      }
    }
  }
  put (query, "?");
  put (r.fragment, "#");
}

UriWriter::UriWriter (const gchar *relative_to)
    : base_ (relative_to), base_text_ (relative_to != nullptr ? relative_to : "")
{
  if (!base_.valid ())
    return;
  // The join appends a relative path to directory () and an absolute one to
  // origin (); RFC 3986 does the same to the base's scheme and authority
  // and the base's path up to its last slash, then removes dot segments.
  // Where both prefixes agree and the base's path has no dot segment, a
  // reference without dot segments resolves as the join joins it.
  const UriParts base = split_reference (base_text_);
  if (!base.scheme || !base.authority || has_dot_segment (base.path))
    return;
  std::string origin (*base.scheme);
  origin.append ("://").append (*base.authority);
  std::string directory (origin);
  const std::size_t slash = base.path.rfind ('/');
  if (slash != std::string_view::npos)
    directory.append (base.path.substr (0, slash));
  plain_base_ = origin == base_.origin () && directory == base_.directory ();
}

bool
UriWriter::shortens_to (std::string_view reference, std::string_view uri) const
{
  // A reference of a query or a fragment alone keeps the base's path (and
  // query), which readers resolve differently; a first segment with a ":"
  // reads as a scheme.
  if (!reference.empty () && (reference[0] == '?' || reference[0] == '#'))
    return false;
  if (reference.empty () || reference[0] != '/') {
    const std::size_t segment_end = std::min (reference.find_first_of ("/?#"), reference.size ());
    if (reference.substr (0, segment_end).find (':') != std::string_view::npos)
      return false;
  }
  // The candidates are the URI less the join's prefix: a plain one resolves
  // back to the URI without being built.
  if (plain_base_ && !reference.empty () && !reference.starts_with ("//") &&
      !has_dot_segment (path_of (reference)))
    return true;
  rfc3986_resolve (base_text_, reference, scratch_, merged_);
  return scratch_ == uri;
}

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
    if (shortens_to (relative, uri) && (relative.empty () ||
        (relative[0] != '/' && !may_start_a_scheme (relative)) || base_.joins_to (relative, uri)))
      return relative;
  }
  const std::string_view origin = base_.origin ();
  if (uri.size () > origin.size () && uri[origin.size ()] == '/' && uri.starts_with (origin)) {
    // An absolute path is appended to the origin, unless it starts "//".
    const std::string_view path = uri.substr (origin.size ());
    if (shortens_to (path, uri) && (path.size () < 2 || path[1] != '/' || base_.joins_to (path, uri)))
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
      base_.joins_to (uri.substr (origin.size ()), uri) && shortens_to (uri.substr (origin.size ()), uri))
    return uri.substr (origin.size ());
  return uri;
}

}  // namespace tavhls
