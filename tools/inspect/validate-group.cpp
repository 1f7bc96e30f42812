// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-inspect --validate URL (validate-group.h): the multivariant
// playlist parsed for the URIs of its media playlists, which are fetched
// one after the other, each text validated with its own URI, parsed into
// the master's tree and handed to a TavHLSGroupValidator with the moment it
// arrived; the group's findings then go to the playlist each is about.
#include "validate-group.h"

#include "common/parser-log.h"

#include <cstring>
#include <map>

namespace inspect {

namespace {

struct MasterUnref {
  void operator() (TavHLSMasterPlaylist *m) const { tav_hls_master_playlist_unref (m); }
};
struct GroupUnref {
  void operator() (TavHLSGroupValidator *v) const { tav_hls_group_validator_unref (v); }
};

// A media playlist the master lists, with the record its text is parsed
// into (the master's own, which carries its variables for IMPORT).
struct Listed {
  std::string uri;
  TavM3U8 *m3u8;
};

void add (std::vector<Listed> &out, const gchar *uri, TavM3U8 *m3u8)
{
  if (uri == nullptr || m3u8 == nullptr)
    return;
  for (const Listed &l : out)
    if (l.uri == uri)
      return;
  out.push_back ({uri, m3u8});
}

std::vector<Listed> listed (TavHLSMasterPlaylist *master)
{
  std::vector<Listed> out;
  GPtrArray *variants = tav_hls_master_playlist_get_variants (master);
  for (guint i = 0; i < variants->len; i++) {
    auto *v = static_cast<TavHLSVariantStream *> (g_ptr_array_index (variants, i));
    add (out, v->uri, v->m3u8);
  }
  g_ptr_array_unref (variants);
  for (TavHLSMediaType type : { TAV_HLS_MEDIA_TYPE_AUDIO, TAV_HLS_MEDIA_TYPE_VIDEO,
           TAV_HLS_MEDIA_TYPE_SUBTITLES }) {
    GPtrArray *renditions = tav_hls_master_playlist_get_renditions (master, type);
    for (guint i = 0; i < renditions->len; i++) {
      auto *m = static_cast<TavHLSMedia *> (g_ptr_array_index (renditions, i));
      add (out, m->uri, m->playlist);
    }
    g_ptr_array_unref (renditions);
  }
  GPtrArray *iframes = tav_hls_master_playlist_get_iframe_variants (master);
  for (guint i = 0; i < iframes->len; i++) {
    auto *v = static_cast<TavHLSVariantStream *> (g_ptr_array_index (iframes, i));
    add (out, v->uri, v->m3u8);
  }
  g_ptr_array_unref (iframes);
  return out;
}

FindingArray validate (const Input &input, const std::string &uri)
{
  GPtrArray *found = tav_hls_validate_text (input.text.get (), input.size, uri.c_str (), nullptr);
  return FindingArray (found != nullptr ? found
      : g_ptr_array_new_with_free_func (reinterpret_cast<GDestroyNotify> (tav_hls_finding_unref)));
}

}  // namespace

std::vector<Checked> check_media_playlists (Fetcher &fetcher, const Input &master_text,
    const std::string &url, std::vector<std::string> &errors)
{
  std::vector<Checked> out;
  // Validation prints findings, not the parser's own lines.
  tool::ParserLog log (TAV_LEVEL_NONE);
  std::unique_ptr<TavHLSMasterPlaylist, MasterUnref> master;
  log.capture ([&] {
    master.reset (tav_hls_master_playlist_new_from_data (
        g_strndup (master_text.text.get (), master_text.size), url.c_str ()));
  });
  if (!master || master->is_simple)
    return out;
  std::unique_ptr<TavHLSGroupValidator, GroupUnref> group (
      tav_hls_group_validator_new (master.get ()));
  for (const Listed &l : listed (master.get ())) {
    std::string effective, error;
    std::optional<Input> input = fetcher.fetch (l.uri, effective, error);
    const gint64 arrived = g_get_monotonic_time ();
    if (!input) {
      errors.push_back (error);
      continue;
    }
    out.push_back ({l.uri, l.uri, validate (*input, l.uri)});
    if (input->nul_offset) {
      errors.push_back (l.uri + ": the text holds a NUL byte, so the parser refuses it");
      continue;
    }
    gboolean accepted = FALSE;
    log.capture ([&] { accepted = tav_m3u8_update (l.m3u8, input->release ()); });
    if (!accepted) {
      errors.push_back (l.uri + ": refused by the parser, so it is not compared with the others");
      continue;
    }
    g_ptr_array_unref (tav_hls_group_validator_add_playlist (group.get (), l.uri.c_str (), l.m3u8,
        arrived));
  }
  // Each finding to the playlist it names.
  FindingArray all (tav_hls_group_validator_get_findings (group.get ()));
  for (guint i = 0; i < all->len; i++) {
    auto *f = static_cast<TavHLSFinding *> (g_ptr_array_index (all.get (), i));
    for (Checked &c : out)
      if (f->uri != nullptr && c.file == f->uri) {
        g_ptr_array_add (c.findings.get (), tav_hls_finding_ref (f));
        break;
      }
  }
  return out;
}

}  // namespace inspect
