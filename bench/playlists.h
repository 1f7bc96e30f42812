// SPDX-License-Identifier: LGPL-2.1-or-later
// Realistic playlists for the benchmarks, built in memory.
#ifndef TAVHLS_BENCH_PLAYLISTS_H
#define TAVHLS_BENCH_PLAYLISTS_H

#include <cstdint>
#include <string>

namespace bench {

struct MediaOptions {
  int segments = 1000;
  std::int64_t first_sequence = 1000;
  bool media_sequence_tag = true;   // EXT-X-MEDIA-SEQUENCE written
  bool endlist = false;             // on demand (with EXT-X-PLAYLIST-TYPE:VOD)
  bool keys_and_ranges = false;     // EXT-X-KEY every 100 segments, EXT-X-BYTERANGE on each
  bool absolute_uris = false;
  std::string session = "a81f3c";  // part of every URI: a new session gives new URIs
};

// A media playlist as a packager writes it: "#EXTINF:5.005," and a URI with
// a query per segment, a program date-time every 50 segments (at sequence
// numbers that are multiples of 50, so that a slid window carries the same
// tags for the segments it keeps).
std::string media_playlist (const MediaOptions &options);

// 40 variants, 5 I-frame variants and 8 renditions (4 audio, 4 subtitles),
// or as many variants as asked.
std::string master_playlist (int variants = 40, int iframe_variants = 5);

// The segments of a text: lines that are neither tags nor blank.
int count_uri_lines (const std::string &text);

}  // namespace bench

#endif
