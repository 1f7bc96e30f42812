// SPDX-License-Identifier: LGPL-2.1-or-later
// The model's internals, shared by every stage of the library: the log
// macros, ownership of strings and records, the playlist lock, saturating
// clock arithmetic and list helpers.  Not installed.
#ifndef TAVHLS_PRIVATE_MODEL_MODEL_H
#define TAVHLS_PRIVATE_MODEL_MODEL_H

#include "m3u8.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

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

// A reference on a record that no other thread can see yet, one a parse
// is still building: a plain increment, without the cost of an atomic one.
template <typename Record>
Record *ref_unpublished (Record *record)
{
  ++record->ref_count;
  return record;
}

// Releases a segment list in one walk, each node freed after its segment:
// a long list is read from memory once rather than twice.
inline void free_segments (GList *list)
{
  while (list != nullptr) {
    GList *next = list->next;
    tav_m3u8_media_file_unref (static_cast<TavM3U8MediaFile *> (list->data));
    g_list_free_1 (list);
    list = next;
  }
}

// The master keeps the playlist's last_data as its own last_data, the one
// text held by both (see records.cpp).
void share_last_data (TavHLSMasterPlaylist *master, TavM3U8 *m3u8);

// What a delta update carries across its skipped segments when no segment
// of the list shows it (the tags stood before the first listed segment, in
// a text before).  Set only when a text is accepted.
struct DeltaCarry {
  // EXT-X-BITRATE in force at the first listed segment, also when its byte
  // range keeps it from applying; kbit/s, 0 when none.
  guint64 leading_bitrate = 0;
  // An EXT-X-PROGRAM-DATE-TIME stood before the first listed segment in a
  // list that delta updates followed, so that date ranges are placed
  // without one in the list; FALSE after a whole text.
  gboolean leading_program_date_time = FALSE;
};
// The playlist's own, kept behind the public record.
DeltaCarry &delta_carry (TavM3U8 *m3u8);
const DeltaCarry &delta_carry (const TavM3U8 *m3u8);
// Frees a text the playlist held as last_data, or drops its hold on it when
// it is shared.
void release_last_data (TavM3U8 *m3u8, gchar *text);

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

struct MasterUnref {
  void operator() (TavHLSMasterPlaylist *m) const { tav_hls_master_playlist_unref (m); }
};
using MasterPtr = std::unique_ptr<TavHLSMasterPlaylist, MasterUnref>;


}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_MODEL_MODEL_H
