// SPDX-License-Identifier: LGPL-2.1-or-later
// The follower of tavhls-monitor, apart from its command line so that the
// benchmark runs it in-process: every media playlist of the URLs followed
// as a low-latency player follows it, one stream each on one client, each
// answer checked (the validator over time, the multivariant playlist's
// group rules, and the HTTP rules a text alone does not show), and what
// was seen kept as a Run with the counters and histograms of the metrics.
#ifndef TAVHLS_TOOLS_MONITOR_MONITOR_H
#define TAVHLS_TOOLS_MONITOR_MONITOR_H

#include "run.h"

#include <tavhls/client.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavhls::monitor {

struct Directives;

struct Settings {
  std::vector<std::string> urls;
  // How often a failed transfer is tried again (the client's retries); the
  // monitor's own default is 1, so that a stream stays near the live edge
  // (each try is checked all the same).
  std::optional<guint> retries;
};

// What a finding line tells: the finding as it stands now (its count), the
// stream it belongs to, and the wall-clock time it was made or counted.
struct FindingNote {
  const Finding &finding;
  const std::string &stream;
  std::string when;   // ISO 8601 UTC
  bool repeated;      // printed again: its count crossed a power of ten
};

class Monitor {
 public:
  using Notify = std::function<void (const FindingNote &)>;

  // @notify is called for each finding made, and again when its count
  // reaches 10, 100, ...; with the monitor's lock held, on any thread.
  Monitor (Settings settings, Notify notify);
  ~Monitor ();
  Monitor (const Monitor &) = delete;
  Monitor &operator= (const Monitor &) = delete;

  // Reads each URL and starts following its media playlists; false when no
  // URL could be read at all (the reasons in errors()).
  bool start ();
  // Whether every stream has ended (EXT-X-ENDLIST, or an on-demand
  // playlist read to its end).
  bool finished () const;
  // Stops following (the streams are closed) and fixes the run's duration.
  void stop ();

  // A copy of what the run saw so far.
  Run snapshot () const;
  const std::vector<std::string> &errors () const { return errors_; }
  bool any_must () const;
  guint64 finding_count () const;   // the counts of every finding added up
  // The metrics in the OpenMetrics text format, ending with "# EOF\n".
  std::string metrics () const;

  struct Playlist;
  struct Stream;

 private:
  void follow (Playlist &playlist);
  void open_stream (const std::string &url);
  void handle (Playlist &playlist, const TavHLSChunk &chunk);
  void handle_playlist (Playlist &playlist, const TavHLSChunk &chunk);
  void handle_resource (Playlist &playlist, const TavHLSChunk &chunk);
  void count_reload (Playlist &playlist, PlaylistRun &pr, const TavHLSChunk &chunk,
      const Directives &d, double wait_s, double t);
  void take_text (Playlist &playlist, PlaylistRun &pr, std::string_view text,
      const std::string &request, gint64 answered_us, double t);
  void add_findings (Playlist &playlist, GPtrArray *found, double time);
  void add_group_findings (Stream &stream, GPtrArray *found, double time);
  void add_finding (std::vector<Finding> &list, bool by_uri, PlaylistRun *timeline,
      Finding finding, const std::string &stream, guint count);
  double run_time (gint64 monotonic_us) const;

  Settings settings_;
  Notify notify_;
  TavHLSClient *client_ = nullptr;
  gint64 start_us_ = 0;
  mutable std::mutex mutex_;   // guards run_, the playlists' state, the validators
  Run run_;
  std::vector<std::unique_ptr<Stream>> streams_;
  std::vector<std::string> errors_;
  std::atomic<bool> stopping_ {false};
  bool stopped_ = false;
};

}  // namespace tavhls::monitor

#endif  // TAVHLS_TOOLS_MONITOR_MONITOR_H
