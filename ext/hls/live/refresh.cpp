// SPDX-License-Identifier: LGPL-2.1-or-later
// Refresh and timeline: the second half of tav_m3u8_update.
//
// Relates a refreshed segment list to the one before it (numbering by URI
// when the text gives no media sequence, a continuity check when it does),
// keeps the stream time of the listed window across refreshes, and chooses
// where a reader starts on the first successful update.  Runs under the
// playlist's lock, taken by tav_m3u8_update.
#include "model/errors.h"
#include "live/refresh.h"
#include "model/model.h"
#include "model/text-tables.h"
#include "model/timeline.h"

#include <cstring>
#include <string_view>
#include <vector>

using namespace tavhls;

namespace {

constexpr const gchar *kUpdate = "tav_m3u8_update";

// A live reader starts at most this many segments before the last one.
constexpr int kLiveStartDistance = 3;

inline TavM3U8MediaFile *file_of (const GList *node)
{
  return static_cast<TavM3U8MediaFile *> (node->data);
}

// Sequence numbers are counted on without overflow: at the largest number
// they stand still, and the timeline then refuses the list as non-increasing.
inline gint64 sequence_after (gint64 sequence, guint64 steps)
{
  gint64 next;
  if (steps > static_cast<guint64> (G_MAXINT64) ||
      __builtin_add_overflow (sequence, static_cast<gint64> (steps), &next))
    return G_MAXINT64;
  return next;
}

// The first pair a nested search of both lists would find: the earliest new
// segment whose URI some previous segment has, and the earliest previous
// segment of that URI.  Segments are built with a URI; one without any
// matches nothing.  Without a pair, *last_previous is the previous list's
// last segment.
std::pair<GList *, GList *> find_uri_overlap (GList *files, GList *previous_files,
    GList **last_previous)
{
  UriIndex previous (previous_files);
  GList *first = files;
  while (first != nullptr && file_of (first)->uri == nullptr)
    first = first->next;
  if (first != nullptr) {
    if (GList *partner = previous.fill_until (file_of (first)->uri))
      return { first, partner };
    for (GList *n = first->next; n != nullptr; n = n->next) {
      if (file_of (n)->uri == nullptr)
        continue;
      if (GList *partner = previous.find (file_of (n)->uri))
        return { n, partner };
    }
  } else {
    previous.fill_until (nullptr);
  }
  *last_previous = previous.last ();
  return { nullptr, nullptr };
}

// The first new segment whose number reaches some previous number, paired
// with the earliest previous segment it reaches: again the first pair of a
// nested search, found in linear time.  A window that slid on begins at or
// after the previous first number, which settles it at once; otherwise the
// lowest previous number tells which new segments can reach none.
std::pair<GList *, GList *> find_sequence_start (GList *files, GList *previous_files,
    const TakenRun &taken)
{
  if (previous_files == nullptr || files == nullptr)
    return { nullptr, nullptr };
  if (file_of (files)->sequence >= file_of (previous_files)->sequence)
    return { files, previous_files };

  gint64 lowest = file_of (previous_files)->sequence;
  for (GList *p = taken.next (previous_files); p != nullptr; p = taken.next (p))
    lowest = MIN (lowest, file_of (p)->sequence);

  for (GList *n = files; n != nullptr; n = n->next) {
    const gint64 sequence = file_of (n)->sequence;
    if (sequence < lowest)
      continue;
    for (GList *p = previous_files; p != nullptr; p = taken.next (p))
      if (sequence >= file_of (p)->sequence)
        return { n, p };
  }
  return { nullptr, nullptr };
}

// Writes a count into the playlist: what was counted up to a number that
// did not increase stays written, and the update then fails.
bool apply_timeline (TavM3U8 *self, const TimelineCount &count, TavClockTime *total, GList **last)
{
  self->last_file_end = count.last_file_end;
  self->highest_sequence = count.highest_sequence;
  if (!count.increasing) {
    HLS_REFUSE_AS (kUpdate, TAV_LEVEL_ERROR, TAV_HLS_ERROR_INVALID, "Non-increasing media sequence");
    return false;
  }
  *total = count.total;
  *last = count.last;
  return true;
}

// The parser counts the list as it builds it.  That count holds when no
// number changed since (no renumbering by URI) and the target duration it
// counted gaps with is the final one; otherwise the list is walked again.
bool compute_timeline (TavM3U8 *self, const TimelineCount *counted, TavClockTime *total,
    GList **last)
{
  if (counted != nullptr && counted->target_duration == self->target_duration)
    return apply_timeline (self, *counted, total, last);
  TimelineCount count (self);
  for (GList *node = self->files; node != nullptr; node = node->next)
    if (!count.add (node))
      break;
  return apply_timeline (self, count, total, last);
}

// First successful update only: an on-demand reader starts at the top, a live
// one up to three segments back from the live edge.
void choose_start (TavM3U8 *self, GList *last)
{
  GList *start;
  TavClockTime position;
  if (self->endlist) {
    start = self->files;
    position = 0;
  } else {
    start = last;
    const TavClockTime duration = file_of (start)->duration;
    position = self->last_file_end >= duration ? self->last_file_end - duration : 0;
    for (int step = 0; step < kLiveStartDistance; ++step) {
      if (start->prev == nullptr || file_of (start->prev)->duration > position)
        break;
      start = start->prev;
      position -= file_of (start)->duration;
    }
  }
  self->current_file = start;
  self->sequence_position = position;
  self->sequence = file_of (start)->sequence;
  HLS_DEBUG_AS (kUpdate, "first sequence: %" G_GINT64_FORMAT, self->sequence);
}

}  // namespace

namespace tavhls {

GList *
UriIndex::fill_until (const gchar *uri)
{
  const guint64 wanted = uri != nullptr ? hash_text (uri) : 0;
  for (; next_ != nullptr; next_ = next_->next) {
    last_ = next_;
    const gchar *listed = file_of (next_)->uri;
    if (listed == nullptr)
      continue;
    const guint64 hash = hash_text (listed);
    if (uri != nullptr && hash == wanted && strcmp (listed, uri) == 0)
      return next_;
    insert ({ hash, next_ });
  }
  return nullptr;
}

GList *
UriIndex::find (const gchar *uri) const
{
  const guint64 hash = hash_text (uri);
  const std::size_t mask = slots_.size () - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot &slot = slots_[i];
    ++probes_;
    if (slot.node == nullptr)
      return nullptr;
    if (slot.hash == hash && strcmp (file_of (slot.node)->uri, uri) == 0)
      return slot.node;
  }
}

void
UriIndex::insert (const Slot &entry)
{
  // At most 5/8 full, so that probe runs stay short.
  if (8 * (count_ + 1) > 5 * slots_.size ())
    grow_slots (slots_, 2 * slots_.size ());
  const std::size_t mask = slots_.size () - 1;
  for (std::size_t i = entry.hash & mask;; i = (i + 1) & mask) {
    Slot &slot = slots_[i];
    ++probes_;
    if (slot.node == nullptr) {
      slot = entry;
      count_++;
      return;
    }
    if (slot.hash == entry.hash && strcmp (file_of (slot.node)->uri, file_of (entry.node)->uri) == 0)
      return;  // the earliest segment of the URI stays
  }
}

bool
generate_media_seqnums (TavM3U8 *self, GList *previous_files, TimelineCount *count)
{
  if (self->files == nullptr || previous_files == nullptr)
    return false;
  // The numbering pass also counts the timeline, segment by segment as
  // each gets its final number.
  auto counted = [count] (GList *node) {
    if (count != nullptr)
      count->add (node);
  };

  GList *last_previous = nullptr;
  auto [match, partner] = find_uri_overlap (self->files, previous_files, &last_previous);
  if (match == nullptr) {
    if (last_previous == nullptr)  // never: the previous list is not empty
      return false;
    // All URIs are new: carry on after the last previous number.
    const gint64 last = file_of (last_previous)->sequence;
    guint64 step = 1;
    for (GList *n = self->files; n != nullptr; n = n->next, ++step) {
      file_of (n)->sequence = sequence_after (last, step);
      counted (n);
    }
    return true;
  }

  // Segments before the match keep the parser's numbers.
  for (GList *n = self->files; n != match; n = n->next)
    counted (n);
  const gint64 first = file_of (partner)->sequence;
  guint64 step = 0;
  GList *p = partner;
  for (GList *n = match; n != nullptr; n = n->next, ++step) {
    TavM3U8MediaFile *file = file_of (n);
    file->sequence = sequence_after (first, step);
    counted (n);
    if (p != nullptr) {
      const TavM3U8MediaFile *old = file_of (p);
      if (g_strcmp0 (file->uri, old->uri) != 0)
        HLS_WARNING_AS ("generate_media_seqnums",
            "Inconsistent URIs after playlist update: '%s' != '%s'", HLS_STR (file->uri),
            HLS_STR (old->uri));
      p = p->next;
    }
  }
  return true;
}

gboolean
check_media_seqnums (TavM3U8 *self, GList *previous_files, const TakenRun *taken)
{
  constexpr const gchar *kCheck = "check_media_seqnums";
  // The previous list as it was, with what a delta update took from it.
  const TakenRun nothing_taken;
  const TakenRun &run = taken != nullptr ? *taken : nothing_taken;
  GList *const rest = previous_files;
  previous_files = run.head (rest);
  if (self->files == nullptr || previous_files == nullptr)
    return TRUE;

  auto [n, p] = find_sequence_start (self->files, previous_files, run);
  if (n == nullptr) {
    HLS_REFUSE_AS (kCheck, TAV_LEVEL_ERROR, TAV_HLS_ERROR_CONTINUITY,
        "Media sequence doesn't continue: last new %" G_GINT64_FORMAT " < last old %"
        G_GINT64_FORMAT, file_of (g_list_last (self->files))->sequence,
        file_of (run.tail (rest))->sequence);
    return FALSE;
  }

  for (; n != nullptr && p != nullptr; n = n->next, p = run.next (p)) {
    const TavM3U8MediaFile *file = file_of (n);
    const TavM3U8MediaFile *old = file_of (p);
    // A segment a delta update took from the previous list is itself.
    if (file == old)
      continue;
    if (file->sequence == old->sequence && g_strcmp0 (file->uri, old->uri) != 0) {
      HLS_REFUSE_AS (kCheck, TAV_LEVEL_ERROR, TAV_HLS_ERROR_CONTINUITY, "Media URIs inconsistent (sequence %" G_GINT64_FORMAT
          "): had '%s', got '%s'", file->sequence, HLS_STR (old->uri), HLS_STR (file->uri));
      return FALSE;
    }
    if (file->sequence < old->sequence) {
      HLS_REFUSE_AS (kCheck, TAV_LEVEL_ERROR, TAV_HLS_ERROR_CONTINUITY, "Media sequences inconsistent: %" G_GINT64_FORMAT " < %"
          G_GINT64_FORMAT ": URIs new '%s' old '%s'", file->sequence, old->sequence,
          HLS_STR (file->uri), HLS_STR (old->uri));
      return FALSE;
    }
  }
  return TRUE;
}

gboolean
finish_update (TavM3U8 *self, GList *previous_files, gboolean have_media_sequence,
    const TimelineCount *counted, const TakenRun *taken)
{
  TimelineCount recount (self);
  const bool took = taken != nullptr && !taken->empty ();
  if (previous_files != nullptr || took) {
    gboolean continues = TRUE;
    // A delta update is numbered by its media sequence (took implies it).
    if (!have_media_sequence && !took)
      // Renumbering by URI replaces the parser's count with its own.
      counted = generate_media_seqnums (self, previous_files, &recount) ? &recount : nullptr;
    else
      continues = check_media_seqnums (self, previous_files, taken);
    // Released whatever the check found (but for the taken run, which the
    // new list holds now); readers keep their own references.
    free_segments (previous_files);
    if (!continues)
      return FALSE;
  }

  if (self->files == nullptr) {
    // A live text whose first segment is still being made lists only its
    // parts: it has no timeline yet, and no place to start.
    if (self->partial_parts != nullptr) {
      HLS_LOG_LINE_AS (kUpdate, "processed media playlist %s, %u fragments", HLS_STR (self->name), 0u);
      return TRUE;
    }
    HLS_REFUSE_AS (kUpdate, TAV_LEVEL_ERROR, TAV_HLS_ERROR_NO_SEGMENTS,
        "Invalid media playlist, it does not contain any media files");
    return FALSE;
  }

  TavClockTime total = 0;
  GList *last = nullptr;
  if (!compute_timeline (self, counted, &total, &last))
    return FALSE;

  if (!self->endlist) {
    // A window longer than the stream time counted so far starts at 0.
    self->first_file_start =
        self->last_file_end >= total ? self->last_file_end - total : 0;
    HLS_DEBUG_AS (kUpdate, "Live playlist range %" TAV_TIME_FORMAT " -> %" TAV_TIME_FORMAT,
        TAV_TIME_ARGS (self->first_file_start), TAV_TIME_ARGS (self->last_file_end));
  }
  self->duration = total;

  if (self->sequence == -1)
    choose_start (self, last);

  HLS_LOG_LINE_AS (kUpdate, "processed media playlist %s, %u fragments", HLS_STR (self->name),
      g_list_length (self->files));
  return TRUE;
}

}  // namespace tavhls
