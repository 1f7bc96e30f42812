// SPDX-License-Identifier: LGPL-2.1-or-later
#include "playlists.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

namespace {

// 2026-12-20T10:00:00.000Z plus a number of milliseconds, as ISO 8601.
std::string date_time_after (std::int64_t milliseconds)
{
  // The clock starts at 10:00:00, so those ten hours are added before splitting into days. For
  // 5005000 ms, 5005 s plus 36000 s is 41005 s: day 20, 11:23:25.000.
  const std::int64_t total_seconds = 10 * 3600 + milliseconds / 1000;
  // Whole days are only added to the day of the month; month and year are fixed, so this must stay
  // at 11 or below.
  const std::int64_t days = total_seconds / 86400;
  const std::int64_t s = total_seconds % 86400;
  char out[64];
  // Enough days for the longest playlist here (100 000 × 5 s is under a week).
  std::snprintf (out, sizeof out, "2026-12-%02dT%02d:%02d:%02d.%03dZ",
      static_cast<int> (20 + days), static_cast<int> (s / 3600), static_cast<int> (s / 60 % 60),
      static_cast<int> (s % 60), static_cast<int> (milliseconds % 1000));
  return out;
}

// Multiplying by an odd constant modulo 2^64 maps different n to different low halves, so no two
// keys share an IV. The result is "0x" and 32 hex digits, which fits the 40 bytes with its
// terminator.
std::string hex_iv (std::int64_t n)
{
  char out[40];
  std::snprintf (out, sizeof out, "0x%016llx%016llx", 0x5eed5eedULL,
      static_cast<unsigned long long> (n) * 0x9e3779b97f4a7c15ULL);
  return out;
}

}  // namespace

std::string media_playlist (const MediaOptions &o)
{
  std::string text = "#EXTM3U\n#EXT-X-VERSION:";
  // EXT-X-BYTERANGE needs protocol version 4; decimal EXTINF durations need 3.
  text += o.keys_and_ranges ? "4" : "3";
  text += "\n#EXT-X-TARGETDURATION:6\n";
  if (o.endlist)
    text += "#EXT-X-PLAYLIST-TYPE:VOD\n";
  // Without this tag a reader must count from 0, while the URIs below are still numbered from
  // first_sequence.
  if (o.media_sequence_tag)
    text += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string (o.first_sequence) + "\n";
  const std::string prefix = o.absolute_uris ? "https://cdn.example.com/live/channel7/" : "";

  // Running byte position in the current chunk file, back to 0 at each multiple of 100. A window
  // that opens inside a file starts further in: n = 1050 gives 50 × 1048576 = 52428800.
  std::int64_t offset = 0;
  for (int i = 0; i < o.segments; ++i) {
    const std::int64_t n = o.first_sequence + i;
    // The i == 0 case gives a window that opens between multiples of 100 its key at once: from
    // 1050, key 10 comes first, then key 11 at 1100.
    if (o.keys_and_ranges && (n % 100 == 0 || i == 0)) {
      text += "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.example.com/key?id=" +
          std::to_string (n / 100) + "\",IV=" + hex_iv (n / 100) + "\n";
    }
    if (n % 50 == 0)
      text += "#EXT-X-PROGRAM-DATE-TIME:" + date_time_after (n * 5005) + "\n";
    text += "#EXTINF:5.005,\n";
    if (o.keys_and_ranges) {
      // A hundred ranges of about 1 MB in each chunk file.
      if (n % 100 == 0 || i == 0)
        offset = (n % 100) * 1048576;
      // Lengths vary between 1048000 and 1048999 but depend on n alone. Segment 1000 gets
      // 1048000@0 and segment 1001 gets 1048919@1048000, so the ranges within a file are
      // contiguous.
      const std::int64_t length = 1048000 + (n * 7919) % 1000;
      text += "#EXT-X-BYTERANGE:" + std::to_string (length) + "@" + std::to_string (offset) + "\n";
      offset += length;
      text += prefix + "chunk_" + std::to_string (n / 100) + ".ts?session=" + o.session + "\n";
    } else {
      text += prefix + "segment_" + std::to_string (n) + ".ts?session=" + o.session +
          "&token=8d1e44b0\n";
    }
  }
  if (o.endlist)
    text += "#EXT-X-ENDLIST\n";
  return text;
}

std::string low_latency_playlist (const LowLatencyOptions &o)
{
  // The header is fixed and its values depend on each other: PART-HOLD-BACK is three times
  // PART-TARGET, and CAN-SKIP-UNTIL six times the target duration.
  std::string text = "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:4\n"
      "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,CAN-SKIP-UNTIL=24.0,PART-HOLD-BACK=3.012\n"
      "#EXT-X-PART-INF:PART-TARGET=1.004\n"
      "#EXT-X-MEDIA-SEQUENCE:" + std::to_string (o.first_sequence) + "\n"
      "#EXT-X-MAP:URI=\"init.mp4?session=a81f3c\"\n"
      "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://keys.example.com/channel7?id=5eed\","
      "KEYFORMAT=\"com.apple.streamingkeydelivery\",KEYFORMATVERSIONS=\"1\"\n"
      "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"data:text/plain;base64,AAAAW3Bzc2gAAAAA7e+LqXnWSs6jyCfc1R0h7QAAADsIARIQ62dqu8s0Xpa7z2FmMPGj2hoNd2lkZXZpbmVfdGVzdCIQZmtqM2xqYVNkZmFsa3IzaioCSEQyAA==\","
      "KEYFORMAT=\"urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed\",KEYFORMATVERSIONS=\"1\"\n";
  // Four parts give 1.001 s, under the PART-TARGET of 1.004 in the header. Fewer parts would be
  // longer than that target, and zero would divide by zero.
  const double part_seconds = 4.004 / o.parts_per_segment;
  char part_duration[32];
  std::snprintf (part_duration, sizeof part_duration, "%.3f", part_seconds);
  // Shared by the finished segments and the one still being made, so both name their parts alike.
  auto add_parts = [&] (std::int64_t n, int count) {
    for (int k = 0; k < count; ++k) {
      text += std::string ("#EXT-X-PART:DURATION=") + part_duration + ",URI=\"segment_" +
          std::to_string (n) + "." + std::to_string (k) + ".m4s?session=a81f3c\"" +
          (k == 0 ? ",INDEPENDENT=YES" : "") + "\n";
    }
  };
  for (int i = 0; i < o.segments; ++i) {
    const std::int64_t n = o.first_sequence + i;
    // Unlike media_playlist(), the first segment is dated wherever the window opens.
    if (n % 50 == 0 || i == 0)
      text += "#EXT-X-PROGRAM-DATE-TIME:" + date_time_after (n * 4004) + "\n";
    // A multiple of 100 is also one of 50, so a date range follows a program date-time of the same
    // instant. The number inside the SCTE-35 bytes runs from 1000 to 9999, which keeps the hex
    // string at one length.
    if (n % 100 == 0) {
      text += "#EXT-X-DATERANGE:ID=\"splice-" + std::to_string (n) +
          "\",CLASS=\"com.example.ad\",START-DATE=\"" + date_time_after (n * 4004) +
          "\",PLANNED-DURATION=30.030,SCTE35-OUT=0xFC302500000000000000FFF014050000" +
          std::to_string (1000 + n % 9000) + "7FEFFE0029325EFE0029325E0001010100000000,"
          "X-COM-EXAMPLE-AD-ID=\"ad-" + std::to_string (n) + "\"\n";
    }
    add_parts (n, o.parts_per_segment);
    text += "#EXTINF:4.004,\nsegment_" + std::to_string (n) + ".m4s?session=a81f3c\n";
  }
  // The segment being made has parts 0 and 1 but no EXTINF or URI line yet. The count of 2, the
  // ".2" in the preload hint and LAST-PART=1 describe the same position and must change together.
  const std::int64_t next = o.first_sequence + o.segments;
  add_parts (next, 2);
  text += "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"segment_" + std::to_string (next) +
      ".2.m4s?session=a81f3c\"\n";
  for (const char *rendition : { "720p", "360p" })
    text += std::string ("#EXT-X-RENDITION-REPORT:URI=\"../") + rendition + "/index.m3u8\",LAST-MSN=" +
        std::to_string (next) + ",LAST-PART=1\n";
  return text;
}

std::string master_playlist (int variants, int iframe_variants)
{
  static const char *const kLanguages[] = { "en", "fr", "de", "es" };
  std::string text = "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-INDEPENDENT-SEGMENTS\n";
  // Only the first language is the default, as a group may have one at most. The GROUP-ID must
  // match the AUDIO attribute of the variants below, as "subs" must match SUBTITLES.
  for (int i = 0; i < 4; ++i) {
    text += std::string ("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"audio-") + kLanguages[i] +
        "\",LANGUAGE=\"" + kLanguages[i] + "\",DEFAULT=" + (i == 0 ? "YES" : "NO") +
        ",AUTOSELECT=YES,CHANNELS=\"2\",URI=\"audio/" + kLanguages[i] + "/index.m3u8\"\n";
  }
  for (int i = 0; i < 4; ++i) {
    text += std::string ("#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"subtitles-") +
        kLanguages[i] + "\",LANGUAGE=\"" + kLanguages[i] +
        "\",DEFAULT=NO,AUTOSELECT=YES,FORCED=NO,URI=\"subtitles/" + kLanguages[i] + "/index.m3u8\"\n";
  }
  static const struct { int width, height; } kSizes[] = {
    { 416, 234 }, { 640, 360 }, { 768, 432 }, { 960, 540 }, { 1280, 720 }, { 1920, 1080 },
  };
  for (int i = 0; i < variants; ++i) {
    const auto &size = kSizes[i % 6];
    // Spreads the bandwidths without a random source: variant 0 gets 200000, variant 1 gets 207919
    // with an average of 187127. The sum wraps below 8000000 from variant 985 on.
    const int bandwidth = 200000 + (i * 7919) % 7800000;
    text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string (bandwidth) +
        ",AVERAGE-BANDWIDTH=" + std::to_string (bandwidth * 9 / 10) +
        ",CODECS=\"avc1.640028,mp4a.40.2\",RESOLUTION=" + std::to_string (size.width) + "x" +
        std::to_string (size.height) +
        ",FRAME-RATE=29.970,AUDIO=\"aac\",SUBTITLES=\"subs\",CLOSED-CAPTIONS=NONE\n";
    // Sizes repeat every six variants, so the index in the path is what keeps the URIs distinct.
    text += "video/" + std::to_string (size.height) + "p_" + std::to_string (i) +
        "/index.m3u8?session=a81f3c\n";
  }
  for (int i = 0; i < iframe_variants; ++i) {
    // These URIs carry only the height, so they are distinct for up to six I-frame variants.
    const auto &size = kSizes[i % 6];
    text += "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=" + std::to_string (80000 + i * 40000) +
        ",CODECS=\"avc1.640028\",RESOLUTION=" + std::to_string (size.width) + "x" +
        std::to_string (size.height) + ",URI=\"iframe/" + std::to_string (size.height) +
        "p/index.m3u8\"\n";
  }
  return text;
}

// The length must leave room for the tag and the number, which make the strings unique.
std::vector<std::string> keys (Keys kind, int count, std::size_t length, const std::string &tag)
{
  // The second half of the 16-byte block that the old table hash multiplied
  // by its odd constant: a zero product wiped its state.
  static const unsigned char kWipe[8] = { 0xdb, 0x28, 0xb4, 0xa0, 0xd1, 0x7e, 0x03, 0xe7 };
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // A fixed seed makes every call with the same arguments return the same strings, so runs are
  // comparable. The state carries on from one string to the next.
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  auto next_char = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the high bits, since the low bits of such a generator repeat after short periods.
    return kAlphabet[(state >> 33) % 36];
  };
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string text = tag + std::to_string (i) + "-";
    switch (kind) {
      case Keys::kPlain:
        while (text.size () < length)
          text += next_char ();
        break;
      case Keys::kCollisions:
        // Pads up to the last 8 bytes: at length 32, 24 bytes of text and then kWipe. The length
        // must be a multiple of 16 for kWipe to fill the second half of the last block.
        text.resize (length - sizeof kWipe, 'a');
        text.append (reinterpret_cast<const char *> (kWipe), sizeof kWipe);
        break;
      case Keys::kNearDuplicates:
        {
          // The number in the middle, the rest shared by all.
          std::string number = std::to_string (i);
          // Replaces the common prefix built above. With tag "v", length 32 and i = 123: "v", 15
          // times 'p', "123", 13 times 's'. The tag may take at most half the length, or the
          // subtraction wraps around.
          text = tag + std::string (length / 2 - tag.size (), 'p') + number;
          text.resize (length, 's');
        }
        break;
    }
    // Changes nothing once a case has filled the length; it cuts a kPlain prefix that is longer
    // than that.
    text.resize (length);
    out.push_back (std::move (text));
  }
  return out;
}

std::string flood_master_playlist (Keys kind, int variants, std::size_t length)
{
  std::string text = "#EXTM3U\n";
  // Each variant also gets its own bandwidth, so no two differ by URI alone.
  int bandwidth = 100000;
  for (const std::string &uri : keys (kind, variants, length, "v"))
    text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string (bandwidth++) + "\n" + uri + "\n";
  return text;
}

std::string flood_renditions (Keys kind, int renditions, std::size_t length)
{
  std::string text = "#EXTM3U\n";
  int i = 0;
  for (const std::string &name : keys (kind, renditions, length, "r"))
    text += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"" + name + "\",URI=\"a" +
        std::to_string (i++) + ".m3u8\"\n";
  // One variant refers to the group, so the renditions belong to something playable.
  text += "#EXT-X-STREAM-INF:BANDWIDTH=100000,AUDIO=\"aac\"\nvideo.m3u8\n";
  return text;
}

std::string flood_media_playlist (Keys kind, int segments, std::size_t length,
    const std::string &base_uri, const std::string &session)
{
  // Segment URIs are resolved against the base's directory: the keys are
  // the resolved URIs, and the lines what follows the directory.
  const std::string directory = base_uri.substr (0, base_uri.rfind ('/') + 1);
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n";
  // The directory is part of each key's tag and is cut off again for the line, so length counts
  // the resolved URI, not the line. For kNearDuplicates, directory and session together must fit
  // in half of it.
  for (const std::string &uri : keys (kind, segments, length, directory + session))
    text += "#EXTINF:5.005,\n" + uri.substr (directory.size ()) + "\n";
  return text;
}

int count_uri_lines (const std::string &text)
{
  int count = 0;
  std::size_t start = 0;
  while (start < text.size ()) {
    std::size_t end = text.find ('\n', start);
    // A last line without a newline still counts.
    if (end == std::string::npos)
      end = text.size ();
    if (end > start && text[start] != '#')
      ++count;
    start = end + 1;
  }
  return count;
}

std::string delta_update (const std::string &text, int listed)
{
  // Where each segment's lines start: after the URI line before it, or at
  // the first segment tag for the first one.
  std::vector<std::size_t> starts;
  // next_segment holds the first tag seen since the last URI line, so a key or date before an
  // EXTINF stays with its segment; npos means none yet. header_end is set once, at the first such
  // tag of the text.
  std::size_t header_end = std::string::npos, start = 0, next_segment = std::string::npos;
  while (start < text.size ()) {
    std::size_t end = text.find ('\n', start);
    if (end == std::string::npos)
      end = text.size ();
    const std::string_view line (text.data () + start, end - start);
    const bool segment_tag = line.starts_with ("#EXTINF:") || line.starts_with ("#EXT-X-PROGRAM-DATE-TIME:") ||
        line.starts_with ("#EXT-X-KEY:") || line.starts_with ("#EXT-X-BYTERANGE:");
    if (segment_tag && header_end == std::string::npos)
      header_end = start;
    if (segment_tag && next_segment == std::string::npos)
      next_segment = start;
    if (!line.empty () && line[0] != '#') {
      // Each URI line needs one of the four tags before it, as media_playlist() writes them;
      // otherwise npos is stored as its start.
      starts.push_back (next_segment);
      next_segment = std::string::npos;
    }
    start = end + 1;
  }
  // With 10 segments and listed = 3, 7 are skipped and the copy resumes at starts[7], the eighth
  // segment. When nothing would be skipped, the full text is returned.
  const int skipped = static_cast<int> (starts.size ()) - listed;
  if (skipped <= 0 || header_end == std::string::npos)
    return text;
  // listed must be at least 1 for this index to exist. The copy runs to the end of the text, so a
  // closing EXT-X-ENDLIST is kept.
  return text.substr (0, header_end) + "#EXT-X-SKIP:SKIPPED-SEGMENTS=" + std::to_string (skipped) +
      "\n" + text.substr (starts[static_cast<std::size_t> (skipped)]);
}

}  // namespace bench
