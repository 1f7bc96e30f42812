// SPDX-License-Identifier: LGPL-2.1-or-later
// The client record: the HTTP engine and the options the streams copy for
// each transfer.
#ifndef TAVHLS_CLIENT_CLIENT_PRIVATE_H
#define TAVHLS_CLIENT_CLIENT_PRIVATE_H

#include <memory>
#include <mutex>

#include "http/options.h"
#include "http/transfer.h"
#include "tavhls/client.h"

#define TAVHLS_CLIENT_LOG_DOMAIN "tavhls-client"

struct _TavHLSClient {
  gint ref_count = 1;
  std::unique_ptr<tavhls::client::Engine> engine;

  tavhls::client::Options options ()
  {
    std::lock_guard lock (options_mutex);
    return current;
  }

  std::mutex options_mutex;
  tavhls::client::Options current;
};

#endif  // TAVHLS_CLIENT_CLIENT_PRIVATE_H
