// SPDX-License-Identifier: LGPL-2.1-or-later
// Tables keyed by playlist text: a keyed hash that no playlist can flood,
// and the flat sets and maps built on it.  Not installed.
#ifndef TAVHLS_PRIVATE_MODEL_TEXT_TABLES_H
#define TAVHLS_PRIVATE_MODEL_TEXT_TABLES_H

#include <glib.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavhls {

// SipHash-c-d (Aumasson and Bernstein): a keyed hash made for tables whose
// keys come from outside.  Without the key, no set of inputs can be chosen
// to collide; the tables below use it with c = 1, d = 3 and a per-process
// random key (hash_text), and the tests check the 2-4 form against the
// published vectors.
inline guint64 sip_rotl (guint64 x, int b)
{
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  guint64 v0, v1, v2, v3;
  void round ()
  {
    v0 += v1; v1 = sip_rotl (v1, 13); v1 ^= v0; v0 = sip_rotl (v0, 32);
    v2 += v3; v3 = sip_rotl (v3, 16); v3 ^= v2;
    v0 += v3; v3 = sip_rotl (v3, 21); v3 ^= v0;
    v2 += v1; v1 = sip_rotl (v1, 17); v1 ^= v2; v2 = sip_rotl (v2, 32);
  }
};

template <int C, int D>
guint64 siphash (guint64 k0, guint64 k1, std::string_view text)
{
  SipState s { k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL,
    k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL };
  const auto *bytes = reinterpret_cast<const guint8 *> (text.data ());
  const std::size_t length = text.size ();
  const std::size_t whole = length & ~std::size_t (7);
  auto compress = [&s] (guint64 m) {
    s.v3 ^= m;
    for (int i = 0; i < C; ++i)
      s.round ();
    s.v0 ^= m;
  };
  for (std::size_t i = 0; i < whole; i += 8) {
    guint64 m;
    memcpy (&m, bytes + i, 8);
    compress (GUINT64_FROM_LE (m));
  }
  guint64 tail = 0;
  if (length > whole)
    memcpy (&tail, bytes + whole, length - whole);
  compress (GUINT64_FROM_LE (tail) | static_cast<guint64> (length) << 56);
  s.v2 ^= 0xff;
  for (int i = 0; i < D; ++i)
    s.round ();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The hash of every table keyed by playlist text: SipHash-1-3 under a key
// drawn from the kernel's random source once per process.
guint64 hash_text (std::string_view text);

// hash_text for the standard unordered containers.
struct TextHash {
  using is_transparent = void;
  std::size_t operator() (std::string_view text) const;
};

// A table of strings to values whose hash no playlist can flood.
template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// Moves the entries of an open-addressed table (a power of two of slots,
// linear probing, slots that tell whether they are empty) into a new array
// of count slots.
template <typename Slot>
void grow_slots (std::vector<Slot> &slots, std::size_t count)
{
  std::vector<Slot> old (count);
  old.swap (slots);
  const std::size_t mask = slots.size () - 1;
  for (const Slot &entry : old) {
    if (entry.empty ())
      continue;
    std::size_t i = entry.hash & mask;
    while (!slots[i].empty ())
      i = (i + 1) & mask;
    slots[i] = entry;
  }
}

// A set of strings held elsewhere (views), in one flat open-addressed table:
// the uniqueness tests of the parsers stay constant-time without a node
// allocation per string.  Equality is byte-wise.
// A string with its hash, for tables asked about it more than once.
struct HashedView {
  std::string_view text;
  guint64 hash;
  explicit HashedView (std::string_view t) : text (t), hash (hash_text (t)) {}
};

// Each string may carry a pointer, for the tables that find a record by one
// of its strings.
class ViewSet {
 public:
  bool contains (const HashedView &key) const;
  bool contains (std::string_view text) const { return contains (HashedView (text)); }
  // False when it was there already (the value stays as it was).
  bool insert (const HashedView &key, gpointer value = nullptr);
  bool insert (std::string_view text) { return insert (HashedView (text)); }
  // The value stored with the string, or null when it is not there.
  gpointer lookup (const HashedView &key) const;
  // Slots looked at so far, for the tests of the hash.
  std::size_t probes () const { return probes_; }

 private:
  struct Slot {
    guint64 hash = 0;
    const gchar *data = nullptr;   // null: empty
    std::size_t size = 0;
    gpointer value = nullptr;
    bool empty () const { return data == nullptr; }
  };
  const Slot *find (std::string_view text, guint64 hash) const;

  std::vector<Slot> slots_;        // empty, or a power of two of them
  std::size_t count_ = 0;
  mutable std::size_t probes_ = 0;
};

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_MODEL_TEXT_TABLES_H
