// SPDX-License-Identifier: LGPL-2.1-or-later
// The monitor's metrics: latency histograms, the text of the OpenMetrics
// exposition format, and the small HTTP server that answers GET /metrics
// with it (GIO's socket service, on a thread and main context of its own).
#ifndef TAVHLS_TOOLS_MONITOR_METRICS_H
#define TAVHLS_TOOLS_MONITOR_METRICS_H

#include <gio/gio.h>

#include <array>
#include <functional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

namespace tavhls::monitor {

// Seconds, cumulative buckets; +Inf is the count.
struct Histogram {
  static constexpr std::array<double, 12> kBounds = {
    0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2, 4, 8, 16};
  std::array<guint64, kBounds.size ()> buckets {};
  double sum = 0;
  guint64 count = 0;

  void observe (double seconds);
};

struct PlaylistMetrics {
  std::string stream;
  std::string playlist;
  Histogram reload_plain;
  Histogram reload_blocking;
  Histogram part_latency;
  guint64 reloads_plain = 0;
  guint64 reloads_blocking = 0;
  guint64 segments = 0;
  guint64 parts = 0;
};

struct FindingMetric {
  std::string stream;
  std::string playlist;
  std::string section;
  std::string severity;   // "must" or "should"
  guint64 count = 0;
};

// A label value as the format writes it: backslash, double quote and line
// feed escaped.
std::string escape_label (std::string_view value);

// The whole exposition, ending with "# EOF\n".
std::string render_openmetrics (const std::vector<PlaylistMetrics> &playlists,
    const std::vector<FindingMetric> &findings);

// Answers GET /metrics (and 404 for any other path, 405 for another
// method) with what @body returns at that moment, on threads of its own.
class MetricsServer {
 public:
  explicit MetricsServer (std::function<std::string ()> body) : body_ (std::move (body)) {}
  ~MetricsServer ();
  MetricsServer (const MetricsServer &) = delete;
  MetricsServer &operator= (const MetricsServer &) = delete;

  // @address is ADDR:PORT (an IPv4 or a bracketed IPv6 address; PORT 0:
  // any free port); false with @error when it cannot listen there.
  bool start (const std::string &address, std::string &error);
  guint16 port () const { return port_; }

 private:
  static gboolean on_incoming (GSocketService *service, GSocketConnection *connection,
      GObject *source, gpointer self);
  void answer (GSocketConnection *connection);

  std::function<std::string ()> body_;
  GMainContext *context_ = nullptr;   // where the service accepts, run by thread_
  GMainLoop *loop_ = nullptr;
  std::thread thread_;
  GSocketService *service_ = nullptr;
  guint16 port_ = 0;
};

}  // namespace tavhls::monitor

#endif  // TAVHLS_TOOLS_MONITOR_METRICS_H
