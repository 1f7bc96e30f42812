// SPDX-License-Identifier: LGPL-2.1-or-later
// The low-latency origin (servers/ll-origin.py) for programs that are not
// shell scripts: the fragments ffmpeg makes for it, the origin started
// through the server harness on a free port of 127.0.0.1 (with its
// options: faults, a second address, its log), stopped again, and the log
// of its answers read back, by which the tests and the benchmark judge a
// client.
#ifndef TAVHLS_TEST_CLIENT_LL_ORIGIN_H
#define TAVHLS_TEST_CLIENT_LL_ORIGIN_H

#include <glib.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavhls::test {

// One line of the origin's log: an answered request.
struct OriginAnswer {
  double t = 0;       // when the answer was complete, in seconds since the start
  double asked = 0;   // when the request arrived
  std::optional<double> published;  // when the part or segment asked for came to exist
  std::string method, path, query, kind, host;
  std::optional<std::string> fault;
  int status = 0;
  gint64 msn = -1;
  int part = -1;
  bool blocking = false;
  bool delta = false;
};

// Runs the harness (bash SCRIPT ARGS...); the standard output, or nullopt
// with @why set.
inline std::optional<std::string> run_harness (const std::vector<std::string> &args,
    std::string &why)
{
  std::vector<const gchar *> argv = {"bash", TAVHLS_SERVER_SCRIPT};
  for (const std::string &arg : args)
    argv.push_back (arg.c_str ());
  argv.push_back (nullptr);
  gchar *out = nullptr;
  gchar *err = nullptr;
  gint status = 0;
  GError *error = nullptr;
  bool ok = g_spawn_sync (nullptr, const_cast<gchar **> (argv.data ()), nullptr,
      G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error) &&
      g_spawn_check_wait_status (status, nullptr);
  std::optional<std::string> result;
  if (ok)
    result = out != nullptr ? out : "";
  else
    why = error != nullptr ? error->message : (err != nullptr ? err : "");
  g_clear_error (&error);
  g_free (out);
  g_free (err);
  return result;
}

// What the origin needs that this system lacks (python3-aiohttp, ffmpeg),
// or an empty string.
inline std::string origin_missing ()
{
  std::string missing;
  gchar *ffmpeg = g_find_program_in_path ("ffmpeg");
  if (ffmpeg == nullptr)
    missing = "ffmpeg";
  g_free (ffmpeg);
  gint status = 1;
  const gchar *argv[] = {"bash", "-c", ". \"$1\" && hls_aiohttp_python > /dev/null", "check",
    TAVHLS_SERVER_SCRIPT, nullptr};
  if (!g_spawn_sync (nullptr, const_cast<gchar **> (argv), nullptr, G_SPAWN_SEARCH_PATH,
          nullptr, nullptr, nullptr, nullptr, &status, nullptr) ||
      !g_spawn_check_wait_status (status, nullptr))
    missing += missing.empty () ? "python3-aiohttp" : " and python3-aiohttp";
  return missing.empty () ? missing : missing + " (make deps installs them)";
}

class LowLatencyOrigin {
 public:
  LowLatencyOrigin () = default;
  LowLatencyOrigin (const LowLatencyOrigin &) = delete;
  LowLatencyOrigin &operator= (const LowLatencyOrigin &) = delete;
  ~LowLatencyOrigin () { stop (); }

  // SECONDS of fMP4 fragments of 0.48 s in DIR; an empty string, or why not.
  static std::string make_fragments (const std::string &dir, int seconds)
  {
    std::string why;
    return run_harness ({"fragments", dir, std::to_string (seconds)}, why) ? std::string () : why;
  }

  // Starts the origin on the fragments of @fragments with @options (its
  // command line: --fault FAULT, --address2 ...), logging to WORK/answers.jsonl;
  // an empty string, or why not.
  std::string start (const std::string &work, const std::string &fragments,
      const std::vector<std::string> &options)
  {
    work_ = work;
    log_ = work + "/answers.jsonl";
    std::vector<std::string> args = {"ll-start", work, fragments, "--log", log_};
    args.insert (args.end (), options.begin (), options.end ());
    std::string why;
    std::optional<std::string> port = run_harness (args, why);
    if (!port)
      return "the low-latency origin did not start: " + why;
    port_ = *port;
    while (!port_.empty () && g_ascii_isspace (port_.back ()))
      port_.pop_back ();
    return std::string ();
  }

  void stop ()
  {
    if (work_.empty () || port_.empty ())
      return;
    std::string why;
    run_harness ({"ll-stop", work_}, why);
    port_.clear ();
  }

  std::string base (const char *address = "127.0.0.1") const
  {
    return std::string ("http://") + address + ":" + port_;
  }

  // The answers logged so far, in the order they were completed.
  std::vector<OriginAnswer> answers () const
  {
    std::vector<OriginAnswer> found;
    std::ifstream in (log_);
    std::string line;
    while (std::getline (in, line)) {
      nlohmann::json j = nlohmann::json::parse (line, nullptr, false);
      if (j.is_discarded () || !j.is_object ())
        continue;
      OriginAnswer a;
      a.t = j.value ("t", 0.0);
      a.asked = j.value ("asked", 0.0);
      if (j.contains ("published") && j["published"].is_number ())
        a.published = j["published"].get<double> ();
      a.method = j.value ("method", "");
      a.path = j.value ("path", "");
      a.query = j.value ("query", "");
      a.kind = j.value ("kind", "");
      if (j.contains ("host") && j["host"].is_string ())
        a.host = j["host"].get<std::string> ();
      if (j.contains ("fault") && j["fault"].is_string ())
        a.fault = j["fault"].get<std::string> ();
      a.status = j.value ("status", 0);
      if (j.contains ("msn") && j["msn"].is_number ())
        a.msn = j["msn"].get<gint64> ();
      if (j.contains ("part") && j["part"].is_number ())
        a.part = j["part"].get<int> ();
      a.blocking = j.value ("blocking", false);
      a.delta = j.value ("delta", false);
      found.push_back (std::move (a));
    }
    return found;
  }

 private:
  std::string work_;
  std::string log_;
  std::string port_;
};

}  // namespace tavhls::test

#endif  // TAVHLS_TEST_CLIENT_LL_ORIGIN_H
