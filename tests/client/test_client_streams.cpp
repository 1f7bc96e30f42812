// SPDX-License-Identifier: LGPL-2.1-or-later
// Streams against a real nginx serving playlists and media the tests write:
// the bytes handed out, their order and numbers, decryption and its key
// fetched once, byte ranges, the losses and faults reported, the limits,
// a live window that jumps, a playlist that stalls, rewrites a segment or
// restarts its numbering,
// and several streams of one client at once.
#include "nginx-fixture.h"

#include <openssl/evp.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <tavhls/client.h>

namespace tavhls::test {
namespace {

// In microseconds, GLib's unit for time spans. pull_all and pull_labels pass it for each chunk
// they wait for; the tests that expect an answer without waiting call tav_hls_stream_next
// themselves with 0.
constexpr gint64 kWait = 30 * G_TIME_SPAN_SECOND;   // a bound, never a measure

// unique_ptr runs this only for a pointer that is not null. The tests declare the client before
// its streams, and since locals are destroyed in reverse order, each stream gives up its reference
// before the test gives up the client's.
struct ClientUnref {
  void operator() (TavHLSClient *c) const { tav_hls_client_unref (c); }
};
struct StreamUnref {
  void operator() (TavHLSStream *s) const { tav_hls_stream_unref (s); }
};
struct ChunkUnref {
  void operator() (TavHLSChunk *c) const { tav_hls_chunk_unref (c); }
};
using Client = std::unique_ptr<TavHLSClient, ClientUnref>;
using Stream = std::unique_ptr<TavHLSStream, StreamUnref>;
using Chunk = std::unique_ptr<TavHLSChunk, ChunkUnref>;

// What a stream handed out, whole: its chunks and how it ended.
struct Pulled {
  // Owned here. The vector may move its unique_ptrs when it grows, but the chunks themselves stay
  // where they are, so pointers from of_kind remain good while this object lives.
  std::vector<Chunk> chunks;
  // Stays null after a normal end. GLib wants a null GError to write into, so a run can be handed
  // to pull_all again only while no error has been stored in it.
  GError *error = nullptr;
  ~Pulled () { g_clear_error (&error); }

  // Returns borrowed pointers in the order the chunks were handed out; nothing in the result may
  // be unreferenced or kept beyond the Pulled it came from.
  std::vector<const TavHLSChunk *> of_kind (TavHLSChunkKind kind) const
  {
    std::vector<const TavHLSChunk *> found;
    for (const Chunk &c : chunks)
      if (c->kind == kind)
        found.push_back (c.get ());
    return found;
  }
};

// A chunk without data and a chunk with empty data both give an empty string. The string is built
// from pointer and size, so zero bytes inside the media survive the copy.
std::string bytes_of (const TavHLSChunk *chunk)
{
  gsize size = 0;
  const void *data = chunk->data != nullptr ? g_bytes_get_data (chunk->data, &size) : nullptr;
  return data != nullptr ? std::string (static_cast<const char *> (data), size) : std::string ();
}

// Pulls until the end (or an error, or @limit chunks).
void pull_all (TavHLSStream *stream, Pulled &run, std::size_t limit = 1000)
{
  // The limit counts the chunks already in the run, not those of this call. A test can therefore
  // pull 2, change the playlist on the server, and call again with the same run to go on from
  // chunk 3.
  while (run.chunks.size () < limit) {
    TavHLSChunk *chunk = nullptr;
    // False means either the end or a failure; only run.error tells them apart, which is why the
    // tests look at it after every pull that should reach the end.
    if (!tav_hls_stream_next (stream, &chunk, kWait, &run.error))
      return;
    // The run takes over the caller's reference; ~Pulled drops it through ChunkUnref.
    run.chunks.emplace_back (chunk);
  }
}

// The single retry shows in what the tests count: a segment that keeps answering 404 gives one
// fault chunk and then its loss, as MissingSegmentSkippedAsLostWithItsNumber expects. Tests that
// need another number set the retries again or build their own client.
Client quick_client ()
{
  Client client (tav_hls_client_new ());
  // Few, short retries: the tests provoke failures.
  tav_hls_client_set_retries (client.get (), 1, 10);
  return client;
}

// Makes text that carries its own offsets, so that bytes from the wrong place or the wrong segment
// do not compare equal. media ("file", 12) appends "file:0;" (7 bytes) and "file:7;" (14 bytes),
// then cuts to "file:0;file:".
std::string media (const std::string &label, gsize size)
{
  std::string data;
  while (data.size () < size)
    data += label + ":" + std::to_string (data.size ()) + ";";
  data.resize (size);
  return data;
}

// AES-128 in CBC mode with the PKCS#7 padding OpenSSL applies by default, as HLS expects of
// whole-segment encryption. The key and the IV must each hold 16 bytes, because OpenSSL reads that
// many without being told a length.
std::string encrypt (const std::string &key, const guint8 *iv, const std::string &clear)
{
  EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new ();
  // Padding adds 1 to 16 bytes, so one extra block is always room enough: 500 clear bytes become
  // 512, and the buffer of 516 is cut to that at the end.
  std::string out (clear.size () + 16, '\0');
  int written = 0, last = 0;
  EVP_EncryptInit_ex (context, EVP_aes_128_cbc (), nullptr,
      reinterpret_cast<const unsigned char *> (key.data ()), iv);
  // Writes whole blocks only and holds the rest back. For 500 bytes it writes 496, and the final
  // call below puts the padded last block of 16 right behind them, hence the offset by written.
  EVP_EncryptUpdate (context, reinterpret_cast<unsigned char *> (out.data ()), &written,
      reinterpret_cast<const unsigned char *> (clear.data ()), static_cast<int> (clear.size ()));
  EVP_EncryptFinal_ex (context, reinterpret_cast<unsigned char *> (out.data ()) + written, &last);
  EVP_CIPHER_CTX_free (context);
  out.resize (static_cast<gsize> (written) + static_cast<gsize> (last));
  return out;
}

// The tests find their requests in the server's log by path, so each test serves its files under a
// directory of its own. A new test needs a directory no other test uses, or the counts would mix.
class StreamTest : public NginxSuite {};

TEST_F (StreamTest, OnDemandSegmentsInOrderWithTheirFacts)
{
  // The label and the length (1000, 1001, 1002) both differ from file to file, so two segments
  // handed out in the wrong order cannot pass the comparison of bytes.
  for (int i = 0; i < 3; i++)
    serve ("vod/s" + std::to_string (i) + ".ts", media ("vod" + std::to_string (i), 1000 + i));
  // The media sequence of 40 numbers the segments 40, 41 and 42. ENDLIST makes the playlist on
  // demand, so the stream ends after the third.
  serve ("vod/index.m3u8",
      "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:40\n"
      "#EXT-X-PROGRAM-DATE-TIME:2026-01-02T03:04:05.000Z\n#EXTINF:2,\ns0.ts\n"
      "#EXTINF:1.5,\ns1.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:2,\ns2.ts\n#EXT-X-ENDLIST\n");
  Client client = quick_client ();
  Stream stream (tav_hls_stream_new (client.get (), url ("vod/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run);
  // The message after << is evaluated only when the check fails, that is when the error is not
  // null, so reading it here does not touch a null pointer on success.
  EXPECT_EQ (run.error, nullptr) << run.error->message;
  ASSERT_EQ (run.chunks.size (), 3u);
  // 1.5 seconds is written as 3 * TAV_SECOND / 2 to stay in whole clock units and compare exactly.
  const TavClockTime durations[] = {2 * TAV_SECOND, 3 * TAV_SECOND / 2, 2 * TAV_SECOND};
  for (int i = 0; i < 3; i++) {
    const TavHLSChunk *c = run.chunks[static_cast<gsize> (i)].get ();
    EXPECT_EQ (c->kind, TAV_HLS_CHUNK_SEGMENT);
    EXPECT_EQ (c->sequence, 40 + i);
    // Whole segments carry -1 here; only the parts of a low-latency stream have an index.
    EXPECT_EQ (c->part_index, -1);
    EXPECT_EQ (c->duration, durations[i]);
    EXPECT_EQ (bytes_of (c), media ("vod" + std::to_string (i), 1000 + i));
    EXPECT_EQ (c->discontinuity, i == 2);
    EXPECT_FALSE (c->encrypted);
    EXPECT_STREQ (c->uri, url ("vod/s" + std::to_string (i) + ".ts").c_str ());
  }
  EXPECT_NE (run.chunks[0]->program_date_time, nullptr);
  // One connection for the playlist and every segment: reused, not reopened.
  std::set<std::string> connections;
  // Four requests: the playlist and three segments.
  const auto lines = log_lines ("GET /vod/", 4);
  // Takes the text from "conn=" to the end of the line as the identity of the connection. Whatever
  // the log format puts behind that field becomes part of it, so a field that varies by request
  // must not follow it. A line without the field makes substr throw.
  for (const std::string &line : lines)
    connections.insert (line.substr (line.rfind ("conn=")));
  EXPECT_EQ (lines.size (), 4u);
  EXPECT_EQ (connections.size (), 1u);
  // The end stays the end.
  TavHLSChunk *after = nullptr;
  GError *error = nullptr;
  // A normal end is false with the error left null. Asking again after it must give the same
  // answer at once, hence the timeout of 0.
  EXPECT_FALSE (tav_hls_stream_next (stream.get (), &after, 0, &error));
  EXPECT_EQ (after, nullptr);
  EXPECT_EQ (error, nullptr);
}

TEST_F (StreamTest, AcceptsCompressedPlaylists)
{
  // Two hundred entries of 16 bytes each make 3200 bytes of repeated text, large and regular
  // enough to be worth compressing. They all name one file, yet each entry is a segment of its own
  // and must be handed out.
  std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
  for (int i = 0; i < 200; i++)
    playlist += "#EXTINF:2,\nz.ts\n";
  playlist += "#EXT-X-ENDLIST\n";
  serve ("gzip/z.ts", "z");
  serve ("gzip/index.m3u8", playlist);
  Client client = quick_client ();
  Stream stream (tav_hls_stream_new (client.get (), url ("gzip/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run);
  EXPECT_EQ (run.error, nullptr);
  EXPECT_EQ (run.of_kind (TAV_HLS_CHUNK_SEGMENT).size (), 200u);
  // nginx logs the ratio of what it compressed; "-" when it did not.
  auto lines = log_lines ("GET /gzip/index.m3u8", 1);
  ASSERT_EQ (lines.size (), 1u);
  EXPECT_EQ (lines[0].find ("gzip=-"), std::string::npos) << lines[0];
}

TEST_F (StreamTest, Aes128DecryptedWithTheKeyFetchedOnce)
{
  // Exactly 16 characters, the key size of AES-128; encrypt and the client both use these bytes as
  // they are.
  const std::string key = "K3y-of-16-bytes!";
  serve ("aes/key.bin", key);
  // Must spell the same bytes as the IV attribute written into the playlist below; change one and
  // the other has to follow.
  const guint8 explicit_iv[16] = {0xa, 0xb, 0xc, 0xd, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xe, 0xf};
  std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:5\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"\n";
  // Segments 0 and 1 take their IV from the sequence number, 2 and 3 from the explicit attribute.
  // The clear sizes of 500, 537, 574 and 611 are not multiples of 16, so the padding has to be
  // removed correctly for the bytes to match.
  for (int i = 0; i < 4; i++) {
    std::string clear = media ("clear" + std::to_string (i), 500 + 37 * i);
    guint8 iv[16] = {0};
    if (i < 2) {
      // Without an IV attribute, HLS uses the media sequence number as a 128-bit big-endian
      // integer. The playlist starts at 5, so the IVs are 5 and 6, and both fit in the last byte.
      iv[15] = static_cast<guint8> (5 + i);    // the sequence number
    } else {
      // A KEY tag holds for the segments after it until the next one, so it is written once,
      // before segment 2, and still covers segment 3.
      std::copy (explicit_iv, explicit_iv + 16, iv);
      if (i == 2)
        playlist += "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=0x0a0b0c0d000102030405060708090e0f\n";
    }
    serve ("aes/s" + std::to_string (i) + ".ts", encrypt (key, iv, clear));
    playlist += "#EXTINF:2,\ns" + std::to_string (i) + ".ts\n";
  }
  playlist += "#EXT-X-ENDLIST\n";
  serve ("aes/index.m3u8", playlist);
  Client client = quick_client ();
  Stream stream (tav_hls_stream_new (client.get (), url ("aes/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run);
  EXPECT_EQ (run.error, nullptr);
  ASSERT_EQ (run.chunks.size (), 4u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ (bytes_of (run.chunks[static_cast<gsize> (i)].get ()),
        media ("clear" + std::to_string (i), 500 + 37 * i)) << i;
    // The flag tells whether the bytes handed out are still encrypted, not whether the playlist
    // had a key.
    EXPECT_FALSE (run.chunks[static_cast<gsize> (i)]->encrypted);
  }
  // Two KEY tags and four segments name this key, and one request must serve them all.
  EXPECT_EQ (requests ("GET /aes/key.bin", 1), 1u);
}

TEST_F (StreamTest, WrongKeyLosesTheSegmentNeverHandsOutCipherText)
{
  // Five bytes, where AES-128 needs 16. The segment itself is 32 bytes, two whole blocks, so its
  // length gives no ground to reject it and the key alone causes the loss.
  serve ("badkey/key.bin", "short");
  serve ("badkey/s0.ts", std::string (32, 'x'));
  serve ("badkey/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"\n#EXTINF:2,\ns0.ts\n#EXT-X-ENDLIST\n");
  Client client = quick_client ();
  Stream stream (tav_hls_stream_new (client.get (), url ("badkey/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run);
  // A key that cannot be used costs the segment but does not fail the stream: it still runs to its
  // normal end.
  EXPECT_EQ (run.error, nullptr);
  EXPECT_TRUE (run.of_kind (TAV_HLS_CHUNK_SEGMENT).empty ());
  auto lost = run.of_kind (TAV_HLS_CHUNK_LOST);
  ASSERT_EQ (lost.size (), 1u);
  // The playlist has no MEDIA-SEQUENCE tag, so numbering starts at 0.
  EXPECT_EQ (lost[0]->sequence, 0);
  EXPECT_NE (strstr (lost[0]->message, "not 16"), nullptr) << lost[0]->message;
}

TEST_F (StreamTest, SampleAesHandedOnFlaggedWithItsKey)
{
  // Plain text stands in for the encrypted samples: the client must pass SAMPLE-AES media on
  // untouched, so any readable content shows whether it altered a byte. Decryption is left to the
  // caller, who gets the key's description with the chunk.
  serve ("sample/s0.ts", "still encrypted samples");
  serve ("sample/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n"
      "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key-id\",KEYFORMAT=\"com.apple.streamingkeydelivery\",KEYFORMATVERSIONS=\"1\"\n"
      "#EXTINF:2,\ns0.ts\n#EXT-X-ENDLIST\n");
  Client client = quick_client ();
  Stream stream (tav_hls_stream_new (client.get (), url ("sample/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run);
  EXPECT_EQ (run.error, nullptr);
  ASSERT_EQ (run.chunks.size (), 1u);
  const TavHLSChunk *c = run.chunks[0].get ();
  EXPECT_TRUE (c->encrypted);
  ASSERT_NE (c->key, nullptr);
  EXPECT_EQ (c->key->method, TAV_M3U8_KEY_METHOD_SAMPLE_AES);
  EXPECT_STREQ (c->key->keyformat, "com.apple.streamingkeydelivery");
  EXPECT_EQ (bytes_of (c), "still encrypted samples");
}

TEST_F (StreamTest, ByteRangesAndInitSectionOnce)
{
  // The length equals the end of the last range: 100 for the init section, then 900, 1000 and
  // 1000.
  const std::string whole = media ("file", 3000);
  serve ("ranges/all.mp4", whole);
  // A BYTERANGE without an offset starts where the previous range of the same file ended. The
  // first segment covers 100 to 999, so the second starts at 1000 and the third at 2000.
  serve ("ranges/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-VERSION:6\n"
      "#EXT-X-MAP:URI=\"all.mp4\",BYTERANGE=\"100@0\"\n"
      "#EXTINF:2,\n#EXT-X-BYTERANGE:900@100\nall.mp4\n"
      "#EXTINF:2,\n#EXT-X-BYTERANGE:1000\nall.mp4\n"
      "#EXTINF:2,\n#EXT-X-BYTERANGE:1000\nall.mp4\n#EXT-X-ENDLIST\n");
  Client client = quick_client ();
  Stream stream (tav_hls_stream_new (client.get (), url ("ranges/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run);
  EXPECT_EQ (run.error, nullptr);
  // The init section applies to all three segments but is handed out once, ahead of the first,
  // which makes four chunks.
  ASSERT_EQ (run.chunks.size (), 4u);
  EXPECT_EQ (run.chunks[0]->kind, TAV_HLS_CHUNK_INIT_SECTION);
  EXPECT_EQ (bytes_of (run.chunks[0].get ()), whole.substr (0, 100));
  EXPECT_EQ (bytes_of (run.chunks[1].get ()), whole.substr (100, 900));
  EXPECT_EQ (bytes_of (run.chunks[2].get ()), whole.substr (1000, 1000));
  EXPECT_EQ (bytes_of (run.chunks[3].get ()), whole.substr (2000, 1000));
  // Status 206 shows that each range was asked for as a range. Fetching the whole file and cutting
  // it locally would give the right bytes too, but would log 200.
  EXPECT_EQ (requests ("GET /ranges/all.mp4 HTTP/1.1\" 206", 4), 4u);
}

TEST_F (StreamTest, MissingSegmentSkippedAsLostWithItsNumber)
{
  // s1.ts is listed in the playlist but never written, so the server answers 404 for it.
  serve ("holes/s0.ts", "zero");
  serve ("holes/s2.ts", "two");
  serve ("holes/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:10\n"
      "#EXTINF:2,\ns0.ts\n#EXTINF:2,\ns1.ts\n#EXTINF:2,\ns2.ts\n#EXT-X-ENDLIST\n");
  Client client = quick_client ();
  Stream stream (tav_hls_stream_new (client.get (), url ("holes/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run);
  EXPECT_EQ (run.error, nullptr);
  // segment 10, a fault (the retry), the loss of 11, segment 12.
  ASSERT_EQ (run.chunks.size (), 4u);
  EXPECT_EQ (run.chunks[0]->sequence, 10);
  EXPECT_EQ (run.chunks[1]->kind, TAV_HLS_CHUNK_FAULT);
  EXPECT_NE (strstr (run.chunks[1]->message, "HTTP 404"), nullptr);
  EXPECT_EQ (run.chunks[2]->kind, TAV_HLS_CHUNK_LOST);
  EXPECT_EQ (run.chunks[2]->sequence, 11);
  EXPECT_NE (strstr (run.chunks[2]->message, url ("holes/s1.ts").c_str ()), nullptr)
      << run.chunks[2]->message;
  EXPECT_EQ (run.chunks[3]->sequence, 12);
  // The playlist has no DISCONTINUITY tag here. The flag comes from the hole: media that follows a
  // lost segment does not join on to what was handed out before.
  EXPECT_TRUE (run.chunks[3]->discontinuity);
  EXPECT_EQ (bytes_of (run.chunks[3].get ()), "two");
}

// One way for a stream to fail before it hands out any media. The playlist is the only thing
// served, so what the client makes of that one answer decides the case.
struct FailureCase {
  const char *name;
  // With NULL the test asks for broken/index.m3u8, which no case writes.
  const char *path;      // served under the root, or NULL
  std::string content;
  guint64 playlist_limit;
  TavHLSClientError code;
  guint faults;          // retries reported before the error
};

// WithParamInterface adds only the parameter. TestWithParam would bring in testing::Test a second
// time, next to the one NginxSuite already derives from.
class StreamFailureTest : public NginxSuite, public testing::WithParamInterface<FailureCase> {};

TEST_P (StreamFailureTest, EndsWithAClearError)
{
  const FailureCase &c = GetParam ();
  if (c.path != nullptr)
    serve (c.path, c.content);
  // Not quick_client, because the retry count is part of what is checked: two retries mean three
  // attempts, reported as two faults and then the error.
  Client client (tav_hls_client_new ());
  tav_hls_client_set_retries (client.get (), 2, 10);
  tav_hls_client_set_limits (client.get (), c.playlist_limit, 1 << 20);
  // The second branch is a std::string so that both branches convert to one; a null path is never
  // converted, as that branch is not taken.
  std::string target = url (c.path != nullptr ? c.path : std::string ("broken/index.m3u8"));
  Stream stream (tav_hls_stream_new (client.get (), target.c_str (), TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run);
  ASSERT_NE (run.error, nullptr);
  EXPECT_TRUE (g_error_matches (run.error, TAV_HLS_CLIENT_ERROR, c.code)) << run.error->message;
  EXPECT_NE (strstr (run.error->message, target.c_str ()), nullptr) << run.error->message;
  EXPECT_EQ (run.of_kind (TAV_HLS_CHUNK_FAULT).size (), c.faults);
  EXPECT_TRUE (run.of_kind (TAV_HLS_CHUNK_SEGMENT).empty ());
  // A failed stream stays failed.
  GError *again = nullptr;
  // The failure is kept by the stream and reported again as a new GError of the same code, without
  // waiting and without a place for a chunk.
  EXPECT_FALSE (tav_hls_stream_next (stream.get (), nullptr, 0, &again));
  EXPECT_TRUE (g_error_matches (again, TAV_HLS_CLIENT_ERROR, c.code));
  g_clear_error (&again);
}

// Only the server error is worth retrying, so it alone expects faults; the other answers would be
// the same the next time. The big playlist has over 5000 bytes against a limit of 4096. The junk
// content is built with an explicit length of 9 because it begins with a zero byte, at which a
// plain C string would end.
INSTANTIATE_TEST_SUITE_P (Failures, StreamFailureTest, testing::Values (
    FailureCase {"server_error_after_retries", nullptr, "", 1 << 20, TAV_HLS_CLIENT_ERROR_HTTP, 2},
    FailureCase {"playlist_above_the_limit", "big/index.m3u8",
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n" + std::string (5000, '#') + "\n", 4096,
        TAV_HLS_CLIENT_ERROR_TOO_LARGE, 0},
    FailureCase {"not_a_playlist", "junk/index.m3u8", std::string ("\0\xff binary", 9), 1 << 20,
        TAV_HLS_CLIENT_ERROR_PLAYLIST, 0},
    FailureCase {"master_without_variants", "empty/index.m3u8", "#EXTM3U\n#EXT-X-VERSION:3\n", 1 << 20,
        TAV_HLS_CLIENT_ERROR_PLAYLIST, 0}),
    [] (const testing::TestParamInfo<FailureCase> &info) { return std::string (info.param.name); });

TEST_F (StreamTest, LiveWindowThatJumpsReportsEveryLostNumber)
{
  // 3 to 9 are neither written nor ever listed, so the client can only infer them from the gap in
  // the numbers.
  for (int i : {0, 1, 2, 10, 11, 12})
    serve ("jump/s" + std::to_string (i) + ".ts", "segment " + std::to_string (i));
  // No ENDLIST: the playlist is live, and the stream will load it again once it has handed out
  // what is listed.
  serve ("jump/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
      "#EXTINF:1,\ns0.ts\n#EXTINF:1,\ns1.ts\n#EXTINF:1,\ns2.ts\n");
  Client client = quick_client ();
  Stream stream (tav_hls_stream_new (client.get (), url ("jump/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  // One chunk is enough to make sure the first playlist has been loaded before the file is
  // replaced. Segments 1 and 2 are still due from it, although the new text no longer lists them.
  pull_all (stream.get (), run, 1);
  ASSERT_EQ (run.chunks.size (), 1u) << (run.error != nullptr ? run.error->message : "");
  EXPECT_EQ (run.chunks[0]->sequence, 0);
  // The origin skips ahead: 3 to 9 never listed.
  serve ("jump/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:10\n"
      "#EXTINF:1,\ns10.ts\n#EXTINF:1,\ns11.ts\n#EXTINF:1,\ns12.ts\n#EXT-X-ENDLIST\n");
  pull_all (stream.get (), run);
  EXPECT_EQ (run.error, nullptr) << run.error->message;
  std::vector<gint64> segments, lost;
  // Every kind but a loss lands in segments, so a fault or any other unexpected chunk breaks the
  // comparison below as well.
  for (const Chunk &c : run.chunks)
    (c->kind == TAV_HLS_CHUNK_LOST ? lost : segments).push_back (c->sequence);
  EXPECT_EQ (segments, (std::vector<gint64> {0, 1, 2, 10, 11, 12}));
  // The last number listed before was 2 and the next one is 10, which leaves 7 numbers, each
  // reported as a chunk of its own.
  EXPECT_EQ (lost, (std::vector<gint64> {3, 4, 5, 6, 7, 8, 9}));
  for (const Chunk &c : run.chunks) {
    if (c->kind == TAV_HLS_CHUNK_SEGMENT) {
      EXPECT_EQ (c->discontinuity, c->sequence == 10) << c->sequence;
    }
  }
}

TEST_F (StreamTest, LivePlaylistThatStopsChangingEndsTheStream)
{
  serve ("stall/s0.ts", "only");
  serve ("stall/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ns0.ts\n");
  Client client = quick_client ();
  // Counted in target durations, here of one second, so the stream gives up about two seconds
  // after the playlist last changed.
  tav_hls_client_set_stall_limit (client.get (), 2);
  Stream stream (tav_hls_stream_new (client.get (), url ("stall/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run);
  ASSERT_NE (run.error, nullptr);
  EXPECT_TRUE (g_error_matches (run.error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_STALLED))
      << run.error->message;
  // Reloading an unchanged playlist must not hand its segment out again.
  EXPECT_EQ (run.of_kind (TAV_HLS_CHUNK_SEGMENT).size (), 1u);
  // The first load and at least one reload; how many more fit in before the limit depends on
  // timing.
  EXPECT_GE (requests ("GET /stall/index.m3u8"), 2u);
}

// The kinds of chunk in order, with their numbers, and what the faults say.
std::string summary (const Pulled &run)
{
  // For example "segment a0, segment a1, fault, segment a2!, ": the content of a segment, "!" for
  // a discontinuity, the number of a loss. Each entry ends in a comma and a space, the last one
  // too, so expected strings must end that way.
  std::string out;
  for (const Chunk &c : run.chunks) {
    out += tav_hls_chunk_kind_get_name (c->kind);
    if (c->kind == TAV_HLS_CHUNK_SEGMENT)
      out += " " + bytes_of (c.get ()) + (c->discontinuity ? "!" : "");
    else if (c->kind == TAV_HLS_CHUNK_LOST)
      out += " " + std::to_string (c->sequence);
    out += ", ";
  }
  return out;
}

struct RenumberCase {
  const char *name;
  const char *first;      // the text while the stream starts (two segments pulled)
  const char *next;       // the text the reload finds
  const char *expected;   // summary() of the stream from its start to its end
  // Split at the spaces, and each word is looked for on its own: "2 < 8" checks for "2", "<" and
  // "8", not for the phrase.
  const char *fault_names; // what the fault's message names beside the URL
};

class RenumberTest : public NginxSuite, public testing::WithParamInterface<RenumberCase> {};

// A server that breaks its numbering: a fault that says so, the playlist
// loaded again from scratch, and the stream on after the last media it
// handed out, never playing the number it had played under another URI.
TEST_P (RenumberTest, LoadsThePlaylistAgainAndGoesOn)
{
  const RenumberCase &c = GetParam ();
  std::string dir = std::string ("renumber-") + c.name + "/";
  // Each file contains its own name, so summary shows which URI was really fetched, whatever
  // number the playlist gave it.
  for (const char *name : {"a0", "a1", "a2", "a3", "b1", "n0", "n1", "n2"})
    serve (dir + name + ".ts", name);
  serve (dir + "index.m3u8", c.first);
  Client client = quick_client ();
  Stream stream (tav_hls_stream_new (client.get (), url (dir + "index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  // Pulling exactly two makes a1 the last media handed out before the numbering breaks; the
  // expected strings depend on it.
  pull_all (stream.get (), run, 2);
  ASSERT_EQ (run.chunks.size (), 2u) << (run.error != nullptr ? run.error->message : "");
  serve (dir + "index.m3u8", c.next);
  pull_all (stream.get (), run);
  EXPECT_EQ (run.error, nullptr) << run.error->message;
  EXPECT_EQ (summary (run), c.expected);
  auto faults = run.of_kind (TAV_HLS_CHUNK_FAULT);
  ASSERT_EQ (faults.size (), 1u);
  EXPECT_NE (strstr (faults[0]->message, "from scratch"), nullptr) << faults[0]->message;
  EXPECT_NE (strstr (faults[0]->message, url (dir + "index.m3u8").c_str ()), nullptr);
  // The condition also cleans up: while *n is set, the right side is not evaluated; at the closing
  // null it frees the array and yields false, which ends the loop. A failed EXPECT does not leave
  // the loop, so the array is freed then too.
  for (gchar **name = g_strsplit (c.fault_names, " ", -1), **n = name; *n != nullptr || (g_strfreev (name), false); n++)
    EXPECT_NE (strstr (faults[0]->message, *n), nullptr) << *n << " in " << faults[0]->message;
  // The media playlist asked for whole once more.
  EXPECT_GE (requests ("GET /" + dir + "index.m3u8"), 3u);
}

// In the restarted cases the first list starts at 7, so a1 was number 8. The new list ends at 2 in
// one case and at 1 in the other, hence "2 < 8" and "1 < 8". If a1 is still listed, the stream
// goes on behind it, otherwise from the top. In the second case n2 is number 2 (the list starts at
// 1) and a3 is number 3, so no loss is expected.
INSTANTIATE_TEST_SUITE_P (Numbering, RenumberTest, testing::Values (
    // Number 1 comes back as b1: a1 stays the one played, a2 follows.
    RenumberCase {"uri_changed",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\na0.ts\n#EXTINF:1,\na1.ts\n",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\na0.ts\n#EXTINF:1,\nb1.ts\n"
        "#EXTINF:1,\na2.ts\n#EXT-X-ENDLIST\n",
        "segment a0, segment a1, fault, segment a2!, ", "segment 1 a1.ts b1.ts"},
    // The same, and number 2 has left the window: lost, then 3.
    RenumberCase {"uri_changed_and_window_moved",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\na0.ts\n#EXTINF:1,\na1.ts\n",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:1,\nb1.ts\n"
        "#EXT-X-DISCONTINUITY\n#EXTINF:1,\nn2.ts\n#EXTINF:1,\na3.ts\n#EXT-X-ENDLIST\n",
        "segment a0, segment a1, fault, segment n2!, segment a3, ", "segment 1 a1.ts b1.ts"},
    // An origin that restarted: the numbers begin again at 0 with new URIs.
    RenumberCase {"sequence_restarted",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:1,\na0.ts\n"
        "#EXTINF:1,\na1.ts\n",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1,\nn0.ts\n"
        "#EXTINF:1,\nn1.ts\n#EXTINF:1,\nn2.ts\n#EXT-X-ENDLIST\n",
        "segment a0, segment a1, fault, segment n0!, segment n1, segment n2, ", "2 < 8"},
    // Restarted, and the last media played is still listed: on after it.
    RenumberCase {"sequence_restarted_keeping_the_last_uri",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:1,\na0.ts\n"
        "#EXTINF:1,\na1.ts\n",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1,\na1.ts\n"
        "#EXTINF:1,\nn1.ts\n#EXT-X-ENDLIST\n",
        "segment a0, segment a1, fault, segment n1!, ", "1 < 8"}),
    [] (const testing::TestParamInfo<RenumberCase> &info) { return std::string (info.param.name); });

TEST_F (StreamTest, PlaylistThatKeepsBreakingItsNumberingEndsTheStream)
{
  serve ("flip/a0.ts", "a0");
  serve ("flip/a1.ts", "a1");
  const std::string texts[] = {
    "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1,\na0.ts\n"
    "#EXTINF:1,\na1.ts\n",
    "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1,\nb0.ts\n"
    "#EXTINF:1,\nb1.ts\n",
  };
  serve ("flip/index.m3u8", texts[0]);
  Client client = quick_client ();
  // Far above the three breaks it takes to end the stream, so that a STALLED error does not come
  // first.
  tav_hls_client_set_stall_limit (client.get (), 30);
  Stream stream (tav_hls_stream_new (client.get (), url ("flip/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run, 2);
  ASSERT_EQ (run.chunks.size (), 2u);
  // The origin swaps the URIs of its two numbers back and forth and adds
  // none: every reload breaks the numbering, and no media comes of it.
  std::atomic<bool> done {false};
  std::thread origin ([&] {
    // Starts at 1 because texts[0] is already being served. The bound of 400 ends the thread after
    // about 80 seconds (399 turns of 0.2 seconds) even if done is never set.
    for (int flip = 1; !done && flip < 400; flip++) {
      serve ("flip/index.m3u8", texts[flip % 2]);
      g_usleep (G_USEC_PER_SEC / 5);
    }
  });
  pull_all (stream.get (), run);
  // Set before the join, which would otherwise wait for the loop to reach its bound. Both come
  // before the first ASSERT, because an ASSERT returns from the test, and destroying a thread that
  // was not joined terminates the program.
  done = true;
  origin.join ();
  ASSERT_NE (run.error, nullptr);
  EXPECT_TRUE (g_error_matches (run.error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_PLAYLIST))
      << run.error->message;
  EXPECT_NE (strstr (run.error->message, "3 times in a row"), nullptr) << run.error->message;
  // The first two breaks are reported as faults and lead to another load; the third in a row
  // becomes the error instead of a fault. No segment follows a1.
  EXPECT_EQ (summary (run), "segment a0, segment a1, fault, fault, ");
}

TEST_F (StreamTest, SeveralStreamsOfOneClientAtOnce)
{
  std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  for (int i = 0; i < 20; i++) {
    serve ("many/s" + std::to_string (i) + ".ts", media ("many" + std::to_string (i), 2000));
    playlist += "#EXTINF:1,\ns" + std::to_string (i) + ".ts\n";
  }
  serve ("many/index.m3u8", playlist + "#EXT-X-ENDLIST\n");
  Client client = quick_client ();
  // Half the number of streams, so that they have to share connections and wait for one another.
  tav_hls_client_set_max_host_connections (client.get (), 3);
  std::vector<std::thread> readers;
  // One counter per thread. Separate ints may be written without a lock; a vector<bool> could not
  // be used this way, since its elements share bytes.
  std::vector<int> good (6, 0);
  // r is captured by value because it changes while the threads start. Everything else is captured
  // by reference and outlives them, as they are joined before the test goes on.
  for (gsize r = 0; r < good.size (); r++)
    readers.emplace_back ([&, r] {
      Stream stream (tav_hls_stream_new (client.get (), url ("many/index.m3u8").c_str (),
          TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
      Pulled run;
      pull_all (stream.get (), run);
      // Exactly 20 also rules out fault and lost chunks. Returning early leaves the counter at 0,
      // and the main thread reports it after the join.
      if (run.error != nullptr || run.chunks.size () != 20)
        return;
      for (int i = 0; i < 20; i++)
        if (bytes_of (run.chunks[static_cast<gsize> (i)].get ()) == media ("many" + std::to_string (i), 2000))
          good[r]++;
    });
  // The counters may be read only after this.
  for (auto &t : readers)
    t.join ();
  for (gsize r = 0; r < good.size (); r++)
    EXPECT_EQ (good[r], 20) << "stream " << r;
}

TEST_F (StreamTest, RedirectedPlaylistResolvesAgainstTheFinalUrl)
{
  serve ("target/s0.ts", "where it moved");
  serve ("target/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ns0.ts\n#EXT-X-ENDLIST\n");
  Client client = quick_client ();
  // Nothing is served under moved/; the server redirects the request to target/index.m3u8.
  // Resolved against the URL that was asked for, s0.ts would become moved/target/s0.ts, which the
  // last check rules out.
  Stream stream (tav_hls_stream_new (client.get (), url ("moved/target/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run);
  EXPECT_EQ (run.error, nullptr);
  ASSERT_EQ (run.chunks.size (), 1u);
  EXPECT_EQ (bytes_of (run.chunks[0].get ()), "where it moved");
  EXPECT_STREQ (run.chunks[0]->uri, url ("target/s0.ts").c_str ());
}

TEST_F (StreamTest, ClosingWhileFollowingStopsAtOnce)
{
  serve ("open/s0.ts", "zero");
  // Live, and with a long target duration, so the next reload is far enough away for the close to
  // fall into the wait.
  serve ("open/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\ns0.ts\n");
  Client client = quick_client ();
  Stream stream (tav_hls_stream_new (client.get (), url ("open/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  // Makes sure the playlist is loaded; there would be none to look at below otherwise.
  pull_all (stream.get (), run, 1);
  ASSERT_EQ (run.chunks.size (), 1u);
  // Returns a reference that the caller has to drop.
  TavM3U8 *m3u8 = tav_hls_stream_get_media_playlist (stream.get ());
  ASSERT_NE (m3u8, nullptr);
  EXPECT_TRUE (tav_m3u8_is_live (m3u8));
  tav_m3u8_unref (m3u8);
  // The stream waits ten seconds for its next reload; closing ends the wait.
  tav_hls_stream_close (stream.get ());
  GError *error = nullptr;
  // Closing is reported as an error of its own code, so a caller can tell it from the natural end,
  // which leaves the error null.
  EXPECT_FALSE (tav_hls_stream_next (stream.get (), nullptr, 0, &error));
  EXPECT_TRUE (g_error_matches (error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_CLOSED));
  g_clear_error (&error);
}

struct RenditionCase {
  const char *name;
  // Matched against the LANGUAGE without regard to case, or against the NAME exactly.
  const char *select;      // NULL: the default
  const char *expected;    // the media the stream hands out, or NULL: it fails
};

class RenditionTest : public NginxSuite, public testing::WithParamInterface<RenditionCase> {};

TEST_P (RenditionTest, FollowsTheRenditionAskedFor)
{
  const RenditionCase &c = GetParam ();
  // Each playlist lists one segment that names its rendition, so the bytes handed out show which
  // one was followed. The video is served too, so picking the variant instead would deliver the
  // wrong text, not a fetch error.
  for (const char *name : {"en", "de", "fr", "video"}) {
    serve (std::string ("groups/") + name + ".ts", std::string ("media of ") + name);
    serve (std::string ("groups/") + name + ".m3u8", std::string ("#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
        "#EXTINF:1,\n") + name + ".ts\n#EXT-X-ENDLIST\n");
  }
  // German is the default although English is listed first, so taking the first entry would be
  // noticed. The third rendition has no LANGUAGE and can be found by its name only.
  serve ("groups/master.m3u8", "#EXTM3U\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\",URI=\"en.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Deutsch\",LANGUAGE=\"de\",DEFAULT=YES,"
      "AUTOSELECT=YES,URI=\"de.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Commentary\",URI=\"fr.m3u8\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,AUDIO=\"aac\"\nvideo.m3u8\n");
  Client client = quick_client ();
  Stream stream (tav_hls_stream_new_rendition (client.get (), url ("groups/master.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_MEDIA_TYPE_AUDIO, c.select, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run);
  if (c.expected == nullptr) {
    ASSERT_NE (run.error, nullptr);
    EXPECT_TRUE (g_error_matches (run.error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_PLAYLIST));
    // A selection that matches nothing fails before any media is handed out; the stream does not
    // fall back to the default.
    EXPECT_TRUE (run.chunks.empty ());
    return;
  }
  EXPECT_EQ (run.error, nullptr) << run.error->message;
  ASSERT_EQ (run.chunks.size (), 1u);
  EXPECT_EQ (bytes_of (run.chunks[0].get ()), std::string ("media of ") + c.expected);
}

// "EN" finds the language "en", but "commentary" does not find the name "Commentary": ignoring
// case holds for languages only.
INSTANTIATE_TEST_SUITE_P (Renditions, RenditionTest, testing::Values (
    RenditionCase {"default_rendition", nullptr, "de"},
    RenditionCase {"by_language", "en", "en"},
    RenditionCase {"by_language_any_case", "EN", "en"},
    RenditionCase {"by_name", "Commentary", "fr"},
    RenditionCase {"name_is_exact", "commentary", nullptr},
    RenditionCase {"missing", "ja", nullptr}),
    [] (const testing::TestParamInfo<RenditionCase> &info) { return std::string (info.param.name); });

TEST_F (StreamTest, RenditionOfAMediaPlaylistFails)
{
  serve ("plain/s.ts", "s");
  serve ("plain/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ns.ts\n#EXT-X-ENDLIST\n");
  Client client = quick_client ();
  // The URL is a media playlist, which has no renditions to choose from. Asking even for the
  // default one must fail, not deliver the segments listed there.
  Stream stream (tav_hls_stream_new_rendition (client.get (), url ("plain/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_MEDIA_TYPE_AUDIO, nullptr, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run);
  ASSERT_NE (run.error, nullptr);
  EXPECT_TRUE (g_error_matches (run.error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_PLAYLIST));
}

class TlsStreamTest : public NginxSuite {
 public:
  static void SetUpTestSuite ()
  {
    // Set before the base class starts the server, which is when it takes effect.
    tls_ = true;
    NginxSuite::SetUpTestSuite ();
  }
  static void TearDownTestSuite ()
  {
    // The reverse order of the setup: the base class takes down what it started while the flag
    // still has the same value, and only then is it cleared, so that suites run later in this
    // process get a server without TLS.
    NginxSuite::TearDownTestSuite ();
    tls_ = false;
  }

 protected:
  void SetUp () override
  {
    NginxSuite::SetUp ();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before anything is served.
    if (IsSkipped () || HasFatalFailure ())
      return;
    std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    for (int i = 0; i < 5; i++) {
      serve ("tls/s" + std::to_string (i) + ".ts", media ("tls" + std::to_string (i), 3000));
      playlist += "#EXTINF:1,\ns" + std::to_string (i) + ".ts\n";
    }
    serve ("tls/index.m3u8", playlist + "#EXT-X-ENDLIST\n");
  }
};

TEST_F (TlsStreamTest, SelfSignedServerRefusedByDefault)
{
  Client client = quick_client ();
  Stream stream (tav_hls_stream_new (client.get (), url ("tls/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  // quick_client allows one retry, and a retry would leave a fault chunk in the run; that it stays
  // empty shows the refused handshake was not repeated.
  pull_all (stream.get (), run);
  ASSERT_NE (run.error, nullptr);
  EXPECT_TRUE (g_error_matches (run.error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_TRANSFER))
      << run.error->message;
  // A certificate that does not check out is not tried again.
  EXPECT_TRUE (run.chunks.empty ());
}

TEST_F (TlsStreamTest, CaFileOverHttp2OnOneConnection)
{
  Client client = quick_client ();
  // Verification stays on. The test's own certificate is accepted because the file given here
  // vouches for it.
  tav_hls_client_set_tls (client.get (), TRUE, ca_file_.c_str ());
  Stream stream (tav_hls_stream_new (client.get (), url ("tls/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run);
  EXPECT_EQ (run.error, nullptr) << run.error->message;
  ASSERT_EQ (run.chunks.size (), 5u);
  for (int i = 0; i < 5; i++)
    EXPECT_EQ (bytes_of (run.chunks[static_cast<gsize> (i)].get ()), media ("tls" + std::to_string (i), 3000));
  // The playlist and five segments.
  auto lines = log_lines ("GET /tls/", 6);
  ASSERT_EQ (lines.size (), 6u);
  std::set<std::string> connections;
  for (const std::string &line : lines) {
    // The quote closes the request line in the log, so the text matches the protocol field and not
    // a part of some path.
    EXPECT_NE (line.find ("HTTP/2.0\""), std::string::npos) << line;
    connections.insert (line.substr (line.rfind ("conn=")));
  }
  EXPECT_EQ (connections.size (), 1u);
}

TEST_F (TlsStreamTest, VerificationOffTakesAnyCertificate)
{
  Client client = quick_client ();
  // No CA file is given, so the self-signed certificate is accepted only because verification is
  // off.
  tav_hls_client_set_tls (client.get (), FALSE, nullptr);
  Stream stream (tav_hls_stream_new (client.get (), url ("tls/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  Pulled run;
  pull_all (stream.get (), run);
  EXPECT_EQ (run.error, nullptr) << run.error->message;
  EXPECT_EQ (run.of_kind (TAV_HLS_CHUNK_SEGMENT).size (), 5u);
}

}  // namespace
}  // namespace tavhls::test

namespace tavhls::test {
namespace {

// What a monitor sees: each playlist answer in the order of the stream,
// with the URL asked for and its timing, and the HTTP status of each piece
// of media (a lost segment's among them).
TEST_F (StreamTest, PlaylistAnswersHandedOutWithTheirTiming)
{
  const std::string live = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
      "#EXTINF:1,\na0.ts\n#EXTINF:1,\ngone.ts\n";
  serve ("watched/a0.ts", "a0");
  serve ("watched/index.m3u8", live);
  Client client = quick_client ();
  // Without retries the missing gone.ts is reported lost after its first 404, with no fault chunk
  // in between.
  tav_hls_client_set_retries (client.get (), 0, 10);
  Stream stream (tav_hls_stream_new (client.get (), url ("watched/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_PLAYLISTS));
  Pulled run;
  pull_all (stream.get (), run, 3);
  // Three chunks were taken from the live text. Adding ENDLIST now makes the stream find a changed
  // playlist on a reload, which yields at least one more answer to report and then lets the stream
  // end.
  serve ("watched/index.m3u8", live + "#EXT-X-ENDLIST\n");
  pull_all (stream.get (), run);
  EXPECT_EQ (run.error, nullptr);

  std::vector<const TavHLSChunk *> playlists = run.of_kind (TAV_HLS_CHUNK_PLAYLIST);
  // Not an exact number: unchanged reloads may have been answered before the new text was in
  // place, and each of those is handed out as well.
  ASSERT_GE (playlists.size (), 2u);
  EXPECT_EQ (run.chunks[0]->kind, TAV_HLS_CHUNK_PLAYLIST);
  EXPECT_EQ (bytes_of (playlists[0]), live);
  for (const TavHLSChunk *p : playlists) {
    EXPECT_STREQ (p->uri, url ("watched/index.m3u8").c_str ());
    EXPECT_EQ (p->http_status, 200u);
    // Fatal, because comparing an unset time on the next line would mean nothing.
    ASSERT_TRUE (TAV_CLOCK_TIME_IS_VALID (p->requested));
    EXPECT_LE (p->requested, p->answered);
  }
  EXPECT_EQ (bytes_of (playlists.back ()), live + "#EXT-X-ENDLIST\n");

  std::vector<const TavHLSChunk *> segments = run.of_kind (TAV_HLS_CHUNK_SEGMENT);
  ASSERT_EQ (segments.size (), 1u);
  EXPECT_EQ (segments[0]->http_status, 200u);
  EXPECT_LE (segments[0]->requested, segments[0]->answered);
  // Both times are on one clock, and a segment can be asked for only after the playlist that lists
  // it has arrived.
  EXPECT_GE (segments[0]->requested, playlists[0]->answered);
  std::vector<const TavHLSChunk *> lost = run.of_kind (TAV_HLS_CHUNK_LOST);
  ASSERT_EQ (lost.size (), 1u);
  // The second entry of a playlist that starts at 0.
  EXPECT_EQ (lost[0]->sequence, 1);
  EXPECT_EQ (lost[0]->http_status, 404u);
}

}  // namespace
}  // namespace tavhls::test

namespace tavhls::test {
namespace {

// The sequence numbers of the segments pulled, a section as "init", the
// first after a seek marked with "!".
std::string pull_labels (TavHLSStream *stream, std::size_t count, GError **error)
{
  // For example "init 2! 3 " or "init 3! 4 end". Each entry is followed by a space except "end",
  // which stands for both a normal end and a failure; the caller's error tells which.
  std::string labels;
  // Init sections and the end use up a turn each, so "init 3! 4 end" takes a count of 4.
  for (std::size_t i = 0; i < count; i++) {
    TavHLSChunk *chunk = nullptr;
    if (!tav_hls_stream_next (stream, &chunk, kWait, error)) {
      labels += "end";
      break;
    }
    if (chunk->kind == TAV_HLS_CHUNK_INIT_SECTION)
      labels += "init ";
    else
      labels += std::to_string (chunk->sequence) + (chunk->discontinuity ? "! " : " ");
    // Chunks are not kept here, so each reference is dropped once its label is written.
    tav_hls_chunk_unref (chunk);
  }
  return labels;
}

TEST_F (StreamTest, OnDemandSeekGoesOnFromTheSegmentOfThePosition)
{
  // Five segments of 2 seconds: 0 covers 0 to 2, 1 covers 2 to 4, and so on up to 10 seconds.
  // Position 5 therefore falls into segment 2, and 7 into segment 3.
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MAP:URI=\"init.mp4\"\n";
  serve ("seek/init.mp4", "init");
  for (int i = 0; i < 5; i++) {
    serve ("seek/s" + std::to_string (i) + ".m4s", "s" + std::to_string (i));
    text += "#EXTINF:2,\ns" + std::to_string (i) + ".m4s\n";
  }
  serve ("seek/index.m3u8", text + "#EXT-X-ENDLIST\n");
  Client client = quick_client ();
  Stream stream (tav_hls_stream_new (client.get (), url ("seek/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  GError *error = nullptr;
  EXPECT_EQ (pull_labels (stream.get (), 2, &error), "init 0 ");
  // Forward into the middle of segment 2, then back to the start.
  ASSERT_TRUE (tav_hls_stream_seek (stream.get (), 5 * TAV_SECOND, &error));
  // The init section comes again after a seek, although the stream had handed it out before, and
  // the first segment carries the discontinuity.
  EXPECT_EQ (pull_labels (stream.get (), 3, &error), "init 2! 3 ");
  ASSERT_TRUE (tav_hls_stream_seek (stream.get (), 0, &error));
  // The count of 8 is more than the seven turns needed (the section, five segments, the end), so a
  // segment too many would show.
  EXPECT_EQ (pull_labels (stream.get (), 8, &error), "init 0! 1 2 3 4 end");
  EXPECT_EQ (error, nullptr);
  // After the end as well.
  ASSERT_TRUE (tav_hls_stream_seek (stream.get (), 7 * TAV_SECOND, &error));
  EXPECT_EQ (pull_labels (stream.get (), 4, &error), "init 3! 4 end");
  // A closed stream does not.
  tav_hls_stream_close (stream.get ());
  EXPECT_FALSE (tav_hls_stream_seek (stream.get (), 0, &error));
  EXPECT_TRUE (g_error_matches (error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_CLOSED));
  g_clear_error (&error);

  // Asked before the first chunk, past the end: nothing to hand out.
  Stream past (tav_hls_stream_new (client.get (), url ("seek/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  // The seek is accepted before any playlist has been pulled, and the position, far beyond the 10
  // seconds of media, takes effect on the first pull: a plain end, not an error.
  ASSERT_TRUE (tav_hls_stream_seek (past.get (), 60 * TAV_SECOND, &error));
  EXPECT_EQ (pull_labels (past.get (), 3, &error), "end");
  EXPECT_EQ (error, nullptr);
}

TEST_F (StreamTest, LiveStreamRefusesToSeek)
{
  serve ("seek-live/a0.ts", "a0");
  serve ("seek-live/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\na0.ts\n");
  Client client = quick_client ();
  Stream stream (tav_hls_stream_new (client.get (), url ("seek-live/index.m3u8").c_str (),
      TAV_HLS_VARIANT_HIGHEST, 0, TAV_HLS_STREAM_NONE));
  GError *error = nullptr;
  // One segment is pulled first so that the stream has loaded the playlist and can know that it is
  // live.
  EXPECT_EQ (pull_labels (stream.get (), 1, &error), "0 ");
  EXPECT_FALSE (tav_hls_stream_seek (stream.get (), 0, &error));
  EXPECT_TRUE (g_error_matches (error, TAV_HLS_CLIENT_ERROR, TAV_HLS_CLIENT_ERROR_PLAYLIST));
  g_clear_error (&error);
}

}  // namespace
}  // namespace tavhls::test
