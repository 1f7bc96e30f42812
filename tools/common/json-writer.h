// SPDX-License-Identifier: LGPL-2.1-or-later
// A streaming JSON writer: one document written as it goes, objects and
// arrays opened and closed by hand, small values given whole as Json.
#ifndef TAVHLS_TOOL_JSON_WRITER_H
#define TAVHLS_TOOL_JSON_WRITER_H

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// Keys keep the order in which they are set.
using Json = nlohmann::ordered_json;

// Writes one JSON document as it goes, laid out as nlohmann's dump with an
// indent of two spaces lays out the whole: a tool never holds more of a
// long document than the one value it hands over at a time.  Text that is
// not UTF-8 has its bad sequences written as U+FFFD.
class JsonWriter {
 public:
  explicit JsonWriter (std::FILE *out) : out_ (out) {}

  void begin_object () { open ('{'); }
  void end_object () { close ('}'); }
  void begin_array () { open ('['); }
  void end_array () { close (']'); }

  // The key of the next member of the object being written.
  void key (const std::string &name);
  // A whole value: an element of the array being written, or the value of
  // the key just written.
  void value (const Json &v);
  void member (const std::string &name, const Json &v)
  {
    key (name);
    value (v);
  }
  // Ends the document with a newline and flushes it.
  void finish ();

 private:
  struct Level {
    char close;
    bool empty = true;
  };

  void put (std::string_view text) { std::fwrite (text.data (), 1, text.size (), out_); }
  void indent ();
  std::size_t depth () const { return levels_.size (); }
  void element ();
  void open (char bracket);
  void close (char bracket);

  std::FILE *out_;
  std::vector<Level> levels_;
  bool keyed_ = false;
};

// One value on one line (JSON Lines), flushed: a tool's stream of records.
// Bad UTF-8 sequences are written as U+FFFD, as the writer does.
void write_json_line (std::FILE *out, const Json &v);

}  // namespace tool

#endif  // TAVHLS_TOOL_JSON_WRITER_H
