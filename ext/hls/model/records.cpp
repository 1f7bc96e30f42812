// SPDX-License-Identifier: LGPL-2.1-or-later
// The reference-counted records: media playlists, segments, initialisation
// sections, renditions, variant streams and master playlists.
#include "model/list-index.h"
#include "model/model.h"

#include <cstring>
#include <utility>

using namespace tavhls;

// Creates the playlist model's records, counts their references and frees what each one owns when
// its last reference goes. A constructor hands out a count of one, a ref function adds a holder,
// and the unref that reaches zero releases strings, lists and child records before the record
// itself. Releases therefore cascade, from a master playlist to its variant streams, from those to
// their media playlists, and on to the segments. Media and master playlists sit at the front of
// larger private blocks, through which the two can hold one text together. The counts are atomic,
// but they protect only lifetimes; changing a shared record's fields needs a lock as well.
TavDebugCategory *hls_debug = nullptr;

/* ---- Texts kept by two records ----------------------------------------------- */

// A simple master playlist keeps the text it was made from, and so does its
// media playlist: one text held by both, freed with the last holder, rather
// than a copy as long as the text.  Each holder keeps a reference in a
// field of its own behind the public record; the public field points at the
// text, and a string a caller put there in its place is freed as its own.

namespace {

// refs counts the records whose shared_text field points here, not the users of the text. The
// struct owns text, so a record that shows it in last_data must not pass it to g_free.
struct SharedText {
  gint refs;
  gchar *text;
};

// Drops one holder and accepts NULL. The pointer comes by value, so a caller whose record lives on
// has to clear or overwrite its own field afterwards.
void shared_text_unref (SharedText *shared)
{
  if (shared != nullptr && g_atomic_int_dec_and_test (&shared->refs)) {
    g_free (shared->text);
    g_free (shared);
  }
}

// The records as allocated: the public one first, then what only the
// library sees.
struct PlaylistBlock {
  TavM3U8 playlist;
  SharedText *shared_text;       // the text of last_data when it is shared, or NULL
  // Blocks come zeroed from g_malloc0 and go with g_free, so no constructor or destructor runs for
  // this member. Whatever is added to either block must be valid as zero bytes and must be
  // released by hand in the unref function.
  DeltaCarry carry;
};

struct MasterBlock {
  TavHLSMasterPlaylist master;
  SharedText *shared_text;       // the text of last_data when it is shared, or NULL
};

// The cast holds only because playlist is the first member and the record came from tav_m3u8_new.
// A TavM3U8 allocated on its own would be read past its end here.
inline PlaylistBlock *block_of (TavM3U8 *m3u8)
{
  return reinterpret_cast<PlaylistBlock *> (m3u8);
}

// The same rule for masters: master stays the first member, and the record comes from
// tav_hls_master_playlist_new.
inline MasterBlock *block_of (TavHLSMasterPlaylist *master)
{
  return reinterpret_cast<MasterBlock *> (master);
}

}  // namespace

namespace tavhls {

// Makes the master show the playlist's last_data without copying it. On a new pair the holder is
// made with a count of 1 for the playlist and raised to 2 for the master, so either record can be
// released first. No lock is taken here, so the caller keeps other threads away from both records.
void
share_last_data (TavHLSMasterPlaylist *master, TavM3U8 *m3u8)
{
  // A reference to the field itself, so the assignments below change the block and not a local
  // copy.
  SharedText *&own = block_of (m3u8)->shared_text;
  if (own != nullptr && own->text != m3u8->last_data) {
    // A text the playlist no longer shows: the other holder keeps it alive.
    shared_text_unref (own);
    own = nullptr;
  }
  // The text changes hands here: it belonged to the playlist alone and now belongs to the holder.
  // A second call with the same last_data finds the holder in place and skips this, so one text
  // never gets two holders from the same playlist.
  if (own == nullptr) {
    own = g_new (SharedText, 1);
    own->refs = 1;
    own->text = m3u8->last_data;
  }
  // This count is the master's. It is taken before the master's old holder is dropped, which may
  // be this very one when the call is repeated: 2 goes to 3 and back to 2.
  g_atomic_int_inc (&own->refs);
  SharedText *&held = block_of (master)->shared_text;
  // The master's old text is freed directly only when it is the master's own. When it belongs to
  // the old holder, the unref below decides, since a playlist may still show it.
  if (held == nullptr || held->text != master->last_data)
    g_free (master->last_data);
  shared_text_unref (held);
  held = own;
  master->last_data = own->text;
}

// The reference points into the playlist's block and is valid only as long as the playlist is.
DeltaCarry &
delta_carry (TavM3U8 *m3u8)
{
  return block_of (m3u8)->carry;
}

// The cast only lets block_of be reused; the result is const again and nothing is written through
// it.
const DeltaCarry &
delta_carry (const TavM3U8 *m3u8)
{
  return block_of (const_cast<TavM3U8 *> (m3u8))->carry;
}

// Gives up a text that last_data showed, by whichever way it is owned. The text is passed
// separately and last_data is left untouched, so a caller that keeps the playlist must store a new
// value there itself.
void
release_last_data (TavM3U8 *m3u8, gchar *text)
{
  SharedText *&own = block_of (m3u8)->shared_text;
  if (own != nullptr && own->text == text) {
    shared_text_unref (own);
    // Cleared so that the playlist's reference is not dropped a second time, by tav_m3u8_unref or
    // by the next share_last_data.
    own = nullptr;
    return;
  }
  g_free (text);
}

}  // namespace tavhls

/* ---- Media playlist -------------------------------------------------------- */

namespace tavhls {

// Empties the lists that the newer tags fill, leaving a playlist that can be filled again.
// master_variables is not among them: it stays until the playlist itself is freed.
void
free_newer_tags (TavM3U8 *m3u8)
{
  // Each field is set to NULL before its list is freed, so the record never points at freed nodes
  // and a second call does nothing.
  g_list_free_full (std::exchange (m3u8->date_ranges, nullptr), date_range_unref_notify);
  g_list_free_full (std::exchange (m3u8->partial_parts, nullptr), part_unref_notify);
  g_list_free_full (std::exchange (m3u8->preload_hints, nullptr), preload_hint_unref_notify);
  g_list_free_full (std::exchange (m3u8->rendition_reports, nullptr), rendition_report_unref_notify);
  g_list_free_full (std::exchange (m3u8->variables, nullptr), attribute_unref_notify);
  // The elements of this list and of the removed date ranges are plain strings, hence g_free
  // instead of an unref function.
  g_list_free_full (std::exchange (m3u8->tags, nullptr), g_free);
  g_list_free_full (std::exchange (m3u8->recently_removed_dateranges, nullptr), g_free);
}

}  // namespace tavhls

TavM3U8 *
tav_m3u8_new (void)
{
  // Zeroed memory gives every list and string not set below its empty state, and shared_text its
  // NULL, so a playlist that was never filled can be released at once.
  auto *block = static_cast<PlaylistBlock *> (g_malloc0 (sizeof (PlaylistBlock)));
  TavM3U8 *m3u8 = &block->playlist;
  m3u8->current_file = nullptr;
  m3u8->current_file_duration = TAV_CLOCK_TIME_NONE;
  m3u8->sequence = -1;
  m3u8->sequence_position = 0;
  // TimelineCount reads a value below 0 as no segment seen yet and adds no gap before the first
  // one. Starting from 0, a list that begins at sequence 5 would count 5 - 0 - 1 = 4 missed
  // segments.
  m3u8->highest_sequence = -1;
  m3u8->duration = TAV_CLOCK_TIME_NONE;
  g_mutex_init (&m3u8->lock);
  m3u8->ref_count = 1;
  // These times start as NONE because 0 is a time like any other and could not be told from a
  // value that was never given.
  m3u8->part_target = TAV_CLOCK_TIME_NONE;
  m3u8->can_skip_until = TAV_CLOCK_TIME_NONE;
  m3u8->hold_back = TAV_CLOCK_TIME_NONE;
  m3u8->part_hold_back = TAV_CLOCK_TIME_NONE;
  m3u8->partial_sequence = -1;
  m3u8->part_sequence = -1;
  m3u8->part_duration = TAV_CLOCK_TIME_NONE;
  return m3u8;
}

// Stores three strings the caller gives up, without copying. It takes no lock, so the caller holds
// the playlist's lock or is its only user. Each argument needs an allocation of its own, since
// each field is freed separately; NULL clears a field.
void
tav_m3u8_take_uri (TavM3U8 *self, gchar *uri, gchar *base_uri, gchar *name)
{
  if (G_UNLIKELY (self == nullptr)) {
    // This call only logs and does not return, which leaves room to free the strings first.
    g_return_if_fail_warning (G_LOG_DOMAIN, "tav_m3u8_take_uri", "self != NULL");
    // The strings were handed over; with nowhere to store them, free them.
    g_free (uri);
    g_free (base_uri);
    g_free (name);
    return;
  }

  // Pointers are compared, not texts. Handing back the string already stored keeps it, where
  // freeing it first would leave the field dangling.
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
  // The copies are made before tav_m3u8_take_uri frees the old strings, so a caller may pass the
  // playlist's own uri or name back in.
  tav_m3u8_take_uri (m3u8, g_strdup (uri), g_strdup (base_uri), g_strdup (name));
}

// Returns a copy that the caller frees, or NULL when no URI is set. It is made under the lock
// because tav_m3u8_set_uri on another thread may free the stored string at any moment after.
gchar *
tav_m3u8_get_uri (TavM3U8 *m3u8)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_get_uri", m3u8 != NULL, nullptr);
  PlaylistLock lock (m3u8);
  return g_strdup (m3u8->uri);
}

// The caller must already hold a reference. The check and the increment are two separate steps, so
// the check catches misuse but cannot rescue a playlist that another thread is releasing.
TavM3U8 *
tav_m3u8_ref (TavM3U8 *m3u8)
{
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
  // Only one caller sees the count reach zero, and nobody else may hold the playlist by then, so
  // the fields below are released without the lock.
  if (!g_atomic_int_dec_and_test (&self->ref_count))
    return;

  g_free (self->uri);
  g_free (self->base_uri);
  g_free (self->name);
  free_segments (self->files);
  // For a shared text this drops the reference and clears shared_text, which turns the next unref
  // into a no-op. Only when last_data was replaced do both calls have something to release.
  release_last_data (self, self->last_data);
  // A shared text a caller put a string of its own in place of.
  shared_text_unref (block_of (self)->shared_text);
  g_mutex_clear (&self->lock);
  free_newer_tags (self);
  g_list_free_full (self->master_variables, attribute_unref_notify);
  list_index_free (self);
  g_free (self);
}

/* ---- Segments -------------------------------------------------------------- */

TavM3U8MediaFile *
tav_m3u8_media_file_new (gchar *uri, gchar *title, TavClockTime duration, guint sequence,
    gboolean discontinuity)
{
  // Takes over uri and title instead of copying them; they are freed with the segment. The fields
  // not set here stay NULL, which the unref function accepts for each of them.
  auto *file = g_new0 (TavM3U8MediaFile, 1);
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

  // Each segment drops just its own reference, so an initialisation section used by several
  // segments lasts until the last of them is gone.
  if (self->init_file)
    tav_m3u8_init_file_unref (self->init_file);
  g_free (self->title);
  g_free (self->uri);
  g_free (self->key);
  if (self->program_date_time)
    tav_date_time_unref (self->program_date_time);
  // Most segments have none of these lists.
  if (self->keys != nullptr)
    g_list_free_full (self->keys, key_unref_notify);
  if (self->parts != nullptr)
    g_list_free_full (self->parts, part_unref_notify);
  if (self->tags != nullptr)
    g_list_free_full (self->tags, g_free);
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

void
tav_m3u8_init_file_unref (TavM3U8InitFile *self)
{
  // NULL is accepted silently here, unlike for segments and playlists, where it fails the check.
  if (self == nullptr)
    return;
  HLS_RETURN_IF_FAIL_TEXT ("tav_m3u8_init_file_unref", self != NULL && g_atomic_int_get (&self->ref_count) > 0,
      "self != NULL && self->ref_count > 0");
  if (!g_atomic_int_dec_and_test (&self->ref_count))
    return;
  g_free (self->uri);
  if (self->keys != nullptr)
    g_list_free_full (self->keys, key_unref_notify);
  g_free (self);
}

/* ---- Renditions ------------------------------------------------------------ */

const gchar *
tav_hls_media_type_get_name (TavHLSMediaType mtype)
{
  // Indexed by the enumerator's value, so the order must follow TavHLSMediaType. The strings are
  // static and the caller must not free them.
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
  media->type = TAV_HLS_MEDIA_TYPE_INVALID;
  // Every rendition starts with an empty playlist that it owns, so code that puts another one in
  // this field must release this one first.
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
  // Tested first because tav_m3u8_unref treats NULL as a caller's error, while a rendition may
  // have had its playlist taken away.
  if (media->playlist)
    tav_m3u8_unref (media->playlist);
  g_free (media->group_id);
  g_free (media->name);
  g_free (media->language);
  g_free (media->uri);
  g_free (media->assoc_language);
  g_free (media->instream_id);
  g_free (media->characteristics);
  g_free (media->channels);
  g_free (media->stable_rendition_id);
  g_free (media);
}

// For searches such as g_list_find_custom: the first argument is the list's element, the second
// the bare name sought. Returns 0 on a match; a NULL name matches only NULL.
gint
tavhls::hls_media_name_compare_func (gconstpointer media, gconstpointer name)
{
  return g_strcmp0 (static_cast<const TavHLSMedia *> (media)->name,
      static_cast<const gchar *> (name));
}

// Both arguments are records here, as sorting needs, so this cannot stand in for the search
// function above. NULL names sort first.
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
  // A score is never negative in a playlist, so -1 means none was given, while 0 remains a real
  // score.
  stream->score = -1.0;
  return stream;
}

// The pointer and its count go unchecked here and in the unref below, so callers must pass a live
// stream, never NULL.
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
  if (stream->m3u8)
    tav_m3u8_unref (stream->m3u8);
  // Both arrays have one slot for each media type. A type the stream does not use has NULL in its
  // slots, which both calls accept.
  for (int i = 0; i < TAV_HLS_N_MEDIA_TYPES; ++i) {
    g_free (stream->media_groups[i]);
    g_list_free_full (stream->media[i], media_unref_notify);
  }
  for (gchar *text : { stream->hdcp_level, stream->video_range, stream->supplemental_codecs,
           stream->allowed_cpc, stream->stable_variant_id, stream->pathway_id,
           stream->req_video_layout, stream->closed_captions_group })
    g_free (text);
  g_list_free_full (stream->alternates, variant_unref_notify);
  g_free (stream);
}

// Sorts by rising bandwidth, then by name. With 800000 against 1200000 the result is -1; with
// equal bandwidths the names decide byte by byte, so "10" comes before "9".
gint
tav_hls_variant_stream_compare_by_bitrate (gconstpointer a, gconstpointer b)
{
  const auto *va = static_cast<const TavHLSVariantStream *> (a);
  const auto *vb = static_cast<const TavHLSVariantStream *> (b);
  // Compared rather than subtracted, since the difference of two large bandwidths might not fit
  // the returned gint.
  if (va->bandwidth != vb->bandwidth)
    return va->bandwidth < vb->bandwidth ? -1 : 1;
  return g_strcmp0 (va->name, vb->name);
}

/* ---- Master playlists ------------------------------------------------------- */

TavHLSMasterPlaylist *
tav_hls_master_playlist_new (void)
{
  auto *block = static_cast<MasterBlock *> (g_malloc0 (sizeof (MasterBlock)));
  TavHLSMasterPlaylist *master = &block->master;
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
  // Dropped apart from the lists, so default_variant needs a reference of its own even when the
  // same stream is also in variants.
  if (master->default_variant)
    tav_hls_variant_stream_unref (master->default_variant);
  SharedText *shared = block_of (master)->shared_text;
  // The comparison has to come before the unref below, which may free the holder. A last_data
  // equal to the holder's text is left to that unref; any other string is the master's own and is
  // freed here.
  if (shared == nullptr || shared->text != master->last_data)
    g_free (master->last_data);
  shared_text_unref (shared);
  g_list_free_full (master->session_data, session_data_unref_notify);
  g_list_free_full (master->session_keys, key_unref_notify);
  g_free (master->steering_uri);
  g_free (master->steering_pathway_id);
  g_list_free_full (master->closed_captions, media_unref_notify);
  g_list_free_full (master->variables, attribute_unref_notify);
  g_list_free_full (master->tags, g_free);
  g_list_free_full (master->renditions_without_uri, media_unref_notify);
  g_free (master);
}

/* ---- The records of the newer tags ------------------------------------------ */

namespace {

// The reference rules every record of the newer tags shares: a reference on
// a dead record is a programming error; releasing NULL is nothing.
template <typename Record>
Record *take_reference (Record *record, const gchar *func, const gchar *expression)
{
  HLS_ASSERT (func, record != nullptr && g_atomic_int_get (&record->ref_count) > 0, expression);
  g_atomic_int_inc (&record->ref_count);
  return record;
}

// True only for the caller that took the count from 1 to 0, who must then free the record's
// contents. NULL and a count already at zero give false, so the unref functions need just one
// test.
template <typename Record>
bool drop_reference (Record *record, const gchar *func, const gchar *expression)
{
  if (record == nullptr)
    return false;
  if (G_UNLIKELY (g_atomic_int_get (&record->ref_count) <= 0)) {
    // func and expression come from the public function, so the log names what the application
    // called and not this helper.
    g_return_if_fail_warning (G_LOG_DOMAIN, func, expression);
    return false;
  }
  return g_atomic_int_dec_and_test (&record->ref_count);
}

void bytes_unref (GBytes *bytes)
{
  if (bytes != nullptr)
    g_bytes_unref (bytes);
}

}  // namespace

// Copies both strings, so the caller keeps its own, unlike tav_m3u8_media_file_new, which takes
// them over. A NULL value stays NULL.
TavHLSAttribute *
tav_hls_attribute_new (const gchar *name, const gchar *value, gboolean is_string)
{
  auto *attribute = g_new0 (TavHLSAttribute, 1);
  attribute->name = g_strdup (name);
  attribute->value = g_strdup (value);
  attribute->is_string = is_string;
  attribute->ref_count = 1;
  return attribute;
}

TavHLSAttribute *
tav_hls_attribute_ref (TavHLSAttribute *attribute)
{
  return take_reference (attribute, "tav_hls_attribute_ref",
      "attribute != NULL && attribute->ref_count > 0");
}

void
tav_hls_attribute_unref (TavHLSAttribute *attribute)
{
  if (!drop_reference (attribute, "tav_hls_attribute_unref", "attribute->ref_count > 0"))
    return;
  g_free (attribute->name);
  g_free (attribute->value);
  g_free (attribute);
}

TavM3U8Key *
tav_m3u8_key_new (void)
{
  auto *key = g_new0 (TavM3U8Key, 1);
  key->method = TAV_M3U8_KEY_METHOD_NONE;
  key->ref_count = 1;
  return key;
}

TavM3U8Key *
tav_m3u8_key_ref (TavM3U8Key *key)
{
  return take_reference (key, "tav_m3u8_key_ref", "key != NULL && key->ref_count > 0");
}

void
tav_m3u8_key_unref (TavM3U8Key *key)
{
  if (!drop_reference (key, "tav_m3u8_key_unref", "key->ref_count > 0"))
    return;
  g_free (key->method_name);
  g_free (key->uri);
  g_free (key->keyformat);
  g_free (key->keyformat_versions);
  g_free (key);
}

TavM3U8Part *
tav_m3u8_part_new (void)
{
  auto *part = g_new0 (TavM3U8Part, 1);
  // A size of -1 means none was given; the zeroed memory would otherwise read as a length of 0.
  part->size = -1;
  part->ref_count = 1;
  return part;
}

TavM3U8Part *
tav_m3u8_part_ref (TavM3U8Part *part)
{
  return take_reference (part, "tav_m3u8_part_ref", "part != NULL && part->ref_count > 0");
}

void
tav_m3u8_part_unref (TavM3U8Part *part)
{
  if (!drop_reference (part, "tav_m3u8_part_unref", "part->ref_count > 0"))
    return;
  g_free (part->uri);
  g_free (part);
}

TavM3U8DateRange *
tav_m3u8_date_range_new (void)
{
  auto *range = g_new0 (TavM3U8DateRange, 1);
  // A range may last 0 seconds, so a missing duration is NONE and not 0.
  range->duration = TAV_CLOCK_TIME_NONE;
  range->planned_duration = TAV_CLOCK_TIME_NONE;
  range->ref_count = 1;
  return range;
}

TavM3U8DateRange *
tav_m3u8_date_range_ref (TavM3U8DateRange *range)
{
  return take_reference (range, "tav_m3u8_date_range_ref", "range != NULL && range->ref_count > 0");
}

void
tav_m3u8_date_range_unref (TavM3U8DateRange *range)
{
  if (!drop_reference (range, "tav_m3u8_date_range_unref", "range->ref_count > 0"))
    return;
  g_free (range->id);
  g_free (range->class_name);
  // The dates are optional, so each is released only when it was set.
  if (range->start_date != nullptr)
    tav_date_time_unref (range->start_date);
  if (range->end_date != nullptr)
    tav_date_time_unref (range->end_date);
  g_free (range->cue);
  bytes_unref (range->scte35_cmd);
  bytes_unref (range->scte35_out);
  bytes_unref (range->scte35_in);
  g_list_free_full (range->client_attributes, attribute_unref_notify);
  g_free (range);
}

TavM3U8PreloadHint *
tav_m3u8_preload_hint_new (void)
{
  auto *hint = g_new0 (TavM3U8PreloadHint, 1);
  hint->type = TAV_M3U8_PRELOAD_HINT_PART;
  hint->size = -1;
  hint->ref_count = 1;
  return hint;
}

TavM3U8PreloadHint *
tav_m3u8_preload_hint_ref (TavM3U8PreloadHint *hint)
{
  return take_reference (hint, "tav_m3u8_preload_hint_ref", "hint != NULL && hint->ref_count > 0");
}

void
tav_m3u8_preload_hint_unref (TavM3U8PreloadHint *hint)
{
  if (!drop_reference (hint, "tav_m3u8_preload_hint_unref", "hint->ref_count > 0"))
    return;
  g_free (hint->uri);
  g_free (hint);
}

TavM3U8RenditionReport *
tav_m3u8_rendition_report_new (void)
{
  auto *report = g_new0 (TavM3U8RenditionReport, 1);
  // Media sequence numbers and part indexes both count from 0, so -1 is what marks a report that
  // did not give them.
  report->last_msn = -1;
  report->last_part = -1;
  report->ref_count = 1;
  return report;
}

TavM3U8RenditionReport *
tav_m3u8_rendition_report_ref (TavM3U8RenditionReport *report)
{
  return take_reference (report, "tav_m3u8_rendition_report_ref",
      "report != NULL && report->ref_count > 0");
}

void
tav_m3u8_rendition_report_unref (TavM3U8RenditionReport *report)
{
  if (!drop_reference (report, "tav_m3u8_rendition_report_unref", "report->ref_count > 0"))
    return;
  g_free (report->uri);
  g_free (report);
}

TavHLSSessionData *
tav_hls_session_data_new (void)
{
  auto *data = g_new0 (TavHLSSessionData, 1);
  data->ref_count = 1;
  return data;
}

TavHLSSessionData *
tav_hls_session_data_ref (TavHLSSessionData *data)
{
  return take_reference (data, "tav_hls_session_data_ref", "data != NULL && data->ref_count > 0");
}

void
tav_hls_session_data_unref (TavHLSSessionData *data)
{
  if (!drop_reference (data, "tav_hls_session_data_unref", "data->ref_count > 0"))
    return;
  g_free (data->data_id);
  g_free (data->value);
  g_free (data->uri);
  g_free (data->language);
  g_free (data->format);
  g_free (data);
}
