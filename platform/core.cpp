// SPDX-License-Identifier: LGPL-2.1-or-later
// Core services: logging, date-times, the absolute-URI test, task clean-up.
#include "tav/core.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <shared_mutex>
#include <vector>

guint _tav_debug_min = 0;

void
tav_debug_set_threshold (TavDebugLevel level)
{
  _tav_debug_min = static_cast<guint> (level);
}

TavDebugLevel
tav_debug_get_threshold (void)
{
  return static_cast<TavDebugLevel> (_tav_debug_min);
}

namespace {

gint64 process_start_us ()
{
  // Elapsed times in log lines count from the first use of the log layer.
  static const gint64 start = g_get_monotonic_time ();
  return start;
}

}  // namespace

TavDebugCategory *
_tav_debug_category_new (const gchar *name, guint flags, const gchar *description)
{
  process_start_us ();
  auto *cat = g_new0 (TavDebugCategory, 1);
  cat->name = g_intern_string (name ? name : "default");
  cat->flags = flags;
  cat->description = g_intern_string (description ? description : "");
  // Categories live as long as the process: kept in a process-wide list, they
  // stay reachable even where the caller drops its pointer, so leak checkers
  // do not report them.
  static GMutex categories_lock;
  static GSList *categories = nullptr;
  g_mutex_lock (&categories_lock);
  categories = g_slist_prepend (categories, cat);
  g_mutex_unlock (&categories_lock);
  return cat;
}

const gchar *
tav_debug_level_get_name (TavDebugLevel level)
{
  switch (level) {
    case TAV_LEVEL_ERROR: return "ERROR";
    case TAV_LEVEL_WARNING: return "WARN";
    case TAV_LEVEL_FIXME: return "FIXME";
    case TAV_LEVEL_INFO: return "INFO";
    case TAV_LEVEL_DEBUG: return "DEBUG";
    case TAV_LEVEL_LOG: return "LOG";
    case TAV_LEVEL_TRACE: return "TRACE";
    case TAV_LEVEL_NONE: break;
  }
  return "NONE";
}

namespace {

// One installation of a log function.
struct LogFunction {
  TavDebugLogFunction func;
  gpointer user_data;
  GDestroyNotify notify;
};

// A readers-writer lock that lets a waiting writer in before new readers,
// so that adding or removing a log function cannot starve behind threads
// that log without pause.  Not recursive: a thread that holds it for reading
// never takes it again (see `delivering` below).
class LogLock {
 public:
  LogLock ()
  {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init (&attr);
#ifdef __GLIBC__
    pthread_rwlockattr_setkind_np (&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
#endif
    pthread_rwlock_init (&lock_, &attr);
    pthread_rwlockattr_destroy (&attr);
  }
  LogLock (const LogLock &) = delete;
  LogLock &operator= (const LogLock &) = delete;
  ~LogLock () { pthread_rwlock_destroy (&lock_); }

  void lock () { pthread_rwlock_wrlock (&lock_); }
  void unlock () { pthread_rwlock_unlock (&lock_); }
  void lock_shared () { pthread_rwlock_rdlock (&lock_); }
  void unlock_shared () { pthread_rwlock_unlock (&lock_); }

 private:
  pthread_rwlock_t lock_;
};

// The installed log functions.  Messages are delivered under the shared
// lock, so a removal (under the exclusive lock) returns only once no call of
// the removed function is running.  Never destroyed: messages may come from
// other threads or exit handlers while the process ends.
struct LogFunctions {
  LogLock lock;
  std::vector<LogFunction> functions {{tav_debug_log_default, nullptr, nullptr}};
};

LogFunctions &log_functions ()
{
  static LogFunctions *const registry = new LogFunctions;
  return *registry;
}

// Set while this thread delivers a message: the shared lock is held, so the
// functions must not take it again, neither to log nor to add or remove.
thread_local bool delivering = false;

struct Delivering {
  Delivering () { delivering = true; }
  ~Delivering () { delivering = false; }
  Delivering (const Delivering &) = delete;
  Delivering &operator= (const Delivering &) = delete;
};

template <typename Match>
guint remove_log_functions (Match &&match)
{
  std::vector<LogFunction> removed;
  {
    LogFunctions &registry = log_functions ();
    const std::unique_lock guard (registry.lock);
    auto &functions = registry.functions;
    const auto kept = std::stable_partition (functions.begin (), functions.end (),
        [&match] (const LogFunction &f) { return !match (f); });
    removed.assign (kept, functions.end ());
    functions.erase (kept, functions.end ());
  }
  // Outside the lock: a notify may log or add functions of its own.
  for (const LogFunction &f : removed)
    if (f.notify != nullptr)
      f.notify (f.user_data);
  return static_cast<guint> (removed.size ());
}

}  // namespace

void
tav_debug_log (TavDebugCategory *category, TavDebugLevel level, const gchar *file,
    const gchar *function, gint line, gpointer /* object */, const gchar *format, ...)
{
  if (category == nullptr || format == nullptr)
    return;
  if (static_cast<guint> (level) > _tav_debug_min || level == TAV_LEVEL_NONE)
    return;
  if (delivering)
    return;

  LogFunctions &registry = log_functions ();
  const std::shared_lock guard (registry.lock);
  if (registry.functions.empty ())
    return;

  va_list args;
  va_start (args, format);
  std::unique_ptr<gchar, decltype (&g_free)> message (g_strdup_vprintf (format, args), g_free);
  va_end (args);

  const Delivering scope;
  for (const LogFunction &f : registry.functions)
    f.func (category, level, file ? file : "?", function ? function : "?", line,
        message.get (), f.user_data);
}

void
tav_debug_log_default (TavDebugCategory *category, TavDebugLevel level, const gchar *file,
    const gchar *function, gint line, const gchar *message, gpointer /* user_data */)
{
  if (category == nullptr || message == nullptr)
    return;
  const TavClockTime elapsed =
      static_cast<TavClockTime> (g_get_monotonic_time () - process_start_us ()) * 1000u;
  // One fputs per line keeps lines from different threads whole.
  std::unique_ptr<gchar, decltype (&g_free)> text (
      g_strdup_printf ("%" TAV_TIME_FORMAT " %5s %s %s:%d:%s: %s\n", TAV_TIME_ARGS (elapsed),
          tav_debug_level_get_name (level), category->name, file ? file : "?", line,
          function ? function : "?", message),
      g_free);
  fputs (text.get (), stderr);
}

void
tav_debug_add_log_function (TavDebugLogFunction func, gpointer user_data, GDestroyNotify notify)
{
  g_return_if_fail (func != nullptr);
  g_return_if_fail (!delivering);
  LogFunctions &registry = log_functions ();
  const std::unique_lock guard (registry.lock);
  registry.functions.push_back ({func, user_data, notify});
}

guint
tav_debug_remove_log_function (TavDebugLogFunction func)
{
  g_return_val_if_fail (!delivering, 0);
  return remove_log_functions ([func] (const LogFunction &f) { return f.func == func; });
}

guint
tav_debug_remove_log_function_by_data (gpointer data)
{
  g_return_val_if_fail (!delivering, 0);
  return remove_log_functions ([data] (const LogFunction &f) { return f.user_data == data; });
}

/* ---- Date-times ------------------------------------------------------- */

struct _TavDateTime {
  GDateTime *datetime;
  gint ref_count;
};

TavDateTime *
tav_date_time_new_from_iso8601_string (const gchar *text)
{
  if (text == nullptr)
    return nullptr;
  GTimeZone *utc = g_time_zone_new_utc ();
  GDateTime *parsed = g_date_time_new_from_iso8601 (text, utc);
  g_time_zone_unref (utc);
  if (parsed == nullptr)
    return nullptr;
  auto *dt = g_new0 (TavDateTime, 1);
  dt->datetime = parsed;
  dt->ref_count = 1;
  return dt;
}

TavDateTime *
tav_date_time_ref (TavDateTime *dt)
{
  g_return_val_if_fail (dt != nullptr, nullptr);
  g_atomic_int_inc (&dt->ref_count);
  return dt;
}

void
tav_date_time_unref (TavDateTime *dt)
{
  g_return_if_fail (dt != nullptr);
  if (g_atomic_int_dec_and_test (&dt->ref_count)) {
    g_date_time_unref (dt->datetime);
    g_free (dt);
  }
}

GDateTime *
tav_date_time_get_g_date_time (const TavDateTime *dt)
{
  return dt ? dt->datetime : nullptr;
}

/* ---- URIs and tasks ---------------------------------------------------- */

gboolean
tav_uri_is_valid (const gchar *text)
{
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then "://"
  if (text == nullptr || !g_ascii_isalpha (text[0]))
    return FALSE;
  const gchar *p = text + 1;
  while (g_ascii_isalnum (*p) || *p == '+' || *p == '-' || *p == '.')
    p++;
  return p[0] == ':' && p[1] == '/' && p[2] == '/';
}

void
tav_task_cleanup_all (void)
{
}
