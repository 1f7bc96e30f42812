/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * tavhls as a whole: its log category, the version that runs and the
 * amplification limit on hostile input.
 *
 * Part of the public API that m3u8.h gathers; it may be included on its own.
 * The version macros of the headers are in tavhls-version.h.
 */
#ifndef TAVHLS_LIBRARY_H
#define TAVHLS_LIBRARY_H

#include <glib.h>
#include "tav/core.h"
#include "tavhls-version.h"

G_BEGIN_DECLS

/* ---- The library --------------------------------------------------------- */

/**
 * hls_debug:
 *
 * The log category of the parser: %NULL until a program creates it, and the
 * parser writes nothing while it is %NULL.  Create it with
 * tav_hls_debug_init(), or store a category of your own making before any
 * thread parses.  Lines are written only up to `_tav_debug_min`.
 */
TAV_API extern TavDebugCategory *hls_debug;

/**
 * tav_hls_debug_init:
 *
 * Creates the parser's log category, named "tavhls", unless `hls_debug` is
 * already set.  Thread-safe: concurrent first calls create one category.
 * Call it before other threads parse, since the parser reads `hls_debug`
 * without a lock.
 *
 * Returns: (transfer none): `hls_debug`, never %NULL; owned by the log layer
 */
TAV_API TavDebugCategory *tav_hls_debug_init (void);

/**
 * tav_hls_get_version:
 * @major: (out) (optional): where to write the major version, or %NULL
 * @minor: (out) (optional): where to write the minor version, or %NULL
 * @micro: (out) (optional): where to write the micro version, or %NULL
 *
 * The version of the library that runs, which may be newer than the
 * headers' (%TAVHLS_MAJOR_VERSION and the others).
 */
TAV_API void tav_hls_get_version (guint * major, guint * minor, guint * micro);
/**
 * tav_hls_get_version_string:
 *
 * The version of the library that runs, as text.
 *
 * Returns: (transfer none): "MAJOR.MINOR.MICRO", a static string
 */
TAV_API const gchar *tav_hls_get_version_string (void);

/* ---- Hostile input --------------------------------------------------------- */

/**
 * TAV_HLS_DEFAULT_AMPLIFICATION_RATIO:
 *
 * The ratio of the amplification limit before any call of
 * tav_hls_set_amplification_limit().
 */
#define TAV_HLS_DEFAULT_AMPLIFICATION_RATIO 250.0
/**
 * TAV_HLS_DEFAULT_AMPLIFICATION_THRESHOLD:
 *
 * The threshold of the amplification limit before any call of
 * tav_hls_set_amplification_limit().
 */
#define TAV_HLS_DEFAULT_AMPLIFICATION_THRESHOLD (G_GUINT64_CONSTANT (8) << 20)

/**
 * tav_hls_set_amplification_limit:
 * @ratio: the largest ratio of model to text; at least 1 (a smaller value or
 *   NaN gives a critical warning and changes nothing); INFINITY lifts the
 *   limit
 * @threshold: the model size in bytes below which no text is refused
 *
 * Sets the amplification limit, process-wide, for the parses that start
 * afterwards.  Every parse counts the bytes its model will hold (records,
 * strings and their copies, list nodes, the variants' references on
 * renditions) and refuses a text once that count passes both @threshold
 * and @ratio times the text's size: tav_hls_master_playlist_new_from_data()
 * then gives %NULL and tav_m3u8_update() %FALSE, leaving the playlist exactly
 * as it was, with the error "Playlist model would pass N bytes for a text of M
 * bytes: refused by the amplification limit (R times the text once past T
 * bytes)" on `hls_debug`.  Takes no lock; safe on any thread.
 */
TAV_API void tav_hls_set_amplification_limit (gdouble ratio, guint64 threshold);
/**
 * tav_hls_get_amplification_limit:
 * @ratio: (out) (optional): where to write the ratio, or %NULL
 * @threshold: (out) (optional): where to write the threshold, or %NULL
 *
 * The amplification limit in force.
 */
TAV_API void tav_hls_get_amplification_limit (gdouble * ratio, guint64 * threshold);

G_END_DECLS

#endif /* TAVHLS_LIBRARY_H */
