// SPDX-License-Identifier: LGPL-2.1-or-later
// Variant streams: the attribute list of one EXT-X-STREAM-INF or
// EXT-X-I-FRAME-STREAM-INF line into a TavHLSVariantStream, and what a
// variant holds on the heap.
//
// The attributes of the first protocol versions keep their own readers and
// messages (a 32-bit bandwidth, "Error while reading ..."); the newer ones
// use the typed readers, and one that cannot be read is only logged: a
// variant is never dropped for an attribute this library reads as extra.
#include "read/variant.h"
#include "read/attributes.h"
#include "model/budget.h"
#include "model/model.h"
#include "read/text.h"
#include "read/uri.h"

#include <cstring>
#include <string_view>

namespace tavhls {

namespace {

// The variant attributes log under the entry point that reads the text.
constexpr const gchar *kFunc = "tav_hls_master_playlist_new_from_data";

const gchar *tag_of (const TavHLSVariantStream *stream)
{
  return stream->is_iframe ? "EXT-X-I-FRAME-STREAM-INF" : "EXT-X-STREAM-INF";
}

/* ---- The attributes of the first protocol versions ---------------------------- */

void read_resolution (TavHLSVariantStream *stream, const gchar *value)
{
  const gchar *end = nullptr;
  if (!int_from_string (value, &end, &stream->width))
    HLS_WARNING_AS (kFunc, "Error while reading RESOLUTION width");
  const gchar *separator = end != nullptr ? end : value;
  if (*separator == 'x') {
    if (!int_from_string (separator + 1, nullptr, &stream->height))
      HLS_WARNING_AS (kFunc, "Error while reading RESOLUTION height");
  } else {
    HLS_WARNING_AS (kFunc, "Missing height");
  }
}

// The URI attribute of an I-frame tag; false when it does not resolve, which
// drops the whole tag.
bool read_iframe_uri (TavHLSVariantStream *stream, const gchar *value, const UriBase &base)
{
  gchar *uri = base.join (value);
  if (uri == nullptr)
    return false;
  g_free (stream->uri);
  stream->uri = uri;
  g_free (stream->name);
  stream->name = g_strdup (uri);
  tav_m3u8_set_uri (stream->m3u8, stream->uri, nullptr, stream->name);
  return true;
}

void replace_group (TavHLSVariantStream *stream, TavHLSMediaType type, const gchar *value)
{
  g_free (stream->media_groups[type]);
  stream->media_groups[type] = tav_m3u8_unquote (value);
}

// The 64-bit figures beside the baseline 32-bit bandwidth.  Silent: the
// baseline reader already tells of a value it cannot read.
void read_figure (guint64 *field, const gchar *value)
{
  guint64 figure;
  if (read_decimal_integer (value, &figure))
    *field = figure;
}

enum class Outcome { kRead, kDrop, kNotBaseline };

Outcome read_baseline (TavHLSVariantStream *stream, const Attribute &a, const UriBase &base)
{
  // Compared as views: a length test settles most names.
  const std::string_view attribute (a.name);
  const gchar *value = a.value;
  if (attribute == "BANDWIDTH") {
    // A non-zero AVERAGE-BANDWIDTH wins in either order.
    if (stream->bandwidth == 0 && !int_from_string (value, nullptr, &stream->bandwidth))
      HLS_WARNING_AS (kFunc, "Error while reading BANDWIDTH");
    // As written, by the same rule: the first figure that is not 0.
    if (stream->peak_bandwidth == 0)
      read_figure (&stream->peak_bandwidth, value);
  } else if (attribute == "AVERAGE-BANDWIDTH") {
    HLS_DEBUG_AS (kFunc, "AVERAGE-BANDWIDTH attribute available. Using it as stream bandwidth");
    if (!int_from_string (value, nullptr, &stream->bandwidth))
      HLS_WARNING_AS (kFunc, "Error while reading AVERAGE-BANDWIDTH");
    read_figure (&stream->average_bandwidth, value);
  } else if (attribute == "PROGRAM-ID") {
    if (!int_from_string (value, nullptr, &stream->program_id))
      HLS_WARNING_AS (kFunc, "Error while reading PROGRAM-ID");
  } else if (attribute == "CODECS") {
    g_free (stream->codecs);
    stream->codecs = g_strdup (value);
  } else if (attribute == "RESOLUTION") {
    read_resolution (stream, value);
  } else if (attribute == "URI") {
    // On an EXT-X-STREAM-INF line the URI line decides.
    if (stream->is_iframe && !read_iframe_uri (stream, value, base))
      return Outcome::kDrop;
  } else if (attribute == "AUDIO") {
    replace_group (stream, TAV_HLS_MEDIA_TYPE_AUDIO, value);
  } else if (attribute == "VIDEO") {
    replace_group (stream, TAV_HLS_MEDIA_TYPE_VIDEO, value);
  } else if (attribute == "SUBTITLES") {
    replace_group (stream, TAV_HLS_MEDIA_TYPE_SUBTITLES, value);
  } else if (attribute == "CLOSED-CAPTIONS") {
    // Ignored by the baseline rules, so never a message: kept as written,
    // the enumerated NONE as much as a group id.
    g_free (stream->closed_captions_group);
    stream->closed_captions_group = g_strdup (value);
  } else {
    return Outcome::kNotBaseline;
  }
  return Outcome::kRead;
}

/* ---- The newer attributes ----------------------------------------------------- */

using NewerReader = void (*) (TavHLSVariantStream *, const Attribute &);

void read_rate (gdouble *field, TavHLSVariantStream *stream, const Attribute &a)
{
  gdouble rate;
  if (read_decimal_float (a.value, &rate))
    *field = rate;
  else
    warn_unreadable (kFunc, tag_of (stream), a);
}

void read_frame_rate (TavHLSVariantStream *stream, const Attribute &a)
{
  read_rate (&stream->frame_rate, stream, a);
}

void read_score (TavHLSVariantStream *stream, const Attribute &a)
{
  read_rate (&stream->score, stream, a);
}

// An enumerated value outside its set is kept as written: a player must see
// it to know that it does not understand the variant.
void read_enumerated (gchar **field, TavHLSVariantStream *stream, const Attribute &a,
    std::initializer_list<std::string_view> known)
{
  if (!store_text (field, a, kFunc, tag_of (stream)))
    return;
  for (const std::string_view value : known)
    if (value == a.value)
      return;
  HLS_WARNING_AS (kFunc, "%s: unknown %s=%s, kept as written", tag_of (stream), a.name, a.value);
}

void read_hdcp_level (TavHLSVariantStream *stream, const Attribute &a)
{
  read_enumerated (&stream->hdcp_level, stream, a, { "TYPE-0", "TYPE-1", "NONE" });
}

void read_video_range (TavHLSVariantStream *stream, const Attribute &a)
{
  read_enumerated (&stream->video_range, stream, a, { "SDR", "HLG", "PQ" });
}

void read_supplemental_codecs (TavHLSVariantStream *stream, const Attribute &a)
{
  store_text (&stream->supplemental_codecs, a, kFunc, tag_of (stream));
}

void read_allowed_cpc (TavHLSVariantStream *stream, const Attribute &a)
{
  store_text (&stream->allowed_cpc, a, kFunc, tag_of (stream));
}

void read_stable_variant_id (TavHLSVariantStream *stream, const Attribute &a)
{
  store_text (&stream->stable_variant_id, a, kFunc, tag_of (stream), is_stable_id);
}

void read_pathway_id (TavHLSVariantStream *stream, const Attribute &a)
{
  store_text (&stream->pathway_id, a, kFunc, tag_of (stream));
}

bool is_known_layout_specifier (std::string_view specifier)
{
  for (const std::string_view known : { "CH-STEREO", "CH-MONO", "PROJ-RECT", "PROJ-EQUI",
           "PROJ-HEQU", "PROJ-PRIM" })
    if (specifier == known)
      return true;
  return false;
}

// Comma-separated entries of "/"-separated specifiers, none of them empty.
// The protocol has a client that meets an unknown specifier skip the
// variant; here the variant stays (it is listed by the baseline rules), and
// the player is told.
void read_req_video_layout (TavHLSVariantStream *stream, const Attribute &a)
{
  std::string_view rest (a.value), unknown;
  bool empty_part = false;
  for (;;) {
    const std::size_t end = rest.find_first_of (",/");
    const std::string_view specifier = rest.substr (0, end);
    if (specifier.empty ())
      empty_part = true;
    else if (unknown.empty () && !is_known_layout_specifier (specifier))
      unknown = specifier;
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix (end + 1);
  }
  if (empty_part) {
    warn_unreadable (kFunc, tag_of (stream), a);
    return;
  }
  store_text (&stream->req_video_layout, a, kFunc, tag_of (stream));
  if (!unknown.empty ())
    HLS_WARNING_AS (kFunc, "%s: unknown specifier %.*s in REQ-VIDEO-LAYOUT=%s, kept as written",
        tag_of (stream), static_cast<int> (unknown.size ()), unknown.data (), a.value);
}

struct NewerAttribute {
  std::string_view name;
  NewerReader read;
};

// The attributes added since the first versions, in the order the tag
// reference lists them.
constexpr NewerAttribute kNewerAttributes[] = {
  { "SCORE", read_score },
  { "SUPPLEMENTAL-CODECS", read_supplemental_codecs },
  { "FRAME-RATE", read_frame_rate },
  { "HDCP-LEVEL", read_hdcp_level },
  { "ALLOWED-CPC", read_allowed_cpc },
  { "VIDEO-RANGE", read_video_range },
  { "REQ-VIDEO-LAYOUT", read_req_video_layout },
  { "STABLE-VARIANT-ID", read_stable_variant_id },
  { "PATHWAY-ID", read_pathway_id },
};

void read_newer (TavHLSVariantStream *stream, const Attribute &a)
{
  const std::string_view name (a.name);
  for (const NewerAttribute &row : kNewerAttributes) {
    if (row.name == name) {
      row.read (stream, a);
      return;
    }
  }
  // Other attributes are ignored, as the protocol asks; one that a client
  // is required to understand is worth a word.
  if (name.starts_with ("REQ-"))
    HLS_WARNING_AS (kFunc, "%s: unknown required attribute %s, the variant is kept", tag_of (stream),
        a.name);
}

}  // namespace

bool is_stable_id (std::string_view text)
{
  if (text.empty ())
    return false;
  for (const char c : text)
    if (!g_ascii_isalnum (c) && strchr ("+/=.-_", c) == nullptr)
      return false;
  return true;
}

bool store_text (gchar **field, const Attribute &attribute, const gchar *func, const gchar *tag,
    bool (*valid) (std::string_view))
{
  const std::string_view value (attribute.value);
  if (value.empty () || (valid != nullptr && !valid (value))) {
    warn_unreadable (func, tag, attribute);
    return false;
  }
  g_free (*field);
  *field = g_strdup (attribute.value);
  return true;
}

VariantPtr read_variant (gchar *attributes, gboolean is_iframe, const UriBase &base,
    Variables *variables)
{
  VariantPtr stream (tav_hls_variant_stream_new ());
  stream->is_iframe = is_iframe;
  AttributeReader reader (attributes, variables);
  Attribute a;
  while (reader.next (a)) {
    const Outcome outcome = read_baseline (stream.get (), a, base);
    if (outcome == Outcome::kDrop)
      return nullptr;
    if (outcome == Outcome::kNotBaseline)
      read_newer (stream.get (), a);
  }
  if (reader.failed ())
    return nullptr;
  return stream;
}

guint64 variant_cost (const TavHLSVariantStream *stream, bool own_playlist)
{
  guint64 bytes = heap_cost (sizeof (TavHLSVariantStream)) + ModelBudget::kListNode;
  for (const gchar *text : { stream->name, stream->uri, stream->codecs, stream->hdcp_level,
           stream->video_range, stream->supplemental_codecs, stream->allowed_cpc,
           stream->stable_variant_id, stream->pathway_id, stream->req_video_layout,
           stream->closed_captions_group })
    bytes += string_cost (text);
  for (const gchar *group : stream->media_groups)
    bytes += string_cost (group);
  if (own_playlist) {
    const TavM3U8 *m3u8 = stream->m3u8;
    bytes += heap_cost (sizeof (TavM3U8));
    for (const gchar *text : { m3u8->uri, m3u8->base_uri, m3u8->name })
      bytes += string_cost (text);
  }
  return bytes;
}

}  // namespace tavhls
