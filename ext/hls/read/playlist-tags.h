// SPDX-License-Identifier: LGPL-2.1-or-later
// The newer playlist tags of a media playlist text, and the tag lines the
// parser does not know.  Not installed.
#ifndef TAVHLS_PRIVATE_READ_PLAYLIST_TAGS_H
#define TAVHLS_PRIVATE_READ_PLAYLIST_TAGS_H

#include "model/model.h"
#include "read/tag-context.h"

#include <string_view>

namespace tavhls {

// The newer playlist tags of a media playlist text (EXT-X-PLAYLIST-TYPE,
// EXT-X-I-FRAMES-ONLY, EXT-X-INDEPENDENT-SEGMENTS, EXT-X-START) and the tag
// lines it does not know, kept as written until the text is accepted
// (playlist-tags.cpp).
class MediaPlaylistTags {
 public:
  explicit MediaPlaylistTags (const TagContext &context);

  void playlist_type (const gchar *value);
  void iframes_only ();
  void independent_segments ();
  void start (gchar *attributes);
  // A line of a tag this parser does not know: the playlist's before the
  // first segment's tags (in_segments false), else the next segment's.
  void keep_unknown (std::string_view line, bool in_segments);
  // The lines for the segment whose URI line is read.
  GList *take_segment_tags () { return segment_lines_.take (); }
  // Writes the fields into the playlist, whose own are released before; the
  // lines after the last segment are the playlist's.
  void commit (TavM3U8 *m3u8);

 private:
  void warn_repeated (const gchar *tag) const;

  const TagContext &context_;
  TavM3U8PlaylistType playlist_type_ = TAV_M3U8_PLAYLIST_TYPE_NONE;
  bool have_playlist_type_ = false;
  gboolean independent_segments_ = FALSE;
  gboolean iframes_only_ = FALSE;
  gboolean has_start_ = FALSE;
  TavClockTimeDiff start_time_offset_ = 0;
  gboolean start_precise_ = FALSE;
  ListBuilder playlist_lines_;
  ListBuilder segment_lines_;
};

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_READ_PLAYLIST_TAGS_H
