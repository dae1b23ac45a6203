/*
 * Stretches a password into key bytes through OpenSSL, once every count and length is known to fit
 * the int parameters it takes. Refusals and library failures both come back as error results.
 */
#include "crypto/pbkdf2.hpp"

#include <climits>

#include <openssl/evp.h>

namespace zub::crypto {

Result<SecretBytes> pbkdf2_hmac_sha512(ByteView password, ByteView salt, std::uint32_t iterations,
                                       std::size_t length) {
  if (iterations == 0 || iterations > static_cast<std::uint32_t>(INT_MAX))
    return fail("PBKDF2 iteration count {} is out of range", iterations);
  // One block per 64 bytes of output; the RFC's limit (2^32-1 blocks) is far above this one.
  if (length == 0 || length > static_cast<std::size_t>(INT_MAX))
    return fail("PBKDF2 output length {} is out of range", length);
  if (password.size() > static_cast<std::size_t>(INT_MAX) ||
      salt.size() > static_cast<std::size_t>(INT_MAX))
    return fail("PBKDF2 input is too long");
  // An empty view need not carry a usable data pointer, so this byte's address is passed instead.
  // The length passed with it is still 0, so the byte itself never enters the derivation.
  static const unsigned char empty = 0;
  SecretBytes out(length);
  const int ok = PKCS5_PBKDF2_HMAC(
      password.empty() ? reinterpret_cast<const char*>(&empty)
                       : reinterpret_cast<const char*>(password.data()),
      static_cast<int>(password.size()), salt.empty() ? &empty : salt.data(),
      static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha512(),
      static_cast<int>(length), out.data());
  if (ok != 1) return fail("PBKDF2-HMAC-SHA512 derivation failed");
  return out;
}

}  // namespace zub::crypto
