#pragma once
// ML-DSA-65 signatures (FIPS 204): key generation from a 32-byte seed, hedged or deterministic
// signing with a caller-supplied 32-byte rnd, and verification; the pure form binds a context
// string of at most 255 bytes.

#include <cstddef>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::crypto::mldsa65 {

inline constexpr std::size_t kPublicKeySize = 1952, kSecretKeySize = 4032, kSignatureSize = 3309,
                             kSeedSize = 32, kRandomSize = 32;

struct KeyPair {
  Bytes public_key;
  SecretBytes secret_key;
};

// ML-DSA.KeyGen_internal(xi) from a 32-byte seed. A seed of any other length yields an empty
// key pair (which sign and verify then refuse).
KeyPair keygen(ByteView seed);

// Pure ML-DSA.Sign: signs M' = 0x00 || len(context) || context || message with rnd (32 bytes;
// all zeros gives the deterministic variant, OS random bytes the hedged one).
// Fails for a secret key of the wrong length, a context over 255 bytes or rnd not 32 bytes.
Result<Bytes> sign(ByteView secret_key, ByteView message, ByteView context, ByteView rnd);

// Pure ML-DSA.Verify with a context; false for any wrong length, a context over 255 bytes, or a
// signature that does not verify (including malformed hint encodings).
bool verify(ByteView public_key, ByteView message, ByteView signature, ByteView context);

// Sign_internal and Verify_internal on an already formatted message M'.
Result<Bytes> sign_internal(ByteView secret_key, ByteView message_prime, ByteView rnd);
bool verify_internal(ByteView public_key, ByteView message_prime, ByteView signature);

}  // namespace zub::crypto::mldsa65
