// SPDX-License-Identifier: LGPL-2.1-or-later
// The date ranges of a media playlist text.  Not installed.
#ifndef TAVHLS_PRIVATE_READ_DATE_RANGES_H
#define TAVHLS_PRIVATE_READ_DATE_RANGES_H

#include "model/model.h"
#include "read/tag-context.h"
#include "model/text-tables.h"

#include <memory>
#include <vector>

namespace tavhls {

// The date ranges of one text (EXT-X-DATERANGE): one record per ID in text
// order, later tags of an ID adding what the first lacked (date-ranges.cpp).
class DateRanges {
 public:
  explicit DateRanges (const TagContext &context);
  ~DateRanges ();
  DateRanges (const DateRanges &) = delete;
  DateRanges &operator= (const DateRanges &) = delete;

  // The attribute list of one line.
  void read (gchar *attributes);
  // A delta update that skipped date ranges (_HLS_skip=v2): the ranges of
  // the previous list (stored) stay, except those whose IDs removed lists
  // (gchar *) and those the text gives anew, which take the attributes they
  // lack from the stored ones.  Both lists must outlive the reader until
  // take ().
  void keep_stored (GList *stored, GList *removed);
  // The list for the playlist; empty, with a warning, when the text (with
  // the segments a delta update took) has no program date-time to place the
  // ranges with.
  GList *take (bool have_program_date_time);

  struct Line;
  struct Known;

 private:
  void create (Line &line);
  void merge (Known &known, Line &line);
  // A copy of a stored range for a tag of its ID to complete; null when
  // the budget refuses it.
  Known *complete_stored (const TavM3U8DateRange *stored);
  GList *kept_with_stored ();

  GList *stored_ = nullptr;
  ViewSet stored_by_id_;                  // IDs of stored_, not removed, to their ranges
  ViewSet removed_;

  const TagContext &context_;
  ListBuilder list_;
  TextMap<std::size_t> by_id_;            // index into known_
  std::vector<std::unique_ptr<Known>> known_;
};

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_READ_DATE_RANGES_H
