#pragma once
// The share's file key on its way to one receiver: wrapped for the receiver's one-time X25519 key
// (a fresh sender key and nonce every time, HKDF-SHA-256, XChaCha20-Poly1305), carried in a signed
// KeyPackage; the two signing payloads of the exchange; the profile's hybrid signature over them;
// the share lifetime parser and the sender's chunk folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "profile/main_profile.hpp"

namespace zub::share {

inline constexpr std::string_view kWrappedKeyVersion = "zub-share-key-package-v1";
inline constexpr std::string_view kKeyPackageVersion = "zub-share-key-v1";
inline constexpr std::uint64_t kU64Max = UINT64_MAX;

// The reader's view of a wrapped file key (alg and kdf are labels nobody compares).
struct WrappedFileKey {
  std::string version;
  std::string sender_ephemeral_pubkey_b58;
  std::string nonce_hex;
  std::string encrypted_file_key_hex;
};

struct KeyPackage {
  std::string version;
  std::string share_id;
  std::string receiver_zub_address;
  std::string receiver_ephemeral_pubkey_b58;
  std::string encrypted_file_key;
  std::uint64_t expires_at = 0;
  std::vector<std::string> grant_caps;
  std::string grant_signer_pubkey_b58;
  std::string grant_signature;
  std::string grant_dilithium_pubkey_hex;
  std::string grant_dilithium_signature_hex;
  std::string grant_receipt_id;
};

struct ShareProfileSignature {
  std::string signer_pubkey_b58;
  std::string signature_b58;
  std::string dilithium_pubkey_hex;
  std::string dilithium_signature_hex;
};

// The WrappedFileKey text for the receiver's base58 X25519 key. Errors: "bad receiver X25519
// pubkey" (over the decoder's), "bad receiver X25519 pubkey length", "hkdf failed",
// "file_key wrap failed".
Result<std::string> share_wrap_file_key(ByteView file_key, std::string_view receiver_pub_b58);

// The file key from a wrapped text and the receiver's kept secret. `receiver_secret` (32 bytes)
// is overwritten with zeros as soon as the key agreement is done.
Result<SecretBytes> share_unwrap_file_key(std::string_view wrapped, MutableByteView receiver_secret);

// The capabilities as a grant signs them: trimmed, lower-case, no empty ones, sorted, each once.
std::vector<std::string> subspace_grant_caps(const std::vector<std::string>& caps);
// "zub-subspace-grant-v1" + share id + receiver + normalised capabilities + expiry (trimmed parts,
// no separators).
std::string subspace_grant_payload(std::string_view share_id, std::string_view receiver,
                                   const std::vector<std::string>& caps, std::uint64_t expires_at);
// "zub-subspace-request-v1" + share id + token + receiver + receiver key + expiry.
std::string subspace_request_payload(std::string_view share_id, std::string_view token,
                                     std::string_view receiver, std::string_view receiver_pub_b58,
                                     std::uint64_t expires_at);

// Ed25519 and ML-DSA-65 signatures of the unlocked main profile over `payload`.
Result<ShareProfileSignature> share_profile_signer(const profile::MainProfile& profile,
                                                   std::string_view payload);

// The share lifetime: seconds, or hours with "h", or days with "d"; held to 3600..604800.
Result<std::uint64_t> parse_share_ttl(std::string_view text);

// a + b, saturating at 2^64 - 1.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kU64Max - b ? kU64Max : a + b;
}

// Lower-case hex of `n` fresh random bytes.
Result<std::string> random_hex(std::size_t n);

}  // namespace zub::share

template <>
struct zub::json::Record<zub::share::WrappedFileKey> {
  using W = zub::share::WrappedFileKey;
  static constexpr std::string_view name = "WrappedFileKey";
  static constexpr auto members = std::make_tuple(
      field("version", &W::version),
      field("sender_ephemeral_pubkey_b58", &W::sender_ephemeral_pubkey_b58),
      field("nonce_hex", &W::nonce_hex), field("encrypted_file_key_hex", &W::encrypted_file_key_hex));
};

template <>
struct zub::json::Record<zub::share::KeyPackage> {
  using K = zub::share::KeyPackage;
  static constexpr std::string_view name = "KeyPackage";
  static constexpr auto members = std::make_tuple(
      field("version", &K::version), field("share_id", &K::share_id),
      field("receiver_zub_address", &K::receiver_zub_address),
      field("receiver_ephemeral_pubkey_b58", &K::receiver_ephemeral_pubkey_b58),
      field("encrypted_file_key", &K::encrypted_file_key), field("expires_at", &K::expires_at),
      field("grant_caps", &K::grant_caps).or_default(),
      field("grant_signer_pubkey_b58", &K::grant_signer_pubkey_b58).or_default(),
      field("grant_signature", &K::grant_signature),
      field("grant_dilithium_pubkey_hex", &K::grant_dilithium_pubkey_hex).or_default(),
      field("grant_dilithium_signature_hex", &K::grant_dilithium_signature_hex).or_default(),
      field("grant_receipt_id", &K::grant_receipt_id));
};
