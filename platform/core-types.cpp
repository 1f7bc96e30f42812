// SPDX-License-Identifier: LGPL-2.1-or-later
// The core layer's date-time as a boxed GType: a copy is a new reference,
// a free drops one, as for the records of the model.
#include "types.h"

G_DEFINE_BOXED_TYPE (TavDateTime, tav_date_time, tav_date_time_ref, tav_date_time_unref)
