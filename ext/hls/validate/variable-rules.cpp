// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules of variables (§4.3, §4.4.2.3): EXT-X-DEFINE in its three forms,
// names declared once, IMPORT only in media playlists, QUERYPARAM found in
// the playlist's URI, and every reference to a variable defined before it.
// Each line's references are checked, and the defined values kept for the
// other groups, before they read the line.
#include "validate/context.h"

#include "read/attributes.h"

namespace tavhls::validate::variables {

namespace {

enum Rule {
  kDefineForm, kRepeated, kImportInMaster, kQueryParamMissing, kUndefined, kRuleCount
};

constexpr RuleRow kRules[kRuleCount] = {
  {"variable.define-form", TAV_HLS_SEVERITY_MUST, "4.4.2.3",
    "EXT-X-DEFINE needs exactly one of NAME (with VALUE), IMPORT and QUERYPARAM, with a name of "
    "letters, digits, - and _: correct it"},
  {"variable.repeated", TAV_HLS_SEVERITY_MUST, "4.4.2.3",
    "a variable is declared twice: declare each name once"},
  {"variable.import-in-master", TAV_HLS_SEVERITY_MUST, "4.4.2.3",
    "EXT-X-DEFINE:IMPORT in a master playlist: IMPORT belongs to media playlists; use NAME"},
  {"variable.queryparam-missing", TAV_HLS_SEVERITY_MUST, "4.4.2.3",
    "EXT-X-DEFINE:QUERYPARAM names a parameter the playlist's URI does not carry with a value: "
    "add it to the URI or declare the variable otherwise"},
  {"variable.undefined", TAV_HLS_SEVERITY_MUST, "4.3",
    "a variable reference names no variable declared before it: declare it with EXT-X-DEFINE "
    "above the line"},
};

// The value of a query parameter of uri as the parser reads it; false when
// absent or empty, or when it holds what a quoted value cannot.
bool query_parameter (const char *uri, std::string_view name, std::string &value)
{
  std::optional<std::string> found = tavhls::query_parameter (uri, name);
  if (!found)
    return false;
  value = std::move (*found);
  return value.find_first_of ("\r\n\"") == std::string::npos;
}

void check_references (Context &c, std::string_view v)
{
  std::size_t i = 0;
  while ((i = v.find ("{$", i)) != std::string_view::npos) {
    const std::size_t close = v.find ('}', i + 2);
    if (close == std::string_view::npos)
      return;
    const std::string_view name = v.substr (i + 2, close - i - 2);
    if (is_variable_name (name)) {
      c.need_version (8, "variable substitution");
      if (c.variables.find (std::string (name)) == c.variables.end ())
        c.report (kRules[kUndefined], name);
      i = close + 1;
    } else {
      i += 2;
    }
  }
}

}  // namespace

void
start ()
{
}

void
line (Context &c)
{
  if (c.tag.empty ()) {
    check_references (c, c.value);
    return;
  }
  for (const Attr &a : c.attrs)
    if (a.quoted || a.value.starts_with ("0x") || a.value.starts_with ("0X"))
      check_references (c, a.value);
  if (c.tag != "EXT-X-DEFINE" || !c.attrs_ok)
    return;
  c.need_version (8, "EXT-X-DEFINE");
  c.defines = true;
  const Attr *name = find (c.attrs, "NAME");
  const Attr *value = find (c.attrs, "VALUE");
  const Attr *import = find (c.attrs, "IMPORT");
  const Attr *query = find (c.attrs, "QUERYPARAM");
  const int forms = (name != nullptr) + (import != nullptr) + (query != nullptr);
  const Attr *declared = name ? name : import ? import : query;
  if (forms != 1 || !declared->quoted || !is_variable_name (declared->value)
      || (name != nullptr && (value == nullptr || !value->quoted))) {
    c.report (kRules[kDefineForm]);
    return;
  }
  std::string text;
  if (name != nullptr) {
    text = std::string (c.expand (value->value));
  } else if (import != nullptr) {
    if (c.kind == Kind::kMaster)
      c.report (kRules[kImportInMaster]);
    // Its value is the master playlist's, which one text does not show:
    // the reference stays as written.
    text = "{$" + std::string (import->value) + "}";
  } else {
    c.need_version (11, "EXT-X-DEFINE:QUERYPARAM");
    if (!query_parameter (c.base_uri, query->value, text)) {
      c.report (kRules[kQueryParamMissing], query->value);
      text.clear ();
    }
  }
  if (!c.variables.try_emplace (std::string (declared->value), std::move (text)).second)
    c.report (kRules[kRepeated], declared->value);
}

void
finish (Context &)
{
}

}  // namespace tavhls::validate::variables
