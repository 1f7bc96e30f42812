// SPDX-License-Identifier: LGPL-2.1-or-later
// Reference resolution as RFC 3986 gives it (section 5.2: 5.2.1 the parts of
// appendix B, 5.2.2 the transform, 5.2.3 merge, 5.2.4 remove_dot_segments;
// 5.3 recomposition), written from the RFC's pseudo-code for the writer's
// tests, apart from the writer's own: what any reader that follows the RFC
// makes of a written URI.
#ifndef TAVHLS_TESTS_UNIT_WRITE_RFC3986_H
#define TAVHLS_TESTS_UNIT_WRITE_RFC3986_H

#include <optional>
#include <string>

namespace tavhls::test::rfc3986 {

// Resolves a URI reference against a base, working on strings alone. resolve() splits both texts
// with parse(), chooses each part from the reference or the base, runs merge() and
// remove_dot_segments() where the path needs them, and joins the result. Optional parts keep an
// absent component apart from an empty one, so "a?" keeps its question mark. Nothing is validated
// or percent-decoded, and no state is shared.
struct Reference {
  std::optional<std::string> scheme, authority, query, fragment;
  std::string path;
};

// ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?
inline Reference parse (const std::string &text)
{
  Reference r;
  std::size_t i = 0;
  const std::size_t colon = text.find_first_of (":/?#");
  // The first delimiter decides: "a/b:c" meets the slash first and has no scheme, and neither has
  // ":x", where nothing precedes the colon.
  if (colon != std::string::npos && colon > 0 && text[colon] == ':') {
    r.scheme = text.substr (0, colon);
    i = colon + 1;
  }
  if (text.compare (i, 2, "//") == 0) {
    std::size_t end = text.find_first_of ("/?#", i + 2);
    if (end == std::string::npos)
      end = text.size ();
    r.authority = text.substr (i + 2, end - i - 2);
    i = end;
  }
  std::size_t end = text.find_first_of ("?#", i);
  if (end == std::string::npos)
    end = text.size ();
  r.path = text.substr (i, end - i);
  i = end;
  if (i < text.size () && text[i] == '?') {
    // Only "#" ends a query, so slashes and further question marks stay in it.
    end = text.find ('#', i);
    if (end == std::string::npos)
      end = text.size ();
    r.query = text.substr (i + 1, end - i - 1);
    i = end;
  }
  if (i < text.size () && text[i] == '#')
    r.fragment = text.substr (i + 1);
  return r;
}

// 5.2.4, step by step on the input buffer.
inline std::string remove_dot_segments (std::string input)
{
  std::string output;
  // Each pass shortens the input, so the loop ends. "/a/b/../g" moves "/a" and "/b" to the output,
  // drops "/b" at "/../" and ends as "/a/g".
  while (!input.empty ()) {
    if (input.rfind ("../", 0) == 0) {                       // A
      input.erase (0, 3);
    } else if (input.rfind ("./", 0) == 0) {
      input.erase (0, 2);
    } else if (input.rfind ("/./", 0) == 0) {                // B
      input.replace (0, 3, "/");
    } else if (input == "/.") {
      input = "/";
    } else if (input.rfind ("/../", 0) == 0 || input == "/..") {   // C
      input.replace (0, input == "/.." ? 3 : 4, "/");
      const std::size_t last = output.rfind ('/');
      // With no slash left the output is emptied, so ".." cannot climb above the root.
      output.erase (last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {              // D
      input.clear ();
    } else {                                                 // E
      // A leading slash moves along with its segment. Searching from 0 would find that slash, move
      // nothing and loop for ever.
      std::size_t end = input.find ('/', input[0] == '/' ? 1 : 0);
      if (end == std::string::npos)
        end = input.size ();
      output += input.substr (0, end);
      input.erase (0, end);
    }
  }
  return output;
}

inline std::string merge (const Reference &base, const std::string &path)
{
  if (base.authority && base.path.empty ())
    return "/" + path;
  const std::size_t slash = base.path.rfind ('/');
  return slash == std::string::npos ? path : base.path.substr (0, slash + 1) + path;
}

inline std::string resolve (const std::string &base_text, const std::string &reference)
{
  const Reference base = parse (base_text);
  const Reference r = parse (reference);
  Reference t;
  if (r.scheme) {
    t.scheme = r.scheme;
    t.authority = r.authority;
    t.path = remove_dot_segments (r.path);
    t.query = r.query;
  } else {
    if (r.authority) {
      t.authority = r.authority;
      t.path = remove_dot_segments (r.path);
      t.query = r.query;
    } else {
      // The base's path is taken unchanged here, dot segments included, and a present but empty
      // query still replaces the base's.
      if (r.path.empty ()) {
        t.path = base.path;
        t.query = r.query ? r.query : base.query;
      } else {
        if (r.path[0] == '/')
          t.path = remove_dot_segments (r.path);
        else
          t.path = remove_dot_segments (merge (base, r.path));
        t.query = r.query;
      }
      t.authority = base.authority;
    }
    t.scheme = base.scheme;
  }
  // The base's fragment is never carried over.
  t.fragment = r.fragment;
  // 5.3
  std::string result;
  if (t.scheme)
    result += *t.scheme + ":";
  if (t.authority)
    result += "//" + *t.authority;
  result += t.path;
  if (t.query)
    result += "?" + *t.query;
  if (t.fragment)
    result += "#" + *t.fragment;
  return result;
}

}  // namespace tavhls::test::rfc3986

#endif  // TAVHLS_TESTS_UNIT_WRITE_RFC3986_H
