// SPDX-License-Identifier: LGPL-2.1-or-later
// What the library reads from the field playlists of the newer tags, against
// what independent parsers agree on (corpus/modern/FACTS.jsonl).
//
// Each playlist is one case.  Every fact of it is looked up in kTable (built
// in table ()), which maps each fact path to the model field it is compared
// with, or says why the model does not hold it; a fact no row maps fails the
// case, so none is passed over in silence.  Where the tag reference decides a
// playlist otherwise than the parsers did, kDecided gives what this library
// reads instead and why.
#include "test-support.h"
#include "read/uri.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

using tavhls::test::LogCapture;
using Json = nlohmann::json;

namespace {

// The build supplies the corpus folder as a string literal, which the compiler joins with the
// suffix.
constexpr const char *kModernDir = TAVHLS_CORPUS_DIR "/modern";
// The base URI every parser was given (the corpus README).
constexpr const char *kBase = "http://media.example.com/path/index.m3u8";

/* ---- Fact paths ---------------------------------------------------------------- */

// "segment[3].part[1].uri" as the pattern "segment[].part[].uri" with the
// indexes {3, 1}; "daterange{ad%2E1}.x{X-A}.value" as "daterange{}.x{}.value"
// with the keys {"ad%2E1", "X-A"}, still %-encoded (a rendition key is split
// at its "/" before it is decoded).
struct Path {
  // The path as the facts write it. rendition () cuts it at the last dot to reach the fact beside
  // it.
  std::string text;
  std::string pattern;
  // In order of appearance, so for a part of a segment index[0] is the segment and index[1] the
  // part.
  std::vector<std::size_t> index;
  std::vector<std::string> key;
};

// Walks the text once, copying plain characters to the pattern and moving what stands in brackets
// or braces to index or key. A missing closing sign or an index that is no decimal number gives no
// path, and check_fact then fails the fact.
std::optional<Path> parse_path (const std::string &text)
{
  Path path { text, {}, {}, {} };
  std::size_t i = 0;
  while (i < text.size ()) {
    const char c = text[i];
    if (c == '[') {
      const std::size_t close = text.find (']', i);
      if (close == std::string::npos)
        return std::nullopt;
      std::size_t n = 0;
      // The number has to fill the brackets completely: "[x]" and "[]" give an error, and "[3a]"
      // stops before the bracket, so all three are rejected.
      const auto [end, error] = std::from_chars (text.data () + i + 1, text.data () + close, n);
      if (error != std::errc () || end != text.data () + close)
        return std::nullopt;
      path.index.push_back (n);
      path.pattern += "[]";
      i = close + 1;
    } else if (c == '{') {
      const std::size_t close = text.find ('}', i);
      if (close == std::string::npos)
        return std::nullopt;
      // The key runs to the first closing brace, so dots and square brackets inside it do not
      // disturb the pattern, while a closing brace of its own would have to be written as %7D.
      path.key.push_back (text.substr (i + 1, close - i - 1));
      path.pattern += "{}";
      i = close + 1;
    } else {
      path.pattern += c;
      ++i;
    }
  }
  return path;
}

// Decodes valid %XX sequences and copies everything else unchanged, so a lone "%" or "%zz" comes
// through as written.
std::string percent_decode (std::string_view text)
{
  std::string out;
  for (std::size_t i = 0; i < text.size (); ++i) {
    // Looks ahead only when two more characters exist, and -1 stands for no digit. In "%2E" i is 0
    // and 2 < 3, so a sequence at the very end still counts.
    const int high = i + 2 < text.size () ? g_ascii_xdigit_value (text[i + 1]) : -1;
    const int low = i + 2 < text.size () ? g_ascii_xdigit_value (text[i + 2]) : -1;
    if (text[i] == '%' && high >= 0 && low >= 0) {
      // Joins the two digits into one byte: for "%2E" 2 and 14 give 2 * 16 + 14 = 46, a dot. The
      // loop's own step then passes the third character.
      out += static_cast<char> (high << 4 | low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits first and decodes each part afterwards, so an encoded separator stays inside its part.
// The result has at least one part, and a separator at the end adds an empty one: "id|" gives "id"
// and an empty language.
std::vector<std::string> split_key (std::string_view key, char separator)
{
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = key.find (separator, start);
    // After the last separator at is npos, and npos - start is so large that substr stops at the
    // end of the key.
    parts.push_back (percent_decode (key.substr (start, at - start)));
    if (at == std::string_view::npos)
      return parts;
    start = at + 1;
  }
}

/* ---- What the library read ---------------------------------------------------- */

// One parse of a playlist, with the facts it is compared with (the variants
// are found by the URIs the facts give them).
struct Subject {
  // The fixture owns this reference and drops it in TearDown; it stays null when the library
  // refuses the text.
  TavHLSMasterPlaylist *master = nullptr;
  // Borrowed from the master's default variant, so it lives as long as the master. The locators
  // use it as the switch between the two kinds of playlist: null means a master playlist.
  TavM3U8 *media = nullptr;     // the media playlist of a media text
  // Borrowed from the test parameter. A locator needs it when the answer depends on another fact,
  // as rendition () does for the URI.
  const Json *facts = nullptr;
  std::string log;              // warnings and errors of the parse

  // The facts list variants in text order, those repeating a URI included;
  // the model sorts the variants and files a repeat as an alternate of the
  // first variant with its URI.  Each entry is the record for that fact
  // index, or null.
  std::vector<const TavHLSVariantStream *> variants, iframe_variants;
  // Run parallel to the vectors above, with the same length: where an entry there is null, the
  // text at the same index says why.
  std::vector<std::string> variants_missing, iframe_variants_missing;
};

// The result of reading one fact from the model.
struct Read {
  // check_fact acts on this state. kValue is compared, kNoRecord passes only where null is
  // expected, kMissing fails unless the record is decided to be absent, and kNotModelled passes
  // and is counted.
  enum class State {
    kValue,         // value holds what the model has
    kNoRecord,      // no such record, and the fact's null means just that
    kMissing,       // the record the fact speaks of is not there (why)
    kNotModelled,   // the model cannot hold this fact here (why)
  };
  State state = State::kValue;
  Json value;
  std::string why;

  static Read of (Json v) { return { State::kValue, std::move (v), {} }; }
  static Read no_record () { return { State::kNoRecord, nullptr, {} }; }
  static Read missing (std::string why) { return { State::kMissing, nullptr, std::move (why) }; }
  static Read not_modelled (std::string why) { return { State::kNotModelled, nullptr, std::move (why) }; }
};

// How a fact is compared with the model's value.
enum class Form {
  kValue,    // equal; numbers within 1e-6 (times in seconds)
  kUri,      // the fact resolved against the base as the library resolves URIs
  kDate,     // the same instant at the millisecond
  kXValue,   // an X- value: numbers by value, hexadecimal sequences by their digits, else text
};

// A missing string becomes JSON null, which same () matches with null alone. The test comes first
// because a JSON string cannot be built from a null pointer.
Json str (const gchar *text)
{
  return text != nullptr ? Json (text) : Json (nullptr);
}

// The model counts nanoseconds and the facts seconds: 2002000000 becomes 2.002. A time that is not
// set becomes null instead of a huge number.
Json seconds (TavClockTime time)
{
  return time != TAV_CLOCK_TIME_NONE ? Json (static_cast<double> (time) / 1e9) : Json (nullptr);
}

Json count (GList *list)
{
  return g_list_length (list);
}

// -1 (or any negative number) stands for an absent number.
Json number_or_null (gint64 value)
{
  // Zero is kept as a value, since a byte offset or a part number can be 0.
  return value >= 0 ? Json (value) : Json (nullptr);
}

// Writes two lower-case digits for each byte, high half first, so 0x0f gives "0f" with its leading
// zero.
Json hex (const guint8 *bytes, gsize size)
{
  std::string out;
  static const char kDigits[] = "0123456789abcdef";
  for (gsize i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// A missing sequence becomes JSON null. The data pointer belongs to the GBytes, so nothing is
// freed here.
Json hex (GBytes *bytes)
{
  if (bytes == nullptr)
    return nullptr;
  gsize size = 0;
  const auto *data = static_cast<const guint8 *> (g_bytes_get_data (bytes, &size));
  return hex (data, size);
}

// Writes the instant in UTC with three decimals, so dates written with different zone offsets come
// out alike and unix_ms can read the text back.
Json date (const TavDateTime *dt)
{
  if (dt == nullptr)
    return nullptr;
  GDateTime *utc = g_date_time_to_utc (tav_date_time_get_g_date_time (dt));
  gchar *text = g_date_time_format (utc, "%Y-%m-%dT%H:%M:%S");
  // Adding 1000 and dropping the first digit pads the milliseconds with zeros: 7 gives 1007 and
  // then "007", where a plain conversion would give ".7".
  const std::string out = std::string (text) + "." +
      std::to_string (1000 + g_date_time_get_microsecond (utc) / 1000).substr (1) + "Z";
  g_free (text);
  g_date_time_unref (utc);
  return out;
}

// Counts from 0 and gives null past the end of the list. The locators rely on that null to report
// a record that is not there.
template <typename T>
const T *nth (GList *list, std::size_t n)
{
  return static_cast<const T *> (g_list_nth_data (list, static_cast<guint> (n)));
}

/* ---- Records the fact paths name --------------------------------------------- */

// Each finds the record a fact path speaks of, or says why there is none.
template <typename T>
using Locate = const T *(*) (const Subject &, const Path &, Read &why);

// For the facts that both kinds of playlist hold; the field readers then pick the media or the
// master playlist themselves.
const Subject *whole (const Subject &s, const Path &, Read &)
{
  return &s;
}

const TavM3U8 *media_playlist (const Subject &s, const Path &, Read &why)
{
  if (s.media == nullptr)
    why = Read::missing ("the library read a master playlist");
  return s.media;
}

const TavHLSMasterPlaylist *master_playlist (const Subject &s, const Path &, Read &why)
{
  // A media text also has a master, the simple one wrapped around it, so the test is whether a
  // media playlist was found and not whether a master exists.
  if (s.media != nullptr)
    why = Read::missing ("the library read a media playlist");
  return s.media == nullptr ? s.master : nullptr;
}

// The index of the fact counts the segments of the text, so the skipped ones are added: with 3
// skipped segments, segment[0] is the fourth entry of files.
const TavM3U8MediaFile *segment (const Subject &s, const Path &p, Read &why)
{
  if (s.media == nullptr) {
    why = Read::missing ("the library read a master playlist");
    return nullptr;
  }
  // The facts speak of the segments the text lists: after those a delta
  // update took from the previous list.
  const auto *file = nth<TavM3U8MediaFile> (s.media->files, p.index[0] + s.media->skipped_segments);
  if (file == nullptr)
    why = Read::missing ("the library read " + std::to_string (g_list_length (s.media->files)) +
        " segments");
  return file;
}

// Shared by the parts of a segment and those after the last segment, which differ only in the list
// they are taken from.
const TavM3U8Part *part_of (GList *parts, std::size_t j, Read &why)
{
  const auto *part = nth<TavM3U8Part> (parts, j);
  if (part == nullptr)
    why = Read::missing ("the library read " + std::to_string (g_list_length (parts)) + " parts");
  return part;
}

// When the segment itself is not found, segment () has already stored the reason, and it is passed
// on unchanged.
const TavM3U8Part *segment_part (const Subject &s, const Path &p, Read &why)
{
  const TavM3U8MediaFile *file = segment (s, p, why);
  return file != nullptr ? part_of (file->parts, p.index[1], why) : nullptr;
}

const TavM3U8Part *trailing_part (const Subject &s, const Path &p, Read &why)
{
  if (s.media == nullptr) {
    why = Read::missing ("the library read a master playlist");
    return nullptr;
  }
  return part_of (s.media->partial_parts, p.index[0], why);
}

// The last EXT-X-KEY in force: the key of the segment's keys whose URI is the
// segment's key (the URI of the last key line).  No key in force, or
// METHOD=NONE last, reads as a null method.
const TavM3U8Key *last_key (const Subject &s, const Path &p, Read &why)
{
  const TavM3U8MediaFile *file = segment (s, p, why);
  if (file == nullptr)
    return nullptr;
  if (file->keys == nullptr) {
    // A segment without keys is no failure: the facts then give null for the fields of the key,
    // and this state lets such a null pass.
    why = Read::no_record ();
    return nullptr;
  }
  const TavM3U8Key *found = nullptr;
  // Matches are counted instead of stopping at the first, because a URI shared by two keys would
  // leave open which of them is meant. Any count but 1 is reported as missing.
  int matches = 0;
  for (GList *l = file->keys; l != nullptr; l = l->next) {
    const auto *key = static_cast<const TavM3U8Key *> (l->data);
    // g_strcmp0 treats two null pointers as equal, so a key without URI matches a segment without
    // one.
    if (g_strcmp0 (key->uri, file->key) == 0) {
      found = key;
      ++matches;
    }
  }
  if (matches != 1)
    why = Read::missing (std::to_string (matches) + " of the segment's " +
        std::to_string (g_list_length (file->keys)) + " keys have its key URI " +
        (file->key != nullptr ? file->key : "(none)"));
  return matches == 1 ? found : nullptr;
}

const TavM3U8Key *segment_key (const Subject &s, const Path &p, Read &why)
{
  const TavM3U8MediaFile *file = segment (s, p, why);
  if (file == nullptr)
    return nullptr;
  const auto *key = nth<TavM3U8Key> (file->keys, p.index[1]);
  if (key == nullptr)
    why = Read::missing ("the segment has " + std::to_string (g_list_length (file->keys)) + " keys");
  return key;
}

// The pointer to member names the list to search, so one function serves each list of the media
// playlist that is read by position.
template <typename T>
const T *media_list_item (const Subject &s, GList *TavM3U8::*list, const Path &p, Read &why)
{
  if (s.media == nullptr) {
    why = Read::missing ("the library read a master playlist");
    return nullptr;
  }
  const auto *item = nth<T> (s.media->*list, p.index[0]);
  if (item == nullptr)
    why = Read::missing ("the library read " + std::to_string (g_list_length (s.media->*list)));
  return item;
}

const TavM3U8PreloadHint *preload_hint (const Subject &s, const Path &p, Read &why)
{
  return media_list_item<TavM3U8PreloadHint> (s, &TavM3U8::preload_hints, p, why);
}

const TavM3U8RenditionReport *rendition_report (const Subject &s, const Path &p, Read &why)
{
  return media_list_item<TavM3U8RenditionReport> (s, &TavM3U8::rendition_reports, p, why);
}

const TavM3U8DateRange *date_range (const Subject &s, const Path &p, Read &why)
{
  if (s.media == nullptr) {
    why = Read::missing ("the library read a master playlist");
    return nullptr;
  }
  // The identifier is stored encoded in the path and plain in the model, so it is decoded before
  // the search.
  const std::string id = percent_decode (p.key[0]);
  for (GList *l = s.media->date_ranges; l != nullptr; l = l->next) {
    const auto *range = static_cast<const TavM3U8DateRange *> (l->data);
    if (g_strcmp0 (range->id, id.c_str ()) == 0)
      return range;
  }
  why = Read::missing ("the library has no date range \"" + id + "\"");
  return nullptr;
}

// Two steps: key[0] finds the date range and key[1] the attribute within it. A range that is not
// found keeps the reason date_range () gave.
const TavHLSAttribute *client_attribute (const Subject &s, const Path &p, Read &why)
{
  const TavM3U8DateRange *range = date_range (s, p, why);
  if (range == nullptr)
    return nullptr;
  const std::string name = percent_decode (p.key[1]);
  for (GList *l = range->client_attributes; l != nullptr; l = l->next) {
    const auto *attribute = static_cast<const TavHLSAttribute *> (l->data);
    if (g_strcmp0 (attribute->name, name.c_str ()) == 0)
      return attribute;
  }
  why = Read::missing ("the date range has no attribute " + name);
  return nullptr;
}

const TavHLSAttribute *variable (const Subject &s, const Path &p, Read &why)
{
  if (s.master == nullptr) {
    why = Read::missing ("refused");
    return nullptr;
  }
  // For a media text the variables are taken from the media playlist, not from the simple master
  // around it.
  GList *list = s.media != nullptr ? s.media->variables : s.master->variables;
  const std::string name = percent_decode (p.key[0]);
  for (GList *l = list; l != nullptr; l = l->next) {
    const auto *attribute = static_cast<const TavHLSAttribute *> (l->data);
    if (g_strcmp0 (attribute->name, name.c_str ()) == 0)
      return attribute;
  }
  why = Read::missing ("the library has no variable " + name);
  return nullptr;
}

// The index is that of the fact and not a position in the model's list, which is sorted.
// map_variants has put the record for each index in place, so nothing is searched here.
const TavHLSVariantStream *variant_in (const std::vector<const TavHLSVariantStream *> &variants,
    const std::vector<std::string> &missing, const Path &p, Read &why)
{
  const std::size_t i = p.index[0];
  if (i >= variants.size ()) {
    why = Read::missing ("the facts list no such variant");
    return nullptr;
  }
  if (variants[i] == nullptr)
    why = Read::missing (missing[i]);
  return variants[i];
}

const TavHLSVariantStream *variant (const Subject &s, const Path &p, Read &why)
{
  return variant_in (s.variants, s.variants_missing, p, why);
}

const TavHLSVariantStream *iframe_variant (const Subject &s, const Path &p, Read &why)
{
  return variant_in (s.iframe_variants, s.iframe_variants_missing, p, why);
}

// Every variant of the model, alternates included.
std::vector<const TavHLSVariantStream *> every_variant (GList *list)
{
  // Puts each listed variant directly before its alternates. Alternates are taken one level deep:
  // their own alternates are not followed.
  std::vector<const TavHLSVariantStream *> all;
  for (GList *l = list; l != nullptr; l = l->next) {
    const auto *kept = static_cast<const TavHLSVariantStream *> (l->data);
    all.push_back (kept);
    for (GList *a = kept->alternates; a != nullptr; a = a->next)
      all.push_back (static_cast<const TavHLSVariantStream *> (a->data));
  }
  return all;
}

// Takes the TYPE as a playlist writes it, in capitals and with SUBTITLES in the plural, and not
// the names the library gives its types. Any other text is the invalid type.
TavHLSMediaType media_type (std::string_view name)
{
  if (name == "AUDIO")
    return TAV_HLS_MEDIA_TYPE_AUDIO;
  if (name == "VIDEO")
    return TAV_HLS_MEDIA_TYPE_VIDEO;
  if (name == "SUBTITLES")
    return TAV_HLS_MEDIA_TYPE_SUBTITLES;
  if (name == "CLOSED-CAPTIONS")
    return TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS;
  return TAV_HLS_MEDIA_TYPE_INVALID;
}

// rendition{TYPE/GROUP-ID/NAME}: the baseline rules keep a rendition only
// on the variants that name its group, and only with a URI; closed captions
// are kept apart (closed_captions), and so are the renditions they skip
// only for want of a URI (renditions_without_uri).
const TavHLSMedia *rendition (const Subject &s, const Path &p, Read &why)
{
  if (s.master == nullptr || s.media != nullptr) {
    why = Read::missing ("the library read no master playlist");
    return nullptr;
  }
  // Split before decoding, so a group or name that contains a slash, written as %2F, still gives
  // three parts.
  const std::vector<std::string> parts = split_key (p.key[0], '/');
  if (parts.size () != 3) {
    why = Read::missing ("not a TYPE/GROUP-ID/NAME key");
    return nullptr;
  }
  const TavHLSMediaType type = media_type (parts[0]);
  // Type, group and name must all agree, since the same name may occur in several groups.
  auto matches = [&] (const TavHLSMedia *media) {
    return media->type == type && g_strcmp0 (media->group_id, parts[1].c_str ()) == 0 &&
        g_strcmp0 (media->name, parts[2].c_str ()) == 0;
  };
  // Closed captions are searched in their own list and nowhere else, so the search ends here with
  // either a record or a reason.
  if (type == TAV_HLS_MEDIA_TYPE_CLOSED_CAPTIONS) {
    for (GList *l = s.master->closed_captions; l != nullptr; l = l->next)
      if (matches (static_cast<const TavHLSMedia *> (l->data)))
        return static_cast<const TavHLSMedia *> (l->data);
    why = Read::missing ("not in closed_captions");
    return nullptr;
  }
  if (type != TAV_HLS_MEDIA_TYPE_INVALID)
    for (GList *l = s.master->renditions_without_uri; l != nullptr; l = l->next)
      if (matches (static_cast<const TavHLSMedia *> (l->data)))
        return static_cast<const TavHLSMedia *> (l->data);
  // Remembers whether any variant names the group. That separates a rendition the model has no
  // place for from one it should have held.
  bool group_named = false;
  for (const TavHLSVariantStream *v : every_variant (s.master->variants)) {
    if (type != TAV_HLS_MEDIA_TYPE_INVALID && g_strcmp0 (v->media_groups[type], parts[1].c_str ()) == 0)
      group_named = true;
    // The invalid type has no slot in media_groups or media, so both array accesses are kept
    // behind this test.
    if (type == TAV_HLS_MEDIA_TYPE_INVALID)
      continue;
    for (GList *l = v->media[type]; l != nullptr; l = l->next)
      if (matches (static_cast<const TavHLSMedia *> (l->data)))
        return static_cast<const TavHLSMedia *> (l->data);
  }
  // Replaces the last field name: "rendition{AUDIO/aac/en}.language" becomes
  // "rendition{AUDIO/aac/en}.uri". Cutting at the last dot works because the field names of a
  // rendition contain none.
  const std::string uri_fact = p.text.substr (0, p.text.rfind ('.')) + ".uri";
  // Reached only when no list held the rendition. Whether the facts give it a URI decides where it
  // should have been, and so whether its absence is a difference or something the model cannot
  // hold.
  const auto uri = s.facts->find (uri_fact);
  // A key always gives a group and a name: without URI, only a TYPE the
  // library does not know leaves the rendition out of the model.
  if (uri != s.facts->end () && uri->is_null () && type != TAV_HLS_MEDIA_TYPE_INVALID)
    why = Read::missing ("not in renditions_without_uri");
  else if (uri != s.facts->end () && uri->is_null ())
    why = Read::not_modelled ("a rendition without URI of no known TYPE is skipped");
  else if (!group_named)
    why = Read::not_modelled ("no variant names its group, and renditions are kept on the variants");
  else
    why = Read::missing ("no variant holds this rendition");
  return nullptr;
}

// Identifier and language together name an entry, because one DATA-ID may come in several
// languages.
const TavHLSSessionData *session_data (const Subject &s, const Path &p, Read &why)
{
  const TavHLSMasterPlaylist *master = master_playlist (s, p, why);
  if (master == nullptr)
    return nullptr;
  const std::vector<std::string> parts = split_key (p.key[0], '|');
  // A key without a separator counts as one without a language, and so does an entry of the model
  // whose language is null, so the two match each other.
  const std::string language = parts.size () > 1 ? parts[1] : "";
  for (GList *l = master->session_data; l != nullptr; l = l->next) {
    const auto *data = static_cast<const TavHLSSessionData *> (l->data);
    if (g_strcmp0 (data->data_id, parts[0].c_str ()) == 0 &&
        language == (data->language != nullptr ? data->language : ""))
      return data;
  }
  why = Read::missing ("the library has no session data " + parts[0] + "|" + language);
  return nullptr;
}

const TavM3U8Key *session_key (const Subject &s, const Path &p, Read &why)
{
  const TavHLSMasterPlaylist *master = master_playlist (s, p, why);
  if (master == nullptr)
    return nullptr;
  // Session keys are found by position, which relies on the model keeping them in the order of the
  // text.
  const auto *key = nth<TavM3U8Key> (master->session_keys, p.index[0]);
  if (key == nullptr)
    why = Read::missing ("the library read " + std::to_string (g_list_length (master->session_keys)) +
        " session keys");
  return key;
}

/* ---- Field readers shared by several records ------------------------------------ */

Json key_method (const TavM3U8Key &key)
{
  // There is no default branch, so a compiler can point out a new enumerator. NONE reads as null,
  // the same as no key at all, and a number outside the enumeration falls through to a text meant
  // to match no fact.
  switch (key.method) {
    case TAV_M3U8_KEY_METHOD_NONE: return nullptr;
    case TAV_M3U8_KEY_METHOD_AES_128: return "AES-128";
    case TAV_M3U8_KEY_METHOD_SAMPLE_AES: return "SAMPLE-AES";
    case TAV_M3U8_KEY_METHOD_SAMPLE_AES_CTR: return "SAMPLE-AES-CTR";
    case TAV_M3U8_KEY_METHOD_OTHER: return str (key.method_name);
  }
  return "(not a method)";
}

Json key_iv (const TavM3U8Key &key)
{
  // The flag and not the bytes tells whether an IV was given, so any byte values can be reported.
  return key.has_iv ? hex (key.iv, sizeof key.iv) : Json (nullptr);
}

// The facts write the two numbers as one text, so 1280 and 720 become "1280x720". Null is given
// only when both are zero; a single zero would show up in the text.
Json resolution (const TavHLSVariantStream &v)
{
  if (v.width == 0 && v.height == 0)
    return nullptr;
  return std::to_string (v.width) + "x" + std::to_string (v.height);
}

// The model keeps no flag for the tag, so its presence is inferred from its attributes. A tag that
// leaves none of these fields changed reads as absent.
Json server_control_present (const TavM3U8 &m)
{
  return m.can_block_reload || m.can_skip_until != TAV_CLOCK_TIME_NONE || m.can_skip_dateranges ||
      m.hold_back != TAV_CLOCK_TIME_NONE || m.part_hold_back != TAV_CLOCK_TIME_NONE;
}

/* ---- The table ---------------------------------------------------------------- */

struct Row {
  std::string pattern;          // the fact path without its indexes and keys
  Form form = Form::kValue;
  // Printed with a difference to show where the value came from, and required to be filled by the
  // TableRowsAreUsed test.
  std::string model;            // the field compared with, or why the model lacks it
  // Takes the whole subject, because each row finds its own record before it reads the field.
  std::function<Read (const Subject &, const Path &)> read;   // empty: not modelled
  // Called by check_fact only when null is expected. It is left empty where an absent attribute
  // stays null in the model.
  std::function<Json (const Subject &, const Path &)> when_absent;  // the model's value for a null fact
};

template <typename T>
struct Field {
  // Joined to the prefix given to add (), so it holds only the last piece of the path, and is
  // empty where the prefix is already the whole path.
  const char *name;
  Form form;
  const char *model;
  // A plain function pointer: the lambdas in the lists below capture nothing and so convert to it.
  // It gets a reference, so it runs only once a record has been found.
  Json (*read) (const T &);
  Json (*when_absent) (const T &) = nullptr;   // the default the model holds for an absent attribute
};

using Table = std::vector<Row>;

// Makes one row for each field by tying a locator to a field reader. Lists such as kPartFields can
// thus be used under several prefixes, each with a locator of its own.
template <typename T>
void add (Table &table, const std::string &prefix, Locate<T> locate,
    std::initializer_list<Field<T>> fields)
{
  for (const Field<T> &f : fields) {
    Row row { prefix + f.name, f.form, f.model, {}, {} };
    // Captures the function pointers by value, because the row outlives the initializer list the
    // field comes from.
    row.read = [locate, read = f.read] (const Subject &s, const Path &p) {
      // A fallback for a locator that returns null without giving a reason.
      Read why = Read::missing ("not found");
      const T *record = locate (s, p, why);
      return record != nullptr ? Read::of (read (*record)) : why;
    };
    if (f.when_absent != nullptr) {
      row.when_absent = [locate, when_absent = f.when_absent] (const Subject &s, const Path &p) {
        // The reason is not used here: check_fact calls this after read has delivered a value, so
        // the locator finds the record again.
        Read why;
        const T *record = locate (s, p, why);
        return record != nullptr ? when_absent (*record) : Json (nullptr);
      };
    }
    table.push_back (std::move (row));
  }
}

// Adds a row without readers. The fact then counts as mapped and does not fail the case, and
// check_fact counts it as not modelled.
void not_modelled (Table &table, const std::string &pattern, const std::string &why)
{
  table.push_back ({ pattern, Form::kValue, why, {}, {} });
}

// Fields of a part, of segments and after the last one.
const std::initializer_list<Field<TavM3U8Part>> kPartFields = {
  { "uri", Form::kUri, "uri", [] (const TavM3U8Part &p) { return str (p.uri); } },
  { "duration", Form::kValue, "duration", [] (const TavM3U8Part &p) { return seconds (p.duration); } },
  { "independent", Form::kValue, "independent", [] (const TavM3U8Part &p) { return Json (p.independent != FALSE); } },
  { "gap", Form::kValue, "gap", [] (const TavM3U8Part &p) { return Json (p.gap != FALSE); } },
  { "byterange_length", Form::kValue, "size (-1: no BYTERANGE)",
    [] (const TavM3U8Part &p) { return number_or_null (p.size); } },
  { "byterange_offset", Form::kValue, "offset (no BYTERANGE: null)",
    [] (const TavM3U8Part &p) { return p.size < 0 ? Json (nullptr) : Json (p.offset); } },
};

// Fields of a key: the last in force, each in force, a session key.
const std::initializer_list<Field<TavM3U8Key>> kKeyFields = {
  { "method", Form::kValue, "method (METHOD as written for _OTHER)", key_method },
  { "uri", Form::kUri, "uri", [] (const TavM3U8Key &k) { return str (k.uri); } },
  { "keyformat", Form::kValue, "keyformat", [] (const TavM3U8Key &k) { return str (k.keyformat); } },
  { "keyformatversions", Form::kValue, "keyformat_versions",
    [] (const TavM3U8Key &k) { return str (k.keyformat_versions); } },
  { "iv", Form::kValue, "has_iv, iv", key_iv },
};

// Fields of a variant, of both kinds (EXT-X-STREAM-INF and EXT-X-I-FRAME-STREAM-INF).
const std::initializer_list<Field<TavHLSVariantStream>> kVariantFields = {
  { "uri", Form::kUri, "uri", [] (const TavHLSVariantStream &v) { return str (v.uri); } },
  { "bandwidth", Form::kValue, "peak_bandwidth (0: absent)",
    [] (const TavHLSVariantStream &v) { return v.peak_bandwidth != 0 ? Json (v.peak_bandwidth) : Json (nullptr); } },
  { "average_bandwidth", Form::kValue, "average_bandwidth (0: absent)",
    [] (const TavHLSVariantStream &v) { return v.average_bandwidth != 0 ? Json (v.average_bandwidth) : Json (nullptr); } },
  { "codecs", Form::kValue, "codecs", [] (const TavHLSVariantStream &v) { return str (v.codecs); } },
  { "resolution", Form::kValue, "width x height (0: absent)", resolution },
  { "frame_rate", Form::kValue, "frame_rate (0: absent)",
    [] (const TavHLSVariantStream &v) { return v.frame_rate != 0 ? Json (v.frame_rate) : Json (nullptr); } },
  { "hdcp_level", Form::kValue, "hdcp_level", [] (const TavHLSVariantStream &v) { return str (v.hdcp_level); } },
  { "video_range", Form::kValue, "video_range", [] (const TavHLSVariantStream &v) { return str (v.video_range); } },
  { "score", Form::kValue, "score (negative: absent)",
    [] (const TavHLSVariantStream &v) { return v.score >= 0 ? Json (v.score) : Json (nullptr); } },
  { "stable_variant_id", Form::kValue, "stable_variant_id",
    [] (const TavHLSVariantStream &v) { return str (v.stable_variant_id); } },
  { "pathway_id", Form::kValue, "pathway_id", [] (const TavHLSVariantStream &v) { return str (v.pathway_id); } },
  { "supplemental_codecs", Form::kValue, "supplemental_codecs",
    [] (const TavHLSVariantStream &v) { return str (v.supplemental_codecs); } },
  { "allowed_cpc", Form::kValue, "allowed_cpc", [] (const TavHLSVariantStream &v) { return str (v.allowed_cpc); } },
  { "req_video_layout", Form::kValue, "req_video_layout",
    [] (const TavHLSVariantStream &v) { return str (v.req_video_layout); } },
  { "video", Form::kValue, "media_groups[VIDEO]",
    [] (const TavHLSVariantStream &v) { return str (v.media_groups[TAV_HLS_MEDIA_TYPE_VIDEO]); } },
};

// Fields of EXT-X-STREAM-INF variants only.
const std::initializer_list<Field<TavHLSVariantStream>> kStreamFields = {
  { "closed_captions", Form::kValue, "closed_captions_group",
    [] (const TavHLSVariantStream &v) { return str (v.closed_captions_group); } },
  { "audio", Form::kValue, "media_groups[AUDIO]",
    [] (const TavHLSVariantStream &v) { return str (v.media_groups[TAV_HLS_MEDIA_TYPE_AUDIO]); } },
  { "subtitles", Form::kValue, "media_groups[SUBTITLES]",
    [] (const TavHLSVariantStream &v) { return str (v.media_groups[TAV_HLS_MEDIA_TYPE_SUBTITLES]); } },
};

// Alternates are counted too, because the facts count each variant line of the text, those
// repeating a URI included.
Json variant_count (GList *list)
{
  return every_variant (list).size ();
}

// Built once, on first use, and unchanged afterwards, so the row pointers that row_for () hands
// out stay valid for the whole run.
const Table &table ()
{
  static const Table rows = [] {
    Table t;
    // Both kinds of text.  A media text is a simple master playlist, whose
    // media playlist holds the fields both kinds share.
    add<Subject> (t, "", whole, {
      { "kind", Form::kValue, "is_simple: media, else master",
        [] (const Subject &s) { return Json (s.master->is_simple ? "media" : "master"); } },
      { "independent_segments", Form::kValue, "independent_segments (media's, or master's)",
        [] (const Subject &s) { return Json ((s.media ? s.media->independent_segments : s.master->independent_segments) != FALSE); } },
      { "start.present", Form::kValue, "has_start",
        [] (const Subject &s) { return Json ((s.media ? s.media->has_start : s.master->has_start) != FALSE); } },
      { "start.time_offset", Form::kValue, "start_time_offset (signed ns)",
        [] (const Subject &s) {
          // The flag decides whether there is an offset at all, so that an offset of 0 is told
          // from none. The offset is signed, since a start may be counted from the end:
          // -5000000000 gives -5.0.
          const gboolean has = s.media ? s.media->has_start : s.master->has_start;
          const TavClockTimeDiff offset = s.media ? s.media->start_time_offset : s.master->start_time_offset;
          return has ? Json (static_cast<double> (offset) / 1e9) : Json (nullptr); } },
      { "start.precise", Form::kValue, "start_precise",
        [] (const Subject &s) { return Json ((s.media ? s.media->start_precise : s.master->start_precise) != FALSE); } },
    });
    add<TavHLSAttribute> (t, "variable{}", variable, {
      { "", Form::kValue, "variables (media's, or master's): value by name",
        [] (const TavHLSAttribute &a) { return str (a.value); } },
    });
    // define_error is settled before the table: a refusal, or an accepted text.
    not_modelled (t, "define_error", "checked before the table: the text is refused, or read");

    // Media playlists.
    add<TavM3U8> (t, "", media_playlist, {
      { "target_duration", Form::kValue, "target_duration (0: absent)",
        [] (const TavM3U8 &m) { return m.target_duration != 0 ? seconds (m.target_duration) : Json (nullptr); } },
      { "endlist", Form::kValue, "endlist", [] (const TavM3U8 &m) { return Json (m.endlist != FALSE); } },
      { "playlist_type", Form::kValue, "playlist_type",
        [] (const TavM3U8 &m) {
          // A playlist without either type, or with any other value, reads as null.
          return m.playlist_type == TAV_M3U8_PLAYLIST_TYPE_VOD ? Json ("VOD")
              : m.playlist_type == TAV_M3U8_PLAYLIST_TYPE_EVENT ? Json ("EVENT") : Json (nullptr); } },
      { "iframes_only", Form::kValue, "iframes_only", [] (const TavM3U8 &m) { return Json (m.iframes_only != FALSE); } },
      { "part_target", Form::kValue, "part_target", [] (const TavM3U8 &m) { return seconds (m.part_target); } },
      { "segment_count", Form::kValue, "files: length, less the skipped_segments a delta update took",
        [] (const TavM3U8 &m) { return Json (g_list_length (m.files) - m.skipped_segments); } },
      { "trailing_part_count", Form::kValue, "partial_parts: length",
        [] (const TavM3U8 &m) { return count (m.partial_parts); } },
      { "preload_hint.any", Form::kValue, "preload_hints != NULL",
        [] (const TavM3U8 &m) { return Json (m.preload_hints != nullptr); } },
      { "preload_hint_count", Form::kValue, "preload_hints: length",
        [] (const TavM3U8 &m) { return count (m.preload_hints); } },
      { "rendition_report_count", Form::kValue, "rendition_reports: length",
        [] (const TavM3U8 &m) { return count (m.rendition_reports); } },
      { "server_control.present", Form::kValue,
        "no field of its own: true when any of its attributes was read", server_control_present },
      { "server_control.can_block_reload", Form::kValue, "can_block_reload",
        [] (const TavM3U8 &m) { return Json (m.can_block_reload != FALSE); } },
      { "server_control.can_skip_until", Form::kValue, "can_skip_until",
        [] (const TavM3U8 &m) { return seconds (m.can_skip_until); } },
      { "server_control.can_skip_dateranges", Form::kValue, "can_skip_dateranges",
        [] (const TavM3U8 &m) { return Json (m.can_skip_dateranges != FALSE); } },
      { "server_control.hold_back", Form::kValue, "hold_back (as written; NONE: absent)",
        [] (const TavM3U8 &m) { return seconds (m.hold_back); } },
      { "server_control.part_hold_back", Form::kValue, "part_hold_back",
        [] (const TavM3U8 &m) { return seconds (m.part_hold_back); } },
      { "skip.skipped_segments", Form::kValue, "skipped_segments",
        [] (const TavM3U8 &m) { return Json (m.skipped_segments); } },
      { "daterange_count", Form::kValue, "date_ranges: length", [] (const TavM3U8 &m) { return count (m.date_ranges); } },
    });
    // Written out instead of going through add (), whose rows can only give a value or the
    // locator's reason. This one must also be able to say that an empty segment list leaves the
    // number unknown.
    t.push_back ({ "media_sequence", Form::kValue,
        "no field of its own: the first segment's sequence (a delta update's skipped ones first)",
        [] (const Subject &s, const Path &) {
          if (s.media == nullptr)
            return Read::missing ("the library read a master playlist");
          if (s.media->files == nullptr)
            return Read::not_modelled ("without segments the model keeps no sequence number");
          // Taken straight from the head of the list, without passing over skipped segments: those
          // stand first and bear the number the delta update states.
          const auto *first = static_cast<const TavM3U8MediaFile *> (s.media->files->data);
          return Read::of (first->sequence);
        }, {} });
    // Also written out, because the list is folded into one text: the identifiers "a" and "b" give
    // "a", a tab and "b". An empty list gives an empty text and not null.
    t.push_back ({ "skip.recently_removed_dateranges", Form::kValue,
        "recently_removed_dateranges, joined by tabs",
        [] (const Subject &s, const Path &) {
          if (s.media == nullptr)
            return Read::missing ("the library read a master playlist");
          std::string ids;
          for (GList *l = s.media->recently_removed_dateranges; l != nullptr; l = l->next)
            ids += (ids.empty () ? "" : "\t") + std::string (static_cast<const gchar *> (l->data));
          return Read::of (ids);
        }, {} });

    add<TavM3U8MediaFile> (t, "segment[].", segment, {
      { "uri", Form::kUri, "uri", [] (const TavM3U8MediaFile &f) { return str (f.uri); } },
      { "duration", Form::kValue, "duration", [] (const TavM3U8MediaFile &f) { return seconds (f.duration); } },
      { "gap", Form::kValue, "gap", [] (const TavM3U8MediaFile &f) { return Json (f.gap != FALSE); } },
      { "bitrate", Form::kValue, "bitrate (0: none applies)",
        [] (const TavM3U8MediaFile &f) { return f.bitrate != 0 ? Json (f.bitrate) : Json (nullptr); } },
      { "part_count", Form::kValue, "parts: length", [] (const TavM3U8MediaFile &f) { return count (f.parts); } },
      { "keys_count", Form::kValue, "keys: length", [] (const TavM3U8MediaFile &f) { return count (f.keys); } },
    });
    // One list of fields under two prefixes, and likewise for the keys below: only the locator
    // differs, so a field added to the list is compared in each place at once.
    add<TavM3U8Part> (t, "segment[].part[].", segment_part, kPartFields);
    add<TavM3U8Part> (t, "trailing_part[].", trailing_part, kPartFields);
    // The singular path means the last key in force, while the plural one below takes a key by its
    // position among those in force.
    add<TavM3U8Key> (t, "segment[].key.", last_key, kKeyFields);
    add<TavM3U8Key> (t, "segment[].keys[].", segment_key, kKeyFields);

    // The hint's type is one of two: whatever is not MAP is reported as PART.
    add<TavM3U8PreloadHint> (t, "preload_hint[].", preload_hint, {
      { "type", Form::kValue, "type",
        [] (const TavM3U8PreloadHint &h) { return Json (h.type == TAV_M3U8_PRELOAD_HINT_MAP ? "MAP" : "PART"); } },
      { "uri", Form::kUri, "uri", [] (const TavM3U8PreloadHint &h) { return str (h.uri); } },
      { "byterange_start", Form::kValue, "offset", [] (const TavM3U8PreloadHint &h) { return Json (h.offset); } },
      { "byterange_length", Form::kValue, "size (-1: absent)",
        [] (const TavM3U8PreloadHint &h) { return number_or_null (h.size); } },
    });
    add<TavM3U8RenditionReport> (t, "rendition_report[].", rendition_report, {
      { "uri", Form::kUri, "uri", [] (const TavM3U8RenditionReport &r) { return str (r.uri); } },
      { "last_msn", Form::kValue, "last_msn (-1: absent)",
        [] (const TavM3U8RenditionReport &r) { return number_or_null (r.last_msn); } },
      { "last_part", Form::kValue, "last_part (-1: absent)",
        [] (const TavM3U8RenditionReport &r) { return number_or_null (r.last_part); } },
    });
    add<TavM3U8DateRange> (t, "daterange{}.", date_range, {
      { "class", Form::kValue, "class_name", [] (const TavM3U8DateRange &d) { return str (d.class_name); } },
      { "start_date", Form::kDate, "start_date", [] (const TavM3U8DateRange &d) { return date (d.start_date); } },
      { "end_date", Form::kDate, "end_date", [] (const TavM3U8DateRange &d) { return date (d.end_date); } },
      { "duration", Form::kValue, "duration", [] (const TavM3U8DateRange &d) { return seconds (d.duration); } },
      { "planned_duration", Form::kValue, "planned_duration",
        [] (const TavM3U8DateRange &d) { return seconds (d.planned_duration); } },
      { "end_on_next", Form::kValue, "end_on_next", [] (const TavM3U8DateRange &d) { return Json (d.end_on_next != FALSE); } },
      { "cue", Form::kValue, "cue (as written)", [] (const TavM3U8DateRange &d) { return str (d.cue); } },
      { "scte35_cmd", Form::kValue, "scte35_cmd", [] (const TavM3U8DateRange &d) { return hex (d.scte35_cmd); } },
      { "scte35_out", Form::kValue, "scte35_out", [] (const TavM3U8DateRange &d) { return hex (d.scte35_out); } },
      { "scte35_in", Form::kValue, "scte35_in", [] (const TavM3U8DateRange &d) { return hex (d.scte35_in); } },
    });
    // The value of a client attribute is held as text whatever its kind, so it is compared as
    // kXValue, and whether it was quoted is a fact of its own.
    add<TavHLSAttribute> (t, "daterange{}.x{}.", client_attribute, {
      { "value", Form::kXValue, "client_attributes: value by name", [] (const TavHLSAttribute &a) { return str (a.value); } },
      { "is_string", Form::kValue, "client_attributes: is_string by name",
        [] (const TavHLSAttribute &a) { return Json (a.is_string != FALSE); } },
    });

    // Master playlists.
    add<TavHLSMasterPlaylist> (t, "", master_playlist, {
      { "variant_count", Form::kValue, "variants and their alternates",
        [] (const TavHLSMasterPlaylist &m) { return variant_count (m.variants); } },
      { "iframe_variant_count", Form::kValue, "iframe_variants and their alternates",
        [] (const TavHLSMasterPlaylist &m) { return variant_count (m.iframe_variants); } },
      { "session_data_count", Form::kValue, "session_data: length",
        [] (const TavHLSMasterPlaylist &m) { return count (m.session_data); } },
      { "session_key_count", Form::kValue, "session_keys: length",
        [] (const TavHLSMasterPlaylist &m) { return count (m.session_keys); } },
      { "content_steering.present", Form::kValue, "steering_uri != NULL (SERVER-URI is required)",
        [] (const TavHLSMasterPlaylist &m) { return Json (m.steering_uri != nullptr); } },
      { "content_steering.server_uri", Form::kUri, "steering_uri",
        [] (const TavHLSMasterPlaylist &m) { return str (m.steering_uri); } },
      { "content_steering.pathway_id", Form::kValue, "steering_pathway_id",
        [] (const TavHLSMasterPlaylist &m) { return str (m.steering_pathway_id); } },
    });
    // The same prefix is used twice, which adds the fields that I-frame variants lack to the
    // shared ones. No name may stand in both lists, since row_for () would find only the first.
    add<TavHLSVariantStream> (t, "variant[].", variant, kVariantFields);
    add<TavHLSVariantStream> (t, "variant[].", variant, kStreamFields);
    add<TavHLSVariantStream> (t, "iframe_variant[].", iframe_variant, kVariantFields);
    add<TavHLSMedia> (t, "rendition{}.", rendition, {
      { "language", Form::kValue, "language", [] (const TavHLSMedia &m) { return str (m.language); } },
      { "assoc_language", Form::kValue, "assoc_language", [] (const TavHLSMedia &m) { return str (m.assoc_language); } },
      { "instream_id", Form::kValue, "instream_id", [] (const TavHLSMedia &m) { return str (m.instream_id); } },
      { "characteristics", Form::kValue, "characteristics", [] (const TavHLSMedia &m) { return str (m.characteristics); } },
      { "channels", Form::kValue, "channels", [] (const TavHLSMedia &m) { return str (m.channels); } },
      { "stable_rendition_id", Form::kValue, "stable_rendition_id",
        [] (const TavHLSMedia &m) { return str (m.stable_rendition_id); } },
      { "uri", Form::kUri, "uri", [] (const TavHLSMedia &m) { return str (m.uri); } },
      { "default", Form::kValue, "is_default", [] (const TavHLSMedia &m) { return Json (m.is_default != FALSE); } },
      { "autoselect", Form::kValue, "autoselect", [] (const TavHLSMedia &m) { return Json (m.autoselect != FALSE); } },
      { "forced", Form::kValue, "forced", [] (const TavHLSMedia &m) { return Json (m.forced != FALSE); } },
      { "bit_depth", Form::kValue, "bit_depth (0: absent)",
        [] (const TavHLSMedia &m) { return m.bit_depth != 0 ? Json (m.bit_depth) : Json (nullptr); } },
      { "sample_rate", Form::kValue, "sample_rate (0: absent)",
        [] (const TavHLSMedia &m) { return m.sample_rate != 0 ? Json (m.sample_rate) : Json (nullptr); } },
    });
    // The format is the one field here with a stated default. When the facts give null and the
    // entry has a URI, the expected value becomes "JSON"; without a URI it stays null.
    add<TavHLSSessionData> (t, "session_data{}.", session_data, {
      { "value", Form::kValue, "value", [] (const TavHLSSessionData &d) { return str (d.value); } },
      { "uri", Form::kUri, "uri", [] (const TavHLSSessionData &d) { return str (d.uri); } },
      { "format", Form::kValue, "format (absent: \"JSON\" with a URI, NULL without)",
        [] (const TavHLSSessionData &d) { return str (d.format); },
        [] (const TavHLSSessionData &d) { return d.uri != nullptr ? Json ("JSON") : Json (nullptr); } },
    });
    add<TavM3U8Key> (t, "session_key[].", session_key, kKeyFields);
    return t;
  }();
  return rows;
}

// Patterns must match exactly and the first row wins. A null result makes check_fact fail the
// fact, so a new kind of fact has to get a row before the test passes.
const Row *row_for (const std::string &pattern)
{
  for (const Row &row : table ())
    if (row.pattern == pattern)
      return &row;
  return nullptr;
}

/* ---- Facts this library reads otherwise ----------------------------------------- */

// Where the tag reference decides a playlist otherwise than the parsers whose
// agreement made the facts.  A fact whose path starts with `facts` (a whole
// path, or a prefix ending in "." or "}") is compared with `instead`; an
// `absent` one must find no record in the model.
struct Decided {
  const char *file;
  const char *facts;
  enum { kValue, kAbsent } kind;
  // Used for kValue rows alone; the kAbsent ones leave it null.
  Json instead;
  // Printed after the value of the facts when the library does not read what is decided here.
  const char *why;
};

const std::vector<Decided> &decided ()
{
  constexpr auto kValue = Decided::kValue;
  constexpr auto kAbsent = Decided::kAbsent;
  // Each reason has a name of its own because a single cause often changes several facts of a
  // playlist, and so stands in several rows.
  static const char *const kEndOnNext = "END-ON-NEXT=YES beside DURATION and END-DATE: the tag "
      "reference ignores such a date range (its rule 8)";
  static const char *const kCommaless = "no comma after the quoted X-ASSET-LIST value that comes "
      "first: the attribute-list reader skips to the next comma, so this is no attribute of its own "
      "(one parser alone reads one)";
  static const char *const kSignedDuration = "DURATION=-2.222 is no decimal-floating-point: the tag "
      "reference ignores such a date range (its rule 3)";
  static const char *const kGluedExtinf = "the EXTINF of the second segment stands at the end of "
      "the EXT-X-MAP line, where a reader of whole lines does not see it: the URI line after it has "
      "no EXTINF, and the baseline parser drops such a line";
  static const char *const kNoDateTime = "the playlist has no EXT-X-PROGRAM-DATE-TIME: the tag "
      "reference keeps none of its date ranges then (its rule 10)";
  static const char *const kNoStartDate = "no START-DATE, and no earlier tag of the ID gives one: "
      "the tag reference ignores such a date range (its rule 2); a delta update completes such a "
      "range from the stored one of its ID, which the whole playlist the test reads before it lacks";
  static const char *const kValueAndUri = "VALUE and URI both: the tag reference makes such a "
      "line invalid, and it is skipped";
  // A record that is left out can change a count as well: where the range ad1 is ignored,
  // daterange_count is 1 and the facts below "daterange{ad1}." must find nothing. Both rows are
  // then needed, or the other fact would fail.
  static const std::vector<Decided> rows = {
    { "androidx__parseMediaPlaylist_withInterstitialDateRanges.m3u8", "daterange_count", kValue, 1, kEndOnNext },
    { "androidx__parseMediaPlaylist_withInterstitialDateRanges.m3u8", "daterange{ad1}.", kAbsent, nullptr, kEndOnNext },
    { "androidx__parseMediaPlaylist_withInterstitialDateRanges.m3u8",
      "daterange{ad2}.x{X-GOOGLE-TEST-DOUBLE2}.", kAbsent, nullptr, kCommaless },
    { "androidx__parseMediaPlaylist_withInvalidDuration_durationUnset.m3u8", "daterange{ad0-0}.", kAbsent,
      nullptr, kSignedDuration },
    { "androidx__variableSubstitution.m3u8", "segment_count", kValue, 1, kGluedExtinf },
    { "androidx__variableSubstitution.m3u8", "segment[1].", kAbsent, nullptr, kGluedExtinf },
    { "eyevinn__media-playlist-trailing-scte35-daterange.m3u8", "daterange_count", kValue, 0, kNoDateTime },
    { "eyevinn__media-playlist-trailing-scte35-daterange.m3u8", "daterange{78}.", kAbsent, nullptr, kNoDateTime },
    { "globocom__DELTA_UPDATE_SKIP_DATERANGES_PLAYLIST.m3u8", "daterange_count", kValue, 0, kNoStartDate },
    { "globocom__DELTA_UPDATE_SKIP_DATERANGES_PLAYLIST.m3u8", "daterange{P}.", kAbsent, nullptr, kNoStartDate },
    { "globocom__DELTA_UPDATE_SKIP_DATERANGES_PLAYLIST.m3u8", "daterange{Q}.", kAbsent, nullptr, kNoStartDate },
    { "hlsjs__parses-manifest-with-multiple-EXT-X-SESSION-DATA.m3u8", "session_data_count", kValue, 2, kValueAndUri },
    { "hlsjs__parses-manifest-with-multiple-EXT-X-SESSION-DATA.m3u8",
      "session_data{com%2Edailymotion%2Esessiondata%2Etest3|}.", kAbsent, nullptr, kValueAndUri },
  };
  return rows;
}

// Gives the first row that covers the fact, or null when the facts stand as they are.
const Decided *decided_for (const std::string &file, const std::string &fact)
{
  for (const Decided &d : decided ()) {
    if (file != d.file)
      continue;
    const std::string_view prefix (d.facts);
    // A row covers longer paths only if it ends in a dot or a closing brace. "segment[1]." thus
    // covers "segment[1].uri" but not "segment[10].uri", and "segment_count" covers nothing but
    // itself.
    if (fact == prefix ||
        (fact.starts_with (prefix) && (prefix.ends_with (".") || prefix.ends_with ("}"))))
      return &d;
  }
  return nullptr;
}

/* ---- Comparing ---------------------------------------------------------------- */

std::optional<double> as_number (const Json &value)
{
  // Accepts a JSON number, or a text that is a number from end to end: "4.5" gives 4.5, while
  // "4.5s" gives nothing. That lets an attribute kept as text be compared with a numeric fact.
  if (value.is_number ())
    return value.get<double> ();
  if (!value.is_string ())
    return std::nullopt;
  const std::string &text = value.get_ref<const std::string &> ();
  double number = 0;
  const char *begin = text.data (), *end = text.data () + text.size ();
  // from_chars does not depend on the locale, so the decimal point is read the same way
  // everywhere.
  const auto [stop, error] = std::from_chars (begin, end, number);
  if (text.empty () || error != std::errc () || stop != end)
    return std::nullopt;
  return number;
}

bool near (double a, double b)
{
  // An absolute tolerance that takes up the rounding between nanoseconds and decimal seconds.
  // Whole numbers that differ do so by at least 1, so counts and sequence numbers are still told
  // apart.
  return std::fabs (a - b) <= 1e-6;
}

std::optional<gint64> unix_ms (const Json &value)
{
  if (!value.is_string ())
    return std::nullopt;
  GTimeZone *utc = g_time_zone_new_utc ();
  // The zone passed in applies only to a text without an offset of its own. A text that is no ISO
  // 8601 date gives null and so no value.
  GDateTime *dt = g_date_time_new_from_iso8601 (value.get_ref<const std::string &> ().c_str (), utc);
  g_time_zone_unref (utc);
  if (dt == nullptr)
    return std::nullopt;
  // The division drops what lies below a millisecond, so 123456 microseconds count as 123, just as
  // date () writes them.
  const gint64 ms = g_date_time_to_unix (dt) * 1000 + g_date_time_get_microsecond (dt) / 1000;
  g_date_time_unref (dt);
  return ms;
}

// A hexadecimal sequence's digits, lower case, without "0x"; nothing for
// another text.
std::optional<std::string> hex_digits (const Json &value)
{
  if (!value.is_string ())
    return std::nullopt;
  const std::string &text = value.get_ref<const std::string &> ();
  // Asks for at least one digit after the prefix, so a bare "0x" is treated as ordinary text.
  if (text.size () < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return std::nullopt;
  std::string digits;
  for (std::size_t i = 2; i < text.size (); ++i) {
    if (!g_ascii_isxdigit (text[i]))
      return std::nullopt;
    // Lowering the case makes "0xFC30" and "0xfc30" give the same digits, "fc30".
    digits += g_ascii_tolower (text[i]);
  }
  return digits;
}

bool same (Form form, const Json &fact, const Json &model)
{
  // Null equals nothing but null. This has to come before the switch, whose branches read the
  // values as texts or numbers.
  if (fact.is_null () || model.is_null ())
    return fact.is_null () && model.is_null ();
  switch (form) {
    case Form::kUri:
      {
        if (!fact.is_string () || !model.is_string ())
          return false;
        // Only the fact is resolved, because the model already holds complete URIs. Using the
        // library's own function means this row tests which URI was read, not the rules for
        // joining.
        gchar *resolved = tavhls::uri_join (kBase, fact.get_ref<const std::string &> ().c_str ());
        const bool equal = resolved != nullptr && model.get_ref<const std::string &> () == resolved;
        g_free (resolved);
        return equal;
      }
    case Form::kDate:
      {
        // Both sides have to be readable dates; two unreadable ones do not count as equal.
        const auto a = unix_ms (fact), b = unix_ms (model);
        return a && b && *a == *b;
      }
    case Form::kXValue:
      {
        // Each reading is used only when both sides allow it, from the most specific to plain
        // text. The model side is text, so a fact given as the number 12.5 matches "12.5" in the
        // second step.
        const auto hex_a = hex_digits (fact), hex_b = hex_digits (model);
        if (hex_a && hex_b)
          return *hex_a == *hex_b;
        const auto a = as_number (fact), b = as_number (model);
        if (a && b)
          return near (*a, *b);
        return fact == model;
      }
    case Form::kValue:
      // Numbers are compared with the tolerance whatever JSON type they have, so a fact of 6
      // matches 6.0 in the model. Texts and truth values must be identical.
      if (fact.is_number () && model.is_number ())
        return near (fact.get<double> (), model.get<double> ());
      return fact == model;
  }
  return false;
}

/* ---- The cases ---------------------------------------------------------------- */

struct Entry {
  std::string file;
  Json facts;
  // Fact paths that a single parser vouches for. They are compared like the others and just marked
  // in the failure text.
  std::vector<std::string> single_peer;
};

// Reads one JSON document from each line. Lines that are empty, not JSON, or without a file and
// facts are passed over, and a file that cannot be opened gives an empty list.
std::vector<Entry> load_entries ()
{
  std::vector<Entry> entries;
  std::ifstream in (std::string (kModernDir) + "/FACTS.jsonl");
  std::string line;
  while (std::getline (in, line)) {
    if (line.empty ())
      continue;
    // The last argument turns off exceptions, so a malformed line gives a discarded value. This
    // matters because the file is read while GoogleTest registers the cases, outside any test.
    const Json doc = Json::parse (line, nullptr, false);
    if (doc.is_discarded () || !doc.contains ("file") || !doc.contains ("facts"))
      continue;
    Entry e { doc["file"].get<std::string> (), doc["facts"], {} };
    if (doc.contains ("single_peer"))
      e.single_peer = doc["single_peer"].get<std::vector<std::string>> ();
    entries.push_back (std::move (e));
  }
  return entries;
}

const std::vector<Entry> &entries ()
{
  // Loaded on the first call and kept, so the cases and the corpus tests below work from the same
  // list.
  static const std::vector<Entry> all = load_entries ();
  return all;
}

// GoogleTest's printout of a case: its playlist.
void PrintTo (const Entry &entry, std::ostream *out)
{
  *out << entry.file;
}

// The ending is the same for each file and would only lengthen the names. test_name () gets the
// rest, since a playlist's name may hold characters GoogleTest does not accept in a test name.
std::string case_name (const testing::TestParamInfo<Entry> &info)
{
  std::string name = info.param.file;
  if (name.ends_with (".m3u8"))
    name.resize (name.size () - 5);
  return tavhls::test::test_name (name);
}

// Finds the record of each variant fact index, by URI: the first fact with
// a URI is the listed variant, each later one with that URI its next
// alternate.
void map_variants (const Json &facts, const std::string &kind, GList *listed,
    std::vector<const TavHLSVariantStream *> &out, std::vector<std::string> &missing)
{
  // Without a count among the facts nothing is mapped, and variant_in () then reports any variant
  // fact as one the facts do not list.
  const auto total = facts.find (kind + "_count");
  if (total == facts.end () || !total->is_number_unsigned ())
    return;
  // Counts how often each resolved URI has come up so far.
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < total->get<std::size_t> (); ++i) {
    // The entry and its reason are added before anything can go wrong, so position i stays the
    // index of the fact even when the loop moves on early.
    out.push_back (nullptr);
    missing.emplace_back ();
    const auto uri = facts.find (kind + "[" + std::to_string (i) + "].uri");
    if (uri == facts.end () || !uri->is_string ()) {
      missing.back () = "the facts give no URI to find the variant by";
      continue;
    }
    // Resolved as in same (), because the variants hold complete URIs. Two different spellings
    // that resolve to one URI therefore count as a repeat.
    gchar *resolved = tavhls::uri_join (kBase, uri->get_ref<const std::string &> ().c_str ());
    const std::string key = resolved != nullptr ? resolved : "";
    g_free (resolved);
    // Gives the number of earlier facts with this URI. For the URIs a, b, a the third fact gets 1
    // and so is the first alternate of the variant found for a.
    const std::size_t repeat = seen[key]++;
    const TavHLSVariantStream *kept = nullptr;
    for (GList *l = listed; l != nullptr && kept == nullptr; l = l->next)
      if (g_strcmp0 (static_cast<const TavHLSVariantStream *> (l->data)->uri, key.c_str ()) == 0)
        kept = static_cast<const TavHLSVariantStream *> (l->data);
    if (kept == nullptr) {
      missing.back () = "no variant has the URI " + key;
      continue;
    }
    if (repeat == 0) {
      out.back () = kept;
      continue;
    }
    // The listed variant took the first occurrence, so the second one is alternate 0.
    const auto *alternate = nth<TavHLSVariantStream> (kept->alternates, repeat - 1);
    if (alternate == nullptr)
      missing.back () = "the variant of " + key + " has " +
          std::to_string (g_list_length (kept->alternates)) + " alternates, the facts " +
          std::to_string (repeat) + " or more";
    // May still be null; the reason has been stored by then.
    out.back () = alternate;
  }
}

class Conformance : public testing::TestWithParam<Entry> {
 protected:
  // GoogleTest also calls this after a fatal failure or an early return, so the master may be
  // null. The media playlist and the variants are borrowed from the master and need no release.
  void TearDown () override
  {
    if (subject_.master != nullptr)
      tav_hls_master_playlist_unref (subject_.master);
  }

  // Parses the playlist as a player is handed it: the text and the base URI.
  void parse (const Entry &entry)
  {
    gchar *text = nullptr;
    const std::string path = std::string (kModernDir) + "/" + entry.file;
    ASSERT_TRUE (g_file_get_contents (path.c_str (), &text, nullptr, nullptr)) << path;
    // The parser takes over text, which is therefore not freed here and not read again.
    // parse_delta () needs the text once more, hence the copy.
    const std::string copy (text);
    {
      // The block ends the capture before parse_delta () starts one of its own.
      LogCapture capture (TAV_LEVEL_WARNING);
      subject_.master = tav_hls_master_playlist_new_from_data (text, kBase);
      subject_.log = capture.text ();
    }
    subject_.facts = &entry.facts;
    // Only this one kind of refusal is tried again. After any other the master stays null, which
    // is what the test expects of a text that fails the variable rules.
    if (subject_.master == nullptr &&
        subject_.log.find ("Delta update skips segment") != std::string::npos) {
      // A fatal check inside a helper leaves only that helper, so the caller has to test for it to
      // stop as well.
      ASSERT_NO_FATAL_FAILURE (parse_delta (copy));
    }
    if (subject_.master == nullptr)
      return;
    // A media text comes wrapped in a simple master with its playlist in the default variant. No
    // reference is taken, so the pointer must not outlive the master.
    if (subject_.master->is_simple)
      subject_.media = subject_.master->default_variant->m3u8;
    // Done last, since the records have to come from the master that is finally kept, be it the
    // first or the one parse_delta () made.
    map_variants (entry.facts, "variant", subject_.master->variants, subject_.variants,
        subject_.variants_missing);
    map_variants (entry.facts, "iframe_variant", subject_.master->iframe_variants,
        subject_.iframe_variants, subject_.iframe_variants_missing);
  }

  // A delta update alone is refused, naming the first segment it skips (its
  // EXT-X-MEDIA-SEQUENCE): the caller must then ask for the whole playlist.
  // Read after a whole playlist that lists the skipped segments, it gives
  // the model the facts speak of, the skipped segments first.
  void parse_delta (const std::string &text)
  {
    // Reads the digits after the first occurrence of the prefix and gives 0 when it is not there.
    // The line break in the two tag prefixes ties them to the start of a line; SKIPPED-SEGMENTS is
    // an attribute and stands inside one.
    auto number_after = [&text] (const std::string &prefix) -> guint64 {
      const std::size_t at = text.find (prefix);
      return at == std::string::npos ? 0 : g_ascii_strtoull (text.c_str () + at + prefix.size (), nullptr, 10);
    };
    const guint64 first = number_after ("\n#EXT-X-MEDIA-SEQUENCE:");
    const guint64 skipped = number_after ("SKIPPED-SEGMENTS=");
    const guint64 target = number_after ("\n#EXT-X-TARGETDURATION:");
    // Makes sure the refusal names the segment worked out here, so the playlist built below starts
    // where the library says the gap is.
    ASSERT_NE (subject_.log.find ("Delta update skips segment " + std::to_string (first) +
        " that the previous playlist does not list"), std::string::npos) << subject_.log;
    // With nothing skipped the playlist built below would have no segments.
    ASSERT_GT (skipped, 0u);

    // Builds the earlier playlist from the delta's own numbers. With a media sequence of 10 and 3
    // skipped segments it lists skipped10.ts to skipped12.ts, which take the numbers 10, 11 and
    // 12.
    std::string whole = "#EXTM3U\n#EXT-X-TARGETDURATION:" + std::to_string (target) +
        "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string (first) + "\n";
    for (guint64 i = 0; i < skipped; ++i)
      whole += "#EXTINF:" + std::to_string (target) + ",\nskipped" + std::to_string (first + i) + ".ts\n";
    // The parser takes over its input, so it gets a heap copy of the string.
    subject_.master = tav_hls_master_playlist_new_from_data (g_strdup (whole.c_str ()), kBase);
    ASSERT_NE (subject_.master, nullptr);
    // Started after the earlier playlist has been read, so the log holds the warnings of the
    // update alone and replaces the refusal stored before.
    LogCapture capture (TAV_LEVEL_WARNING);
    // Updates the playlist in place, so the master made above is the one the facts are compared
    // with.
    ASSERT_TRUE (tav_m3u8_update (subject_.master->default_variant->m3u8, g_strdup (text.c_str ())));
    subject_.log = capture.text ();
  }

  Subject subject_;
};

// How the facts of one case were settled. The counts overlap: a fact decided to have another value
// is counted as decided and, once compared, also as compared.
struct Tally {
  int compared = 0, not_modelled = 0, decided = 0;
};

// Compares one fact with the model: an empty text when they agree (or the
// model cannot hold the fact), else what differs.
std::string check_fact (const Entry &entry, const Subject &subject, const std::string &text,
    const Json &fact, Tally &tally)
{
  // Tries the ways a fact can be settled in a fixed order: path, row, rows without reader, decided
  // facts, and the comparison last.
  const std::optional<Path> path = parse_path (text);
  if (!path)
    return "unreadable fact path";
  const Row *row = row_for (path->pattern);
  if (row == nullptr)
    return "no row of the table maps this fact";
  // An empty reader marks what not_modelled () added. This has to come first, because calling an
  // empty std::function throws.
  if (!row->read) {
    ++tally.not_modelled;
    return {};
  }
  // Starts as the fact itself and may be replaced twice: by a decided value, and by the model's
  // default for an absent attribute.
  Json expected = fact;
  std::string said = "the facts say " + fact.dump ();
  const Decided *d = decided_for (entry.file, text);
  const Read got = row->read (subject, *path);
  if (d != nullptr) {
    ++tally.decided;
    said = "the facts say " + fact.dump () + ", but " + d->why;
    if (d->kind == Decided::kAbsent) {
      // Only a record reported as missing satisfies such a row. If the library begins to read it,
      // the fact fails and the row has to be reconsidered.
      if (got.state == Read::State::kMissing)
        return {};
      return said + ": the library should have no such record, and it read " + got.value.dump ();
    }
    expected = d->instead;
    said += ": " + expected.dump ();
  }
  switch (got.state) {
    case Read::State::kNotModelled:
      ++tally.not_modelled;
      return {};
    case Read::State::kMissing:
      return said + "; " + got.why;
    // Null is the one value that agrees with a record that is not there, such as the key of an
    // unencrypted segment.
    case Read::State::kNoRecord:
      ++tally.compared;
      return expected.is_null () ? std::string ()
          : said + "; the model (" + row->model + ") has no such record";
    case Read::State::kValue:
      break;
  }
  ++tally.compared;
  // A null fact means the attribute was not written, and the model may hold its default instead.
  // The default is asked for only then, so a written value is still compared as it stands.
  if (expected.is_null () && row->when_absent)
    expected = row->when_absent (subject, *path);
  if (same (row->form, expected, got.value))
    return {};
  return said + "; the library read " + got.value.dump () + " (" + row->model + ")";
}

TEST_P (Conformance, ReadsWhatTheFactsSay)
{
  const Entry &entry = GetParam ();
  ASSERT_NO_FATAL_FAILURE (parse (entry));

  // The variable rules decide first: a text they fail must be refused.
  const auto define_error = entry.facts.find ("define_error");
  // Once the text is known to have been refused there is no model to read, so the test ends here
  // without looking at the other facts.
  if (define_error != entry.facts.end () && define_error->get<bool> ()) {
    EXPECT_EQ (subject_.master, nullptr) << "the EXT-X-DEFINE rules fail this text";
    return;
  }
  ASSERT_NE (subject_.master, nullptr) << "refused:\n" << subject_.log;

  // The first variant of the text is the default one.
  if (!subject_.variants.empty () && subject_.variants[0] != nullptr) {
    // Compared by address and through the index of the fact, since the model's own list is sorted
    // and its first entry need not be the first variant of the text.
    EXPECT_EQ (subject_.master->default_variant, subject_.variants[0]);
  }

  Tally tally;
  // Differences are collected and checked once after the loop, so one run shows everything a
  // playlist gets wrong.
  std::string differences;
  const std::set<std::string> one_parser (entry.single_peer.begin (), entry.single_peer.end ());
  for (const auto &[text, fact] : entry.facts.items ()) {
    const std::string difference = check_fact (entry, subject_, text, fact, tally);
    if (!difference.empty ())
      differences += "  " + text + (one_parser.count (text) ? " (one parser's fact)" : "") + ": " +
          difference + "\n";
  }
  EXPECT_TRUE (differences.empty ()) << entry.file << ":\n" << differences
      << (subject_.log.empty () ? "" : "its warnings:\n" + subject_.log);
  // Written to GoogleTest's report, where a rise in the facts that are not modelled can be seen
  // although the case still passes.
  RecordProperty ("compared", tally.compared);
  RecordProperty ("not_modelled", tally.not_modelled);
  RecordProperty ("decided_otherwise", tally.decided);
}

INSTANTIATE_TEST_SUITE_P (Modern, Conformance, testing::ValuesIn (entries ()), case_name);
// Without a corpus there are no cases, and GoogleTest would otherwise report a parameterised suite
// without instances as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (Conformance);

// Every playlist of the folder has its facts, and every facts line its
// playlist, so that none is left out of the cases.
TEST (ConformanceCorpus, EveryPlaylistHasFacts)
{
  GDir *dir = g_dir_open (kModernDir, 0, nullptr);
  if (dir == nullptr)
    GTEST_SKIP () << "no corpus at " << kModernDir;
  // Sets make the order of the folder irrelevant and let a single comparison find a gap on either
  // side. Two facts lines for one playlist count as one here.
  std::set<std::string> playlists, with_facts;
  while (const gchar *name = g_dir_read_name (dir))
    if (g_str_has_suffix (name, ".m3u8"))
      playlists.insert (name);
  g_dir_close (dir);
  for (const Entry &e : entries ())
    with_facts.insert (e.file);
  EXPECT_EQ (playlists, with_facts);
}

// Every row of the table is a pattern some fact has, and the rows that
// cannot compare say why; a decided fact names a playlist and a reason.
TEST (ConformanceCorpus, TableRowsAreUsed)
{
  if (entries ().empty ())
    GTEST_SKIP () << "no facts at " << kModernDir;
  // Gathers the patterns of all the files, because one playlist uses just a small share of the
  // rows.
  std::set<std::string> patterns;
  for (const Entry &e : entries ())
    for (const auto &[text, fact] : e.facts.items ())
      if (const auto path = parse_path (text))
        patterns.insert (path->pattern);
  for (const Row &row : table ()) {
    // Catches a row whose pattern is misspelt, which would otherwise sit in the table without
    // comparing anything.
    EXPECT_TRUE (patterns.count (row.pattern)) << row.pattern << ": no fact has this path";
    EXPECT_FALSE (row.model.empty ()) << row.pattern;
  }
  for (const Decided &d : decided ()) {
    bool found = false;
    for (const Entry &e : entries ())
      if (e.file == d.file)
        for (const auto &[text, fact] : e.facts.items ())
          found = found || decided_for (e.file, text) == &d;
    // The address is compared, not the content, so a row hidden behind an earlier one that covers
    // the same facts also counts as unused.
    EXPECT_TRUE (found) << d.file << " " << d.facts << ": no fact is decided by this row";
  }
}

// The fact paths read as the README writes them.
TEST (ConformanceCorpus, PathsAreParsed)
{
  // The encoded dots stay within the keys, and decoding them is a separate step checked below.
  const std::optional<Path> p = parse_path ("daterange{ad%2E1}.x{X-COM%2EA}.value");
  ASSERT_TRUE (p);
  EXPECT_EQ (p->pattern, "daterange{}.x{}.value");
  EXPECT_EQ (percent_decode (p->key[0]), "ad.1");
  EXPECT_EQ (percent_decode (p->key[1]), "X-COM.A");
  const std::optional<Path> q = parse_path ("segment[12].keys[0].iv");
  ASSERT_TRUE (q);
  EXPECT_EQ (q->pattern, "segment[].keys[].iv");
  // Indexes are kept from left to right, the order segment_key () relies on.
  EXPECT_EQ (q->index, (std::vector<std::size_t> { 12, 0 }));
  // The encoded slash in the last part must not be taken for a separator, or rendition () would
  // see four parts and reject the key.
  EXPECT_EQ (split_key ("AUDIO/aac/a%2Fb", '/'), (std::vector<std::string> { "AUDIO", "aac", "a/b" }));
  EXPECT_FALSE (parse_path ("segment[x].uri"));
}

}  // namespace
