// SPDX-License-Identifier: LGPL-2.1-or-later
// Refreshes: relating a new segment list to the one before it, and the
// timeline across refreshes.  Not installed.
#ifndef TAVHLS_PRIVATE_LIVE_REFRESH_H
#define TAVHLS_PRIVATE_LIVE_REFRESH_H

#include "m3u8.h"
#include "model/timeline.h"

#include <cstddef>
#include <vector>

namespace tavhls {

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

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_LIVE_REFRESH_H
