#pragma once
// A file signature that is good as a signature but names someone else: made with fresh keys of
// nobody's over the real digest, with the victim's address in `signer_zub_address`. Built as the
// JSON document a signature file holds, so it can be written beside a file or read as a record.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "core/bytes.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "crypto/sha2.hpp"
#include "platform/random.hpp"

namespace zub::secure_files::testing {

// `with_mldsa_key`: the record also carries a (fresh) ML-DSA-65 public key, so an address can be
// derived from its keys and compared with the claimed one; without it nothing can be derived.
inline nlohmann::json forged_signature_json(std::string_view content, std::string_view claimed_signer,
                                            bool with_mldsa_key) {
  Bytes seed(32);
  EXPECT_TRUE(platform::random_fill(seed));
  auto ed = crypto::ed25519_keypair_from_seed(seed);
  EXPECT_TRUE(ed);
  const crypto::Sha256Digest digest = crypto::sha256(as_bytes(content));
  auto sig = crypto::ed25519_sign(ed->secret_key, digest);
  EXPECT_TRUE(sig);
  nlohmann::json doc = {{"signer_zub_address", claimed_signer},
                        {"signer_pubkey_b58", codec::base58_encode(ed->public_key)},
                        {"file_hash_hex", codec::hex_encode(digest)},
                        {"signature_b58", codec::base58_encode(*sig)},
                        {"signed_at", 1767225600},
                        {"file_name", "contract.txt"},
                        {"file_size", content.size()}};
  if (with_mldsa_key) {
    EXPECT_TRUE(platform::random_fill(seed));
    auto ml = crypto::mldsa_keypair_from_seed(seed);
    EXPECT_TRUE(ml);
    doc["signer_dilithium_pubkey_hex"] = codec::hex_encode(ml->public_key);
  }
  return doc;
}

}  // namespace zub::secure_files::testing
