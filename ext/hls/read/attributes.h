// SPDX-License-Identifier: LGPL-2.1-or-later
// Typed attribute values, the attribute reader every tag handler uses, and
// the variables (EXT-X-DEFINE) it expands.  Not installed.
#ifndef TAVHLS_PRIVATE_READ_ATTRIBUTES_H
#define TAVHLS_PRIVATE_READ_ATTRIBUTES_H

#include "m3u8.h"
#include "read/text.h"
#include "model/budget.h"
#include "model/text-tables.h"

#include <forward_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavhls {
class ModelBudget;
}

namespace tavhls {

// ---- Typed attribute values (the newer tags) ------------------------------------

// The exact lexical forms of the protocol's value types.  Each returns false,
// writing nothing, for any other text.
bool read_decimal_integer (std::string_view text, guint64 *value);   // 1 to 20 digits, below 2^64
bool read_decimal_float (std::string_view text, gdouble *value);     // digits and one "."
bool read_signed_float (std::string_view text, gdouble *value);      // the same after an optional "-"
bool read_seconds (std::string_view text, TavClockTime *time);       // a decimal float of seconds
bool read_signed_seconds (std::string_view text, TavClockTimeDiff *time);
bool seconds_to_clock (gdouble seconds, TavClockTime *time);
bool read_hex_sequence (std::string_view text, std::vector<guint8> *bytes);  // "0x" and digits
bool read_yes (std::string_view text, gboolean *flag);                // only "YES" is defined
bool read_yes_no (std::string_view text, gboolean *flag);

// Whether a name may be a variable's: letters, digits, "-" and "_".
bool is_variable_name (std::string_view name);
// Whether a text holds a "{$name}" that a text defining variables expands
// (a "{$" without a valid name and "}" after it stays text).
bool has_variable_reference (std::string_view text);
// The first parameter called name in the query of uri, percent-decoded (the
// value of an EXT-X-DEFINE:QUERYPARAM); none when it is absent, has no
// value, or does not decode to a text.
std::optional<std::string> query_parameter (const gchar *uri, std::string_view name);

class Variables;

// One attribute of a list: name and value inside the cut line (or, for a
// value with variable references, inside the reader).
struct Attribute {
  const gchar *name = nullptr;
  const gchar *value = nullptr;
  bool quoted = false;          // the value was a quoted string
};

// "%s: can't read %s=%s, ignored" at the warning level: the common word of
// the newer tags for an attribute whose value has the wrong form.
void warn_unreadable (const gchar *func, const gchar *tag, const Attribute &attribute);

// Reads an attribute list with parse_attributes, one attribute at a time,
// and expands the variable references of its quoted and hexadecimal values
// when the text defines variables.  Values stay valid while the reader
// lives.
class AttributeReader {
 public:
  AttributeReader (gchar *list, Variables *variables) : cursor_ (list), variables_ (variables) {}
  // The next attribute; false at the end of the list, at an attribute without
  // "=" (which ends every list), or at a reference the text cannot expand.
  inline bool next (Attribute &out);
  // A reference could not be expanded: the text is to be refused.
  bool failed () const { return failed_; }

 private:
  // The references of a value, in a text that defines variables.
  bool expand (Attribute &out);

  gchar *cursor_;
  Variables *variables_;
  // Stable addresses, and no allocation until a value is expanded: the
  // reader is made for every attribute line.
  std::forward_list<std::string> expanded_;
  bool failed_ = false;
};

// The variables of one text (EXT-X-DEFINE).  Inactive for a text that
// defines none: then nothing is expanded, as before variables existed.
class Variables {
 public:
  // func: the entry point the lines are logged under.  own_uri: the URI the
  // playlist was fetched from (QUERYPARAM), or null.  master_variables: what
  // IMPORT reads (a media playlist listed by a master playlist), or null.
  // Every value and expansion counts in budget (when given).
  Variables (const gchar *func, bool active, bool in_master, const gchar *own_uri,
      GList *master_variables, ModelBudget *budget);
  ~Variables ();
  Variables (const Variables &) = delete;
  Variables &operator= (const Variables &) = delete;

  bool active () const { return active_; }
  // An EXT-X-DEFINE attribute list; false (logged) when the text is to be refused.
  bool define (gchar *attributes);
  // Expands every reference of text into out; false (logged) at a
  // reference to a variable not defined before.
  bool substitute (std::string_view text, std::string &out);
  // A rule was broken: the text is to be refused.
  bool failed () const { return failed_; }
  // The variables in definition order (TavHLSAttribute, a reference each).
  GList *list () const { return list_; }
  GList *take_list ();
  // Bytes the substitutions passed over, and the master's variables looked
  // at by IMPORT, for the tests of their growth.
  std::size_t searched () const { return searched_; }
  std::size_t import_probes () const { return master_index_.probes (); }

 private:
  bool fail (const gchar *what, std::string_view name);
  const TavHLSAttribute *find_master_variable (std::string_view name);
  bool add (std::string_view name, std::string_view value);

  const gchar *func_;
  bool active_;
  bool in_master_;
  std::string own_uri_;
  bool has_own_uri_;
  GList *master_variables_;
  ModelBudget *budget_;
  std::map<std::string, std::string, std::less<>> values_;  // bounded lookups whatever the names
  GList *list_ = nullptr;
  GList *tail_ = nullptr;
  bool failed_ = false;
  std::size_t searched_ = 0;
  ViewSet master_index_;        // names of master_variables_, made at the first IMPORT
  bool master_indexed_ = false;
};

// Whether a text has an EXT-X-DEFINE line, which turns variables on for all of it.
bool text_defines_variables (std::string_view text);

// Inline: every attribute of every tag comes through here, and a text
// without variables needs no more than the split.
bool
AttributeReader::next (Attribute &out)
{
  if (cursor_ == nullptr || failed_)
    return false;
  gchar *name = nullptr, *value = nullptr;
  if (!parse_attributes (&cursor_, &name, &value)) {
    cursor_ = nullptr;
    return false;
  }
  // The reader steps over the opening quotation mark of a quoted value, and
  // only there: before an unquoted value stands the NUL it wrote over "=".
  out.name = name;
  out.value = value;
  out.quoted = value[-1] == '"';
  return variables_ == nullptr || !variables_->active () || expand (out);
}

// Whether an attribute name is one of those the protocol makes a client
// ignore a whole tag for when it does not know them ("REQ-...").
inline bool is_unknown_required (std::string_view name)
{
  return name.starts_with ("REQ-");
}

// A quoted-string value of the newer attributes into field (replacing what
// it held): it must not be empty and, when valid is given, must pass it;
// otherwise warn_unreadable, and field stays as it was.
bool store_text (gchar **field, const Attribute &attribute, const gchar *func, const gchar *tag,
    bool (*valid) (std::string_view) = nullptr);
// The characters of STABLE-VARIANT-ID and STABLE-RENDITION-ID.
bool is_stable_id (std::string_view text);

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_READ_ATTRIBUTES_H
