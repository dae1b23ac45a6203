/*
 * Checks that a signer built from a recovery key, or unlocked from the wallet file, carries the
 * expected keys and signs a message with both Ed25519 and ML-DSA. Results that are fixed by the
 * key are compared with the stored vectors, while ML-DSA signatures differ from run to run and can
 * only be verified. The last test ties both ways of getting a signer together by comparing their
 * public values.
 */
#include "wallet/signer.hpp"

#include <gtest/gtest.h>

#include "codec/hex.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "wallet/recovery_key.hpp"
#include "wallet/zub_wallet_file.hpp"
#include "wallet_fixture.hpp"

namespace zub::wallet {
namespace {

using test::pw;
using test::wallet_vectors;
using test::WalletFileTest;

// Gives false both when the call fails and when the signature does not match, so a negative check
// needs a positive one with the same key beside it.
bool mldsa_ok(ByteView message, const ZubSignature& s) {
  auto r = crypto::mldsa_verify_hex(message, s.dilithium_sig_hex, s.dilithium_pubkey_hex);
  return r && *r;
}

TEST(ZubSigner, SignsWithBothAlgorithms) {
  for (int i : {0, 3}) {
    const auto& v = wallet_vectors()["wallets"][i];
    auto signer = zub_signer_from_recovery_key(v["recovery_key"].get<std::string>());
    ASSERT_TRUE(signer);
    EXPECT_EQ(signer->zub_address, v["zub_address"].get<std::string>());
    EXPECT_EQ(signer->ed25519_pubkey_b58, v["ed25519_pubkey_b58"].get<std::string>());
    EXPECT_EQ(signer->dilithium_pubkey_hex, v["dilithium_pubkey_hex"].get<std::string>());
    EXPECT_EQ(codec::hex_encode(signer->root_key.view()), v["root"].get<std::string>());
    EXPECT_EQ(codec::hex_encode(signer->mldsa_seed.view()), v["mldsa_seed"].get<std::string>());

    const std::string text = wallet_vectors()["transfer_text"].get<std::string>();
    // The same text is signed twice: Ed25519 is deterministic and must repeat itself, ML-DSA must
    // not.
    auto a = zub_signer_sign(*signer, as_bytes(text));
    auto b = zub_signer_sign(*signer, as_bytes(text));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(codec::hex_encode(a->ed25519_signature), v["transfer_ed25519_signature"].get<std::string>());
    EXPECT_EQ(a->ed25519_signature, b->ed25519_signature);
    EXPECT_EQ(codec::hex_encode(a->ed25519_pubkey), v["ed25519_public_key"].get<std::string>());
    EXPECT_NE(a->dilithium_sig_hex, b->dilithium_sig_hex);  // hedged signing
    // An ML-DSA-65 signature has 3309 bytes, which makes 6618 hex digits.
    EXPECT_EQ(a->dilithium_sig_hex.size(), 6618u);
    EXPECT_EQ(a->dilithium_pubkey_hex, v["dilithium_pubkey_hex"].get<std::string>());
    EXPECT_TRUE(mldsa_ok(as_bytes(text), *a));
    EXPECT_TRUE(mldsa_ok(as_bytes(text), *b));
    // One added blank is enough to make the signature invalid.
    EXPECT_FALSE(mldsa_ok(as_bytes(text + " "), *a));
    EXPECT_TRUE(*crypto::ed25519_verify(a->ed25519_pubkey, as_bytes(text), a->ed25519_signature));

    // An empty message is legal input and is signed by both algorithms like other text.
    auto empty = zub_signer_sign(*signer, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(mldsa_ok({}, *empty));
    EXPECT_TRUE(*crypto::ed25519_verify(empty->ed25519_pubkey, {}, empty->ed25519_signature));
  }
}

TEST(ZubSigner, RefusesProfileKeysAndBrokenPublicKeys) {
  const auto& v = wallet_vectors()["wallets"][2];
  auto profile = zub_signer_from_recovery_key(v["profile_recovery_key"].get<std::string>());
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error().render(), kSeedError.en);

  auto signer = zub_signer_from_recovery_key(v["recovery_key"].get<std::string>());
  ASSERT_TRUE(signer);
  // In Base58 a leading 1 stands for a zero byte, so "1111" decodes well but to 4 bytes instead of
  // 32.
  signer->ed25519_pubkey_b58 = "1111";
  auto short_key = zub_signer_sign(*signer, as_bytes("x"));
  ASSERT_FALSE(short_key);
  EXPECT_EQ(short_key.error().render(), "ZUB signer public key must decode to 32 bytes");
  // These four characters are the ones the Base58 alphabet leaves out, so here the decoding itself
  // fails.
  signer->ed25519_pubkey_b58 = "0OIl";
  EXPECT_FALSE(zub_signer_sign(*signer, as_bytes("x")));
}

TEST_F(WalletFileTest, UnlockedSignerMatchesTheRecoveryKeySigner) {
  ASSERT_TRUE(zub_wallet_create(key_of(4), pw("signer password")));
  // The last letter of the password is missing, which must read as a wrong password.
  auto wrong = zub_wallet_unlock_signer(pw("signer passwor"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().render(), "wrong password");
  auto unlocked = zub_wallet_unlock_signer(pw("signer password"));
  ASSERT_TRUE(unlocked) << unlocked.error().render();
  auto from_key = zub_signer_from_recovery_key(key_of(4));
  ASSERT_TRUE(from_key);
  EXPECT_EQ(unlocked->zub_address, from_key->zub_address);
  EXPECT_EQ(unlocked->ed25519_pubkey_b58, from_key->ed25519_pubkey_b58);
  EXPECT_EQ(unlocked->dilithium_pubkey_hex, from_key->dilithium_pubkey_hex);
}

}  // namespace
}  // namespace zub::wallet
