/*
 * Computes SHA-256 and SHA-512 over whole buffers, or SHA-256 piece by piece through an object
 * that owns an OpenSSL context. Both routes share digest descriptors that are fetched on first use
 * and kept for the life of the process. No errors are returned: failures go to library_failure.
 */
#include "crypto/sha2.hpp"

#include <utility>

#include <openssl/evp.h>

#include "crypto/library_support.hpp"

namespace zub::crypto {
namespace {

// Fetching a digest by name costs a lookup in OpenSSL 3; do it once per process.
const EVP_MD* fetch_md(const char* name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (md == nullptr) detail::library_failure(name);
  return md;
}

const EVP_MD* md_sha256() {
  static const EVP_MD* md = fetch_md("SHA256");
  return md;
}

const EVP_MD* md_sha512() {
  static const EVP_MD* md = fetch_md("SHA512");
  return md;
}

// N must be the true size of `md`: OpenSSL writes the full digest whatever N says, and the length
// comparison comes only after that write.
template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, ByteView data, const char* name) {
  std::array<std::uint8_t, N> out{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1 || length != N)
    detail::library_failure(name);
  return out;
}

}  // namespace

Sha256Digest sha256(ByteView data) { return digest<32>(md_sha256(), data, "SHA-256"); }

Sha512Digest sha512(ByteView data) { return digest<64>(md_sha512(), data, "SHA-512"); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, md_sha256(), nullptr) != 1)
    detail::library_failure("SHA-256 init");
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

// The source is left with a null context, which its destructor can still pass to the free call,
// but update() and finish() refuse it until a new object is assigned to it.
Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

void Sha256::update(ByteView data) {
  if (ctx_ == nullptr) detail::library_failure("SHA-256 used after move");
  if (EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1) detail::library_failure("SHA-256");
}

Sha256Digest Sha256::finish() {
  if (ctx_ == nullptr) detail::library_failure("SHA-256 used after move");
  Sha256Digest out{};
  unsigned int length = 0;
  // A finalised context takes no more data, so it is initialised again at once, keeping the same
  // allocation for the next message.
  if (EVP_DigestFinal_ex(ctx_, out.data(), &length) != 1 || length != out.size() ||
      EVP_DigestInit_ex(ctx_, md_sha256(), nullptr) != 1)
    detail::library_failure("SHA-256");
  return out;
}

}  // namespace zub::crypto
