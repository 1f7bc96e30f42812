// SPDX-License-Identifier: LGPL-2.1-or-later
// Renditions: EXT-X-MEDIA lines, and their groups while a master playlist
// text is read.  Not installed.
#ifndef TAVHLS_PRIVATE_READ_RENDITION_H
#define TAVHLS_PRIVATE_READ_RENDITION_H

#include "read/attributes.h"
#include "model/model.h"
#include "model/text-tables.h"

#include <functional>
#include <optional>

namespace tavhls {

// Renditions (rendition.cpp).  One EXT-X-MEDIA line: the rendition the
// baseline rules accept, or a closed-caption rendition kept aside (with its
// INSTREAM-ID, without a URI), or an audio, video or subtitle rendition the
// baseline rules skip only for want of a URI (its media travels in the
// variants' own streams), kept aside as well, or none of them.
struct MediaLine {
  MediaPtr media;
  MediaPtr closed_captions;
  MediaPtr without_uri;
  bool refused = false;         // a variable reference could not be expanded
};
// keep_relative: TAV_HLS_PARSE_KEEP_RELATIVE_URIS (see uri_join_keeping).
MediaLine parse_media_line (gchar *desc, const gchar *base_uri, Variables *variables,
    bool keep_relative);
// An accepted rendition: its record, its group's list node, its strings and
// its media playlist.
guint64 media_cost (const TavHLSMedia *media);

// The renditions accepted from one master playlist text, filed by type and
// GROUP-ID; lives for one parse.  Each list element holds the rendition's
// reference, dropped when the groups are destroyed.
class MediaGroups {
 public:
  MediaGroups () = default;
  ~MediaGroups () { clear (); }
  MediaGroups (const MediaGroups &) = delete;
  MediaGroups &operator= (const MediaGroups &) = delete;

  // Takes the reference of an accepted rendition: files it at the tail of
  // its group, or drops it when its group already has that name.
  void add (TavHLSMedia *media);
  // One group: its renditions in text order.
  struct Group {
    GList *head = nullptr;
    GList *tail = nullptr;
    guint64 size = 0;
    // The names in the list (views of the renditions' own strings), so that
    // the uniqueness test stays constant-time in groups of any size.
    ViewSet names;
  };
  // The groups a variant names, looked up once: a type whose table exists
  // is looked up, and its group is null when the table lacks it.
  struct Named {
    bool looked_up[TAV_HLS_N_MEDIA_TYPES] = {};
    const Group *groups[TAV_HLS_N_MEDIA_TYPES] = {};
    guint64 references = 0;      // what attach_to will give the variant
  };
  Named lookup (const TavHLSVariantStream *variant) const;
  // Gives the variant a reference on every rendition of each group it names;
  // quiet: without a log line (for the alternates, which the baseline
  // parser never attaches anything to).
  void attach_to (TavHLSVariantStream *variant, const Named &named, bool quiet = false) const;
  // Whether the group of that type and GROUP-ID has a rendition of that name.
  bool has_name (TavHLSMediaType type, const gchar *group_id, const gchar *name) const;
  // Every rendition of every group, and how many there are.
  void for_each (const std::function<void (TavHLSMedia *)> &visit) const;
  guint64 count () const;
  // Drops every reference the groups hold and destroys the tables.
  void clear ();

 private:
  // Keys compared byte by byte; a type's table exists once it has a rendition.
  using Table = TextMap<Group>;
  std::optional<Table> tables_[TAV_HLS_N_MEDIA_TYPES];
};

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_READ_RENDITION_H
