// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzz target: the master playlist entry point on arbitrary bytes, then every
// selection query on what it built, then its release.
//
// Input: when the first byte is "#", the whole input is the playlist text,
// parsed against the base URI.  Otherwise the first byte is a set of flags
// (bit 0: parse with the base URI, bit 1: TAV_HLS_PARSE_LENIENT, bit 2:
// TAV_HLS_PARSE_KEEP_RELATIVE_URIS, bit 4: a tight amplification limit, so
// that refusals by it happen, bit 7: let every log line through) and the
// rest is the text.  The text ends at the first NUL byte, as a C string does,
// for tav_hls_master_playlist_new_from_data; tav_hls_master_playlist_load
// takes all of it, with the parse flags of bits 1 and 2: a refusal comes with
// a GError of the library's domain, the same for the same bytes, and with no
// flag it reads a text without NUL as the entry point without flags does.
// A simple master playlist it loads is refreshed with the same bytes (the
// same text again: accepted) and with the text less its last line (refused
// or not, the list is one of the two).
#include "fuzz-common.h"
#include "model/model.h"

#include <cstring>
#include <vector>
#include <string>
#include <string_view>

namespace {

constexpr const char *kBaseUri = "http://base.example.com/test.m3u8";

void check_variant (const TavHLSVariantStream *variant)
{
  FUZZ_CHECK (variant != nullptr);
  FUZZ_CHECK (g_atomic_int_get (&variant->ref_count) > 0);
  FUZZ_CHECK (variant->m3u8 != nullptr);
  fuzz::touch (variant->name);
  fuzz::touch (variant->uri);
  fuzz::touch (variant->codecs);
  for (int type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type) {
    fuzz::touch (variant->media_groups[type]);
    for (GList *l = variant->media[type]; l != nullptr; l = l->next) {
      const auto *media = static_cast<const TavHLSMedia *> (l->data);
      // Only accepted renditions reach a variant: a valid type matching the
      // list, a group, a name and a URI.
      FUZZ_CHECK (media->type == type);
      FUZZ_CHECK (media->group_id != nullptr && media->name != nullptr);
      FUZZ_CHECK (media->uri != nullptr);
      FUZZ_CHECK (g_atomic_int_get (&media->ref_count) > 0);
      fuzz::touch (media->language);
    }
  }
}

void touch_variant_attributes (const TavHLSVariantStream *variant)
{
  for (const gchar *text : { variant->hdcp_level, variant->video_range,
           variant->supplemental_codecs, variant->allowed_cpc, variant->stable_variant_id,
           variant->pathway_id, variant->req_video_layout, variant->closed_captions_group })
    fuzz::touch (text);
  for (int type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type) {
    for (GList *l = variant->media[type]; l != nullptr; l = l->next) {
      const auto *media = static_cast<const TavHLSMedia *> (l->data);
      for (const gchar *text : { media->assoc_language, media->instream_id,
               media->characteristics, media->channels, media->stable_rendition_id })
        fuzz::touch (text);
    }
  }
}

// The later tags naming a listed variant's URI: whole variants of the same
// kind and URI, sharing the listed one's media playlist, never listed
// themselves.
void check_alternates (const TavHLSMasterPlaylist *master, const TavHLSVariantStream *kept)
{
  touch_variant_attributes (kept);
  for (GList *l = kept->alternates; l != nullptr; l = l->next) {
    const auto *alternate = static_cast<const TavHLSVariantStream *> (l->data);
    check_variant (alternate);
    touch_variant_attributes (alternate);
    FUZZ_CHECK (alternate->is_iframe == kept->is_iframe);
    FUZZ_CHECK (alternate->m3u8 == kept->m3u8);
    FUZZ_CHECK (g_strcmp0 (alternate->uri, kept->uri) == 0);
    FUZZ_CHECK (alternate->alternates == nullptr);
    FUZZ_CHECK (g_list_find (master->variants, alternate) == nullptr);
    FUZZ_CHECK (g_list_find (master->iframe_variants, alternate) == nullptr);
  }
}

// The master playlist's records of the newer tags.
void check_newer_tags (const TavHLSMasterPlaylist *master)
{
  for (GList *l = master->session_data; l != nullptr; l = l->next) {
    const auto *data = static_cast<const TavHLSSessionData *> (l->data);
    FUZZ_CHECK (g_atomic_int_get (&data->ref_count) > 0);
    FUZZ_CHECK (data->data_id != nullptr);
    // Exactly one of VALUE and URI; FORMAT only with a URI.
    FUZZ_CHECK ((data->value == nullptr) != (data->uri == nullptr));
    if (data->uri == nullptr)
      FUZZ_CHECK (data->format == nullptr);
    for (const gchar *text : { data->value, data->uri, data->language, data->format })
      fuzz::touch (text);
  }
  for (GList *l = master->session_keys; l != nullptr; l = l->next) {
    const auto *key = static_cast<const TavM3U8Key *> (l->data);
    FUZZ_CHECK (g_atomic_int_get (&key->ref_count) > 0);
    FUZZ_CHECK (key->method != TAV_M3U8_KEY_METHOD_NONE);
    for (const gchar *text : { key->method_name, key->uri, key->keyformat, key->keyformat_versions })
      fuzz::touch (text);
  }
  for (GList *l = master->closed_captions; l != nullptr; l = l->next) {
    const auto *media = static_cast<const TavHLSMedia *> (l->data);
    FUZZ_CHECK (media->type == TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS);
    FUZZ_CHECK (media->group_id != nullptr && media->name != nullptr && media->instream_id != nullptr);
    FUZZ_CHECK (media->uri == nullptr);
  }
  for (GList *l = master->renditions_without_uri; l != nullptr; l = l->next) {
    const auto *media = static_cast<const TavHLSMedia *> (l->data);
    FUZZ_CHECK (media->type == TAV_HLS_MEDIA_TYPE_AUDIO || media->type == TAV_HLS_MEDIA_TYPE_VIDEO ||
        media->type == TAV_HLS_MEDIA_TYPE_SUBTITLES);
    FUZZ_CHECK (media->group_id != nullptr && media->name != nullptr && media->uri == nullptr);
    for (const gchar *text : { media->language, media->assoc_language, media->instream_id,
             media->characteristics, media->channels, media->stable_rendition_id })
      fuzz::touch (text);
  }
  if (master->steering_pathway_id != nullptr)
    FUZZ_CHECK (master->steering_uri != nullptr);
  fuzz::touch (master->steering_uri);
  for (GList *l = master->variables; l != nullptr; l = l->next) {
    const auto *variable = static_cast<const TavHLSAttribute *> (l->data);
    FUZZ_CHECK (variable->name != nullptr && variable->value != nullptr);
    // Each name is defined once.
    for (GList *m = l->next; m != nullptr; m = m->next)
      FUZZ_CHECK (strcmp (variable->name, static_cast<const TavHLSAttribute *> (m->data)->name) != 0);
  }
  for (GList *l = master->tags; l != nullptr; l = l->next)
    FUZZ_CHECK (g_str_has_prefix (static_cast<const gchar *> (l->data), "#EXT"));
  // A media text keeps its newer fields in its own playlist.
  if (master->is_simple)
    FUZZ_CHECK (master->session_data == nullptr && master->variables == nullptr &&
        master->tags == nullptr && !master->has_start);
}

// Lists come back sorted by bandwidth, lowest first.
void check_sorted (GList *variants)
{
  for (GList *l = variants; l != nullptr && l->next != nullptr; l = l->next)
    FUZZ_CHECK (tav_hls_variant_stream_compare_by_bitrate (l->data, l->next->data) <= 0);
}

void check_master (const TavHLSMasterPlaylist *master)
{
  FUZZ_CHECK (master->variants != nullptr);
  FUZZ_CHECK (master->default_variant != nullptr);
  FUZZ_CHECK (g_list_find (master->variants, master->default_variant) != nullptr);
  if (master->is_simple)
    FUZZ_CHECK (g_list_length (master->variants) == 1);
  for (GList *l = master->variants; l != nullptr; l = l->next) {
    check_variant (static_cast<const TavHLSVariantStream *> (l->data));
    FUZZ_CHECK (!static_cast<const TavHLSVariantStream *> (l->data)->is_iframe);
    check_alternates (master, static_cast<const TavHLSVariantStream *> (l->data));
  }
  for (GList *l = master->iframe_variants; l != nullptr; l = l->next) {
    check_variant (static_cast<const TavHLSVariantStream *> (l->data));
    FUZZ_CHECK (static_cast<const TavHLSVariantStream *> (l->data)->is_iframe);
    check_alternates (master, static_cast<const TavHLSVariantStream *> (l->data));
  }
  check_newer_tags (master);
  check_sorted (master->variants);
  check_sorted (master->iframe_variants);
  fuzz::touch (master->last_data);
}

void query_bitrates (TavHLSMasterPlaylist *master, TavHLSVariantStream *current)
{
  std::vector<guint> bitrates = { 0u, 1u, 65000u, 128000u, 255000u, 300000u, 500000u,
    static_cast<guint> (G_MAXINT32), static_cast<guint> (G_MAXINT32) + 1u, G_MAXUINT32 };
  for (GList *l = master->variants; l != nullptr; l = l->next) {
    const guint bw = static_cast<guint> (static_cast<TavHLSVariantStream *> (l->data)->bandwidth);
    bitrates.push_back (bw);
    bitrates.push_back (bw - 1u);
    bitrates.push_back (bw + 1u);
  }

  GList *list = (current != nullptr && current->is_iframe) ? master->iframe_variants
      : master->variants;
  for (guint bitrate : bitrates) {
    TavHLSVariantStream *chosen =
        tav_hls_master_playlist_get_variant_for_bitrate (master, current, bitrate);
    if (list == nullptr) {
      FUZZ_CHECK (chosen == current);
      continue;
    }
    FUZZ_CHECK (g_list_find (list, chosen) != nullptr);
    // The choice fits the bitrate unless nothing does, then it is the lowest.
    if (static_cast<guint> (chosen->bandwidth) > bitrate)
      FUZZ_CHECK (chosen == list->data);
  }
}

void query_matching (TavHLSMasterPlaylist *master, TavHLSVariantStream *current)
{
  TavHLSVariantStream *match = tav_hls_master_playlist_get_matching_variant (master, current);
  if (match != nullptr) {
    FUZZ_CHECK (match->uri != nullptr && current->uri != nullptr);
    FUZZ_CHECK (strcmp (match->uri, current->uri) == 0);
    FUZZ_CHECK (match->is_iframe == current->is_iframe);
  }
}

void query_media (TavHLSMasterPlaylist *master)
{
  std::vector<TavHLSVariantStream *> all;
  for (GList *l = master->variants; l != nullptr; l = l->next)
    all.push_back (static_cast<TavHLSVariantStream *> (l->data));
  for (GList *l = master->iframe_variants; l != nullptr; l = l->next)
    all.push_back (static_cast<TavHLSVariantStream *> (l->data));

  for (TavHLSVariantStream *owner : all) {
    for (int type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type) {
      for (GList *m = owner->media[type]; m != nullptr; m = m->next) {
        auto *media = static_cast<TavHLSMedia *> (m->data);
        for (TavHLSVariantStream *stream : all) {
          TavHLSMedia *found = tav_hls_variant_find_matching_media (stream, media);
          if (found != nullptr) {
            FUZZ_CHECK (found->type == media->type);
            FUZZ_CHECK (g_strcmp0 (found->name, media->name) == 0);
          }
          if (stream == owner)
            FUZZ_CHECK (found != nullptr);
        }
      }
    }
  }

  for (TavHLSVariantStream *stream : all)
    (void) tav_hls_variant_stream_is_live (stream);
}

// What a parse made of a text, in a form two parses can be compared by.
std::string describe (const TavHLSMasterPlaylist *master)
{
  if (master == nullptr)
    return "refused";
  std::string out = "version " + std::to_string (master->version) +
      (master->is_simple ? " simple" : "");
  auto add_list = [&out] (GList *list) {
    for (GList *l = list; l != nullptr; l = l->next) {
      const auto *v = static_cast<const TavHLSVariantStream *> (l->data);
      out += "\n" + std::to_string (v->bandwidth) + " " + HLS_STR (v->uri) + " " +
          HLS_STR (v->name) + " " + HLS_STR (v->codecs) + " " + std::to_string (v->width) + "x" +
          std::to_string (v->height);
      for (int type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type)
        for (GList *m = v->media[type]; m != nullptr; m = m->next)
          out += std::string (" [") + static_cast<const TavHLSMedia *> (m->data)->uri + "]";
      out += " files " + std::to_string (g_list_length (v->m3u8->files)) + " alternates " +
          std::to_string (g_list_length (v->alternates));
    }
  };
  add_list (master->variants);
  out += "\n--";
  add_list (master->iframe_variants);
  out += "\n-- session data " + std::to_string (g_list_length (master->session_data)) +
      ", session keys " + std::to_string (g_list_length (master->session_keys)) +
      ", closed captions " + std::to_string (g_list_length (master->closed_captions)) +
      ", renditions without URI " + std::to_string (g_list_length (master->renditions_without_uri)) +
      ", variables " + std::to_string (g_list_length (master->variables)) + ", tags " +
      std::to_string (g_list_length (master->tags)) + ", steering " + HLS_STR (master->steering_uri);
  return out;
}

// A refusal of the entry points of loading.h: a message of the library's
// domain.
void check_error (bool refused, const GError *error)
{
  FUZZ_CHECK (refused == (error != nullptr));
  if (error == nullptr)
    return;
  FUZZ_CHECK (error->domain == TAV_HLS_ERROR);
  FUZZ_CHECK (error->code >= TAV_HLS_ERROR_FAILED && error->code <= TAV_HLS_ERROR_NOT_MEDIA_PLAYLIST);
  FUZZ_CHECK (error->message != nullptr && error->message[0] != '\0');
}

void refresh_simple (TavHLSMasterPlaylist *master, std::string_view input, TavHLSParseFlags flags)
{
  TavM3U8 *m3u8 = master->default_variant->m3u8;
  GBytes *same = g_bytes_new (input.data (), input.size ());
  GError *error = nullptr;
  FUZZ_CHECK (tav_m3u8_refresh (m3u8, same, flags, &error));
  check_error (false, error);
  g_bytes_unref (same);

  const std::size_t cut = input.substr (0, input.empty () ? 0 : input.size () - 1).rfind ('\n');
  GBytes *shorter = g_bytes_new (input.data (), cut == std::string_view::npos ? 0 : cut + 1);
  const guint before = tav_m3u8_get_n_segments (m3u8);
  const gint64 sequence = tav_m3u8_get_media_sequence (m3u8);
  const gboolean accepted = tav_m3u8_refresh (m3u8, shorter, flags, &error);
  check_error (!accepted, error);
  // A refused refresh leaves the playlist as it was.
  if (!accepted)
    FUZZ_CHECK (tav_m3u8_get_n_segments (m3u8) == before &&
        tav_m3u8_get_media_sequence (m3u8) == sequence);
  g_clear_error (&error);
  g_bytes_unref (shorter);
}

// The entry point of loading.h on the whole input.
void load_bytes (std::string_view input, const gchar *base_uri, TavHLSParseFlags flags)
{
  GBytes *bytes = g_bytes_new (input.data (), input.size ());
  GError *error = nullptr, *again_error = nullptr;
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_load (bytes, base_uri, flags, &error);
  check_error (master == nullptr, error);
  TavHLSMasterPlaylist *again = tav_hls_master_playlist_load (bytes, base_uri, flags, &again_error);
  const std::string first = describe (master), second = describe (again);
  if (first != second)
    fuzz::fail ("two loads of one text differ", (first + "\n====\n" + second).c_str ());
  FUZZ_CHECK ((error == nullptr) == (again_error == nullptr));
  if (error != nullptr)
    FUZZ_CHECK (error->code == again_error->code && strcmp (error->message, again_error->message) == 0);
  if (flags == TAV_HLS_PARSE_NONE && input.find ('\0') == std::string_view::npos) {
    TavHLSMasterPlaylist *old = tav_hls_master_playlist_new_from_data (fuzz::text_copy (input), base_uri);
    const std::string before = describe (old);
    if (before != first)
      fuzz::fail ("the entry points with and without flags differ", (first + "\n====\n" + before).c_str ());
    if (old != nullptr)
      tav_hls_master_playlist_unref (old);
  }
  if (master != nullptr && master->is_simple)
    refresh_simple (master, input, flags);
  g_clear_error (&error);
  g_clear_error (&again_error);
  if (master != nullptr)
    tav_hls_master_playlist_unref (master);
  if (again != nullptr)
    tav_hls_master_playlist_unref (again);
  g_bytes_unref (bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  fuzz::init_once ();

  std::string_view input (reinterpret_cast<const char *> (data), size);
  unsigned flags = 0x01;
  if (!input.empty () && input.front () != '#') {
    flags = static_cast<unsigned char> (input.front ());
    input.remove_prefix (1);
  }
  const fuzz::Logging logging ((flags & 0x80) != 0);
  const fuzz::TightLimit limit ((flags & 0x10) != 0);
  const gchar *base_uri = (flags & 0x01) ? kBaseUri : nullptr;

  guint parse_flags = TAV_HLS_PARSE_NONE;
  if (flags & 0x02)
    parse_flags |= TAV_HLS_PARSE_LENIENT;
  if (flags & 0x04)
    parse_flags |= TAV_HLS_PARSE_KEEP_RELATIVE_URIS;
  load_bytes (input, base_uri, static_cast<TavHLSParseFlags> (parse_flags));

  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (fuzz::text_copy (input), base_uri);
  // The parser keeps no state between calls: the same text gives the same model.
  TavHLSMasterPlaylist *again =
      tav_hls_master_playlist_new_from_data (fuzz::text_copy (input), base_uri);
  const std::string first = describe (master), second = describe (again);
  if (first != second)
    fuzz::fail ("two parses of one text differ", (first + "\n====\n" + second).c_str ());
  if (again != nullptr)
    tav_hls_master_playlist_unref (again);
  if (master == nullptr)
    return 0;

  check_master (master);
  query_bitrates (master, nullptr);
  for (GList *l = master->variants; l != nullptr; l = l->next) {
    auto *variant = static_cast<TavHLSVariantStream *> (l->data);
    query_bitrates (master, variant);
    query_matching (master, variant);
  }
  for (GList *l = master->iframe_variants; l != nullptr; l = l->next) {
    auto *variant = static_cast<TavHLSVariantStream *> (l->data);
    query_bitrates (master, variant);
    query_matching (master, variant);
  }
  query_media (master);

  // Variants of no master at all: an I-frame variant without a URI (possibly
  // without any I-frame list to choose from) and a normal one not listed.
  TavHLSVariantStream *stranger = tav_hls_variant_stream_new ();
  stranger->is_iframe = TRUE;
  query_bitrates (master, stranger);
  FUZZ_CHECK (tav_hls_master_playlist_get_matching_variant (master, stranger) == nullptr);
  stranger->is_iframe = FALSE;
  stranger->uri = g_strdup ("http://variants.example.com/not-listed.m3u8");
  query_matching (master, stranger);
  tav_hls_variant_stream_unref (stranger);

  tav_hls_master_playlist_unref (master);
  return 0;
}
