// SPDX-License-Identifier: LGPL-2.1-or-later
// The snapshots of a media playlist's lists and of a segment's: what each
// holds, the references it takes, and how it lives beside refreshes, on one
// thread and with a refresh running on another.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/list-index.h"
#include "model/model.h"
#include "test-support.h"

namespace {

using tavhls::test::CriticalCapture;

// Loads media playlists and compares the arrays the getters return with the lists inside the
// records. LoadedPlaylist applies a full text and then a delta update, and two parameterised
// suites run the same checks over it for each getter in their tables. Other tests hold arrays
// across a refresh and past the playlist's last unref, to show that the arrays' own references
// keep the records alive. The last test runs two readers beside a sliding window; there every
// value is derived from a sequence number or the window's base, so a reader can recognise a
// mixed-up record without knowing which window is current.
constexpr const char *kMasterUri = "http://media.example.com/live/master.m3u8";

// The master playlist defines the variables its media playlist imports.
constexpr const char *kMaster =
    "#EXTM3U\n"
    "#EXT-X-DEFINE:NAME=\"host\",VALUE=\"media.example.com\"\n"
    "#EXT-X-DEFINE:NAME=\"token\",VALUE=\"abc\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000\n"
    "http://{$host}/live/index.m3u8\n";

// A low-latency window with something in every list.
constexpr const char *kFirst =
    "#EXTM3U\n"
    "#EXT-X-VERSION:9\n"
    "#EXT-X-TARGETDURATION:4\n"
    "#EXT-X-DEFINE:IMPORT=\"host\"\n"
    "#EXT-X-DEFINE:NAME=\"seg\",VALUE=\"s\"\n"
    "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,CAN-SKIP-UNTIL=24,CAN-SKIP-DATERANGES=YES,"
    "PART-HOLD-BACK=6\n"
    "#EXT-X-PART-INF:PART-TARGET=2\n"
    "#EXT-X-MEDIA-SEQUENCE:100\n"
    "#EXT-X-DISCONTINUITY-SEQUENCE:7\n"
    "#EXT-X-FUTURE-PLAYLIST-TAG:ONE\n"
    "#EXT-X-PROGRAM-DATE-TIME:2024-01-01T00:00:00Z\n"
    "#EXT-X-DATERANGE:ID=\"ad-0\",START-DATE=\"2024-01-01T00:00:00Z\",DURATION=4\n"
    "#EXT-X-DATERANGE:ID=\"ad-1\",START-DATE=\"2024-01-01T00:00:04Z\",DURATION=4\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.example.com/k1\"\n"
    "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k1\",KEYFORMAT=\"com.example.drm\"\n"
    "#EXT-X-FUTURE-SEGMENT-TAG:TWO\n"
    "#EXT-X-PART:DURATION=2,URI=\"p100.0.mp4\",INDEPENDENT=YES\n"
    "#EXT-X-PART:DURATION=2,URI=\"p100.1.mp4\"\n"
    "#EXTINF:4,\n{$seg}100.mp4\n"
    "#EXT-X-PART:DURATION=2,URI=\"p101.0.mp4\",INDEPENDENT=YES\n"
    "#EXT-X-PART:DURATION=2,URI=\"p101.1.mp4\"\n"
    "#EXTINF:4,\n{$seg}101.mp4\n"
    "#EXTINF:4,\n{$seg}102.mp4\n"
    "#EXT-X-PART:DURATION=2,URI=\"p103.0.mp4\",INDEPENDENT=YES\n"
    "#EXT-X-PART:DURATION=1,URI=\"p103.1.mp4\"\n"
    "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p103.2.mp4\"\n"
    "#EXT-X-PRELOAD-HINT:TYPE=MAP,URI=\"init2.mp4\"\n"
    "#EXT-X-RENDITION-REPORT:URI=\"../audio/index.m3u8\",LAST-MSN=102,LAST-PART=1\n"
    "#EXT-X-RENDITION-REPORT:URI=\"../subs/index.m3u8\",LAST-MSN=102\n";

// The next window as a delta update: two segments taken from the list
// before, a date range removed and one added.
constexpr const char *kDelta =
    "#EXTM3U\n"
    "#EXT-X-VERSION:9\n"
    "#EXT-X-TARGETDURATION:4\n"
    "#EXT-X-DEFINE:IMPORT=\"host\"\n"
    "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,CAN-SKIP-UNTIL=24,CAN-SKIP-DATERANGES=YES,"
    "PART-HOLD-BACK=6\n"
    "#EXT-X-PART-INF:PART-TARGET=2\n"
    "#EXT-X-MEDIA-SEQUENCE:101\n"
    "#EXT-X-DISCONTINUITY-SEQUENCE:7\n"
    "#EXT-X-FUTURE-PLAYLIST-TAG:THREE\n"
    "#EXT-X-SKIP:SKIPPED-SEGMENTS=2,RECENTLY-REMOVED-DATERANGES=\"ad-0\"\n"
    "#EXT-X-DATERANGE:ID=\"ad-2\",START-DATE=\"2024-01-01T00:00:12Z\",DURATION=4\n"
    "#EXT-X-FUTURE-SEGMENT-TAG:FOUR\n"
    "#EXT-X-PART:DURATION=2,URI=\"p103.0.mp4\",INDEPENDENT=YES\n"
    "#EXT-X-PART:DURATION=2,URI=\"p103.1.mp4\"\n"
    "#EXTINF:4,\ns103.mp4\n"
    "#EXT-X-PART:DURATION=2,URI=\"p104.0.mp4\",INDEPENDENT=YES\n"
    "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p104.1.mp4\"\n"
    "#EXT-X-RENDITION-REPORT:URI=\"../audio/index.m3u8\",LAST-MSN=103,LAST-PART=0\n";

// A whole window that shares nothing with the ones before.
constexpr const char *kReplacement =
    "#EXTM3U\n"
    "#EXT-X-TARGETDURATION:4\n"
    "#EXT-X-MEDIA-SEQUENCE:200\n"
    "#EXTINF:4,\nhttp://media.example.com/live/r200.mp4\n"
    "#EXTINF:4,\nhttp://media.example.com/live/r201.mp4\n";

// Reference counts, read atomically as the records change them.
template <typename Record>
gint count_of (gconstpointer record)
{
  // The untyped argument gives every instance the same signature, so the tables can hold them as
  // plain function pointers. The template argument has to match the record type of the list, as
  // nothing checks the cast.
  return g_atomic_int_get (&static_cast<const Record *> (record)->ref_count);
}

// The media playlist of a master's variant, loaded with the first text and
// the delta update, so that every list, the imported variables and the
// removed date ranges included, has something in it.
class LoadedPlaylist {
 public:
  LoadedPlaylist ()
  {
    // A constructor cannot use the ASSERT macros, which return from the function they stand in. A
    // failed load therefore leaves m3u8_ null, and the tests check for that before they go on.
    master_ = tav_hls_master_playlist_new_from_data (g_strdup (kMaster), kMasterUri);
    EXPECT_NE (master_, nullptr);
    if (master_ == nullptr)
      return;
    // Borrowed from the master's first variant without a reference, so it is valid only as long as
    // master_ is. The destructor releases the master alone.
    m3u8_ = static_cast<TavHLSVariantStream *> (master_->variants->data)->m3u8;
    EXPECT_TRUE (tav_m3u8_update (m3u8_, g_strdup (kFirst)));
    // The order matters. The delta update starts at 101 and skips two segments, which are taken
    // from the window 100 to 102 loaded just before; its own segment 103 completes the list of
    // three.
    EXPECT_TRUE (tav_m3u8_update (m3u8_, g_strdup (kDelta)));
  }
  ~LoadedPlaylist ()
  {
    if (master_ != nullptr)
      tav_hls_master_playlist_unref (master_);
  }
  // A copy would hold the same master without a reference of its own, and both destructors would
  // release it.
  LoadedPlaylist (const LoadedPlaylist &) = delete;
  LoadedPlaylist &operator= (const LoadedPlaylist &) = delete;

  // Null when the master playlist could not be loaded.
  TavM3U8 *m3u8 () const { return m3u8_; }

 private:
  TavHLSMasterPlaylist *master_ = nullptr;
  TavM3U8 *m3u8_ = nullptr;
};

/* ---- Each list of a media playlist ------------------------------------------------ */

struct ListCase {
  const char *name;
  GPtrArray *(*get) (TavM3U8 *m3u8);
  // A pointer to the member that holds the list. With it one test body can read the field directly
  // and compare it with what the getter returns, whatever the record type.
  GList *TavM3U8::*field;
  // The elements' reference counts; NULL for strings, which are copied.
  gint (*count) (gconstpointer record);
  guint expected_length;   // in the loaded playlist
};

void PrintTo (const ListCase &c, std::ostream *os) { *os << c.name; }

class PlaylistLists : public testing::TestWithParam<ListCase> {};

TEST_P (PlaylistLists, HoldTheListInOrderWithAReferenceEach)
{
  const ListCase &c = GetParam ();
  LoadedPlaylist loaded;
  TavM3U8 *m3u8 = loaded.m3u8 ();
  ASSERT_NE (m3u8, nullptr);

  // Read while no other thread runs: the list as it is.
  std::vector<gpointer> listed;
  // The counts are taken before the getter is called, since only the change is known: a record may
  // have other holders besides the list, as keys shared between segments do.
  std::vector<gint> counts;
  for (GList *l = m3u8->*c.field; l != nullptr; l = l->next) {
    listed.push_back (l->data);
    counts.push_back (c.count != nullptr ? c.count (l->data) : 0);
  }
  // This stops the test if the texts no longer fill the list as the table says; with an empty list
  // the loops below would pass without checking anything.
  ASSERT_EQ (listed.size (), c.expected_length);

  GPtrArray *array = c.get (m3u8);
  ASSERT_NE (array, nullptr);
  ASSERT_EQ (array->len, listed.size ());
  for (guint i = 0; i < array->len; ++i) {
    if (c.count != nullptr) {
      // Records are shared, not copied: the array holds the same pointer as the list, and exactly
      // one reference more than before.
      EXPECT_EQ (array->pdata[i], listed[i]) << "element " << i;
      EXPECT_EQ (c.count (array->pdata[i]), counts[i] + 1) << "element " << i;
    } else {
      // Strings have no reference count, so the array needs copies: another address with the same
      // text.
      EXPECT_NE (array->pdata[i], listed[i]) << "element " << i << " is not a copy";
      EXPECT_STREQ (static_cast<const gchar *> (array->pdata[i]),
          static_cast<const gchar *> (listed[i])) << "element " << i;
    }
  }
  // The array's free function drops what it took.
  g_ptr_array_unref (array);
  // The records can still be read here because the playlist holds its own references. The counts
  // must be back where they were, neither one too high, which would be a leak, nor one too low.
  // For strings the loop ends at once.
  for (std::size_t i = 0; i < listed.size () && c.count != nullptr; ++i)
    EXPECT_EQ (c.count (listed[i]), counts[i]) << "element " << i;
}

// A list without elements gives an array of length 0 and not NULL, so a caller can read the length
// without a check of its own. The array has to be released all the same.
TEST_P (PlaylistLists, EmptyArrayBeforeTheFirstLoad)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  GPtrArray *array = GetParam ().get (m3u8);
  ASSERT_NE (array, nullptr);
  EXPECT_EQ (array->len, 0u);
  g_ptr_array_unref (array);
  tav_m3u8_unref (m3u8);
}

TEST_P (PlaylistLists, NullPlaylistIsRefused)
{
  // Collects the critical messages, so that the refused call can be examined. The text looked for
  // is the condition that the getter's argument check prints, and one call must print exactly one
  // message.
  CriticalCapture criticals;
  EXPECT_EQ (GetParam ().get (nullptr), nullptr);
  ASSERT_EQ (criticals.messages ().size (), 1u);
  EXPECT_NE (criticals.messages ()[0].find ("m3u8 != NULL"), std::string::npos)
      << criticals.messages ()[0];
}

// The lengths are those after the delta update. Segments are 101 to 103; the ranges are ad-1 and
// ad-2, ad-0 being the one removed. The trailing part is p104.0. Only the host is imported again,
// since the delta text does not repeat the definition of seg, while the master still defines host
// and token. The single tag is THREE, from the newer text. A null count marks the two lists of
// strings.
INSTANTIATE_TEST_SUITE_P (Accessors, PlaylistLists, testing::Values (
    ListCase { "segments", tav_m3u8_get_segments, &TavM3U8::files,
        count_of<TavM3U8MediaFile>, 3 },
    ListCase { "date_ranges", tav_m3u8_get_date_ranges, &TavM3U8::date_ranges,
        count_of<TavM3U8DateRange>, 2 },
    ListCase { "partial_parts", tav_m3u8_get_partial_parts, &TavM3U8::partial_parts,
        count_of<TavM3U8Part>, 1 },
    ListCase { "preload_hints", tav_m3u8_get_preload_hints, &TavM3U8::preload_hints,
        count_of<TavM3U8PreloadHint>, 1 },
    ListCase { "rendition_reports", tav_m3u8_get_rendition_reports, &TavM3U8::rendition_reports,
        count_of<TavM3U8RenditionReport>, 1 },
    ListCase { "variables", tav_m3u8_get_variables, &TavM3U8::variables,
        count_of<TavHLSAttribute>, 1 },
    ListCase { "master_variables", tav_m3u8_get_master_variables, &TavM3U8::master_variables,
        count_of<TavHLSAttribute>, 2 },
    ListCase { "tags", tav_m3u8_get_tags, &TavM3U8::tags, nullptr, 1 },
    ListCase { "recently_removed_dateranges", tav_m3u8_get_recently_removed_dateranges,
        &TavM3U8::recently_removed_dateranges, nullptr, 1 }),
    [] (const testing::TestParamInfo<ListCase> &info) { return std::string (info.param.name); });

/* ---- Each list of a segment ---------------------------------------------------------- */

struct SegmentListCase {
  const char *name;
  GPtrArray *(*get) (TavM3U8MediaFile *file);
  GList *TavM3U8MediaFile::*field;
  gint (*count) (gconstpointer record);   // NULL for strings
  std::vector<guint> expected_lengths;    // of the loaded playlist's segments, in order
};

void PrintTo (const SegmentListCase &c, std::ostream *os) { *os << c.name; }

class SegmentLists : public testing::TestWithParam<SegmentListCase> {};

TEST_P (SegmentLists, HoldTheListInOrderWithAReferenceEach)
{
  const SegmentListCase &c = GetParam ();
  LoadedPlaylist loaded;
  ASSERT_NE (loaded.m3u8 (), nullptr);
  // This array keeps a reference to each segment, so the file pointers used in the loop stay valid
  // until it is released at the end.
  GPtrArray *segments = tav_m3u8_get_segments (loaded.m3u8 ());
  ASSERT_EQ (segments->len, c.expected_lengths.size ());

  for (guint s = 0; s < segments->len; ++s) {
    auto *file = static_cast<TavM3U8MediaFile *> (segments->pdata[s]);
    std::vector<gpointer> listed;
    std::vector<gint> counts;
    for (GList *l = file->*c.field; l != nullptr; l = l->next) {
      listed.push_back (l->data);
      counts.push_back (c.count != nullptr ? c.count (l->data) : 0);
    }
    // A wrong length does not end the test here, so the other segments are still compared, and the
    // message says which sequence number was wrong.
    EXPECT_EQ (listed.size (), c.expected_lengths[s]) << "segment " << file->sequence;

    GPtrArray *array = c.get (file);
    ASSERT_NE (array, nullptr);
    ASSERT_EQ (array->len, listed.size ()) << "segment " << file->sequence;
    for (guint i = 0; i < array->len; ++i) {
      if (c.count != nullptr) {
        EXPECT_EQ (array->pdata[i], listed[i]);
        // Only the difference of one is checked, because a key can be shared by several segments
        // and its count is then higher to begin with.
        EXPECT_EQ (c.count (array->pdata[i]), counts[i] + 1);
      } else {
        EXPECT_NE (array->pdata[i], listed[i]);
        EXPECT_STREQ (static_cast<const gchar *> (array->pdata[i]),
            static_cast<const gchar *> (listed[i]));
      }
    }
    g_ptr_array_unref (array);
    // This has to run before the next segment's turn: a reference left behind on a shared key
    // would otherwise be taken for that segment's starting count and go unnoticed.
    for (std::size_t i = 0; i < listed.size () && c.count != nullptr; ++i)
      EXPECT_EQ (c.count (listed[i]), counts[i]);
  }
  g_ptr_array_unref (segments);
}

// A segment made by hand, without a playlist, has no keys, parts or tags. Its getters still give
// an empty array.
TEST_P (SegmentLists, EmptyArrayForANewSegment)
{
  TavM3U8MediaFile *file = tav_m3u8_media_file_new (g_strdup ("http://example.com/s.ts"),
      nullptr, TAV_SECOND, 0, FALSE);
  GPtrArray *array = GetParam ().get (file);
  ASSERT_NE (array, nullptr);
  EXPECT_EQ (array->len, 0u);
  g_ptr_array_unref (array);
  tav_m3u8_media_file_unref (file);
}

TEST_P (SegmentLists, NullSegmentIsRefused)
{
  CriticalCapture criticals;
  EXPECT_EQ (GetParam ().get (nullptr), nullptr);
  ASSERT_EQ (criticals.messages ().size (), 1u);
  EXPECT_NE (criticals.messages ()[0].find ("file != NULL"), std::string::npos)
      << criticals.messages ()[0];
}

// The window after the delta update: 101 and 102 taken from the first
// text, 103 its own.
INSTANTIATE_TEST_SUITE_P (Accessors, SegmentLists, testing::Values (
    SegmentListCase { "keys", tav_m3u8_media_file_get_keys, &TavM3U8MediaFile::keys,
        count_of<TavM3U8Key>, { 2, 2, 2 } },
    SegmentListCase { "parts", tav_m3u8_media_file_get_parts, &TavM3U8MediaFile::parts,
        count_of<TavM3U8Part>, { 2, 0, 2 } },
    SegmentListCase { "tags", tav_m3u8_media_file_get_tags, &TavM3U8MediaFile::tags,
        nullptr, { 0, 0, 1 } }),
    [] (const testing::TestParamInfo<SegmentListCase> &info) { return std::string (info.param.name); });

/* ---- What the snapshots hold, and the scalar getters ----------------------------------- */

struct MapKeyCase {
  const char *name;
  const char *text;
  const char *map_key;       // the URI of the section's key, or NULL: clear
  const char *segment_key;   // the URI of the first segment's key, or NULL
};

void PrintTo (const MapKeyCase &c, std::ostream *os) { *os << c.name; }

class MapKeys : public testing::TestWithParam<MapKeyCase> {};

// The keys of a section are those in force at its EXT-X-MAP line, which
// the segments after it need not share.
TEST_P (MapKeys, AreTheKeysInForceAtTheMapLine)
{
  const MapKeyCase &c = GetParam ();
  TavM3U8 *m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, "http://h/live/index.m3u8", nullptr, nullptr);
  ASSERT_TRUE (tav_m3u8_update (m3u8, g_strdup (c.text)));
  GPtrArray *segments = tav_m3u8_get_segments (m3u8);
  ASSERT_EQ (segments->len, 1u);
  auto *file = static_cast<TavM3U8MediaFile *> (segments->pdata[0]);
  ASSERT_NE (file->init_file, nullptr);
  // The section's keys and the segment's are read through different getters, since the two lists
  // may differ even when the section has this one segment only.
  GPtrArray *map_keys = tav_m3u8_init_file_get_keys (file->init_file);
  GPtrArray *segment_keys = tav_m3u8_media_file_get_keys (file);
  // A null URI in the table stands for no key at all, so the array must be empty. The length is
  // asserted before the first element is read.
  ASSERT_EQ (map_keys->len, c.map_key != nullptr ? 1u : 0u);
  if (c.map_key != nullptr) {
    EXPECT_STREQ (static_cast<TavM3U8Key *> (map_keys->pdata[0])->uri, c.map_key);
  }
  ASSERT_EQ (segment_keys->len, c.segment_key != nullptr ? 1u : 0u);
  if (c.segment_key != nullptr) {
    EXPECT_STREQ (static_cast<TavM3U8Key *> (segment_keys->pdata[0])->uri, c.segment_key);
  }
  g_ptr_array_unref (map_keys);
  g_ptr_array_unref (segment_keys);
  g_ptr_array_unref (segments);
  tav_m3u8_unref (m3u8);
}

// A key line before the map covers both. One after it covers the segment only and leaves the
// section clear. A second key after the map replaces k1 for the segment but not for the section,
// and METHOD=NONE clears the segment while the section keeps k1. Where a key is in force at the
// map line it carries an IV, which HLS requires of AES-128 keys that apply to a media
// initialization section.
INSTANTIATE_TEST_SUITE_P (Accessors, MapKeys, testing::Values (
    MapKeyCase {"key_before_map",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1\",IV=0x1\n"
        "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:1,\ns0.m4s\n",
        "http://h/live/k1", "http://h/live/k1"},
    MapKeyCase {"key_after_map",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MAP:URI=\"init.mp4\"\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n#EXTINF:1,\ns0.m4s\n",
        nullptr, "http://h/live/k1"},
    MapKeyCase {"key_replaced_after_map",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1\",IV=0x1\n"
        "#EXT-X-MAP:URI=\"init.mp4\"\n#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\n#EXTINF:1,\ns0.m4s\n",
        "http://h/live/k1", "http://h/live/k2"},
    MapKeyCase {"cleared_after_map",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1\",IV=0x1\n"
        "#EXT-X-MAP:URI=\"init.mp4\"\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:1,\ns0.m4s\n",
        "http://h/live/k1", nullptr}));

TEST (AccessorsSnapshot, MapKeysRefuseNull)
{
  CriticalCapture criticals;
  EXPECT_EQ (tav_m3u8_init_file_get_keys (nullptr), nullptr);
  EXPECT_EQ (criticals.messages ().size (), 1u);
}

TEST (AccessorsSnapshot, SegmentsInPlaylistOrder)
{
  LoadedPlaylist loaded;
  ASSERT_NE (loaded.m3u8 (), nullptr);
  GPtrArray *segments = tav_m3u8_get_segments (loaded.m3u8 ());
  ASSERT_EQ (segments->len, 3u);
  // The first two URIs come from the older text, where {$seg} was replaced by "s". They must keep
  // that form although the delta text no longer defines the variable; the third is written out in
  // the delta text.
  const char *const uris[] = { "http://media.example.com/live/s101.mp4",
    "http://media.example.com/live/s102.mp4", "http://media.example.com/live/s103.mp4" };
  for (guint i = 0; i < segments->len; ++i) {
    const auto *file = static_cast<const TavM3U8MediaFile *> (segments->pdata[i]);
    // The first sequence number is that of the delta text, so the skipped segments 101 and 102
    // count from it as well and 103 follows without a gap.
    EXPECT_EQ (file->sequence, 101 + static_cast<gint64> (i));
    EXPECT_STREQ (file->uri, uris[i]);
    EXPECT_EQ (file->duration, 4 * TAV_SECOND);
  }
  g_ptr_array_unref (segments);

  GPtrArray *removed = tav_m3u8_get_recently_removed_dateranges (loaded.m3u8 ());
  ASSERT_EQ (removed->len, 1u);
  EXPECT_STREQ (static_cast<const gchar *> (removed->pdata[0]), "ad-0");
  g_ptr_array_unref (removed);
  // The removed range is gone from this list, ad-1 is carried over from the first text and ad-2
  // was added by the delta update, in that order.
  GPtrArray *ranges = tav_m3u8_get_date_ranges (loaded.m3u8 ());
  ASSERT_EQ (ranges->len, 2u);
  EXPECT_STREQ (static_cast<const TavM3U8DateRange *> (ranges->pdata[0])->id, "ad-1");
  EXPECT_STREQ (static_cast<const TavM3U8DateRange *> (ranges->pdata[1])->id, "ad-2");
  g_ptr_array_unref (ranges);
}

TEST (AccessorsSnapshot, ScalarGetters)
{
  TavM3U8 *empty = tav_m3u8_new ();
  EXPECT_EQ (tav_m3u8_get_n_segments (empty), 0u);
  // Before the first load -1 stands for no media sequence, as 0 is a valid one. The discontinuity
  // sequence is 0 instead, the value HLS gives a playlist without the tag.
  EXPECT_EQ (tav_m3u8_get_media_sequence (empty), -1);
  EXPECT_EQ (tav_m3u8_get_discontinuity_sequence (empty), 0);
  tav_m3u8_unref (empty);

  LoadedPlaylist loaded;
  ASSERT_NE (loaded.m3u8 (), nullptr);
  EXPECT_EQ (tav_m3u8_get_n_segments (loaded.m3u8 ()), 3u);
  EXPECT_EQ (tav_m3u8_get_media_sequence (loaded.m3u8 ()), 101);
  // Both texts say 7, so the value must survive the delta update.
  EXPECT_EQ (tav_m3u8_get_discontinuity_sequence (loaded.m3u8 ()), 7);
  // A whole playlist without a skip tag replaces everything, so the count falls from 3 to 2 and
  // the sequence jumps to 200.
  ASSERT_TRUE (tav_m3u8_update (loaded.m3u8 (), g_strdup (kReplacement)));
  EXPECT_EQ (tav_m3u8_get_n_segments (loaded.m3u8 ()), 2u);
  EXPECT_EQ (tav_m3u8_get_media_sequence (loaded.m3u8 ()), 200);
}

TEST (AccessorsSnapshot, ScalarGettersRefuseNull)
{
  CriticalCapture criticals;
  // A refused call returns the same values as a playlist that was never loaded, so only the
  // critical message tells the two apart.
  EXPECT_EQ (tav_m3u8_get_n_segments (nullptr), 0u);
  EXPECT_EQ (tav_m3u8_get_media_sequence (nullptr), -1);
  EXPECT_EQ (tav_m3u8_get_discontinuity_sequence (nullptr), 0);
  ASSERT_EQ (criticals.messages ().size (), 3u);
  for (const std::string &message : criticals.messages ())
    EXPECT_NE (message.find ("m3u8 != NULL"), std::string::npos) << message;
}

// The length comes from the live queries' index: after an update the list
// is counted once, however often it is asked for.
TEST (AccessorsSnapshot, SegmentCountReadsTheListOncePerUpdate)
{
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
  constexpr guint kSegments = 2000;
  for (guint i = 0; i < kSegments; ++i)
    text += "#EXTINF:2,\nhttp://media.example.com/s" + std::to_string (i) + ".ts\n";
  TavM3U8 *m3u8 = tav_m3u8_new ();
  ASSERT_TRUE (tav_m3u8_update (m3u8, g_strdup (text.c_str ())));
  // Walking the list for each call would visit 500 times 2000 nodes, one million in all. The
  // counter read below must show 2000, a single walk.
  for (int i = 0; i < 500; ++i)
    ASSERT_EQ (tav_m3u8_get_n_segments (m3u8), kSegments);
  // The index belongs to the playlist's state, so it is read with the lock held.
  g_mutex_lock (&m3u8->lock);
  const auto *index = static_cast<const tavhls::ListIndex *> (m3u8->live_index);
  ASSERT_NE (index, nullptr);
  EXPECT_EQ (index->nodes_counted, static_cast<guint64> (kSegments));
  g_mutex_unlock (&m3u8->lock);
  tav_m3u8_unref (m3u8);
}

// Every snapshot taken before a refresh that replaced every list holds its
// records alone afterwards, whole; so after the playlist's last unref.
TEST (AccessorsSnapshot, OutlivesTheRefreshThatReplacedTheList)
{
  // The variant's playlist, which imports the master's variables, kept
  // beyond the master.
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (g_strdup (kMaster), kMasterUri);
  ASSERT_NE (master, nullptr);
  // The reference taken here keeps the media playlist alive when the master goes on the next line.
  // The first text is loaded only after that and imports the host, so the playlist cannot depend
  // on the master for its variables.
  TavM3U8 *m3u8 = tav_m3u8_ref (static_cast<TavHLSVariantStream *> (master->variants->data)->m3u8);
  tav_hls_master_playlist_unref (master);
  ASSERT_TRUE (tav_m3u8_update (m3u8, g_strdup (kFirst)));

  GPtrArray *segments = tav_m3u8_get_segments (m3u8);
  GPtrArray *ranges = tav_m3u8_get_date_ranges (m3u8);
  GPtrArray *parts = tav_m3u8_get_partial_parts (m3u8);
  GPtrArray *hints = tav_m3u8_get_preload_hints (m3u8);
  GPtrArray *reports = tav_m3u8_get_rendition_reports (m3u8);
  GPtrArray *tags = tav_m3u8_get_tags (m3u8);
  ASSERT_EQ (segments->len, 3u);
  // Taken from the first segment alone, but all three segments share the two keys, which the count
  // of 4 further down depends on.
  GPtrArray *keys = tav_m3u8_media_file_get_keys (static_cast<TavM3U8MediaFile *> (segments->pdata[0]));

  // The replacement has no date ranges, parts, hints, reports, keys or tags, so the playlist gives
  // up all the records that the arrays hold.
  ASSERT_TRUE (tav_m3u8_update (m3u8, g_strdup (kReplacement)));
  {
    GPtrArray *now = tav_m3u8_get_segments (m3u8);
    ASSERT_EQ (now->len, 2u);
    EXPECT_EQ (static_cast<const TavM3U8MediaFile *> (now->pdata[0])->sequence, 200);
    g_ptr_array_unref (now);
  }
  // The last reference to the playlist. From here on nothing but the arrays keeps the records in
  // memory, so the checks below would read freed memory if an array had not taken its own
  // references.
  tav_m3u8_unref (m3u8);

  for (guint i = 0; i < segments->len; ++i) {
    const auto *file = static_cast<const TavM3U8MediaFile *> (segments->pdata[i]);
    // A count of 1 means that the snapshot is the only holder left: neither the playlist nor one
    // of its indexes still keeps the record.
    EXPECT_EQ (count_of<TavM3U8MediaFile> (file), 1);
    // No delta update was applied in this test, so the window is the first text's own, 100 to 102.
    EXPECT_EQ (file->sequence, 100 + static_cast<gint64> (i));
    EXPECT_EQ (file->uri, "http://media.example.com/live/s" + std::to_string (file->sequence) + ".mp4");
    EXPECT_EQ (g_list_length (file->keys), 2u);
  }
  ASSERT_EQ (ranges->len, 2u);
  EXPECT_STREQ (static_cast<const TavM3U8DateRange *> (ranges->pdata[1])->id, "ad-1");
  EXPECT_EQ (count_of<TavM3U8DateRange> (ranges->pdata[1]), 1);
  // The parts p103.0 and p103.1, which follow the last complete segment. The ones before the
  // segment URIs belong to their segments and are not in this list.
  ASSERT_EQ (parts->len, 2u);
  EXPECT_STREQ (static_cast<const TavM3U8Part *> (parts->pdata[1])->uri,
      "http://media.example.com/live/p103.1.mp4");
  EXPECT_EQ (count_of<TavM3U8Part> (parts->pdata[1]), 1);
  ASSERT_EQ (hints->len, 2u);
  EXPECT_EQ (static_cast<const TavM3U8PreloadHint *> (hints->pdata[1])->type, TAV_M3U8_PRELOAD_HINT_MAP);
  EXPECT_EQ (count_of<TavM3U8PreloadHint> (hints->pdata[1]), 1);
  ASSERT_EQ (reports->len, 2u);
  EXPECT_EQ (static_cast<const TavM3U8RenditionReport *> (reports->pdata[0])->last_part, 1);
  EXPECT_EQ (count_of<TavM3U8RenditionReport> (reports->pdata[0]), 1);
  ASSERT_EQ (tags->len, 1u);
  EXPECT_STREQ (static_cast<const gchar *> (tags->pdata[0]), "#EXT-X-FUTURE-PLAYLIST-TAG:ONE");
  // The keys are shared by the three segments the snapshot still holds.
  ASSERT_EQ (keys->len, 2u);
  EXPECT_STREQ (static_cast<const TavM3U8Key *> (keys->pdata[0])->uri, "https://keys.example.com/k1");
  // Three references from the segments, which the segment array keeps alive, and one from the key
  // array.
  EXPECT_EQ (count_of<TavM3U8Key> (keys->pdata[0]), 4);

  // The order is free: the key array has references of its own, so releasing the segments first
  // does not take the keys away from it.
  for (GPtrArray *array : { segments, ranges, parts, hints, reports, tags, keys })
    g_ptr_array_unref (array);
}

/* ---- Snapshots taken while another thread refreshes --------------------------------------- */

constexpr int kWindow = 6;

// The number of refreshes, which the environment can raise or lower. An unset variable, text
// without a leading number, zero, a negative number and one beyond the range of an int all give
// the default of 1500.
int rounds ()
{
  const gchar *env = g_getenv ("TAVHLS_STRESS_ROUNDS");
  const gint64 n = env != nullptr ? g_ascii_strtoll (env, nullptr, 10) : 0;
  return n > 0 && n <= G_MAXINT ? static_cast<int> (n) : 1500;
}

// Used both to write the playlists and to check what the readers see, so the two cannot drift
// apart. The same holds for the part URIs below.
std::string segment_uri (gint64 seq)
{
  return "http://media.example.com/live/seg-" + std::to_string (seq) + ".mp4";
}

std::string part_uri (gint64 seq, int index)
{
  return "http://media.example.com/live/part-" + std::to_string (seq) + "." +
      std::to_string (index) + ".mp4";
}

std::string range_id (gint64 seq)
{
  return "range-" + std::to_string (seq);
}

// The window of kWindow segments from base, each with two parts, a key
// line that changes with every other segment and a tag of its own; a date
// range per segment, trailing parts, a hint, a report and a variable that
// name the window.  As a delta update it takes the first `skipped`
// segments from the window before.
std::string sliding_text (gint64 base, gint64 skipped)
{
  std::string text = "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:2\n"
      "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,CAN-SKIP-UNTIL=12,PART-HOLD-BACK=3\n"
      "#EXT-X-PART-INF:PART-TARGET=1\n"
      "#EXT-X-MEDIA-SEQUENCE:" + std::to_string (base) + "\n"
      "#EXT-X-DEFINE:NAME=\"window\",VALUE=\"" + std::to_string (base) + "\"\n"
      "#EXT-X-FUTURE-PLAYLIST-TAG:" + std::to_string (base) + "\n";
  if (skipped > 0)
    text += "#EXT-X-SKIP:SKIPPED-SEGMENTS=" + std::to_string (skipped) + "\n";
  // A delta text writes only what it does not skip. With base 1001 and 4 skipped, segments 1001 to
  // 1004 come from the window before, and the text holds 1005 and 1006.
  for (gint64 seq = base + skipped; seq < base + kWindow; ++seq) {
    text += "#EXT-X-DATERANGE:ID=\"" + range_id (seq) + "\",START-DATE=\"2024-01-01T00:00:00Z\"\n";
    // Two neighbours share a key: 1000 and 1001 use k500, 1002 uses k501. The reader works out the
    // same division from a segment's sequence number.
    text += "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.example.com/k" + std::to_string (seq / 2) + "\"\n";
    text += "#EXT-X-FUTURE-SEGMENT-TAG:" + std::to_string (seq) + "\n";
    // Only the first part is marked independent, which the reader checks by its index.
    for (int i = 0; i < 2; ++i)
      text += "#EXT-X-PART:DURATION=1,URI=\"" + part_uri (seq, i) + "\"" +
          (i == 0 ? ",INDEPENDENT=YES" : "") + "\n";
    text += "#EXTINF:2,\n" + segment_uri (seq) + "\n";
  }
  // The segment still being made, one past the window. For base 1000 it is 1006: its part 0 is
  // listed, part 1 is announced as the hint, and the report names 1005 as the last complete
  // segment.
  const gint64 open = base + kWindow;
  text += "#EXT-X-PART:DURATION=1,URI=\"" + part_uri (open, 0) + "\",INDEPENDENT=YES\n";
  text += "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"" + part_uri (open, 1) + "\"\n";
  text += "#EXT-X-RENDITION-REPORT:URI=\"../audio/index.m3u8\",LAST-MSN=" +
      std::to_string (open - 1) + ",LAST-PART=1\n";
  return text;
}

// Failures on the reader threads, reported on the main thread.
class Findings {
 public:
  void check (bool ok, const std::string &what)
  {
    // The common case returns before taking the lock, so that passing checks do not make the
    // readers wait for each other.
    if (ok)
      return;
    std::lock_guard<std::mutex> guard (mutex_);
    // A broken snapshot can fail thousands of checks, so only the first 20 texts are kept while
    // all failures are counted.
    if (first_.size () < 20)
      first_.push_back (what);
    ++count_;
  }
  void expect_none ()
  {
    std::lock_guard<std::mutex> guard (mutex_);
    EXPECT_EQ (count_, 0u) << "inconsistent snapshots; the first ones:";
    for (const std::string &line : first_)
      ADD_FAILURE () << line;
  }

 private:
  std::mutex mutex_;
  std::size_t count_ = 0;
  std::vector<std::string> first_;
};

// Reads every field of every element of every snapshot, checks that each
// snapshot is one window the writer published, and drops them.
void read_snapshots (TavM3U8 *m3u8, const std::atomic<bool> &done, Findings &findings,
    std::atomic<guint64> &read)
{
  while (!done.load ()) {
    GPtrArray *segments = tav_m3u8_get_segments (m3u8);
    // A separate call, which may see a later window than the segments did. It can still be
    // checked, because each window published has exactly kWindow segments.
    const guint n = tav_m3u8_get_n_segments (m3u8);
    GPtrArray *ranges = tav_m3u8_get_date_ranges (m3u8);
    GPtrArray *parts = tav_m3u8_get_partial_parts (m3u8);
    GPtrArray *hints = tav_m3u8_get_preload_hints (m3u8);
    GPtrArray *reports = tav_m3u8_get_rendition_reports (m3u8);
    GPtrArray *variables = tav_m3u8_get_variables (m3u8);
    GPtrArray *tags = tav_m3u8_get_tags (m3u8);
    (void) tav_m3u8_get_media_sequence (m3u8);
    (void) tav_m3u8_get_discontinuity_sequence (m3u8);

    findings.check (segments->len == kWindow, "a window of " + std::to_string (segments->len));
    findings.check (n == kWindow, "a count of " + std::to_string (n));
    gint64 first = -1;
    for (guint i = 0; i < segments->len; ++i) {
      auto *file = static_cast<TavM3U8MediaFile *> (segments->pdata[i]);
      const std::string at = "segment " + std::to_string (file->sequence);
      // The reader cannot know which window it got, so the first sequence number is taken as given
      // and the others have to follow it one by one. A mix of two windows would show as a gap or a
      // repeat.
      if (i == 0)
        first = file->sequence;
      findings.check (file->sequence == first + static_cast<gint64> (i), at + " out of order");
      findings.check (file->uri == segment_uri (file->sequence), at + " has uri " + HLS_STR (file->uri));
      findings.check (file->duration == 2 * TAV_SECOND, at + " has the wrong duration");
      findings.check (g_atomic_int_get (&file->ref_count) > 0, at + " has no reference");

      // Read from the segment in the snapshot, not from the playlist. The writer may already have
      // dropped this segment, or may be carrying it over into a new window at this moment.
      GPtrArray *keys = tav_m3u8_media_file_get_keys (file);
      findings.check (keys->len == 1, at + " has " + std::to_string (keys->len) + " keys");
      for (guint k = 0; k < keys->len; ++k) {
        const auto *key = static_cast<const TavM3U8Key *> (keys->pdata[k]);
        // The text gives no KEYFORMAT, so the key must have the default, "identity".
        findings.check (key->method == TAV_M3U8_KEY_METHOD_AES_128 &&
            g_strcmp0 (key->uri, ("https://keys.example.com/k" + std::to_string (file->sequence / 2)).c_str ()) == 0 &&
            g_strcmp0 (key->keyformat, "identity") == 0, at + " has the wrong key");
      }
      GPtrArray *file_parts = tav_m3u8_media_file_get_parts (file);
      findings.check (file_parts->len == 2, at + " has " + std::to_string (file_parts->len) + " parts");
      for (guint p = 0; p < file_parts->len; ++p) {
        const auto *part = static_cast<const TavM3U8Part *> (file_parts->pdata[p]);
        findings.check (part->uri == part_uri (file->sequence, static_cast<int> (p)) &&
            part->duration == TAV_SECOND && part->independent == (p == 0), at + " has the wrong part");
      }
      GPtrArray *file_tags = tav_m3u8_media_file_get_tags (file);
      findings.check (file_tags->len == 1 && g_strcmp0 (static_cast<const gchar *> (file_tags->pdata[0]),
          ("#EXT-X-FUTURE-SEGMENT-TAG:" + std::to_string (file->sequence)).c_str ()) == 0,
          at + " has the wrong tags");
      // The inner arrays are released for each segment, while the segment array still holds the
      // file they came from.
      for (GPtrArray *array : { keys, file_parts, file_tags })
        g_ptr_array_unref (array);
    }

    // The other lists come from windows published around the same time:
    // each is whole and names one window.
    for (guint i = 0; i < ranges->len; ++i) {
      const auto *range = static_cast<const TavM3U8DateRange *> (ranges->pdata[i]);
      // The number of ranges is not checked, only that each is complete. The texts give no
      // duration, so it must read as not set.
      findings.check (range->id != nullptr && g_str_has_prefix (range->id, "range-") &&
          range->start_date != nullptr && range->duration == TAV_CLOCK_TIME_NONE,
          std::string ("date range ") + HLS_STR (range->id));
    }
    findings.check (parts->len == 1, "trailing parts: " + std::to_string (parts->len));
    for (guint i = 0; i < parts->len; ++i) {
      const auto *part = static_cast<const TavM3U8Part *> (parts->pdata[i]);
      findings.check (part->uri != nullptr && part->independent && part->duration == TAV_SECOND,
          std::string ("trailing part ") + HLS_STR (part->uri));
    }
    findings.check (hints->len == 1, "hints: " + std::to_string (hints->len));
    for (guint i = 0; i < hints->len; ++i) {
      const auto *hint = static_cast<const TavM3U8PreloadHint *> (hints->pdata[i]);
      // The hint has no byte range, and a size of -1 says so.
      findings.check (hint->type == TAV_M3U8_PRELOAD_HINT_PART && hint->uri != nullptr &&
          hint->size == -1, std::string ("hint ") + HLS_STR (hint->uri));
    }
    findings.check (reports->len == 1, "reports: " + std::to_string (reports->len));
    for (guint i = 0; i < reports->len; ++i) {
      const auto *report = static_cast<const TavM3U8RenditionReport *> (reports->pdata[i]);
      findings.check (report->uri != nullptr && report->last_msn >= 0 && report->last_part == 1,
          std::string ("report ") + HLS_STR (report->uri));
    }
    findings.check (variables->len == 1, "variables: " + std::to_string (variables->len));
    for (guint i = 0; i < variables->len; ++i) {
      const auto *variable = static_cast<const TavHLSAttribute *> (variables->pdata[i]);
      // The variable holds the window's base, which starts at 1000, so it always parses to a
      // positive number.
      findings.check (g_strcmp0 (variable->name, "window") == 0 && variable->value != nullptr &&
          g_ascii_strtoll (variable->value, nullptr, 10) > 0, "the variable");
    }
    findings.check (tags->len == 1, "tags: " + std::to_string (tags->len));
    for (guint i = 0; i < tags->len; ++i)
      findings.check (g_str_has_prefix (static_cast<const gchar *> (tags->pdata[i]),
          "#EXT-X-FUTURE-PLAYLIST-TAG:"), "the tag");

    for (GPtrArray *array : { segments, ranges, parts, hints, reports, variables, tags })
      g_ptr_array_unref (array);
    // Counted only after all arrays of the round were released, so the writer can wait for whole
    // rounds.
    read.fetch_add (1);
    std::this_thread::yield ();
  }
}

TEST (AccessorsConcurrency, SnapshotsBesideASlidingWindow)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  tav_m3u8_set_uri (m3u8, "http://media.example.com/live/index.m3u8", nullptr, "live");
  gint64 base = 1000;
  // The first window has to be loaded before the readers start: they expect kWindow segments at
  // once and would report an empty playlist as an error.
  ASSERT_TRUE (tav_m3u8_update (m3u8, g_strdup (sliding_text (base, 0).c_str ())));

  Findings findings;
  std::atomic<bool> done { false };
  std::atomic<guint64> read { 0 };
  // The flag, the findings and the counter are passed by reference wrapper, because std::thread
  // would otherwise copy its arguments. All of them, and the playlist, must outlive both joins.
  std::thread first (read_snapshots, m3u8, std::cref (done), std::ref (findings), std::ref (read));
  std::thread second (read_snapshots, m3u8, std::cref (done), std::ref (findings), std::ref (read));

  const int count = rounds ();
  int refused = 0;
  for (int round = 0; round < count; ++round) {
    // Mostly one segment on, every third time as a delta update whose
    // skipped segments are records the readers may hold; now and then a
    // whole window on.
    const gint64 step = round % 10 == 9 ? kWindow + 1 : 1;
    // Rounds 0, 3, 6 and so on use a delta update, but not round 9 or 39, where the window moves
    // on by 7. Nothing of the old six segments remains then, so there would be none to skip.
    // Otherwise 4 of the 5 segments common to both windows are skipped.
    const gint64 skipped = step == 1 && round % 3 == 0 ? kWindow - 2 : 0;
    base += step;
    // Refusals are counted and checked after the joins. An assertion that returned from here would
    // destroy running threads, which ends the program.
    if (!tav_m3u8_update (m3u8, g_strdup (sliding_text (base, skipped).c_str ())))
      ++refused;
  }
  // The readers take one more round each after the last refresh.
  const guint64 before_end = read.load ();
  while (read.load () < before_end + 2)
    std::this_thread::yield ();
  done = true;
  // Both readers must have ended before the findings are read out and the playlist is released.
  first.join ();
  second.join ();

  EXPECT_EQ (refused, 0);
  findings.expect_none ();
  // The last window is there, whole.
  EXPECT_EQ (tav_m3u8_get_media_sequence (m3u8), base);
  tav_m3u8_unref (m3u8);
}

}  // namespace
