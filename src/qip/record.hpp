#pragma once
// A QIP attestation file (".qip"): an author's statement, signed with the profile's Ed25519 and
// ML-DSA-65 keys, that one exact file (by SHA-256) is theirs. Written pretty into the file and
// compact as the body of the publish request; `zub_record` holds what the node answered when the
// attestation was published and is present (unpublished) in every file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "json/record.hpp"

namespace zub::qip {

inline constexpr std::string_view kQipTypeV2 = "zub_qip_attestation_v2";
inline constexpr std::string_view kQipTypeV1 = "zub_qip_attestation_v1";
inline constexpr std::string_view kQipAlgV2 = "ed25519+ml-dsa";
inline constexpr std::string_view kQipAlgV1 = "ed25519";
// The most a ".qip" file may hold when read.
inline constexpr std::uint64_t kQipFileCap = 67108864;
// The most proof entries a record holds: a hash per level of the node's tree, with room to spare.
// A longer list is refused as it is read, so a file of millions of tiny entries costs nothing.
inline constexpr std::size_t kQipProofEntriesMax = 256;

struct QipRecordRef {
  bool published = false;
  std::string record_id;
  std::uint64_t height = 0;
  std::string tx_hash;
  std::string qip_root;
  std::vector<std::string> proof;

  bool operator==(const QipRecordRef&) const = default;
};

struct QipFile {
  std::string type;
  std::uint8_t version = 0;
  std::string artifact_kind;
  std::string artifact_name;
  std::string artifact_hash_alg;
  std::string artifact_hash;
  std::string author_profile_id;
  std::string author_pubkey;
  std::string author_dilithium_pubkey;  // empty in version 1
  std::string signature_alg;
  std::string signature;
  std::string dilithium_signature;  // empty in version 1
  std::string signed_at;
  QipRecordRef zub_record;

  bool operator==(const QipFile&) const = default;
};

constexpr auto json_record(json::Tag<QipRecordRef>) {
  using R = QipRecordRef;
  return json::describe("QipRecordRef", json::field("published", &R::published),
                        json::field("record_id", &R::record_id), json::field("height", &R::height),
                        json::field("tx_hash", &R::tx_hash), json::field("qip_root", &R::qip_root),
                        json::field<json::AtMostCodec<std::string, kQipProofEntriesMax>>("proof", &R::proof));
}

constexpr auto json_record(json::Tag<QipFile>) {
  using F = QipFile;
  return json::describe(
      "QipFile", json::field("type", &F::type), json::field("version", &F::version),
      json::field("artifact_kind", &F::artifact_kind), json::field("artifact_name", &F::artifact_name),
      json::field("artifact_hash_alg", &F::artifact_hash_alg),
      json::field("artifact_hash", &F::artifact_hash),
      json::field("author_profile_id", &F::author_profile_id),
      json::field("author_pubkey", &F::author_pubkey),
      json::field("author_dilithium_pubkey", &F::author_dilithium_pubkey).or_default().omit_if_empty(),
      json::field("signature_alg", &F::signature_alg), json::field("signature", &F::signature),
      json::field("dilithium_signature", &F::dilithium_signature).or_default().omit_if_empty(),
      json::field("signed_at", &F::signed_at), json::field("zub_record", &F::zub_record));
}

// The publish request body.
std::string qip_file_serialize(const QipFile& file);
// The content of a ".qip" file: two-space indentation, no line break after the closing brace.
std::string qip_file_serialize_for_file(const QipFile& file);
// Reads (at most 64 MiB; "failed to read QIP file: {path}" around the cause) and parses a ".qip"
// file. Nothing beyond the record's shape is checked here.
Result<QipFile> qip_file_read(const std::filesystem::path& path);
Result<QipFile> qip_file_parse(std::string_view text);

}  // namespace zub::qip
