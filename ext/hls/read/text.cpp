// SPDX-License-Identifier: LGPL-2.1-or-later
// Text primitives: attribute lists, numbers and quoted strings.
//
// Every search here is for a single ASCII byte.  In UTF-8 no byte of a
// multi-byte character lies in the ASCII range, so a plain byte search steps
// over whole characters and can never take part of one for a separator; it
// also stops at the terminating NUL whatever the bytes before it are.
#include "read/text.h"
#include "model/model.h"
#include "model/text-tables.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/random.h>

namespace tavhls {

std::string_view
lenient_uri_line (std::string_view line, bool *trimmed)
{
  *trimmed = false;
  auto blank = [] (char c) { return c == ' ' || c == '\t'; };
  if (line.empty () || !(blank (line.front ()) || blank (line.back ())))
    return line;
  std::size_t first = 0, last = line.size ();
  while (first < last && blank (line[first]))
    ++first;
  while (last > first && blank (line[last - 1]))
    --last;
  if (first < last && line[first] == '#')
    return line;
  *trimmed = true;
  return line.substr (first, last - first);
}

namespace {

// The bytes that stop the scan of an attribute: the end of the text, the
// comma between attributes, a quotation mark and the first "=".
struct StopBytes {
  bool table[256] = {};
  constexpr StopBytes ()
  {
    table[static_cast<guchar> ('\0')] = true;
    table[static_cast<guchar> (',')] = true;
    table[static_cast<guchar> ('"')] = true;
    table[static_cast<guchar> ('=')] = true;
  }
};
constexpr StopBytes kStopBytes;

// The ends of the attribute starting at begin: its separating comma (or
// nullptr) and its first "=" (or nullptr).  A comma inside a quoted value
// does not count; a quotation mark without a closing one leaves the first
// comma after it in force.  One scan in the usual case: searching the rest
// of the line at every attribute would make long lists quadratic.
struct AttributeEnds {
  gchar *comma = nullptr;
  gchar *equals = nullptr;
  // The quotation mark the scan stopped at, and the one closing it (or
  // nullptr): the value's own when it is quoted, which then needs no
  // second search.
  gchar *quote = nullptr;
  gchar *close = nullptr;
};

AttributeEnds find_attribute_ends (gchar *begin)
{
  AttributeEnds ends;
  gchar *p = begin;
  for (;; ++p) {
    while (!kStopBytes.table[static_cast<guchar> (*p)])
      ++p;
    if (*p == '=') {
      if (ends.equals == nullptr)
        ends.equals = p;
      continue;
    }
    break;
  }
  if (*p == ',') {
    ends.comma = p;
  } else if (*p == '"') {
    gchar *close = strchr (p + 1, '"');
    ends.quote = p;
    ends.close = close;
    ends.comma = strchr (close != nullptr ? close + 1 : p + 1, ',');
  }
  // An "=" after a quotation mark but before the comma still counts.
  if (ends.equals == nullptr && *p == '"') {
    gchar *const stop = ends.comma != nullptr ? ends.comma : p + strlen (p);
    ends.equals = static_cast<gchar *> (memchr (p, '=', static_cast<std::size_t> (stop - p)));
  }
  return ends;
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

  const AttributeEnds ends = find_attribute_ends (begin);
  gchar *next = nullptr;
  if (gchar *comma = ends.comma) {
    *comma = '\0';
    next = comma + 1;
    // Only blanks are skipped after a comma; a tab belongs to the next name.
    while (*next == ' ')
      next++;
  }

  gchar *equals = ends.equals;
  *v = equals;
  if (equals == nullptr) {
    HLS_WARNING_AS ("parse_attributes", "missing = after attribute");
    return FALSE;
  }
  *equals = '\0';
  gchar *value = equals + 1;
  *v = value;

  if (*value == '"') {
    // The comma cut after the closing mark: the scan's answer still holds.
    if (gchar *close = ends.quote == value ? ends.close : strchr (value + 1, '"')) {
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

// Up to 18 plain digits cannot overflow and need none of the full reader's
// rules (blanks, signs, range errors); anything else is left to it.
bool read_plain_digits (const gchar *ptr, const gchar **endptr, gint64 *val, gint64 min, gint64 max)
{
  gint64 value = 0;
  int digits = 0;
  for (; g_ascii_isdigit (ptr[digits]); ++digits) {
    if (digits == 18)
      return false;
    value = value * 10 + (ptr[digits] - '0');
  }
  if (digits == 0 || value < min || value > max)
    return false;
  if (endptr)
    *endptr = ptr + digits;
  *val = value;
  return true;
}

// Reads a decimal 64-bit integer; logs under the caller's name.
gboolean read_int64 (const gchar *func, const gchar *ptr, const gchar **endptr, gint64 *val,
    gint64 min, gint64 max)
{
  if (read_plain_digits (ptr, endptr, val, min, max))
    return TRUE;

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

namespace {

// Plain decimals ("5.005", "10", "3.") with at most 2^53 as their digits read
// as an integer and at most 22 digits after the point: both that integer and
// the power of ten are exact doubles, so one division rounds exactly as the
// full conversion does, at a fraction of its cost.  Anything else (signs,
// blanks, exponents, hexadecimal, long digit strings) is left to it.
bool read_plain_decimal (const gchar *ptr, const gchar **endptr, gdouble *val)
{
  static constexpr double kPowersOfTen[] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
  };
  constexpr guint64 kLimit = guint64 (1) << 53;

  if (!g_ascii_isdigit (ptr[0]) || (ptr[0] == '0' && (ptr[1] == 'x' || ptr[1] == 'X')))
    return false;
  guint64 digits = 0;
  int fraction_digits = 0;
  const gchar *p = ptr;
  for (; g_ascii_isdigit (*p); ++p) {
    digits = digits * 10 + static_cast<guint64> (*p - '0');
    if (digits > kLimit)
      return false;
  }
  if (*p == '.') {
    for (++p; g_ascii_isdigit (*p); ++p) {
      digits = digits * 10 + static_cast<guint64> (*p - '0');
      if (digits > kLimit || ++fraction_digits > 22)
        return false;
    }
  }
  if (*p == 'e' || *p == 'E')
    return false;

  *val = static_cast<gdouble> (digits) / kPowersOfTen[fraction_digits];
  if (endptr)
    *endptr = p;
  return true;
}

}  // namespace

gboolean
double_from_string (const gchar *ptr, const gchar **endptr, gdouble *val)
{
  if (read_plain_decimal (ptr, endptr, val))
    return TRUE;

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

/* ---- Hashing and string sets ----------------------------------------------- */

namespace {

// The key of every table hash: 128 bits from the kernel's random source,
// drawn once per process.  Without the key nobody can compute a hash, so a
// playlist cannot be written to make its strings collide.
struct HashKey {
  guint64 k0 = 0, k1 = 0;
  HashKey ()
  {
    guint64 words[2] = {};
    if (!fill_random (words, sizeof words)) {
      // No kernel source at all (a sandbox without /dev/urandom): GLib's
      // generator, seeded from the time and the process, is the fallback.
      for (guint64 &word : words)
        word = static_cast<guint64> (g_random_int ()) << 32 | g_random_int ();
    }
    k0 = words[0];
    k1 = words[1];
  }

  static bool fill_random (void *buffer, gsize size)
  {
    auto *bytes = static_cast<guint8 *> (buffer);
    gsize done = 0;
    while (done < size) {
      const ssize_t got = getrandom (bytes + done, size - done, 0);
      if (got < 0) {
        if (errno == EINTR)
          continue;
        return false;
      }
      done += static_cast<gsize> (got);
    }
    return true;
  }
};

const HashKey &hash_key ()
{
  static const HashKey key;
  return key;
}

}  // namespace

guint64
hash_text (std::string_view text)
{
  const HashKey &key = hash_key ();
  return siphash<1, 3> (key.k0, key.k1, text);
}

std::size_t
TextHash::operator() (std::string_view text) const
{
  return static_cast<std::size_t> (hash_text (text));
}

const ViewSet::Slot *
ViewSet::find (std::string_view text, guint64 hash) const
{
  const std::size_t mask = slots_.size () - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot &slot = slots_[i];
    ++probes_;
    if (slot.data == nullptr)
      return &slot;
    if (slot.hash == hash && std::string_view (slot.data, slot.size) == text)
      return &slot;
  }
}

bool
ViewSet::contains (const HashedView &key) const
{
  return !slots_.empty () && find (key.text, key.hash)->data != nullptr;
}

gpointer
ViewSet::lookup (const HashedView &key) const
{
  if (slots_.empty ())
    return nullptr;
  const Slot *slot = find (key.text, key.hash);
  return slot->data != nullptr ? slot->value : nullptr;
}

bool
ViewSet::insert (const HashedView &key, gpointer value)
{
  // At most 5/8 full, so that probe runs stay short.
  if (8 * (count_ + 1) > 5 * slots_.size ())
    grow_slots (slots_, slots_.empty () ? 16 : 2 * slots_.size ());
  const std::string_view text = key.text;
  auto *slot = const_cast<Slot *> (find (text, key.hash));
  if (slot->data != nullptr)
    return false;
  // A view of an empty string still needs a non-null pointer to count.
  *slot = { key.hash, text.data () != nullptr ? text.data () : "", text.size (), value };
  count_++;
  return true;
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
