// SPDX-License-Identifier: LGPL-2.1-or-later
// The human report: compact aligned blocks, stable byte for byte.  Times are
// seconds in the form of seconds () (10.000, 9.6789): nothing is rounded away.
// The blocks' layout and the texts of the records are in human-text.cpp.
#include "human-text.h"
#include "report.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace inspect {

namespace {

// Writes the human report to a stream, one block for each event that the Report interface
// announces: a loaded playlist, a walk, a choice of variant or a refresh. A loaded playlist takes
// one of two paths, media or master, and each prints a summary of aligned fields first and its
// lists after it. Long lists of segments, records and messages pass through one shortening rule
// unless all entries are asked for. The only state that changes between events is whether the last
// block was a choice, which decides about a blank line.
constexpr gsize kShortListEdge = 5;  // first and last entries of a shortened list

// The stream is borrowed: finish flushes it but nothing here closes it. Each method that prints a
// block of its own starts it with a blank line, so blocks can follow each other in any order.
class HumanReport final : public Report {
 public:
  HumanReport (std::FILE *out, bool all) : out_ (out), all_ (all) {}

  // The fields begun here are handed on to print_media or print_master, which add their own rows
  // and print them all together; printed in two goes, the values would not share one column. For a
  // rejected input only the file, the base URI and the reason appear, and master is not touched.
  void loaded (const Input &input, const char *base_uri, const Outcome &outcome,
      TavHLSMasterPlaylist *master) override
  {
    Fields fields;
    fields.add ("file", printable (input.display_name ()));
    fields.add ("base URI", base_uri != nullptr ? printable (base_uri) : "none");
    if (!outcome.accepted) {
      // The reasons go to standard error (main.cpp), once.
      fields.add ("result", outcome.reason);
      fields.print (out_);
      return;
    }
    // A media playlist arrives wrapped in a simple master, whose default variant holds it. That
    // variant must therefore be set whenever is_simple is.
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
    // Without steps the table would be a lone title row, so only the closing line is printed.
    if (!walk.steps.empty ())
      table.print (out_, "  ");
    // Both closings name the same number: the sequence that was not found, or the one where a
    // further walk would start.
    if (walk.ended)
      std::fprintf (out_, "  stopped: no listed segment at sequence %" G_GINT64_FORMAT "\n",
          walk.next_sequence);
    else
      std::fprintf (out_, "  next: sequence %" G_GINT64_FORMAT "\n", walk.next_sequence);
    // The next choice then opens a new block with its own blank line.
    last_was_choice_ = false;
  }

  void walked_parts (const PartWalk &walk) override
  {
    std::fprintf (out_, "\npart walk (up to %u part%s):\n", walk.requested,
        walk.requested == 1 ? "" : "s");
    Table table ({{"seq", true}, {"part", true}, {"timestamp", true}, {"duration", true},
        {"independent", false}, {"discontinuous", false}, {"uri", false}});
    for (const PartStep &step : walk.steps)
      table.add ({std::to_string (step.msn), std::to_string (step.index), seconds (step.timestamp),
          seconds (step.duration), step.independent ? "yes" : "no", step.discontinuous ? "yes" : "no",
          printable (step.uri)});
    if (!walk.steps.empty ())
      table.print (out_, "  ");
    // A negative sequence means there is no part to name at all. Otherwise the place is printed
    // either way, as the part still awaited or as the next one to read.
    if (walk.next_msn < 0)
      std::fprintf (out_, "  stopped: no part listed\n");
    else
      std::fprintf (out_, "  %s: part %u of sequence %" G_GINT64_FORMAT "\n",
          walk.ended ? "stopped: not listed yet" : "next", walk.next_index, walk.next_msn);
    last_was_choice_ = false;
  }

  void chose (const Choice &choice) override
  {
    // Choices made in a row form one block: only the first is preceded by a blank line. Every
    // other event that prints a block after loading resets the flag.
    if (!last_was_choice_)
      std::fprintf (out_, "\n");
    last_was_choice_ = true;
    // The flag is already set here, so a bit rate without a variant stays in the same block as its
    // neighbours.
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
    // The fields are printed for a rejected refresh too, and then show the playlist as it stands
    // after the attempt. Only the messages depend on acceptance.
    const MediaFacts facts = media_facts (m3u8);
    Fields fields;
    // The row appears only when segments were carried over from the previous list, so a full
    // reload shows none.
    if (outcome.merged_segments != 0)
      fields.add ("delta update", "merged " + std::to_string (outcome.merged_segments) +
          " segments from the previous list");
    add_timeline_fields (fields, m3u8, facts);
    add_newer_media_fields (fields, m3u8);
    add_live_fields (fields, m3u8);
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
    // A top-level block gets a blank line before it, while messages indented under a refresh
    // follow its fields directly. A string_view need not end in a NUL, so its length goes along as
    // the precision, which printf wants as an int.
    std::fprintf (out_, "%s%.*smessages:\n", indent.empty () ? "\n" : "",
        static_cast<int> (indent.size ()), indent.data ());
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
    // Shortening starts at 11 entries; up to 10, the first and last five already cover everything,
    // and the subtractions below cannot wrap.
    const bool shorten = !all_ && count > 2 * kShortListEdge;
    for (gsize i = 0; i < count; ++i) {
      if (shorten && i == kShortListEdge) {
        std::fprintf (out_, "%.*s  ... %" G_GSIZE_FORMAT " more ...\n",
            static_cast<int> (indent.size ()), indent.data (), count - 2 * kShortListEdge);
        // With 12 entries, 0 to 4 are printed, "... 2 more ..." stands for 5 and 6, and i jumps to
        // 7, which is printed in this same pass. The jump always lands beyond kShortListEdge, so
        // the line is written once.
        i = count - kShortListEdge;
      }
      print (i);
    }
  }

  // The summary comes first and must be complete before it is printed, since the width of the
  // label column depends on all rows. The facts are worked out once and shared by the fields and
  // the segment list.
  void print_media (Fields &fields, TavM3U8 *m3u8)
  {
    const MediaFacts facts = media_facts (m3u8);
    fields.add ("kind", "media playlist");
    fields.add ("version", std::to_string (m3u8->version));
    fields.add ("type", facts.live ? "live" : "on demand");
    fields.add ("target duration", seconds (m3u8->target_duration) + " s");
    add_timeline_fields (fields, m3u8, facts);
    fields.add ("discontinuity sequence", std::to_string (m3u8->discontinuity_sequence));
    fields.add ("allow cache", yes_no (m3u8->allow_cache));
    add_newer_media_fields (fields, m3u8);
    add_live_fields (fields, m3u8);
    fields.print (out_);
    print_segments (m3u8, facts);
    print_date_ranges (m3u8->date_ranges);
    print_lines ("partial parts", m3u8->partial_parts, part_text);
    print_lines ("preload hints", m3u8->preload_hints, preload_hint_text);
    print_lines ("rendition reports", m3u8->rendition_reports, rendition_report_text);
    print_lines ("variables", m3u8->variables, variable_text);
    print_lines ("tags", m3u8->tags, tag_text);
  }

  // Gives printable the signature that print_lines takes, with gchar as the record.
  static std::string tag_text (const gchar *line) { return printable (line); }

  // "NAME (N):" and one line per record, shortened as the segments are.
  template <typename Record>
  void print_lines (const char *name, GList *list, std::string (*line) (const Record *))
  {
    // The record type comes from the line function, and the list's data is cast to it unchecked.
    // Pairing a list with the function of another record compiles but reads the wrong structure.
    if (list == nullptr)
      return;
    // print_shortened works by index, which a linked list offers only by walking from its head
    // each time.
    std::vector<const Record *> records;
    for (GList *node = list; node != nullptr; node = node->next)
      records.push_back (static_cast<const Record *> (node->data));
    std::fprintf (out_, "\n%s (%" G_GSIZE_FORMAT "):\n", name, records.size ());
    print_shortened (records.size (), [&] (gsize i) {
      std::fprintf (out_, "  %s\n", line (records[i]).c_str ());
    }, "");
  }

  // Not done by print_lines because a range takes several lines: its id, then its attributes
  // further in. Both levels are shortened, the ranges by print_shortened and the attributes of
  // each one by shortened.
  void print_date_ranges (GList *list)
  {
    if (list == nullptr)
      return;
    std::vector<const TavM3U8DateRange *> ranges;
    for (GList *node = list; node != nullptr; node = node->next)
      ranges.push_back (static_cast<const TavM3U8DateRange *> (node->data));
    std::fprintf (out_, "\ndate ranges (%" G_GSIZE_FORMAT "):\n", ranges.size ());
    print_shortened (ranges.size (), [&] (gsize i) {
      std::fprintf (out_, "  %s\n", quoted (ranges[i]->id != nullptr ? ranges[i]->id : "").c_str ());
      for (const std::string &attribute : shortened (date_range_attributes (ranges[i])))
        std::fprintf (out_, "    %s\n", attribute.c_str ());
    }, "");
  }

  // The first and last few of a segment's own lists, unless --all.
  std::vector<std::string> shortened (std::vector<std::string> lines) const
  {
    // Up to 10 lines pass unchanged. From 13 lines, the first five, "... 3 more ..." and the last
    // five remain. This is the rule of print_shortened, applied to lines already built.
    if (all_ || lines.size () <= 2 * kShortListEdge)
      return lines;
    const gsize more = lines.size () - 2 * kShortListEdge;
    std::vector<std::string> out (lines.begin (), lines.begin () + kShortListEdge);
    out.push_back ("... " + std::to_string (more) + " more ...");
    out.insert (out.end (), lines.end () - kShortListEdge, lines.end ());
    return out;
  }

  void print_segments (TavM3U8 *m3u8, const MediaFacts &facts)
  {
    std::vector<const TavM3U8MediaFile *> files;
    for (GList *node = m3u8->files; node != nullptr; node = node->next)
      files.push_back (static_cast<const TavM3U8MediaFile *> (node->data));
    if (files.empty ())
      return;
    // The same test as in print_shortened; the two have to agree, or the heading would announce a
    // shortening that does not happen. The 5 in the heading is likewise kShortListEdge written
    // out.
    const bool shorten = !all_ && files.size () > 2 * kShortListEdge;
    std::fprintf (out_, "\nsegments (%u%s):\n", facts.segment_count,
        shorten ? ", first and last 5; --all shows every one" : "");

    // The start values are the lengths of the titles "seq" and "duration". All files are measured,
    // also those left out of a shortened list, so the columns stand in the same place with and
    // without --all.
    gsize seq_width = 3, duration_width = 8;
    for (const auto *file : files) {
      seq_width = std::max (seq_width, std::to_string (file->sequence).size ());
      duration_width = std::max (duration_width, seconds (file->duration).size ());
    }
    // Puts the attributes under the uri column: margin, sequence, gap, duration and gap, which is
    // 17 blanks for the smallest widths.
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

  // Gives the lines below a segment in a fixed order, and nothing for a segment with only a
  // duration and a URI. Only the parts and tags at the end can grow long, so only they are
  // shortened.
  std::vector<std::string> segment_attributes (const TavM3U8MediaFile *file) const
  {
    std::vector<std::string> out;
    if (file->title != nullptr)
      out.push_back ("title " + quoted (file->title));
    if (const std::string range = byte_range (file->offset, file->size); !range.empty ())
      out.push_back ("byte range " + range);
    static const guint8 zero_iv[16] = {};
    // Either a key URI or an IV brings both lines, so an IV without a key is still seen, next to
    // "key -".
    if (file->key != nullptr || std::memcmp (file->iv, zero_iv, sizeof zero_iv) != 0) {
      out.push_back ("key " + text_or_dash (file->key));
      out.push_back ("iv " + hex_bytes (file->iv, sizeof file->iv));
    }
    if (const TavM3U8InitFile *init = file->init_file) {
      std::string map = "map " + text_or_dash (init->uri);
      if (const std::string range = byte_range (init->offset, init->size); !range.empty ())
        map += " byte range " + range;
      out.push_back (map);
    }
    if (file->discontinuity)
      out.push_back ("discontinuity");
    if (file->program_date_time != nullptr)
      out.push_back ("program date-time " + iso8601 (file->program_date_time));
    if (file->gap)
      out.emplace_back ("gap");
    if (file->bitrate != 0)
      out.push_back ("bitrate " + std::to_string (file->bitrate) + " kbit/s");
    // The key and iv lines describe a single plain AES-128 key. Anything else, such as several
    // keys or another format, is listed in full, so a segment can show both forms. "keys none" is
    // for a file with a key but no list, where the loop has nothing to print.
    if (!keys_told_by_key (file)) {
      if (file->keys == nullptr)
        out.emplace_back ("keys none");
      for (GList *node = file->keys; node != nullptr; node = node->next)
        out.push_back (key_text (static_cast<const TavM3U8Key *> (node->data)));
    }
    std::vector<std::string> parts, tags;
    for (GList *node = file->parts; node != nullptr; node = node->next)
      parts.push_back ("part " + part_text (static_cast<const TavM3U8Part *> (node->data)));
    for (GList *node = file->tags; node != nullptr; node = node->next)
      tags.push_back ("tag " + printable (static_cast<const gchar *> (node->data)));
    // Parts and tags are shortened separately, so many tags do not push out the parts. The loop
    // goes over pointers because the elements of a braced list are const and could not be moved
    // from.
    for (auto *list : {&parts, &tags})
      for (std::string &line : shortened (std::move (*list)))
        out.push_back (std::move (line));
    return out;
  }

  void print_master (Fields &fields, TavHLSMasterPlaylist *master)
  {
    // Variants of one group can share the same rendition objects. The set holds addresses, so a
    // rendition attached to three variants counts once.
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
    // A negative index means that the default variant is not in the list.
    const gint default_index = list_index (master->variants, master->default_variant);
    fields.add ("default variant", default_index >= 0 ? "#" + std::to_string (default_index) : "none");
    add_newer_master_fields (fields, master);
    fields.print (out_);

    // The rows follow the order of the list, and nothing here sorts them, so the words in the
    // heading rest on how the list was built.
    std::fprintf (out_, "\nvariants (lowest bandwidth first):\n");
    Table variants ({{"#", true}, {"bandwidth", true}, {"resolution", false}, {"codecs", false},
        {"program", true}, {"groups", false}, {"default", false}, {"uri", false}});
    // Counting starts at 0 and follows the list, as in the blocks below. The #N in the default
    // variant field, the attributes, the renditions and the alternates therefore names the row
    // with that number.
    gint index = 0;
    for (GList *node = master->variants; node != nullptr; node = node->next, ++index) {
      const auto *variant = static_cast<const TavHLSVariantStream *> (node->data);
      variants.add ({std::to_string (index), std::to_string (variant->bandwidth),
          resolution (variant), text_or_dash (variant->codecs),
          std::to_string (variant->program_id), groups (variant),
          yes_no (variant == master->default_variant), text_or_dash (variant->uri)});
    }
    variants.print (out_, "  ");

    // The I-frame variants are counted from 0 again, so later blocks put "I-frame" before their
    // numbers.
    if (master->iframe_variants != nullptr) {
      std::fprintf (out_, "\nI-frame variants:\n");
      Table iframes ({{"#", true}, {"bandwidth", true}, {"resolution", false}, {"codecs", false},
          {"program", true}, {"uri", false}});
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

    print_variant_attributes (master);

    index = 0;
    for (GList *node = master->variants; node != nullptr; node = node->next, ++index) {
      const auto *variant = static_cast<const TavHLSVariantStream *> (node->data);
      // Without this test the variant would get a heading and a table of titles only.
      if (!has_renditions (variant))
        continue;
      std::fprintf (out_, "\nrenditions of variant #%d:\n", index);
      print_renditions (renditions_of (variant));
    }

    print_alternates ("variant", master->variants);
    print_alternates ("I-frame variant", master->iframe_variants);

    // These captions are not part of the count of attached renditions, which was taken from the
    // variants' own lists.
    if (master->closed_captions != nullptr) {
      std::vector<const TavHLSMedia *> captions;
      for (GList *node = master->closed_captions; node != nullptr; node = node->next)
        captions.push_back (static_cast<const TavHLSMedia *> (node->data));
      std::fprintf (out_, "\nclosed captions:\n");
      print_renditions (captions);
    }
    if (master->renditions_without_uri != nullptr) {
      // This vector hides the set of the same name, which is no longer needed here.
      std::vector<const TavHLSMedia *> renditions;
      for (GList *node = master->renditions_without_uri; node != nullptr; node = node->next)
        renditions.push_back (static_cast<const TavHLSMedia *> (node->data));
      std::fprintf (out_, "\nrenditions without URI (in the variants' own streams):\n");
      print_renditions (renditions);
    }
    print_session_data (master->session_data);
    print_lines ("session keys", master->session_keys, key_text);
    print_lines ("variables", master->variables, variable_text);
    print_lines ("tags", master->tags, tag_text);
  }

  static void add_newer_master_fields (Fields &fields, const TavHLSMasterPlaylist *master)
  {
    if (master->independent_segments)
      fields.add ("independent segments", "yes");
    if (master->has_start)
      fields.add ("start", start (master->start_time_offset, master->start_precise));
    // Either half is enough for the field. A pathway without a URI reads "-, pathway" and the
    // quoted id.
    if (master->steering_uri != nullptr || master->steering_pathway_id != nullptr) {
      std::string steering = text_or_dash (master->steering_uri);
      if (master->steering_pathway_id != nullptr)
        steering += ", pathway " + quoted (master->steering_pathway_id);
      fields.add ("content steering", steering);
    }
    // Counts the alternates of both lists together; a sum of 0 makes the condition false and
    // leaves the row out.
    if (const gsize count = alternate_count (master->variants) + alternate_count (master->iframe_variants))
      fields.add ("alternates", std::to_string (count));
    add_count (fields, "closed captions", master->closed_captions);
    add_count (fields, "renditions without URI", master->renditions_without_uri);
    add_count (fields, "session data", master->session_data);
    add_count (fields, "session keys", master->session_keys);
    add_count (fields, "variables", master->variables);
    add_count (fields, "tags", master->tags);
  }

  // The renditions of a variant, with an attributes column when one of them
  // has attributes of the newer kind.
  void print_renditions (const std::vector<const TavHLSMedia *> &renditions)
  {
    // The attributes are gathered before the table is built, because its columns are fixed at
    // construction and the last one exists only if some rendition needs it. The texts are kept by
    // index for the second loop.
    std::vector<std::string> attributes;
    bool any = false;
    for (const TavHLSMedia *media : renditions) {
      attributes.push_back (rendition_attributes (media));
      any = any || !attributes.back ().empty ();
    }
    std::vector<Table::Column> columns = {{"type", false}, {"group", false}, {"name", false},
        {"language", false}, {"flags", false}, {"uri", false}};
    if (any)
      columns.push_back ({"attributes", false});
    Table table (std::move (columns));
    for (gsize i = 0; i < renditions.size (); ++i) {
      const TavHLSMedia *media = renditions[i];
      std::vector<std::string> row = {tav_hls_media_type_get_name (media->type),
          text_or_dash (media->group_id), text_or_dash (media->name),
          text_or_dash (media->language), flags (media), text_or_dash (media->uri)};
      // A row must not have more cells than there are columns, since Table looks up the width and
      // alignment of each cell by its index. The cell is therefore added on the same condition as
      // the column.
      if (any)
        row.push_back (attributes[i].empty () ? "-" : attributes[i]);
      table.add (std::move (row));
    }
    table.print (out_, "  ");
  }

  void print_variant_attributes (const TavHLSMasterPlaylist *master)
  {
    // The lines are collected first, since both the heading and the width of the labels depend on
    // which variants have any.
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto &[list, prefix] : {std::pair {master->variants, "#"},
             std::pair {master->iframe_variants, "I-frame #"}}) {
      // Restarts for each list, so the labels run #0, #1 and then I-frame #0. A variant without
      // attributes is skipped but still counted, which keeps the numbers equal to those of the
      // tables.
      gint index = 0;
      for (GList *node = list; node != nullptr; node = node->next, ++index) {
        const std::string attributes =
            variant_attributes (static_cast<const TavHLSVariantStream *> (node->data));
        if (!attributes.empty ())
          lines.emplace_back (prefix + std::to_string (index), attributes);
      }
    }
    if (lines.empty ())
      return;
    std::fprintf (out_, "\nvariant attributes:\n");
    gsize width = 0;
    for (const auto &line : lines)
      width = std::max (width, line.first.size ());
    for (const auto &[label, attributes] : lines)
      std::fprintf (out_, "  %-*s  %s\n", static_cast<int> (width), label.c_str (),
          attributes.c_str ());
  }

  // The later tags that named a listed variant's URI: each a variant of its
  // own, sharing the listed one's media playlist.
  void print_alternates (const char *kind, GList *variants)
  {
    gint index = 0;
    for (GList *node = variants; node != nullptr; node = node->next, ++index) {
      const auto *variant = static_cast<const TavHLSVariantStream *> (node->data);
      if (variant->alternates == nullptr)
        continue;
      std::fprintf (out_, "\nalternates of %s #%d:\n", kind, index);
      Table table ({{"#", true}, {"bandwidth", true}, {"resolution", false}, {"codecs", false},
          {"program", true}, {"groups", false}, {"attributes", false}});
      // Alternates have numbers of their own, from 0 within each listed variant.
      gint number = 0;
      for (GList *a = variant->alternates; a != nullptr; a = a->next, ++number) {
        const auto *alternate = static_cast<const TavHLSVariantStream *> (a->data);
        const std::string attributes = variant_attributes (alternate);
        table.add ({std::to_string (number), std::to_string (alternate->bandwidth),
            resolution (alternate), text_or_dash (alternate->codecs),
            std::to_string (alternate->program_id), groups (alternate),
            attributes.empty () ? "-" : attributes});
      }
      table.print (out_, "  ");
      number = 0;
      // A second pass over the same list, so that the table of alternates is finished before any
      // rendition block. The count restarts to give the same numbers as the rows.
      for (GList *a = variant->alternates; a != nullptr; a = a->next, ++number) {
        const auto *alternate = static_cast<const TavHLSVariantStream *> (a->data);
        // Renditions the listed variant shows already are not repeated.
        const std::vector<const TavHLSMedia *> renditions = renditions_of (alternate);
        // The vectors hold addresses, so they are equal only for the same rendition objects in the
        // same order. An alternate with even one other rendition gets its full table.
        if (renditions.empty () || renditions == renditions_of (variant))
          continue;
        std::fprintf (out_, "\nrenditions of %s #%d, alternate #%d:\n", kind, index, number);
        print_renditions (renditions);
      }
    }
  }

  // This table is not shortened, so each entry is shown with or without --all.
  void print_session_data (GList *list)
  {
    if (list == nullptr)
      return;
    std::fprintf (out_, "\nsession data:\n");
    Table table ({{"id", false}, {"language", false}, {"format", false}, {"value", false},
        {"uri", false}});
    for (GList *node = list; node != nullptr; node = node->next) {
      const auto *data = static_cast<const TavHLSSessionData *> (node->data);
      // A value and a URI have separate columns, and the one an entry lacks shows "-". Quotation
      // marks keep an empty value apart from a missing one.
      table.add ({text_or_dash (data->data_id), text_or_dash (data->language),
          text_or_dash (data->format), data->value != nullptr ? quoted (data->value) : "-",
          text_or_dash (data->uri)});
    }
    table.print (out_, "  ");
  }

  std::FILE *out_;
  // When true, print_shortened and shortened leave nothing out.
  bool all_;
  bool last_was_choice_ = false;
};

}  // namespace

// The report keeps the stream pointer without owning it, so out must stay open as long as the
// report is used.
std::unique_ptr<Report> make_human_report (std::FILE *out, bool all)
{
  return std::make_unique<HumanReport> (out, all);
}

}  // namespace inspect
