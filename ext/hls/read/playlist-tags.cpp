// SPDX-License-Identifier: LGPL-2.1-or-later
// The newer playlist tags of a media playlist (EXT-X-PLAYLIST-TYPE,
// EXT-X-I-FRAMES-ONLY, EXT-X-INDEPENDENT-SEGMENTS, EXT-X-START), and the
// tag lines the parser does not know, which are kept as they were written:
// a player may know what the parser does not, such as the ad markers of a
// vendor (EXT-X-CUE-OUT, EXT-OATCLS-SCTE35).
//
// A tag that may appear once and appears again is warned about and the
// repeat skipped; none of these refuses a text.
#include "read/playlist-tags.h"
#include "read/attributes.h"
#include "model/budget.h"
#include "model/model.h"
#include "read/tag-context.h"

#include <string_view>
#include <optional>

namespace tavhls {

MediaPlaylistTags::MediaPlaylistTags (const TagContext &context)
    : context_ (context), playlist_lines_ (g_free), segment_lines_ (g_free)
{
}

void
MediaPlaylistTags::warn_repeated (const gchar *tag) const
{
  HLS_WARNING_AS (context_.func, "%s: may appear once, repeat skipped", tag);
}

void
MediaPlaylistTags::playlist_type (const gchar *value)
{
  constexpr const gchar *kTag = "EXT-X-PLAYLIST-TYPE";
  if (have_playlist_type_)
    return warn_repeated (kTag);
  have_playlist_type_ = true;
  const std::string_view type (value);
  if (type == "EVENT")
    playlist_type_ = TAV_M3U8_PLAYLIST_TYPE_EVENT;
  else if (type == "VOD")
    playlist_type_ = TAV_M3U8_PLAYLIST_TYPE_VOD;
  else
    HLS_WARNING_AS (context_.func, "%s: unknown type %s, ignored", kTag, value);
}

void
MediaPlaylistTags::iframes_only ()
{
  iframes_only_ = TRUE;
}

void
MediaPlaylistTags::independent_segments ()
{
  if (independent_segments_)
    return warn_repeated ("EXT-X-INDEPENDENT-SEGMENTS");
  independent_segments_ = TRUE;
}

void
MediaPlaylistTags::start (gchar *attributes)
{
  constexpr const gchar *kTag = "EXT-X-START";
  const gchar *func = context_.func;
  if (has_start_)
    return warn_repeated (kTag);
  std::optional<TavClockTimeDiff> offset;
  gboolean precise = FALSE;
  AttributeReader reader (attributes, context_.variables);
  Attribute a;
  while (reader.next (a)) {
    const std::string_view name (a.name);
    if (name == "TIME-OFFSET") {
      TavClockTimeDiff time;
      if (read_signed_seconds (a.value, &time))
        offset = time;
      else
        warn_unreadable (func, kTag, a);
    } else if (name == "PRECISE") {
      if (!read_yes_no (a.value, &precise))
        warn_unreadable (func, kTag, a);
    } else if (is_unknown_required (name)) {
      HLS_WARNING_AS (func, "%s: unknown required attribute %s, line skipped", kTag, a.name);
      return;
    }
  }
  if (reader.failed ())
    return;
  if (!offset) {
    HLS_WARNING_AS (func, "%s: no TIME-OFFSET, line skipped", kTag);
    return;
  }
  has_start_ = TRUE;
  start_time_offset_ = *offset;
  start_precise_ = precise;
}

void
MediaPlaylistTags::keep_unknown (std::string_view line, bool in_segments)
{
  if (!context_.budget.add (ModelBudget::kListNode + ModelBudget::allocation (line.size () + 1)))
    return;
  (in_segments ? segment_lines_ : playlist_lines_).append (dup_string (line).release ());
}

void
MediaPlaylistTags::commit (TavM3U8 *m3u8)
{
  // Lines after the last segment have no segment to go with.
  GList *trailing = segment_lines_.take ();
  for (GList *l = trailing; l != nullptr; l = l->next)
    playlist_lines_.append (l->data);
  g_list_free (trailing);

  m3u8->playlist_type = playlist_type_;
  m3u8->independent_segments = independent_segments_;
  m3u8->iframes_only = iframes_only_;
  m3u8->has_start = has_start_;
  m3u8->start_time_offset = start_time_offset_;
  m3u8->start_precise = start_precise_;
  m3u8->tags = playlist_lines_.take ();
}

}  // namespace tavhls
