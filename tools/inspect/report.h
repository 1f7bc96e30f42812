// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-inspect: the two reports, human.cpp and json-report.cpp, behind one
// interface that main.cpp feeds with the events of a run.
#ifndef TAVHLS_INSPECT_REPORT_H
#define TAVHLS_INSPECT_REPORT_H

#include "session.h"

#include <cstdio>
#include <memory>

namespace inspect {

// The events of one run, in the order main.cpp produces them: load, walk,
// choices, then refresh and walk for each refresh, then finish.
class Report {
 public:
  virtual ~Report () = default;
  virtual void loaded (const Input &input, const char *base_uri, const Outcome &outcome,
      TavHLSMasterPlaylist *master) = 0;
  virtual void walked (const Walk &walk) = 0;
  // After walked (when given) for the same load or refresh.
  virtual void walked_parts (const PartWalk &walk) = 0;
  virtual void chose (const Choice &choice) = 0;
  virtual void refreshed (guint number, const Input &input, const Outcome &outcome,
      TavM3U8 *m3u8) = 0;
  virtual void finish () = 0;
};

std::unique_ptr<Report> make_human_report (std::FILE *out, bool all);
std::unique_ptr<Report> make_json_report (std::FILE *out);

}  // namespace inspect

#endif  // TAVHLS_INSPECT_REPORT_H
