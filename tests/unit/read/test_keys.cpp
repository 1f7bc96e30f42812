// SPDX-License-Identifier: LGPL-2.1-or-later
// Keys of media playlists: every key in force on each segment, one per
// KEYFORMAT, shared between the segments; the baseline key and IV beside
// them as they always were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "newer-tags-support.h"
#include "read/keys.h"

using namespace tavhls::test;

namespace {

// One record the test expects in a segment's keys list, field by field. The strings are compared
// whole, so the uri here is the resolved one and the keyformat is the value after defaults: a line
// without KEYFORMAT or KEYFORMATVERSIONS is expected to give "identity" and "1".
struct ExpectedKey {
  TavM3U8KeyMethod method;
  const char *method_name;
  const char *uri;
  const char *keyformat;
  const char *keyformat_versions;
  // All 32 digits in lower case with leading zeros, as hex_of prints 16 bytes, so 0x1F in a line
  // is written here as thirty zeros and 1f.
  const char *iv;                // hexadecimal, nullptr: no IV
};

// One set of key lines with everything it should lead to: the keys of the segment after it and the
// warnings about the lines. An empty keys vector means that no key is in force.
struct KeyCase {
  const char *name;
  // Pasted straight in front of the #EXTINF line, so each line needs its own newline at the end.
  std::string lines;             // key lines before the one segment
  // In list order, which the test checks too: a format keeps the place where it first appeared.
  std::vector<ExpectedKey> keys;
  // Complete texts in the order they are logged. Leaving this empty asserts silence, it does not
  // mean "not checked".
  std::vector<std::string> warnings;
};

// GoogleTest finds this by the type of its argument and uses it to show the parameter. Without it
// a failure would dump the raw bytes of the struct.
void PrintTo (const KeyCase &c, std::ostream *os) { *os << c.name; }

class SegmentKeys : public testing::TestWithParam<KeyCase> {};

TEST_P (SegmentKeys, AreTheKeysInForce)
{
  const KeyCase &c = GetParam ();
  Playlist pl;
  // The tested lines stand between the header and a single segment, so the keys on that segment
  // are what is in force after the last of them.
  const Loaded loaded = load (pl, "#EXTM3U\n#EXT-X-TARGETDURATION:10\n" + c.lines +
      "#EXTINF:10,\nsegment.ts\n#EXT-X-ENDLIST\n");
  // A refused text would leave no segment to look at, so this and the count are checked before
  // file (0) is used.
  ASSERT_TRUE (loaded.accepted);
  ASSERT_EQ (pl.count (), 1u);
  const auto keys = elements<TavM3U8Key> (pl.file (0)->keys);
  // Has to stop the test on a mismatch: the loop below indexes both vectors with the same i.
  ASSERT_EQ (keys.size (), c.keys.size ());
  for (std::size_t i = 0; i < keys.size (); ++i) {
    const ExpectedKey &want = c.keys[i];
    // Adds the index of the key to each failure in this pass, as the checks themselves don't tell
    // which key they belong to.
    SCOPED_TRACE (i);
    EXPECT_EQ (keys[i]->method, want.method);
    EXPECT_STREQ (keys[i]->method_name, want.method_name);
    EXPECT_STREQ (keys[i]->uri, want.uri);
    EXPECT_STREQ (keys[i]->keyformat, want.keyformat);
    EXPECT_STREQ (keys[i]->keyformat_versions, want.keyformat_versions);
    EXPECT_EQ (keys[i]->has_iv, want.iv != nullptr);
    // Without an IV the 16 bytes must be zero as well, so an ignored IV that set has_iv to false
    // but left its bytes behind still fails.
    EXPECT_EQ (hex_of (keys[i]->iv, 16), want.iv != nullptr ? want.iv : std::string (32, '0'));
  }
  // Only what the line got wrong, besides the warnings the baseline
  // reading of the line always gave.
  std::vector<std::string> warnings;
  // The prefix drops warnings such as "Encryption method SAMPLE-AES not supported", which is why
  // the SAMPLE-AES cases can expect an empty list.
  for (const std::string &w : loaded.warnings)
    if (w.starts_with ("EXT-X-KEY"))
      warnings.push_back (w);
  // Compares the whole list, so a missing, an extra and a reordered warning all fail.
  EXPECT_EQ (warnings, c.warnings);
}

// What "k1.bin" becomes once it is resolved against the base URI of the test playlist.
constexpr const char *kK1 = "http://base.example.com/k1.bin";
constexpr const char *kDrm1 = "com.example.drm1";
constexpr const char *kDrm2 = "com.example.drm2";
constexpr auto kAes = TAV_M3U8_KEY_METHOD_AES_128;
constexpr auto kSample = TAV_M3U8_KEY_METHOD_SAMPLE_AES;

// Cases come in groups: attributes and defaults, replacement, IV width, then faulty lines.
// Replacement is by format and in place: drm1 "a", drm2 "b", drm1 "c" gives "c", "b". A skipped
// line leaves the earlier keys in force, while a bad IV costs only the IV. Warnings depend on the
// attributes: the same 17-byte IV is reported when KEYFORMAT is on the line and passes silently
// without it, though both lose the IV. The names become test names, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Lines, SegmentKeys, testing::Values (
    KeyCase { "no_key", "", {}, {} },
    KeyCase { "defaults", "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\"\n",
        { { kAes, "AES-128", kK1, "identity", "1", nullptr } }, {} },
    KeyCase { "every_attribute",
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://keys.example.com/k1\",KEYFORMAT=\"com.example.drm1\","
        "KEYFORMATVERSIONS=\"1/2\",IV=0x000102030405060708090A0B0C0D0E0F\n",
        { { kSample, "SAMPLE-AES", "skd://keys.example.com/k1", kDrm1, "1/2",
            "000102030405060708090a0b0c0d0e0f" } }, {} },
    KeyCase { "sample_aes_ctr", "#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"k1.bin\",KEYFORMAT=\"identity\"\n",
        { { TAV_M3U8_KEY_METHOD_SAMPLE_AES_CTR, "SAMPLE-AES-CTR", kK1, "identity", "1", nullptr } }, {} },
    KeyCase { "unknown_method_is_kept_as_other", "#EXT-X-KEY:METHOD=AES-256-GCM,URI=\"k1.bin\"\n",
        { { TAV_M3U8_KEY_METHOD_OTHER, "AES-256-GCM", kK1, "identity", "1", nullptr } }, {} },
    KeyCase { "data_uri_kept_as_written",
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"data:text/plain;base64,AAAA\",KEYFORMAT=\"com.example.drm2\"\n",
        { { kSample, "SAMPLE-AES", "data:text/plain;base64,AAAA", kDrm2, "1", nullptr } }, {} },
    KeyCase { "one_per_keyformat_in_their_order",
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"a\",KEYFORMAT=\"com.example.drm1\"\n"
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"b\",KEYFORMAT=\"com.example.drm2\"\n",
        { { kSample, "SAMPLE-AES", "http://base.example.com/a", kDrm1, "1", nullptr },
          { kSample, "SAMPLE-AES", "http://base.example.com/b", kDrm2, "1", nullptr } }, {} },
    KeyCase { "same_keyformat_replaced_in_place",
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"a\",KEYFORMAT=\"com.example.drm1\"\n"
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"b\",KEYFORMAT=\"com.example.drm2\"\n"
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"c\",KEYFORMAT=\"com.example.drm1\"\n",
        { { kSample, "SAMPLE-AES", "http://base.example.com/c", kDrm1, "1", nullptr },
          { kSample, "SAMPLE-AES", "http://base.example.com/b", kDrm2, "1", nullptr } }, {} },
    KeyCase { "method_none_clears_every_format",
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"a\",KEYFORMAT=\"com.example.drm1\"\n"
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"b\",KEYFORMAT=\"com.example.drm2\"\n#EXT-X-KEY:METHOD=NONE\n",
        {}, {} },
    KeyCase { "key_after_none",
        "#EXT-X-KEY:METHOD=AES-128,URI=\"a\"\n#EXT-X-KEY:METHOD=NONE\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\"\n",
        { { kAes, "AES-128", kK1, "identity", "1", nullptr } }, {} },
    KeyCase { "short_iv_is_the_same_number", "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\",IV=0x1F\n",
        { { kAes, "AES-128", kK1, "identity", "1", "0000000000000000000000000000001f" } }, {} },
    KeyCase { "odd_digit_count", "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\",IV=0xabc\n",
        { { kAes, "AES-128", kK1, "identity", "1", "00000000000000000000000000000abc" } }, {} },
    // A line with a newer attribute is told what it got wrong.
    // An IV the line should not have given leaves the key without it: its
    // segments stay encrypted for every reader.
    KeyCase { "iv_above_128_bits",
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\",KEYFORMAT=\"identity\",IV=0x0102030405060708090A0B0C0D0E0F1011\n",
        { { kAes, "AES-128", kK1, "identity", "1", nullptr } },
        { "EXT-X-KEY: an IV longer than 128 bits, IV ignored" } },
    KeyCase { "iv_with_a_method_that_carries_its_own",
        "#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"k1.bin\",KEYFORMAT=\"identity\",IV=0x01\n",
        { { TAV_M3U8_KEY_METHOD_SAMPLE_AES_CTR, "SAMPLE-AES-CTR", kK1, "identity", "1", nullptr } },
        { "EXT-X-KEY: an IV for a method that carries its own, IV ignored" } },
    KeyCase { "iv_with_another_format_and_versions",
        "#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"skd://k\",KEYFORMAT=\"com.example.drm1\","
        "KEYFORMATVERSIONS=\"1/2\",IV=0x000102030405060708090A0B0C0D0E0F\n",
        { { TAV_M3U8_KEY_METHOD_SAMPLE_AES_CTR, "SAMPLE-AES-CTR", "skd://k", kDrm1, "1/2", nullptr } },
        { "EXT-X-KEY: an IV for a method that carries its own, IV ignored" } },
    KeyCase { "iv_with_gcm",
        "#EXT-X-KEY:METHOD=AES-256-GCM,URI=\"k1.bin\",KEYFORMAT=\"identity\",IV=0x01\n",
        { { TAV_M3U8_KEY_METHOD_OTHER, "AES-256-GCM", kK1, "identity", "1", nullptr } },
        { "EXT-X-KEY: an IV for a method that carries its own, IV ignored" } },
    KeyCase { "unreadable_iv_leaves_the_key_without",
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\",KEYFORMAT=\"identity\",IV=0xZZ\n",
        { { kAes, "AES-128", kK1, "identity", "1", nullptr } }, { "EXT-X-KEY: can't read IV=0xZZ, ignored" } },
    KeyCase { "iv_without_digits_leaves_the_key_without",
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\",KEYFORMAT=\"identity\",IV=0x\n",
        { { kAes, "AES-128", kK1, "identity", "1", nullptr } }, { "EXT-X-KEY: can't read IV=0x, ignored" } },
    KeyCase { "no_uri_keeps_the_keys_before",
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\"\n#EXT-X-KEY:METHOD=SAMPLE-AES,KEYFORMAT=\"identity\"\n",
        { { kAes, "AES-128", kK1, "identity", "1", nullptr } }, { "EXT-X-KEY: no URI, line skipped" } },
    KeyCase { "none_with_other_attributes",
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\"\n#EXT-X-KEY:METHOD=NONE,KEYFORMAT=\"identity\"\n",
        { { kAes, "AES-128", kK1, "identity", "1", nullptr } },
        { "EXT-X-KEY: METHOD=NONE with other attributes, line skipped" } },
    KeyCase { "unknown_required_attribute",
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\",REQ-FOO=1\n", {},
        { "EXT-X-KEY: an unknown REQ- attribute, line skipped" } },
    KeyCase { "no_method", "#EXT-X-KEY:URI=\"k1.bin\",KEYFORMAT=\"identity\"\n", {},
        { "EXT-X-KEY: no METHOD, line skipped" } },
    // The baseline attributes alone log what they always logged.
    KeyCase { "baseline_line_without_uri_is_silent", "#EXT-X-KEY:METHOD=AES-128\n", {}, {} },
    KeyCase { "baseline_line_with_long_iv_is_silent",
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\",IV=0x0102030405060708090A0B0C0D0E0F1011\n",
        { { kAes, "AES-128", kK1, "identity", "1", nullptr } }, {} },
    KeyCase { "baseline_line_with_iv_for_ctr_is_silent",
        "#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"k1.bin\",IV=0x01\n",
        { { TAV_M3U8_KEY_METHOD_SAMPLE_AES_CTR, "SAMPLE-AES-CTR", kK1, "identity", "1", nullptr } }, {} }),
    [] (const testing::TestParamInfo<KeyCase> &info) { return std::string (info.param.name); });

/* ---- Beside the baseline fields ------------------------------------------------------ */

TEST (MediaKeys, BaselineKeyAndIvStayAsTheyWere)
{
  // key is the URI of the last line, whatever its format; the IV its own or
  // the sequence number.
  Playlist pl;
  // Two formats are in force on s7.ts and none on s8.ts. No line gives an IV, so the media
  // sequence number 7 has to show up in it.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n"
                          "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"a\",KEYFORMAT=\"com.example.drm1\"\n"
                          "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"b\",KEYFORMAT=\"com.example.drm2\"\n"
                          "#EXTINF:1,\ns7.ts\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:1,\ns8.ts\n"));
  // The single key field has room for one URI, and the drm2 line came last.
  EXPECT_STREQ (pl.file (0)->key, "http://base.example.com/b");
  // The sequence number as a 128-bit big-endian number: fifteen zero bytes, then 07.
  EXPECT_EQ (hex_of (pl.file (0)->iv, 16), "00000000000000000000000000000007");
  // The list keeps both formats where the key field above kept one.
  EXPECT_EQ (g_list_length (pl.file (0)->keys), 2u);
  // METHOD=NONE has to end both views of the key, the single field and the list.
  EXPECT_EQ (pl.file (1)->key, nullptr);
  EXPECT_EQ (pl.file (1)->keys, nullptr);
}

// The lines whose IV the keys list leaves out: key and iv read them as
// they always did (the URI, and the first 128 bits the line wrote).
struct SeedCase {
  const char *name;
  // The one key line of the text, with its newline.
  const char *line;
  // Expected bytes of the segment's own iv field, not of the record in its keys list.
  const char *iv;
};

// Same purpose as the PrintTo of KeyCase: failures show the name of the case.
void PrintTo (const SeedCase &c, std::ostream *os) { *os << c.name; }

// Covers the older key and iv fields for lines where SegmentKeys expects a list entry without an
// IV.
class SeedKeyAndIv : public testing::TestWithParam<SeedCase> {};

TEST_P (SeedKeyAndIv, StayAsTheyWere)
{
  Playlist pl;
  // Sequence number 7 makes the fallback visible: an iv ending in 07 after fifteen zero bytes came
  // from the number, not from the line.
  ASSERT_TRUE (pl.update (std::string ("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n") + GetParam ().line +
      "#EXTINF:1,\ns7.ts\n"));
  EXPECT_STREQ (pl.file (0)->key, kK1);
  EXPECT_EQ (hex_of (pl.file (0)->iv, 16), GetParam ().iv);
  // The line still counts as a key in the list, even though its IV is left out there.
  EXPECT_EQ (g_list_length (pl.file (0)->keys), 1u);
}

// The long IV has 17 bytes, 01 to 11 in hexadecimal; the field keeps the first 16, so it ends in
// 10. A full 32-digit IV is read even for SAMPLE-AES-CTR. The short 0x01 is not padded to a number
// here: the field falls back to sequence number 7, unlike the keys list, where 0x1F on an AES-128
// line is widened with zeros.
INSTANTIATE_TEST_SUITE_P (Lines, SeedKeyAndIv, testing::Values (
    SeedCase { "iv_above_128_bits",
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\",IV=0x0102030405060708090A0B0C0D0E0F1011\n",
        "0102030405060708090a0b0c0d0e0f10" },
    SeedCase { "iv_above_128_bits_with_a_format",
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\",KEYFORMAT=\"identity\",IV=0x0102030405060708090A0B0C0D0E0F1011\n",
        "0102030405060708090a0b0c0d0e0f10" },
    SeedCase { "iv_with_ctr",
        "#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"k1.bin\",IV=0x000102030405060708090A0B0C0D0E0F\n",
        "000102030405060708090a0b0c0d0e0f" },
    SeedCase { "short_iv_with_ctr_is_the_sequence_number",
        "#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"k1.bin\",KEYFORMAT=\"identity\",IV=0x01\n",
        "00000000000000000000000000000007" }),
    [] (const testing::TestParamInfo<SeedCase> &info) { return std::string (info.param.name); });

// A key whose IV was left out is still written: its segments are not
// written clear.
TEST (MediaKeys, KeyWithoutItsIvIsWrittenAgain)
{
  Playlist pl;
  // SAMPLE-AES-CTR is one of the methods whose IV the list drops, so the record reaches the writer
  // with has_iv false.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
                          "#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"k1.bin\",IV=0x01\n"
                          "#EXTINF:1,\ns7.ts\n#EXT-X-ENDLIST\n"));
  // The caller owns the returned string. It is copied and freed at once, so the checks below can
  // still print it.
  gchar *text = tav_m3u8_write (pl.get (), nullptr);
  ASSERT_NE (text, nullptr);
  const std::string written (text);
  g_free (text);
  // The URI is written in its resolved form, not as the "k1.bin" of the text.
  EXPECT_NE (written.find ("#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"" + std::string (kK1) + "\""),
      std::string::npos) << written;
  // Searches the whole output: neither the dropped 0x01 nor the value in the segment's iv field
  // may come back as an attribute.
  EXPECT_EQ (written.find ("IV="), std::string::npos) << written;
}

TEST (MediaKeys, SampleAesStillGetsTheBaselineWarning)
{
  Playlist pl;
  // KEYFORMAT puts the line through the newer checks too, and those must add nothing for a correct
  // line.
  const Loaded loaded = load (pl, "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\",KEYFORMAT=\"x\"\n"
      "#EXTINF:1,\na.ts\n");
  ASSERT_TRUE (loaded.accepted);
  // The full list this time, without the prefix filter of SegmentKeys, so the baseline warning
  // must be there and must be alone.
  EXPECT_EQ (loaded.warnings, (std::vector<std::string> { "Encryption method SAMPLE-AES not supported" }));
}

// An unresolvable key URI is told once, by the baseline reading.
TEST (MediaKeys, UnresolvableUriIsLoggedOnce)
{
  // Made without a base URI, so the relative "k" can't be resolved. The segment's URI is absolute,
  // which keeps the text itself acceptable.
  TavM3U8 *m3u8 = tav_m3u8_new ();
  LogCapture capture;
  ASSERT_TRUE (tav_m3u8_update (m3u8, g_strdup ("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\","
      "KEYFORMAT=\"identity\"\n#EXTINF:1,\nhttp://media.example.com/a.ts\n")));
  const std::string log = capture.text ();
  std::size_t count = 0;
  // Counts the occurrences, each search starting one character after the last hit. KEYFORMAT on
  // the line means that both readings see the URI, so a second message would show up here.
  for (std::size_t at = log.find ("Can't build a valid uri_copy"); at != std::string::npos;
       at = log.find ("Can't build a valid uri_copy", at + 1))
    count++;
  EXPECT_EQ (count, 1u);
  auto *file = static_cast<TavM3U8MediaFile *> (m3u8->files->data);
  // No resolved URI means no key in either place; the list does not hold a record with a null uri.
  EXPECT_EQ (file->key, nullptr);
  EXPECT_EQ (file->keys, nullptr);
  tav_m3u8_unref (m3u8);
}

/* ---- The keys in force ------------------------------------------------------------------ */

TavM3U8Key *key_of_format (const std::string &keyformat, const char *uri)
{
  // Builds a record by hand, without a parser. Only format and URI vary, so the tests below can
  // tell which key was kept. The caller owns the reference it gets.
  TavM3U8Key *key = tav_m3u8_key_new ();
  key->method = kSample;
  key->method_name = g_strdup ("SAMPLE-AES");
  key->uri = g_strdup (uri);
  key->keyformat = g_strdup (keyformat.c_str ());
  key->keyformat_versions = g_strdup ("1");
  return key;
}

// A line finds the key of its format without looking at the others: a text
// of many KEYFORMATs costs each line the same, however many are in force.
TEST (KeySet, FindsTheFormatOfALineInConstantTime)
{
  // Large enough to tell a lookup from a scan: comparing each new format with all earlier ones
  // would take about 8 million steps in the first round alone.
  constexpr int kFormats = 4000;
  tavhls::KeySet set;
  // Round 0 adds each format with URI "a"; round 1 meets the same formats again with "b" and
  // should only replace.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kFormats; ++i) {
      TavM3U8Key *key = key_of_format ("com.example.drm" + std::to_string (i), round == 0 ? "a" : "b");
      // The test drops its own reference right after this call, so the set must hold one of its
      // own for the snapshot to be readable.
      set.apply (key);
      tav_m3u8_key_unref (key);
    }
  }
  // 8000 calls leave 4000 keys; had the second round appended, there would be 8000.
  ASSERT_EQ (set.size (), static_cast<std::size_t> (kFormats));
  // An average of at most 8 probes for each of the 8000 calls, 64000 in all. This counts work
  // instead of measuring time, so the result doesn't depend on the machine.
  EXPECT_LE (set.probes (), 8u * 2 * kFormats);
  // The second round replaced each key in place, in the order of the first.
  GList *keys = set.snapshot ();
  // Borrows the records from the snapshot list, so it may only be used until that list is freed.
  const auto held = elements<TavM3U8Key> (keys);
  EXPECT_STREQ (held.front ()->keyformat, "com.example.drm0");
  EXPECT_STREQ (held.back ()->uri, "b");
  EXPECT_STREQ (held.back ()->keyformat, ("com.example.drm" + std::to_string (kFormats - 1)).c_str ());
  // The snapshot carries a reference for each record, released here together with the list.
  g_list_free_full (keys, reinterpret_cast<GDestroyNotify> (tav_m3u8_key_unref));
  // After METHOD=NONE, a format is new again.
  set.clear ();
  // drm7 was in force before the clear, so a lookup entry left over from then would be met here.
  TavM3U8Key *key = key_of_format ("com.example.drm7", "c");
  set.apply (key);
  // Applying the very same record again replaces it with itself: the size stays 1.
  set.apply (key);
  tav_m3u8_key_unref (key);
  EXPECT_EQ (set.size (), 1u);
}

/* ---- Shared records ------------------------------------------------------------------- */

TEST (MediaKeys, OneLineIsOneRecordForEverySegment)
{
  Playlist pl;
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\"\n"
                          "#EXTINF:1,\na.ts\n#EXTINF:1,\nb.ts\n#EXTINF:1,\nc.ts\n"));
  // Borrowed without taking a reference, since one more would upset the count checked at the end.
  auto *key = static_cast<TavM3U8Key *> (pl.file (0)->keys->data);
  // Compares addresses, not contents: three equal copies would fail.
  for (guint i = 1; i < 3; ++i)
    EXPECT_EQ (pl.file (i)->keys->data, key);
  // The segments hold the only references once the text is read.
  EXPECT_EQ (key->ref_count, 3);
}

TEST (MediaKeys, IdenticalLinesShareOneRecord)
{
  Playlist pl;
  // The key goes k1, k2, k1, then k1 with an IV. As k2 lies between the two equal lines, sharing
  // has to look further back than the line just before.
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\"\n#EXTINF:1,\na.ts\n"
                          "#EXT-X-KEY:METHOD=AES-128,URI=\"k2.bin\"\n#EXTINF:1,\nb.ts\n"
                          "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\"\n#EXTINF:1,\nc.ts\n"
                          "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\",IV=0x01\n#EXTINF:1,\nd.ts\n"));
  EXPECT_EQ (pl.file (0)->keys->data, pl.file (2)->keys->data);
  EXPECT_NE (pl.file (0)->keys->data, pl.file (1)->keys->data);
  // Another IV is another key.
  EXPECT_NE (pl.file (0)->keys->data, pl.file (3)->keys->data);
}

TEST (MediaKeys, RefreshGivesTheNewTextsKeys)
{
  Playlist pl;
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\"\n#EXTINF:1,\na.ts\n"));
  // Takes an extra reference so that the old record outlives the refresh. That also keeps its
  // address from being reused, which would make the comparison below meaningless.
  auto *old_key = tav_m3u8_key_ref (static_cast<TavM3U8Key *> (pl.file (0)->keys->data));
  ASSERT_TRUE (pl.update ("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\"\n#EXTINF:1,\na.ts\n"
                          "#EXTINF:1,\nb.ts\n"));
  // The key line and a.ts are the same in both texts, yet the segment gets a new record: sharing
  // stays within one text.
  EXPECT_NE (pl.file (0)->keys->data, old_key);
  // The one left is the test's own, so the refresh released what the playlist held.
  EXPECT_EQ (old_key->ref_count, 1);
  tav_m3u8_key_unref (old_key);
}

}  // namespace
