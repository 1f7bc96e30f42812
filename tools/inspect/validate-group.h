// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-inspect --validate URL of a multivariant playlist: each of its
// media playlists fetched, validated alone, and all of them compared with
// each other by the library's group validator.
#ifndef TAVHLS_INSPECT_VALIDATE_GROUP_H
#define TAVHLS_INSPECT_VALIDATE_GROUP_H

#include "fetch.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace inspect {

struct ArrayUnref {
  void operator() (GPtrArray *array) const { g_ptr_array_unref (array); }
};
using FindingArray = std::unique_ptr<GPtrArray, ArrayUnref>;

// One playlist's findings as the report prints them.
struct Checked {
  std::string file;                       // the operand, or a media playlist's URI
  std::optional<std::string> base_uri;    // handed to tav_hls_validate_text
  FindingArray findings;
};

// When master is the text of a multivariant playlist fetched from url, the
// findings of each media playlist it lists (its variants', its renditions'
// with a URI, its I-frame playlists'), in that order, each fetched once:
// those of its text, then those of the group rules.  A playlist that cannot
// be fetched or is refused by the parser adds its message to errors
// instead; a playlist refused by the parser is still validated as a text.
// Nothing for a media playlist's text.
std::vector<Checked> check_media_playlists (Fetcher &fetcher, const Input &master,
    const std::string &url, std::vector<std::string> &errors);

}  // namespace inspect

#endif  // TAVHLS_INSPECT_VALIDATE_GROUP_H
