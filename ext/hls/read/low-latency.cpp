// SPDX-License-Identifier: LGPL-2.1-or-later
// The low-latency tags of a media playlist: partial segments (EXT-X-PART),
// their target duration (EXT-X-PART-INF), what the server offers
// (EXT-X-SERVER-CONTROL), what to request before it is listed
// (EXT-X-PRELOAD-HINT), where the other renditions stand
// (EXT-X-RENDITION-REPORT) and the segments a delta update leaves out
// (EXT-X-SKIP).
//
// A server that gets one of these wrong degrades a player's latency, not
// its playback, so nothing here refuses a text but an EXT-X-SKIP that
// cannot be honoured: a line without what the protocol requires is skipped
// with a warning, a value of the wrong form is warned about and left at its
// default, and the protocol's bounds between the values are only warned
// about.  A BYTERANGE or an ID list without its
// quotation marks is read as other clients read it.
#include "model/errors.h"
#include "read/low-latency.h"
#include "read/attributes.h"
#include "model/budget.h"
#include "model/model.h"
#include "read/tag-context.h"

#include <cstring>
#include <string_view>
#include <optional>

namespace tavhls {

namespace {

struct PartUnref {
  void operator() (TavM3U8Part *part) const { tav_m3u8_part_unref (part); }
};
using PartPtr = std::unique_ptr<TavM3U8Part, PartUnref>;

// A decimal-integer that must also fit the signed fields of the model.
bool read_signed_field (std::string_view text, gint64 *value)
{
  guint64 number;
  if (!read_decimal_integer (text, &number) || number > static_cast<guint64> (G_MAXINT64))
    return false;
  *value = static_cast<gint64> (number);
  return true;
}

// "<length>[@<offset>]" of a part's BYTERANGE.
struct PartRange {
  gint64 length = -1;
  gint64 offset = -1;            // -1: none written
};

bool read_part_range (std::string_view text, PartRange *range)
{
  const std::size_t at = text.find ('@');
  PartRange r;
  if (!read_signed_field (text.substr (0, at), &r.length))
    return false;
  if (at != std::string_view::npos && !read_signed_field (text.substr (at + 1), &r.offset))
    return false;
  *range = r;
  return true;
}

// What a record holds beside its own allocation and list node: its URI.
guint64 record_cost (gsize record_size, const gchar *uri)
{
  return heap_cost (record_size) + ModelBudget::kListNode + heap_cost (strlen (uri) + 1);
}

void warn_required (const gchar *func, const gchar *tag, const gchar *attribute)
{
  HLS_WARNING_AS (func, "%s: no %s, line skipped", tag, attribute);
}

void warn_unknown_required (const gchar *func, const gchar *tag, const Attribute &a)
{
  HLS_WARNING_AS (func, "%s: unknown required attribute %s, line skipped", tag, a.name);
}

void warn_repeated (const gchar *func, const gchar *tag)
{
  HLS_WARNING_AS (func, "%s: may appear once, repeat skipped", tag);
}

void preload_hint_free (gpointer hint)
{
  tav_m3u8_preload_hint_unref (static_cast<TavM3U8PreloadHint *> (hint));
}
void rendition_report_free (gpointer report)
{
  tav_m3u8_rendition_report_unref (static_cast<TavM3U8RenditionReport *> (report));
}

}  // namespace

LowLatencyTags::LowLatencyTags (const TagContext &context)
    : context_ (context), parts_ (part_unref_notify), hints_ (preload_hint_free),
      reports_ (rendition_report_free), removed_dateranges_ (g_free)
{
}

LowLatencyTags::~LowLatencyTags () = default;

/* ---- EXT-X-PART --------------------------------------------------------------------- */

void
LowLatencyTags::part (gchar *attributes)
{
  constexpr const gchar *kTag = "EXT-X-PART";
  const gchar *func = context_.func;
  const gchar *uri = nullptr;    // valid while the reader lives
  TavClockTime duration = TAV_CLOCK_TIME_NONE;
  gboolean independent = FALSE, gap = FALSE;
  std::optional<PartRange> range;

  AttributeReader reader (attributes, context_.variables);
  Attribute a;
  while (reader.next (a)) {
    const std::string_view name (a.name);
    if (name == "URI") {
      uri = a.value;
    } else if (name == "DURATION") {
      if (!read_seconds (a.value, &duration)) {
        warn_unreadable (func, kTag, a);
        duration = TAV_CLOCK_TIME_NONE;
      }
    } else if (name == "INDEPENDENT") {
      if (!read_yes (a.value, &independent))
        warn_unreadable (func, kTag, a);
    } else if (name == "GAP") {
      if (!read_yes (a.value, &gap))
        warn_unreadable (func, kTag, a);
    } else if (name == "BYTERANGE") {
      PartRange r;
      if (read_part_range (a.value, &r))
        range = r;
      else
        warn_unreadable (func, kTag, a);
    } else if (is_unknown_required (name)) {
      warn_unknown_required (func, kTag, a);
      return;
    }
  }
  if (reader.failed ())
    return;
  if (!uri)
    return warn_required (func, kTag, "URI");
  if (duration == TAV_CLOCK_TIME_NONE)
    return warn_required (func, kTag, "DURATION");

  GStr resolved (context_.base.join (uri));
  if (!resolved || !context_.budget.add (record_cost (sizeof (TavM3U8Part), resolved.get ())))
    return;
  if (part_target_ != TAV_CLOCK_TIME_NONE && duration > part_target_)
    HLS_WARNING_AS (func, "%s: DURATION (%" TAV_TIME_FORMAT ") > PART-TARGET (%" TAV_TIME_FORMAT
        ")", kTag, TAV_TIME_ARGS (duration), TAV_TIME_ARGS (part_target_));

  PartPtr part (tav_m3u8_part_new ());
  part->duration = duration;
  part->independent = independent;
  part->gap = gap;
  if (range) {
    part->size = range->length;
    if (range->offset != -1) {
      part->offset = range->offset;
    } else {
      const auto previous = part_ends_.find (std::string_view (resolved.get ()));
      part->offset = previous != part_ends_.end () ? previous->second : 0;
    }
    gint64 end;
    if (__builtin_add_overflow (part->offset, part->size, &end))
      end = G_MAXINT64;
    part_ends_.insert_or_assign (std::string (resolved.get ()), end);
  } else if (!part_ends_.empty ()) {
    // A whole resource has no end for a later range to continue from.
    part_ends_.erase (std::string (resolved.get ()));
  }
  part->uri = resolved.release ();
  parts_.append (part.release ());
  had_parts_ = true;
}

// A part shorter than 0.85 of the target is allowed only where the encoder
// had to cut it: at an independent frame, at a gap, before a gap, or at the
// end of its segment.
void
LowLatencyTags::check_minimum_durations (GList *parts) const
{
  if (part_target_ == TAV_CLOCK_TIME_NONE)
    return;
  const TavClockTime minimum = part_target_ / 100 * 85 + part_target_ % 100 * 85 / 100;
  for (GList *l = parts; l != nullptr && l->next != nullptr; l = l->next) {
    const auto *part = static_cast<const TavM3U8Part *> (l->data);
    const auto *next = static_cast<const TavM3U8Part *> (l->next->data);
    if (part->duration < minimum && !part->independent && !part->gap && !next->gap)
      HLS_WARNING_AS (context_.func, "EXT-X-PART: DURATION (%" TAV_TIME_FORMAT
          ") < 0.85 * PART-TARGET (%" TAV_TIME_FORMAT ") for %s", TAV_TIME_ARGS (part->duration),
          TAV_TIME_ARGS (part_target_), part->uri);
  }
}

GList *
LowLatencyTags::take_completed_parts ()
{
  GList *parts = parts_.take ();
  check_minimum_durations (parts);
  return parts;
}

/* ---- EXT-X-PART-INF and EXT-X-SERVER-CONTROL ------------------------------------------- */

void
LowLatencyTags::part_inf (gchar *attributes)
{
  constexpr const gchar *kTag = "EXT-X-PART-INF";
  const gchar *func = context_.func;
  if (have_part_inf_)
    return warn_repeated (func, kTag);
  TavClockTime target = TAV_CLOCK_TIME_NONE;
  AttributeReader reader (attributes, context_.variables);
  Attribute a;
  while (reader.next (a)) {
    const std::string_view name (a.name);
    if (name == "PART-TARGET") {
      if (!read_seconds (a.value, &target)) {
        warn_unreadable (func, kTag, a);
        target = TAV_CLOCK_TIME_NONE;
      }
    } else if (is_unknown_required (name)) {
      return warn_unknown_required (func, kTag, a);
    }
  }
  if (reader.failed ())
    return;
  if (target == TAV_CLOCK_TIME_NONE)
    return warn_required (func, kTag, "PART-TARGET");
  have_part_inf_ = true;
  part_target_ = target;
}

void
LowLatencyTags::server_control (gchar *attributes)
{
  constexpr const gchar *kTag = "EXT-X-SERVER-CONTROL";
  const gchar *func = context_.func;
  if (have_server_control_)
    return warn_repeated (func, kTag);
  gboolean can_block_reload = FALSE, can_skip_dateranges = FALSE;
  TavClockTime can_skip_until = TAV_CLOCK_TIME_NONE, hold_back = TAV_CLOCK_TIME_NONE,
      part_hold_back = TAV_CLOCK_TIME_NONE;

  AttributeReader reader (attributes, context_.variables);
  Attribute a;
  while (reader.next (a)) {
    const std::string_view name (a.name);
    gboolean *flag = name == "CAN-BLOCK-RELOAD" ? &can_block_reload
        : name == "CAN-SKIP-DATERANGES" ? &can_skip_dateranges : nullptr;
    TavClockTime *seconds = name == "CAN-SKIP-UNTIL" ? &can_skip_until
        : name == "HOLD-BACK" ? &hold_back
        : name == "PART-HOLD-BACK" ? &part_hold_back : nullptr;
    if (flag != nullptr) {
      if (!read_yes (a.value, flag))
        warn_unreadable (func, kTag, a);
    } else if (seconds != nullptr) {
      if (!read_seconds (a.value, seconds)) {
        warn_unreadable (func, kTag, a);
        *seconds = TAV_CLOCK_TIME_NONE;
      }
    } else if (is_unknown_required (name)) {
      return warn_unknown_required (func, kTag, a);
    }
  }
  if (reader.failed ())
    return;
  have_server_control_ = true;
  can_block_reload_ = can_block_reload;
  can_skip_until_ = can_skip_until;
  can_skip_dateranges_ = can_skip_dateranges;
  hold_back_ = hold_back;
  part_hold_back_ = part_hold_back;
}

/* ---- EXT-X-PRELOAD-HINT and EXT-X-RENDITION-REPORT ------------------------------------- */

void
LowLatencyTags::preload_hint (gchar *attributes)
{
  constexpr const gchar *kTag = "EXT-X-PRELOAD-HINT";
  const gchar *func = context_.func;
  std::optional<std::string> type, uri;
  gint64 offset = 0, size = -1;

  AttributeReader reader (attributes, context_.variables);
  Attribute a;
  while (reader.next (a)) {
    const std::string_view name (a.name);
    if (name == "TYPE") {
      type = a.value;
    } else if (name == "URI") {
      uri = a.value;
    } else if (name == "BYTERANGE-START") {
      if (!read_signed_field (a.value, &offset)) {
        warn_unreadable (func, kTag, a);
        offset = 0;
      }
    } else if (name == "BYTERANGE-LENGTH") {
      if (!read_signed_field (a.value, &size)) {
        warn_unreadable (func, kTag, a);
        size = -1;
      }
    } else if (is_unknown_required (name)) {
      return warn_unknown_required (func, kTag, a);
    }
  }
  if (reader.failed ())
    return;
  if (!type)
    return warn_required (func, kTag, "TYPE");
  if (!uri)
    return warn_required (func, kTag, "URI");
  TavM3U8PreloadHintType hint_type;
  if (*type == "PART") {
    hint_type = TAV_M3U8_PRELOAD_HINT_PART;
  } else if (*type == "MAP") {
    hint_type = TAV_M3U8_PRELOAD_HINT_MAP;
  } else {
    // The protocol has clients ignore the types they do not know.
    HLS_WARNING_AS (func, "%s: unknown TYPE=%s, line skipped", kTag, type->c_str ());
    return;
  }

  GStr resolved (context_.base.join (*uri));
  if (!resolved || !context_.budget.add (record_cost (sizeof (TavM3U8PreloadHint), resolved.get ())))
    return;
  TavM3U8PreloadHint *hint = tav_m3u8_preload_hint_new ();
  hint->type = hint_type;
  hint->uri = resolved.release ();
  hint->offset = offset;
  hint->size = size;
  hints_.append (hint);
}

void
LowLatencyTags::rendition_report (gchar *attributes)
{
  constexpr const gchar *kTag = "EXT-X-RENDITION-REPORT";
  const gchar *func = context_.func;
  std::optional<std::string> uri;
  gint64 last_msn = -1, last_part = -1;

  AttributeReader reader (attributes, context_.variables);
  Attribute a;
  while (reader.next (a)) {
    const std::string_view name (a.name);
    gint64 *number = name == "LAST-MSN" ? &last_msn : name == "LAST-PART" ? &last_part : nullptr;
    if (name == "URI") {
      uri = a.value;
    } else if (number != nullptr) {
      if (!read_signed_field (a.value, number)) {
        warn_unreadable (func, kTag, a);
        *number = -1;
      }
    } else if (is_unknown_required (name)) {
      return warn_unknown_required (func, kTag, a);
    }
  }
  if (reader.failed ())
    return;
  if (!uri)
    return warn_required (func, kTag, "URI");

  GStr resolved (context_.base.join (*uri));
  if (!resolved ||
      !context_.budget.add (record_cost (sizeof (TavM3U8RenditionReport), resolved.get ())))
    return;
  TavM3U8RenditionReport *report = tav_m3u8_rendition_report_new ();
  report->uri = resolved.release ();
  report->last_msn = last_msn;
  report->last_part = last_part;
  reports_.append (report);
}

/* ---- EXT-X-SKIP ------------------------------------------------------------------------ */

LowLatencyTags::Skip
LowLatencyTags::skip (gchar *attributes, bool after_segments)
{
  constexpr const gchar *kTag = "EXT-X-SKIP";
  const gchar *func = context_.func;
  if (have_skip_) {
    warn_repeated (func, kTag);
    return Skip::kIgnored;
  }
  // It stands in place of the first segments: after one, nothing tells
  // which segments it replaced.
  if (after_segments) {
    HLS_WARNING_AS (func, "%s: after a segment, line skipped", kTag);
    return Skip::kIgnored;
  }
  // A skip whose count cannot be known leaves the segments after it without
  // their numbers: read as a whole text, the delta would be numbered from
  // the first skipped segment (its IVs derived and the next _HLS_msn asked
  // from those numbers).  The text is refused instead, so that the caller
  // asks for the whole playlist.
  auto refuse = [=] (const gchar *why, const gchar *name, const gchar *value) {
    if (value != nullptr)
      HLS_REFUSE_AS (func, TAV_LEVEL_ERROR, TAV_HLS_ERROR_DELTA, "%s: %s %s=%s, delta update refused", kTag, why, name, value);
    else
      HLS_REFUSE_AS (func, TAV_LEVEL_ERROR, TAV_HLS_ERROR_DELTA, "%s: %s %s, delta update refused", kTag, why, name);
    return Skip::kRefused;
  };
  std::optional<guint64> skipped;
  std::optional<std::string> removed;
  AttributeReader reader (attributes, context_.variables);
  Attribute a;
  while (reader.next (a)) {
    const std::string_view name (a.name);
    if (name == "SKIPPED-SEGMENTS") {
      // A decimal-integer: digits only, no sign.
      guint64 count;
      if (!read_decimal_integer (a.value, &count))
        return refuse ("can't read", a.name, a.value);
      skipped = count;
    } else if (name == "RECENTLY-REMOVED-DATERANGES") {
      removed = a.value;
    } else if (is_unknown_required (name)) {
      return refuse ("unknown required attribute", a.name, nullptr);
    }
  }
  // A reference that cannot be expanded refuses the text already.
  if (reader.failed ())
    return Skip::kRefused;
  if (!skipped)
    return refuse ("no", "SKIPPED-SEGMENTS", nullptr);

  // The IDs are separated by tabs; empty fields name nothing.
  if (removed) {
    std::string_view rest (*removed);
    while (!rest.empty ()) {
      const std::size_t tab = rest.find ('\t');
      const std::string_view id = rest.substr (0, tab);
      rest = tab == std::string_view::npos ? std::string_view () : rest.substr (tab + 1);
      if (id.empty ())
        continue;
      // Past the limit the text is refused, which the reader sees.
      if (!context_.budget.add (ModelBudget::kListNode + heap_cost (id.size () + 1)))
        return Skip::kRefused;
      removed_dateranges_.append (dup_string (id).release ());
    }
  }
  have_skip_ = true;
  skipped_segments_ = *skipped;
  skips_date_ranges_ = removed.has_value ();
  return Skip::kInForce;
}

/* ---- The whole text -------------------------------------------------------------------- */

void
LowLatencyTags::finish (TavClockTime target_duration, bool endlist)
{
  const gchar *func = context_.func;
  if (had_parts_ && !have_part_inf_)
    HLS_WARNING_AS (func, "EXT-X-PART without EXT-X-PART-INF");
  if (have_part_inf_ && part_hold_back_ == TAV_CLOCK_TIME_NONE)
    HLS_WARNING_AS (func, "EXT-X-PART-INF without a PART-HOLD-BACK in EXT-X-SERVER-CONTROL");
  if (can_skip_dateranges_ && can_skip_until_ == TAV_CLOCK_TIME_NONE)
    HLS_WARNING_AS (func, "EXT-X-SERVER-CONTROL: CAN-SKIP-DATERANGES without CAN-SKIP-UNTIL");

  // The lower bounds, each a multiple of the target it relates to.
  struct Bound {
    TavClockTime value;
    TavClockTime unit;
    guint64 times;
    const gchar *what;
  };
  const Bound bounds[] = {
    { can_skip_until_, target_duration, 6, "CAN-SKIP-UNTIL < 6 * TARGETDURATION" },
    { hold_back_, target_duration, 3, "HOLD-BACK < 3 * TARGETDURATION" },
    { part_hold_back_, part_target_, 2, "PART-HOLD-BACK < 2 * PART-TARGET" },
  };
  for (const Bound &bound : bounds) {
    if (bound.value == TAV_CLOCK_TIME_NONE || bound.unit == TAV_CLOCK_TIME_NONE || bound.unit == 0)
      continue;
    if (bound.value < clock_mul (bound.unit, bound.times))
      HLS_WARNING_AS (func, "EXT-X-SERVER-CONTROL: %s", bound.what);
  }

  // Nothing is to come of a playlist that has ended.
  if (endlist && !hints_.empty ()) {
    HLS_WARNING_AS (func, "EXT-X-PRELOAD-HINT in a playlist with EXT-X-ENDLIST, hints dropped");
    hints_.clear ();
  }
}

void
LowLatencyTags::commit (TavM3U8 *m3u8)
{
  m3u8->part_target = part_target_;
  m3u8->can_block_reload = can_block_reload_;
  m3u8->can_skip_until = can_skip_until_;
  m3u8->can_skip_dateranges = can_skip_dateranges_;
  m3u8->hold_back = hold_back_;
  m3u8->part_hold_back = part_hold_back_;
  m3u8->skipped_segments = skipped_segments_;
  m3u8->partial_parts = parts_.take ();
  m3u8->preload_hints = hints_.take ();
  m3u8->rendition_reports = reports_.take ();
  m3u8->recently_removed_dateranges = removed_dateranges_.take ();
}

}  // namespace tavhls
