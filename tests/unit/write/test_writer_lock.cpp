// SPDX-License-Identifier: LGPL-2.1-or-later
// The writer reads the playlist under its lock, as every tav_m3u8_
// operation does: a refresh on another thread replaces the lists it walks.
// A race between the two shows only now and then; a lock held by the test
// itself shows at once whether the writer waits for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "model/model.h"

namespace {

// Long enough for a writer that does not wait to have written the few
// lines below many times over, however loaded the machine.
constexpr auto kHeld = std::chrono::milliseconds (300);

TEST (WriterLock, WaitsForThePlaylistsLock)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, "http://media.example.com/live/index.m3u8", nullptr, "live");
  ASSERT_TRUE (tav_m3u8_update (m3u8, g_strdup ("#EXTM3U\n#EXT-X-TARGETDURATION:4\n"
      "#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:4,\nseg-7.ts\n#EXTINF:4,\nseg-8.ts\n")));

  std::atomic<bool> started { false };
  std::atomic<bool> returned { false };
  gchar *text = nullptr;

  g_mutex_lock (&m3u8->lock);
  std::thread writer ([&] {
    started = true;
    text = tav_m3u8_write (m3u8, nullptr);
    returned = true;
  });
  while (!started.load ())
    std::this_thread::yield ();
  std::this_thread::sleep_for (kHeld);
  const bool returned_while_held = returned.load ();
  g_mutex_unlock (&m3u8->lock);
  writer.join ();

  EXPECT_FALSE (returned_while_held) << "tav_m3u8_write read the playlist while another thread held its lock";
  ASSERT_NE (text, nullptr);
  EXPECT_NE (std::string (text).find ("seg-8.ts"), std::string::npos) << text;
  g_free (text);
  tav_m3u8_unref (m3u8);
}

}  // namespace
