// SPDX-License-Identifier: LGPL-2.1-or-later
// Variables of media playlists (EXT-X-DEFINE): where references are
// expanded, where values come from (VALUE, the playlist's query, the
// master playlist), and the rules whose breach refuses the whole text,
// leaving the playlist as it was.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>
#include <optional>

#include "newer-tags-support.h"
#include "read/attributes.h"

using namespace tavhls::test;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A playlist with its own URI and, when listed by a master playlist, the
// master's variables.
class VariablePlaylist : public Playlist {
 public:
  // Either argument may be null. A null `uri` makes a playlist that has nothing to take a
  // QUERYPARAM from, and a null `master` leaves the list of master variables untouched. For the
  // playlist that is the same as an empty list of pairs.
  VariablePlaylist (const char *uri, const Pairs *master)
  {
    // The URI has to be in place before a text is loaded, because reading the text both joins
    // segment URIs to it and looks up QUERYPARAM names in its query.
    tav_m3u8_set_uri (get (), uri, nullptr, "test");
    if (master == nullptr)
      return;
    // The head is stored back on each turn because appending to an empty GList returns a new head.
    // The attributes now hang on the playlist, and nothing in this class releases them.
    for (const auto &[name, value] : *master)
      get ()->master_variables = g_list_append (get ()->master_variables,
          tav_hls_attribute_new (name.c_str (), value.c_str (), TRUE));
  }
};

// Copies names and values into strings of its own, in list order, so that a whole list is compared
// in one check. That check then covers order, count and duplicates as well as the values.
Pairs pairs_of (GList *variables)
{
  Pairs out;
  for (const TavHLSAttribute *a : elements<TavHLSAttribute> (variables))
    out.emplace_back (a->name, a->value);
  return out;
}

// A case has one of two shapes. An accepted text gives `segment_uri` and `variables` and leaves
// `error` null. A refused text has a null `segment_uri` and its message in `error`, and its
// `variables` are not looked at.
struct VariableCase {
  const char *name;
  std::string lines;             // after "#EXTM3U\n", before "#EXTINF:1,\n" and the URI line
  std::string uri_line;
  // May be nullptr. The segment's URI line must then be absolute, since there is no base to join
  // it to.
  const char *own_uri;
  // Without a value the playlist belongs to no master playlist, which is what makes an IMPORT fail
  // whatever name it asks for.
  std::optional<Pairs> master;
  const char *segment_uri;       // nullptr: the text is refused
  Pairs variables;
  // A plain pointer, read while the tests run. It must point to a literal or to a string that
  // lives as long as the program, such as `kErrUndefined`.
  const char *error;             // the error line of a refusal
};

// Keeps failure output to the case's name, in place of a dump of the struct.
void PrintTo (const VariableCase &c, std::ostream *os) { *os << c.name; }

class Variables : public testing::TestWithParam<VariableCase> {};

// Every case loads one text into a fresh playlist, so the state seen after a refusal is that of a
// playlist that has never accepted anything.
TEST_P (Variables, AreDefinedAndExpanded)
{
  const VariableCase &c = GetParam ();
  // Turns the optional into the pointer the constructor expects. It points into the test's
  // parameter, which outlives the playlist.
  VariablePlaylist pl (c.own_uri, c.master ? &*c.master : nullptr);
  // The frame adds the header and exactly one segment, with the case's lines before it. With empty
  // `lines` the text holds no definition at all.
  const Loaded loaded = load (pl, "#EXTM3U\n" + c.lines + "#EXTINF:1,\n" + c.uri_line + "\n");
  if (c.segment_uri == nullptr) {
    EXPECT_FALSE (loaded.accepted);
    // Comparing the whole list means that a refusal logs one error and no more. Reading must stop
    // at the first breach, or further messages would follow.
    EXPECT_EQ (messages_at (loaded.log, "ERROR"), std::vector<std::string> { c.error });
    // Neither the segments read before the breach nor the text itself may be kept. A stored
    // `last_data` would make the refused text look like one already taken in.
    EXPECT_EQ (pl->files, nullptr);
    EXPECT_EQ (pl->last_data, nullptr);
    return;
  }
  ASSERT_TRUE (loaded.accepted);
  // Guards the access to the first file below, and shows that a definition line doesn't turn into
  // a segment.
  ASSERT_EQ (pl.count (), 1u);
  EXPECT_STREQ (pl.file (0)->uri, c.segment_uri);
  // The variables are expected in the order of their definitions, with their own values already
  // expanded: "{$a}y" with a="x" is recorded as "xy".
  EXPECT_EQ (pairs_of (pl->variables), c.variables);
  EXPECT_EQ (messages_at (loaded.log, "ERROR"), std::vector<std::string> ());
}

// The query serves three cases: `token` has an escape that must be decoded ("ab%2Fc" becomes
// "ab/c"), `empty` is present without a value and counts as not given, and `x` is a plain "1".
constexpr const char *kOwn = "http://base.example.com/live/index.m3u8?token=ab%2Fc&empty=&x=1";
// `token` is also a parameter of `kOwn` with another value, so the result shows which source was
// asked: "t0" can only have come from the master.
const Pairs kMaster = { { "cdn", "https://cdn.example.com" }, { "token", "t0" } };

// Builds the full error line from its middle part, so the fixed words around it are written once
// for the messages made here.
std::string refused (const std::string &what)
{
  return "EXT-X-DEFINE: " + what + ": the playlist is refused";
}

// Kept at namespace scope because the cases below store its `c_str ()`, which is valid only as
// long as this string exists.
const std::string kErrUndefined = refused ("no variable defined before the reference to x");

// Case "one_pass" pins the order of work. With open="{$", the line "{$open}x}.ts" becomes
// "{$x}.ts", and that result is not read again; a second pass would find an undefined x and refuse
// the text. In "not_a_reference" a blank in the name, an empty name and a missing brace each leave
// the characters as text, although a variable x exists.
INSTANTIATE_TEST_SUITE_P (Rules, Variables, testing::Values (
    VariableCase { "without_define_braces_are_text", "", "{$x}.ts", kOwn, std::nullopt,
        "http://base.example.com/live/{$x}.ts", {}, nullptr },
    VariableCase { "name_and_value", "#EXT-X-DEFINE:NAME=\"x\",VALUE=\"seg\"\n", "{$x}-{$x}.ts", kOwn,
        std::nullopt, "http://base.example.com/live/seg-seg.ts", { { "x", "seg" } }, nullptr },
    VariableCase { "empty_value", "#EXT-X-DEFINE:NAME=\"e\",VALUE=\"\"\n", "s{$e}.ts", kOwn, std::nullopt,
        "http://base.example.com/live/s.ts", { { "e", "" } }, nullptr },
    VariableCase { "value_of_earlier_variables",
        "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"x\"\n#EXT-X-DEFINE:NAME=\"b-_1\",VALUE=\"{$a}y\"\n", "{$b-_1}.ts",
        kOwn, std::nullopt, "http://base.example.com/live/xy.ts", { { "a", "x" }, { "b-_1", "xy" } }, nullptr },
    VariableCase { "one_pass", "#EXT-X-DEFINE:NAME=\"open\",VALUE=\"{$\"\n", "{$open}x}.ts", kOwn,
        std::nullopt, "http://base.example.com/live/{$x}.ts", { { "open", "{$" } }, nullptr },
    VariableCase { "not_a_reference", "#EXT-X-DEFINE:NAME=\"x\",VALUE=\"v\"\n", "{$ x}{$}{$x.ts", kOwn,
        std::nullopt, "http://base.example.com/live/{$ x}{$}{$x.ts", { { "x", "v" } }, nullptr },
    VariableCase { "query_parameter", "#EXT-X-DEFINE:QUERYPARAM=\"token\"\n", "s.ts?t={$token}", kOwn,
        std::nullopt, "http://base.example.com/live/s.ts?t=ab/c", { { "token", "ab/c" } }, nullptr },
    VariableCase { "import_from_the_master", "#EXT-X-DEFINE:IMPORT=\"cdn\"\n", "{$cdn}/s.ts", kOwn, kMaster,
        "https://cdn.example.com/s.ts", { { "cdn", "https://cdn.example.com" } }, nullptr },
    VariableCase { "every_source",
        "#EXT-X-DEFINE:IMPORT=\"token\"\n#EXT-X-DEFINE:QUERYPARAM=\"x\"\n#EXT-X-DEFINE:NAME=\"n\",VALUE=\"v\"\n",
        "{$n}{$x}{$token}.ts", kOwn, kMaster, "http://base.example.com/live/v1t0.ts",
        { { "token", "t0" }, { "x", "1" }, { "n", "v" } }, nullptr },
    // Each rule refuses the text, naming the variable.
    VariableCase { "undefined_reference", "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"1\"\n", "{$x}.ts", kOwn,
        std::nullopt, nullptr, {}, kErrUndefined.c_str () },
    VariableCase { "reference_before_its_definition",
        "#EXT-X-KEY:METHOD=AES-128,URI=\"{$x}\"\n#EXT-X-DEFINE:NAME=\"x\",VALUE=\"1\"\n", "s.ts", kOwn,
        std::nullopt, nullptr, {}, kErrUndefined.c_str () },
    VariableCase { "undefined_in_an_attribute", "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"1\"\n#EXT-X-MAP:URI=\"{$x}\"\n",
        "s.ts", kOwn, std::nullopt, nullptr, {}, kErrUndefined.c_str () },
    VariableCase { "defined_twice",
        "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"1\"\n#EXT-X-DEFINE:NAME=\"a\",VALUE=\"1\"\n", "s.ts", kOwn,
        std::nullopt, nullptr, {}, "EXT-X-DEFINE: defines again the variable a: the playlist is refused" },
    VariableCase { "defined_twice_by_other_sources",
        "#EXT-X-DEFINE:QUERYPARAM=\"x\"\n#EXT-X-DEFINE:NAME=\"x\",VALUE=\"1\"\n", "s.ts", kOwn, std::nullopt,
        nullptr, {}, "EXT-X-DEFINE: defines again the variable x: the playlist is refused" },
    VariableCase { "name_without_value", "#EXT-X-DEFINE:NAME=\"a\"\n", "s.ts", kOwn, std::nullopt, nullptr, {},
        "EXT-X-DEFINE: has no VALUE for the variable a: the playlist is refused" },
    VariableCase { "no_source", "#EXT-X-DEFINE:VALUE=\"1\"\n", "s.ts", kOwn, std::nullopt, nullptr, {},
        "EXT-X-DEFINE: needs exactly one of NAME, IMPORT and QUERYPARAM, got 0: the playlist is refused" },
    VariableCase { "two_sources", "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"1\",QUERYPARAM=\"x\"\n", "s.ts", kOwn,
        std::nullopt, nullptr, {},
        "EXT-X-DEFINE: needs exactly one of NAME, IMPORT and QUERYPARAM, got 2: the playlist is refused" },
    VariableCase { "name_outside_the_allowed_characters", "#EXT-X-DEFINE:NAME=\"a.b\",VALUE=\"1\"\n", "s.ts",
        kOwn, std::nullopt, nullptr, {}, "EXT-X-DEFINE: has no valid name: a.b: the playlist is refused" },
    VariableCase { "import_without_a_master_playlist", "#EXT-X-DEFINE:IMPORT=\"cdn\"\n", "s.ts", kOwn,
        std::nullopt, nullptr, {},
        "EXT-X-DEFINE: IMPORT of a variable the master playlist does not define: cdn: the playlist is refused" },
    VariableCase { "import_of_a_name_the_master_lacks", "#EXT-X-DEFINE:IMPORT=\"other\"\n", "s.ts", kOwn,
        kMaster, nullptr, {},
        "EXT-X-DEFINE: IMPORT of a variable the master playlist does not define: other: the playlist is refused" },
    VariableCase { "query_parameter_absent", "#EXT-X-DEFINE:QUERYPARAM=\"missing\"\n", "s.ts", kOwn,
        std::nullopt, nullptr, {},
        "EXT-X-DEFINE: QUERYPARAM of a parameter the playlist's URI does not give: missing: the playlist is "
        "refused" },
    VariableCase { "query_parameter_without_value", "#EXT-X-DEFINE:QUERYPARAM=\"empty\"\n", "s.ts", kOwn,
        std::nullopt, nullptr, {},
        "EXT-X-DEFINE: QUERYPARAM of a parameter the playlist's URI does not give: empty: the playlist is "
        "refused" },
    VariableCase { "query_parameter_of_a_playlist_without_uri", "#EXT-X-DEFINE:QUERYPARAM=\"x\"\n",
        "http://media.example.com/s.ts", nullptr, std::nullopt, nullptr, {},
        "EXT-X-DEFINE: QUERYPARAM of a parameter the playlist's URI does not give: x: the playlist is refused" }),
    [] (const testing::TestParamInfo<VariableCase> &info) { return std::string (info.param.name); });

/* ---- Where references are expanded ---------------------------------------------------- */

TEST (VariableExpansion, ReachesEveryQuotedAndHexadecimalValue)
{
  // One text uses references in many tags at once. Its five definitions come first, since a
  // reference ahead of its definition refuses the text.
  VariablePlaylist pl (kOwn, nullptr);
  const Loaded loaded = load (pl, "#EXTM3U\n#EXT-X-DEFINE:NAME=\"d\",VALUE=\"keys\"\n"
      "#EXT-X-DEFINE:NAME=\"iv\",VALUE=\"0x0F\"\n#EXT-X-DEFINE:NAME=\"range\",VALUE=\"100@5\"\n"
      "#EXT-X-DEFINE:NAME=\"pre\",VALUE=\"PRE\"\n#EXT-X-DEFINE:NAME=\"digits\",VALUE=\"0A\"\n"
      "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:00Z\n#EXT-X-PART-INF:PART-TARGET=1\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"{$d}/k.bin\",IV={$iv}\n"
      "#EXT-X-MAP:URI=\"{$d}/init.mp4\",BYTERANGE=\"{$range}\"\n"
      "#EXT-X-DATERANGE:ID=\"{$d}\",START-DATE=\"2026-03-14T20:00:00Z\",CUE=\"{$pre}\",X-A=\"{$d}\",X-B=0x{$digits}\n"
      "#EXT-X-PART:DURATION=1,URI=\"{$d}/p.mp4\"\n#EXT-X-CUE-OUT:{$d}\n"
      "#EXTINF:1,{$d}\n{$d}/s.ts\n#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"{$d}/q.mp4\"\n"
      "#EXT-X-RENDITION-REPORT:URI=\"{$d}.m3u8\"\n");
  // Everything below follows pointers that exist only if the text was read, so the test must stop
  // here otherwise.
  ASSERT_TRUE (loaded.accepted);
  const TavM3U8MediaFile *file = pl.file (0);
  EXPECT_STREQ (file->uri, "http://base.example.com/live/keys/s.ts");
  // The baseline fields too.
  EXPECT_STREQ (file->key, "http://base.example.com/live/keys/k.bin");
  // A null check of its own, because the next lines read through the pointer.
  ASSERT_NE (file->init_file, nullptr);
  EXPECT_STREQ (file->init_file->uri, "http://base.example.com/live/keys/init.mp4");
  // "100@5" means 100 bytes from offset 5. Both numbers come out of one variable, so the expansion
  // has to happen before the value is split at the "@".
  EXPECT_EQ (file->init_file->offset, 5);
  EXPECT_EQ (file->init_file->size, 100);
  const auto *key = static_cast<const TavM3U8Key *> (file->keys->data);
  EXPECT_STREQ (key->uri, "http://base.example.com/live/keys/k.bin");
  // IV is written without quotes and is expanded all the same. "0x0F" is right-aligned in the 16
  // bytes: fifteen zero bytes, then 0f.
  EXPECT_EQ (hex_of (key->iv, 16), "0000000000000000000000000000000f");
  EXPECT_STREQ (static_cast<const TavM3U8Part *> (file->parts->data)->uri,
      "http://base.example.com/live/keys/p.mp4");
  EXPECT_STREQ (static_cast<const TavM3U8PreloadHint *> (pl->preload_hints->data)->uri,
      "http://base.example.com/live/keys/q.mp4");
  EXPECT_STREQ (static_cast<const TavM3U8RenditionReport *> (pl->rendition_reports->data)->uri,
      "http://base.example.com/live/keys.m3u8");
  const auto *range = static_cast<const TavM3U8DateRange *> (pl->date_ranges->data);
  EXPECT_STREQ (range->id, "keys");
  // An enumerated list is not a quoted string to expand.
  EXPECT_STREQ (range->cue, "{$pre}");
  // Client attributes are collected as NAME=value to check both kinds of value in order. X-A has
  // lost its quotes, while X-B keeps its "0x" and takes the digits "0A" from the variable, so a
  // reference may also be just a part of a hexadecimal value.
  std::vector<std::string> client;
  for (const TavHLSAttribute *a : elements<TavHLSAttribute> (range->client_attributes))
    client.push_back (std::string (a->name) + "=" + a->value);
  EXPECT_EQ (client, (std::vector<std::string> { "X-A=keys", "X-B=0x0A" }));
  // What is not an attribute list stays as written.
  EXPECT_STREQ (file->title, "{$d}");
  // The tag is kept as a whole line, so its reference is text like the one in the title, even
  // though `d` is defined.
  EXPECT_EQ (strings (file->tags), std::vector<std::string> { "#EXT-X-CUE-OUT:{$d}" });
}

// Three texts go through one playlist. The first defines x and uses it. The second defines
// nothing, so its braces are plain text. The third defines only y, which makes "{$x}" a reference
// again, and it must be refused: had x survived from the first text, it would be accepted.
TEST (VariableExpansion, DefinitionsDoNotOutliveTheirText)
{
  VariablePlaylist pl (kOwn, nullptr);
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-DEFINE:NAME=\"x\",VALUE=\"a\"\n#EXTINF:1,\n{$x}.ts\n"));
  EXPECT_STREQ (pl.file (0)->uri, "http://base.example.com/live/a.ts");
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXTINF:1,\n{$x}.ts\n"));
  EXPECT_STREQ (pl.file (0)->uri, "http://base.example.com/live/{$x}.ts");
  // The list of the first text has to be dropped too, not only its effect on expansion.
  EXPECT_EQ (pl->variables, nullptr);
  // Opened only now, so that an error found in it comes from the third text.
  LogCapture capture;
  EXPECT_FALSE (pl.update ("#EXTM3U\n#EXT-X-DEFINE:NAME=\"y\",VALUE=\"a\"\n#EXTINF:1,\n{$x}.ts\n"));
  EXPECT_FALSE (messages_at (capture.text (), "ERROR").empty ());
}

// The reader starts right after "#EXTM3U", so a definition written on the
// header line is the text's first line: it defines its variable in a media
// text as in a master text (a media text used to record the variable
// without substituting it, a model the writer then refused).
struct HeaderLineCase {
  const char *name;
  std::string text;
  // A single expectation serves both kinds, because in either text the reference stands in the
  // first URI line.
  const char *uri;               // the first segment's, or the first variant's
};

void PrintTo (const HeaderLineCase &c, std::ostream *os) { *os << c.name; }

class HeaderLineDefinition : public testing::TestWithParam<HeaderLineCase> {};

// Reads the text through the entry point for master playlists, which accepts both kinds, and then,
// for a media text, through an update as well. The two ways in must agree on the definition.
TEST_P (HeaderLineDefinition, SubstitutesAsOnALineOfItsOwn)
{
  const HeaderLineCase &c = GetParam ();
  // The parser is handed a copy of the text made with `g_strdup`, and this test doesn't free it.
  // The string in the parameter has to stay intact for the update further down.
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (g_strdup (c.text.c_str ()), kOwn);
  ASSERT_NE (master, nullptr);
  ASSERT_NE (master->default_variant, nullptr);
  // A media text comes back as a simple master whose default variant carries the playlist. Its
  // segments and variables are therefore looked up one level deeper than those of a real master
  // text.
  if (master->is_simple) {
    const TavM3U8 *m3u8 = master->default_variant->m3u8;
    ASSERT_NE (m3u8->files, nullptr);
    EXPECT_STREQ (static_cast<const TavM3U8MediaFile *> (m3u8->files->data)->uri, c.uri);
    EXPECT_EQ (pairs_of (m3u8->variables), (Pairs { { "x", "seg" } }));
  } else {
    EXPECT_STREQ (master->default_variant->uri, c.uri);
    EXPECT_EQ (pairs_of (master->variables), (Pairs { { "x", "seg" } }));
  }
  // The reference is given back only after the last comparison, since the URIs and variables
  // checked above are reached through it.
  tav_hls_master_playlist_unref (master);

  // An update of a media playlist reads it the same way.
  if (c.text.find ("#EXTINF") != std::string::npos) {
    // Only the media case has an EXTINF line and gets here. It starts from a playlist with the
    // same base URI, so the same segment URI is expected.
    VariablePlaylist pl (kOwn, nullptr);
    ASSERT_TRUE (pl.update (c.text));
    EXPECT_STREQ (pl.file (0)->uri, c.uri);
  }
}

// In both texts no line break separates the header from the definition. That missing "\n" is the
// point of the cases and must survive any reformatting.
INSTANTIATE_TEST_SUITE_P (Kinds, HeaderLineDefinition, testing::Values (
    HeaderLineCase { "media", "#EXTM3U#EXT-X-DEFINE:NAME=\"x\",VALUE=\"seg\"\n#EXTINF:1,\n{$x}.ts\n",
        "http://base.example.com/live/seg.ts" },
    HeaderLineCase { "master",
        "#EXTM3U#EXT-X-DEFINE:NAME=\"x\",VALUE=\"seg\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\n{$x}.m3u8\n",
        "http://base.example.com/live/seg.m3u8" }),
    [] (const testing::TestParamInfo<HeaderLineCase> &info) { return std::string (info.param.name); });

/* ---- Work in proportion to the text ------------------------------------------------------ */

// "{$" that opens no reference, many times on one line: each is passed over
// once, not searched to the end of the line again.
TEST (VariableWork, OpenReferencesAreReadInOnePass)
{
  // A text is `repeated` many times over with `end` behind it. The end decides whether the
  // openings are ever closed, and whether a real reference follows them.
  struct Line {
    const char *name;
    std::string repeated;        // the unit, many times over
    std::string end;
  };
  const Line lines[] = {
    { "never_closed", "{$", "" },
    { "closed_at_the_end", "{$", "}" },
    { "closed_invalid_names", "{$a{$", "}" },
    { "a_reference_at_the_end", "x{$", "{$v}" },
  };
  for (const Line &line : lines) {
    // Puts the name of the line into the failure message, as the four share the same checks.
    SCOPED_TRACE (line.name);
    tavhls::Variables variables ("tav_m3u8_update", true, false, nullptr, nullptr, nullptr);
    // `define` is given a writable buffer, so the attribute list is a string of this loop and not
    // a literal.
    std::string define = "NAME=\"v\",VALUE=\"w\"";
    ASSERT_TRUE (variables.define (define.data ()));
    std::string text;
    // 20000 rounds make the shortest text 40000 characters long, enough for repeated searching to
    // stand out clearly in the count below.
    for (int i = 0; i < 20000; ++i)
      text += line.repeated;
    text += line.end;
    std::string out;
    ASSERT_TRUE (variables.substitute (text, out));
    // Openings that form no reference are copied as they are, so the length stays the same. Where
    // the text ends in "{$v}", four characters become the single "w", which is three fewer.
    EXPECT_EQ (out.size (), text.size () - (line.end == "{$v}" ? 3 : 0));
    // The bound counts characters looked at, not time, so it doesn't depend on the machine. For
    // 40000 characters it allows 80000. A search to the end of the line from each of the 20000
    // openings would look at about 400 million.
    EXPECT_LE (variables.searched (), 2 * text.size ());
  }
}

// The same reading where a text is only asked whether it holds a reference.
TEST (VariableWork, ReferenceFoundBehindOpenings)
{
  // The answer depends on one well-formed reference anywhere in the text. In "{${$v}" the first
  // opening fails at the second "{", yet the reading must take up again there to find "{$v}". "{$a
  // b}{$" has a closing brace, but the blank spoils the name.
  const std::pair<std::string, bool> texts[] = {
    { "{${$v}", true }, { "{$a{$b}", true }, { "{$a-b}", true }, { "{$}{$v", false },
    { "{$a b}{$", false }, { "}{$v}", true }, { std::string (40000, '{') + "$", false },
  };
  // Only the first 20 characters are shown on failure, because the last text is more than 40000
  // characters long.
  for (const auto &[text, holds] : texts)
    EXPECT_EQ (tavhls::has_variable_reference (text), holds) << text.substr (0, 20);
}

// IMPORT finds each of the master's variables without a walk of them all.
TEST (VariableWork, ImportsFindTheMastersVariablesInConstantTime)
{
  // Large enough that a walk of the list for each import would be far beyond the bound checked
  // below.
  constexpr int kCount = 5000;
  GList *master = nullptr;
  // Counts down and prepends, so the list still runs from v0 to v4999 while no step has to walk to
  // its end. Appending in a loop would itself take quadratic time.
  for (int i = kCount - 1; i >= 0; --i)
    master = g_list_prepend (master, tav_hls_attribute_new (("v" + std::to_string (i)).c_str (),
        std::to_string (i).c_str (), TRUE));
  // The first of two of one name counts, as the master's list gives it.
  master = g_list_append (master, tav_hls_attribute_new ("v7", "later", TRUE));
  {
    // The enclosing block ends the life of this object before the list is freed at the end of the
    // test, so the list is there for as long as the object may refer to it.
    tavhls::Variables variables ("tav_m3u8_update", true, false, nullptr, master, nullptr);
    for (int i = 0; i < kCount; ++i) {
      // A fresh string for each import, again because `define` needs a buffer it can write to.
      std::string line = "IMPORT=\"v" + std::to_string (i) + "\"";
      ASSERT_TRUE (variables.define (line.data ()));
    }
    // Allows eight probes for each import on average, 40000 in all. Walking the list would take 1
    // + 2 + ... + 5000 steps, about 12.5 million.
    EXPECT_LE (variables.import_probes (), 8u * kCount);
    std::string out;
    // v7 stands in the list twice, as "7" and at the very end as "later". The result "7/4999"
    // shows that the first one wins and that the last of the numbered names is found too.
    ASSERT_TRUE (variables.substitute ("{$v7}/{$v4999}", out));
    EXPECT_EQ (out, "7/4999");
  }
  // Drops the reference on each attribute and frees the list nodes. The cast is needed because
  // GLib expects a function that takes an untyped pointer.
  g_list_free_full (master, reinterpret_cast<GDestroyNotify> (tav_hls_attribute_unref));
}

/* ---- A refused text ------------------------------------------------------------------- */

// Everything of the playlist a caller can see.
struct Seen {
  // The lists are compared by address and not by content, so equality means that the very same
  // objects are still in place. A field added to the playlist has to be added here and in the
  // constructor, or the refusal test won't notice a change to it.
  std::vector<TavM3U8MediaFile *> files;
  const gchar *last_data;
  GList *current_file;
  gint64 sequence, highest_sequence;
  TavClockTime duration, last_file_end, target_duration, part_target, hold_back;
  gboolean endlist, allow_cache, independent_segments, can_block_reload;
  gint version, discontinuity_sequence;
  TavM3U8PlaylistType playlist_type;
  GList *date_ranges, *partial_parts, *preload_hints, *rendition_reports, *variables, *tags;
  guint64 skipped_segments;

  // A shallow snapshot: it takes no references and must not be used to reach the objects later.
  // Its pointers are good for comparison only.
  explicit Seen (const TavM3U8 *m)
      : files (elements<TavM3U8MediaFile> (m->files)), last_data (m->last_data),
        current_file (m->current_file), sequence (m->sequence), highest_sequence (m->highest_sequence),
        duration (m->duration), last_file_end (m->last_file_end), target_duration (m->target_duration),
        part_target (m->part_target), hold_back (m->hold_back), endlist (m->endlist),
        allow_cache (m->allow_cache), independent_segments (m->independent_segments),
        can_block_reload (m->can_block_reload), version (m->version),
        discontinuity_sequence (m->discontinuity_sequence), playlist_type (m->playlist_type),
        date_ranges (m->date_ranges), partial_parts (m->partial_parts), preload_hints (m->preload_hints),
        rendition_reports (m->rendition_reports), variables (m->variables), tags (m->tags),
        skipped_segments (m->skipped_segments) {}
  // Compares member by member, including each pointer in `files`, so a new member is covered
  // without a change here.
  bool operator== (const Seen &) const = default;
};

// Fills the lists and timings that a refusal could disturb: a date range, parts, a hint, a report,
// a variable and an unknown tag. The segments get the sequence numbers 10 and 11, which the end of
// the test relies on.
const std::string kLowLatency = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:10\n"
    "#EXT-X-DEFINE:NAME=\"v\",VALUE=\"1\"\n#EXT-X-PART-INF:PART-TARGET=1\n"
    "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3,HOLD-BACK=12\n#EXT-X-INDEPENDENT-SEGMENTS\n"
    "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:00Z\n"
    "#EXT-X-DATERANGE:ID=\"a\",START-DATE=\"2026-03-14T20:00:00Z\"\n#EXT-X-VENDOR\n"
    "#EXTINF:4,\ns10.mp4\n#EXTINF:4,\ns11.mp4\n#EXT-X-PART:DURATION=1,URI=\"s12.0.mp4\"\n"
    "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"s12.1.mp4\"\n#EXT-X-RENDITION-REPORT:URI=\"r.m3u8\"\n";

// The playlist first accepts a good text, then is offered one that fails only at its very last
// line. By then most of that text has been read, so anything written to the playlist on the way
// would show.
TEST (VariableRefusal, LeavesThePlaylistAsItWas)
{
  VariablePlaylist pl (kOwn, nullptr);
  ASSERT_TRUE (pl.update (kLowLatency));
  // Asked for only to give the playlist a reading position. The returned reference is released at
  // once, and the position must survive the refusals.
  TavM3U8MediaFile *held = tav_m3u8_get_next_fragment (pl.get (), TRUE, nullptr, nullptr, nullptr);
  tav_m3u8_media_file_unref (held);
  const Seen before (pl.get ());

  // Every field the refused text would set, with a reference at its end.
  const std::string hostile = "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:2\n#EXT-X-ALLOW-CACHE:NO\n"
      "#EXT-X-PLAYLIST-TYPE:EVENT\n#EXT-X-DISCONTINUITY\n#EXT-X-ENDLIST\n#EXT-X-DEFINE:NAME=\"w\",VALUE=\"2\"\n"
      "#EXT-X-PART-INF:PART-TARGET=2\n#EXT-X-MEDIA-SEQUENCE:10\n#EXT-X-SKIP:SKIPPED-SEGMENTS=1\n#EXTINF:2,\nt.mp4\n"
      "#EXT-X-PART:DURATION=1,URI=\"u.mp4\"\n#EXT-X-OTHER\n#EXTINF:2,\n{$undefined}.mp4\n";
  // The second round offers the same text again. It has to be read and refused like the first
  // time, not passed over as a text already seen.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A capture for each round, so that each must contain exactly one error line of its own.
    LogCapture capture (TAV_LEVEL_WARNING);
    EXPECT_FALSE (pl.update (hostile));
    EXPECT_EQ (messages_at (capture.text (), "ERROR"), std::vector<std::string> {
        refused ("no variable defined before the reference to undefined") }) << attempt;
    // Written as a plain truth check because `Seen` has no printer. On failure the number of the
    // attempt says whether the first or the repeated refusal changed something.
    EXPECT_TRUE (Seen (pl.get ()) == before) << "attempt " << attempt;
    // A lock still held after the early way out would not show in the snapshot, so it is asked for
    // separately.
    EXPECT_TRUE (pl.unlocked ());
  }
  // The final proof is use: moving on from segment 10 must lead to segment 11 of the accepted
  // text, as if the refused one had never arrived.
  tav_m3u8_advance_fragment (pl.get (), TRUE);
  TavM3U8MediaFile *next = tav_m3u8_get_next_fragment (pl.get (), TRUE, nullptr, nullptr, nullptr);
  ASSERT_NE (next, nullptr);
  EXPECT_EQ (next->sequence, 11);
  tav_m3u8_media_file_unref (next);
}

}  // namespace
