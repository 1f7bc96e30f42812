// SPDX-License-Identifier: LGPL-2.1-or-later
// Every field playlist (the corpus beside the tree, modern/ included)
// validates, and gives the findings recorded in corpus-findings.txt: one
// line per finding (file, rule, severity, section, line, count), or
// "FILE clean".  A change of a rule shows as the lines it adds and removes.
//
// To record the findings anew after a deliberate change of the rules:
//   TAVHLS_UPDATE_BASELINE=1 build/tests/unit_test_corpus_findings
// then read the difference (git diff) line by line before committing it.
#include <gtest/gtest.h>

#include <m3u8.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char kBaseline[] = TAVHLS_SOURCE_DIR "/tests/unit/validate/corpus-findings.txt";

std::vector<fs::path> playlists (const fs::path &dir)
{
  std::vector<fs::path> out;
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator (dir, ec))
    if (e.is_regular_file () && e.path ().extension () == ".m3u8")
      out.push_back (e.path ());
  std::sort (out.begin (), out.end ());
  return out;
}

std::vector<std::string> findings_of (const std::string &name, const std::string &text)
{
  GError *error = nullptr;
  GPtrArray *array = tav_hls_validate_text (text.data (), text.size (), nullptr, &error);
  EXPECT_EQ (error, nullptr) << name;
  g_clear_error (&error);
  std::vector<std::string> lines;
  if (array == nullptr)
    return lines;
  for (guint i = 0; i < array->len; i++) {
    const auto *f = static_cast<const TavHLSFinding *> (g_ptr_array_index (array, i));
    lines.push_back (name + " " + f->rule + " "
        + (f->severity == TAV_HLS_SEVERITY_MUST ? "must" : "should") + " " + f->section
        + " line=" + std::to_string (f->line) + " count=" + std::to_string (f->count));
  }
  g_ptr_array_unref (array);
  if (lines.empty ())
    lines.push_back (name + " clean");
  return lines;
}

std::vector<std::string> read_lines (const char *path)
{
  std::vector<std::string> lines;
  std::ifstream in (path);
  for (std::string line; std::getline (in, line);)
    if (!line.empty () && line[0] != '#')
      lines.push_back (line);
  return lines;
}

TEST (CorpusFindings, EveryFieldPlaylistGivesItsRecordedFindings)
{
  const fs::path corpus (TAVHLS_CORPUS_DIR);
  std::vector<fs::path> files = playlists (corpus);
  if (files.empty ())
    GTEST_SKIP () << "no field playlists at " << corpus;
  for (const fs::path &p : playlists (corpus / "modern"))
    files.push_back (p);

  std::vector<std::string> actual;
  for (const fs::path &p : files) {
    std::ifstream in (p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf ();
    const std::string name = fs::relative (p, corpus).generic_string ();
    for (std::string &line : findings_of (name, text.str ()))
      actual.push_back (std::move (line));
  }

  if (g_getenv ("TAVHLS_UPDATE_BASELINE") != nullptr) {
    std::ofstream out (kBaseline);
    out << "# The findings of every field playlist: file rule severity section line count.\n"
           "# Written by TAVHLS_UPDATE_BASELINE=1 build/tests/unit_test_corpus_findings.\n";
    for (const std::string &line : actual)
      out << line << "\n";
    GTEST_SKIP () << "wrote " << kBaseline;
  }

  const std::vector<std::string> expected = read_lines (kBaseline);
  ASSERT_FALSE (expected.empty ()) << kBaseline << " is missing or empty";
  const std::multiset<std::string> want (expected.begin (), expected.end ());
  const std::multiset<std::string> got (actual.begin (), actual.end ());
  std::string diff;
  for (const std::string &line : expected)
    if (got.count (line) < want.count (line))
      diff += "- " + line + "\n";
  for (const std::string &line : actual)
    if (want.count (line) < got.count (line))
      diff += "+ " + line + "\n";
  EXPECT_TRUE (diff.empty ()) << "findings differ from " << kBaseline
      << " (- recorded, + now; TAVHLS_UPDATE_BASELINE=1 records them anew):\n" << diff;
}

}  // namespace
