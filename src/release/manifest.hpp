#pragma once
// The signed release manifest: which files make up one release (path, size, SHA-256), how many
// release-authority signatures it needs, and the signatures themselves. The client never writes a
// whole manifest; it reads those of the release tooling and rebuilds the exact text every
// authority signed, the six-line payload, to verify them (verify.hpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"

namespace zub::release {

inline constexpr std::string_view kManifestSchema = "zub.release_manifest.v1";

struct ReleaseThreshold {
  std::uint64_t required = 0;
  std::uint64_t total_known = 0;
  std::string policy;
};

struct ReleaseArtifact {
  std::string role;
  std::string path;
  std::string sha256;
  std::uint64_t size_bytes = 0;
  bool executable = false;
  bool required_before_launch = false;
};

struct ReleaseSignature {
  std::string signer_id;
  std::string role;
  std::string ed25519_pubkey_hex;
  std::string ed25519_signature_hex;
  std::string dilithium_pubkey_hex;
  std::string dilithium_signature_hex;
  std::string signed_payload_sha256;
  std::string signed_at_utc;
};

struct ReleaseManifestV1 {
  std::string schema;
  std::string release_id;
  std::string chain_id;
  std::string version;
  std::string created_at_utc;
  std::string artifact_group;
  ReleaseThreshold threshold;
  std::vector<ReleaseArtifact> artifacts;
  std::vector<ReleaseSignature> signatures;
};

constexpr auto json_record(json::Tag<ReleaseThreshold>) {
  using R = ReleaseThreshold;
  return json::describe("ReleaseThreshold", json::field("required", &R::required),
                        json::field("total_known", &R::total_known).or_default(),
                        json::field("policy", &R::policy).or_default());
}

constexpr auto json_record(json::Tag<ReleaseArtifact>) {
  using R = ReleaseArtifact;
  return json::describe("ReleaseArtifact", json::field("role", &R::role),
                        json::field("path", &R::path), json::field("sha256", &R::sha256),
                        json::field("size_bytes", &R::size_bytes),
                        json::field("executable", &R::executable).or_default(),
                        json::field("required_before_launch", &R::required_before_launch)
                            .or_default());
}

constexpr auto json_record(json::Tag<ReleaseSignature>) {
  using R = ReleaseSignature;
  return json::describe(
      "ReleaseSignature", json::field("signer_id", &R::signer_id),
      json::field("role", &R::role).or_default(),
      json::field("ed25519_pubkey_hex", &R::ed25519_pubkey_hex),
      json::field("ed25519_signature_hex", &R::ed25519_signature_hex),
      json::field("dilithium_pubkey_hex", &R::dilithium_pubkey_hex),
      json::field("dilithium_signature_hex", &R::dilithium_signature_hex),
      json::field("signed_payload_sha256", &R::signed_payload_sha256),
      json::field("signed_at_utc", &R::signed_at_utc).or_default());
}

constexpr auto json_record(json::Tag<ReleaseManifestV1>) {
  using R = ReleaseManifestV1;
  return json::describe(
      "ReleaseManifestV1", json::field("schema", &R::schema),
      json::field("release_id", &R::release_id), json::field("chain_id", &R::chain_id),
      json::field("version", &R::version), json::field("created_at_utc", &R::created_at_utc),
      json::field("artifact_group", &R::artifact_group), json::field("threshold", &R::threshold),
      json::field("artifacts", &R::artifacts).or_default(),
      json::field("signatures", &R::signatures).or_default());
}

// Reads a manifest text under the record conventions. A manifest that reads is not yet valid or
// trusted: pass it to the verification.
Result<ReleaseManifestV1> release_manifest_parse(std::string_view text);

// The compact JSON of everything but the signatures, in declaration order, texts as read.
std::string release_manifest_unsigned_document(const ReleaseManifestV1& manifest);

// The six lines every authority signs (joined by "\n", none after the last):
//   ZUB_RELEASE_V1 / schema= / chain_id= / release_id= / artifact_group= /
//   manifest_payload_sha256={SHA-256 of the unsigned document}
// Values are inserted exactly as read, line feeds included: the digest on the last line still
// binds them. Does not validate.
std::string release_manifest_unsigned_payload(const ReleaseManifestV1& manifest);

// Lower-case hex SHA-256 of bytes.
std::string sha256_hex(ByteView bytes);

}  // namespace zub::release
