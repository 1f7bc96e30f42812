// SPDX-License-Identifier: LGPL-2.1-or-later
// Snapshots of a media playlist's lists, taken under its lock, and of a
// segment's, which need none.  A reader on another thread gets arrays of
// its own with a reference on each record: a refresh that replaces the
// lists frees only the playlist's references, and the records themselves
// never change once built, so the reader goes on without the lock.
#include "live/live.h"
#include "model/list-index.h"
#include "model/model.h"
#include "model/snapshots.h"

using namespace tavhls;

namespace {

// The snapshot of one list field of the playlist, under its lock.
template <typename Record>
GPtrArray *locked_references (TavM3U8 *m3u8, GList *TavM3U8::*field, Record *(*ref) (Record *),
    GDestroyNotify unref)
{
  PlaylistLock lock (m3u8);
  return references_of (m3u8->*field, ref, unref);
}

GPtrArray *locked_copies (TavM3U8 *m3u8, GList *TavM3U8::*field)
{
  PlaylistLock lock (m3u8);
  return copies_of (m3u8->*field);
}

}  // namespace

/* ---- Media playlists ------------------------------------------------------------ */

GPtrArray *
tav_m3u8_get_segments (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_segments", m3u8 != NULL, nullptr);
  PlaylistLock lock (m3u8);
  // The index knows the length, so the array is sized once.
  const guint length = list_index (m3u8).files_length;
  return references_of (m3u8->files, tav_m3u8_media_file_ref, media_file_unref_notify, length);
}

guint
tav_m3u8_get_n_segments (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_n_segments", m3u8 != NULL, 0);
  PlaylistLock lock (m3u8);
  return list_index (m3u8).files_length;
}

gint64
tav_m3u8_get_media_sequence (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_media_sequence", m3u8 != NULL, -1);
  PlaylistLock lock (m3u8);
  if (m3u8->files == nullptr)
    return -1;
  return static_cast<const TavM3U8MediaFile *> (m3u8->files->data)->sequence;
}

gint
tav_m3u8_get_discontinuity_sequence (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_discontinuity_sequence", m3u8 != NULL, 0);
  PlaylistLock lock (m3u8);
  return m3u8->discontinuity_sequence;
}

GPtrArray *
tav_m3u8_get_date_ranges (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_date_ranges", m3u8 != NULL, nullptr);
  return locked_references (m3u8, &TavM3U8::date_ranges, tav_m3u8_date_range_ref,
      date_range_unref_notify);
}

GPtrArray *
tav_m3u8_get_partial_parts (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_partial_parts", m3u8 != NULL, nullptr);
  return locked_references (m3u8, &TavM3U8::partial_parts, tav_m3u8_part_ref, part_unref_notify);
}

GPtrArray *
tav_m3u8_get_preload_hints (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_preload_hints", m3u8 != NULL, nullptr);
  return locked_references (m3u8, &TavM3U8::preload_hints, tav_m3u8_preload_hint_ref,
      preload_hint_unref_notify);
}

GPtrArray *
tav_m3u8_get_rendition_reports (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_rendition_reports", m3u8 != NULL, nullptr);
  return locked_references (m3u8, &TavM3U8::rendition_reports, tav_m3u8_rendition_report_ref,
      rendition_report_unref_notify);
}

GPtrArray *
tav_m3u8_get_variables (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_variables", m3u8 != NULL, nullptr);
  return locked_references (m3u8, &TavM3U8::variables, tav_hls_attribute_ref,
      attribute_unref_notify);
}

GPtrArray *
tav_m3u8_get_master_variables (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_master_variables", m3u8 != NULL, nullptr);
  return locked_references (m3u8, &TavM3U8::master_variables, tav_hls_attribute_ref,
      attribute_unref_notify);
}

GPtrArray *
tav_m3u8_get_tags (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_tags", m3u8 != NULL, nullptr);
  return locked_copies (m3u8, &TavM3U8::tags);
}

GPtrArray *
tav_m3u8_get_recently_removed_dateranges (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_recently_removed_dateranges", m3u8 != NULL, nullptr);
  return locked_copies (m3u8, &TavM3U8::recently_removed_dateranges);
}

/* ---- Segments ------------------------------------------------------------------- */

GPtrArray *
tav_m3u8_media_file_get_keys (TavM3U8MediaFile *file)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_media_file_get_keys", file != NULL, nullptr);
  return references_of (file->keys, tav_m3u8_key_ref, key_unref_notify);
}

GPtrArray *
tav_m3u8_init_file_get_keys (TavM3U8InitFile *section)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_init_file_get_keys", section != NULL, nullptr);
  return references_of (section->keys, tav_m3u8_key_ref, key_unref_notify);
}

GPtrArray *
tav_m3u8_media_file_get_parts (TavM3U8MediaFile *file)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_media_file_get_parts", file != NULL, nullptr);
  return references_of (file->parts, tav_m3u8_part_ref, part_unref_notify);
}

GPtrArray *
tav_m3u8_media_file_get_tags (TavM3U8MediaFile *file)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_media_file_get_tags", file != NULL, nullptr);
  return copies_of (file->tags);
}
