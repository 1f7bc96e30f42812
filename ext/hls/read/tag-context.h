// SPDX-License-Identifier: LGPL-2.1-or-later
// What the readers of the newer tags of one text share.  Not installed.
#ifndef TAVHLS_PRIVATE_READ_TAG_CONTEXT_H
#define TAVHLS_PRIVATE_READ_TAG_CONTEXT_H

#include "read/attributes.h"
#include "model/budget.h"
#include "read/uri.h"

namespace tavhls {

// What the readers of the newer tags of one text share: the entry point
// their lines are logged under, the base of its URIs, its variables and
// the budget its model counts against.
struct TagContext {
  const gchar *func;
  const UriBase &base;
  Variables *variables;
  ModelBudget &budget;
};

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_READ_TAG_CONTEXT_H
