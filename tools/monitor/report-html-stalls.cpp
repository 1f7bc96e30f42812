// SPDX-License-Identifier: LGPL-2.1-or-later
// The stalls of a playlist (report-html.h): where the stream stopped
// growing for longer than a client's buffer of one and a half target
// durations would bridge.
#include <algorithm>
#include <cmath>

#include "monitor/report-html.h"

namespace tavhls::monitor::html {

namespace {

bool is_progress (const Event &event)
{
  return event.kind == EventKind::SEGMENT || event.kind == EventKind::PART;
}

struct Watch {
  double start = 0;
  double end = 0;
};

// From the first answer (or whatever came first) to the end of the run,
// or to the last event of a playlist that was no longer followed: past an
// EXT-X-ENDLIST or an error nothing new is expected.
Watch watched_span (const PlaylistRun &playlist, double run_end)
{
  Watch watch {playlist.events.front ().time, playlist.events.front ().time};
  for (const Event &event : playlist.events) {
    watch.start = std::fmin (watch.start, event.time);
    watch.end = std::fmax (watch.end, event.time);
  }
  if (!playlist.ended && playlist.error.empty ())
    watch.end = std::fmax (watch.end, run_end);
  return watch;
}

}  // namespace

std::vector<Stall> find_stalls (const PlaylistRun &playlist, double run_end)
{
  std::vector<Stall> stalls;
  if (!(playlist.target_duration > 0) || playlist.events.empty ())
    return stalls;
  const double limit = kStallTargets * playlist.target_duration;
  const Watch watch = watched_span (playlist, run_end);
  std::vector<double> times;
  for (const Event &event : playlist.events)
    if (is_progress (event) && std::isfinite (event.time))
      times.push_back (event.time);
  std::sort (times.begin (), times.end ());
  times.push_back (watch.end);
  double last = watch.start;
  for (const double time : times) {
    if (time - last > limit)
      stalls.push_back ({last, time});
    last = std::fmax (last, time);
  }
  return stalls;
}

}  // namespace tavhls::monitor::html
