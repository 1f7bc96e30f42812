// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules of keys and initialisation sections: EXT-X-KEY (§4.4.4.4) and
// EXT-X-MAP (§4.4.4.5), the versions they need, and the key set in force,
// which the rules over time compare segment by segment.
#include "validate/context.h"

#include <algorithm>
#include <map>

namespace tavhls::validate::keys {

namespace {

// Checks EXT-X-KEY and EXT-X-MAP lines one at a time and keeps the keys in force in the Context.
// start clears the thread's one flag before a playlist; line then reports through kRules, updates
// c.keys and rebuilds c.keys_joined from it. The flag aes_without_iv carries the missing IV of an
// identity key forward to a later EXT-X-MAP, so lines must arrive in playlist order. finish has
// nothing left to decide.
enum Rule {
  kMethodMissing, kMethodForm, kUriMissing, kNoneWithAttributes, kIvForm, kIvForbidden,
  kKeyformatVersionsForm, kMapUriMissing, kMapByterange, kMapKeyWithoutIv, kRuleCount
};

// Rows are picked by the enumerators of Rule, so both lists must keep the same order. C++ does not
// check this, and a swapped pair would report the wrong text and section.
constexpr RuleRow kRules[kRuleCount] = {
  {"key.method-missing", TAV_HLS_SEVERITY_MUST, "4.4.4.4",
    "EXT-X-KEY has no METHOD: give METHOD (NONE, AES-128, SAMPLE-AES, ...)"},
  {"key.method-form", TAV_HLS_SEVERITY_MUST, "4.4.4.4",
    "the METHOD of EXT-X-KEY is quoted or empty: write it as an enumerated string"},
  {"key.uri-missing", TAV_HLS_SEVERITY_MUST, "4.4.4.4",
    "EXT-X-KEY with a METHOD other than NONE has no URI: give the key's URI"},
  {"key.none-with-attributes", TAV_HLS_SEVERITY_MUST, "4.4.4.4",
    "EXT-X-KEY with METHOD=NONE has other attributes: remove them"},
  {"key.iv-form", TAV_HLS_SEVERITY_MUST, "4.4.4.4",
    "the IV of EXT-X-KEY is not a hexadecimal sequence of at most 128 bits: write 0x and up "
    "to 32 hexadecimal digits"},
  {"key.iv-forbidden", TAV_HLS_SEVERITY_MUST, "4.4.4.4",
    "EXT-X-KEY gives an IV for SAMPLE-AES-CTR or AES-256-GCM, which take none: remove it"},
  {"key.keyformatversions-form", TAV_HLS_SEVERITY_MUST, "4.4.4.4",
    "KEYFORMATVERSIONS is not positive integers joined by \"/\": correct it"},
  {"map.uri-missing", TAV_HLS_SEVERITY_MUST, "4.4.4.5",
    "EXT-X-MAP has no URI: give the URI of the initialisation section"},
  {"map.byterange", TAV_HLS_SEVERITY_MUST, "4.4.4.5",
    "the BYTERANGE of EXT-X-MAP is not \"<length>@<offset>\" (the offset is required): give it"},
  {"map.key-without-iv", TAV_HLS_SEVERITY_MUST, "4.4.4.4",
    "an AES-128 key without IV covers an EXT-X-MAP, which has no sequence number to stand in: "
    "give the key an IV"},
};

// Whether the AES-128 key in force has no IV (only the identity format counts).
thread_local bool aes_without_iv = false;

// Cuts the value at each slash and wants a number above zero in every piece: "1/2/5" gives 1, 2
// and 5, while "1/0" fails at the zero. The last piece ends at v.size (), which also ends the
// loop. A trailing slash leaves an empty last piece that is still checked.
bool keyformatversions_ok (std::string_view v)
{
  if (v.empty ())
    return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = std::min (v.find ('/', start), v.size ());
    guint64 n = 0;
    if (!is_decimal_integer (v.substr (start, slash - start), &n) || n == 0)
      return false;
    if (slash == v.size ())
      return true;
    start = slash + 1;
  }
}

// The ordered map holds views into c.keys, so c.keys must not change until the text is built.
void join_keys (Context &c)
{
  // Joined in KEYFORMAT order, so that the same set compares equal.
  std::map<std::string_view, std::string_view> ordered;
  for (const auto &[format, line] : c.keys)
    ordered.emplace (format, line);
  c.keys_joined.clear ();
  for (const auto &[format, line] : ordered) {
    c.keys_joined.append (line);
    c.keys_joined.push_back ('\n');
  }
}

}  // namespace

void
start ()
{
  // The flag outlives a playlist on its thread: left set, it would report the first EXT-X-MAP of
  // the next one.
  aes_without_iv = false;
}

void
line (Context &c)
{
  if (c.tag == "EXT-X-KEY") {
    const Attr *method = find (c.attrs, "METHOD");
    const Attr *uri = find (c.attrs, "URI");
    const Attr *iv = find (c.attrs, "IV");
    const Attr *format = find (c.attrs, "KEYFORMAT");
    const Attr *versions = find (c.attrs, "KEYFORMATVERSIONS");
    if (method == nullptr) {
      // With or without a finding, the return leaves c.keys and aes_without_iv as earlier keys set
      // them.
      if (c.attrs_ok)
        c.report (kRules[kMethodMissing]);
      return;
    }
    if (method->quoted || method->value.empty ())
      c.report (kRules[kMethodForm]);
    const std::string_view m = method->value;
    if (m == "NONE") {
      // METHOD itself is one attribute, so a second one is already too many.
      if (c.attrs.size () > 1)
        c.report (kRules[kNoneWithAttributes]);
      c.keys.clear ();
      aes_without_iv = false;
    } else {
      if (uri == nullptr)
        c.report (kRules[kUriMissing]);
      const std::string_view fmt = format ? c.expand (format->value) : "identity";
      // A bounded number of formats, so that joining the set stays cheap.
      if (c.record && (c.keys.size () < 32 || c.keys.count (std::string (fmt)) > 0)) {
        // A key replaces the earlier one of its format and leaves those of other formats in force.
        std::string key (c.value);
        c.keys[std::string (fmt)] = std::move (key);
      }
      // A key of another KEYFORMAT leaves the flag alone, so an identity AES-128 key without IV
      // still counts after it.
      if (fmt == "identity")
        aes_without_iv = m == "AES-128" && iv == nullptr;
    }
    // Stands after both branches so that METHOD=NONE empties the joined text as well.
    if (c.record)
      join_keys (c);
    if (iv != nullptr) {
      c.need_version (2, "the IV of EXT-X-KEY");
      const std::string_view v = c.expand (iv->value);
      // 34 characters are "0x" and 32 digits of 4 bits each, which makes 128 bits.
      if (iv->quoted || !is_hex_sequence (v) || v.size () > 34)
        c.report (kRules[kIvForm], v);
      if (m == "SAMPLE-AES-CTR" || m == "AES-256-GCM")
        c.report (kRules[kIvForbidden], m);
    }
    if (m == "SAMPLE-AES")
      c.need_version (5, "METHOD=SAMPLE-AES");
    if (format != nullptr || versions != nullptr)
      c.need_version (5, "KEYFORMAT or KEYFORMATVERSIONS");
    if (versions != nullptr && (!versions->quoted || !keyformatversions_ok (c.expand (versions->value))))
      c.report (kRules[kKeyformatVersionsForm], versions->value);
  } else if (c.tag == "EXT-X-MAP") {
    c.need_version (c.iframes_only ? 5 : 6, c.iframes_only
        ? "EXT-X-MAP in an I-frame playlist" : "EXT-X-MAP");
    const Attr *uri = find (c.attrs, "URI");
    if (uri == nullptr || !uri->quoted || uri->value.empty ())
      c.report (kRules[kMapUriMissing]);
    if (const Attr *range = find (c.attrs, "BYTERANGE")) {
      guint64 length = 0, offset = 0;
      bool has_offset = false;
      // A range that parses but sets no has_offset is reported too.
      if (!range->quoted || !read_byterange (c.expand (range->value), &length, &offset, &has_offset)
          || !has_offset)
        c.report (kRules[kMapByterange], range->value);
    }
    if (aes_without_iv)
      c.report (kRules[kMapKeyWithoutIv]);
  }
}

void
finish (Context &)
{
}

}  // namespace tavhls::validate::keys
