#include "crypto/aead_stream.hpp"

#include <algorithm>
#include <utility>

#include <openssl/evp.h>

#include "crypto/library_support.hpp"

namespace zub::crypto {
namespace aead_stream_detail {

// OpenSSL's update calls take int lengths.
constexpr std::size_t kStreamSlice = std::size_t{1} << 30;

Result<evp_cipher_ctx_st*> start(ByteView key, ByteView nonce, bool encrypt) {
  if (key.size() != kAeadKeySize)
    return fail("AES-256-GCM key length: expected {}, got {}", kAeadKeySize, key.size());
  if (nonce.size() != aead_nonce_size(AeadAlgorithm::aes256_gcm))
    return fail("AES-256-GCM nonce length: expected {}, got {}",
                aead_nonce_size(AeadAlgorithm::aes256_gcm), nonce.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) detail::library_failure("AES-256-GCM");
  if (EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data(),
                        encrypt ? 1 : 0) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    detail::library_failure("AES-256-GCM");
  }
  return ctx;
}

}  // namespace aead_stream_detail

Result<Aes256GcmStream> Aes256GcmStream::seal(ByteView key, ByteView nonce) {
  return Aes256GcmStream(ZUB_TRY(aead_stream_detail::start(key, nonce, true)));
}

Result<Aes256GcmStream> Aes256GcmStream::open(ByteView key, ByteView nonce) {
  return Aes256GcmStream(ZUB_TRY(aead_stream_detail::start(key, nonce, false)));
}

Aes256GcmStream::~Aes256GcmStream() { EVP_CIPHER_CTX_free(ctx_); }  // cleanses the key schedule

Aes256GcmStream::Aes256GcmStream(Aes256GcmStream&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)) {}

Aes256GcmStream& Aes256GcmStream::operator=(Aes256GcmStream&& other) noexcept {
  if (this != &other) {
    EVP_CIPHER_CTX_free(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

void Aes256GcmStream::update_in_place(MutableByteView data) {
  for (std::size_t at = 0; at < data.size(); at += aead_stream_detail::kStreamSlice) {
    const auto n = static_cast<int>(std::min(aead_stream_detail::kStreamSlice, data.size() - at));
    int written = 0;
    if (EVP_CipherUpdate(ctx_, data.data() + at, &written, data.data() + at, n) != 1 ||
        written != n)
      detail::library_failure("AES-256-GCM");
  }
}

void Aes256GcmStream::update(ByteView in, MutableByteView out) {
  if (out.size() != in.size()) detail::library_failure("AES-256-GCM");
  for (std::size_t at = 0; at < in.size(); at += aead_stream_detail::kStreamSlice) {
    const auto n = static_cast<int>(std::min(aead_stream_detail::kStreamSlice, in.size() - at));
    int written = 0;
    if (EVP_CipherUpdate(ctx_, out.data() + at, &written, in.data() + at, n) != 1 || written != n)
      detail::library_failure("AES-256-GCM");
  }
}

AeadTag Aes256GcmStream::seal_finish() {
  AeadTag tag{};
  int final_length = 0;
  if (EVP_CipherFinal_ex(ctx_, tag.data(), &final_length) != 1 || final_length != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAeadTagSize), tag.data()) != 1)
    detail::library_failure("AES-256-GCM encryption");
  return tag;
}

Status Aes256GcmStream::open_finish(ByteView tag) {
  if (tag.size() != kAeadTagSize) return fail("{}", kAeadOpenFailed);
  AeadTag copy{};
  std::copy(tag.begin(), tag.end(), copy.begin());
  std::array<std::uint8_t, 16> unused{};
  int final_length = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAeadTagSize), copy.data()) != 1 ||
      EVP_CipherFinal_ex(ctx_, unused.data(), &final_length) != 1)
    return fail("{}", kAeadOpenFailed);
  return {};
}

}  // namespace zub::crypto
