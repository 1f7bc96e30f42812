// SPDX-License-Identifier: LGPL-2.1-or-later
// Runs tavhls-inspect --json over every playlist of a recorded baseline and
// checks that each document still holds every key and value the recorded
// one held, and that the exit status is the same: a later version may only
// add keys (and raise "schema").
//
//   baseline-check TOOL CORPUS_DIR BASELINE CHANGES
//
// BASELINE: one JSON object a line, {"file", "exit", "json"}, each file
// relative to CORPUS_DIR, where the tool runs.  CHANGES: the differences a
// change of the behaviour made on purpose, one a line: the file, a JSON
// pointer ("/master/variants/0", or "*" for the whole document and its exit
// status) and why; a difference at or under that pointer is allowed and
// listed.  Lines starting with "#" are comments.  Exits 0 when every
// difference is allowed, 1 otherwise, 2 for a usage or input error.
#include <glib.h>
#include <sys/wait.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;

namespace {

constexpr const char *kBase = "http://media.example.com/path/index.m3u8";

struct Change {
  std::string file;
  std::string pointer;
  std::string why;
  bool seen = false;
};

std::vector<Change> read_changes (const char *path, bool &ok)
{
  std::vector<Change> changes;
  std::ifstream in (path);
  ok = in.good ();
  std::string line;
  while (std::getline (in, line)) {
    if (line.empty () || line[0] == '#')
      continue;
    std::istringstream fields (line);
    Change c;
    fields >> c.file >> c.pointer;
    std::getline (fields >> std::ws, c.why);
    if (c.file.empty () || c.pointer.empty () || c.why.empty ()) {
      std::cerr << path << ": not FILE POINTER WHY: " << line << "\n";
      ok = false;
      continue;
    }
    changes.push_back (c);
  }
  return changes;
}

// The change that allows a difference at this pointer of this file, if any.
Change *allowed (std::vector<Change> &changes, const std::string &file, const std::string &pointer)
{
  for (Change &c : changes) {
    if (c.file != file)
      continue;
    if (c.pointer == "*" || pointer == c.pointer ||
        (pointer.starts_with (c.pointer) && pointer[c.pointer.size ()] == '/'))
      return &c;
  }
  return nullptr;
}

std::string escape (const std::string &key)
{
  std::string out;
  for (char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

// Every difference between the old document and the new one at which the
// new one does not hold what the old one did: a key gone, a value changed,
// an array of another length.
void differences (const Json &old_value, const Json &new_value, const std::string &pointer,
    std::vector<std::pair<std::string, std::string>> &out)
{
  if (old_value.is_object ()) {
    if (!new_value.is_object ()) {
      out.emplace_back (pointer, "was an object, is " + new_value.dump ());
      return;
    }
    for (const auto &[key, value] : old_value.items ()) {
      const std::string at = pointer + "/" + escape (key);
      const auto found = new_value.find (key);
      if (found == new_value.end ())
        out.emplace_back (at, "is gone (was " + value.dump () + ")");
      else
        differences (value, *found, at, out);
    }
    return;
  }
  if (old_value.is_array ()) {
    if (!new_value.is_array () || new_value.size () != old_value.size ()) {
      out.emplace_back (pointer, "was " + old_value.dump () + ", is " + new_value.dump ());
      return;
    }
    for (std::size_t i = 0; i < old_value.size (); ++i)
      differences (old_value[i], new_value[i], pointer + "/" + std::to_string (i), out);
    return;
  }
  if (old_value != new_value)
    out.emplace_back (pointer, "was " + old_value.dump () + ", is " + new_value.dump ());
}

struct Run {
  bool ok = false;
  int exit = -1;
  std::string out, err;
};

Run run_tool (const char *tool, const char *corpus, const std::string &file)
{
  Run run;
  const gchar *argv[] = { tool, "--json", "--base-uri", kBase, file.c_str (), nullptr };
  gchar *out = nullptr, *err = nullptr;
  gint status = 0;
  GError *error = nullptr;
  if (!g_spawn_sync (corpus, const_cast<gchar **> (argv), nullptr, G_SPAWN_DEFAULT, nullptr,
          nullptr, &out, &err, &status, &error)) {
    run.err = error->message;
    g_error_free (error);
    return run;
  }
  run.out = out != nullptr ? out : "";
  run.err = err != nullptr ? err : "";
  g_free (out);
  g_free (err);
  if (!WIFEXITED (status)) {
    run.err += "\n(did not exit normally)";
    return run;
  }
  run.ok = true;
  run.exit = WEXITSTATUS (status);
  return run;
}

}  // namespace

int main (int argc, char **argv)
{
  if (argc != 5) {
    std::cerr << "usage: baseline-check TOOL CORPUS_DIR BASELINE CHANGES\n";
    return 2;
  }
  // The tool runs in the corpus folder: a relative name would no longer find it.
  const std::unique_ptr<gchar, decltype (&g_free)> tool_path (
      g_canonicalize_filename (argv[1], nullptr), g_free);
  const char *tool = tool_path.get (), *corpus = argv[2];
  if (!g_file_test (corpus, G_FILE_TEST_IS_DIR)) {
    std::cout << "skipped: " << corpus << " does not exist\n";
    return 77;
  }
  bool changes_ok = false;
  std::vector<Change> changes = read_changes (argv[4], changes_ok);
  std::ifstream baseline (argv[3]);
  if (!baseline || !changes_ok) {
    std::cerr << "cannot read " << (baseline ? argv[4] : argv[3]) << "\n";
    return 2;
  }

  int files = 0, failed = 0, changed = 0;
  std::string line;
  while (std::getline (baseline, line)) {
    if (line.empty ())
      continue;
    const Json entry = Json::parse (line, nullptr, false);
    if (entry.is_discarded () || !entry.contains ("file") || !entry.contains ("json")) {
      std::cerr << argv[3] << ": not a baseline line: " << line.substr (0, 80) << "\n";
      return 2;
    }
    const std::string file = entry["file"].get<std::string> ();
    ++files;
    const Run run = run_tool (tool, corpus, file);
    if (!run.ok) {
      std::cout << "FAIL: " << file << ": " << run.err << "\n";
      ++failed;
      continue;
    }
    const Json document = Json::parse (run.out, nullptr, false);
    if (document.is_discarded ()) {
      std::cout << "FAIL: " << file << ": --json gave no JSON document\n" << run.err << "\n";
      ++failed;
      continue;
    }

    std::vector<std::pair<std::string, std::string>> found;
    if (run.exit != entry["exit"].get<int> ())
      found.emplace_back ("(exit status)", "was " + entry["exit"].dump () + ", is " +
          std::to_string (run.exit));
    Json recorded = entry["json"];
    // The schema number may go up with new keys; nothing else may change.
    if (document.contains ("schema") && document["schema"].is_number_integer () &&
        document["schema"].get<int> () >= recorded.value ("schema", 0))
      recorded["schema"] = document["schema"];
    differences (recorded, document, "", found);

    for (const auto &[pointer, what] : found) {
      const std::string at = pointer == "(exit status)" ? "*" : pointer;
      if (Change *c = allowed (changes, file, at)) {
        c->seen = true;
        ++changed;
        std::cout << "changed on purpose: " << file << " " << pointer << " " << what.substr (0, 300)
                  << (what.size () > 300 ? "..." : "") << "\n    (" << c->why << ")\n";
      } else {
        ++failed;
        std::cout << "FAIL: " << file << " " << pointer << " " << what.substr (0, 600)
                  << (what.size () > 600 ? "..." : "") << "\n";
      }
    }
  }
  for (const Change &c : changes)
    if (!c.seen)
      std::cout << "not seen (yet): " << c.file << " " << c.pointer << " (" << c.why << ")\n";
  std::cout << files << " playlists, " << changed << " differences made on purpose, " << failed
            << " others\n";
  return failed == 0 ? 0 : 1;
}
