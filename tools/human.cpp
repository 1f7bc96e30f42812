// SPDX-License-Identifier: LGPL-2.1-or-later
// The human report: compact aligned blocks, stable byte for byte.  Times are
// seconds in the form of seconds () (10.000, 9.6789): nothing is rounded away.
#include "inspect.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

namespace inspect {

namespace {

// Lists of up to twice this length print in full, and a longer one loses its middle. The segment
// heading in print_segments() spells the 5 out as text, so the two have to change together.
constexpr gsize kShortListEdge = 5;  // first and last entries of a shortened list

// Seek positions are signed while seconds() takes a TavClockTime, so the sign is written
// separately: -1500000000 gives "-" and the text for 1500000000, "-1.500". The magnitude is formed
// in TavClockTime because the lowest gint64 has no positive counterpart.
std::string signed_seconds (gint64 t)
{
  if (t < 0)
    return "-" + seconds (static_cast<TavClockTime> (0) - static_cast<TavClockTime> (t));
  return seconds (static_cast<TavClockTime> (t));
}

// NULL becomes "-", which keeps a table cell from being blank. An empty string is not NULL and
// stays empty.
std::string text_or_dash (const gchar *text)
{
  return text != nullptr ? printable (text) : "-";
}

// The argument must not be NULL, since it is turned into a string_view unchecked;
// segment_attributes() tests the title before calling.
std::string quoted (const gchar *text)
{
  return "\"" + printable (text) + "\"";
}

std::string yes_no (gboolean value)
{
  return value ? "yes" : "no";
}

// A negative size means no length is known. Size 500 at offset 1000 gives "500@1000", size -1 at
// offset 1000 gives "rest@1000", and size -1 at offset 0 gives an empty string, which callers take
// as no range to show.
std::string byte_range (gint64 offset, gint64 size)
{
  if (size >= 0)
    return std::to_string (size) + "@" + std::to_string (offset);
  if (offset != 0)
    return "rest@" + std::to_string (offset);
  return {};
}

// Counts characters rather than bytes, so a cell with "é" (two bytes) is padded as one column.
// g_utf8_strlen needs valid UTF-8, hence the check first and the byte count as fallback.
gsize display_width (const std::string &text)
{
  if (g_utf8_validate (text.data (), static_cast<gssize> (text.size ()), nullptr))
    return static_cast<gsize> (g_utf8_strlen (text.data (), static_cast<gssize> (text.size ())));
  return text.size ();
}

// Label: value lines with the values in one column.
class Fields {
 public:
  // Rows print in the order they were added, so the order of the add() calls is the layout of the
  // block.
  void add (std::string label, std::string value)
  {
    rows_.emplace_back (std::move (label), std::move (value));
  }
  void print (std::FILE *out, std::string_view indent = "") const
  {
    // The first pass finds the longest label plus one for its colon, the second pads to it. With
    // "kind" and "version" the width is 8, and both values start in the tenth column. Widths are
    // in bytes, which is enough while the labels are ASCII.
    gsize width = 0;
    for (const auto &[label, value] : rows_)
      width = std::max (width, label.size () + 1);
    for (const auto &[label, value] : rows_)
      std::fprintf (out, "%.*s%-*s %s\n", static_cast<int> (indent.size ()), indent.data (),
          static_cast<int> (width), (label + ":").c_str (), value.c_str ());
  }

 private:
  std::vector<std::pair<std::string, std::string>> rows_;
};

// Columns separated by two blanks; numbers right-aligned; no trailing blanks.
class Table {
 public:
  struct Column {
    std::string title;
    bool right;
  };
  explicit Table (std::vector<Column> columns) : columns_ (std::move (columns)) {}
  // A row may have fewer cells than there are columns but not more, because print_row() uses the
  // cell index on both columns_ and widths.
  void add (std::vector<std::string> cells) { rows_.push_back (std::move (cells)); }
  void print (std::FILE *out, std::string_view indent) const
  {
    // Rows are held back until here because a column's width depends on its title and on the cells
    // of all rows.
    std::vector<gsize> widths;
    for (const auto &column : columns_)
      widths.push_back (display_width (column.title));
    for (const auto &row : rows_)
      for (gsize i = 0; i < row.size () && i < widths.size (); ++i)
        widths[i] = std::max (widths[i], display_width (row[i]));
    std::vector<std::string> titles;
    for (const auto &column : columns_)
      titles.push_back (column.title);
    print_row (out, indent, titles, widths);
    for (const auto &row : rows_)
      print_row (out, indent, row, widths);
  }

 private:
  void print_row (std::FILE *out, std::string_view indent, const std::vector<std::string> &row,
      const std::vector<gsize> &widths) const
  {
    std::string line (indent);
    for (gsize i = 0; i < row.size (); ++i) {
      const bool last = i + 1 == row.size ();
      // Clamping to the column width keeps the unsigned subtraction from wrapping round. In a
      // column 9 wide, "800000" gets 3 blanks, placed before it if the column is right-aligned and
      // after it if not.
      const std::string pad (widths[i] - std::min (widths[i], display_width (row[i])), ' ');
      if (i > 0)
        line += "  ";
      if (columns_[i].right)
        line += pad + row[i];
      else
        line += last ? row[i] : row[i] + pad;
    }
    std::fprintf (out, "%s\n", line.c_str ());
  }

  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

// last_sequence is read on the strength of first_sequence alone, so whoever fills MediaFacts has
// to set both or neither.
std::string sequence_range (const MediaFacts &facts)
{
  if (!facts.first_sequence)
    return "none";
  return std::to_string (*facts.first_sequence) + " .. " + std::to_string (*facts.last_sequence);
}

std::string seek_range (const MediaFacts &facts)
{
  if (!facts.has_seek_range)
    return "none";
  return signed_seconds (facts.seek_start) + " .. " + signed_seconds (facts.seek_stop) + " s";
}

std::string timeline (const TavM3U8 *m3u8)
{
  return "first_file_start " + seconds (m3u8->first_file_start) + " s, last_file_end "
      + seconds (m3u8->last_file_end) + " s, highest_sequence "
      + std::to_string (m3u8->highest_sequence);
}

// A live playlist is told apart from one whose duration is merely not valid: the first gives "none
// (live)", the second "none".
std::string total_duration (const MediaFacts &facts)
{
  if (facts.live)
    return "none (live)";
  return TAV_CLOCK_TIME_IS_VALID (facts.total_duration) ? seconds (facts.total_duration) + " s"
                                                        : "none";
}

std::string listed_duration (const MediaFacts &facts)
{
  return TAV_CLOCK_TIME_IS_VALID (facts.duration) ? seconds (facts.duration) + " s" : "none";
}

// A negative sequence means the reader has no place yet, so the position is left out as well. The
// segment number is added only if current_index is set, and it is a zero-based position in the
// list, not a media sequence number.
std::string reader (const TavM3U8 *m3u8, const MediaFacts &facts)
{
  if (m3u8->sequence < 0)
    return "not placed";
  std::string text = "sequence " + std::to_string (m3u8->sequence) + " at "
      + seconds (m3u8->sequence_position) + " s";
  if (facts.current_index)
    text += ", on segment #" + std::to_string (*facts.current_index);
  return text;
}

// The media playlist fields that a refresh changes.
void add_timeline_fields (Fields &fields, const TavM3U8 *m3u8, const MediaFacts &facts)
{
  fields.add ("segments", std::to_string (facts.segment_count));
  fields.add ("media sequence", sequence_range (facts));
  fields.add ("timeline", timeline (m3u8));
  fields.add ("total duration", total_duration (facts));
  fields.add ("listed duration", listed_duration (facts));
  fields.add ("seek range", seek_range (facts));
  fields.add ("reader", reader (m3u8, facts));
}

// Joins the group names that are set as type=group pairs with commas and no blanks. The loop uses
// the enum value as the index into media_groups, so the media types have to run from 0 without
// gaps.
std::string groups (const TavHLSVariantStream *variant)
{
  std::string out;
  for (gint type = 0; type < TAV_HLS_N_MEDIA_TYPES; ++type) {
    if (variant->media_groups[type] == nullptr)
      continue;
    if (!out.empty ())
      out += ",";
    out += tav_hls_media_type_get_name (static_cast<TavHLSMediaType> (type));
    out += "=" + printable (variant->media_groups[type]);
  }
  return out.empty () ? "-" : out;
}

std::string resolution (const TavHLSVariantStream *variant)
{
  // The dash needs both values to be zero; 1280 by 0 still prints as "1280x0".
  if (variant->width == 0 && variant->height == 0)
    return "-";
  return std::to_string (variant->width) + "x" + std::to_string (variant->height);
}

std::string flags (const TavHLSMedia *media)
{
  std::string out;
  // The braced list needs pairs of one type, so a flag added here must have the same field type as
  // the others. A medium with is_default and autoselect set gives "default,autoselect".
  for (const auto &[set, name] : {std::pair {media->is_default, "default"},
           std::pair {media->autoselect, "autoselect"}, std::pair {media->forced, "forced"}}) {
    if (!set)
      continue;
    if (!out.empty ())
      out += ",";
    out += name;
  }
  return out.empty () ? "-" : out;
}

// An empty GList is a NULL pointer, so one non-NULL entry is enough. print_master() asks this
// first to avoid a heading and title row with nothing under them.
bool has_renditions (const TavHLSVariantStream *variant)
{
  for (GList *list : variant->media)
    if (list != nullptr)
      return true;
  return false;
}

// Writes the events to a borrowed stream as they arrive; finish() flushes it but does not close
// it. The one piece of state carried between events is last_was_choice_, which keeps consecutive
// choices in one block.
class HumanReport final : public Report {
 public:
  HumanReport (std::FILE *out, bool all) : out_ (out), all_ (all) {}

  void loaded (const Input &input, const char *base_uri, const Outcome &outcome,
      TavHLSMasterPlaylist *master) override
  {
    Fields fields;
    fields.add ("file", printable (input.display_name ()));
    fields.add ("base URI", base_uri != nullptr ? printable (base_uri) : "none");
    // This branch has to return before master is used, since load() leaves it NULL for a refused
    // text.
    if (!outcome.accepted) {
      // The reasons go to standard error (main.cpp), once.
      fields.add ("result", outcome.reason);
      fields.print (out_);
      return;
    }
    // A simple master playlist stands for a single media playlist, held by its default variant, so
    // it is shown as that media playlist instead of as a list of variants.
    if (master->is_simple)
      print_media (fields, master->default_variant->m3u8);
    else
      print_master (fields, master);
    print_messages (outcome.messages, "");
  }

  void walked (const Walk &walk) override
  {
    std::fprintf (out_, "\nwalk (up to %u segment%s):\n", walk.requested,
        walk.requested == 1 ? "" : "s");
    Table table ({{"seq", true}, {"timestamp", true}, {"duration", true},
        {"discontinuous", false}, {"uri", false}});
    for (const WalkStep &step : walk.steps)
      table.add ({std::to_string (step.sequence), seconds (step.timestamp),
          seconds (step.duration), step.discontinuous ? "yes" : "no", printable (step.uri)});
    // Without steps the table would print its title row alone; the line below then tells the whole
    // result.
    if (!walk.steps.empty ())
      table.print (out_, "  ");
    if (walk.ended)
      std::fprintf (out_, "  stopped: no listed segment at sequence %" G_GINT64_FORMAT "\n",
          walk.next_sequence);
    else
      std::fprintf (out_, "  next: sequence %" G_GINT64_FORMAT "\n", walk.next_sequence);
    last_was_choice_ = false;
  }

  void chose (const Choice &choice) override
  {
    // The blank line opens a run of choices, and later ones follow directly. walked() and
    // refreshed() clear the flag, so a choice after either of them starts a new block.
    if (!last_was_choice_)
      std::fprintf (out_, "\n");
    last_was_choice_ = true;
    if (choice.variant == nullptr) {
      std::fprintf (out_, "variant for %u b/s: none\n", choice.bitrate);
      return;
    }
    std::fprintf (out_, "variant for %u b/s: #%d, %d b/s, %s\n", choice.bitrate, choice.index,
        choice.variant->bandwidth, text_or_dash (choice.variant->uri).c_str ());
  }

  void refreshed (guint number, const Input &input, const Outcome &outcome,
      TavM3U8 *m3u8) override
  {
    std::fprintf (out_, "\nrefresh %u: %s: %s\n", number, printable (input.display_name ()).c_str (),
        outcome.accepted ? "accepted" : outcome.reason.c_str ());
    // The facts are read and printed for a refused refresh too, so the report shows what the
    // playlist holds after the attempt either way. Messages are added only for an accepted one.
    const MediaFacts facts = media_facts (m3u8);
    Fields fields;
    add_timeline_fields (fields, m3u8, facts);
    fields.print (out_, "  ");
    if (outcome.accepted)
      print_messages (outcome.messages, "  ");
    last_was_choice_ = false;
  }

  void finish () override { std::fflush (out_); }

 private:
  void print_messages (const std::vector<LogLine> &messages, std::string_view indent)
  {
    if (messages.empty ())
      return;
    // A block without indent stands on its own and gets a blank line before it; an indented one
    // belongs to the refresh above it and does not.
    std::fprintf (out_, "%s%.*smessages:\n", indent.empty () ? "\n" : "",
        static_cast<int> (indent.size ()), indent.data ());
    // The level is padded to five characters, the length of "ERROR", so that the function names
    // line up after "WARN" too.
    print_shortened (messages.size (), [&] (gsize i) {
      const LogLine &line = messages[i];
      std::fprintf (out_, "%.*s  %-5s %s: %s\n", static_cast<int> (indent.size ()), indent.data (),
          line.level_name.c_str (), printable (line.function).c_str (),
          printable (line.message).c_str ());
    }, indent);
  }

  // Calls print for every index, or for the first and last few unless --all.
  template <typename Print>
  void print_shortened (gsize count, Print &&print, std::string_view indent)
  {
    // The comparison is strict, so 10 entries print in full. With 12, indexes 0 to 4 print, then
    // "... 2 more ...", then 7 to 11.
    const bool shorten = !all_ && count > 2 * kShortListEdge;
    for (gsize i = 0; i < count; ++i) {
      if (shorten && i == kShortListEdge) {
        std::fprintf (out_, "%.*s  ... %" G_GSIZE_FORMAT " more ...\n",
            static_cast<int> (indent.size ()), indent.data (), count - 2 * kShortListEdge);
        // The jump happens before print(i) in the same pass, so the entry it lands on is printed
        // and not skipped.
        i = count - kShortListEdge;
      }
      print (i);
    }
  }

  void print_media (Fields &fields, TavM3U8 *m3u8)
  {
    // Taken once and handed on to print_segments(), so the fields and the segment heading rest on
    // the same reading.
    const MediaFacts facts = media_facts (m3u8);
    fields.add ("kind", "media playlist");
    fields.add ("version", std::to_string (m3u8->version));
    fields.add ("type", facts.live ? "live" : "on demand");
    fields.add ("target duration", seconds (m3u8->target_duration) + " s");
    add_timeline_fields (fields, m3u8, facts);
    fields.add ("discontinuity sequence", std::to_string (m3u8->discontinuity_sequence));
    fields.add ("allow cache", yes_no (m3u8->allow_cache));
    fields.print (out_);
    print_segments (m3u8, facts);
  }

  void print_segments (TavM3U8 *m3u8, const MediaFacts &facts)
  {
    // The list is copied into a vector of borrowed pointers because print_shortened() asks for
    // entries by index, which on a GList would mean walking from the head for each one.
    std::vector<const TavM3U8MediaFile *> files;
    for (GList *node = m3u8->files; node != nullptr; node = node->next)
      files.push_back (static_cast<const TavM3U8MediaFile *> (node->data));
    if (files.empty ())
      return;
    // Has to stay the same test as in print_shortened(), or the heading would announce a
    // shortening that does not take place, or miss one that does.
    const bool shorten = !all_ && files.size () > 2 * kShortListEdge;
    std::fprintf (out_, "\nsegments (%u%s):\n", facts.segment_count,
        shorten ? ", first and last 5; --all shows every one" : "");

    // The starting widths are the lengths of the titles "seq" and "duration". The loop covers the
    // segments that a shortened list leaves out as well, so the columns are the same with and
    // without --all.
    gsize seq_width = 3, duration_width = 8;
    for (const auto *file : files) {
      seq_width = std::max (seq_width, std::to_string (file->sequence).size ());
      duration_width = std::max (duration_width, seconds (file->duration).size ());
    }
    // Adds up the leading blanks, both columns and their gaps, so attributes start under the uri
    // column. At the smallest widths that is 2 + 3 + 2 + 8 + 2 = 17 blanks.
    const std::string attribute_indent (2 + seq_width + 2 + duration_width + 2, ' ');
    std::fprintf (out_, "  %*s  %*s  uri\n", static_cast<int> (seq_width), "seq",
        static_cast<int> (duration_width), "duration");
    print_shortened (files.size (), [&] (gsize i) {
      const TavM3U8MediaFile *file = files[i];
      std::fprintf (out_, "  %*s  %*s  %s\n", static_cast<int> (seq_width),
          std::to_string (file->sequence).c_str (), static_cast<int> (duration_width),
          seconds (file->duration).c_str (), text_or_dash (file->uri).c_str ());
      for (const std::string &attribute : segment_attributes (file))
        std::fprintf (out_, "%s%s\n", attribute_indent.c_str (), attribute.c_str ());
    }, "");
  }

  // Builds the extra lines under a segment, leaving out what is not set, so a plain segment takes
  // one line.
  static std::vector<std::string> segment_attributes (const TavM3U8MediaFile *file)
  {
    std::vector<std::string> out;
    if (file->title != nullptr)
      out.push_back ("title " + quoted (file->title));
    if (const std::string range = byte_range (file->offset, file->size); !range.empty ())
      out.push_back ("byte range " + range);
    static const guint8 zero_iv[16] = {};
    // Key and IV print as a pair when either is present: an IV with a non-zero byte shows even
    // without a key, whose line then reads "key -". The sizeof below needs iv to be an array
    // member and not a pointer.
    if (file->key != nullptr || std::memcmp (file->iv, zero_iv, sizeof zero_iv) != 0) {
      out.push_back ("key " + text_or_dash (file->key));
      out.push_back ("iv " + hex_bytes (file->iv, sizeof file->iv));
    }
    if (const TavM3U8InitFile *init = file->init_file) {
      std::string map = "map " + text_or_dash (init->uri);
      // The range goes on the same line as the map, so that it is not taken for the segment's own:
      // an init file of 720 bytes at offset 0 adds " byte range 720@0".
      if (const std::string range = byte_range (init->offset, init->size); !range.empty ())
        map += " byte range " + range;
      out.push_back (map);
    }
    if (file->discontinuity)
      out.push_back ("discontinuity");
    if (file->program_date_time != nullptr)
      out.push_back ("program date-time " + iso8601 (file->program_date_time));
    return out;
  }

  void print_master (Fields &fields, TavHLSMasterPlaylist *master)
  {
    // Several variants can refer to the same TavHLSMedia, so the set counts distinct pointers.
    // Renditions that no variant in the list refers to are not reached, hence "attached" in the
    // printed count.
    std::set<const TavHLSMedia *> renditions;
    for (GList *node = master->variants; node != nullptr; node = node->next)
      for (GList *list : static_cast<TavHLSVariantStream *> (node->data)->media)
        for (GList *m = list; m != nullptr; m = m->next)
          renditions.insert (static_cast<const TavHLSMedia *> (m->data));
    fields.add ("kind", "master playlist");
    fields.add ("version", std::to_string (master->version));
    fields.add ("variants", std::to_string (g_list_length (master->variants)));
    fields.add ("I-frame variants", std::to_string (g_list_length (master->iframe_variants)));
    fields.add ("renditions", std::to_string (renditions.size ()) + " attached");
    const gint default_index = list_index (master->variants, master->default_variant);
    fields.add ("default variant", default_index >= 0 ? "#" + std::to_string (default_index) : "none");
    fields.print (out_);

    // Nothing here sorts: the rows follow master->variants, and the heading relies on that list
    // being in bandwidth order.
    std::fprintf (out_, "\nvariants (lowest bandwidth first):\n");
    Table variants ({{"#", true}, {"bandwidth", true}, {"resolution", false}, {"codecs", false},
        {"program", true}, {"groups", false}, {"default", false}, {"uri", false}});
    // This number is the position in master->variants, the same one that the default variant line,
    // the rendition headings and chose() print, so a reader can match them up.
    gint index = 0;
    for (GList *node = master->variants; node != nullptr; node = node->next, ++index) {
      const auto *variant = static_cast<const TavHLSVariantStream *> (node->data);
      variants.add ({std::to_string (index), std::to_string (variant->bandwidth),
          resolution (variant), text_or_dash (variant->codecs),
          std::to_string (variant->program_id), groups (variant),
          yes_no (variant == master->default_variant), text_or_dash (variant->uri)});
    }
    variants.print (out_, "  ");

    if (master->iframe_variants != nullptr) {
      std::fprintf (out_, "\nI-frame variants:\n");
      Table iframes ({{"#", true}, {"bandwidth", true}, {"resolution", false}, {"codecs", false},
          {"program", true}, {"uri", false}});
      // I-frame variants are numbered from 0 within their own list, so #0 here is not the #0 of
      // the table above.
      index = 0;
      for (GList *node = master->iframe_variants; node != nullptr; node = node->next, ++index) {
        const auto *variant = static_cast<const TavHLSVariantStream *> (node->data);
        iframes.add ({std::to_string (index),
            std::to_string (variant->bandwidth), resolution (variant),
            text_or_dash (variant->codecs), std::to_string (variant->program_id),
            text_or_dash (variant->uri)});
      }
      iframes.print (out_, "  ");
    }

    index = 0;
    // The index advances in the loop header, so variants passed over by the continue still count
    // and the heading keeps the number from the variants table.
    for (GList *node = master->variants; node != nullptr; node = node->next, ++index) {
      const auto *variant = static_cast<const TavHLSVariantStream *> (node->data);
      if (!has_renditions (variant))
        continue;
      std::fprintf (out_, "\nrenditions of variant #%d:\n", index);
      Table table ({{"type", false}, {"group", false}, {"name", false}, {"language", false},
          {"flags", false}, {"uri", false}});
      // A rendition shared by several variants is listed under each of them, so these rows can add
      // up to more than the count printed above.
      for (GList *list : variant->media)
        for (GList *m = list; m != nullptr; m = m->next) {
          const auto *media = static_cast<const TavHLSMedia *> (m->data);
          table.add ({tav_hls_media_type_get_name (media->type), text_or_dash (media->group_id),
              text_or_dash (media->name), text_or_dash (media->language), flags (media),
              text_or_dash (media->uri)});
        }
      table.print (out_, "  ");
    }
  }

  std::FILE *out_;
  bool all_;
  bool last_was_choice_ = false;
};

}  // namespace

// The stream has to stay open for as long as the report is used, since the report keeps the
// pointer and writes to it on each event.
std::unique_ptr<Report> make_human_report (std::FILE *out, bool all)
{
  return std::make_unique<HumanReport> (out, all);
}

}  // namespace inspect
