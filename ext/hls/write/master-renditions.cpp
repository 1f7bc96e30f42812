// SPDX-License-Identifier: LGPL-2.1-or-later
// The renditions: the groups the variants name, each checked to be listed
// whole by every variant that names it, the renditions without URI beside
// them, and their EXT-X-MEDIA lines.
#include "write/master-writer.h"

#include <cstring>
#include <string>
#include <unordered_set>

namespace tavhls::write_master {

bool
MasterWriter::plan_groups (const TavHLSVariantStream *stream)
{
  for (gint type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type) {
    GList *media = stream->media[type];
    const gchar *id = stream->media_groups[type];
    if (media == nullptr)
      continue;
    if (id == nullptr || type == TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS || stream->is_iframe) {
      WRITE_FAIL (status_, "variant %s lists renditions of no group it names", HLS_STR (stream->uri));
      return false;
    }
    const auto [found, added] = group_index_.try_emplace (group_key (type, id), groups_.size ());
    if (added) {
      ViewSet names;
      for (GList *l = media; l != nullptr; l = l->next) {
        const auto *m = record_of<TavHLSMedia> (l);
        if (m->type != type || g_strcmp0 (m->group_id, id) != 0 || m->name == nullptr ||
            m->uri == nullptr) {
          WRITE_FAIL (status_, "variant %s lists a rendition outside its group %s", HLS_STR (stream->uri),
              id);
          return false;
        }
        // A later rendition of a name already in the group would be dropped.
        if (!names.insert (m->name)) {
          WRITE_FAIL (status_, "group %s lists the name %s twice", id, m->name);
          return false;
        }
      }
      groups_.push_back ({ type, id, media });
      continue;
    }
    // Every variant that names a group lists all of it.
    const Group *same = &groups_[found->second];
    GList *a = same->media, *b = media;
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next)
      if (a->data != b->data)
        break;
    if (a != nullptr || b != nullptr) {
      WRITE_FAIL (status_, "variants list group %s with different renditions", id);
      return false;
    }
  }
  return true;
}

bool
MasterWriter::plan_renditions_without_uri ()
{
  if (master_->renditions_without_uri == nullptr)
    return true;
  // The names the written groups hold, and those of the list: the parser
  // keeps a rendition without URI only under a name its group has not.
  auto key = [] (gint type, const gchar *id, const gchar *name) {
    std::string text = group_key (type, id);
    text.push_back ('\n');
    text += name;
    return text;
  };
  std::unordered_set<std::string, TextHash, std::equal_to<>> names;
  for (const Group &group : groups_)
    for (GList *l = group.media; l != nullptr; l = l->next)
      names.insert (key (group.type, group.id, record_of<TavHLSMedia> (l)->name));
  for (GList *l = master_->renditions_without_uri; l != nullptr; l = l->next) {
    const auto *m = record_of<TavHLSMedia> (l);
    // Any other would read back as a rendition of a group, a closed-caption
    // rendition or no rendition at all.
    if (m->type == TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS || type_attribute (m->type) == nullptr ||
        m->uri != nullptr || m->group_id == nullptr || m->name == nullptr) {
      WRITE_FAIL (status_, "a rendition without URI that reads back as another kind");
      return false;
    }
    if (!names.insert (key (m->type, m->group_id, m->name)).second) {
      WRITE_FAIL (status_, "group %s lists the name %s twice", m->group_id, m->name);
      return false;
    }
  }
  return true;
}

void
MasterWriter::rendition (TextOut &out, const TavHLSMedia *media)
{
  const char *type = type_attribute (media->type);
  if (type == nullptr || media->group_id == nullptr || media->name == nullptr) {
    WRITE_FAIL (status_, "a rendition without a type, group or name");
    return;
  }
  AttributeLine line (out, status_, "#EXT-X-MEDIA:");
  line.enumerated ("TYPE", type);
  // The rendition parser unquotes these once more.
  line.quoted_only ("GROUP-ID", media->group_id);
  line.quoted_only ("NAME", media->name);
  if (media->language != nullptr)
    line.quoted_only ("LANGUAGE", media->language);
  if (media->assoc_language != nullptr)
    line.quoted ("ASSOC-LANGUAGE", media->assoc_language);
  if (media->is_default)
    line.enumerated ("DEFAULT", "YES");
  if (media->autoselect)
    line.enumerated ("AUTOSELECT", "YES");
  if (media->forced)
    line.enumerated ("FORCED", "YES");
  if (media->instream_id != nullptr) {
    line.quoted ("INSTREAM-ID", media->instream_id);
    if (media->type != TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS)
      needs_.need (13);
    else if (g_str_has_prefix (media->instream_id, "SERVICE"))
      needs_.need (7);
  }
  if (media->characteristics != nullptr)
    line.quoted ("CHARACTERISTICS", media->characteristics);
  if (media->channels != nullptr)
    line.quoted ("CHANNELS", media->channels);
  if (media->bit_depth != 0)
    line.number ("BIT-DEPTH", media->bit_depth);
  if (media->sample_rate != 0)
    line.number ("SAMPLE-RATE", media->sample_rate);
  if (media->stable_rendition_id != nullptr)
    line.quoted ("STABLE-RENDITION-ID", media->stable_rendition_id);
  if (media->uri != nullptr)
    line.quoted_only ("URI", uris_.reference (media->uri));
  line.finish ();
}

}  // namespace tavhls::write_master
