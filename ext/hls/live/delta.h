// SPDX-License-Identifier: LGPL-2.1-or-later
// Delta updates (EXT-X-SKIP): the segments a text skips are the previous
// list's own records, moved into the new list.  Not installed.
#ifndef TAVHLS_PRIVATE_LIVE_DELTA_H
#define TAVHLS_PRIVATE_LIVE_DELTA_H

#include "live/refresh.h"
#include "read/media-parser.h"

namespace tavhls {

// The list before an update, from which a delta text takes its skipped
// segments.  Taking moves a run of nodes out of the list (no allocation, no
// reference count, whatever the window); a refused text puts it back.
class DeltaMerge final : public SkippedSegments {
 public:
  explicit DeltaMerge (GList *previous) : previous_ (previous) {}
  DeltaMerge (const DeltaMerge &) = delete;
  DeltaMerge &operator= (const DeltaMerge &) = delete;

  bool take (guint64 first, guint64 count, TimelineCount &timeline, Run *run) override;
  bool none_before () const override { return previous_ == nullptr; }
  // A refused text, whose list (files) begins with the taken run: the run
  // goes back where it was, and what follows it in files is returned.
  GList *put_back (GList *files);
  // What is left of the previous list, and the run taken from it.
  GList *previous () const { return previous_; }
  const TakenRun &taken () const { return taken_; }

 private:
  GList *previous_;
  TakenRun taken_;
};

}  // namespace tavhls

#endif  // TAVHLS_PRIVATE_LIVE_DELTA_H
