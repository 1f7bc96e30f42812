// SPDX-License-Identifier: LGPL-2.1-or-later
// The master playlist's header: EXTM3U, the version, variables,
// EXT-X-INDEPENDENT-SEGMENTS, EXT-X-START, EXT-X-CONTENT-STEERING,
// EXT-X-SESSION-DATA, EXT-X-SESSION-KEY and the unrecognised tags.
#include "write/master-writer.h"

#include <cstring>

namespace tavhls::write_master {

// Copies each tag as it stands, so the checks must refuse whatever would change its meaning: a
// line end would split it in two, and without #EXT it would be a comment or a URI line.
void
MasterWriter::tag_lines (TextOut &out, GList *tags)
{
  for (GList *l = tags; l != nullptr; l = l->next) {
    const auto *tag = static_cast<const gchar *> (l->data);
    if (tag == nullptr || !g_str_has_prefix (tag, "#EXT") || has_line_end (tag) ||
        g_str_has_prefix (tag, "#EXTINF:")) {
      WRITE_FAIL (status_, "an unrecognised tag line that reads as another: %s", HLS_STR (tag));
      return;
    }
    out.put (tag);
    out.end_line ();
  }
}

// Both the method and the URI are required, and are tested before anything of the line is written.
void
MasterWriter::key_line (TextOut &out, const TavM3U8Key *key)
{
  if (key->method_name == nullptr || key->uri == nullptr) {
    WRITE_FAIL (status_, "a session key without a method or URI");
    return;
  }
  AttributeLine line (out, status_, "#EXT-X-SESSION-KEY:");
  line.token ("METHOD", key->method_name);
  line.quoted ("URI", uris_.reference (key->uri));
  // has_iv alone decides whether there is an IV; the bytes are not looked at. As the name is
  // written with an empty value, the digits must follow at once.
  if (key->has_iv) {
    line.formatted ("IV", "");
    put_hex (out, key->iv, sizeof key->iv);
  }
  // An absent KEYFORMAT means identity and an absent KEYFORMATVERSIONS means 1, so these values
  // are left out without loss.
  if (key->keyformat != nullptr && strcmp (key->keyformat, "identity") != 0)
    line.quoted ("KEYFORMAT", key->keyformat);
  if (key->keyformat_versions != nullptr && strcmp (key->keyformat_versions, "1") != 0)
    line.quoted ("KEYFORMATVERSIONS", key->keyformat_versions);
  line.finish ();
}

// The order matters: #EXTM3U has to be the first line, and the variables come before the lines
// that may refer to them. The version arrives as finished text, so nothing found while writing the
// rest can change it here.
void
MasterWriter::header (TextOut &out, std::string_view version)
{
  out.put ("#EXTM3U");
  // Goes on the same line as #EXTM3U, with no separator added.
  if (header_tag_ != nullptr)
    out.put (header_tag_);
  out.end_line ();
  out.put ("#EXT-X-VERSION:");
  out.put (version);
  out.end_line ();
  write_variables (out, status_, needs_, master_->variables);
  if (master_->independent_segments)
    out.put ("#EXT-X-INDEPENDENT-SEGMENTS\n");
  // has_start tells a start offset of 0, which is written, from no offset at all.
  if (master_->has_start) {
    AttributeLine line (out, status_, "#EXT-X-START:");
    if (!format_signed_seconds (master_->start_time_offset, value_)) {
      WRITE_FAIL (status_, "a start offset of %" G_GINT64_FORMAT " ns, which no decimal reads back to",
          master_->start_time_offset);
      return;
    }
    line.formatted ("TIME-OFFSET", value_.view ());
    if (master_->start_precise)
      line.enumerated ("PRECISE", "YES");
    line.finish ();
  }
  if (master_->steering_uri != nullptr) {
    AttributeLine line (out, status_, "#EXT-X-CONTENT-STEERING:");
    line.quoted ("SERVER-URI", uris_.reference (master_->steering_uri));
    if (master_->steering_pathway_id != nullptr)
      line.quoted ("PATHWAY-ID", master_->steering_pathway_id);
    line.finish ();
  }
  for (GList *l = master_->session_data; l != nullptr && !status_.failed (); l = l->next) {
    const auto *data = record_of<TavHLSSessionData> (l);
    // The two null tests are equal when both VALUE and URI are set or both are missing, so this
    // accepts exactly one of them.
    if (data->data_id == nullptr || (data->value == nullptr) == (data->uri == nullptr)) {
      WRITE_FAIL (status_, "session data without a DATA-ID or with other than one of VALUE and URI");
      return;
    }
    AttributeLine line (out, status_, "#EXT-X-SESSION-DATA:");
    line.quoted ("DATA-ID", data->data_id);
    if (data->value != nullptr)
      line.quoted ("VALUE", data->value);
    else
      line.quoted ("URI", uris_.reference (data->uri));
    if (data->language != nullptr)
      line.quoted ("LANGUAGE", data->language);
    // JSON is the default format of a URI and is left out there; beside a VALUE, any format that
    // is set is written.
    if (data->format != nullptr && (data->uri == nullptr || strcmp (data->format, "JSON") != 0))
      line.token ("FORMAT", data->format);
    line.finish ();
  }
  for (GList *l = master_->session_keys; l != nullptr && !status_.failed (); l = l->next)
    key_line (out, record_of<TavM3U8Key> (l));
  tag_lines (out, tags_);
}

}  // namespace tavhls::write_master
