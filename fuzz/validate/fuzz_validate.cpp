// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzz target: validation.  The whole input, NUL bytes and all, goes to
// tav_hls_validate_text(); then its first three NUL-separated texts go, in
// order, to one TavHLSValidator as reloads of a media playlist, with answers
// for a few of the resources they name between them.
//
// Input: when the first byte is a control character other than LF and CR
// (and not NUL), it is a set of flags and the rest is the input: bit 0 gives
// the texts a base URI, bit 1 asks for the second and third texts with
// delivery directives, bit 2 lets every log line through; the texts are
// fetched 1 s apart, or 10 s apart with bit 3.  Then the first text, parsed
// as a multivariant playlist, gets a TavHLSGroupValidator, and each text in
// turn, parsed as a media playlist, is handed to it as a copy of one of the
// playlists the first lists (0.2 s apart, so that reports are judged).
#include "fuzz-common.h"
#include "m3u8.h"
#include "validate.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char kBase[] = "https://media.example.com/live/index.m3u8?token=abc";

// What every finding handed out must hold, whatever the text.
void check_findings (GPtrArray *findings, std::size_t text_lines, bool in_line_order)
{
  FUZZ_CHECK (findings != nullptr);
  guint line_before = 0;
  for (guint i = 0; i < findings->len; i++) {
    const auto *f = static_cast<const TavHLSFinding *> (g_ptr_array_index (findings, i));
    FUZZ_CHECK (f != nullptr);
    FUZZ_CHECK (f->severity == TAV_HLS_SEVERITY_MUST || f->severity == TAV_HLS_SEVERITY_SHOULD);
    FUZZ_CHECK (f->rule != nullptr && *f->rule != '\0');
    FUZZ_CHECK (f->section != nullptr && *f->section != '\0');
    FUZZ_CHECK (f->message != nullptr && *f->message != '\0');
    FUZZ_CHECK (f->count >= 1);
    FUZZ_CHECK (f->line <= text_lines);
    if (in_line_order) {
      FUZZ_CHECK (f->line >= line_before);
      line_before = f->line;
    }
    // Messages quote the text only as printable ASCII.
    for (const char *p = f->message; *p != '\0'; p++)
      FUZZ_CHECK (static_cast<unsigned char> (*p) >= 0x20 && static_cast<unsigned char> (*p) < 0x7f);
    fuzz::touch (f->uri);
  }
}

std::size_t count_lines (std::string_view text)
{
  std::size_t lines = 1;
  for (const char ch : text)
    lines += ch == '\n' || ch == '\r' ? 1 : 0;
  return lines;
}

// The first URI line of a text, as a resource to answer for.
std::string first_uri_line (std::string_view text)
{
  while (!text.empty ()) {
    const std::size_t end = std::min (text.find_first_of ("\r\n"), text.size ());
    const std::string_view line = text.substr (0, end);
    if (!line.empty () && line.front () != '#')
      return std::string (line);
    text.remove_prefix (std::min (end + 1, text.size ()));
  }
  return "segment.ts";
}

constexpr const char kMasterBase[] = "https://media.example.com/live/master.m3u8";

void drive_group (const std::vector<std::string_view> &texts)
{
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (
      g_strndup (texts[0].data (), texts[0].size ()), kMasterBase);
  if (master == nullptr)
    return;
  std::vector<std::string> uris;
  for (GList *lists[] = { master->variants, master->iframe_variants }; GList *list : lists)
    for (GList *l = list; l != nullptr && uris.size () < 4; l = l->next)
      if (const auto *v = static_cast<const TavHLSVariantStream *> (l->data); v->uri != nullptr)
        uris.emplace_back (v->uri);
  GPtrArray *renditions = tav_hls_master_playlist_get_renditions (master, TAV_HLS_MEDIA_TYPE_AUDIO);
  for (guint i = 0; i < renditions->len && uris.size () < 6; i++)
    if (const auto *m = static_cast<const TavHLSMedia *> (g_ptr_array_index (renditions, i)); m->uri)
      uris.emplace_back (m->uri);
  g_ptr_array_unref (renditions);
  TavHLSGroupValidator *group = tav_hls_group_validator_new (master);
  guint seen = 0;
  gint64 now = gint64{1000} * G_USEC_PER_SEC;
  for (std::size_t i = 0; i < texts.size () * 2 && !uris.empty (); i++) {
    const std::string &uri = uris[i % uris.size ()];
    TavM3U8 *media = tav_m3u8_new ();
    tav_m3u8_set_uri (media, uri.c_str (), nullptr, nullptr);
    const std::string_view text = texts[i % texts.size ()];
    if (tav_m3u8_update (media, g_strndup (text.data (), text.size ()))) {
      GPtrArray *found = tav_hls_group_validator_add_playlist (group, uri.c_str (), media, now);
      check_findings (found, 0, false);
      seen += found->len;
      g_ptr_array_unref (found);
    }
    tav_m3u8_unref (media);
    now += G_USEC_PER_SEC / 5;
  }
  GPtrArray *all = tav_hls_group_validator_get_findings (group);
  check_findings (all, 0, false);
  FUZZ_CHECK (all->len <= seen);
  g_ptr_array_unref (all);
  tav_hls_group_validator_unref (group);
  tav_hls_master_playlist_unref (master);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  fuzz::init_once ();

  std::string_view input (reinterpret_cast<const char *> (data), size);
  unsigned flags = 0;
  if (!input.empty () && input.front () != '\0' && input.front () != '\n' && input.front () != '\r'
      && static_cast<unsigned char> (input.front ()) < 0x20) {
    flags = static_cast<unsigned char> (input.front ());
    input.remove_prefix (1);
  }
  const fuzz::Logging logging ((flags & 0x04) != 0);
  const char *base = (flags & 0x01) != 0 ? kBase : nullptr;

  GError *error = nullptr;
  GPtrArray *whole = tav_hls_validate_text (input.data (), input.size (), base, &error);
  FUZZ_CHECK (error == nullptr);
  check_findings (whole, count_lines (input), true);
  g_ptr_array_unref (whole);

  std::vector<std::string_view> texts;
  std::string_view rest = input;
  while (texts.size () < 3) {
    const std::size_t nul = rest.find ('\0');
    texts.push_back (rest.substr (0, nul));
    if (nul == rest.npos)
      break;
    rest.remove_prefix (nul + 1);
  }

  TavHLSValidator *validator = tav_hls_validator_new (base);
  const gint64 step = (flags & 0x08) != 0 ? gint64{10} * G_USEC_PER_SEC : gint64{G_USEC_PER_SEC};
  gint64 now = gint64{1000} * G_USEC_PER_SEC;
  guint seen = 0;
  for (std::size_t i = 0; i < texts.size (); i++) {
    const std::string_view text = texts[i];
    std::string request;
    if ((flags & 0x02) != 0 && i > 0)
      request = std::string (kBase) + (i == 1 ? "&_HLS_msn=3&_HLS_part=1" : "&_HLS_skip=YES");
    GPtrArray *found = tav_hls_validator_add_text (validator, text.data (), text.size (), now,
        request.empty () ? nullptr : request.c_str (), &error);
    FUZZ_CHECK (error == nullptr);
    check_findings (found, count_lines (text), false);
    seen += found->len;
    g_ptr_array_unref (found);

    const std::string uri = first_uri_line (text);
    for (const guint status : { 200u, 404u }) {
      GPtrArray *answered = tav_hls_validator_add_response (validator, uri.c_str (), status, now);
      check_findings (answered, G_MAXUINT, false);
      seen += answered->len;
      g_ptr_array_unref (answered);
    }
    now += step;
  }
  // A rule broken again counts on its finding: never more findings than
  // the texts and answers gave.
  GPtrArray *all = tav_hls_validator_get_findings (validator);
  check_findings (all, G_MAXUINT, false);
  FUZZ_CHECK (all->len <= seen);
  g_ptr_array_unref (all);
  tav_hls_validator_unref (validator);

  drive_group (texts);
  return 0;
}
