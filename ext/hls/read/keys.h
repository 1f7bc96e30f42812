// SPDX-License-Identifier: LGPL-2.1-or-later
// Keys: EXT-X-KEY and EXT-X-SESSION-KEY lines into shared records, and the
// keys in force by KEYFORMAT.  Not installed.
#ifndef TAVHLS_PRIVATE_READ_KEYS_H
#define TAVHLS_PRIVATE_READ_KEYS_H

#include "read/attributes.h"
#include "model/budget.h"
#include "read/uri.h"
#include "model/text-tables.h"

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavhls {

// ---- Keys --------------------------------------------------------------------

// The attributes of one key line (EXT-X-KEY, EXT-X-SESSION-KEY), collected
// while the line is read, and the key they make.
struct KeyLine {
  std::optional<std::string> method, uri, iv, keyformat, keyformat_versions;
  int others = 0;               // unknown attributes, which are ignored
  bool unknown_required = false;
  bool repeated = false;        // an attribute given twice (the last counts)

  void take (const Attribute &attribute);

  struct Result {
    TavM3U8Key *key = nullptr;  // a new key holding one reference
    bool clears = false;        // METHOD=NONE: no key is in force after it
  };
  // The key of the line, or neither result when the line breaks a rule of
  // the protocol (logged at the warning level under func, naming tag; not
  // logged when func is null).  An IV the line should not have given (one
  // for a method that carries its own, one above 128 bits) is left out of
  // the key, which is kept.
  Result build (const UriBase &base, bool session, const gchar *func, const gchar *tag) const;
};

// What a key record holds on the heap.
guint64 key_cost (const TavM3U8Key *key);
// Whether two keys have the same fields.
bool same_key (const TavM3U8Key *a, const TavM3U8Key *b);

// The keys of one text, so that identical key lines give one record.
class KeyCache {
 public:
  KeyCache () = default;
  ~KeyCache ();
  KeyCache (const KeyCache &) = delete;
  KeyCache &operator= (const KeyCache &) = delete;
  // Takes the new key's reference and gives back the record to use, owned by
  // the cache (the new key, or an identical one seen before, in which case
  // the new one is released and *is_new is false).
  TavM3U8Key *share (TavM3U8Key *key, bool *is_new);
  // Files a key of another list (a reference is taken), so that an
  // identical line read later gives that record.
  void adopt (TavM3U8Key *key);

 private:
  guint64 identity_hash (const TavM3U8Key *key);

  // By the keyed hash of their fields, so that the cache holds no copy of
  // a key's strings (a text of long key URIs would hold each twice).
  std::unordered_multimap<guint64, TavM3U8Key *> keys_;
  std::string identity_;        // the fields of the key being shared
};

// The keys in force: one per KEYFORMAT, in the order their formats came.
class KeySet {
 public:
  KeySet () = default;
  ~KeySet ();
  KeySet (const KeySet &) = delete;
  KeySet &operator= (const KeySet &) = delete;
  // Puts key (a reference is taken) in place of the key of its format.
  void apply (TavM3U8Key *key);
  void clear ();
  bool empty () const { return keys_.empty (); }
  std::size_t size () const { return keys_.size (); }
  // A new list of the keys, a reference each.
  GList *snapshot () const;
  // Slots of the index looked at so far, for the tests of its growth.
  std::size_t probes () const { return probes_ + slots_.probes (); }

 private:
  std::vector<TavM3U8Key *> keys_;
  // Each format's place in keys_ (plus one), so that a line finds the key it
  // replaces without comparing the others: a text of many KEYFORMATs would
  // otherwise cost the square of its lines.  The views are into formats_,
  // copies that outlive the keys they came with.
  ViewSet slots_;
  std::deque<std::string> formats_;
  std::size_t probes_ = 0;      // of the indexes that clear () dropped
};

// The keys of a media playlist text: EXT-X-KEY lines into shared records,
// and the set in force that each segment takes a snapshot of (keys.cpp).
class MediaKeys {
 public:
  MediaKeys () = default;
  // A key line read while the baseline handler read its attributes; logs
  // what breaks a rule of the protocol under func, or nothing when func is
  // null.
  void apply (const KeyLine &line, const UriBase &base, const gchar *func, ModelBudget &budget);
  // A segment's keys list (a reference each), counted in budget.
  GList *snapshot (ModelBudget &budget) const
  {
    return in_force_.empty () ? nullptr : counted_snapshot (budget);
  }
  // The keys in force after a segment of the previous list (its keys list),
  // where a delta update's own segments follow the ones it skipped.
  void seed (GList *keys);

 private:
  GList *counted_snapshot (ModelBudget &budget) const;

  KeyCache cache_;
  KeySet in_force_;
};

// A segment's IV without an explicit one: its sequence number as a 128-bit
// big-endian integer (the number has 32 bits).  The reader derives it and
// the writer compares with it, so both use this one.
inline void derive_iv (guint8 iv[16], gint64 sequence)
{
  memset (iv, 0, 16);
  const auto number = static_cast<guint32> (sequence);
  iv[12] = static_cast<guint8> (number >> 24);
  iv[13] = static_cast<guint8> (number >> 16);
  iv[14] = static_cast<guint8> (number >> 8);
  iv[15] = static_cast<guint8> (number);
}

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_READ_KEYS_H
