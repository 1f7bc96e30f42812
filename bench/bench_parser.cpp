// Parser throughput on large playlists: first loads, refreshes of a sliding
// live window, and master playlists with many variants and renditions.
#include <benchmark/benchmark.h>

#include <string>

#include "m3u8-private.h"

namespace {

std::string media_playlist (int segments, int first_sequence, bool endlist)
{
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n";
  text += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string (first_sequence) + "\n";
  for (int i = 0; i < segments; ++i) {
    text += "#EXTINF:5.005,\n";
    text += "segment" + std::to_string (first_sequence + i) + ".ts?token=abcdef\n";
  }
  if (endlist)
    text += "#EXT-X-ENDLIST\n";
  return text;
}

std::string master_playlist (int variants)
{
  std::string text = "#EXTM3U\n";
  for (int i = 0; i < 4; ++i)
    text += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"lang" + std::to_string (i) +
        "\",LANGUAGE=\"en\",DEFAULT=YES,AUTOSELECT=YES,URI=\"audio/" + std::to_string (i) + ".m3u8\"\n";
  for (int i = 0; i < variants; ++i) {
    text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string (100000 + (i * 7919) % 900000) +
        ",RESOLUTION=1280x720,CODECS=\"avc1.4d401f, mp4a.40.2\",AUDIO=\"aud\"\n";
    text += "video/" + std::to_string (i) + "/index.m3u8\n";
  }
  return text;
}

void BM_MediaFirstLoad (benchmark::State &state)
{
  const std::string text = media_playlist (static_cast<int> (state.range (0)), 0, true);
  for (auto _ : state) {
    TavM3U8 *m3u8 = tav_m3u8_new ();
    tav_m3u8_set_uri (m3u8, "http://media.example.com/live/index.m3u8", nullptr, "bench");
    benchmark::DoNotOptimize (tav_m3u8_update (m3u8, g_strdup (text.c_str ())));
    tav_m3u8_unref (m3u8);
  }
  state.SetBytesProcessed (static_cast<int64_t> (state.iterations ()) * static_cast<int64_t> (text.size ()));
  state.SetItemsProcessed (state.iterations () * state.range (0));
}
BENCHMARK (BM_MediaFirstLoad)->Arg (10)->Arg (1000)->Arg (100000)->Unit (benchmark::kMicrosecond);

// A live window sliding by one segment per refresh, as a player sees it.
void BM_LiveRefresh (benchmark::State &state)
{
  const int window = static_cast<int> (state.range (0));
  TavM3U8 *m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, "http://media.example.com/live/index.m3u8", nullptr, "bench");
  int sequence = 0;
  std::string text = media_playlist (window, sequence, false);
  tav_m3u8_update (m3u8, g_strdup (text.c_str ()));
  for (auto _ : state) {
    state.PauseTiming ();
    text = media_playlist (window, ++sequence, false);
    state.ResumeTiming ();
    benchmark::DoNotOptimize (tav_m3u8_update (m3u8, g_strdup (text.c_str ())));
  }
  tav_m3u8_unref (m3u8);
  state.SetItemsProcessed (state.iterations () * window);
}
BENCHMARK (BM_LiveRefresh)->Arg (6)->Arg (1000)->Arg (20000)->Unit (benchmark::kMicrosecond);

void BM_MasterPlaylist (benchmark::State &state)
{
  const std::string text = master_playlist (static_cast<int> (state.range (0)));
  for (auto _ : state) {
    TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (
        g_strdup (text.c_str ()), "http://base.example.com/master.m3u8");
    benchmark::DoNotOptimize (master);
    tav_hls_master_playlist_unref (master);
  }
  state.SetItemsProcessed (state.iterations () * state.range (0));
}
BENCHMARK (BM_MasterPlaylist)->Arg (8)->Arg (1000)->Arg (20000)->Unit (benchmark::kMicrosecond);

// A reader walking a long on-demand playlist from end to end.
void BM_NavigateForward (benchmark::State &state)
{
  const int segments = static_cast<int> (state.range (0));
  const std::string text = media_playlist (segments, 0, true);
  TavM3U8 *m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, "http://media.example.com/vod/index.m3u8", nullptr, "bench");
  tav_m3u8_update (m3u8, g_strdup (text.c_str ()));
  for (auto _ : state) {
    state.PauseTiming ();
    m3u8->current_file = m3u8->files;
    m3u8->sequence = 0;
    state.ResumeTiming ();
    while (TavM3U8MediaFile *file = tav_m3u8_get_next_fragment (m3u8, TRUE, nullptr, nullptr, nullptr)) {
      tav_m3u8_media_file_unref (file);
      tav_m3u8_advance_fragment (m3u8, TRUE);
    }
  }
  tav_m3u8_unref (m3u8);
  state.SetItemsProcessed (state.iterations () * segments);
}
BENCHMARK (BM_NavigateForward)->Arg (10000)->Unit (benchmark::kMicrosecond);

}  // namespace
