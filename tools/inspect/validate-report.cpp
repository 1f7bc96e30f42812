// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-inspect --validate (validate-report.h): every file read first, so
// that an unreadable one ends the run before any output, then each text
// checked by tav_hls_validate_text() and its findings printed in line order.
#include "validate-report.h"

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
  gsize from_stdin = 0;
  for (const std::string &name : options.files)
    from_stdin += name == "-" ? 1 : 0;
  if (from_stdin > 1)
    throw UsageError ("standard input (-) can be read only once");
  return options;
}

struct ArrayUnref {
  void operator() (GPtrArray *array) const { g_ptr_array_unref (array); }
};
using Findings = std::unique_ptr<GPtrArray, ArrayUnref>;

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
  j["sequence"] = f.sequence >= 0 ? Json (f.sequence) : Json (nullptr);
  j["count"] = f.count;
  j["rule"] = f.rule;
  return j;
}

}  // namespace

bool validation_requested (int argc, char **argv)
{
  bool validate = false;
  for (int i = 1; i < argc; i++) {
    const std::string word (argv[i]);
    if (word == "--")
      break;
    if (word == "--help" || word == "-h" || word == "--version" || word == "-V")
      return false;
    validate |= word == "--validate" || word.rfind ("--validate=", 0) == 0;
  }
  return validate;
}

int run_validation (int argc, char **argv)
{
  const ValidateOptions options = parse (argc, argv);
  std::vector<Input> inputs;
  for (const std::string &name : options.files) {
    std::string error;
    std::optional<Input> input = tool::read_input (name, error);
    if (!input) {
      std::fprintf (stderr, "tavhls-inspect: %s\n", printable (error).c_str ());
      return kExitInput;
    }
    inputs.push_back (std::move (*input));
  }

  std::optional<tool::JsonWriter> json;
  if (options.json) {
    json.emplace (stdout);
    json->begin_array ();
  }
  int status = 0;
  for (const Input &input : inputs) {
    const std::optional<std::string> base = base_of (options, input.name);
    GError *error = nullptr;
    const Findings findings (tav_hls_validate_text (input.text.get (), input.size,
        base ? base->c_str () : nullptr, &error));
    if (!findings) {
      std::fprintf (stderr, "tavhls-inspect: %s: %s\n", printable (input.display_name ()).c_str (),
          printable (error != nullptr ? error->message : "cannot be validated").c_str ());
      g_clear_error (&error);
      status = kExitInput;
      continue;
    }
    if (json) {
      json->begin_object ();
      json->member ("file", input.name);
      json->member ("base_uri", base ? Json (*base) : Json (nullptr));
      json->key ("findings");
      json->begin_array ();
    }
    for (guint i = 0; i < findings->len; i++) {
      const auto *f = static_cast<const TavHLSFinding *> (g_ptr_array_index (findings.get (), i));
      if (f->severity == TAV_HLS_SEVERITY_MUST && status == 0)
        status = kExitBroken;
      if (json)
        json->value (finding_json (*f));
      else
        print_line (input.display_name (), *f);
    }
    if (json) {
      json->end_array ();
      json->end_object ();
    }
  }
  if (json) {
    json->end_array ();
    json->finish ();
  }
  return status;
}

}  // namespace inspect
