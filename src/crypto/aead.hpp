#pragma once
// Authenticated encryption with associated data: AES-256-GCM, ChaCha20-Poly1305 (RFC 8439,
// 12-byte nonce) and XChaCha20-Poly1305 (24-byte nonce). Sealed output is ciphertext followed by
// the 16-byte tag. Opening a forged, truncated or wrongly keyed message fails with the single
// text "decryption failed", whatever the cause, so the failure gives an attacker nothing to learn.

#include <cstddef>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::crypto {

enum class AeadAlgorithm { aes256_gcm, chacha20_poly1305, xchacha20_poly1305 };

inline constexpr std::size_t kAeadKeySize = 32;
inline constexpr std::size_t kAeadTagSize = 16;
inline constexpr std::string_view kAeadOpenFailed = "decryption failed";

constexpr std::size_t aead_nonce_size(AeadAlgorithm algorithm) {
  return algorithm == AeadAlgorithm::xchacha20_poly1305 ? 24 : 12;
}
std::string_view aead_name(AeadAlgorithm algorithm);

// Errors only for a wrong key or nonce length (the caller's bug, never the data's).
Result<Bytes> aead_seal(AeadAlgorithm algorithm, ByteView key, ByteView nonce, ByteView aad,
                        ByteView plaintext);
// Decrypted data is returned in a wiping buffer: it is usually a key or a secret document.
Result<SecretBytes> aead_open(AeadAlgorithm algorithm, ByteView key, ByteView nonce, ByteView aad,
                              ByteView sealed);

// XChaCha20-Poly1305 in place, for large buffers: `buffer` holds the plaintext followed by
// kAeadTagSize spare bytes, and receives the ciphertext followed by the tag.
Status xchacha20poly1305_seal_in_place(ByteView key, ByteView nonce, ByteView aad,
                                       MutableByteView buffer);
// The reverse: `buffer` holds the ciphertext and tag; on success its first size - kAeadTagSize
// bytes hold the plaintext. Error: kAeadOpenFailed.
Status xchacha20poly1305_open_in_place(ByteView key, ByteView nonce, ByteView aad, MutableByteView buffer);

inline Result<Bytes> aes256gcm_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) {
  return aead_seal(AeadAlgorithm::aes256_gcm, key, nonce, aad, plaintext);
}
inline Result<SecretBytes> aes256gcm_open(ByteView key, ByteView nonce, ByteView aad, ByteView sealed) {
  return aead_open(AeadAlgorithm::aes256_gcm, key, nonce, aad, sealed);
}
inline Result<Bytes> chacha20poly1305_seal(ByteView key, ByteView nonce, ByteView aad,
                                           ByteView plaintext) {
  return aead_seal(AeadAlgorithm::chacha20_poly1305, key, nonce, aad, plaintext);
}
inline Result<SecretBytes> chacha20poly1305_open(ByteView key, ByteView nonce, ByteView aad,
                                                 ByteView sealed) {
  return aead_open(AeadAlgorithm::chacha20_poly1305, key, nonce, aad, sealed);
}
inline Result<Bytes> xchacha20poly1305_seal(ByteView key, ByteView nonce, ByteView aad,
                                            ByteView plaintext) {
  return aead_seal(AeadAlgorithm::xchacha20_poly1305, key, nonce, aad, plaintext);
}
inline Result<SecretBytes> xchacha20poly1305_open(ByteView key, ByteView nonce, ByteView aad,
                                                  ByteView sealed) {
  return aead_open(AeadAlgorithm::xchacha20_poly1305, key, nonce, aad, sealed);
}

}  // namespace zub::crypto
