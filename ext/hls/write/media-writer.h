// SPDX-License-Identifier: LGPL-2.1-or-later
// What the parts of the media playlist writer share: the writer itself, the
// plan of the discontinuity sequence line and the state the text has put in
// force so far.  Each part of a playlist is written in a file of its own:
// media-writer.cpp (the outline and what stands after the last segment),
// media-header.cpp, date-ranges.cpp, media-segments.cpp, media-keys.cpp and
// media-low-latency.cpp.  Not installed.
#ifndef TAVHLS_PRIVATE_WRITE_MEDIA_WRITER_H
#define TAVHLS_PRIVATE_WRITE_MEDIA_WRITER_H

#include "model/model.h"
#include "write/writer.h"

#include <cstring>
#include <optional>
#include <vector>

namespace tavhls::write_media {

inline constexpr const gchar *kWrite = "tav_m3u8_write";

inline const TavM3U8MediaFile *file_of (const GList *node)
{
  return static_cast<const TavM3U8MediaFile *> (node->data);
}

template <typename Record>
inline const Record *record_of (const GList *node)
{
  return static_cast<const Record *> (node->data);
}

// Where the EXT-X-DISCONTINUITY-SEQUENCE line goes, so that the parser's
// counter ends at the playlist's and flags exactly the segments that are
// flagged.  The tag flags the next segment whenever it changes the counter.
struct DiscontinuityPlan {
  enum class Place { kNone, kHeader, kBeforeSegment, kAtEnd } place = Place::kNone;
  gint value = 0;
  std::size_t segment = 0;        // kBeforeSegment: the first flagged one
  bool first_by_tag = false;      // the header line flags the first segment itself

  static DiscontinuityPlan make (const TavM3U8 *m3u8);
};

// What the text has put in force so far, as the parser keeps it.
struct TextState {
  // The media sequence counter: what the next segment will be numbered.
  guint32 next_sequence = 0;
  const TavM3U8InitFile *init_file = nullptr;
  // The keys in force, one per KEYFORMAT, in the order their formats came.
  std::vector<const TavM3U8Key *> keys;
  // The baseline key state: the last EXT-X-KEY line's URI and IV.
  std::string_view key;
  bool has_key = false;
  bool explicit_iv = false;
  guint8 iv[16] = {};
  guint64 bitrate = 0;
  const TavM3U8MediaFile *previous = nullptr;
  // Offsets of the parts written so far, by resource, for none.
};

inline bool all_zero (const guint8 bytes[16])
{
  guint64 halves[2];
  memcpy (halves, bytes, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

// The URI a playlist's relative URIs are read against.
inline const gchar *playlist_uri (const TavM3U8 *m3u8)
{
  return m3u8->base_uri != nullptr ? m3u8->base_uri : m3u8->uri;
}

class MediaWriter {
 public:
  MediaWriter (TavM3U8 *m3u8, const gchar *relative_to)
      : m3u8_ (m3u8), uris_ (relative_to),
        report_uris_ (relative_to != nullptr ? relative_to : playlist_uri (m3u8)), status_ (kWrite),
        discontinuities_ (DiscontinuityPlan::make (m3u8)) {}

  gchar *write ();

 private:
  // media-writer.cpp: the outline, values, what stands after the last segment.
  void text (TextOut &out, std::string_view version);
  void trailer (TextOut &out);
  void quoted_uri (AttributeLine &line, std::string_view name, const gchar *uri);
  void seconds (AttributeLine &line, std::string_view name, TavClockTime time, const gchar *what);
  void tag_lines (TextOut &out, GList *tags);
  // media-header.cpp: the playlist's tags before its segments.
  void header (TextOut &out, std::string_view version);
  // date-ranges.cpp
  void date_ranges (TextOut &out);
  // media-segments.cpp: a segment's tags and its URI line.
  void segment (TextOut &out, const GList *node, std::size_t index);
  void init_file (TextOut &out, const TavM3U8MediaFile *file);
  void byte_range (TextOut &out, const TavM3U8MediaFile *file);
  void uri_line (TextOut &out, const gchar *uri);
  // media-keys.cpp: the EXT-X-KEY lines before a segment.
  void keys (TextOut &out, const TavM3U8MediaFile *file);
  void key_line (TextOut &out, const TavM3U8Key *key);
  void legacy_key_line (TextOut &out, const TavM3U8MediaFile *file);
  bool legacy_key_matches (const TavM3U8MediaFile *file) const;
  // media-low-latency.cpp: parts, preload hints, rendition reports.
  void part (TextOut &out, const TavM3U8Part *part);
  void low_latency (TextOut &out);

  TavM3U8 *m3u8_;
  UriWriter uris_;
  // Rendition reports: relative_to, or without one the playlist's own URI.
  UriWriter report_uris_;
  WriteStatus status_;
  VersionNeeds needs_;
  DiscontinuityPlan discontinuities_;
  TextState state_;
  std::vector<const TavM3U8Key *> lines_;   // the key lines of one segment
  ValueText value_;
  // The last duration written and its text: segments mostly share one.
  TavClockTime last_duration_ = 0;
  ValueText last_duration_text_;
  bool last_duration_has_point_ = false;
};

}  // namespace tavhls::write_media

#endif  // TAVHLS_PRIVATE_WRITE_MEDIA_WRITER_H
