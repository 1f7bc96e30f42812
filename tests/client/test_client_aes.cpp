// SPDX-License-Identifier: LGPL-2.1-or-later
// AES-128 beyond whole segments, against nginx: fMP4 media made by ffmpeg,
// encrypted by openssl's command line at test time (the initialisation
// section under the key in force at its EXT-X-MAP, the parts of a
// low-latency playlist each on their own), and the bytes the stream hands
// out compared with the clear files.
#include "nginx-fixture.h"

#include <string>
#include <vector>

#include <tavhls/client.h>

namespace tavhls::test {
namespace {

constexpr gint64 kWait = 30 * G_TIME_SPAN_SECOND;   // a bound, never a measure
const char kKeyHex[] = "000102030405060708090a0b0c0d0e0f";
const char kMapIvHex[] = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

struct ChunkUnref {
  void operator() (TavHLSChunk *c) const { tav_hls_chunk_unref (c); }
};
using Chunk = std::unique_ptr<TavHLSChunk, ChunkUnref>;

std::string read_file (const std::string &path)
{
  gchar *data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents (path.c_str (), &data, &size, nullptr))
    return std::string ();
  std::string out (data, size);
  g_free (data);
  return out;
}

std::string bytes_of (const TavHLSChunk *chunk)
{
  gsize size = 0;
  const void *data = chunk->data != nullptr ? g_bytes_get_data (chunk->data, &size) : nullptr;
  return data != nullptr ? std::string (static_cast<const char *> (data), size) : std::string ();
}

// The IV of media sequence number @n, as openssl takes it.
std::string iv_of (int n)
{
  gchar *hex = g_strdup_printf ("%032x", n);
  std::string out (hex);
  g_free (hex);
  return out;
}

class AesTest : public NginxSuite {
 public:
  static void SetUpTestSuite ()
  {
    NginxSuite::SetUpTestSuite ();
    if (!base_.empty ())
      make_media ();
  }

 protected:
  void SetUp () override
  {
    NginxSuite::SetUp ();
    if (IsSkipped () || HasFatalFailure ())
      return;
    if (!media_failed_.empty ()) {
      if (g_strcmp0 (g_getenv ("CI"), "true") == 0 || media_failed_.find ("missing") == std::string::npos)
        FAIL () << media_failed_;
      GTEST_SKIP () << media_failed_;
    }
  }

  static std::string clear (const std::string &name) { return read_file (clear_dir_ + "/" + name); }

  // Encrypts the clear file @name into the served @target with @iv.
  static void encrypt_as (const std::string &name, const std::string &target, const std::string &iv)
  {
    std::string command = "openssl enc -aes-128-cbc -K " + std::string (kKeyHex) + " -iv " + iv +
        " -in '" + clear_dir_ + "/" + name + "' -out '" + root_ + "/" + target + "'";
    gint status = 0;
    ASSERT_TRUE (g_spawn_command_line_sync (command.c_str (), nullptr, nullptr, &status, nullptr));
    ASSERT_TRUE (g_spawn_check_wait_status (status, nullptr)) << command;
  }

  static std::vector<Chunk> pull (const std::string &path, TavHLSStreamFlags flags, std::size_t limit,
      GError **error)
  {
    TavHLSClient *client = tav_hls_client_new ();
    tav_hls_client_set_retries (client, 1, 10);
    TavHLSStream *stream = tav_hls_stream_new (client, url (path).c_str (), TAV_HLS_VARIANT_HIGHEST,
        0, flags);
    std::vector<Chunk> chunks;
    TavHLSChunk *chunk = nullptr;
    while (chunks.size () < limit && tav_hls_stream_next (stream, &chunk, kWait, error))
      chunks.emplace_back (chunk);
    tav_hls_stream_unref (stream);
    tav_hls_client_unref (client);
    return chunks;
  }

  static inline std::string clear_dir_;
  static inline std::string media_failed_;

 private:
  // Three one-second fMP4 segments (init.mp4, m0.m4s ...) by ffmpeg, and
  // the key file.
  static void make_media ()
  {
    clear_dir_ = std::string (work_) + "/clear";
    for (const char *tool : {"ffmpeg", "openssl"}) {
      gchar *found = g_find_program_in_path (tool);
      if (found == nullptr) {
        media_failed_ = std::string (tool) + " is missing (make deps installs it)";
        return;
      }
      g_free (found);
    }
    std::string script = std::string (". '") + TAVHLS_SERVER_SCRIPT + "' && hls_make_vod '" +
        clear_dir_ + "' m 3 -hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4 "
        "-hls_segment_filename '" + clear_dir_ + "/m%d.m4s'";
    const gchar *argv[] = {"bash", "-c", script.c_str (), nullptr};
    gint status = 0;
    if (!g_spawn_sync (nullptr, const_cast<gchar **> (argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
            nullptr, nullptr, nullptr, &status, nullptr) ||
        !g_spawn_check_wait_status (status, nullptr) ||
        !g_file_test ((clear_dir_ + "/m2.m4s").c_str (), G_FILE_TEST_EXISTS)) {
      media_failed_ = "ffmpeg made no fMP4 media";
      return;
    }
    std::string key;
    for (int i = 0; i < 16; i++)
      key.push_back (static_cast<char> (i));
    serve ("aes/k.key", key);
  }
};

struct SectionCase {
  const char *name;
  const char *key_line;     // the EXT-X-KEY line, placed before or after the map
  bool key_before_map;
  bool section_encrypted;   // the section is served encrypted (with kMapIvHex)
  bool segments_use_key_iv; // the segments' IV is the key's, else their numbers
  bool lost;                // the section cannot be decrypted: every segment lost
};

class AesSectionTest : public AesTest, public testing::WithParamInterface<SectionCase> {};

TEST_P (AesSectionTest, SectionDecryptedWithTheKeyInForceAtItsMap)
{
  const SectionCase &c = GetParam ();
  std::string dir = std::string ("aes/") + c.name + "/";
  g_mkdir_with_parents ((root_ + "/" + dir).c_str (), 0700);
  if (c.section_encrypted)
    encrypt_as ("init.mp4", dir + "init.mp4", kMapIvHex);
  else
    serve (dir + "init.mp4", clear ("init.mp4"));
  for (int i = 0; i < 3; i++)
    encrypt_as ("m" + std::to_string (i) + ".m4s", dir + "m" + std::to_string (i) + ".m4s",
        c.segments_use_key_iv ? kMapIvHex : iv_of (i));
  std::string key = c.key_line;
  std::string text = "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:1\n";
  text += c.key_before_map ? key + "\n#EXT-X-MAP:URI=\"init.mp4\"\n" : "#EXT-X-MAP:URI=\"init.mp4\"\n" + key + "\n";
  for (int i = 0; i < 3; i++)
    text += "#EXTINF:1,\nm" + std::to_string (i) + ".m4s\n";
  serve (dir + "index.m3u8", text + "#EXT-X-ENDLIST\n");

  GError *error = nullptr;
  std::vector<Chunk> chunks = pull (dir + "index.m3u8", TAV_HLS_STREAM_NONE, 100, &error);
  EXPECT_EQ (error, nullptr) << error->message;
  g_clear_error (&error);
  if (c.lost) {
    ASSERT_EQ (chunks.size (), 3u);
    for (const Chunk &chunk : chunks) {
      EXPECT_EQ (chunk->kind, TAV_HLS_CHUNK_LOST);
      EXPECT_NE (strstr (chunk->message, "without IV"), nullptr) << chunk->message;
    }
    return;
  }
  ASSERT_EQ (chunks.size (), 4u);
  EXPECT_EQ (chunks[0]->kind, TAV_HLS_CHUNK_INIT_SECTION);
  EXPECT_EQ (bytes_of (chunks[0].get ()), clear ("init.mp4"));
  for (int i = 0; i < 3; i++) {
    const TavHLSChunk *segment = chunks[static_cast<gsize> (i) + 1].get ();
    EXPECT_EQ (segment->kind, TAV_HLS_CHUNK_SEGMENT);
    EXPECT_EQ (bytes_of (segment), clear ("m" + std::to_string (i) + ".m4s")) << i;
  }
}

INSTANTIATE_TEST_SUITE_P (Sections, AesSectionTest, testing::Values (
    SectionCase {"key_with_iv_before_map",
        "#EXT-X-KEY:METHOD=AES-128,URI=\"../k.key\",IV=0xa0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
        true, true, true, false},
    // The key comes after the map: the section is clear, the segments not.
    SectionCase {"key_after_map", "#EXT-X-KEY:METHOD=AES-128,URI=\"../k.key\"",
        false, false, false, false},
    // A section has no number to stand for the IV: nothing is guessed.
    SectionCase {"key_without_iv_before_map", "#EXT-X-KEY:METHOD=AES-128,URI=\"../k.key\"",
        true, true, false, true}),
    [] (const testing::TestParamInfo<SectionCase> &info) { return std::string (info.param.name); });

// A live low-latency playlist of two segments of two parts each (ffmpeg's
// fragments m0..m2 and init.mp4 again), every part encrypted on its own
// with its segment's number as IV: the parts come out clear.
TEST_F (AesTest, PartsDecryptedEachOnItsOwn)
{
  const std::string dir = "aes/parts/";
  g_mkdir_with_parents ((root_ + "/" + dir).c_str (), 0700);
  serve (dir + "init.mp4", clear ("init.mp4"));
  const int fragment_of[] = {0, 1, 2, 0};
  std::string text = "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:2\n"
      "#EXT-X-SERVER-CONTROL:PART-HOLD-BACK=4.0\n#EXT-X-PART-INF:PART-TARGET=1.0\n"
      "#EXT-X-MAP:URI=\"init.mp4\"\n#EXT-X-KEY:METHOD=AES-128,URI=\"../k.key\"\n";
  for (int segment = 0; segment < 2; segment++) {
    for (int part = 0; part < 2; part++) {
      std::string name = "p" + std::to_string (segment) + "." + std::to_string (part) + ".m4s";
      encrypt_as ("m" + std::to_string (fragment_of[segment * 2 + part]) + ".m4s", dir + name,
          iv_of (segment));
      text += "#EXT-X-PART:DURATION=1.0,INDEPENDENT=YES,URI=\"" + name + "\"\n";
    }
    text += "#EXTINF:2,\ns" + std::to_string (segment) + ".m4s\n";
  }
  serve (dir + "index.m3u8", text);

  GError *error = nullptr;
  std::vector<Chunk> chunks = pull (dir + "index.m3u8", TAV_HLS_STREAM_LOW_LATENCY, 5, &error);
  ASSERT_EQ (chunks.size (), 5u) << (error != nullptr ? error->message : "");
  g_clear_error (&error);
  EXPECT_EQ (chunks[0]->kind, TAV_HLS_CHUNK_INIT_SECTION);
  EXPECT_EQ (bytes_of (chunks[0].get ()), clear ("init.mp4"));
  for (int i = 0; i < 4; i++) {
    const TavHLSChunk *part = chunks[static_cast<gsize> (i) + 1].get ();
    EXPECT_EQ (part->kind, TAV_HLS_CHUNK_PART) << i;
    EXPECT_EQ (part->sequence, i / 2);
    EXPECT_EQ (part->part_index, i % 2);
    EXPECT_FALSE (part->encrypted);
    EXPECT_EQ (bytes_of (part), clear ("m" + std::to_string (fragment_of[i]) + ".m4s")) << i;
  }
}

}  // namespace
}  // namespace tavhls::test
