// SPDX-License-Identifier: LGPL-2.1-or-later
// Driving the library: the first load, refreshes, the reader's walk and
// variant selection, each through the public API as a player would.
#include "session.h"

namespace inspect {

namespace {

// The parser takes a NUL-terminated text, so a NUL inside the file would
// silently cut the playlist short; such a file is refused instead.
bool refuse_nul (const Input &input, Outcome &outcome)
{
  // This tests whether an offset is present, not its value, so a NUL as the very first byte
  // (offset 0) is refused too.
  if (!input.nul_offset)
    return false;
  outcome.reason = "contains a NUL byte at offset " + std::to_string (*input.nul_offset)
      + ": not a playlist text";
  return true;
}

// The text as the entry points of loading.h take it (they copy it).
GBytes *bytes_of (Input &input)
{
  // The size is read in a statement of its own because C++ leaves the order of a call's arguments
  // open, and release () gives the text away. The GBytes then owns the buffer and frees it with
  // g_free ().
  const gsize size = input.size;
  return g_bytes_new_take (input.release (), size);
}

// Takes ownership of error. Only this function's copy of the pointer is cleared, so the caller's
// still holds the old address and must not be used again.
void keep_error (Outcome &outcome, GError *error)
{
  if (error != nullptr)
    outcome.error = error->message;
  g_clear_error (&error);
}

}  // namespace

// Uses up the text of input unless a NUL stops it first, so an Input can be loaded only once. On
// success the caller owns the reference left in *master; on refusal *master is null.
Outcome load (ParserLog &log, Input &input, const char *base_uri, TavHLSParseFlags flags,
    TavHLSMasterPlaylist **master)
{
  Outcome outcome;
  *master = nullptr;
  // Returning before parsed is set lets explain_refusal () tell this case from a parser that
  // refused without logging a reason.
  if (refuse_nul (input, outcome))
    return outcome;
  outcome.parsed = true;
  // Only the entry point with flags reports a GError; without flags, outcome.error is left alone
  // and the captured log lines have to explain a refusal.
  if (flags != TAV_HLS_PARSE_NONE) {
    GBytes *text = bytes_of (input);
    GError *error = nullptr;
    outcome.messages = log.capture (
        [&] { *master = tav_hls_master_playlist_load (text, base_uri, flags, &error); });
    g_bytes_unref (text);
    keep_error (outcome, error);
  } else {
    gchar *text = input.release ();  // the entry point owns it from here on
    outcome.messages = log.capture (
        [&] { *master = tav_hls_master_playlist_new_from_data (text, base_uri); });
  }
  outcome.accepted = *master != nullptr;
  if (!outcome.accepted)
    outcome.reason = "refused by the parser";
  return outcome;
}

// Changes m3u8 in place and uses up the text of input, as load () does. A refusal is only reported
// in the outcome: main.cpp goes on walking and refreshing the same m3u8.
Outcome refresh (ParserLog &log, Input &input, TavM3U8 *m3u8, TavHLSParseFlags flags)
{
  Outcome outcome;
  if (refuse_nul (input, outcome))
    return outcome;
  outcome.parsed = true;
  gboolean accepted = FALSE;
  if (flags != TAV_HLS_PARSE_NONE) {
    GBytes *text = bytes_of (input);
    GError *error = nullptr;
    outcome.messages = log.capture ([&] { accepted = tav_m3u8_refresh (m3u8, text, flags, &error); });
    g_bytes_unref (text);
    keep_error (outcome, error);
  } else {
    gchar *text = input.release ();  // the update owns it from here on
    outcome.messages = log.capture ([&] { accepted = tav_m3u8_update (m3u8, text); });
  }
  outcome.accepted = accepted;
  if (!outcome.accepted)
    outcome.reason = "refused by the parser";
  // A delta update lists the segments it skipped first: those it took.
  if (accepted && m3u8->last_update_changed)
    outcome.merged_segments = m3u8->skipped_segments;
  return outcome;
}

// Moves the reader position kept in m3u8, so a later walk goes on from where this one stopped.
// ended is set only when a get returns null: with a count of 3 and a null on the third get, there
// are two steps and ended is true. If the third get succeeds, the loop stops without looking
// further.
Walk walk (TavM3U8 *m3u8, guint count)
{
  Walk result;
  result.requested = count;
  // The reader's cycle: get the segment, fetch it, drop it, advance.
  for (guint i = 0; i < count; ++i) {
    TavClockTime timestamp = TAV_CLOCK_TIME_NONE;
    gboolean discontinuous = FALSE;
    TavM3U8MediaFile *file =
        tav_m3u8_get_next_fragment (m3u8, TRUE, &timestamp, nullptr, &discontinuous);
    if (file == nullptr) {
      result.ended = true;
      break;
    }
    // The fields are read before the unref below, which may free the file.
    result.steps.push_back ({file->sequence, timestamp, file->duration, discontinuous != FALSE,
        file->uri != nullptr ? file->uri : ""});
    tav_m3u8_media_file_unref (file);
    tav_m3u8_advance_fragment (m3u8, TRUE);
  }
  result.next_sequence = m3u8->sequence;
  return result;
}

// Same cycle as walk (), but a part's position is a pair, the media sequence number and the index
// within it, so both are reported as the place where the next walk starts.
PartWalk walk_parts (TavM3U8 *m3u8, guint count)
{
  PartWalk result;
  result.requested = count;
  for (guint i = 0; i < count; ++i) {
    gint64 msn = -1;
    guint index = 0;
    TavClockTime timestamp = TAV_CLOCK_TIME_NONE;
    gboolean discontinuous = FALSE;
    TavM3U8Part *part = tav_m3u8_get_next_part (m3u8, &msn, &index, &timestamp, &discontinuous);
    if (part == nullptr) {
      result.ended = true;
      break;
    }
    result.steps.push_back ({msn, index, timestamp, part->duration, part->independent != FALSE,
        discontinuous != FALSE, part->uri != nullptr ? part->uri : ""});
    tav_m3u8_part_unref (part);
    tav_m3u8_advance_part (m3u8);
  }
  result.next_msn = m3u8->part_sequence;
  result.next_index = m3u8->part_index;
  return result;
}

LiveFacts live_facts (TavM3U8 *m3u8)
{
  LiveFacts facts;
  // Takes ownership of uri and frees it after copying. Null becomes an empty optional, since a
  // std::string must not be built from a null pointer.
  auto take = [] (gchar *uri) {
    std::optional<std::string> out;
    if (uri != nullptr)
      out = uri;
    g_free (uri);
    return out;
  };
  facts.reload_uri = take (tav_m3u8_get_reload_uri (m3u8, FALSE));
  facts.delta_reload_uri = take (tav_m3u8_get_reload_uri (m3u8, TRUE));
  facts.reload_delay = tav_m3u8_get_reload_delay (m3u8);
  facts.start_position = tav_m3u8_get_live_start_position (m3u8, FALSE);
  facts.low_latency_start_position = tav_m3u8_get_live_start_position (m3u8, TRUE);
  return facts;
}

Choice choose (TavHLSMasterPlaylist *master, guint bitrate)
{
  Choice choice;
  choice.bitrate = bitrate;
  choice.variant = tav_hls_master_playlist_get_variant_for_bitrate (master, nullptr, bitrate);
  // The index is the variant's place in master->variants, counted from 0 and matched by pointer.
  // It is -1 when no variant was chosen, which the JSON report writes as null.
  choice.index = list_index (master->variants, choice.variant);
  return choice;
}

// text is assigned only on success; on failure it keeps what the caller had in it.
Outcome write_text (ParserLog &log, TavHLSMasterPlaylist *master, const char *relative_to,
    std::string &text)
{
  Outcome outcome;
  outcome.parsed = true;
  gchar *written = nullptr;
  outcome.messages = log.capture (
      [&] { written = tav_hls_master_playlist_write (master, relative_to); });
  outcome.accepted = written != nullptr;
  if (written != nullptr)
    text.assign (written);
  else
    outcome.reason = "cannot be written back";
  g_free (written);
  return outcome;
}

// Without the null check, g_list_index () would look for an element whose data is null. It returns
// -1 itself when data is not in the list.
gint list_index (GList *list, gconstpointer data)
{
  return data != nullptr ? g_list_index (list, data) : -1;
}

// One pass over the files gathers the facts. For sequences 7, 8, 9 with current_file at the second
// node, first_sequence is 7, last_sequence 9, current_index 1 and segment_count 3. With no files,
// the sequence fields and current_index keep their initial values.
MediaFacts media_facts (TavM3U8 *m3u8)
{
  MediaFacts facts;
  facts.duration = m3u8->duration;
  gint index = 0;
  for (GList *node = m3u8->files; node != nullptr; node = node->next, ++index) {
    const auto *file = static_cast<const TavM3U8MediaFile *> (node->data);
    if (!facts.first_sequence)
      facts.first_sequence = file->sequence;
    facts.last_sequence = file->sequence;
    // current_file is a node of the list, not a media file, so nodes are compared here.
    if (node == m3u8->current_file)
      facts.current_index = index;
    ++facts.segment_count;
  }
  facts.total_duration = tav_m3u8_get_duration (m3u8);
  facts.live = tav_m3u8_is_live (m3u8) != FALSE;
  facts.has_seek_range = tav_m3u8_get_seek_range (m3u8, &facts.seek_start, &facts.seek_stop) != FALSE;
  return facts;
}

}  // namespace inspect
