// SPDX-License-Identifier: LGPL-2.1-or-later
// What both playlist writers share: the text they write (counted, then
// copied), the EXT-X-DEFINE lines, and attribute lists written so that the
// attribute reader cuts them back into the same names and values.  The
// text forms of values are in values.cpp, URIs relative to where the text
// will be served from in uris.cpp.
#include "model/errors.h"
#include "write/writer.h"
#include "read/attributes.h"
#include "model/model.h"
#include "read/text.h"

#include <algorithm>
#include <charconv>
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

guint64
written_size_limit (gsize source_size)
{
  gdouble ratio = 0;
  guint64 threshold = 0;
  tav_hls_get_amplification_limit (&ratio, &threshold);
  const gdouble scaled = ratio * static_cast<gdouble> (source_size);
  // INFINITY lifts the limit.
  const guint64 by_ratio = scaled >= 18446744073709551615.0 ? G_MAXUINT64 : static_cast<guint64> (scaled);
  return std::max (threshold, by_ratio);
}

gchar *
write_in_two_passes (const gchar *func, WriteStatus &status, const VersionNeeds &needs,
    gint model_version, gsize source_size,
    const std::function<void (TextOut &, std::string_view)> &text)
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
  // The values are written resolved: a variable referenced many times
  // makes a text many times the one that defined it.  No more than the
  // parser would have let the model of that text hold.
  const guint64 limit = written_size_limit (source_size);
  if (size > limit) {
    HLS_REFUSE_AS (func, TAV_LEVEL_WARNING, TAV_HLS_ERROR_AMPLIFICATION, "the text would have %" G_GSIZE_FORMAT " bytes, more than the %" G_GUINT64_FORMAT
        " the amplification limit allows for a text of %" G_GSIZE_FORMAT " bytes", size, limit, source_size);
    return nullptr;
  }
  auto *buffer = static_cast<gchar *> (g_malloc (size + 1));
  TextOut copy (buffer);
  status.stop_checking ();
  text (copy, version.view ());
  if (copy.size () != size || status.failed ()) {
    // Both passes run the same code on the same model (a media playlist's
    // under its lock).
    HLS_REFUSE_AS (func, TAV_LEVEL_ERROR, TAV_HLS_ERROR_WRITE, "the text changed between its two passes");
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
