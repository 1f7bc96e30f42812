// SPDX-License-Identifier: LGPL-2.1-or-later
// The lowest text layer of the readers: attribute lists cut in place and
// the number readers of the tag lines.  Not installed.
#ifndef TAVHLS_PRIVATE_READ_TEXT_H
#define TAVHLS_PRIVATE_READ_TEXT_H

#include <glib.h>

#include <string_view>

namespace tavhls {

// Splits one attribute of a writable attribute list in place.
gboolean parse_attributes (gchar **ptr, gchar **a, gchar **v);
gboolean int_from_string (const gchar *ptr, const gchar **endptr, gint *val);
gboolean int64_from_string (const gchar *ptr, const gchar **endptr, gint64 *val);
gboolean double_from_string (const gchar *ptr, const gchar **endptr, gdouble *val);

// TAV_HLS_PARSE_LENIENT: a line with spaces or tabs around it, those cut
// off, when what is left is not a tag or comment line (a URI line, or
// nothing); otherwise the line as it was.  *trimmed tells which.
std::string_view lenient_uri_line (std::string_view line, bool *trimmed);

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_READ_TEXT_H
