// SPDX-License-Identifier: LGPL-2.1-or-later
// Runs built in code for the report's tests (sample-run.h).
#include "sample-run.h"

namespace sample {

using tavhls::monitor::Event;
using tavhls::monitor::EventKind;
using tavhls::monitor::Finding;
using tavhls::monitor::PlaylistRun;
using tavhls::monitor::Run;
using tavhls::monitor::StreamRun;

// Builds monitor runs in memory with fixed times and counts, so that tests can expect exact
// numbers on the page. The helpers make one event or finding each; the two playlist builders
// combine them, and stalled_run joins both playlists in one stream. The counters are raised by
// hand beside the events, so both must change together. add_hostile_stream appends a further
// stream to a run that exists already.
const char kHostile[] = "<script>console.error(\"injected\")</script>&amp; \"quoted\" 'single' "
                        "\xff\xfe bad <img src=x onerror=alert(1)>";

namespace {

Event reload (double time, double wait, bool blocking, const std::string &url)
{
  Event event;
  event.kind = EventKind::RELOAD;
  event.time = time;
  event.wait = wait;
  event.blocking = blocking;
  event.status = 200;
  event.text = url;
  return event;
}

Event at (EventKind kind, double time, gint64 sequence)
{
  Event event;
  event.kind = kind;
  event.time = time;
  event.sequence = sequence;
  return event;
}

Finding finding (TavHLSSeverity severity, const char *section, const char *rule,
    const char *message, guint count, const std::string &uri, double first_time)
{
  Finding f;
  f.severity = severity;
  f.section = section;
  f.rule = rule;
  f.message = message;
  f.count = count;
  f.uri = uri;
  f.first_time = first_time;
  return f;
}

PlaylistRun stalled_video ()
{
  PlaylistRun p;
  p.uri = "https://origin.test/live/video/720p.m3u8";
  p.role = "variant";
  p.name = "1280x720";
  p.bandwidth = 2500000;
  p.target_duration = 2;
  gint64 sequence = 100;
  // Forty reloads, of which seconds 36 to 40 block. Segments come at even seconds: six up to 12
  // and ten from 22, so 16 in all with sequences 100 to 115. The last before the gap is at 12.1 s
  // and the next at 22.1 s.
  for (int second = 1; second <= 40; ++second) {
    const bool blocking = second > 35;
    p.events.push_back (reload (second, blocking ? 0.9 : 0.1, blocking, p.uri));
    ++p.reloads;
    p.blocking_reloads += blocking ? 1 : 0;
    if (second % 2 == 0 && (second <= 12 || second >= 22)) {
      p.events.push_back (at (EventKind::SEGMENT, second + 0.1, sequence++));
      ++p.segments;
    }
    if (second == 15) {
      Event stale = at (EventKind::FINDING, 15.1, -1);
      stale.severity = TAV_HLS_SEVERITY_MUST;
      stale.text = "the playlist did not change for longer than its target duration";
      p.events.push_back (stale);
    }
    // The fault names sequence 106, the segment that arrives only at 22.1 s.
    if (second == 17)
      p.events.push_back (at (EventKind::FAULT, 17.2, 106));
  }
  // The count of 38 stands in the finding alone; the events hold a single finding, at the same
  // 15.1 s.
  p.findings.push_back (finding (TAV_HLS_SEVERITY_MUST, "6.2.1", "timeline.stale",
      "the playlist did not change for longer than its target duration", 38, p.uri, 15.1));
  p.findings.push_back (finding (TAV_HLS_SEVERITY_SHOULD, "6.2.2", "reload.too-early",
      "reloaded sooner than half the target duration after a change", 3, p.uri, 3.0));
  return p;
}

PlaylistRun clean_audio ()
{
  PlaylistRun p;
  p.uri = "https://origin.test/live/audio/en.m3u8";
  p.role = "audio";
  p.name = "English";
  p.target_duration = 2;
  // Twenty segments, at 2 to 40 s with sequences 1 to 20. Each reload's time plus its wait gives
  // the time of its segment.
  for (int second = 2; second <= 40; second += 2) {
    p.events.push_back (reload (second - 0.05, 0.05, false, p.uri));
    ++p.reloads;
    p.events.push_back (at (EventKind::SEGMENT, second, second / 2));
    ++p.segments;
  }
  return p;
}

}  // namespace

Run stalled_run ()
{
  Run run;
  run.started = "2026-12-21T18:00:00Z";
  run.duration = 40;
  StreamRun stream;
  stream.url = "https://origin.test/live/master.m3u8";
  stream.multivariant = true;
  stream.playlists.push_back (stalled_video ());
  stream.playlists.push_back (clean_audio ());
  // The stream's list holds the video's findings too: the page lists each once.
  stream.findings = stream.playlists.front ().findings;
  run.streams.push_back (stream);
  return run;
}

void add_hostile_stream (Run &run, const std::string &hostile)
{
  StreamRun stream;
  stream.url = "https://origin.test/" + hostile;
  PlaylistRun p;
  p.uri = "javascript:" + hostile;
  p.role = hostile;
  p.name = hostile;
  p.error = hostile;
  p.target_duration = 2;
  p.events.push_back (reload (1, 0.2, false, hostile));
  p.events.push_back (at (EventKind::FAULT, 2, 1));
  // at() leaves the text unset, so it is filled in on the event just added; this must come before
  // the next push_back.
  p.events.back ().text = hostile;
  p.events.push_back (at (EventKind::FINDING, 3, -1));
  p.events.back ().text = hostile;
  p.findings.push_back (finding (TAV_HLS_SEVERITY_MUST, hostile.c_str (), hostile.c_str (),
      hostile.c_str (), 1, "http://origin.test/\"" + hostile, 3));
  // Unlike in stalled_run, the finding is in the playlist's list only and the stream's own list
  // stays empty.
  stream.playlists.push_back (p);
  run.streams.push_back (stream);
}

}  // namespace sample
