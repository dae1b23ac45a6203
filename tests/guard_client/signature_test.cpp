/*
 * Checks the text that a guard request signs and the two signatures over it, Ed25519 and ML-DSA.
 * The tests rebuild the signed text themselves and verify the returned signatures against it,
 * which catches a signer that covers other fields. The last test uses a saved profile and a
 * password callback, and its steps depend on their order: no profile, then saving one, then a
 * right and a wrong password.
 */
#include <gtest/gtest.h>

#include "codec/base58.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "guard_client/signature.hpp"
#include "profile/keys.hpp"
#include "support/env.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::guard_client {
namespace {

std::string recovery_key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> secret{};
  secret.fill(fill);
  auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
  EXPECT_TRUE(key.has_value());
  return std::string(key->text());
}

// False covers a text that does not decode, a verifier error and a wrong signature alike, so a
// negative check says something only beside a positive one on the same signature.
bool ed25519_ok(const GuardSignature& s, const std::string& text) {
  auto key = codec::base58_decode(s.owner_qip, 64);
  auto sig = codec::base58_decode(s.signature_b58, 64);
  if (!key || !sig) return false;
  auto ok = crypto::ed25519_verify(*key, as_bytes(text), *sig);
  return ok && *ok;
}

TEST(GuardSignedText, SixLinesWithoutAFinalLineEnd) {
  // The key is passed once and written twice, and an empty fourth argument still takes its line,
  // which keeps the number on line six.
  EXPECT_EQ(guard_signed_text(kConnectTextTag, "abc", "KEY", "", 28800),
            "zub-guard-connect-v1\nabc\nKEY\nKEY\n\n28800");
  EXPECT_EQ(guard_signed_text(kRecoverTextTag, "abc", "KEY", "subnet-1", 60),
            "zub-guard-recover-v1\nabc\nKEY\nKEY\nsubnet-1\n60");
}

TEST(GuardSignature, BothKeysSignTheTextOverTheNonce) {
  auto profile = profile::profile_derive(recovery_key_of(7));
  ASSERT_TRUE(profile.has_value()) << profile.error().render();
  auto s = guard_sign_text(*profile, kConnectTextTag, "nonce-1", "dev", 3600);
  ASSERT_TRUE(s.has_value()) << s.error().render();
  EXPECT_EQ(s->owner_qip, s->cli_pubkey_b58);
  EXPECT_EQ(s->dilithium_pubkey_hex, profile->dilithium_pubkey_hex);
  auto root = profile::profile_root_key(*profile);
  EXPECT_EQ(s->owner_qip, codec::base58_encode(root->public_key));

  const std::string text = guard_signed_text(kConnectTextTag, "nonce-1", s->owner_qip, "dev", 3600);
  EXPECT_TRUE(ed25519_ok(*s, text));
  // One field differs from the signed text in each of these two checks: first the nonce, then the
  // tag, so a connect signature cannot pass as a recover one.
  EXPECT_FALSE(ed25519_ok(*s, guard_signed_text(kConnectTextTag, "nonce-2", s->owner_qip, "dev", 3600)));
  EXPECT_FALSE(ed25519_ok(*s, guard_signed_text(kRecoverTextTag, "nonce-1", s->owner_qip, "dev", 3600)));
  auto pq = crypto::mldsa_verify_hex(as_bytes(text), s->dilithium_signature_hex, s->dilithium_pubkey_hex);
  ASSERT_TRUE(pq.has_value());
  EXPECT_TRUE(*pq);
  // Two hex digits per byte: 3309 bytes make 6618 characters.
  EXPECT_EQ(s->dilithium_signature_hex.size(), 2u * 3309);
}

TEST(GuardSignature, NoProfileFailsWithoutAskingAndBlanksAroundThePasswordDoNotMatter) {
  test::SandboxDataDir sandbox;
  int asked = 0;
  PasswordReader reader = [&](std::string_view prompt) -> Result<SecretBytes> {
    EXPECT_EQ(prompt, "Profile password: ");
    ++asked;
    return SecretBytes(as_bytes("  correct horse  "));
  };
  auto missing = guard_connect_signature("n", "", 60, reader);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().render(), kNoProfile);
  EXPECT_EQ(asked, 0);

  // Saved without the blanks that the reader returns, so the recover call below succeeds only if
  // they are trimmed first.
  ASSERT_TRUE(profile::profile_derive_and_save(recovery_key_of(9), "correct horse"));
  auto signed_recover = guard_recover_signature("n", "old", 60, reader);
  ASSERT_TRUE(signed_recover.has_value()) << signed_recover.error().render();
  EXPECT_EQ(asked, 1);

  PasswordReader wrong = [](std::string_view) -> Result<SecretBytes> {
    return SecretBytes(as_bytes("wrong horse"));
  };
  EXPECT_EQ(guard_connect_signature("n", "", 60, wrong).error().render(), "wrong password");
}

}  // namespace
}  // namespace zub::guard_client
