// SPDX-License-Identifier: LGPL-2.1-or-later
// EXT-X-MEDIA lines: the attributes read, the acceptance rules in their
// order, and the groups that variants draw renditions from.
#include "test-support.h"
#include "read/text.h"
#include "read/uri.h"

#include <sstream>
#include <string>
#include <vector>

using tavhls::test::LogCapture;

namespace {

// Tests how EXT-X-MEDIA lines are read, at two levels. The first tables hand one attribute list to
// tav_m3u8_parse_media and judge the returned object and the log caught around the call. The group
// tests parse whole master playlists and look at the renditions that hang on each variant, where
// names already taken and rejected lines must not appear. Objects returned by the library are
// counted, so a test that gets one gives its reference back at the end.
constexpr const char *kParseMedia = "tav_m3u8_parse_media";
constexpr const char *kMaster = "tav_hls_master_playlist_new_from_data";
constexpr const char *kBase = "http://media.example.com/path/master.m3u8";

struct LogLine {
  const char *level;     // as printed: "WARN", "FIXME", "INFO", "DEBUG", "LOG"
  // Must be the whole function name, since it is matched together with the colons on both sides.
  const char *function;
  // Compared up to the end of the log line, so the text must be complete; a prefix of the real
  // message does not match.
  std::string message;
};

// Whether the log holds this message at this level under this function.
bool logged (const std::string &log, const LogLine &want)
{
  // The spaces keep a level from matching inside a longer word.
  const std::string level = std::string (" ") + want.level + " ";
  // For the skipping message this gives ":tav_m3u8_parse_media: EXT-X-MEDIA without URI, describes
  // embedded stream, skipping", which ties the message to its function.
  const std::string tail = std::string (":") + want.function + ": " + want.message;
  std::istringstream in (log);
  // Goes line by line so that level and message must come from the same entry. A message with a
  // line break in it can therefore never be found.
  for (std::string line; std::getline (in, line);) {
    if (line.find (level) != std::string::npos && line.ends_with (tail))
      return true;
  }
  return false;
}

/* ---- One line at a time --------------------------------------------------- */

struct MediaCase {
  // Becomes part of the test name, so it must be unique in the table and hold only letters, digits
  // and underscores.
  const char *label;
  // What follows "#EXT-X-MEDIA:" in a playlist, without the tag itself.
  const char *line;
  // The address that a relative URI is resolved against; null leaves such a URI unresolvable.
  const char *base;
  // When false, the result must be null and the expected fields from type to forced are not looked
  // at; those rows leave them empty.
  bool accepted;
  TavHLSMediaType type;
  const char *group_id;
  const char *name;
  const char *language;
  // The address after resolving, not the text of the attribute.
  const char *uri;
  gboolean is_default;
  gboolean autoselect;
  gboolean forced;
  // Each of these must be found, in whatever order; other lines in the log do no harm.
  std::vector<LogLine> logs;
  bool no_warnings;      // nothing at level 2 besides the lines above
};

void PrintTo (const MediaCase &c, std::ostream *os) { *os << c.label; }

class ParseMediaTest : public testing::TestWithParam<MediaCase> {};

// Checks the log first and the object second, because a rejected line leaves nothing but the log
// to tell which rule refused it.
TEST_P (ParseMediaTest, ReadsAndJudgesTheLine)
{
  const MediaCase &c = GetParam ();
  // The parser takes a writable buffer, so it gets a copy and not the string literal.
  std::string line = c.line;
  LogCapture capture;
  TavHLSMedia *media = tav_m3u8_parse_media (line.data (), c.base);
  // Taken before the object is released, so that the text holds only what the parsing logged.
  const std::string log = capture.text ();

  EXPECT_TRUE (logged (log, { "LOG", kParseMedia, std::string ("parsing ") + c.line })) << log;
  for (const LogLine &want : c.logs)
    EXPECT_TRUE (logged (log, want)) << want.message << "\n" << log;
  if (c.no_warnings) {
    EXPECT_EQ (log.find (" WARN "), std::string::npos) << log;
  }

  if (!c.accepted) {
    EXPECT_EQ (media, nullptr);
    // Reached only when the check above has failed; it keeps that failure from also leaking the
    // object.
    if (media)
      tav_hls_media_unref (media);
    return;
  }
  ASSERT_NE (media, nullptr);
  // The one reference belongs to the caller and is given back by the unref at the end.
  EXPECT_EQ (media->ref_count, 1);
  EXPECT_EQ (media->type, c.type);
  EXPECT_STREQ (media->group_id, c.group_id);
  EXPECT_STREQ (media->name, c.name);
  // EXPECT_STREQ tells null from an empty string, so a row with nullptr demands that no language
  // was stored at all.
  EXPECT_STREQ (media->language, c.language);
  EXPECT_STREQ (media->uri, c.uri);
  EXPECT_EQ (media->is_default, c.is_default);
  EXPECT_EQ (media->autoselect, c.autoselect);
  EXPECT_EQ (media->forced, c.forced);
  // The object comes with a media playlist from the start, but that playlist has no address yet;
  // the address is on the rendition.
  ASSERT_NE (media->playlist, nullptr);
  EXPECT_EQ (media->playlist->uri, nullptr);
  tav_hls_media_unref (media);
}

// One text serves a missing or unreadable TYPE, a missing NAME and a missing GROUP-ID, so the rows
// tell these cases apart by their input alone.
const LogLine kMissingRequired = { "WARN", kParseMedia,
  "EXT-X-MEDIA description is missing required attributes" };
// Logged at DEBUG, which is why a row can expect this line and still demand no warnings.
const LogLine kEmbedded = { "DEBUG", kParseMedia,
  "EXT-X-MEDIA without URI, describes embedded stream, skipping" };

INSTANTIATE_TEST_SUITE_P (Lines, ParseMediaTest, testing::Values (
    MediaCase { "full_audio",
        "TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,AUTOSELECT=YES,"
        "URI=\"eng/index.m3u8\"", kBase,
        true, TAV_HLS_MEDIA_TYPE_AUDIO, "aac", "English", "en",
        "http://media.example.com/path/eng/index.m3u8", 1, 1, 0,
        { { "DEBUG", kParseMedia, "media: audio, group 'aac', name 'English', "
            "uri 'http://media.example.com/path/eng/index.m3u8', default autoselect -, lang=en" } },
        true },
    MediaCase { "unquoted_values_absolute_uri",
        "TYPE=SUBTITLES,GROUP-ID=subs,NAME=Deutsch,LANGUAGE=de,FORCED=YES,"
        "URI=http://other.example.com/de.m3u8", kBase,
        true, TAV_HLS_MEDIA_TYPE_SUBTITLES, "subs", "Deutsch", "de",
        "http://other.example.com/de.m3u8", 0, 0, 1,
        { { "DEBUG", kParseMedia, "media: subtitle, group 'subs', name 'Deutsch', "
            "uri 'http://other.example.com/de.m3u8', - - forced, lang=de" } },
        true },
    MediaCase { "quoted_type_counts", "TYPE=\"VIDEO\",GROUP-ID=\"cams\",NAME=\"Left\",URI=\"/l.m3u8\"",
        kBase, true, TAV_HLS_MEDIA_TYPE_VIDEO, "cams", "Left", nullptr,
        "http://media.example.com/l.m3u8", 0, 0, 0,
        { { "DEBUG", kParseMedia, "media: video, group 'cams', name 'Left', "
            "uri 'http://media.example.com/l.m3u8', - - -, lang=??" } },
        true },
    MediaCase { "unhandled_attribute",
        "TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Desc\",CHARACTERISTICS=\"public.accessibility\","
        "URI=\"d.m3u8\"", kBase,
        true, TAV_HLS_MEDIA_TYPE_AUDIO, "aac", "Desc", nullptr,
        "http://media.example.com/path/d.m3u8", 0, 0, 0,
        { { "FIXME", kParseMedia,
            "EXT-X-MEDIA: unhandled attribute: CHARACTERISTICS = public.accessibility" } },
        true },
    MediaCase { "repeated_attribute_replaces",
        "TYPE=AUDIO,GROUP-ID=a,GROUP-ID=b,NAME=x,NAME=y,LANGUAGE=en,LANGUAGE=fr,URI=1.m3u8,"
        "URI=2.m3u8", kBase,
        true, TAV_HLS_MEDIA_TYPE_AUDIO, "b", "y", "fr", "http://media.example.com/path/2.m3u8",
        0, 0, 0, {}, true },
    MediaCase { "lower_case_type", "TYPE=audio,GROUP-ID=\"aac\",NAME=\"English\",URI=\"a.m3u8\"",
        kBase, false, {}, {}, {}, {}, {}, 0, 0, 0, { kMissingRequired }, false },
    MediaCase { "no_type", "GROUP-ID=\"aac\",NAME=\"English\",URI=\"a.m3u8\"",
        kBase, false, {}, {}, {}, {}, {}, 0, 0, 0, { kMissingRequired }, false },
    // The type rule comes first, so this is a warning, not the quiet skip.
    MediaCase { "invalid_type_without_uri", "TYPE=foo,GROUP-ID=a,NAME=b",
        kBase, false, {}, {}, {}, {}, {}, 0, 0, 0, { kMissingRequired }, false },
    MediaCase { "no_uri_is_embedded", "TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\"",
        kBase, false, {}, {}, {}, {}, {}, 0, 0, 0, { kEmbedded }, true },
    MediaCase { "no_name", "TYPE=AUDIO,GROUP-ID=\"aac\",URI=\"a.m3u8\"",
        kBase, false, {}, {}, {}, {}, {}, 0, 0, 0, { kMissingRequired }, false },
    MediaCase { "no_group", "TYPE=VIDEO,NAME=\"cam\",URI=\"a.m3u8\"",
        kBase, false, {}, {}, {}, {}, {}, 0, 0, 0, { kMissingRequired }, false },
    MediaCase { "closed_captions_without_uri",
        "TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"CC1\",INSTREAM-ID=\"CC1\"",
        kBase, false, {}, {}, {}, {}, {}, 0, 0, 0,
        { kEmbedded, { "FIXME", kParseMedia, "EXT-X-MEDIA: unhandled attribute: INSTREAM-ID = CC1" } },
        true },
    MediaCase { "closed_captions_with_uri", "TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"CC1\",URI=\"cc.m3u8\"",
        kBase, false, {}, {}, {}, {}, {}, 0, 0, 0,
        { { "WARN", kParseMedia, "closed captions EXT-X-MEDIA should not have URI specified" } },
        false },
    // Reading stops at the bare word; NAME and URI after it are never seen.
    MediaCase { "bare_word_ends_the_list", "TYPE=AUDIO,GROUP-ID=\"aud\",BARE,NAME=\"x\",URI=\"a.m3u8\"",
        kBase, false, {}, {}, {}, {}, {}, 0, 0, 0,
        { { "WARN", "parse_attributes", "missing = after attribute" }, kEmbedded }, false },
    MediaCase { "unresolvable_uri_is_no_uri", "TYPE=AUDIO,GROUP-ID=a,NAME=b,URI=\"rel.m3u8\"",
        nullptr, false, {}, {}, {}, {}, {}, 0, 0, 0,
        { { "WARN", "uri_join", "Can't build a valid uri_copy" }, kEmbedded }, false },
    MediaCase { "absolute_uri_without_base", "TYPE=AUDIO,GROUP-ID=a,NAME=b,URI=\"https://x.example.com/a.m3u8\"",
        nullptr, true, TAV_HLS_MEDIA_TYPE_AUDIO, "a", "b", nullptr, "https://x.example.com/a.m3u8",
        0, 0, 0, {}, true },
    MediaCase { "empty_list", "", kBase, false, {}, {}, {}, {}, {}, 0, 0, 0,
        { { "WARN", "parse_attributes", "missing = after attribute" }, kMissingRequired }, false }),
    [] (const testing::TestParamInfo<MediaCase> &info) { return std::string (info.param.label); });

/* ---- YES/NO flags ---------------------------------------------------------- */

struct FlagCase {
  const char *label;
  const char *value;
  gboolean expected;
};

class MediaFlagTest : public testing::TestWithParam<FlagCase> {};

// Gives all three flags the same spelling, so one row covers DEFAULT, AUTOSELECT and FORCED, and a
// flag with a rule of its own would stand out.
TEST_P (MediaFlagTest, OnlyYesInAnyCaseIsTrue)
{
  const FlagCase &c = GetParam ();
  std::string line = std::string ("TYPE=AUDIO,GROUP-ID=a,NAME=b,URI=c.m3u8,DEFAULT=") + c.value
      + ",AUTOSELECT=" + c.value + ",FORCED=" + c.value;
  TavHLSMedia *media = tav_m3u8_parse_media (line.data (), kBase);
  ASSERT_NE (media, nullptr);
  EXPECT_EQ (media->is_default, c.expected);
  EXPECT_EQ (media->autoselect, c.expected);
  EXPECT_EQ (media->forced, c.expected);
  tav_hls_media_unref (media);
}

// The quotes are stripped before the comparison, and the whole word must match: "YESS" is false
// although it begins with YES, and so is "1".
INSTANTIATE_TEST_SUITE_P (Spellings, MediaFlagTest, testing::Values (
    FlagCase { "YES", "YES", 1 }, FlagCase { "Yes", "Yes", 1 }, FlagCase { "yes", "yes", 1 },
    FlagCase { "quoted_YES", "\"YES\"", 1 }, FlagCase { "NO", "NO", 0 }, FlagCase { "one", "1", 0 },
    FlagCase { "empty", "", 0 }, FlagCase { "YESS", "YESS", 0 }),
    [] (const testing::TestParamInfo<FlagCase> &info) { return std::string (info.param.label); });

/* ---- Groups ------------------------------------------------------------------ */

std::vector<std::string> media_uris (GList *list)
{
  // Builds a string from each address, which needs a non-null pointer. Attached renditions have
  // one, since the parser refuses those without a URI.
  std::vector<std::string> out;
  for (GList *l = list; l; l = l->next)
    out.emplace_back (static_cast<TavHLSMedia *> (l->data)->uri);
  return out;
}

// Returns the first match or null. The pointer is not counted, so it must not be used once the
// master is released. The tests look variants up by the URI line as it stands in the text, such as
// "a.m3u8".
TavHLSVariantStream *variant_named (TavHLSMasterPlaylist *master, const char *name)
{
  for (GList *l = master->variants; l; l = l->next) {
    auto *v = static_cast<TavHLSVariantStream *> (l->data);
    if (g_strcmp0 (v->name, name) == 0)
      return v;
  }
  return nullptr;
}

TEST (MediaGroupTest, NamesAreUniquePerGroupAndTypeKeepsGroupsApart)
{
  // A rendition is identified by type, group and name together. Only en2.m3u8 repeats all three;
  // each of the other English lines differs from en1.m3u8 in its type or its group id.
  const char *text =
      "#EXTM3U\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",URI=\"en1.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",URI=\"en2.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"French\",URI=\"fr.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"other\",NAME=\"English\",URI=\"en3.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"AAC\",NAME=\"English\",URI=\"en4.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"aac\",NAME=\"English\",URI=\"v.m3u8\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aac\",VIDEO=\"aac\"\n"
      "a.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=2,AUDIO=\"other\"\n"
      "b.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=3,AUDIO=\"AAC\"\n"
      "c.m3u8\n";
  LogCapture capture;
  // The call gets a heap copy of its own from g_strdup, which the test does not free.
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (g_strdup (text), kBase);
  const std::string log = capture.text ();
  ASSERT_NE (master, nullptr);

  const std::string dir = "http://media.example.com/path/";
  TavHLSVariantStream *a = variant_named (master, "a.m3u8");
  TavHLSVariantStream *b = variant_named (master, "b.m3u8");
  TavHLSVariantStream *c = variant_named (master, "c.m3u8");
  ASSERT_TRUE (a && b && c);
  // The first English stays, in text order before French; the second is dropped.
  EXPECT_EQ (media_uris (a->media[TAV_HLS_MEDIA_TYPE_AUDIO]),
      (std::vector<std::string> { dir + "en1.m3u8", dir + "fr.m3u8" }));
  EXPECT_EQ (media_uris (a->media[TAV_HLS_MEDIA_TYPE_VIDEO]),
      (std::vector<std::string> { dir + "v.m3u8" }));
  EXPECT_EQ (media_uris (b->media[TAV_HLS_MEDIA_TYPE_AUDIO]),
      (std::vector<std::string> { dir + "en3.m3u8" }));
  // Group ids are case-sensitive.
  EXPECT_EQ (media_uris (c->media[TAV_HLS_MEDIA_TYPE_AUDIO]),
      (std::vector<std::string> { dir + "en4.m3u8" }));

  EXPECT_TRUE (logged (log, { "INFO", kMaster, "Added media English to group aac" })) << log;
  EXPECT_TRUE (logged (log, { "INFO", kMaster, "Added media French to group aac" })) << log;
  EXPECT_TRUE (logged (log, { "INFO", kMaster, "Added media English to group other" })) << log;
  // The two spaces at the start belong to the message, and the comparison needs them.
  EXPECT_TRUE (logged (log,
      { "WARN", kMaster, "  media with name 'English' already exists in group 'aac'!" })) << log;
  EXPECT_EQ (log.find ("en2.m3u8' already"), std::string::npos);
  tav_hls_master_playlist_unref (master);
}

TEST (MediaGroupTest, RejectedRenditionsNeverReachAGroup)
{
  // Only the third rendition line has a URI, so the variant's audio group must hold that one and
  // nothing for the embedded rendition of the same group.
  const char *text =
      "#EXTM3U\n"
      "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"CC1\",INSTREAM-ID=\"CC1\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Embedded\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Real\",URI=\"r.m3u8\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aac\",CLOSED-CAPTIONS=\"cc\"\n"
      "a.m3u8\n";
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (g_strdup (text), kBase);
  ASSERT_NE (master, nullptr);
  auto *v = static_cast<TavHLSVariantStream *> (master->variants->data);
  EXPECT_EQ (media_uris (v->media[TAV_HLS_MEDIA_TYPE_AUDIO]),
      (std::vector<std::string> { "http://media.example.com/path/r.m3u8" }));
  // CLOSED-CAPTIONS on a variant names no group.
  EXPECT_EQ (v->media_groups[TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS], nullptr);
  EXPECT_EQ (v->media[TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS], nullptr);
  tav_hls_master_playlist_unref (master);
}

TEST (MediaGroupTest, LargeGroupKeepsTextOrderAndDropsEveryRepeat)
{
  std::string text = "#EXTM3U\n";
  // Each odd i also repeats the name n(i/2), rounded down: 1 repeats n0, 3 repeats n1, 4999
  // repeats n2499. Since i/2 is below i, the name has already been read, and all 2500 repeats must
  // be dropped.
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string (i);
    text += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=a,NAME=n" + n + ",URI=u" + n + ".m3u8\n";
    // The same name again later in the text, with another URI.
    if (i % 2 == 1)
      text += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=a,NAME=n" + std::to_string (i / 2) + ",URI=dup.m3u8\n";
  }
  text += "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=a\nv.m3u8\n";
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (g_strdup (text.c_str ()), kBase);
  ASSERT_NE (master, nullptr);
  auto *v = static_cast<TavHLSVariantStream *> (master->variants->data);
  const std::vector<std::string> uris = media_uris (v->media[TAV_HLS_MEDIA_TYPE_AUDIO]);
  ASSERT_EQ (uris.size (), 5000u);
  // Position i must hold u<i>.m3u8, which proves the text order and that no dup.m3u8 took the
  // place of an earlier one. The assertion ends the test at the first mismatch instead of
  // reporting thousands.
  for (std::size_t i = 0; i < uris.size (); ++i)
    ASSERT_EQ (uris[i], "http://media.example.com/path/u" + std::to_string (i) + ".m3u8");
  tav_hls_master_playlist_unref (master);
}

}  // namespace
