// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-record: records an HLS stream (on demand or live) to a file, through
// the client library: the media of one variant in order, decrypted, with an
// optional JSON-lines log of every piece of media, fault and loss.
//
// Exit status: 0 when the stream was recorded to its end (or to --duration,
// or until SIGINT/SIGTERM), 1 when the stream failed, 2 for a usage error or
// an output that cannot be opened.
#include "recorder.h"

#include "common/options.h"

#include <cerrno>
#include <string>

#ifndef TAVHLS_RECORD_VERSION
// Fallback that lets the file compile when the build defines no version; --version then prints
// "tavhls-record unknown".
#define TAVHLS_RECORD_VERSION "unknown"
#endif

namespace {

using tool::Arguments;
using tool::parse_number;
using tool::UsageError;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Kept by hand beside the chain of options in parse(), so a change to one needs the other. The
// defaults for output and variant are set in record::Settings; those for playlist limit, retries
// and stall limit are not set by this program, which passes these values on only when the user
// gives them.
const char kHelp[] =
    "Usage: tavhls-record [OPTIONS] URL\n"
    "Records the HLS stream at URL (a master or a media playlist, http or https):\n"
    "the segments of one variant in order, decrypted (AES-128), MPEG-TS segments\n"
    "one after another, fMP4 as its initialisation section then the fragments.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE       where the media goes; - for standard output (default)\n"
    "  --variant V             highest (default), lowest, or a bitrate in bits/s: the\n"
    "                          highest variant at or below it\n"
    "  --duration SECONDS      stop once this much media was recorded\n"
    "  --events FILE           one JSON line per piece of media, fault and loss\n"
    "  --audio LANG|NAME       also record the audio rendition of that LANGUAGE or\n"
    "                          NAME of the variant's group, to --audio-output\n"
    "  --audio-output FILE     where the audio rendition goes (- for standard output)\n"
    "  --low-latency           follow a low-latency live stream by its parts, near\n"
    "                          the live edge (blocking reloads, preload hints)\n"
    "  --playlist-limit BYTES  the largest playlist body taken (default 16 MiB)\n"
    "  --retries N             how often a failed transfer is tried again (default 3)\n"
    "  --stall-limit N         end a live stream whose playlist stays the same for\n"
    "                          N target durations (default 6)\n"
    "  -q, --quiet             no progress and no log lines on standard error\n"
    "  -h, --help              this help\n"
    "  --version               the version\n"
    "\n"
    "Progress goes to standard error when it is a terminal.  Exit status: 0 done,\n"
    "1 the stream failed, 2 usage error.\n";

// A GLib log handler that drops what it receives; main() installs it for --quiet.
void quiet_log (const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

// Turns the command line into settings, throwing UsageError at the first bad argument. When
// @exit_now comes back true, help or version has been printed and the settings are incomplete, so
// the caller must leave without using them. Checks that involve several options wait until the
// loop is over, because options may come in any order.
record::Settings parse (int argc, char **argv, bool &exit_now)
{
  record::Settings settings;
  Arguments args (argc, argv);
  bool have_url = false;
  while (args.next ()) {
    const std::string &word = args.word ();
    if (args.is_operand ()) {
      if (have_url)
        throw UsageError ("one URL only");
      settings.url = word;
      have_url = true;
    } else if (word == "-o" || word == "--output") {
      settings.output = args.value ();
    } else if (word == "--variant") {
      std::string value = args.value ();
      if (value == "highest") {
        settings.policy = TAV_HLS_VARIANT_HIGHEST;
      } else if (value == "lowest") {
        settings.policy = TAV_HLS_VARIANT_LOWEST;
      } else {
        // Any other word is taken as a bitrate, so a misspelt "higest" is handed to parse_number
        // as a number between 1 and 4294967295.
        settings.policy = TAV_HLS_VARIANT_BITRATE;
        settings.bitrate = parse_number ("--variant", value, 1, G_MAXUINT32);
      }
    } else if (word == "--duration") {
      std::string value = args.value ();
      char *end = nullptr;
      // g_ascii_strtod reads a dot as the decimal point whatever the locale, so "1.5" means the
      // same everywhere.
      double seconds = g_ascii_strtod (value.c_str (), &end);
      // The test on *end refuses trailing text such as "10s". Writing !(seconds > 0) rather than
      // seconds <= 0 also refuses NaN, which compares false with everything, and the upper bound
      // refuses infinity.
      if (value.empty () || end == nullptr || *end != '\0' || !(seconds > 0) || seconds > 1e9)
        throw UsageError ("--duration needs a positive number of seconds, not '" + value + "'");
      settings.duration_s = seconds;
    } else if (word == "--events") {
      settings.events = args.value ();
    } else if (word == "--playlist-limit") {
      settings.playlist_limit = parse_number (word, args.value (), 1, G_MAXUINT32);
    } else if (word == "--retries") {
      // Zero is a valid choice here and differs from leaving the option out, which keeps the
      // optional empty.
      settings.retries = parse_number (word, args.value (), 0, 100);
    } else if (word == "--stall-limit") {
      settings.stall_limit = parse_number (word, args.value (), 2, 1000);
    } else if (word == "--audio") {
      settings.audio = args.value ();
    } else if (word == "--audio-output") {
      settings.audio_output = args.value ();
    } else if (word == "--low-latency") {
      args.flag ();
      settings.low_latency = true;
    } else if (word == "-q" || word == "--quiet") {
      args.flag ();
      settings.quiet = true;
    } else if (word == "-h" || word == "--help") {
      args.flag ();
      // Help returns as soon as it is reached, before the check for a URL, so "--help" alone
      // works; a bad argument placed before it still throws first.
      std::fputs (kHelp, stdout);
      exit_now = true;
      return settings;
    } else if (word == "--version") {
      args.flag ();
      std::printf ("tavhls-record %s\n", TAVHLS_RECORD_VERSION);
      exit_now = true;
      return settings;
    } else {
      throw UsageError ("unknown option " + word);
    }
  }
  if (!have_url)
    throw UsageError ("a URL is needed");
  // Both sides are true when the options are given together and both false when neither is. With
  // --audio alone it reads true != false and throws. An empty --audio-output counts as not given.
  if (settings.audio.has_value () != !settings.audio_output.empty ())
    throw UsageError ("--audio and --audio-output go together");
  if (!g_str_has_prefix (settings.url.c_str (), "http://") &&
      !g_str_has_prefix (settings.url.c_str (), "https://"))
    throw UsageError ("the URL must be http:// or https://");
  return settings;
}

}  // namespace

int main (int argc, char **argv)
{
  record::Settings settings;
  try {
    bool exit_now = false;
    // Parsing finishes before any file is opened, so a usage error never truncates an existing
    // recording.
    settings = parse (argc, argv, exit_now);
    if (exit_now)
      return 0;
  } catch (const UsageError &error) {
    std::fprintf (stderr, "tavhls-record: %s\nTry 'tavhls-record --help'.\n", error.what ());
    return kExitUsage;
  }
  // Must come before record::record, which creates the client. Only these three levels of the
  // "tavhls-client" domain are silenced; critical messages and errors still reach GLib's default
  // handler.
  if (settings.quiet)
    g_log_set_handler ("tavhls-client", static_cast<GLogLevelFlags> (G_LOG_LEVEL_MESSAGE |
            G_LOG_LEVEL_INFO | G_LOG_LEVEL_WARNING), quiet_log, nullptr);

  std::FILE *output = stdout;
  if (settings.output != "-") {
    // An existing file is truncated; "b" keeps the media bytes untranslated on platforms that tell
    // text from binary.
    output = std::fopen (settings.output.c_str (), "wb");
    if (output == nullptr) {
      std::fprintf (stderr, "tavhls-record: %s: %s\n", settings.output.c_str (), g_strerror (errno));
      return kExitUsage;
    }
  }
  // Stays null without --events, which write_line takes as "write nothing".
  std::FILE *events = nullptr;
  if (!settings.events.empty ()) {
    events = std::fopen (settings.events.c_str (), "w");
    if (events == nullptr) {
      std::fprintf (stderr, "tavhls-record: %s: %s\n", settings.events.c_str (), g_strerror (errno));
      // From here on, a failed open closes what was opened before it. Standard output is left
      // alone, since it was not opened here.
      if (output != stdout)
        std::fclose (output);
      return kExitUsage;
    }
  }
  std::FILE *audio_output = nullptr;
  if (settings.audio) {
    // Null only when fopen failed, as stdout is not null; without --audio the pointer stays null
    // and record() adds no second track.
    audio_output = settings.audio_output == "-" ? stdout : std::fopen (settings.audio_output.c_str (), "wb");
    if (audio_output == nullptr) {
      std::fprintf (stderr, "tavhls-record: %s: %s\n", settings.audio_output.c_str (), g_strerror (errno));
      if (output != stdout)
        std::fclose (output);
      if (events != nullptr)
        std::fclose (events);
      return kExitUsage;
    }
  }
  // The files are lent: record() writes and flushes them, and closing them remains the task of
  // this function.
  record::Outcome outcome = record::record (settings, output, audio_output, events);
  // fclose can be the first call to report a write error, such as a full disk, so its result
  // counts. It stands before the test of outcome.failed so that the file is closed even after a
  // failed run, while the message of the earlier failure is kept.
  if (audio_output != nullptr && audio_output != stdout && std::fclose (audio_output) != 0 &&
      !outcome.failed) {
    outcome.failed = true;
    outcome.message = "the audio output could not be written";
  }
  // Same order of tests as for the audio file; if both files fail to close, the audio message is
  // the one reported.
  if (output != stdout && std::fclose (output) != 0 && !outcome.failed) {
    outcome.failed = true;
    outcome.message = "the output could not be written";
  }
  if (events != nullptr)
    std::fclose (events);
  if (outcome.failed) {
    std::fprintf (stderr, "tavhls-record: %s\n", outcome.message.c_str ());
    return kExitFailed;
  }
  // Losses alone do not make the run a failure: the exit status is still 0. With an audio
  // rendition the number covers both tracks.
  if (!settings.quiet && outcome.lost > 0)
    std::fprintf (stderr, "tavhls-record: %" G_GUINT64_FORMAT " segments lost\n", outcome.lost);
  return 0;
}
