// SPDX-License-Identifier: LGPL-2.1-or-later
// The entry points of loading.h that take a text: tav_hls_master_playlist_load
// and tav_m3u8_refresh.  Each copies the bytes into the NUL-terminated text
// the readers take (update.cpp), applying the text-wide relaxations of
// TAV_HLS_PARSE_LENIENT on the way, and hands back the first reason of a
// refusal as a GError (model/errors.h).
#include "live/update.h"
#include "model/errors.h"
#include "model/model.h"

#include <cstring>
#include <string_view>

using namespace tavhls;

namespace {

constexpr const gchar *kLoad = "tav_hls_master_playlist_load";
constexpr const gchar *kRefresh = "tav_m3u8_refresh";
constexpr std::string_view kHeader = "#EXTM3U";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_space (char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool is_blank (std::string_view text)
{
  for (char c : text)
    if (!is_space (c))
      return false;
  return true;
}

// TAV_HLS_PARSE_LENIENT: where #EXTM3U starts after a byte-order mark,
// whitespace, blank lines and comment lines, each kind told by a warning;
// 0 (and no warning) when no #EXTM3U follows them.
std::size_t lenient_header_offset (std::string_view text, const gchar *func)
{
  std::size_t at = text.starts_with (kByteOrderMark) ? kByteOrderMark.size () : 0;
  bool spaces = false;
  guint comments = 0;
  while (at < text.size () && !text.substr (at).starts_with (kHeader)) {
    if (is_space (text[at])) {
      spaces = true;
      ++at;
    } else if (text[at] == '#' && !text.substr (at).starts_with ("#EXT")) {
      const std::size_t end = text.find_first_of ("\r\n", at);
      at = end == std::string_view::npos ? text.size () : end;
      ++comments;
    } else {
      return 0;
    }
  }
  if (at == text.size ())
    return 0;
  if (text.starts_with (kByteOrderMark))
    HLS_WARNING_AS (func, "Lenient: skipped a UTF-8 byte-order mark before #EXTM3U");
  if (spaces)
    HLS_WARNING_AS (func, "Lenient: skipped whitespace or blank lines before #EXTM3U");
  if (comments > 0)
    HLS_WARNING_AS (func, "Lenient: skipped %u comment line%s before #EXTM3U", comments,
        comments == 1 ? "" : "s");
  return at;
}

// The text the readers take, or null (the refusal recorded) for bytes with
// a NUL inside.
gchar *text_of (GBytes *bytes, TavHLSParseFlags flags, const gchar *func)
{
  gsize size = 0;
  const auto *data = static_cast<const gchar *> (g_bytes_get_data (bytes, &size));
  std::string_view text (data != nullptr ? data : "", data != nullptr ? size : 0);
  if (const void *nul = memchr (text.data (), '\0', text.size ())) {
    HLS_REFUSE_AS (func, TAV_LEVEL_WARNING, TAV_HLS_ERROR_NUL,
        "Data has a NUL byte at offset %" G_GSIZE_FORMAT,
        static_cast<gsize> (static_cast<const gchar *> (nul) - text.data ()));
    return nullptr;
  }
  if (!(flags & TAV_HLS_PARSE_LENIENT))
    return g_strndup (text.data (), text.size ());

  text.remove_prefix (lenient_header_offset (text, func));
  gchar *copy = g_strndup (text.data (), text.size ());
  // Lone carriage returns end lines, as they do for players; CR LF ends
  // work already.
  guint lone = 0;
  for (gchar *cr = strchr (copy, '\r'); cr != nullptr; cr = strchr (cr + 1, '\r')) {
    if (cr[1] != '\n') {
      *cr = '\n';
      ++lone;
    }
  }
  if (lone > 0)
    HLS_WARNING_AS (func, "Lenient: read %u lone carriage returns as line ends", lone);
  return copy;
}

// Hands the reason of a refusal to error: an empty or blank text is told
// apart from one that is not a playlist by its code, the message being the
// same line.
void refused (const ErrorScope &scope, GBytes *text, GError **error)
{
  if (error == nullptr)
    return;
  scope.propagate (error, "The playlist was refused");
  gsize size = 0;
  const auto *data = static_cast<const gchar *> (g_bytes_get_data (text, &size));
  if ((*error)->code == TAV_HLS_ERROR_NOT_A_PLAYLIST &&
      is_blank (std::string_view (data != nullptr ? data : "", data != nullptr ? size : 0)))
    (*error)->code = TAV_HLS_ERROR_EMPTY;
}

}  // namespace

TavHLSMasterPlaylist *
tav_hls_master_playlist_load (GBytes *text, const gchar *base_uri, TavHLSParseFlags flags,
    GError **error)
{
  HLS_RETURN_VAL_IF_FAIL (kLoad, text != NULL, nullptr);
  HLS_RETURN_VAL_IF_FAIL (kLoad, error == NULL || *error == NULL, nullptr);
  ErrorScope scope;
  gchar *data = text_of (text, flags, kLoad);
  TavHLSMasterPlaylist *master = data != nullptr ? load_master (data, base_uri, flags) : nullptr;
  if (master == nullptr)
    refused (scope, text, error);
  return master;
}

gboolean
tav_m3u8_refresh (TavM3U8 *m3u8, GBytes *text, TavHLSParseFlags flags, GError **error)
{
  HLS_RETURN_VAL_IF_FAIL (kRefresh, m3u8 != NULL, FALSE);
  HLS_RETURN_VAL_IF_FAIL (kRefresh, text != NULL, FALSE);
  HLS_RETURN_VAL_IF_FAIL (kRefresh, error == NULL || *error == NULL, FALSE);
  ErrorScope scope;
  gchar *data = text_of (text, flags, kRefresh);
  const gboolean accepted = data != nullptr && update_media (m3u8, data, flags, true);
  if (!accepted)
    refused (scope, text, error);
  return accepted;
}
