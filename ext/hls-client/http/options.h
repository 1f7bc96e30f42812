// SPDX-License-Identifier: LGPL-2.1-or-later
// What a transfer is set up with: the client's options as they stood when
// the transfer started (a copy, so that a change never reaches one midway).
#ifndef TAVHLS_CLIENT_HTTP_OPTIONS_H
#define TAVHLS_CLIENT_HTTP_OPTIONS_H

#include <glib.h>

#include <string>
#include <vector>

namespace tavhls::client {

struct Options {
  std::string user_agent;
  std::vector<std::string> headers;
  guint connect_ms = 10000;
  guint low_speed_ms = 20000;
  guint transfer_ms = 120000;
  guint retries = 3;
  guint backoff_ms = 500;
  guint max_host_connections = 6;
  bool verify_tls = true;
  std::string ca_file;
  guint64 playlist_limit = 16 * 1024 * 1024;
  guint64 media_limit = 512 * 1024 * 1024;
  guint stall_target_durations = 6;
};

}  // namespace tavhls::client

#endif  // TAVHLS_CLIENT_HTTP_OPTIONS_H
