// Refresh and timeline: the second half of tav_m3u8_update.
//
// Relates a refreshed segment list to the one before it (numbering by URI
// when the text gives no media sequence, a continuity check when it does),
// keeps the stream time of the listed window across refreshes, and chooses
// where a reader starts on the first successful update.  Runs under the
// playlist's lock, taken by tav_m3u8_update.
#include "m3u8-private.h"

#include <string_view>
#include <unordered_map>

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

// The earliest new segment whose URI some previous segment has, paired with
// the earliest previous segment of that URI: what a nested search of both
// lists finds, in linear time.
std::pair<GList *, GList *> find_uri_overlap (GList *files, GList *previous_files)
{
  // Segments are built with a URI; one without any matches nothing.
  std::unordered_map<std::string_view, GList *> previous_by_uri;
  for (GList *p = previous_files; p != nullptr; p = p->next)
    if (file_of (p)->uri != nullptr)
      previous_by_uri.emplace (file_of (p)->uri, p);  // keeps the earliest
  for (GList *n = files; n != nullptr; n = n->next) {
    if (file_of (n)->uri == nullptr)
      continue;
    auto found = previous_by_uri.find (file_of (n)->uri);
    if (found != previous_by_uri.end ())
      return { n, found->second };
  }
  return { nullptr, nullptr };
}

// The first new segment whose number reaches some previous number, paired
// with the earliest previous segment it reaches: again the first pair of a
// nested search, found in linear time through the lowest previous number.
std::pair<GList *, GList *> find_sequence_start (GList *files, GList *previous_files)
{
  if (previous_files == nullptr)
    return { nullptr, nullptr };
  gint64 lowest = file_of (previous_files)->sequence;
  for (GList *p = previous_files->next; p != nullptr; p = p->next)
    lowest = MIN (lowest, file_of (p)->sequence);

  for (GList *n = files; n != nullptr; n = n->next) {
    const gint64 sequence = file_of (n)->sequence;
    if (sequence < lowest)
      continue;
    for (GList *p = previous_files; p != nullptr; p = p->next)
      if (sequence >= file_of (p)->sequence)
        return { n, p };
  }
  return { nullptr, nullptr };
}

// Walks the list once: the sum of the listed durations, and the end of the
// stream time of every segment not seen before.  False (with what was
// written for the earlier segments kept) when the numbers do not increase.
bool compute_timeline (TavM3U8 *self, TavClockTime *total)
{
  TavClockTime sum = 0;
  const TavM3U8MediaFile *previous = nullptr;
  for (GList *node = self->files; node != nullptr; node = node->next) {
    const TavM3U8MediaFile *file = file_of (node);
    if (previous != nullptr && file->sequence <= previous->sequence) {
      HLS_ERROR_AS (kUpdate, "Non-increasing media sequence");
      return false;
    }
    sum = clock_add (sum, file->duration);

    if (file->sequence > self->highest_sequence) {
      if (self->highest_sequence >= 0) {
        // Each segment missed between two refreshes counts as one target
        // duration.  Both numbers are at least 0 here, so the gap is exact.
        const guint64 missed = static_cast<guint64> (file->sequence) -
            static_cast<guint64> (self->highest_sequence) - 1u;
        self->last_file_end =
            clock_add (self->last_file_end, clock_mul (missed, self->target_duration));
      }
      self->last_file_end = clock_add (self->last_file_end, file->duration);
      self->highest_sequence = file->sequence;
    }
    previous = file;
  }
  *total = sum;
  return true;
}

// First successful update only: an on-demand reader starts at the top, a live
// one up to three segments back from the live edge.
void choose_start (TavM3U8 *self)
{
  GList *start;
  TavClockTime position;
  if (self->endlist) {
    start = self->files;
    position = 0;
  } else {
    start = g_list_last (self->files);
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

void
generate_media_seqnums (TavM3U8 *self, GList *previous_files)
{
  if (self->files == nullptr || previous_files == nullptr)
    return;

  auto [match, partner] = find_uri_overlap (self->files, previous_files);
  if (match == nullptr) {
    // All URIs are new: carry on after the last previous number.
    const gint64 last = file_of (g_list_last (previous_files))->sequence;
    guint64 step = 1;
    for (GList *n = self->files; n != nullptr; n = n->next, ++step)
      file_of (n)->sequence = sequence_after (last, step);
    return;
  }

  // Segments before the match keep the parser's numbers.
  const gint64 first = file_of (partner)->sequence;
  guint64 step = 0;
  GList *p = partner;
  for (GList *n = match; n != nullptr; n = n->next, ++step) {
    TavM3U8MediaFile *file = file_of (n);
    file->sequence = sequence_after (first, step);
    if (p != nullptr) {
      const TavM3U8MediaFile *old = file_of (p);
      if (g_strcmp0 (file->uri, old->uri) != 0)
        HLS_WARNING_AS ("generate_media_seqnums",
            "Inconsistent URIs after playlist update: '%s' != '%s'", HLS_STR (file->uri),
            HLS_STR (old->uri));
      p = p->next;
    }
  }
}

gboolean
check_media_seqnums (TavM3U8 *self, GList *previous_files)
{
  constexpr const gchar *kCheck = "check_media_seqnums";
  if (self->files == nullptr || previous_files == nullptr)
    return TRUE;

  auto [n, p] = find_sequence_start (self->files, previous_files);
  if (n == nullptr) {
    HLS_ERROR_AS (kCheck,
        "Media sequence doesn't continue: last new %" G_GINT64_FORMAT " < last old %"
        G_GINT64_FORMAT, file_of (g_list_last (self->files))->sequence,
        file_of (g_list_last (previous_files))->sequence);
    return FALSE;
  }

  for (; n != nullptr && p != nullptr; n = n->next, p = p->next) {
    const TavM3U8MediaFile *file = file_of (n);
    const TavM3U8MediaFile *old = file_of (p);
    if (file->sequence == old->sequence && g_strcmp0 (file->uri, old->uri) != 0) {
      HLS_ERROR_AS (kCheck, "Media URIs inconsistent (sequence %" G_GINT64_FORMAT
          "): had '%s', got '%s'", file->sequence, HLS_STR (old->uri), HLS_STR (file->uri));
      return FALSE;
    }
    if (file->sequence < old->sequence) {
      HLS_ERROR_AS (kCheck, "Media sequences inconsistent: %" G_GINT64_FORMAT " < %"
          G_GINT64_FORMAT ": URIs new '%s' old '%s'", file->sequence, old->sequence,
          HLS_STR (file->uri), HLS_STR (old->uri));
      return FALSE;
    }
  }
  return TRUE;
}

gboolean
finish_update (TavM3U8 *self, GList *previous_files, gboolean have_media_sequence)
{
  if (previous_files != nullptr) {
    gboolean continues = TRUE;
    if (!have_media_sequence)
      generate_media_seqnums (self, previous_files);
    else
      continues = check_media_seqnums (self, previous_files);
    // Released whatever the check found; readers keep their own references.
    g_list_free_full (previous_files, media_file_unref_notify);
    if (!continues)
      return FALSE;
  }

  if (self->files == nullptr) {
    HLS_ERROR_AS (kUpdate, "Invalid media playlist, it does not contain any media files");
    return FALSE;
  }

  TavClockTime total = 0;
  if (!compute_timeline (self, &total))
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
    choose_start (self);

  HLS_LOG_LINE_AS (kUpdate, "processed media playlist %s, %u fragments", HLS_STR (self->name),
      g_list_length (self->files));
  return TRUE;
}

}  // namespace tavhls
