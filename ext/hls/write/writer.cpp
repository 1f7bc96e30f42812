// SPDX-License-Identifier: LGPL-2.1-or-later
// What both playlist writers share: the text they write (counted, then
// copied), the text forms of values that the parser's own readers read back
// exactly, URIs relative to where the text will be served from, and
// attribute lists.
//
// Every form here is chosen so that reading it gives the model's value
// again: a duration is the shortest decimal the reader turns into the same
// nanoseconds, a URI is shortened only when the parser's join gives it back.
#include "write/writer.h"
#include "read/attributes.h"
#include "model/model.h"
#include "read/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tavhls {

/* ---- The text --------------------------------------------------------------- */

void
TextOut::put_unsigned (guint64 value)
{
  char digits[20];
  std::size_t n = 0;
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char> ('0' + value % 10);
    value /= 10;
  } while (value != 0);
  put (std::string_view (digits + sizeof digits - n, n));
}

void
TextOut::put_signed (gint64 value)
{
  if (value < 0) {
    put ('-');
    // The magnitude of the smallest number does not fit its own type.
    put_unsigned (static_cast<guint64> (-(value + 1)) + 1u);
  } else {
    put_unsigned (static_cast<guint64> (value));
  }
}

bool
WriteStatus::check_references (std::string_view text, const gchar *what)
{
  if (!variables_ || !checks_ || !has_variable_reference (text))
    return true;
  WRITE_FAIL (*this, "%s %.*s would be expanded by the variables the text defines", what,
      static_cast<int> (text.size ()), text.data ());
  return false;
}

gchar *
write_in_two_passes (const gchar *func, WriteStatus &status, const VersionNeeds &needs,
    gint model_version, const std::function<void (TextOut &, std::string_view)> &text)
{
  TextOut count;
  text (count, std::string_view ());
  if (status.failed ())
    return nullptr;
  ValueText version;
  const gint written_version = std::max (needs.version (), model_version);
  const std::to_chars_result r = std::to_chars (version.data, version.data + 12, written_version);
  version.size = static_cast<std::size_t> (r.ptr - version.data);

  const gsize size = count.size () + version.size;
  auto *buffer = static_cast<gchar *> (g_malloc (size + 1));
  TextOut copy (buffer);
  status.stop_checking ();
  text (copy, version.view ());
  if (copy.size () != size || status.failed ()) {
    // Both passes run the same code on the same model (a media playlist's
    // under its lock).
    HLS_ERROR_AS (func, "the text changed between its two passes");
    g_free (buffer);
    return nullptr;
  }
  buffer[size] = '\0';
  return buffer;
}

void
write_variables (TextOut &out, WriteStatus &status, VersionNeeds &needs, GList *variables)
{
  if (variables == nullptr)
    return;
  status.defines_variables ();
  needs.need (8);
  for (GList *l = variables; l != nullptr && !status.failed (); l = l->next) {
    const auto *variable = static_cast<const TavHLSAttribute *> (l->data);
    if (variable->name == nullptr || variable->value == nullptr) {
      WRITE_FAIL (status, "a variable without a name or value");
      return;
    }
    AttributeLine line (out, status, "#EXT-X-DEFINE:");
    line.quoted ("NAME", variable->name);
    line.quoted ("VALUE", variable->value);
    line.finish ();
  }
}

/* ---- Decimals --------------------------------------------------------------- */

namespace {

constexpr guint64 kNanosecondsPerSecond = 1000000000u;

void append (ValueText &out, std::string_view text)
{
  memcpy (out.data + out.size, text.data (), text.size ());
  out.size += text.size ();
  out.data[out.size] = '\0';
}

void append_unsigned (ValueText &out, guint64 value)
{
  const auto [end, error] = std::to_chars (out.data + out.size, out.data + sizeof out.data - 1, value);
  (void) error;   // 20 digits always fit
  out.size = static_cast<std::size_t> (end - out.data);
  out.data[out.size] = '\0';
}

// time as seconds, every nanosecond written: nine digits after the point
// with the zeros at the end dropped ("10.321", "6", "0.000000001"), or, with
// extra, that tenth digit after the nine.
void exact_seconds (TavClockTime time, ValueText &out, char extra = '\0')
{
  out.size = 0;
  append_unsigned (out, time / kNanosecondsPerSecond);
  guint64 fraction = time % kNanosecondsPerSecond;
  if (fraction == 0 && extra == '\0')
    return;
  char digits[10];
  for (int i = 8; i >= 0; --i) {
    digits[i] = static_cast<char> ('0' + fraction % 10);
    fraction /= 10;
  }
  std::size_t length = 9;
  if (extra != '\0')
    digits[length++] = extra;
  else
    while (digits[length - 1] == '0')
      --length;
  append (out, ".");
  append (out, std::string_view (digits, length));
}

bool reads_back (const ValueText &text, SecondsReader reader, TavClockTime time)
{
  TavClockTime read = 0;
  const bool ok = reader == SecondsReader::kExtinf ? read_extinf_seconds (text.data, &read)
      : read_seconds (text.view (), &read);
  return ok && read == time;
}

// Positional notation of a double, the shortest that reads back to it.
bool shortest_positional (gdouble value, ValueText &out)
{
  const auto [end, error] = std::to_chars (out.data, out.data + sizeof out.data - 1, value,
      std::chars_format::fixed);
  if (error != std::errc ())
    return false;
  out.size = static_cast<std::size_t> (end - out.data);
  out.data[out.size] = '\0';
  return true;
}

// Below this many seconds a double is finer than a tenth of a nanosecond,
// and the shortest decimal of a time is one of three: the time itself, the
// nanosecond after it (which the truncating reader may bring back one
// lower), or the middle of the nanosecond.
constexpr gdouble kFineSeconds = 2097152.0;   // 2^21

}  // namespace

bool
read_extinf_seconds (const gchar *text, TavClockTime *time)
{
  // As the media playlist parser reads EXTINF: the fraction reader, then
  // nanoseconds by truncation, refused when negative or beyond 64 bits.
  gdouble seconds = 0;
  const gchar *end = nullptr;
  if (!double_from_string (text, &end, &seconds) || end == text || *end != '\0')
    return false;
  const gdouble nanoseconds = seconds * 1000000000.0;
  if (!(nanoseconds >= 0.0 && nanoseconds < 18446744073709551616.0))
    return false;
  *time = static_cast<TavClockTime> (nanoseconds);
  return true;
}

bool
format_seconds (TavClockTime time, SecondsReader reader, ValueText &out)
{
  ValueText candidate;
  bool found = false;
  auto consider = [&] () {
    if ((!found || candidate.size < out.size) && reads_back (candidate, reader, time)) {
      out = candidate;
      found = true;
    }
  };
  exact_seconds (time, candidate);
  consider ();
  if (time + 1 != 0) {
    exact_seconds (time + 1, candidate);
    consider ();
  }
  if (!found) {
    exact_seconds (time, candidate, '5');
    consider ();
  }
  const gdouble seconds = static_cast<gdouble> (time) / 1e9;
  if (found && seconds < kFineSeconds)
    return true;
  // Coarser doubles: the time may be reached only through a double whose
  // shortest form is none of the above.
  gdouble d = seconds;
  for (int i = 0; i < 4; ++i)
    d = std::nextafter (d, 0.0);
  for (int i = 0; i < 9; ++i) {
    if (shortest_positional (d, candidate))
      consider ();
    d = std::nextafter (d, HUGE_VAL);
  }
  return found;
}

bool
format_signed_seconds (TavClockTimeDiff time, ValueText &out)
{
  if (time >= 0)
    return format_seconds (static_cast<TavClockTime> (time), SecondsReader::kAttribute, out);
  const TavClockTime magnitude = static_cast<TavClockTime> (-(time + 1)) + 1u;
  ValueText digits;
  if (!format_seconds (magnitude, SecondsReader::kAttribute, digits))
    return false;
  out.size = 0;
  append (out, "-");
  append (out, digits.view ());
  TavClockTimeDiff read = 0;
  return read_signed_seconds (out.view (), &read) && read == time;
}

bool
format_decimal_float (gdouble value, ValueText &out)
{
  if (!(value >= 0.0) || !std::isfinite (value))
    return false;
  if (value == 0.0) {
    out.size = 0;
    append (out, "0");
    return true;
  }
  gdouble read = 0;
  return shortest_positional (value, out) && read_decimal_float (out.view (), &read) &&
      read == value;
}

namespace {

// value as exactly digits decimal digits, zeros in front.
void append_digits (ValueText &out, guint value, int digits)
{
  for (int i = digits - 1; i >= 0; --i) {
    out.data[out.size + static_cast<std::size_t> (i)] = static_cast<char> ('0' + value % 10);
    value /= 10;
  }
  out.size += static_cast<std::size_t> (digits);
  out.data[out.size] = '\0';
}

}  // namespace

bool
format_date_time (TavDateTime *dt, ValueText &out)
{
  GDateTime *g = tav_date_time_get_g_date_time (dt);
  if (g == nullptr)
    return false;
  const GTimeSpan offset = g_date_time_get_utc_offset (g);
  // The reader knows zones of hours and minutes only.
  if (offset % G_TIME_SPAN_MINUTE != 0)
    return false;
  gint year = 0, month = 0, day = 0;
  g_date_time_get_ymd (g, &year, &month, &day);
  out.size = 0;
  append_digits (out, static_cast<guint> (year), 4);
  append (out, "-");
  append_digits (out, static_cast<guint> (month), 2);
  append (out, "-");
  append_digits (out, static_cast<guint> (day), 2);
  append (out, "T");
  append_digits (out, static_cast<guint> (g_date_time_get_hour (g)), 2);
  append (out, ":");
  append_digits (out, static_cast<guint> (g_date_time_get_minute (g)), 2);
  append (out, ":");
  append_digits (out, static_cast<guint> (g_date_time_get_second (g)), 2);
  append (out, ".");
  // Milliseconds as playlists write them; microseconds when there are any.
  const auto microsecond = static_cast<guint> (g_date_time_get_microsecond (g));
  if (microsecond % 1000 == 0)
    append_digits (out, microsecond / 1000, 3);
  else
    append_digits (out, microsecond, 6);
  if (offset == 0) {
    append (out, "Z");
    return true;
  }
  const auto minutes = static_cast<guint> ((offset < 0 ? -offset : offset) / G_TIME_SPAN_MINUTE);
  append (out, offset < 0 ? "-" : "+");
  append_digits (out, minutes / 60, 2);
  append (out, ":");
  append_digits (out, minutes % 60, 2);
  return true;
}

void
put_hex (TextOut &out, const guint8 *bytes, gsize size)
{
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.put ("0x");
  for (gsize i = 0; i < size; ++i) {
    out.put (kDigits[bytes[i] >> 4]);
    out.put (kDigits[bytes[i] & 0xf]);
  }
}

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

/* ---- Attribute lists --------------------------------------------------------- */

std::vector<std::pair<std::string, std::string>>
lex_attributes (std::string_view list)
{
  // parse_attributes step by step, on a copy: the separating comma is the
  // first after the cursor, unless a quotation mark comes first and another
  // follows it anywhere in the rest of the list, in which case it is the
  // first comma after that one; the name ends at the first "=", and a value
  // that starts with a quotation mark ends at the next one within the
  // attribute, when there is one.
  std::vector<std::pair<std::string, std::string>> out;
  if (list.empty ())
    return out;                 // no attribute, so no "=" either
  const std::string text (list);
  std::size_t cursor = 0;
  for (;;) {
    std::size_t stop = text.find_first_of (",\"", cursor);
    std::size_t comma = std::string::npos;
    if (stop != std::string::npos && text[stop] == ',') {
      comma = stop;
    } else if (stop != std::string::npos) {
      const std::size_t close = text.find ('"', stop + 1);
      comma = text.find (',', close != std::string::npos ? close + 1 : stop + 1);
    }
    const std::string attribute = text.substr (cursor, comma == std::string::npos ? std::string::npos
        : comma - cursor);
    const std::size_t equals = attribute.find ('=');
    if (equals == std::string::npos)
      return out;
    std::string value = attribute.substr (equals + 1);
    if (!value.empty () && value[0] == '"') {
      const std::size_t close = value.find ('"', 1);
      if (close != std::string::npos)
        value = value.substr (1, close - 1);
    }
    out.emplace_back (attribute.substr (0, equals), std::move (value));
    if (comma == std::string::npos)
      return out;
    cursor = comma + 1;
    while (cursor < text.size () && text[cursor] == ' ')
      ++cursor;
  }
}

bool
reads_back_unquoted (std::string_view value)
{
  const std::string attribute = "X=" + std::string (value);
  const auto lexed = lex_attributes (attribute);
  return lexed.size () == 1 && lexed[0].second == value;
}

AttributeLine::AttributeLine (TextOut &out, WriteStatus &status, std::string_view tag)
    : out_ (out), status_ (status), tag_ (tag)
{
  out_.put (tag);
}

void
AttributeLine::name (std::string_view name)
{
  if (!first_)
    out_.put (',');
  first_ = false;
  out_.put (name);
  out_.put ('=');
}

void
AttributeLine::enumerated (std::string_view n, std::string_view value)
{
  name (n);
  out_.put (value);
}

void
AttributeLine::token (std::string_view n, std::string_view value)
{
  if (value.find_first_of (",\"") != std::string_view::npos) {
    quoted (n, value);
    return;
  }
  enumerated (n, value);
}

void
AttributeLine::number (std::string_view n, guint64 value)
{
  name (n);
  out_.put_unsigned (value);
}

void
AttributeLine::signed_number (std::string_view n, gint64 value)
{
  name (n);
  out_.put_signed (value);
}

void
AttributeLine::formatted (std::string_view n, std::string_view value)
{
  name (n);
  out_.put (value);
}

void
AttributeLine::quoted_only (std::string_view n, std::string_view value)
{
  if (value.find ('"') != std::string_view::npos) {
    WRITE_FAIL (status_, "%.*s %.*s=%.*s holds a quotation mark", static_cast<int> (tag_.size ()),
        tag_.data (), static_cast<int> (n.size ()), n.data (), static_cast<int> (value.size ()),
        value.data ());
    return;
  }
  quoted (n, value);
}

void
AttributeLine::quoted (std::string_view n, std::string_view value)
{
  if (status_.checks () && has_line_end (value)) {
    WRITE_FAIL (status_, "%.*s %.*s holds a line end", static_cast<int> (tag_.size ()), tag_.data (),
        static_cast<int> (n.size ()), n.data ());
    return;
  }
  if (!status_.check_references (value, "a quoted value"))
    return;
  if (value.find ('"') == std::string_view::npos) {
    name (n);
    out_.put ('"');
    out_.put (value);
    out_.put ('"');
    return;
  }
  // Kept for the end of the list, where the reader gives it back as it is.
  if (raw_count_ == kMostRaw) {
    WRITE_FAIL (status_, "%.*s has too many values with quotation marks",
        static_cast<int> (tag_.size ()), tag_.data ());
    return;
  }
  raw_[raw_count_++] = { n, value };
}

bool
AttributeLine::finish ()
{
  if (raw_count_ == 0) {
    out_.end_line ();
    return !status_.failed ();
  }
  // The unquoted values at the end of the list, in the first order that the
  // reader cuts back into the same names and values.
  std::size_t order[kMostRaw];
  for (std::size_t i = 0; i < raw_count_; ++i)
    order[i] = i;
  do {
    std::string tail;
    for (std::size_t i = 0; i < raw_count_; ++i) {
      if (i != 0)
        tail += ',';
      tail.append (raw_[order[i]].name).append ("=").append (raw_[order[i]].value);
    }
    const auto lexed = lex_attributes (tail);
    bool same = lexed.size () == raw_count_;
    for (std::size_t i = 0; same && i < raw_count_; ++i)
      same = lexed[i].first == raw_[order[i]].name && lexed[i].second == raw_[order[i]].value;
    if (same) {
      if (!first_)
        out_.put (',');
      out_.put (tail);
      out_.end_line ();
      return !status_.failed ();
    }
  } while (std::next_permutation (order, order + raw_count_));
  WRITE_FAIL (status_, "%.*s %.*s=%.*s cannot be written so that it reads back",
      static_cast<int> (tag_.size ()), tag_.data (), static_cast<int> (raw_[0].name.size ()),
      raw_[0].name.data (), static_cast<int> (raw_[0].value.size ()), raw_[0].value.data ());
  return false;
}

}  // namespace tavhls
