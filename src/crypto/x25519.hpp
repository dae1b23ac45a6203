#pragma once
// X25519 Diffie-Hellman (RFC 7748).

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::crypto {

inline constexpr std::size_t kX25519KeySize = 32;
using X25519PublicKey = std::array<std::uint8_t, 32>;

struct X25519KeyPair {
  SecretBytes secret_key;  // 32 bytes, as given (clamping happens inside every multiplication)
  X25519PublicKey public_key;
};

// The key pair of a 32-byte secret.
Result<X25519KeyPair> x25519_keypair_from_secret(ByteView secret_key);
// A key pair from a fresh random secret.
Result<X25519KeyPair> x25519_generate();
// The public key of a 32-byte secret.
Result<X25519PublicKey> x25519_public_key(ByteView secret_key);
// The 32-byte shared secret of our secret and the peer's public key. A peer key of small order
// gives the all-zero secret, which anyone could compute; it is refused with
// "invalid X25519 public key: low-order point".
Result<SecretBytes> x25519(ByteView secret_key, ByteView peer_public_key);

}  // namespace zub::crypto
