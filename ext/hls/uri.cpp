// URI resolution: joins a playlist's references to the URI it came from.
//
// Not a general resolver: absolute URIs, absolute paths and relative paths,
// appended as written (no dot-segment removal, the reference's query kept).
#include "m3u8-private.h"

#include <string>

namespace tavhls {

namespace {

gchar *join_failed ()
{
  HLS_WARNING_AS ("uri_join", "Can't build a valid uri_copy");
  return nullptr;
}

gchar *concat (std::string_view head, std::string_view sep, std::string_view tail)
{
  std::string out;
  out.reserve (head.size () + sep.size () + tail.size ());
  out.append (head).append (sep).append (tail);
  return g_strndup (out.data (), out.size ());
}

}  // namespace

gchar *
uri_join (const gchar *base, const gchar *reference)
{
  if (reference == nullptr)
    return join_failed ();
  if (tav_uri_is_valid (reference))
    return g_strdup (reference);
  if (base == nullptr)
    return join_failed ();

  const std::string_view uri (base);
  // The base must be "scheme://authority..."; anything shorter has no
  // authority to keep, and stepping over "://" unchecked would read past it.
  const std::size_t colon = uri.find (':');
  if (colon == std::string_view::npos || uri.compare (colon, 3, "://") != 0)
    return join_failed ();
  const std::size_t authority = colon + 3;

  if (reference[0] == '/') {
    // Absolute path: keep scheme and authority (user information and port included).
    const std::size_t path = uri.find ('/', authority);
    return concat (uri.substr (0, path), "", reference);
  }

  // Relative path: replace everything after the base's last directory slash;
  // slashes inside the base's query string do not count.
  const std::size_t query = uri.find ('?');
  std::size_t slash = std::string_view::npos;
  if (query != 0)
    slash = uri.rfind ('/', query == std::string_view::npos ? query : query - 1);
  if (slash == std::string_view::npos || slash < authority) {
    // "scheme://authority" without a path: the reference starts the path.
    return concat (uri.substr (0, query), "/", reference);
  }
  return concat (uri.substr (0, slash), "/", reference);
}

}  // namespace tavhls
