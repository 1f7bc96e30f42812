// SPDX-License-Identifier: LGPL-2.1-or-later
// The JSON report: the whole model as one document (schema in SCHEMA.md),
// written as the events of the run come (json-model.cpp writes the model).
//
// Keys keep the order in which they are written, and every key is always
// present (null or empty when it does not apply), so that the document's
// shape does not depend on the input.
#include "json-model.h"
#include "report.h"

namespace inspect {

namespace {

constexpr int kSchemaVersion = 2;

Json messages (const std::vector<LogLine> &lines)
{
  Json out = Json::array ();
  for (const LogLine &line : lines)
    out.push_back ({{"level", line.level_name}, {"function", line.function},
        {"message", line.message}});
  return out;
}

Json walk_json (const Walk &walk)
{
  Json fragments = Json::array ();
  for (const WalkStep &step : walk.steps) {
    Json fragment;
    fragment["sequence"] = step.sequence;
    add_time (fragment, "timestamp", step.timestamp);
    add_time (fragment, "duration", step.duration);
    fragment["discontinuous"] = step.discontinuous;
    fragment["uri"] = step.uri;
    fragments.push_back (std::move (fragment));
  }
  Json out;
  out["requested"] = walk.requested;
  out["fragments"] = std::move (fragments);
  out["ended"] = walk.ended;
  out["next_sequence"] = walk.next_sequence;
  return out;
}

Json part_walk_json (const PartWalk &walk)
{
  Json parts = Json::array ();
  for (const PartStep &step : walk.steps) {
    Json part;
    part["sequence"] = step.msn;
    part["part_index"] = step.index;
    add_time (part, "timestamp", step.timestamp);
    add_time (part, "duration", step.duration);
    part["independent"] = step.independent;
    part["discontinuous"] = step.discontinuous;
    part["uri"] = step.uri;
    parts.push_back (std::move (part));
  }
  Json out;
  out["requested"] = walk.requested;
  out["parts"] = std::move (parts);
  out["ended"] = walk.ended;
  out["next_sequence"] = walk.next_msn;
  out["next_part_index"] = walk.next_index;
  return out;
}

// The events come in the order of the document's keys, but a walk is known
// only once it has happened: the "walk" of the load and of each refresh is
// written when the next event shows whether there was one.
class JsonReport final : public Report {
 public:
  explicit JsonReport (std::FILE *out) : w_ (out) {}

  void loaded (const Input &input, const char *base_uri, const Outcome &outcome,
      TavHLSMasterPlaylist *master) override
  {
    w_.begin_object ();
    w_.member ("schema", kSchemaVersion);
    w_.member ("file", input.name);
    w_.member ("base_uri", text (base_uri));
    w_.member ("accepted", outcome.accepted);
    w_.member ("reason", outcome.accepted ? Json () : Json (outcome.reason));
    w_.member ("messages", messages (outcome.messages));
    w_.member ("kind", master == nullptr ? Json () : Json (master->is_simple ? "media" : "master"));
    w_.key ("master");
    if (master != nullptr)
      write_master_playlist (w_, master);
    else
      w_.value (nullptr);
    stage_ = Stage::kLoadWalk;
  }

  void walked (const Walk &walk) override
  {
    if (stage_ != Stage::kLoadWalk && stage_ != Stage::kRefreshWalk)
      return;
    w_.member ("walk", walk_json (walk));
    if (stage_ == Stage::kRefreshWalk)
      stage_ = Stage::kRefreshPartWalk;
    else
      open_choices ();
  }

  // The part walk of the load goes at the end of the document, where the
  // keys added to schema 2 stand; a refresh's ends its object.
  void walked_parts (const PartWalk &walk) override
  {
    if (stage_ == Stage::kLoadWalk || stage_ == Stage::kChoices) {
      load_part_walk_ = part_walk_json (walk);
      return;
    }
    if (stage_ != Stage::kRefreshWalk && stage_ != Stage::kRefreshPartWalk)
      return;
    reach (Stage::kRefreshPartWalk);
    w_.member ("part_walk", part_walk_json (walk));
    end_refresh ();
  }

  void chose (const Choice &choice) override
  {
    reach (Stage::kChoices);
    Json out;
    out["bitrate"] = choice.bitrate;
    out["variant"] = choice.index >= 0 ? Json (choice.index) : Json ();
    out["bandwidth"] = choice.variant != nullptr ? Json (choice.variant->bandwidth) : Json ();
    out["uri"] = choice.variant != nullptr ? text (choice.variant->uri) : Json ();
    w_.value (out);
  }

  void refreshed (guint number, const Input &input, const Outcome &outcome,
      TavM3U8 *m3u8) override
  {
    reach (Stage::kRefreshes);
    w_.begin_object ();
    w_.member ("number", number);
    w_.member ("file", input.name);
    w_.member ("accepted", outcome.accepted);
    w_.member ("reason", outcome.accepted ? Json () : Json (outcome.reason));
    w_.member ("messages", messages (outcome.messages));
    write_playlist_member (w_, "m3u8", m3u8);
    merged_segments_ = outcome.merged_segments;
    stage_ = Stage::kRefreshWalk;
  }

  void finish () override
  {
    reach (Stage::kDone);
    w_.finish ();
  }

 private:
  // Where the document stands: before the load's "walk", inside the
  // "variant_for" array, inside the "refreshes" array, before a refresh's
  // "walk", or done.
  enum class Stage { kStart, kLoadWalk, kChoices, kRefreshes, kRefreshWalk, kRefreshPartWalk, kDone };

  // Writes what lies between the stage reached and the one wanted: the
  // walks that did not happen as nulls, and the arrays opened and closed.
  void reach (Stage wanted)
  {
    while (stage_ != wanted) {
      switch (stage_) {
        case Stage::kStart:
          return;
        case Stage::kLoadWalk:
          w_.member ("walk", nullptr);
          open_choices ();
          break;
        case Stage::kChoices:
          w_.end_array ();
          w_.key ("refreshes");
          w_.begin_array ();
          stage_ = Stage::kRefreshes;
          break;
        case Stage::kRefreshWalk:
          w_.member ("walk", nullptr);
          stage_ = Stage::kRefreshPartWalk;
          break;
        case Stage::kRefreshPartWalk:
          w_.member ("part_walk", nullptr);
          end_refresh ();
          break;
        case Stage::kRefreshes:
          if (wanted != Stage::kDone)
            return;
          w_.end_array ();
          w_.member ("part_walk", load_part_walk_);
          w_.end_object ();
          stage_ = Stage::kDone;
          break;
        case Stage::kDone:
          return;
      }
    }
  }

  // The keys of a refresh after its walk (schema 2).
  void end_refresh ()
  {
    w_.member ("merged_segments", merged_segments_);
    w_.end_object ();
    stage_ = Stage::kRefreshes;
  }

  void open_choices ()
  {
    w_.key ("variant_for");
    w_.begin_array ();
    stage_ = Stage::kChoices;
  }

  JsonWriter w_;
  Stage stage_ = Stage::kStart;
  guint64 merged_segments_ = 0;  // of the refresh being written
  Json load_part_walk_;           // null until --parts walked after the load
};

}  // namespace

std::unique_ptr<Report> make_json_report (std::FILE *out)
{
  return std::make_unique<JsonReport> (out);
}

}  // namespace inspect
