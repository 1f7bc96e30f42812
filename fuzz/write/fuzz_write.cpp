// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzz target: the writers.  Any text the parser accepts is written back,
// the written text is read again, and the two models must be equal in
// every field a written text keeps (model-description.h); the second model
// written must give the same text byte for byte.
//
// Input: when the first byte is "#", the whole input is the playlist text,
// parsed against the base URI and written with URIs as stored.  Otherwise
// the first byte is a set of flags and the rest is the input:
//   bit 0: parse against the base URI (else without one, so that only
//          absolute URIs resolve);
//   bit 1: write URIs relative to the base URI;
//   bit 2: the input is texts separated by NUL bytes: the first is loaded,
//          the others refresh its media playlist (when it is one), and the
//          refreshed playlist is written and read as a first load;
//   bit 7: let every log line through.
#include "fuzz-common.h"
#include "model-description.h"

#include <algorithm>
#include <vector>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr const char *kBaseUri = "http://base.example.com/live/test.m3u8?token=a/b";

struct MasterUnref {
  void operator() (TavHLSMasterPlaylist *master) const { tav_hls_master_playlist_unref (master); }
};
using MasterPtr = std::unique_ptr<TavHLSMasterPlaylist, MasterUnref>;

void check_same (const std::string &first, const std::string &second, const std::string &written)
{
  if (first == second)
    return;
  std::string detail = "\n--- first model\n" + first + "--- model of the written text\n" + second +
      "--- written text\n" + written;
  fuzz::fail ("the written text reads to another model", detail.c_str ());
}

bool defines_variables (TavHLSMasterPlaylist *master, TavM3U8 *refreshed)
{
  if (refreshed != nullptr)
    return refreshed->variables != nullptr;
  if (master->variables != nullptr)
    return true;
  for (GList *l = master->variants; l != nullptr; l = l->next)
    if (static_cast<TavHLSVariantStream *> (l->data)->m3u8 != nullptr &&
        static_cast<TavHLSVariantStream *> (l->data)->m3u8->variables != nullptr)
      return true;
  return false;
}

// A "{$", a name of letters, digits, "-" and "_", and "}".
bool holds_reference (std::string_view text)
{
  for (std::size_t open = text.find ("{$"); open != text.npos; open = text.find ("{$", open + 2)) {
    std::size_t end = open + 2;
    while (end < text.size () && (g_ascii_isalnum (text[end]) || text[end] == '-' || text[end] == '_'))
      end++;
    if (end > open + 2 && end < text.size () && text[end] == '}')
      return true;
  }
  return false;
}

// A field value holding a quotation mark: the description writes each
// value in quotation marks, one field a line.
bool holds_quotation_mark (const std::string &described)
{
  std::size_t start = 0;
  while (start < described.size ()) {
    std::size_t end = described.find ('\n', start);
    if (end == std::string::npos)
      end = described.size ();
    if (std::count (described.begin () + start, described.begin () + end, '"') > 2)
      return true;
    start = end + 1;
  }
  return false;
}

// Writes the playlist, reads the text back and compares.
void round_trip (TavHLSMasterPlaylist *master, TavM3U8 *refreshed, const char *base,
    const char *relative_to)
{
  gchar *written = refreshed != nullptr ? tav_m3u8_write (refreshed, relative_to)
      : tav_hls_master_playlist_write (master, relative_to);
  if (written == nullptr) {
    // The models of accepted texts that the writer refuses: one whose
    // variables made a value hold a "{$name}" of its own, which a text that
    // defines variables would expand again when read; and one with a value
    // the parser kept unquoted with quotation marks in it, which no order
    // of its attribute list reads back whole.
    const std::string described = refreshed != nullptr ? model::describe (refreshed, false)
        : model::describe (master);
    FUZZ_CHECK ((defines_variables (master, refreshed) && holds_reference (described)) ||
        holds_quotation_mark (described));
    return;
  }
  const std::string text (written);
  g_free (written);

  MasterPtr again (tav_hls_master_playlist_new_from_data (fuzz::text_copy (text), base));
  if (!again)
    fuzz::fail ("the written text is refused", text.c_str ());
  if (refreshed != nullptr) {
    FUZZ_CHECK (again->is_simple);
    check_same (model::describe (refreshed, false),
        model::describe (again->default_variant->m3u8, false), text);
  } else {
    check_same (model::describe (master), model::describe (again.get ()), text);
  }

  gchar *rewritten = tav_hls_master_playlist_write (again.get (), relative_to);
  FUZZ_CHECK (rewritten != nullptr);
  if (text != rewritten) {
    std::string detail = "\n--- written\n" + text + "--- written again\n" + rewritten;
    g_free (rewritten);
    fuzz::fail ("written again, the text changes", detail.c_str ());
  }
  g_free (rewritten);
}

}  // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  fuzz::init_once ();
  if (size == 0)
    return 0;
  unsigned flags = 0x01;
  std::string_view input (reinterpret_cast<const char *> (data), size);
  if (input[0] != '#') {
    flags = static_cast<unsigned char> (input[0]);
    input.remove_prefix (1);
  }
  fuzz::Logging logging ((flags & 0x80) != 0);
  const char *base = (flags & 0x01) != 0 ? kBaseUri : nullptr;
  // A text written relative to where it will be served from is read with
  // that URI as its base; without a base the URIs stay as they were given.
  const char *relative_to = (flags & 0x02) != 0 && base != nullptr ? kBaseUri : nullptr;

  std::vector<std::string_view> texts;
  if ((flags & 0x04) != 0) {
    for (std::size_t start = 0; start <= input.size ();) {
      const std::size_t nul = std::min (input.find ('\0', start), input.size ());
      texts.push_back (input.substr (start, nul - start));
      start = nul + 1;
    }
  } else {
    texts.push_back (input.substr (0, std::min (input.find ('\0'), input.size ())));
  }

  MasterPtr master (tav_hls_master_playlist_new_from_data (fuzz::text_copy (texts[0]), base));
  if (!master)
    return 0;
  if (texts.size () == 1 || !master->is_simple) {
    round_trip (master.get (), nullptr, base, relative_to);
    return 0;
  }

  // Refreshes: the list they leave is written, whatever they gave.
  TavM3U8 *m3u8 = master->default_variant->m3u8;
  gboolean accepted = TRUE;
  for (std::size_t i = 1; i < texts.size (); ++i)
    accepted = tav_m3u8_update (m3u8, fuzz::text_copy (texts[i]));
  // A refused refresh may leave a list that no text gives (no segments,
  // numbers that do not increase), and one numbered from the list before
  // may count past the 32 bits that a text's numbers have: the writer
  // refuses those, and only those.
  bool beyond_32_bits = false;
  for (GList *l = m3u8->files; l != nullptr; l = l->next)
    beyond_32_bits |= static_cast<TavM3U8MediaFile *> (l->data)->sequence > G_MAXUINT32;
  if (!accepted || beyond_32_bits) {
    gchar *written = tav_m3u8_write (m3u8, relative_to);
    const bool writable = written != nullptr;
    g_free (written);
    if (!writable)
      return 0;
  }
  round_trip (master.get (), m3u8, base, relative_to);
  return 0;
}
