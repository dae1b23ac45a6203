/*
 * Derives X25519 public keys and shared secrets through libsodium and turns wrong lengths and
 * refused keys into errors. Both ways of making a key pair go through x25519_public_key, so the
 * public half is computed from the very secret stored beside it. The functions that multiply check
 * their lengths and call ensure_sodium before they reach the library.
 */
#include "crypto/x25519.hpp"

#include <sodium.h>

#include "crypto/library_support.hpp"
#include "platform/random.hpp"

namespace zub::crypto {

// The library functions take bare pointers without lengths, so its sizes must agree with the
// buffers used here.
static_assert(crypto_scalarmult_curve25519_BYTES == kX25519KeySize);
static_assert(crypto_scalarmult_curve25519_SCALARBYTES == kX25519KeySize);

Result<X25519PublicKey> x25519_public_key(ByteView secret_key) {
  if (secret_key.size() != kX25519KeySize)
    return fail("X25519 secret key length: expected {}, got {}", kX25519KeySize, secret_key.size());
  detail::ensure_sodium();
  X25519PublicKey public_key{};
  // Fails only for a secret that clamps to zero, which clamping makes impossible.
  if (crypto_scalarmult_curve25519_base(public_key.data(), secret_key.data()) != 0)
    return fail("invalid X25519 secret key");
  return public_key;
}

// The length check inside x25519_public_key runs before the secret is copied into the pair.
Result<X25519KeyPair> x25519_keypair_from_secret(ByteView secret_key) {
  auto public_key = ZUB_TRY(x25519_public_key(secret_key));
  return X25519KeyPair{SecretBytes(secret_key), public_key};
}

Result<X25519KeyPair> x25519_generate() {
  SecretBytes secret_key(kX25519KeySize);
  ZUB_TRY_CTX(platform::random_fill(secret_key.span()), "X25519 key generation failed");
  // Must come before the return, which moves secret_key away.
  auto public_key = ZUB_TRY(x25519_public_key(secret_key));
  return X25519KeyPair{std::move(secret_key), public_key};
}

Result<SecretBytes> x25519(ByteView secret_key, ByteView peer_public_key) {
  if (secret_key.size() != kX25519KeySize)
    return fail("X25519 secret key length: expected {}, got {}", kX25519KeySize, secret_key.size());
  if (peer_public_key.size() != kX25519KeySize)
    return fail("X25519 public key length: expected {}, got {}", kX25519KeySize,
                peer_public_key.size());
  detail::ensure_sodium();
  SecretBytes shared(kX25519KeySize);
  // libsodium returns -1 exactly when the result is all zeros (a small-order peer point).
  if (crypto_scalarmult_curve25519(shared.data(), secret_key.data(), peer_public_key.data()) != 0)
    return fail("invalid X25519 public key: low-order point");
  return shared;
}

}  // namespace zub::crypto
