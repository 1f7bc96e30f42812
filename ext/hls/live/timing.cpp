// SPDX-License-Identifier: LGPL-2.1-or-later
// Timing queries: duration, target duration, liveness and seek range of a
// media playlist, read from the timeline that each refresh leaves behind.
#include "model/model.h"

using namespace tavhls;

namespace {

// Seeking into the last segments of a live playlist would land on the live
// edge, where the next refresh may not yet have caught up.
constexpr guint kLiveEdgeSegments = 3;

// Sums saturate: hostile EXTINF values must not wrap a total back to small.
TavClockTime sum_durations (GList *files, guint count)
{
  TavClockTime sum = 0;
  for (GList *l = files; l != nullptr && count > 0; l = l->next, count--)
    sum = clock_add (sum, static_cast<TavM3U8MediaFile *> (l->data)->duration);
  return sum;
}

// Seek positions are signed; times beyond their range are clamped, not
// turned negative.
gint64 to_signed_time (TavClockTime t)
{
  return t > static_cast<TavClockTime> (G_MAXINT64) ? G_MAXINT64 : static_cast<gint64> (t);
}

}  // namespace

TavClockTime
tav_m3u8_get_duration (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_duration", m3u8 != NULL, TAV_CLOCK_TIME_NONE);
  PlaylistLock lock (m3u8);

  if (!m3u8->endlist)
    return TAV_CLOCK_TIME_NONE;
  // A refresh refused after its segments were read leaves the total unset.
  if (!TAV_CLOCK_TIME_IS_VALID (m3u8->duration) && m3u8->files != nullptr)
    m3u8->duration = sum_durations (m3u8->files, G_MAXUINT);
  return m3u8->duration;
}

TavClockTime
tav_m3u8_get_target_duration (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_target_duration", m3u8 != NULL, TAV_CLOCK_TIME_NONE);
  PlaylistLock lock (m3u8);
  return m3u8->target_duration;
}

gboolean
tav_m3u8_is_live (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_is_live", m3u8 != NULL, FALSE);
  PlaylistLock lock (m3u8);
  return !m3u8->endlist;
}

gboolean
tav_m3u8_get_seek_range (TavM3U8 *m3u8, gint64 *start, gint64 *stop)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_seek_range", m3u8 != NULL, FALSE);
  // Both results are written together; a missing one would be a crash.
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_seek_range", start != NULL, FALSE);
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_seek_range", stop != NULL, FALSE);
  PlaylistLock lock (m3u8);

  if (m3u8->files == nullptr)
    return FALSE;
  const guint held_back = m3u8->endlist ? 0 : kLiveEdgeSegments;
  const guint n = g_list_length (m3u8->files);
  if (n <= held_back)
    return FALSE;

  const TavClockTime seekable = sum_durations (m3u8->files, n - held_back);
  if (seekable == 0)
    return FALSE;

  *start = to_signed_time (m3u8->first_file_start);
  *stop = to_signed_time (clock_add (m3u8->first_file_start, seekable));
  return TRUE;
}
