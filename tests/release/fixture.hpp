#pragma once
// Fixture release authorities for the tests: deterministic keys from fixed seeds, manifests
// signed by any chosen subset, and the key set text a build would pin.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/hex.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "json/record.hpp"
#include "release/manifest.hpp"
#include "release/verify.hpp"

namespace zub::release::fx {

struct Authority {
  std::string key_id;
  crypto::Ed25519KeyPair ed;
  crypto::MldsaKeyPair ml;

  std::string ed_hex() const { return codec::hex_encode(ed.public_key); }
  std::string ml_hex() const { return codec::hex_encode(ml.public_key); }
  PinnedReleaseKey pinned() const { return {key_id, ed_hex(), ml_hex()}; }
};

// Authority number `n` (the same keys every run).
inline Authority make_authority(std::uint8_t n) {
  Bytes seed(32, n);
  Authority a;
  a.key_id = sha256_hex(seed);
  a.ed = crypto::ed25519_keypair_from_seed(seed).value();
  seed[0] ^= 0x5a;
  a.ml = crypto::mldsa_keypair_from_seed(seed).value();
  return a;
}

// Authorities 1..3 (pinned) and 4 (not pinned), made once per test binary.
inline const std::vector<Authority>& authorities() {
  static const std::vector<Authority> all = [] {
    std::vector<Authority> v;
    for (std::uint8_t n = 1; n <= 4; ++n) v.push_back(make_authority(n));
    return v;
  }();
  return all;
}
inline std::vector<PinnedReleaseKey> pinned_three() {
  return {authorities()[0].pinned(), authorities()[1].pinned(), authorities()[2].pinned()};
}

// The key set text as a build pins it (with the SLH-DSA member the readers skip).
inline std::string keyset_text(const std::vector<PinnedReleaseKey>& keys) {
  nlohmann::json set = {{"keys", nlohmann::json::array()}};
  for (const auto& k : keys)
    set["keys"].push_back({{"key_id", k.key_id},
                           {"ed25519_pubkey_hex", k.ed25519_pubkey_hex},
                           {"dilithium_pubkey_hex", k.dilithium_pubkey_hex},
                           {"slhdsa_pubkey_hex", std::string(64, 'a')}});
  return set.dump(2);
}

inline ReleaseArtifact artifact_for(std::string path, ByteView bytes) {
  return {"cli_executable", std::move(path), sha256_hex(bytes), bytes.size(), true, false};
}

// A well-formed manifest asking for `required` signatures, without signatures.
inline ReleaseManifestV1 unsigned_manifest(std::vector<ReleaseArtifact> artifacts,
                                           std::uint64_t required = 2) {
  ReleaseManifestV1 m;
  m.schema = std::string(kManifestSchema);
  m.release_id = "rel-2026-01";
  m.chain_id = "zub-test";
  m.version = "0.2.0";
  m.created_at_utc = "2026-01-31T09:15:02Z";
  m.artifact_group = "zub_cli";
  m.threshold = {required, 3, "2-of-3"};
  m.artifacts = std::move(artifacts);
  return m;
}

// The signature `a` makes over the manifest as it stands now.
inline ReleaseSignature sign_as(const ReleaseManifestV1& m, const Authority& a, std::string signer_id) {
  const std::string payload = release_manifest_unsigned_payload(m);
  const auto ed_sig = crypto::ed25519_sign(a.ed.secret_key, as_bytes(payload)).value();
  const Bytes ml_sig =
      crypto::mldsa_sign_checked(as_bytes(payload), a.ml.secret_key, a.ml.public_key).value();
  return {std::move(signer_id),  "release",
          a.ed_hex(),            codec::hex_encode(ed_sig),
          a.ml_hex(),            codec::hex_encode(ml_sig),
          sha256_hex(as_bytes(payload)), "2026-01-31T09:16:00Z"};
}

inline ReleaseManifestV1 signed_by(ReleaseManifestV1 m, const std::vector<std::size_t>& who) {
  for (std::size_t i : who) m.signatures.push_back(sign_as(m, authorities()[i], "signer-" + std::to_string(i + 1)));
  return m;
}

}  // namespace zub::release::fx
