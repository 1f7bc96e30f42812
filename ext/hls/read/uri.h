// SPDX-License-Identifier: LGPL-2.1-or-later
// URI resolution against the URI a text was fetched from.  Not installed.
#ifndef TAVHLS_PRIVATE_READ_URI_H
#define TAVHLS_PRIVATE_READ_URI_H

#include <glib.h>

#include <string_view>

namespace tavhls {

// Resolves reference against base; NULL when no URI can be built.
gchar *uri_join (const gchar *base, const gchar *reference);
// The same, keeping a relative reference as written when base is not an
// absolute URI and keep_relative is set (TAV_HLS_PARSE_KEEP_RELATIVE_URIS).
gchar *uri_join_keeping (const gchar *base, const gchar *reference, bool keep_relative);

// Whether text starts with "scheme://", as tav_uri_is_valid tells of a
// whole string.
bool uri_has_scheme (std::string_view text);

// The pieces of a joined URI, for a caller that writes them into a block
// of its own: head, then separator, then tail.
struct JoinedUri {
  std::string_view head;
  std::string_view separator;
  std::string_view tail;

  gsize size () const { return head.size () + separator.size () + tail.size (); }
  // Writes the URI and its NUL at out, which has room for size () + 1 bytes.
  void write (gchar *out) const;
};

// A base URI split once: join gives what uri_join (base, reference) gives,
// warnings included.  The base string must outlive it.
class UriBase {
 public:
  UriBase () = default;
  explicit UriBase (const gchar *base);
  // keep_relative (TAV_HLS_PARSE_KEEP_RELATIVE_URIS): when base is not an
  // absolute URI, a relative reference resolves to itself, as written.
  UriBase (const gchar *base, bool keep_relative);
  gchar *join (std::string_view reference) const;
  // What join would put together, without building it; false, with the
  // same warning, where join gives NULL.  The pieces lie in the base and
  // in reference.
  bool resolve (std::string_view reference, JoinedUri *out) const;
  // Whether join (reference) gives uri, without building it (the writer
  // asks this of every reference it shortens).
  bool joins_to (std::string_view reference, std::string_view uri) const;
  // The base has "scheme://"; the parts below are then set.
  bool valid () const { return valid_; }
  // What an absolute path is appended to: "scheme://authority".
  std::string_view origin () const { return origin_; }
  // What "/" and a relative path are appended to.
  std::string_view directory () const { return directory_; }

 private:
  bool valid_ = false;                // a base with "scheme://"
  bool keep_relative_ = false;        // an invalid base keeps references as written
  std::string_view scheme_;           // "scheme:", what a network-path reference follows
  std::string_view origin_;           // what an absolute path is appended to
  std::string_view directory_;        // what "/" and a relative path are appended to
};

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_READ_URI_H
