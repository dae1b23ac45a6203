#pragma once
// Ed25519 signatures (RFC 8032). Two verifiers exist on purpose:
// - ed25519_verify: libsodium's strict rules (canonical S and public key, no small-order public
//   key or R), used for every signature this system makes and checks itself;
// - ed25519_verify_rfc8032: the plain RFC 8032 check as OpenSSL performs it, for release
//   manifests signed by tools that follow only the RFC.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::crypto {

inline constexpr std::size_t kEd25519SeedSize = 32;
inline constexpr std::size_t kEd25519SecretKeySize = 64;  // seed followed by the public key
inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

struct Ed25519KeyPair {
  Ed25519PublicKey public_key;
  SecretBytes secret_key;  // 64 bytes: seed || public key
};

Result<Ed25519KeyPair> ed25519_keypair_from_seed(ByteView seed);
// `secret_key` is the 32-byte seed or the 64-byte seed||public key form; in the latter the public
// half must belong to the seed (a mismatched pair could leak the key through its signatures).
Result<Ed25519Signature> ed25519_sign(ByteView secret_key, ByteView message);
// true/false for a signature of the right shape; an error for a wrong key or signature length.
Result<bool> ed25519_verify(ByteView public_key, ByteView message, ByteView signature);
Result<bool> ed25519_verify_rfc8032(ByteView public_key, ByteView message, ByteView signature);
// True for 32 bytes that canonically encode a point of the curve (small-order points included;
// the strict verifier refuses those itself).
bool ed25519_public_key_is_point(ByteView public_key);

}  // namespace zub::crypto
