// SPDX-License-Identifier: LGPL-2.1-or-later
// What the rule groups of one text share: the rows of their tables, the
// findings collected (one per rule, counted), the lines cut from the text,
// attribute lists split without writing, the variables, and the facts of a
// media playlist that the rules over time compare.  Not installed.
#ifndef TAVHLS_PRIVATE_VALIDATE_CONTEXT_H
#define TAVHLS_PRIVATE_VALIDATE_CONTEXT_H

#include "validate.h"

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavhls::validate {

// One rule: a row of its group's table.
struct RuleRow {
  const char *id;
  TavHLSSeverity severity;
  const char *section;
  const char *message;           // what is wrong and what to change
};

struct FindingUnref {
  void operator() (TavHLSFinding *f) const { tav_hls_finding_unref (f); }
};
using FindingPtr = std::unique_ptr<TavHLSFinding, FindingUnref>;

// The findings of one text: the first occurrence of each rule, counted.
class Findings {
 public:
  explicit Findings (const char *uri) : uri_ (uri ? uri : "") , has_uri_ (uri != nullptr) {}
  void report (const RuleRow &rule, guint line, gint64 sequence, std::string_view detail = {});
  // In line order (no line first); the collector is empty afterwards.
  std::vector<FindingPtr> take ();
  std::size_t size () const { return list_.size (); }

 private:
  std::string uri_;
  bool has_uri_;
  std::unordered_map<const RuleRow *, std::size_t> index_;
  std::vector<FindingPtr> list_;
};

// A GPtrArray of findings, a reference on each.
GPtrArray *to_array (const std::vector<FindingPtr> &findings);

// The findings of many passes, one per rule and playlist, in the order each
// was first broken: a rule broken again adds its count to the finding it
// already has (the first occurrence keeps its line and message).
class Tally {
 public:
  void add (const std::vector<FindingPtr> &found);
  const std::vector<FindingPtr> &all () const { return list_; }

 private:
  std::unordered_map<std::string, std::size_t> index_;   // rule, NUL, uri
  std::vector<FindingPtr> list_;
};

struct Attr {
  std::string_view name;
  std::string_view value;       // without the quotation marks of a quoted value
  bool quoted = false;
};

// An attribute list split without writing to it (§4.2); false when the list
// does not have the form NAME=VALUE,... (what was read stays in out).
bool split_attributes (std::string_view list, std::vector<Attr> &out);
const Attr *find (const std::vector<Attr> &attrs, std::string_view name);

// Value forms of §4.2.
bool is_decimal_integer (std::string_view v, guint64 *out = nullptr);
bool is_decimal_float (std::string_view v, double *out = nullptr);
bool is_signed_float (std::string_view v, double *out = nullptr);
bool is_hex_sequence (std::string_view v);
// A date-time in seconds since the epoch (ISO 8601, as the parser takes them).
bool read_date (std::string_view v, double *seconds);
// "<n>[@<o>]"; has_offset tells whether "@<o>" was there.
bool read_byterange (std::string_view v, guint64 *length, guint64 *offset, bool *has_offset);
bool is_absolute_uri (std::string_view uri);

enum class Kind { kUnknown, kMedia, kMaster };

// One segment as the rules over time compare it.
struct SegmentFact {
  gint64 sequence = 0;
  std::string uri;
  guint64 range_length = 0, range_offset = 0;
  bool has_range = false;
  bool discontinuity = false;
  gint64 discontinuity_sequence = 0;
  bool gap = false;
  double duration = 0;
  double date = -1;             // program date-time of its start, -1 when unknown
  std::string keys;             // the key lines in force, joined
  guint parts = 0;
};

struct DateRangeFact {
  std::unordered_map<std::string, std::string> attributes;   // every attribute but ID
  double start = -1;
  double end = -1;              // END-DATE, or START-DATE + DURATION; -1 when unknown
};

// The facts of a media playlist text, for the rules over time.
struct Snapshot {
  bool media = false;
  bool endlist = false;
  double target_duration = -1;
  gint64 media_sequence = 0;
  gint64 discontinuity_sequence = 0;
  std::string playlist_type;
  double part_target = -1;
  double can_skip_until = -1;
  bool can_block_reload = false;
  bool skip = false;
  guint64 skipped = 0;
  bool removed_dateranges_given = false;
  std::vector<std::string> removed_dateranges;
  std::vector<SegmentFact> segments;   // listed (after the skipped ones)
  guint trailing_parts = 0;            // parts of the segment being made
  double trailing_duration = 0;        // their durations added up
  std::unordered_map<std::string, DateRangeFact> date_ranges;
  std::vector<std::string> hints;
};

// The state of one pass over one text, shared by the rule groups; its
// fields are grouped by what they are about, not packed (there is one per
// pass).
struct Context {  // NOLINT(clang-analyzer-optin.performance.Padding)
  Context (std::string_view text_, const char *base_uri_, Findings &findings_)
      : text (text_), base_uri (base_uri_), findings (findings_) {}

  std::string_view text;
  const char *base_uri;
  Findings &findings;
  Kind kind = Kind::kUnknown;

  // The line being read.
  guint line = 0;
  std::string_view tag;          // "EXT-X-KEY" ("" for a URI line)
  std::string_view value;        // after the ":" (the whole line for a URI line)
  std::vector<Attr> attrs;       // split value, for attribute-list tags
  bool attrs_ok = false;

  // Media playlist state.
  double target_duration = -1;
  guint target_line = 0;
  gint64 sequence = 0;           // of the next segment
  bool segment_seen = false;     // a URI line was read
  bool discontinuity_seen = false;
  bool endlist = false;
  bool iframes_only = false;
  bool has_program_date_time = false;
  guint first_date_range_line = 0;
  double part_target = -1;
  guint first_part_line = 0;
  bool part_hold_back = false;
  guint server_control_line = 0;
  guint part_inf_line = 0;
  guint parts_of_parent = 0;     // parts read since the last URI line
  double parts_of_parent_duration = 0;   // their durations added up
  bool preload_hint_seen = false;
  guint first_hint_line = 0;
  double listed_duration = 0;    // of the segments after an EXT-X-SKIP
  guint skip_line = 0;
  gint64 discontinuity_sequence = 0;
  guint media_sequence_line = 0, discontinuity_sequence_line = 0;

  // The segment tags read since the last URI line.
  struct Pending {
    bool extinf = false;
    double duration = 0;
    bool range = false;
    guint64 range_length = 0, range_offset = 0;
    bool range_has_offset = false;
    bool discontinuity = false;
    bool gap = false;
    double date = -1;
  } pending;
  double next_date = -1;          // program date-time of the next segment, extrapolated
  std::string last_range_uri;     // the resource of the segment before, when a sub-range
  guint64 last_range_end = 0;
  bool last_was_range = false;
  guint pending_stream_inf = 0;   // line of an EXT-X-STREAM-INF waiting for its URI

  // Versions (§8): the highest needed and the line that first needs it.
  gint64 declared_version = -1;
  guint version_line = 0;
  int needed_version = 1;
  guint needed_line = 0;
  const char *needed_by = "";
  int server_version = 1;         // what the server's advertised answers need
  void need_version (int version, const char *feature);

  // Variables (EXT-X-DEFINE): defined names, and expansion of references.
  std::unordered_map<std::string, std::string> variables;
  bool defines = false;
  std::string_view expand (std::string_view v);
  std::size_t expanded_bytes = 0;
  std::deque<std::string> arena;

  Snapshot snapshot;
  bool record = false;           // fill snapshot (the rules over time need it)
  // The key lines in force by KEYFORMAT, and their joined form.
  std::unordered_map<std::string, std::string> keys;
  std::string keys_joined;
  bool keys_dirty = false;

  void report (const RuleRow &rule, std::string_view detail = {}) { findings.report (rule, line, -1, detail); }
  void report_segment (const RuleRow &rule, std::string_view detail = {})
  {
    findings.report (rule, line, kind == Kind::kMedia ? sequence : -1, detail);
  }
};

// The rule groups: each looks at the lines it knows and, at the end, at
// what the whole text showed.  A group's own state lives in its file, per
// thread, and start() clears it before each pass (a pass runs on one thread
// from start to finish).
namespace header { void start (); void line (Context &c); void finish (Context &c); }
namespace segments { void start (); void line (Context &c); void finish (Context &c); }
namespace keys { void start (); void line (Context &c); void finish (Context &c); }
namespace low_latency { void start (); void line (Context &c); void finish (Context &c); }
namespace date_ranges { void start (); void line (Context &c); void finish (Context &c); }
namespace master { void start (); void line (Context &c); void finish (Context &c); }
namespace variables { void start (); void line (Context &c); void finish (Context &c); }

// Which kind of tag a name is (§4.4): media playlist or segment or metadata
// tags, master playlist tags, or tags of both kinds.
Kind tag_kind (std::string_view tag);

// One pass over the text: every group's rules.  The facts of a media
// playlist go to snapshot when given.
void check_text (std::string_view text, const char *base_uri, Findings &findings, Snapshot *snapshot);

}  // namespace tavhls::validate

#endif  // TAVHLS_PRIVATE_VALIDATE_CONTEXT_H
