// SPDX-License-Identifier: LGPL-2.1-or-later
// The streaming JSON writer (json-writer.h): commas, line breaks and the
// indent of two spaces a level, as a dump of the whole document has them.
#include "common/json-writer.h"

namespace tool {

void JsonWriter::key (const std::string &name)
{
  element ();
  put (Json (name).dump (-1, ' ', false, Json::error_handler_t::replace));
  put (": ");
  keyed_ = true;
}

void JsonWriter::value (const Json &v)
{
  if (!keyed_)
    element ();
  keyed_ = false;
  // Playlist bytes need not be UTF-8; bad sequences become U+FFFD rather
  // than an exception.
  const std::string text = v.dump (2, ' ', false, Json::error_handler_t::replace);
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find ('\n', start)) != std::string::npos; start = nl + 1) {
    put (std::string_view (text).substr (start, nl + 1 - start));
    indent ();
  }
  put (std::string_view (text).substr (start));
}

void JsonWriter::finish ()
{
  put ("\n");
  std::fflush (out_);
}

// Two spaces a level.
void JsonWriter::indent ()
{
  for (std::size_t i = 0; i < depth (); ++i)
    std::fputs ("  ", out_);
}

// Starts an element of the container being written: a comma after the
// one before, each on a line of its own.
void JsonWriter::element ()
{
  if (levels_.empty ())
    return;
  Level &level = levels_.back ();
  put (level.empty ? "\n" : ",\n");
  level.empty = false;
  indent ();
}

void JsonWriter::open (char bracket)
{
  if (!keyed_)
    element ();
  keyed_ = false;
  put (std::string_view (&bracket, 1));
  levels_.push_back ({ bracket == '{' ? '}' : ']' });
}

// An empty container closes on its own line ("{}", "[]").
void JsonWriter::close (char bracket)
{
  const bool empty = levels_.back ().empty;
  levels_.pop_back ();
  if (!empty) {
    put ("\n");
    indent ();
  }
  put (std::string_view (&bracket, 1));
}

void write_json_line (std::FILE *out, const Json &v)
{
  const std::string text = v.dump (-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite (text.data (), 1, text.size (), out);
  std::fputc ('\n', out);
  std::fflush (out);
}

}  // namespace tool
