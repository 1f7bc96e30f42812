// SPDX-License-Identifier: LGPL-2.1-or-later
// TavHLSValidator: the texts of one playlist over time, with the findings
// accumulated rule by rule, and the answers to its resources.
#include "validate/timeline.h"
#include "read/uri.h"

#include <deque>

namespace {

using namespace tavhls::validate;

// A resource the playlist listed, and until when it must stay available.
struct Resource {
  bool gap = false;
  bool hint = false;
  gint64 available_until = G_MAXINT64;   // microseconds; G_MAXINT64 while listed
  gint64 sequence = -1;
};

}  // namespace

struct _TavHLSValidator
{
  gint ref_count = 1;
  std::string uri;
  bool has_uri = false;
  History history;
  Tally findings;                        // accumulated, in order of first occurrence
  // The resources of the last text, and those that left, until they may go.
  std::unordered_map<std::string, Resource> resources;
  std::deque<std::pair<gint64, std::string>> leaving;
  bool has_text = false;
};

G_DEFINE_BOXED_TYPE (TavHLSValidator, tav_hls_validator, tav_hls_validator_ref, tav_hls_validator_unref)

namespace {

// A URI of the text as the caller will name it: resolved against the
// playlist's URI when it has one, as the parser resolves it (GLib's own
// resolution asserts on some references, such as "https:/..//a").
std::string resolve (const TavHLSValidator *v, const std::string &uri)
{
  if (!v->has_uri)
    return uri;
  gchar *resolved = tavhls::uri_join (v->uri.c_str (), uri.c_str ());
  if (resolved == nullptr)
    return uri;
  std::string out (resolved);
  g_free (resolved);
  return out;
}

void expire (TavHLSValidator *v, gint64 now)
{
  while (!v->leaving.empty () && v->leaving.front ().first < now) {
    auto it = v->resources.find (v->leaving.front ().second);
    if (it != v->resources.end () && it->second.available_until < now)
      v->resources.erase (it);
    v->leaving.pop_front ();
  }
}

// The resources of the newest text; those no longer listed stay available
// for their duration plus the playlist's (§6.2.2).
void note_resources (TavHLSValidator *v, const Snapshot &s, gint64 t)
{
  double total = 0;
  for (const SegmentFact &f : s.segments)
    total += f.duration;
  std::unordered_set<std::string> listed;
  for (const SegmentFact &f : s.segments) {
    std::string key = resolve (v, f.uri);
    Resource &r = v->resources[key];
    r.gap = f.gap;
    r.hint = false;
    r.available_until = G_MAXINT64;
    r.sequence = f.sequence;
    listed.insert (std::move (key));
  }
  for (const std::string &h : s.hints) {
    std::string key = resolve (v, h);
    Resource &r = v->resources[key];
    r.hint = true;
    r.available_until = G_MAXINT64;
    listed.insert (std::move (key));
  }
  for (auto &[key, r] : v->resources)
    if (r.available_until == G_MAXINT64 && listed.find (key) == listed.end ()) {
      // Hints may be withdrawn; segments stay for a while.
      const double keep_s = r.hint ? 0 : total + (s.target_duration > 0 ? s.target_duration : 0);
      // Durations are anything a text writes: a stay beyond the clock's
      // range lasts as long as the clock.
      const double until = static_cast<double> (t) + keep_s * 1e6;
      r.available_until = until < 9.0e18 ? static_cast<gint64> (until) : G_MAXINT64 - 1;
      v->leaving.emplace_back (r.available_until, key);
    }
  expire (v, t);
}

}  // namespace

TavHLSValidator *
tav_hls_validator_new (const gchar *uri)
{
  TavHLSValidator *v = new TavHLSValidator ();
  v->has_uri = uri != nullptr;
  v->uri = uri ? uri : "";
  return v;
}

TavHLSValidator *
tav_hls_validator_ref (TavHLSValidator *validator)
{
  g_return_val_if_fail (validator != nullptr, nullptr);
  g_atomic_int_inc (&validator->ref_count);
  return validator;
}

void
tav_hls_validator_unref (TavHLSValidator *validator)
{
  g_return_if_fail (validator != nullptr);
  if (g_atomic_int_dec_and_test (&validator->ref_count))
    delete validator;
}

GPtrArray *
tav_hls_validator_add_text (TavHLSValidator *v, const gchar *text, gsize length,
    gint64 fetch_time_us, const gchar *request_uri, GError **error)
{
  g_return_val_if_fail (v != nullptr, nullptr);
  if (text == nullptr && length > 0) {
    g_set_error (error, TAV_HLS_VALIDATE_ERROR, TAV_HLS_VALIDATE_ERROR_INVALID_ARGUMENT,
        "no text, but a length of %" G_GSIZE_FORMAT " bytes", length);
    return nullptr;
  }
  if (v->has_text && fetch_time_us < v->history.last_time) {
    g_set_error (error, TAV_HLS_VALIDATE_ERROR, TAV_HLS_VALIDATE_ERROR_INVALID_ARGUMENT,
        "fetch time %" G_GINT64_FORMAT " us is earlier than the text's before (%" G_GINT64_FORMAT
        " us)", fetch_time_us, v->history.last_time);
    return nullptr;
  }
  try {
    Findings findings (v->has_uri ? v->uri.c_str () : nullptr);
    Snapshot snapshot;
    check_text (std::string_view (text ? text : "", length),
        request_uri ? request_uri : (v->has_uri ? v->uri.c_str () : nullptr), findings, &snapshot);
    compare_over_time (v->history, std::move (snapshot), fetch_time_us, read_request (request_uri),
        findings);
    v->has_text = true;
    v->history.last_time = fetch_time_us;
    if (v->history.last)
      note_resources (v, *v->history.last, fetch_time_us);
    std::vector<FindingPtr> found = findings.take ();
    v->findings.add (found);
    return to_array (found);
  } catch (const std::bad_alloc &) {
    g_set_error (error, TAV_HLS_VALIDATE_ERROR, TAV_HLS_VALIDATE_ERROR_INVALID_ARGUMENT,
        "out of memory validating %" G_GSIZE_FORMAT " bytes", length);
    return nullptr;
  }
}

GPtrArray *
tav_hls_validator_add_response (TavHLSValidator *v, const gchar *uri, guint http_status,
    gint64 fetch_time_us)
{
  g_return_val_if_fail (v != nullptr, nullptr);
  g_return_val_if_fail (uri != nullptr, nullptr);
  Findings findings (v->has_uri ? v->uri.c_str () : nullptr);
  if (http_status >= 400) {
    auto it = v->resources.find (uri);
    if (it == v->resources.end ())
      it = v->resources.find (resolve (v, uri));
    if (it != v->resources.end () && fetch_time_us <= it->second.available_until) {
      if (it->second.hint && it->second.available_until == G_MAXINT64)
        findings.report (kHintUnavailable, 0, -1, uri);
      else if (!it->second.hint && !it->second.gap)
        findings.report (kSegmentUnavailable, 0, it->second.sequence, uri);
    }
  }
  std::vector<FindingPtr> found = findings.take ();
  v->findings.add (found);
  return to_array (found);
}

GPtrArray *
tav_hls_validator_get_findings (TavHLSValidator *validator)
{
  g_return_val_if_fail (validator != nullptr, nullptr);
  return to_array (validator->findings.all ());
}
