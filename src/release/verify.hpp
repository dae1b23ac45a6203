#pragma once
// The trust core of every release decision: is a manifest well formed, is it signed by the
// authorities the caller trusts, and are given bytes one of its artifacts. Two trust models:
// one authority that must have made every signature, or a pinned set of authorities of which
// enough distinct ones must have signed (signatures by other keys are ignored).
//
// Everything here is pure: keys come in as arguments (the built-in sets live in keys.hpp), nothing
// is read from disk and nothing is cached.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "release/manifest.hpp"

namespace zub::release {

inline constexpr std::size_t kEd25519KeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;
inline constexpr std::size_t kMldsaKeyBytes = 1952;
inline constexpr std::size_t kMldsaSignatureBytes = 3309;

struct PinnedReleaseKey {
  std::string key_id;
  std::string ed25519_pubkey_hex;
  std::string dilithium_pubkey_hex;
};
struct PinnedReleaseKeySet {
  std::vector<PinnedReleaseKey> keys;
};
// The same records under the names the client's own key set is read with.
struct CliIntegrityPinnedReleaseKey {
  std::string key_id;
  std::string ed25519_pubkey_hex;
  std::string dilithium_pubkey_hex;
};
struct CliIntegrityPinnedReleaseKeySet {
  std::vector<CliIntegrityPinnedReleaseKey> keys;
};

constexpr auto json_record(json::Tag<PinnedReleaseKey>) {
  using R = PinnedReleaseKey;
  return json::describe("PinnedReleaseKey", json::field("key_id", &R::key_id),
                        json::field("ed25519_pubkey_hex", &R::ed25519_pubkey_hex),
                        json::field("dilithium_pubkey_hex", &R::dilithium_pubkey_hex));
}
constexpr auto json_record(json::Tag<PinnedReleaseKeySet>) {
  return json::describe("PinnedReleaseKeySet", json::field("keys", &PinnedReleaseKeySet::keys));
}
constexpr auto json_record(json::Tag<CliIntegrityPinnedReleaseKey>) {
  using R = CliIntegrityPinnedReleaseKey;
  return json::describe("CliIntegrityPinnedReleaseKey", json::field("key_id", &R::key_id),
                        json::field("ed25519_pubkey_hex", &R::ed25519_pubkey_hex),
                        json::field("dilithium_pubkey_hex", &R::dilithium_pubkey_hex));
}
constexpr auto json_record(json::Tag<CliIntegrityPinnedReleaseKeySet>) {
  return json::describe("CliIntegrityPinnedReleaseKeySet",
                        json::field("keys", &CliIntegrityPinnedReleaseKeySet::keys));
}

// The client's own key set as the verification takes it.
std::vector<PinnedReleaseKey> to_pinned_keys(const CliIntegrityPinnedReleaseKeySet& set);

// Trims, drops every leading lower-case "0x", decodes hex and checks the length:
// "{label} is not valid hex" (around the decoder's error), "{label} wrong length: expected {},
// got {}".
Result<Bytes> release_key_hex_decode(std::string_view text, std::size_t expected,
                                     std::string_view label);

// Well-formedness: schema, identity texts, threshold, signature count, artifacts and their paths.
Status release_manifest_validate(const ReleaseManifestV1& manifest);
// One relative path: "/"-separated segments, none empty, "." or "..", no backslash, no drive.
Status release_artifact_path_check(std::string_view path);

// The bytes are this artifact: size first, then SHA-256 (either case in the manifest).
Status release_artifact_check_bytes(const ReleaseArtifact& artifact, ByteView bytes);
// The same for a file hashed elsewhere (streamed): its size and lower-case hex SHA-256.
Status release_artifact_check_digest(const ReleaseArtifact& artifact, std::uint64_t size,
                                     std::string_view sha256_lower_hex);
// The first artifact whose final path component equals that of `name` (ASCII case ignored);
// "release manifest missing artifact: {name}" when none does.
Result<const ReleaseArtifact*> release_manifest_find_artifact(const ReleaseManifestV1& manifest,
                                                              std::string_view name);
Status release_manifest_verify_artifact(const ReleaseManifestV1& manifest, std::string_view name,
                                        ByteView bytes);

// The Ed25519 part of one signature: the signature's key must be `trusted` (32 bytes) and its
// plain RFC 8032 signature over `payload` valid.
Status release_signature_verify_ed25519(const ReleaseSignature& signature, ByteView payload,
                                        ByteView trusted);
// The ML-DSA-65 part. With `require_mldsa` false a missing part or a missing trusted key is
// skipped; every call site in the client passes true.
Status release_signature_verify_mldsa(const ReleaseSignature& signature, ByteView payload,
                                      bool require_mldsa, std::optional<ByteView> trusted);

// Every signature must be the one trusted authority's, with a valid payload digest and both parts.
Status release_manifest_verify_single_authority(const ReleaseManifestV1& manifest,
                                                bool require_mldsa,
                                                std::string_view trusted_ed25519_hex,
                                                std::optional<std::string_view> trusted_mldsa_hex);

// At least max(minimum, threshold.required) distinct pinned authorities (by key_id) must have
// signed; a signature by a pinned key that fails any check fails the whole verification.
Status release_manifest_verify_pinned_threshold(const ReleaseManifestV1& manifest,
                                                bool require_mldsa,
                                                const std::vector<PinnedReleaseKey>& pinned,
                                                std::uint64_t minimum);
// The same check, giving the signatures that counted: for each pinned authority that signed, its
// first verified signature, in manifest order. Whatever speaks for the authorities afterwards
// takes its signatures from here, so nothing uncounted can slip through.
Result<std::vector<const ReleaseSignature*>> release_manifest_pinned_signatures(
    const ReleaseManifestV1& manifest, bool require_mldsa, const std::vector<PinnedReleaseKey>& pinned,
    std::uint64_t minimum);

// True when 32 bytes decode to a point of the Ed25519 curve (RFC 8032 section 5.1.3).
Status ed25519_public_key_check(ByteView key);

}  // namespace zub::release
