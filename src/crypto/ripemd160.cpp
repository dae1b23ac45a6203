#include "crypto/ripemd160.hpp"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "crypto/library_support.hpp"

namespace zub::crypto {
namespace {

// Recent OpenSSL 3.0 releases carry RIPEMD-160 in the default provider; older ones only in the
// legacy provider. The legacy provider is loaded into a private library context so that the
// process-wide default context keeps its automatic provider selection untouched.
const EVP_MD* md_ripemd160() {
  static const EVP_MD* md = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
    if (fetched != nullptr) return fetched;
    OSSL_LIB_CTX* legacy_ctx = OSSL_LIB_CTX_new();
    if (legacy_ctx != nullptr && OSSL_PROVIDER_load(legacy_ctx, "legacy") != nullptr)
      fetched = EVP_MD_fetch(legacy_ctx, "RIPEMD160", nullptr);
    if (fetched == nullptr) detail::library_failure("RIPEMD-160 (no provider offers it)");
    return fetched;
  }();
  return md;
}

}  // namespace

Ripemd160Digest ripemd160(ByteView data) {
  Ripemd160Digest out{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, md_ripemd160(), nullptr) != 1 ||
      length != out.size())
    detail::library_failure("RIPEMD-160");
  return out;
}

}  // namespace zub::crypto
