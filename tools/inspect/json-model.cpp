// SPDX-License-Identifier: LGPL-2.1-or-later
// The JSON report's model: a master playlist with its variants, renditions
// and media playlists, segment by segment, as SCHEMA.md lists their keys.
//
// Every key is always present (null or empty when it does not apply), so
// that the document's shape does not depend on the input.  Times appear
// twice: as integer nanoseconds (*_ns, null for an unset time) and as
// seconds (*_s).
#include "json-model.h"

#include "format.h"
#include "session.h"

namespace inspect {

// A null pointer has to be tested first, because building a Json string from a null char pointer
// is undefined. A null becomes JSON null while "" stays an empty string, so a reader can tell an
// absent value from an empty one.
Json text (const gchar *value)
{
  return value != nullptr ? Json (value) : Json ();
}

// Adds two members under one stem, so the key passed in must not carry a suffix. With key
// "duration" and a t of 6.006 seconds, object gains duration_ns = 6006000000 and duration_s =
// 6.006.
void add_time (Json &object, const std::string &key, TavClockTime t)
{
  // The unset time is a reserved value of the unsigned type. Without this test it would be printed
  // as an enormous duration. Zero is a valid time and is written as 0, not null.
  if (TAV_CLOCK_TIME_IS_VALID (t)) {
    object[key + "_ns"] = t;
    // Both operands are converted before dividing; an integer division would drop the fraction,
    // turning 6.006 into 6.
    object[key + "_s"] = static_cast<double> (t) / static_cast<double> (TAV_SECOND);
  } else {
    object[key + "_ns"] = nullptr;
    object[key + "_s"] = nullptr;
  }
}

namespace {

// For offsets and positions that may lie below zero. No value of t stands for unset here, so a
// caller with nothing to report must decide on null itself, as write_media_playlist does for
// seek_range. Minus 12 seconds gives -12000000000 and -12.0.
void add_signed_time (Json &object, const std::string &key, gint64 t)
{
  object[key + "_ns"] = t;
  object[key + "_s"] = static_cast<double> (t) / static_cast<double> (TAV_SECOND);
}

Json date_time (TavDateTime *dt)
{
  return dt != nullptr ? Json (iso8601 (dt)) : Json ();
}

// A segment without an init file gets a plain null, not an object of nulls, so readers have to
// test the member before looking inside it.
Json init_file (const TavM3U8InitFile *init)
{
  if (init == nullptr)
    return nullptr;
  // Each inner pair starts with a string, which is what makes the Json constructor read the braces
  // as an object and not as an array of arrays. Every entry added here must keep that form.
  return {{"uri", text (init->uri)}, {"offset", init->offset}, {"size", init->size}};
}

// The fields of schema 1; the lists of a segment follow them (write_segment).
Json segment_fields (const TavM3U8MediaFile *file)
{
  // A default Json is null and turns into an object at the first assignment by key.
  Json out;
  out["sequence"] = file->sequence;
  add_time (out, "duration", file->duration);
  out["title"] = text (file->title);
  out["uri"] = text (file->uri);
  // gboolean is an integer type, so the comparison is what makes the report say true or false
  // instead of 1 or 0. The other flags are written the same way.
  out["discontinuity"] = file->discontinuity != FALSE;
  out["offset"] = file->offset;
  out["size"] = file->size;
  out["key"] = text (file->key);
  // The length comes from sizeof, which counts the bytes only while iv is an array inside the
  // struct. If it became a pointer, this would give the size of the pointer. The bytes are written
  // whatever they hold.
  out["iv"] = hex_bytes (file->iv, sizeof file->iv);
  out["init_file"] = init_file (file->init_file);
  out["program_date_time"] = date_time (file->program_date_time);
  return out;
}

Json attribute (const TavHLSAttribute *attribute)
{
  return {{"name", text (attribute->name)}, {"value", text (attribute->value)},
      {"is_string", attribute->is_string != FALSE}};
}

Json key (const TavM3U8Key *key)
{
  // The method appears twice: as the name derived from the enum value, and as the text stored with
  // the key. The iv bytes are written even when has_iv is false, so readers must consult has_iv
  // before using them.
  return {{"method", key_method_name (key->method)}, {"method_name", text (key->method_name)},
      {"uri", text (key->uri)}, {"has_iv", key->has_iv != FALSE},
      {"iv", hex_bytes (key->iv, sizeof key->iv)}, {"keyformat", text (key->keyformat)},
      {"keyformat_versions", text (key->keyformat_versions)}};
}

// Serves both the parts of a segment and the playlist's partial_parts, so a change here alters
// both arrays.
Json part (const TavM3U8Part *part)
{
  Json out;
  out["uri"] = text (part->uri);
  add_time (out, "duration", part->duration);
  out["independent"] = part->independent != FALSE;
  out["offset"] = part->offset;
  out["size"] = part->size;
  out["gap"] = part->gap != FALSE;
  return out;
}

Json preload_hint (const TavM3U8PreloadHint *hint)
{
  return {{"type", preload_hint_type_name (hint->type)}, {"uri", text (hint->uri)},
      {"offset", hint->offset}, {"size", hint->size}};
}

// Both numbers are copied as stored; unlike times, they have no value that is turned into null.
Json rendition_report (const TavM3U8RenditionReport *report)
{
  return {{"uri", text (report->uri)}, {"last_msn", report->last_msn},
      {"last_part", report->last_part}};
}

Json session_data (const TavHLSSessionData *data)
{
  return {{"data_id", text (data->data_id)}, {"value", text (data->value)},
      {"uri", text (data->uri)}, {"language", text (data->language)},
      {"format", text (data->format)}};
}

// The list nodes hold the strings themselves, so gchar is the record type given to write_values
// and each node's data is the line.
Json tag (const gchar *line)
{
  return text (line);
}

// An absent blob gives null, whereas one that exists but holds no bytes still goes through
// hex_bytes, with size 0.
Json bytes (GBytes *bytes)
{
  if (bytes == nullptr)
    return nullptr;
  gsize size = 0;
  // The pointer is borrowed from the GBytes, which keeps ownership, so nothing is freed here. The
  // call also fills in size.
  const auto *data = static_cast<const guint8 *> (g_bytes_get_data (bytes, &size));
  return hex_bytes (data, size);
}

// Tests whether a value is present, not whether it is nonzero: a first sequence of 0 is written as
// 0, and null is left for the case with no value.
template <typename T>
Json optional_number (const std::optional<T> &value)
{
  return value ? Json (*value) : Json ();
}

// A list of the model as an array written element by element: segments,
// parts and date ranges can be many.
template <typename Record, typename Write>
void write_list (JsonWriter &w, const char *name, GList *list, Write &&write)
{
  w.key (name);
  w.begin_array ();
  for (GList *node = list; node != nullptr; node = node->next)
    write (static_cast<const Record *> (node->data));
  w.end_array ();
}

// A list whose elements are small values.
template <typename Record>
void write_values (JsonWriter &w, const char *name, GList *list, Json (*to_json) (const Record *))
{
  write_list<Record> (w, name, list, [&w, to_json] (const Record *record) {
    w.value (to_json (record));
  });
}

void write_segment (JsonWriter &w, const TavM3U8MediaFile *file)
{
  // The result needs a name of its own: items() only refers to the object, so calling it on the
  // temporary directly would leave the loop below reading a destroyed value.
  const Json fields = segment_fields (file);
  w.begin_object ();
  for (const auto &[name, value] : fields.items ())
    w.member (name, value);
  // The last argument is the converter function key defined above, not a member of the writer.
  write_values<TavM3U8Key> (w, "keys", file->keys, key);
  w.member ("gap", file->gap != FALSE);
  w.member ("bitrate", file->bitrate);
  write_values<TavM3U8Part> (w, "parts", file->parts, part);
  write_values<gchar> (w, "tags", file->tags, tag);
  w.end_object ();
}

// Scalar fields are gathered in a Json first because add_time can only add to one; they are then
// copied into the open object, and the attribute list is streamed after them.
void write_date_range (JsonWriter &w, const TavM3U8DateRange *range)
{
  Json fields;
  fields["id"] = text (range->id);
  fields["class_name"] = text (range->class_name);
  fields["start_date"] = date_time (range->start_date);
  fields["end_date"] = date_time (range->end_date);
  fields["cue"] = text (range->cue);
  add_time (fields, "duration", range->duration);
  add_time (fields, "planned_duration", range->planned_duration);
  fields["end_on_next"] = range->end_on_next != FALSE;
  fields["scte35_cmd"] = bytes (range->scte35_cmd);
  fields["scte35_out"] = bytes (range->scte35_out);
  fields["scte35_in"] = bytes (range->scte35_in);
  w.begin_object ();
  for (const auto &[name, value] : fields.items ())
    w.member (name, value);
  write_values<TavHLSAttribute> (w, "client_attributes", range->client_attributes, attribute);
  w.end_object ();
}

// The fields of the newer tags, after those of schema 1.
void write_newer_media_fields (JsonWriter &w, const TavM3U8 *m3u8)
{
  Json out;
  // The name can be null, and then the member is null too; the test keeps a null pointer from
  // being turned into a string.
  const char *type = playlist_type_name (m3u8->playlist_type);
  out["playlist_type"] = type != nullptr ? Json (type) : Json ();
  out["independent_segments"] = m3u8->independent_segments != FALSE;
  out["iframes_only"] = m3u8->iframes_only != FALSE;
  out["has_start"] = m3u8->has_start != FALSE;
  // Written even when has_start is false, so a 0 here has to be read together with has_start.
  add_signed_time (out, "start_time_offset", m3u8->start_time_offset);
  out["start_precise"] = m3u8->start_precise != FALSE;
  add_time (out, "part_target", m3u8->part_target);
  out["can_block_reload"] = m3u8->can_block_reload != FALSE;
  add_time (out, "can_skip_until", m3u8->can_skip_until);
  out["can_skip_dateranges"] = m3u8->can_skip_dateranges != FALSE;
  add_time (out, "hold_back", m3u8->hold_back);
  add_time (out, "part_hold_back", m3u8->part_hold_back);
  for (const auto &[name, value] : out.items ())
    w.member (name, value);
  write_list<TavM3U8DateRange> (w, "date_ranges", m3u8->date_ranges,
      [&w] (const TavM3U8DateRange *range) { write_date_range (w, range); });
  write_values<TavM3U8Part> (w, "partial_parts", m3u8->partial_parts, part);
  write_values<TavM3U8PreloadHint> (w, "preload_hints", m3u8->preload_hints, preload_hint);
  write_values<TavM3U8RenditionReport> (w, "rendition_reports", m3u8->rendition_reports,
      rendition_report);
  w.member ("skipped_segments", m3u8->skipped_segments);
  write_values<TavHLSAttribute> (w, "variables", m3u8->variables, attribute);
  write_values<gchar> (w, "tags", m3u8->tags, tag);
  write_values<TavHLSAttribute> (w, "master_variables", m3u8->master_variables, attribute);
}

// What a player asks between reloads, and where the part reader stands.
void write_live_fields (JsonWriter &w, TavM3U8 *m3u8)
{
  const LiveFacts facts = live_facts (m3u8);
  Json out;
  out["last_update_changed"] = m3u8->last_update_changed != FALSE;
  // An absent URI becomes null; the optional is dereferenced only after the test.
  out["reload_uri"] = facts.reload_uri ? Json (*facts.reload_uri) : Json ();
  out["delta_reload_uri"] = facts.delta_reload_uri ? Json (*facts.delta_reload_uri) : Json ();
  add_time (out, "reload_delay", facts.reload_delay);
  add_time (out, "live_start_position", facts.start_position);
  add_time (out, "low_latency_start_position", facts.low_latency_start_position);
  out["part_sequence"] = m3u8->part_sequence;
  out["part_index"] = m3u8->part_index;
  add_time (out, "part_position", m3u8->part_position);
  for (const auto &[name, value] : out.items ())
    w.member (name, value);
}

// Collects the scalar members, then opens the object, streams the segments and lets two helpers
// append to the same object. Those groups come from separate Json values, so nothing merges a name
// used in two of them: a new key must be unique across all three functions.
void write_media_playlist (JsonWriter &w, TavM3U8 *m3u8)
{
  const MediaFacts facts = media_facts (m3u8);
  Json out;
  out["uri"] = text (m3u8->uri);
  out["base_uri"] = text (m3u8->base_uri);
  out["name"] = text (m3u8->name);
  out["version"] = m3u8->version;
  out["endlist"] = m3u8->endlist != FALSE;
  out["live"] = facts.live;
  out["allow_cache"] = m3u8->allow_cache != FALSE;
  add_time (out, "target_duration", m3u8->target_duration);
  out["segment_count"] = facts.segment_count;
  // An optional without a value gives null here and for last_sequence, so a missing sequence
  // differs from sequence 0.
  out["first_sequence"] = optional_number (facts.first_sequence);
  out["last_sequence"] = optional_number (facts.last_sequence);
  out["sequence"] = m3u8->sequence;
  add_time (out, "sequence_position", m3u8->sequence_position);
  out["current_file_index"] = optional_number (facts.current_index);
  add_time (out, "current_file_duration", m3u8->current_file_duration);
  out["highest_sequence"] = m3u8->highest_sequence;
  add_time (out, "first_file_start", m3u8->first_file_start);
  add_time (out, "last_file_end", m3u8->last_file_end);
  add_time (out, "duration", facts.duration);
  add_time (out, "total_duration", facts.total_duration);
  // Zero is a legitimate start, so the flag alone decides between range and null. A range from 0
  // to 18 seconds becomes an object with start_ns 0, start_s 0.0, stop_ns 18000000000 and stop_s
  // 18.0.
  if (facts.has_seek_range) {
    Json range;
    add_signed_time (range, "start", facts.seek_start);
    add_signed_time (range, "stop", facts.seek_stop);
    out["seek_range"] = range;
  } else {
    out["seek_range"] = nullptr;
  }
  out["discontinuity_sequence"] = m3u8->discontinuity_sequence;

  w.begin_object ();
  for (const auto &[name, value] : out.items ())
    w.member (name, value);
  // The segments one at a time: they are most of a long playlist.
  write_list<TavM3U8MediaFile> (w, "segments", m3u8->files,
      [&w] (const TavM3U8MediaFile *file) { write_segment (w, file); });
  write_newer_media_fields (w, m3u8);
  write_live_fields (w, m3u8);
  w.end_object ();
}

}  // namespace

// The media playlist of a rendition or a variant, or null.
void write_playlist_member (JsonWriter &w, const char *name, TavM3U8 *m3u8)
{
  w.key (name);
  if (m3u8 != nullptr)
    write_media_playlist (w, m3u8);
  else
    w.value (nullptr);
}

namespace {

// Takes a plain integer so that loops can count through the types; the cast expects a value from 0
// up to, but not including, TAV_HLS_N_MEDIA_TYPES.
const char *type_name (gint type)
{
  return tav_hls_media_type_get_name (static_cast<TavHLSMediaType> (type));
}

// The rendition's own media playlist is nested in full between its members, or is null when it has
// none.
void write_rendition (JsonWriter &w, const TavHLSMedia *media)
{
  w.begin_object ();
  w.member ("type", tav_hls_media_type_get_name (media->type));
  w.member ("group_id", text (media->group_id));
  w.member ("name", text (media->name));
  w.member ("language", text (media->language));
  w.member ("uri", text (media->uri));
  w.member ("is_default", media->is_default != FALSE);
  w.member ("autoselect", media->autoselect != FALSE);
  w.member ("forced", media->forced != FALSE);
  write_playlist_member (w, "playlist", media->playlist);
  w.member ("assoc_language", text (media->assoc_language));
  w.member ("instream_id", text (media->instream_id));
  w.member ("characteristics", text (media->characteristics));
  w.member ("channels", text (media->channels));
  w.member ("stable_rendition_id", text (media->stable_rendition_id));
  w.member ("bit_depth", media->bit_depth);
  w.member ("sample_rate", media->sample_rate);
  w.end_object ();
}

void write_renditions (JsonWriter &w, const char *name, GList *list)
{
  write_list<TavHLSMedia> (w, name, list,
      [&w] (const TavHLSMedia *media) { write_rendition (w, media); });
}

// Declared ahead because the two functions call each other: a variant writes its alternates as a
// list, and that list writes variants.
void write_variant_list (JsonWriter &w, const char *name, GList *list);

void write_variant (JsonWriter &w, const TavHLSVariantStream *stream)
{
  w.begin_object ();
  w.member ("name", text (stream->name));
  w.member ("uri", text (stream->uri));
  w.member ("codecs", text (stream->codecs));
  w.member ("bandwidth", stream->bandwidth);
  w.member ("program_id", stream->program_id);
  w.member ("width", stream->width);
  w.member ("height", stream->height);
  w.member ("is_iframe", stream->is_iframe != FALSE);
  // Starts as an explicit object, so the value is one even before any key is set. The loop gives
  // every media type a key, with null where the variant names no group.
  Json groups = Json::object ();
  for (gint type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type)
    groups[type_name (type)] = text (stream->media_groups[type]);
  w.member ("media_groups", groups);
  // This object is opened by hand because its values are streamed lists, which may contain whole
  // playlists. Its keys come from type_name as in media_groups, so the two can be matched by type;
  // a type without renditions has an empty array.
  w.key ("media");
  w.begin_object ();
  for (gint type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type)
    write_renditions (w, type_name (type), stream->media[type]);
  w.end_object ();
  write_playlist_member (w, "m3u8", stream->m3u8);
  w.member ("peak_bandwidth", stream->peak_bandwidth);
  w.member ("average_bandwidth", stream->average_bandwidth);
  w.member ("frame_rate", stream->frame_rate);
  w.member ("hdcp_level", text (stream->hdcp_level));
  w.member ("video_range", text (stream->video_range));
  w.member ("supplemental_codecs", text (stream->supplemental_codecs));
  w.member ("allowed_cpc", text (stream->allowed_cpc));
  w.member ("stable_variant_id", text (stream->stable_variant_id));
  w.member ("pathway_id", text (stream->pathway_id));
  w.member ("score", stream->score);
  w.member ("req_video_layout", text (stream->req_video_layout));
  w.member ("closed_captions_group", text (stream->closed_captions_group));
  // Alternates are whole variants; the parser gives them no alternates of
  // their own, so this goes one level deep.
  write_variant_list (w, "alternates", stream->alternates);
  w.end_object ();
}

void write_variant_list (JsonWriter &w, const char *name, GList *list)
{
  write_list<TavHLSVariantStream> (w, name, list,
      [&w] (const TavHLSVariantStream *variant) { write_variant (w, variant); });
}

}  // namespace

void write_master_playlist (JsonWriter &w, TavHLSMasterPlaylist *master)
{
  w.begin_object ();
  w.member ("version", master->version);
  w.member ("is_simple", master->is_simple != FALSE);
  // The default is reported as a position, not repeated as a variant. It counts from 0 in the same
  // list that is written next as "variants", so the third variant gives 2. A negative index
  // becomes null.
  const gint default_index = list_index (master->variants, master->default_variant);
  w.member ("default_variant", default_index >= 0 ? Json (default_index) : Json ());
  write_variant_list (w, "variants", master->variants);
  write_variant_list (w, "iframe_variants", master->iframe_variants);
  w.member ("independent_segments", master->independent_segments != FALSE);
  w.member ("has_start", master->has_start != FALSE);
  // add_signed_time fills a Json and cannot write to the writer, so this small object carries its
  // two members across.
  Json start;
  add_signed_time (start, "start_time_offset", master->start_time_offset);
  for (const auto &[name, value] : start.items ())
    w.member (name, value);
  w.member ("start_precise", master->start_precise != FALSE);
  write_values<TavHLSSessionData> (w, "session_data", master->session_data, session_data);
  write_values<TavM3U8Key> (w, "session_keys", master->session_keys, key);
  w.member ("steering_uri", text (master->steering_uri));
  w.member ("steering_pathway_id", text (master->steering_pathway_id));
  write_renditions (w, "closed_captions", master->closed_captions);
  write_values<TavHLSAttribute> (w, "variables", master->variables, attribute);
  write_values<gchar> (w, "tags", master->tags, tag);
  // Only where the text has such renditions, so that the document of every
  // other text stays as it was.
  if (master->renditions_without_uri != nullptr)
    write_renditions (w, "renditions_without_uri", master->renditions_without_uri);
  w.end_object ();
}

}  // namespace inspect
