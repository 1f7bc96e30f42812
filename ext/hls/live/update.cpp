// SPDX-License-Identifier: LGPL-2.1-or-later
// The two entry points that take a playlist text: tav_m3u8_update, which
// reads a media playlist's new text and relates it to the list before it,
// and tav_hls_master_playlist_new_from_data, which loads any first text.
//
// An update runs the stages in turn under the playlist's lock: the tests
// that refuse a text before anything changes; the reader (read/), which
// takes a delta update's skipped segments from the list before through
// DeltaMerge; then, once the text is accepted, the refresh and timeline
// step (refresh.cpp).  A text refused at any step leaves the playlist as it
// was.
#include "model/errors.h"
#include "live/delta.h"
#include "live/live.h"
#include "live/refresh.h"
#include "live/update.h"
#include "model/model.h"
#include "read/attributes.h"
#include "read/master.h"
#include "read/media-parser.h"

#include <cstring>
#include <string_view>
#include <utility>

using namespace tavhls;

namespace {

constexpr const gchar *kUpdate = "tav_m3u8_update";
constexpr const gchar *kFunc = "tav_hls_master_playlist_new_from_data";
constexpr std::string_view kHeader = "#EXTM3U";

/* ---- Media playlists ---------------------------------------------------------- */

// The fields an update writes before the text is known to be acceptable,
// as they stood, so that a text refused by the amplification limit leaves
// the playlist exactly as it was.
struct PlaylistSnapshot {
  gchar *last_data;
  GList *current_file;
  TavClockTime duration;
  gboolean allow_cache;
  gboolean endlist;
  gint version;
  TavClockTime target_duration;
  gint discontinuity_sequence;

  explicit PlaylistSnapshot (const TavM3U8 *m3u8)
      : last_data (m3u8->last_data), current_file (m3u8->current_file),
        duration (m3u8->duration), allow_cache (m3u8->allow_cache), endlist (m3u8->endlist),
        version (m3u8->version), target_duration (m3u8->target_duration),
        discontinuity_sequence (m3u8->discontinuity_sequence) {}

  void restore (TavM3U8 *m3u8, GList *files) const
  {
    m3u8->last_data = last_data;
    m3u8->files = files;
    m3u8->current_file = current_file;
    m3u8->duration = duration;
    m3u8->allow_cache = allow_cache;
    m3u8->endlist = endlist;
    m3u8->version = version;
    m3u8->target_duration = target_duration;
    m3u8->discontinuity_sequence = discontinuity_sequence;
  }
};

// What the whole text tells before its lines are read.
struct TextScan {
  gsize size = 0;
  bool master = false;             // a line begins with "#EXT-X-STREAM-INF:"
  bool defines_variables = false;  // a line, the header line's rest included, begins with "#EXT-X-DEFINE:"
};

// Both tags are looked for in one walk from line feed to line feed: the
// line feeds are found by memchr, and only the lines after them are
// compared, which costs less than a search of the whole text per tag.
// data begins with the header.
TextScan scan_text (const gchar *data)
{
  TextScan scan;
  scan.size = strlen (data);
  const gchar *const end = data + scan.size;
  for (const gchar *p = data;;) {
    const auto *line_feed = static_cast<const gchar *> (memchr (p, '\n', end - p));
    if (line_feed == nullptr)
      break;
    p = line_feed + 1;
    if (p == end || *p != '#')
      continue;
    const std::string_view line (p, end - p);
    if (line.starts_with ("#EXT-X-STREAM-INF:")) {
      scan.master = true;
      scan.defines_variables = false;
      break;
    }
    if (line.starts_with ("#EXT-X-DEFINE:"))
      scan.defines_variables = true;
  }
  // The reader starts right after "#EXTM3U": a definition on the rest of
  // the header line is the first line it reads, as the master reader has it.
  if (!scan.master && !scan.defines_variables)
    scan.defines_variables =
        std::string_view (data, scan.size).substr (kHeader.size ()).starts_with ("#EXT-X-DEFINE:");
  return scan;
}

// The tests that refuse a text before anything changes.  Returns whether the
// update goes on; otherwise *result is the update's answer.
bool accept_text (TavM3U8 *self, const gchar *data, TextScan *scan, gboolean *result)
{
  if (self->last_data != nullptr && strcmp (data, self->last_data) == 0) {
    HLS_DEBUG_AS (kUpdate, "Playlist is the same as previous one");
    self->last_update_changed = FALSE;
    *result = TRUE;
    return false;
  }
  if (!g_str_has_prefix (data, "#EXTM3U")) {
    HLS_REFUSE_AS (kUpdate, TAV_LEVEL_WARNING, TAV_HLS_ERROR_NOT_A_PLAYLIST,
        "Data doesn't start with #EXTM3U");
    *result = FALSE;
    return false;
  }
  *scan = scan_text (data);
  if (scan->master) {
    HLS_REFUSE_AS (kUpdate, TAV_LEVEL_WARNING, TAV_HLS_ERROR_NOT_MEDIA_PLAYLIST,
        "Not a media playlist, but a master playlist!");
    *result = FALSE;
    return false;
  }
  return true;
}

// The refusals of finish_update, in its order and with its lines, made
// before the text is taken (keep_on_refusal): the continuity check of a
// numbered list, a list without segments or trailing parts, numbers that
// do not increase.  A list numbered by URI is renumbered after the text is
// taken: only its segments are checked here.  The checks finish_update
// makes again then pass without a line.
bool list_would_be_accepted (TavM3U8 *self, const MediaText &text, const DeltaMerge &previous)
{
  GList *const files = text.files ();
  const bool took = !previous.taken ().empty ();
  if ((previous.previous () != nullptr || took) && (text.have_media_sequence () || took)) {
    GList *const kept = std::exchange (self->files, files);
    const gboolean continues = check_media_seqnums (self, previous.previous (), &previous.taken ());
    self->files = kept;
    if (!continues)
      return false;
  }
  if (files == nullptr) {
    if (text.has_trailing_parts ())
      return true;
    HLS_REFUSE_AS (kUpdate, TAV_LEVEL_ERROR, TAV_HLS_ERROR_NO_SEGMENTS,
        "Invalid media playlist, it does not contain any media files");
    return false;
  }
  if (!text.have_media_sequence () && !took && previous.previous () != nullptr)
    return true;
  for (const GList *l = files; l->next != nullptr; l = l->next) {
    if (static_cast<const TavM3U8MediaFile *> (l->next->data)->sequence <=
        static_cast<const TavM3U8MediaFile *> (l->data)->sequence) {
      HLS_REFUSE_AS (kUpdate, TAV_LEVEL_ERROR, TAV_HLS_ERROR_INVALID, "Non-increasing media sequence");
      return false;
    }
  }
  return true;
}

/* ---- First texts --------------------------------------------------------------- */

// A text with an EXTINF line is a media playlist; so is one with parts but
// no variant (only parts yet).  One walk from line feed to line feed, which
// a media playlist ends at its first segment.
bool is_media_playlist (const gchar *data)
{
  bool parts = false, variants = false;
  for (const gchar *p = data;;) {
    p = strchr (p, '\n');
    if (p == nullptr)
      break;
    ++p;
    if (*p != '#')
      continue;
    const std::string_view line (p, strnlen (p, 19));
    if (line.starts_with ("#EXTINF:"))
      return true;
    parts = parts || line.starts_with ("#EXT-X-PART:");
    variants = variants || line.starts_with ("#EXT-X-STREAM-INF:");
  }
  return parts && !variants;
}

// A media playlist loaded first: the one variant of a "simple" master
// playlist, updated with the text.
TavHLSMasterPlaylist *wrap_media_playlist (MasterPtr master, GStr data, const gchar *base_uri,
    TavHLSParseFlags flags)
{
  HLS_INFO_AS (kFunc, "This is a simple media playlist, not a master playlist");

  TavHLSVariantStream *stream = tav_hls_variant_stream_new ();
  stream->name = g_strdup (base_uri);
  stream->uri = g_strdup (base_uri);
  tav_m3u8_set_uri (stream->m3u8, base_uri, nullptr, base_uri);
  master->variants = g_list_append (master->variants, stream);
  master->default_variant = tav_hls_variant_stream_ref (stream);
  master->is_simple = TRUE;

  if (!update_media (stream->m3u8, data.release (), flags, false)) {
    HLS_REFUSE_AS (kFunc, TAV_LEVEL_WARNING, TAV_HLS_ERROR_FAILED, "Failed to parse media playlist");
    return nullptr;
  }
  // The media playlist keeps the text as handed in, and the master holds
  // the same text rather than a copy of it.
  share_last_data (master.get (), stream->m3u8);
  return master.release ();
}

}  // namespace

gboolean
tav_m3u8_update (TavM3U8 *self, gchar *data)
{
  HLS_RETURN_VAL_IF_FAIL (kUpdate, self != NULL, FALSE);
  HLS_RETURN_VAL_IF_FAIL (kUpdate, data != NULL, FALSE);
  return update_media (self, data, TAV_HLS_PARSE_NONE, false);
}

TavHLSMasterPlaylist *
tav_hls_master_playlist_new_from_data (gchar *data, const gchar *base_uri)
{
  return load_master (data, base_uri, TAV_HLS_PARSE_NONE);
}

namespace tavhls {

gboolean
update_media (TavM3U8 *self, gchar *data, TavHLSParseFlags flags, bool keep_on_refusal)
{
  // From here on the text is ours: kept as last_data or released.
  PlaylistLock lock (self);
  // Whatever the outcome, the lists may be new ones from here on (a refused
  // text puts the old list back, and the parser sets the trailing parts).
  list_index_forget (self);

  gboolean refused_result = FALSE;
  TextScan scan;
  if (!accept_text (self, data, &scan, &refused_result)) {
    g_free (data);
    return refused_result;
  }
  HLS_TRACE_AS (kUpdate, "data:\n%s", data);

  // The text is kept exactly as handed in; the one before it stays aside
  // until the text is known to pass the amplification limit.
  const gsize size = scan.size;
  PlaylistSnapshot before (self);
  self->last_data = data;

  DeltaMerge previous (std::exchange (self->files, nullptr));
  self->current_file = nullptr;
  self->duration = TAV_CLOCK_TIME_NONE;
  self->allow_cache = TRUE;

  MediaText text (self, size, scan.defines_variables, &previous, flags);
  if (!text.read (data, size) ||
      (keep_on_refusal && !list_would_be_accepted (self, text, previous))) {
    // Nothing of the text is kept: the playlist is as it was before.
    free_segments (previous.put_back (text.take_files ()));
    before.restore (self, previous.previous ());
    g_free (data);
    return FALSE;
  }
  release_last_data (self, before.last_data);
  self->last_update_changed = TRUE;
  text.commit ();
  self->files = text.take_files ();
  return finish_update (self, previous.previous (), text.have_media_sequence (), text.timeline (),
      &previous.taken ());
}

TavHLSMasterPlaylist *
load_master (gchar *data, const gchar *base_uri, TavHLSParseFlags flags)
{
  GStr text (data);
  if (text == nullptr || !g_str_has_prefix (text.get (), kHeader.data ())) {
    HLS_REFUSE_AS (kFunc, TAV_LEVEL_WARNING, TAV_HLS_ERROR_NOT_A_PLAYLIST,
        "Data doesn't start with #EXTM3U");
    return nullptr;
  }

  MasterPtr master (tav_hls_master_playlist_new ());
  HLS_TRACE_AS (kFunc, "data:\n%s", text.get ());

  if (is_media_playlist (text.get ()))
    return wrap_media_playlist (std::move (master), std::move (text), base_uri, flags);
  return read_master_playlist (std::move (master), std::move (text), base_uri, flags);
}

}  // namespace tavhls
