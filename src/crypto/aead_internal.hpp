#pragma once
// What aead.cpp and aead_stream.cpp share: the key and nonce length checks, and the AES-256-GCM
// cipher with its set-up and update in slices (OpenSSL's update calls take int lengths).

#include <cstdint>

#include <openssl/evp.h>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "crypto/aead.hpp"

namespace zub::crypto::aead_internal {

// "{name} key length: expected 32, got {}", "{name} nonce length: expected {}, got {}".
Status check_sizes(AeadAlgorithm algorithm, ByteView key, ByteView nonce);

const EVP_CIPHER* aes256gcm_cipher();
// Key and nonce into `ctx`, for sealing or opening.
bool gcm_init(EVP_CIPHER_CTX* ctx, bool encrypt, ByteView key, ByteView nonce);
// `in` through the cipher into `out` (as long as `in`; it may be `in` itself). With `out` null,
// `in` is taken as associated data.
bool gcm_update(EVP_CIPHER_CTX* ctx, ByteView in, std::uint8_t* out);

}  // namespace zub::crypto::aead_internal
