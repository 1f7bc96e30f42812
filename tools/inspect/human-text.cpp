// SPDX-License-Identifier: LGPL-2.1-or-later
// The texts of the human report (human-text.h): the model's values and
// records as the report's fields and lines show them.
#include "human-text.h"

#include <cstring>

namespace inspect {

namespace {

// Builds the strings and fields that the human report prints, one value or record at a time. Small
// helpers render single values, and the public functions combine them into a line, a list of
// attribute lines, or rows added to the caller's Fields. Nothing here writes to a stream or keeps
// state, so the caller alone decides the order of the output. Most optional values are left out
// when absent, while fixed fields show "none" or "-" instead. Text from the playlist passes
// through printable, directly or by way of quoted and text_or_dash.
std::string signed_seconds (gint64 t)
{
  // The negation is done on unsigned values, because the smallest gint64 has no positive
  // counterpart and negating it as signed would overflow. For example, -2500000000 ns gives
  // "-2.500".
  if (t < 0)
    return "-" + seconds (static_cast<TavClockTime> (0) - static_cast<TavClockTime> (t));
  return seconds (static_cast<TavClockTime> (t));
}

// Only first_sequence is tested before both are dereferenced, so the two have to be set together.
std::string sequence_range (const MediaFacts &facts)
{
  if (!facts.first_sequence)
    return "none";
  return std::to_string (*facts.first_sequence) + " .. " + std::to_string (*facts.last_sequence);
}

std::string seek_range (const MediaFacts &facts)
{
  if (!facts.has_seek_range)
    return "none";
  return signed_seconds (facts.seek_start) + " .. " + signed_seconds (facts.seek_stop) + " s";
}

std::string timeline (const TavM3U8 *m3u8)
{
  return "first_file_start " + seconds (m3u8->first_file_start) + " s, last_file_end "
      + seconds (m3u8->last_file_end) + " s, highest_sequence "
      + std::to_string (m3u8->highest_sequence);
}

// A live playlist is told apart from one whose total is merely unknown. The unit is added only to
// a valid time, since seconds () answers "none" for an invalid one and "none s" would be wrong.
std::string total_duration (const MediaFacts &facts)
{
  if (facts.live)
    return "none (live)";
  return TAV_CLOCK_TIME_IS_VALID (facts.total_duration) ? seconds (facts.total_duration) + " s"
                                                        : "none";
}

std::string listed_duration (const MediaFacts &facts)
{
  return TAV_CLOCK_TIME_IS_VALID (facts.duration) ? seconds (facts.duration) + " s" : "none";
}

// A negative sequence means that the reader has no place yet, and its position is then not shown.
// The segment index is optional even for a placed reader.
std::string reader (const TavM3U8 *m3u8, const MediaFacts &facts)
{
  if (m3u8->sequence < 0)
    return "not placed";
  std::string text = "sequence " + std::to_string (m3u8->sequence) + " at "
      + seconds (m3u8->sequence_position) + " s";
  if (facts.current_index)
    text += ", on segment #" + std::to_string (*facts.current_index);
  return text;
}

// The separator goes before an item once out holds text, so none trails at the end. An empty list
// gives an empty string, which the callers take as a sign to print nothing.
std::string join (const std::vector<std::string> &items)
{
  std::string out;
  for (const std::string &item : items)
    out += (out.empty () ? "" : ", ") + item;
  return out;
}

// Each item has its own test, by flag or by valid time, so any mixture can appear. With none of
// them the result is empty and add_newer_media_fields drops the whole field.
std::string server_control (const TavM3U8 *m3u8)
{
  std::vector<std::string> items;
  if (m3u8->can_block_reload)
    items.emplace_back ("can block reload");
  if (TAV_CLOCK_TIME_IS_VALID (m3u8->can_skip_until))
    items.push_back ("can skip until " + seconds (m3u8->can_skip_until) + " s");
  if (m3u8->can_skip_dateranges)
    items.emplace_back ("can skip date ranges");
  if (TAV_CLOCK_TIME_IS_VALID (m3u8->hold_back))
    items.push_back ("hold back " + seconds (m3u8->hold_back) + " s");
  if (TAV_CLOCK_TIME_IS_VALID (m3u8->part_hold_back))
    items.push_back ("part hold back " + seconds (m3u8->part_hold_back) + " s");
  return join (items);
}

// A quoted attribute without a value shows as NAME="", an unquoted one as NAME=-, so the two kinds
// stay distinct.
std::string attribute_text (const TavHLSAttribute *attribute)
{
  return text_or_dash (attribute->name) + "="
      + (attribute->is_string ? quoted (attribute->value != nullptr ? attribute->value : "")
                              : text_or_dash (attribute->value));
}

// The data pointer belongs to bytes, which must not be null; date_range_attributes tests that
// before calling.
std::string bytes_text (GBytes *bytes)
{
  gsize size = 0;
  const auto *data = static_cast<const guint8 *> (g_bytes_get_data (bytes, &size));
  return hex_bytes (data, size);
}

// Zero is a real number here, such as the first part of a segment; only negative values stand for
// an absent one.
std::string number_or_none (gint64 value)
{
  return value >= 0 ? std::to_string (value) : "none";
}

// Null means absent, but an empty string is kept and shows as NAME="".
void add_quoted (std::vector<std::string> &items, const char *name, const gchar *value)
{
  if (value != nullptr)
    items.push_back (std::string (name) + "=" + quoted (value));
}

// Zero counts as absent, so this suits only attributes for which 0 says nothing.
void add_number (std::vector<std::string> &items, const char *name, guint64 value)
{
  if (value != 0)
    items.push_back (std::string (name) + "=" + std::to_string (value));
}

}  // namespace

std::string text_or_dash (const gchar *text)
{
  return text != nullptr ? printable (text) : "-";
}

// The text is passed on untested: callers check for null first or put "" in its place.
std::string quoted (const gchar *text)
{
  return "\"" + printable (text) + "\"";
}

std::string yes_no (gboolean value)
{
  return value ? "yes" : "no";
}

// A negative size means that no length was given. Size 500 at offset 1000 gives "500@1000", size
// -1 at 1000 gives "rest@1000", and size -1 at 0 is the whole resource, so the result is empty. A
// size of 0 still counts as a length.
std::string byte_range (gint64 offset, gint64 size)
{
  if (size >= 0)
    return std::to_string (size) + "@" + std::to_string (offset);
  if (offset != 0)
    return "rest@" + std::to_string (offset);
  return {};
}

// Table pads with this count. "é" is one column but two bytes, so a byte count would shift the
// columns after it. A double-width character still counts as one. Text that is not valid UTF-8 has
// no character count, hence the bytes.
gsize display_width (const std::string &text)
{
  if (g_utf8_validate (text.data (), static_cast<gssize> (text.size ()), nullptr))
    return static_cast<gsize> (g_utf8_strlen (text.data (), static_cast<gssize> (text.size ())));
  return text.size ();
}

// The first report and each refresh both call this, so their rows keep the same labels and order.
// Every row is added, with "none" where there is no value, which lets two refreshes be compared
// line by line.
void add_timeline_fields (Fields &fields, const TavM3U8 *m3u8, const MediaFacts &facts)
{
  fields.add ("segments", std::to_string (facts.segment_count));
  fields.add ("media sequence", sequence_range (facts));
  fields.add ("timeline", timeline (m3u8));
  fields.add ("total duration", total_duration (facts));
  fields.add ("listed duration", listed_duration (facts));
  fields.add ("seek range", seek_range (facts));
  fields.add ("reader", reader (m3u8, facts));
}

std::string start (TavClockTimeDiff offset, gboolean precise)
{
  return signed_seconds (offset) + " s" + (precise ? ", precise" : "");
}

// A null GList is the empty list, so no row means no entries.
void add_count (Fields &fields, const char *label, GList *list)
{
  if (list != nullptr)
    fields.add (label, std::to_string (g_list_length (list)));
}

// The test differs with the kind of field: a flag, a valid time, a non-zero count or a non-empty
// list. Some values are built inside the condition, so that each is computed once and its
// emptiness decides whether the row appears.
void add_newer_media_fields (Fields &fields, const TavM3U8 *m3u8)
{
  if (const char *type = playlist_type_name (m3u8->playlist_type))
    fields.add ("playlist type", type);
  if (m3u8->independent_segments)
    fields.add ("independent segments", "yes");
  if (m3u8->iframes_only)
    fields.add ("I-frames only", "yes");
  if (m3u8->has_start)
    fields.add ("start", start (m3u8->start_time_offset, m3u8->start_precise));
  if (TAV_CLOCK_TIME_IS_VALID (m3u8->part_target))
    fields.add ("part target", seconds (m3u8->part_target) + " s");
  if (const std::string control = server_control (m3u8); !control.empty ())
    fields.add ("server control", control);
  if (m3u8->skipped_segments != 0)
    fields.add ("skipped segments", std::to_string (m3u8->skipped_segments));
  add_count (fields, "date ranges", m3u8->date_ranges);
  add_count (fields, "partial parts", m3u8->partial_parts);
  add_count (fields, "preload hints", m3u8->preload_hints);
  add_count (fields, "rendition reports", m3u8->rendition_reports);
  add_count (fields, "variables", m3u8->variables);
  add_count (fields, "tags", m3u8->tags);
}

void add_live_fields (Fields &fields, TavM3U8 *m3u8)
{
  // Any one of these settings is enough. can_skip_dateranges is not among them, so alone it does
  // not bring the live fields.
  const bool low_latency = m3u8->can_block_reload || TAV_CLOCK_TIME_IS_VALID (m3u8->can_skip_until) ||
      TAV_CLOCK_TIME_IS_VALID (m3u8->part_target) || TAV_CLOCK_TIME_IS_VALID (m3u8->hold_back) ||
      TAV_CLOCK_TIME_IS_VALID (m3u8->part_hold_back);
  // An ended playlist is not reloaded, so it gets no reload fields even with low-latency tags.
  // Leaving here also means that live_facts is not called for it.
  if (m3u8->endlist || !low_latency)
    return;
  const LiveFacts facts = live_facts (m3u8);
  // seconds () answers "none" for an invalid time; this adds the unit to valid ones only.
  auto time = [] (TavClockTime t) { return TAV_CLOCK_TIME_IS_VALID (t) ? seconds (t) + " s" : std::string ("none"); };
  fields.add ("reload URI", facts.reload_uri ? printable (*facts.reload_uri) : "none");
  fields.add ("delta reload URI", facts.delta_reload_uri ? printable (*facts.delta_reload_uri) : "none");
  fields.add ("reload delay", time (facts.reload_delay));
  fields.add ("start position", time (facts.start_position) + ", low latency "
      + time (facts.low_latency_start_position));
}

// The method name stored with the key comes before the enum's name, which can be no more precise
// than OTHER. The enum serves when no name is stored.
std::string key_text (const TavM3U8Key *key)
{
  std::string out = "keyformat " + text_or_dash (key->keyformat) + ": "
      + (key->method_name != nullptr ? printable (key->method_name)
                                     : std::string (key_method_name (key->method)))
      + " " + text_or_dash (key->uri);
  // sizeof gives the whole IV only because iv is an array member; with a pointer it would be the
  // pointer's size.
  if (key->has_iv)
    out += ", iv " + hex_bytes (key->iv, sizeof key->iv);
  // Version "1" is the protocol's default and is left out, as is a missing value.
  if (key->keyformat_versions != nullptr && std::strcmp (key->keyformat_versions, "1") != 0)
    out += ", versions " + printable (key->keyformat_versions);
  return out;
}

// Whether the key and iv lines already tell the keys in force: one AES-128
// key of the identity format with the key's URI, or none without a key.
bool keys_told_by_key (const TavM3U8MediaFile *file)
{
  // A file with a key but an empty list is not told by the key line, so segment_attributes adds
  // "keys none".
  if (file->keys == nullptr)
    return file->key == nullptr;
  // g_strcmp0 accepts null, so a missing keyformat or version simply differs from the expected
  // text. A single mismatch, or a second key in the list, makes the answer false and has every key
  // printed.
  const auto *key = static_cast<const TavM3U8Key *> (file->keys->data);
  return file->keys->next == nullptr && key->method == TAV_M3U8_KEY_METHOD_AES_128
      && g_strcmp0 (key->keyformat, "identity") == 0
      && g_strcmp0 (key->keyformat_versions, "1") == 0 && g_strcmp0 (key->uri, file->key) == 0;
}

// Duration and URI are always there; the rest follows only where set, as in "0.500 a.mp4,
// independent, byte range 500@1000".
std::string part_text (const TavM3U8Part *part)
{
  std::string out = seconds (part->duration) + " " + text_or_dash (part->uri);
  if (part->independent)
    out += ", independent";
  if (const std::string range = byte_range (part->offset, part->size); !range.empty ())
    out += ", byte range " + range;
  if (part->gap)
    out += ", gap";
  return out;
}

// The lines come in a fixed order whatever the order in the playlist, except for the client
// attributes, which close the list in their stored order. The id is not included, since
// print_date_ranges shows it as the heading.
std::vector<std::string> date_range_attributes (const TavM3U8DateRange *range)
{
  std::vector<std::string> out;
  if (range->class_name != nullptr)
    out.push_back ("class " + quoted (range->class_name));
  if (range->start_date != nullptr)
    out.push_back ("start date " + iso8601 (range->start_date));
  if (range->end_date != nullptr)
    out.push_back ("end date " + iso8601 (range->end_date));
  if (TAV_CLOCK_TIME_IS_VALID (range->duration))
    out.push_back ("duration " + seconds (range->duration) + " s");
  if (TAV_CLOCK_TIME_IS_VALID (range->planned_duration))
    out.push_back ("planned duration " + seconds (range->planned_duration) + " s");
  if (range->end_on_next)
    out.emplace_back ("end on next");
  if (range->cue != nullptr)
    out.push_back ("cue " + quoted (range->cue));
  for (const auto &[name, bytes] : {std::pair {"SCTE35-CMD", range->scte35_cmd},
           std::pair {"SCTE35-OUT", range->scte35_out}, std::pair {"SCTE35-IN", range->scte35_in}})
    if (bytes != nullptr)
      out.push_back (std::string (name) + " " + bytes_text (bytes));
  for (GList *node = range->client_attributes; node != nullptr; node = node->next)
    out.push_back (attribute_text (static_cast<const TavHLSAttribute *> (node->data)));
  return out;
}

std::string preload_hint_text (const TavM3U8PreloadHint *hint)
{
  std::string out = std::string (preload_hint_type_name (hint->type)) + " " + text_or_dash (hint->uri);
  if (const std::string range = byte_range (hint->offset, hint->size); !range.empty ())
    out += ", byte range " + range;
  return out;
}

// Part 0 is shown as a number; a negative sequence or part shows as "none".
std::string rendition_report_text (const TavM3U8RenditionReport *report)
{
  return text_or_dash (report->uri) + ", last MSN " + number_or_none (report->last_msn)
      + ", last part " + number_or_none (report->last_part);
}

// A variable without a value shows as an empty quoted string, not as a dash.
std::string variable_text (const TavHLSAttribute *variable)
{
  return text_or_dash (variable->name) + " = "
      + quoted (variable->value != nullptr ? variable->value : "");
}

// The attributes of a variant that its table row does not show, as the
// protocol names them.  BANDWIDTH is shown where the row's bandwidth is
// another number: the average, or a value out of the row's range.
std::string variant_attributes (const TavHLSVariantStream *variant)
{
  std::vector<std::string> items;
  // With bandwidth and peak both 1280000 and no average, the row already says it all. With an
  // average of 900000, or a peak of 3000000000 that a gint cannot hold, the peak is listed here.
  // Raising a negative bandwidth to 0 keeps the cast from making it a huge number.
  if (variant->average_bandwidth != 0
      || variant->peak_bandwidth != static_cast<guint64> (std::max (variant->bandwidth, 0)))
    add_number (items, "BANDWIDTH", variant->peak_bandwidth);
  add_number (items, "AVERAGE-BANDWIDTH", variant->average_bandwidth);
  // A rate of 0 means none was given, while a score of 0 is a real score and only a negative one
  // is absent.
  if (variant->frame_rate > 0)
    items.push_back ("FRAME-RATE=" + decimal (variant->frame_rate));
  if (variant->hdcp_level != nullptr)
    items.push_back ("HDCP-LEVEL=" + printable (variant->hdcp_level));
  if (variant->video_range != nullptr)
    items.push_back ("VIDEO-RANGE=" + printable (variant->video_range));
  add_quoted (items, "SUPPLEMENTAL-CODECS", variant->supplemental_codecs);
  add_quoted (items, "ALLOWED-CPC", variant->allowed_cpc);
  add_quoted (items, "STABLE-VARIANT-ID", variant->stable_variant_id);
  add_quoted (items, "PATHWAY-ID", variant->pathway_id);
  if (variant->score >= 0)
    items.push_back ("SCORE=" + decimal (variant->score));
  add_quoted (items, "REQ-VIDEO-LAYOUT", variant->req_video_layout);
  if (const gchar *group = variant->closed_captions_group) {
    // NONE is an enumerated value, any other a group id.
    items.push_back (std::strcmp (group, "NONE") == 0 ? std::string ("CLOSED-CAPTIONS=NONE")
                                                      : "CLOSED-CAPTIONS=" + quoted (group));
  }
  return join (items);
}

std::string rendition_attributes (const TavHLSMedia *media)
{
  std::vector<std::string> items;
  add_quoted (items, "ASSOC-LANGUAGE", media->assoc_language);
  add_quoted (items, "INSTREAM-ID", media->instream_id);
  add_quoted (items, "CHARACTERISTICS", media->characteristics);
  add_quoted (items, "CHANNELS", media->channels);
  add_quoted (items, "STABLE-RENDITION-ID", media->stable_rendition_id);
  add_number (items, "BIT-DEPTH", media->bit_depth);
  add_number (items, "SAMPLE-RATE", media->sample_rate);
  return join (items);
}

// The pointers are borrowed and last as long as the playlist. The order is by type, then by list,
// so two variants with the same renditions give equal vectors; print_alternates compares them that
// way.
std::vector<const TavHLSMedia *> renditions_of (const TavHLSVariantStream *variant)
{
  std::vector<const TavHLSMedia *> out;
  for (GList *list : variant->media)
    for (GList *m = list; m != nullptr; m = m->next)
      out.push_back (static_cast<const TavHLSMedia *> (m->data));
  return out;
}

gsize alternate_count (GList *variants)
{
  gsize count = 0;
  for (GList *node = variants; node != nullptr; node = node->next)
    count += g_list_length (static_cast<TavHLSVariantStream *> (node->data)->alternates);
  return count;
}

// The index of media_groups is the media type itself, so the groups come out in enum order. Types
// without a group are skipped, and a variant with none shows "-".
std::string groups (const TavHLSVariantStream *variant)
{
  std::string out;
  for (gint type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type) {
    if (variant->media_groups[type] == nullptr)
      continue;
    if (!out.empty ())
      out += ",";
    out += tav_hls_media_type_get_name (static_cast<TavHLSMediaType> (type));
    out += "=" + printable (variant->media_groups[type]);
  }
  return out.empty () ? "-" : out;
}

// Only two zeros mean no resolution; a single missing side is still printed, as in 640x0.
std::string resolution (const TavHLSVariantStream *variant)
{
  if (variant->width == 0 && variant->height == 0)
    return "-";
  return std::to_string (variant->width) + "x" + std::to_string (variant->height);
}

// The order is fixed, so a default and forced rendition always reads "default,forced".
std::string flags (const TavHLSMedia *media)
{
  std::string out;
  for (const auto &[set, name] : {std::pair {media->is_default, "default"},
           std::pair {media->autoselect, "autoselect"}, std::pair {media->forced, "forced"}}) {
    if (!set)
      continue;
    if (!out.empty ())
      out += ",";
    out += name;
  }
  return out.empty () ? "-" : out;
}

// Answers whether renditions_of would find anything, without building the vector.
bool has_renditions (const TavHLSVariantStream *variant)
{
  for (GList *list : variant->media)
    if (list != nullptr)
      return true;
  return false;
}

}  // namespace inspect
