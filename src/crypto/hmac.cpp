/*
 * Computes one-shot HMACs through OpenSSL's EVP_MAC interface. Both public functions instantiate
 * the same template, which sets up a context, feeds the whole message and returns the tag by
 * value. There is no error result: a failure at any step ends in library_failure.
 */
#include "crypto/hmac.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "crypto/library_support.hpp"

namespace zub::crypto {
namespace {

EVP_MAC* hmac_algorithm() {
  static EVP_MAC* mac = [] {
    EVP_MAC* fetched = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (fetched == nullptr) detail::library_failure("HMAC");
    return fetched;
  }();
  return mac;
}

// N must be the output size of the named digest, 32 for SHA256 and 64 for SHA512; the length == N
// test below turns a mismatch into a failure.
template <std::size_t N>
std::array<std::uint8_t, N> hmac(const char* digest_name, ByteView key, ByteView data) {
  std::array<std::uint8_t, N> out{};
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmac_algorithm());
  if (ctx == nullptr) detail::library_failure("HMAC");
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest_name), 0),
      OSSL_PARAM_construct_end()};
  // An empty key is valid HMAC input, but OpenSSL treats a null key pointer as "no key given".
  static const unsigned char empty_key = 0;
  const unsigned char* key_ptr = key.empty() ? &empty_key : key.data();
  std::size_t length = 0;
  // The chain stops at the first failing step, yet the context is still freed before ok is
  // examined.
  const bool ok = EVP_MAC_init(ctx, key_ptr, key.size(), params) == 1 &&
                  EVP_MAC_update(ctx, data.data(), data.size()) == 1 &&
                  EVP_MAC_final(ctx, out.data(), &length, out.size()) == 1 && length == N;
  EVP_MAC_CTX_free(ctx);  // also cleanses the key schedule
  if (!ok) detail::library_failure("HMAC");
  return out;
}

}  // namespace

Sha256Digest hmac_sha256(ByteView key, ByteView data) { return hmac<32>("SHA256", key, data); }

Sha512Digest hmac_sha512(ByteView key, ByteView data) { return hmac<64>("SHA512", key, data); }

}  // namespace zub::crypto
