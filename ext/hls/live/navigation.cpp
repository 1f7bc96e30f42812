// SPDX-License-Identifier: LGPL-2.1-or-later
// Fragment navigation: the reader's place in a media playlist.
//
// The place is kept twice, as a node of `files` and as a media sequence
// number, because every refresh that reads a new text replaces the list: the
// node is then gone and the reader finds its place again by number.  All
// three public operations hold the playlist lock for their whole run and call
// only the unlocked helpers below.
#include "live/live.h"
#include "model/model.h"

#include <optional>

using namespace tavhls;

namespace {

// A live playlist that lost the reader is resumed this many segments before
// the end of its list, the same distance a first load starts from.
constexpr guint kLiveResyncDistance = 3;

TavM3U8MediaFile *file_of (GList *node)
{
  return static_cast<TavM3U8MediaFile *> (node->data);
}

GList *neighbour_of (GList *node, gboolean forward)
{
  return forward ? node->next : node->prev;
}

// The number one step from seq.  There is none past either end of the
// 64-bit range: a hostile EXT-X-MEDIA-SEQUENCE must not make it wrap round.
std::optional<gint64> step_number (gint64 seq, gboolean forward)
{
  gint64 r;
  if (forward ? __builtin_add_overflow (seq, 1, &r) : __builtin_sub_overflow (seq, 1, &r))
    return std::nullopt;
  return r;
}

// The number a reader is left looking for after stepping off either end of
// the list.  Where there is no next number, G_MININT64: being negative it
// hands out nothing (instead of replaying the last segment for ever, as a
// saturated G_MAXINT64 would, or jumping to the far end, as a wrapped value
// would after a backward step).
gint64 number_past (gint64 seq, gboolean forward)
{
  return step_number (seq, forward).value_or (G_MININT64);
}

// The nearest listed segment at or beyond seq in the direction of travel.
GList *find_by_sequence (GList *files, gint64 seq, gboolean forward)
{
  if (forward) {
    for (GList *l = files; l != nullptr; l = l->next)
      if (file_of (l)->sequence >= seq)
        return l;
  } else {
    for (GList *l = g_list_last (files); l != nullptr; l = l->prev)
      if (file_of (l)->sequence <= seq)
        return l;
  }
  return nullptr;
}

GList *find_exact_sequence (GList *files, gint64 seq)
{
  for (GList *l = files; l != nullptr; l = l->next)
    if (file_of (l)->sequence == seq)
      return l;
  return nullptr;
}

void move_position (TavM3U8 *m3u8, gboolean forward)
{
  HLS_DEBUG_AS ("tav_m3u8_advance_fragment", "Sequence position was %" TAV_TIME_FORMAT,
      TAV_TIME_ARGS (m3u8->sequence_position));
  if (!TAV_CLOCK_TIME_IS_VALID (m3u8->current_file_duration))
    return;

  if (forward)
    m3u8->sequence_position = clock_add (m3u8->sequence_position, m3u8->current_file_duration);
  else if (m3u8->current_file_duration < m3u8->sequence_position)
    m3u8->sequence_position -= m3u8->current_file_duration;
  else
    m3u8->sequence_position = 0;
  m3u8->current_file_duration = TAV_CLOCK_TIME_NONE;
  HLS_DEBUG_AS ("tav_m3u8_advance_fragment", "Sequence position now %" TAV_TIME_FORMAT,
      TAV_TIME_ARGS (m3u8->sequence_position));
}

// A live reader whose place is gone resumes near the live edge; the number is
// left alone so that the next get reports the jump as a discontinuity.
void resync_live (TavM3U8 *m3u8)
{
  if (m3u8->current_file != nullptr || m3u8->endlist || m3u8->files == nullptr)
    return;
  const guint n = g_list_length (m3u8->files);
  const guint index = n < kLiveResyncDistance ? 0 : n - kLiveResyncDistance;
  m3u8->current_file = g_list_nth (m3u8->files, index);
  m3u8->current_file_duration = file_of (m3u8->current_file)->duration;
  HLS_WARNING_AS ("tav_m3u8_advance_fragment", "Resyncing live playlist");
}

void step_from_current (TavM3U8 *m3u8, gboolean forward)
{
  const TavM3U8MediaFile *current = file_of (m3u8->current_file);
  HLS_DEBUG_AS ("tav_m3u8_advance_fragment", "Advancing from sequence %" G_GINT64_FORMAT,
      current->sequence);
  m3u8->current_file = neighbour_of (m3u8->current_file, forward);
  if (m3u8->current_file != nullptr) {
    m3u8->sequence = file_of (m3u8->current_file)->sequence;
    m3u8->current_file_duration = file_of (m3u8->current_file)->duration;
  } else {
    m3u8->sequence = number_past (current->sequence, forward);
  }
}

}  // namespace

namespace tavhls {

// The caller holds the lock.
void
m3u8_alternate_advance (TavM3U8 *m3u8, gboolean forward)
{
  const std::optional<gint64> target = step_number (m3u8->sequence, forward);
  GList *found = target ? find_exact_sequence (m3u8->files, *target) : nullptr;
  if (found != nullptr) {
    m3u8->current_file = found;
    m3u8->sequence = *target;
    m3u8->current_file_duration = file_of (found)->duration;
    return;
  }
  HLS_WARNING_AS ("m3u8_alternate_advance", "Can't find next fragment");
}

}  // namespace tavhls

TavM3U8MediaFile *
tav_m3u8_get_next_fragment (TavM3U8 *m3u8, gboolean forward, TavClockTime *timestamp,
    TavDateTime **program_date_time, gboolean *discontinuous)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_next_fragment", m3u8 != NULL, nullptr);
  PlaylistLock lock (m3u8);

  HLS_DEBUG_AS ("tav_m3u8_get_next_fragment", "Looking for fragment %" G_GINT64_FORMAT,
      m3u8->sequence);
  if (m3u8->sequence < 0)
    return nullptr;

  if (m3u8->current_file == nullptr)
    m3u8->current_file = find_by_sequence (m3u8->files, m3u8->sequence, forward);
  if (m3u8->current_file == nullptr)
    return nullptr;

  // The caller's reference keeps the segment alive after a refresh dropped
  // the list.
  TavM3U8MediaFile *file = tav_m3u8_media_file_ref (file_of (m3u8->current_file));
  HLS_DEBUG_AS ("tav_m3u8_get_next_fragment",
      "Got fragment with sequence %" G_GINT64_FORMAT " (current sequence %" G_GINT64_FORMAT ")",
      file->sequence, m3u8->sequence);

  if (timestamp != nullptr)
    *timestamp = m3u8->sequence_position;
  if (program_date_time != nullptr)
    *program_date_time =
        file->program_date_time != nullptr ? tav_date_time_ref (file->program_date_time) : nullptr;
  if (discontinuous != nullptr)
    *discontinuous = file->discontinuity || file->sequence != m3u8->sequence;

  m3u8->current_file_duration = file->duration;
  m3u8->sequence = file->sequence;
  return file;
}

gboolean
tav_m3u8_has_next_fragment (TavM3U8 *m3u8, gboolean forward)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_has_next_fragment", m3u8 != NULL, FALSE);
  PlaylistLock lock (m3u8);

  HLS_DEBUG_AS ("tav_m3u8_has_next_fragment", "Checking next fragment %" G_GINT64_FORMAT,
      number_past (m3u8->sequence, forward));
  GList *current = m3u8->current_file;
  if (current == nullptr)
    current = find_by_sequence (m3u8->files, m3u8->sequence, forward);
  return current != nullptr && neighbour_of (current, forward) != nullptr;
}

void
tav_m3u8_advance_fragment (TavM3U8 *m3u8, gboolean forward)
{
  HLS_RETURN_IF_FAIL ("tav_m3u8_advance_fragment", m3u8 != NULL);
  PlaylistLock lock (m3u8);

  move_position (m3u8, forward);

  if (m3u8->current_file == nullptr) {
    HLS_DEBUG_AS ("tav_m3u8_advance_fragment", "Looking for fragment %" G_GINT64_FORMAT,
        m3u8->sequence);
    m3u8->current_file = find_exact_sequence (m3u8->files, m3u8->sequence);
  }

  if (m3u8->current_file == nullptr) {
    HLS_DEBUG_AS ("tav_m3u8_advance_fragment",
        "Could not find current fragment, trying next fragment directly");
    m3u8_alternate_advance (m3u8, forward);
    resync_live (m3u8);
    return;
  }

  step_from_current (m3u8, forward);
}
