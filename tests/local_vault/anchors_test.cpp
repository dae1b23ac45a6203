// Anchor, pending anchor and flash vault records: readers, the two signed texts, and the checks
// with one mutation per rule.
#include "local_vault/anchors.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "local_vault/seal.hpp"
#include "platform/files.hpp"
#include "vault_fixture.hpp"
#include "support/result.hpp"

namespace zub::local_vault {
namespace {

using zub::test::error_of;


// The record is filled completely before it is signed, because both signatures cover a text built
// from its members. With `hybrid` false the ML-DSA members and the algorithm id stay empty and the
// version stays 0, which is the Ed25519-only form.
VaultAnchorRecord signed_anchor(bool hybrid) {
  // Fixed seeds and static storage give the same two key pairs on every call, so anchors from
  // separate calls differ only in what the caller asks for or changes.
  static const auto ed = *crypto::ed25519_keypair_from_seed(Bytes(32, 0x71));
  static const auto ml = *crypto::mldsa_keypair_from_seed(Bytes(32, 0x72));
  VaultAnchorRecord a{"zub_vault_anchor_v1",
                      "zub-mainnet-1",
                      "vzub-01020304",
                      "pk",
                      std::string(64, 'a'),
                      std::string(64, 'b'),
                      7,
                      "2026-12-13T20:00:00Z",
                      "node-1",
                      codec::base58_encode(ed.public_key),
                      "",
                      "",
                      "",
                      0,
                      "",
                      "alg"};
  // Must come before the text is built: once `sig_alg_id` is set, the text also carries the ML-DSA
  // public key, the algorithm id and the version.
  if (hybrid) {
    a.issuer_dilithium_pubkey_hex = codec::hex_encode(ml.public_key);
    a.sig_alg_id = "ed25519+mldsa65";
    a.sig_alg_version = 1;
  }
  // Both signatures are made over these same bytes. Neither signature is part of the text, so they
  // can be stored afterwards without invalidating each other.
  const std::string text = anchor_node_signing_text(a);
  a.signature_b58 = codec::base58_encode(*crypto::ed25519_sign(ed.secret_key, as_bytes(text)));
  if (hybrid)
    a.dilithium_signature_hex = codec::hex_encode(
        *crypto::mldsa_sign_checked(as_bytes(text), ml.secret_key, ml.public_key));
  return a;
}

TEST(VaultAnchors, RecordReadersAndSignedTexts) {
  // The input leaves out the ML-DSA members and still reads, so they are optional. The signature
  // "g" is missing from the expected text below.
  auto ed_only = json::read<VaultAnchorRecord>(
      R"({"type":"t","chain_id":"c","vault_id":"v","vault_pubkey":"k","header_hash":"h","vault_sha256":"s",)"
      R"("epoch":3,"anchored_at":"x","issuer_node_id":"n","issuer_pubkey":"p","signature_b58":"g","algorithm":"a"})");
  ASSERT_TRUE(ed_only) << error_of(ed_only);
  EXPECT_EQ(anchor_node_signing_text(*ed_only), "t|c|v|k|h|s|3|x|n|p|a");
  // A non-empty algorithm id alone switches to the longer text. The ML-DSA key is still empty and
  // the version still 0, hence `p||ed25519+mldsa65|0|a`; an empty member keeps its separators.
  ed_only->sig_alg_id = "ed25519+mldsa65";
  EXPECT_EQ(anchor_node_signing_text(*ed_only), "t|c|v|k|h|s|3|x|n|p||ed25519+mldsa65|0|a");
  // Written pretty and read back, member for member.
  auto back = json::read<VaultAnchorRecord>(json::write_pretty(*ed_only));
  ASSERT_TRUE(back);
  EXPECT_EQ(json::write_compact(*back), json::write_compact(*ed_only));
  // `anchor` is required even when `ok` is false, and the next check shows that null does not
  // stand in for it.
  EXPECT_NE(
      error_of(json::read<VaultAnchorResponse>(R"({"ok":false})")).find("missing field `anchor`"),
      std::string::npos);
  EXPECT_NE(error_of(json::read<VaultAnchorResponse>(R"({"ok":true,"anchor":null})")), "(ok)");

  // Stray spaces, capitals and the largest epochs, all in one update. The signed text trims the id
  // and key, turns " ABCdef " into "abcdef" and "00FF" into "00ff", and prints UINT64_MAX as an
  // unsigned decimal.
  VaultAnchorUpdate u{" vzub-1 ", "pk ", " ABCdef ", "00FF", UINT64_MAX, UINT64_MAX,
                      "",         "",    "",         "",     1};
  EXPECT_EQ(anchor_update_signing_text("zub-mainnet-1", u, u.previous_epoch),
            "zub_vault_anchor_update_v1|zub-mainnet-1|vzub-1|pk|abcdef|00ff|18446744073709551615|"
            "18446744073709551615");
  // Normalising happens only while the signed text is built. The update keeps its original
  // spelling, so whoever checks the signature has to normalise the received members the same way.
  const std::string body = json::write_compact(u);
  EXPECT_NE(body.find(R"("header_hash":" ABCdef ")"), std::string::npos)
      << "the body is sent unchanged";
}

// Each case changes a fresh, correctly signed hybrid anchor and does not sign it again.
TEST(VaultAnchors, NodeAnchorChecks) {
  struct Case {
    const char* what;
    std::function<void(VaultAnchorRecord&)> change;
    std::string error;
  };
  // Changing the type, chain or epoch also makes the signatures stale, so getting the specific
  // message proves those rules run before the signature check. The digest change keeps 64 hex
  // digits and is caught by the signature alone. Emptying the ML-DSA signature leaves the Ed25519
  // one valid, so a hybrid record cannot pass on Ed25519 alone.
  const std::vector<Case> cases = {
      {"valid", [](VaultAnchorRecord&) {}, ""},
      {"type", [](VaultAnchorRecord& a) { a.type = "x"; }, "invalid vault anchor type"},
      {"chain", [](VaultAnchorRecord& a) { a.chain_id = "x"; }, "invalid vault anchor chain id"},
      {"epoch 0", [](VaultAnchorRecord& a) { a.epoch = 0; }, "invalid vault anchor epoch"},
      {"signed member", [](VaultAnchorRecord& a) { a.vault_sha256[0] = 'c'; },
       "vault anchor node signature verification failed"},
      {"ML-DSA signature emptied", [](VaultAnchorRecord& a) { a.dilithium_signature_hex.clear(); },
       "invalid ML-DSA signature length"},
  };
  for (const Case& c : cases) {
    // Built anew for each case so that one mutation cannot leak into the next.
    VaultAnchorRecord a = signed_anchor(true);
    c.change(a);
    const Status s = vault_verify_anchor(a);
    if (c.error.empty())
      EXPECT_TRUE(s) << c.what << ": " << error_of(s);
    else
      EXPECT_TRUE(!s && s.error().render().starts_with(c.error)) << c.what << ": " << error_of(s);
  }
  EXPECT_TRUE(vault_verify_anchor(signed_anchor(false)));
  // Only the three members compared with the anchor are set. The seal carries no signature and
  // still matches, so this function compares values and does not verify the seal itself.
  VaultSelfSeal seal;
  seal.vault_id = "vzub-01020304";
  seal.vault_pubkey = "pk";
  seal.header_hash = std::string(64, 'a');
  EXPECT_TRUE(vault_anchor_matches_seal(signed_anchor(false), seal));
  // The anchor's hash begins with 'a', so this one character is the only difference and the
  // message must name the header hash.
  seal.header_hash[0] = 'b';
  EXPECT_EQ(error_of(vault_anchor_matches_seal(signed_anchor(false), seal)),
            "vault anchor header hash does not match vault self signature");
  // A vault without a seal is an error here, not a comparison to skip.
  EXPECT_EQ(error_of(vault_anchor_matches_identity(signed_anchor(false), std::nullopt)),
            "vault self signature is missing");
}

// A pending anchor is signed by the vault itself, so the test needs a real header: its salt goes
// into deriving the signing keys and its seal says which identity they must match.
TEST(VaultAnchors, PendingAnchorChecks) {
  test::TempDir dir;
  auto file = platform::open_read_nofollow(testkit::copy_vault(dir));
  const VaultHeader h = *vault_read_header(*file);
  const VaultSelfSeal& seal = *h.self_seal;
  // Signs `p` as it stands, with both keys derived from the seed phrase and the header's salt.
  // Call it again after changing a signed member that should still verify.
  auto sign = [&](PendingVaultAnchor& p) {
    const std::string text =
        anchor_update_signing_text(p.chain_id, pending_anchor_to_update(p), p.previous_epoch);
    auto key = vault_self_seal_ed25519_key(testkit::zero_phrase(), h.salt);
    p.vault_signature_b58 =
        codec::base58_encode(*crypto::ed25519_sign(key->secret_key, as_bytes(text)));
    auto ml = vault_self_seal_mldsa_sign(testkit::zero_phrase(), h.salt, as_bytes(text));
    p.vault_dilithium_pubkey_hex = ml->first;
    p.vault_dilithium_signature_hex = ml->second;
  };
  // Epoch 1 follows previous epoch 0. The digest can be any 64 hex digits, because the check
  // receives only the record and the seal, not the vault file; just the signature ties the digest
  // to the record.
  PendingVaultAnchor base{"zub_vault_anchor_pending_v1",
                          "zub-mainnet-1",
                          seal.vault_id,
                          seal.vault_pubkey,
                          seal.header_hash,
                          std::string(64, 'e'),
                          1,
                          0,
                          "2026-12-13T20:00:00Z",
                          "",
                          "",
                          "",
                          "ed25519+mldsa65",
                          1};
  sign(base);
  // Confirms that the phrase and salt give the very key named in the seal; otherwise the cases
  // below would be testing a foreign key.
  EXPECT_EQ(base.vault_dilithium_pubkey_hex, seal.self_dilithium_pubkey_hex);
  struct Case {
    const char* what;
    std::function<void(PendingVaultAnchor&)> change;
    std::string error;
  };
  // Apart from the saturated epoch, no case signs again. `created_at` may therefore change freely
  // because it is not signed, while the type, chain, epoch, identity and header hash cases show
  // their rules reporting before the stale signature does.
  const std::vector<Case> cases = {
      {"valid", [](PendingVaultAnchor&) {}, ""},
      {"created_at only", [](PendingVaultAnchor& p) { p.created_at = "later"; }, ""},
      {"saturated epoch",
       [&](PendingVaultAnchor& p) {
         // At UINT64_MAX the next epoch stays at UINT64_MAX instead of wrapping, so equal epochs
         // are accepted here. Both numbers are in the signed text, hence the new signature.
         p.epoch = p.previous_epoch = UINT64_MAX;
         sign(p);
       },
       ""},
      {"type", [](PendingVaultAnchor& p) { p.type = "x"; }, "invalid pending vault anchor type"},
      {"chain", [](PendingVaultAnchor& p) { p.chain_id = "x"; },
       "invalid pending vault anchor chain id"},
      {"epoch 0",
       [](PendingVaultAnchor& p) {
         // This is what a wrapping increment would give: UINT64_MAX + 1 becomes 0. It has to be
         // refused even though the two values are "consecutive" in 64-bit arithmetic.
         p.epoch = 0;
         p.previous_epoch = UINT64_MAX;
       },
       "invalid pending vault anchor epoch"},
      {"epoch skips", [](PendingVaultAnchor& p) { p.epoch = 3; },
       "invalid pending vault anchor epoch"},
      {"identity", [](PendingVaultAnchor& p) { p.vault_id += "x"; },
       "pending vault anchor identity mismatch"},
      {"header hash", [](PendingVaultAnchor& p) { p.header_hash[0] ^= 1; },
       "pending vault anchor header hash mismatch"},
      {"digest after signing", [](PendingVaultAnchor& p) { p.vault_sha256[0] = 'f'; },
       "pending vault anchor signature verification failed"},
      {"algorithm", [](PendingVaultAnchor& p) { p.sig_alg_version = 2; },
       "vault signature algorithm mismatch"},
      {"ML-DSA missing", [](PendingVaultAnchor& p) { p.vault_dilithium_signature_hex.clear(); },
       "pending vault anchor ML-DSA signature is missing"},
  };
  for (const Case& c : cases) {
    PendingVaultAnchor p = base;
    c.change(p);
    const Status s = vault_verify_pending_anchor(p, seal);
    if (c.error.empty())
      EXPECT_TRUE(s) << c.what << ": " << error_of(s);
    else
      EXPECT_EQ(error_of(s), c.error) << c.what;
  }
  EXPECT_EQ(error_of(vault_verify_pending_anchor(base, std::nullopt)),
            "vault self signature is missing");
  // Records can also be read from an array, by position. These 13 values lack the last one,
  // `sig_alg_version`, and the array form does not fill it with a default.
  EXPECT_NE(error_of(json::read<PendingVaultAnchor>(
                         R"(["a","b","c","d","e","f",1,0,"g","h","i","j","k"])"))
                .find("invalid length 13, expected struct PendingVaultAnchor with 14 elements"),
            std::string::npos);
  // The signatures must survive a trip through JSON, so no signed member may change on the way.
  auto reread = json::read<PendingVaultAnchor>(json::write_pretty(base));
  ASSERT_TRUE(reread);
  EXPECT_TRUE(vault_verify_pending_anchor(*reread, seal));
}

TEST(VaultAnchors, FlashVaultMetaRecord) {
  FlashVaultMeta m{1,
                   "zub_flash_vault_meta",
                   "fv-abc",
                   "2026-12-13T20:00:00Z",
                   1073741824,
                   {"argon2id", 65536, 3, 1, std::string(32, '0')},
                   {std::string(24, '1'), std::string(96, '2')},
                   std::nullopt};
  const std::string text = json::write_pretty(m);
  // Pins the layout: two-space indent, `schema` first, and an absent `trusted_device` written as
  // null instead of left out.
  EXPECT_TRUE(text.starts_with("{\n  \"schema\": 1,\n"));
  EXPECT_TRUE(text.ends_with("\"trusted_device\": null\n}"));
  EXPECT_TRUE(json::read<FlashVaultMeta>(text));
  // Cuts from the comma before `salt_hex` to the closing quote of its value. What remains is still
  // valid JSON, so the error concerns the missing member and not the syntax.
  const std::string without_salt = [&] {
    std::string t = text;
    t.erase(t.find(",\n    \"salt_hex\""),
            std::string(",\n    \"salt_hex\": \"" + std::string(32, '0') + "\"").size());
    return t;
  }();
  EXPECT_NE(error_of(json::read<FlashVaultMeta>(without_salt)).find("missing field `salt_hex`"),
            std::string::npos);
  // 4294967296 is 2^32, one more than a 32-bit unsigned number holds. Truncation would turn it
  // into 0, so the reader must refuse it.
  std::string too_big = text;
  too_big.replace(too_big.find("65536"), 5, "4294967296");
  EXPECT_FALSE(json::read<FlashVaultMeta>(too_big));
  // Null is accepted, but an object in its place must be complete: this one has the nonce and
  // ciphertext and lacks `device_id`.
  std::string device = text;
  device.replace(device.find("null"), 4, R"({"nonce_hex":"a","ciphertext_hex":"b"})");
  EXPECT_NE(error_of(json::read<FlashVaultMeta>(device)).find("missing field `device_id`"),
            std::string::npos);
}

}  // namespace
}  // namespace zub::local_vault
