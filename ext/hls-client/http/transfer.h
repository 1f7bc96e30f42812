// SPDX-License-Identifier: LGPL-2.1-or-later
// The HTTP layer: one libcurl multi handle driven by a thread of its own.
// Callers on any thread start a transfer and wait for its answer (or cancel
// it); only the engine's thread touches curl, which is not thread-safe per
// handle.  Connections stay in the multi handle's cache between transfers,
// so that requests to one host reuse them (HTTP/1.1 keep-alive, HTTP/2
// multiplexing).
#ifndef TAVHLS_CLIENT_HTTP_TRANSFER_H
#define TAVHLS_CLIENT_HTTP_TRANSFER_H

#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/options.h"
#include "tavhls/client.h"

namespace tavhls::client {

struct Request {
  std::string url;
  // A byte range: offset, and the length or -1 for the rest of the resource.
  gint64 offset = 0;
  gint64 size = -1;
  bool has_range () const { return offset > 0 || size >= 0; }
  // The largest body taken, decompressed.
  guint64 limit = 0;
  // A request the server may hold until what it asks for exists (a
  // blocking reload, a hinted part): over HTTP/1.1 it pins a connection
  // meanwhile, so that it is counted above the limit of connections per host.
  bool held = false;
};

struct Response {
  bool ok = false;
  long status = 0;
  std::string body;
  std::string effective_url;
  // When !ok: why, and whether trying again may help.
  TavHLSClientError code = TAV_HLS_CLIENT_ERROR_TRANSFER;
  std::string message;
  bool retryable = false;
  // When the transfer was started and when its answer was complete
  // (g_get_monotonic_time() microseconds): how long the server held it.
  gint64 requested_us = 0;
  gint64 answered_us = 0;
  // How long the body took to arrive, from its first byte (microseconds;
  // -1: unknown): the download's own time, without the time the server
  // held the request.
  gint64 receive_us = -1;
};

// What a failed answer means for the transfer as a whole: an error status
// or the body's size, which the engine and the tests share.
Response judge_answer (const Request &request, long status, std::string body,
    std::string effective_url);

// A transfer in flight, which its caller waits on.
class Pending {
 public:
  // Waits for the answer; false when the wait ran past the deadline
  // (g_get_monotonic_time() microseconds; negative: none).
  bool wait (gint64 deadline_us);
  const Response &response () const { return response_; }
  // The answer moved out to the one caller that waited for it.
  Response take () { return std::move (response_); }

 private:
  friend class Engine;
  void complete (Response response);

  std::mutex mutex_;
  std::condition_variable done_cond_;
  bool done_ = false;
  Response response_;
  gint64 requested_us_ = g_get_monotonic_time ();
};

class Engine {
 public:
  // NULL when libcurl cannot make a multi handle.
  static std::unique_ptr<Engine> create ();
  ~Engine ();
  Engine (const Engine &) = delete;
  Engine &operator= (const Engine &) = delete;

  std::shared_ptr<Pending> start (Request request, const Options &options);
  // The same, started by the engine's thread as soon as @after has ended
  // (at once if it has): the next segment asked for on the connection the
  // one before it frees, with no round trip through the caller's thread.
  std::shared_ptr<Pending> start_after (Request request, const Options &options,
      const std::shared_ptr<Pending> &after);
  // The transfer ends with TAV_HLS_CLIENT_ERROR_CLOSED unless it has
  // already ended.
  void cancel (const std::shared_ptr<Pending> &pending);

 private:
  struct Transfer;
  Engine () = default;
  void run ();
  void add (Transfer *transfer);
  void finish (Transfer *transfer, int result);
  std::shared_ptr<Pending> queue (Request request, const Options &options,
      const std::shared_ptr<Pending> &after);
  void start_waiting (const std::shared_ptr<Pending> &ended);
  void abandon (Transfer *transfer, TavHLSClientError code, const char *why);

  // libcurl's socket interface: each event touches only the transfers of
  // its socket, where a poll of the whole multi handle would walk every
  // transfer (and its socket) at each one.
  static int on_socket (void *easy, int socket, int what, void *engine, void *socket_data);
  static int on_timer (void *multi, long timeout_ms, void *engine);
  void wake ();

  void *multi_ = nullptr;
  int epoll_ = -1;
  int wake_fd_ = -1;       // an eventfd: new transfers, cancellations, the stop
  gint64 timer_us_ = -1;   // when libcurl wants its timeout handled; -1: never
  std::thread thread_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<Transfer *> incoming_;
  // Transfers waiting for another to end, by the Pending they wait for.
  std::vector<std::pair<std::shared_ptr<Pending>, Transfer *>> incoming_after_;
  std::vector<std::pair<std::shared_ptr<Pending>, Transfer *>> waiting_;
  std::vector<std::shared_ptr<Pending>> cancelled_;
  std::vector<Transfer *> active_;
  long held_active_ = 0;   // the held requests among them
  long max_host_connections_ = 0;
};

}  // namespace tavhls::client

#endif  // TAVHLS_CLIENT_HTTP_TRANSFER_H
