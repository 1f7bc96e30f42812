// SPDX-License-Identifier: LGPL-2.1-or-later
// Realistic playlists for the benchmarks, built in memory.
#ifndef TAVHLS_BENCH_PLAYLISTS_H
#define TAVHLS_BENCH_PLAYLISTS_H

#include <cstdint>
#include <string>
#include <vector>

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

// A low-latency live playlist as a packager of the newer tags writes it:
// server control, a part target and a map; two keys of two KEYFORMATs in
// force for every segment; each segment in 4 parts (the first independent)
// before its EXTINF and URI, a program date-time every 50 segments and a
// date range with SCTE-35 bytes and client attributes every 100; then the
// parts of the segment being made, a preload hint and two rendition
// reports.
struct LowLatencyOptions {
  int segments = 10000;
  std::int64_t first_sequence = 1000;
  int parts_per_segment = 4;
};
std::string low_latency_playlist (const LowLatencyOptions &options);

// 40 variants, 5 I-frame variants and 8 renditions (4 audio, 4 subtitles),
// or as many variants as asked.
std::string master_playlist (int variants = 40, int iframe_variants = 5);

// Hostile texts, each beside a plain one of the same size.
enum class Keys {
  kPlain,          // random letters and digits
  kCollisions,     // whose last 16-byte block ends with the 8 bytes that wiped an unkeyed hash
  kNearDuplicates, // long, with shared prefixes and suffixes, differing in a few bytes
};

// count strings of the given length (a multiple of 16 for kCollisions),
// unique, each starting with tag.
std::vector<std::string> keys (Keys kind, int count, std::size_t length, const std::string &tag);

// A master playlist of as many variants, whose URI lines are keys of that
// kind and length.
std::string flood_master_playlist (Keys kind, int variants, std::size_t length);
// A master playlist of one variant and as many renditions of one group,
// whose names are keys of that kind and length.
std::string flood_renditions (Keys kind, int renditions, std::size_t length);
// A media playlist without EXT-X-MEDIA-SEQUENCE whose segment URIs, once
// resolved against base_uri, are keys of that kind and length; a new
// session gives new URIs.
std::string flood_media_playlist (Keys kind, int segments, std::size_t length,
    const std::string &base_uri, const std::string &session);

// The segments of a text: lines that are neither tags nor blank.
int count_uri_lines (const std::string &text);

// The delta update a server sends for a media playlist text when it skips
// all but its last `listed` segments: the header, an EXT-X-SKIP, and the
// lines of those segments with their tags.
std::string delta_update (const std::string &text, int listed);

}  // namespace bench

#endif
