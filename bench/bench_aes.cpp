// SPDX-License-Identifier: LGPL-2.1-or-later
// The client's AES-128-CBC decryption (crypto/aes.h, OpenSSL EVP), the step
// every AES-128 segment goes through, on buffers of 1 to 8 MiB encrypted
// once before the loop.  Counter: bytes of cipher text decrypted per second
// on one core; the target is 1 GB/s.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <string>

#include "crypto/aes.h"

namespace {

const std::string kKey = "0123456789abcdef";

std::string encrypt (const tavhls::client::Iv &iv, const std::string &clear)
{
  EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new ();
  std::string out (clear.size () + 16, '\0');
  int written = 0, last = 0;
  EVP_EncryptInit_ex (context, EVP_aes_128_cbc (), nullptr,
      reinterpret_cast<const unsigned char *> (kKey.data ()), iv.data ());
  EVP_EncryptUpdate (context, reinterpret_cast<unsigned char *> (out.data ()), &written,
      reinterpret_cast<const unsigned char *> (clear.data ()), static_cast<int> (clear.size ()));
  EVP_EncryptFinal_ex (context, reinterpret_cast<unsigned char *> (out.data ()) + written, &last);
  EVP_CIPHER_CTX_free (context);
  out.resize (static_cast<gsize> (written) + static_cast<gsize> (last));
  return out;
}

void BM_Aes128CbcDecrypt (benchmark::State &state)
{
  const auto size = static_cast<gsize> (state.range (0));
  std::string clear (size, '\0');
  for (gsize i = 0; i < size; i++)
    clear[i] = static_cast<char> ((i * 2654435761u) >> 24);
  const tavhls::client::Iv iv = tavhls::client::iv_from_sequence (42);
  const std::string cipher = encrypt (iv, clear);
  std::string out, error;
  for (auto _ : state) {
    if (!tavhls::client::aes128_cbc_decrypt (kKey, iv, cipher, out, error)) {
      state.SkipWithError (error.c_str ());
      break;
    }
    benchmark::DoNotOptimize (out.data ());
  }
  if (out != clear)
    state.SkipWithError ("decrypted bytes differ");
  state.counters["bytes_per_second"] = benchmark::Counter (
      static_cast<double> (cipher.size ()) * static_cast<double> (state.iterations ()),
      benchmark::Counter::kIsRate);
}
BENCHMARK (BM_Aes128CbcDecrypt)->RangeMultiplier (2)->Range (1 << 20, 8 << 20)
    ->Unit (benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN ();
