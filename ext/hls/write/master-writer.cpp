// SPDX-License-Identifier: LGPL-2.1-or-later
// The master playlist writer: a TavHLSMasterPlaylist back to text.
//
// The header tags (master-tags.cpp), then the renditions once per group (a
// variant lists the whole group it names, so each group is written once,
// from the first variant that names it: master-renditions.cpp), the
// renditions without URI and the closed-caption renditions, each list in
// its order (the parser keeps both lists in text order), then the
// variants with their alternates after them, then the I-frame variants
// (master-variants.cpp).  The default variant is the first the parser
// lists, so it goes first; the others follow in the order the parser sorts
// them by (bandwidth, then the URI line as written), which makes the text
// of a written and read playlist the text it was written from.
#include "model/errors.h"
#include "write/master-writer.h"

#include <algorithm>

namespace tavhls::write_master {

/* ---- What to write, in which order --------------------------------------------- */

bool
MasterWriter::plan ()
{
  const TavHLSVariantStream *first = master_->default_variant;
  if (master_->variants == nullptr || first == nullptr ||
      g_list_find (master_->variants, first) == nullptr) {
    WRITE_FAIL (status_, master_->variants == nullptr ? "a master playlist without variants"
        : "a default variant that is not listed");
    return false;
  }
  // The default first, being the first the parser lists; the others as the
  // parser sorts them.
  variants_.push_back ({ first, {} });
  for (GList *l = master_->variants; l != nullptr; l = l->next)
    if (l->data != first)
      variants_.push_back ({ record_of<TavHLSVariantStream> (l), {} });
  for (Listed &listed : variants_) {
    if (listed.variant->uri == nullptr || listed.variant->is_iframe) {
      WRITE_FAIL (status_, "a variant without a URI");
      return false;
    }
    listed.line = uris_.line (listed.variant->uri);
    if (listed.line.empty () || listed.line[0] == '#' ||
        has_line_end (listed.line)) {
      WRITE_FAIL (status_, "a variant URI that reads as no URI line: %s", listed.variant->uri);
      return false;
    }
  }
  auto by_bitrate = [] (const Listed &a, const Listed &b) {
    if (a.variant->bandwidth != b.variant->bandwidth)
      return a.variant->bandwidth < b.variant->bandwidth;
    return a.line < b.line;
  };
  std::stable_sort (variants_.begin () + 1, variants_.end (), by_bitrate);
  // A second variant of a URI would be read as an alternate of the first.
  ViewSet uris;
  for (const Listed &listed : variants_)
    if (!uris.insert (listed.variant->uri)) {
      WRITE_FAIL (status_, "two variants of URI %s", listed.variant->uri);
      return false;
    }

  for (GList *l = master_->iframe_variants; l != nullptr; l = l->next) {
    const auto *iframe = record_of<TavHLSVariantStream> (l);
    if (!iframe->is_iframe) {
      WRITE_FAIL (status_, "an I-frame variant that is not one");
      return false;
    }
    iframes_.push_back (iframe);
  }
  // I-frame variants are sorted by bandwidth and then by name, which the
  // parser makes the resolved URI (none first).
  std::stable_sort (iframes_.begin (), iframes_.end (), [] (const TavHLSVariantStream *a,
      const TavHLSVariantStream *b) {
    if (a->bandwidth != b->bandwidth)
      return a->bandwidth < b->bandwidth;
    return g_strcmp0 (a->uri, b->uri) < 0;
  });

  for (const Listed &listed : variants_) {
    if (!plan_groups (listed.variant))
      return false;
    for (GList *l = listed.variant->alternates; l != nullptr; l = l->next)
      if (!plan_groups (record_of<TavHLSVariantStream> (l)))
        return false;
  }
  for (const TavHLSVariantStream *iframe : iframes_)
    if (!plan_groups (iframe))
      return false;
  // A variant that names a group without listing it would list it once read.
  auto names_written_group = [&] (const TavHLSVariantStream *stream) {
    for (gint type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type) {
      const gchar *id = stream->media_groups[type];
      if (stream->media[type] != nullptr || id == nullptr || stream->is_iframe)
        continue;
      if (group_index_.count (group_key (type, id)) != 0) {
        WRITE_FAIL (status_, "variant %s names group %s without listing it", HLS_STR (stream->uri), id);
        return true;
      }
    }
    return false;
  };
  for (const Listed &listed : variants_) {
    if (names_written_group (listed.variant))
      return false;
    for (GList *l = listed.variant->alternates; l != nullptr; l = l->next)
      if (names_written_group (record_of<TavHLSVariantStream> (l)))
        return false;
  }
  if (!plan_renditions_without_uri ())
    return false;

  // An unrecognised "#EXTINF:" line would make the text a media playlist;
  // on the header line it is the master's first line, as it came.
  tags_ = master_->tags;
  if (tags_ != nullptr && g_str_has_prefix (static_cast<const gchar *> (tags_->data), "#EXTINF:")) {
    header_tag_ = static_cast<const gchar *> (tags_->data);
    tags_ = tags_->next;
  }
  return true;
}

gchar *
MasterWriter::write ()
{
  if (!plan ())
    return nullptr;
  const gsize source_size = master_->last_data != nullptr ? strlen (master_->last_data) : 0;
  return write_in_two_passes (kWrite, status_, needs_, master_->version, source_size,
      [this] (TextOut &out, std::string_view version) { text (out, version); });
}

void
MasterWriter::text (TextOut &out, std::string_view version)
{
  header (out, version);
  for (const Group &group : groups_)
    for (GList *l = group.media; l != nullptr && !status_.failed (); l = l->next)
      rendition (out, record_of<TavHLSMedia> (l));
  for (GList *l = master_->renditions_without_uri; l != nullptr && !status_.failed (); l = l->next)
    rendition (out, record_of<TavHLSMedia> (l));
  for (GList *l = master_->closed_captions; l != nullptr && !status_.failed (); l = l->next)
    rendition (out, record_of<TavHLSMedia> (l));
  for (const Listed &listed : variants_) {
    if (status_.failed ())
      return;
    variant (out, listed.variant, listed.line);
    // A later tag of the same URI is an alternate of the variant.
    for (GList *l = listed.variant->alternates; l != nullptr; l = l->next)
      variant (out, record_of<TavHLSVariantStream> (l), listed.line);
  }
  for (const TavHLSVariantStream *iframe : iframes_) {
    variant (out, iframe, {});
    for (GList *l = iframe->alternates; l != nullptr; l = l->next)
      variant (out, record_of<TavHLSVariantStream> (l), {});
  }
}

}  // namespace tavhls::write_master

using namespace tavhls;

gchar *
tav_hls_master_playlist_write (TavHLSMasterPlaylist *master, const gchar *relative_to)
{
  HLS_RETURN_VAL_IF_FAIL (write_master::kWrite, master != NULL, nullptr);
  // A media playlist loaded through the entry point is written as it came.
  if (master->is_simple) {
    if (master->default_variant == nullptr || master->default_variant->m3u8 == nullptr) {
      HLS_REFUSE_AS (write_master::kWrite, TAV_LEVEL_WARNING, TAV_HLS_ERROR_WRITE,
          "a simple master playlist without its media playlist");
      return nullptr;
    }
    return tav_m3u8_write (master->default_variant->m3u8, relative_to);
  }
  write_master::MasterWriter writer (master, relative_to);
  return writer.write ();
}
