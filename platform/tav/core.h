/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Tavrin core services: log categories and the log call, log functions,
 * date-times, the absolute-URI test, task clean-up.
 *
 * A deliberately small layer: the playlist parser and its suite need a
 * levelled log call, a reference-counted ISO 8601 date-time, a test for
 * absolute URIs and a task clean-up hook, and nothing more.
 *
 * Installed as `tavhls/tav/core.h`; `m3u8.h` includes it.
 *
 * Conventions of the installed headers (new declarations follow them):
 * - every function and variable that the library exports is declared with
 *   #TAV_API in front of it; the shared library exports nothing else, and a
 *   test compares its dynamic symbol table with these declarations;
 * - every public function, variable, type, field, enumerator and macro has a
 *   gtk-doc comment block right before it (`/` `**`, then a line naming the
 *   symbol and a colon; fields, enumerators and parameters as `@name:` lines
 *   of the block of their type or function), from which the introspection
 *   data and `make docs` make the reference: what a function takes and
 *   returns, who owns what, which lock it takes, what it logs on failure.
 *   Every pointer parameter and return value carries the introspection
 *   annotations it needs: `(transfer full)` or `(transfer none)`,
 *   `(nullable)` where NULL is accepted or given, `(element-type ...)` on
 *   arrays (`(transfer container)` on a GPtrArray whose free function
 *   releases its elements, so that a binding takes its own references and
 *   frees the array), `(out)` on out-parameters, `(skip)` for what a binding
 *   cannot call correctly.  Undocumented declarations fail `make docs`.
 */
#ifndef TAV_CORE_H
#define TAV_CORE_H

#include <glib.h>

/**
 * TAV_API:
 *
 * Marks a declaration as part of the library's interface: the shared
 * library is built with hidden visibility and exports only what carries this
 * macro.  Put it in front of every public function and variable declaration
 * (`TAV_API extern guint _tav_debug_min;`, `TAV_API gboolean f (void);`).
 */
#if defined(__GNUC__) || defined(__clang__)
#define TAV_API __attribute__ ((visibility ("default")))
#else
#define TAV_API
#endif

G_BEGIN_DECLS

/**
 * TavClockTime:
 *
 * A point in stream time or a duration, in nanoseconds; %TAV_CLOCK_TIME_NONE
 * when unset.
 */
typedef guint64 TavClockTime;
/**
 * TavClockTimeDiff:
 *
 * A signed difference of two #TavClockTime values, in nanoseconds.
 */
typedef gint64 TavClockTimeDiff;

/* The suite reports failed checks with the expansions of these macros, so the
 * C forms stay as they are; C++ gets the same values without C casts. */
#ifndef __cplusplus
/**
 * TAV_CLOCK_TIME_NONE:
 *
 * The unset #TavClockTime: all bits set.
 */
#define TAV_CLOCK_TIME_NONE ((TavClockTime) -1)
/**
 * TAV_CLOCK_TIME_IS_VALID:
 * @t: a time, of any integer type
 *
 * %TRUE when @t is not %TAV_CLOCK_TIME_NONE.
 */
#define TAV_CLOCK_TIME_IS_VALID(t) (((TavClockTime) (t)) != TAV_CLOCK_TIME_NONE)
/**
 * TAV_SECOND:
 *
 * One second as a #TavClockTimeDiff: 1 000 000 000 nanoseconds.
 */
#define TAV_SECOND ((TavClockTimeDiff)(G_USEC_PER_SEC * G_GINT64_CONSTANT (1000)))
/**
 * TAV_TIME_ARGS:
 * @t: a #TavClockTime; evaluated several times
 *
 * The four arguments of %TAV_TIME_FORMAT for the time @t; an unset time
 * prints as 99:99:99.999999999.
 */
#define TAV_TIME_ARGS(t)                                                        \
  TAV_CLOCK_TIME_IS_VALID (t) ? (guint) (((TavClockTime) (t)) / (TAV_SECOND * 60 * 60)) : 99u, \
  TAV_CLOCK_TIME_IS_VALID (t) ? (guint) ((((TavClockTime) (t)) / (TAV_SECOND * 60)) % 60) : 99u, \
  TAV_CLOCK_TIME_IS_VALID (t) ? (guint) ((((TavClockTime) (t)) / TAV_SECOND) % 60) : 99u, \
  TAV_CLOCK_TIME_IS_VALID (t) ? (guint) (((TavClockTime) (t)) % TAV_SECOND) : 999999999u
#else
#define TAV_CLOCK_TIME_NONE (static_cast<TavClockTime> (-1))
#define TAV_CLOCK_TIME_IS_VALID(t) (static_cast<TavClockTime> (t) != TAV_CLOCK_TIME_NONE)
#define TAV_SECOND (static_cast<TavClockTimeDiff> (G_USEC_PER_SEC * G_GINT64_CONSTANT (1000)))
#define TAV_TIME_ARGS(t)                                                        \
  TAV_CLOCK_TIME_IS_VALID (t) ? static_cast<guint> (static_cast<TavClockTime> (t) / (TAV_SECOND * 60 * 60)) : 99u, \
  TAV_CLOCK_TIME_IS_VALID (t) ? static_cast<guint> ((static_cast<TavClockTime> (t) / (TAV_SECOND * 60)) % 60) : 99u, \
  TAV_CLOCK_TIME_IS_VALID (t) ? static_cast<guint> ((static_cast<TavClockTime> (t) / TAV_SECOND) % 60) : 99u, \
  TAV_CLOCK_TIME_IS_VALID (t) ? static_cast<guint> (static_cast<TavClockTime> (t) % TAV_SECOND) : 999999999u
#endif

/**
 * TAV_TIME_FORMAT:
 *
 * A printf conversion for a #TavClockTime as hours:minutes:seconds.nanoseconds,
 * to follow a "%" and to be used with TAV_TIME_ARGS():
 * `g_print ("%" TAV_TIME_FORMAT "\n", TAV_TIME_ARGS (t));`
 */
#define TAV_TIME_FORMAT "u:%02u:%02u.%09u"

/* ---- Logging ---------------------------------------------------------- */

/**
 * TavDebugLevel:
 * @TAV_LEVEL_NONE: no message has this level; as a threshold it silences
 *   everything
 * @TAV_LEVEL_ERROR: a text or a call was refused
 * @TAV_LEVEL_WARNING: something was skipped or read in a way that loses data
 * @TAV_LEVEL_FIXME: a feature that is not supported was met
 * @TAV_LEVEL_INFO: a notable event
 * @TAV_LEVEL_DEBUG: the course of an operation
 * @TAV_LEVEL_LOG: details of an operation
 * @TAV_LEVEL_TRACE: every step
 *
 * The level of a log message; a message is emitted only at or below
 * `_tav_debug_min`.
 */
typedef enum {
  TAV_LEVEL_NONE = 0,
  TAV_LEVEL_ERROR = 1,
  TAV_LEVEL_WARNING = 2,
  TAV_LEVEL_FIXME = 3,
  TAV_LEVEL_INFO = 4,
  TAV_LEVEL_DEBUG = 5,
  TAV_LEVEL_LOG = 6,
  TAV_LEVEL_TRACE = 7
} TavDebugLevel;

/**
 * TavDebugCategory:
 * @name: printed in every line, interned
 * @flags: as given at creation; not interpreted
 * @description: what logs on it, interned
 *
 * A log category: the name that every line logged on it carries.
 */
typedef struct _TavDebugCategory {
  const gchar *name;
  guint flags;
  const gchar *description;
} TavDebugCategory;

/**
 * _tav_debug_min:
 *
 * The process-wide threshold: a message at level L is emitted only when
 * L <= `_tav_debug_min`.  0 (the default) silences everything, errors
 * included.  Read without a lock before every log call; set it before other
 * threads log, or accept that a message racing with the change may or may
 * not be emitted.
 */
TAV_API extern guint _tav_debug_min;

/**
 * tav_debug_set_threshold:
 * @level: the most verbose level to emit; %TAV_LEVEL_NONE silences everything
 *
 * Sets `_tav_debug_min`, the process-wide threshold, for programs (and
 * bindings) that cannot write a variable of the library: messages at
 * @level and below are emitted from then on.  As for the variable itself,
 * set it before other threads log.
 */
TAV_API void tav_debug_set_threshold (TavDebugLevel level);

/**
 * tav_debug_get_threshold:
 *
 * The process-wide threshold that tav_debug_set_threshold() or
 * `_tav_debug_min` set.
 *
 * Returns: the most verbose level emitted; %TAV_LEVEL_NONE when nothing is
 */
TAV_API TavDebugLevel tav_debug_get_threshold (void);

/**
 * _tav_debug_category_new:
 * @name: (nullable): the name printed in each line; %NULL gives "default"
 * @flags: kept in the category, not interpreted
 * @description: (nullable): what logs on the category; %NULL gives ""
 *
 * Creates a log category.  Categories live as long as the process; each call
 * makes a new one, even for a name that exists.  Thread-safe.
 *
 * Returns: (transfer none): the new category, never %NULL; owned by the log
 *   layer, never freed
 */
TAV_API TavDebugCategory *_tav_debug_category_new (const gchar * name, guint flags,
    const gchar * description);

/**
 * tav_debug_log: (skip)
 * @category: (nullable): the category, or %NULL
 * @level: the message's level
 * @file: (nullable): the source module that logs (a path without extension),
 *   or %NULL ("?")
 * @function: (nullable): the function that logs, or %NULL ("?")
 * @line: the source line
 * @object: (nullable): unused; pass %NULL
 * @format: (nullable): a printf format, never a text from outside
 * @...: the format's arguments
 *
 * Logs one message: formats it once and hands it to every log function
 * (see tav_debug_add_log_function()), in the order they were added.  With
 * only the default function installed this writes one line on standard
 * error, see tav_debug_log_default().
 *
 * Nothing happens when @category or @format is %NULL, when @level is
 * %TAV_LEVEL_NONE or above `_tav_debug_min`, or when no log function is
 * installed.  A message logged by a log function itself (on the thread that
 * runs it) is dropped.  Thread-safe: takes the log functions' lock for
 * reading while the functions run.
 *
 * Not available to bindings, which cannot pass a printf format and its
 * arguments; they receive messages through tav_debug_add_log_function().
 */
TAV_API void tav_debug_log (TavDebugCategory * category, TavDebugLevel level,
    const gchar * file, const gchar * function, gint line, gpointer object,
    const gchar * format, ...) G_GNUC_PRINTF (7, 8);

/**
 * tav_debug_level_get_name:
 * @level: a level
 *
 * The name that log lines give a level.
 *
 * Returns: (transfer none): "ERROR", "WARN", "FIXME", "INFO", "DEBUG", "LOG"
 *   or "TRACE"; "NONE" for %TAV_LEVEL_NONE and any other value; a static
 *   string
 */
TAV_API const gchar *tav_debug_level_get_name (TavDebugLevel level);

/**
 * TavDebugLogFunction:
 * @category: the category of the message
 * @level: its level, from %TAV_LEVEL_ERROR to %TAV_LEVEL_TRACE
 * @file: the source module that logged it
 * @function: the function that logged it
 * @line: the source line
 * @message: the formatted message, without a line end of its own
 * @user_data: (closure): the data given when the function was added
 *
 * A function that receives log messages, installed with
 * tav_debug_add_log_function().
 *
 * It is called on the thread that logs, possibly on several threads at
 * once, while the log functions' lock is held for reading: it must not add
 * or remove log functions (that call is refused with a critical warning),
 * and what it logs itself through tav_debug_log() is dropped.  Every
 * pointer argument is valid only during the call; @file and @function
 * may be "?" but are never %NULL.
 */
typedef void (*TavDebugLogFunction) (TavDebugCategory * category, TavDebugLevel level,
    const gchar * file, const gchar * function, gint line, const gchar * message,
    gpointer user_data);

/**
 * tav_debug_log_default:
 * @category: the category of the message
 * @level: its level
 * @file: the source module
 * @function: the function
 * @line: the source line
 * @message: the formatted message
 * @user_data: (nullable): ignored
 *
 * The default log function, installed at start: writes one line on
 * standard error, in one write so that lines from several threads stay
 * whole: the time since the log layer was first used (as %TAV_TIME_FORMAT),
 * the level name right-aligned in five columns, the category's name,
 * `file:line:function:` and the message, as in
 * `0:00:00.000123456  WARN tavhls ext/hls/m3u8:212:tav_m3u8_update: Can't read EXTINF duration`.
 * Remove it with `tav_debug_remove_log_function (tav_debug_log_default)` to
 * keep standard error free of log lines; add it back with
 * `tav_debug_add_log_function (tav_debug_log_default, NULL, NULL)`, or call
 * it from a log function of your own to write some of the messages.
 */
TAV_API void tav_debug_log_default (TavDebugCategory * category, TavDebugLevel level,
    const gchar * file, const gchar * function, gint line, const gchar * message,
    gpointer user_data);

/**
 * tav_debug_add_log_function:
 * @func: (scope notified) (closure user_data) (destroy notify): the function
 * @user_data: (nullable): handed to each call of @func
 * @notify: (nullable): called with @user_data once the function is removed
 *   (after its last call has returned), or %NULL
 *
 * Adds a log function: from now on it receives every message that
 * tav_debug_log() lets through (only messages at or below `_tav_debug_min`
 * on a non-%NULL category), after the functions added before it.  The same
 * function may be added several times, with the same or other data.
 *
 * Thread-safe: takes the log functions' lock for writing, so it waits for
 * messages being delivered on other threads.  Called from inside a log
 * function it does nothing but log a critical warning.
 */
TAV_API void tav_debug_add_log_function (TavDebugLogFunction func, gpointer user_data,
    GDestroyNotify notify);

/**
 * tav_debug_remove_log_function:
 * @func: (scope call): the function; tav_debug_log_default() removes the
 *   standard-error writer
 *
 * Removes every installation of @func, whatever its data.  When this
 * returns, no call of @func is running or will start; the destroy notify
 * of each removed installation has been called (outside the lock).
 *
 * Thread-safe, as tav_debug_add_log_function(); called from inside a log
 * function it removes nothing and logs a critical warning.
 *
 * Returns: the number of installations removed
 */
TAV_API guint tav_debug_remove_log_function (TavDebugLogFunction func);

/**
 * tav_debug_remove_log_function_by_data:
 * @data: (nullable): the user data
 *
 * Removes every log function that was added with @data as its user data,
 * as tav_debug_remove_log_function() does.
 *
 * Returns: the number of installations removed
 */
TAV_API guint tav_debug_remove_log_function_by_data (gpointer data);

/* ---- Date-times ------------------------------------------------------- */

/**
 * TavDateTime:
 *
 * A reference-counted calendar date-time; its counts change atomically.
 */
typedef struct _TavDateTime TavDateTime;

/**
 * tav_date_time_new_from_iso8601_string:
 * @text: (nullable): the text, or %NULL; a text without a zone is read as UTC
 *
 * Reads an ISO 8601 date-time.
 *
 * Returns: (transfer full) (nullable): a new date-time holding one reference
 *   (drop it with tav_date_time_unref()), or %NULL when @text is %NULL or no
 *   date-time
 */
TAV_API TavDateTime *tav_date_time_new_from_iso8601_string (const gchar * text);
/**
 * tav_date_time_ref:
 * @dt: a live date-time; %NULL gives a critical warning and %NULL
 *
 * Adds a reference.
 *
 * Returns: (transfer full): @dt
 */
TAV_API TavDateTime *tav_date_time_ref (TavDateTime * dt);
/**
 * tav_date_time_unref:
 * @dt: a live date-time; %NULL gives a critical warning
 *
 * Drops a reference; the last one frees the date-time.
 */
TAV_API void tav_date_time_unref (TavDateTime * dt);
/**
 * tav_date_time_get_g_date_time:
 * @dt: (nullable): a date-time, or %NULL
 *
 * The GLib date-time underneath.
 *
 * Returns: (transfer none) (nullable): the GLib date-time, borrowed (valid
 *   while @dt lives), or %NULL for %NULL
 */
TAV_API GDateTime *tav_date_time_get_g_date_time (const TavDateTime * dt);

/* ---- URIs and tasks ---------------------------------------------------- */

/**
 * tav_uri_is_valid:
 * @text: (nullable): the text, or %NULL
 *
 * Tests whether a text is an absolute URI: an RFC 3986 scheme (a letter,
 * then letters, digits, "+", "-" or ".") followed by "://".
 *
 * Returns: %TRUE for "http://host/a.m3u8"; %FALSE for %NULL and for relative
 *   references such as "a.m3u8" or "/live/a.m3u8"
 */
TAV_API gboolean tav_uri_is_valid (const gchar * text);

/**
 * tav_task_cleanup_all:
 *
 * Waits for background tasks; the library starts none, so this returns at
 * once.
 */
TAV_API void tav_task_cleanup_all (void);

G_END_DECLS

#endif /* TAV_CORE_H */
