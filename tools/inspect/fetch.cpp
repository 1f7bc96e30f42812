// SPDX-License-Identifier: LGPL-2.1-or-later
// tavhls-inspect: fetching playlists named by a URL (fetch.h).
#include "fetch.h"

#include <cstring>

#ifdef TAVHLS_INSPECT_CLIENT
#include <tavhls/client.h>
#endif

namespace inspect {

namespace {

bool has_scheme (const std::string &name, const char *scheme)
{
  const gsize length = std::strlen (scheme);
  return name.size () > length && g_ascii_strncasecmp (name.c_str (), scheme, length) == 0;
}

// A text as the tools read it: NUL-terminated, with its first NUL byte found.
Input input_of (const std::string &name, const void *data, gsize size)
{
  Input input;
  input.name = name;
  input.size = size;
  // The extra byte holds the terminator, so an empty body still gives a valid empty string.
  input.text.reset (static_cast<gchar *> (g_malloc (size + 1)));
  if (size > 0)
    std::memcpy (input.text.get (), data, size);
  input.text.get ()[size] = '\0';
  // The search stops before the added terminator, so only a NUL of the body itself counts: one at
  // index 2 of 5 bytes sets nul_offset to 2.
  const void *nul = size > 0 ? std::memchr (input.text.get (), '\0', size) : nullptr;
  if (nul != nullptr)
    input.nul_offset = static_cast<gsize> (static_cast<const gchar *> (nul) - input.text.get ());
  return input;
}

}  // namespace

bool is_url (const std::string &name)
{
  return has_scheme (name, "http://") || has_scheme (name, "https://")
      || has_scheme (name, "file://");
}

#ifdef TAVHLS_INSPECT_CLIENT
struct Fetcher::Client {
  TavHLSClient *client = tav_hls_client_new ();
  Client ()
  {
    // The tools' own limit, not the client's smaller default.
    if (client != nullptr)
      tav_hls_client_set_limits (client, tool::kMaxInputBytes, tool::kMaxInputBytes);
  }
  ~Client () { tav_hls_client_unref (client); }
  Client (const Client &) = delete;
  Client &operator= (const Client &) = delete;
};
#else
struct Fetcher::Client {};
#endif

Fetcher::Fetcher () = default;
// Defined here because unique_ptr needs the complete Client to delete it.
Fetcher::~Fetcher () = default;

std::optional<Input> Fetcher::fetch (const std::string &url, std::string &effective_url,
    std::string &error)
{
  if (has_scheme (url, "file://")) {
    GError *failure = nullptr;
    gchar *file = g_filename_from_uri (url.c_str (), nullptr, &failure);
    if (file == nullptr) {
      error = url + ": not a file URL: " + failure->message;
      g_error_free (failure);
      return std::nullopt;
    }
    std::optional<Input> input = tool::read_input (file, error);
    // Both outcomes show the URL the user gave: it goes before the reader's message, or replaces
    // the local path as the input's name.
    if (!input)
      error = url + ": " + error;
    else
      input->name = url;
    g_free (file);
    effective_url = url;
    return input;
  }
#ifdef TAVHLS_INSPECT_CLIENT
  if (!client_)
    client_ = std::make_unique<Client> ();
  if (client_->client == nullptr) {
    error = url + ": the HTTP client could not be set up";
    return std::nullopt;
  }
  GError *failure = nullptr;
  gchar *effective = nullptr;
  GBytes *body = tav_hls_client_fetch_playlist (client_->client, url.c_str (), &effective, &failure);
  if (body == nullptr) {
    error = failure->message;
    g_error_free (failure);
    return std::nullopt;
  }
  gsize size = 0;
  const void *data = g_bytes_get_data (body, &size);
  Input input = input_of (url, data, size);
  // input_of has copied the bytes, so the body can go.
  g_bytes_unref (body);
  effective_url = effective != nullptr ? effective : url;
  g_free (effective);
  return input;
#else
  (void) input_of;
  effective_url.clear ();
  error = url + ": this tavhls-inspect was built without the client library (libtavhls-client), "
      "so it reads no http:// or https:// URL; fetch the playlist and give its file";
  return std::nullopt;
#endif
}

}  // namespace inspect
