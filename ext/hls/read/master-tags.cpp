// SPDX-License-Identifier: LGPL-2.1-or-later
// The master playlist's own tags of the newer protocol: session data and
// session keys (what a player may fetch before any media playlist), content
// steering, EXT-X-START and EXT-X-INDEPENDENT-SEGMENTS, and the tags no
// table knows, kept as written.
//
// A line that breaks a rule the protocol states as a MUST is logged and
// skipped as a whole; an optional attribute that cannot be read is logged
// and left at its default.  None of them refuses the text: only the
// variable rules and the amplification limit do.
#include "read/master-tags.h"
#include "read/attributes.h"
#include "model/budget.h"
#include "read/keys.h"
#include "model/model.h"

#include <cstring>
#include <string>

namespace tavhls {

namespace {

constexpr const gchar *kFunc = "tav_hls_master_playlist_new_from_data";

struct SessionDataUnref {
  void operator() (TavHLSSessionData *data) const { tav_hls_session_data_unref (data); }
};
using SessionDataPtr = std::unique_ptr<TavHLSSessionData, SessionDataUnref>;

void skip_line (const gchar *tag, const gchar *why)
{
  HLS_WARNING_AS (kFunc, "%s: %s, line skipped", tag, why);
}

guint64 session_data_cost (const TavHLSSessionData *data)
{
  return heap_cost (sizeof (TavHLSSessionData)) + ModelBudget::kListNode +
      string_cost (data->data_id) + string_cost (data->value) + string_cost (data->uri) +
      string_cost (data->language) + string_cost (data->format);
}

// Whether a variant or one of its alternates takes this pathway.
bool has_pathway (GList *variants, const gchar *pathway)
{
  for (GList *l = variants; l != nullptr; l = l->next) {
    const auto *variant = static_cast<const TavHLSVariantStream *> (l->data);
    if (g_strcmp0 (variant->pathway_id, pathway) == 0 || has_pathway (variant->alternates, pathway))
      return true;
  }
  return false;
}

}  // namespace

bool
MasterTags::repeated (bool &seen, const gchar *tag)
{
  if (!seen)
    return false;
  HLS_WARNING_AS (kFunc, "%s: may appear once, the later one is skipped", tag);
  return true;
}

/* ---- EXT-X-SESSION-DATA ---------------------------------------------------------- */

void
MasterTags::session_data (gchar *attributes)
{
  constexpr const gchar *kTag = "EXT-X-SESSION-DATA";
  SessionDataPtr data (tav_hls_session_data_new ());
  std::optional<std::string> format, uri;
  AttributeReader reader (attributes, &variables_);
  Attribute a;
  while (reader.next (a)) {
    const std::string_view name (a.name);
    if (name == "DATA-ID")
      store_text (&data->data_id, a, kFunc, kTag);
    else if (name == "VALUE")
      store_text (&data->value, a, kFunc, kTag);
    else if (name == "URI" && a.value[0] != '\0')
      uri = a.value;
    else if (name == "URI")
      warn_unreadable (kFunc, kTag, a);
    else if (name == "LANGUAGE")
      store_text (&data->language, a, kFunc, kTag);
    else if (name == "FORMAT")
      format = a.value;
  }
  if (reader.failed ())
    return;

  if (data->data_id == nullptr)
    return skip_line (kTag, "no DATA-ID");
  if ((data->value != nullptr) == uri.has_value ())
    return skip_line (kTag, "not exactly one of VALUE and URI");
  if (uri) {
    data->uri = base_.join (*uri);
    if (data->uri == nullptr)
      return skip_line (kTag, "a URI that does not resolve");
    // FORMAT only tells how to read the resource of a URI.
    if (format && *format != "JSON" && *format != "RAW")
      HLS_WARNING_AS (kFunc, "%s: unknown FORMAT=%s, kept as written", kTag, format->c_str ());
    data->format = g_strdup (format ? format->c_str () : "JSON");
  }

  std::string key (data->data_id);
  key.push_back ('\n');
  if (data->language != nullptr)
    key.append ("=").append (data->language);
  if (data_keys_.contains (key))
    return skip_line (kTag, "the DATA-ID and LANGUAGE of an earlier one");
  if (!budget_.add (session_data_cost (data.get ())))
    return;
  data_keys_.insert (std::move (key));
  master_->session_data = g_list_prepend (master_->session_data, data.release ());
}

/* ---- EXT-X-SESSION-KEY ----------------------------------------------------------- */

void
MasterTags::session_key (gchar *attributes)
{
  constexpr const gchar *kTag = "EXT-X-SESSION-KEY";
  KeyLine line;
  AttributeReader reader (attributes, &variables_);
  Attribute a;
  while (reader.next (a))
    line.take (a);
  if (reader.failed ())
    return;
  // METHOD=NONE is refused for a session key, so only a key comes back.
  TavM3U8Key *key = line.build (base_, true, kFunc, kTag).key;
  if (key == nullptr)
    return;
  bool is_new = false;
  key = session_keys_.share (key, &is_new);
  if (!is_new)
    return skip_line (kTag, "the same key as an earlier one");
  if (!budget_.add (key_cost (key) + ModelBudget::kListNode))
    return;
  master_->session_keys = g_list_prepend (master_->session_keys, tav_m3u8_key_ref (key));
}

/* ---- EXT-X-CONTENT-STEERING ------------------------------------------------------ */

void
MasterTags::content_steering (gchar *attributes)
{
  constexpr const gchar *kTag = "EXT-X-CONTENT-STEERING";
  if (repeated (seen_steering_, kTag))
    return;
  std::optional<std::string> server_uri;
  GStr pathway;
  AttributeReader reader (attributes, &variables_);
  Attribute a;
  while (reader.next (a)) {
    const std::string_view name (a.name);
    if (name == "SERVER-URI") {
      server_uri = a.value;
    } else if (name == "PATHWAY-ID") {
      gchar *text = nullptr;
      if (store_text (&text, a, kFunc, kTag))
        pathway.reset (text);
    }
  }
  if (reader.failed ())
    return;
  if (!server_uri || server_uri->empty ())
    return skip_line (kTag, "no SERVER-URI");
  // A data: URI holds the steering manifest itself and is kept as written.
  GStr resolved (base_.join (*server_uri));
  if (!resolved)
    return skip_line (kTag, "a SERVER-URI that does not resolve");
  if (!budget_.add (string_cost (resolved.get ()) + string_cost (pathway.get ())))
    return;
  seen_steering_ = true;
  master_->steering_uri = resolved.release ();
  master_->steering_pathway_id = pathway.release ();
}

/* ---- EXT-X-START and EXT-X-INDEPENDENT-SEGMENTS ------------------------------------ */

void
MasterTags::start (gchar *attributes)
{
  constexpr const gchar *kTag = "EXT-X-START";
  if (repeated (seen_start_, kTag))
    return;
  std::optional<TavClockTimeDiff> offset;
  gboolean precise = FALSE;
  AttributeReader reader (attributes, &variables_);
  Attribute a;
  while (reader.next (a)) {
    const std::string_view name (a.name);
    if (name == "TIME-OFFSET") {
      TavClockTimeDiff value;
      if (read_signed_seconds (a.value, &value))
        offset = value;
      else
        warn_unreadable (kFunc, kTag, a);
    } else if (name == "PRECISE") {
      if (!read_yes_no (a.value, &precise))
        warn_unreadable (kFunc, kTag, a);
    }
  }
  if (reader.failed ())
    return;
  if (!offset)
    return skip_line (kTag, "no TIME-OFFSET");
  seen_start_ = true;
  master_->has_start = TRUE;
  master_->start_time_offset = *offset;
  master_->start_precise = precise;
}

void
MasterTags::independent_segments ()
{
  if (repeated (seen_independent_, "EXT-X-INDEPENDENT-SEGMENTS"))
    return;
  seen_independent_ = true;
  master_->independent_segments = TRUE;
}

/* ---- Unknown tags ------------------------------------------------------------------ */

void
MasterTags::unknown_tag (std::string_view line)
{
  if (!budget_.add (heap_cost (line.size () + 1) + ModelBudget::kListNode))
    return;
  master_->tags = g_list_prepend (master_->tags, dup_string (line).release ());
}

/* ---- The end of the text ------------------------------------------------------------ */

void
MasterTags::finish (GList *variants, GList *iframe_variants)
{
  master_->session_data = g_list_reverse (master_->session_data);
  master_->session_keys = g_list_reverse (master_->session_keys);
  master_->tags = g_list_reverse (master_->tags);
  // The pathway to take before the first steering manifest must be one the
  // variants offer; a player without it would start on none.
  const gchar *pathway = master_->steering_pathway_id;
  if (pathway != nullptr && !has_pathway (variants, pathway) && !has_pathway (iframe_variants, pathway))
    HLS_WARNING_AS (kFunc, "EXT-X-CONTENT-STEERING: no variant has PATHWAY-ID=%s", pathway);
}

}  // namespace tavhls
