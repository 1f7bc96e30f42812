// SPDX-License-Identifier: LGPL-2.1-or-later
// The library as a whole: its version and its log category.
#include "model/model.h"

TavDebugCategory *
tav_hls_debug_init (void)
{
  // A program that named the category itself (the suite does) keeps it; the
  // first call of any number of concurrent ones creates it otherwise.
  static gsize done = 0;
  if (g_once_init_enter (&done)) {
    if (g_atomic_pointer_get (&hls_debug) == nullptr)
      g_atomic_pointer_set (&hls_debug,
          _tav_debug_category_new ("tavhls", 0, "tavhls playlist parser"));
    g_once_init_leave (&done, 1);
  }
  return static_cast<TavDebugCategory *> (g_atomic_pointer_get (&hls_debug));
}

void
tav_hls_get_version (guint *major, guint *minor, guint *micro)
{
  if (major != nullptr)
    *major = TAVHLS_MAJOR_VERSION;
  if (minor != nullptr)
    *minor = TAVHLS_MINOR_VERSION;
  if (micro != nullptr)
    *micro = TAVHLS_MICRO_VERSION;
}

const gchar *
tav_hls_get_version_string (void)
{
  return TAVHLS_VERSION_STRING;
}
