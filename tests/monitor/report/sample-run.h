// SPDX-License-Identifier: LGPL-2.1-or-later
// Runs built in code for the report's tests: a stream that stalled, and
// strings a hostile server could send.
#ifndef TAVHLS_TESTS_MONITOR_SAMPLE_RUN_H
#define TAVHLS_TESTS_MONITOR_SAMPLE_RUN_H

#include "monitor/run.h"

namespace sample {

// 40 s of a stream of two playlists.  The video variant (target duration
// 2 s) is reloaded every second, its last five reloads blocking; it gets a
// segment every 2 s but none from 12 s to 22 s, and has a MUST finding of
// section 6.2.1 counted 38 times and a SHOULD finding.  The audio
// rendition gets a segment every 2 s and has no finding.
tavhls::monitor::Run stalled_run ();

// Markup, quotes, an ampersand and bytes that are not UTF-8.
extern const char kHostile[];

// A second stream whose every text from the network is @hostile.
void add_hostile_stream (tavhls::monitor::Run &run, const std::string &hostile);

}  // namespace sample

#endif  // TAVHLS_TESTS_MONITOR_SAMPLE_RUN_H
