#pragma once
// SLH-DSA-SHA2-128s, the stateless hash-based signature (pure form with a context string).
// Release material is verified with the context "zub-slh-dsa-v1"; signing serves test fixtures
// and tools (one signature costs a few million SHA-256 compressions).

#include <cstddef>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::crypto::slhdsa_sha2_128s {

inline constexpr std::size_t kPublicKeySize = 32, kSecretKeySize = 64, kSignatureSize = 7856,
                             kSeedSize = 16;

struct KeyPair {
  Bytes public_key;        // PK.seed || PK.root
  SecretBytes secret_key;  // SK.seed || SK.prf || PK.seed || PK.root
};

// Key generation from the three 16-byte seeds (each must be kSeedSize bytes; other sizes are a
// programming error and end the process).
KeyPair keygen(ByteView sk_seed, ByteView sk_prf, ByteView pk_seed);

// Signs M' = 0x00 || len(context) || context || message. An empty `addrnd` gives the deterministic
// signature; otherwise it must be kSeedSize fresh random bytes. Fails on a secret key of the wrong
// size, a context over 255 bytes or an addrnd of the wrong size.
Result<Bytes> sign(ByteView secret_key, ByteView message, ByteView context, ByteView addrnd);

// False for any malformed input (sizes, context over 255 bytes) as well as for a bad signature.
bool verify(ByteView public_key, ByteView message, ByteView signature, ByteView context);

}  // namespace zub::crypto::slhdsa_sha2_128s
