/*
 * Gives the QIP tests repeatable signers, a readable view of results and a record that must be
 * refused. One byte value leads to a recovery key text and from there to a profile, so a test can
 * save a profile and later derive the same one for comparison. The forged record differs from run
 * to run, as its seed is random, and the expected refusal is built from the key and author it
 * carries.
 */
#pragma once
// Profiles derived from fixed recovery keys, and records made by the client, for the QIP tests.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "codec/base58.hpp"
#include "core/error.hpp"
#include "crypto/ed25519.hpp"
#include "platform/random.hpp"
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "qip/attest.hpp"
#include "qip/record.hpp"
#include "secure_fs/capped_read.hpp"
#include "wallet/recovery_key.hpp"
#include "core/peer_marks.hpp"

namespace zub::qip::testing {

inline std::string qip_recovery_key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> secret{};
  secret.fill(fill);
  auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
  EXPECT_TRUE(key.has_value());
  return std::string(key->text());
}

inline profile::MainProfile qip_profile_of(std::uint8_t fill) {
  auto p = profile::profile_derive(qip_recovery_key_of(fill));
  EXPECT_TRUE(p.has_value()) << p.error().render();
  return std::move(*p);
}

// Success yields a fixed text instead of an empty one, so a comparison that expected an error
// fails readably.
template <class T>
std::string qip_error_of(const Result<T>& r) {
  return r ? std::string("(no error)") : without_marks(r.error().render());
}

// A failed read is recorded as a test failure and comes back as an empty string. The cap, 1u << 30
// bytes, is 1 GiB.
inline std::string qip_read_text(const std::filesystem::path& path) {
  auto bytes = secure_fs::read_file_capped(path, 1u << 30);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(as_text(*bytes)) : std::string();
}

// A version 1 record of the file with SHA-256 `artifact_hash` that names `author` but is signed,
// validly, with a fresh key of nobody's: what anyone could write about anyone.
inline QipFile qip_forged_v1(std::string_view artifact_hash, std::string_view author) {
  Bytes seed(32);
  EXPECT_TRUE(platform::random_fill(seed));
  auto forger = crypto::ed25519_keypair_from_seed(seed);
  EXPECT_TRUE(forger);
  QipFile forged;
  forged.type = std::string(kQipTypeV1);
  forged.version = 1;
  forged.artifact_kind = "file";
  forged.artifact_name = "report.pdf";
  forged.artifact_hash_alg = "sha256";
  forged.artifact_hash = artifact_hash;
  forged.author_profile_id = author;
  forged.author_pubkey = codec::base58_encode(forger->public_key);
  forged.signature_alg = std::string(kQipAlgV1);
  forged.signed_at = "2026-01-01T00:00:00Z";
  // Taken after the fields above are filled in, because the signature is made over this text.
  const std::string text = qip_signed_text(forged, false);
  auto sig = crypto::ed25519_sign(forger->secret_key, as_bytes(text));
  EXPECT_TRUE(sig);
  forged.signature = codec::base58_encode(*sig);
  // Rules out a bad signature as the cause when a test sees this record refused.
  auto holds = crypto::ed25519_verify(forger->public_key, as_bytes(text), *sig);
  EXPECT_TRUE(holds && *holds) << "the forged signature itself is good";
  return forged;
}

inline std::string qip_v1_refusal(std::string_view key, std::string_view author) {
  return "QIP version 1 cannot bind its author: nothing ties key " + std::string(key) + " to author " +
         std::string(author) + "; only a version 2 attestation proves who signed";
}

}  // namespace zub::qip::testing
