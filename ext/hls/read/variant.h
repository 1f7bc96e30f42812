// SPDX-License-Identifier: LGPL-2.1-or-later
// Variants: the attributes of EXT-X-STREAM-INF and EXT-X-I-FRAME-STREAM-INF.
// Not installed.
#ifndef TAVHLS_PRIVATE_READ_VARIANT_H
#define TAVHLS_PRIVATE_READ_VARIANT_H

#include "read/attributes.h"
#include "model/model.h"
#include "read/uri.h"

namespace tavhls {

// Variants (variant.cpp).  The attributes of an EXT-X-STREAM-INF or
// EXT-X-I-FRAME-STREAM-INF line, read into a new variant; null when the
// line yields none (an I-frame URI that does not resolve) or when a
// variable reference could not be expanded (variables->failed ()).
VariantPtr read_variant (gchar *attributes, gboolean is_iframe, const UriBase &base,
    Variables *variables);
// What a variant holds on the heap, with its list node; its media playlist
// only when it has one of its own (an alternate shares the one it repeats).
guint64 variant_cost (const TavHLSVariantStream *stream, bool own_playlist);

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_READ_VARIANT_H
