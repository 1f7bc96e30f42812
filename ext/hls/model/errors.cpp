// SPDX-License-Identifier: LGPL-2.1-or-later
// The reasons of refusals as GErrors (model/errors.h).
#include "model/errors.h"

// Written out rather than with G_DEFINE_QUARK, which the analysers cannot
// expand.
GQuark
tav_hls_error_quark (void)
{
  return g_quark_from_static_string ("tav-hls-error-quark");
}

namespace tavhls {

constinit thread_local ErrorScope *current_error_scope = nullptr;

void
ErrorScope::record (TavHLSError code, gchar *message)
{
  if (message_ != nullptr) {
    g_free (message);
    return;
  }
  code_ = code;
  message_ = message;
}

void
ErrorScope::propagate (GError **error, const gchar *fallback) const
{
  if (message_ != nullptr)
    g_set_error_literal (error, TAV_HLS_ERROR, code_, message_);
  else
    g_set_error_literal (error, TAV_HLS_ERROR, TAV_HLS_ERROR_FAILED, fallback);
}

void
record_refusal (TavHLSError code, gchar *message)
{
  ErrorScope *scope = current_error_scope;
  if (scope == nullptr) {
    g_free (message);
    return;
  }
  scope->record (code, message);
}

}  // namespace tavhls
