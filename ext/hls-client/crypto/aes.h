// SPDX-License-Identifier: LGPL-2.1-or-later
// AES-128-CBC as HLS uses it for whole segments (PKCS#7 padding), through
// OpenSSL's EVP interface.
#ifndef TAVHLS_CLIENT_CRYPTO_AES_H
#define TAVHLS_CLIENT_CRYPTO_AES_H

#include <glib.h>

#include <array>
#include <string>
#include <string_view>

namespace tavhls::client {

using Iv = std::array<guint8, 16>;

// The IV of a segment whose key gives none: its media sequence number as a
// 128-bit big-endian integer.
Iv iv_from_sequence (gint64 sequence);

// Decrypts @cipher into @clear; false with @error set when the key is not
// 16 bytes, the text is not a whole number of blocks or its padding is bad
// (a wrong key, a truncated body).
bool aes128_cbc_decrypt (std::string_view key, const Iv &iv, std::string_view cipher,
    std::string &clear, std::string &error);

}  // namespace tavhls::client

#endif  // TAVHLS_CLIENT_CRYPTO_AES_H
