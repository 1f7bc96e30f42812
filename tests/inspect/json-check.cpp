// SPDX-License-Identifier: LGPL-2.1-or-later
// Exits 0 when standard input is one JSON document, 1 otherwise.
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

int main ()
{
  const std::string text ((std::istreambuf_iterator<char> (std::cin)), std::istreambuf_iterator<char> ());
  if (nlohmann::json::accept (text))
    return 0;
  std::cerr << "not a JSON document (" << text.size () << " bytes)\n";
  return 1;
}
