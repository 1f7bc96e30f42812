// SPDX-License-Identifier: LGPL-2.1-or-later
// The two readers of a playlist text behind the entry points, with the
// parse flags (loading.h); the entry points without flags pass
// TAV_HLS_PARSE_NONE.  Not installed.
#ifndef TAVHLS_PRIVATE_LIVE_UPDATE_H
#define TAVHLS_PRIVATE_LIVE_UPDATE_H

#include "m3u8.h"

namespace tavhls {

// tav_m3u8_update of self with flags: takes data (g_malloc'd) whatever the outcome.
// keep_on_refusal (tav_m3u8_refresh): the checks of the whole list
// (continuity, no segments, increasing numbers) are made before the text
// is taken, so that a text they refuse also leaves the playlist as it was;
// tav_m3u8_update makes them after, and keeps the list it refuses.
gboolean update_media (TavM3U8 *self, gchar *data, TavHLSParseFlags flags,
    bool keep_on_refusal);
// tav_hls_master_playlist_new_from_data with flags: takes data.
TavHLSMasterPlaylist *load_master (gchar *data, const gchar *base_uri, TavHLSParseFlags flags);

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_LIVE_UPDATE_H
