// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules of one text: for each rule a text that breaks it and no other,
// giving exactly its finding; clean texts giving none; counting.
#include <gtest/gtest.h>

#include <m3u8.h>

#include "playlists.h"

#include <string>
#include <thread>
#include <vector>

namespace {

// Runs tav_hls_validate_text over short playlists built from shared string pieces and checks which
// findings come back. Texts pass through validate, which copies findings into Found records that
// outlive the library's array; describe turns these into one string, empty when there are none, so
// a clean text is compared with "". The kFaulty table drives a parameterized test in which a row
// must give one finding, and its texts are run again on several threads and compared with a
// one-thread pass. The remaining tests cover clean texts, counting and order, bad arguments and
// the boxed finding record.
struct Found {
  std::string rule, section;
  TavHLSSeverity severity;
  guint line, count;
  gint64 sequence;
};

// Checks that the call sets no error, then returns its findings as plain values. The check is an
// EXPECT, so a failure is recorded and the caller's test goes on. A null array and an array of
// length 0 both come back as an empty vector.
std::vector<Found> validate (const std::string &text, const char *base = nullptr)
{
  GError *error = nullptr;
  // Passing the size along with the pointer is what lets a text hold a zero byte: the nul_byte row
  // would otherwise end in the middle of its EXTINF title.
  GPtrArray *array = tav_hls_validate_text (text.data (), text.size (), base, &error);
  EXPECT_EQ (error, nullptr);
  std::vector<Found> out;
  if (array == nullptr)
    return out;
  for (guint i = 0; i < array->len; i++) {
    // The pointer is borrowed from the array, so whatever is needed from the finding must be
    // copied before the unref below.
    auto *f = static_cast<TavHLSFinding *> (g_ptr_array_index (array, i));
    // The values are placed by position and must follow the order of the fields in Found. Line and
    // count are both guint, so swapping them would still compile and would show up as wrong
    // numbers in the Counting tests.
    out.push_back ({f->rule, f->section, f->severity, f->line, f->count, f->sequence});
  }
  // Drops the reference that the call handed over. The strings in out are std::string copies, so
  // they stay valid afterwards.
  g_ptr_array_unref (array);
  return out;
}

std::string describe (const std::vector<Found> &found)
{
  std::string s;
  for (const Found &f : found)
    s += f.rule + " (" + f.section + ", line " + std::to_string (f.line) + ") ";
  return s;
}

const std::string kMediaHead = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n";
// Both durations equal the target of 6 in kMediaHead, the longest a segment may be without
// breaking segment.duration-over-target.
const std::string kSegments = "#EXTINF:6.0,\na.ts\n#EXTINF:6.0,\nb.ts\n";
// These strings are built at start-up in the order they are defined, so a piece has to stand above
// the ones that join it, and all of them above kFaulty.
const std::string kMedia = kMediaHead + kSegments + "#EXT-X-ENDLIST\n";
// PART-HOLD-BACK is three times PART-TARGET (3 x 1.0 = 3.0), which keeps both part-hold-back rules
// quiet. No version is declared, so the rows built on this head write whole-number EXTINF
// durations. The first segment after it has number 100.
const std::string kLowLatencyHead =
    "#EXTM3U\n#EXT-X-TARGETDURATION:4\n"
    "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3.0\n"
    "#EXT-X-PART-INF:PART-TARGET=1.0\n#EXT-X-MEDIA-SEQUENCE:100\n";
// Carries an EXT-X-PROGRAM-DATE-TIME because a date range in a playlist without one is a finding
// of its own, which the daterange_no_pdt row tests. Without it, rows built by dated would give two
// findings.
const std::string kDated = kMediaHead + "#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:00:00.000Z\n" + kSegments;
// Takes the bare attribute list of one date range and adds the tag name and the line end. Since
// the result ends in a line end, a second tag can be appended directly, as the daterange_conflict
// row does.
std::string dated (const std::string &range) { return kDated + "#EXT-X-DATERANGE:" + range + "\n"; }
// The bare first line is a clean text in itself (the empty_master row), so a master playlist row
// starts from no findings at all.
const std::string kMasterHead = "#EXTM3U\n";
// CODECS is present because a variant without it gives master.codecs, and the URI line because a
// variant without one gives master.stream-uri. Placing this piece right after another
// EXT-X-STREAM-INF line is how the stream_uri row leaves that line without its URI.
const std::string kVariant = "#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"avc1.4d401f\"\nv.m3u8\n";

// One row of the table: a text and the single finding it must give.
struct Faulty {
  // Becomes part of the test's name, so it may hold letters, digits and underscores and must be
  // unique in the table.
  const char *label;
  // A std::string and not a C string, since one row has a zero byte in the middle of its text.
  std::string text;
  const char *rule;
  const char *section;
  TavHLSSeverity severity;
  // The playlist's own URI, left null by rows that stop after the severity. It matters where a
  // variable is defined by QUERYPARAM: the variable_queryparam_missing row asks for token while
  // the query of its base holds just other=1.
  const char *base = nullptr;
};

// Short names that let a row of the table end in the requirement word of the section it names.
constexpr auto MUST = TAV_HLS_SEVERITY_MUST;
constexpr auto SHOULD = TAV_HLS_SEVERITY_SHOULD;

// A new row must satisfy the other rules while breaking its own, as the test accepts one finding
// and no more. Where a limit has two steps, one row stands on each side: with a part target of
// 1.0, a PART-HOLD-BACK of 1.5 is under twice the target and gives a MUST, while 2.5 is over twice
// but under three times and gives a SHOULD. The over_target row uses 6.5 because durations are
// compared after rounding to whole seconds: 6.5 becomes 7, over the target of 6.
const Faulty kFaulty[] = {
  // The text and the header (§4.1, §4.2, §4.4, §4.4.1, §4.4.3).
  {"not_utf8", kMediaHead + "#EXTINF:6.0,caf\xe9\na.ts\n#EXT-X-ENDLIST\n", "text.not-utf8", "4.1", MUST},
  {"byte_order_mark", "\xEF\xBB\xBF" + kMedia, "text.byte-order-mark", "4.1", MUST},
  {"nul_byte", kMediaHead + "#EXTINF:6.0,a" + std::string (1, '\0') + "b\na.ts\n#EXT-X-ENDLIST\n",
    "text.control-character", "4.1", MUST},
  {"no_final_line_end", kMediaHead + kSegments + "#EXT-X-ENDLIST", "text.no-final-line-end", "4.1", SHOULD},
  {"first_line", "#EXT-X-VERSION:3\n#EXTM3U\n#EXT-X-TARGETDURATION:6\n" + kSegments,
    "header.first-line", "4.4.1.1", MUST},
  {"mixed_kinds", kMediaHead + "#EXT-X-SESSION-DATA:DATA-ID=\"a\",VALUE=\"b\"\n" + kSegments,
    "header.mixed-kinds", "4.4", MUST},
  {"version_repeated", kMediaHead + "#EXT-X-VERSION:3\n" + kSegments, "header.version-repeated", "4.4.1.2", MUST},
  {"version_too_low", "#EXTM3U\n#EXT-X-VERSION:2\n#EXT-X-TARGETDURATION:6\n" + kSegments,
    "header.version-too-low", "4.4.1.2", MUST},
  {"version_higher", "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:6\n" + kSegments,
    "header.version-higher", "4.4.1.2", SHOULD},
  // A packager's fMP4 output declaring 7 where EXT-X-MAP needs 6: declaring
  // more than needed is a SHOULD NOT (§4.4.1.2, §8).
  {"packager_fmp4_version_7", "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n"
    "#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:4.000000,\nseg0.m4s\n#EXT-X-ENDLIST\n",
    "header.version-higher", "4.4.1.2", SHOULD},
  // A server of delta updates may declare what they need (9), not more.
  {"version_higher_than_delta_updates", "#EXTM3U\n#EXT-X-VERSION:10\n#EXT-X-TARGETDURATION:4\n"
    "#EXT-X-SERVER-CONTROL:CAN-SKIP-UNTIL=24\n#EXTINF:4,\na.ts\n", "header.version-higher", "4.4.1.2", SHOULD},
  {"media_tag_repeated", kMediaHead + "#EXT-X-TARGETDURATION:6\n" + kSegments,
    "header.media-tag-repeated", "4.4.3", MUST},
  {"start_repeated", kMediaHead + "#EXT-X-START:TIME-OFFSET=0\n#EXT-X-START:TIME-OFFSET=0\n" + kSegments,
    "header.tag-repeated", "4.4.2", MUST},
  {"start_offset", kMediaHead + "#EXT-X-START:PRECISE=YES\n" + kSegments, "header.start-offset", "4.4.2.2", MUST},
  {"attribute_list", kMediaHead + "#EXT-X-START:TIME-OFFSET=0, PRECISE=YES\n" + kSegments,
    "header.attribute-list", "4.2", MUST},
  {"attribute_repeated", kMediaHead + "#EXT-X-START:TIME-OFFSET=0,TIME-OFFSET=1\n" + kSegments,
    "header.attribute-repeated", "4.2", MUST},
  {"target_missing", "#EXTM3U\n#EXT-X-VERSION:3\n" + kSegments, "header.target-duration-missing", "4.4.3.1", MUST},
  {"target_form", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6.5\n" + kSegments,
    "header.target-duration-form", "4.4.3.1", MUST},
  {"media_sequence_late", kMediaHead + "#EXTINF:6.0,\na.ts\n#EXT-X-MEDIA-SEQUENCE:4\n#EXTINF:6.0,\nb.ts\n",
    "header.media-sequence-late", "4.4.3.2", MUST},
  {"media_sequence_form", kMediaHead + "#EXT-X-MEDIA-SEQUENCE:-4\n" + kSegments,
    "header.media-sequence-form", "4.4.3.2", MUST},
  {"discontinuity_sequence_late", kMediaHead + "#EXT-X-DISCONTINUITY\n#EXT-X-DISCONTINUITY-SEQUENCE:2\n" + kSegments,
    "header.discontinuity-sequence-late", "4.4.3.3", MUST},
  {"playlist_type_form", kMediaHead + "#EXT-X-PLAYLIST-TYPE:LIVE\n" + kSegments,
    "header.playlist-type-form", "4.4.3.5", MUST},
  // Segments (§4.4.3.1, §4.4.4).
  {"over_target", kMediaHead + "#EXTINF:6.5,\na.ts\n", "segment.duration-over-target", "4.4.3.1", MUST},
  {"extinf_missing", kMediaHead + "#EXTINF:6.0,\na.ts\nb.ts\n", "segment.extinf-missing", "4.4.4.1", MUST},
  {"extinf_form", kMediaHead + "#EXTINF:six,\na.ts\n" + kSegments, "segment.extinf-form", "4.4.4.1", MUST},
  {"uri_missing", kMediaHead + kSegments + "#EXTINF:6.0,\n", "segment.uri-missing", "4.4.4.1", MUST},
  {"byterange_form", "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:6\n#EXT-X-BYTERANGE:10@x\n#EXTINF:6.0,\na.ts\n",
    "segment.byterange-form", "4.4.4.2", MUST},
  {"byterange_no_offset", "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:6\n"
    "#EXT-X-BYTERANGE:100@0\n#EXTINF:6.0,\na.ts\n#EXT-X-BYTERANGE:100\n#EXTINF:6.0,\nb.ts\n",
    "segment.byterange-no-offset", "4.4.4.2", MUST},
  {"program_date_time_form", kMediaHead + "#EXT-X-PROGRAM-DATE-TIME:yesterday\n" + kSegments,
    "segment.program-date-time-form", "4.4.4.6", MUST},
  {"bitrate_form", kMediaHead + "#EXT-X-BITRATE:fast\n" + kSegments, "segment.bitrate-form", "4.4.4.8", MUST},
  // The largest target a text can write, and a duration above it (found by fuzzing).
  {"duration_over_the_largest_target", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:18446744073709551615\n"
    "#EXTINF:99999999999999999999999.0,\na.ts\n", "segment.duration-over-target", "4.4.3.1", MUST},
  // Keys and maps (§4.4.4.4, §4.4.4.5).
  {"key_method_missing", kMediaHead + "#EXT-X-KEY:URI=\"k\"\n" + kSegments, "key.method-missing", "4.4.4.4", MUST},
  {"key_uri_missing", kMediaHead + "#EXT-X-KEY:METHOD=AES-128\n" + kSegments, "key.uri-missing", "4.4.4.4", MUST},
  {"key_none_attributes", kMediaHead + "#EXT-X-KEY:METHOD=NONE,URI=\"k\"\n" + kSegments,
    "key.none-with-attributes", "4.4.4.4", MUST},
  {"key_iv_form", kMediaHead + "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x" + std::string (34, '1') + "\n" + kSegments,
    "key.iv-form", "4.4.4.4", MUST},
  {"key_iv_forbidden", kMediaHead + "#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"k\",IV=0x01\n" + kSegments,
    "key.iv-forbidden", "4.4.4.4", MUST},
  {"keyformatversions", "#EXTM3U\n#EXT-X-VERSION:5\n#EXT-X-TARGETDURATION:6\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",KEYFORMATVERSIONS=\"1/x\"\n" + kSegments,
    "key.keyformatversions-form", "4.4.4.4", MUST},
  {"map_uri_missing", "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:6\n#EXT-X-MAP:BYTERANGE=\"10@0\"\n" + kSegments,
    "map.uri-missing", "4.4.4.5", MUST},
  {"map_byterange", "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:6\n#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"10\"\n" + kSegments,
    "map.byterange", "4.4.4.5", MUST},
  {"map_key_without_iv", "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:6\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXT-X-MAP:URI=\"i.mp4\"\n" + kSegments,
    "map.key-without-iv", "4.4.4.4", MUST},
  // Low latency (§4.4.3.7, §4.4.3.8, §4.4.4.9, §4.4.5.3, §4.4.5.4).
  {"hold_back", kMediaHead + "#EXT-X-SERVER-CONTROL:HOLD-BACK=12.0\n" + kSegments, "ll.hold-back", "4.4.3.8", MUST},
  {"can_skip_until", kMediaHead + "#EXT-X-SERVER-CONTROL:CAN-SKIP-UNTIL=12.0\n" + kSegments,
    "ll.can-skip-until", "4.4.3.8", MUST},
  {"can_skip_dateranges_alone", kMediaHead + "#EXT-X-SERVER-CONTROL:CAN-SKIP-DATERANGES=YES\n" + kSegments,
    "ll.can-skip-dateranges-alone", "4.4.3.8", MUST},
  {"part_hold_back_low", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-SERVER-CONTROL:PART-HOLD-BACK=1.5\n"
    "#EXT-X-PART-INF:PART-TARGET=1.0\n#EXTINF:4,\na.ts\n", "ll.part-hold-back-low", "4.4.3.8", MUST},
  {"part_hold_back_short", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-SERVER-CONTROL:PART-HOLD-BACK=2.5\n"
    "#EXT-X-PART-INF:PART-TARGET=1.0\n#EXTINF:4,\na.ts\n", "ll.part-hold-back-short", "4.4.3.8", SHOULD},
  // Short by more than the millisecond a playlist writes (1.000 against 3 x 0.334).
  {"part_hold_back_short_by_two_ms", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n"
    "#EXT-X-SERVER-CONTROL:PART-HOLD-BACK=1.000\n#EXT-X-PART-INF:PART-TARGET=0.334\n#EXTINF:4,\na.ts\n",
    "ll.part-hold-back-short", "4.4.3.8", SHOULD},
  {"part_hold_back_missing", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-PART-INF:PART-TARGET=1.0\n#EXTINF:4,\na.ts\n",
    "ll.part-hold-back-missing", "4.4.3.8", MUST},
  {"part_inf_missing", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-PART:DURATION=1.0,URI=\"p0\"\n#EXTINF:4,\na.ts\n",
    "ll.part-inf-missing", "4.4.3.7", MUST},
  {"part_inf_form", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-SERVER-CONTROL:PART-HOLD-BACK=3.0\n"
    "#EXT-X-PART-INF:PART-TARGET=-1\n#EXTINF:4,\na.ts\n", "ll.part-inf-form", "4.4.3.7", MUST},
  {"part_attributes", kLowLatencyHead + "#EXT-X-PART:DURATION=1.0\n#EXTINF:4,\na.ts\n",
    "ll.part-attributes", "4.4.4.9", MUST},
  {"part_over_target", kLowLatencyHead + "#EXT-X-PART:DURATION=1.2,URI=\"p0\",INDEPENDENT=YES\n#EXTINF:4,\na.ts\n",
    "ll.part-over-target", "4.4.4.9", MUST},
  {"part_short", kLowLatencyHead + "#EXT-X-PART:DURATION=1.0,URI=\"p0\",INDEPENDENT=YES\n"
    "#EXT-X-PART:DURATION=0.5,URI=\"p1\"\n#EXT-X-PART:DURATION=1.0,URI=\"p2\"\n#EXTINF:3,\na.ts\n",
    "ll.part-short", "4.4.4.9", SHOULD},
  {"tag_after_part", kLowLatencyHead + "#EXT-X-PART:DURATION=1.0,URI=\"p0\"\n#EXT-X-DISCONTINUITY\n#EXTINF:4,\na.ts\n",
    "ll.tag-after-part", "4.4.4.9", MUST},
  {"hint_attributes", kLowLatencyHead + "#EXTINF:4,\na.ts\n#EXT-X-PRELOAD-HINT:TYPE=PART\n",
    "ll.hint-attributes", "4.4.5.3", MUST},
  {"hint_with_endlist", kLowLatencyHead + "#EXTINF:4,\na.ts\n#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p\"\n#EXT-X-ENDLIST\n",
    "ll.hint-with-endlist", "4.4.5.3", MUST},
  {"hint_repeated", kLowLatencyHead + "#EXTINF:4,\na.ts\n#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p\"\n"
    "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"q\"\n", "ll.hint-repeated", "4.4.5.3", SHOULD},
  {"report_uri_absolute", kLowLatencyHead + "#EXTINF:4,\na.ts\n"
    "#EXT-X-RENDITION-REPORT:URI=\"https://x.example/b.m3u8\",LAST-MSN=100\n", "ll.report-uri", "4.4.5.4", MUST},
  {"skip_form", "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:6\n#EXT-X-SKIP:SKIPPED=2\n" + kSegments,
    "ll.skip-form", "4.4.5.2", MUST},
  {"skip_after_segment", "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:6\n" + kSegments + "#EXT-X-SKIP:SKIPPED-SEGMENTS=1\n",
    "ll.skip-after-segment", "4.4.5.2", MUST},
  {"skip_within_boundary", "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:2\n"
    "#EXT-X-SERVER-CONTROL:CAN-SKIP-UNTIL=12.0\n#EXT-X-SKIP:SKIPPED-SEGMENTS=3\n#EXTINF:2,\na.ts\n",
    "ll.skip-within-boundary", "6.2.5.1", MUST},
  // Date ranges (§4.4.5.1).
  {"daterange_no_pdt", kMediaHead + "#EXT-X-DATERANGE:ID=\"a\",START-DATE=\"2026-03-14T20:00:00Z\"\n" + kSegments,
    "daterange.no-program-date-time", "4.4.5.1", MUST},
  {"daterange_id_missing", dated ("START-DATE=\"2026-03-14T20:00:00Z\""), "daterange.id-missing", "4.4.5.1", MUST},
  {"daterange_start_missing", dated ("ID=\"a\",DURATION=1.0"), "daterange.start-missing", "4.4.5.1", MUST},
  {"daterange_date_form", dated ("ID=\"a\",START-DATE=\"soon\""), "daterange.date-form", "4.4.5.1", MUST},
  {"daterange_end_before_start", dated ("ID=\"a\",START-DATE=\"2026-03-14T20:00:10Z\",END-DATE=\"2026-03-14T20:00:00Z\""),
    "daterange.end-before-start", "4.4.5.1", MUST},
  {"daterange_duration_negative", dated ("ID=\"a\",START-DATE=\"2026-03-14T20:00:00Z\",PLANNED-DURATION=-1"),
    "daterange.duration-form", "4.4.5.1", MUST},
  {"daterange_end_duration", dated ("ID=\"a\",START-DATE=\"2026-03-14T20:00:00Z\",END-DATE=\"2026-03-14T20:00:10Z\",DURATION=5.0"),
    "daterange.end-duration-mismatch", "4.4.5.1", MUST},
  {"daterange_end_on_next_value", dated ("ID=\"a\",CLASS=\"c\",START-DATE=\"2026-03-14T20:00:00Z\",END-ON-NEXT=NO"),
    "daterange.end-on-next-value", "4.4.5.1", MUST},
  {"daterange_end_on_next_class", dated ("ID=\"a\",START-DATE=\"2026-03-14T20:00:00Z\",END-ON-NEXT=YES"),
    "daterange.end-on-next-class", "4.4.5.1", MUST},
  {"daterange_end_on_next_end", dated ("ID=\"a\",CLASS=\"c\",START-DATE=\"2026-03-14T20:00:00Z\",END-ON-NEXT=YES,DURATION=3.0"),
    "daterange.end-on-next-end", "4.4.5.1", MUST},
  {"daterange_cue", dated ("ID=\"a\",START-DATE=\"2026-03-14T20:00:00Z\",CUE=\"PRE,POST\""),
    "daterange.cue-pre-post", "4.4.5.1", MUST},
  {"daterange_scte35", dated ("ID=\"a\",START-DATE=\"2026-03-14T20:00:00Z\",SCTE35-OUT=FC30"),
    "daterange.scte35-form", "4.4.5.1", MUST},
  {"daterange_conflict", dated ("ID=\"a\",START-DATE=\"2026-03-14T20:00:00Z\",DURATION=3.0") +
    "#EXT-X-DATERANGE:ID=\"a\",DURATION=4.0\n", "daterange.conflict", "4.4.5.1", MUST},
  // Master playlists (§4.4.6).
  {"media_attributes", kMasterHead + "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"en\"\n" + kVariant,
    "master.media-attributes", "4.4.6.1", MUST},
  {"instream_id", kMasterHead + "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"en\",INSTREAM-ID=\"CC5\"\n" + kVariant,
    "master.instream-id", "4.4.6.1", MUST},
  {"captions_uri", kMasterHead + "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"en\",INSTREAM-ID=\"CC1\",URI=\"c.m3u8\"\n" + kVariant,
    "master.captions-uri", "4.4.6.1", MUST},
  {"subtitles_uri", kMasterHead + "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"en\"\n" + kVariant,
    "master.subtitles-uri", "4.4.6.1", MUST},
  {"autoselect_default", kMasterHead + "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",DEFAULT=YES,AUTOSELECT=NO,URI=\"a.m3u8\"\n" + kVariant,
    "master.autoselect-default", "4.4.6.1", MUST},
  {"forced", kMasterHead + "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",FORCED=YES,URI=\"a.m3u8\"\n" + kVariant,
    "master.forced", "4.4.6.1", MUST},
  {"name_repeated", kMasterHead + "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"a.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"b.m3u8\"\n" + kVariant, "master.name-repeated", "4.4.6.1.1", MUST},
  {"defaults", kMasterHead + "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",DEFAULT=YES,URI=\"a.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"de\",DEFAULT=YES,URI=\"b.m3u8\"\n" + kVariant, "master.defaults", "4.4.6.1.1", MUST},
  {"bandwidth", kMasterHead + "#EXT-X-STREAM-INF:CODECS=\"avc1.4d401f\"\nv.m3u8\n", "master.bandwidth", "4.4.6.2", MUST},
  {"stream_uri", kMasterHead + "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401f\"\n" + kVariant,
    "master.stream-uri", "4.4.6.2", MUST},
  {"uri_alone", kMasterHead + kVariant + "w.m3u8\n", "master.uri-alone", "4.4.6.2", MUST},
  {"group_missing", kMasterHead + "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401f\",AUDIO=\"aac\"\nv.m3u8\n",
    "master.group-missing", "4.4.6.2", MUST},
  {"codecs", kMasterHead + "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", "master.codecs", "4.4.6.2", SHOULD},
  // Two variants of one audio group listing AAC and AC-3: the group's
  // renditions are of two families.
  {"group_codecs", kMasterHead + "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"a.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"5.1\",URI=\"b.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401f,mp4a.40.2\",AUDIO=\"a\"\nv.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2,CODECS=\"avc3.64001f, ac-3\",AUDIO=\"a\"\nw.m3u8\n",
    "master.group-codecs", "4.4.6.1.1", SHOULD},
  {"iframe_attributes", kMasterHead + kVariant + "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1\n",
    "master.iframe-attributes", "4.4.6.3", MUST},
  {"captions_none_mix", kMasterHead + "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401f\",CLOSED-CAPTIONS=NONE\nv.m3u8\n" + kVariant,
    "master.captions-none-mix", "4.4.6.2", MUST},
  {"session_key_none", kMasterHead + "#EXT-X-SESSION-KEY:METHOD=NONE\n" + kVariant, "master.session-key-none", "4.4.6.5", MUST},
  {"session_data", kMasterHead + "#EXT-X-SESSION-DATA:DATA-ID=\"a\"\n" + kVariant, "master.session-data", "4.4.6.4", MUST},
  {"steering_uri", kMasterHead + "#EXT-X-CONTENT-STEERING:PATHWAY-ID=\".\"\n" + kVariant, "master.steering-uri", "4.4.6.6", MUST},
  {"steering_pathway", kMasterHead + "#EXT-X-CONTENT-STEERING:SERVER-URI=\"s.json\",PATHWAY-ID=\"B\"\n" + kVariant,
    "master.steering-pathway", "4.4.6.6", MUST},
  {"steering_repeated", kMasterHead + "#EXT-X-CONTENT-STEERING:SERVER-URI=\"s.json\"\n#EXT-X-CONTENT-STEERING:SERVER-URI=\"s.json\"\n" + kVariant,
    "header.steering-repeated", "4.4.6.6", MUST},
  // Variables (§4.4.2.3).
  {"variable_undefined", "#EXTM3U\n#EXT-X-VERSION:8\n" + std::string ("#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401f\"\n{$host}/v.m3u8\n"),
    "variable.undefined", "4.3", MUST},
  {"variable_defined_later", "#EXTM3U\n#EXT-X-VERSION:8\n#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401f\"\n{$h}/v.m3u8\n"
    "#EXT-X-DEFINE:NAME=\"h\",VALUE=\"x\"\n", "variable.undefined", "4.3", MUST},
  {"variable_repeated", "#EXTM3U\n#EXT-X-VERSION:8\n#EXT-X-DEFINE:NAME=\"h\",VALUE=\"x\"\n#EXT-X-DEFINE:NAME=\"h\",VALUE=\"y\"\n" + kVariant,
    "variable.repeated", "4.4.2.3", MUST},
  {"variable_import_in_master", "#EXTM3U\n#EXT-X-VERSION:8\n#EXT-X-DEFINE:IMPORT=\"h\"\n" + kVariant,
    "variable.import-in-master", "4.4.2.3", MUST},
  {"variable_queryparam_missing", "#EXTM3U\n#EXT-X-VERSION:11\n#EXT-X-DEFINE:QUERYPARAM=\"token\"\n" + kVariant,
    "variable.queryparam-missing", "4.4.2.3", MUST, "https://example.com/main.m3u8?other=1"},
  {"variable_define_form", "#EXTM3U\n#EXT-X-VERSION:8\n#EXT-X-DEFINE:NAME=\"h\"\n" + kVariant,
    "variable.define-form", "4.4.2.3", MUST},
};

// Texts that break no rule.
struct Clean {
  // Printed when the row fails. It names no test, so it is free of the limits that hold for the
  // label of a Faulty row.
  const char *label;
  std::string text;
  const char *base = nullptr;
};

// Returns the text of the first fenced block after the heading, without its fences. The result is
// empty when the document cannot be read or lacks the heading, and the callers take an empty
// result as the sign to skip.
std::string example (const char *heading)
{
  // The examples of the tag reference, cut from it where the tree has it.
  gchar *contents = nullptr;
  // The length read from the file sizes the string below, so the copy does not depend on finding a
  // terminating zero.
  gsize length = 0;
  // The document lies outside the source tree, in a directory beside it, so a checkout of this
  // tree alone does not have it.
  const std::string path = std::string (TAVHLS_SOURCE_DIR) + "/../shared/hls-tags.md";
  // The error argument is null because the reason does not matter here: any failure to read ends
  // in an empty result. On failure GLib leaves contents null, so there is nothing to free on this
  // path.
  if (!g_file_get_contents (path.c_str (), &contents, &length, nullptr))
    return {};
  const std::string doc (contents, length);
  // The buffer belongs to the caller and comes from GLib's allocator, so g_free releases it, after
  // doc has taken its copy.
  g_free (contents);
  // The search takes the first place where the heading's text occurs, so the callers pass the
  // whole heading with its number.
  std::size_t at = doc.find (heading);
  if (at == std::string::npos)
    return {};
  // The opening fence is matched together with its line end, four characters in all, which is the
  // 4 in the two lines below.
  const std::size_t open = doc.find ("```\n", at);
  // The search starts past the opening fence; starting at open would find that same fence again.
  const std::size_t close = doc.find ("```", open + 4);
  // With open at 100 and close at 160 this takes 56 characters from 104 on. The line end before
  // the closing fence is kept, and the text needs it: without it the validator would give
  // text.no-final-line-end.
  return doc.substr (open + 4, close - open - 4);
}

// Needs no state of its own; it exists to tie the row type to the TEST_P below.
class FaultyText : public ::testing::TestWithParam<Faulty> {};

// Checks that the row's rule is found and that nothing else is, which also guards against one rule
// firing on a text meant for another.
TEST_P (FaultyText, GivesExactlyItsFinding)
{
  const Faulty &row = GetParam ();
  const std::vector<Found> found = validate (row.text, row.base);
  // An ASSERT, because the lines below read found[0], which does not exist when the vector is
  // empty. The description lists what was found, so a row that gives two findings shows which one
  // is extra.
  ASSERT_EQ (found.size (), 1u) << row.label << ": " << describe (found);
  // The left side is a std::string, so these compare characters and not the addresses of two
  // literals.
  EXPECT_EQ (found[0].rule, row.rule);
  EXPECT_EQ (found[0].section, row.section);
  EXPECT_EQ (found[0].severity, row.severity);
}

// Makes one test for each row and names it by its label, as in
// Rules/FaultyText.GivesExactlyItsFinding/not_utf8, so a single rule can be picked with a test
// filter. Adding a row to kFaulty is enough to add a test.
INSTANTIATE_TEST_SUITE_P (Rules, FaultyText, ::testing::ValuesIn (kFaulty),
    [] (const ::testing::TestParamInfo<Faulty> &info) { return std::string (info.param.label); });

}  // namespace

namespace {

// Runs the complete playlists of the tag reference through the validator, so that the document and
// the rules cannot drift apart unnoticed.
TEST (CleanText, ExamplesOfTheTagReferenceGiveNone)
{
  // The last entry has a base URI with a query string, the place from which a QUERYPARAM variable
  // takes its value.
  const struct {
    const char *heading;
    const char *base;
  } examples[] = {
    {"### 11.1 Low-latency live Media Playlist", nullptr},
    {"### 11.3 Media Playlist with date ranges", nullptr},
    {"### 11.4 Multivariant Playlist with variables", "https://www.example.com/ev42/main.m3u8?token=ab12cd"},
  };
  for (const auto &e : examples) {
    const std::string text = example (e.heading);
    // The skip leaves the whole test, not just this round of the loop. A heading that was renamed
    // in the document has the same effect as a missing document, since example returns an empty
    // string for both.
    if (text.empty ())
      GTEST_SKIP () << "hls-tags.md not found beside the tree";
    // Comparing descriptions rather than counts makes a failure print the findings themselves.
    EXPECT_EQ (describe (validate (text, e.base)), "") << e.heading;
  }
}

// Kept apart from the other examples because its text has to be changed before it can be
// validated.
TEST (CleanText, DeltaExampleGivesNoneButItsOwn)
{
  // The delta update of the reference, as a request with _HLS_skip=v2 answers it.
  const std::string text = example ("### 11.2 The next update, as a delta");
  // Must come before the replacement, as an empty text would not pass for clean: it gives
  // header.first-line.
  if (text.empty ())
    GTEST_SKIP () << "hls-tags.md not found beside the tree";
  // Its TAB stands written as <TAB> in the document.
  std::string delta = text;
  // Replaces the five characters of the written mark by one real tab. The first mark found is the
  // one replaced; a text without any goes on unchanged.
  const std::size_t tab = delta.find ("<TAB>");
  if (tab != std::string::npos)
    delta.replace (tab, 5, "\t");
  EXPECT_EQ (describe (validate (delta)), "");
}

// The counterpart of the faulty table: texts near the edge of a rule that must stay on its right
// side, so that a rule made too strict fails here.
TEST (CleanText, WellFormedTextsGiveNone)
{
  // Several rows pair with a faulty one. A PART-HOLD-BACK of 1 against 3 x 0.33334 = 1.00002 is
  // short by 0.02 ms and passes, while 1.000 against 3 x 0.334 = 1.002 is short by 2 ms and does
  // not. The delta row keeps 10 + 2.1 = 12.1 s, just over its boundary of 12.0, where
  // skip_within_boundary keeps 2 s. In low_latency the part of 0.4 is allowed because it is the
  // last of its segment; in part_short the part of 0.5 has another after it.
  const Clean clean[] = {
    {"vod", kMedia},
    {"live", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:7\n"
      "#EXT-X-DISCONTINUITY-SEQUENCE:2\n" + kSegments + "#EXT-X-DISCONTINUITY\n#EXTINF:5.5,\nc.ts\n"},
    {"crlf", "#EXTM3U\r\n#EXT-X-TARGETDURATION:6\r\n#EXTINF:6,\r\na.ts\r\n"},
    {"low_latency", kLowLatencyHead + "#EXT-X-PART:DURATION=1.0,URI=\"p0\",INDEPENDENT=YES\n"
      "#EXT-X-PART:DURATION=1.0,URI=\"p1\"\n#EXT-X-PART:DURATION=1.0,URI=\"p2\"\n#EXT-X-PART:DURATION=0.4,URI=\"p3\"\n"
      "#EXTINF:3,\na.ts\n#EXT-X-PART:DURATION=1.0,URI=\"q0\",INDEPENDENT=YES\n"
      "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"q1\"\n#EXT-X-RENDITION-REPORT:URI=\"../b/p.m3u8\",LAST-MSN=101,LAST-PART=0\n"},
    {"master", kMasterHead + "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",DEFAULT=YES,AUTOSELECT=YES,URI=\"a.m3u8\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401f,mp4a.40.2\",AUDIO=\"a\"\nv.m3u8\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401f\",URI=\"i.m3u8\"\n"},
    {"empty_master", "#EXTM3U\n"},
    // One audio group per codec family, each variant naming its own; H.264
    // written as avc1 and avc3 is one family.
    {"master_group_per_family", kMasterHead
      + "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"en\",URI=\"a.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"ac3\",NAME=\"en\",URI=\"b.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"v\",NAME=\"main\",URI=\"v.m3u8\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401f,mp4a.40.2\",AUDIO=\"aac\",VIDEO=\"v\"\nv.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=2,CODECS=\"avc3.4d401f,ac-3\",AUDIO=\"ac3\",VIDEO=\"v\"\nv.m3u8\n"},
    // A packager's MPEG-TS output: on demand, live (with the tag RFC 8216
    // removed in version 7, unknown to the rules here), and its master playlist.
    {"packager_on_demand", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
      "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:10.000000,\nout0.ts\n#EXTINF:10.000000,\nout1.ts\n"
      "#EXTINF:3.480000,\nout2.ts\n#EXT-X-ENDLIST\n"},
    {"packager_live", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-ALLOW-CACHE:YES\n#EXT-X-TARGETDURATION:4\n"
      "#EXT-X-MEDIA-SEQUENCE:118\n#EXT-X-DISCONTINUITY\n#EXT-X-PROGRAM-DATE-TIME:2026-03-14T20:10:00.000+0000\n"
      "#EXTINF:4.004000,\nlive118.ts\n#EXTINF:4.004000,\nlive119.ts\n"},
    {"packager_master", "#EXTM3U\n#EXT-X-VERSION:3\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1210000,RESOLUTION=1280x720,CODECS=\"avc1.64001f,mp4a.40.2\"\nout_0.m3u8\n\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=440000,RESOLUTION=640x360,CODECS=\"avc1.64001e,mp4a.40.2\"\nout_1.m3u8\n\n"},
    // The version of a master playlist is that of its media playlists too,
    // which it does not show: a field master playlist declaring 6 over
    // renditions that need nothing.
    {"master_with_its_media_version", "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-INDEPENDENT-SEGMENTS\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401f\"\nv.m3u8\n"},
    // A server that answers delta updates declares their version (9; 10
    // when they may skip date ranges) in its whole playlists as well.
    // Field low-latency playlists: three part targets written as their
    // decimals give (3 x 1.002 = 3.006 in binary is a hair above 3.006),
    // and 1.0 for three parts of 0.33334.
    {"part_hold_back_three_written_part_targets", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n"
      "#EXT-X-SERVER-CONTROL:PART-HOLD-BACK=3.006,CAN-BLOCK-RELOAD=YES\n#EXT-X-PART-INF:PART-TARGET=1.002\n#EXTINF:4,\na.ts\n"},
    {"part_hold_back_three_rounded_thirds", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n"
      "#EXT-X-SERVER-CONTROL:PART-HOLD-BACK=1\n#EXT-X-PART-INF:PART-TARGET=0.33334\n#EXTINF:4,\na.ts\n"},
    {"delta_server_version", "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:4\n"
      "#EXT-X-SERVER-CONTROL:CAN-SKIP-UNTIL=24\n#EXTINF:4,\na.ts\n"},
    {"delta_server_version_date_ranges", "#EXTM3U\n#EXT-X-VERSION:10\n#EXT-X-TARGETDURATION:4\n"
      "#EXT-X-SERVER-CONTROL:CAN-SKIP-UNTIL=24,CAN-SKIP-DATERANGES=YES\n#EXTINF:4,\na.ts\n"},
    // A delta update that keeps the skip boundary counted from the end of
    // the segment being made: 10 s of segments and 2.1 s of its parts.
    {"delta_boundary_with_the_parts_being_made", "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:2\n"
      "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=2.1,CAN-SKIP-UNTIL=12.0\n"
      "#EXT-X-PART-INF:PART-TARGET=0.7\n#EXT-X-MEDIA-SEQUENCE:10\n#EXT-X-SKIP:SKIPPED-SEGMENTS=3\n"
      "#EXTINF:2,\ns13.ts\n#EXTINF:2,\ns14.ts\n#EXTINF:2,\ns15.ts\n#EXTINF:2,\ns16.ts\n#EXTINF:2,\ns17.ts\n"
      "#EXT-X-PART:DURATION=0.7,URI=\"p0\",INDEPENDENT=YES\n#EXT-X-PART:DURATION=0.7,URI=\"p1\",INDEPENDENT=YES\n"
      "#EXT-X-PART:DURATION=0.7,URI=\"p2\",INDEPENDENT=YES\n#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p3\"\n"},
    {"byte_ranges", "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:6\n#EXT-X-BYTERANGE:100@0\n#EXTINF:6,\na.ts\n"
      "#EXT-X-BYTERANGE:100\n#EXTINF:6,\na.ts\n"},
  };
  // All rows run in one test, and EXPECT lets the loop go on after a failure, so the label in the
  // message is what tells the rows apart.
  for (const Clean &c : clean)
    EXPECT_EQ (describe (validate (c.text, c.base)), "") << c.label;
}

// Runs the generated benchmark playlists through the rules. They are far longer than the texts
// written by hand, and a finding here would mean that the benchmarks measure faulty input.
TEST (CleanText, BenchmarkPlaylistsGiveNone)
{
  bench::MediaOptions live;
  // Set before the copies below are made, so keyed and vod take over the 2000 segments. Moved
  // below them, it would change live alone.
  live.segments = 2000;
  bench::MediaOptions keyed = live;
  // Keyed and vod each differ from live in one option, so a finding in just one of them points at
  // that option.
  keyed.keys_and_ranges = true;
  bench::MediaOptions vod = live;
  vod.endlist = true;
  bench::LowLatencyOptions ll;
  ll.segments = 500;
  // The texts are generated here, once, and paired with the label that a failure prints.
  const std::pair<const char *, std::string> texts[] = {
    {"live", bench::media_playlist (live)},
    {"keyed_ranges", bench::media_playlist (keyed)},
    {"on_demand", bench::media_playlist (vod)},
    {"low_latency", bench::low_latency_playlist (ll)},
    {"master", bench::master_playlist ()},
  };
  // The low-latency one declares 9 for the delta updates its server
  // answers, the master playlist 6 for its media playlists.
  for (const auto &[label, text] : texts)
    EXPECT_EQ (describe (validate (text)), "") << label;
}

// Checks that a rule broken again and again gives one finding that counts the lines and points at
// the first of them.
TEST (Counting, ARuleBrokenOnManyLinesIsOneFindingWithItsCount)
{
  // The head is needed here just to be cut off again below, where a longer one takes its place.
  std::string text = kMediaHead;
  for (int i = 0; i < 38; i++)
    text += "#EXTINF:7.0,\ns" + std::to_string (i) + ".ts\n";
  // A last segment within the target, so the count has to come from the broken lines and not from
  // the number of segments, which is 39.
  text += "#EXTINF:6.0,\nlast.ts\n";
  const std::vector<Found> found = validate ("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n"
      "#EXT-X-MEDIA-SEQUENCE:50\n" + text.substr (kMediaHead.size ()));
  ASSERT_EQ (found.size (), 1u) << describe (found);
  EXPECT_EQ (found[0].rule, "segment.duration-over-target");
  // One for each of the 38 segments of 7.0 s; the last, of 6.0 s, is not counted.
  EXPECT_EQ (found[0].count, 38u);
  EXPECT_EQ (found[0].line, 5u);
  EXPECT_EQ (found[0].sequence, 50);
}

// The blank line at the end must not pass for a URI.
TEST (Counting, AnExtinfLeftWithoutItsUriIsFoundAtItsLine)
{
  // A text cut after an EXTINF (or a segment whose URI line is missing at
  // the end): the finding points at the EXTINF, with the segment's number.
  const std::vector<Found> found = validate (kMediaHead + "#EXT-X-MEDIA-SEQUENCE:9\n" + kSegments
      + "#EXTINF:6.0,\n\n");
  ASSERT_EQ (found.size (), 1u) << describe (found);
  EXPECT_EQ (found[0].rule, "segment.uri-missing");
  EXPECT_EQ (found[0].line, 9u);
  // The two whole segments have the numbers 9 and 10, so the one left open would be 11.
  EXPECT_EQ (found[0].sequence, 11);
}

// Uses three findings that become known in another order than the one they are returned in. That
// the target duration is missing is certain only at the end of the text, yet it has to come first.
TEST (Counting, FindingsComeInLineOrder)
{
  const std::vector<Found> found = validate ("#EXTM3U\n#EXT-X-VERSION:3\n#EXTINF:6.0,\na.ts\n"
      "#EXT-X-MEDIA-SEQUENCE:3\n#EXT-X-KEY:METHOD=AES-128\n#EXTINF:6.0,\nb.ts\n");
  // An ASSERT, since the checks below index up to found[2].
  ASSERT_EQ (found.size (), 3u) << describe (found);
  EXPECT_EQ (found[0].rule, "header.target-duration-missing");
  EXPECT_EQ (found[0].line, 0u);
  EXPECT_EQ (found[1].rule, "header.media-sequence-late");
  EXPECT_EQ (found[2].rule, "key.uri-missing");
}

// Takes the results of a single thread as the measure, then has four threads validate texts from
// the same table at the same time and compares.
TEST (Threads, TextsValidatedOnSeveralThreadsAtOnceGiveWhatOneThreadGives)
{
  // Each rule group keeps the state of a pass per thread: passes on
  // different threads must not see each other's.
  std::vector<std::string> texts;
  for (const Faulty &row : kFaulty)
    texts.push_back (row.text);
  // Filled in table order, so alone[k] belongs to texts[k] and kFaulty[k]; the comparison at the
  // end relies on this. No base is passed here, and the threads pass none either.
  std::vector<std::string> alone;
  for (const std::string &text : texts)
    alone.push_back (describe (validate (text)));
  // Sized before any thread starts and not resized while they run. Each thread appends to its own
  // element, so no lock is needed; texts is shared but only read.
  std::vector<std::vector<std::string>> seen (4);
  std::vector<std::thread> threads;
  // The index t is captured by value because the loop changes it while threads already started are
  // still running. The two vectors are captured by reference and outlive the threads, which are
  // joined below.
  for (std::size_t t = 0; t < seen.size (); t++)
    threads.emplace_back ([&texts, &seen, t] {
      // Each thread in another order, so that different rules run at once.
      for (std::size_t i = 0; i < texts.size (); i++) {
        // Thread t starts at row t and moves on by 2t + 1 rows, wrapping at the end of the table:
        // thread 0 takes 0, 1, 2, thread 1 takes 1, 4, 7 and thread 2 takes 2, 7, 12.
        const std::size_t k = (i * (2 * t + 1) + t) % texts.size ();
        // Calls the library directly rather than through validate, so no gtest check runs inside a
        // thread; the results are compared after the join.
        GPtrArray *array = tav_hls_validate_text (texts[k].data (), texts[k].size (), nullptr, nullptr);
        std::string d;
        for (guint j = 0; array != nullptr && j < array->len; j++) {
          auto *f = static_cast<TavHLSFinding *> (g_ptr_array_index (array, j));
          // Has to match the output of describe character for character, down to the space at the
          // end, because it is compared with strings made there.
          d += std::string (f->rule) + " (" + f->section + ", line " + std::to_string (f->line) + ") ";
        }
        if (array != nullptr)
          g_ptr_array_unref (array);
        // The row number goes in front because the position in seen[t] does not tell which text
        // was validated. The check thus holds for any order of rows, and also when a row comes up
        // more than once.
        seen[t].push_back (std::to_string (k) + ":" + d);
      }
    });
  // Joining comes before the results are read, so that the threads have finished writing. It is
  // also required by std::thread, which ends the program when a thread that is still joinable is
  // destroyed.
  for (std::thread &th : threads)
    th.join ();
  for (const std::vector<std::string> &results : seen)
    for (const std::string &r : results) {
      // The number in front consists of digits, so the first colon is the one that ends it,
      // whatever the findings after it contain. In "0:text.not-utf8 ..." colon is 1, k is 0 and
      // the description starts at 2.
      const std::size_t colon = r.find (':');
      const std::size_t k = std::stoul (r.substr (0, colon));
      EXPECT_EQ (r.substr (colon + 1), alone[k]) << kFaulty[k].label;
    }
}

// Tells a null text with a length, which is a caller's mistake, from a text of length 0, which is
// a playlist with a fault.
TEST (Arguments, NoTextWithALengthIsAnError)
{
  GError *error = nullptr;
  // Calls the library directly because validate takes a std::string, which cannot stand for a null
  // pointer with a length of 4, and because it expects no error.
  EXPECT_EQ (tav_hls_validate_text (nullptr, 4, nullptr, &error), nullptr);
  // An ASSERT, so that the test stops here instead of working on with a null error.
  ASSERT_NE (error, nullptr);
  EXPECT_TRUE (g_error_matches (error, TAV_HLS_VALIDATE_ERROR, TAV_HLS_VALIDATE_ERROR_INVALID_ARGUMENT));
  // The error belongs to the caller once it is set.
  g_error_free (error);
  // No text at all is an empty text: its first line is not #EXTM3U.
  const std::vector<Found> found = validate ("");
  // One finding and no more: an empty text is not also blamed for a missing target duration or
  // final line end.
  ASSERT_EQ (found.size (), 1u);
  EXPECT_EQ (found[0].rule, "header.first-line");
}

// Checks that a finding can pass through GLib's boxed type functions, and that a copy made this
// way shares the record instead of duplicating it.
TEST (Record, FindingIsABoxedRefCountedRecord)
{
  // g_autoptr drops this first reference at the end of the test, also when a check fails.
  g_autoptr (TavHLSFinding) f = tav_hls_finding_new (TAV_HLS_SEVERITY_SHOULD, "r", "4.1", 3, -1, "m", nullptr);
  // A new finding stands for one broken line, so counting starts at 1 and not at 0.
  EXPECT_EQ (f->count, 1u);
  EXPECT_EQ (f->uri, nullptr);
  GType type = TAV_HLS_TYPE_FINDING;
  EXPECT_TRUE (G_TYPE_IS_BOXED (type));
  // g_boxed_copy runs the copy function registered for the type. Getting back the same pointer
  // shows that this function takes a reference.
  auto *copy = static_cast<TavHLSFinding *> (g_boxed_copy (type, f));
  EXPECT_EQ (copy, f);
  // One reference from tav_hls_finding_new and one from the copy.
  EXPECT_EQ (f->ref_count, 2);
  // Gives back the reference of the copy, leaving the one that g_autoptr releases. Without this
  // line the record would leak.
  g_boxed_free (type, copy);
  EXPECT_TRUE (G_TYPE_IS_BOXED (TAV_HLS_TYPE_VALIDATOR));
}

}  // namespace
