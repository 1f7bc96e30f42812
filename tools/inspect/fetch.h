// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-inspect: playlists named by a URL.  http:// and https:// go
// through the client library (libtavhls-client), when the tool was built
// with it; file:// is read as the file it names.
#ifndef TAVHLS_INSPECT_FETCH_H
#define TAVHLS_INSPECT_FETCH_H

#include "common/input.h"

#include <memory>
#include <optional>
#include <string>

namespace inspect {

using tool::Input;

// Whether a command-line operand is a URL rather than a file name: it starts
// with http://, https:// or file:// (in any letter case).
bool is_url (const std::string &name);

class Fetcher {
 public:
  Fetcher ();
  ~Fetcher ();
  Fetcher (const Fetcher &) = delete;
  Fetcher &operator= (const Fetcher &) = delete;

  // The text at url, named after it; effective_url is where it came from
  // after redirects (the URL itself for file://).  Nothing, with error set
  // to a message that names the URL, when it cannot be had.
  std::optional<Input> fetch (const std::string &url, std::string &effective_url,
      std::string &error);

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

}  // namespace inspect

#endif  // TAVHLS_INSPECT_FETCH_H
