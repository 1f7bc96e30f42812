// SPDX-License-Identifier: LGPL-2.1-or-later
// Renditions: one EXT-X-MEDIA line into a TavHLSMedia, and the per-type
// groups that variants refer to by GROUP-ID.  Closed-caption renditions,
// which the baseline rules never accept, and the other renditions they skip
// only for want of a URI, are handed back aside for the master playlist's
// own lists of them.
#include "read/rendition.h"
#include "read/attributes.h"
#include "model/budget.h"
#include "model/model.h"
#include "model/text-tables.h"
#include "read/uri.h"

#include <cstring>
#include <string_view>

using namespace tavhls;

namespace {

constexpr const gchar *kParseMedia = "tav_m3u8_parse_media";
// Filing into groups is a step of the master playlist parser and logs as such.
constexpr const gchar *kMasterParser = "tav_hls_master_playlist_new_from_data";

TavHLSMediaType media_type_from_string (const gchar *text)
{
  // Exact spellings only: "audio" is no type.
  if (strcmp (text, "AUDIO") == 0)
    return TAV_HLS_MEDIA_TYPE_AUDIO;
  if (strcmp (text, "VIDEO") == 0)
    return TAV_HLS_MEDIA_TYPE_VIDEO;
  if (strcmp (text, "SUBTITLES") == 0)
    return TAV_HLS_MEDIA_TYPE_SUBTITLES;
  if (strcmp (text, "CLOSED-CAPTIONS") == 0)
    return TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS;
  return TAV_HLS_MEDIA_TYPE_INVALID;
}

// YES in any letter case; NO, 1 and the empty value are all false.
gboolean flag_from_string (const gchar *text)
{
  return g_ascii_strcasecmp (text, "YES") == 0;
}

// A repeated attribute replaces the earlier value.
void replace_string (gchar *&field, gchar *value)
{
  g_free (field);
  field = value;
}

// What an attribute of the line leaves for the end of it: INSTREAM-ID is
// judged by the TYPE, which may come after it.
struct PendingMedia {
  std::optional<std::string> instream_id;
};

void read_count (guint64 *field, const Attribute &a)
{
  guint64 count;
  if (read_decimal_integer (a.value, &count))
    *field = count;
  else
    warn_unreadable (kParseMedia, "EXT-X-MEDIA", a);
}

// The attributes added since the first versions.  Each is still "unhandled"
// for the baseline parser, whose line about it stays.
void read_newer_attribute (TavHLSMedia *media, PendingMedia &pending, const Attribute &a)
{
  const std::string_view attribute (a.name);
  if (attribute == "ASSOC-LANGUAGE")
    store_text (&media->assoc_language, a, kParseMedia, "EXT-X-MEDIA");
  else if (attribute == "INSTREAM-ID")
    pending.instream_id = a.value;
  else if (attribute == "CHARACTERISTICS")
    store_text (&media->characteristics, a, kParseMedia, "EXT-X-MEDIA");
  else if (attribute == "CHANNELS")
    store_text (&media->channels, a, kParseMedia, "EXT-X-MEDIA");
  else if (attribute == "STABLE-RENDITION-ID")
    store_text (&media->stable_rendition_id, a, kParseMedia, "EXT-X-MEDIA", is_stable_id);
  else if (attribute == "BIT-DEPTH")
    read_count (&media->bit_depth, a);
  else if (attribute == "SAMPLE-RATE")
    read_count (&media->sample_rate, a);
}

void handle_media_attribute (TavHLSMedia *media, PendingMedia &pending, const Attribute &a,
    const gchar *base_uri, bool keep_relative)
{
  // Compared as views: a length test settles most names.
  const std::string_view attribute (a.name);
  const gchar *value = a.value;
  if (attribute == "TYPE") {
    media->type = media_type_from_string (value);
  } else if (attribute == "GROUP-ID") {
    replace_string (media->group_id, tav_m3u8_unquote (value));
  } else if (attribute == "NAME") {
    replace_string (media->name, tav_m3u8_unquote (value));
  } else if (attribute == "LANGUAGE") {
    replace_string (media->language, tav_m3u8_unquote (value));
  } else if (attribute == "URI") {
    GStr unquoted (tav_m3u8_unquote (value));
    // An unresolvable URI leaves none, which skips the rendition below.
    replace_string (media->uri, uri_join_keeping (base_uri, unquoted.get (), keep_relative));
  } else if (attribute == "DEFAULT") {
    media->is_default = flag_from_string (value);
  } else if (attribute == "AUTOSELECT") {
    media->autoselect = flag_from_string (value);
  } else if (attribute == "FORCED") {
    media->forced = flag_from_string (value);
  } else {
    HLS_FIXME_AS (kParseMedia, "EXT-X-MEDIA: unhandled attribute: %s = %s", a.name, value);
    read_newer_attribute (media, pending, a);
  }
}

// INSTREAM-ID: a Line 21 channel (CC1 to CC4) or a digital service block
// (SERVICE1 to SERVICE63) for closed captions; for the other types, a token
// of letters, digits and points whose meaning the media format sets.
bool is_instream_id (std::string_view text, TavHLSMediaType type)
{
  if (type != TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS) {
    if (text.empty ())
      return false;
    for (const char c : text)
      if (!g_ascii_isalnum (c) && c != '.')
        return false;
    return true;
  }
  guint64 number;
  if (text.starts_with ("CC"))
    return text.size () == 3 && read_decimal_integer (text.substr (2), &number) && number >= 1 &&
        number <= 4;
  if (text.starts_with ("SERVICE")) {
    const std::string_view digits = text.substr (7);
    return !digits.empty () && digits.size () <= 2 && digits[0] != '0' &&
        read_decimal_integer (digits, &number) && number >= 1 && number <= 63;
  }
  return false;
}

void settle_instream_id (TavHLSMedia *media, const PendingMedia &pending)
{
  if (!pending.instream_id)
    return;
  const std::string &value = *pending.instream_id;
  if (!is_instream_id (value, media->type)) {
    Attribute a;
    a.name = "INSTREAM-ID";
    a.value = value.c_str ();
    warn_unreadable (kParseMedia, "EXT-X-MEDIA", a);
    return;
  }
  media->instream_id = g_strdup (value.c_str ());
}

// The acceptance rules, in the order in which they decide.
gboolean media_is_acceptable (const TavHLSMedia *media)
{
  if (media->type == TAV_HLS_MEDIA_TYPE_INVALID) {
    HLS_WARNING_AS (kParseMedia, "EXT-X-MEDIA description is missing required attributes");
    return FALSE;
  }
  if (media->uri == nullptr) {
    HLS_DEBUG_AS (kParseMedia, "EXT-X-MEDIA without URI, describes embedded stream, skipping");
    return FALSE;
  }
  if (media->group_id == nullptr || media->name == nullptr) {
    HLS_WARNING_AS (kParseMedia, "EXT-X-MEDIA description is missing required attributes");
    return FALSE;
  }
  // Closed captions travel inside the video stream; one with a URI is broken.
  if (media->type == TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS) {
    HLS_WARNING_AS (kParseMedia, "closed captions EXT-X-MEDIA should not have URI specified");
    return FALSE;
  }
  return TRUE;
}

// A closed-caption rendition the baseline rules skip but the master keeps:
// no URI (one with a URI is broken), a group, a name and an INSTREAM-ID.
bool is_kept_closed_captions (const TavHLSMedia *media)
{
  return media->type == TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS && media->uri == nullptr &&
      media->group_id != nullptr && media->name != nullptr && media->instream_id != nullptr;
}

// An audio, video or subtitle rendition the baseline rules skip only for
// want of a URI: its media is carried in the streams of the variants that
// name its group (a group's default audio often is), so the group is not
// whole without it.  Without a group or a name it stays skipped.
bool is_kept_without_uri (const TavHLSMedia *media)
{
  return media->type != TAV_HLS_MEDIA_TYPE_INVALID &&
      media->type != TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS && media->uri == nullptr &&
      media->group_id != nullptr && media->name != nullptr;
}

}  // namespace

namespace tavhls {

MediaLine
parse_media_line (gchar *desc, const gchar *base_uri, Variables *variables, bool keep_relative)
{
  HLS_LOG_LINE_AS (kParseMedia, "parsing %s", HLS_STR (desc));

  MediaLine line;
  MediaPtr media (tav_hls_media_new ());
  PendingMedia pending;
  // An attribute without "=" ends the list; the rendition is judged on what
  // was read before it.
  AttributeReader reader (desc, variables);
  Attribute a;
  while (reader.next (a))
    handle_media_attribute (media.get (), pending, a, base_uri, keep_relative);
  if (reader.failed ()) {
    line.refused = true;
    return line;
  }
  settle_instream_id (media.get (), pending);

  if (!media_is_acceptable (media.get ())) {
    if (is_kept_closed_captions (media.get ()))
      line.closed_captions = std::move (media);
    else if (is_kept_without_uri (media.get ()))
      line.without_uri = std::move (media);
    return line;
  }

  HLS_DEBUG_AS (kParseMedia, "media: %s, group '%s', name '%s', uri '%s', %s %s %s, lang=%s",
      tav_hls_media_type_get_name (media->type), media->group_id, media->name, media->uri,
      media->is_default ? "default" : "-", media->autoselect ? "autoselect" : "-",
      media->forced ? "forced" : "-", media->language ? media->language : "??");
  line.media = std::move (media);
  return line;
}

guint64
media_cost (const TavHLSMedia *media)
{
  guint64 bytes = heap_cost (sizeof (TavHLSMedia)) + ModelBudget::kListNode +
      heap_cost (sizeof (TavM3U8));
  for (const gchar *text : { media->group_id, media->name, media->language, media->uri,
           media->assoc_language, media->instream_id, media->characteristics, media->channels,
           media->stable_rendition_id })
    bytes += string_cost (text);
  return bytes;
}

}  // namespace tavhls

TavHLSMedia *
tav_m3u8_parse_media (gchar *desc, const gchar *base_uri)
{
  return parse_media_line (desc, base_uri, nullptr, false).media.release ();
}

/* ---- Groups ------------------------------------------------------------------ */

void
MediaGroups::clear ()
{
  for (auto &table : tables_) {
    if (!table)
      continue;
    for (auto &[group_id, group] : *table)
      g_list_free_full (group.head, media_unref_notify);
    table.reset ();
  }
}

void
MediaGroups::add (TavHLSMedia *media)
{
  MediaPtr owned (media);
  const auto type = static_cast<guint> (media->type);
  // Only accepted renditions come here, and those always have these.
  if (type >= TAV_HLS_N_MEDIA_TYPES || media->group_id == nullptr || media->name == nullptr)
    return;

  auto &table = tables_[type];
  if (!table)
    table.emplace ();
  Group &group = (*table)[media->group_id];

  // Byte-wise name equality, as hls_media_name_compare_func decides it; a
  // search of the list would make a large group quadratic to build.
  const HashedView name (media->name);
  if (group.names.contains (name)) {
    HLS_WARNING_AS (kMasterParser, "  media with name '%s' already exists in group '%s'!",
        media->name, media->group_id);
    return;
  }

  // Appending after the remembered tail keeps filing linear in the group size.
  group.names.insert (name);
  group.size++;
  GList *node = g_list_append (group.tail, owned.release ());
  if (group.head == nullptr) {
    group.head = node;
    group.tail = node;
  } else {
    group.tail = group.tail->next;
  }
  HLS_INFO_AS (kMasterParser, "Added media %s to group %s", media->name, media->group_id);
}

bool
MediaGroups::has_name (TavHLSMediaType type, const gchar *group_id, const gchar *name) const
{
  const auto index = static_cast<guint> (type);
  if (index >= TAV_HLS_N_MEDIA_TYPES || group_id == nullptr || name == nullptr || !tables_[index])
    return false;
  const auto found = tables_[index]->find (std::string_view (group_id));
  return found != tables_[index]->end () && found->second.names.contains (HashedView (name));
}

void
MediaGroups::for_each (const std::function<void (TavHLSMedia *)> &visit) const
{
  for (const auto &table : tables_) {
    if (!table)
      continue;
    for (const auto &[group_id, group] : *table)
      for (GList *l = group.head; l != nullptr; l = l->next)
        visit (static_cast<TavHLSMedia *> (l->data));
  }
}

guint64
MediaGroups::count () const
{
  guint64 total = 0;
  for (const auto &table : tables_) {
    if (!table)
      continue;
    for (const auto &[group_id, group] : *table)
      total += group.size;
  }
  return total;
}

MediaGroups::Named
MediaGroups::lookup (const TavHLSVariantStream *variant) const
{
  Named named;
  for (guint type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type) {
    const gchar *group_id = variant->media_groups[type];
    const auto &table = tables_[type];
    // A group of a type without any accepted rendition passes silently.
    if (group_id == nullptr || !table)
      continue;
    named.looked_up[type] = true;
    const auto found = table->find (std::string_view (group_id));
    if (found != table->end ()) {
      named.groups[type] = &found->second;
      named.references += found->second.size;
    }
  }
  return named;
}

void
MediaGroups::attach_to (TavHLSVariantStream *variant, const Named &named, bool quiet) const
{
  for (guint type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type) {
    if (!named.looked_up[type])
      continue;
    const gchar *group_id = variant->media_groups[type];
    const gchar *type_name = tav_hls_media_type_get_name (static_cast<TavHLSMediaType> (type));
    if (!quiet)
      HLS_INFO_AS (kMasterParser, "Adding %s group '%s' to stream '%s'", type_name, group_id,
          HLS_STR (variant->name));

    const Group *group = named.groups[type];
    if (group == nullptr) {
      if (!quiet)
        HLS_WARNING_AS (kMasterParser, "Group '%s' does not exist!", group_id);
      continue;
    }

    GList *reversed = nullptr;
    for (GList *l = group->head; l != nullptr; l = l->next) {
      auto *media = static_cast<TavHLSMedia *> (l->data);
      if (!quiet)
        HLS_DEBUG_AS (kMasterParser, "  %s media %s, uri: %s", type_name, HLS_STR (media->name),
            HLS_STR (media->uri));
      // The renditions are the parse's own until the master is returned.
      reversed = g_list_prepend (reversed, ref_unpublished (media));
    }
    variant->media[type] = g_list_concat (variant->media[type], g_list_reverse (reversed));
  }
}
