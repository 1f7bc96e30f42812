// SPDX-License-Identifier: LGPL-2.1-or-later
// The reference-counted records: media playlists, segments, initialisation
// sections, renditions, variant streams and master playlists.
#include "m3u8-private.h"

#include <cstring>

using namespace tavhls;

// Creates, shares and frees the records that make up the playlist model. A constructor returns a
// zeroed record whose single reference belongs to the caller; the unref that brings the count to
// zero releases the record. Ownership runs downward: a master playlist holds variants, a variant
// or rendition holds a media playlist, a playlist holds segments, and a segment may hold an
// initialisation section. Dropping a parent therefore gives up one reference on each child, and a
// child referenced elsewhere lives on. The counts are atomic, but a playlist's URI strings are
// read and replaced under its lock.
TavDebugCategory *hls_debug = nullptr;

/* ---- Media playlist -------------------------------------------------------- */

TavM3U8 *
tav_m3u8_new (void)
{
  auto *m3u8 = g_new0 (TavM3U8, 1);
  m3u8->current_file = nullptr;
  m3u8->current_file_duration = TAV_CLOCK_TIME_NONE;
  // -1 means that no start was chosen yet: finish_update calls choose_start only while it finds
  // this value.
  m3u8->sequence = -1;
  m3u8->sequence_position = 0;
  // Below any real number, so that compute_timeline counts no missed segments before the first one
  // it sees.
  m3u8->highest_sequence = -1;
  m3u8->duration = TAV_CLOCK_TIME_NONE;
  g_mutex_init (&m3u8->lock);
  m3u8->ref_count = 1;
  return m3u8;
}

// Takes ownership of the three strings, which must come from the GLib allocator; null clears a
// field. It takes no lock itself, because tav_m3u8_set_uri calls it with the playlist's lock held
// and a GMutex is not recursive.
void
tav_m3u8_take_uri (TavM3U8 *self, gchar *uri, gchar *base_uri, gchar *name)
{
  if (G_UNLIKELY (self == nullptr)) {
    g_return_if_fail_warning (G_LOG_DOMAIN, "tav_m3u8_take_uri", "self != NULL");
    // The strings were handed over; with nowhere to store them, free them.
    g_free (uri);
    g_free (base_uri);
    g_free (name);
    return;
  }

  // A pointer that is already stored is left alone: freeing it first would leave the field
  // dangling.
  if (self->uri != uri) {
    g_free (self->uri);
    self->uri = uri;
  }
  if (self->base_uri != base_uri) {
    g_free (self->base_uri);
    self->base_uri = base_uri;
  }
  if (self->name != name) {
    g_free (self->name);
    self->name = name;
  }
}

void
tav_m3u8_set_uri (TavM3U8 *m3u8, const gchar *uri, const gchar *base_uri, const gchar *name)
{
  HLS_RETURN_IF_FAIL ("tav_m3u8_set_uri", m3u8 != NULL);
  PlaylistLock lock (m3u8);
  // All three copies are made before any old string is freed, so a caller may pass the playlist's
  // own strings.
  tav_m3u8_take_uri (m3u8, g_strdup (uri), g_strdup (base_uri), g_strdup (name));
}

// Returns a copy that the caller frees, or null when no URI is set. The field itself could be
// freed by a later tav_m3u8_set_uri once the lock is released.
gchar *
tav_m3u8_get_uri (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_uri", m3u8 != NULL, nullptr);
  PlaylistLock lock (m3u8);
  return g_strdup (m3u8->uri);
}

TavM3U8 *
tav_m3u8_ref (TavM3U8 *m3u8)
{
  // A count of 0 means the record is already being freed, and a new reference could not bring it
  // back.
  HLS_ASSERT ("tav_m3u8_ref", m3u8 != NULL && g_atomic_int_get (&m3u8->ref_count) > 0,
      "m3u8 != NULL && m3u8->ref_count > 0");
  g_atomic_int_inc (&m3u8->ref_count);
  return m3u8;
}

void
tav_m3u8_unref (TavM3U8 *self)
{
  HLS_RETURN_IF_FAIL_TEXT ("tav_m3u8_unref", self != NULL && g_atomic_int_get (&self->ref_count) > 0,
      "self != NULL && self->ref_count > 0");
  // The decrement and the test are one atomic step, so just one thread sees the count reach 0 and
  // goes on to free.
  if (!g_atomic_int_dec_and_test (&self->ref_count))
    return;

  g_free (self->uri);
  g_free (self->base_uri);
  g_free (self->name);
  // Drops the list's reference on each segment. current_file needs no release of its own, since
  // choose_start points it at a node of this list.
  g_list_free_full (self->files, media_file_unref_notify);
  g_free (self->last_data);
  g_mutex_clear (&self->lock);
  g_free (self);
}

/* ---- Segments -------------------------------------------------------------- */

TavM3U8MediaFile *
tav_m3u8_media_file_new (gchar *uri, gchar *title, TavClockTime duration, guint sequence,
    gboolean discontinuity)
{
  auto *file = g_new0 (TavM3U8MediaFile, 1);
  // uri and title are stored without a copy and freed with the segment, so the caller must not
  // free them.
  file->uri = uri;
  file->title = title;
  file->duration = duration;
  file->sequence = sequence;
  file->discontinuity = discontinuity;
  file->ref_count = 1;
  return file;
}

TavM3U8MediaFile *
tav_m3u8_media_file_ref (TavM3U8MediaFile *mfile)
{
  HLS_ASSERT ("tav_m3u8_media_file_ref", mfile != NULL && g_atomic_int_get (&mfile->ref_count) > 0,
      "mfile != NULL && mfile->ref_count > 0");
  g_atomic_int_inc (&mfile->ref_count);
  return mfile;
}

void
tav_m3u8_media_file_unref (TavM3U8MediaFile *self)
{
  HLS_RETURN_IF_FAIL_TEXT ("tav_m3u8_media_file_unref", self != NULL && g_atomic_int_get (&self->ref_count) > 0,
      "self != NULL && self->ref_count > 0");
  if (!g_atomic_int_dec_and_test (&self->ref_count))
    return;

  if (self->init_file)
    tav_m3u8_init_file_unref (self->init_file);
  g_free (self->title);
  g_free (self->uri);
  g_free (self->key);
  if (self->program_date_time)
    tav_date_time_unref (self->program_date_time);
  g_free (self);
}

/* ---- Initialisation sections ------------------------------------------------ */

TavM3U8InitFile *
tav_m3u8_init_file_new (gchar *uri)
{
  auto *ifile = g_new0 (TavM3U8InitFile, 1);
  ifile->uri = uri;
  ifile->ref_count = 1;
  return ifile;
}

TavM3U8InitFile *
tav_m3u8_init_file_ref (TavM3U8InitFile *ifile)
{
  HLS_ASSERT ("tav_m3u8_init_file_ref", ifile != NULL && g_atomic_int_get (&ifile->ref_count) > 0,
      "ifile != NULL && ifile->ref_count > 0");
  g_atomic_int_inc (&ifile->ref_count);
  return ifile;
}

// Null is accepted silently here, whereas the unref of a segment warns about it.
void
tav_m3u8_init_file_unref (TavM3U8InitFile *self)
{
  if (self == nullptr)
    return;
  HLS_RETURN_IF_FAIL_TEXT ("tav_m3u8_init_file_unref", self != NULL && g_atomic_int_get (&self->ref_count) > 0,
      "self != NULL && self->ref_count > 0");
  if (!g_atomic_int_dec_and_test (&self->ref_count))
    return;
  g_free (self->uri);
  g_free (self);
}

/* ---- Renditions ------------------------------------------------------------ */

const gchar *
tav_hls_media_type_get_name (TavHLSMediaType mtype)
{
  // Indexed by the enumeration's value, so the order must follow TavHLSMediaType. The strings are
  // static and must not be freed.
  static const gchar *const names[] = { "audio", "video", "subtitle", "closed-captions" };
  // Read as unsigned, so -1 falls out of range together with 4 and above.
  if (static_cast<guint> (mtype) >= G_N_ELEMENTS (names))
    return "invalid";
  return names[mtype];
}

TavHLSMedia *
tav_hls_media_new (void)
{
  auto *media = g_new0 (TavHLSMedia, 1);
  // Set explicitly, because the zero left by g_new0 would read as a valid type, the one named
  // "audio".
  media->type = TAV_HLS_MEDIA_TYPE_INVALID;
  media->playlist = tav_m3u8_new ();
  media->ref_count = 1;
  return media;
}

TavHLSMedia *
tav_hls_media_ref (TavHLSMedia *media)
{
  HLS_ASSERT ("tav_hls_media_ref", media != NULL && g_atomic_int_get (&media->ref_count) > 0,
      "media != NULL && media->ref_count > 0");
  g_atomic_int_inc (&media->ref_count);
  return media;
}

void
tav_hls_media_unref (TavHLSMedia *media)
{
  HLS_ASSERT ("tav_hls_media_unref", media != NULL && g_atomic_int_get (&media->ref_count) > 0,
      "media != NULL && media->ref_count > 0");
  if (!g_atomic_int_dec_and_test (&media->ref_count))
    return;
  if (media->playlist)
    tav_m3u8_unref (media->playlist);
  g_free (media->group_id);
  g_free (media->name);
  g_free (media->language);
  g_free (media->uri);
  g_free (media);
}

// Matches a rendition against a plain string, the argument order g_list_find_custom uses: list
// data first, then the name sought. Two null names compare equal.
gint
tavhls::hls_media_name_compare_func (gconstpointer media, gconstpointer name)
{
  return g_strcmp0 (static_cast<const TavHLSMedia *> (media)->name,
      static_cast<const gchar *> (name));
}

gint
tavhls::compare_media (gconstpointer a, gconstpointer b)
{
  return g_strcmp0 (static_cast<const TavHLSMedia *> (a)->name,
      static_cast<const TavHLSMedia *> (b)->name);
}

/* ---- Variant streams -------------------------------------------------------- */

TavHLSVariantStream *
tav_hls_variant_stream_new (void)
{
  auto *stream = g_new0 (TavHLSVariantStream, 1);
  stream->m3u8 = tav_m3u8_new ();
  stream->ref_count = 1;
  return stream;
}

TavHLSVariantStream *
tav_hls_variant_stream_ref (TavHLSVariantStream *stream)
{
  g_atomic_int_inc (&stream->ref_count);
  return stream;
}

void
tav_hls_variant_stream_unref (TavHLSVariantStream *stream)
{
  if (!g_atomic_int_dec_and_test (&stream->ref_count))
    return;
  g_free (stream->name);
  g_free (stream->uri);
  g_free (stream->codecs);
  // Gives up one reference only: an alternate variant can share this playlist and keep it alive.
  if (stream->m3u8)
    tav_m3u8_unref (stream->m3u8);
  for (int i = 0; i < TAV_HLS_N_MEDIA_TYPES; ++i) {
    g_free (stream->media_groups[i]);
    g_list_free_full (stream->media[i], media_unref_notify);
  }
  g_free (stream);
}

// Orders by ascending bandwidth, then by name: 800000 sorts before 1200000, and two variants at
// 800000 fall back to g_strcmp0, where a null name comes first. Bandwidths are compared rather
// than subtracted, as a difference of integers could overflow.
gint
tav_hls_variant_stream_compare_by_bitrate (gconstpointer a, gconstpointer b)
{
  const auto *va = static_cast<const TavHLSVariantStream *> (a);
  const auto *vb = static_cast<const TavHLSVariantStream *> (b);
  if (va->bandwidth != vb->bandwidth)
    return va->bandwidth < vb->bandwidth ? -1 : 1;
  return g_strcmp0 (va->name, vb->name);
}

/* ---- Master playlists ------------------------------------------------------- */

TavHLSMasterPlaylist *
tav_hls_master_playlist_new (void)
{
  auto *master = g_new0 (TavHLSMasterPlaylist, 1);
  master->ref_count = 1;
  return master;
}

void
tav_hls_master_playlist_unref (TavHLSMasterPlaylist *master)
{
  if (!g_atomic_int_dec_and_test (&master->ref_count))
    return;
  g_list_free_full (master->variants, variant_unref_notify);
  g_list_free_full (master->iframe_variants, variant_unref_notify);
  // The default variant has a reference of its own, apart from those the two lists have just
  // dropped.
  if (master->default_variant)
    tav_hls_variant_stream_unref (master->default_variant);
  g_free (master->last_data);
  g_free (master);
}
