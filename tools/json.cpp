// SPDX-License-Identifier: LGPL-2.1-or-later
// The JSON report: the whole model as one document (schema in SCHEMA.md).
//
// Keys keep the order in which they are written, and every key is always
// present (null or empty when it does not apply), so that the document's
// shape does not depend on the input.  Times appear twice: as integer
// nanoseconds (*_ns, null for an unset time) and as seconds (*_s).
#include "inspect.h"

#include <nlohmann/json.hpp>

namespace inspect {

namespace {

using Json = nlohmann::ordered_json;

// Builds the report as one tree in memory and writes it in a single step at the end. JsonReport
// receives the events of a run: loaded lays out the top-level keys, walked, chose and refreshed
// fill them in, and finish serialises the tree. The free functions above the class each turn one
// library structure into a JSON value and nest as the structures do, from the master playlist
// through variants and renditions down to segments. loaded has to come first, since it resets the
// lists the others append to.
constexpr int kSchemaVersion = 1;

Json text (const gchar *value)
{
  // A null pointer becomes JSON null while an empty string stays "", so a reader can tell an
  // absent attribute from an empty one.
  return value != nullptr ? Json (value) : Json ();
}

void add_time (Json &object, const std::string &key, TavClockTime t)
{
  // Both keys are written in either case, and only their values differ: 6006000000 gives
  // 6006000000 and 6.006, an unset time gives null twice.
  if (TAV_CLOCK_TIME_IS_VALID (t)) {
    object[key + "_ns"] = t;
    object[key + "_s"] = static_cast<double> (t) / static_cast<double> (TAV_SECOND);
  } else {
    object[key + "_ns"] = nullptr;
    object[key + "_s"] = nullptr;
  }
}

// For values that may be negative and have no unset marker, so the caller must know that the time
// exists. For example, -1500000000 is written with -1.5 seconds.
void add_signed_time (Json &object, const std::string &key, gint64 t)
{
  object[key + "_ns"] = t;
  object[key + "_s"] = static_cast<double> (t) / static_cast<double> (TAV_SECOND);
}

Json messages (const std::vector<LogLine> &lines)
{
  // A default Json is null, so the explicit array is what makes an empty log come out as [].
  Json out = Json::array ();
  for (const LogLine &line : lines)
    out.push_back ({{"level", line.level_name}, {"function", line.function},
        {"message", line.message}});
  return out;
}

Json init_file (const TavM3U8InitFile *init)
{
  if (init == nullptr)
    return nullptr;
  // The nested braces become an object because each inner pair starts with a string; an element of
  // another form would turn the whole value into an array.
  return {{"uri", text (init->uri)}, {"offset", init->offset}, {"size", init->size}};
}

Json segment (const TavM3U8MediaFile *file)
{
  Json out;
  out["sequence"] = file->sequence;
  add_time (out, "duration", file->duration);
  out["title"] = text (file->title);
  out["uri"] = text (file->uri);
  // gboolean is an integer type, so without the comparison the document would hold 0 or 1 instead
  // of false or true. The other flags are compared for the same reason.
  out["discontinuity"] = file->discontinuity != FALSE;
  out["offset"] = file->offset;
  out["size"] = file->size;
  out["key"] = text (file->key);
  // Written whether or not the segment has a key, so key has to be read first to know if the bytes
  // matter.
  out["iv"] = hex_bytes (file->iv, sizeof file->iv);
  out["init_file"] = init_file (file->init_file);
  out["program_date_time"] =
      file->program_date_time != nullptr ? Json (iso8601 (file->program_date_time)) : Json ();
  return out;
}

template <typename T>
Json optional_number (const std::optional<T> &value)
{
  return value ? Json (*value) : Json ();
}

Json media_playlist (TavM3U8 *m3u8)
{
  // Taken before anything else is read, because its queries may change the playlist: the cached
  // duration can be filled in by asking for the total.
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
  out["first_sequence"] = optional_number (facts.first_sequence);
  out["last_sequence"] = optional_number (facts.last_sequence);
  out["sequence"] = m3u8->sequence;
  add_time (out, "sequence_position", m3u8->sequence_position);
  out["current_file_index"] = optional_number (facts.current_index);
  add_time (out, "current_file_duration", m3u8->current_file_duration);
  out["highest_sequence"] = m3u8->highest_sequence;
  add_time (out, "first_file_start", m3u8->first_file_start);
  add_time (out, "last_file_end", m3u8->last_file_end);
  // Comes from facts and not from m3u8->duration, which the query in media_facts may have filled
  // in by now. The document thus shows the value the parser left.
  add_time (out, "duration", facts.duration);
  add_time (out, "total_duration", facts.total_duration);
  // The start and stop values mean nothing without this flag, so the whole range becomes null
  // instead of showing their zero defaults.
  if (facts.has_seek_range) {
    Json range;
    add_signed_time (range, "start", facts.seek_start);
    add_signed_time (range, "stop", facts.seek_stop);
    out["seek_range"] = range;
  } else {
    out["seek_range"] = nullptr;
  }
  out["discontinuity_sequence"] = m3u8->discontinuity_sequence;
  Json segments = Json::array ();
  for (GList *node = m3u8->files; node != nullptr; node = node->next)
    segments.push_back (segment (static_cast<const TavM3U8MediaFile *> (node->data)));
  out["segments"] = std::move (segments);
  return out;
}

const char *type_name (gint type)
{
  // The result serves as an object key in variant, so the names must differ between types; a
  // repeated one would overwrite the earlier entry.
  return tav_hls_media_type_get_name (static_cast<TavHLSMediaType> (type));
}

Json rendition (const TavHLSMedia *media)
{
  Json out;
  out["type"] = tav_hls_media_type_get_name (media->type);
  out["group_id"] = text (media->group_id);
  out["name"] = text (media->name);
  out["language"] = text (media->language);
  out["uri"] = text (media->uri);
  out["is_default"] = media->is_default != FALSE;
  out["autoselect"] = media->autoselect != FALSE;
  out["forced"] = media->forced != FALSE;
  // The playlist is written in full at each place it is reached, so a rendition shared by two
  // variants appears twice with all its segments.
  out["playlist"] = media->playlist != nullptr ? media_playlist (media->playlist) : Json ();
  return out;
}

Json variant (const TavHLSVariantStream *stream)
{
  Json out;
  out["name"] = text (stream->name);
  out["uri"] = text (stream->uri);
  out["codecs"] = text (stream->codecs);
  out["bandwidth"] = stream->bandwidth;
  out["program_id"] = stream->program_id;
  out["width"] = stream->width;
  out["height"] = stream->height;
  out["is_iframe"] = stream->is_iframe != FALSE;
  Json groups = Json::object ();
  Json media = Json::object ();
  // Every type gets an entry in both objects, null in one and [] in the other when the variant has
  // nothing of that type.
  for (gint type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type) {
    groups[type_name (type)] = text (stream->media_groups[type]);
    Json list = Json::array ();
    for (GList *node = stream->media[type]; node != nullptr; node = node->next)
      list.push_back (rendition (static_cast<const TavHLSMedia *> (node->data)));
    media[type_name (type)] = std::move (list);
  }
  out["media_groups"] = std::move (groups);
  out["media"] = std::move (media);
  out["m3u8"] = stream->m3u8 != nullptr ? media_playlist (stream->m3u8) : Json ();
  return out;
}

Json variant_list (GList *list)
{
  Json out = Json::array ();
  for (GList *node = list; node != nullptr; node = node->next)
    out.push_back (variant (static_cast<const TavHLSVariantStream *> (node->data)));
  return out;
}

Json master_playlist (TavHLSMasterPlaylist *master)
{
  Json out;
  out["version"] = master->version;
  out["is_simple"] = master->is_simple != FALSE;
  // The index counts positions in master->variants, the same order variant_list writes, so 2
  // refers to the third element of "variants". It does not apply to "iframe_variants".
  const gint default_index = list_index (master->variants, master->default_variant);
  out["default_variant"] = default_index >= 0 ? Json (default_index) : Json ();
  out["variants"] = variant_list (master->variants);
  out["iframe_variants"] = variant_list (master->iframe_variants);
  return out;
}

Json walk_json (const Walk &walk)
{
  Json fragments = Json::array ();
  for (const WalkStep &step : walk.steps) {
    Json fragment;
    fragment["sequence"] = step.sequence;
    add_time (fragment, "timestamp", step.timestamp);
    add_time (fragment, "duration", step.duration);
    fragment["discontinuous"] = step.discontinuous;
    fragment["uri"] = step.uri;
    fragments.push_back (std::move (fragment));
  }
  Json out;
  out["requested"] = walk.requested;
  out["fragments"] = std::move (fragments);
  out["ended"] = walk.ended;
  // Written as it stands, so the -1 that Walk starts with can appear here as a number, not as
  // null.
  out["next_sequence"] = walk.next_sequence;
  return out;
}

class JsonReport final : public Report {
 public:
  explicit JsonReport (std::FILE *out) : out_ (out) {}

  void loaded (const Input &input, const char *base_uri, const Outcome &outcome,
      TavHLSMasterPlaylist *master) override
  {
    doc_["schema"] = kSchemaVersion;
    doc_["file"] = input.name;
    doc_["base_uri"] = text (base_uri);
    doc_["accepted"] = outcome.accepted;
    // The reason is null for an accepted text whatever the string holds, and a string for a
    // refused one, even an empty one.
    doc_["reason"] = outcome.accepted ? Json () : Json (outcome.reason);
    doc_["messages"] = messages (outcome.messages);
    doc_["kind"] = master == nullptr ? Json () : Json (master->is_simple ? "media" : "master");
    doc_["master"] = master != nullptr ? master_playlist (master) : Json ();
    // This key and the two lists below are set now to fix their place in the document; a later
    // assignment replaces the value without moving the key.
    doc_["walk"] = nullptr;
    doc_["variant_for"] = Json::array ();
    doc_["refreshes"] = Json::array ();
  }

  void walked (const Walk &walk) override
  {
    // A walk belongs to the text read last: with no refresh yet it goes to the top level,
    // otherwise into the newest refresh entry. A second walk on the same text replaces the first.
    Json &refreshes = doc_["refreshes"];
    if (refreshes.empty ())
      doc_["walk"] = walk_json (walk);
    else
      refreshes.back ()["walk"] = walk_json (walk);
  }

  void chose (const Choice &choice) override
  {
    Json out;
    out["bitrate"] = choice.bitrate;
    out["variant"] = choice.index >= 0 ? Json (choice.index) : Json ();
    out["bandwidth"] = choice.variant != nullptr ? Json (choice.variant->bandwidth) : Json ();
    out["uri"] = choice.variant != nullptr ? text (choice.variant->uri) : Json ();
    doc_["variant_for"].push_back (std::move (out));
  }

  void refreshed (guint number, const Input &input, const Outcome &outcome,
      TavM3U8 *m3u8) override
  {
    Json out;
    out["number"] = number;
    out["file"] = input.name;
    out["accepted"] = outcome.accepted;
    out["reason"] = outcome.accepted ? Json () : Json (outcome.reason);
    out["messages"] = messages (outcome.messages);
    // Written for a refused refresh too, showing the playlist as it is after the attempt.
    // media_playlist reads through the pointer, so m3u8 must not be null.
    out["m3u8"] = media_playlist (m3u8);
    // Stays null unless a walk follows before the next refresh; walked then fills it in.
    out["walk"] = nullptr;
    doc_["refreshes"].push_back (std::move (out));
  }

  void finish () override
  {
    // Playlist bytes need not be UTF-8; bad sequences become U+FFFD rather
    // than an exception.
    const std::string dumped = doc_.dump (2, ' ', false, Json::error_handler_t::replace);
    std::fwrite (dumped.data (), 1, dumped.size (), out_);
    std::fputc ('\n', out_);
    std::fflush (out_);
  }

 private:
  // Borrowed from the caller: finish flushes it but nothing here closes it, so it must stay open
  // until finish has run.
  std::FILE *out_;
  Json doc_;
};

}  // namespace

std::unique_ptr<Report> make_json_report (std::FILE *out)
{
  return std::make_unique<JsonReport> (out);
}

}  // namespace inspect
