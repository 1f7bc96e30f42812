// SPDX-License-Identifier: LGPL-2.1-or-later
// Replays inputs through a fuzz target's entry point without libFuzzer, so
// that every CTest run (normal, sanitizer and valgrind builds alike) passes
// the seed corpus and every saved regression through the parsers.
//
// Arguments are files or directories (read one level deep, in name order;
// names starting with "." are skipped).  Each input is run whole and cut
// short at a few points, since a text that ends in the middle of a line or
// an attribute is the most common malformed input of all.
#include "fuzz-common.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t *data, size_t size);

namespace {

void say (const std::string &line)
{
  fputs (line.c_str (), stderr);
}

std::vector<std::filesystem::path> collect (const char *arg)
{
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  const fs::path path (arg);
  std::error_code ec;
  if (fs::is_directory (path, ec)) {
    for (const auto &entry : fs::directory_iterator (path)) {
      if (entry.is_regular_file () && entry.path ().filename ().string ().front () != '.')
        paths.push_back (entry.path ());
    }
    std::sort (paths.begin (), paths.end ());
  } else if (fs::exists (path, ec)) {
    paths.push_back (path);
  } else {
    say (std::string ("replay: ") + arg + " does not exist, skipped\n");
  }
  return paths;
}

std::string read_file (const std::filesystem::path &path)
{
  std::ifstream in (path, std::ios::binary);
  return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char> ());
}

void run (const std::string &bytes)
{
  LLVMFuzzerTestOneInput (reinterpret_cast<const uint8_t *> (bytes.data ()), bytes.size ());
}

}  // namespace

int main (int argc, char **argv)
{
  size_t inputs = 0, runs = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto &path : collect (argv[i])) {
      const std::string bytes = read_file (path);
      ++inputs;
      run (bytes);
      ++runs;
      for (size_t part = 1; part < 8 && bytes.size () >= 8; ++part) {
        run (bytes.substr (0, bytes.size () * part / 8));
        ++runs;
      }
    }
  }

  say ("replayed " + std::to_string (inputs) + " inputs (" + std::to_string (runs) +
      " runs)\n");
  if (inputs == 0) {
    say ("replay: no input found\n");
    return 1;
  }
  return 0;
}
