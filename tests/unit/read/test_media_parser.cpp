// SPDX-License-Identifier: LGPL-2.1-or-later
// Media playlist parser: header tests, line cutting, every tag and what it
// carries to the segments after it, and texts that must be survived.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/model.h"
#include "playlist-fixtures.h"
#include "test-support.h"

using namespace tavhls::test;

namespace {

// The function name the log lines carry; logged () is given it along with level and message.
constexpr const char *kUpdate = "tav_m3u8_update";

// A playlist of one segment per URI line, preceded by the given tag lines.
std::string one_segment (const std::string &tags, const std::string &uri = "http://media.example.com/a.ts")
{
  // The tags must end with a line feed, or the EXTINF would become part of their last line. The
  // text itself ends without one, so its users also cover a last line that is not terminated.
  return "#EXTM3U\n" + tags + "#EXTINF:10,T\n" + uri + "\n#EXT-X-ENDLIST";
}

std::string replace_all (std::string text, const std::string &from, const std::string &to)
{
  // The search goes on behind the inserted text. When "\n" becomes "\r\n", starting again at the
  // same place would find the new line feed and never finish. For the same reason the searched
  // text must not be empty.
  for (std::size_t at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size ()))
    text.replace (at, from.size (), to);
  return text;
}

/* ---- Line ends and blank lines ------------------------------------------------ */

struct LineEndCase {
  const char *name;
  std::string text;
  // Differs between the cases because one fixture spells its first title "Testr".
  const char *first_title;
};

class OnDemandLineEnds : public testing::TestWithParam<LineEndCase> {};

// Line ends and blank lines must make no difference, so the expected values are fixed here and the
// cases vary just the text and the first title.
TEST_P (OnDemandLineEnds, GiveTheSameFourSegments)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (GetParam ().text));
  EXPECT_TRUE (pl.unlocked ());
  EXPECT_TRUE (pl->endlist);
  EXPECT_EQ (pl->target_duration, 10 * kSec);
  EXPECT_EQ (pl.uris (), (std::vector<std::string> { "http://media.example.com/001.ts",
      "http://media.example.com/002.ts", "http://media.example.com/003.ts",
      "http://media.example.com/004.ts" }));
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { 0, 1, 2, 3 }));
  for (guint i = 0; i < pl.count (); ++i) {
    EXPECT_EQ (pl.file (i)->duration, 10 * kSec);
    EXPECT_EQ (pl.file (i)->offset, 0);
    // A size of -1 marks a segment without a byte range; its offset is then 0.
    EXPECT_EQ (pl.file (i)->size, -1);
    EXPECT_FALSE (pl.file (i)->discontinuity);
    EXPECT_EQ (pl.file (i)->key, nullptr);
  }
  EXPECT_STREQ (pl.file (0)->title, GetParam ().first_title);
  EXPECT_STREQ (pl.file (3)->title, "Test");
  // The text is kept as handed in, not as the line loop cut it.
  EXPECT_EQ (std::string (pl->last_data), GetParam ().text);
}

// Blank lines stand between each EXTINF and its URI as well. They must not use up the pending
// EXTINF, or the URI after them would be dropped.
const std::string kOnDemandBlankLines =
    "#EXTM3U \n\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,Testr\n\nhttp://media.example.com/001.ts\n\n"
    "#EXTINF:10,Test\n\nhttp://media.example.com/002.ts\n\n#EXTINF:10,Test\n\n"
    "http://media.example.com/003.ts\n\n#EXTINF:10,Test\n\nhttp://media.example.com/004.ts\n\n"
    "#EXT-X-ENDLIST";
const std::string kOnDemandCrlfBlankLines =
    "#EXTM3U \r\n#EXT-X-TARGETDURATION:10\r\n\r\n#EXTINF:10,Test\r\n\r\n"
    "http://media.example.com/001.ts\r\n\r\n#EXTINF:10,Test\r\n\r\nhttp://media.example.com/002.ts\r\n"
    "\r\n#EXTINF:10,Test\r\n\r\nhttp://media.example.com/003.ts\r\n\r\n#EXTINF:10,Test\r\n\r\n"
    "http://media.example.com/004.ts\r\n\r\n#EXT-X-ENDLIST";

// For the last case substr (8) cuts the seven characters of #EXTM3U and the one behind them, so
// that the header is followed directly by its line end.
INSTANTIATE_TEST_SUITE_P (Fixtures, OnDemandLineEnds,
    testing::Values (LineEndCase { "lf", kOnDemand, "Test" },
        LineEndCase { "crlf", replace_all (kOnDemand, "\n", "\r\n"), "Test" },
        LineEndCase { "lf_blank_lines", kOnDemandBlankLines, "Testr" },
        LineEndCase { "crlf_blank_lines", kOnDemandCrlfBlankLines, "Test" },
        LineEndCase { "trailing_line_feed", kOnDemand + "\n", "Test" },
        LineEndCase { "header_without_blank", "#EXTM3U" + kOnDemand.substr (8), "Test" }),
    [] (const testing::TestParamInfo<LineEndCase> &info) { return std::string (info.param.name); });

TEST (MediaParserLines, CarriageReturnInsideALineCutsItThere)
{
  Playlist pl;
  // What follows the carriage return is thrown away, not read as a line of its own. If it were,
  // the first "junk" would be a URI line, take the pending EXTINF and leave a.ts without one.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXTINF:10,Title\rjunk\nhttp://media.example.com/a.ts\rjunk\n"
                          "#EXT-X-ENDLIST\rjunk"));
  ASSERT_EQ (pl.count (), 1u);
  EXPECT_STREQ (pl.file (0)->title, "Title");
  EXPECT_STREQ (pl.file (0)->uri, "http://media.example.com/a.ts");
  EXPECT_TRUE (pl->endlist);
}

TEST (MediaParserLines, RestOfTheHeaderLineIsAUriLineWithoutExtinf)
{
  Playlist pl;
  LogCapture capture;
  ASSERT_TRUE (pl.update (kOnDemand));
  const std::string log = capture.text ();
  // The message starts with the dropped line, which here is the single blank behind #EXTM3U.
  // Nothing is pending at that point, so the blank costs no segment.
  EXPECT_TRUE (logged (log, "LOG", kUpdate, " : got line without EXTINF, dropping"));
  EXPECT_EQ (pl.count (), 4u);
}

TEST (MediaParserLines, UnknownLinesAreLoggedAndSkipped)
{
  Playlist pl;
  LogCapture capture;
  // A second #EXTM3U neither restarts the playlist nor counts as an error, and a tag that merely
  // begins like EXTINF is not taken for one.
  ASSERT_TRUE (pl.update (one_segment ("# a comment\n#EXT-X-FOO:1\n#EXTM3U\n#EXTFOO\n\n")));
  const std::string log = capture.text ();
  for (const char *line : { "# a comment", "#EXT-X-FOO:1", "#EXTM3U", "#EXTFOO", "" })
    EXPECT_TRUE (logged (log, "LOG", kUpdate, std::string ("Ignored line: ") + line)) << line;
  EXPECT_EQ (pl.count (), 1u);
}

TEST (MediaParserLines, TextGoesToTheTraceAsAnArgument)
{
  Playlist pl;
  // Used as a format string, the text would have its %s and %n read as conversions, which is
  // undefined without arguments. It must come out unchanged in the trace.
  const std::string text = one_segment ("#EXT-X-FOO:%s%n%s\n");
  LogCapture capture;
  ASSERT_TRUE (pl.update (text));
  EXPECT_TRUE (contains (capture.text (), ":tav_m3u8_update: data:\n" + text));
}

/* ---- Header tests ------------------------------------------------------------------ */

TEST (MediaParserHeader, TextWithoutHeaderIsRefusedAndChangesNothing)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kOnDemand));
  // The head of the list is kept to prove that the refused update did not rebuild the list with
  // equal contents.
  GList *files = pl->files;
  LogCapture capture;
  EXPECT_FALSE (pl.update ("#INVALID"));
  EXPECT_TRUE (logged (capture.text (), "WARN", kUpdate, "Data doesn't start with #EXTM3U"));
  // The refusal returns early, and the lock has to be released on that path too.
  EXPECT_TRUE (pl.unlocked ());
  EXPECT_EQ (pl->files, files);
  EXPECT_EQ (pl.count (), 4u);
  EXPECT_EQ (std::string (pl->last_data), kOnDemand);
  EXPECT_EQ (pl->duration, 40 * kSec);
}

TEST (MediaParserHeader, MasterPlaylistIsRefusedAndChangesNothing)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kOnDemand));
  LogCapture capture;
  // Has a complete segment behind the STREAM-INF line. The playlist stays as it was, so the test
  // for a master playlist comes before any segment is stored.
  EXPECT_FALSE (pl.update ("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n#EXTINF:10,\na.ts"));
  EXPECT_TRUE (logged (capture.text (), "WARN", kUpdate, "Not a media playlist, but a master playlist!"));
  EXPECT_TRUE (pl.unlocked ());
  EXPECT_EQ (pl.count (), 4u);
  EXPECT_EQ (std::string (pl->last_data), kOnDemand);
}

TEST (MediaParserHeader, StreamInfWithoutLineFeedBeforeItIsNotAMasterPlaylist)
{
  Playlist pl;
  // Only "\n#EXT-X-STREAM-INF:" marks a master playlist; the tag is ignored here.
  EXPECT_TRUE (pl.update (one_segment ("x#EXT-X-STREAM-INF:BANDWIDTH=1\n")));
  EXPECT_EQ (pl.count (), 1u);
}

TEST (MediaParserHeader, HeaderAloneIsRefusedAsEmptyAfterTheReset)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kOnDemand));
  LogCapture capture;
  // Unlike the two refusals above, this one comes after the header tests, when the old list has
  // been released and the new text stored. A caller can't take FALSE to mean that the playlist is
  // unchanged.
  EXPECT_FALSE (pl.update ("#EXTM3U"));
  EXPECT_TRUE (logged (capture.text (), "ERROR", kUpdate,
      "Invalid media playlist, it does not contain any media files"));
  EXPECT_TRUE (pl.unlocked ());
  EXPECT_EQ (pl.count (), 0u);
  EXPECT_EQ (pl->current_file, nullptr);
  EXPECT_EQ (pl->duration, TAV_CLOCK_TIME_NONE);
  EXPECT_STREQ (pl->last_data, "#EXTM3U");
}

TEST (MediaParserHeader, PreconditionsWarnAndTouchNothing)
{
  CriticalCapture criticals;
  // Copied to the heap because an update that gets past its preconditions takes ownership of the
  // text.
  gchar *text = g_strdup (kOnDemand.c_str ());
  EXPECT_FALSE (tav_m3u8_update (nullptr, text));
  // A failed precondition does not take the text: the caller still owns it.
  g_free (text);

  Playlist pl;
  // The playlist is valid here and just the text is missing. The lock must be free afterwards and
  // no text stored.
  EXPECT_FALSE (tav_m3u8_update (pl.get (), nullptr));
  EXPECT_TRUE (pl.unlocked ());
  EXPECT_EQ (pl->last_data, nullptr);

  // One message per call, in the order of the calls: the missing playlist first, then the missing
  // text.
  ASSERT_EQ (criticals.messages ().size (), 2u);
  EXPECT_TRUE (contains (criticals.messages ()[0], "tav_m3u8_update"));
  EXPECT_TRUE (contains (criticals.messages ()[0], "self != NULL"));
  EXPECT_TRUE (contains (criticals.messages ()[1], "data != NULL"));
}

/* ---- EXTINF ------------------------------------------------------------------------- */

struct ExtinfCase {
  const char *name;
  std::string lines;           // EXTINF lines before the one URI line
  TavClockTime duration;
  const char *title;           // nullptr: no title
};

class Extinf : public testing::TestWithParam<ExtinfCase> {};

TEST_P (Extinf, SetsDurationAndTitle)
{
  Playlist pl;
  // Exactly one URI line follows, so the segment shows whatever state the case's lines have left
  // pending.
  ASSERT_TRUE (pl.update ("#EXTM3U\n" + GetParam ().lines + "http://media.example.com/a.ts\n"));
  ASSERT_EQ (pl.count (), 1u);
  EXPECT_EQ (pl.file (0)->duration, GetParam ().duration);
  EXPECT_STREQ (pl.file (0)->title, GetParam ().title);
}

// Durations are stored in nanoseconds, so 9.6789 s gives 9678900000. The upper bound is that of 64
// unsigned bits, about 1.8447e19: 1.8e10 s gives 1.8e19 and fits, 2e10 s gives 2e19 and is
// refused, and 1e300 s overflows even a double once multiplied. A refused line changes neither the
// pending duration nor the title. A later line without a title replaces the duration but keeps the
// title before it; with CRLF, the comma is followed by an empty title, which does replace it.
INSTANTIATE_TEST_SUITE_P (Lines, Extinf,
    testing::Values (ExtinfCase { "integer", "#EXTINF:10,Test\n", 10 * kSec, "Test" },
        ExtinfCase { "three_decimals", "#EXTINF:10.321,Test\n", 10321000000u, "Test" },
        ExtinfCase { "four_decimals", "#EXTINF:9.6789,Test\n", 9678900000u, "Test" },
        ExtinfCase { "blank_line_before_uri", "#EXTINF:8,x\n\n\n", 8 * kSec, "x" },
        ExtinfCase { "comma_then_line_feed_keeps_no_title", "#EXTINF:8,\n", 8 * kSec, nullptr },
        ExtinfCase { "comma_then_crlf_gives_empty_title", "#EXTINF:8,\r\n", 8 * kSec, "" },
        ExtinfCase { "no_comma", "#EXTINF:8\n", 8 * kSec, nullptr },
        ExtinfCase { "commas_in_title", "#EXTINF:8,a,b\n", 8 * kSec, "a,b" },
        ExtinfCase { "second_counts", "#EXTINF:8,first\n#EXTINF:9,second\n", 9 * kSec, "second" },
        ExtinfCase { "second_without_title_keeps_first", "#EXTINF:8,first\n#EXTINF:9,\n", 9 * kSec,
            "first" },
        ExtinfCase { "second_without_comma_keeps_first", "#EXTINF:8,first\n#EXTINF:9\n", 9 * kSec,
            "first" },
        ExtinfCase { "second_crlf_empties_first", "#EXTINF:8,first\r\n#EXTINF:9,\r\n", 9 * kSec, "" },
        ExtinfCase { "unreadable_keeps_pending", "#EXTINF:5,A\n#EXTINF:abc,B\n", 5 * kSec, "A" },
        ExtinfCase { "negative_keeps_pending", "#EXTINF:5,A\n#EXTINF:-1,B\n", 5 * kSec, "A" },
        ExtinfCase { "beyond_64_bits_keeps_pending", "#EXTINF:5,A\n#EXTINF:2e10,B\n", 5 * kSec, "A" },
        ExtinfCase { "overflowing_product_keeps_pending", "#EXTINF:5,A\n#EXTINF:1e300,B\n", 5 * kSec,
            "A" },
        ExtinfCase { "just_below_64_bits", "#EXTINF:1.8e10,A\n", 18000000000000000000u, "A" }),
    [] (const testing::TestParamInfo<ExtinfCase> &info) { return std::string (info.param.name); });

TEST (MediaParserExtinf, UnreadableDurationsAreLogged)
{
  // Includes "nan", for which each ordered comparison is false: a check written as "below zero or
  // too large" would let it through.
  for (const char *line : { "#EXTINF:", "#EXTINF:abc,x", "#EXTINF:-0.5,x", "#EXTINF:2e10,x",
           "#EXTINF:1e300,x", "#EXTINF:nan,x", "#EXTINF:-inf," }) {
    Playlist pl;
    LogCapture capture;
    // The update fails because the URI line is dropped for want of an EXTINF, which leaves the
    // list empty.
    EXPECT_FALSE (pl.update (std::string ("#EXTM3U\n") + line + "\nhttp://media.example.com/a.ts"));
    const std::string log = capture.text ();
    EXPECT_TRUE (logged (log, "WARN", kUpdate, "Can't read EXTINF duration")) << line;
    // Nothing pending: the URI line has no EXTINF.
    EXPECT_TRUE (logged (log, "LOG", kUpdate,
        "http://media.example.com/a.ts: got line without EXTINF, dropping")) << line;
  }
}

TEST (MediaParserExtinf, ZeroDurationMeansNoExtinfPending)
{
  // Also after truncation: a tenth of a nanosecond is 0.
  for (const char *line : { "#EXTINF:0,zero", "#EXTINF:0.0000000001,tiny" }) {
    Playlist pl;
    // A pending duration of 0 is the same as none. The zero line overwrites the 10 s before it, so
    // dropped.ts has no EXTINF; 0.0000000001 s is 0.1 ns and is cut to 0 as well. The dropped line
    // uses up no sequence number, so kept.ts is number 0.
    ASSERT_TRUE (pl.update (std::string ("#EXTM3U\n#EXTINF:10,real\n") + line +
        "\nhttp://media.example.com/dropped.ts\n#EXTINF:10\nhttp://media.example.com/kept.ts"));
    ASSERT_EQ (pl.count (), 1u) << line;
    EXPECT_STREQ (pl.file (0)->uri, "http://media.example.com/kept.ts");
    EXPECT_EQ (pl.file (0)->sequence, 0);
  }
}

TEST (MediaParserExtinf, LongerThanTargetDurationWarnsAndKeepsTheSegment)
{
  Playlist pl;
  LogCapture capture;
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:3725.5,\nhttp://media.example.com/a.ts"));
  // 3725.5 s is 1 h 2 min 5.5 s. Going over the target duration draws a warning, but the segment
  // keeps its own duration and stays in the list.
  EXPECT_TRUE (logged (capture.text (), "WARN", kUpdate,
      "EXTINF duration (1:02:05.500000000) > TARGETDURATION (0:00:10.000000000)"));
  EXPECT_EQ (pl.count (), 1u);
}

/* ---- Header fields ---------------------------------------------------------------- */

TEST (MediaParserTags, HeaderFieldsAndUnreadableNumbers)
{
  Playlist pl;
  // Version and target duration keep their values over an update that does not set them, while
  // allow_cache starts as TRUE each time. The "no" here therefore lasts for this one text.
  ASSERT_TRUE (pl.update (one_segment ("#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:12\n"
                                       "#EXT-X-ALLOW-CACHE:no\n")));
  EXPECT_EQ (pl->version, 7);
  EXPECT_EQ (pl->target_duration, 12 * kSec);
  EXPECT_FALSE (pl->allow_cache);
  EXPECT_TRUE (pl->endlist);

  // Unreadable numbers leave the old values; every update sets allow_cache first.
  ASSERT_TRUE (pl.update (one_segment ("#EXT-X-VERSION:x\n#EXT-X-TARGETDURATION:\n"
                                       "#EXT-X-VERSION:99999999999\n")));
  EXPECT_EQ (pl->version, 7);
  EXPECT_EQ (pl->target_duration, 12 * kSec);
  EXPECT_TRUE (pl->allow_cache);

  // The value is compared without regard to case. An exact comparison would take "yEs" for
  // something other than yes and clear the flag.
  ASSERT_TRUE (pl.update (one_segment ("#EXT-X-ALLOW-CACHE:yEs\n", "http://media.example.com/b.ts")));
  EXPECT_TRUE (pl->allow_cache);
}

TEST (MediaParserTags, EndlistIsMatchedByPrefixAndNeverCleared)
{
  Playlist pl;
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST-AND-MORE"));
  EXPECT_TRUE (pl->endlist);
  // This text has no ENDLIST, yet the flag stays: it belongs to the playlist and not to the latest
  // text, so a playlist that has ended stays ended over a refresh.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXTINF:1,\nb.ts\n"));
  EXPECT_TRUE (pl->endlist);
}

TEST (MediaParserTags, NegativeTargetDurationIsRefused)
{
  Playlist pl;
  LogCapture capture;
  // The valid 6 comes first, so the test can tell a refused line from one that resets the
  // duration.
  ASSERT_TRUE (pl.update (one_segment ("#EXT-X-TARGETDURATION:6\n#EXT-X-TARGETDURATION:-1\n")));
  EXPECT_TRUE (logged (capture.text (), "WARN", kUpdate,
      "Invalid target duration #EXT-X-TARGETDURATION:-1"));
  EXPECT_EQ (pl->target_duration, 6 * kSec);
}

TEST (MediaParserTags, MediaSequenceNumbersTheSegments)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kLive));
  // The tag gives the number of the first segment, and each one after it counts up by one.
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { 2680, 2681, 2682, 2683 }));
  EXPECT_FALSE (pl->endlist);
  // EXPECT_STREQ takes null as equal to null alone, so an empty title would fail here.
  EXPECT_STREQ (pl.file (0)->title, nullptr);

  Playlist unreadable;
  // An unreadable number is ignored, and numbering starts at 0 as if the tag were absent.
  ASSERT_TRUE (unreadable.update ("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:x\n#EXTINF:1,\na.ts\n#EXTINF:1,\nb.ts"));
  EXPECT_EQ (unreadable.sequences (), (std::vector<gint64> { 0, 1 }));
}

TEST (MediaParserTags, NegativeMediaSequenceKeepsItsLow32Bits)
{
  Playlist pl;
  // -5 kept as 32 unsigned bits is 4294967296 - 5 = 4294967291. Sequence numbers are 64 bits wide,
  // so the next segment simply follows with 4294967292.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:-5\n#EXTINF:1,\na.ts\n#EXTINF:1,\nb.ts"));
  EXPECT_EQ (pl.sequences (), (std::vector<gint64> { 4294967291, 4294967292 }));
}

/* ---- Discontinuities and date-times ------------------------------------------------ */

TEST (MediaParserTags, DiscontinuityFlagsOnlyTheNextSegment)
{
  Playlist pl;
  // Two tags in a row before d.ts still set a single flag, but each tag raises the counter, which
  // ends at 3 for two flagged segments. c.ts shows that the flag is cleared once a segment has
  // taken it.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXTINF:1,\na.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:1,\nb.ts\n"
                          "#EXTINF:1,\nc.ts\n#EXT-X-DISCONTINUITY\n#EXT-X-DISCONTINUITY\n#EXTINF:1,\nd.ts"));
  std::vector<gboolean> flags;
  for (guint i = 0; i < pl.count (); ++i)
    flags.push_back (pl.file (i)->discontinuity);
  EXPECT_EQ (flags, (std::vector<gboolean> { FALSE, TRUE, FALSE, TRUE }));
  EXPECT_EQ (pl->discontinuity_sequence, 3);
}

TEST (MediaParserTags, DiscontinuitySequence)
{
  Playlist pl;
  // The tag flags the next segment when its number differs from the counter. The counter starts at
  // 0, so the first 5 is a change and sets it to 5.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-DISCONTINUITY-SEQUENCE:5\n#EXTINF:1,\na.ts\n"
                          "#EXT-X-DISCONTINUITY-SEQUENCE:5\n#EXTINF:1,\nb.ts\n"
                          "#EXT-X-DISCONTINUITY-SEQUENCE:x\n#EXTINF:1,\nc.ts\n"));
  EXPECT_TRUE (pl.file (0)->discontinuity);
  EXPECT_FALSE (pl.file (1)->discontinuity);  // equal number: no change
  EXPECT_FALSE (pl.file (2)->discontinuity);  // unreadable: ignored
  EXPECT_EQ (pl->discontinuity_sequence, 5);

  // Without the colon the name is a plain discontinuity.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-DISCONTINUITY-SEQUENCE\n#EXTINF:1,\nz.ts\n"));
  EXPECT_TRUE (pl.file (0)->discontinuity);
  EXPECT_EQ (pl->discontinuity_sequence, 6);

  // The counter carries over: a refresh repeating 5 differs from 6 and flags.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-DISCONTINUITY-SEQUENCE:5\n#EXTINF:1,\ny.ts\n"));
  EXPECT_TRUE (pl.file (0)->discontinuity);
  EXPECT_EQ (pl->discontinuity_sequence, 5);
}

TEST (MediaParserTags, DiscontinuityAtTheLargestCounterWraps)
{
  Playlist pl;
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-DISCONTINUITY-SEQUENCE:2147483647\n#EXT-X-DISCONTINUITY\n"
                          "#EXTINF:1,\na.ts\n"));
  // 2147483647 + 1 has to come out as the smallest 32-bit value. An ordinary signed increment
  // would be undefined behaviour here, so the addition must be one with defined wrapping.
  EXPECT_EQ (pl->discontinuity_sequence, G_MININT32);
  EXPECT_TRUE (pl.file (0)->discontinuity);
}

TEST (MediaParserTags, ProgramDateTime)
{
  Playlist pl;
  LogCapture capture;
  // A date-time waits for the next segment, and a later tag replaces it even if it can't be
  // parsed. "yesterday" thus discards the valid date before c.ts, and the last tag has no segment
  // left to take it.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-PROGRAM-DATE-TIME:2010-02-19T14:54:23.031+08:00\n"
                          "#EXTINF:1,\na.ts\n#EXTINF:1,\nb.ts\n"
                          "#EXT-X-PROGRAM-DATE-TIME:2020-01-01T00:00:00Z\n"
                          "#EXT-X-PROGRAM-DATE-TIME:yesterday\n#EXTINF:1,\nc.ts\n"
                          "#EXT-X-PROGRAM-DATE-TIME:2020-01-01T00:00:00Z\n"));
  EXPECT_TRUE (logged (capture.text (), "WARN", kUpdate, "Could not parse program date/time"));
  ASSERT_NE (pl.file (0)->program_date_time, nullptr);
  // Converted to UTC so that the offset is tested too: 14:54 at +08:00 is 06:54. The conversion
  // returns a new reference, which is released below.
  GDateTime *utc = g_date_time_to_utc (tav_date_time_get_g_date_time (pl.file (0)->program_date_time));
  EXPECT_EQ (g_date_time_get_year (utc), 2010);
  EXPECT_EQ (g_date_time_get_hour (utc), 6);
  EXPECT_EQ (g_date_time_get_minute (utc), 54);
  g_date_time_unref (utc);
  EXPECT_EQ (pl.file (1)->program_date_time, nullptr);  // taken by the first segment only
  EXPECT_EQ (pl.file (2)->program_date_time, nullptr);  // the valid one was replaced
}

/* ---- Keys ------------------------------------------------------------------------------ */

const std::string kEncryption =
    "#EXTM3U \n#EXT-X-TARGETDURATION:10\n#EXTINF:10,Test\nhttp://media.example.com/mid/video-only-001.ts\n"
    "#EXT-X-KEY:METHOD=NONE\n#EXTINF:10,Test\nhttp://media.example.com/mid/video-only-002.ts\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"https://secure.example.com/key.bin\"\n#EXTINF:10,Test\n"
    "http://media.example.com/mid/video-only-003.ts\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"https://secure.example.com/key2.bin\","
    "IV=0x3C5A7E91B2D4F6081A3C5E7092B4D6F8\n#EXTINF:10,Test\n"
    "http://media.example.com/mid/video-only-004.ts\n#EXTINF:10,Test\n"
    "http://media.example.com/mid/video-only-005.ts\n#EXT-X-ENDLIST";

// The bytes of the IV attribute that the key tests spell in hex, two digits to a byte and the high
// digit first.
const guint8 kIv1[16] = { 0x3C, 0x5A, 0x7E, 0x91, 0xB2, 0xD4, 0xF6, 0x08, 0x1A, 0x3C, 0x5E, 0x70, 0x92,
  0xB4, 0xD6, 0xF8 };

// Copies the 16 bytes into a vector, so that EXPECT_EQ compares and prints contents instead of
// addresses.
std::vector<guint8> iv_of (const TavM3U8MediaFile *file)
{
  return std::vector<guint8> (file->iv, file->iv + 16);
}

// The IV derived from a small sequence number: zero but for the last byte, which is enough for
// numbers up to 255.
std::vector<guint8> sequence_iv (guint8 last)
{
  std::vector<guint8> iv (16, 0);
  iv[15] = last;
  return iv;
}

TEST (MediaParserKeys, KeysAndIvsCarryToTheFollowingSegments)
{
  Playlist pl;
  LogCapture capture;
  // Five segments go through the states in turn: no key yet, a method that is not supported, a key
  // without an IV, a key with one, and a second segment under that same key.
  ASSERT_TRUE (pl.update (kEncryption));
  EXPECT_TRUE (logged (capture.text (), "WARN", kUpdate, "Encryption method NONE not supported"));
  ASSERT_EQ (pl.count (), 5u);
  EXPECT_EQ (pl.file (0)->key, nullptr);
  EXPECT_EQ (iv_of (pl.file (0)), sequence_iv (0));
  EXPECT_EQ (pl.file (1)->key, nullptr);
  EXPECT_EQ (iv_of (pl.file (1)), sequence_iv (0));  // no key: all zero
  EXPECT_STREQ (pl.file (2)->key, "https://secure.example.com/key.bin");
  // The key line gave no IV, so the segment's own sequence number 2 is used. Segments 3 and 4
  // share the explicit one instead.
  EXPECT_EQ (iv_of (pl.file (2)), sequence_iv (2));
  const std::vector<guint8> iv1 (kIv1, kIv1 + 16);
  for (guint i : { 3u, 4u }) {
    EXPECT_STREQ (pl.file (i)->key, "https://secure.example.com/key2.bin");
    EXPECT_EQ (iv_of (pl.file (i)), iv1) << i;
  }
}

TEST (MediaParserKeys, DerivedIvIsTheSequenceNumberBigEndian)
{
  Playlist pl;
  // 16909060 is 0x01020304, so a wrong byte order would show at once in the last four bytes.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:16909060\n"
                          "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n#EXTINF:1,\na.ts\n"));
  const std::vector<guint8> expected { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4 };
  EXPECT_EQ (iv_of (pl.file (0)), expected);
}

TEST (MediaParserKeys, RelativeKeyResolvesAgainstTheBase)
{
  Playlist pl;
  // No base URI has been set, so the key is resolved against the playlist's own URI, although the
  // segment's URI is absolute.
  ASSERT_TRUE (pl.update (one_segment ("#EXT-X-KEY:METHOD=AES-128,URI=\"keys/k.bin\"\n")));
  EXPECT_STREQ (pl.file (0)->key, "http://base.example.com/keys/k.bin");

  // A base URI, when set, wins over the playlist's URI.
  tav_m3u8_set_uri (pl.get (), kBaseUri, "http://other.example.com/dir/list.m3u8", "test");
  // Resolving replaces the last part of the base path: list.m3u8 gives way to k.bin, and dir/
  // stays. Keys and segments have to use the same base.
  ASSERT_TRUE (pl.update (one_segment ("#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n", "seg.ts")));
  EXPECT_STREQ (pl.file (0)->key, "http://other.example.com/dir/k.bin");
  EXPECT_STREQ (pl.file (0)->uri, "http://other.example.com/dir/seg.ts");
}

TEST (MediaParserKeys, KeyWithoutUriClearsTheKey)
{
  Playlist pl;
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n#EXTINF:1,\na.ts\n"
                          "#EXT-X-KEY:METHOD=AES-128\n#EXTINF:1,\nb.ts\n"));
  EXPECT_NE (pl.file (0)->key, nullptr);
  EXPECT_EQ (pl.file (1)->key, nullptr);
  // b.ts has sequence number 1, so a derived IV would end in 1. Zeros show that without a key none
  // is derived.
  EXPECT_EQ (iv_of (pl.file (1)), sequence_iv (0));
}

struct IvCase {
  const char *name;
  const char *attribute;
  bool explicit_iv;            // else derived from the sequence number, with "Can't read IV"
};

class KeyIv : public testing::TestWithParam<IvCase> {};

TEST_P (KeyIv, ExplicitOrDerived)
{
  Playlist pl;
  LogCapture capture;
  // Starts at 7 so that a derived IV differs from the zeros of a segment without a key: the two
  // segments must get 7 and 8.
  ASSERT_TRUE (pl.update (std::string ("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n"
                                       "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",IV=") +
      GetParam ().attribute + "\n#EXTINF:1,\na.ts\n#EXTINF:1,\nb.ts\n"));
  const bool warned = logged (capture.text (), "WARN", kUpdate, "Can't read IV");
  // The warning and the derived IV go together: a readable attribute must not warn, and an
  // unreadable one must not be passed over in silence.
  EXPECT_EQ (warned, !GetParam ().explicit_iv);
  if (GetParam ().explicit_iv) {
    // Every segment up to the next key gets it.
    EXPECT_EQ (iv_of (pl.file (0)), std::vector<guint8> (kIv1, kIv1 + 16));
    EXPECT_EQ (iv_of (pl.file (1)), std::vector<guint8> (kIv1, kIv1 + 16));
  } else {
    EXPECT_EQ (iv_of (pl.file (0)), sequence_iv (7));
    EXPECT_EQ (iv_of (pl.file (1)), sequence_iv (8));
  }
}

// Needs a 0x or 0X prefix and 32 hex digits behind it. Quotes around the value are accepted, and
// so is anything after the 32nd digit. 31 digits, a G among them or no prefix make the whole value
// unreadable, not just shorter.
INSTANTIATE_TEST_SUITE_P (Attributes, KeyIv,
    testing::Values (IvCase { "upper", "0x3C5A7E91B2D4F6081A3C5E7092B4D6F8", true },
        IvCase { "lower_prefix_and_digits", "0X3c5a7e91b2d4f6081a3c5e7092b4d6f8", true },
        IvCase { "trailing_characters_ignored", "0x3C5A7E91B2D4F6081A3C5E7092B4D6F8zz", true },
        IvCase { "quoted", "\"0x3C5A7E91B2D4F6081A3C5E7092B4D6F8\"", true },
        IvCase { "too_short", "0x3C5A7E91B2D4F6081A3C5E7092B4D6F", false },
        IvCase { "no_prefix", "003C5A7E91B2D4F6081A3C5E7092B4D6F8", false },
        IvCase { "bad_digit", "0x3C5A7E91B2D4F6081A3C5E7092B4D6FG", false },
        IvCase { "empty", "", false }),
    [] (const testing::TestParamInfo<IvCase> &info) { return std::string (info.param.name); });

TEST (MediaParserKeys, LaterUnreadableIvOfTheLineWins)
{
  Playlist pl;
  LogCapture capture;
  // The second IV is unreadable and cancels the good one before it, so the line counts as having
  // none. The segment falls back to its sequence number, 0.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\","
                          "IV=0x3C5A7E91B2D4F6081A3C5E7092B4D6F8,IV=0x12\n#EXTINF:1,\na.ts\n"));
  EXPECT_TRUE (logged (capture.text (), "WARN", kUpdate, "Can't read IV"));
  EXPECT_EQ (iv_of (pl.file (0)), sequence_iv (0));
}

TEST (MediaParserKeys, ExplicitIvEndsWithTheNextKey)
{
  Playlist pl;
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",IV=0x3C5A7E91B2D4F6081A3C5E7092B4D6F8\n"
                          "#EXTINF:1,\na.ts\n#EXT-X-KEY:METHOD=AES-128,URI=\"k2.bin\"\n#EXTINF:1,\nb.ts\n"));
  // The explicit IV belongs to its key line. The second key has none, so b.ts must derive its own
  // from number 1 and not inherit the old bytes.
  EXPECT_EQ (iv_of (pl.file (0)), std::vector<guint8> (kIv1, kIv1 + 16));
  EXPECT_EQ (iv_of (pl.file (1)), sequence_iv (1));
  EXPECT_STREQ (pl.file (1)->key, "http://base.example.com/k2.bin");
}

/* ---- Byte ranges -------------------------------------------------------------------- */

std::string byte_range_text (const std::vector<std::string> &ranges)
{
  std::string text = "#EXTM3U \n#EXT-X-TARGETDURATION:40\n";
  for (const std::string &range : ranges) {
    text += "#EXTINF:10,Test\n";
    // An empty entry leaves the tag out altogether, which is not the same as a tag with nothing to
    // read.
    if (!range.empty ())
      text += "#EXT-X-BYTERANGE:" + range + "\n";
    text += "http://media.example.com/all.ts\n";
  }
  return text + "#EXT-X-ENDLIST";
}

// Each case has one offset and one size per range. The whole vectors are compared, so a missing or
// an additional segment fails too.
struct RangeCase {
  const char *name;
  std::vector<std::string> ranges;     // "" : segment without EXT-X-BYTERANGE
  std::vector<gint64> offsets;
  std::vector<gint64> sizes;
};

class ByteRanges : public testing::TestWithParam<RangeCase> {};

TEST_P (ByteRanges, GiveOffsetsAndSizes)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (byte_range_text (GetParam ().ranges)));
  std::vector<gint64> offsets, sizes;
  for (guint i = 0; i < pl.count (); ++i) {
    offsets.push_back (pl.file (i)->offset);
    sizes.push_back (pl.file (i)->size);
  }
  EXPECT_EQ (offsets, GetParam ().offsets);
  EXPECT_EQ (sizes, GetParam ().sizes);
}

// A length without an offset starts where the range before it ended: after "100@50", "10" starts
// at 150. A segment without a range, or with an ignored one, ends that chain, and the next length
// starts at 0. In the last case offset plus size would be past 64 signed bits; the end is held at
// the largest value, and the next range starts there.
INSTANTIATE_TEST_SUITE_P (Ranges, ByteRanges,
    testing::Values (
        RangeCase { "with_offsets", { "1000@100", "1000@1000", "1000@2000", "1000@3000" },
            { 100, 1000, 2000, 3000 }, { 1000, 1000, 1000, 1000 } },
        RangeCase { "lengths_only", { "1000", "1000", "1000", "1000" }, { 0, 1000, 2000, 3000 },
            { 1000, 1000, 1000, 1000 } },
        RangeCase { "continues_after_an_offset", { "100@50", "10" }, { 50, 150 }, { 100, 10 } },
        RangeCase { "without_range", { "", "1000@5", "" }, { 0, 5, 0 }, { -1, 1000, -1 } },
        // The rule "previous offset plus size" would give -1 after a segment
        // without a range (size -1).
        RangeCase { "length_after_rangeless_segment_starts_at_0", { "", "1000" }, { 0, 0 },
            { -1, 1000 } },
        // The readers' contract: no digits store 0.
        RangeCase { "no_digits", { "abc", "10@x" }, { 0, 0 }, { 0, 10 } },
        RangeCase { "negative_length_ignored", { "-5", "-1@10", "7" }, { 0, 0, 0 }, { -1, -1, 7 } },
        RangeCase { "negative_offset_ignored", { "100@-1", "100@-7" }, { 0, 0 }, { -1, -1 } },
        RangeCase { "end_beyond_the_largest_offset",
            { "9223372036854775807@9223372036854775807", "1" }, { G_MAXINT64, G_MAXINT64 },
            { G_MAXINT64, 1 } }),
    [] (const testing::TestParamInfo<RangeCase> &info) { return std::string (info.param.name); });

TEST (MediaParserByteRange, NegativeRangeWarnsAndKeepsTheRangeBefore)
{
  Playlist pl;
  LogCapture capture;
  // Both ranges are for the same segment. The refused one changes nothing, so 10@20 is still
  // waiting when the URI line comes.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:10@20\n#EXT-X-BYTERANGE:5@-3\na.ts\n"));
  EXPECT_TRUE (logged (capture.text (), "WARN", kUpdate, "Invalid byte range #EXT-X-BYTERANGE:5@-3"));
  EXPECT_EQ (pl.file (0)->offset, 20);
  EXPECT_EQ (pl.file (0)->size, 10);
}

/* ---- Initialisation sections ---------------------------------------------------------- */

const std::string kMap =
    "#EXTM3U \n#EXT-X-VERSION:7\n#EXT-X-MAP:URI=\"init1.mp4\",BYTERANGE=\"50@50\"\n#EXTINF:6.00000,\n"
    "#EXT-X-BYTERANGE:100@50\nmain.mp4\n#EXTINF:6.00000,\n#EXT-X-BYTERANGE:100@150\nmain.mp4\n"
    "#EXT-X-MAP:URI=\"init2.mp4\"\n#EXTINF:6.00000,\n#EXT-X-BYTERANGE:100@300\nmain.mp4\n#EXT-X-ENDLIST";

TEST (MediaParserMap, SegmentsUnderOneMapShareOneSection)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kMap));
  ASSERT_EQ (pl.count (), 3u);
  EXPECT_EQ (pl->version, 7);
  // Borrowed from the segments: the test takes no reference of its own, which would upset the
  // counts checked below.
  TavM3U8InitFile *init1 = pl.file (0)->init_file;
  TavM3U8InitFile *init2 = pl.file (2)->init_file;
  ASSERT_NE (init1, nullptr);
  ASSERT_NE (init2, nullptr);
  // The same object and not an equal copy, so the pointer alone tells whether two segments share
  // an initialisation section.
  EXPECT_EQ (pl.file (1)->init_file, init1);
  EXPECT_EQ (init1->ref_count, 2u);  // the parser's own reference is gone
  EXPECT_NE (init2, init1);
  EXPECT_EQ (init2->ref_count, 1u);
  EXPECT_STREQ (init1->uri, "http://base.example.com/init1.mp4");
  EXPECT_STREQ (init2->uri, "http://base.example.com/init2.mp4");
  EXPECT_EQ (init1->offset, 50);
  EXPECT_EQ (init1->size, 50);
  // Without a BYTERANGE the section is the whole resource, written as offset 0 and size -1 just as
  // for segments.
  EXPECT_EQ (init2->offset, 0);
  EXPECT_EQ (init2->size, -1);
  // The segments' own ranges are unaffected by the section's.
  EXPECT_STREQ (pl.file (0)->uri, "http://base.example.com/main.mp4");
  EXPECT_EQ (pl.file (0)->offset, 50);
  EXPECT_EQ (pl.file (1)->offset, 150);
  EXPECT_EQ (pl.file (2)->offset, 300);
  EXPECT_EQ (pl.file (2)->size, 100);
}

TEST (MediaParserMap, SectionOutlivesTheRefreshThatDroppedIt)
{
  Playlist pl;
  ASSERT_TRUE (pl.update (kMap));
  // Keeps the first segment alive over the refresh. Two segments shared the section; the second
  // goes with the old list, which leaves the held one as its single owner.
  TavM3U8MediaFile *held = tav_m3u8_media_file_ref (pl.file (0));
  ASSERT_TRUE (pl.update (one_segment ("")));
  EXPECT_EQ (pl.file (0)->init_file, nullptr);
  EXPECT_EQ (held->init_file->ref_count, 1u);
  EXPECT_STREQ (held->init_file->uri, "http://base.example.com/init1.mp4");
  // Comes last, because the section's fields read above are kept alive by this reference alone.
  tav_m3u8_media_file_unref (held);
}

struct MapCase {
  const char *name;
  std::string map_line;        // after a first "#EXT-X-MAP:URI=\"first.mp4\""
  const char *uri;             // section of the segment after both lines
  gint64 offset;
  gint64 size;
};

class MapLines : public testing::TestWithParam<MapCase> {};

TEST_P (MapLines, ReplaceOrKeepTheSection)
{
  Playlist pl;
  // The first line gives a valid section, so the result tells whether the second replaced it
  // (s.mp4) or was abandoned (first.mp4).
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-MAP:URI=\"first.mp4\"\n" + GetParam ().map_line +
      "\n#EXTINF:1,\na.ts\n"));
  const TavM3U8InitFile *section = pl.file (0)->init_file;
  ASSERT_NE (section, nullptr);
  EXPECT_STREQ (section->uri, GetParam ().uri);
  EXPECT_EQ (section->offset, GetParam ().offset);
  EXPECT_EQ (section->size, GetParam ().size);
  // The segment is the one owner, so the parser has let go of its own reference, also when one
  // line replaced the section of another.
  EXPECT_EQ (section->ref_count, 1u);
  // A segment without a range of its own under a ranged section.
  EXPECT_EQ (pl.file (0)->offset, 0);
  EXPECT_EQ (pl.file (0)->size, -1);
}

// An unreadable number abandons the whole line and the earlier section stays in force. This is
// stricter than EXT-X-BYTERANGE, where "10@x" is read as offset 0. A negative number drops just
// the range, so s.mp4 counts as a whole; a later valid range on the same line is still used, as
// "7@3" shows. Without a URI there is no section to make, and the line has no effect.
INSTANTIATE_TEST_SUITE_P (Attributes, MapLines,
    testing::Values (
        MapCase { "length_only", "#EXT-X-MAP:URI=\"s.mp4\",BYTERANGE=\"100\"", "http://base.example.com/s.mp4",
            0, 100 },
        MapCase { "range_before_uri", "#EXT-X-MAP:BYTERANGE=\"10@20\",URI=\"s.mp4\"",
            "http://base.example.com/s.mp4", 20, 10 },
        MapCase { "later_uri_wins", "#EXT-X-MAP:URI=\"a.mp4\",URI=\"b.mp4\"", "http://base.example.com/b.mp4",
            0, -1 },
        MapCase { "no_uri_keeps_section", "#EXT-X-MAP:BYTERANGE=\"10@20\"", "http://base.example.com/first.mp4",
            0, -1 },
        MapCase { "unreadable_length_abandons", "#EXT-X-MAP:URI=\"s.mp4\",BYTERANGE=\"x\"",
            "http://base.example.com/first.mp4", 0, -1 },
        MapCase { "unreadable_offset_abandons", "#EXT-X-MAP:URI=\"s.mp4\",BYTERANGE=\"10@\"",
            "http://base.example.com/first.mp4", 0, -1 },
        // A range no resource can have is ignored; the section stays, so
        // that the segments after it are not initialised by the one before.
        MapCase { "negative_length_ignores_range", "#EXT-X-MAP:URI=\"s.mp4\",BYTERANGE=\"-1@0\"",
            "http://base.example.com/s.mp4", 0, -1 },
        MapCase { "negative_offset_ignores_range", "#EXT-X-MAP:URI=\"s.mp4\",BYTERANGE=\"10@-5\"",
            "http://base.example.com/s.mp4", 0, -1 },
        MapCase { "later_range_after_negative_one", "#EXT-X-MAP:URI=\"s.mp4\",BYTERANGE=\"-1\",BYTERANGE=\"7@3\"",
            "http://base.example.com/s.mp4", 3, 7 }),
    [] (const testing::TestParamInfo<MapCase> &info) { return std::string (info.param.name); });

TEST (MediaParserMap, NegativeRangeIsWarnedAbout)
{
  Playlist pl;
  LogCapture capture;
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-MAP:URI=\"s.mp4\",BYTERANGE=\"10@-5\"\n#EXTINF:1,\na.ts\n"));
  const std::string log = capture.text ();
  EXPECT_NE (log.find ("WARN"), std::string::npos) << log;
  // The warning has to quote the whole line with its quotes and commas. A parser that cut the line
  // while reading its attributes would print just the first piece.
  EXPECT_NE (log.find ("Invalid byte range #EXT-X-MAP:URI=\"s.mp4\",BYTERANGE=\"10@-5\"\n"),
      std::string::npos) << log;
}

/* ---- URI lines ---------------------------------------------------------------------- */

TEST (MediaParserUriLines, UnresolvableLineKeepsThePendingState)
{
  Playlist pl;
  // Takes away both the URI and the base URI, so a relative line can't be resolved.
  tav_m3u8_set_uri (pl.get (), nullptr, nullptr, nullptr);
  LogCapture capture;
  // Without a base only absolute URIs resolve; the EXTINF waits for one.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-DISCONTINUITY\n#EXTINF:3,kept\nrelative.ts\n"
                          "http://media.example.com/abs.ts\n"));
  const std::string log = capture.text ();
  ASSERT_EQ (pl.count (), 1u);
  EXPECT_STREQ (pl.file (0)->uri, "http://media.example.com/abs.ts");
  EXPECT_STREQ (pl.file (0)->title, "kept");
  EXPECT_EQ (pl.file (0)->duration, 3 * kSec);
  // The discontinuity waits along with the EXTINF. The line that failed took neither of them, nor
  // a sequence number.
  EXPECT_TRUE (pl.file (0)->discontinuity);
  EXPECT_EQ (pl.file (0)->sequence, 0);
  // A NULL name prints as "(null)".
  EXPECT_TRUE (logged (log, "LOG", kUpdate, "processed media playlist (null), 1 fragments"));
}

/* ---- Texts that must be survived ------------------------------------------------------ */

TEST (MediaParserRobustness, ArbitraryBytes)
{
  // The seed is fixed, so each run sees the same texts and a failure can be repeated.
  GRand *rand = g_rand_new_with_seed (20261220);
  // Beginnings of tags, separators, line ends and broken UTF-8. Mixed at random they get much
  // further into the parser than random bytes alone would.
  const char *pieces[] = { "#EXTINF:", "#EXT-X-KEY:", "#EXT-X-MAP:", "#EXT-X-BYTERANGE:",
    "#EXT-X-MEDIA-SEQUENCE:", "#EXT-X-DISCONTINUITY", "#EXT-X-PROGRAM-DATE-TIME:", "URI=\"", "IV=0x",
    "@", ",", "\"", "\n", "\r", "\r\n", "9", "-", "1e308", "\xff\xfe", "\xc3", "a.ts", "http://x/",
    "/", "=" };
  Playlist pl;
  // One playlist goes through all rounds, so each text also meets the counters and lists the
  // earlier ones left behind.
  for (int round = 0; round < 300; ++round) {
    // Starts with the header, since without it a text would be refused before a single line is
    // read.
    std::string text = "#EXTM3U";
    const int count = g_rand_int_range (rand, 0, 60);
    for (int i = 0; i < count; ++i) {
      if (g_rand_boolean (rand))
        text += pieces[g_rand_int_range (rand, 0, G_N_ELEMENTS (pieces))];
      else
        text += static_cast<char> (g_rand_int_range (rand, 1, 256));
    }
    // The result is not checked, as either answer is right for such a text. What must hold is that
    // the lock is free and the text was stored.
    pl.update (text);
    ASSERT_TRUE (pl.unlocked ());
    ASSERT_STREQ (pl->last_data, text.c_str ());
  }
  g_rand_free (rand);
}

TEST (MediaParserRobustness, InvalidUtf8AndALongLine)
{
  Playlist pl;
  const std::string long_title (1 << 20, 'x');
  // The title is 1 MiB of text after two bytes that are not UTF-8, and the URI has a broken
  // sequence as well. Both must come through byte for byte, neither cut nor repaired.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXTINF:1,\xff\xfe" + long_title + "\nhttp://media.example.com/\xc3\x28.ts"));
  EXPECT_EQ (strlen (pl.file (0)->title), long_title.size () + 2);
  EXPECT_STREQ (pl.file (0)->uri, "http://media.example.com/\xc3\x28.ts");
}

TEST (MediaParserRobustness, AMillionLines)
{
  // Read in one linear pass; a quadratic list build would not finish here.
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-ENDLIST\n";
  // Two lines for each segment, so a million in all.
  constexpr int kSegments = 500000;
  // A segment takes at most 22 bytes here, 11 for each of its two lines, so the text is built
  // without growing its buffer again.
  text.reserve (text.size () + kSegments * 24);
  for (int i = 0; i < kSegments; ++i)
    text += "#EXTINF:1,\ns" + std::to_string (i) + ".ts\n";
  Playlist pl;
  ASSERT_TRUE (pl.update (text));
  EXPECT_EQ (pl.count (), static_cast<guint> (kSegments));
  EXPECT_EQ (pl->duration, kSegments * kSec);
  // The last segment must be the last in the list. A list built from the front and never reversed
  // would show s0.ts here.
  EXPECT_STREQ (pl.file (kSegments - 1)->uri, "http://base.example.com/s499999.ts");
}

TEST (MediaParserRobustness, RealWorldPlaylists)
{
  GDir *dir = g_dir_open (TAVHLS_CORPUS_DIR, 0, nullptr);
  // A directory that can't be opened skips the test instead of failing it, so the other tests run
  // without the corpus.
  if (dir == nullptr)
    GTEST_SKIP () << "no corpus";
  // One playlist refreshed with every text in turn, then each text alone.
  Playlist chained;
  int media_playlists = 0;
  while (const gchar *entry = g_dir_read_name (dir)) {
    if (!g_str_has_suffix (entry, ".m3u8"))
      continue;
    gchar *path = g_build_filename (TAVHLS_CORPUS_DIR, entry, nullptr);
    gchar *contents = nullptr;
    ASSERT_TRUE (g_file_get_contents (path, &contents, nullptr, nullptr)) << path;
    const std::string text (contents);
    g_free (contents);
    g_free (path);

    // May be refused, for instance when the entry is a master playlist. Here it matters that the
    // lock is free and that the next text starts from whatever state this one left.
    chained.update (text);
    ASSERT_TRUE (chained.unlocked ()) << entry;

    Playlist alone;
    const gboolean accepted = alone.update (text);
    ASSERT_TRUE (alone.unlocked ()) << entry;
    // An accepted text must have given at least one segment, a total duration and a current
    // position.
    if (accepted) {
      ++media_playlists;
      EXPECT_GT (alone.count (), 0u) << entry;
      EXPECT_NE (alone->duration, TAV_CLOCK_TIME_NONE) << entry;
      EXPECT_NE (alone->current_file, nullptr) << entry;
    }
    // The same text again: answered at once when it passed the header tests.
    const bool kept = alone->last_data != nullptr;
    EXPECT_EQ (alone.update (text), kept) << entry;
  }
  g_dir_close (dir);
  // A corpus in which no text was accepted would pass the checks above without testing much.
  EXPECT_GT (media_playlists, 0);
}

TEST (MediaParserTags, CorpusNegativeTargetDurationKeepsNone)
{
  Playlist pl;
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-TARGETDURATION:-10\n#EXTINF:10,\n/test/00001.ts\n#EXT-X-ENDLIST\n"));
  // The playlist is new, so the refused value leaves the initial 0. It must not be stored as a
  // huge unsigned duration.
  EXPECT_EQ (pl->target_duration, 0u);
  // A URI that starts with a slash is resolved from the root of the host.
  EXPECT_STREQ (pl.file (0)->uri, "http://base.example.com/test/00001.ts");
}

}  // namespace
