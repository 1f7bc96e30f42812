// SPDX-License-Identifier: LGPL-2.1-or-later
// A master playlist's reference and the snapshots of its lists: what each
// holds, in which order, and the references it takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "test-support.h"

namespace {

using tavhls::test::CriticalCapture;

// Parses one sample master playlist and checks the arrays that the accessors hand out, by element
// order and by reference count. Parameterised tests run the same checks over five lists and over
// four rendition types, each case naming the accessor or type and the expected result. The
// reference counts are read straight from the records, before an array is taken, while it is held
// and after it is released. The last tests follow the master's own reference and use arrays after
// the master has been released.
constexpr const char *kMasterUri = "http://media.example.com/vod/master.m3u8";

// Two variants name the low audio group, a later tag of the SD variant's
// URI (an alternate) names a third; one group no variant names.
constexpr const char *kMaster =
    "#EXTM3U\n"
    "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.title\",VALUE=\"Example\"\n"
    "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.lang\",URI=\"lang.json\"\n"
    "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"https://keys.example.com/session1\"\n"
    "#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES,URI=\"skd://session2\",KEYFORMAT=\"com.example.drm\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac-hi\",NAME=\"English hi\",LANGUAGE=\"en\",URI=\"audio/hi/en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac-lo\",NAME=\"English lo\",LANGUAGE=\"en\",URI=\"audio/lo/en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac-lo\",NAME=\"Deutsch lo\",LANGUAGE=\"de\",URI=\"audio/lo/de.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac-hi\",NAME=\"Deutsch hi\",LANGUAGE=\"de\",URI=\"audio/hi/de.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac-alt\",NAME=\"Commentary\",URI=\"audio/alt/c.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"unused\",NAME=\"Unused\",URI=\"audio/unused.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English subs\",LANGUAGE=\"en\",URI=\"subs/en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"CC1\",INSTREAM-ID=\"CC1\"\n"
    "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"CC2\",INSTREAM-ID=\"CC2\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2500000,AUDIO=\"aac-hi\",SUBTITLES=\"subs\",CLOSED-CAPTIONS=\"cc\"\n"
    "hd.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,AUDIO=\"aac-lo\",SUBTITLES=\"subs\",CLOSED-CAPTIONS=\"cc\"\n"
    "sd.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1200000,AUDIO=\"aac-lo\"\n"
    "md.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,AUDIO=\"aac-alt\"\n"
    "sd.m3u8\n"
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=200000,URI=\"iframe-hd.m3u8\"\n"
    "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=100000,URI=\"iframe-sd.m3u8\"\n";

template <typename Record>
gint count_of (gconstpointer record)
{
  // Works for record types with a ref_count field. The parameter is untyped so that the instances
  // fit one function pointer type in MasterListCase; the caller has to choose the Record that
  // matches the pointer.
  return g_atomic_int_get (&static_cast<const Record *> (record)->ref_count);
}

class LoadedMaster {
 public:
  LoadedMaster () : master_ (tav_hls_master_playlist_new_from_data (g_strdup (kMaster), kMasterUri))
  {
    // ASSERT_NE cannot be used in a constructor because it returns from the function, so a failed
    // parse is only recorded here. Tests check get () again before they use it.
    EXPECT_NE (master_, nullptr);
  }
  ~LoadedMaster ()
  {
    if (master_ != nullptr)
      tav_hls_master_playlist_unref (master_);
  }
  // Two copies would each drop the single reference held here.
  LoadedMaster (const LoadedMaster &) = delete;
  LoadedMaster &operator= (const LoadedMaster &) = delete;

  TavHLSMasterPlaylist *get () const { return master_; }

 private:
  TavHLSMasterPlaylist *master_;
};

/* ---- Each list of a master playlist ------------------------------------------------- */

struct MasterListCase {
  const char *name;
  GPtrArray *(*get) (TavHLSMasterPlaylist *master);
  // A pointer to member lets one test body walk any of the lists directly and compare the result
  // with the accessor's.
  GList *TavHLSMasterPlaylist::*field;
  gint (*count) (gconstpointer record);
  guint expected_length;
};

// GoogleTest finds this by argument type and shows the name in messages; without it the struct
// would be printed as raw bytes.
void PrintTo (const MasterListCase &c, std::ostream *os) { *os << c.name; }

class MasterLists : public testing::TestWithParam<MasterListCase> {};

TEST_P (MasterLists, HoldTheListInOrderWithAReferenceEach)
{
  const MasterListCase &c = GetParam ();
  LoadedMaster master;
  ASSERT_NE (master.get (), nullptr);

  std::vector<gpointer> listed;
  std::vector<gint> counts;
  // The list is walked before the accessor runs, because the counts have to be those without the
  // array's references.
  for (GList *l = master.get ()->*c.field; l != nullptr; l = l->next) {
    listed.push_back (l->data);
    counts.push_back (c.count (l->data));
  }
  ASSERT_EQ (listed.size (), c.expected_length);

  GPtrArray *array = c.get (master.get ());
  ASSERT_NE (array, nullptr);
  ASSERT_EQ (array->len, listed.size ());
  for (guint i = 0; i < array->len; ++i) {
    EXPECT_EQ (array->pdata[i], listed[i]) << "element " << i;
    // Exactly one more than before: the array took a reference of its own. This relies on a record
    // standing only once in its list.
    EXPECT_EQ (c.count (array->pdata[i]), counts[i] + 1) << "element " << i;
  }
  // Releasing the array has to drop its references as well, so the counts return to their first
  // values. The master still holds the records, which keeps them readable for the check.
  g_ptr_array_unref (array);
  for (std::size_t i = 0; i < listed.size (); ++i)
    EXPECT_EQ (c.count (listed[i]), counts[i]) << "element " << i;
}

TEST_P (MasterLists, EmptyArrayForAnEmptyMaster)
{
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new ();
  GPtrArray *array = GetParam ().get (master);
  // An empty list gives an array of length 0, not null; null is the answer to a refused call, as
  // the next test shows.
  ASSERT_NE (array, nullptr);
  EXPECT_EQ (array->len, 0u);
  g_ptr_array_unref (array);
  tav_hls_master_playlist_unref (master);
}

TEST_P (MasterLists, NullMasterIsRefused)
{
  // Made before the call so that the critical message ends up in its list. The text searched for
  // is the condition that failed, so a refusal for another reason would not match.
  CriticalCapture criticals;
  EXPECT_EQ (GetParam ().get (nullptr), nullptr);
  ASSERT_EQ (criticals.messages ().size (), 1u);
  EXPECT_NE (criticals.messages ()[0].find ("master != NULL"), std::string::npos)
      << criticals.messages ()[0];
}

// Four stream tags give three variants: the second sd.m3u8 becomes an alternate of the first and
// is not listed. The other lengths equal the number of tags in kMaster.
INSTANTIATE_TEST_SUITE_P (Accessors, MasterLists, testing::Values (
    MasterListCase { "variants", tav_hls_master_playlist_get_variants,
        &TavHLSMasterPlaylist::variants, count_of<TavHLSVariantStream>, 3 },
    MasterListCase { "iframe_variants", tav_hls_master_playlist_get_iframe_variants,
        &TavHLSMasterPlaylist::iframe_variants, count_of<TavHLSVariantStream>, 2 },
    MasterListCase { "session_data", tav_hls_master_playlist_get_session_data,
        &TavHLSMasterPlaylist::session_data, count_of<TavHLSSessionData>, 2 },
    MasterListCase { "session_keys", tav_hls_master_playlist_get_session_keys,
        &TavHLSMasterPlaylist::session_keys, count_of<TavM3U8Key>, 2 },
    MasterListCase { "closed_captions", tav_hls_master_playlist_get_closed_captions,
        &TavHLSMasterPlaylist::closed_captions, count_of<TavHLSMedia>, 2 }),
    [] (const testing::TestParamInfo<MasterListCase> &info) { return std::string (info.param.name); });

/* ---- Renditions by type --------------------------------------------------------------- */

struct RenditionCase {
  const char *name;
  TavHLSMediaType type;
  std::vector<std::string> names;   // in the order handed out
};

void PrintTo (const RenditionCase &c, std::ostream *os) { *os << c.name; }

class MasterRenditions : public testing::TestWithParam<RenditionCase> {};

TEST_P (MasterRenditions, EachOnceInTheOrderOfTheVariants)
{
  const RenditionCase &c = GetParam ();
  LoadedMaster master;
  ASSERT_NE (master.get (), nullptr);

  // The result is new on each call and owned by the caller, which is why two of them can be held
  // and compared here.
  GPtrArray *renditions = tav_hls_master_playlist_get_renditions (master.get (), c.type);
  ASSERT_NE (renditions, nullptr);
  std::vector<std::string> names;
  std::vector<gint> counts;
  for (guint i = 0; i < renditions->len; ++i) {
    const auto *media = static_cast<const TavHLSMedia *> (renditions->pdata[i]);
    EXPECT_EQ (media->type, c.type);
    names.emplace_back (HLS_STR (media->name));
    // These counts already include the reference of the first array, so a second array is expected
    // to raise them by one.
    counts.push_back (count_of<TavHLSMedia> (media));
  }
  EXPECT_EQ (names, c.names);

  // A reference each: a second snapshot adds one more on every rendition.
  GPtrArray *again = tav_hls_master_playlist_get_renditions (master.get (), c.type);
  ASSERT_EQ (again->len, renditions->len);
  for (guint i = 0; i < again->len; ++i) {
    EXPECT_EQ (again->pdata[i], renditions->pdata[i]) << "the order changed at " << i;
    EXPECT_EQ (count_of<TavHLSMedia> (again->pdata[i]), counts[i] + 1);
  }
  // The second array goes first: the counts fall back to the level noted while the first one still
  // holds its references.
  g_ptr_array_unref (again);
  for (guint i = 0; i < renditions->len; ++i)
    EXPECT_EQ (count_of<TavHLSMedia> (renditions->pdata[i]), counts[i]);
  g_ptr_array_unref (renditions);
}

// The variants by bandwidth: SD (aac-lo, its alternate aac-alt), MD (aac-lo
// again), HD (aac-hi); the group no variant names is not kept.
INSTANTIATE_TEST_SUITE_P (Accessors, MasterRenditions, testing::Values (
    RenditionCase { "audio", TAV_HLS_MEDIA_TYPE_AUDIO,
        { "English lo", "Deutsch lo", "Commentary", "English hi", "Deutsch hi" } },
    RenditionCase { "video", TAV_HLS_MEDIA_TYPE_VIDEO, {} },
    RenditionCase { "subtitles", TAV_HLS_MEDIA_TYPE_SUBTITLES, { "English subs" } },
    RenditionCase { "closed_captions", TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS, { "CC1", "CC2" } }),
    [] (const testing::TestParamInfo<RenditionCase> &info) { return std::string (info.param.name); });

TEST (MasterAccessors, RenditionsOfAnEmptyMaster)
{
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new ();
  // The enumeration runs from 0 up to TAV_HLS_N_MEDIA_TYPES, which is not a type itself, so the
  // loop asks for each type once.
  for (int type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type) {
    GPtrArray *renditions = tav_hls_master_playlist_get_renditions (master,
        static_cast<TavHLSMediaType> (type));
    ASSERT_NE (renditions, nullptr);
    EXPECT_EQ (renditions->len, 0u);
    g_ptr_array_unref (renditions);
  }
  tav_hls_master_playlist_unref (master);
}

TEST (MasterAccessors, RenditionsRefuseAnInvalidTypeOrNull)
{
  LoadedMaster master;
  ASSERT_NE (master.get (), nullptr);
  CriticalCapture criticals;
  // The master is valid in the first two calls, so only the type can be refused: once the invalid
  // marker, once the value just past the last type.
  EXPECT_EQ (tav_hls_master_playlist_get_renditions (master.get (), TAV_HLS_MEDIA_TYPE_INVALID), nullptr);
  EXPECT_EQ (tav_hls_master_playlist_get_renditions (master.get (), TAV_HLS_N_MEDIA_TYPES), nullptr);
  EXPECT_EQ (tav_hls_master_playlist_get_renditions (nullptr, TAV_HLS_MEDIA_TYPE_AUDIO), nullptr);
  // One message per call, in call order, so index 2 belongs to the null master.
  ASSERT_EQ (criticals.messages ().size (), 3u);
  EXPECT_NE (criticals.messages ()[0].find ("tav_hls_master_playlist_get_renditions"), std::string::npos)
      << criticals.messages ()[0];
  EXPECT_NE (criticals.messages ()[2].find ("master != NULL"), std::string::npos)
      << criticals.messages ()[2];
}

/* ---- The master playlist's reference ---------------------------------------------------- */

TEST (MasterAccessors, RefAddsAReferenceThatUnrefDrops)
{
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (g_strdup (kMaster), kMasterUri);
  ASSERT_NE (master, nullptr);
  // A parsed master starts with one reference, owned by the caller. The ref returns the same
  // pointer and raises the count to 2; the first unref lowers it to 1, and the one at the end
  // releases the master.
  EXPECT_EQ (count_of<TavHLSMasterPlaylist> (master), 1);
  EXPECT_EQ (tav_hls_master_playlist_ref (master), master);
  EXPECT_EQ (count_of<TavHLSMasterPlaylist> (master), 2);
  tav_hls_master_playlist_unref (master);
  EXPECT_EQ (count_of<TavHLSMasterPlaylist> (master), 1);
  // Still whole with the reference left.
  EXPECT_EQ (g_list_length (master->variants), 3u);
  tav_hls_master_playlist_unref (master);
}

// A snapshot keeps its variants and renditions after the master's last unref.
TEST (MasterAccessors, SnapshotsOutliveTheMaster)
{
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (g_strdup (kMaster), kMasterUri);
  ASSERT_NE (master, nullptr);
  GPtrArray *variants = tav_hls_master_playlist_get_variants (master);
  GPtrArray *audio = tav_hls_master_playlist_get_renditions (master, TAV_HLS_MEDIA_TYPE_AUDIO);
  GPtrArray *data = tav_hls_master_playlist_get_session_data (master);
  // The arrays were taken before this, the last reference to the master. From here on the records
  // live only through the arrays and through each other.
  tav_hls_master_playlist_unref (master);

  ASSERT_EQ (variants->len, 3u);
  const auto *lowest = static_cast<const TavHLSVariantStream *> (variants->pdata[0]);
  // The array is ordered by bandwidth, so the 800000 variant comes first although the playlist
  // names hd.m3u8 first. Its URI is sd.m3u8 resolved against kMasterUri.
  EXPECT_STREQ (lowest->uri, "http://media.example.com/vod/sd.m3u8");
  EXPECT_EQ (lowest->bandwidth, 800000);
  // The master's reference is gone, so the 1 left is the array's.
  EXPECT_EQ (count_of<TavHLSVariantStream> (lowest), 1);
  EXPECT_STREQ (static_cast<const TavHLSVariantStream *> (variants->pdata[2])->uri,
      "http://media.example.com/vod/hd.m3u8");
  // Six audio tags less the "unused" group, which no variant names, leave five.
  ASSERT_EQ (audio->len, 5u);
  // The variants the snapshot holds hold references too.
  const auto *english = static_cast<const TavHLSMedia *> (audio->pdata[0]);
  EXPECT_STREQ (english->uri, "http://media.example.com/vod/audio/lo/en.m3u8");
  EXPECT_STREQ (english->language, "en");
  ASSERT_EQ (data->len, 2u);
  EXPECT_STREQ (static_cast<const TavHLSSessionData *> (data->pdata[0])->value, "Example");
  EXPECT_EQ (count_of<TavHLSSessionData> (data->pdata[0]), 1);

  // These are the last references, so lowest, english and the strings read through them must not
  // be used after the loop.
  for (GPtrArray *array : { variants, audio, data })
    g_ptr_array_unref (array);
}

}  // namespace
