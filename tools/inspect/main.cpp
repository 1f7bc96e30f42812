// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-inspect: command line, the order of events, and the exit status.
//
// The tool is a user of the public API only.  main.cpp reads the command
// line, session.cpp drives the library (load, refreshes, the reader's walk,
// variant selection), fetch.cpp fetches a playlist named by a URL, and
// human.cpp and json-report.cpp are the two reports that show the results.  Reading the files, catching what the parser logs
// and the JSON writer are shared with the project's other tools (common/).
//
// Exit status: 0 when the playlist and every refresh were accepted, 1 when
// one was refused (by the parser, or because the text holds a NUL byte), 2
// for a usage error or a file (or URL) that cannot be read.
#include "fetch.h"
#include "report.h"
#include "validate-report.h"

#include "common/options.h"
#include "common/printable.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef TAVHLS_INSPECT_VERSION
#define TAVHLS_INSPECT_VERSION "unknown"
#endif

namespace inspect {

namespace {

using tool::Arguments;
using tool::GFree;
using tool::parse_number;
using tool::printable;
using tool::read_input;
using tool::UsageError;

constexpr const char kProgram[] = "tavhls-inspect";
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

const char kHelp[] =
    "Usage: tavhls-inspect [OPTIONS] FILE|URL|-\n"
    "       tavhls-inspect --validate [--json] [--base-uri URI] FILE|URL...\n"
    "Shows what the tavhls parser makes of an HLS playlist (FILE, a URL, or\n"
    "standard input for -) and of a sequence of live refreshes.  An http:// or\n"
    "https:// URL is fetched through the client library, a file:// URL read as\n"
    "its file.\n"
    "\n"
    "Options:\n"
    "  --json                 print the whole model as one JSON document\n"
    "  --all                  list every segment (default: the first and last 5)\n"
    "  --base-uri URI         the URI the playlist was fetched from; relative URIs\n"
    "                         resolve against it (default: the file's file:// URI,\n"
    "                         a URL's after redirects; none for standard input)\n"
    "  --refresh FILE2        apply FILE2 as a refresh of the media playlist; may be\n"
    "                         given more than once, applied in order\n"
    "  --refresh N            with a URL: reload the media playlist N times, each\n"
    "                         after its reload delay, and apply each text\n"
    "  --walk N               hand out up to N segments to a reader after the load\n"
    "                         and after each refresh\n"
    "  --parts N              hand out up to N parts to the part reader after the\n"
    "                         load and after each refresh\n"
    "  --variant-for BITRATE  print the variant chosen for BITRATE bits/s; may be\n"
    "                         given more than once\n"
    "  --lenient              read as players do: a byte-order mark, blank or comment\n"
    "                         lines before #EXTM3U, lone CR line ends, a decimal\n"
    "                         EXT-X-TARGETDURATION, spaces around URI lines, EXTINF:0\n"
    "                         (TAV_HLS_PARSE_LENIENT), each with a warning\n"
    "  --keep-relative        without a base URI, keep relative URIs as written\n"
    "                         (TAV_HLS_PARSE_KEEP_RELATIVE_URIS)\n"
    "  --log-level N          write the parser's log lines up to level N (0-7) on\n"
    "                         standard error (default 0: none)\n"
    "  --write                print the playlist as the library writes it back (after\n"
    "                         the refreshes, if any) instead of a report\n"
    "  --relative-to URI      with --write: write URIs relative to URI, where the text\n"
    "                         will be served from (default: as stored, absolute)\n"
    "  --validate             check each FILE against the protocol's rules and print\n"
    "                         what breaks them (with --json: one JSON document);\n"
    "                         exit 1 when a MUST is broken; takes several files;\n"
    "                         a URL of a multivariant playlist brings its\n"
    "                         media playlists, compared with each other\n"
    "  -h, --help             print this help and exit\n"
    "  -V, --version          print the version and exit\n"
    "\n"
    "Exit status: 0 when the playlist and every refresh were accepted, 1 when one\n"
    "was refused, 2 for a usage error or a file or URL that cannot be read.\n";

struct Options {
  bool json = false;
  bool all = false;
  bool help = false;
  bool version = false;
  std::optional<std::string> base_uri;
  std::vector<std::string> refreshes;
  // With a URL: how many reloads (--refresh N).
  guint reloads = 0;
  std::optional<guint> walk;
  std::optional<guint> parts;
  std::vector<guint> bitrates;
  guint log_level = 0;
  std::optional<std::string> file;
  bool write = false;
  std::optional<std::string> relative_to;
  bool lenient = false;
  bool keep_relative = false;

  // The flags the texts are read with; none: the entry points without flags.
  TavHLSParseFlags flags () const
  {
    guint f = TAV_HLS_PARSE_NONE;
    if (lenient)
      f |= TAV_HLS_PARSE_LENIENT;
    if (keep_relative)
      f |= TAV_HLS_PARSE_KEEP_RELATIVE_URIS;
    return static_cast<TavHLSParseFlags> (f);
  }
};

Options parse_options (int argc, char **argv)
{
  Options options;
  Arguments args (argc, argv);
  while (args.next ()) {
    const std::string &arg = args.word ();
    if (args.is_operand ()) {
      if (options.file)
        throw UsageError ("one FILE only, got '" + printable (*options.file) + "' and '"
            + printable (arg) + "'");
      options.file = arg;
      continue;
    }
    auto flag = [&args] (bool &target) {
      args.flag ();
      target = true;
    };

    if (arg == "--json")
      flag (options.json);
    else if (arg == "--all")
      flag (options.all);
    else if (arg == "--help" || arg == "-h")
      flag (options.help);
    else if (arg == "--version" || arg == "-V")
      flag (options.version);
    else if (arg == "--base-uri")
      options.base_uri = args.value ();
    else if (arg == "--refresh")
      options.refreshes.push_back (args.value ());
    else if (arg == "--walk")
      options.walk = parse_number (arg, args.value (), 1, G_MAXINT);
    else if (arg == "--parts")
      options.parts = parse_number (arg, args.value (), 1, G_MAXINT);
    else if (arg == "--variant-for")
      options.bitrates.push_back (parse_number (arg, args.value (), 0, G_MAXUINT32));
    else if (arg == "--log-level")
      options.log_level = parse_number (arg, args.value (), TAV_LEVEL_NONE, TAV_LEVEL_TRACE);
    else if (arg == "--write")
      flag (options.write);
    else if (arg == "--relative-to")
      options.relative_to = args.value ();
    else if (arg == "--lenient")
      flag (options.lenient);
    else if (arg == "--keep-relative")
      flag (options.keep_relative);
    else
      throw UsageError ("unknown option '" + printable (arg) + "'");
  }
  if (options.help || options.version)
    return options;
  if (!options.file)
    throw UsageError ("missing FILE");
  if (is_url (*options.file)) {
    if (options.refreshes.size () > 1)
      throw UsageError ("with a URL, --refresh is given once, with the number of reloads");
    if (!options.refreshes.empty ())
      options.reloads = parse_number ("--refresh", options.refreshes.front (), 1, G_MAXINT);
    options.refreshes.clear ();
  }
  gsize from_stdin = *options.file == "-" ? 1 : 0;
  for (const std::string &name : options.refreshes)
    from_stdin += name == "-" ? 1 : 0;
  if (from_stdin > 1)
    throw UsageError ("standard input (-) can be read only once");
  // The written text replaces the report.
  if (options.write && (options.json || options.all || options.walk || !options.bitrates.empty ()))
    throw UsageError ("--write prints the playlist alone: not with --json, --all, --walk or "
        "--variant-for");
  if (options.relative_to && !options.write)
    throw UsageError ("--relative-to needs --write");
  return options;
}

// The absolute file:// URI of a file name, relative to the working
// directory as the shell names it; nothing when GLib cannot make one.
std::optional<std::string> file_uri (const std::string &name)
{
  const std::unique_ptr<gchar, GFree> absolute (g_canonicalize_filename (name.c_str (), nullptr));
  const std::unique_ptr<gchar, GFree> uri (g_filename_to_uri (absolute.get (), nullptr, nullptr));
  if (!uri)
    return std::nullopt;
  return std::string (uri.get ());
}

// File names come from the user and may hold anything.
void error_line (const std::string &message)
{
  std::fprintf (stderr, "%s: %s\n", kProgram, printable (message).c_str ());
}

// The API says only NULL or FALSE; the reasons are what the parser logged.
void explain_refusal (const std::string &what, const Outcome &outcome, const char *base_uri)
{
  // The entry points with flags tell the reason that decided.
  error_line (what + ": " + outcome.reason + (outcome.error.empty () ? "" : ": " + outcome.error));
  bool unresolved = false;
  for (const LogLine &line : outcome.messages) {
    std::fprintf (stderr, "  %-5s %s: %s\n", line.level_name.c_str (),
        printable (line.function).c_str (), printable (line.message).c_str ());
    unresolved |= line.function == "uri_join";
  }
  if (outcome.messages.empty () && outcome.parsed)
    std::fprintf (stderr, "  (the parser logged no reason)\n");
  if (unresolved && base_uri == nullptr)
    error_line ("hint: relative URIs resolve only against a --base-uri");
}

// The text of refresh NUMBER (from 1) of the media playlist: the next
// --refresh file, or the playlist reloaded from its URL.  Nothing, with
// error set, when it cannot be had.
using RefreshSource =
    std::function<std::optional<Input> (guint number, TavM3U8 *m3u8, std::string &error)>;

// A URL reloaded after the playlist's reload delay (none for an on-demand
// one), from its reload URI; with a --base-uri of the user's, the URI the
// playlist came from.
RefreshSource reloads_of (Fetcher &fetcher, const std::string &effective_url, bool own_base)
{
  return [&fetcher, effective_url, own_base] (guint, TavM3U8 *m3u8, std::string &error) {
    const TavClockTime delay = tav_m3u8_get_reload_delay (m3u8);
    if (delay != TAV_CLOCK_TIME_NONE && delay > 0)
      g_usleep (static_cast<gulong> (delay / 1000));
    std::string url = effective_url;
    if (!own_base) {
      const std::unique_ptr<gchar, GFree> reload (tav_m3u8_get_reload_uri (m3u8, FALSE));
      if (reload)
        url = reload.get ();
    }
    std::string ignored;
    return fetcher.fetch (url, ignored, error);
  };
}

// --write: the refreshes applied, then the text the library writes.
int write_back (ParserLog &log, const Options &options, const Input &playlist,
    const Outcome &first, TavHLSMasterPlaylist *master, guint count, const RefreshSource &next,
    const char *base_uri)
{
  if (!first.accepted) {
    explain_refusal (playlist.display_name (), first, base_uri);
    return kExitRefused;
  }
  TavM3U8 *m3u8 = master->is_simple ? master->default_variant->m3u8 : nullptr;
  int status = 0;
  for (guint number = 1; number <= count; number++) {
    std::string error;
    std::optional<Input> input = next (number, m3u8, error);
    if (!input) {
      error_line (error);
      return kExitUsage;
    }
    const Outcome outcome = refresh (log, *input, m3u8, options.flags ());
    if (!outcome.accepted) {
      explain_refusal ("refresh " + std::to_string (number) + " (" + input->display_name () + ")",
          outcome, base_uri);
      status = kExitRefused;
    }
  }
  std::string text;
  const Outcome written = write_text (log, master,
      options.relative_to ? options.relative_to->c_str () : nullptr, text);
  if (!written.accepted) {
    explain_refusal (playlist.display_name (), written, base_uri);
    return kExitRefused;
  }
  std::fwrite (text.data (), 1, text.size (), stdout);
  return status;
}

struct MasterUnref {
  void operator() (TavHLSMasterPlaylist *master) const { tav_hls_master_playlist_unref (master); }
};

int run (int argc, char **argv)
{
  if (validation_requested (argc, argv))
    return run_validation (argc, argv);
  const Options options = parse_options (argc, argv);
  if (options.help) {
    std::fputs (kHelp, stdout);
    return 0;
  }
  if (options.version) {
    std::printf ("%s %s\n", kProgram, TAVHLS_INSPECT_VERSION);
    return 0;
  }

  // Every file is read before the first is parsed: an unreadable refresh
  // ends the run before any output.  A URL's reloads are fetched as they
  // come.
  std::string error;
  Fetcher fetcher;
  const bool from_url = is_url (*options.file);
  std::string effective_url;
  std::optional<Input> playlist = from_url ? fetcher.fetch (*options.file, effective_url, error)
                                           : read_input (*options.file, error);
  if (!playlist) {
    error_line (error);
    return kExitUsage;
  }
  std::vector<Input> refreshes;
  for (const std::string &name : options.refreshes) {
    std::optional<Input> input = read_input (name, error);
    if (!input) {
      error_line (error);
      return kExitUsage;
    }
    refreshes.push_back (std::move (*input));
  }
  const guint refresh_count = from_url ? options.reloads : static_cast<guint> (refreshes.size ());
  const RefreshSource next_refresh = from_url
      ? reloads_of (fetcher, effective_url, options.base_uri.has_value ())
      : RefreshSource ([&refreshes] (guint number, TavM3U8 *, std::string &) {
          return std::optional<Input> (std::move (refreshes[number - 1]));
        });

  // As a browser opens a file: its relative URIs resolve against its own
  // file:// URI, a URL's against the URL after redirects.  Standard input
  // has no place to resolve against.
  const std::optional<std::string> base = options.base_uri ? options.base_uri
      : from_url ? std::optional<std::string> (effective_url)
      : (playlist->name == "-" ? std::nullopt : file_uri (playlist->name));
  const char *base_uri = base ? base->c_str () : nullptr;
  ParserLog log (options.log_level);
  TavHLSMasterPlaylist *loaded = nullptr;
  const Outcome first = load (log, *playlist, base_uri, options.flags (), &loaded);
  const std::unique_ptr<TavHLSMasterPlaylist, MasterUnref> master (loaded);

  // The variants of a master playlist hold only their URIs: there are no
  // segments to walk and no media playlist to refresh.
  if (master && !master->is_simple && (refresh_count > 0 || options.walk || options.parts))
    throw UsageError (printable (playlist->display_name ()) + " is a master playlist; "
        + (options.walk ? "--walk" : options.parts ? "--parts" : "--refresh") + " needs a media playlist");

  if (options.write)
    return write_back (log, options, *playlist, first, master.get (), refresh_count, next_refresh,
        base_uri);

  const std::unique_ptr<Report> report =
      options.json ? make_json_report (stdout) : make_human_report (stdout, options.all);
  report->loaded (*playlist, base_uri, first, master.get ());
  if (!first.accepted) {
    report->finish ();
    explain_refusal (playlist->display_name (), first, base_uri);
    return kExitRefused;
  }

  TavM3U8 *m3u8 = master->is_simple ? master->default_variant->m3u8 : nullptr;
  if (options.walk)
    report->walked (walk (m3u8, *options.walk));
  if (options.parts)
    report->walked_parts (walk_parts (m3u8, *options.parts));
  for (const guint bitrate : options.bitrates)
    report->chose (choose (master.get (), bitrate));

  int status = 0;
  for (guint number = 1; number <= refresh_count; number++) {
    std::optional<Input> input = next_refresh (number, m3u8, error);
    if (!input) {
      report->finish ();
      std::fflush (stdout);
      error_line ("refresh " + std::to_string (number) + ": " + error);
      return kExitUsage;
    }
    const Outcome outcome = refresh (log, *input, m3u8, options.flags ());
    report->refreshed (number, *input, outcome, m3u8);
    if (!outcome.accepted) {
      std::fflush (stdout);
      explain_refusal ("refresh " + std::to_string (number) + " (" + input->display_name () + ")",
          outcome, base_uri);
      status = kExitRefused;
    }
    if (options.walk)
      report->walked (walk (m3u8, *options.walk));
    if (options.parts)
      report->walked_parts (walk_parts (m3u8, *options.parts));
  }
  report->finish ();
  return status;
}

}  // namespace

}  // namespace inspect

int main (int argc, char **argv)
{
  // Nothing may escape: a usage error or any failure of the tool itself ends
  // with status 2 and a message, never with an abort.
  try {
    const int status = inspect::run (argc, argv);
    // A report that did not reach its reader is no success.
    if (std::fflush (stdout) != 0 || std::ferror (stdout)) {
      std::fprintf (stderr, "%s: standard output: write error\n", inspect::kProgram);
      return inspect::kExitUsage;
    }
    return status;
  } catch (const tool::UsageError &e) {
    std::fflush (stdout);
    std::fprintf (stderr, "%s: %s\n%s", inspect::kProgram, e.what (),
        "Usage: tavhls-inspect [OPTIONS] FILE|URL|-\nTry 'tavhls-inspect --help' for more.\n");
  } catch (const std::exception &e) {
    std::fflush (stdout);
    std::fprintf (stderr, "%s: internal error: %s\n", inspect::kProgram, e.what ());
  } catch (...) {
    std::fflush (stdout);
    std::fprintf (stderr, "%s: internal error\n", inspect::kProgram);
  }
  return inspect::kExitUsage;
}
