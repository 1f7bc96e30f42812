// SPDX-License-Identifier: LGPL-2.1-or-later
// The HTTP rules (http-rules.h): one row each, and the judgement of a
// playlist answer from its status and how long the server held it.
#include "http-rules.h"

#include <array>

namespace tavhls::monitor {

namespace {

// A server gives up on a held request after three target durations; the
// time the answer took to arrive may make it look a little shorter or
// longer than that.
constexpr double kHoldTerms = 3.0;
constexpr double kEarlyShare = 0.9;
constexpr double kLateSlack_s = 0.5;

constexpr std::array<HttpRuleRow, 6> kRows = {{
  {"http.playlist-error", TAV_HLS_SEVERITY_MUST, "6.2.1",
    "a reload of the live playlist was answered with an error: a new version of the playlist "
    "must be available to every reload"},
  {"http.blocking-error", TAV_HLS_SEVERITY_MUST, "6.2.5.2",
    "a blocking reload was answered with an error before the server had held it three target "
    "durations: hold it until the asked segment or part exists (503 only after three target "
    "durations)"},
  {"http.blocking-held-long", TAV_HLS_SEVERITY_SHOULD, "6.2.5.2",
    "a blocking reload was held longer than three target durations: answer 503 Service "
    "Unavailable after three target durations"},
  {"http.stalled", TAV_HLS_SEVERITY_MUST, "6.2.1",
    "a blocking reload was given up on (503) after three target durations with no new segment "
    "for more than 1.5 target durations: the server stopped adding segments and parts"},
  {"http.listed-unavailable", TAV_HLS_SEVERITY_MUST, "6.2.1",
    "a segment or part the playlist lists could not be downloaded: every listed segment and "
    "part must be available"},
  {"http.hint-unavailable", TAV_HLS_SEVERITY_MUST, "6.2.6",
    "a hinted part was answered with an error: a preload hint is requestable once it is listed "
    "(hold the request until the part exists)"},
}};

bool is_error (guint status)
{
  return status < 200 || status >= 300;
}

}  // namespace

const HttpRuleRow &
http_rule_row (HttpRule rule)
{
  return kRows[static_cast<std::size_t> (rule)];
}

Directives
read_directives (const char *url)
{
  Directives d;
  if (url == nullptr)
    return d;
  gchar *query = nullptr;
  if (!g_uri_split (url, G_URI_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, &query,
          nullptr, nullptr) || query == nullptr) {
    g_free (query);
    return d;
  }
  GHashTable *params = g_uri_parse_params (query, -1, "&", G_URI_PARAMS_NONE, nullptr);
  g_free (query);
  if (params == nullptr)
    return d;
  d.blocking = g_hash_table_contains (params, "_HLS_msn");
  d.delta = g_hash_table_contains (params, "_HLS_skip");
  g_hash_table_unref (params);
  return d;
}

bool
held_full_term (double wait_s, double target_s)
{
  return target_s > 0 && wait_s >= kEarlyShare * kHoldTerms * target_s;
}

std::vector<HttpRule>
judge_playlist_answer (const PlaylistAnswer &a)
{
  std::vector<HttpRule> broken;
  const bool full_term = held_full_term (a.wait_s, a.target_s);
  if (!is_error (a.status)) {
    if (a.blocking && a.target_s > 0 && a.wait_s > kHoldTerms * a.target_s + kLateSlack_s)
      broken.push_back (HttpRule::kBlockingHeldLong);
    return broken;
  }
  if (!a.blocking) {
    broken.push_back (HttpRule::kPlaylistError);
  } else if (a.status == 503 && full_term) {
    // The answer the protocol asks for; but the wait shows the playlist
    // did not move for that long.
    if (a.since_new_segment_s > 1.5 * a.target_s)
      broken.push_back (HttpRule::kStalled);
  } else {
    broken.push_back (HttpRule::kBlockingError);
  }
  return broken;
}

bool
hint_answer_breaks (guint status, double wait_s, double target_s)
{
  if (!is_error (status))
    return false;
  return !(status == 503 && held_full_term (wait_s, target_s));
}

}  // namespace tavhls::monitor
