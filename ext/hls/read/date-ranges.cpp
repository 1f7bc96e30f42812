// SPDX-License-Identifier: LGPL-2.1-or-later
// Date ranges (EXT-X-DATERANGE): the ad breaks, chapters and interstitials
// of a stream, placed on the program date-time of its segments.
//
// An ID names one range: its first tag makes the record, and later tags of
// the same ID may only add what it lacked, such as the END-DATE of a break
// once the break is over.  A tag the protocol makes invalid (no ID, no start,
// a value of the wrong type, an end before the start, contradicting ends) is
// skipped with a warning (an unreadable SCTE35-CMD, which places nothing, is
// only left out), as is a later tag that gives an attribute of its
// range another value; the rest of the text is read as usual.  Quotation
// marks are not demanded where a value's type does not depend on them (other
// clients read such values); for an X- attribute they tell a string from a
// number.
#include "read/date-ranges.h"
#include "read/attributes.h"
#include "model/budget.h"
#include "model/model.h"
#include "read/tag-context.h"
#include "model/text-tables.h"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace tavhls {

namespace {

constexpr const gchar *kTag = "EXT-X-DATERANGE";

struct DateTimeUnref {
  void operator() (TavDateTime *dt) const { tav_date_time_unref (dt); }
};
using DateTimePtr = std::unique_ptr<TavDateTime, DateTimeUnref>;

using Bytes = std::vector<guint8>;

// The instant of a date-time in microseconds since 1970.
gint64 microseconds_of (const TavDateTime *dt)
{
  GDateTime *g = tav_date_time_get_g_date_time (dt);
  return g_date_time_to_unix (g) * G_USEC_PER_SEC + g_date_time_get_microsecond (g);
}

// Dates are written to the millisecond; closer than that they are one.
bool same_instant (const TavDateTime *a, const TavDateTime *b)
{
  return std::llabs (microseconds_of (a) - microseconds_of (b)) < 1000;
}

bool is_attribute_name (std::string_view name)
{
  for (const char c : name)
    if (!g_ascii_isupper (c) && !g_ascii_isdigit (c) && c != '-')
      return false;
  return !name.empty ();
}

// A client attribute (X-...) with its value read by its first characters.
struct ClientValue {
  std::string name;
  std::string value;             // as written, without quotation marks
  bool is_string = false;
  Bytes bytes;                   // a hexadecimal sequence
  gdouble number = 0;            // otherwise, a signed decimal
  bool is_hex = false;
};

bool read_client_value (const Attribute &a, ClientValue *out)
{
  out->name = a.name;
  out->value = a.value;
  out->is_string = a.quoted;
  if (a.quoted)
    return true;
  const std::string_view value (a.value);
  if (value.starts_with ("0x") || value.starts_with ("0X")) {
    out->is_hex = true;
    return read_hex_sequence (value, &out->bytes);
  }
  return read_signed_float (value, &out->number);
}

bool same_client_value (const TavHLSAttribute *held, const ClientValue &value)
{
  if (static_cast<bool> (held->is_string) != value.is_string)
    return false;
  if (value.is_string)
    return g_strcmp0 (held->value, value.value.c_str ()) == 0;
  ClientValue before;
  const Attribute a { held->name, held->value, false };
  if (!read_client_value (a, &before) || before.is_hex != value.is_hex)
    return false;
  return value.is_hex ? before.bytes == value.bytes : before.number == value.number;
}

bool same_bytes (GBytes *held, const Bytes &bytes)
{
  gsize size = 0;
  const auto *data = static_cast<const guint8 *> (g_bytes_get_data (held, &size));
  return size == bytes.size () && (size == 0 || memcmp (data, bytes.data (), size) == 0);
}

// What a GBytes of size bytes holds on the heap: the record and a copy.
constexpr guint64 bytes_cost (gsize size)
{
  return heap_cost (4 * sizeof (gpointer)) + heap_cost (size);
}

guint64 string_cost (const std::optional<std::string> &text)
{
  return text ? heap_cost (text->size () + 1) : 0;
}

guint64 client_cost (const ClientValue &value)
{
  return heap_cost (sizeof (TavHLSAttribute)) + ModelBudget::kListNode +
      heap_cost (value.name.size () + 1) + heap_cost (value.value.size () + 1);
}

GBytes *new_bytes (const std::optional<Bytes> &bytes)
{
  return bytes ? g_bytes_new (bytes->data (), bytes->size ()) : nullptr;
}

}  // namespace

// The attributes of one tag, read and checked on their own.
struct DateRanges::Line {
  std::optional<std::string> id, class_name, cue;
  DateTimePtr start, end;
  std::optional<TavClockTime> duration, planned_duration;
  bool end_on_next = false;
  std::optional<Bytes> scte35_cmd, scte35_out, scte35_in;
  std::vector<ClientValue> client;   // text order; a repeated name keeps its place
};

// A range of the text with its client attributes by name, for the tags of
// its ID that follow.
struct DateRanges::Known {
  TavM3U8DateRange *range;
  TextMap<TavHLSAttribute *> client;
  GList *client_tail = nullptr;      // so that a range of many attributes grows in linear time
  bool completes_stored = false;     // a range of the previous list given anew

  void append_attribute (TavHLSAttribute *attribute)
  {
    GList *node = g_list_alloc ();
    node->data = attribute;
    node->prev = client_tail;
    if (client_tail != nullptr)
      client_tail->next = node;
    else
      range->client_attributes = node;
    client_tail = node;
    client.emplace (attribute->name, attribute);
  }

  void append_client (const ClientValue &value)
  {
    append_attribute (
        tav_hls_attribute_new (value.name.c_str (), value.value.c_str (), value.is_string));
  }
};

DateRanges::DateRanges (const TagContext &context)
    : context_ (context), list_ (date_range_unref_notify)
{
}

DateRanges::~DateRanges () = default;

namespace {

// CUE: PRE, POST and ONCE, comma-separated; members this library does not
// know are ignored.  The action cannot both precede and follow the content.
bool cue_is_valid (std::string_view cue)
{
  bool pre = false, post = false;
  while (true) {
    const std::size_t comma = cue.find (',');
    const std::string_view member = cue.substr (0, comma);
    pre = pre || member == "PRE";
    post = post || member == "POST";
    if (comma == std::string_view::npos)
      break;
    cue.remove_prefix (comma + 1);
  }
  return !(pre && post);
}

// The protocol's rules on the end of a range, on the attributes it has
// once a tag is taken into account.  why: what is wrong.
bool ends_are_consistent (const TavDateTime *start, const TavDateTime *end, TavClockTime duration,
    bool end_on_next, bool has_class, const gchar **why)
{
  if (end_on_next && !has_class) {
    *why = "END-ON-NEXT without CLASS";
    return false;
  }
  if (end_on_next && (end != nullptr || duration != TAV_CLOCK_TIME_NONE)) {
    *why = "END-ON-NEXT with DURATION or END-DATE";
    return false;
  }
  if (start == nullptr || end == nullptr)
    return true;
  const gint64 from = microseconds_of (start), to = microseconds_of (end);
  if (from - to >= 1000) {
    *why = "END-DATE before START-DATE";
    return false;
  }
  if (duration != TAV_CLOCK_TIME_NONE &&
      std::llabs (to - from - static_cast<gint64> (duration / 1000)) >= 1000) {
    *why = "END-DATE other than START-DATE + DURATION";
    return false;
  }
  return true;
}

}  // namespace

void
DateRanges::read (gchar *attributes)
{
  const gchar *func = context_.func;
  Line line;
  TextMap<std::size_t> client_index;

  AttributeReader reader (attributes, context_.variables);
  Attribute a;
  // A value of the wrong form skips the whole tag: a range read in part
  // would place an ad break wrongly.  Only a command that places nothing
  // (SCTE35-CMD) is left out on its own.
  auto unreadable = [&] {
    HLS_WARNING_AS (func, "%s: can't read %s=%s, line skipped", kTag, a.name, a.value);
  };
  while (reader.next (a)) {
    const std::string_view name (a.name);
    std::optional<std::string> *text = name == "ID" ? &line.id
        : name == "CLASS" ? &line.class_name
        : name == "CUE" ? &line.cue : nullptr;
    DateTimePtr *date = name == "START-DATE" ? &line.start : name == "END-DATE" ? &line.end : nullptr;
    std::optional<TavClockTime> *seconds = name == "DURATION" ? &line.duration
        : name == "PLANNED-DURATION" ? &line.planned_duration : nullptr;
    std::optional<Bytes> *bytes = name == "SCTE35-CMD" ? &line.scte35_cmd
        : name == "SCTE35-OUT" ? &line.scte35_out
        : name == "SCTE35-IN" ? &line.scte35_in : nullptr;
    if (text != nullptr) {
      *text = a.value;
    } else if (date != nullptr) {
      date->reset (tav_date_time_new_from_iso8601_string (a.value));
      if (!*date)
        return unreadable ();
    } else if (seconds != nullptr) {
      TavClockTime value;
      if (!read_seconds (a.value, &value))
        return unreadable ();
      *seconds = value;
    } else if (bytes != nullptr) {
      Bytes value;
      if (!read_hex_sequence (a.value, &value)) {
        // SCTE35-CMD carries a command that places nothing (a splice_null,
        // a schedule, a time_signal without a break): the range stands
        // without it.  SCTE35-OUT and -IN are the ends of a break.
        if (bytes != &line.scte35_cmd)
          return unreadable ();
        warn_unreadable (func, kTag, a);
        continue;
      }
      *bytes = std::move (value);
    } else if (name == "END-ON-NEXT") {
      if (std::string_view (a.value) != "YES")
        return unreadable ();
      line.end_on_next = true;
    } else if (name.starts_with ("X-")) {
      // An attribute name is upper-case letters, digits and "-"; any other
      // byte is illegal syntax, which drops the tag as a whole.
      if (!is_attribute_name (name)) {
        HLS_WARNING_AS (func, "%s: invalid attribute name %s, line skipped", kTag, a.name);
        return;
      }
      ClientValue value;
      if (!read_client_value (a, &value))
        return unreadable ();
      // A name given twice in one tag: the later value counts.
      auto [at, inserted] = client_index.emplace (value.name, line.client.size ());
      if (inserted)
        line.client.push_back (std::move (value));
      else
        line.client[at->second] = std::move (value);
    } else if (is_unknown_required (name)) {
      HLS_WARNING_AS (func, "%s: unknown required attribute %s, line skipped", kTag, a.name);
      return;
    }
  }
  if (reader.failed ())
    return;

  if (!line.id) {
    HLS_WARNING_AS (func, "%s: no ID, line skipped", kTag);
    return;
  }
  if (line.cue && !cue_is_valid (*line.cue)) {
    HLS_WARNING_AS (func, "%s: CUE with both PRE and POST, line skipped", kTag);
    return;
  }
  const auto known = by_id_.find (std::string_view (*line.id));
  if (known != by_id_.end ()) {
    merge (*known_[known->second], line);
  } else if (const auto *stored = static_cast<const TavM3U8DateRange *> (
                 stored_by_id_.lookup (HashedView (*line.id)))) {
    // The range a delta update gives anew: its tag may lack what the stored
    // one has, START-DATE included.
    if (Known *copy = complete_stored (stored))
      merge (*copy, line);
  } else {
    create (line);
  }
}

void
DateRanges::keep_stored (GList *stored, GList *removed)
{
  stored_ = stored;
  for (GList *l = removed; l != nullptr; l = l->next)
    removed_.insert (static_cast<const gchar *> (l->data));
  for (GList *l = stored; l != nullptr; l = l->next) {
    auto *range = static_cast<TavM3U8DateRange *> (l->data);
    const HashedView id (range->id);
    if (!removed_.contains (id))
      stored_by_id_.insert (id, range);
  }
}

DateRanges::Known *
DateRanges::complete_stored (const TavM3U8DateRange *stored)
{
  // A new record: the stored one stays as its readers hold it.  Its dates,
  // bytes and client attributes are shared.
  guint64 cost = heap_cost (sizeof (TavM3U8DateRange)) + ModelBudget::kListNode +
      string_cost (stored->id) + string_cost (stored->class_name) + string_cost (stored->cue) +
      g_list_length (stored->client_attributes) * ModelBudget::kListNode;
  if (!context_.budget.add (cost))
    return nullptr;

  TavM3U8DateRange *range = tav_m3u8_date_range_new ();
  range->id = g_strdup (stored->id);
  range->class_name = g_strdup (stored->class_name);
  range->start_date = stored->start_date != nullptr ? tav_date_time_ref (stored->start_date) : nullptr;
  range->end_date = stored->end_date != nullptr ? tav_date_time_ref (stored->end_date) : nullptr;
  range->cue = g_strdup (stored->cue);
  range->duration = stored->duration;
  range->planned_duration = stored->planned_duration;
  range->end_on_next = stored->end_on_next;
  range->scte35_cmd = stored->scte35_cmd != nullptr ? g_bytes_ref (stored->scte35_cmd) : nullptr;
  range->scte35_out = stored->scte35_out != nullptr ? g_bytes_ref (stored->scte35_out) : nullptr;
  range->scte35_in = stored->scte35_in != nullptr ? g_bytes_ref (stored->scte35_in) : nullptr;

  auto entry = std::make_unique<Known> ();
  entry->range = range;
  entry->completes_stored = true;
  for (GList *l = stored->client_attributes; l != nullptr; l = l->next)
    entry->append_attribute (tav_hls_attribute_ref (static_cast<TavHLSAttribute *> (l->data)));
  Known *known = entry.get ();
  by_id_.emplace (range->id, known_.size ());
  known_.push_back (std::move (entry));
  list_.append (range);
  return known;
}

void
DateRanges::create (Line &line)
{
  const gchar *func = context_.func;
  if (!line.start) {
    HLS_WARNING_AS (func, "%s: no START-DATE for ID %s, line skipped", kTag, line.id->c_str ());
    return;
  }
  const gchar *why = nullptr;
  if (!ends_are_consistent (line.start.get (), line.end.get (),
          line.duration.value_or (TAV_CLOCK_TIME_NONE), line.end_on_next,
          line.class_name.has_value (), &why)) {
    HLS_WARNING_AS (func, "%s: %s for ID %s, line skipped", kTag, why, line.id->c_str ());
    return;
  }

  guint64 cost = heap_cost (sizeof (TavM3U8DateRange)) + ModelBudget::kListNode +
      string_cost (line.id) + string_cost (line.class_name) + string_cost (line.cue) +
      ModelBudget::kDateTime * (line.end ? 2 : 1);
  for (const std::optional<Bytes> *bytes : { &line.scte35_cmd, &line.scte35_out, &line.scte35_in })
    if (*bytes)
      cost += bytes_cost ((*bytes)->size ());
  for (const ClientValue &value : line.client)
    cost += client_cost (value);
  if (!context_.budget.add (cost))
    return;

  TavM3U8DateRange *range = tav_m3u8_date_range_new ();
  range->id = g_strdup (line.id->c_str ());
  range->class_name = line.class_name ? g_strdup (line.class_name->c_str ()) : nullptr;
  range->start_date = line.start.release ();
  range->end_date = line.end.release ();
  range->cue = line.cue ? g_strdup (line.cue->c_str ()) : nullptr;
  range->duration = line.duration.value_or (TAV_CLOCK_TIME_NONE);
  range->planned_duration = line.planned_duration.value_or (TAV_CLOCK_TIME_NONE);
  range->end_on_next = line.end_on_next;
  range->scte35_cmd = new_bytes (line.scte35_cmd);
  range->scte35_out = new_bytes (line.scte35_out);
  range->scte35_in = new_bytes (line.scte35_in);

  auto entry = std::make_unique<Known> ();
  entry->range = range;
  for (const ClientValue &value : line.client)
    entry->append_client (value);
  by_id_.emplace (*line.id, known_.size ());
  known_.push_back (std::move (entry));
  list_.append (range);
}

void
DateRanges::merge (Known &known, Line &line)
{
  const gchar *func = context_.func;
  TavM3U8DateRange *range = known.range;
  const gchar *id = range->id;
  const gchar *conflict = nullptr;
  auto differs = [&conflict] (const gchar *attribute) {
    if (conflict == nullptr)
      conflict = attribute;
  };

  // An attribute the range has must be given the same value; text byte by
  // byte, dates to the millisecond, numbers by value.
  if (line.class_name && range->class_name && *line.class_name != range->class_name)
    differs ("CLASS");
  if (line.cue && range->cue && *line.cue != range->cue)
    differs ("CUE");
  if (line.start && !same_instant (line.start.get (), range->start_date))
    differs ("START-DATE");
  if (line.end && range->end_date != nullptr && !same_instant (line.end.get (), range->end_date))
    differs ("END-DATE");
  if (line.duration && range->duration != TAV_CLOCK_TIME_NONE && *line.duration != range->duration)
    differs ("DURATION");
  if (line.planned_duration && range->planned_duration != TAV_CLOCK_TIME_NONE &&
      *line.planned_duration != range->planned_duration)
    differs ("PLANNED-DURATION");
  const std::pair<const std::optional<Bytes> *, GBytes *> scte35[] = {
    { &line.scte35_cmd, range->scte35_cmd }, { &line.scte35_out, range->scte35_out },
    { &line.scte35_in, range->scte35_in } };
  const gchar *const scte35_names[] = { "SCTE35-CMD", "SCTE35-OUT", "SCTE35-IN" };
  for (int i = 0; i < 3; ++i)
    if (*scte35[i].first && scte35[i].second != nullptr && !same_bytes (scte35[i].second, **scte35[i].first))
      differs (scte35_names[i]);
  std::vector<const ClientValue *> added_client;
  for (const ClientValue &value : line.client) {
    const auto held = known.client.find (std::string_view (value.name));
    if (held == known.client.end ())
      added_client.push_back (&value);
    else if (!same_client_value (held->second, value))
      differs (value.name.c_str ());
  }
  if (conflict != nullptr) {
    HLS_WARNING_AS (func, "%s: ID %s given another %s, line skipped", kTag, id, conflict);
    return;
  }

  // What the range would be with the tag's additions.
  const TavDateTime *end = range->end_date != nullptr ? range->end_date : line.end.get ();
  const TavClockTime duration = range->duration != TAV_CLOCK_TIME_NONE
      ? range->duration : line.duration.value_or (TAV_CLOCK_TIME_NONE);
  const bool end_on_next = range->end_on_next || line.end_on_next;
  const bool has_class = range->class_name != nullptr || line.class_name;
  const gchar *why = nullptr;
  if (!ends_are_consistent (range->start_date, end, duration, end_on_next, has_class, &why)) {
    HLS_WARNING_AS (func, "%s: %s for ID %s, line skipped", kTag, why, id);
    return;
  }

  guint64 cost = 0;
  if (!range->class_name)
    cost += string_cost (line.class_name);
  if (!range->cue)
    cost += string_cost (line.cue);
  if (range->end_date == nullptr && line.end)
    cost += ModelBudget::kDateTime;
  for (int i = 0; i < 3; ++i)
    if (*scte35[i].first && scte35[i].second == nullptr)
      cost += bytes_cost ((*scte35[i].first)->size ());
  for (const ClientValue *value : added_client)
    cost += client_cost (*value);
  if (!context_.budget.add (cost))
    return;

  if (!range->class_name && line.class_name)
    range->class_name = g_strdup (line.class_name->c_str ());
  if (!range->cue && line.cue)
    range->cue = g_strdup (line.cue->c_str ());
  if (range->end_date == nullptr)
    range->end_date = line.end.release ();
  range->duration = duration;
  if (range->planned_duration == TAV_CLOCK_TIME_NONE)
    range->planned_duration = line.planned_duration.value_or (TAV_CLOCK_TIME_NONE);
  range->end_on_next = end_on_next;
  if (range->scte35_cmd == nullptr)
    range->scte35_cmd = new_bytes (line.scte35_cmd);
  if (range->scte35_out == nullptr)
    range->scte35_out = new_bytes (line.scte35_out);
  if (range->scte35_in == nullptr)
    range->scte35_in = new_bytes (line.scte35_in);
  for (const ClientValue *value : added_client)
    known.append_client (*value);
}

// The stored ranges in their order, each kept or given anew, then the
// ranges new to this text in text order.
GList *
DateRanges::kept_with_stored ()
{
  ListBuilder merged (date_range_unref_notify);
  for (GList *l = stored_; l != nullptr; l = l->next) {
    auto *range = static_cast<TavM3U8DateRange *> (l->data);
    if (removed_.contains (range->id))
      continue;
    const auto anew = by_id_.find (std::string_view (range->id));
    merged.append (tav_m3u8_date_range_ref (
        anew != by_id_.end () ? known_[anew->second]->range : range));
  }
  for (const auto &known : known_)
    if (!known->completes_stored && !stored_by_id_.contains (known->range->id))
      merged.append (tav_m3u8_date_range_ref (known->range));
  list_.clear ();
  return merged.take ();
}

GList *
DateRanges::take (bool have_program_date_time)
{
  GList *ranges = stored_ != nullptr ? kept_with_stored () : list_.take ();
  if (!have_program_date_time && ranges != nullptr) {
    HLS_WARNING_AS (context_.func, "%s without EXT-X-PROGRAM-DATE-TIME in the playlist, "
        "date ranges dropped", kTag);
    g_list_free_full (ranges, date_range_unref_notify);
    return nullptr;
  }
  return ranges;
}

}  // namespace tavhls
