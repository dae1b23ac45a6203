/*
 * Parses release manifests and rebuilds the exact text that the release authorities signed. The
 * manifest without its signatures is written as compact JSON, hashed, and the digest placed on the
 * last line of the payload. Signature checks depend on these bytes, so both builders must stay
 * byte-for-byte stable.
 */
#include "release/manifest.hpp"

#include "codec/hex.hpp"
#include "crypto/sha2.hpp"
#include "json/writer.hpp"

namespace zub::release {

Result<ReleaseManifestV1> release_manifest_parse(std::string_view text) {
  return json::read<ReleaseManifestV1>(text);
}

std::string sha256_hex(ByteView bytes) {
  const crypto::Sha256Digest digest = crypto::sha256(bytes);
  return codec::hex_encode(ByteView(digest.data(), digest.size()));
}

std::string release_manifest_unsigned_document(const ReleaseManifestV1& m) {
  // Key order, compact style and the set of fields all feed the signed digest; changing any of
  // them makes existing signatures fail.
  json::Writer w(json::Style::compact);
  w.begin_object();
  json::json_entry_str_ref(w, "schema", m.schema);
  json::json_entry_str_ref(w, "release_id", m.release_id);
  json::json_entry_str_ref(w, "chain_id", m.chain_id);
  json::json_entry_str_ref(w, "version", m.version);
  json::json_entry_str_ref(w, "created_at_utc", m.created_at_utc);
  json::json_entry_str_ref(w, "artifact_group", m.artifact_group);
  w.key("threshold");
  w.begin_object();
  json::json_entry_u64(w, "required", m.threshold.required);
  json::json_entry_u64(w, "total_known", m.threshold.total_known);
  json::json_entry_str(w, "policy", m.threshold.policy);
  w.end_object();
  w.key("artifacts");
  w.begin_array();
  // Artifacts keep the manifest's order; sorting them would change the digest.
  for (const ReleaseArtifact& a : m.artifacts) {
    w.element();
    w.begin_object();
    json::json_entry_str(w, "role", a.role);
    json::json_entry_str(w, "path", a.path);
    json::json_entry_str(w, "sha256", a.sha256);
    json::json_entry_u64(w, "size_bytes", a.size_bytes);
    json::json_entry_bool(w, "executable", a.executable);
    json::json_entry_bool(w, "required_before_launch", a.required_before_launch);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

std::string release_manifest_unsigned_payload(const ReleaseManifestV1& m) {
  const std::string document = release_manifest_unsigned_document(m);
  std::string out = "ZUB_RELEASE_V1\n";
  out += "schema=" + m.schema + "\n";
  // Here chain_id precedes release_id, the reverse of the JSON document. Keep both orders.
  out += "chain_id=" + m.chain_id + "\n";
  out += "release_id=" + m.release_id + "\n";
  out += "artifact_group=" + m.artifact_group + "\n";
  // The version, creation time, threshold and artifacts reach the signature only through this
  // digest.
  out += "manifest_payload_sha256=" + sha256_hex(as_bytes(document));
  return out;
}

}  // namespace zub::release
