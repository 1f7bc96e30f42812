// SPDX-License-Identifier: LGPL-2.1-or-later
// The client: its reference count and options.
#include "client-private.h"

#include <algorithm>

// Lets a caller make a client, set its options and fetch a playlist in one blocking call. The
// setters go through change_options(), which holds the lock that options() takes to copy them, so
// a transfer works from one consistent copy and a later change reaches only later transfers. The
// record is shared by reference count, and its engine lives as long as the record does.
GQuark
tav_hls_client_error_quark (void)
{
  return g_quark_from_static_string ("tav-hls-client-error-quark");
}

TavHLSClient *
tav_hls_client_new (void)
{
  // GLib makes the lock of its error domains at their first use, through
  // atomics the thread sanitizer cannot see; made here, before any stream
  // thread, so that the first errors of streams on several threads at once
  // are not taken for a race.
  g_error_free (g_error_new_literal (TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_CLOSED, ""));
  // The engine brings its own thread and descriptors; when it cannot be made the caller gets NULL
  // and no record is allocated.
  auto engine = tavhls::client::Engine::create ();
  if (!engine)
    return nullptr;
  auto *client = new _TavHLSClient ();
  client->engine = std::move (engine);
  return client;
}

TavHLSClient *
tav_hls_client_ref (TavHLSClient * client)
{
  if (client != nullptr)
    g_atomic_int_inc (&client->ref_count);
  return client;
}

void
tav_hls_client_unref (TavHLSClient * client)
{
  // The last reference deletes the engine with the record, and the engine's destructor joins its
  // thread, so this call may block until running transfers have been ended.
  if (client != nullptr && g_atomic_int_dec_and_test (&client->ref_count))
    delete client;
}

namespace {

// Runs @change with the options locked. The mutex is not recursive: a @change that called
// client->options () would deadlock.
template <typename Change>
void change_options (TavHLSClient *client, Change change)
{
  std::lock_guard lock (client->options_mutex);
  change (client->current);
}

}  // namespace

void
tav_hls_client_set_user_agent (TavHLSClient * client, const gchar * user_agent)
{
  g_return_if_fail (client != nullptr);
  // NULL goes back to the empty string, for which the engine sends its own default name.
  change_options (client, [&] (auto &o) { o.user_agent = user_agent != nullptr ? user_agent : ""; });
}

void
tav_hls_client_add_header (TavHLSClient * client, const gchar * header)
{
  g_return_if_fail (client != nullptr && header != nullptr);
  // Headers add up in the order given: a repeated one is sent again, not replaced.
  change_options (client, [&] (auto &o) { o.headers.emplace_back (header); });
}

void
tav_hls_client_set_timeouts (TavHLSClient * client, guint connect_ms, guint low_speed_ms,
    guint transfer_ms)
{
  g_return_if_fail (client != nullptr);
  change_options (client, [&] (auto &o) {
    o.connect_ms = connect_ms;
    o.low_speed_ms = low_speed_ms;
    o.transfer_ms = transfer_ms;
  });
}

void
tav_hls_client_set_retries (TavHLSClient * client, guint retries, guint backoff_ms)
{
  g_return_if_fail (client != nullptr);
  // @retries counts the tries after the first, so 3 allows four transfers in all.
  change_options (client, [&] (auto &o) {
    o.retries = retries;
    o.backoff_ms = backoff_ms;
  });
}

void
tav_hls_client_set_max_host_connections (TavHLSClient * client, guint connections)
{
  g_return_if_fail (client != nullptr);
  // 0 and 1 are raised to 2.
  change_options (client, [&] (auto &o) { o.max_host_connections = std::max (connections, 2u); });
}

void
tav_hls_client_set_tls (TavHLSClient * client, gboolean verify, const gchar * ca_file)
{
  g_return_if_fail (client != nullptr);
  change_options (client, [&] (auto &o) {
    o.verify_tls = verify;
    o.ca_file = ca_file != nullptr ? ca_file : "";
  });
}

void
tav_hls_client_set_limits (TavHLSClient * client, guint64 playlist_bytes, guint64 media_bytes)
{
  g_return_if_fail (client != nullptr);
  change_options (client, [&] (auto &o) {
    // Raised to at least 1, because judge_answer() reads a limit of 0 as no limit at all.
    o.playlist_limit = std::max<guint64> (playlist_bytes, 1);
    o.media_limit = std::max<guint64> (media_bytes, 1);
  });
}

void
tav_hls_client_set_stall_limit (TavHLSClient * client, guint target_durations)
{
  g_return_if_fail (client != nullptr);
  change_options (client, [&] (auto &o) { o.stall_target_durations = std::max (target_durations, 2u); });
}

// Starts a transfer and blocks on it, again and again while the failure is worth another try and
// tries are left. Only the last failure is reported.
GBytes *
tav_hls_client_fetch_playlist (TavHLSClient * client, const gchar * url, gchar ** effective_url,
    GError ** error)
{
  // Cleared before the checks, so that it is NULL after every kind of failure.
  if (effective_url != nullptr)
    *effective_url = nullptr;
  g_return_val_if_fail (client != nullptr && url != nullptr, nullptr);
  g_return_val_if_fail (error == nullptr || *error == nullptr, nullptr);
  // One copy serves all the tries: options set meanwhile do not change this fetch.
  const tavhls::client::Options options = client->options ();
  tavhls::client::Request request;
  request.url = url;
  request.limit = options.playlist_limit;
  guint64 backoff_ms = options.backoff_ms;
  for (guint attempt = 0;; attempt++) {
    std::shared_ptr<tavhls::client::Pending> pending = client->engine->start (request, options);
    pending->wait (-1);
    tavhls::client::Response response = pending->take ();
    if (response.ok) {
      if (effective_url != nullptr)
        *effective_url = g_strdup (response.effective_url.empty () ? url
            : response.effective_url.c_str ());
      // The body moves to a string on the heap that the bytes own and delete with their last
      // reference, so it is not copied.
      std::string *body = new std::string (std::move (response.body));
      return g_bytes_new_with_free_func (body->data (), body->size (),
          [] (gpointer data) { delete static_cast<std::string *> (data); }, body);
    }
    if (!response.retryable || attempt >= options.retries) {
      g_set_error (error, TAV_HLS_CLIENT_ERROR, response.code, "playlist %s: %s", url,
          response.message.c_str ());
      return nullptr;
    }
    g_usleep (static_cast<gulong> (backoff_ms) * 1000);
    // The pause doubles up to 30 seconds: from 500 ms with 3 retries, the pauses are 500, 1000 and
    // 2000 ms.
    backoff_ms = std::min<guint64> (backoff_ms * 2, 30000);
  }
}
