// SPDX-License-Identifier: LGPL-2.1-or-later
// Variables (EXT-X-DEFINE) and their substitution.
//
// A text that defines variables has every "{$name}" reference of its URI
// lines, quoted-string values and hexadecimal values replaced, in one pass,
// by the value of the variable defined before it.  A variable comes from its
// VALUE, from a parameter of the query of the playlist's own URI
// (QUERYPARAM), or from the master playlist that listed a media playlist
// (IMPORT).  The protocol has a client refuse a text that breaks these rules,
// since it cannot know what the server meant; a text without EXT-X-DEFINE is
// read as it stands, braces and all.
#include "model/errors.h"
#include "read/attributes.h"
#include "model/budget.h"
#include "model/model.h"
#include "model/text-tables.h"

#include <cstring>
#include <utility>
#include <optional>

namespace tavhls {

// Names: letters, digits, "-" and "_".
bool is_variable_name (std::string_view name)
{
  if (name.empty ())
    return false;
  for (const char c : name)
    if (!g_ascii_isalnum (c) && c != '-' && c != '_')
      return false;
  return true;
}

bool has_variable_reference (std::string_view text)
{
  // The first "}" after an opening stays the first after each later opening
  // before it: one search of the text whatever the count of openings.
  std::size_t close = 0;
  for (std::size_t open = text.find ("{$"); open != std::string_view::npos;
       open = text.find ("{$", open + 2)) {
    if (close < open + 2)
      close = text.find ('}', open + 2);
    if (close == std::string_view::npos)
      return false;
    if (is_variable_name (text.substr (open + 2, close - open - 2)))
      return true;
  }
  return false;
}

std::optional<std::string> query_parameter (const gchar *uri, std::string_view name)
{
  if (uri == nullptr)
    return std::nullopt;
  std::string_view rest (uri);
  const std::size_t question = rest.find ('?');
  if (question == std::string_view::npos)
    return std::nullopt;
  rest.remove_prefix (question + 1);
  rest = rest.substr (0, rest.find ('#'));
  while (!rest.empty ()) {
    const std::size_t amp = rest.find ('&');
    const std::string_view pair = rest.substr (0, amp);
    rest = amp == std::string_view::npos ? std::string_view () : rest.substr (amp + 1);
    const std::size_t equals = pair.find ('=');
    if (equals == std::string_view::npos)
      continue;
    const std::string key (pair.substr (0, equals)), value (pair.substr (equals + 1));
    GStr decoded_key (g_uri_unescape_string (key.c_str (), nullptr));
    if (decoded_key == nullptr || name != decoded_key.get ())
      continue;
    GStr decoded (g_uri_unescape_string (value.c_str (), nullptr));
    if (decoded == nullptr || decoded.get ()[0] == '\0')
      return std::nullopt;
    return std::string (decoded.get ());
  }
  return std::nullopt;
}


Variables::Variables (const gchar *func, bool active, bool in_master, const gchar *own_uri,
    GList *master_variables, ModelBudget *budget)
    : func_ (func), active_ (active), in_master_ (in_master), own_uri_ (own_uri ? own_uri : ""),
      has_own_uri_ (own_uri != nullptr), master_variables_ (master_variables), budget_ (budget)
{
}

Variables::~Variables ()
{
  g_list_free_full (list_, attribute_unref_notify);
}

bool
Variables::fail (const gchar *what, std::string_view name)
{
  HLS_REFUSE_AS (func_, TAV_LEVEL_ERROR, TAV_HLS_ERROR_VARIABLE, "EXT-X-DEFINE: %s %.*s: the playlist is refused", what,
      static_cast<int> (name.size ()), name.data ());
  failed_ = true;
  return false;
}

bool
Variables::add (std::string_view name, std::string_view value)
{
  if (budget_ != nullptr && !budget_->add (heap_cost (sizeof (TavHLSAttribute)) + ModelBudget::kListNode +
          heap_cost (name.size () + 1) + heap_cost (value.size () + 1))) {
    failed_ = true;
    return false;
  }
  if (!values_.emplace (std::string (name), std::string (value)).second)
    return fail ("defines again the variable", name);
  const std::string n (name), v (value);
  tail_ = g_list_append (tail_, tav_hls_attribute_new (n.c_str (), v.c_str (), TRUE));
  if (list_ == nullptr)
    list_ = tail_;
  else
    tail_ = tail_->next;
  return true;
}

const TavHLSAttribute *
Variables::find_master_variable (std::string_view name)
{
  // A table of the master's variables, made at the first IMPORT: a text
  // importing each of a large master's variables would otherwise walk the
  // master's list once per line, on every refresh.  The first of a name
  // counts, as in the master's list.
  if (!master_indexed_) {
    master_indexed_ = true;
    for (GList *l = master_variables_; l != nullptr; l = l->next) {
      auto *variable = static_cast<TavHLSAttribute *> (l->data);
      if (variable->name != nullptr)
        master_index_.insert (HashedView (variable->name), variable);
    }
  }
  return static_cast<const TavHLSAttribute *> (master_index_.lookup (HashedView (name)));
}

bool
Variables::define (gchar *attributes)
{
  // VALUE may itself refer to variables defined before.
  AttributeReader reader (attributes, this);
  std::optional<std::string> name, value, import, query;
  int sources = 0;
  Attribute a;
  while (reader.next (a)) {
    const std::string_view attribute (a.name);
    if (attribute == "NAME") {
      name = a.value;
      ++sources;
    } else if (attribute == "VALUE") {
      value = a.value;
    } else if (attribute == "IMPORT") {
      import = a.value;
      ++sources;
    } else if (attribute == "QUERYPARAM") {
      query = a.value;
      ++sources;
    } else if (attribute.starts_with ("REQ-")) {
      HLS_WARNING_AS (func_, "EXT-X-DEFINE: unknown required attribute %s, tag ignored", a.name);
      return !reader.failed ();
    }
  }
  if (reader.failed ())
    return false;

  if (sources != 1)
    return fail ("needs exactly one of NAME, IMPORT and QUERYPARAM, got", std::to_string (sources));
  const std::string &defined = name ? *name : import ? *import : *query;
  if (!is_variable_name (defined))
    return fail ("has no valid name:", defined);
  if (name) {
    if (!value)
      return fail ("has no VALUE for the variable", defined);
    return add (defined, *value);
  }
  if (value)
    HLS_WARNING_AS (func_, "EXT-X-DEFINE: VALUE beside IMPORT or QUERYPARAM is ignored");
  if (import) {
    if (in_master_)
      return fail ("IMPORT in a master playlist, of the variable", defined);
    const TavHLSAttribute *imported = find_master_variable (defined);
    if (imported == nullptr)
      return fail ("IMPORT of a variable the master playlist does not define:", defined);
    return add (defined, imported->value != nullptr ? imported->value : "");
  }
  const std::optional<std::string> parameter =
      query_parameter (has_own_uri_ ? own_uri_.c_str () : nullptr, defined);
  if (!parameter)
    return fail ("QUERYPARAM of a parameter the playlist's URI does not give:", defined);
  if (parameter->find_first_of ("\r\n\"") != std::string::npos)
    return fail ("QUERYPARAM whose value holds a line end or a quotation mark:", defined);
  return add (defined, *parameter);
}

bool
Variables::substitute (std::string_view text, std::string &out)
{
  out.clear ();
  out.reserve (text.size ());
  std::size_t i = 0;
  // The first "}" after the last opening looked at: it is the first after
  // every later opening before it too, so that a line of openings without
  // their ends is searched once, not once per opening.
  std::size_t close = 0;
  bool close_known = false;
  while (i < text.size ()) {
    const std::size_t open = text.find ("{$", i);
    searched_ += (open == std::string_view::npos ? text.size () : open + 2) - i;
    if (open == std::string_view::npos)
      break;
    if (!close_known || close < open + 2) {
      close = text.find ('}', open + 2);
      searched_ += (close == std::string_view::npos ? text.size () : close + 1) - (open + 2);
      close_known = true;
    }
    // No "}" after it: neither this nor any later "{$" is a reference.
    if (close == std::string_view::npos)
      break;
    const std::string_view name = text.substr (open + 2, close - open - 2);
    // "{$" without a valid name and "}" after it is text, not a reference.
    if (!is_variable_name (name)) {
      out.append (text.substr (i, open + 2 - i));
      i = open + 2;
      continue;
    }
    const auto found = values_.find (name);
    if (found == values_.end ()) {
      fail ("no variable defined before the reference to", name);
      return false;
    }
    // Every expansion counts, against the expansion limit and in the model:
    // values made of references to values would otherwise grow without
    // bound.
    if (budget_ != nullptr && (!budget_->add_expansion (found->second.size (), func_) ||
            !budget_->add (found->second.size ()))) {
      failed_ = true;
      return false;
    }
    out.append (text.substr (i, open - i));
    out.append (found->second);
    i = close + 1;
  }
  out.append (text.substr (i));
  return true;
}

GList *
Variables::take_list ()
{
  tail_ = nullptr;
  return std::exchange (list_, nullptr);
}

bool text_defines_variables (std::string_view text)
{
  // Every text parsed is searched whole: memmem does not stop at each line
  // feed, as a search by the first byte would.
  constexpr std::string_view kLine = "\n#EXT-X-DEFINE:";
  return text.starts_with (kLine.substr (1)) ||
      memmem (text.data (), text.size (), kLine.data (), kLine.size ()) != nullptr;
}

}  // namespace tavhls
