// SPDX-License-Identifier: LGPL-2.1-or-later
// Renditions, variant streams and master playlists as records: names of the
// rendition types, the bitrate order, and who frees what.
#include "test-support.h"
#include "model/model.h"

#include <climits>
#include <string>
#include <vector>

namespace {

// Returns a variant holding one reference, which the caller must drop or hand to a list. The name
// is copied, so a literal can be passed, and g_strdup turns a null name into null, which is how
// the cases without a name get their records.
TavHLSVariantStream *make_variant (gint bandwidth, const gchar *name)
{
  TavHLSVariantStream *v = tav_hls_variant_stream_new ();
  v->bandwidth = bandwidth;
  v->name = g_strdup (name);
  return v;
}

// A comparator promises no more than the sign of its result, so the tests reduce it to -1, 0 or 1
// first. For 7 this gives 1 - 0 = 1, for -3 it gives 0 - 1 = -1.
int sign (int v) { return (v > 0) - (v < 0); }

/* ---- Type names ---------------------------------------------------------- */

struct TypeNameCase {
  // Held as a plain gint so that a case can carry numbers that are no enumerator, such as 4 or
  // INT_MIN; the test body casts it.
  gint value;
  const char *name;
};

class MediaTypeNameTest : public testing::TestWithParam<TypeNameCase> {};

TEST_P (MediaTypeNameTest, NamesEveryValue)
{
  // The returned text is compared in place and not freed: the test treats the name as borrowed.
  EXPECT_STREQ (tav_hls_media_type_get_name (static_cast<TavHLSMediaType> (GetParam ().value)),
      GetParam ().name);
}

// Subtitles are "subtitle" (singular); anything outside 0..3, read as unsigned,
// is "invalid".
INSTANTIATE_TEST_SUITE_P (AllValues, MediaTypeNameTest, testing::Values (
    TypeNameCase { -1, "invalid" }, TypeNameCase { 0, "audio" }, TypeNameCase { 1, "video" },
    TypeNameCase { 2, "subtitle" }, TypeNameCase { 3, "closed-captions" },
    TypeNameCase { 4, "invalid" }, TypeNameCase { INT_MIN, "invalid" },
    TypeNameCase { INT_MAX, "invalid" }),
    [] (const testing::TestParamInfo<TypeNameCase> &info) {
      // Widened before the negation, because -INT_MIN does not fit in an int while 2147483648 fits
      // in a gint64. The number is part of the name because "invalid" occurs four times and
      // GoogleTest needs unique names without a minus sign; -1 starts as "minus_1_".
      const gint64 value = info.param.value;
      return std::string (value < 0 ? "minus_" : "") + std::to_string (value < 0 ? -value : value)
          + "_" + tavhls::test::test_name (info.param.name);
    });

/* ---- Bitrate order ------------------------------------------------------- */

struct CompareCase {
  const char *label;
  gint bandwidth_a;
  const gchar *name_a;
  gint bandwidth_b;
  const gchar *name_b;
  // Sign of comparing a with b: -1 when a sorts first, 1 when b does, 0 when neither does.
  int expected_sign;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CompareCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo (const CompareCase &c, std::ostream *os) { *os << c.label; }

class CompareByBitrateTest : public testing::TestWithParam<CompareCase> {};

TEST_P (CompareByBitrateTest, OrdersByBandwidthThenName)
{
  const CompareCase &c = GetParam ();
  TavHLSVariantStream *a = make_variant (c.bandwidth_a, c.name_a);
  TavHLSVariantStream *b = make_variant (c.bandwidth_b, c.name_b);
  // A non-fatal check, so both records are still released when the order is wrong.
  EXPECT_EQ (sign (tav_hls_variant_stream_compare_by_bitrate (a, b)), c.expected_sign);
  tav_hls_variant_stream_unref (a);
  tav_hls_variant_stream_unref (b);
}

// In the first two cases the names run against the bandwidths: 128000 "a" against 65000 "b"
// expects 1, while a comparison by name would give -1. The null-name cases come in both
// directions, so the order has to be antisymmetric there too.
INSTANTIATE_TEST_SUITE_P (Cases, CompareByBitrateTest, testing::Values (
    CompareCase { "higher_first", 128000, "a", 65000, "b", 1 },
    CompareCase { "lower_first", 65000, "b", 128000, "a", -1 },
    // Bandwidths compare as signed numbers, so no difference can overflow.
    CompareCase { "extremes", G_MININT32, "a", G_MAXINT32, "a", -1 },
    CompareCase { "negative_below_positive", -1, "a", 1, "a", -1 },
    CompareCase { "names_in_order", 1000, "a.m3u8", 1000, "b.m3u8", -1 },
    CompareCase { "names_reversed", 1000, "b.m3u8", 1000, "a.m3u8", 1 },
    CompareCase { "same_name", 1000, "a.m3u8", 1000, "a.m3u8", 0 },
    CompareCase { "both_names_null", 1000, nullptr, 1000, nullptr, 0 },
    CompareCase { "null_before_name", 1000, nullptr, 1000, "a.m3u8", -1 },
    CompareCase { "name_after_null", 1000, "a.m3u8", 1000, nullptr, 1 },
    CompareCase { "bandwidth_beats_null_name", 2000, nullptr, 1000, "a.m3u8", 1 }),
    [] (const testing::TestParamInfo<CompareCase> &info) { return std::string (info.param.label); });

TEST (VariantSortTest, SortsAscendingByBandwidth)
{
  GList *list = nullptr;
  // The smallest bandwidth comes last, so the sort has to move it to the front. The names are all
  // equal, which leaves the bandwidth alone to decide.
  for (gint bw : { 128000, 256000, 768000, 65000 })
    list = g_list_append (list, make_variant (bw, "v"));
  // Sorting relinks the nodes and may change the head, so the result has to replace the old list
  // pointer.
  list = g_list_sort (list, tav_hls_variant_stream_compare_by_bitrate);

  std::vector<gint> got;
  for (GList *l = list; l; l = l->next)
    got.push_back (static_cast<TavHLSVariantStream *> (l->data)->bandwidth);
  EXPECT_EQ (got, (std::vector<gint> { 65000, 128000, 256000, 768000 }));
  // Frees the nodes and passes each record to the notify function, which drops the single
  // reference make_variant gave the list.
  g_list_free_full (list, tavhls::variant_unref_notify);
}

TEST (VariantSortTest, EqualVariantsKeepTheirOrder)
{
  // Two variants that compare equal (same bandwidth, no names) stay in list
  // order: the sort is stable.
  TavHLSVariantStream *first = make_variant (500, nullptr);
  TavHLSVariantStream *second = make_variant (500, nullptr);
  GList *list = nullptr;
  // The larger variant goes in front so that the sort has work to do: 900, first, second must
  // become first, second, 900.
  list = g_list_append (list, make_variant (900, "z"));
  list = g_list_append (list, first);
  list = g_list_append (list, second);
  list = g_list_sort (list, tav_hls_variant_stream_compare_by_bitrate);
  // The two equal records have the same field values, so their addresses are compared to tell
  // which is which.
  EXPECT_EQ (g_list_nth_data (list, 0), first);
  EXPECT_EQ (g_list_nth_data (list, 1), second);
  g_list_free_full (list, tavhls::variant_unref_notify);
}

/* ---- Name matchers ------------------------------------------------------- */

TEST (MediaNameMatchTest, ComparesNamesByteWise)
{
  TavHLSMedia *a = tav_hls_media_new ();
  TavHLSMedia *b = tav_hls_media_new ();
  a->name = g_strdup ("English");
  b->name = g_strdup ("english");
  // The record is the first argument and the plain string the second, the order in which
  // g_list_find_custom calls its comparison function.
  EXPECT_EQ (tavhls::hls_media_name_compare_func (a, "English"), 0);
  EXPECT_NE (tavhls::hls_media_name_compare_func (a, "english"), 0);
  EXPECT_NE (tavhls::compare_media (a, b), 0);
  // The record owns its name, so the old string is freed by hand before the field is overwritten;
  // otherwise it would leak.
  g_free (b->name);
  b->name = g_strdup ("English");
  EXPECT_EQ (tavhls::compare_media (a, b), 0);
  tav_hls_media_unref (a);
  tav_hls_media_unref (b);
}

/* ---- Ownership ----------------------------------------------------------- */

TEST (RecordConstructionTest, StartsZeroedWithOneReference)
{
  TavHLSMedia *media = tav_hls_media_new ();
  // A type of 0 is named "audio", so zero-filling alone would make a new record look like an audio
  // rendition. The constructor has to set the invalid type itself.
  EXPECT_EQ (media->type, TAV_HLS_MEDIA_TYPE_INVALID);
  EXPECT_EQ (media->ref_count, 1);
  ASSERT_NE (media->playlist, nullptr);
  EXPECT_EQ (media->group_id, nullptr);
  EXPECT_FALSE (media->is_default || media->autoselect || media->forced);
  tav_hls_media_unref (media);

  TavHLSVariantStream *stream = tav_hls_variant_stream_new ();
  EXPECT_EQ (stream->ref_count, 1);
  ASSERT_NE (stream->m3u8, nullptr);
  EXPECT_EQ (stream->bandwidth, 0);
  for (int t = 0; t < TAV_HLS_N_MEDIA_TYPES; ++t) {
    EXPECT_EQ (stream->media_groups[t], nullptr);
    EXPECT_EQ (stream->media[t], nullptr);
  }
  // Frees its media playlist and nothing else (checked by the leak checker).
  tav_hls_variant_stream_unref (stream);

  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new ();
  EXPECT_EQ (master->ref_count, 1);
  EXPECT_EQ (master->variants, nullptr);
  EXPECT_EQ (master->default_variant, nullptr);
  tav_hls_master_playlist_unref (master);
}

TEST (MasterOwnershipTest, DefaultVariantInTheListIsFreedOnce)
{
  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new ();
  TavHLSVariantStream *variant = make_variant (128000, "low.m3u8");
  // The list takes over the reference from make_variant; no extra one is taken here.
  master->variants = g_list_append (master->variants, variant);
  master->variants = g_list_append (master->variants, make_variant (256000, "mid.m3u8"));
  // The default variant needs a reference of its own, because the same record is also held by the
  // list and the master gives up both holds.
  master->default_variant = tav_hls_variant_stream_ref (variant);
  // A heap copy that belongs to the master from here on: nothing in this test frees it.
  master->last_data = g_strdup ("#EXTM3U");

  // A third reference of our own shows what the master gives up.
  tav_hls_variant_stream_ref (variant);
  // One reference from creation, now the list's, one for default_variant and one for the test make
  // 3. Dropping the master must take away exactly two of them.
  ASSERT_EQ (variant->ref_count, 3);
  tav_hls_master_playlist_unref (master);
  EXPECT_EQ (variant->ref_count, 1);
  EXPECT_STREQ (variant->name, "low.m3u8");
  tav_hls_variant_stream_unref (variant);
}

TEST (MasterOwnershipTest, SharedRenditionOutlivesTheFirstVariant)
{
  TavHLSMedia *media = tav_hls_media_new ();
  media->type = TAV_HLS_MEDIA_TYPE_AUDIO;
  media->name = g_strdup ("English");
  media->group_id = g_strdup ("aac");
  media->uri = g_strdup ("http://example.com/eng.m3u8");

  TavHLSVariantStream *first = make_variant (1, "a");
  TavHLSVariantStream *second = make_variant (2, "b");
  // Appending to a null list starts a new one with a single node. Each variant gets its own list
  // and its own reference, while the rendition record itself is shared.
  first->media[TAV_HLS_MEDIA_TYPE_AUDIO] = g_list_append (nullptr, tav_hls_media_ref (media));
  second->media[TAV_HLS_MEDIA_TYPE_AUDIO] = g_list_append (nullptr, tav_hls_media_ref (media));
  first->media_groups[TAV_HLS_MEDIA_TYPE_AUDIO] = g_strdup ("aac");
  // Gives up the creator's reference: 1 + 2 - 1 leaves 2, one for each variant. From here the
  // test's pointer is valid only as long as one of the variants lives.
  tav_hls_media_unref (media);
  ASSERT_EQ (media->ref_count, 2);

  // The count falls from 2 to 1, so the strings read below must still be there.
  tav_hls_variant_stream_unref (first);
  EXPECT_EQ (media->ref_count, 1);
  EXPECT_STREQ (media->name, "English");
  EXPECT_STREQ (media->uri, "http://example.com/eng.m3u8");
  // The last holder frees it (the leak checker sees anything left).
  tav_hls_variant_stream_unref (second);
}

/* ---- Fatal preconditions ------------------------------------------------- */

using MediaRefDeathTest = testing::Test;

TEST_F (MediaRefDeathTest, RefOnDeadRenditionAborts)
{
  // The threadsafe style starts the test program anew for each death check and runs this test up
  // to the statement, so the child does not depend on threads the parent has started.
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  // A regular expression searched for in the child's error output. It covers the dead record and
  // the null pointer alike, since both fail the same combined condition.
  const char *report = "tav_hls_media_ref.*media != NULL && media->ref_count > 0";
  EXPECT_DEATH (
      {
        TavHLSMedia *media = tav_hls_media_new ();
        media->ref_count = 0;
        tav_hls_media_ref (media);
      },
      report);
  EXPECT_DEATH (tav_hls_media_ref (nullptr), report);
}

// Dropping a reference on a dead rendition aborts just as taking one does, so a double release of
// a rendition ends the process.
TEST_F (MediaRefDeathTest, UnrefOnDeadRenditionAborts)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  EXPECT_DEATH (
      {
        TavHLSMedia *media = tav_hls_media_new ();
        media->ref_count = 0;
        tav_hls_media_unref (media);
      },
      "tav_hls_media_unref.*media != NULL && media->ref_count > 0");
  EXPECT_DEATH (tav_hls_media_unref (nullptr), "ext/hls/m3u8.*tav_hls_media_unref");
}

}  // namespace
