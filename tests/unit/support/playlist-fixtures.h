// SPDX-License-Identifier: LGPL-2.1-or-later
// Playlist texts and a small media-playlist holder shared by the parser and
// refresh tests.  Hosts: media host http://media.example.com, secure host
// https://secure.example.com, base URI http://base.example.com/test.m3u8.
#ifndef TAVHLS_PLAYLIST_FIXTURES_H
#define TAVHLS_PLAYLIST_FIXTURES_H

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/model.h"

namespace tavhls::test {

inline constexpr const char *kBaseUri = "http://base.example.com/test.m3u8";
inline constexpr TavClockTime kSec = TAV_SECOND;

inline const std::string kOnDemand =
    "#EXTM3U \n"
    "#EXT-X-TARGETDURATION:10\n"
    "#EXTINF:10,Test\n"
    "http://media.example.com/001.ts\n"
    "#EXTINF:10,Test\n"
    "http://media.example.com/002.ts\n"
    "#EXTINF:10,Test\n"
    "http://media.example.com/003.ts\n"
    "#EXTINF:10,Test\n"
    "http://media.example.com/004.ts\n"
    "#EXT-X-ENDLIST";

inline const std::string kLive =
    "#EXTM3U\n"
    "#EXT-X-TARGETDURATION:8\n"
    "#EXT-X-MEDIA-SEQUENCE:2680\n"
    "\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence2680.ts\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence2681.ts\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence2682.ts\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence2683.ts";

inline const std::string kLiveRotated =
    "#EXTM3U\n"
    "#EXT-X-TARGETDURATION:8\n"
    "#EXT-X-MEDIA-SEQUENCE:3001\n"
    "\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence3001.ts\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence3002.ts\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence3003.ts\n"
    "#EXTINF:8,\n"
    "https://secure.example.com/fileSequence3004.ts";

// Four 10 s byte ranges of one resource.
inline const std::string kByteRanges =
    "#EXTM3U \n"
    "#EXT-X-TARGETDURATION:40\n"
    "#EXTINF:10,Test\n"
    "#EXT-X-BYTERANGE:1000@100\n"
    "http://media.example.com/all.ts\n"
    "#EXTINF:10,Test\n"
    "#EXT-X-BYTERANGE:1000@1000\n"
    "http://media.example.com/all.ts\n"
    "#EXTINF:10,Test\n"
    "#EXT-X-BYTERANGE:1000@2000\n"
    "http://media.example.com/all.ts\n"
    "#EXTINF:10,Test\n"
    "#EXT-X-BYTERANGE:1000@3000\n"
    "http://media.example.com/all.ts\n"
    "#EXT-X-ENDLIST";

// A live text of count segments of 8 s starting at sequence first (URIs on
// the secure host, named after their numbers).
inline std::string live_text (int first, int count, bool with_media_sequence = true)
{
  std::ostringstream text;
  text << "#EXTM3U\n#EXT-X-TARGETDURATION:8\n";
  if (with_media_sequence)
    text << "#EXT-X-MEDIA-SEQUENCE:" << first << "\n";
  for (int i = 0; i < count; ++i)
    text << "#EXTINF:8,\nhttps://secure.example.com/fileSequence" << first + i << ".ts\n";
  return text.str ();
}

// One media playlist with the suite's base URI, freed at the end of a test.
class Playlist {
 public:
  Playlist () : pl_ (tav_m3u8_new ()) { tav_m3u8_set_uri (pl_, kBaseUri, nullptr, "test"); }
  ~Playlist () { tav_m3u8_unref (pl_); }
  Playlist (const Playlist &) = delete;
  Playlist &operator= (const Playlist &) = delete;

  TavM3U8 *get () const { return pl_; }
  TavM3U8 *operator-> () const { return pl_; }

  // Hands a heap copy of text to the update, as a caller fetching it would.
  gboolean update (const std::string &text) { return tav_m3u8_update (pl_, g_strdup (text.c_str ())); }

  guint count () const { return g_list_length (pl_->files); }
  TavM3U8MediaFile *file (guint index) const
  {
    return static_cast<TavM3U8MediaFile *> (g_list_nth_data (pl_->files, index));
  }
  std::vector<gint64> sequences () const
  {
    std::vector<gint64> out;
    for (GList *n = pl_->files; n != nullptr; n = n->next)
      out.push_back (static_cast<TavM3U8MediaFile *> (n->data)->sequence);
    return out;
  }
  std::vector<std::string> uris () const
  {
    std::vector<std::string> out;
    for (GList *n = pl_->files; n != nullptr; n = n->next)
      out.emplace_back (static_cast<TavM3U8MediaFile *> (n->data)->uri);
    return out;
  }
  // The update must release the lock on every return.
  bool unlocked () const
  {
    if (!g_mutex_trylock (&pl_->lock))
      return false;
    g_mutex_unlock (&pl_->lock);
    return true;
  }

 private:
  TavM3U8 *pl_;
};

// Whether the log holds a line of that level, logged under func, whose
// message is exactly message.  Level names as the log layer prints them
// ("ERROR", "WARN", "DEBUG", "LOG", "TRACE").
inline bool logged (const std::string &log, const std::string &level, const std::string &func,
    const std::string &message)
{
  std::istringstream lines (log);
  std::string line;
  const std::string tail = ":" + func + ": " + message;
  while (std::getline (lines, line)) {
    if (line.find (" " + level + " ") == std::string::npos)
      continue;
    if (line.size () >= tail.size () &&
        line.compare (line.size () - tail.size (), tail.size (), tail) == 0)
      return true;
  }
  return false;
}

inline bool contains (const std::string &text, const std::string &part)
{
  return text.find (part) != std::string::npos;
}

}  // namespace tavhls::test

#endif  // TAVHLS_PLAYLIST_FIXTURES_H
