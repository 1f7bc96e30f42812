// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules of the protocol that only the HTTP answers show, which the
// validator cannot judge from the texts: how a blocking reload or a hinted
// part was answered and when, a playlist that could not be had, a stall
// seen from a blocking request the server gave up on, and a listed part
// that was not there.
#ifndef TAVHLS_TOOLS_MONITOR_HTTP_RULES_H
#define TAVHLS_TOOLS_MONITOR_HTTP_RULES_H

#include <glib.h>

#include <tavhls/validate.h>

#include <string>
#include <vector>

namespace tavhls::monitor {

enum class HttpRule {
  kPlaylistError,      // a plain reload answered with an error
  kBlockingError,      // a blocking reload answered with an error before it was held long enough
  kBlockingHeldLong,   // a blocking reload held past three target durations without 503
  kStalled,            // a blocking reload given up on (503) while nothing new came
  kListedUnavailable,  // a listed segment or part answered 404 (or another error)
  kHintUnavailable,    // a hinted part answered with an error before it was held long enough
};

struct HttpRuleRow {
  const char *rule;
  TavHLSSeverity severity;
  const char *section;
  const char *message;
};

const HttpRuleRow &http_rule_row (HttpRule rule);

// The delivery directives of a request URL.
struct Directives {
  bool blocking = false;   // _HLS_msn
  bool delta = false;      // _HLS_skip
};
Directives read_directives (const char *url);

// One answer to a playlist request, with what the playlist showed before.
struct PlaylistAnswer {
  guint status = 0;               // 0: no HTTP answer (the transfer failed)
  double wait_s = 0;              // requested to answered
  bool blocking = false;
  double target_s = 0;            // the playlist's target duration, 0 when unknown
  double since_new_segment_s = -1;   // since the last text that added a segment, -1 unknown
};
std::vector<HttpRule> judge_playlist_answer (const PlaylistAnswer &answer);

// One error answer to a hinted part (held by the server until the part
// exists, as a blocking reload is): whether it breaks the hint's rule.
bool hint_answer_breaks (guint status, double wait_s, double target_s);

// Whether a request held for @wait_s was held the three target durations
// after which the server is to give up with 503.
bool held_full_term (double wait_s, double target_s);

}  // namespace tavhls::monitor

#endif  // TAVHLS_TOOLS_MONITOR_HTTP_RULES_H
