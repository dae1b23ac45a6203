#pragma once
// secp256k1 keys and recoverable ECDSA (libsecp256k1): deterministic nonces (RFC 6979) and
// low-s signatures, as Bitcoin-family and EVM chains require.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::crypto {

inline constexpr std::size_t kSecp256k1SecretKeySize = 32;
inline constexpr std::size_t kSecp256k1CompressedSize = 33;
inline constexpr std::size_t kSecp256k1UncompressedSize = 65;
inline constexpr std::size_t kSecp256k1HashSize = 32;
// r (32) || s (32) || recovery id (one byte, 0..3).
inline constexpr std::size_t kSecp256k1RecoverableSignatureSize = 65;
using Secp256k1RecoverableSignature = std::array<std::uint8_t, 65>;

// True when `secret_key` is 32 bytes holding a number in 1..n-1.
bool secp256k1_secret_key_valid(ByteView secret_key);
// The public key of a secret key: 33 bytes compressed or 65 bytes uncompressed (0x04 || X || Y).
Result<Bytes> secp256k1_public_key(ByteView secret_key, bool compressed);
// True when `public_key` is a valid point in compressed or uncompressed form.
bool secp256k1_public_key_valid(ByteView public_key);
// Re-encodes a valid public key in the other (or the same) form.
Result<Bytes> secp256k1_public_key_convert(ByteView public_key, bool compressed);
// (secret_key + tweak) mod n; fails when the tweak is not below n or the sum is zero.
Result<SecretBytes> secp256k1_secret_key_tweak_add(ByteView secret_key, ByteView tweak);
// Signs a 32-byte hash; the signature's s is always in the lower half of the range.
Result<Secp256k1RecoverableSignature> secp256k1_sign_recoverable(ByteView secret_key, ByteView hash);
// The public key that made a recoverable signature over `hash`.
Result<Bytes> secp256k1_recover(ByteView hash, ByteView signature, bool compressed);
// Checks r||s (64 bytes; a 65th recovery byte is ignored) over `hash`. A high-s signature is
// reported invalid (false), as the chains that use these signatures treat it.
Result<bool> secp256k1_verify(ByteView public_key, ByteView hash, ByteView signature);

}  // namespace zub::crypto
