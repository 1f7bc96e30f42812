// SPDX-License-Identifier: LGPL-2.1-or-later
// Joining playlist references to the URI the playlist came from.
#include "test-support.h"
#include "model/model.h"
#include "read/uri.h"

#include <string>

using tavhls::test::LogCapture;

namespace {

// A case is one call of `uri_join`. GoogleTest takes `label` as the last part of the test's name,
// so a label must be unique in the list and hold nothing but letters, digits and underscores.
struct JoinCase {
  const char *label;
  // May be nullptr, for a playlist that has no URI of its own. Both strings reach `uri_join`
  // unchanged.
  const char *base;
  const char *reference;
  const char *expected;   // nullptr: no URI can be built
};

// GoogleTest finds this through the namespace of `JoinCase`, so it has to stay beside the struct.
// Without it a failing case would be printed as the raw bytes of its pointers.
void PrintTo (const JoinCase &c, std::ostream *os) { *os << c.label; }

class UriJoinTest : public testing::TestWithParam<JoinCase> {};

TEST_P (UriJoinTest, Joins)
{
  const JoinCase &c = GetParam ();
  // Opened before the join, so that the text read after it holds whatever the call logged.
  LogCapture log;
  tavhls::GStr got (tavhls::uri_join (c.base, c.reference));
  const std::string text = log.text ();
  // A refusal has two signs, the null result and the logged message. Both are EXPECT checks, so a
  // failure of one doesn't hide the other.
  if (c.expected == nullptr) {
    // The streamed string is evaluated only when the check fails. There `got` is not null, so a
    // null pointer is never printed.
    EXPECT_EQ (got, nullptr) << got.get ();
    EXPECT_NE (text.find ("Can't build a valid uri_copy"), std::string::npos) << text;
  } else {
    ASSERT_NE (got, nullptr);
    EXPECT_STREQ (got.get (), c.expected);
    // The whole log is searched, so a join that succeeds must do so without a warning, even if its
    // result is right.
    EXPECT_EQ (text.find ("WARN"), std::string::npos) << text;
  }
}

// The base loses its query before its last slash is looked for: "/live/index.m3u8?token=a/b" with
// "seg1.ts" gives "/live/seg1.ts", not a path that ends in the token. Slashes in the query of a
// reference are left alone. Dot segments are not resolved either, so "../a.ts" is appended to
// "/x/" as it stands.
INSTANTIATE_TEST_SUITE_P (References, UriJoinTest, testing::Values (
    JoinCase { "query_with_slash", "http://base.example.com/test.m3u8",
        "1251/media.m3u8?acl=/*1054559_h264_1500k.mp4",
        "http://base.example.com/1251/media.m3u8?acl=/*1054559_h264_1500k.mp4" },
    JoinCase { "slash_in_base_query", "http://base.example.com/live/index.m3u8?token=a/b", "seg1.ts",
        "http://base.example.com/live/seg1.ts" },
    JoinCase { "absolute_path_keeps_port", "http://user@base.example.com:8080/x/y.m3u8", "/abs/seg.ts",
        "http://user@base.example.com:8080/abs/seg.ts" },
    JoinCase { "dot_segments_kept", "http://base.example.com/x/y.m3u8", "../a.ts",
        "http://base.example.com/x/../a.ts" },
    JoinCase { "absolute_reference", "http://base.example.com/x/y.m3u8", "https://secure.example.com/key.bin",
        "https://secure.example.com/key.bin" },
    JoinCase { "absolute_reference_null_base", nullptr, "http://media.example.com/001.ts",
        "http://media.example.com/001.ts" },
    JoinCase { "relative_in_root", "http://base.example.com/test.m3u8", "main.mp4",
        "http://base.example.com/main.mp4" },
    JoinCase { "absolute_path_without_base_path", "http://base.example.com", "/a.ts",
        "http://base.example.com/a.ts" },
    // A base without a path must not lose its host: the reference starts the path.
    JoinCase { "relative_without_base_path", "http://base.example.com", "a.ts",
        "http://base.example.com/a.ts" },
    JoinCase { "relative_without_base_path_query", "http://base.example.com?x=/y", "a.ts",
        "http://base.example.com/a.ts" },
    JoinCase { "no_colon_absolute_path", "base.example.com/x", "/a.ts", nullptr },
    JoinCase { "no_slash_relative", "nothing", "a.ts", nullptr },
    JoinCase { "colon_without_slashes", "urn:x", "a.ts", nullptr },
    JoinCase { "too_short_after_colon", "http:", "/a.ts", nullptr },
    JoinCase { "one_slash_only", "http:/", "a.ts", nullptr },
    JoinCase { "null_base_relative", nullptr, "a.ts", nullptr },
    JoinCase { "null_base_absolute_path", nullptr, "/a.ts", nullptr },
    // A network-path reference names its own server: only the scheme comes
    // from the base.
    JoinCase { "network_path", "http://base.example.com/a/b.m3u8", "//cdn.example.net/a/seg.ts",
        "http://cdn.example.net/a/seg.ts" },
    JoinCase { "network_path_https_base_with_query", "https://base.example.com/x.m3u8?t=1",
        "//cdn.example.net/seg.ts?u=2", "https://cdn.example.net/seg.ts?u=2" },
    JoinCase { "network_path_base_without_path", "http://base.example.com", "//cdn.example.net/s.ts",
        "http://cdn.example.net/s.ts" },
    JoinCase { "network_path_null_base", nullptr, "//cdn.example.net/s.ts", nullptr },
    // Inline data is absolute and kept exactly as written, base or none.
    JoinCase { "data_uri", "http://base.example.com/x/y.m3u8",
        "data:text/plain;base64,AAAAOHBzc2g=", "data:text/plain;base64,AAAAOHBzc2g=" },
    JoinCase { "data_uri_upper_case", "http://base.example.com/x/y.m3u8", "DATA:,k%20ey", "DATA:,k%20ey" },
    JoinCase { "data_uri_null_base", nullptr, "data:,key", "data:,key" },
    JoinCase { "data_prefix_is_no_data_uri", "http://base.example.com/x/y.m3u8", "database.ts",
        "http://base.example.com/x/database.ts" },
    // A base whose text before "://" is no scheme is no absolute URI.
    JoinCase { "base_scheme_with_question_mark", "a?b://c/d", "e.ts", nullptr },
    JoinCase { "base_scheme_starting_with_digit", "1http://c/d", "/e.ts", nullptr },
    JoinCase { "base_scheme_empty", "://c/d", "e.ts", nullptr },
    JoinCase { "base_scheme_with_plus", "svn+ssh://c/d/e", "f", "svn+ssh://c/d/f" }),
    [] (const testing::TestParamInfo<JoinCase> &info) { return std::string (info.param.label); });

TEST (UriIsValid, SchemeFollowedBySlashes)
{
  EXPECT_TRUE (tav_uri_is_valid ("http://a"));
  EXPECT_TRUE (tav_uri_is_valid ("https://a/b"));
  EXPECT_TRUE (tav_uri_is_valid ("svn+ssh://a"));
  EXPECT_FALSE (tav_uri_is_valid ("media.m3u8"));
  EXPECT_FALSE (tav_uri_is_valid ("/media.m3u8"));
  // The slashes and the "=" of a query don't make a URI absolute: there is no colon before them.
  EXPECT_FALSE (tav_uri_is_valid ("1251/media.m3u8?acl=/*1054559_h264_1500k.mp4"));
  EXPECT_FALSE (tav_uri_is_valid ("1http://a"));
  EXPECT_FALSE (tav_uri_is_valid ("http:/a"));
  // Empty and null text are answered with false, so a caller may ask about a URI it doesn't have.
  EXPECT_FALSE (tav_uri_is_valid (""));
  EXPECT_FALSE (tav_uri_is_valid (nullptr));
}

}  // namespace
