// SPDX-License-Identifier: LGPL-2.1-or-later
// A master playlist's reference and the snapshots of its lists.  A master
// playlist does not change once loaded, so none of these takes a lock: the
// arrays only hold references of their own, for a caller who keeps the
// records beyond the master playlist's life.
#include "model/model.h"
#include "model/snapshots.h"

using namespace tavhls;

namespace {

// The master playlist keeps its renditions with the variants that name
// their groups; they are gathered from there, each once, in the order of
// the variants.
class RenditionGathering {
 public:
  explicit RenditionGathering (TavHLSMediaType type)
      : type_ (type), seen_ (g_hash_table_new (g_direct_hash, g_direct_equal)),
        out_ (g_ptr_array_new_with_free_func (media_unref_notify)) {}
  ~RenditionGathering ()
  {
    g_hash_table_destroy (seen_);
    if (out_ != nullptr)
      g_ptr_array_unref (out_);
  }
  RenditionGathering (const RenditionGathering &) = delete;
  RenditionGathering &operator= (const RenditionGathering &) = delete;

  void add_renditions (const GList *renditions)
  {
    for (const GList *l = renditions; l != nullptr; l = l->next) {
      auto *media = static_cast<TavHLSMedia *> (l->data);
      // g_hash_table_add answers whether the key was new.
      if (g_hash_table_add (seen_, media))
        g_ptr_array_add (out_, tav_hls_media_ref (media));
    }
  }
  // A list of variants, each followed by its alternates.
  void add_variants (const GList *variants)
  {
    for (const GList *l = variants; l != nullptr; l = l->next) {
      const auto *variant = static_cast<const TavHLSVariantStream *> (l->data);
      add_renditions (variant->media[type_]);
      for (const GList *a = variant->alternates; a != nullptr; a = a->next)
        add_renditions (static_cast<const TavHLSVariantStream *> (a->data)->media[type_]);
    }
  }
  GPtrArray *take ()
  {
    GPtrArray *out = out_;
    out_ = nullptr;
    return out;
  }

 private:
  TavHLSMediaType type_;
  GHashTable *seen_;
  GPtrArray *out_;
};

}  // namespace

TavHLSMasterPlaylist *
tav_hls_master_playlist_ref (TavHLSMasterPlaylist *master)
{
  HLS_ASSERT ("tav_hls_master_playlist_ref",
      master != NULL && g_atomic_int_get (&master->ref_count) > 0,
      "master != NULL && master->ref_count > 0");
  g_atomic_int_inc (&master->ref_count);
  return master;
}

GPtrArray *
tav_hls_master_playlist_get_variants (TavHLSMasterPlaylist *master)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_hls_master_playlist_get_variants", master != NULL, nullptr);
  return references_of (master->variants, tav_hls_variant_stream_ref, variant_unref_notify);
}

GPtrArray *
tav_hls_master_playlist_get_iframe_variants (TavHLSMasterPlaylist *master)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_hls_master_playlist_get_iframe_variants", master != NULL, nullptr);
  return references_of (master->iframe_variants, tav_hls_variant_stream_ref, variant_unref_notify);
}

GPtrArray *
tav_hls_master_playlist_get_renditions (TavHLSMasterPlaylist *master, TavHLSMediaType type)
{
  constexpr const gchar *kFunc = "tav_hls_master_playlist_get_renditions";
  HLS_RETURN_VAL_IF_FAIL (kFunc, master != NULL, nullptr);
  HLS_RETURN_VAL_IF_FAIL (kFunc, type >= TAV_HLS_MEDIA_TYPE_AUDIO && type < TAV_HLS_N_MEDIA_TYPES,
      nullptr);
  RenditionGathering gathering (type);
  if (type == TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS)
    gathering.add_renditions (master->closed_captions);
  gathering.add_variants (master->variants);
  gathering.add_variants (master->iframe_variants);
  return gathering.take ();
}

GPtrArray *
tav_hls_master_playlist_get_session_data (TavHLSMasterPlaylist *master)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_hls_master_playlist_get_session_data", master != NULL, nullptr);
  return references_of (master->session_data, tav_hls_session_data_ref, session_data_unref_notify);
}

GPtrArray *
tav_hls_master_playlist_get_session_keys (TavHLSMasterPlaylist *master)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_hls_master_playlist_get_session_keys", master != NULL, nullptr);
  return references_of (master->session_keys, tav_m3u8_key_ref, key_unref_notify);
}

GPtrArray *
tav_hls_master_playlist_get_closed_captions (TavHLSMasterPlaylist *master)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_hls_master_playlist_get_closed_captions", master != NULL, nullptr);
  return references_of (master->closed_captions, tav_hls_media_ref, media_unref_notify);
}
