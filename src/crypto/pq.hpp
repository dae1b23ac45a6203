#pragma once
// The post-quantum operations of the whole system: ML-DSA-65 signatures (pure, empty context,
// hedged) and ML-KEM-768 key encapsulation whose secret side is only ever its 64-byte seed.
// These wrappers fix the sizes and their error texts, draw the randomness, check every fresh
// signature against its public key, and wipe secret intermediates. They keep no state.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "crypto/mldsa65.hpp"
#include "crypto/mlkem768.hpp"

namespace zub::crypto {

inline constexpr std::size_t kMldsaPublicKeySize = mldsa65::kPublicKeySize;  // 1952
inline constexpr std::size_t kMldsaSecretKeySize = mldsa65::kSecretKeySize;  // 4032
inline constexpr std::size_t kMldsaSignatureSize = mldsa65::kSignatureSize;  // 3309
inline constexpr std::size_t kMldsaSeedSize = mldsa65::kSeedSize;            // 32
inline constexpr std::size_t kMlkemPublicKeySize = mlkem768::kEncapsKeySize;      // 1184
inline constexpr std::size_t kMlkemCiphertextSize = mlkem768::kCiphertextSize;    // 1088
inline constexpr std::size_t kMlkemSeedSize = mlkem768::kSeedSize;                // 64
inline constexpr std::size_t kMlkemSharedSecretSize = mlkem768::kSharedSecretSize;  // 32

// ---- ML-DSA-65 ---------------------------------------------------------------------------

// true/false for a well-formed pair of lengths (a malformed key or signature of the right
// length is simply false); an error when the public key (checked first) or the signature has
// the wrong length.
Result<bool> mldsa_verify(ByteView message, ByteView signature, ByteView public_key);

// The same over hex texts: blanks around them and any number of leading "0x" are ignored,
// either letter case is accepted. Errors "dilithium_sig_hex is not valid hex" and
// "dilithium_pubkey_hex is not valid hex".
Result<bool> mldsa_verify_hex(ByteView message, std::string_view signature_hex,
                              std::string_view public_key_hex);

// A hedged signature (32 fresh OS-random bytes) that has been verified against `public_key`
// before it is returned; a secret key that does not belong to `public_key` gives
// "DILITHIUM_SELF_VERIFY_FAILED".
Result<Bytes> mldsa_sign_checked(ByteView message, ByteView secret_key, ByteView public_key);

struct MldsaKeyPair {
  Bytes public_key;        // 1952 bytes
  SecretBytes secret_key;  // 4032 bytes
};
// The key pair of a 32-byte seed (the same seed always gives the same keys).
Result<MldsaKeyPair> mldsa_keypair_from_seed(ByteView seed);

struct MldsaHexKeyPair {
  std::string public_key_hex;  // 3904 lower-case hex digits
  SecretBytes secret_key_hex;  // 8064 lower-case hex digits, as text in a wiping buffer
};
// A fresh key pair from an OS-random seed, as hex.
Result<MldsaHexKeyPair> mldsa_generate_hex();

// ---- ML-KEM-768 --------------------------------------------------------------------------

// Nothing when `public_key` is a valid encapsulation key; else
// "ML-KEM public key length: expected 1184, got {n}" or "invalid ML-KEM public key: {why}".
Status mlkem_public_key_check(ByteView public_key);

using MlkemEncapsulation = mlkem768::Encapsulation;  // shared secret (32), ciphertext (1088)
// Encapsulates a fresh OS-random secret to `public_key`.
Result<MlkemEncapsulation> mlkem_encapsulate(ByteView public_key);

// The shared secret of `ciphertext` for the key of the 64-byte `secret_seed` (d || z). A
// ciphertext of the right length that was made for another key gives an unrelated secret, not an
// error (implicit rejection): the caller's authenticated decryption is what fails.
Result<SecretBytes> mlkem_decapsulate(ByteView ciphertext, ByteView secret_seed);

struct MlkemKeys {
  Bytes public_key;  // the 1184-byte encapsulation key
  SecretBytes seed;  // the 64-byte seed that stands for the secret side
};
Result<MlkemKeys> mlkem_keys_from_seed(ByteView seed);

}  // namespace zub::crypto
