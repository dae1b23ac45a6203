#include "crypto/ed25519.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "crypto/blake2b.hpp"
#include "crypto/library_support.hpp"

namespace zub::crypto {
namespace {

static_assert(crypto_sign_ed25519_SEEDBYTES == kEd25519SeedSize);
static_assert(crypto_sign_ed25519_SECRETKEYBYTES == kEd25519SecretKeySize);
static_assert(crypto_sign_ed25519_PUBLICKEYBYTES == kEd25519PublicKeySize);
static_assert(crypto_sign_ed25519_BYTES == kEd25519SignatureSize);

Status check_verify_sizes(ByteView public_key, ByteView signature) {
  if (public_key.size() != kEd25519PublicKeySize)
    return fail("Ed25519 public key length: expected {}, got {}", kEd25519PublicKeySize,
                public_key.size());
  if (signature.size() != kEd25519SignatureSize)
    return fail("Ed25519 signature length: expected {}, got {}", kEd25519SignatureSize,
                signature.size());
  return {};
}

// RFC 8032 §5.1.3 refuses two kinds of encoding that a lenient decoder maps onto a valid point:
// - y (the low 255 bits, little-endian) not below p = 2^255 - 19: bytes 1..30 all 0xff, the low
//   seven bits of byte 31 set, and byte 0 at least 0xed;
// - x = 0 with the sign bit set. Only y = 1 (the identity) and y = p - 1 (the point of order two)
//   have x = 0, so these are exactly 01 00..00 80 and ec ff..ff ff.
bool canonical_point_encoding(const std::uint8_t* encoding) {
  const bool ones = std::all_of(encoding + 1, encoding + 31, [](std::uint8_t b) { return b == 0xff; });
  const bool zeros = std::all_of(encoding + 1, encoding + 31, [](std::uint8_t b) { return b == 0; });
  const std::uint8_t top = encoding[31] & 0x7f;
  if (ones && top == 0x7f && encoding[0] >= 0xed) return false;  // y >= p
  if ((encoding[31] & 0x80) == 0) return true;
  const bool y_is_one = zeros && top == 0 && encoding[0] == 0x01;
  const bool y_is_minus_one = ones && top == 0x7f && encoding[0] == 0xec;
  return !y_is_one && !y_is_minus_one;
}

// The 64-byte secret keys already found to hold their own seed's public key, so signing with one
// derives the key pair once, not at every call. Only a domain-separated BLAKE2b digest of each
// key is kept, never the key (the seed's 256 bits make the digest as hard to invert as the public
// key). A few entries cover the keys one session signs with; the oldest is replaced first.
class Ed25519CheckedKeys {
 public:
  bool contains(ByteView secret_key) {
    const auto d = digest(secret_key);
    std::lock_guard lock(mutex_);
    bool found = false;
    for (std::size_t i = 0; i < used_; ++i) found |= equal_constant_time(entries_[i], d);
    return found;
  }

  void add(ByteView secret_key) {
    const auto d = digest(secret_key);
    std::lock_guard lock(mutex_);
    entries_[next_] = d;
    next_ = (next_ + 1) % entries_.size();
    if (used_ < entries_.size()) ++used_;
  }

 private:
  static std::array<std::uint8_t, 32> digest(ByteView secret_key) {
    static constexpr char kDomain[] = "zub ed25519 checked secret key";
    std::array<std::uint8_t, 32> out;
    if (!blake2b(secret_key, as_bytes(kDomain), out)) detail::library_failure("BLAKE2b");
    return out;
  }

  std::mutex mutex_;
  std::array<std::array<std::uint8_t, 32>, 8> entries_{};
  std::size_t used_ = 0;
  std::size_t next_ = 0;
};

Ed25519CheckedKeys& ed25519_checked_keys() {
  static Ed25519CheckedKeys keys;
  return keys;
}

void sign_detached(Ed25519Signature& signature, ByteView message, const std::uint8_t* secret_key64) {
  if (crypto_sign_ed25519_detached(signature.data(), nullptr, message.data(), message.size(),
                                   secret_key64) != 0)
    detail::library_failure("Ed25519 signing");
}

}  // namespace

Result<Ed25519KeyPair> ed25519_keypair_from_seed(ByteView seed) {
  if (seed.size() != kEd25519SeedSize)
    return fail("Ed25519 seed length: expected {}, got {}", kEd25519SeedSize, seed.size());
  detail::ensure_sodium();
  Ed25519KeyPair pair{{}, SecretBytes(kEd25519SecretKeySize)};
  if (crypto_sign_ed25519_seed_keypair(pair.public_key.data(), pair.secret_key.data(), seed.data()) != 0)
    detail::library_failure("Ed25519 key generation");
  return pair;
}

Result<Ed25519Signature> ed25519_sign(ByteView secret_key, ByteView message) {
  if (secret_key.size() != kEd25519SeedSize && secret_key.size() != kEd25519SecretKeySize)
    return fail("Ed25519 secret key length: expected {} or {}, got {}", kEd25519SeedSize,
                kEd25519SecretKeySize, secret_key.size());
  Ed25519Signature signature{};
  if (secret_key.size() == kEd25519SecretKeySize && ed25519_checked_keys().contains(secret_key)) {
    detail::ensure_sodium();
    sign_detached(signature, message, secret_key.data());
    return signature;
  }
  auto pair = ZUB_TRY(ed25519_keypair_from_seed(secret_key.first(kEd25519SeedSize)));
  if (secret_key.size() == kEd25519SecretKeySize) {
    if (!equal_constant_time(secret_key.subspan(kEd25519SeedSize), pair.public_key))
      return fail("Ed25519 secret key does not match its public key");
    ed25519_checked_keys().add(secret_key);
  }
  sign_detached(signature, message, pair.secret_key.data());
  return signature;
}

Result<bool> ed25519_verify(ByteView public_key, ByteView message, ByteView signature) {
  ZUB_TRY(check_verify_sizes(public_key, signature));
  detail::ensure_sodium();
  return crypto_sign_ed25519_verify_detached(signature.data(), message.data(), message.size(),
                                             public_key.data()) == 0;
}

bool ed25519_public_key_is_point(ByteView public_key) {
  if (public_key.size() != kEd25519PublicKeySize || !canonical_point_encoding(public_key.data())) return false;
  detail::ensure_sodium();
  // Adding a point decodes it and checks it lies on the curve, without the subgroup and
  // small-order rules of crypto_core_ed25519_is_valid_point.
  static constexpr std::uint8_t kBase[32] = {0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                             0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                             0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
  std::uint8_t sum[32];
  return crypto_core_ed25519_add(sum, public_key.data(), kBase) == 0;
}

Result<bool> ed25519_verify_rfc8032(ByteView public_key, ByteView message, ByteView signature) {
  ZUB_TRY(check_verify_sizes(public_key, signature));
  // OpenSSL reduces y modulo p instead of refusing, and hashes the encoding as given; a key or R
  // with a second encoding must fail to decode here, as the RFC says.
  if (!canonical_point_encoding(public_key.data()) || !canonical_point_encoding(signature.data()))
    return false;
  EVP_PKEY* key =
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
  if (key == nullptr) {  // not a point encoding OpenSSL accepts
    ERR_clear_error();
    return false;
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) detail::library_failure("Ed25519 verification");
  bool valid = false;
  if (EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1)
    valid = EVP_DigestVerify(ctx, signature.data(), signature.size(), message.data(),
                             message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  // A refused signature leaves entries on this thread's OpenSSL error queue; drop them so they
  // are not reported later as the cause of an unrelated failure (a TLS handshake, say).
  if (!valid) ERR_clear_error();
  return valid;
}

}  // namespace zub::crypto
