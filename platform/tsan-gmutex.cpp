// SPDX-License-Identifier: LGPL-2.1-or-later
// ThreadSanitizer builds only: GLib's GMutex is implemented with atomics and
// futex calls inside GLib, which is not instrumented, so ThreadSanitizer
// would see no ordering between a refresh and a reader on another thread and
// report every access to a playlist as a race.  These definitions take the
// place of GLib's three mutex entry points, call the real ones, and tell
// ThreadSanitizer that unlocking happens before the next lock of the same
// mutex -- the one guarantee a mutex gives.
#include <glib.h>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

namespace {

using MutexFn = void (*) (GMutex *);
using TrylockFn = gboolean (*) (GMutex *);

template <typename Fn>
Fn real (const char *name)
{
  return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

MutexFn real_lock ()
{
  static const MutexFn fn = real<MutexFn> ("g_mutex_lock");
  return fn;
}

MutexFn real_unlock ()
{
  static const MutexFn fn = real<MutexFn> ("g_mutex_unlock");
  return fn;
}

TrylockFn real_trylock ()
{
  static const TrylockFn fn = real<TrylockFn> ("g_mutex_trylock");
  return fn;
}

}  // namespace

// The library is built with hidden visibility; these must stay visible to
// take the place of GLib's own wherever the program calls them.
#pragma GCC visibility push(default)
extern "C" {

void g_mutex_lock (GMutex *mutex)
{
  real_lock () (mutex);
  __tsan_acquire (mutex);
}

void g_mutex_unlock (GMutex *mutex)
{
  __tsan_release (mutex);
  real_unlock () (mutex);
}

gboolean g_mutex_trylock (GMutex *mutex)
{
  const gboolean locked = real_trylock () (mutex);
  if (locked)
    __tsan_acquire (mutex);
  return locked;
}

}  // extern "C"
#pragma GCC visibility pop
