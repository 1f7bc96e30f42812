// SPDX-License-Identifier: LGPL-2.1-or-later
// The reason of a refusal, for the entry points that hand it back as a
// GError (loading.h): each refusal site logs its line as before and, when
// an ErrorScope is open on the thread, records its code and the same text.
// Nothing is formatted unless a scope is open.  Not installed.
#ifndef TAVHLS_PRIVATE_MODEL_ERRORS_H
#define TAVHLS_PRIVATE_MODEL_ERRORS_H

#include "model/model.h"

namespace tavhls {

class ErrorScope;

// The innermost scope open on this thread, or null.
extern constinit thread_local ErrorScope *current_error_scope;

// Open for the run of one entry point: the first refusal recorded in it is
// the one that decided.  Scopes nest (the innermost records).
class ErrorScope {
 public:
  ErrorScope () : outer_ (current_error_scope) { current_error_scope = this; }
  ~ErrorScope ()
  {
    current_error_scope = outer_;
    g_free (message_);
  }
  ErrorScope (const ErrorScope &) = delete;
  ErrorScope &operator= (const ErrorScope &) = delete;

  // Records a reason unless one was recorded already.
  void record (TavHLSError code, gchar *message);
  bool recorded () const { return message_ != nullptr; }
  // Sets *error (which may be null) to the reason, or to fallback when none
  // was recorded.
  void propagate (GError **error, const gchar *fallback) const;

 private:
  ErrorScope *outer_;
  TavHLSError code_ = TAV_HLS_ERROR_FAILED;
  gchar *message_ = nullptr;
};

// Records the reason (g_malloc'd, taken) in the open scope, unless it has
// one; called only when a scope is open.
void record_refusal (TavHLSError code, gchar *message);

}  // namespace tavhls

// Logs a refusal as HLS_LOG_AS does and records it for the open scope.
#define HLS_REFUSE_AS(func, level, code, ...)                                 \
  do {                                                                        \
    HLS_LOG_AS (func, level, __VA_ARGS__);                                    \
    if (G_UNLIKELY (tavhls::current_error_scope != nullptr &&                 \
            !tavhls::current_error_scope->recorded ()))                       \
      tavhls::record_refusal ((code), g_strdup_printf (__VA_ARGS__));         \
  } while (0)

#endif  // TAVHLS_PRIVATE_MODEL_ERRORS_H
