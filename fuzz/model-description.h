// SPDX-License-Identifier: LGPL-2.1-or-later
// Every field of a model as text, so that two models can be compared field
// by field: the writer's fuzz target and unit tests compare the model of a
// text with the model of the text written from it.
//
// Left out is what a written text does not keep: `version`, `last_data`,
// the URI lines as written (`name` of variants and media playlists), what
// the last text said of itself as a delta update (`skipped_segments`,
// `recently_removed_dateranges`: the list it was merged into is written
// whole), whether the last update changed the playlist and, unless asked
// for, the readers' places and the timeline of refreshes.
// Variants of equal bandwidth are sorted by their URI lines as written, so
// both lists are described in the order of their URIs, and the default
// variant by its URI.  Initialisation sections are numbered in the order
// segments first use them, so that their sharing is compared too.
#ifndef TAVHLS_MODEL_DESCRIPTION_H
#define TAVHLS_MODEL_DESCRIPTION_H

#include "m3u8.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace model {

// Appends to one string, a line for each value and braces round each nested block, so that two
// models are equal when their strings are. The describe_ functions pass one Description by
// reference down the tree, from master playlist to variants, renditions, media playlists and
// segments, and the two describe functions at the end start it and return the finished text. The
// order of calls is the order of lines, so both models have to be described with the same timeline
// flag.
class Description {
 public:
  std::string text;

  // The quotes keep three cases apart: a null pointer gives =(null), an empty string gives ="" and
  // a string that reads (null) gives ="(null)".
  void field (const char *name, const gchar *value)
  {
    text += name;
    if (value == nullptr) {
      text += "=(null)\n";
      return;
    }
    text += "=\"";
    text += value;
    text += "\"\n";
  }
  void number (const char *name, long long value)
  {
    text += std::string (name) + "=" + std::to_string (value) + "\n";
  }
  // Kept apart from number so that values above the signed range keep their size: 2^64-1 prints as
  // 18446744073709551615, where number would print -1.
  void unsigned_number (const char *name, unsigned long long value)
  {
    text += std::string (name) + "=" + std::to_string (value) + "\n";
  }
  void real (const char *name, double value)
  {
    char hex[64];
    // Hexadecimal floating point loses no bits, so two doubles that differ in the last place still
    // print differently; std::to_string would stop at six decimals. 0.5 comes out as 0x1p-1 with
    // glibc.
    std::snprintf (hex, sizeof hex, "%a", value);
    text += std::string (name) + "=" + hex + "\n";
  }
  void bytes (const char *name, const guint8 *data, gsize size)
  {
    text += name;
    text += "=0x";
    for (gsize i = 0; i < size; ++i) {
      char pair[3];
      // The width of two keeps byte borders clear: 01 23 and 12 03 would both read 123 without the
      // leading zeros. The array holds the two digits and the closing NUL.
      std::snprintf (pair, sizeof pair, "%02x", data[i]);
      text += pair;
    }
    text += "\n";
  }
  // A null pointer and an empty GBytes stay different: the first prints (null), the second 0x with
  // no digits. For size zero GLib may hand back a null data pointer, which the loop in bytes then
  // does not read.
  void gbytes (const char *name, GBytes *value)
  {
    if (value == nullptr) {
      text += std::string (name) + "=(null)\n";
      return;
    }
    gsize size = 0;
    const auto *data = static_cast<const guint8 *> (g_bytes_get_data (value, &size));
    bytes (name, data, size);
  }
  void date_time (const char *name, TavDateTime *dt)
  {
    if (dt == nullptr) {
      text += std::string (name) + "=(null)\n";
      return;
    }
    GDateTime *g = tav_date_time_get_g_date_time (dt);
    char out[96];
    // Prints the clock time in the value's own zone, then its offset from UTC in microseconds, so
    // one instant written in two zones counts as a difference: 12:00 at offset 0 and 13:00 at
    // 3600000000 do not match. The buffer suits short names like those used here; a much longer
    // one would be cut, losing the end of the line and its newline.
    std::snprintf (out, sizeof out, "%s=%04d-%02d-%02d %02d:%02d:%02d.%06d %lld\n", name,
        g_date_time_get_year (g), g_date_time_get_month (g), g_date_time_get_day_of_month (g),
        g_date_time_get_hour (g), g_date_time_get_minute (g), g_date_time_get_second (g),
        g_date_time_get_microsecond (g), static_cast<long long> (g_date_time_get_utc_offset (g)));
    text += out;
  }
  // Nothing tracks the depth, so each open needs its own close on the way out, or later values
  // seem to belong to the wrong block.
  void open (const std::string &what) { text += what + " {\n"; }
  void close () { text += "}\n"; }
};

// Entries keep the order of the list, so the same attributes in another order are a difference. An
// empty list adds no line at all.
inline void describe_attributes (Description &d, const char *what, GList *list)
{
  for (GList *l = list; l != nullptr; l = l->next) {
    const auto *a = static_cast<const TavHLSAttribute *> (l->data);
    d.open (what);
    d.field ("name", a->name);
    d.field ("value", a->value);
    d.number ("is_string", a->is_string);
    d.close ();
  }
}

// Repeats the same name for each string, with no block round them; the number and order of the
// lines stand for the list.
inline void describe_strings (Description &d, const char *what, GList *list)
{
  for (GList *l = list; l != nullptr; l = l->next)
    d.field (what, static_cast<const gchar *> (l->data));
}

inline void describe_key (Description &d, const TavM3U8Key *key)
{
  d.open ("key");
  d.number ("method", key->method);
  d.field ("method_name", key->method_name);
  d.field ("uri", key->uri);
  d.number ("has_iv", key->has_iv);
  // The bytes are printed whatever has_iv says, so they must agree even where has_iv is 0. The
  // member has to stay an array, since sizeof on a pointer would give the size of the pointer.
  d.bytes ("iv", key->iv, sizeof key->iv);
  d.field ("keyformat", key->keyformat);
  d.field ("keyformat_versions", key->keyformat_versions);
  d.close ();
}

inline void describe_part (Description &d, const TavM3U8Part *part)
{
  d.open ("part");
  d.field ("uri", part->uri);
  d.unsigned_number ("duration", part->duration);
  d.number ("independent", part->independent);
  d.number ("offset", part->offset);
  d.number ("size", part->size);
  d.number ("gap", part->gap);
  d.close ();
}

// The caller owns sections and passes the same map for all segments of one playlist; a fresh map
// for each segment would number every section 0 and hide the sharing.
inline void describe_segment (Description &d, const TavM3U8MediaFile *file,
    std::map<const TavM3U8InitFile *, int> &sections)
{
  d.open ("segment");
  d.field ("title", file->title);
  d.unsigned_number ("duration", file->duration);
  d.field ("uri", file->uri);
  d.number ("sequence", file->sequence);
  d.number ("discontinuity", file->discontinuity);
  d.field ("key", file->key);
  d.bytes ("iv", file->iv, sizeof file->iv);
  d.number ("offset", file->offset);
  d.number ("size", file->size);
  d.date_time ("program_date_time", file->program_date_time);
  if (file->init_file != nullptr) {
    // The size is read before the insertion, so a new pointer gets the next free number and a
    // known one keeps its own. Segments using sections A, A, B print 0, 0, 1; if the second held
    // an equal copy of A instead, they would print 0, 1, 2. The address itself is not printed
    // because it differs between two models.
    const auto [it, added] = sections.try_emplace (file->init_file, static_cast<int> (sections.size ()));
    d.open ("init_file " + std::to_string (it->second));
    d.field ("uri", file->init_file->uri);
    d.number ("offset", file->init_file->offset);
    d.number ("size", file->init_file->size);
    d.close ();
  }
  for (GList *l = file->keys; l != nullptr; l = l->next)
    describe_key (d, static_cast<const TavM3U8Key *> (l->data));
  d.number ("gap", file->gap);
  d.unsigned_number ("bitrate", file->bitrate);
  for (GList *l = file->parts; l != nullptr; l = l->next)
    describe_part (d, static_cast<const TavM3U8Part *> (l->data));
  describe_strings (d, "tag", file->tags);
  d.close ();
}

inline void describe_date_range (Description &d, const TavM3U8DateRange *range)
{
  d.open ("date_range");
  d.field ("id", range->id);
  d.field ("class", range->class_name);
  d.date_time ("start_date", range->start_date);
  d.date_time ("end_date", range->end_date);
  d.field ("cue", range->cue);
  d.unsigned_number ("duration", range->duration);
  d.unsigned_number ("planned_duration", range->planned_duration);
  d.number ("end_on_next", range->end_on_next);
  d.gbytes ("scte35_cmd", range->scte35_cmd);
  d.gbytes ("scte35_out", range->scte35_out);
  d.gbytes ("scte35_in", range->scte35_in);
  describe_attributes (d, "client_attribute", range->client_attributes);
  d.close ();
}

// timeline: also the reader's place and the stream time, which only a first
// load of the same text gives again.
inline void describe_media (Description &d, TavM3U8 *m3u8, bool timeline)
{
  // Held until the last line, so that all values come from one state of the playlist. A GMutex is
  // not recursive: the caller must not hold this lock, and nothing called from here may take it
  // again. A return added in between would have to unlock first.
  g_mutex_lock (&m3u8->lock);
  d.open ("media playlist");
  d.field ("uri", m3u8->uri);
  d.field ("base_uri", m3u8->base_uri);
  d.number ("endlist", m3u8->endlist);
  d.unsigned_number ("target_duration", m3u8->target_duration);
  d.number ("allow_cache", m3u8->allow_cache);
  d.number ("discontinuity_sequence", m3u8->discontinuity_sequence);
  // Without the flag these lines are missing, not zero, so a text made with the timeline does not
  // match one made without it.
  if (timeline) {
    d.number ("sequence", m3u8->sequence);
    d.unsigned_number ("sequence_position", m3u8->sequence_position);
    d.number ("highest_sequence", m3u8->highest_sequence);
    d.unsigned_number ("first_file_start", m3u8->first_file_start);
    d.unsigned_number ("last_file_end", m3u8->last_file_end);
    d.unsigned_number ("duration", m3u8->duration);
    d.unsigned_number ("current_file_duration", m3u8->current_file_duration);
    // The link is turned into its index in files, as a pointer would differ between models: the
    // first segment gives 0. A result of -1 means no current segment, or a link that is not in the
    // list.
    d.number ("current_file", m3u8->current_file != nullptr
            ? g_list_position (m3u8->files, m3u8->current_file) : -1);
  }
  // Starts empty for each playlist, so numbers begin at 0 again and a section shared between two
  // playlists does not show.
  std::map<const TavM3U8InitFile *, int> sections;
  for (GList *l = m3u8->files; l != nullptr; l = l->next)
    describe_segment (d, static_cast<const TavM3U8MediaFile *> (l->data), sections);
  d.number ("playlist_type", m3u8->playlist_type);
  d.number ("independent_segments", m3u8->independent_segments);
  d.number ("iframes_only", m3u8->iframes_only);
  d.number ("has_start", m3u8->has_start);
  d.number ("start_time_offset", m3u8->start_time_offset);
  d.number ("start_precise", m3u8->start_precise);
  d.unsigned_number ("part_target", m3u8->part_target);
  d.number ("can_block_reload", m3u8->can_block_reload);
  d.unsigned_number ("can_skip_until", m3u8->can_skip_until);
  d.number ("can_skip_dateranges", m3u8->can_skip_dateranges);
  d.unsigned_number ("hold_back", m3u8->hold_back);
  d.unsigned_number ("part_hold_back", m3u8->part_hold_back);
  for (GList *l = m3u8->date_ranges; l != nullptr; l = l->next)
    describe_date_range (d, static_cast<const TavM3U8DateRange *> (l->data));
  // These print the same part block as the parts inside a segment; what tells them apart is that
  // they stand after the segments, directly in the playlist's block.
  for (GList *l = m3u8->partial_parts; l != nullptr; l = l->next)
    describe_part (d, static_cast<const TavM3U8Part *> (l->data));
  for (GList *l = m3u8->preload_hints; l != nullptr; l = l->next) {
    const auto *hint = static_cast<const TavM3U8PreloadHint *> (l->data);
    d.open ("preload_hint");
    d.number ("type", hint->type);
    d.field ("uri", hint->uri);
    d.number ("offset", hint->offset);
    d.number ("size", hint->size);
    d.close ();
  }
  for (GList *l = m3u8->rendition_reports; l != nullptr; l = l->next) {
    const auto *report = static_cast<const TavM3U8RenditionReport *> (l->data);
    d.open ("rendition_report");
    d.field ("uri", report->uri);
    d.number ("last_msn", report->last_msn);
    d.number ("last_part", report->last_part);
    d.close ();
  }
  describe_attributes (d, "variable", m3u8->variables);
  describe_strings (d, "tag", m3u8->tags);
  // The name differs from the one for the playlist's own variables, so an entry that moves from
  // one list to the other changes the text.
  describe_attributes (d, "master_variable", m3u8->master_variables);
  d.close ();
  g_mutex_unlock (&m3u8->lock);
}

inline void describe_rendition (Description &d, const TavHLSMedia *media)
{
  d.open ("rendition");
  d.number ("type", media->type);
  d.field ("group_id", media->group_id);
  d.field ("name", media->name);
  d.field ("language", media->language);
  d.field ("uri", media->uri);
  d.number ("is_default", media->is_default);
  d.number ("autoselect", media->autoselect);
  d.number ("forced", media->forced);
  d.field ("assoc_language", media->assoc_language);
  d.field ("instream_id", media->instream_id);
  d.field ("characteristics", media->characteristics);
  d.field ("channels", media->channels);
  d.field ("stable_rendition_id", media->stable_rendition_id);
  d.unsigned_number ("bit_depth", media->bit_depth);
  d.unsigned_number ("sample_rate", media->sample_rate);
  // A missing playlist adds no block, so its absence is compared as well. The timeline is included
  // here without a choice, which also holds for the playlists of variants.
  if (media->playlist != nullptr)
    describe_media (d, media->playlist, true);
  d.close ();
}

// Calls itself for each alternate and nests that block inside this one. It keeps no record of
// variants already visited, so the alternates must not lead back to a variant being described.
inline void describe_variant (Description &d, const TavHLSVariantStream *v)
{
  d.open ("variant");
  d.field ("uri", v->uri);
  d.field ("codecs", v->codecs);
  d.number ("bandwidth", v->bandwidth);
  d.number ("program_id", v->program_id);
  d.number ("width", v->width);
  d.number ("height", v->height);
  d.number ("is_iframe", v->is_iframe);
  for (int type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type) {
    // Printed for every type, also when the group is null, so the position of the line tells the
    // type and the renditions below it belong to that type.
    d.field ("media_group", v->media_groups[type]);
    for (GList *l = v->media[type]; l != nullptr; l = l->next)
      describe_rendition (d, static_cast<const TavHLSMedia *> (l->data));
  }
  d.unsigned_number ("peak_bandwidth", v->peak_bandwidth);
  d.unsigned_number ("average_bandwidth", v->average_bandwidth);
  d.real ("frame_rate", v->frame_rate);
  d.field ("hdcp_level", v->hdcp_level);
  d.field ("video_range", v->video_range);
  d.field ("supplemental_codecs", v->supplemental_codecs);
  d.field ("allowed_cpc", v->allowed_cpc);
  d.field ("stable_variant_id", v->stable_variant_id);
  d.field ("pathway_id", v->pathway_id);
  d.real ("score", v->score);
  d.field ("req_video_layout", v->req_video_layout);
  d.field ("closed_captions_group", v->closed_captions_group);
  for (GList *l = v->alternates; l != nullptr; l = l->next) {
    const auto *alternate = static_cast<const TavHLSVariantStream *> (l->data);
    d.text += "alternate sharing its media playlist: ";
    // Compares pointers, because a playlist is described in full wherever it is met, and one
    // shared object would read the same as two equal copies. Two null playlists count as shared.
    d.text += alternate->m3u8 == v->m3u8 ? "yes\n" : "no\n";
    describe_variant (d, alternate);
  }
  // Comes after the alternates, whose own calls have by then taken and released their locks.
  // Holding this playlist's lock round that loop would deadlock when an alternate shares the
  // playlist.
  if (v->m3u8 != nullptr)
    describe_media (d, v->m3u8, true);
  d.close ();
}

inline void describe_variants (Description &d, GList *list)
{
  // Sorts a copy of the pointers, so the model's own list keeps its order.
  std::vector<const TavHLSVariantStream *> sorted;
  for (GList *l = list; l != nullptr; l = l->next)
    sorted.push_back (static_cast<const TavHLSVariantStream *> (l->data));
  // Bandwidth decides first, then the resolved URI: 2000 b, 1000 z, 2000 a become 1000 z, 2000 a,
  // 2000 b. g_strcmp0 accepts null and puts it before any string. Variants equal in both keep
  // their list order, so a swap of such a pair still shows.
  std::stable_sort (sorted.begin (), sorted.end (), [] (const TavHLSVariantStream *a,
      const TavHLSVariantStream *b) {
    if (a->bandwidth != b->bandwidth)
      return a->bandwidth < b->bandwidth;
    return g_strcmp0 (a->uri, b->uri) < 0;
  });
  for (const TavHLSVariantStream *v : sorted)
    describe_variant (d, v);
}

inline std::string describe (TavHLSMasterPlaylist *master)
{
  Description d;
  // Gives a model that could not be made a text of its own: two null masters match each other, and
  // neither matches a real one, whose text begins with is_simple.
  if (master == nullptr)
    return "refused\n";
  d.number ("is_simple", master->is_simple);
  d.field ("default_variant", master->default_variant != nullptr ? master->default_variant->uri
      : nullptr);
  describe_variants (d, master->variants);
  // Marks where one list ends and the next begins, as both print blocks named variant. The line is
  // there even if both lists are empty.
  d.text += "I-frame variants\n";
  describe_variants (d, master->iframe_variants);
  d.number ("independent_segments", master->independent_segments);
  d.number ("has_start", master->has_start);
  d.number ("start_time_offset", master->start_time_offset);
  d.number ("start_precise", master->start_precise);
  for (GList *l = master->session_data; l != nullptr; l = l->next) {
    const auto *data = static_cast<const TavHLSSessionData *> (l->data);
    d.open ("session_data");
    d.field ("data_id", data->data_id);
    d.field ("value", data->value);
    d.field ("uri", data->uri);
    d.field ("language", data->language);
    d.field ("format", data->format);
    d.close ();
  }
  for (GList *l = master->session_keys; l != nullptr; l = l->next)
    describe_key (d, static_cast<const TavM3U8Key *> (l->data));
  d.field ("steering_uri", master->steering_uri);
  d.field ("steering_pathway_id", master->steering_pathway_id);
  for (GList *l = master->closed_captions; l != nullptr; l = l->next)
    describe_rendition (d, static_cast<const TavHLSMedia *> (l->data));
  describe_attributes (d, "variable", master->variables);
  describe_strings (d, "tag", master->tags);
  // Closed captions and these renditions print the same kind of block, and with no variables or
  // tags in between the two lists would run together without this line.
  d.text += "renditions without URI\n";
  for (GList *l = master->renditions_without_uri; l != nullptr; l = l->next)
    describe_rendition (d, static_cast<const TavHLSMedia *> (l->data));
  return d.text;
}

// Unlike the overload for a master playlist, this one needs a playlist that is not null, since
// describe_media locks it at once.
inline std::string describe (TavM3U8 *m3u8, bool timeline)
{
  Description d;
  describe_media (d, m3u8, timeline);
  return d.text;
}

}  // namespace model

#endif  // TAVHLS_MODEL_DESCRIPTION_H
