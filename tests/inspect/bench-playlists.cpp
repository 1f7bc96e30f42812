// SPDX-License-Identifier: LGPL-2.1-or-later
// Writes the benchmarks' playlists into a directory, one file each, for the
// tests that run the tool over them.
//   bench-playlists DIR
#include "playlists.h"

#include <cstdio>
#include <string>

namespace {

// Generates playlists with the bench generators and saves each as NAME.m3u8 in the directory given
// on the command line. One options object is changed from call to call, so a playlist depends on
// the fields set before it. Failures are folded into one flag: a file that cannot be written does
// not stop the later ones, but it makes the exit status 1. A save counts only when every byte was
// accepted and the close succeeded too, because buffered data may fail to reach the disk only at
// the close.
bool save (const std::string &directory, const std::string &name, const std::string &text)
{
  const std::string path = directory + "/" + name + ".m3u8";
  FILE *out = std::fopen (path.c_str (), "wb");
  if (out == nullptr)
    return false;
  const bool ok = std::fwrite (text.data (), 1, text.size (), out) == text.size ();
  return std::fclose (out) == 0 && ok;
}

}  // namespace

int main (int argc, char **argv)
{
  if (argc != 2) {
    std::fprintf (stderr, "usage: bench-playlists DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string base = "http://media.example.com/live/channel7/index.m3u8";
  bool ok = true;
  for (int n : { 1000, 10000, 100000 }) {
    bench::MediaOptions o;
    o.segments = n;
    ok &= save (dir, "live_" + std::to_string (n), bench::media_playlist (o));
    // Each size is written twice from one options object: the plain text must be saved before this
    // switch is set, or both files would carry keys and ranges.
    o.keys_and_ranges = true;
    ok &= save (dir, "keyed_ranges_" + std::to_string (n), bench::media_playlist (o));
  }
  bench::MediaOptions o;
  o.segments = 100000;
  o.absolute_uris = true;
  ok &= save (dir, "absolute_100000", bench::media_playlist (o));
  o.absolute_uris = false;
  o.endlist = true;
  ok &= save (dir, "on_demand_100000", bench::media_playlist (o));
  // The fields set for the files above are still in force here, so the endlist is switched off
  // again below.
  o.segments = 10000;
  o.media_sequence_tag = false;
  o.endlist = false;
  ok &= save (dir, "no_sequence_10000", bench::media_playlist (o));
  ok &= save (dir, "master", bench::master_playlist ());
  ok &= save (dir, "master_1000_variants", bench::master_playlist (1000, 5));
  for (auto [kind, name] : { std::pair { bench::Keys::kPlain, "plain" },
           std::pair { bench::Keys::kCollisions, "collisions" },
           std::pair { bench::Keys::kNearDuplicates, "near_duplicates" } }) {
    ok &= save (dir, std::string ("flood_variants_") + name,
        bench::flood_master_playlist (kind, 40000, kind == bench::Keys::kNearDuplicates ? 192 : 64));
    ok &= save (dir, std::string ("flood_renditions_") + name,
        bench::flood_renditions (kind, 20000, kind == bench::Keys::kNearDuplicates ? 192 : 48));
    ok &= save (dir, std::string ("flood_segments_") + name,
        bench::flood_media_playlist (kind, 40000, kind == bench::Keys::kNearDuplicates ? 192 : 128,
            base, "a"));
  }
  return ok ? 0 : 1;
}
