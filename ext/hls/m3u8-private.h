// SPDX-License-Identifier: LGPL-2.1-or-later
// Internals of the playlist parser, shared by its source files and its tests.
// Not installed.
#ifndef TAVHLS_M3U8_PRIVATE_H
#define TAVHLS_M3U8_PRIVATE_H

#include "m3u8.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// ---- Text primitives --------------------------------------------------------

// A hash of the bytes, seeded once per process, so that a playlist cannot be
// written to make its strings collide.
guint64 hash_text (std::string_view text);

// A set of strings held elsewhere (views), in one flat open-addressed table:
// the uniqueness tests of the parsers stay constant-time without a node
// allocation per string.  Equality is byte-wise.
class ViewSet {
 public:
  bool contains (std::string_view text) const;
  // False when it was there already.
  bool insert (std::string_view text);

 private:
  struct Slot {
    guint64 hash = 0;
    const gchar *data = nullptr;   // null: empty
    std::size_t size = 0;
  };
  const Slot *find (std::string_view text, guint64 hash) const;
  void grow ();

  std::vector<Slot> slots_;        // empty, or a power of two of them
  std::size_t count_ = 0;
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

 private:
  bool valid_ = false;                // a base with "scheme://"
  std::string_view origin_;           // what an absolute path is appended to
  std::string_view directory_;        // what "/" and a relative path are appended to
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

// Second half of an update, under the lock: relates the new list to the
// previous one (which it releases), computes the timeline and the start.
// counted: the parser's count of the new list as it was built, or null.
gboolean finish_update (TavM3U8 *self, GList *previous_files, gboolean have_media_sequence,
    const TimelineCount *counted = nullptr);
// True when it numbered the list, counting its timeline into count (when
// given) on the way.
bool generate_media_seqnums (TavM3U8 *self, GList *previous_files, TimelineCount *count = nullptr);
gboolean check_media_seqnums (TavM3U8 *self, GList *previous_files);

// Fallback of advance when the current segment is no longer listed.
void m3u8_alternate_advance (TavM3U8 *m3u8, gboolean forward);

// ---- Master playlists -------------------------------------------------------

gint hls_media_name_compare_func (gconstpointer media, gconstpointer name);
gint compare_media (gconstpointer a, gconstpointer b);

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
  // Gives the variant a reference on every rendition of each group it names.
  void attach_to (TavHLSVariantStream *variant) const;
  // Drops every reference the groups hold and destroys the tables.
  void clear ();

 private:
  struct Group {
    GList *head = nullptr;
    GList *tail = nullptr;
    // The names in the list (views of the renditions' own strings), so that
    // the uniqueness test stays constant-time in groups of any size.
    ViewSet names;
  };
  // Keys compared byte by byte; a type's table exists once it has a rendition.
  using Table = std::unordered_map<std::string, Group>;
  std::optional<Table> tables_[TAV_HLS_N_MEDIA_TYPES];
};

}  // namespace tavhls

#endif  // TAVHLS_M3U8_PRIVATE_H
