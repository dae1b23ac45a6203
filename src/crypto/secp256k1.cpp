/*
 * Wraps libsecp256k1 so that callers deal only in byte views and results. The library takes bare
 * pointers to fixed-size inputs, so lengths are checked before any pointer reaches it. Keys and
 * signatures are then parsed into its opaque structs, used, and serialised back to bytes. Every
 * call shares one context, created on first use. Bad input gives an error or false, while a
 * failure that valid input cannot cause goes to library_failure.
 */
#include "crypto/secp256k1.hpp"

#include <array>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "crypto/library_support.hpp"
#include "platform/random.hpp"

namespace zub::crypto {
namespace {

// One context for the whole process. It is randomised once (blinding against side channels);
// after that every call only reads it, which the library allows from any thread.
const secp256k1_context* context() {
  // The initialiser of a function-local static runs once even when threads race to the first call,
  // so the randomising, which writes to the context, is finished before another thread can see it.
  // The context is never destroyed and stays valid until the process ends.
  static const secp256k1_context* ctx = [] {
    secp256k1_context* created = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    if (created == nullptr) detail::library_failure("secp256k1 context");
    std::array<std::uint8_t, 32> seed{};
    // Without OS randomness the context still works correctly, only without blinding.
    if (platform::random_fill(seed)) {
      if (secp256k1_context_randomize(created, seed.data()) != 1)
        detail::library_failure("secp256k1 context");
    }
    secure_wipe(seed);
    return created;
  }();
  return ctx;
}

// The length must be tested first, since the library reads 32 bytes whatever the view holds. Zero
// and values of n or above are then refused.
Status check_secret_key(ByteView secret_key) {
  if (secret_key.size() != kSecp256k1SecretKeySize)
    return fail("secp256k1 secret key length: expected {}, got {}", kSecp256k1SecretKeySize,
                secret_key.size());
  if (secp256k1_ec_seckey_verify(context(), secret_key.data()) != 1)
    return fail("invalid secp256k1 secret key");
  return {};
}

Status check_hash(ByteView hash) {
  if (hash.size() != kSecp256k1HashSize)
    return fail("secp256k1 message hash length: expected {}, got {}", kSecp256k1HashSize,
                hash.size());
  return {};
}

// `length` goes in as the room available and comes back as the bytes written, so it must equal 33
// or 65 again afterwards.
Bytes serialize(const secp256k1_pubkey& key, bool compressed) {
  Bytes out(compressed ? kSecp256k1CompressedSize : kSecp256k1UncompressedSize);
  std::size_t length = out.size();
  if (secp256k1_ec_pubkey_serialize(context(), out.data(), &length, &key,
                                    compressed ? SECP256K1_EC_COMPRESSED
                                               : SECP256K1_EC_UNCOMPRESSED) != 1 ||
      length != out.size())
    detail::library_failure("secp256k1 public key encoding");
  return out;
}

// `out` may be used only after a true return. Besides the size, the library checks the prefix byte
// and that the point lies on the curve. It also takes the 65-byte hybrid prefixes 0x06 and 0x07,
// which serialize() turns into 0x04 or a compressed key.
bool parse_public_key(ByteView public_key, secp256k1_pubkey& out) {
  if (public_key.size() != kSecp256k1CompressedSize && public_key.size() != kSecp256k1UncompressedSize)
    return false;
  return secp256k1_ec_pubkey_parse(context(), &out, public_key.data(), public_key.size()) == 1;
}

}  // namespace

bool secp256k1_secret_key_valid(ByteView secret_key) {
  return secret_key.size() == kSecp256k1SecretKeySize &&
         secp256k1_ec_seckey_verify(context(), secret_key.data()) == 1;
}

Result<Bytes> secp256k1_public_key(ByteView secret_key, bool compressed) {
  ZUB_TRY(check_secret_key(secret_key));
  secp256k1_pubkey key;
  if (secp256k1_ec_pubkey_create(context(), &key, secret_key.data()) != 1)
    return fail("invalid secp256k1 secret key");
  return serialize(key, compressed);
}

bool secp256k1_public_key_valid(ByteView public_key) {
  secp256k1_pubkey key;
  return parse_public_key(public_key, key);
}

Result<Bytes> secp256k1_public_key_convert(ByteView public_key, bool compressed) {
  secp256k1_pubkey key;
  if (!parse_public_key(public_key, key)) return fail("invalid secp256k1 public key");
  return serialize(key, compressed);
}

Result<SecretBytes> secp256k1_secret_key_tweak_add(ByteView secret_key, ByteView tweak) {
  ZUB_TRY(check_secret_key(secret_key));
  if (tweak.size() != kSecp256k1SecretKeySize)
    return fail("secp256k1 tweak length: expected {}, got {}", kSecp256k1SecretKeySize, tweak.size());
  // The library adds in place, so the sum gets its own buffer and the caller's key is left as it
  // was. A zero tweak gives the same key back; key 5 with tweak n-5 adds up to n, which is zero
  // mod n, and fails.
  SecretBytes sum(secret_key);
  if (secp256k1_ec_seckey_tweak_add(context(), sum.data(), tweak.data()) != 1)
    return fail("secp256k1 tweak-add failed: the tweak is out of range or the sum is zero");
  return sum;
}

Result<Secp256k1RecoverableSignature> secp256k1_sign_recoverable(ByteView secret_key, ByteView hash) {
  ZUB_TRY(check_secret_key(secret_key));
  ZUB_TRY(check_hash(hash));
  secp256k1_ecdsa_recoverable_signature signature;
  // A null nonce function selects RFC 6979; libsecp256k1 always emits low-s signatures.
  if (secp256k1_ecdsa_sign_recoverable(context(), &signature, hash.data(), secret_key.data(),
                                       nullptr, nullptr) != 1)
    return fail("secp256k1 signing failed");
  Secp256k1RecoverableSignature out{};
  int recovery_id = 0;
  if (secp256k1_ecdsa_recoverable_signature_serialize_compact(context(), out.data(), &recovery_id,
                                                              &signature) != 1)
    detail::library_failure("secp256k1 signature encoding");
  // The compact form fills bytes 0 to 63 with r and s and reports the id separately, so it is
  // appended here as a plain 0..3 without the offset of 27 that some formats add.
  out[64] = static_cast<std::uint8_t>(recovery_id);
  return out;
}

Result<Bytes> secp256k1_recover(ByteView hash, ByteView signature, bool compressed) {
  ZUB_TRY(check_hash(hash));
  if (signature.size() != kSecp256k1RecoverableSignatureSize)
    return fail("secp256k1 recoverable signature length: expected {}, got {}",
                kSecp256k1RecoverableSignatureSize, signature.size());
  // The library treats an id outside 0..3 as a misuse of its interface, which by default aborts
  // the process, so it has to be refused beforehand. An id of 27 or 28 is therefore an error here.
  if (signature[64] > 3) return fail("invalid secp256k1 recovery id {}", signature[64]);
  secp256k1_ecdsa_recoverable_signature parsed;
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(context(), &parsed, signature.data(),
                                                          signature[64]) != 1)
    return fail("invalid secp256k1 signature");
  secp256k1_pubkey key;
  // Values that parse can still have no key behind them, for example when r or s is zero.
  if (secp256k1_ecdsa_recover(context(), &key, &parsed, hash.data()) != 1)
    return fail("secp256k1 public key recovery failed");
  return serialize(key, compressed);
}

Result<bool> secp256k1_verify(ByteView public_key, ByteView hash, ByteView signature) {
  ZUB_TRY(check_hash(hash));
  if (signature.size() != 64 && signature.size() != kSecp256k1RecoverableSignatureSize)
    return fail("secp256k1 signature length: expected 64 or 65, got {}", signature.size());
  secp256k1_pubkey key;
  if (!parse_public_key(public_key, key)) return fail("invalid secp256k1 public key");
  secp256k1_ecdsa_signature parsed;
  // An r or s not below the group order counts as a signature that does not match, so the answer
  // is false; wrong lengths and unreadable keys are errors instead.
  if (secp256k1_ecdsa_signature_parse_compact(context(), &parsed, signature.data()) != 1)
    return false;
  // The library accepts only low-s signatures here, and s is deliberately not normalised first, as
  // that would let the high-s twin pass.
  return secp256k1_ecdsa_verify(context(), &parsed, hash.data(), &key) == 1;
}

}  // namespace zub::crypto
