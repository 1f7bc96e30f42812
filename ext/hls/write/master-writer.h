// SPDX-License-Identifier: LGPL-2.1-or-later
// What the parts of the master playlist writer share: the writer itself,
// the variants and groups it plans to write.  Each part of a playlist is
// written in a file of its own: master-writer.cpp (the plan and the
// outline), master-tags.cpp, master-renditions.cpp, master-variants.cpp.
// Not installed.
#ifndef TAVHLS_PRIVATE_WRITE_MASTER_WRITER_H
#define TAVHLS_PRIVATE_WRITE_MASTER_WRITER_H

#include "model/model.h"
#include "model/text-tables.h"
#include "write/writer.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavhls::write_master {

inline constexpr const gchar *kWrite = "tav_hls_master_playlist_write";

template <typename Record>
inline const Record *record_of (const GList *node)
{
  return static_cast<const Record *> (node->data);
}

// The attributes of EXT-X-MEDIA's TYPE, by rendition type.
inline const char *type_attribute (gint type)
{
  switch (type) {
    case TAV_HLS_MEDIA_TYPE_AUDIO: return "AUDIO";
    case TAV_HLS_MEDIA_TYPE_VIDEO: return "VIDEO";
    case TAV_HLS_MEDIA_TYPE_SUBTITLES: return "SUBTITLES";
    case TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS: return "CLOSED-CAPTIONS";
    default: return nullptr;
  }
}

// A variant to write, with its URI line.
struct Listed {
  const TavHLSVariantStream *variant;
  std::string_view line;
};

// A group of renditions as variants list it.
struct Group {
  gint type;
  const gchar *id;
  GList *media;
};

inline std::string group_key (gint type, const gchar *id)
{
  std::string key (1, static_cast<char> ('0' + type));
  key += id;
  return key;
}

class MasterWriter {
 public:
  MasterWriter (TavHLSMasterPlaylist *master, const gchar *relative_to)
      : master_ (master), uris_ (relative_to), status_ (kWrite) {}

  gchar *write ();

 private:
  // master-writer.cpp: what to write in which order, and the outline.
  bool plan ();
  void text (TextOut &out, std::string_view version);
  // master-tags.cpp: the playlist's tags before its renditions.
  void header (TextOut &out, std::string_view version);
  void key_line (TextOut &out, const TavM3U8Key *key);
  void tag_lines (TextOut &out, GList *tags);
  // master-renditions.cpp: the groups and their EXT-X-MEDIA lines.
  bool plan_groups (const TavHLSVariantStream *stream);
  bool plan_renditions_without_uri ();
  void rendition (TextOut &out, const TavHLSMedia *media);
  // master-variants.cpp: EXT-X-STREAM-INF and EXT-X-I-FRAME-STREAM-INF.
  void variant (TextOut &out, const TavHLSVariantStream *stream, std::string_view line);
  void variant_attributes (AttributeLine &line, const TavHLSVariantStream *stream);
  void bandwidths (AttributeLine &line, const TavHLSVariantStream *stream);

  TavHLSMasterPlaylist *master_;
  UriWriter uris_;
  WriteStatus status_;
  VersionNeeds needs_;
  ValueText value_;
  std::vector<Listed> variants_;
  std::vector<const TavHLSVariantStream *> iframes_;
  std::vector<Group> groups_;
  TextMap<std::size_t> group_index_;   // type and id to groups_
  GList *tags_ = nullptr;          // master->tags after the one on the header line
  const gchar *header_tag_ = nullptr;
};

}  // namespace tavhls::write_master

#endif  // TAVHLS_PRIVATE_WRITE_MASTER_WRITER_H
