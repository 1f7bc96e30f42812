// SPDX-License-Identifier: LGPL-2.1-or-later
// Media playlist, segment and initialisation-section records.
#include "test-support.h"

#include <cstring>
#include <string>
#include <vector>

using tavhls::test::CriticalCapture;

namespace {

TEST (MediaPlaylistRecord, ConstructionValues)
{
  // g_autoptr drops the one reference when the scope ends, also when a check fails, so no explicit
  // unref follows.
  g_autoptr (TavM3U8) m3u8 = tav_m3u8_new ();
  EXPECT_EQ (m3u8->uri, nullptr);
  EXPECT_EQ (m3u8->base_uri, nullptr);
  EXPECT_EQ (m3u8->name, nullptr);
  EXPECT_FALSE (m3u8->endlist);
  EXPECT_EQ (m3u8->version, 0);
  EXPECT_EQ (m3u8->target_duration, 0u);
  EXPECT_FALSE (m3u8->allow_cache);
  EXPECT_EQ (m3u8->files, nullptr);
  EXPECT_EQ (m3u8->current_file, nullptr);
  EXPECT_EQ (m3u8->current_file_duration, TAV_CLOCK_TIME_NONE);
  // Sequence numbers start at -1 because 0 is a valid media sequence number. In the same way the
  // unknown durations are TAV_CLOCK_TIME_NONE, which differs from a duration of 0.
  EXPECT_EQ (m3u8->sequence, -1);
  EXPECT_EQ (m3u8->sequence_position, 0u);
  EXPECT_EQ (m3u8->highest_sequence, -1);
  EXPECT_EQ (m3u8->first_file_start, 0u);
  EXPECT_EQ (m3u8->last_file_end, 0u);
  EXPECT_EQ (m3u8->duration, TAV_CLOCK_TIME_NONE);
  EXPECT_EQ (m3u8->discontinuity_sequence, 0);
  EXPECT_EQ (m3u8->last_data, nullptr);
  EXPECT_EQ (m3u8->ref_count, 1);
}

TEST (MediaPlaylistRecord, SegmentAndSectionConstruction)
{
  // Both strings are heap copies because the record takes them over; the test frees neither of
  // them.
  TavM3U8MediaFile *file = tav_m3u8_media_file_new (g_strdup ("http://media.example.com/001.ts"),
      g_strdup ("Test"), 10 * TAV_SECOND, 7, TRUE);
  EXPECT_STREQ (file->uri, "http://media.example.com/001.ts");
  EXPECT_STREQ (file->title, "Test");
  // The cast makes both sides the same type, so the check does not compare a signed with an
  // unsigned number.
  EXPECT_EQ (file->duration, static_cast<TavClockTime> (10 * TAV_SECOND));
  EXPECT_EQ (file->sequence, 7);
  EXPECT_TRUE (file->discontinuity);
  EXPECT_EQ (file->key, nullptr);
  const guint8 zero[16] = {};
  EXPECT_EQ (memcmp (file->iv, zero, 16), 0);
  EXPECT_EQ (file->offset, 0);
  EXPECT_EQ (file->size, 0);
  EXPECT_EQ (file->program_date_time, nullptr);
  EXPECT_EQ (file->init_file, nullptr);
  EXPECT_EQ (file->ref_count, 1);
  tav_m3u8_media_file_unref (file);

  TavM3U8InitFile *init = tav_m3u8_init_file_new (g_strdup ("http://base.example.com/init.mp4"));
  EXPECT_STREQ (init->uri, "http://base.example.com/init.mp4");
  // Zero-filled like every record: the parser sets offset and size.
  EXPECT_EQ (init->offset, 0);
  EXPECT_EQ (init->size, 0);
  // The count of a section is unsigned, unlike those of segments and playlists, hence the 1u.
  EXPECT_EQ (init->ref_count, 1u);
  tav_m3u8_init_file_unref (init);
}

TEST (MediaPlaylistRecord, SettingUrisTwiceReplacesThem)
{
  g_autoptr (TavM3U8) m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, "http://a.example.com/1.m3u8", "http://b.example.com/", "one");
  // The null base URI has to clear the one set before, not leave it in place.
  tav_m3u8_set_uri (m3u8, "http://a.example.com/2.m3u8", nullptr, "two");
  // The first strings are freed (the leak checkers see to that); the new ones are copies.
  EXPECT_STREQ (m3u8->uri, "http://a.example.com/2.m3u8");
  EXPECT_EQ (m3u8->base_uri, nullptr);
  EXPECT_STREQ (m3u8->name, "two");
}

TEST (MediaPlaylistRecord, TakeUriKeepsTheSameString)
{
  g_autoptr (TavM3U8) m3u8 = tav_m3u8_new ();
  // The pointer is kept after the playlist has taken the string, so that its identity can be
  // checked below.
  gchar *uri = g_strdup ("http://a.example.com/1.m3u8");
  // The test holds the playlist's lock around tav_m3u8_take_uri, whereas it calls tav_m3u8_set_uri
  // without taking the lock.
  g_mutex_lock (&m3u8->lock);
  tav_m3u8_take_uri (m3u8, uri, nullptr, nullptr);
  tav_m3u8_take_uri (m3u8, uri, nullptr, nullptr);   // the very same string: not freed
  g_mutex_unlock (&m3u8->lock);
  // Compares addresses: the playlist must hold this very string and not a copy of it.
  EXPECT_EQ (m3u8->uri, uri);
  EXPECT_STREQ (m3u8->uri, "http://a.example.com/1.m3u8");
}

TEST (MediaPlaylistRecord, TakeUriOnNullFreesWhatItWasGiven)
{
  // Has to exist before the call, since it collects the critical messages logged while it is
  // alive.
  CriticalCapture criticals;
  // Under the leak checkers this fails if the three strings are dropped on the floor.
  tav_m3u8_take_uri (nullptr, g_strdup ("u"), g_strdup ("b"), g_strdup ("n"));
  EXPECT_EQ (criticals.messages (),
      std::vector<std::string> { "tav_m3u8_take_uri: assertion 'self != NULL' failed" });
}

TEST (MediaPlaylistRecord, GetUriReturnsACopy)
{
  g_autoptr (TavM3U8) m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, "http://a.example.com/1.m3u8", nullptr, nullptr);
  gchar *copy = tav_m3u8_get_uri (m3u8);
  // Compares addresses, so a borrowed pointer with the right text would fail. The caller owns the
  // copy, and the playlist's own string must survive the g_free below.
  EXPECT_NE (copy, m3u8->uri);
  EXPECT_STREQ (copy, "http://a.example.com/1.m3u8");
  g_free (copy);
  EXPECT_STREQ (m3u8->uri, "http://a.example.com/1.m3u8");
}

TEST (MediaPlaylistRecord, ReferencesAreCounted)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  // The call returns its argument, which lets a reference be taken inside an assignment.
  EXPECT_EQ (tav_m3u8_ref (m3u8), m3u8);
  EXPECT_EQ (m3u8->ref_count, 2);
  tav_m3u8_unref (m3u8);
  EXPECT_EQ (m3u8->ref_count, 1);
  tav_m3u8_unref (m3u8);
}

TEST (MediaPlaylistRecord, SharedSectionIsFreedOnceWithTheLastSegment)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  TavM3U8InitFile *init = tav_m3u8_init_file_new (g_strdup ("http://base.example.com/init.mp4"));
  for (const char *uri : { "http://media.example.com/1.ts", "http://media.example.com/2.ts" }) {
    TavM3U8MediaFile *file = tav_m3u8_media_file_new (g_strdup (uri), nullptr, TAV_SECOND, 0, FALSE);
    // Each segment holds its own reference to the one section: 1 from creation plus 2 makes the 3
    // checked after the loop.
    file->init_file = tav_m3u8_init_file_ref (init);
    // The list takes over the segment's creating reference, so no unref follows in the loop.
    m3u8->files = g_list_append (m3u8->files, file);
  }
  EXPECT_EQ (init->ref_count, 3u);
  tav_m3u8_init_file_unref (init);   // the parser's own reference
  EXPECT_EQ (init->ref_count, 2u);

  // A reader keeps the second segment past the playlist's end.
  auto *kept = tav_m3u8_media_file_ref (static_cast<TavM3U8MediaFile *> (g_list_last (m3u8->files)->data));
  // The playlist gives up both segments. The first one dies and drops its hold on the section,
  // from 2 to 1; the second lives on through the kept reference.
  tav_m3u8_unref (m3u8);
  EXPECT_EQ (init->ref_count, 1u);
  EXPECT_STREQ (kept->init_file->uri, "http://base.example.com/init.mp4");
  tav_m3u8_media_file_unref (kept);   // frees the section; ASan and valgrind check "once"
}

TEST (MediaPlaylistRecord, ReleasingDeadRecordsWarns)
{
  CriticalCapture criticals;
  // Value-initialised on the stack, so the count is 0. The precondition must stop each call before
  // it frees anything, because this memory did not come from the heap.
  TavM3U8MediaFile dead_file {};
  TavM3U8InitFile dead_init {};
  TavM3U8 dead_playlist {};
  tav_m3u8_media_file_unref (&dead_file);
  tav_m3u8_media_file_unref (nullptr);
  tav_m3u8_init_file_unref (&dead_init);
  tav_m3u8_init_file_unref (nullptr);   // silently ignored
  tav_m3u8_unref (&dead_playlist);
  tav_m3u8_unref (nullptr);
  EXPECT_EQ (dead_file.ref_count, 0);
  // Six calls give five messages, in call order, because the null section adds none. Comparing the
  // whole vector also catches a message too many.
  EXPECT_EQ (criticals.messages (), (std::vector<std::string> {
      "tav_m3u8_media_file_unref: assertion 'self != NULL && self->ref_count > 0' failed",
      "tav_m3u8_media_file_unref: assertion 'self != NULL && self->ref_count > 0' failed",
      "tav_m3u8_init_file_unref: assertion 'self != NULL && self->ref_count > 0' failed",
      "tav_m3u8_unref: assertion 'self != NULL && self->ref_count > 0' failed",
      "tav_m3u8_unref: assertion 'self != NULL && self->ref_count > 0' failed" }));
}

TEST (MediaPlaylistRecordDeathTest, ReferenceOnADeadRecordIsFatal)
{
  // Taking a reference on a dead record aborts, while dropping one on it merely logs a critical
  // message and returns.
  TavM3U8MediaFile dead_file {};
  TavM3U8InitFile dead_init {};
  TavM3U8 dead_playlist {};
  // The parentheses are escaped because the text is a regular expression, and the source line is
  // matched as any number so that moving the code does not break the test.
  EXPECT_DEATH (tav_m3u8_media_file_ref (&dead_file),
      "ext/hls/m3u8:[0-9]+:tav_m3u8_media_file_ref: assertion failed: \\(mfile != NULL && mfile->ref_count > 0\\)");
  EXPECT_DEATH (tav_m3u8_media_file_ref (nullptr), "mfile != NULL && mfile->ref_count > 0");
  EXPECT_DEATH (tav_m3u8_init_file_ref (&dead_init),
      "tav_m3u8_init_file_ref: assertion failed: \\(ifile != NULL && ifile->ref_count > 0\\)");
  EXPECT_DEATH (tav_m3u8_ref (&dead_playlist),
      "tav_m3u8_ref: assertion failed: \\(m3u8 != NULL && m3u8->ref_count > 0\\)");
}

}  // namespace
