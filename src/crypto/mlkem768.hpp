#pragma once
// ML-KEM-768 key encapsulation (FIPS 203): key generation from the 64-byte seed d || z,
// encapsulation with a given or OS-random message, and decapsulation with implicit rejection
// (a forged or damaged ciphertext yields a pseudo-random secret, not an error).

#include <cstddef>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::crypto::mlkem768 {

inline constexpr std::size_t kEncapsKeySize = 1184, kDecapsKeySize = 2400, kCiphertextSize = 1088,
                             kSharedSecretSize = 32, kSeedSize = 64, kMessageSize = 32;

struct KeyPair {
  Bytes encaps_key;
  SecretBytes decaps_key;
};

// seed = d || z (64 bytes; d first). A seed of any other length gives an empty key pair.
KeyPair keygen(ByteView seed);

// The length check and the modulus check (every 12-bit coefficient below q) of an
// encapsulation key.
Status check_encaps_key(ByteView encaps_key);

struct Encapsulation {
  SecretBytes shared_secret;
  Bytes ciphertext;
};

// m: 32 bytes. Fails only for a malformed key or a wrong message length.
Result<Encapsulation> encaps(ByteView encaps_key, ByteView m);
// m drawn from the OS random source.
Result<Encapsulation> encaps_random(ByteView encaps_key);

// Fails only for wrong lengths or a decapsulation key whose embedded hash does not match its
// encapsulation key; any ciphertext of the right length gives a 32-byte secret.
Result<SecretBytes> decaps(ByteView decaps_key, ByteView ciphertext);

}  // namespace zub::crypto::mlkem768
