// SPDX-License-Identifier: LGPL-2.1-or-later
#include "http/transfer.h"

#include <curl/curl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tavhls::client {

namespace {

// Runs the HTTP transfers of all callers on one engine thread, which drives a libcurl multi handle
// through epoll. queue() builds a transfer on the caller's thread, hands it over under the mutex
// and wakes the engine; run() takes it up, waits for the sockets and the deadline libcurl named,
// and passes what ended to finish(). The outcome reaches the caller through a Pending, completed
// once. The hand-over lists, the stop flag and the connection limit are shared under the mutex,
// while active_, waiting_, held_active_ and timer_us_ belong to the engine's thread and take no
// lock.
std::once_flag curl_initialised;

constexpr long kReceiveBuffer = 512L * 1024L;

// HTTP answers worth another try: the server is busy or failing for now,
// or the resource is not there yet (a live origin a little behind its
// playlist).
bool status_is_retryable (long status)
{
  return status >= 500 || status == 404 || status == 408 || status == 429;
}

// Failures of the network or the connection, which may pass. Others, such as a malformed URL or a
// certificate that fails verification, would fail the same way again.
bool code_is_retryable (CURLcode code)
{
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_SSL_CONNECT_ERROR:
      return true;
    default:
      return false;
  }
}

// The last byte of an HTTP range is inclusive: offset 100 and size 50 give "100-149", a negative
// size gives "100-", up to the end. A size of 0 asks for one byte, as the last may not come before
// the first.
std::string range_header (const Request &request)
{
  std::string range = std::to_string (request.offset) + "-";
  if (request.size >= 0)
    range += std::to_string (request.offset + std::max<gint64> (request.size, 1) - 1);
  return range;
}

}  // namespace

// Turns a transfer that libcurl completed into a response: first the status, then the byte range,
// and the size limit last, so that the limit is held against the cut range and not against the
// whole resource it came from.
Response judge_answer (const Request &request, long status, std::string body,
    std::string effective_url)
{
  Response response;
  response.status = status;
  response.effective_url = std::move (effective_url);
  if (status < 200 || status >= 300) {
    response.code = TAV_HLS_CLIENT_ERROR_HTTP;
    response.message = "HTTP " + std::to_string (status);
    response.retryable = status_is_retryable (status);
    return response;
  }
  if (request.has_range () && status != 206) {
    // A server that ignores Range sends the whole resource: the range is
    // cut from it, and it must hold all of it.
    guint64 offset = static_cast<guint64> (request.offset);
    // The offset is compared first, since the unsigned subtraction would wrap if it lay beyond the
    // body. A body of 1000 bytes with offset 900 has 100 left, so a size of 200 is refused.
    if (offset > body.size () || (request.size >= 0 &&
            static_cast<guint64> (request.size) > body.size () - offset)) {
      response.code = TAV_HLS_CLIENT_ERROR_TRANSFER;
      response.message = "the body of " + std::to_string (body.size ()) +
          " bytes does not hold the byte range " + range_header (request);
      response.retryable = true;
      return response;
    }
    body = request.size >= 0 ? body.substr (offset, static_cast<gsize> (request.size))
        : body.substr (offset);
  } else if (request.has_range () && request.size >= 0 &&
      body.size () != static_cast<guint64> (request.size)) {
    response.code = TAV_HLS_CLIENT_ERROR_TRANSFER;
    response.message = "the byte range " + range_header (request) + " came with " +
        std::to_string (body.size ()) + " bytes";
    response.retryable = true;
    return response;
  }
  if (request.limit > 0 && body.size () > request.limit) {
    response.code = TAV_HLS_CLIENT_ERROR_TOO_LARGE;
    response.message = "a body above the limit of " + std::to_string (request.limit) + " bytes";
    return response;
  }
  response.ok = true;
  response.body = std::move (body);
  return response;
}

// Waits until the transfer has ended, and returns false once @deadline_us passes. The deadline is
// a point on the monotonic clock, not a duration; a negative one waits without end. The time left
// is worked out anew in each round, so early wakes do not lengthen the wait.
bool Pending::wait (gint64 deadline_us)
{
  std::unique_lock lock (mutex_);
  while (!done_) {
    if (deadline_us < 0) {
      done_cond_.wait (lock);
    } else {
      gint64 left = deadline_us - g_get_monotonic_time ();
      if (left <= 0)
        return false;
      done_cond_.wait_for (lock, std::chrono::microseconds (left));
    }
  }
  return true;
}

void Pending::complete (Response response)
{
  std::lock_guard lock (mutex_);
  // The first outcome stands, and a later one is dropped.
  if (done_)
    return;
  response_ = std::move (response);
  // Set after the move, which would overwrite them.
  response_.requested_us = requested_us_;
  response_.answered_us = g_get_monotonic_time ();
  done_ = true;
  done_cond_.notify_all ();
}

// One easy handle and what its callbacks gather.
struct Engine::Transfer {
  CURL *easy = nullptr;
  curl_slist *headers = nullptr;
  Request request;
  std::shared_ptr<Pending> pending;
  std::string body;
  bool too_large = false;
  char error[CURL_ERROR_SIZE] = {0};

  ~Transfer ()
  {
    // The handle goes first: libcurl keeps a pointer to the header list and does not copy it.
    if (easy != nullptr)
      curl_easy_cleanup (easy);
    curl_slist_free_all (headers);
  }

  // Gathers the body on the engine's thread. Returning fewer bytes than were given makes libcurl
  // end the transfer with an error.
  static size_t write (char *data, size_t size, size_t count, void *user)
  {
    auto *self = static_cast<Transfer *> (user);
    size_t bytes = size * count;
    // The limit holds while the body arrives: a hostile server never makes
    // the client hold more than it.  A range cut from a whole resource (a
    // server that ignores Range) may need the bytes before it as well.
    guint64 room = self->request.limit;
    if (self->request.has_range ())
      room += static_cast<guint64> (self->request.offset);
    if (room > 0 && self->body.size () + bytes > room) {
      self->too_large = true;
      return 0;
    }
    if (self->body.empty ()) {
      // Room for the announced length at once (never above the limit: the
      // header is as untrusted as the body), rather than growing by copies.
      curl_off_t length = -1;
      // Stays -1 when the server announced no length; the body then grows as it arrives.
      curl_easy_getinfo (self->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > 0 && (room == 0 || static_cast<guint64> (length) <= room))
        self->body.reserve (static_cast<gsize> (length));
    }
    self->body.append (data, bytes);
    return bytes;
  }
};

std::unique_ptr<Engine> Engine::create ()
{
  // libcurl's global set-up must run once before any handle is made, however many engines there
  // are.
  std::call_once (curl_initialised, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<Engine> engine (new Engine ());
  CURLM *multi = curl_multi_init ();
  if (multi == nullptr)
    return nullptr;
  engine->multi_ = multi;
  engine->epoll_ = epoll_create1 (EPOLL_CLOEXEC);
  engine->wake_fd_ = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Returning here destroys the half-built engine, whose destructor skips the thread that never
  // started and frees what was opened.
  if (engine->epoll_ < 0 || engine->wake_fd_ < 0)
    return nullptr;
  epoll_event event {};
  event.events = EPOLLIN;
  event.data.fd = engine->wake_fd_;
  if (epoll_ctl (engine->epoll_, EPOLL_CTL_ADD, engine->wake_fd_, &event) != 0)
    return nullptr;
  // Lets requests to one host share an HTTP/2 connection.
  curl_multi_setopt (multi, CURLMOPT_PIPELINING, static_cast<long> (CURLPIPE_MULTIPLEX));
  curl_multi_setopt (multi, CURLMOPT_SOCKETFUNCTION, &Engine::on_socket);
  curl_multi_setopt (multi, CURLMOPT_SOCKETDATA, engine.get ());
  curl_multi_setopt (multi, CURLMOPT_TIMERFUNCTION, &Engine::on_timer);
  curl_multi_setopt (multi, CURLMOPT_TIMERDATA, engine.get ());
  // Started last, when all that run() reads is in place.
  engine->thread_ = std::thread ([e = engine.get ()] { e->run (); });
  return engine;
}

// The flag is set before the wake, so that the woken thread sees it, ends the remaining transfers
// and returns. Only after the join may the multi handle go, and the epoll descriptor goes after
// it, since on_socket() uses that while libcurl closes its connections.
Engine::~Engine ()
{
  {
    std::lock_guard lock (mutex_);
    stopping_ = true;
  }
  if (thread_.joinable ()) {
    wake ();
    thread_.join ();
  }
  if (multi_ != nullptr)
    curl_multi_cleanup (static_cast<CURLM *> (multi_));
  if (epoll_ >= 0)
    close (epoll_);
  if (wake_fd_ >= 0)
    close (wake_fd_);
}

// Ends the engine's epoll_wait(). Without it, new work could lie for up to a second before run()
// looked at its lists.
void Engine::wake ()
{
  const guint64 one = 1;
  // A full counter already wakes the thread: nothing is lost when it fails.
  if (write (wake_fd_, &one, sizeof one) < 0)
    return;
}

// libcurl says which events of a socket it waits for (on the engine's thread).
int Engine::on_socket (void *, int socket, int what, void *engine, void *)
{
  auto *self = static_cast<Engine *> (engine);
  if (what == CURL_POLL_REMOVE) {
    epoll_ctl (self->epoll_, EPOLL_CTL_DEL, socket, nullptr);
    return 0;
  }
  epoll_event event {};
  event.data.fd = socket;
  event.events = ((what & CURL_POLL_IN) != 0 ? EPOLLIN : 0u) |
      ((what & CURL_POLL_OUT) != 0 ? EPOLLOUT : 0u);
  // libcurl makes the same call for a new socket and for a changed one: the change is tried first,
  // and ENOENT means the socket has yet to be added.
  if (epoll_ctl (self->epoll_, EPOLL_CTL_MOD, socket, &event) != 0 && errno == ENOENT)
    epoll_ctl (self->epoll_, EPOLL_CTL_ADD, socket, &event);
  return 0;
}

int Engine::on_timer (void *, long timeout_ms, void *engine)
{
  auto *self = static_cast<Engine *> (engine);
  // Kept as a point in time: 200 ms becomes now + 200000 us. A negative timeout means that libcurl
  // wants no timer.
  self->timer_us_ = timeout_ms < 0 ? -1 : g_get_monotonic_time () + timeout_ms * 1000;
  return 0;
}

std::shared_ptr<Pending> Engine::start (Request request, const Options &options)
{
  return queue (std::move (request), options, nullptr);
}

std::shared_ptr<Pending> Engine::start_after (Request request, const Options &options,
    const std::shared_ptr<Pending> &after)
{
  return queue (std::move (request), options, after);
}

// Builds the easy handle on the calling thread and leaves it to the engine. libcurl copies the
// strings set here, so neither @options nor the range text has to outlive the call; the error
// buffer and the header list are not copied and therefore live in the transfer.
std::shared_ptr<Pending> Engine::queue (Request request, const Options &options,
    const std::shared_ptr<Pending> &after)
{
  auto pending = std::make_shared<Pending> ();
  auto *transfer = new Transfer ();
  transfer->request = std::move (request);
  transfer->pending = pending;
  CURL *easy = curl_easy_init ();
  if (easy == nullptr) {
    delete transfer;
    Response response;
    response.message = "libcurl could not make a transfer";
    // Completed at once, so that the caller's wait returns with the failure instead of hanging.
    pending->complete (std::move (response));
    return pending;
  }
  transfer->easy = easy;
  curl_easy_setopt (easy, CURLOPT_URL, transfer->request.url.c_str ());
  // run() finds the transfer again through this pointer when libcurl reports the handle as done.
  curl_easy_setopt (easy, CURLOPT_PRIVATE, transfer);
  curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Transfer::write);
  curl_easy_setopt (easy, CURLOPT_WRITEDATA, transfer);
  curl_easy_setopt (easy, CURLOPT_ERRORBUFFER, transfer->error);
  // Keeps libcurl from using signals for its timeouts, which do not go with several threads.
  curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt (easy, CURLOPT_MAXREDIRS, 10L);
  // Answers and redirects are untrusted: only HTTP(S), never a local file.
  curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Every encoding curl can undo (gzip, deflate, ...).
  curl_easy_setopt (easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt (easy, CURLOPT_HTTP_VERSION, static_cast<long> (CURL_HTTP_VERSION_2TLS));
  // Waits to learn whether an open connection can be shared before another one is made.
  curl_easy_setopt (easy, CURLOPT_PIPEWAIT, 1L);
  // Segments are large: a receive buffer of 16 KiB (curl's default) costs
  // a round of the multi loop per 16 KiB and halves the download speed.  A
  // held request spends its life waiting and its answer is a part or a
  // playlist: it keeps the default, so that the many a low-latency client
  // holds do not keep 512 KiB each.
  if (!transfer->request.held)
    curl_easy_setopt (easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt (easy, CURLOPT_USERAGENT,
      options.user_agent.empty () ? "tavhls-client/" TAVHLS_VERSION_STRING : options.user_agent.c_str ());
  curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long> (options.connect_ms));
  curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // libcurl counts this in whole seconds, so the value is rounded up: 1500 ms gives 2, and 0 gives
  // 1, since 0 would turn the check off.
  curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME,
      std::max (1L, static_cast<long> ((options.low_speed_ms + 999) / 1000)));
  // Bounds the whole transfer, redirects and body included; libcurl takes 0 as no bound.
  curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, static_cast<long> (options.transfer_ms));
  curl_easy_setopt (easy, CURLOPT_SSL_VERIFYPEER, options.verify_tls ? 1L : 0L);
  // 2 makes libcurl compare the certificate's name with the host; 0 leaves that out.
  curl_easy_setopt (easy, CURLOPT_SSL_VERIFYHOST, options.verify_tls ? 2L : 0L);
  if (!options.ca_file.empty ())
    curl_easy_setopt (easy, CURLOPT_CAINFO, options.ca_file.c_str ());
  // Left out for a range: a server that ignores it announces the whole resource, which may be
  // above the limit although the range is not.
  if (transfer->request.limit > 0 && !transfer->request.has_range ())
    curl_easy_setopt (easy, CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t> (transfer->request.limit));
  if (transfer->request.has_range ()) {
    std::string range = range_header (transfer->request);
    curl_easy_setopt (easy, CURLOPT_RANGE, range.c_str ());
  }
  for (const std::string &header : options.headers)
    transfer->headers = curl_slist_append (transfer->headers, header.c_str ());
  if (transfer->headers != nullptr)
    curl_easy_setopt (easy, CURLOPT_HTTPHEADER, transfer->headers);
  {
    std::lock_guard lock (mutex_);
    // Checked under the lock that run() holds when it takes the lists and the flag together: a
    // transfer is either refused here or seen by the round that ends them all.
    if (stopping_) {
      delete transfer;
      Response response;
      response.code = TAV_HLS_CLIENT_ERROR_CLOSED;
      response.message = "the client is closing";
      pending->complete (std::move (response));
      return pending;
    }
    // One value for the whole engine: the latest start decides it for the transfers already
    // running too.
    max_host_connections_ = static_cast<long> (options.max_host_connections);
    if (after)
      incoming_after_.emplace_back (after, transfer);
    else
      incoming_.push_back (transfer);
  }
  // After the lock is released, so that the woken thread does not run straight into it.
  wake ();
  return pending;
}

// Only asks for the end. The engine's thread carries it out in its next round, and a transfer that
// has finished by then keeps its outcome.
void Engine::cancel (const std::shared_ptr<Pending> &pending)
{
  {
    std::lock_guard lock (mutex_);
    cancelled_.push_back (pending);
  }
  wake ();
}

void Engine::add (Transfer *transfer)
{
  active_.push_back (transfer);
  if (transfer->request.held)
    held_active_++;
  curl_multi_add_handle (static_cast<CURLM *> (multi_), transfer->easy);
}

// Takes an ended transfer out of the engine, turns its result into a response, completes its
// Pending and frees it. Transfers that waited for it start last, when it no longer counts as
// active.
void Engine::finish (Transfer *transfer, int result)
{
  auto code = static_cast<CURLcode> (result);
  auto *multi = static_cast<CURLM *> (multi_);
  curl_multi_remove_handle (multi, transfer->easy);
  active_.erase (std::remove (active_.begin (), active_.end (), transfer), active_.end ());
  if (transfer->request.held)
    held_active_--;
  long status = 0;
  curl_easy_getinfo (transfer->easy, CURLINFO_RESPONSE_CODE, &status);
  char *effective = nullptr;
  curl_easy_getinfo (transfer->easy, CURLINFO_EFFECTIVE_URL, &effective);
  // Copied, because libcurl's text goes away with the handle.
  std::string effective_url = effective != nullptr ? effective : transfer->request.url;
  Response response;
  if (code == CURLE_OK) {
    response = judge_answer (transfer->request, status, std::move (transfer->body),
        std::move (effective_url));
  } else {
    response.status = status;
    response.effective_url = std::move (effective_url);
    // A body refused by write() comes back as a plain write error, so only the flag tells that its
    // size was the reason.
    if (transfer->too_large || code == CURLE_FILESIZE_EXCEEDED) {
      response.code = TAV_HLS_CLIENT_ERROR_TOO_LARGE;
      response.message = "a body above the limit of " +
          std::to_string (transfer->request.limit) + " bytes";
    } else {
      response.code = code == CURLE_OPERATION_TIMEDOUT ? TAV_HLS_CLIENT_ERROR_TIMEOUT
          : TAV_HLS_CLIENT_ERROR_TRANSFER;
      response.message = transfer->error[0] != '\0' ? transfer->error : curl_easy_strerror (code);
      response.retryable = code_is_retryable (code);
    }
  }
  // Holds the Pending beyond the delete below, as start_waiting() still compares against it.
  std::shared_ptr<Pending> ended = transfer->pending;
  curl_off_t total_us = 0, first_byte_us = 0;
  if (curl_easy_getinfo (transfer->easy, CURLINFO_TOTAL_TIME_T, &total_us) == CURLE_OK &&
      curl_easy_getinfo (transfer->easy, CURLINFO_STARTTRANSFER_TIME_T, &first_byte_us) == CURLE_OK &&
      total_us >= first_byte_us)
    response.receive_us = static_cast<gint64> (total_us - first_byte_us);
  transfer->pending->complete (std::move (response));
  delete transfer;
  start_waiting (ended);
}

// The transfers that waited for @ended, however it ended.
void Engine::start_waiting (const std::shared_ptr<Pending> &ended)
{
  for (auto it = waiting_.begin (); it != waiting_.end ();) {
    if (it->first == ended) {
      add (it->second);
      it = waiting_.erase (it);
    } else {
      ++it;
    }
  }
}

// Ends a transfer that is in no multi handle with @code.
void Engine::abandon (Transfer *transfer, TavHLSClientError code, const char *why)
{
  Response response;
  response.code = code;
  response.message = why;
  transfer->pending->complete (std::move (response));
  delete transfer;
}

// The engine's loop. Each round takes the shared lists, starts, parks and cancels transfers,
// sleeps in epoll until something is due, lets libcurl work and finishes what it reports as done.
// It returns only once stopping_ is set.
void Engine::run ()
{
  auto *multi = static_cast<CURLM *> (multi_);
  long host_connections = 0;
  for (;;) {
    std::vector<Transfer *> incoming;
    std::vector<std::pair<std::shared_ptr<Pending>, Transfer *>> incoming_after;
    std::vector<std::shared_ptr<Pending>> cancelled;
    bool stopping;
    long wanted_connections;
    {
      std::lock_guard lock (mutex_);
      // Swapped out, so that the lock is held briefly and callers can queue more while this round
      // works.
      incoming.swap (incoming_);
      incoming_after.swap (incoming_after_);
      cancelled.swap (cancelled_);
      stopping = stopping_;
      wanted_connections = max_host_connections_;
    }
    for (Transfer *transfer : incoming)
      add (transfer);
    // A transfer waits only for one still running (finish() runs on this
    // thread, so that none ends between the look and the wait).
    for (auto &waiter : incoming_after) {
      const std::shared_ptr<Pending> &after = waiter.first;
      bool running = std::any_of (active_.begin (), active_.end (),
          [&after] (Transfer *t) { return t->pending == after; });
      if (running)
        waiting_.push_back (std::move (waiter));
      else
        add (waiter.second);
    }
    // Comes after the additions, so that a transfer started and cancelled within one round is
    // found.
    for (const auto &pending : cancelled) {
      auto waiting = std::find_if (waiting_.begin (), waiting_.end (),
          [&] (const auto &w) { return w.second->pending == pending; });
      if (waiting != waiting_.end ()) {
        abandon (waiting->second, TAV_HLS_CLIENT_ERROR_CLOSED, "cancelled");
        waiting_.erase (waiting);
        continue;
      }
      auto it = std::find_if (active_.begin (), active_.end (),
          [&] (Transfer *t) { return t->pending == pending; });
      // Already ended: there is nothing left to cancel.
      if (it == active_.end ())
        continue;
      Transfer *transfer = *it;
      curl_multi_remove_handle (multi, transfer->easy);
      active_.erase (it);
      if (transfer->request.held)
        held_active_--;
      Response response;
      response.code = TAV_HLS_CLIENT_ERROR_CLOSED;
      response.message = "cancelled";
      transfer->pending->complete (std::move (response));
      delete transfer;
      start_waiting (pending);
    }
    if (stopping) {
      // The waiting ones go first and the running ones are ended without start_waiting(), so that
      // nothing new starts. Each Pending is completed, which frees callers still blocked on it.
      for (auto &waiter : waiting_)
        abandon (waiter.second, TAV_HLS_CLIENT_ERROR_CLOSED, "the client is closing");
      waiting_.clear ();
      while (!active_.empty ()) {
        Transfer *transfer = active_.back ();
        curl_multi_remove_handle (multi, transfer->easy);
        active_.pop_back ();
        Response response;
        response.code = TAV_HLS_CLIENT_ERROR_CLOSED;
        response.message = "the client is closing";
        transfer->pending->complete (std::move (response));
        delete transfer;
      }
      return;
    }
    // Held requests come on top of the limit, so that a segment never waits
    // for a connection behind the reloads and hints the servers hold.
    if (wanted_connections > 0 && wanted_connections + held_active_ != host_connections) {
      // With 6 wanted and 2 held requests running the limit is 8; it falls back as they end.
      // libcurl is told only when the sum changes.
      host_connections = wanted_connections + held_active_;
      curl_multi_setopt (multi, CURLMOPT_MAX_HOST_CONNECTIONS, host_connections);
    }
    int running = 0;
    // The sockets that are ready, then libcurl's timeout when it is due
    // (new transfers ask for one at once).
    int wait_ms = 1000;
    if (timer_us_ >= 0)
      wait_ms = static_cast<int> (std::clamp<gint64> ((timer_us_ - g_get_monotonic_time () + 999) / 1000,
          0, 1000));
    epoll_event events[64];
    int ready = epoll_wait (epoll_, events, static_cast<int> (G_N_ELEMENTS (events)), wait_ms);
    for (int i = 0; i < ready; i++) {
      if (events[i].data.fd == wake_fd_) {
        guint64 count = 0;
        // Emptied so that the next wait sleeps; a failed read leaves it set.
        if (read (wake_fd_, &count, sizeof count) < 0)
          count = 0;
        // The wake has done its work by ending the sleep; the lists are taken at the top of the
        // next round.
        continue;
      }
      // epoll reports errors and hang-ups without being asked, and libcurl has to hear of them to
      // end the transfer.
      int mask = ((events[i].events & EPOLLIN) != 0 ? CURL_CSELECT_IN : 0) |
          ((events[i].events & EPOLLOUT) != 0 ? CURL_CSELECT_OUT : 0) |
          ((events[i].events & (EPOLLERR | EPOLLHUP)) != 0 ? CURL_CSELECT_ERR : 0);
      curl_multi_socket_action (multi, events[i].data.fd, mask, &running);
    }
    if (timer_us_ >= 0 && g_get_monotonic_time () >= timer_us_) {
      // Cleared before the call, because libcurl may set the next deadline through on_timer()
      // during it, and clearing afterwards would lose that one.
      timer_us_ = -1;
      curl_multi_socket_action (multi, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read (multi, &left)) {
      if (message->msg != CURLMSG_DONE)
        continue;
      Transfer *transfer = nullptr;
      curl_easy_getinfo (message->easy_handle, CURLINFO_PRIVATE, &transfer);
      // The result is read before finish() runs, since removing the handle there invalidates the
      // message.
      if (transfer != nullptr)
        finish (transfer, message->data.result);
    }
  }
}

}  // namespace tavhls::client
