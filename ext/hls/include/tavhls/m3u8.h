/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * tavhls: the HLS playlist model, its parsers and its queries.
 *
 * Plain records with public fields and free functions acting on them.
 * Media playlists (TavM3U8) are refreshed and navigated under their own
 * lock, which every function takes itself; every other record is filled
 * before it is handed out and only read afterwards (accessors.h says which
 * fields may be read directly, and when).  All times are nanoseconds
 * (TavClockTime).
 *
 * The parsers read texts that come from outside: any bytes are survived, a
 * refused text gives NULL or FALSE, and the reason is logged on the category
 * `hls_debug` (create it with tav_hls_debug_init(), receive its lines with
 * tav_debug_add_log_function()).
 *
 * `g_autoptr()` works with each record type (TavM3U8, TavM3U8MediaFile,
 * TavM3U8InitFile, TavHLSMedia, TavHLSVariantStream, TavHLSMasterPlaylist,
 * and the records of the newer tags: TavHLSAttribute, TavM3U8Key,
 * TavM3U8Part, TavM3U8DateRange, TavM3U8PreloadHint, TavM3U8RenditionReport,
 * TavHLSSessionData) and drops its reference with the record's unref
 * function.
 *
 * Declarations added to these headers follow the conventions written at the
 * top of tav/core.h: TAV_API in front of every function and variable, and a
 * gtk-doc comment block, with its introspection annotations, on every
 * declaration, field and enumerator.
 *
 * This header gathers the topic headers beside it, each of which may also
 * be included on its own:
 * - library.h: the log category, the version that runs, the amplification
 *   limit;
 * - records.h: the types, enumerations and records of the model, and the
 *   records of the newer tags;
 * - media-playlist.h: media playlists, navigation, timing, segments and
 *   initialisation sections;
 * - live.h: low-latency live (reloads, start position, the part reader,
 *   preload hints);
 * - master-playlist.h: renditions, variants, master playlists, variant
 *   selection;
 * - accessors.h: snapshots of the lists of media playlists, segments and
 *   master playlists, which need no lock from the caller, and which fields
 *   may be read directly and when;
 * - writer.h: the model written back as text;
 * - loading.h: loading, refreshing and writing with a GError, and the
 *   parse flags.
 * - validate.h: the protocol's rules checked on one text and over time
 *   (findings, the validator).
 *
 * tavhls-version.h (the version of the headers) and tav/core.h (the core
 * layer) come with them.
 */
#ifndef TAVHLS_M3U8_H
#define TAVHLS_M3U8_H

#include <glib.h>
#include "tav/core.h"
#include "tavhls-version.h"
#include "library.h"
#include "records.h"
#include "media-playlist.h"
#include "live.h"
#include "master-playlist.h"
#include "accessors.h"
#include "writer.h"
#include "loading.h"
#include "types.h"
#include "validate.h"

#endif /* TAVHLS_M3U8_H */
