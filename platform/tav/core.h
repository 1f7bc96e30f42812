/* Tavrin core services: log category, date-times, URI test, task clean-up.
 *
 * A deliberately small layer: the playlist parser and the suite need a
 * levelled log call, a reference-counted ISO 8601 date-time, a test for
 * absolute URIs and a task clean-up hook, and nothing more. */
#ifndef TAV_CORE_H
#define TAV_CORE_H

#include <glib.h>

G_BEGIN_DECLS

/* Nanosecond counts. */
typedef guint64 TavClockTime;
typedef gint64 TavClockTimeDiff;

#define TAV_CLOCK_TIME_NONE ((TavClockTime) -1)
#define TAV_CLOCK_TIME_IS_VALID(t) (((TavClockTime) (t)) != TAV_CLOCK_TIME_NONE)
#define TAV_SECOND ((TavClockTimeDiff)(G_USEC_PER_SEC * G_GINT64_CONSTANT (1000)))

/* Hours:minutes:seconds.nanoseconds; an unset time prints as 99:99:99.999999999. */
#define TAV_TIME_FORMAT "u:%02u:%02u.%09u"
#define TAV_TIME_ARGS(t)                                                        \
  TAV_CLOCK_TIME_IS_VALID (t) ? (guint) (((TavClockTime) (t)) / (TAV_SECOND * 60 * 60)) : 99u, \
  TAV_CLOCK_TIME_IS_VALID (t) ? (guint) ((((TavClockTime) (t)) / (TAV_SECOND * 60)) % 60) : 99u, \
  TAV_CLOCK_TIME_IS_VALID (t) ? (guint) ((((TavClockTime) (t)) / TAV_SECOND) % 60) : 99u, \
  TAV_CLOCK_TIME_IS_VALID (t) ? (guint) (((TavClockTime) (t)) % TAV_SECOND) : 999999999u

/* ---- Logging ---------------------------------------------------------- */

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

typedef struct _TavDebugCategory {
  const gchar *name;
  guint flags;
  const gchar *description;
} TavDebugCategory;

/* Process-wide threshold: a message at level L is emitted only when
 * L <= _tav_debug_min.  0 (the default) silences everything. */
extern guint _tav_debug_min;

/* Creates a category; categories live as long as the process. */
TavDebugCategory *_tav_debug_category_new (const gchar * name, guint flags,
    const gchar * description);

/* Writes one line on standard error: elapsed time, level name, category,
 * file:line:function and the message.  A null category writes nothing. */
void tav_debug_log (TavDebugCategory * category, TavDebugLevel level,
    const gchar * file, const gchar * function, gint line, gpointer object,
    const gchar * format, ...) G_GNUC_PRINTF (7, 8);

/* The name of a level ("ERROR", "WARN", ...). */
const gchar *tav_debug_level_get_name (TavDebugLevel level);

/* ---- Date-times ------------------------------------------------------- */

typedef struct _TavDateTime TavDateTime;

/* A new date-time holding one reference, or NULL when the text is not an
 * ISO 8601 date-time.  A text without a zone is read as UTC. */
TavDateTime *tav_date_time_new_from_iso8601_string (const gchar * text);
TavDateTime *tav_date_time_ref (TavDateTime * dt);
void tav_date_time_unref (TavDateTime * dt);
/* The underlying GLib date-time, borrowed. */
GDateTime *tav_date_time_get_g_date_time (const TavDateTime * dt);

/* ---- URIs and tasks ---------------------------------------------------- */

/* TRUE when the text is an absolute URI: an RFC 3986 scheme followed by "://". */
gboolean tav_uri_is_valid (const gchar * text);

/* Waits for background tasks; the system starts none, so this returns at once. */
void tav_task_cleanup_all (void);

G_END_DECLS

#endif /* TAV_CORE_H */
