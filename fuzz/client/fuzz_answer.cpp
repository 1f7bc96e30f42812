// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzz target: what the client does with an HTTP answer, on arbitrary bytes.
// The answer is judged (status, byte range, size limit); a body taken is
// decrypted as AES-128-CBC with a fixed key, and read as a first playlist
// from which every variant policy chooses.  Nothing may crash, leak or
// warn, and what is taken keeps to the limit and the range.
//
// Input: byte 0 picks the status (from a table of the ones servers send),
// bytes 1 and 2 the range offset and length (255: none), byte 3 the limit
// (in units of 16 bytes, 0: none); the rest is the body.
#include "fuzz-common.h"

#include "crypto/aes.h"
#include "http/transfer.h"
#include "stream/stream.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  using namespace tavhls::client;
  fuzz::init_once ();
  if (size < 4)
    return 0;
  static const long statuses[] = {200, 206, 204, 301, 304, 400, 403, 404, 410, 416, 429, 500, 503, 0, 99, 999};
  Request request;
  request.url = "http://base.example.com/x";
  const long status = statuses[data[0] % G_N_ELEMENTS (statuses)];
  if (data[1] != 255)
    request.offset = data[1];
  if (data[2] != 255)
    request.size = data[2];
  request.limit = static_cast<guint64> (data[3]) * 16;
  std::string body (reinterpret_cast<const char *> (data) + 4, size - 4);

  Response response = judge_answer (request, status, body, "http://base.example.com/y");
  if (!response.ok) {
    FUZZ_CHECK (!response.message.empty ());
    return 0;
  }
  FUZZ_CHECK (status >= 200 && status < 300);
  FUZZ_CHECK (request.limit == 0 || response.body.size () <= request.limit);
  if (request.has_range () && request.size >= 0)
    FUZZ_CHECK (response.body.size () == static_cast<gsize> (request.size));

  std::string clear, error;
  if (aes128_cbc_decrypt ("0123456789abcdef", iv_from_sequence (static_cast<gint64> (size)),
          response.body, clear, error))
    FUZZ_CHECK (clear.size () <= response.body.size () && response.body.size () - clear.size () <= 16);
  else
    FUZZ_CHECK (!error.empty ());

  TavHLSMasterPlaylist *master = tav_hls_master_playlist_new_from_data (
      g_strndup (response.body.data (), response.body.size ()), response.effective_url.c_str ());
  if (master != nullptr) {
    for (auto policy : {TAV_HLS_VARIANT_HIGHEST, TAV_HLS_VARIANT_LOWEST, TAV_HLS_VARIANT_BITRATE})
      FUZZ_CHECK (choose_variant (master, policy, static_cast<guint64> (size) * 1000) != nullptr);
    tav_hls_master_playlist_unref (master);
  }
  return 0;
}
