/*
 * Derives key material with OpenSSL's HKDF. The functions that return SecretBytes allocate the
 * buffer and pass it down to hkdf_sha256_into, which does the derivation in a context of its own.
 * A bad length or a failed derivation comes back as an error, while a failed fetch or context
 * allocation ends in library_failure.
 */
#include "crypto/hkdf.hpp"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "crypto/library_support.hpp"

namespace zub::crypto {
namespace {

EVP_KDF* hkdf_algorithm() {
  // Fetched once, on first use, and kept for the life of the process; C++ makes this
  // initialisation thread-safe, so concurrent first callers share one fetch.
  static EVP_KDF* kdf = [] {
    EVP_KDF* fetched = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (fetched == nullptr) detail::library_failure("HKDF");
    return fetched;
  }();
  return kdf;
}

// OpenSSL reads a null octet-string pointer as "parameter absent"; empty input needs a real one.
void* octets(ByteView bytes) {
  static unsigned char empty = 0;
  return bytes.empty() ? &empty : const_cast<std::uint8_t*>(bytes.data());
}

Status check_length(std::size_t length) {
  if (length == 0 || length > kHkdfSha256MaxOutput)
    return fail("HKDF-SHA256 output length {} is out of range 1..{}", length,
                kHkdfSha256MaxOutput);
  return {};
}

}  // namespace

Status hkdf_sha256_into(ByteView ikm, ByteView salt, ByteView info, MutableByteView out) {
  ZUB_TRY(check_length(out.size()));
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(hkdf_algorithm());
  if (ctx == nullptr) detail::library_failure("HKDF");
  // Five slots cover the fullest case: digest, key, salt, info and the end marker. Another
  // parameter needs a larger array.
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, octets(ikm), ikm.size());
  if (!salt.empty())
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, octets(salt), salt.size());
  if (!info.empty())
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, octets(info), info.size());
  params[n] = OSSL_PARAM_construct_end();
  const bool ok = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
  EVP_KDF_CTX_free(ctx);  // cleanses its copies of the key material
  if (!ok) {
    secure_wipe(out);
    return fail("HKDF-SHA256 derivation failed");
  }
  return {};
}

Result<SecretBytes> hkdf_sha256(ByteView ikm, ByteView salt, ByteView info, std::size_t length) {
  // Checked before the allocation, so an oversized length is refused without reserving memory for
  // it.
  ZUB_TRY(check_length(length));
  SecretBytes out(length);
  ZUB_TRY(hkdf_sha256_into(ikm, salt, info, out.span()));
  return out;
}

Result<SecretBytes> hkdf_sha256_no_salt(ByteView ikm, ByteView info, std::size_t length) {
  return hkdf_sha256(ikm, {}, info, length);
}

}  // namespace zub::crypto
