// SPDX-License-Identifier: LGPL-2.1-or-later
// The master playlist's own tags of the newer protocol.  Not installed.
#ifndef TAVHLS_PRIVATE_READ_MASTER_TAGS_H
#define TAVHLS_PRIVATE_READ_MASTER_TAGS_H

#include "read/attributes.h"
#include "model/budget.h"
#include "read/keys.h"
#include "model/text-tables.h"
#include "read/uri.h"

#include <string>
#include <string_view>
#include <unordered_set>

namespace tavhls {

// The master playlist's own tags of the newer protocol (master-tags.cpp):
// session data and keys, content steering, EXT-X-START,
// EXT-X-INDEPENDENT-SEGMENTS and the unknown tags.  Each handler puts what it
// reads into the master, counted in the budget; finish () puts the lists in
// text order.  A variable reference that cannot be expanded shows in
// variables.failed ().
class MasterTags {
 public:
  MasterTags (TavHLSMasterPlaylist *master, const UriBase &base, Variables &variables,
      ModelBudget &budget)
      : master_ (master), base_ (base), variables_ (variables), budget_ (budget) {}
  MasterTags (const MasterTags &) = delete;
  MasterTags &operator= (const MasterTags &) = delete;

  void session_data (gchar *attributes);
  void session_key (gchar *attributes);
  void content_steering (gchar *attributes);
  void start (gchar *attributes);
  void independent_segments ();
  // A whole line starting "#EXT" that no table knows.
  void unknown_tag (std::string_view line);
  // Once the text is read: the lists in text order, and the steering
  // pathway looked for among the variants (and their alternates).
  void finish (GList *variants, GList *iframe_variants);

 private:
  // Whether a tag that may appear once already did (logged and skipped).
  bool repeated (bool &seen, const gchar *tag);

  TavHLSMasterPlaylist *master_;
  const UriBase &base_;
  Variables &variables_;
  ModelBudget &budget_;
  // DATA-ID and LANGUAGE (with a byte no value holds between them) of the
  // session data kept.
  std::unordered_set<std::string, TextHash, std::equal_to<>> data_keys_;
  KeyCache session_keys_;
  bool seen_start_ = false;
  bool seen_steering_ = false;
  bool seen_independent_ = false;
};

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_READ_MASTER_TAGS_H
