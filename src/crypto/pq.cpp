#include "crypto/pq.hpp"


#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "platform/random.hpp"

namespace zub::crypto {
namespace {

// The system signs and verifies with the empty context string throughout.
constexpr ByteView kEmptyContext{};

Status check_length(std::string_view what, std::size_t expected, std::size_t got) {
  if (got != expected) return fail("{} length: expected {}, got {}", what, expected, got);
  return {};
}

// Blanks around the text, then every leading "0x" (lower-case x only), then plain hex.
Result<Bytes> decode_prefixed_hex(std::string_view text) {
  text = codec::trim(text);
  while (text.starts_with("0x")) text.remove_prefix(2);
  return codec::hex_decode(text);
}

// Lower-case hex straight into a wiping buffer, so the secret never sits in a plain string.
SecretBytes hex_encode_secret(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  SecretBytes out(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = static_cast<std::uint8_t>(kDigits[bytes[i] >> 4]);
    out[2 * i + 1] = static_cast<std::uint8_t>(kDigits[bytes[i] & 0x0f]);
  }
  return out;
}

}  // namespace

Result<bool> mldsa_verify(ByteView message, ByteView signature, ByteView public_key) {
  if (public_key.size() != kMldsaPublicKeySize)
    return fail("invalid ML-DSA public key length: expected {}, got {}", kMldsaPublicKeySize,
                public_key.size());
  if (signature.size() != kMldsaSignatureSize)
    return fail("invalid ML-DSA signature length: expected {}, got {}", kMldsaSignatureSize,
                signature.size());
  return mldsa65::verify(public_key, message, signature, kEmptyContext);
}

Result<bool> mldsa_verify_hex(ByteView message, std::string_view signature_hex,
                              std::string_view public_key_hex) {
  auto signature = decode_prefixed_hex(signature_hex);
  if (!signature) return fail("dilithium_sig_hex is not valid hex");
  auto public_key = decode_prefixed_hex(public_key_hex);
  if (!public_key) return fail("dilithium_pubkey_hex is not valid hex");
  return mldsa_verify(message, *signature, *public_key);
}

Result<Bytes> mldsa_sign_checked(ByteView message, ByteView secret_key, ByteView public_key) {
  if (secret_key.size() != kMldsaSecretKeySize)
    return fail("invalid ML-DSA secret key length: expected {}, got {}", kMldsaSecretKeySize,
                secret_key.size());
  SecretBytes rnd(mldsa65::kRandomSize);
  if (auto drawn = platform::random_fill(rnd.span()); !drawn)
    return fail_with(std::move(drawn).error(), "ML-DSA signing failed");
  auto signed_ = mldsa65::sign(secret_key, message, kEmptyContext, rnd);
  rnd.wipe();
  // A refused key (one whose s1/s2 lie outside the range key generation makes) says why.
  if (!signed_) return fail_with(std::move(signed_).error(), "ML-DSA signing failed");
  if (signed_->size() != kMldsaSignatureSize) {
    secure_wipe(*signed_);
    return fail("ML-DSA signing failed");
  }
  Bytes signature = std::move(*signed_);
  auto valid = mldsa_verify(message, signature, public_key);
  if (!valid || !*valid) {
    // A signature that its own public key rejects is never handed out, not even in memory.
    secure_wipe(signature);
    if (!valid) return fail(std::move(valid).error());
    return fail("DILITHIUM_SELF_VERIFY_FAILED");
  }
  return signature;
}

Result<MldsaKeyPair> mldsa_keypair_from_seed(ByteView seed) {
  if (seed.size() != kMldsaSeedSize)
    return fail("invalid ML-DSA seed length: expected {}, got {}", kMldsaSeedSize, seed.size());
  auto keys = mldsa65::keygen(seed);
  return MldsaKeyPair{std::move(keys.public_key), std::move(keys.secret_key)};
}

Result<MldsaHexKeyPair> mldsa_generate_hex() {
  SecretBytes seed(kMldsaSeedSize);
  if (auto drawn = platform::random_fill(seed.span()); !drawn)
    return fail("ML-DSA key generation failed: {}", drawn.error().render());
  auto keys = ZUB_TRY(mldsa_keypair_from_seed(seed));
  seed.wipe();
  return MldsaHexKeyPair{codec::hex_encode(keys.public_key), hex_encode_secret(keys.secret_key)};
}

Status mlkem_public_key_check(ByteView public_key) {
  ZUB_TRY(check_length("ML-KEM public key", kMlkemPublicKeySize, public_key.size()));
  if (auto valid = mlkem768::check_encaps_key(public_key); !valid)
    return fail("invalid ML-KEM public key: {}", valid.error().render());
  return {};
}

Result<MlkemEncapsulation> mlkem_encapsulate(ByteView public_key) {
  ZUB_TRY(mlkem_public_key_check(public_key));
  SecretBytes m(mlkem768::kMessageSize);
  if (auto drawn = platform::random_fill(m.span()); !drawn)
    return fail_with(std::move(drawn).error(), "ML-KEM encapsulation failed");
  return mlkem768::encaps(public_key, m);
}

Result<SecretBytes> mlkem_decapsulate(ByteView ciphertext, ByteView secret_seed) {
  ZUB_TRY(check_length("ML-KEM ciphertext", kMlkemCiphertextSize, ciphertext.size()));
  ZUB_TRY(check_length("ML-KEM secret seed", kMlkemSeedSize, secret_seed.size()));
  // The expanded decapsulation key lives only inside this call (wiped with `keys`).
  const auto keys = mlkem768::keygen(secret_seed);
  return mlkem768::decaps(keys.decaps_key, ciphertext);
}

Result<MlkemKeys> mlkem_keys_from_seed(ByteView seed) {
  ZUB_TRY(check_length("ML-KEM secret seed", kMlkemSeedSize, seed.size()));
  auto keys = mlkem768::keygen(seed);
  // The secret side is represented by its seed alone: d || z, exactly as given.
  return MlkemKeys{std::move(keys.encaps_key), SecretBytes(seed)};
}

}  // namespace zub::crypto
