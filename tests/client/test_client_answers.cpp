// SPDX-License-Identifier: LGPL-2.1-or-later
// What the client makes of answers, without a server: status codes, byte
// ranges and size limits judged; AES-128-CBC against OpenSSL's own
// encryption; the IV from a sequence number; the variant a policy names;
// the chunk record.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "crypto/aes.h"
#include "http/transfer.h"
#include "stream/stream.h"

namespace tavhls::client {
namespace {

// One row of the table: a request's byte range and limit, the status and body answered, and the
// verdict expected. A size of -1 leaves the range open to the end of the body. The last fields
// depend on ok: expected_body is compared for accepted answers, code and retryable for refused
// ones, so a row fills the fields that don't apply with placeholders.
struct AnswerCase {
  const char *name;
  gint64 offset;
  gint64 size;
  guint64 limit;
  long status;
  std::string body;
  bool ok;
  TavHLSClientError code;
  bool retryable;
  std::string expected_body;
};

class AnswerTest : public testing::TestWithParam<AnswerCase> {};

// Feeds judge_answer a status and body directly, so no transfer takes place. The effective URL
// ends in /y while the request's ends in /x, which shows that the response reports the address
// that answered and not the one asked for.
TEST_P (AnswerTest, JudgesStatusRangeAndLimit)
{
  const AnswerCase &c = GetParam ();
  Request request;
  request.url = "http://127.0.0.1/x";
  request.offset = c.offset;
  request.size = c.size;
  request.limit = c.limit;
  Response response = judge_answer (request, c.status, c.body, "http://127.0.0.1/y");
  EXPECT_EQ (response.ok, c.ok) << response.message;
  EXPECT_EQ (response.status, c.status);
  EXPECT_EQ (response.effective_url, "http://127.0.0.1/y");
  if (c.ok) {
    EXPECT_EQ (response.body, c.expected_body);
  } else {
    EXPECT_EQ (response.code, c.code);
    EXPECT_EQ (response.retryable, c.retryable);
    EXPECT_FALSE (response.message.empty ());
  }
}

// Each digit equals its own offset, so an expected "234" reads directly as bytes 2 to 4.
constexpr const char kTen[] = "0123456789";

// For offset 2 and size 3, a 206 must carry exactly three bytes, while a 200 carries the whole
// resource and has "234" cut out of it. Offset 8 with size 3 would end at 11, past the ten bytes,
// and fails as a retryable transfer error. The limit is inclusive: ten bytes pass at 10 and fail
// at 9. The two huge values add up to just under G_MAXINT64 and must be refused like any other
// range past the end.
INSTANTIATE_TEST_SUITE_P (Answers, AnswerTest, testing::Values (
    AnswerCase {"whole_body", 0, -1, 100, 200, kTen, true, {}, false, kTen},
    AnswerCase {"empty_body", 0, -1, 100, 200, "", true, {}, false, ""},
    AnswerCase {"not_found_retried", 0, -1, 100, 404, "", false, TAV_HLS_CLIENT_ERROR_HTTP, true, ""},
    AnswerCase {"gone_not_retried", 0, -1, 100, 410, "", false, TAV_HLS_CLIENT_ERROR_HTTP, false, ""},
    AnswerCase {"forbidden_not_retried", 0, -1, 100, 403, "", false, TAV_HLS_CLIENT_ERROR_HTTP, false, ""},
    AnswerCase {"too_many_requests_retried", 0, -1, 100, 429, "", false, TAV_HLS_CLIENT_ERROR_HTTP, true, ""},
    AnswerCase {"server_error_retried", 0, -1, 100, 503, "", false, TAV_HLS_CLIENT_ERROR_HTTP, true, ""},
    AnswerCase {"redirect_left_unfollowed", 0, -1, 100, 302, "", false, TAV_HLS_CLIENT_ERROR_HTTP, false, ""},
    AnswerCase {"no_status", 0, -1, 100, 0, "", false, TAV_HLS_CLIENT_ERROR_HTTP, false, ""},
    AnswerCase {"at_the_limit", 0, -1, 10, 200, kTen, true, {}, false, kTen},
    AnswerCase {"above_the_limit", 0, -1, 9, 200, kTen, false, TAV_HLS_CLIENT_ERROR_TOO_LARGE, false, ""},
    AnswerCase {"range_answered_206", 2, 3, 100, 206, "234", true, {}, false, "234"},
    AnswerCase {"range_206_short", 2, 3, 100, 206, "23", false, TAV_HLS_CLIENT_ERROR_TRANSFER, true, ""},
    AnswerCase {"range_206_long", 2, 3, 100, 206, "2345", false, TAV_HLS_CLIENT_ERROR_TRANSFER, true, ""},
    AnswerCase {"range_cut_from_whole_body", 2, 3, 100, 200, kTen, true, {}, false, "234"},
    AnswerCase {"open_range_cut_from_whole_body", 7, -1, 100, 200, kTen, true, {}, false, "789"},
    AnswerCase {"range_past_the_whole_body", 8, 3, 100, 200, kTen, false, TAV_HLS_CLIENT_ERROR_TRANSFER, true, ""},
    AnswerCase {"offset_past_the_whole_body", 11, -1, 100, 200, kTen, false, TAV_HLS_CLIENT_ERROR_TRANSFER, true, ""},
    AnswerCase {"range_above_the_limit", 0, 10, 5, 206, kTen, false, TAV_HLS_CLIENT_ERROR_TOO_LARGE, false, ""},
    AnswerCase {"huge_range_values", G_MAXINT64 / 2, G_MAXINT64 / 2, 100, 200, kTen, false,
        TAV_HLS_CLIENT_ERROR_TRANSFER, true, ""}),
    [] (const testing::TestParamInfo<AnswerCase> &info) { return std::string (info.param.name); });

// Encrypts with OpenSSL directly, as an independent reference for aes128_cbc_decrypt. The key must
// hold 16 bytes, because EVP reads that many through the bare pointer.
std::string encrypt (const std::string &key, const Iv &iv, const std::string &clear)
{
  EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new ();
  // CBC padding adds 1 to 16 bytes, so 16 spare bytes cover the worst case: 16 clear bytes become
  // 32, and 17 become 32 as well.
  std::string out (clear.size () + 16, '\0');
  int written = 0, last = 0;
  EVP_EncryptInit_ex (context, EVP_aes_128_cbc (), nullptr,
      reinterpret_cast<const unsigned char *> (key.data ()), iv.data ());
  EVP_EncryptUpdate (context, reinterpret_cast<unsigned char *> (out.data ()), &written,
      reinterpret_cast<const unsigned char *> (clear.data ()), static_cast<int> (clear.size ()));
  // The final call writes the padded last block behind what the update wrote; the sum of both
  // counts is the real length.
  EVP_EncryptFinal_ex (context, reinterpret_cast<unsigned char *> (out.data ()) + written, &last);
  EVP_CIPHER_CTX_free (context);
  out.resize (static_cast<gsize> (written) + static_cast<gsize> (last));
  return out;
}

TEST (Aes, DecryptsWhatOpenSslEncryptsForEverySize)
{
  const std::string key = "0123456789abcdef";
  const Iv iv = iv_from_sequence (7);
  // The sizes sit on and around the 16-byte block edge: 0 encrypts to one block of padding alone,
  // 15 still fits one block, 16 and 17 need two. The large ones run over many blocks.
  for (gsize size : {0u, 1u, 15u, 16u, 17u, 188u, 4096u, 100000u}) {
    std::string clear (size, '\0');
    // 31 is odd, so the bytes take all 256 values before repeating, and neighbouring blocks
    // differ; a block lost or swapped would show in the comparison.
    for (gsize i = 0; i < size; i++)
      clear[i] = static_cast<char> ((i * 31 + 7) & 0xff);
    std::string decrypted, error;
    ASSERT_TRUE (aes128_cbc_decrypt (key, iv, encrypt (key, iv, clear), decrypted, error))
        << size << ": " << error;
    EXPECT_EQ (decrypted, clear) << size;
  }
}

TEST (Aes, RefusesWhatCannotBeDecrypted)
{
  const std::string key = "0123456789abcdef";
  const Iv iv {};
  // 28 clear bytes give 32 of cipher. Cutting one byte leaves a partial block. Keeping the first
  // 16 leaves a whole block that decrypts to "some clear text ", whose last byte, a space (32), is
  // no valid padding length.
  const std::string cipher = encrypt (key, iv, "some clear text of a segment");
  struct {
    const char *what;
    std::string key;
    std::string cipher;
  } cases[] = {
    {"a short key", "0123", cipher},
    {"a long key", key + key, cipher},
    {"no data", key, ""},
    {"a partial block", key, cipher.substr (0, cipher.size () - 1)},
    {"a truncated body", key, cipher.substr (0, 16)},
    {"the wrong key", "fedcba9876543210", cipher},
  };
  for (const auto &c : cases) {
    std::string clear = "left over", error;
    EXPECT_FALSE (aes128_cbc_decrypt (c.key, iv, c.cipher, clear, error)) << c.what;
    EXPECT_FALSE (error.empty ()) << c.what;
  }
}

// The number fills the low eight bytes, highest byte first, and the upper eight stay zero. The
// third case has a different value in each byte, so a wrong byte order cannot pass.
TEST (Aes, IvFromSequenceIsBigEndian)
{
  struct {
    gint64 sequence;
    Iv expected;
  } cases[] = {
    {0, {}},
    {1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    {0x0102030405060708, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
    {G_MAXINT64, {0, 0, 0, 0, 0, 0, 0, 0, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
  };
  for (const auto &c : cases)
    EXPECT_EQ (iv_from_sequence (c.sequence), c.expected) << c.sequence;
}

struct VariantCase {
  const char *name;
  const char *master;
  TavHLSVariantPolicy policy;
  guint64 bitrate;
  const char *expected_uri;
};

class VariantChoiceTest : public testing::TestWithParam<VariantCase> {};

TEST_P (VariantChoiceTest, NamesTheVariantOfThePolicy)
{
  const VariantCase &c = GetParam ();
  TavHLSMasterPlaylist *master =
      tav_hls_master_playlist_new_from_data (g_strdup (c.master), "http://h/m.m3u8");
  ASSERT_NE (master, nullptr);
  // The variant is looked at before the master is released, and gets no unref of its own here.
  TavHLSVariantStream *variant = choose_variant (master, c.policy, c.bitrate);
  ASSERT_NE (variant, nullptr);
  EXPECT_STREQ (variant->uri, c.expected_uri);
  tav_hls_master_playlist_unref (master);
}

// Listed out of bandwidth order, so that picking the first or last entry cannot pass for highest
// or lowest.
#define THREE_VARIANTS                                                     \
  "#EXTM3U\n"                                                              \
  "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nsd.m3u8\n"       \
  "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720\nhd.m3u8\n"     \
  "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=320x180\nlow.m3u8\n"
// The audio-only entry has the smallest bandwidth, so a plain minimum would pick it over the video
// variants.
#define WITH_AUDIO_ONLY                                                    \
  "#EXTM3U\n"                                                              \
  "#EXT-X-STREAM-INF:BANDWIDTH=70000,CODECS=\"mp4a.40.2\"\naudio.m3u8\n"   \
  "#EXT-X-STREAM-INF:BANDWIDTH=400000,CODECS=\"avc1.42c00d,mp4a.40.2\"\nv1.m3u8\n" \
  "#EXT-X-STREAM-INF:BANDWIDTH=180000,CODECS=\"avc1.42c00c,mp4a.40.2\"\nv2.m3u8\n"
#define AUDIO_ONLY                                                         \
  "#EXTM3U\n"                                                              \
  "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\na64.m3u8\n"     \
  "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\na128.m3u8\n"

// A bitrate picks the largest variant not above it: 1000000 gives the 800000 one, and exactly
// 800000 does too. When none fits, the lowest is taken. With audio-only set aside, 100000 yields
// v2 at 180000, although the 70000 entry would fit. Where all variants are audio-only, they
// compete normally. A media playlist yields a variant naming its own URI.
INSTANTIATE_TEST_SUITE_P (Policies, VariantChoiceTest, testing::Values (
    VariantCase {"highest", THREE_VARIANTS, TAV_HLS_VARIANT_HIGHEST, 0, "http://h/hd.m3u8"},
    VariantCase {"lowest", THREE_VARIANTS, TAV_HLS_VARIANT_LOWEST, 0, "http://h/low.m3u8"},
    VariantCase {"bitrate_between", THREE_VARIANTS, TAV_HLS_VARIANT_BITRATE, 1000000, "http://h/sd.m3u8"},
    VariantCase {"bitrate_exact", THREE_VARIANTS, TAV_HLS_VARIANT_BITRATE, 800000, "http://h/sd.m3u8"},
    VariantCase {"bitrate_below_all", THREE_VARIANTS, TAV_HLS_VARIANT_BITRATE, 1, "http://h/low.m3u8"},
    VariantCase {"bitrate_above_all", THREE_VARIANTS, TAV_HLS_VARIANT_BITRATE, G_MAXUINT64, "http://h/hd.m3u8"},
    VariantCase {"lowest_leaves_audio_only_aside", WITH_AUDIO_ONLY, TAV_HLS_VARIANT_LOWEST, 0, "http://h/v2.m3u8"},
    VariantCase {"bitrate_leaves_audio_only_aside", WITH_AUDIO_ONLY, TAV_HLS_VARIANT_BITRATE, 100000, "http://h/v2.m3u8"},
    VariantCase {"highest_with_audio_only", WITH_AUDIO_ONLY, TAV_HLS_VARIANT_HIGHEST, 0, "http://h/v1.m3u8"},
    VariantCase {"audio_only_stream_lowest", AUDIO_ONLY, TAV_HLS_VARIANT_LOWEST, 0, "http://h/a64.m3u8"},
    VariantCase {"audio_only_stream_highest", AUDIO_ONLY, TAV_HLS_VARIANT_HIGHEST, 0, "http://h/a128.m3u8"},
    VariantCase {"media_playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\ns.ts\n#EXT-X-ENDLIST\n",
        TAV_HLS_VARIANT_LOWEST, 0, "http://h/m.m3u8"}),
    [] (const testing::TestParamInfo<VariantCase> &info) { return std::string (info.param.name); });

TEST (Chunk, KindsHaveNames)
{
  EXPECT_STREQ (tav_hls_chunk_kind_get_name (TAV_HLS_CHUNK_INIT_SECTION), "init-section");
  EXPECT_STREQ (tav_hls_chunk_kind_get_name (TAV_HLS_CHUNK_SEGMENT), "segment");
  EXPECT_STREQ (tav_hls_chunk_kind_get_name (TAV_HLS_CHUNK_PART), "part");
  EXPECT_STREQ (tav_hls_chunk_kind_get_name (TAV_HLS_CHUNK_LOST), "lost");
  EXPECT_STREQ (tav_hls_chunk_kind_get_name (TAV_HLS_CHUNK_FAULT), "fault");
  // A value outside the enumeration still gets a printable name, not null.
  EXPECT_STREQ (tav_hls_chunk_kind_get_name (static_cast<TavHLSChunkKind> (99)), "unknown");
}

TEST (Client, RefCountsAndNullsAreSafe)
{
  EXPECT_EQ (tav_hls_client_ref (nullptr), nullptr);
  tav_hls_client_unref (nullptr);
  EXPECT_EQ (tav_hls_stream_ref (nullptr), nullptr);
  tav_hls_stream_unref (nullptr);
  EXPECT_EQ (tav_hls_chunk_ref (nullptr), nullptr);
  tav_hls_chunk_unref (nullptr);
  g_autoptr (TavHLSClient) client = tav_hls_client_new ();
  ASSERT_NE (client, nullptr);
  // Taking a reference returns the same pointer. The unref below balances this one, and g_autoptr
  // drops the first at the end of the scope.
  EXPECT_EQ (tav_hls_client_ref (client), client);
  tav_hls_client_unref (client);
}

TEST (Stream, ClosedStreamReportsClosedAndUnrefWithoutCloseStops)
{
  g_autoptr (TavHLSClient) client = tav_hls_client_new ();
  ASSERT_NE (client, nullptr);
  // Port 9 of loopback (discard) has nothing listening: the first transfer
  // fails and is retried, and closing cuts the retries short.
  tav_hls_client_set_retries (client, 50, 10000);
  TavHLSStream *stream = tav_hls_stream_new (client, "http://127.0.0.1:9/x.m3u8",
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE);
  tav_hls_stream_close (stream);
  // Closing twice must be harmless.
  tav_hls_stream_close (stream);
  TavHLSChunk *chunk = nullptr;
  GError *error = nullptr;
  // With a timeout of 0, the call must report the closed state, not the failed transfer, and leave
  // chunk null.
  EXPECT_FALSE (tav_hls_stream_next (stream, &chunk, 0, &error));
  EXPECT_EQ (chunk, nullptr);
  ASSERT_NE (error, nullptr);
  EXPECT_TRUE (g_error_matches (error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_CLOSED));
  g_error_free (error);
  tav_hls_stream_unref (stream);

  // Dropped without a close while the client's 50 retries still apply: the last unref has to end
  // the stream's work itself.
  TavHLSStream *dropped = tav_hls_stream_new (client, "http://127.0.0.1:9/y.m3u8",
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE);
  tav_hls_stream_unref (dropped);
}

}  // namespace
}  // namespace tavhls::client
