// SPDX-License-Identifier: LGPL-2.1-or-later
// The recording: chunks pulled from a stream in order, media written to the
// output, one JSON line per piece of media and per fault or loss.
#ifndef TAVHLS_RECORD_RECORDER_H
#define TAVHLS_RECORD_RECORDER_H

#include <tavhls/client.h>

#include <cstdio>
#include <optional>
#include <string>

namespace record {

struct Settings {
  std::string url;
  std::string output = "-";
  TavHLSVariantPolicy policy = TAV_HLS_VARIANT_HIGHEST;
  guint64 bitrate = 0;
  std::optional<double> duration_s;   // stop once this much media was written
  std::string events;                 // a file for the JSON lines, or empty
  bool quiet = false;
  bool low_latency = false;           // by parts, near the live edge
  std::optional<std::string> audio;   // an audio rendition's LANGUAGE or NAME
  std::string audio_output;           // where its media goes
  std::optional<guint> playlist_limit;
  std::optional<guint> retries;
  std::optional<guint> stall_limit;
};

// What the recording came to.
struct Outcome {
  bool failed = false;
  std::string message;
  guint64 segments = 0;
  guint64 lost = 0;
  guint64 bytes = 0;
  double seconds = 0;
};

// Records until the stream ends, fails, reaches its duration or a signal
// (SIGINT, SIGTERM) asks to stop; the outputs and the events file are open
// (@audio_output NULL without --audio).  With an audio rendition both
// tracks are recorded side by side; the outcome is the worse of the two.
Outcome record (const Settings &settings, std::FILE *output, std::FILE *audio_output,
    std::FILE *events);

}  // namespace record

#endif  // TAVHLS_RECORD_RECORDER_H
