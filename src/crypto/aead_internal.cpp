/*
 * Drives AES-256-GCM through OpenSSL step by step and holds the key and nonce length check. The
 * caller owns the context and calls gcm_init before gcm_update, which may be repeated to feed data
 * in parts.
 */
#include "crypto/aead_internal.hpp"

#include <algorithm>

#include "crypto/library_support.hpp"

namespace zub::crypto::aead_internal {

namespace {
// OpenSSL takes an update's length as an int; 2^30 fits, and 2.5 GiB goes through in three calls.
constexpr std::size_t kSlice = std::size_t{1} << 30;
}  // namespace

Status check_sizes(AeadAlgorithm algorithm, ByteView key, ByteView nonce) {
  if (key.size() != kAeadKeySize)
    return fail("{} key length: expected {}, got {}", aead_name(algorithm), kAeadKeySize, key.size());
  if (nonce.size() != aead_nonce_size(algorithm))
    return fail("{} nonce length: expected {}, got {}", aead_name(algorithm), aead_nonce_size(algorithm),
                nonce.size());
  return {};
}

const EVP_CIPHER* aes256gcm_cipher() {
  // Fetched once, even when threads race here, and not freed, so the pointer stays valid for later
  // calls.
  static const EVP_CIPHER* cipher = [] {
    EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (fetched == nullptr) detail::library_failure("AES-256-GCM");
    return fetched;
  }();
  return cipher;
}

bool gcm_init(EVP_CIPHER_CTX* ctx, bool encrypt, ByteView key, ByteView nonce) {
  return EVP_CipherInit_ex(ctx, aes256gcm_cipher(), nullptr, key.data(), nonce.data(), encrypt ? 1 : 0) == 1;
}

bool gcm_update(EVP_CIPHER_CTX* ctx, ByteView in, std::uint8_t* out) {
  for (std::size_t at = 0; at < in.size(); at += kSlice) {
    int written = 0;
    const auto n = static_cast<int>(std::min(kSlice, in.size() - at));
    // Associated data has no output, so `written` is compared only when there is some. Empty input
    // skips the loop and succeeds.
    if (EVP_CipherUpdate(ctx, out == nullptr ? nullptr : out + at, &written, in.data() + at, n) != 1 ||
        (out != nullptr && written != n))
      return false;
  }
  return true;
}

}  // namespace zub::crypto::aead_internal
