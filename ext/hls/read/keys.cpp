// SPDX-License-Identifier: LGPL-2.1-or-later
// Keys: an EXT-X-KEY or EXT-X-SESSION-KEY line into a TavM3U8Key, the set
// of keys in force (one per KEYFORMAT), and the sharing of identical keys.
//
// Several keys may be in force at once: each KEYFORMAT names a key system
// that delivers the same key its own way, and a line replaces only the key
// of its own format; METHOD=NONE ends them all.  A method this library does
// not know is kept as such, so that a player never takes its segments for
// clear ones.
#include "read/keys.h"
#include "read/attributes.h"
#include "model/budget.h"
#include "model/model.h"
#include "model/text-tables.h"
#include "read/uri.h"

#include <cstring>

namespace tavhls {

namespace {

TavM3U8KeyMethod method_from_name (std::string_view name)
{
  if (name == "NONE")
    return TAV_M3U8_KEY_METHOD_NONE;
  if (name == "AES-128")
    return TAV_M3U8_KEY_METHOD_AES_128;
  if (name == "SAMPLE-AES")
    return TAV_M3U8_KEY_METHOD_SAMPLE_AES;
  if (name == "SAMPLE-AES-CTR")
    return TAV_M3U8_KEY_METHOD_SAMPLE_AES_CTR;
  return TAV_M3U8_KEY_METHOD_OTHER;
}

// Methods whose segments carry their IV themselves.
bool method_forbids_iv (std::string_view name)
{
  return name == "SAMPLE-AES-CTR" || name == "AES-256-GCM";
}

struct KeyUnref {
  void operator() (TavM3U8Key *key) const { tav_m3u8_key_unref (key); }
};
using KeyPtr = std::unique_ptr<TavM3U8Key, KeyUnref>;

}  // namespace

void
KeyLine::take (const Attribute &a)
{
  const std::string_view name (a.name);
  std::optional<std::string> *field = name == "METHOD" ? &method
      : name == "URI" ? &uri
      : name == "IV" ? &iv
      : name == "KEYFORMAT" ? &keyformat
      : name == "KEYFORMATVERSIONS" ? &keyformat_versions : nullptr;
  if (field == nullptr) {
    // Forward compatibility: an unknown attribute is ignored, an unknown
    // required one makes the line one this library cannot read.
    if (name.starts_with ("REQ-"))
      unknown_required = true;
    else
      others++;
    return;
  }
  if (*field)
    repeated = true;
  *field = a.value;
}

KeyLine::Result
KeyLine::build (const UriBase &base, bool session, const gchar *func, const gchar *tag) const
{
  Result result;
  // A caller that must not add log lines to a text of the baseline tags
  // builds without a function name, silently.
  auto skip = [&] (const gchar *why) {
    if (func != nullptr)
      HLS_WARNING_AS (func, "%s: %s, line skipped", tag, why);
    return result;
  };
  if (unknown_required)
    return skip ("an unknown REQ- attribute");
  if (!method)
    return skip ("no METHOD");
  const TavM3U8KeyMethod m = method_from_name (*method);
  if (m == TAV_M3U8_KEY_METHOD_NONE) {
    if (session)
      return skip ("METHOD=NONE");
    if (uri || iv || keyformat || keyformat_versions)
      return skip ("METHOD=NONE with other attributes");
    result.clears = true;
    return result;
  }
  if (!uri)
    return skip ("no URI");

  // An IV the line should not have given is left out, not the key: a key
  // dropped would make its segments look clear to every reader, and the
  // writer would write them clear.
  auto ignore_iv = [&] (const gchar *why) {
    if (func != nullptr)
      HLS_WARNING_AS (func, "%s: %s, IV ignored", tag, why);
  };
  guint8 iv_bytes[16] = {};
  bool has_iv = false;
  if (iv) {
    std::vector<guint8> bytes;
    if (method_forbids_iv (*method)) {
      ignore_iv ("an IV for a method that carries its own");
    } else if (!read_hex_sequence (*iv, &bytes)) {
      if (func != nullptr)
        HLS_WARNING_AS (func, "%s: can't read IV=%s, ignored", tag, iv->c_str ());
    } else if (bytes.size () > sizeof iv_bytes) {
      ignore_iv ("an IV longer than 128 bits");
    } else {
      // A shorter IV is the same 128-bit number.
      memcpy (iv_bytes + sizeof iv_bytes - bytes.size (), bytes.data (), bytes.size ());
      has_iv = true;
    }
  }

  GStr resolved (base.join (*uri));
  if (!resolved)
    return skip ("a URI that does not resolve");

  TavM3U8Key *key = tav_m3u8_key_new ();
  key->method = m;
  key->method_name = g_strdup (method->c_str ());
  key->uri = resolved.release ();
  key->has_iv = has_iv;
  memcpy (key->iv, iv_bytes, sizeof key->iv);
  key->keyformat = g_strdup (keyformat ? keyformat->c_str () : "identity");
  key->keyformat_versions = g_strdup (keyformat_versions ? keyformat_versions->c_str () : "1");
  result.key = key;
  return result;
}

guint64
key_cost (const TavM3U8Key *key)
{
  return heap_cost (sizeof (TavM3U8Key)) + heap_cost (strlen (key->method_name) + 1) +
      heap_cost (strlen (key->uri) + 1) + heap_cost (strlen (key->keyformat) + 1) +
      heap_cost (strlen (key->keyformat_versions) + 1);
}

bool
same_key (const TavM3U8Key *a, const TavM3U8Key *b)
{
  return a->method == b->method && g_strcmp0 (a->method_name, b->method_name) == 0 &&
      g_strcmp0 (a->uri, b->uri) == 0 && a->has_iv == b->has_iv &&
      memcmp (a->iv, b->iv, sizeof a->iv) == 0 && g_strcmp0 (a->keyformat, b->keyformat) == 0 &&
      g_strcmp0 (a->keyformat_versions, b->keyformat_versions) == 0;
}

/* ---- Sharing identical keys ---------------------------------------------------- */

KeyCache::~KeyCache ()
{
  for (auto &[hash, key] : keys_)
    tav_m3u8_key_unref (key);
}

guint64
KeyCache::identity_hash (const TavM3U8Key *key)
{
  // Every field, each ended by a byte no field holds.
  identity_.clear ();
  identity_.append (key->method_name).push_back ('\0');
  identity_.append (key->uri).push_back ('\0');
  identity_.append (reinterpret_cast<const char *> (key->iv), sizeof key->iv);
  identity_.push_back (key->has_iv ? '1' : '0');
  identity_.append (key->keyformat).push_back ('\0');
  identity_.append (key->keyformat_versions);
  return hash_text (identity_);
}

void
KeyCache::adopt (TavM3U8Key *key)
{
  const guint64 hash = identity_hash (key);
  const auto [first, last] = keys_.equal_range (hash);
  for (auto it = first; it != last; ++it)
    if (same_key (it->second, key))
      return;
  keys_.emplace (hash, tav_m3u8_key_ref (key));
}

TavM3U8Key *
KeyCache::share (TavM3U8Key *key, bool *is_new)
{
  const guint64 hash = identity_hash (key);
  const auto [first, last] = keys_.equal_range (hash);
  for (auto it = first; it != last; ++it) {
    if (same_key (it->second, key)) {
      tav_m3u8_key_unref (key);
      *is_new = false;
      return it->second;
    }
  }
  keys_.emplace (hash, key);
  *is_new = true;
  return key;
}

/* ---- The keys in force ----------------------------------------------------------- */

KeySet::~KeySet ()
{
  clear ();
}

void
KeySet::clear ()
{
  for (TavM3U8Key *key : keys_)
    tav_m3u8_key_unref (key);
  keys_.clear ();
  probes_ += slots_.probes ();
  slots_ = ViewSet ();
  formats_.clear ();
}

void
KeySet::apply (TavM3U8Key *key)
{
  const HashedView format (key->keyformat);
  if (gpointer slot = slots_.lookup (format)) {
    TavM3U8Key *&held = keys_[GPOINTER_TO_SIZE (slot) - 1];
    tav_m3u8_key_unref (held);
    held = tav_m3u8_key_ref (key);
    return;
  }
  keys_.push_back (tav_m3u8_key_ref (key));
  formats_.emplace_back (key->keyformat);
  slots_.insert (HashedView (formats_.back ()), GSIZE_TO_POINTER (keys_.size ()));
}

GList *
KeySet::snapshot () const
{
  GList *list = nullptr;
  for (auto it = keys_.rbegin (); it != keys_.rend (); ++it)
    list = g_list_prepend (list, tav_m3u8_key_ref (*it));
  return list;
}

/* ---- The keys of a media playlist text ----------------------------------------- */

void
MediaKeys::apply (const KeyLine &line, const UriBase &base, const gchar *func, ModelBudget &budget)
{
  const KeyLine::Result result = line.build (base, false, func, "EXT-X-KEY");
  if (result.clears) {
    in_force_.clear ();
    return;
  }
  if (result.key == nullptr)
    return;
  bool is_new = false;
  TavM3U8Key *key = cache_.share (result.key, &is_new);
  // A key is counted once, however many lines repeat it and segments it
  // covers.
  if (is_new && !budget.add (key_cost (key)))
    return;
  in_force_.apply (key);
}

void
MediaKeys::seed (GList *keys)
{
  // Shared records, as the previous text made them: nothing new to count.
  in_force_.clear ();
  for (GList *l = keys; l != nullptr; l = l->next) {
    auto *key = static_cast<TavM3U8Key *> (l->data);
    cache_.adopt (key);
    in_force_.apply (key);
  }
}

GList *
MediaKeys::counted_snapshot (ModelBudget &budget) const
{
  if (!budget.add (in_force_.size () * ModelBudget::kListNode))
    return nullptr;
  return in_force_.snapshot ();
}

}  // namespace tavhls
