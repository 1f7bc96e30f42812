// SPDX-License-Identifier: LGPL-2.1-or-later
// Snapshots of the model's lists as GPtrArrays, for the accessors of
// live/accessors.cpp and model/master-accessors.cpp.  Not installed.
#ifndef TAVHLS_PRIVATE_MODEL_SNAPSHOTS_H
#define TAVHLS_PRIVATE_MODEL_SNAPSHOTS_H

#include "m3u8.h"

namespace tavhls {

// A new array of the list's elements in order, each with a reference of its
// own (ref) that the array's free function (unref) drops; length sizes the
// array when the caller knows it.  The caller keeps the list from changing
// meanwhile (the playlist's lock, or a record that does not change).
template <typename Record>
GPtrArray *references_of (const GList *list, Record *(*ref) (Record *), GDestroyNotify unref,
    guint length = 0)
{
  GPtrArray *array = g_ptr_array_new_full (length, unref);
  for (const GList *l = list; l != nullptr; l = l->next)
    g_ptr_array_add (array, ref (static_cast<Record *> (l->data)));
  return array;
}

// A new array of copies of a list of strings, freed with g_free.
inline GPtrArray *copies_of (const GList *list)
{
  GPtrArray *array = g_ptr_array_new_with_free_func (g_free);
  for (const GList *l = list; l != nullptr; l = l->next)
    g_ptr_array_add (array, g_strdup (static_cast<const gchar *> (l->data)));
  return array;
}

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_MODEL_SNAPSHOTS_H
