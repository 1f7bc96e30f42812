// SPDX-License-Identifier: LGPL-2.1-or-later
// The EXT-X-KEY lines before a segment: the keys in force by KEYFORMAT, as
// the key reader keeps them, and the baseline reading of the last line
// (its URI and IV), both brought to what the segment holds.
#include "read/keys.h"
#include "write/media-writer.h"

#include <algorithm>

namespace tavhls::write_media {

void
MediaWriter::key_line (TextOut &out, const TavM3U8Key *key)
{
  // Lines the key reader skips: an IV for a method that carries its own,
  // no KEYFORMAT (it is "identity" when absent).
  const bool forbids_iv = key->method_name != nullptr &&
      (strcmp (key->method_name, "SAMPLE-AES-CTR") == 0 || strcmp (key->method_name, "AES-256-GCM") == 0);
  if (key->method_name == nullptr || key->uri == nullptr || key->method == TAV_M3U8_KEY_METHOD_NONE ||
      key->keyformat == nullptr || key->keyformat_versions == nullptr || (key->has_iv && forbids_iv)) {
    WRITE_FAIL (status_, "a key without a method or URI");
    return;
  }
  AttributeLine line (out, status_, "#EXT-X-KEY:");
  line.token ("METHOD", key->method_name);
  if (key->method == TAV_M3U8_KEY_METHOD_SAMPLE_AES)
    needs_.need (5);
  quoted_uri (line, "URI", key->uri);
  if (key->has_iv) {
    line.formatted ("IV", "");
    put_hex (out, key->iv, sizeof key->iv);
    needs_.need (2);
  }
  if (key->keyformat != nullptr && strcmp (key->keyformat, "identity") != 0) {
    line.quoted ("KEYFORMAT", key->keyformat);
    needs_.need (5);
  }
  if (key->keyformat_versions != nullptr && strcmp (key->keyformat_versions, "1") != 0) {
    line.quoted ("KEYFORMATVERSIONS", key->keyformat_versions);
    needs_.need (5);
  }
  line.finish ();

  // The baseline reading of the same line: its URI and its IV.
  state_.key = key->uri;
  state_.has_key = true;
  state_.explicit_iv = key->has_iv;
  memcpy (state_.iv, key->iv, sizeof state_.iv);
}

bool
MediaWriter::legacy_key_matches (const TavM3U8MediaFile *file) const
{
  if (file->key == nullptr)
    return !state_.has_key && all_zero (file->iv);
  if (!state_.has_key || state_.key != file->key)
    return false;
  guint8 iv[16];
  if (state_.explicit_iv)
    memcpy (iv, state_.iv, sizeof iv);
  else
    derive_iv (iv, file->sequence);
  return memcmp (iv, file->iv, sizeof iv) == 0;
}

// The attribute that makes the key reader skip a line the baseline
// reading takes.
constexpr const char *kLegacyKeyOnly = "REQ-TAVHLS-LEGACY-KEY";

// A line that only the baseline reading takes, for a segment whose key
// and iv no key line in force gives: with an unknown required attribute it
// puts no key in force, and without URI it ends the baseline key alone.
void
MediaWriter::legacy_key_line (TextOut &out, const TavM3U8MediaFile *file)
{
  state_.explicit_iv = false;
  if (file->key == nullptr) {
    if (!all_zero (file->iv)) {
      WRITE_FAIL (status_, "a segment without a key but with an IV");
      return;
    }
    out.put (state_.keys.empty () ? "#EXT-X-KEY:METHOD=NONE\n" : "#EXT-X-KEY:METHOD=AES-128\n");
    state_.has_key = false;
    return;
  }
  // Never a line without METHOD, which the protocol requires: a line of
  // the baseline method that the key reader skips for an unknown required
  // attribute (as a reader that knows no REQ- attribute must), so that only
  // the baseline reading takes its URI and IV.
  AttributeLine line (out, status_, "#EXT-X-KEY:");
  line.enumerated ("METHOD", "AES-128");
  quoted_uri (line, "URI", file->key);
  guint8 derived[16];
  derive_iv (derived, file->sequence);
  if (memcmp (derived, file->iv, sizeof derived) != 0) {
    line.formatted ("IV", "");
    put_hex (out, file->iv, sizeof file->iv);
    needs_.need (2);
    state_.explicit_iv = true;
    memcpy (state_.iv, file->iv, sizeof state_.iv);
  }
  line.enumerated (kLegacyKeyOnly, "YES");
  line.finish ();
  state_.has_key = true;
  state_.key = file->key;
}

void
MediaWriter::keys (TextOut &out, const TavM3U8MediaFile *file)
{
  // The keys in force for the segment, as KEYFORMAT replaces them in place
  // and new formats come at the end; METHOD=NONE ends them all.  The
  // vectors are the writer's own and keep their room from one segment to
  // the next: writing allocates nothing per segment.
  std::vector<const TavM3U8Key *> &held = state_.keys;
  auto same_format = [] (const TavM3U8Key *a, const TavM3U8Key *b) {
    return g_strcmp0 (a->keyformat, b->keyformat) == 0;
  };
  bool reachable = true;
  std::size_t wanted = 0;
  for (GList *l = file->keys; l != nullptr; l = l->next, ++wanted)
    if (wanted < held.size () && !same_format (held[wanted], record_of<TavM3U8Key> (l)))
      reachable = false;
  if (wanted < held.size ())
    reachable = false;
  if (!reachable) {
    out.put ("#EXT-X-KEY:METHOD=NONE\n");
    held.clear ();
    state_.has_key = false;
    state_.explicit_iv = false;
  }
  lines_.clear ();
  std::size_t replaced = 0;       // lines_ holds the replaced keys first, in any order
  std::size_t i = 0;
  for (GList *l = file->keys; l != nullptr; l = l->next, ++i) {
    const auto *key = record_of<TavM3U8Key> (l);
    if (i >= held.size ()) {
      lines_.push_back (key);
    } else if (!same_key (held[i], key)) {
      lines_.insert (lines_.begin () + static_cast<std::ptrdiff_t> (replaced++), key);
      held[i] = key;
    }
  }
  // The baseline reading keeps the last line's URI: a replaced key whose
  // URI is the segment's goes after the others (new formats keep their
  // order, after the replaced ones).
  if (file->key != nullptr && replaced > 1 && replaced == lines_.size ()) {
    for (std::size_t k = 0; k + 1 < replaced; ++k)
      if (g_strcmp0 (lines_[k]->uri, file->key) == 0) {
        std::rotate (lines_.begin () + static_cast<std::ptrdiff_t> (k),
            lines_.begin () + static_cast<std::ptrdiff_t> (k) + 1, lines_.end ());
        break;
      }
  }
  for (const TavM3U8Key *key : lines_) {
    key_line (out, key);
    if (status_.failed ())
      return;
  }
  for (std::size_t k = held.size (); k < i; ++k)
    held.push_back (nullptr);
  i = 0;
  for (GList *l = file->keys; l != nullptr; l = l->next, ++i)
    held[i] = record_of<TavM3U8Key> (l);
  if (legacy_key_matches (file))
    return;
  // Written again, a key in force changes nothing but the baseline state.
  for (const TavM3U8Key *key : held) {
    if (g_strcmp0 (key->uri, file->key) != 0)
      continue;
    guint8 iv[16];
    if (key->has_iv)
      memcpy (iv, key->iv, sizeof iv);
    else
      derive_iv (iv, file->sequence);
    if (memcmp (iv, file->iv, sizeof iv) == 0) {
      key_line (out, key);
      return;
    }
  }
  legacy_key_line (out, file);
}

}  // namespace tavhls::write_media
