// SPDX-License-Identifier: LGPL-2.1-or-later
#include "crypto/aes.h"

#include <openssl/evp.h>

#include <memory>

namespace tavhls::client {

namespace {

// Decrypts whole AES-128-CBC bodies through OpenSSL and derives the IV of a segment from its
// sequence number. Sizes are checked before OpenSSL is called, and the cipher context is freed on
// every way out.
struct CipherContextFree {
  void operator() (EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free (context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

}  // namespace

Iv iv_from_sequence (gint64 sequence)
{
  Iv iv {};
  auto value = static_cast<guint64> (sequence);
  // Fills the last eight bytes from the lowest up; the first eight stay zero. Sequence 258
  // (0x0102) gives 2 in byte 15 and 1 in byte 14.
  for (int i = 15; i >= 8; i--) {
    iv[static_cast<gsize> (i)] = static_cast<guint8> (value & 0xff);
    value >>= 8;
  }
  return iv;
}

bool aes128_cbc_decrypt (std::string_view key, const Iv &iv, std::string_view cipher,
    std::string &clear, std::string &error)
{
  if (key.size () != 16) {
    error = "an AES-128 key of " + std::to_string (key.size ()) + " bytes, not 16";
    return false;
  }
  // PKCS#7 pads even empty text to a full block, so valid data is never empty.
  if (cipher.empty () || cipher.size () % 16 != 0) {
    error = "AES-128-CBC data of " + std::to_string (cipher.size ()) +
        " bytes, not a whole number of blocks";
    return false;
  }
  CipherContext context (EVP_CIPHER_CTX_new ());
  if (!context ||
      EVP_DecryptInit_ex (context.get (), EVP_aes_128_cbc (), nullptr,
          reinterpret_cast<const unsigned char *> (key.data ()), iv.data ()) != 1) {
    error = "OpenSSL could not set up AES-128-CBC";
    return false;
  }
  // OpenSSL may write up to a block more than it is given.
  clear.resize (cipher.size () + 16);
  int written = 0;
  int last = 0;
  auto *out = reinterpret_cast<unsigned char *> (clear.data ());
  // The update holds back the last block, which the final call strips of its padding and writes
  // behind the rest.
  if (EVP_DecryptUpdate (context.get (), out, &written,
          reinterpret_cast<const unsigned char *> (cipher.data ()),
          static_cast<int> (cipher.size ())) != 1 ||
      EVP_DecryptFinal_ex (context.get (), out + written, &last) != 1) {
    error = "AES-128-CBC padding does not check out (wrong key or IV, or a truncated body)";
    // Drops the blocks already decrypted.
    clear.clear ();
    return false;
  }
  // 32 bytes holding 20 of text: 16 written, then 4.
  clear.resize (static_cast<gsize> (written) + static_cast<gsize> (last));
  return true;
}

}  // namespace tavhls::client
