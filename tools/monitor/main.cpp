// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-monitor: follows live HLS streams as a low-latency player does and
// reports every rule of the protocol the servers break, as it happens: a
// line per finding (or a JSON object a line), a summary at the end,
// OpenMetrics counters over HTTP while it runs, an HTML report after.
//
// Exit status: 0 no MUST finding, 1 at least one, 2 for a usage error or
// when no URL could be read at all.
#include "metrics.h"
#include "monitor.h"
#include "output.h"

#include "common/options.h"

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#ifndef TAVHLS_MONITOR_VERSION
// Stands in when the build defines no version, so --version still prints a line.
#define TAVHLS_MONITOR_VERSION "unknown"
#endif

namespace {

using tool::Arguments;
using tool::parse_number;
using tool::UsageError;

// The two failure codes mean different things to a calling script: 1 says the run worked and a
// server broke a MUST, 2 says the run itself could not be done.
constexpr int kExitMust = 1;
constexpr int kExitUsage = 2;
// How long wait_for_end sleeps between looks, so a signal, an elapsed duration or the end of every
// stream is noticed within about a tenth of a second.
constexpr gulong kTick_us = 100000;

// Nothing ties this text to parse(), so an option added there has to be added here by hand. The
// default given for --retries is kDefaultRetries in monitor.cpp, which applies when parse() leaves
// the setting empty.
const char kHelp[] =
    "Usage: tavhls-monitor [OPTIONS] URL...\n"
    "Follows each live HLS stream at URL (a multivariant playlist: every media\n"
    "playlist it lists; a media playlist: that one) as a low-latency player does,\n"
    "and reports each rule of the protocol the server breaks, as it happens.\n"
    "\n"
    "Options:\n"
    "  --json                 one JSON object a line per finding, and no summary\n"
    "  --duration SECONDS     stop after this long (default: when every stream has\n"
    "                         ended, or on SIGINT/SIGTERM)\n"
    "  --listen ADDR:PORT     answer GET /metrics (OpenMetrics) there while running;\n"
    "                         PORT 0 picks a free port, printed on standard error\n"
    "  --report FILE.html     write an HTML report of the run at the end\n"
    "  --retries N            how often a failed transfer is tried again (default 1)\n"
    "  -q, --quiet            no log lines of the client on standard error\n"
    "  -h, --help             this help\n"
    "  --version              the version\n"
    "\n"
    "A finding seen again is counted and printed again when its count reaches 10,\n"
    "100, ...  Exit status: 0 no MUST finding, 1 at least one, 2 usage error or no\n"
    "URL could be read.\n";

// Written by the signal handler and read by the main thread: volatile sig_atomic_t is a type the
// language allows for that.
volatile std::sig_atomic_t stop_requested = 0;

// Only sets the flag, because little else may be done in a signal handler; wait_for_end sees it
// and main does the stopping.
void on_signal (int)
{
  stop_requested = 1;
}

// Swallows the message by doing nothing with it; main installs it for --quiet.
void quiet_log (const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

struct Options {
  tavhls::monitor::Settings settings;
  bool json = false;
  bool quiet = false;
  // Empty means no limit: the run then ends with the streams or on a signal.
  std::optional<double> duration_s;
  std::string listen;
  std::string report;
};

// Reads with g_ascii_strtod, so the decimal point is a dot in every locale. The whole word has to
// be used up: "1.5" gives 1.5, while "1.5x" stops at the x and is refused. Writing the test as
// !(seconds > 0) also refuses NaN, which compares false with everything, and the upper limit
// refuses infinity.
double parse_seconds (const std::string &option, const std::string &value)
{
  char *end = nullptr;
  double seconds = g_ascii_strtod (value.c_str (), &end);
  if (value.empty () || end == nullptr || *end != '\0' || !(seconds > 0) || seconds > 1e9)
    throw UsageError (option + " needs a positive number of seconds, not '" + value + "'");
  return seconds;
}

// Throws UsageError for a bad command line. With --help or --version it sets exit_now and returns
// at once, so words after them are not looked at and the lack of a URL is no error.
Options parse (int argc, char **argv, bool &exit_now)
{
  Options o;
  Arguments args (argc, argv);
  while (args.next ()) {
    const std::string &word = args.word ();
    if (args.is_operand ()) {
      if (!g_str_has_prefix (word.c_str (), "http://") && !g_str_has_prefix (word.c_str (), "https://"))
        throw UsageError ("a URL must be http:// or https://, not '" + word + "'");
      o.settings.urls.push_back (word);
    } else if (word == "--json") {
      args.flag ();
      o.json = true;
    } else if (word == "--duration") {
      o.duration_s = parse_seconds (word, args.value ());
    } else if (word == "--listen") {
      o.listen = args.value ();
      if (o.listen.empty ())
        throw UsageError ("--listen needs ADDR:PORT");
    } else if (word == "--report") {
      o.report = args.value ();
#ifndef TAVHLS_MONITOR_HTML_REPORT
      throw UsageError ("--report is not built");
#endif
    } else if (word == "--retries") {
      o.settings.retries = parse_number (word, args.value (), 0, 100);
    } else if (word == "-q" || word == "--quiet") {
      args.flag ();
      o.quiet = true;
    } else if (word == "-h" || word == "--help") {
      args.flag ();
      std::fputs (kHelp, stdout);
      exit_now = true;
      return o;
    } else if (word == "--version") {
      args.flag ();
      std::printf ("tavhls-monitor %s\n", TAVHLS_MONITOR_VERSION);
      exit_now = true;
      return o;
    } else {
      throw UsageError ("unknown option " + word);
    }
  }
  // Checked after the loop, since operands and options may come in any order.
  if (o.settings.urls.empty ())
    throw UsageError ("a URL is needed");
  return o;
}

// Waits until the duration, a signal, or the end of every stream.
void wait_for_end (const tavhls::monitor::Monitor &monitor, const std::optional<double> &duration_s)
{
  // The clock starts here, after Monitor::start has returned, so the time spent reading the first
  // playlists does not count towards --duration.
  const gint64 start = g_get_monotonic_time ();
  while (!stop_requested && !monitor.finished ()) {
    if (duration_s && static_cast<double> (g_get_monotonic_time () - start) / 1e6 >= *duration_s)
      return;
    g_usleep (kTick_us);
  }
}

}  // namespace

int main (int argc, char **argv)
{
  Options options;
  try {
    bool exit_now = false;
    options = parse (argc, argv, exit_now);
    if (exit_now)
      return 0;
  } catch (const UsageError &error) {
    std::fprintf (stderr, "tavhls-monitor: %s\nTry 'tavhls-monitor --help'.\n", error.what ());
    return kExitUsage;
  }
  // Done before the monitor exists, so that the client's first messages are covered too. Errors
  // and criticals are not in the mask and still get through.
  if (options.quiet)
    g_log_set_handler ("tavhls-client", static_cast<GLogLevelFlags> (G_LOG_LEVEL_MESSAGE |
            G_LOG_LEVEL_INFO | G_LOG_LEVEL_WARNING), quiet_log, nullptr);

  const bool json = options.json;
  // The monitor calls this with its lock held, mostly from the follower threads. That keeps two
  // findings from being printed at once, and it is why the callback must not call back into the
  // monitor.
  tavhls::monitor::Monitor monitor (options.settings,
      [json] (const tavhls::monitor::FindingNote &note) {
        if (json)
          tavhls::monitor::print_finding_json (stdout, note);
        else
          tavhls::monitor::print_finding_line (stdout, note);
      });

  // Declared after the monitor, whose metrics it asks for, so that on each return path it is
  // destroyed first and its thread never calls a monitor that is gone.
  std::optional<tavhls::monitor::MetricsServer> server;
  if (!options.listen.empty ()) {
    server.emplace ([&monitor] { return monitor.metrics (); });
    std::string error;
    // Listening comes before monitor.start(), so a bad address ends the run before any stream is
    // opened.
    if (!server->start (options.listen, error)) {
      std::fprintf (stderr, "tavhls-monitor: --listen %s\n", error.c_str ());
      return kExitUsage;
    }
    std::fprintf (stderr, "tavhls-monitor: metrics on port %u\n", server->port ());
  }

  struct sigaction action = {};
  // The handlers are in place before the streams are opened; a signal that comes during start() is
  // kept in the flag and ends wait_for_end at its first look.
  action.sa_handler = on_signal;
  sigaction (SIGINT, &action, nullptr);
  sigaction (SIGTERM, &action, nullptr);

  const bool started = monitor.start ();
  // Printed even when the start succeeded: with two URLs of which one cannot be read, the other is
  // still followed.
  for (const std::string &error : monitor.errors ())
    std::fprintf (stderr, "tavhls-monitor: %s\n", error.c_str ());
  if (!started)
    return kExitUsage;
  wait_for_end (monitor, options.duration_s);
  // stop() joins the followers, so the snapshot below holds all they found and a duration that no
  // longer grows.
  monitor.stop ();
  server.reset ();

  const tavhls::monitor::Run run = monitor.snapshot ();
  if (!json)
    tavhls::monitor::print_summary (stdout, run);
#ifdef TAVHLS_MONITOR_HTML_REPORT
  if (!options.report.empty ()) {
    std::string error;
    // A report that cannot be written gives exit status 2, even when MUST findings were counted.
    if (!tavhls::monitor::write_html_report (run, options.report, error)) {
      std::fprintf (stderr, "tavhls-monitor: %s: %s\n", options.report.c_str (), error.c_str ());
      return kExitUsage;
    }
  }
#endif
  return monitor.any_must () ? kExitMust : 0;
}
