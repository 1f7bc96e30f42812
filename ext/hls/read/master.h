// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading a master playlist text.  Not installed.
#ifndef TAVHLS_PRIVATE_READ_MASTER_H
#define TAVHLS_PRIVATE_READ_MASTER_H

#include "model/model.h"

namespace tavhls {

// Reads a master playlist text (data, which starts with "#EXTM3U") into
// master: its variants sorted by bandwidth, renditions attached by group,
// the master's own tags.  The master keeps the text.  Null (logged under
// "tav_hls_master_playlist_new_from_data") when the text gives no master
// playlist or is refused.
// flags: the parse flags of loading.h (TAV_HLS_PARSE_NONE: as always).
TavHLSMasterPlaylist *read_master_playlist (MasterPtr master, GStr data, const gchar *base_uri,
    TavHLSParseFlags flags);

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_READ_MASTER_H
