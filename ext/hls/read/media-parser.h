// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading one media playlist text into segments and the fields of the
// newer tags.  What a text means beside the list before it (numbering, the
// timeline, the merge of a delta update) is the live stage's: the reader
// only asks it, through SkippedSegments, for the segments an EXT-X-SKIP
// stands for.  Not installed.
#ifndef TAVHLS_PRIVATE_READ_MEDIA_PARSER_H
#define TAVHLS_PRIVATE_READ_MEDIA_PARSER_H

#include "m3u8.h"
#include "model/timeline.h"

#include <memory>

namespace tavhls {

// Where the segments that a delta update skips come from: the list before
// the text, which the reader does not own.
class SkippedSegments {
 public:
  // A run of list nodes, detached from the list it was in, with the
  // references that list held.
  struct Run {
    GList *first = nullptr;
    GList *last = nullptr;
    guint discontinuities = 0;   // its segments marked discontinuous
    // The node before first in the list it was taken from, still linked to
    // the ones before it (null when first was the head): the state of
    // their tags may be in force in the run.
    const GList *before = nullptr;
  };
  // Takes the count segments whose media sequence counters run from first,
  // counting each into timeline; false (logged) when the list lacks one.
  virtual bool take (guint64 first, guint64 count, TimelineCount &timeline, Run *run) = 0;
  // Whether there is no list before the text at all (its first load).
  virtual bool none_before () const = 0;

 protected:
  ~SkippedSegments () = default;
};

struct MediaParser;

// One text being read into a playlist (m3u8), whose fields of the baseline
// tags it sets as it reads; the newer tags' fields and the segments wait
// until the text is accepted.  Logged under "tav_m3u8_update".
class MediaText {
 public:
  // text_size: the text's length; defines_variables: it has an EXT-X-DEFINE
  // line; skipped: where a delta update's skipped segments come from.
  // flags: the parse flags of loading.h.
  MediaText (TavM3U8 *m3u8, gsize text_size, bool defines_variables, SkippedSegments *skipped,
      TavHLSParseFlags flags);
  ~MediaText ();
  MediaText (const MediaText &) = delete;
  MediaText &operator= (const MediaText &) = delete;

  // Reads the lines after "#EXTM3U"; false (logged) when the text is to be
  // refused: a variable rule, the amplification limit or a delta update
  // that the list before it cannot complete.
  bool read (const gchar *text, gsize size);
  // An accepted text: the fields of the newer tags into the playlist.
  void commit ();
  // The segments read, in text order (a delta update's taken run first).
  GList *take_files ();
  // The same, still owned by the reader.
  GList *files () const;
  // Parts follow the last segment (the segment being made).
  bool has_trailing_parts () const;
  // The text numbered its segments (EXT-X-MEDIA-SEQUENCE or EXT-X-SKIP).
  gboolean have_media_sequence () const;
  // The timeline of the segments as they were read, or null when none was.
  const TimelineCount *timeline () const;

 private:
  std::unique_ptr<MediaParser> parser_;
};

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_READ_MEDIA_PARSER_H
