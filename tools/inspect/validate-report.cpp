// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-inspect --validate (validate-report.h): every file read (every URL
// fetched) first, so that an unreadable one ends the run before any output,
// then each text checked by tav_hls_validate_text() and its findings
// printed in line order; a URL of a multivariant playlist is followed by
// the findings of its media playlists (validate-group.h).
#include "validate-report.h"
#include "validate-group.h"

#include "common/input.h"
#include "common/json-writer.h"
#include "common/options.h"
#include "common/printable.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace inspect {

namespace {

using tool::Arguments;
using tool::GFree;
using tool::Input;
using tool::Json;
using tool::printable;
using tool::UsageError;

// Carries a validation run from the first look at the command line to the exit code.
// validation_requested decides whether this command line applies; run_validation then lets parse
// turn the words into options, holds every operand's text in memory, and only after that checks
// and prints. An optional JsonWriter travels along as the switch between the two output forms, and
// one status integer passes through the print calls to remember a broken MUST. Findings go to
// standard output, messages about input to standard error.
constexpr int kExitBroken = 1;
constexpr int kExitInput = 2;

struct ValidateOptions {
  bool json = false;
  std::optional<std::string> base_uri;
  std::vector<std::string> files;
};

ValidateOptions parse (int argc, char **argv)
{
  ValidateOptions options;
  Arguments args (argc, argv);
  while (args.next ()) {
    const std::string &arg = args.word ();
    if (args.is_operand ())
      options.files.push_back (arg);
    else if (arg == "--validate" || arg == "--json") {
      args.flag ();
      // The |= keeps an earlier --json in force when --validate follows it; a plain assignment
      // would reset it to false.
      options.json |= arg == "--json";
    }
    else if (arg == "--base-uri")
      options.base_uri = args.value ();
    else
      throw UsageError ("'" + printable (arg) + "' cannot be used with --validate (only --json "
          "and --base-uri)");
  }
  if (options.files.empty ())
    throw UsageError ("missing FILE");
  // Checked after the loop because --base-uri may stand before or after the operands. One URL
  // among several files is enough to refuse the option.
  for (const std::string &name : options.files)
    if (options.base_uri && is_url (name))
      throw UsageError ("--base-uri is for files: a URL is its own base");
  gsize from_stdin = 0;
  for (const std::string &name : options.files)
    from_stdin += name == "-" ? 1 : 0;
  if (from_stdin > 1)
    throw UsageError ("standard input (-) can be read only once");
  return options;
}

// The file:// URI of a file name as main.cpp gives it (relative URIs and
// QUERYPARAM read against it); nothing for standard input.
std::optional<std::string> base_of (const ValidateOptions &options, const std::string &name)
{
  if (options.base_uri)
    return options.base_uri;
  if (name == "-")
    return std::nullopt;
  const std::unique_ptr<gchar, GFree> absolute (g_canonicalize_filename (name.c_str (), nullptr));
  const std::unique_ptr<gchar, GFree> uri (g_filename_to_uri (absolute.get (), nullptr, nullptr));
  if (!uri)
    return std::nullopt;
  return std::string (uri.get ());
}

const char *severity_name (TavHLSSeverity severity)
{
  return severity == TAV_HLS_SEVERITY_MUST ? "must" : "should";
}

// FILE:LINE: must [4.4.3.1] message (occurs N times)
void print_line (const std::string &file, const TavHLSFinding &f)
{
  std::string line = printable (file) + ":";
  // A line number that is not above zero is left out together with its colon: "a.m3u8: must ..."
  // instead of "a.m3u8:12: must ...".
  if (f.line > 0)
    line += std::to_string (f.line) + ":";
  line += std::string (" ") + severity_name (f.severity) + " [" + printable (f.section) + "] "
      + printable (f.message);
  if (f.count > 1)
    line += " (occurs " + std::to_string (f.count) + " times)";
  std::printf ("%s\n", line.c_str ());
}

Json finding_json (const TavHLSFinding &f)
{
  auto optional_string = [] (const gchar *s) { return s != nullptr ? Json (s) : Json (nullptr); };
  Json j;
  j["severity"] = severity_name (f.severity);
  j["section"] = f.section;
  j["line"] = f.line > 0 ? Json (f.line) : Json (nullptr);
  j["message"] = f.message;
  j["uri"] = optional_string (f.uri);
  // Zero is a valid sequence number, so only a negative one becomes null; the line above treats
  // zero as no line.
  j["sequence"] = f.sequence >= 0 ? Json (f.sequence) : Json (nullptr);
  j["count"] = f.count;
  j["rule"] = f.rule;
  return j;
}

// A FILE read, or a URL fetched (with where it came from after redirects).
struct Operand {
  Input input;
  // Set only for a fetched operand. run_validation uses it both as the base URI and as the sign
  // that media playlists may follow.
  std::optional<std::string> url;
};

void print (std::optional<tool::JsonWriter> &json, const Checked &c, int &status)
{
  if (json) {
    json->begin_object ();
    json->member ("file", c.file);
    json->member ("base_uri", c.base_uri ? Json (*c.base_uri) : Json (nullptr));
    json->key ("findings");
    json->begin_array ();
  }
  for (guint i = 0; i < c.findings->len; i++) {
    const auto *f = static_cast<const TavHLSFinding *> (g_ptr_array_index (c.findings.get (), i));
    // Raises status from 0 to 1 and never lowers it, so a later file without a broken MUST cannot
    // hide an earlier one. Findings of lesser severity leave it alone.
    if (f->severity == TAV_HLS_SEVERITY_MUST && status == 0)
      status = kExitBroken;
    if (json)
      json->value (finding_json (*f));
    else
      print_line (c.file == "-" ? "standard input" : c.file, *f);
  }
  if (json) {
    json->end_array ();
    json->end_object ();
  }
}

}  // namespace

bool validation_requested (int argc, char **argv)
{
  bool validate = false;
  for (int i = 1; i < argc; i++) {
    const std::string word (argv[i]);
    if (word == "--")
      break;
    // Returns at once, so --help wins even after --validate. Behind "--" the same word is an
    // operand and is not looked at.
    if (word == "--help" || word == "-h" || word == "--version" || word == "-V")
      return false;
    // The form with "=" counts too, so such a word is dealt with by this command line's own
    // parser.
    validate |= word == "--validate" || word.rfind ("--validate=", 0) == 0;
  }
  return validate;
}

int run_validation (int argc, char **argv)
{
  const ValidateOptions options = parse (argc, argv);
  Fetcher fetcher;
  std::vector<Operand> operands;
  for (const std::string &name : options.files) {
    std::string error, effective;
    std::optional<Input> input = is_url (name) ? fetcher.fetch (name, effective, error)
                                               : tool::read_input (name, error);
    if (!input) {
      std::fprintf (stderr, "tavhls-inspect: %s\n", printable (error).c_str ());
      return kExitInput;
    }
    operands.push_back ({std::move (*input), is_url (name) ? std::optional (effective) : std::nullopt});
  }

  std::optional<tool::JsonWriter> json;
  if (options.json) {
    // Opened only once every operand has been read, so a failed read leaves standard output empty
    // instead of holding half an array.
    json.emplace (stdout);
    json->begin_array ();
  }
  int status = 0;
  bool input_error = false;
  for (const Operand &operand : operands) {
    const Input &input = operand.input;
    const std::optional<std::string> base = operand.url ? operand.url : base_of (options, input.name);
    GError *error = nullptr;
    Checked checked {input.name, base, FindingArray (tav_hls_validate_text (input.text.get (),
        input.size, base ? base->c_str () : nullptr, &error))};
    // No array means the check itself failed, which differs from an empty array, a text without
    // findings. The run goes on with the next operand and remembers the failure for the exit code.
    if (!checked.findings) {
      std::fprintf (stderr, "tavhls-inspect: %s: %s\n", printable (input.display_name ()).c_str (),
          printable (error != nullptr ? error->message : "cannot be validated").c_str ());
      g_clear_error (&error);
      input_error = true;
      continue;
    }
    print (json, checked, status);
    if (!operand.url)
      continue;
    // A fetched multivariant playlist brings its media playlists.
    std::vector<std::string> errors;
    for (const Checked &media : check_media_playlists (fetcher, input, *operand.url, errors))
      print (json, media, status);
    for (const std::string &message : errors)
      std::fprintf (stderr, "tavhls-inspect: %s\n", printable (message).c_str ());
    input_error |= !errors.empty ();
  }
  if (json) {
    json->end_array ();
    json->finish ();
  }
  // An input error outranks a broken MUST: with status 1 from one playlist and another that could
  // not be fetched, the result is 2.
  return input_error ? kExitInput : status;
}

}  // namespace inspect
