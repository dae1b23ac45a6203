// The self seal: signing, and every check of the verification with one mutation each.
#include "local_vault/seal.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "codec/base58.hpp"
#include "local_vault/digests.hpp"

namespace zub::local_vault {
namespace {

// Twenty-three times "abandon" and then "art" is the BIP-39 phrase of 24 words for all-zero
// entropy; the last word carries the matching checksum.
std::string zero_phrase() {
  std::string p;
  for (int i = 0; i < 23; ++i) p += "abandon ";
  return p + "art";
}

struct SealFixture {
  VaultHeader header;
  VaultMetadata metadata{"vzub-00c0ffee", "family photos", 1073741824, 1048576, {}};
};

// The header is built and signed once, on the first call, and then shared through this reference.
// A test that changes it must work on a copy, as the mutation loop does, or the tests after it
// would start from a changed header.
SealFixture& fixture() {
  static SealFixture f = [] {
    SealFixture s;
    s.header.format_version = 6;
    for (std::size_t i = 0; i < s.header.salt.size(); ++i)
      s.header.salt[i] = static_cast<std::uint8_t>(i);
    // The table needs its full size before signing: the seal records the count, 10626, and one
    // mutation reaches into entry 5000.
    s.header.challenge_table.resize(kChallengeEntries4);
    for (std::size_t i = 0; i < s.header.challenge_table.size(); ++i)
      s.header.challenge_table[i].nonce[0] = static_cast<std::uint8_t>(i);
    s.header.recovery_nonce.fill(3);
    s.header.recovery_wrap.fill(4);
    // Signing comes after the fills because the seal covers the challenge table, the recovery
    // nonce and the recovery wrap. Changing one of them later would make the verification fail.
    auto seal = vault_self_seal_sign(s.header, s.metadata, zero_phrase());
    if (!seal) ADD_FAILURE() << seal.error().render();
    s.header.self_seal = *seal;
    return s;
  }();
  return f;
}

// After a change to the signed members: a correct hash and Ed25519 signature again.
void resign_ed25519(VaultSelfSeal& seal) {
  // The hash has to be renewed first, since the Ed25519 signature is made over its hex text and
  // not over the signed text itself. The ML-DSA signature is left as it was, so it does not fit a
  // changed hash.
  seal.header_hash = blake3_hex(as_bytes(vault_self_seal_signed_text(seal)));
  // The key comes from the phrase and the salt. The salt is the fixture's, so a mutation that
  // calls this function must leave the salt of its own header alone.
  auto key = vault_self_seal_ed25519_key(zero_phrase(), fixture().header.salt);
  ASSERT_TRUE(key);
  auto sig = crypto::ed25519_sign(key->secret_key, as_bytes(seal.header_hash));
  ASSERT_TRUE(sig);
  seal.signature_b58 = codec::base58_encode(*sig);
}

TEST(VaultSelfSeal, SignedSealHasTheFixedValues) {
  const VaultSelfSeal& s = *fixture().header.self_seal;
  EXPECT_EQ(s.type, "zub_vault_self_signature_v2");
  EXPECT_EQ(s.chain_id, "zub-mainnet-1");
  EXPECT_EQ(s.vault_name_hash, blake3_hex(as_bytes("family photos")));
  EXPECT_EQ(s.seed_challenge_count, 10626u);
  EXPECT_EQ(s.format_version, 6u);
  // Hex doubles the sizes of ML-DSA-65: a public key of 1952 bytes gives 3904 digits, and a
  // signature of 3309 bytes gives 6618.
  EXPECT_EQ(s.self_dilithium_pubkey_hex.size(), 3904u);
  EXPECT_EQ(s.self_dilithium_signature_hex.size(), 6618u);
  EXPECT_EQ(s.algorithm, "ed25519+mldsa65-vault-seed-hkdf-sha256");
  EXPECT_TRUE(vault_verify_self_seal(fixture().header));

  // The same phrase in capitals with double spaces gives the same keys; ML-DSA signing is
  // randomised.
  std::string shouted;
  // Subtracting 32 turns a lower-case ASCII letter into its capital, 97 (a) into 65 (A). The
  // phrase holds nothing but such letters and blanks, and the blanks take the other branch.
  for (char c : zero_phrase())
    shouted += c == ' ' ? std::string("  ") : std::string(1, static_cast<char>(c - 32));
  auto again = vault_self_seal_sign(fixture().header, fixture().metadata, shouted);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->vault_pubkey, s.vault_pubkey);
  EXPECT_EQ(again->self_dilithium_pubkey_hex, s.self_dilithium_pubkey_hex);
  EXPECT_NE(again->self_dilithium_signature_hex, s.self_dilithium_signature_hex);
}

struct Mutation {
  const char* what;
  std::function<void(VaultHeader&)> apply;
  std::string error;  // empty: accepted
};

// The first check that fails decides the error. A mutation that alters the signed text must
// therefore renew the hash and the Ed25519 signature to get as far as the ML-DSA checks; without
// that it ends at the hash mismatch.
TEST(VaultSelfSeal, EveryCheckWithOneMutation) {
  const std::vector<Mutation> mutations = {
      {"version 5 header with a broken seal",
       [](VaultHeader& h) {
         // The seal of a version 5 header is not verified, so even this broken signature is
         // accepted.
         h.format_version = 5;
         h.self_seal->signature_b58 = "x";
       },
       ""},
      {"no seal", [](VaultHeader& h) { h.self_seal.reset(); }, "vault self signature is missing"},
      {"type", [](VaultHeader& h) { h.self_seal->type = "zub_vault_self_signature_v3"; },
       "invalid vault self signature type"},
      {"chain id", [](VaultHeader& h) { h.self_seal->chain_id = "zub-testnet-1"; },
       "invalid vault chain id"},
      {"seal version", [](VaultHeader& h) { h.self_seal->format_version = 7; },
       "vault self signature version mismatch"},
      {"one table byte", [](VaultHeader& h) { h.challenge_table[5000].wrapped_key[0] ^= 1; },
       "vault challenge table signature mismatch"},
      {"recovery nonce", [](VaultHeader& h) { h.recovery_nonce[0] ^= 1; },
       "vault recovery key signature mismatch"},
      {"recovery wrap", [](VaultHeader& h) { h.recovery_wrap[47] ^= 1; },
       "vault recovery key signature mismatch"},
      {"upper-case header hash",
       [](VaultHeader& h) {
         // The stored hash is compared as text, so the same digest in capitals does not match.
         for (char& c : h.self_seal->header_hash) c = static_cast<char>(std::toupper(c));
       },
       "vault self signature hash mismatch"},
      {"name hash null -> empty", [](VaultHeader& h) { h.self_seal->vault_name_hash = ""; },
       "vault self signature hash mismatch"},
      {"signature of 63 bytes",
       [](VaultHeader& h) { h.self_seal->signature_b58 = codec::base58_encode(Bytes(63, 1)); },
       "vault self signature verification failed"},
      {"signature not base58", [](VaultHeader& h) { h.self_seal->signature_b58 = "0OIl"; },
       "vault self signature verification failed"},
      {"version-1 seal without ML-DSA",
       [](VaultHeader& h) {
         // A version-1 seal stands on Ed25519 alone. Its ML-DSA members are emptied first and the
         // seal signed again afterwards, because the changes alter the signed text.
         VaultSelfSeal& s = *h.self_seal;
         s.type = "zub_vault_self_signature_v1";
         s.self_dilithium_pubkey_hex.clear();
         s.self_dilithium_signature_hex.clear();
         s.sig_alg_id.clear();
         s.sig_alg_version = 0;
         resign_ed25519(s);
       },
       ""},
      {"version-1 seal relabelled version 2",
       [](VaultHeader& h) {
         VaultSelfSeal& s = *h.self_seal;
         s.type = "zub_vault_self_signature_v1";
         // Signed while the type still says version 1. The signed text depends on the type, so the
         // label set afterwards no longer agrees with the hash.
         resign_ed25519(s);
         s.type = "zub_vault_self_signature_v2";
       },
       "vault self signature hash mismatch"},
      {"sig_alg_version 2",
       [](VaultHeader& h) {
         h.self_seal->sig_alg_version = 2;
         // With the signature gone as well, the expected error shows that the algorithm is checked
         // before a missing ML-DSA signature is reported.
         h.self_seal->self_dilithium_signature_hex.clear();
         resign_ed25519(*h.self_seal);
       },
       "vault signature algorithm mismatch"},
      {"ML-DSA signature missing",
       [](VaultHeader& h) { h.self_seal->self_dilithium_signature_hex.clear(); },
       "vault self ML-DSA signature is missing"},
      {"ML-DSA signature not hex",
       [](VaultHeader& h) { h.self_seal->self_dilithium_signature_hex[0] = 'g'; },
       "vault ML-DSA signature is not valid hex"},
      {"ML-DSA signature changed",
       [](VaultHeader& h) {
         char& c = h.self_seal->self_dilithium_signature_hex[100];
         // The replacement is a different digit but still valid hex, so the text decodes and the
         // signature verification itself has to fail.
         c = c == '0' ? '1' : '0';
       },
       "vault ML-DSA signature verification failed"},
      {"ML-DSA key of another length",
       [](VaultHeader& h) {
         // One byte is cut off, 1951 instead of 1952, which leaves whole hex pairs. The length is
         // refused before the ML-DSA signature, still made over the old hash, is verified.
         h.self_seal->self_dilithium_pubkey_hex.resize(3902);
         resign_ed25519(*h.self_seal);
       },
       "invalid ML-DSA public key length"},
      {"0x and blanks around a key that was signed that way",
       [](VaultHeader& h) {
         h.self_seal->self_dilithium_pubkey_hex =
             " 0x" + h.self_seal->self_dilithium_pubkey_hex + " ";
         resign_ed25519(*h.self_seal);
         // The ML-DSA signature covers the header hash too, so it must be made after
         // resign_ed25519 has stored the new hash. In the other order it would sign the old one.
         auto ml =
             vault_self_seal_mldsa_sign(zero_phrase(), h.salt, as_bytes(h.self_seal->header_hash));
         ASSERT_TRUE(ml);
         h.self_seal->self_dilithium_signature_hex = ml->second;
       },
       ""},
      {"unchanged", [](VaultHeader&) {}, ""},
  };
  for (const Mutation& m : mutations) {
    VaultHeader h = fixture().header;
    m.apply(h);
    const Status result = vault_verify_self_seal(h);
    if (m.error.empty()) {
      EXPECT_TRUE(result) << m.what << ": " << result.error().render();
    } else {
      ASSERT_FALSE(result) << m.what;
      // Only the beginning is compared, so an error that goes on with further details still
      // matches.
      EXPECT_TRUE(result.error().render().starts_with(m.error))
          << m.what << ": " << result.error().render();
    }
  }
}

TEST(VaultSelfSeal, FingerprintCoversTheKeyMaterialOnly) {
  VaultHeader h = fixture().header;
  const std::string base = vault_header_fingerprint(h);
  ASSERT_EQ(base.size(), 19u);
  EXPECT_TRUE(base.starts_with("vf-"));
  // Each change is made alone on a fresh copy, so a member that dropped out of the fingerprint
  // would be reported by its name.
  std::vector<std::pair<const char*, std::function<void(VaultHeader&)>>> changes = {
      {"metadata nonce", [](VaultHeader& x) { x.metadata_nonce[0] ^= 1; }},
      {"verifier nonce", [](VaultHeader& x) { x.verifier_nonce[11] ^= 1; }},
      {"seed length", [](VaultHeader& x) { x.seed_len += 1; }},
      {"version", [](VaultHeader& x) { x.format_version = 5; }},
      {"salt", [](VaultHeader& x) { x.salt[15] ^= 1; }},
  };
  for (auto& [what, change] : changes) {
    VaultHeader x = h;
    change(x);
    EXPECT_NE(vault_header_fingerprint(x), base) << what;
  }
  // The seal, the password verifier, the recovery wrap and the challenge table are not part of the
  // fingerprint. All four change at once here, and the value must still be the same.
  VaultHeader same = h;
  same.self_seal.reset();
  same.password_verifier.fill(9);
  same.recovery_wrap.fill(9);
  same.challenge_table.clear();
  EXPECT_EQ(vault_header_fingerprint(same), base);
}

}  // namespace
}  // namespace zub::local_vault
