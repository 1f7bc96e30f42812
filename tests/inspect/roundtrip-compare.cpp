// SPDX-License-Identifier: LGPL-2.1-or-later
// Compares two tavhls-inspect --json reports of one playlist: the one of
// the text as it came and the one of the text the library wrote from it.
//
// What a written text does not keep is left out of both: the file name, the
// parser's messages, the versions (written as the features need them) and
// the URI lines as written (the name of a media playlist and of a variant).
// Variants of equal bandwidth are sorted by the URI lines as written, so
// both lists are put in the order of their URIs, and the default variant is
// named by its URI rather than by its place.
//   roundtrip-compare FIRST.json SECOND.json
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

using Json = nlohmann::ordered_json;

namespace {

bool is_media_playlist (const Json &j)
{
  return j.is_object () && j.contains ("segments");
}

bool is_variant (const Json &j)
{
  return j.is_object () && j.contains ("is_iframe");
}

void normalise (Json &j)
{
  if (j.is_array ()) {
    for (Json &element : j)
      normalise (element);
    return;
  }
  if (!j.is_object ())
    return;
  if (is_media_playlist (j) || is_variant (j))
    j.erase ("name");
  if (is_media_playlist (j))
    j.erase ("version");
  if (j.contains ("is_simple")) {
    j.erase ("version");
    if (j["default_variant"].is_number () && j["variants"].is_array ())
      j["default_variant"] = j["variants"][j["default_variant"].get<std::size_t> ()]["uri"];
    for (const char *list : { "variants", "iframe_variants" }) {
      if (!j[list].is_array ())
        continue;
      std::stable_sort (j[list].begin (), j[list].end (), [] (const Json &a, const Json &b) {
        if (a["bandwidth"] != b["bandwidth"])
          return a["bandwidth"] < b["bandwidth"];
        return a["uri"].dump () < b["uri"].dump ();
      });
    }
  }
  for (auto &[key, value] : j.items ())
    normalise (value);
}

// The first place where the two differ, as a JSON pointer.
std::string first_difference (const Json &a, const Json &b, const std::string &path)
{
  if (a.type () != b.type ())
    return path;
  if (a.is_object ()) {
    for (auto it = a.begin (); it != a.end (); ++it) {
      if (!b.contains (it.key ()))
        return path + "/" + it.key ();
      const std::string d = first_difference (it.value (), b[it.key ()], path + "/" + it.key ());
      if (!d.empty ())
        return d;
    }
    for (auto it = b.begin (); it != b.end (); ++it)
      if (!a.contains (it.key ()))
        return path + "/" + it.key ();
    return "";
  }
  if (a.is_array ()) {
    for (std::size_t i = 0; i < std::min (a.size (), b.size ()); ++i) {
      const std::string d = first_difference (a[i], b[i], path + "/" + std::to_string (i));
      if (!d.empty ())
        return d;
    }
    return a.size () == b.size () ? "" : path + " (lengths " + std::to_string (a.size ()) + " and " +
        std::to_string (b.size ()) + ")";
  }
  return a == b ? "" : path;
}

Json read (const char *name)
{
  std::ifstream in (name);
  return Json::parse (in);
}

}  // namespace

int main (int argc, char **argv)
{
  if (argc != 3) {
    std::fprintf (stderr, "usage: roundtrip-compare FIRST.json SECOND.json\n");
    return 2;
  }
  try {
    Json first = read (argv[1]);
    Json second = read (argv[2]);
    for (Json *j : { &first, &second }) {
      j->erase ("file");
      j->erase ("messages");
      normalise (*j);
    }
    const std::string difference = first_difference (first, second, "");
    if (difference.empty ())
      return 0;
    const Json::json_pointer pointer (difference.substr (0, difference.find (' ')));
    std::cout << "differ at " << difference << ":\n  "
              << (first.contains (pointer) ? first[pointer].dump () : "(absent)") << "\n  "
              << (second.contains (pointer) ? second[pointer].dump () : "(absent)") << "\n";
    return 1;
  } catch (const std::exception &e) {
    std::fprintf (stderr, "roundtrip-compare: %s\n", e.what ());
    return 2;
  }
}
