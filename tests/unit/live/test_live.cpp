// SPDX-License-Identifier: LGPL-2.1-or-later
// Low-latency live, what a player asks between reloads: the URI of the next
// reload with its blocking and delta directives, how long to wait before
// it, where to start, the rendition reports and the preload hints.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "newer-tags-support.h"

using namespace tavhls::test;

namespace {

// Loads small playlist texts into a real playlist and checks what the live queries answer. Most
// tests are tables: a case gives a text, usually built by live_text, the wrapper class loads it
// into a fresh playlist, and one query is compared with a value worked out by hand. Separate tests
// cover what depends on earlier updates: answers before the first load, after a refresh, after a
// repeated or a refused text. The last ones check that records handed out outlive the playlist's
// own references, and what a null playlist gives.
constexpr TavClockTime kMs = TAV_SECOND / 1000;
constexpr TavClockTime kNone = TAV_CLOCK_TIME_NONE;

// A live text of 4 s segments numbered from 100, with the lines given for
// its server control and its end (parts, hints, ENDLIST).
std::string live_text (const std::string &head, int segments, const std::string &tail = "")
{
  // The segments start at 100, so with two of them the next number is 102 and with three it is
  // 103; the expected values below count on this. The head comes before the first segment, the
  // tail after the last.
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:100\n" + head;
  for (int i = 0; i < segments; ++i)
    text += "#EXTINF:4,\ns" + std::to_string (100 + i) + ".mp4\n";
  return text + tail;
}

// The part target of 1 s and the part hold back of 3 s differ from the 4 s target duration and its
// multiples, so an expected value shows which of them was used.
const std::string kBlocking = "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3.0\n"
    "#EXT-X-PART-INF:PART-TARGET=1.0\n";
// Two parts of 1 s, named for segment 102, the one after a list of two segments. Behind longer
// lists they serve by their number and duration alone.
const std::string kTwoTrailing = "#EXT-X-PART:DURATION=1.0,INDEPENDENT=YES,URI=\"s102.0.mp4\"\n"
    "#EXT-X-PART:DURATION=1.0,URI=\"s102.1.mp4\"\n";

// Owns one reference to the playlist and gives it up when destroyed. Copying is deleted because
// two owners would release the same reference twice.
class PlaylistAt {
 public:
  explicit PlaylistAt (const char *uri) : pl_ (tav_m3u8_new ()) { tav_m3u8_set_uri (pl_, uri, nullptr, "live"); }
  ~PlaylistAt () { tav_m3u8_unref (pl_); }
  PlaylistAt (const PlaylistAt &) = delete;
  PlaylistAt &operator= (const PlaylistAt &) = delete;
  // Lends the pointer without a reference: it must not be used after this object is gone, unless
  // the caller took one.
  TavM3U8 *get () const { return pl_; }
  // Hands the library a fresh copy of the text, which is not freed here. The result is returned
  // unjudged, since some tests expect a refusal.
  gboolean update (const std::string &text)
  {
    LogCapture quiet (TAV_LEVEL_NONE);
    return tav_m3u8_update (pl_, g_strdup (text.c_str ()));
  }

 private:
  TavM3U8 *pl_;
};

// Frees the returned string and gives a std::string for comparing. Null becomes "(null)", because
// building a std::string from a null pointer is undefined; a test that needs null itself calls the
// query directly.
std::string reload_uri (TavM3U8 *pl, gboolean delta)
{
  gchar *uri = tav_m3u8_get_reload_uri (pl, delta);
  std::string out = uri != nullptr ? uri : "(null)";
  g_free (uri);
  return out;
}

/* ---- The reload URI ---------------------------------------------------------------------- */

struct ReloadUriCase {
  const char *name;
  const char *uri;               // the playlist's own URI
  std::string text;
  // What the player asks for; the text decides whether a delta is allowed.
  gboolean delta;
  const char *expected;
};

// GoogleTest finds this by argument type and prints the case's name in failures instead of its raw
// bytes.
void PrintTo (const ReloadUriCase &c, std::ostream *os) { *os << c.name; }

class ReloadUri : public testing::TestWithParam<ReloadUriCase> {};

TEST_P (ReloadUri, AsksForWhatComesNext)
{
  const ReloadUriCase &c = GetParam ();
  PlaylistAt pl (c.uri);
  ASSERT_TRUE (pl.update (c.text));
  EXPECT_EQ (reload_uri (pl.get (), c.delta), c.expected);
}

// CAN-SKIP-UNTIL is what allows a delta update, so these heads differ from kBlocking in that
// alone; the second also allows date ranges to be skipped, which turns the directive from YES into
// v2.
const std::string kSkip = "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3.0,CAN-SKIP-UNTIL=24\n"
    "#EXT-X-PART-INF:PART-TARGET=1.0\n";
const std::string kSkipV2 = "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3.0,"
    "CAN-SKIP-UNTIL=24,CAN-SKIP-DATERANGES=YES\n#EXT-X-PART-INF:PART-TARGET=1.0\n";

// The segment asked for is the last one plus 1, the part is the number of trailing parts: segments
// 100 and 101 with two parts give msn 102, part 2. Parameters are ordered by the bytes of their
// names, so "A" comes before "_HLS_msn" and that before "token", while equal names keep their
// order (b=2, then b=1). In the case with bad escapes "%" sorts before the letters and "_", which
// puts "_HLS_ms%6" ahead of "_HLS_msn".
INSTANTIATE_TEST_SUITE_P (Cases, ReloadUri, testing::Values (
    ReloadUriCase { "next_part_after_the_trailing_ones", "http://h.example/live.m3u8",
        live_text (kBlocking, 2, kTwoTrailing), FALSE,
        "http://h.example/live.m3u8?_HLS_msn=102&_HLS_part=2" },
    ReloadUriCase { "part_0_at_the_end_of_a_segment", "http://h.example/live.m3u8",
        live_text (kBlocking, 2), FALSE, "http://h.example/live.m3u8?_HLS_msn=102&_HLS_part=0" },
    ReloadUriCase { "next_segment_without_parts", "http://h.example/live.m3u8",
        live_text ("#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES\n", 3), FALSE,
        "http://h.example/live.m3u8?_HLS_msn=103" },
    ReloadUriCase { "own_query_sorted_with_the_directives", "http://h.example/live.m3u8?token=x&A=1",
        live_text (kBlocking, 2, kTwoTrailing), FALSE,
        "http://h.example/live.m3u8?A=1&_HLS_msn=102&_HLS_part=2&token=x" },
    ReloadUriCase { "equal_names_keep_their_order", "http://h.example/live.m3u8?b=2&a=1&b=1",
        live_text (kBlocking, 2), FALSE,
        "http://h.example/live.m3u8?_HLS_msn=102&_HLS_part=0&a=1&b=2&b=1" },
    ReloadUriCase { "old_directives_replaced_fragment_kept",
        "http://h.example/live.m3u8?_HLS_part=9&z=1&_HLS_msn=5&_HLS_skip=v2#here",
        live_text (kBlocking, 2, kTwoTrailing), FALSE,
        "http://h.example/live.m3u8?_HLS_msn=102&_HLS_part=2&z=1#here" },
    // A directive's name is compared once percent-decoded: "%5F" is "_",
    // in either letter case, so an encoded one is replaced too.
    ReloadUriCase { "percent_encoded_directive_replaced", "http://h.example/live.m3u8?%5FHLS_msn=2",
        live_text (kBlocking, 2, kTwoTrailing), FALSE,
        "http://h.example/live.m3u8?_HLS_msn=102&_HLS_part=2" },
    ReloadUriCase { "every_byte_encoded_any_case", "http://h.example/live.m3u8?_HLS%5fpart=9&%5F%48%4c%53_skip=v2&a=1",
        live_text (kSkip, 2, kTwoTrailing), TRUE,
        "http://h.example/live.m3u8?_HLS_msn=102&_HLS_part=2&_HLS_skip=YES&a=1" },
    // What does not decode to a directive's name stays as written: a bad
    // or cut escape, and an encoded "=", which belongs to the name.
    ReloadUriCase { "bad_escapes_kept", "http://h.example/live.m3u8?%5GHLS_msn=2&_HLS_part%3D9&_HLS_ms%6",
        live_text (kBlocking, 2, kTwoTrailing), FALSE,
        "http://h.example/live.m3u8?%5GHLS_msn=2&_HLS_ms%6&_HLS_msn=102&_HLS_part=2&_HLS_part%3D9" },
    ReloadUriCase { "delta_asked_and_allowed", "http://h.example/live.m3u8",
        live_text (kSkip, 2, kTwoTrailing), TRUE,
        "http://h.example/live.m3u8?_HLS_msn=102&_HLS_part=2&_HLS_skip=YES" },
    ReloadUriCase { "delta_with_date_ranges", "http://h.example/live.m3u8",
        live_text (kSkipV2, 2, kTwoTrailing), TRUE,
        "http://h.example/live.m3u8?_HLS_msn=102&_HLS_part=2&_HLS_skip=v2" },
    ReloadUriCase { "delta_allowed_but_not_asked", "http://h.example/live.m3u8",
        live_text (kSkip, 2, kTwoTrailing), FALSE,
        "http://h.example/live.m3u8?_HLS_msn=102&_HLS_part=2" },
    ReloadUriCase { "delta_asked_but_not_allowed", "http://h.example/live.m3u8",
        live_text (kBlocking, 2, kTwoTrailing), TRUE,
        "http://h.example/live.m3u8?_HLS_msn=102&_HLS_part=2" },
    ReloadUriCase { "delta_without_blocking", "http://h.example/live.m3u8?a=1",
        live_text ("#EXT-X-SERVER-CONTROL:CAN-SKIP-UNTIL=24\n", 3), TRUE,
        "http://h.example/live.m3u8?_HLS_skip=YES&a=1" },
    ReloadUriCase { "no_blocking_the_plain_uri", "http://h.example/live.m3u8?_HLS_msn=4",
        live_text ("", 3, kTwoTrailing), TRUE, "http://h.example/live.m3u8?_HLS_msn=4" },
    ReloadUriCase { "ended_playlist_takes_no_directive", "http://h.example/live.m3u8",
        live_text (kSkip, 3, "#EXT-X-ENDLIST\n"), TRUE, "http://h.example/live.m3u8" },
    ReloadUriCase { "only_parts_listed", "http://h.example/live.m3u8",
        live_text (kBlocking, 0, "#EXT-X-PART:DURATION=1.0,URI=\"s100.0.mp4\"\n"), FALSE,
        "http://h.example/live.m3u8?_HLS_msn=100&_HLS_part=1" }),
    [] (const testing::TestParamInfo<ReloadUriCase> &info) { return std::string (info.param.name); });

// Before a load the playlist knows of no blocking or skipping, so even a request for a delta gives
// the URI unchanged.
TEST (ReloadUriState, PlainCopyBeforeALoadAndNullWithoutUri)
{
  PlaylistAt pl ("http://h.example/live.m3u8");
  EXPECT_EQ (reload_uri (pl.get (), TRUE), "http://h.example/live.m3u8");

  // No URI was ever set here, and there is nothing to build on: the answer is null, not an empty
  // string.
  TavM3U8 *bare = tav_m3u8_new ();
  EXPECT_EQ (tav_m3u8_get_reload_uri (bare, TRUE), nullptr);
  tav_m3u8_unref (bare);
}

// The second text completes segment 102 and has no trailing parts, so the answer moves from msn
// 102, part 2 to msn 103, part 0. An answer kept from the first text would show here.
TEST (ReloadUriState, FollowsEachRefresh)
{
  PlaylistAt pl ("http://h.example/live.m3u8");
  ASSERT_TRUE (pl.update (live_text (kBlocking, 2, kTwoTrailing)));
  ASSERT_TRUE (pl.update (live_text (kBlocking, 3)));
  EXPECT_EQ (reload_uri (pl.get (), FALSE), "http://h.example/live.m3u8?_HLS_msn=103&_HLS_part=0");
}

/* ---- The reload delay -------------------------------------------------------------------- */

struct DelayCase {
  const char *name;
  std::string text;
  bool reload_same_text;         // the last update found "the same as previous one"
  TavClockTime expected;
};

void PrintTo (const DelayCase &c, std::ostream *os) { *os << c.name; }

class ReloadDelay : public testing::TestWithParam<DelayCase> {};

// A first load counts as a change. Loading the same text again succeeds but clears
// last_update_changed, and the delay depends on that flag.
TEST_P (ReloadDelay, FollowsWhatTheLastUpdateDid)
{
  const DelayCase &c = GetParam ();
  PlaylistAt pl ("http://h.example/live.m3u8");
  ASSERT_TRUE (pl.update (c.text));
  EXPECT_TRUE (pl.get ()->last_update_changed);
  if (c.reload_same_text) {
    ASSERT_TRUE (pl.update (c.text));
    EXPECT_FALSE (pl.get ()->last_update_changed);
  }
  EXPECT_EQ (tav_m3u8_get_reload_delay (pl.get ()), c.expected);
}

// At 2.5 s this segment differs from the 4 s target and from half of it, so waiting for the last
// segment cannot be confused with the other rules.
const std::string kShortLast = "#EXTINF:2.5,\nlast.mp4\n";

// With blocking, a changed playlist is asked for again at once, an unchanged one after the part
// target (1 s) or, without parts, half the target duration (4 / 2 = 2 s). When polling, a change
// means waiting for the last segment's duration, or the whole target of 4 s if just parts are
// listed; no change means half the target. An ended or VOD playlist gives kNone: no reload at all.
INSTANTIATE_TEST_SUITE_P (Cases, ReloadDelay, testing::Values (
    DelayCase { "blocking_after_a_change_at_once", live_text (kBlocking, 3, kTwoTrailing), false, 0 },
    DelayCase { "blocking_unchanged_a_part_target", live_text (kBlocking, 3, kTwoTrailing), true, TAV_SECOND },
    DelayCase { "blocking_without_parts_unchanged_half_a_target",
        live_text ("#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES\n", 3), true, 2 * TAV_SECOND },
    DelayCase { "polling_after_a_change_the_last_segment", live_text ("", 3, kShortLast), false,
        2500 * kMs },
    DelayCase { "polling_unchanged_half_a_target", live_text ("", 3, kShortLast), true, 2 * TAV_SECOND },
    DelayCase { "polling_only_parts_a_target", live_text ("", 0, kTwoTrailing), false, 4 * TAV_SECOND },
    DelayCase { "ended_never", live_text (kBlocking, 3, "#EXT-X-ENDLIST\n"), false, kNone },
    DelayCase { "vod_never", live_text ("#EXT-X-PLAYLIST-TYPE:VOD\n", 3), false, kNone }),
    [] (const testing::TestParamInfo<DelayCase> &info) { return std::string (info.param.name); });

// 0 means load now, unlike kNone, which means never.
TEST (ReloadDelayState, NothingToWaitForBeforeTheFirstLoad)
{
  PlaylistAt pl ("http://h.example/live.m3u8");
  EXPECT_EQ (tav_m3u8_get_reload_delay (pl.get ()), 0u);
  EXPECT_FALSE (pl.get ()->last_update_changed);
}

// The repeated text leaves the playlist unchanged, so the delay is the part target of 1 s. Had the
// refused text counted as a change, the blocking playlist would answer 0.
TEST (ReloadDelayState, ARefusedTextChangesNothing)
{
  PlaylistAt pl ("http://h.example/live.m3u8");
  const std::string text = live_text (kBlocking, 3);
  ASSERT_TRUE (pl.update (text));
  ASSERT_TRUE (pl.update (text));
  ASSERT_FALSE (pl.update ("#INVALID"));
  EXPECT_EQ (tav_m3u8_get_reload_delay (pl.get ()), TAV_SECOND);
}

/* ---- The start position ------------------------------------------------------------------ */

struct StartCase {
  const char *name;
  std::string text;
  // Asks for the start near the parts; without parts in the text the regular hold back applies all
  // the same.
  gboolean low_latency;
  TavClockTime expected;
};

void PrintTo (const StartCase &c, std::ostream *os) { *os << c.name; }

class StartPosition : public testing::TestWithParam<StartCase> {};

TEST_P (StartPosition, KeepsTheHoldBack)
{
  const StartCase &c = GetParam ();
  PlaylistAt pl ("http://h.example/live.m3u8");
  ASSERT_TRUE (pl.update (c.text));
  EXPECT_EQ (tav_m3u8_get_live_start_position (pl.get (), c.low_latency), c.expected);
}

// The offset is passed as text so that a case controls its exact form; a minus sign makes it count
// back from the end.
std::string start_tag (const char *offset)
{
  return std::string ("#EXT-X-START:TIME-OFFSET=") + offset + "\n";
}

// Live: 24 - 3 * 4 = 12 s without a hold back, 24 - 6.5 = 17.5 s with one, and 24 + 2 - 3 = 23 s
// from the trailing parts. A start offset of 20 s is pulled back to 12 s, and -20 gives 24 - 20 =
// 4 s. Two segments last 8 s, less than the 12 s to hold back, so the start is 0. On demand
// nothing is held back: -8 gives 16 s, and an offset past the end stops at 24 s.
INSTANTIATE_TEST_SUITE_P (Cases, StartPosition, testing::Values (
    // Six 4 s segments end at 24 s.
    StartCase { "three_targets_without_hold_back", live_text ("", 6), FALSE, 12 * TAV_SECOND },
    StartCase { "hold_back", live_text ("#EXT-X-SERVER-CONTROL:HOLD-BACK=6.5\n", 6), FALSE,
        17500 * kMs },
    StartCase { "part_hold_back_from_the_trailing_parts", live_text (kBlocking, 6, kTwoTrailing), TRUE,
        23 * TAV_SECOND },
    StartCase { "regular_mode_ignores_the_parts", live_text (kBlocking, 6, kTwoTrailing), FALSE,
        12 * TAV_SECOND },
    StartCase { "low_latency_without_parts_holds_back",
        live_text ("#EXT-X-SERVER-CONTROL:HOLD-BACK=6.0\n", 6), TRUE, 18 * TAV_SECOND },
    StartCase { "never_before_the_first_segment", live_text ("", 2), FALSE, 0 },
    StartCase { "start_offset_within", live_text (start_tag ("4.0"), 6), FALSE, 4 * TAV_SECOND },
    StartCase { "start_offset_too_near_the_end", live_text (start_tag ("20"), 6), FALSE, 12 * TAV_SECOND },
    StartCase { "start_offset_back_from_the_end", live_text (start_tag ("-20"), 6), FALSE, 4 * TAV_SECOND },
    StartCase { "start_offset_before_the_start", live_text (start_tag ("-100"), 6), FALSE, 0 },
    StartCase { "on_demand_from_the_start", live_text ("", 6, "#EXT-X-ENDLIST\n"), FALSE, 0 },
    StartCase { "on_demand_start_offset", live_text (start_tag ("10"), 6, "#EXT-X-ENDLIST\n"), FALSE,
        10 * TAV_SECOND },
    StartCase { "on_demand_back_from_the_end", live_text (start_tag ("-8"), 6, "#EXT-X-ENDLIST\n"), TRUE,
        16 * TAV_SECOND },
    StartCase { "on_demand_offset_past_the_end", live_text (start_tag ("100"), 6, "#EXT-X-ENDLIST\n"),
        FALSE, 24 * TAV_SECOND }),
    [] (const testing::TestParamInfo<StartCase> &info) { return std::string (info.param.name); });

TEST (StartPositionState, CountedFromTheWindowAfterARefresh)
{
  PlaylistAt pl ("http://h.example/live.m3u8");
  // With no list loaded there is no position to give; 0 would be a valid answer and so cannot
  // stand for this.
  EXPECT_EQ (tav_m3u8_get_live_start_position (pl.get (), TRUE), kNone);
  ASSERT_TRUE (pl.update (live_text ("", 6)));
  // Two segments more, the window slid by two: it now spans 8 s to 32 s.
  std::string slid = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:102\n";
  for (int i = 102; i < 108; ++i)
    slid += "#EXTINF:4,\ns" + std::to_string (i) + ".mp4\n";
  ASSERT_TRUE (pl.update (slid));
  // The next expectation builds on this start, so the test ends here if the window did not move as
  // described.
  ASSERT_EQ (pl.get ()->first_file_start, 8 * TAV_SECOND);
  // The end at 32 s less three targets of 4 s. Counted from the window's own start, without the 8
  // s already gone, it would be 12 s.
  EXPECT_EQ (tav_m3u8_get_live_start_position (pl.get (), FALSE), 20 * TAV_SECOND);
}

/* ---- Rendition reports and preload hints ------------------------------------------------- */

TEST (RenditionReport, FoundByResolvedUri)
{
  // The playlist lies in a directory of its own, so that the relative URIs of the reports and of
  // the lookups have to be resolved against it.
  PlaylistAt pl ("http://h.example/v720/live.m3u8");
  ASSERT_TRUE (pl.update (live_text (kBlocking, 2, kTwoTrailing +
      "#EXT-X-RENDITION-REPORT:URI=\"../v1080/live.m3u8\",LAST-MSN=102,LAST-PART=1\n"
      "#EXT-X-RENDITION-REPORT:URI=\"../v360/live.m3u8\",LAST-MSN=101\n")));
  // The smart pointer takes over the reference that the query returns and releases it at the end
  // of the test.
  auto report = [&] (const char *uri) { return RenditionReportRef (tav_m3u8_get_rendition_report (pl.get (), uri)); };
  RenditionReportRef relative = report ("../v1080/live.m3u8");
  ASSERT_NE (relative, nullptr);
  EXPECT_EQ (relative->last_msn, 102);
  EXPECT_EQ (relative->last_part, 1);
  RenditionReportRef absolute = report ("http://h.example/v360/live.m3u8");
  ASSERT_NE (absolute, nullptr);
  EXPECT_EQ (absolute->last_msn, 101);
  // This report has no LAST-PART; -1 tells that apart from part 0.
  EXPECT_EQ (absolute->last_part, -1);
  // Dot segments do not count: the reports' URIs keep them as resolved.
  EXPECT_EQ (report ("http://h.example/v720/./../v360/live.m3u8"), absolute);
  // Neither is reported: the first is a rendition the text does not mention, the second resolves
  // to the playlist's own URI.
  EXPECT_EQ (report ("../v480/live.m3u8"), nullptr);
  EXPECT_EQ (report ("live.m3u8"), nullptr);
}

TEST (PreloadHint, TheFirstOfItsType)
{
  PlaylistAt pl ("http://h.example/live.m3u8");
  ASSERT_TRUE (pl.update (live_text (kBlocking, 2, kTwoTrailing +
      "#EXT-X-PRELOAD-HINT:TYPE=MAP,URI=\"init2.mp4\"\n"
      "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"s102.2.mp4\"\n"
      "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"s102.3.mp4\"\n")));
  // The MAP hint is listed earlier and must be passed over, and of the two PART hints the first in
  // the text is the answer.
  PreloadHintRef part (tav_m3u8_get_preload_hint (pl.get (), TAV_M3U8_PRELOAD_HINT_PART));
  ASSERT_NE (part, nullptr);
  EXPECT_STREQ (part->uri, "http://h.example/s102.2.mp4");
  PreloadHintRef map (tav_m3u8_get_preload_hint (pl.get (), TAV_M3U8_PRELOAD_HINT_MAP));
  ASSERT_NE (map, nullptr);
  EXPECT_STREQ (map->uri, "http://h.example/init2.mp4");

  // Hints belong to the text that carried them: a refresh without any leaves none behind.
  ASSERT_TRUE (pl.update (live_text (kBlocking, 3)));
  EXPECT_EQ (PreloadHintRef (tav_m3u8_get_preload_hint (pl.get (), TAV_M3U8_PRELOAD_HINT_PART)), nullptr);
}

// A hint or a report is handed out with a reference of the caller's own:
// two while the playlist lists it, and whole after the refresh that drops
// it from the playlist or after the playlist itself is gone.
enum class Then { kRefreshed, kPlaylistDropped };

struct HeldRecordCase {
  const char *name;
  Then then;
};

void PrintTo (const HeldRecordCase &c, std::ostream *os) { *os << c.name; }

class HeldRecord : public testing::TestWithParam<HeldRecordCase> {};

TEST_P (HeldRecord, HasAReferenceOfItsOwn)
{
  // Held by a unique_ptr so that one of the cases can destroy the playlist in the middle of the
  // test.
  auto pl = std::make_unique<PlaylistAt> ("http://h.example/v720/live.m3u8");
  ASSERT_TRUE (pl->update (live_text (kBlocking, 2, kTwoTrailing +
      "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"s102.2.mp4\"\n"
      "#EXT-X-RENDITION-REPORT:URI=\"../v360/live.m3u8\",LAST-MSN=102,LAST-PART=1\n")));
  PreloadHintRef hint (tav_m3u8_get_preload_hint (pl->get (), TAV_M3U8_PRELOAD_HINT_PART));
  RenditionReportRef report (tav_m3u8_get_rendition_report (pl->get (), "../v360/live.m3u8"));
  ASSERT_NE (hint, nullptr);
  ASSERT_NE (report, nullptr);
  // One reference is the playlist's, the other is held by the smart pointer above. The counts are
  // read directly, so no further reference may be taken before the checks below.
  EXPECT_EQ (g_atomic_int_get (&hint->ref_count), 2);
  EXPECT_EQ (g_atomic_int_get (&report->ref_count), 2);

  if (GetParam ().then == Then::kRefreshed) {
    // A new text with other records: the playlist drops its references.
    ASSERT_TRUE (pl->update (live_text (kBlocking, 3,
        "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"s103.0.mp4\"\n"
        "#EXT-X-RENDITION-REPORT:URI=\"../v360/live.m3u8\",LAST-MSN=103\n")));
    // The old hint is still held, so its memory cannot have been reused: a different address
    // proves a new record.
    PreloadHintRef next (tav_m3u8_get_preload_hint (pl->get (), TAV_M3U8_PRELOAD_HINT_PART));
    ASSERT_NE (next, nullptr);
    EXPECT_NE (next.get (), hint.get ());
  } else {
    // Releases the playlist's last reference, and with it the records it listed.
    pl.reset ();
  }

  // Down from two to one: the playlist has released its reference exactly once, and the remaining
  // one is the test's.
  EXPECT_EQ (g_atomic_int_get (&hint->ref_count), 1);
  EXPECT_EQ (g_atomic_int_get (&report->ref_count), 1);
  EXPECT_STREQ (hint->uri, "http://h.example/v720/s102.2.mp4");
  EXPECT_EQ (hint->type, TAV_M3U8_PRELOAD_HINT_PART);
  // The resolved URI keeps its "..", as it is joined to the playlist's directory without being
  // shortened.
  EXPECT_STREQ (report->uri, "http://h.example/v720/../v360/live.m3u8");
  // The refresh reports 103 for the same URI. Still finding 102 here shows that it made a new
  // report and did not write into the one handed out.
  EXPECT_EQ (report->last_msn, 102);
  EXPECT_EQ (report->last_part, 1);
}

INSTANTIATE_TEST_SUITE_P (Cases, HeldRecord, testing::Values (
    HeldRecordCase { "after_the_refresh_that_drops_it", Then::kRefreshed },
    HeldRecordCase { "after_the_playlist_is_gone", Then::kPlaylistDropped }),
    [] (const testing::TestParamInfo<HeldRecordCase> &info) { return std::string (info.param.name); });

// Each query returns its "nothing" value, a null pointer or kNone, and raises one critical
// message. Five calls must give five messages, so a query added here raises the count too.
TEST (LiveQueries, NullPlaylistIsACriticalWarning)
{
  CriticalCapture criticals;
  EXPECT_EQ (tav_m3u8_get_reload_uri (nullptr, TRUE), nullptr);
  EXPECT_EQ (tav_m3u8_get_rendition_report (nullptr, "x"), nullptr);
  EXPECT_EQ (tav_m3u8_get_reload_delay (nullptr), kNone);
  EXPECT_EQ (tav_m3u8_get_live_start_position (nullptr, TRUE), kNone);
  EXPECT_EQ (tav_m3u8_get_preload_hint (nullptr, TAV_M3U8_PRELOAD_HINT_PART), nullptr);
  EXPECT_EQ (criticals.messages ().size (), 5u);
}

}  // namespace
