// SPDX-License-Identifier: LGPL-2.1-or-later
// What the writers share: the two-pass text, values as text, URIs relative
// to where the text is served from, attribute lines.  Not installed.
#ifndef TAVHLS_PRIVATE_WRITE_WRITER_H
#define TAVHLS_PRIVATE_WRITE_WRITER_H

#include "model/errors.h"
#include "model/model.h"
#include "read/uri.h"

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavhls {

// ---- Writing playlists ---------------------------------------------------------

// A written text is made in two passes over the same calls: the first counts
// its bytes, the second copies them into one allocation of exactly that
// size, so that writing a playlist costs its text and nothing more.
class TextOut {
 public:
  TextOut () = default;
  explicit TextOut (gchar *buffer) : buffer_ (buffer) {}

  void put (std::string_view text)
  {
    if (buffer_ != nullptr)
      memcpy (buffer_ + size_, text.data (), text.size ());
    size_ += text.size ();
  }
  void put (char c)
  {
    if (buffer_ != nullptr)
      buffer_[size_] = c;
    size_++;
  }
  void put_unsigned (guint64 value);
  void put_signed (gint64 value);
  void end_line () { put ('\n'); }
  gsize size () const { return size_; }

 private:
  gchar *buffer_ = nullptr;   // null: the counting pass
  gsize size_ = 0;
};

// Why a model cannot be written: the first reason is logged, at the warning
// level under the public function's name, and the writer gives NULL.
class WriteStatus {
 public:
  explicit WriteStatus (const gchar *func) : func_ (func) {}
  // True the first time only: the reason is then to be logged (WRITE_FAIL).
  bool fail ()
  {
    const bool first = !failed_;
    failed_ = true;
    return first;
  }
  bool failed () const { return failed_; }
  const gchar *func () const { return func_; }
  // The text defines variables: a value or URI line with "{$" in it would
  // be expanded when read, so none may be written.
  void defines_variables () { variables_ = true; }
  // Fails, naming what, when text would be expanded.
  bool check_references (std::string_view text, const gchar *what);
  // Whether the tests that can only fail are made: the counting pass makes
  // them, and the copying pass, which only runs after it succeeded, need not.
  bool checks () const { return checks_; }
  void stop_checking () { checks_ = false; }

 private:
  const gchar *func_;
  bool failed_ = false;
  bool variables_ = false;
  bool checks_ = true;
};



// Marks the model unwritable and logs the first reason; the format is a
// literal, the model's strings only ever its arguments.
#define WRITE_FAIL(status, ...)                                               \
  do {                                                                        \
    if ((status).fail ())                                                     \
      HLS_REFUSE_AS ((status).func (), TAV_LEVEL_WARNING, TAV_HLS_ERROR_WRITE, __VA_ARGS__); \
  } while (0)

// A number or date as text, in a buffer of its own (a double in positional
// notation may have 309 digits before its point).
struct ValueText {
  char data[400] = {};
  std::size_t size = 0;
  std::string_view view () const { return { data, size }; }
};

// Which reader a time will be read back with: EXTINF's (a decimal with an
// exponent allowed, times 10^9, truncated) or the attribute reader of
// seconds (digits and one point).
enum class SecondsReader { kExtinf, kAttribute };

// The shortest decimal of seconds (no exponent) that the reader turns back
// into exactly time nanoseconds; false when no text gives that time.
bool format_seconds (TavClockTime time, SecondsReader reader, ValueText &out);
// The same for a signed time (EXT-X-START's TIME-OFFSET).
bool format_signed_seconds (TavClockTimeDiff time, ValueText &out);
// The shortest positional decimal that reads back to value; false for a
// negative or unbounded value, which no decimal-floating-point gives.
bool format_decimal_float (gdouble value, ValueText &out);
// ISO 8601 with milliseconds (microseconds when it has any) and its zone,
// as the date-time reader reads it back; false for a zone of seconds.
bool format_date_time (TavDateTime *dt, ValueText &out);
// "0x" and two upper-case digits per byte.
void put_hex (TextOut &out, const guint8 *bytes, gsize size);


// What the EXTINF reader makes of a decimal: false when it refuses it.
bool read_extinf_seconds (const gchar *text, TavClockTime *time);

// The forms in which the writer gives URIs, against the URI the text will
// be served from (relative_to): relative to it when the parser's own join
// reads the shorter form back to the URI, else as stored.
class UriWriter {
 public:
  explicit UriWriter (const gchar *relative_to);
  // What to write for uri: its path-relative form when it lies under the
  // base's directory, else its absolute-path form when it has the base's
  // scheme and authority, each only when it joins back to uri; else uri.
  // A view into uri.
  std::string_view reference (std::string_view uri) const;
  // The same for a URI line, which must not be empty nor start with "#".
  std::string_view line (std::string_view uri) const;

 private:
  // Whether a shorter form is one that RFC 3986 resolves against the base
  // to uri itself, and not a query or fragment alone nor one whose first
  // segment reads as a scheme.
  bool shortens_to (std::string_view reference, std::string_view uri) const;

  UriBase base_;
  std::string_view base_text_;
  // The join's prefixes are RFC 3986's and the base's path has no dot
  // segment: what the join reads back, resolution does too.
  bool plain_base_ = false;
  // The resolved form and the merged path, their room kept from one URI
  // to the next: writing allocates nothing per segment.
  mutable std::string scratch_;
  mutable std::string merged_;
};

// The target URI of a reference against a base by RFC 3986 (sections 5.2
// and 5.3, with the dot segments removed as in 5.2.4), into out; merged is
// room for the merged path.
void rfc3986_resolve (std::string_view base, std::string_view reference, std::string &out,
    std::string &merged);

// Whether a text holds a line end, which no value of a line can.  (One scan
// for each byte: find_first_of would scan the pair for every character.)
inline bool has_line_end (std::string_view text)
{
  return memchr (text.data (), '\n', text.size ()) != nullptr ||
      memchr (text.data (), '\r', text.size ()) != nullptr;
}

// One attribute list, written as its attributes are given.  Quoted strings
// are written in quotation marks; one that holds a quotation mark itself
// (the parser keeps an unquoted value as written) goes unquoted at the end
// of the list, where the attribute reader gives it back whole, when it can.
class AttributeLine {
 public:
  // Writes tag, which ends with its ":".
  AttributeLine (TextOut &out, WriteStatus &status, std::string_view tag);
  void enumerated (std::string_view name, std::string_view value);
  // An enumerated value kept as written: unquoted, unless it was a quoted
  // string that holds what ends an unquoted value.
  void token (std::string_view name, std::string_view value);
  void number (std::string_view name, guint64 value);
  void signed_number (std::string_view name, gint64 value);
  // A value already formatted (decimals, hexadecimal sequences).
  void formatted (std::string_view name, std::string_view value);
  void quoted (std::string_view name, std::string_view value);
  // A quoted string that the parser unquotes once more (tav_m3u8_unquote),
  // so that no unquoted form of a value with a quotation mark reads back.
  void quoted_only (std::string_view name, std::string_view value);
  // Ends the line.  False when it could not be written (logged).
  bool finish ();

 private:
  void name (std::string_view name);

  struct Raw {
    std::string_view name, value;
  };
  static constexpr std::size_t kMostRaw = 4;

  TextOut &out_;
  WriteStatus &status_;
  std::string_view tag_;
  bool first_ = true;
  Raw raw_[kMostRaw];             // the unquoted values kept for the end
  std::size_t raw_count_ = 0;
};

// The names and values the attribute reader (parse_attributes) cuts an
// attribute list into, without writing into it or logging: how the writer
// checks the values it writes unquoted.  Stops, as the reader does, at an
// attribute without "=".
std::vector<std::pair<std::string, std::string>> lex_attributes (std::string_view list);

// Whether a value, written unquoted as its list's last attribute, is read
// back whole by the attribute reader.
bool reads_back_unquoted (std::string_view value);

// The EXT-X-VERSION a written text needs: the highest version of the
// features it uses (the protocol's table), at least 1.
class VersionNeeds {
 public:
  void need (gint version)
  {
    if (version > version_)
      version_ = version;
  }
  gint version () const { return version_; }

 private:
  gint version_ = 1;
};

// Runs a writer's text (of a TextOut and the EXT-X-VERSION text) twice:
// once to count its bytes and the versions its features need, then into
// one allocation of exactly that size.  NULL when the model cannot be
// written (logged by the first pass), or when the text would pass the
// amplification limit for the text the model was read from (source_size
// bytes, 0 for a model read from none): the written text is at most what
// the parser would let a model of that text hold.
gchar *write_in_two_passes (const gchar *func, WriteStatus &status, const VersionNeeds &needs,
    gint model_version, gsize source_size,
    const std::function<void (TextOut &, std::string_view)> &text);

// The most bytes a written text may have for a source text of
// source_size bytes: the larger of the amplification limit's threshold and
// its ratio times source_size.
guint64 written_size_limit (gsize source_size);

// Writes the EXT-X-DEFINE lines of a text's variables (TavHLSAttribute),
// with which its values are already expanded.
void write_variables (TextOut &out, WriteStatus &status, VersionNeeds &needs, GList *variables);

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_WRITE_WRITER_H
