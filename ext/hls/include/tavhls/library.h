/* SPDX-License-Identifier: LGPL-2.1-or-later */
/**
 * @file library.h
 * @brief tavhls as a whole: its log category, the version that runs and the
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
 * The log category of the parser: NULL until a program creates it, and the
 * parser writes nothing while it is NULL.  Create it with
 * tav_hls_debug_init(), or store a category of your own making before any
 * thread parses.  Lines are written only up to #_tav_debug_min.
 */
TAV_API extern TavDebugCategory *hls_debug;

/**
 * Creates the parser's log category, named "tavhls", unless #hls_debug is
 * already set.  Thread-safe: concurrent first calls create one category.
 * Call it before other threads parse, since the parser reads #hls_debug
 * without a lock.
 *
 * @return #hls_debug, never NULL; owned by the log layer
 */
TAV_API TavDebugCategory *tav_hls_debug_init (void);

/**
 * The version of the library that runs, which may be newer than the
 * headers' (#TAVHLS_MAJOR_VERSION and the others).
 *
 * @param major where to write the major version, or NULL
 * @param minor where to write the minor version, or NULL
 * @param micro where to write the micro version, or NULL
 */
TAV_API void tav_hls_get_version (guint * major, guint * minor, guint * micro);
/**
 * The version of the library that runs, as text.
 *
 * @return "MAJOR.MINOR.MICRO", a static string
 */
TAV_API const gchar *tav_hls_get_version_string (void);

/* ---- Hostile input --------------------------------------------------------- */

/** The ratio of the amplification limit before any call of tav_hls_set_amplification_limit(). */
#define TAV_HLS_DEFAULT_AMPLIFICATION_RATIO 250.0
/** The threshold of the amplification limit before any call of tav_hls_set_amplification_limit(). */
#define TAV_HLS_DEFAULT_AMPLIFICATION_THRESHOLD (G_GUINT64_CONSTANT (8) << 20)

/**
 * Sets the amplification limit, process-wide, for the parses that start
 * afterwards.  Every parse counts the bytes its model will hold (records,
 * strings and their copies, list nodes, the variants' references on
 * renditions) and refuses a text once that count passes both @p threshold
 * and @p ratio times the text's size: tav_hls_master_playlist_new_from_data()
 * then gives NULL and tav_m3u8_update() FALSE, leaving the playlist exactly as
 * it was, with the error "Playlist model would pass N bytes for a text of M
 * bytes: refused by the amplification limit (R times the text once past T
 * bytes)" on #hls_debug.  Takes no lock; safe on any thread.
 *
 * @param ratio the largest ratio of model to text; at least 1 (a smaller
 *   value or NaN gives a critical warning and changes nothing); INFINITY
 *   lifts the limit
 * @param threshold the model size in bytes below which no text is refused
 */
TAV_API void tav_hls_set_amplification_limit (gdouble ratio, guint64 threshold);
/**
 * The amplification limit in force.
 *
 * @param ratio where to write the ratio, or NULL
 * @param threshold where to write the threshold, or NULL
 */
TAV_API void tav_hls_get_amplification_limit (gdouble * ratio, guint64 * threshold);

G_END_DECLS

#endif /* TAVHLS_LIBRARY_H */
