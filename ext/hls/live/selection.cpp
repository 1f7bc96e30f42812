// SPDX-License-Identifier: LGPL-2.1-or-later
// Variant selection: the variant for a bitrate, the same variant in another
// load of the master playlist, the same rendition in another variant, and
// liveness.  Read-only; nothing handed out carries a reference.
#include "model/model.h"

#include <cstring>

using namespace tavhls;

namespace {

// I-frame variants are chosen among I-frame variants only.
GList *variants_like (const TavHLSMasterPlaylist *master, const TavHLSVariantStream *variant)
{
  return variant != nullptr && variant->is_iframe ? master->iframe_variants : master->variants;
}

}  // namespace

TavHLSVariantStream *
tav_hls_master_playlist_get_variant_for_bitrate (TavHLSMasterPlaylist *master,
    TavHLSVariantStream *current_variant, guint bitrate)
{
  if (master == nullptr)
    return current_variant;
  GList *variants = variants_like (master, current_variant);
  if (variants == nullptr)
    return current_variant;

  // Highest bandwidth first; bandwidths count as unsigned, as the bitrate does.
  for (GList *l = g_list_last (variants); l != nullptr; l = l->prev) {
    auto *variant = static_cast<TavHLSVariantStream *> (l->data);
    if (static_cast<guint> (variant->bandwidth) <= bitrate)
      return variant;
  }
  // Never below the lowest variant.
  return static_cast<TavHLSVariantStream *> (variants->data);
}

TavHLSVariantStream *
tav_hls_master_playlist_get_matching_variant (TavHLSMasterPlaylist *master,
    TavHLSVariantStream *current_variant)
{
  // An I-frame variant whose tag had no URI matches nothing.
  if (master == nullptr || current_variant == nullptr || current_variant->uri == nullptr)
    return nullptr;
  for (GList *l = variants_like (master, current_variant); l != nullptr; l = l->next) {
    auto *variant = static_cast<TavHLSVariantStream *> (l->data);
    if (variant->uri != nullptr && strcmp (variant->uri, current_variant->uri) == 0)
      return variant;
  }
  return nullptr;
}

TavHLSMedia *
tav_hls_variant_find_matching_media (TavHLSVariantStream *stream, TavHLSMedia *media)
{
  // The type indexes an array: a value outside it must not be used.
  if (stream == nullptr || media == nullptr
      || static_cast<guint> (media->type) >= TAV_HLS_N_MEDIA_TYPES)
    return nullptr;
  GList *found = g_list_find_custom (stream->media[media->type], media, compare_media);
  return found != nullptr ? static_cast<TavHLSMedia *> (found->data) : nullptr;
}

gboolean
tav_hls_variant_stream_is_live (TavHLSVariantStream *variant)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_hls_variant_stream_is_live", variant != NULL, FALSE);
  return tav_m3u8_is_live (variant->m3u8);
}
