// SPDX-License-Identifier: LGPL-2.1-or-later
// Internals of the playlist parser, shared by its source files and its tests.
// Not installed.
#ifndef TAVHLS_M3U8_PRIVATE_H
#define TAVHLS_M3U8_PRIVATE_H

#include "m3u8.h"

#include <cstring>
#include <deque>
#include <forward_list>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Every log line of the parser names this module, whichever file it comes from.
#define HLS_MODULE "ext/hls/m3u8"

// Logs under an explicit function name: the tag handlers are small functions,
// but their messages belong to the entry point that the caller called.
#define HLS_LOG_AS(func, level, ...)                                          \
  do {                                                                        \
    if (G_UNLIKELY ((guint) (level) <= _tav_debug_min))                       \
      tav_debug_log (hls_debug, (level), HLS_MODULE, (func), __LINE__,        \
          nullptr, __VA_ARGS__);                                              \
  } while (0)

#define HLS_ERROR_AS(func, ...) HLS_LOG_AS (func, TAV_LEVEL_ERROR, __VA_ARGS__)
#define HLS_WARNING_AS(func, ...) HLS_LOG_AS (func, TAV_LEVEL_WARNING, __VA_ARGS__)
#define HLS_FIXME_AS(func, ...) HLS_LOG_AS (func, TAV_LEVEL_FIXME, __VA_ARGS__)
#define HLS_INFO_AS(func, ...) HLS_LOG_AS (func, TAV_LEVEL_INFO, __VA_ARGS__)
#define HLS_DEBUG_AS(func, ...) HLS_LOG_AS (func, TAV_LEVEL_DEBUG, __VA_ARGS__)
#define HLS_LOG_LINE_AS(func, ...) HLS_LOG_AS (func, TAV_LEVEL_LOG, __VA_ARGS__)
#define HLS_TRACE_AS(func, ...) HLS_LOG_AS (func, TAV_LEVEL_TRACE, __VA_ARGS__)

// Preconditions name the public function (not the C++ pretty name) and the
// expression, as GLib's own g_return_if_fail does in C.
#define HLS_RETURN_IF_FAIL(func, expr)                                        \
  do {                                                                        \
    if (G_UNLIKELY (!(expr))) {                                               \
      g_return_if_fail_warning (G_LOG_DOMAIN, (func), #expr);                 \
      return;                                                                 \
    }                                                                         \
  } while (0)

#define HLS_RETURN_VAL_IF_FAIL(func, expr, val)                               \
  do {                                                                        \
    if (G_UNLIKELY (!(expr))) {                                               \
      g_return_if_fail_warning (G_LOG_DOMAIN, (func), #expr);                 \
      return (val);                                                           \
    }                                                                         \
  } while (0)

// The same with the reported expression given as text: reference counts are
// read atomically, but the report shows the plain field.
#define HLS_RETURN_IF_FAIL_TEXT(func, expr, text)                             \
  do {                                                                        \
    if (G_UNLIKELY (!(expr))) {                                               \
      g_return_if_fail_warning (G_LOG_DOMAIN, (func), (text));                \
      return;                                                                 \
    }                                                                         \
  } while (0)

// Fatal: a reference taken on a dead record is a programming error.
#define HLS_ASSERT(func, expr, text)                                          \
  do {                                                                        \
    if (G_UNLIKELY (!(expr)))                                                 \
      g_assertion_message_expr (G_LOG_DOMAIN, HLS_MODULE, __LINE__, (func),   \
          (text));                                                            \
  } while (0)

// printf arguments for strings that may be NULL: glibc prints "(null)" for
// them, but that is not something to rely on.
#define HLS_STR(s) ((s) != nullptr ? (s) : "(null)")

namespace tavhls {

// ---- Ownership helpers ----------------------------------------------------

struct GFreeDeleter {
  void operator() (gpointer p) const { g_free (p); }
};
// A GLib string owned until released into a record.
using GStr = std::unique_ptr<gchar, GFreeDeleter>;

inline GStr dup_string (std::string_view text)
{
  return GStr (g_strndup (text.data (), text.size ()));
}

// Holds a playlist's mutex for a scope.
class PlaylistLock {
 public:
  explicit PlaylistLock (TavM3U8 *m3u8) : mutex_ (&m3u8->lock) { g_mutex_lock (mutex_); }
  ~PlaylistLock () { g_mutex_unlock (mutex_); }
  PlaylistLock (const PlaylistLock &) = delete;
  PlaylistLock &operator= (const PlaylistLock &) = delete;

 private:
  GMutex *mutex_;
};

// Saturating arithmetic on nanosecond counts: a hostile playlist must not
// wrap the timeline around.
inline TavClockTime clock_add (TavClockTime a, TavClockTime b)
{
  TavClockTime r;
  if (__builtin_add_overflow (a, b, &r) || r == TAV_CLOCK_TIME_NONE)
    return TAV_CLOCK_TIME_NONE - 1;
  return r;
}

inline TavClockTime clock_mul (TavClockTime a, guint64 b)
{
  TavClockTime r;
  if (__builtin_mul_overflow (a, b, &r) || r == TAV_CLOCK_TIME_NONE)
    return TAV_CLOCK_TIME_NONE - 1;
  return r;
}

// GDestroyNotify forms of the unref functions, for the list library.
inline void media_file_unref_notify (gpointer p)
{
  tav_m3u8_media_file_unref (static_cast<TavM3U8MediaFile *> (p));
}
inline void media_unref_notify (gpointer p)
{
  tav_hls_media_unref (static_cast<TavHLSMedia *> (p));
}
inline void variant_unref_notify (gpointer p)
{
  tav_hls_variant_stream_unref (static_cast<TavHLSVariantStream *> (p));
}
inline void attribute_unref_notify (gpointer p)
{
  tav_hls_attribute_unref (static_cast<TavHLSAttribute *> (p));
}
inline void key_unref_notify (gpointer p)
{
  tav_m3u8_key_unref (static_cast<TavM3U8Key *> (p));
}
inline void part_unref_notify (gpointer p)
{
  tav_m3u8_part_unref (static_cast<TavM3U8Part *> (p));
}
inline void date_range_unref_notify (gpointer p)
{
  tav_m3u8_date_range_unref (static_cast<TavM3U8DateRange *> (p));
}
inline void preload_hint_unref_notify (gpointer p)
{
  tav_m3u8_preload_hint_unref (static_cast<TavM3U8PreloadHint *> (p));
}
inline void rendition_report_unref_notify (gpointer p)
{
  tav_m3u8_rendition_report_unref (static_cast<TavM3U8RenditionReport *> (p));
}
inline void session_data_unref_notify (gpointer p)
{
  tav_hls_session_data_unref (static_cast<TavHLSSessionData *> (p));
}

// Releases the fields of the newer tags that each update sets anew.
void free_newer_tags (TavM3U8 *m3u8);

// A copy of a list with a reference of its own on each element: for records
// shared by several lists.
template <typename Record>
GList *list_of_references (GList *list, Record *(*ref) (Record *))
{
  GList *out = nullptr;
  for (GList *l = g_list_last (list); l != nullptr; l = l->prev)
    out = g_list_prepend (out, ref (static_cast<Record *> (l->data)));
  return out;
}

// ---- The amplification limit ---------------------------------------------------

// What one parse's model will hold, counted as it is built, against the
// process-wide limit: a text is refused once its model passes both the
// threshold and the ratio times the text's own size.  Counted in heap terms:
// each allocation with the allocator's header and alignment.
// What the heap spends on one allocation of size bytes: its header and
// alignment, and the smallest chunk it hands out.
constexpr guint64 heap_cost (gsize size)
{
  const guint64 chunk = (static_cast<guint64> (size) + 8 + 15) & ~guint64 (15);
  return chunk < 32 ? 32 : chunk;
}

class ModelBudget {
 public:
  explicit ModelBudget (gsize text_size);
  ~ModelBudget ();
  ModelBudget (const ModelBudget &) = delete;
  ModelBudget &operator= (const ModelBudget &) = delete;

  // Counts bytes; false once the limit is passed (and from then on).
  bool add (guint64 bytes)
  {
    used_ = used_ + bytes < used_ ? G_MAXUINT64 : used_ + bytes;
    if (used_ > allowed_)
      exceeded_ = true;
    return !exceeded_;
  }
  bool add_allocation (gsize bytes) { return add (allocation (bytes)); }
  bool add_string (const gchar *text) { return text == nullptr || add_allocation (strlen (text) + 1); }
  bool add_string (std::string_view text) { return add_allocation (text.size () + 1); }
  bool exceeded () const { return exceeded_; }
  guint64 used () const { return used_; }
  // The error line of a refusal, logged under func.
  void report (const gchar *func) const;

  // What the heap spends on one allocation of size bytes.
  static constexpr guint64 allocation (gsize size) { return heap_cost (size); }
  static constexpr guint64 kListNode = heap_cost (sizeof (GList));
  // A date-time record and the calendar value it holds.
  static constexpr guint64 kDateTime = heap_cost (2 * sizeof (gpointer)) + heap_cost (40);

  // The count of the last budget of this thread to end: how near a text that
  // was accepted came to the limit (for the tests and the benchmarks).
  static guint64 last_used ();
  static gsize last_text_size ();
  static void forget_last ();

 private:
  gsize text_size_;
  guint64 allowed_;
  guint64 used_ = 0;
  bool exceeded_ = false;
};

// ---- Text primitives --------------------------------------------------------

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

// The segments of a list by URI, in one flat open-addressed table, filled in
// list order as far as a caller needs: a refresh of a long window looks up
// URIs by the thousand, and a table of nodes would cost an allocation and a
// cache miss for each.
class UriIndex {
 public:
  explicit UriIndex (GList *files) : next_ (files) { slots_.resize (kFirstCapacity); }

  // Files the segments in order, and stops at the first with this URI
  // (none: files them all): a window that slid on begins with a segment
  // listed before, so the index is then hardly built.  Returns that
  // segment, or null once the index is complete.
  GList *fill_until (const gchar *uri);
  // The earliest segment with this URI, or null (complete index).
  GList *find (const gchar *uri) const;
  // The last segment (complete index).
  GList *last () const { return last_; }
  // Slots looked at so far, for the tests of the hash.
  std::size_t probes () const { return probes_; }

 private:
  static constexpr std::size_t kFirstCapacity = 256;

  struct Slot {
    guint64 hash = 0;
    GList *node = nullptr;
    bool empty () const { return node == nullptr; }
  };
  void insert (const Slot &entry);

  std::vector<Slot> slots_;      // a power of two of them
  std::size_t count_ = 0;
  GList *next_;                  // the first segment not filed yet
  GList *last_ = nullptr;
  mutable std::size_t probes_ = 0;
};

// Splits one attribute of a writable attribute list in place.
gboolean parse_attributes (gchar **ptr, gchar **a, gchar **v);
gboolean int_from_string (const gchar *ptr, const gchar **endptr, gint *val);
gboolean int64_from_string (const gchar *ptr, const gchar **endptr, gint64 *val);
gboolean double_from_string (const gchar *ptr, const gchar **endptr, gdouble *val);

// Resolves reference against base; NULL when no URI can be built.
gchar *uri_join (const gchar *base, const gchar *reference);

// Whether text starts with "scheme://", as tav_uri_is_valid tells of a
// whole string.
bool uri_has_scheme (std::string_view text);

// A base URI split once: join gives what uri_join (base, reference) gives,
// warnings included.  The base string must outlive it.
class UriBase {
 public:
  UriBase () = default;
  explicit UriBase (const gchar *base);
  gchar *join (std::string_view reference) const;
  // Whether join (reference) gives uri, without building it (the writer
  // asks this of every reference it shortens).
  bool joins_to (std::string_view reference, std::string_view uri) const;
  // The base has "scheme://"; the parts below are then set.
  bool valid () const { return valid_; }
  // What an absolute path is appended to: "scheme://authority".
  std::string_view origin () const { return origin_; }
  // What "/" and a relative path are appended to.
  std::string_view directory () const { return directory_; }

 private:
  bool valid_ = false;                // a base with "scheme://"
  std::string_view scheme_;           // "scheme:", what a network-path reference follows
  std::string_view origin_;           // what an absolute path is appended to
  std::string_view directory_;        // what "/" and a relative path are appended to
};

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

 private:
  bool fail (const gchar *what, std::string_view name);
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
  // logged when func is null).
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

 private:
  std::vector<TavM3U8Key *> keys_;
};

// ---- Media playlists: the newer tags ------------------------------------------

// A GList built at its tail, owning its elements until it is taken.
class ListBuilder {
 public:
  explicit ListBuilder (GDestroyNotify free_element) : free_ (free_element) {}
  ~ListBuilder () { clear (); }
  ListBuilder (const ListBuilder &) = delete;
  ListBuilder &operator= (const ListBuilder &) = delete;

  void append (gpointer element)
  {
    GList *node = g_list_alloc ();
    node->data = element;
    node->prev = tail_;
    if (tail_ != nullptr)
      tail_->next = node;
    else
      head_ = node;
    tail_ = node;
  }
  bool empty () const { return head_ == nullptr; }
  GList *head () const { return head_; }
  gpointer last () const { return tail_ != nullptr ? tail_->data : nullptr; }
  GList *take ()
  {
    tail_ = nullptr;
    return std::exchange (head_, nullptr);
  }
  void clear () { g_list_free_full (take (), free_); }

 private:
  GDestroyNotify free_;
  GList *head_ = nullptr;
  GList *tail_ = nullptr;
};

// What the readers of the newer tags of one text share: the entry point
// their lines are logged under, the base of its URIs, its variables and
// the budget its model counts against.
struct TagContext {
  const gchar *func;
  const UriBase &base;
  Variables *variables;
  ModelBudget &budget;
};

// Whether an attribute name is one of those the protocol makes a client
// ignore a whole tag for when it does not know them ("REQ-...").
inline bool is_unknown_required (std::string_view name)
{
  return name.starts_with ("REQ-");
}

// The low-latency tags of one text (EXT-X-PART, EXT-X-PART-INF,
// EXT-X-SERVER-CONTROL, EXT-X-PRELOAD-HINT, EXT-X-RENDITION-REPORT,
// EXT-X-SKIP), gathered while it is read and moved into the playlist once
// the text is accepted (low-latency.cpp).
class LowLatencyTags {
 public:
  explicit LowLatencyTags (const TagContext &context);
  ~LowLatencyTags ();
  LowLatencyTags (const LowLatencyTags &) = delete;
  LowLatencyTags &operator= (const LowLatencyTags &) = delete;

  // Each reads the attribute list of one line.
  void part (gchar *attributes);
  void part_inf (gchar *attributes);
  void server_control (gchar *attributes);
  void preload_hint (gchar *attributes);
  void rendition_report (gchar *attributes);
  // after_segments: a URI line came before it, which a skip cannot follow.
  // Returns whether the skip is in force.
  bool skip (gchar *attributes, bool after_segments);

  // The parts read since the last segment, for the segment that completes
  // them (most segments of most playlists have none).
  GList *take_parts () { return parts_.empty () ? nullptr : take_completed_parts (); }
  guint64 skipped_segments () const { return skipped_segments_; }
  // The IDs of RECENTLY-REMOVED-DATERANGES (gchar *), until commit ().
  GList *removed_dateranges () const { return removed_dateranges_.head (); }
  // The end of the text: the checks that need all of it (target_duration:
  // the playlist's, endlist: the text had EXT-X-ENDLIST).
  void finish (TavClockTime target_duration, bool endlist);
  // Writes every field of the low-latency tags (the parts after the last
  // segment included) into the playlist, whose own are released before.
  void commit (TavM3U8 *m3u8);

 private:
  GList *take_completed_parts ();
  void check_minimum_durations (GList *parts) const;

  const TagContext &context_;
  ListBuilder parts_;                    // since the last segment's URI line
  bool had_parts_ = false;
  // Where a part's BYTERANGE without an offset starts: after the previous
  // part of the same resource.
  TextMap<gint64> part_ends_;
  bool have_part_inf_ = false;
  TavClockTime part_target_ = TAV_CLOCK_TIME_NONE;
  bool have_server_control_ = false;
  gboolean can_block_reload_ = FALSE;
  TavClockTime can_skip_until_ = TAV_CLOCK_TIME_NONE;
  gboolean can_skip_dateranges_ = FALSE;
  TavClockTime hold_back_ = TAV_CLOCK_TIME_NONE;
  TavClockTime part_hold_back_ = TAV_CLOCK_TIME_NONE;
  ListBuilder hints_;
  ListBuilder reports_;
  bool have_skip_ = false;
  guint64 skipped_segments_ = 0;
  ListBuilder removed_dateranges_;       // gchar *
};

// The date ranges of one text (EXT-X-DATERANGE): one record per ID in text
// order, later tags of an ID adding what the first lacked (date-ranges.cpp).
class DateRanges {
 public:
  explicit DateRanges (const TagContext &context);
  ~DateRanges ();
  DateRanges (const DateRanges &) = delete;
  DateRanges &operator= (const DateRanges &) = delete;

  // The attribute list of one line.
  void read (gchar *attributes);
  // A delta update: the ranges of the previous list (stored) stay, except
  // those whose IDs removed lists (gchar *) and those the text gives anew,
  // which take the attributes they lack from the stored ones.  Both lists
  // must outlive the reader until take ().
  void keep_stored (GList *stored, GList *removed);
  // The list for the playlist; empty, with a warning, when the text (with
  // the segments a delta update took) has no program date-time to place the
  // ranges with.
  GList *take (bool have_program_date_time);

  struct Line;
  struct Known;

 private:
  void create (Line &line);
  void merge (Known &known, Line &line);
  // A copy of a stored range for a tag of its ID to complete; null when
  // the budget refuses it.
  Known *complete_stored (const TavM3U8DateRange *stored);
  GList *kept_with_stored ();

  GList *stored_ = nullptr;
  ViewSet stored_by_id_;                  // IDs of stored_, not removed, to their ranges
  ViewSet removed_;

  const TagContext &context_;
  ListBuilder list_;
  TextMap<std::size_t> by_id_;            // index into known_
  std::vector<std::unique_ptr<Known>> known_;
};

// The newer playlist tags of a media playlist text (EXT-X-PLAYLIST-TYPE,
// EXT-X-I-FRAMES-ONLY, EXT-X-INDEPENDENT-SEGMENTS, EXT-X-START) and the tag
// lines it does not know, kept as written until the text is accepted
// (playlist-tags.cpp).
class MediaPlaylistTags {
 public:
  explicit MediaPlaylistTags (const TagContext &context);

  void playlist_type (const gchar *value);
  void iframes_only ();
  void independent_segments ();
  void start (gchar *attributes);
  // A line of a tag this parser does not know: the playlist's before the
  // first segment's tags (in_segments false), else the next segment's.
  void keep_unknown (std::string_view line, bool in_segments);
  // The lines for the segment whose URI line is read.
  GList *take_segment_tags () { return segment_lines_.take (); }
  // Writes the fields into the playlist, whose own are released before; the
  // lines after the last segment are the playlist's.
  void commit (TavM3U8 *m3u8);

 private:
  void warn_repeated (const gchar *tag) const;

  const TagContext &context_;
  TavM3U8PlaylistType playlist_type_ = TAV_M3U8_PLAYLIST_TYPE_NONE;
  bool have_playlist_type_ = false;
  gboolean independent_segments_ = FALSE;
  gboolean iframes_only_ = FALSE;
  gboolean has_start_ = FALSE;
  TavClockTimeDiff start_time_offset_ = 0;
  gboolean start_precise_ = FALSE;
  ListBuilder playlist_lines_;
  ListBuilder segment_lines_;
};

// The keys of a media playlist text: EXT-X-KEY lines into shared records,
// and the set in force that each segment takes a snapshot of (keys.cpp).
class MediaKeys {
 public:
  MediaKeys () = default;
  // A key line read while the specified handler read its attributes; logs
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

// ---- Media playlists --------------------------------------------------------

// The stream time of a segment list, counted one segment at a time in list
// order from where the playlist's timeline stood: the sum of the durations,
// and the end of the stream time of every segment not seen before.
struct TimelineCount {
  TavClockTime total = 0;
  TavClockTime last_file_end;
  gint64 highest_sequence;
  TavClockTime target_duration;  // what each missed segment counts for
  const TavM3U8MediaFile *previous = nullptr;
  GList *last = nullptr;
  bool increasing = true;

  explicit TimelineCount (const TavM3U8 *m3u8)
      : last_file_end (m3u8->last_file_end), highest_sequence (m3u8->highest_sequence),
        target_duration (m3u8->target_duration) {}
  // Counts the segment of node; false, counting nothing more, once the
  // numbers stop increasing.
  bool add (GList *node);
};

// The segments a delta update took from the previous list: a run of its
// nodes, moved with their references to the head of the new list, so that
// a window of thousands costs no allocation and no reference count.  The
// previous list without them, read through next (), is the list it was.
struct TakenRun {
  GList *before = nullptr;       // the previous node before the run, or null
  GList *first = nullptr;        // null: nothing was taken
  GList *last = nullptr;
  GList *after = nullptr;        // the previous node after the run, or null

  bool empty () const { return first == nullptr; }
  // The head of the previous list as it was, given what is left of it.
  GList *head (GList *rest) const { return first != nullptr && before == nullptr ? first : rest; }
  GList *next (const GList *node) const
  {
    if (first != nullptr && node == before)
      return first;
    if (first != nullptr && node == last)
      return after;
    return node->next;
  }
  GList *tail (GList *rest) const
  {
    return first != nullptr && after == nullptr ? last : g_list_last (rest);
  }
};

// Second half of an update, under the lock: relates the new list to the
// previous one (which it releases), computes the timeline and the start.
// counted: the parser's count of the new list as it was built, or null;
// taken: what a delta update took from the previous list (previous_files
// is then the rest of it), or null.
gboolean finish_update (TavM3U8 *self, GList *previous_files, gboolean have_media_sequence,
    const TimelineCount *counted = nullptr, const TakenRun *taken = nullptr);
// True when it numbered the list, counting its timeline into count (when
// given) on the way.
bool generate_media_seqnums (TavM3U8 *self, GList *previous_files, TimelineCount *count = nullptr);
gboolean check_media_seqnums (TavM3U8 *self, GList *previous_files, const TakenRun *taken = nullptr);

// Fallback of advance when the current segment is no longer listed.
void m3u8_alternate_advance (TavM3U8 *m3u8, gboolean forward);

// ---- Master playlists -------------------------------------------------------

gint hls_media_name_compare_func (gconstpointer media, gconstpointer name);
gint compare_media (gconstpointer a, gconstpointer b);

struct VariantUnref {
  void operator() (TavHLSVariantStream *v) const { tav_hls_variant_stream_unref (v); }
};
using VariantPtr = std::unique_ptr<TavHLSVariantStream, VariantUnref>;

struct MediaUnref {
  void operator() (TavHLSMedia *media) const { tav_hls_media_unref (media); }
};
using MediaPtr = std::unique_ptr<TavHLSMedia, MediaUnref>;

// What a string field costs on the heap (nothing for NULL).
inline guint64 string_cost (const gchar *text)
{
  return text != nullptr ? heap_cost (strlen (text) + 1) : 0;
}

// A quoted-string value of the newer attributes into field (replacing what
// it held): it must not be empty and, when valid is given, must pass it;
// otherwise warn_unreadable, and field stays as it was.
bool store_text (gchar **field, const Attribute &attribute, const gchar *func, const gchar *tag,
    bool (*valid) (std::string_view) = nullptr);
// The characters of STABLE-VARIANT-ID and STABLE-RENDITION-ID.
bool is_stable_id (std::string_view text);

// Variants (variant.cpp).  The attributes of an EXT-X-STREAM-INF or
// EXT-X-I-FRAME-STREAM-INF line, read into a new variant; null when the
// line yields none (an I-frame URI that does not resolve) or when a
// variable reference could not be expanded (variables->failed ()).
VariantPtr read_variant (gchar *attributes, gboolean is_iframe, const UriBase &base,
    Variables *variables);
// What a variant holds on the heap, with its list node; its media playlist
// only when it has one of its own (an alternate shares the one it repeats).
guint64 variant_cost (const TavHLSVariantStream *stream, bool own_playlist);

// Renditions (rendition.cpp).  One EXT-X-MEDIA line: the rendition the
// baseline rules accept, or a closed-caption rendition kept aside (with its
// INSTREAM-ID, without a URI), or neither.
struct MediaLine {
  MediaPtr media;
  MediaPtr closed_captions;
  bool refused = false;         // a variable reference could not be expanded
};
MediaLine parse_media_line (gchar *desc, const gchar *base_uri, Variables *variables);
// An accepted rendition: its record, its group's list node, its strings and
// its media playlist.
guint64 media_cost (const TavHLSMedia *media);

// The renditions accepted from one master playlist text, filed by type and
// GROUP-ID; lives for one parse.  Each list element holds the rendition's
// reference, dropped when the groups are destroyed.
class MediaGroups {
 public:
  MediaGroups () = default;
  ~MediaGroups () { clear (); }
  MediaGroups (const MediaGroups &) = delete;
  MediaGroups &operator= (const MediaGroups &) = delete;

  // Takes the reference of an accepted rendition: files it at the tail of
  // its group, or drops it when its group already has that name.
  void add (TavHLSMedia *media);
  // One group: its renditions in text order.
  struct Group {
    GList *head = nullptr;
    GList *tail = nullptr;
    guint64 size = 0;
    // The names in the list (views of the renditions' own strings), so that
    // the uniqueness test stays constant-time in groups of any size.
    ViewSet names;
  };
  // The groups a variant names, looked up once: a type whose table exists
  // is looked up, and its group is null when the table lacks it.
  struct Named {
    bool looked_up[TAV_HLS_N_MEDIA_TYPES] = {};
    const Group *groups[TAV_HLS_N_MEDIA_TYPES] = {};
    guint64 references = 0;      // what attach_to will give the variant
  };
  Named lookup (const TavHLSVariantStream *variant) const;
  // Gives the variant a reference on every rendition of each group it names;
  // quiet: without a log line (for the alternates, which the baseline
  // parser never attaches anything to).
  void attach_to (TavHLSVariantStream *variant, const Named &named, bool quiet = false) const;
  // Every rendition of every group, and how many there are.
  void for_each (const std::function<void (TavHLSMedia *)> &visit) const;
  guint64 count () const;
  // Drops every reference the groups hold and destroys the tables.
  void clear ();

 private:
  // Keys compared byte by byte; a type's table exists once it has a rendition.
  using Table = TextMap<Group>;
  std::optional<Table> tables_[TAV_HLS_N_MEDIA_TYPES];
};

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
      HLS_WARNING_AS ((status).func (), __VA_ARGS__);                         \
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
  explicit UriWriter (const gchar *relative_to) : base_ (relative_to) {}
  // What to write for uri: its path-relative form when it lies under the
  // base's directory, else its absolute-path form when it has the base's
  // scheme and authority, each only when it joins back to uri; else uri.
  // A view into uri.
  std::string_view reference (std::string_view uri) const;
  // The same for a URI line, which must not be empty nor start with "#".
  std::string_view line (std::string_view uri) const;

 private:
  UriBase base_;
};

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
// written (logged by the first pass).
gchar *write_in_two_passes (const gchar *func, WriteStatus &status, const VersionNeeds &needs,
    gint model_version, const std::function<void (TextOut &, std::string_view)> &text);

// Writes the EXT-X-DEFINE lines of a text's variables (TavHLSAttribute),
// with which its values are already expanded.
void write_variables (TextOut &out, WriteStatus &status, VersionNeeds &needs, GList *variables);

// The master playlist's own tags of the newer protocol (master-tags.cpp):
// session data and keys, content steering, EXT-X-START,
// EXT-X-INDEPENDENT-SEGMENTS and the unknown tags.  Each handler puts what it
// reads into the master, counted in the budget; finish () puts the lists in
// text order.  A variable reference that cannot be expanded shows in
// variables.failed ().
class MasterTags {
 public:
  MasterTags (TavHLSMasterPlaylist *master, const UriBase &base, Variables &variables,
      ModelBudget &budget)
      : master_ (master), base_ (base), variables_ (variables), budget_ (budget) {}
  MasterTags (const MasterTags &) = delete;
  MasterTags &operator= (const MasterTags &) = delete;

  void session_data (gchar *attributes);
  void session_key (gchar *attributes);
  void content_steering (gchar *attributes);
  void start (gchar *attributes);
  void independent_segments ();
  // A whole line starting "#EXT" that no table knows.
  void unknown_tag (std::string_view line);
  // Once the text is read: the lists in text order, and the steering
  // pathway looked for among the variants (and their alternates).
  void finish (GList *variants, GList *iframe_variants);

 private:
  // Whether a tag that may appear once already did (logged and skipped).
  bool repeated (bool &seen, const gchar *tag);

  TavHLSMasterPlaylist *master_;
  const UriBase &base_;
  Variables &variables_;
  ModelBudget &budget_;
  // DATA-ID and LANGUAGE (with a byte no value holds between them) of the
  // session data kept.
  std::unordered_set<std::string, TextHash, std::equal_to<>> data_keys_;
  KeyCache session_keys_;
  bool seen_start_ = false;
  bool seen_steering_ = false;
  bool seen_independent_ = false;
};

// ---- Low-latency live (live.cpp, parts.cpp) -------------------------------------

// The media sequence number of the segment being made, which the trailing
// parts (partial_parts) belong to: the one after the last listed segment,
// or the parser's count when none is listed yet.
gint64 trailing_sequence (const TavM3U8 *m3u8);
// Stream time at the end of the listed segments (first_file_start on).
TavClockTime segments_end (const TavM3U8 *m3u8);
// The sum of the durations of a list of TavM3U8Part.
TavClockTime parts_duration (GList *parts);
// Whether a playlist has parts (EXT-X-PART-INF, or parts listed).
bool has_parts (const TavM3U8 *m3u8);

}  // namespace tavhls

#endif  // TAVHLS_M3U8_PRIVATE_H
