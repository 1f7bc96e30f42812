// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-inspect: the pieces of the human report (human-text.cpp): the
// layout of its blocks, and the texts and fields of the model's records.
#ifndef TAVHLS_INSPECT_HUMAN_TEXT_H
#define TAVHLS_INSPECT_HUMAN_TEXT_H

#include "format.h"
#include "session.h"

#include <m3u8.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace inspect {

// Columns as wide as their text shows: characters of UTF-8, else bytes.
gsize display_width (const std::string &text);

// Label: value lines with the values in one column.
class Fields {
 public:
  void add (std::string label, std::string value)
  {
    rows_.emplace_back (std::move (label), std::move (value));
  }
  void print (std::FILE *out, std::string_view indent = "") const
  {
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
  void add (std::vector<std::string> cells) { rows_.push_back (std::move (cells)); }
  void print (std::FILE *out, std::string_view indent) const
  {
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

// ---- Values -------------------------------------------------------------------

std::string text_or_dash (const gchar *text);  // printable, "-" for none
std::string quoted (const gchar *text);        // printable, in quotation marks
std::string yes_no (gboolean value);
// LENGTH@OFFSET, rest@OFFSET, or empty for no byte range.
std::string byte_range (gint64 offset, gint64 size);
// A start offset in seconds, ", precise" when it is.
std::string start (TavClockTimeDiff offset, gboolean precise);

// ---- Fields of a media playlist -------------------------------------------------

// The media playlist fields that a refresh changes.
void add_timeline_fields (Fields &fields, const TavM3U8 *m3u8, const MediaFacts &facts);
// LABEL: the length of the list, when it is not empty.
void add_count (Fields &fields, const char *label, GList *list);
// The newer tags: shown only where present, so that the report of a
// playlist that uses none of them is what it always was.  The playlist-level
// facts, for the summary and for each refresh; the lists are shown whole
// after the segments.
void add_newer_media_fields (Fields &fields, const TavM3U8 *m3u8);
// What a player asks between reloads, for a live playlist with the
// low-latency tags (the report of any other stays as it was).
void add_live_fields (Fields &fields, TavM3U8 *m3u8);

// ---- One line per record ---------------------------------------------------------

std::string key_text (const TavM3U8Key *key);
// Whether the key and iv lines already tell the keys in force.
bool keys_told_by_key (const TavM3U8MediaFile *file);
std::string part_text (const TavM3U8Part *part);
std::vector<std::string> date_range_attributes (const TavM3U8DateRange *range);
std::string preload_hint_text (const TavM3U8PreloadHint *hint);
std::string rendition_report_text (const TavM3U8RenditionReport *report);
std::string variable_text (const TavHLSAttribute *variable);

// ---- Variants and renditions -------------------------------------------------------

// The attributes of a variant that its table row does not show.
std::string variant_attributes (const TavHLSVariantStream *variant);
// The attributes of a rendition that its table row does not show.
std::string rendition_attributes (const TavHLSMedia *media);
// Every rendition of a variant's groups, type by type.
std::vector<const TavHLSMedia *> renditions_of (const TavHLSVariantStream *variant);
// The alternates of all the variants of a list.
gsize alternate_count (GList *variants);
std::string groups (const TavHLSVariantStream *variant);      // TYPE=GROUP,...
std::string resolution (const TavHLSVariantStream *variant);  // WxH or "-"
std::string flags (const TavHLSMedia *media);                 // default,autoselect,forced
bool has_renditions (const TavHLSVariantStream *variant);

}  // namespace inspect

#endif  // TAVHLS_INSPECT_HUMAN_TEXT_H
