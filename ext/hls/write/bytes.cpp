// SPDX-License-Identifier: LGPL-2.1-or-later
// The writers of loading.h: the texts of writer.h as GBytes, with the
// writer's reason as a GError where those give NULL.
#include "model/errors.h"
#include "model/model.h"

#include <cstring>

using namespace tavhls;

namespace {

GBytes *bytes_of (gchar *text, const ErrorScope &scope, GError **error)
{
  if (text == nullptr) {
    scope.propagate (error, "The playlist cannot be written");
    return nullptr;
  }
  const gsize size = strlen (text);
  return g_bytes_new_take (text, size);
}

}  // namespace

GBytes *
tav_m3u8_write_bytes (TavM3U8 *m3u8, const gchar *relative_to, GError **error)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_write_bytes", m3u8 != NULL, nullptr);
  HLS_RETURN_VAL_IF_FAIL ("tav_m3u8_write_bytes", error == NULL || *error == NULL, nullptr);
  ErrorScope scope;
  return bytes_of (tav_m3u8_write (m3u8, relative_to), scope, error);
}

GBytes *
tav_hls_master_playlist_write_bytes (TavHLSMasterPlaylist *master, const gchar *relative_to,
    GError **error)
{
  HLS_RETURN_VAL_IF_FAIL ("tav_hls_master_playlist_write_bytes", master != NULL, nullptr);
  HLS_RETURN_VAL_IF_FAIL ("tav_hls_master_playlist_write_bytes", error == NULL || *error == NULL,
      nullptr);
  ErrorScope scope;
  return bytes_of (tav_hls_master_playlist_write (master, relative_to), scope, error);
}
