// Text primitives: attribute lists, numbers and quoted strings.
//
// Every search here is for a single ASCII byte.  In UTF-8 no byte of a
// multi-byte character lies in the ASCII range, so a plain byte search steps
// over whole characters and can never take part of one for a separator; it
// also stops at the terminating NUL whatever the bytes before it are.
#include "m3u8-private.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace tavhls {

namespace {

// The comma that ends the attribute starting at begin, or nullptr.  A comma
// inside a quoted value does not count.
gchar *find_separating_comma (gchar *begin)
{
  gchar *comma = strchr (begin, ',');
  if (comma == nullptr)
    return nullptr;
  gchar *open = strchr (begin, '"');
  if (open != nullptr && open < comma) {
    gchar *close = strchr (open + 1, '"');
    // An opening mark without a closing one leaves the first comma in force.
    if (close != nullptr)
      comma = strchr (close + 1, ',');
  }
  return comma;
}

}  // namespace

gboolean
parse_attributes (gchar **ptr, gchar **a, gchar **v)
{
  HLS_RETURN_VAL_IF_FAIL ("parse_attributes", ptr != NULL, FALSE);
  HLS_RETURN_VAL_IF_FAIL ("parse_attributes", *ptr != NULL, FALSE);
  HLS_RETURN_VAL_IF_FAIL ("parse_attributes", a != NULL, FALSE);
  HLS_RETURN_VAL_IF_FAIL ("parse_attributes", v != NULL, FALSE);

  gchar *begin = *ptr;
  *a = begin;

  gchar *next = nullptr;
  if (gchar *comma = find_separating_comma (begin)) {
    *comma = '\0';
    next = comma + 1;
    // Only blanks are skipped after a comma; a tab belongs to the next name.
    while (*next == ' ')
      next++;
  }

  gchar *equals = strchr (begin, '=');
  *v = equals;
  if (equals == nullptr) {
    HLS_WARNING_AS ("parse_attributes", "missing = after attribute");
    return FALSE;
  }
  *equals = '\0';
  gchar *value = equals + 1;
  *v = value;

  if (*value == '"') {
    if (gchar *close = strchr (value + 1, '"')) {
      *v = value + 1;
      *close = '\0';
    } else {
      HLS_WARNING_AS ("parse_attributes", "Cannot remove quotation marks from %s", *a);
    }
  }

  *ptr = next;
  return TRUE;
}

namespace {

// Reads a decimal 64-bit integer; logs under the caller's name.
gboolean read_int64 (const gchar *func, const gchar *ptr, const gchar **endptr, gint64 *val,
    gint64 min, gint64 max)
{
  gchar *end = nullptr;
  errno = 0;
  const gint64 ret = g_ascii_strtoll (ptr, &end, 10);
  const int err = errno;

  if ((err == ERANGE && (ret == G_MAXINT64 || ret == G_MININT64)) || (err != 0 && ret == 0)) {
    HLS_WARNING_AS (func, "%s", g_strerror (err));
    return FALSE;
  }
  if (ret < min || ret > max) {
    HLS_WARNING_AS (func, "%s", g_strerror (ERANGE));
    return FALSE;
  }

  if (endptr)
    *endptr = end;
  *val = ret;
  return end != ptr;
}

}  // namespace

gboolean
int_from_string (const gchar *ptr, const gchar **endptr, gint *val)
{
  HLS_RETURN_VAL_IF_FAIL ("int_from_string", ptr != NULL, FALSE);
  gint64 wide = 0;
  const gchar *end = nullptr;
  const gboolean read = read_int64 ("int_from_string", ptr, &end, &wide, G_MININT32, G_MAXINT32);
  // A refused number writes nothing; a text without digits still stores 0
  // and its own start, as the reader's contract says.
  if (end == nullptr)
    return FALSE;
  if (endptr)
    *endptr = end;
  *val = static_cast<gint> (wide);
  return read;
}

gboolean
int64_from_string (const gchar *ptr, const gchar **endptr, gint64 *val)
{
  HLS_RETURN_VAL_IF_FAIL ("int64_from_string", ptr != NULL, FALSE);
  HLS_RETURN_VAL_IF_FAIL ("int64_from_string", val != NULL, FALSE);
  return read_int64 ("int64_from_string", ptr, endptr, val, G_MININT64, G_MAXINT64);
}

gboolean
double_from_string (const gchar *ptr, const gchar **endptr, gdouble *val)
{
  gchar *end = nullptr;
  errno = 0;
  const gdouble ret = g_ascii_strtod (ptr, &end);
  const int err = errno;

  if ((err == ERANGE && (ret == HUGE_VAL || ret == -HUGE_VAL)) || (err != 0 && ret == 0)) {
    HLS_WARNING_AS ("double_from_string", "%s", g_strerror (err));
    return FALSE;
  }
  // Also catches "inf" and "nan" spelled out, which strtod accepts silently.
  if (!(std::fabs (ret) <= G_MAXDOUBLE)) {
    HLS_WARNING_AS ("double_from_string", "%s", g_strerror (ERANGE));
    return FALSE;
  }

  if (endptr)
    *endptr = end;
  *val = ret;
  return end != ptr;
}

}  // namespace tavhls

gchar *
tav_m3u8_unquote (const gchar *text)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_unquote", text != NULL, nullptr);
  const gchar *open = strchr (text, '"');
  if (open == nullptr)
    return g_strdup (text);
  const gchar *close = strchr (open + 1, '"');
  if (close == nullptr) {
    HLS_WARNING_AS ("tav_m3u8_unquote", "Broken quoted string [%s] - can't find end quote", text);
    return g_strdup (open + 1);
  }
  return g_strndup (open + 1, static_cast<gsize> (close - open - 1));
}
