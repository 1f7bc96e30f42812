// SPDX-License-Identifier: LGPL-2.1-or-later
// What the stream decides on its own, shared with the tests.
#ifndef TAVHLS_CLIENT_STREAM_STREAM_H
#define TAVHLS_CLIENT_STREAM_STREAM_H

#include "tavhls/client.h"

namespace tavhls::client {

// The variant @policy names: among the variants with video (all of them
// when none has any), the lowest, the highest, or the highest at or below
// @bitrate (the lowest when none is).  Borrowed; NULL without variants.
TavHLSVariantStream *choose_variant (TavHLSMasterPlaylist *master, TavHLSVariantPolicy policy,
    guint64 bitrate);

}  // namespace tavhls::client

#endif  // TAVHLS_CLIENT_STREAM_STREAM_H
