// SPDX-License-Identifier: LGPL-2.1-or-later
// The parse flags of loading.h: each relaxation of TAV_HLS_PARSE_LENIENT
// (accepted with the flag and a warning, as before without it),
// TAV_HLS_PARSE_KEEP_RELATIVE_URIS for every kind of URI, and the field
// corpus read with and without the flags.
#include <gtest/gtest.h>

#include "test-support.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tavhls::test::LogCapture;
using tavhls::test::warnings_under;

constexpr const gchar *kBase = "http://media.example.com/live/index.m3u8";

// The caller owns the returned reference and must unref it.
GBytes *bytes (const std::string &text)
{
  // g_bytes_new copies the text, so the string may go away first. The explicit size keeps embedded
  // NUL bytes and lets an empty text through as zero bytes.
  return g_bytes_new (text.data (), text.size ());
}

// Returns a playlist the caller must unref, or null when the text is refused. A null base means
// that relative URIs have nothing to resolve against.
TavHLSMasterPlaylist *load (const std::string &text, const gchar *base, TavHLSParseFlags flags,
    std::string *message = nullptr)
{
  GBytes *b = bytes (text);
  GError *error = nullptr;
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_load (b, base, flags, &error);
  // The message is copied before the error is cleared. On success *message is left untouched, so a
  // caller that reuses a string would still see the old one.
  if (error != nullptr && message != nullptr)
    *message = error->message;
  g_clear_error (&error);
  g_bytes_unref (b);
  return master;
}

// The first variant's media playlist of a simple master playlist.
TavM3U8 *media_of (TavHLSMasterPlaylist *master)
{
  // The result is borrowed from the master: callers don't unref it, and it must not be used once
  // the master is released.
  return master->default_variant->m3u8;
}

// Returns a copy, which stays valid after the master is released. An empty string means that no
// segment is listed.
std::string first_segment_uri (TavHLSMasterPlaylist *master)
{
  GList *files = media_of (master)->files;
  return files != nullptr ? static_cast<TavM3U8MediaFile *> (files->data)->uri : "";
}

/* ---- TAV_HLS_PARSE_LENIENT ------------------------------------------------------ */

const std::string kMediaBody = "#EXT-X-TARGETDURATION:6\n#EXTINF:6,\ns1.ts\n#EXT-X-ENDLIST\n";
// Like kMediaBody, this has no #EXTM3U line, so that a case can put a byte-order mark, blank lines
// or comments before the header and then append the body.
const std::string kMasterBody = "#EXT-X-STREAM-INF:BANDWIDTH=1000\nhd/index.m3u8\n";

// One row of the table that the three parameterized tests share. Each row is read with the flag,
// without it, and, if it is a media playlist, as a refresh.
struct LenientCase {
  const char *label;
  std::string text;
  // Without the flag the text is refused; otherwise it is read, and
  // differently (the field below tells how).
  bool refused_without;
  // Searched for anywhere in the captured log, so a case that raises several warnings needs to
  // name just one of them.
  const char *warning;         // the start of the warning the flag adds
  // What the flag makes of it: the first segment's URI (media) or the
  // first variant's (master); empty: not checked.
  const char *uri_with;
  // Compared only when refused_without is false; refused rows leave the default, as there is no
  // playlist to look into.
  const char *uri_without = "";
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// LenientCase. Failures then show the label rather than a dump of the object's bytes.
void PrintTo (const LenientCase &c, std::ostream *os) { *os << c.label; }

// Counts in the expected warnings follow from the texts: the media row with lone CR line ends has
// four of them, the master row three. In the delta row, media sequence 10 plus 3 skipped segments
// makes s13.ts the first one listed.
std::vector<LenientCase> lenient_cases ()
{
  // In the blank URI row, reading without the flag takes the three spaces as the segment's URI,
  // giving "live/   ". With the flag the line counts as empty and the pending EXTINF goes to s1.ts
  // on the next line. A hex escape such as \xBF swallows any hex digits after it, so the character
  // that follows the mark must not be one; here it is # or a line feed.
  return {
    { "byte-order mark, media", "\xEF\xBB\xBF#EXTM3U\n" + kMediaBody, true,
      "Lenient: skipped a UTF-8 byte-order mark", "http://media.example.com/live/s1.ts" },
    { "byte-order mark, master", "\xEF\xBB\xBF#EXTM3U\n" + kMasterBody, true,
      "Lenient: skipped a UTF-8 byte-order mark", "http://media.example.com/live/hd/index.m3u8" },
    { "blank lines first", "\n\n#EXTM3U\n" + kMediaBody, true,
      "Lenient: skipped whitespace or blank lines", "http://media.example.com/live/s1.ts" },
    { "spaces first", "  \t#EXTM3U\n" + kMasterBody, true,
      "Lenient: skipped whitespace or blank lines", "http://media.example.com/live/hd/index.m3u8" },
    { "CR LF first", "\r\n#EXTM3U\r\n#EXT-X-TARGETDURATION:6\r\n#EXTINF:6,\r\ns1.ts\r\n", true,
      "Lenient: skipped whitespace or blank lines", "http://media.example.com/live/s1.ts" },
    { "lone CR first", "\r#EXTM3U\n" + kMediaBody, true, "Lenient: skipped whitespace or blank lines",
      "http://media.example.com/live/s1.ts" },
    { "comment lines first", "# made by an encoder\n# another\n#EXTM3U\n" + kMasterBody, true,
      "Lenient: skipped 2 comment lines", "http://media.example.com/live/hd/index.m3u8" },
    { "BOM, blank line and comment", "\xEF\xBB\xBF\n# note\r\n#EXTM3U\n" + kMediaBody, true,
      "Lenient: skipped a UTF-8 byte-order mark", "http://media.example.com/live/s1.ts" },
    { "lone CR line ends, media", "#EXTM3U\r#EXT-X-TARGETDURATION:6\r#EXTINF:6,\rs1.ts\r", true,
      "Lenient: read 4 lone carriage returns as line ends", "http://media.example.com/live/s1.ts" },
    { "lone CR line ends, master", "#EXTM3U\r#EXT-X-STREAM-INF:BANDWIDTH=1000\rhd/index.m3u8\r", true,
      "Lenient: read 3 lone carriage returns as line ends",
      "http://media.example.com/live/hd/index.m3u8" },
    { "delta update as the first text",
      "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:6\n"
      "#EXT-X-SERVER-CONTROL:CAN-SKIP-UNTIL=36\n#EXT-X-MEDIA-SEQUENCE:10\n"
      "#EXT-X-SKIP:SKIPPED-SEGMENTS=3\n#EXTINF:6,\ns13.ts\n#EXTINF:6,\ns14.ts\n", true,
      "Lenient: delta update read without the playlist before it: its 3 skipped segments",
      "http://media.example.com/live/s13.ts" },
    { "spaces around a segment URI", "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\n  s1.ts \t\n", false,
      "Lenient: URI line with spaces around it, read as 's1.ts'", "http://media.example.com/live/s1.ts",
      "http://media.example.com/live/  s1.ts \t" },
    { "blank URI line", "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\n   \ns1.ts\n", false,
      "Lenient: URI line with spaces around it, read as ''", "http://media.example.com/live/s1.ts",
      "http://media.example.com/live/   " },
    { "EXTINF of no duration", "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:0,\ns1.ts\n", true,
      "Lenient: s1.ts: EXTINF of no duration, segment kept", "http://media.example.com/live/s1.ts" },
    { "spaces around a variant URI", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\n hd/index.m3u8 \n",
      false, "Lenient: URI line with spaces around it, read as 'hd/index.m3u8'",
      "http://media.example.com/live/hd/index.m3u8", "http://media.example.com/live/ hd/index.m3u8 " },
  };
}

// Lets one expected URI serve both kinds of row. A master playlist must have at least one variant,
// since the head of the list is read unchecked.
std::string variant_or_segment_uri (TavHLSMasterPlaylist *master)
{
  // A media playlist loaded on its own comes back wrapped in a simple master, so the URI of
  // interest is its first segment's, not the variant's.
  if (master->is_simple)
    return first_segment_uri (master);
  return static_cast<TavHLSVariantStream *> (master->variants->data)->uri;
}

// Holds no state; it only binds the table's row type to the tests below.
class Lenient : public testing::TestWithParam<LenientCase> {};

TEST_P (Lenient, AcceptedWithAWarning)
{
  const LenientCase &c = GetParam ();
  // The capture has to exist before the load, or the warnings raised while parsing would be
  // missed.
  LogCapture log (TAV_LEVEL_WARNING);
  TavHLSMasterPlaylist *master = load (c.text, kBase, TAV_HLS_PARSE_LENIENT);
  const std::string text = log.text ();
  // Fatal, because the lines below dereference the playlist; the captured log is printed to show
  // why it was refused.
  ASSERT_NE (master, nullptr) << text;
  EXPECT_NE (text.find (c.warning), std::string::npos) << text;
  EXPECT_EQ (variant_or_segment_uri (master), c.uri_with);
  tav_hls_master_playlist_unref (master);
}

// Reads the same text through both entry points without flags and expects them to agree on whether
// it is accepted and, if so, on the URI.
TEST_P (Lenient, AsBeforeWithoutTheFlag)
{
  const LenientCase &c = GetParam ();
  LogCapture log (TAV_LEVEL_WARNING);
  TavHLSMasterPlaylist *master = load (c.text, kBase, TAV_HLS_PARSE_NONE);
  // This entry point gets a heap copy of its own, which nothing here frees. It takes a
  // NUL-terminated string and no length, so the table's texts must not contain NUL bytes.
  TavHLSMasterPlaylist *old = tav_hls_master_playlist_new_from_data (g_strdup (c.text.c_str ()), kBase);
  // Taken after both loads, so the two checks below cover the warnings of either one.
  const std::string text = log.text ();
  EXPECT_EQ (text.find (c.warning), std::string::npos) << text;
  EXPECT_EQ (text.find ("Lenient"), std::string::npos) << text;
  // Compares only the outcomes: both refused or both read.
  EXPECT_EQ (master == nullptr, old == nullptr);
  if (c.refused_without) {
    EXPECT_EQ (master, nullptr);
  } else {
    ASSERT_NE (master, nullptr);
    EXPECT_EQ (variant_or_segment_uri (master), c.uri_without);
    EXPECT_EQ (variant_or_segment_uri (old), c.uri_without);
  }
  if (master != nullptr)
    tav_hls_master_playlist_unref (master);
  if (old != nullptr)
    tav_hls_master_playlist_unref (old);
}

// The text-wide relaxations apply to refreshes too.
TEST_P (Lenient, RefreshedWithTheFlag)
{
  const LenientCase &c = GetParam ();
  // This load only serves to learn which kind of playlist the text is; the answer is copied out
  // before the master is released.
  TavHLSMasterPlaylist *master = load (c.text, kBase, TAV_HLS_PARSE_LENIENT);
  ASSERT_NE (master, nullptr);
  const bool media = master->is_simple;
  tav_hls_master_playlist_unref (master);
  if (!media)
    GTEST_SKIP () << "a master playlist is not refreshed";
  // A new playlist has no segments yet, so the delta row is again a first text with nothing to
  // merge into.
  TavM3U8 *m3u8 = tav_m3u8_new ();
  // A refresh takes no base URI as an argument. The playlist's own URI is set here so that s1.ts
  // resolves to the absolute URI in the table.
  tav_m3u8_set_uri (m3u8, kBase, nullptr, nullptr);
  GBytes *b = bytes (c.text);
  GError *error = nullptr;
  // The refused refresh runs first and on the same object, so the accepted one after it also shows
  // that a failure leaves the playlist usable.
  if (c.refused_without) {
    EXPECT_FALSE (tav_m3u8_refresh (m3u8, b, TAV_HLS_PARSE_NONE, &error));
    // Resets the pointer to null, which GLib requires before the same GError variable is passed to
    // another call.
    g_clear_error (&error);
  }
  EXPECT_TRUE (tav_m3u8_refresh (m3u8, b, TAV_HLS_PARSE_LENIENT, &error));
  EXPECT_EQ (error, nullptr);
  ASSERT_NE (m3u8->files, nullptr);
  EXPECT_STREQ (static_cast<TavM3U8MediaFile *> (m3u8->files->data)->uri, c.uri_with);
  g_bytes_unref (b);
  tav_m3u8_unref (m3u8);
}

// Runs each TEST_P of the fixture once per row, under the prefix Table/Lenient.
INSTANTIATE_TEST_SUITE_P (Table, Lenient, testing::ValuesIn (lenient_cases ()),
    [] (const testing::TestParamInfo<LenientCase> &info) {
      // Labels contain spaces and commas, which googletest does not accept in test names, so they
      // go through test_name first. Two rows must not end up with the same name.
      return tavhls::test::test_name (info.param.label);
    });

// Without the flag the integer reader stops at the point (6.006 gives 6);
// with it the decimal is rounded up.
TEST (LenientTargetDuration, DecimalRoundedUp)
{
  // 6.006 is both the target and the segment's duration. Read as 6, the target is shorter than the
  // segment and a warning follows; read as 7, it covers the segment and that warning must be
  // absent.
  const std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:6.006\n#EXTINF:6.006,\ns1.ts\n#EXT-X-ENDLIST\n";
  {
    // The inner block ends this capture before the second one starts. Otherwise the strict load's
    // TARGETDURATION warning could not be told apart from the lenient load's log, where it must
    // not appear.
    LogCapture log (TAV_LEVEL_WARNING);
    TavHLSMasterPlaylist *master = load (text, kBase, TAV_HLS_PARSE_NONE);
    ASSERT_NE (master, nullptr);
    EXPECT_EQ (media_of (master)->target_duration, 6 * TAV_SECOND);
    tav_hls_master_playlist_unref (master);
    EXPECT_NE (log.text ().find ("EXTINF duration (0:00:06.006000000) > TARGETDURATION"),
        std::string::npos);
  }
  LogCapture log (TAV_LEVEL_WARNING);
  TavHLSMasterPlaylist *master = load (text, kBase, TAV_HLS_PARSE_LENIENT);
  ASSERT_NE (master, nullptr);
  EXPECT_EQ (media_of (master)->target_duration, 7 * TAV_SECOND);
  tav_hls_master_playlist_unref (master);
  const std::string logged = log.text ();
  EXPECT_NE (logged.find ("Lenient: EXT-X-TARGETDURATION: decimal 6.006 read as 7 (rounded up)"), std::string::npos);
  EXPECT_EQ (logged.find ("> TARGETDURATION"), std::string::npos) << logged;
}

TEST (LenientTargetDuration, IntegersAndNonsenseAsBefore)
{
  // The first two are plain integers; the others are not decimals that the flag may round: a
  // letter, a negative number and an exponent beyond the range of a double. Only equality of the
  // two results is checked, not the value that nonsense yields.
  for (const char *value : { "6", "10", "x", "-1", "2.5e400" }) {
    const std::string text = std::string ("#EXTM3U\n#EXT-X-TARGETDURATION:") + value +
        "\n#EXTINF:1,\ns1.ts\n";
    TavHLSMasterPlaylist *strict = load (text, kBase, TAV_HLS_PARSE_NONE);
    TavHLSMasterPlaylist *lenient = load (text, kBase, TAV_HLS_PARSE_LENIENT);
    ASSERT_NE (strict, nullptr) << value;
    ASSERT_NE (lenient, nullptr) << value;
    EXPECT_EQ (media_of (strict)->target_duration, media_of (lenient)->target_duration) << value;
    tav_hls_master_playlist_unref (strict);
    tav_hls_master_playlist_unref (lenient);
  }
}

// Not a playlist, with or without the flag.
// A delta update read alone lists its own segments under their numbers;
// one the list before cannot complete is refused with the flag too, so that
// the whole playlist is asked for rather than segments lost.
TEST (LenientDelta, FirstTextListsItsOwnSegmentsLaterOnesStillMerge)
{
  // Shared by the three texts below, which differ in media sequence, number of skipped segments
  // and segments listed.
  const std::string head = "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:6\n"
                           "#EXT-X-SERVER-CONTROL:CAN-SKIP-UNTIL=36\n";
  TavHLSMasterPlaylist *master = load (head + "#EXT-X-MEDIA-SEQUENCE:10\n"
      "#EXT-X-SKIP:SKIPPED-SEGMENTS=3\n#EXTINF:6,\ns13.ts\n#EXTINF:6,\ns14.ts\n",
      kBase, TAV_HLS_PARSE_LENIENT);
  ASSERT_NE (master, nullptr);
  TavM3U8 *m3u8 = media_of (master);
  // The 3 skipped segments leave no placeholders: the list has just s13.ts and s14.ts. Numbering
  // still counts them, 10 + 3 = 13, and the playlist's media sequence moves to 13 as well.
  ASSERT_EQ (g_list_length (m3u8->files), 2u);
  EXPECT_EQ (static_cast<TavM3U8MediaFile *> (m3u8->files->data)->sequence, 13);
  EXPECT_EQ (tav_m3u8_get_media_sequence (m3u8), 13);

  // Skips 13 and 14, which are listed: merged.
  GBytes *merged = bytes (head + "#EXT-X-MEDIA-SEQUENCE:13\n#EXT-X-SKIP:SKIPPED-SEGMENTS=2\n"
      "#EXTINF:6,\ns15.ts\n");
  EXPECT_TRUE (tav_m3u8_refresh (m3u8, merged, TAV_HLS_PARSE_LENIENT, nullptr));
  g_bytes_unref (merged);
  // Segments 13 and 14 are carried over from the list and s15.ts is added. A count of 1 would mean
  // that the update had replaced the list instead of being merged.
  EXPECT_EQ (g_list_length (m3u8->files), 3u);

  // Skips 20 to 24, of which the list has none: refused, the list kept.
  GBytes *behind = bytes (head + "#EXT-X-MEDIA-SEQUENCE:20\n#EXT-X-SKIP:SKIPPED-SEGMENTS=5\n"
      "#EXTINF:6,\ns25.ts\n");
  GError *error = nullptr;
  EXPECT_FALSE (tav_m3u8_refresh (m3u8, behind, TAV_HLS_PARSE_LENIENT, &error));
  // Fatal, since the next line reads error->message.
  ASSERT_NE (error, nullptr);
  EXPECT_TRUE (g_error_matches (error, TAV_HLS_ERROR, TAV_HLS_ERROR_DELTA)) << error->message;
  g_error_free (error);
  g_bytes_unref (behind);
  // Still 13, 14 and 15: the refused update neither added s25.ts nor dropped anything.
  EXPECT_EQ (g_list_length (m3u8->files), 3u);
  tav_hls_master_playlist_unref (master);
}

// The table's instances run as Table/Lenient, so this plain test can use the suite name Lenient
// without clashing with them.
TEST (Lenient, TextWithoutHeaderStaysRefused)
{
  // Skipping stops at the first line that is neither blank nor a comment. "hello" is such a line,
  // and so is the EXT-X-VERSION tag although it starts with #, so a header further down does not
  // help. The first three texts have no header left once the skippable part is gone.
  for (const char *text : { "", "\xEF\xBB\xBF", "# only a comment\n", "hello\n#EXTM3U\n",
           "#EXT-X-VERSION:3\n#EXTM3U\n" }) {
    std::string message;
    EXPECT_EQ (load (text, kBase, TAV_HLS_PARSE_LENIENT, &message), nullptr) << text;
    // The message is the same for each text, whatever was skipped before the header was found
    // missing.
    EXPECT_EQ (message, "Data doesn't start with #EXTM3U");
  }
}

/* ---- TAV_HLS_PARSE_KEEP_RELATIVE_URIS ------------------------------------------ */

const std::string kMediaUris =
    "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:4\n#EXT-X-PART-INF:PART-TARGET=1.0\n"
    "#EXT-X-SERVER-CONTROL:PART-HOLD-BACK=3.0\n"
    "#EXT-X-MAP:URI=\"init.mp4\"\n#EXT-X-KEY:METHOD=AES-128,URI=\"keys/k1\"\n"
    "#EXT-X-PART:DURATION=1,INDEPENDENT=YES,URI=\"s0.0.mp4\"\n#EXTINF:4,\ns0.mp4\n"
    "#EXT-X-PART:DURATION=1,URI=\"s1.0.mp4\"\n"
    "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"s1.1.mp4\"\n"
    "#EXT-X-RENDITION-REPORT:URI=\"../audio/index.m3u8\",LAST-MSN=0\n";

// One relative URI for each kind a master playlist carries here. GROUP-ID and AUDIO must both say
// aac, since that is what links the rendition to the variant, where the test looks for it.
const std::string kMasterUris =
    "#EXTM3U\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"en\",DEFAULT=YES,URI=\"audio/en.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1000,AUDIO=\"aac\"\nhd/index.m3u8\n"
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=100,URI=\"hd/iframes.m3u8\"\n"
    "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.chapters\",URI=\"meta/chapters.json\"\n"
    "#EXT-X-CONTENT-STEERING:SERVER-URI=\"/steering?video=1\"\n";

// Copies of the first URI of each kind; an empty string stands for one that is absent.
struct MediaUris {
  std::string map, key, segment, part, trailing_part, hint, report;
};

// Looks only at the first segment and at the head of each list, which is enough for kMediaUris.
MediaUris media_uris (TavM3U8 *m3u8)
{
  MediaUris u;
  // Without segments all the fields stay empty, even if the playlist has hints or reports.
  if (m3u8->files == nullptr)
    return u;
  auto *file = static_cast<TavM3U8MediaFile *> (m3u8->files->data);
  u.segment = file->uri;
  u.map = file->init_file != nullptr ? file->init_file->uri : "";
  u.key = file->key != nullptr ? file->key : "";
  u.part = file->parts != nullptr ? static_cast<TavM3U8Part *> (file->parts->data)->uri : "";
  // Parts that no EXTINF has closed yet are kept on the playlist rather than on a segment. In
  // kMediaUris, s0.0.mp4 belongs to s0.mp4, while s1.0.mp4 comes after the last segment and ends
  // up here.
  u.trailing_part = m3u8->partial_parts != nullptr
      ? static_cast<TavM3U8Part *> (m3u8->partial_parts->data)->uri : "";
  u.hint = m3u8->preload_hints != nullptr
      ? static_cast<TavM3U8PreloadHint *> (m3u8->preload_hints->data)->uri : "";
  u.report = m3u8->rendition_reports != nullptr
      ? static_cast<TavM3U8RenditionReport *> (m3u8->rendition_reports->data)->uri : "";
  return u;
}

TEST (KeepRelative, EveryMediaPlaylistUriAsWritten)
{
  // With a null base nothing can be resolved, so the URIs have to come through exactly as written,
  // "../audio/index.m3u8" with its dots included.
  TavHLSMasterPlaylist *master = load (kMediaUris, nullptr, TAV_HLS_PARSE_KEEP_RELATIVE_URIS);
  ASSERT_NE (master, nullptr);
  TavM3U8 *m3u8 = media_of (master);
  const MediaUris u = media_uris (m3u8);
  EXPECT_EQ (u.segment, "s0.mp4");
  EXPECT_EQ (u.map, "init.mp4");
  EXPECT_EQ (u.key, "keys/k1");
  EXPECT_EQ (u.part, "s0.0.mp4");
  EXPECT_EQ (u.trailing_part, "s1.0.mp4");
  EXPECT_EQ (u.hint, "s1.1.mp4");
  EXPECT_EQ (u.report, "../audio/index.m3u8");
  // Keeping relative URIs does not invent a location: the playlist's own URI and base stay null.
  EXPECT_EQ (m3u8->uri, nullptr);
  EXPECT_EQ (m3u8->base_uri, nullptr);
  tav_hls_master_playlist_unref (master);

  // Without the flag nothing relative is kept.
  master = load (kMediaUris, nullptr, TAV_HLS_PARSE_NONE);
  EXPECT_EQ (master, nullptr);
}

TEST (KeepRelative, EveryMasterPlaylistUriAsWritten)
{
  TavHLSMasterPlaylist *master = load (kMasterUris, nullptr, TAV_HLS_PARSE_KEEP_RELATIVE_URIS);
  ASSERT_NE (master, nullptr);
  auto *variant = static_cast<TavHLSVariantStream *> (master->variants->data);
  EXPECT_STREQ (variant->uri, "hd/index.m3u8");
  // Returns a string that the caller has to free, unlike variant->uri, which is read in place.
  gchar *playlist_uri = tav_m3u8_get_uri (variant->m3u8);
  EXPECT_STREQ (playlist_uri, "hd/index.m3u8");
  g_free (playlist_uri);
  // Fatal, as are the list checks below, because the following line dereferences the head of the
  // list.
  ASSERT_NE (variant->media[TAV_HLS_MEDIA_TYPE_AUDIO], nullptr);
  EXPECT_STREQ (static_cast<TavHLSMedia *> (variant->media[TAV_HLS_MEDIA_TYPE_AUDIO]->data)->uri,
      "audio/en.m3u8");
  ASSERT_NE (master->iframe_variants, nullptr);
  EXPECT_STREQ (static_cast<TavHLSVariantStream *> (master->iframe_variants->data)->uri,
      "hd/iframes.m3u8");
  ASSERT_NE (master->session_data, nullptr);
  EXPECT_STREQ (static_cast<TavHLSSessionData *> (master->session_data->data)->uri, "meta/chapters.json");
  EXPECT_STREQ (master->steering_uri, "/steering?video=1");

  // The variant's media playlist, refreshed with the flag, keeps its own
  // relative URIs as written (its URI is relative too).
  GBytes *b = bytes (kMediaUris);
  GError *error = nullptr;
  // The playlist's own URI is hd/index.m3u8, so resolving against it would give hd/s0.mp4. The
  // expected s0.mp4 shows that a relative URI is not used as a base.
  EXPECT_TRUE (tav_m3u8_refresh (variant->m3u8, b, TAV_HLS_PARSE_KEEP_RELATIVE_URIS, &error));
  EXPECT_EQ (media_uris (variant->m3u8).segment, "s0.mp4");
  g_bytes_unref (b);
  tav_hls_master_playlist_unref (master);

  // Without the flag the variants and renditions are dropped.
  EXPECT_EQ (load (kMasterUris, nullptr, TAV_HLS_PARSE_NONE), nullptr);
}

// With a base URI the flag changes nothing.
TEST (KeepRelative, NoChangeWithABaseUri)
{
  for (const std::string &text : { kMediaUris, kMasterUris }) {
    TavHLSMasterPlaylist *with = load (text, kBase, TAV_HLS_PARSE_KEEP_RELATIVE_URIS);
    TavHLSMasterPlaylist *without = load (text, kBase, TAV_HLS_PARSE_NONE);
    ASSERT_NE (with, nullptr);
    ASSERT_NE (without, nullptr);
    // Writing both models out compares them in one step, including fields that this test does not
    // name.
    gchar *a = tav_hls_master_playlist_write (with, nullptr);
    gchar *b = tav_hls_master_playlist_write (without, nullptr);
    // Needed because two null results would pass the comparison below, and building a std::string
    // from null is undefined.
    ASSERT_NE (a, nullptr);
    EXPECT_STREQ (a, b);
    // Shows that the URIs were resolved; two outputs that both kept relative URIs would also be
    // equal.
    EXPECT_NE (std::string (a).find ("http://media.example.com/live/"), std::string::npos);
    g_free (a);
    g_free (b);
    tav_hls_master_playlist_unref (with);
    tav_hls_master_playlist_unref (without);
  }
}

/* ---- The field corpus --------------------------------------------------------- */

std::vector<std::string> corpus_files ()
{
  std::vector<std::string> out;
  // The second path relies on TAVHLS_CORPUS_DIR being a string literal, which the compiler joins
  // with "/modern". Other subdirectories are not searched.
  for (const std::string dir : { TAVHLS_CORPUS_DIR, TAVHLS_CORPUS_DIR "/modern" }) {
    DIR *d = opendir (dir.c_str ());
    // A directory that cannot be opened is passed over. If neither opens, the result is empty and
    // the corpus tests skip themselves.
    if (d == nullptr)
      continue;
    while (const dirent *entry = readdir (d)) {
      const std::string name = entry->d_name;
      // The size must exceed 5, so a file named just ".m3u8" is left out.
      if (name.size () > 5 && name.compare (name.size () - 5, 5, ".m3u8") == 0)
        out.push_back (dir + "/" + name);
    }
    closedir (d);
  }
  // readdir gives no particular order. The refused files are compared with the recorded list as
  // one text, so they must come in the same order on each run.
  std::sort (out.begin (), out.end ());
  return out;
}

// Binary mode keeps carriage returns and NUL bytes as they are in the file. A file that cannot be
// opened gives an empty string, not an error.
std::string read_file (const std::string &path)
{
  std::ifstream in (path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf ();
  return text.str ();
}

// Expects a path from corpus_files, which starts with the corpus directory. Files of the
// subdirectory keep their "modern/" prefix.
std::string corpus_name (const std::string &path)
{
  const std::string root = TAVHLS_CORPUS_DIR "/";
  return path.substr (root.size ());
}

// The files still refused with TAV_HLS_PARSE_LENIENT, each with the reason,
// as recorded in the test tree: a change of the list shows.
TEST (LenientCorpus, RefusedFilesAsRecorded)
{
  const std::vector<std::string> files = corpus_files ();
  if (files.empty ())
    GTEST_SKIP () << "no corpus at " << TAVHLS_CORPUS_DIR;
  const gchar *base = "http://media.example.com/path/index.m3u8";
  std::string refused_lenient;
  guint refused_strict = 0, read_lenient = 0, count = 0;
  for (const std::string &path : files) {
    const std::string text = read_file (path);
    ++count;
    // Declared inside the loop so that one file's message cannot carry over to the next.
    std::string message;
    TavHLSMasterPlaylist *strict = load (text, base, TAV_HLS_PARSE_NONE);
    if (strict == nullptr)
      ++refused_strict;
    else
      tav_hls_master_playlist_unref (strict);
    TavHLSMasterPlaylist *lenient = load (text, base, TAV_HLS_PARSE_LENIENT, &message);
    if (lenient != nullptr) {
      ++read_lenient;
      tav_hls_master_playlist_unref (lenient);
    } else {
      // One line per file, name and message, which is the format of the recorded list. A change in
      // the wording of an error therefore shows up here as well.
      refused_lenient += corpus_name (path) + ": " + message + "\n";
    }
  }
  // The counts are for information only; no check depends on them.
  std::cout << "  " << count << " files: " << refused_strict << " refused without the flag, "
            << read_lenient << " read with TAV_HLS_PARSE_LENIENT, "
            << (count - read_lenient) << " still refused\n";
  // If the record cannot be read it counts as empty, so any refused file then fails the
  // comparison.
  const std::string recorded =
      read_file (TAVHLS_SOURCE_DIR "/tests/unit/read/lenient-corpus-refused.txt");
  // The recorded file begins with comment lines.
  std::string listed;
  std::istringstream lines (recorded);
  // getline drops the line feed and it is added back, so a record whose last line has none still
  // matches. Blank lines and lines starting with # are not compared.
  for (std::string line; std::getline (lines, line);)
    if (!line.empty () && line[0] != '#')
      listed += line + "\n";
  EXPECT_EQ (refused_lenient, listed);
}

// Without flags the new entry point reads every corpus file as the one
// without flags: the same outcome and the same model written back.
TEST (LenientCorpus, NoFlagIsTheEntryPointWithoutFlags)
{
  const std::vector<std::string> files = corpus_files ();
  if (files.empty ())
    GTEST_SKIP () << "no corpus at " << TAVHLS_CORPUS_DIR;
  const gchar *base = "http://media.example.com/path/index.m3u8";
  for (const std::string &path : files) {
    const std::string text = read_file (path);
    // The older entry point takes a NUL-terminated string and would see only the text before the
    // first NUL, while load passes the full size. Such files cannot be compared.
    if (text.find ('\0') != std::string::npos)
      continue;
    TavHLSMasterPlaylist *now = load (text, base, TAV_HLS_PARSE_NONE);
    TavHLSMasterPlaylist *before = tav_hls_master_playlist_new_from_data (g_strdup (text.c_str ()), base);
    ASSERT_EQ (now == nullptr, before == nullptr) << path;
    // Both are null here, as the check above has established, so there is nothing to release.
    if (now == nullptr)
      continue;
    // Comparing the written text covers the model as a whole, without listing its fields.
    gchar *a = tav_hls_master_playlist_write (now, nullptr);
    gchar *b = tav_hls_master_playlist_write (before, nullptr);
    EXPECT_STREQ (a, b) << path;
    g_free (a);
    g_free (b);
    tav_hls_master_playlist_unref (now);
    tav_hls_master_playlist_unref (before);
  }
}

}  // namespace
