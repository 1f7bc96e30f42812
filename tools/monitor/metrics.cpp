// SPDX-License-Identifier: LGPL-2.1-or-later
// The metrics (metrics.h): histograms, the OpenMetrics text, and an HTTP
// server of one accepting thread that answers each request on its own
// connection and closes it.
#include "metrics.h"

#include <cstdio>

namespace tavhls::monitor {

namespace {

// Tested before each read of at most 1024 bytes, so a request can grow to 8191 + 1024 = 9215 bytes
// before reading stops.
constexpr gsize kMaxRequestBytes = 8192;
// A read or write that gets nowhere for this long fails, so a silent client cannot hold the one
// serving thread for good.
constexpr guint kSocketTimeout_s = 5;

// A sample value: integers as they are, others in the shortest form that
// reads back the same.
std::string number (double value)
{
  gchar buffer[G_ASCII_DTOSTR_BUF_SIZE];
  return g_ascii_dtostr (buffer, sizeof buffer, value);
}

// A bucket bound: a float always (1.0, not 1), as the format's canonical
// form of le values.
std::string bound (double value)
{
  // A bound of 1 prints as "1" and becomes "1.0"; one that already has a point or an exponent is
  // left alone.
  std::string text = number (value);
  if (text.find_first_of (".e") == std::string::npos)
    text += ".0";
  return text;
}

// Returned without the braces, so that callers can add a further label such as blocking before the
// sample is written.
std::string labels (const PlaylistMetrics &p)
{
  return "stream=\"" + escape_label (p.stream) + "\",playlist=\"" + escape_label (p.playlist) + "\"";
}

// Writes the lines that head a family. They belong once before all samples of that name, which is
// why render_openmetrics calls this outside its loops over the playlists. The name is given
// without the _total or _bucket endings that the samples add.
void family (std::string &out, const char *name, const char *type, const char *help,
    const char *unit = nullptr)
{
  out.append ("# TYPE ").append (name).append (" ").append (type).append ("\n");
  if (unit != nullptr)
    out.append ("# UNIT ").append (name).append (" ").append (unit).append ("\n");
  out.append ("# HELP ").append (name).append (" ").append (help).append ("\n");
}

void histogram (std::string &out, const char *name, const std::string &label_text,
    const Histogram &h)
{
  // The buckets are written as they are, without summing, because observe() already keeps them
  // cumulative.
  for (std::size_t i = 0; i < Histogram::kBounds.size (); i++)
    out.append (name).append ("_bucket{").append (label_text).append (",le=\"")
        .append (bound (Histogram::kBounds[i])).append ("\"} ")
        .append (std::to_string (h.buckets[i])).append ("\n");
  // The total count serves as the +Inf bucket: an answer after 20 s lies above the last bound of
  // 16 and shows up only here, in the sum and in the count.
  out.append (name).append ("_bucket{").append (label_text).append (",le=\"+Inf\"} ")
      .append (std::to_string (h.count)).append ("\n");
  out.append (name).append ("_sum{").append (label_text).append ("} ").append (number (h.sum))
      .append ("\n");
  out.append (name).append ("_count{").append (label_text).append ("} ")
      .append (std::to_string (h.count)).append ("\n");
}

// Adds the _total ending itself, so callers pass the bare family name, the same as they give to
// family().
void counter (std::string &out, const char *name, const std::string &label_text, guint64 value)
{
  out.append (name).append ("_total{").append (label_text).append ("} ")
      .append (std::to_string (value)).append ("\n");
}

}  // namespace

// Raises every bucket whose bound is not below the value, the bound itself included. For 0.3 s
// these are the six from 0.5 to 16, while the six up to 0.25 stay as they were.
void
Histogram::observe (double seconds)
{
  for (std::size_t i = 0; i < kBounds.size (); i++)
    if (seconds <= kBounds[i])
      buckets[i]++;
  sum += seconds;
  count++;
}

// Works in one pass over the input, so the backslashes it adds are not escaped a second time.
std::string
escape_label (std::string_view value)
{
  std::string out;
  out.reserve (value.size ());
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Works on copies handed in by the caller and takes no lock. With empty lists it still writes the
// head of each family and the end mark.
std::string
render_openmetrics (const std::vector<PlaylistMetrics> &playlists,
    const std::vector<FindingMetric> &findings)
{
  std::string out;
  family (out, "tavhls_monitor_findings", "counter",
      "Broken rules counted, by stream, playlist, section and severity.");
  // The severity goes in unescaped, as Monitor::metrics only sets it to "must" or "should".
  for (const FindingMetric &f : findings)
    counter (out, "tavhls_monitor_findings",
        "stream=\"" + escape_label (f.stream) + "\",playlist=\"" + escape_label (f.playlist) +
        "\",section=\"" + escape_label (f.section) + "\",severity=\"" + f.severity + "\"", f.count);

  family (out, "tavhls_monitor_reload_latency_seconds", "histogram",
      "Playlist requests from request to answer, blocking reloads apart.", "seconds");
  // Both series are written for each playlist even at a count of zero, so a series does not first
  // appear in the middle of a run.
  for (const PlaylistMetrics &p : playlists) {
    histogram (out, "tavhls_monitor_reload_latency_seconds", labels (p) + ",blocking=\"false\"",
        p.reload_plain);
    histogram (out, "tavhls_monitor_reload_latency_seconds", labels (p) + ",blocking=\"true\"",
        p.reload_blocking);
  }
  family (out, "tavhls_monitor_part_latency_seconds", "histogram",
      "Part requests from request to answer (a hinted part is held until it exists).", "seconds");
  for (const PlaylistMetrics &p : playlists)
    histogram (out, "tavhls_monitor_part_latency_seconds", labels (p), p.part_latency);

  family (out, "tavhls_monitor_reloads", "counter", "Playlist answers, blocking reloads apart.");
  for (const PlaylistMetrics &p : playlists) {
    counter (out, "tavhls_monitor_reloads", labels (p) + ",blocking=\"false\"", p.reloads_plain);
    counter (out, "tavhls_monitor_reloads", labels (p) + ",blocking=\"true\"", p.reloads_blocking);
  }
  family (out, "tavhls_monitor_segments", "counter", "Segments seen appearing in the playlist.");
  for (const PlaylistMetrics &p : playlists)
    counter (out, "tavhls_monitor_segments", labels (p), p.segments);
  family (out, "tavhls_monitor_parts", "counter", "Parts seen appearing in the playlist.");
  for (const PlaylistMetrics &p : playlists)
    counter (out, "tavhls_monitor_parts", labels (p), p.parts);
  out += "# EOF\n";
  return out;
}

// Also copes with an object that was never started or whose start failed: then there is no thread
// to join, and only what was created is let go.
MetricsServer::~MetricsServer ()
{
  if (thread_.joinable ()) {
    // Stopped on the thread that accepts, so that no accept is started
    // again behind the stop; then the loop ends.
    GSource *source = g_idle_source_new ();
    // Quitting from inside the loop also covers a destructor that runs before the thread has
    // reached g_main_loop_run: the source waits in the context until the loop runs it, whereas a
    // quit called from here could come too early and be lost.
    g_source_set_callback (source, [] (gpointer data) -> gboolean {
          auto *self = static_cast<MetricsServer *> (data);
          g_socket_service_stop (self->service_);
          g_socket_listener_close (G_SOCKET_LISTENER (self->service_));
          g_main_loop_quit (self->loop_);
          return G_SOURCE_REMOVE;
        }, this, nullptr);
    g_source_attach (source, context_);
    g_source_unref (source);
    thread_.join ();
  }
  // Dropped only after the join, since the callback above still uses the service on the other
  // thread.
  if (service_ != nullptr)
    g_object_unref (service_);
  if (context_ != nullptr) {
    // The cancelled accept lets go of the service once it is dispatched.
    g_main_context_push_thread_default (context_);
    // The thread has ended, so this one may run the context. It handles what is already pending
    // and does not block.
    while (g_main_context_pending (context_))
      g_main_context_iteration (context_, FALSE);
    g_main_context_pop_thread_default (context_);
  }
  if (loop_ != nullptr)
    g_main_loop_unref (loop_);
  if (context_ != nullptr)
    g_main_context_unref (context_);
}

// Checks the address, binds it, and only then starts the thread, so a failure leaves none behind.
// Call it once per object: a second call would overwrite context_, loop_ and the running thread_.
bool
MetricsServer::start (const std::string &address, std::string &error)
{
  GError *e = nullptr;
  // The 0 is the port taken when the text names none. That cannot be told from an explicit port 0,
  // hence the separate look for a colon below.
  GSocketConnectable *parsed = g_network_address_parse (address.c_str (), 0, &e);
  if (parsed == nullptr) {
    error = address + ": " + e->message;
    g_error_free (e);
    return false;
  }
  const gchar *host = g_network_address_get_hostname (G_NETWORK_ADDRESS (parsed));
  const guint16 port = g_network_address_get_port (G_NETWORK_ADDRESS (parsed));
  // Takes numeric addresses only, so no name is looked up: "localhost:9090" gives null here. The
  // host text belongs to parsed, which therefore has to live until after this call.
  GInetAddress *inet = g_inet_address_new_from_string (host);
  g_object_unref (parsed);
  if (inet == nullptr || address.rfind (':') == std::string::npos) {
    error = address + ": not a numeric ADDR:PORT";
    if (inet != nullptr)
      g_object_unref (inet);
    return false;
  }
  GSocketAddress *socket_address = g_inet_socket_address_new (inet, port);
  g_object_unref (inet);
  // The service accepts and answers through the main context current where
  // it starts listening: a context of its own, run by a thread of the
  // server, as the monitor runs no main loop.  One scrape at a time, each
  // bounded by the socket's timeout: a scraper asks in turn, and no pool
  // of threads is needed.
  context_ = g_main_context_new ();
  loop_ = g_main_loop_new (context_, FALSE);
  // Pushed before the service starts to listen and popped on both ways out, so that the caller's
  // thread gets its own default context back.
  g_main_context_push_thread_default (context_);
  service_ = g_socket_service_new ();
  GSocketAddress *effective = nullptr;
  const gboolean added = g_socket_listener_add_address (G_SOCKET_LISTENER (service_),
      socket_address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &effective, &e);
  g_object_unref (socket_address);
  if (!added) {
    g_main_context_pop_thread_default (context_);
    error = address + ": " + e->message;
    g_error_free (e);
    g_object_unref (service_);
    // Cleared so that the destructor does not drop the service again; it still frees context_ and
    // loop_.
    service_ = nullptr;
    return false;
  }
  // Read from the address really bound, which is what gives the number when port 0 was asked for.
  // It is set before the thread exists, so port() can be read once start() has returned.
  port_ = g_inet_socket_address_get_port (G_INET_SOCKET_ADDRESS (effective));
  g_object_unref (effective);
  // No connection is reported before thread_ runs the context, so the handler is there for the
  // first one.
  g_signal_connect (service_, "incoming", G_CALLBACK (on_incoming), this);
  g_socket_service_start (service_);
  g_main_context_pop_thread_default (context_);
  thread_ = std::thread ([this] {
    // Makes the context this thread's default too, so that the accepts started from its callbacks
    // stay on it.
    g_main_context_push_thread_default (context_);
    g_main_loop_run (loop_);
    g_main_context_pop_thread_default (context_);
  });
  return true;
}

gboolean
MetricsServer::on_incoming (GSocketService *, GSocketConnection *connection, GObject *,
    gpointer self)
{
  // Answers right here on thread_, so the next connection waits until this one is done.
  static_cast<MetricsServer *> (self)->answer (connection);
  return TRUE;
}

void
MetricsServer::answer (GSocketConnection *connection)
{
  g_socket_set_timeout (g_socket_connection_get_socket (connection), kSocketTimeout_s);
  GInputStream *in = g_io_stream_get_input_stream (G_IO_STREAM (connection));
  GOutputStream *out = g_io_stream_get_output_stream (G_IO_STREAM (connection));
  // The request line and headers, up to the blank line.
  std::string request;
  char buffer[1024];
  // Stops at a blank line in either line ending. The whole text is searched each time, because the
  // blank line may be split between two reads.
  while (request.size () < kMaxRequestBytes && request.find ("\r\n\r\n") == std::string::npos &&
      request.find ("\n\n") == std::string::npos) {
    gssize n = g_input_stream_read (in, buffer, sizeof buffer, nullptr, nullptr);
    // An end of input, an error or a timeout ends the reading, and whatever came so far is judged
    // below; an empty request gets the 405.
    if (n <= 0)
      break;
    request.append (buffer, static_cast<std::size_t> (n));
  }
  const std::string line = request.substr (0, request.find_first_of ("\r\n"));
  std::string status = "200 OK";
  std::string type = "application/openmetrics-text; version=1.0.0; charset=utf-8";
  std::string body;
  if (line.rfind ("GET ", 0) != 0) {
    status = "405 Method Not Allowed";
    type = "text/plain; charset=utf-8";
    body = "GET /metrics only\n";
  } else {
    // In "GET /metrics HTTP/1.1" the second space is at 12, and 12 - 4 = 8 characters give
    // "/metrics". Without a second space the length is huge and substr stops at the end of the
    // line.
    std::string path = line.substr (4, line.find (' ', 4) - 4);
    if (const std::size_t query = path.find ('?'); query != std::string::npos)
      path.resize (query);
    if (path == "/metrics") {
      // Called on this thread and only for the right path, so other requests never wait for the
      // monitor's lock.
      body = body_ ();
    } else {
      status = "404 Not Found";
      type = "text/plain; charset=utf-8";
      body = "GET /metrics only\n";
    }
  }
  std::string answer = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
      "\r\nContent-Length: " + std::to_string (body.size ()) + "\r\nConnection: close\r\n\r\n";
  answer += body;
  g_output_stream_write_all (out, answer.data (), answer.size (), nullptr, nullptr, nullptr);
  g_io_stream_close (G_IO_STREAM (connection), nullptr, nullptr);
}

}  // namespace tavhls::monitor
