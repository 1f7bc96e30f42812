// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzz target: the text primitives on arbitrary text.  The text is read as
// one EXT-X-MEDIA attribute list (tav_m3u8_parse_media), split with the
// attribute reader the way every tag handler does, read by the three number
// readers (whole and value by value), unquoted, and joined as a URI: as a
// reference against fixed bases, as a base for fixed references, and, when
// it holds a line feed, as "base LF reference".
//
// Input: when the first byte is a control character (below 0x20), it is a
// set of flags (bit 0: let every log line through) and the rest is the text.
// The text ends at the first NUL byte.
#include "fuzz-common.h"
#include "read/text.h"
#include "read/uri.h"

#include <cmath>
#include <string_view>

namespace {

using tavhls::double_from_string;
using tavhls::int64_from_string;
using tavhls::int_from_string;
using tavhls::parse_attributes;
using tavhls::uri_join;

void read_numbers (const gchar *text)
{
  const size_t len = strlen (text);
  const gchar *end = nullptr;

  gint i32 = 0;
  if (int_from_string (text, &end, &i32))
    FUZZ_CHECK (end > text && end <= text + len);

  gint64 i64 = 0;
  end = nullptr;
  if (int64_from_string (text, &end, &i64))
    FUZZ_CHECK (end > text && end <= text + len);
  // Without an end pointer the readers must work as well.
  (void) int64_from_string (text, nullptr, &i64);
  (void) int_from_string (text, nullptr, &i32);

  gdouble d = 0;
  end = nullptr;
  if (double_from_string (text, &end, &d)) {
    FUZZ_CHECK (end > text && end <= text + len);
    FUZZ_CHECK (std::isfinite (d));
  }
}

// The calling pattern of every tag handler; every name and value lies inside
// the line, and the cursor only moves forward.
void split_attributes (std::string_view text)
{
  gchar *line = fuzz::text_copy (text);
  const size_t len = strlen (line);
  gchar *const line_end = line + len;
  gchar *cursor = line;
  size_t rounds = 0;
  while (cursor != nullptr) {
    FUZZ_CHECK (cursor >= line && cursor <= line_end);
    FUZZ_CHECK (++rounds <= len + 1);
    gchar *before = cursor;
    gchar *name = nullptr, *value = nullptr;
    if (!parse_attributes (&cursor, &name, &value)) {
      FUZZ_CHECK (cursor == before);
      FUZZ_CHECK (value == nullptr);
      break;
    }
    FUZZ_CHECK (name >= line && name <= line_end);
    FUZZ_CHECK (value >= line && value <= line_end);
    FUZZ_CHECK (cursor == nullptr || cursor > before);
    fuzz::touch (name);
    read_numbers (value);
    gchar *unquoted = tav_m3u8_unquote (value);
    FUZZ_CHECK (unquoted != nullptr && strlen (unquoted) <= strlen (value));
    g_free (unquoted);
  }
  g_free (line);
}

void join (const gchar *base, const gchar *reference)
{
  gchar *joined = uri_join (base, reference);
  // An absolute reference comes back unchanged, whatever the base.
  if (tav_uri_is_valid (reference))
    FUZZ_CHECK (joined != nullptr && strcmp (joined, reference) == 0);
  fuzz::touch (joined);
  g_free (joined);
}

void join_uris (std::string_view text)
{
  gchar *whole = fuzz::text_copy (text);
  join ("http://base.example.com/test.m3u8", whole);
  join ("https://secure.example.com/a/b/c.m3u8?token=x/y", whole);
  join ("http://variants.example.com", whole);
  join (nullptr, whole);
  join (whole, "seg.ts");
  join (whole, "/abs/seg.ts");
  join (whole, "http://media.example.com/x.ts");
  g_free (whole);

  const size_t lf = text.find ('\n');
  if (lf != text.npos) {
    gchar *base = fuzz::text_copy (text.substr (0, lf));
    gchar *reference = fuzz::text_copy (text.substr (lf + 1));
    join (base, reference);
    g_free (base);
    g_free (reference);
  }
}

void parse_media (std::string_view text, const gchar *base_uri)
{
  gchar *desc = fuzz::text_copy (text);
  TavHLSMedia *media = tav_m3u8_parse_media (desc, base_uri);
  if (media != nullptr) {
    // Only complete renditions are accepted, and never closed captions.
    FUZZ_CHECK (media->type >= TAV_HLS_MEDIA_TYPE_AUDIO &&
        media->type < TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS);
    FUZZ_CHECK (media->group_id != nullptr && media->name != nullptr && media->uri != nullptr);
    fuzz::touch (media->group_id);
    fuzz::touch (media->name);
    fuzz::touch (media->uri);
    fuzz::touch (media->language);
    tav_hls_media_unref (media);
  }
  g_free (desc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  fuzz::init_once ();

  std::string_view input (reinterpret_cast<const char *> (data), size);
  unsigned flags = 0;
  if (!input.empty () && static_cast<unsigned char> (input.front ()) < 0x20) {
    flags = static_cast<unsigned char> (input.front ());
    input.remove_prefix (1);
  }
  input = input.substr (0, input.find ('\0'));
  const fuzz::Logging logging ((flags & 0x01) != 0);

  parse_media (input, "http://base.example.com/test.m3u8");
  parse_media (input, nullptr);
  split_attributes (input);

  gchar *whole = fuzz::text_copy (input);
  read_numbers (whole);
  gchar *unquoted = tav_m3u8_unquote (whole);
  FUZZ_CHECK (unquoted != nullptr && strlen (unquoted) <= strlen (whole));
  g_free (unquoted);
  g_free (whole);

  join_uris (input);

  return 0;
}
