// SPDX-License-Identifier: LGPL-2.1-or-later
// Writes a benchmark playlist to standard output, so that programs outside
// C++ (bench/python_load.py) read the very text bench_parser reads:
//   bench_playlist_text [SEGMENTS]   the live media playlist (default 100 000)
#include "playlists.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char **argv)
{
  bench::MediaOptions options;
  options.segments = argc > 1 ? std::atoi (argv[1]) : 100000;
  if (options.segments <= 0) {
    std::fprintf (stderr, "usage: %s [SEGMENTS]\n", argv[0]);
    return 2;
  }
  const std::string text = bench::media_playlist (options);
  return std::fwrite (text.data (), 1, text.size (), stdout) == text.size () ? 0 : 1;
}
