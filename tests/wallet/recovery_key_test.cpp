/*
 * Takes recovery keys through encoding, decoding, parsing of pasted text and generation. Stored
 * vectors fix the exact text for a given entropy, and decoding must give back the same bytes, kind
 * and version. The parser must reduce differently spaced or upper-case input to one key text, and
 * both it and the decoder report bad input with the same seed error. The generation test swaps the
 * random source, which is shared state, so it has to put it back.
 */
#include "wallet/recovery_key.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "codec/bech32.hpp"
#include "codec/hex.hpp"
#include "platform/random.hpp"
#include "vectors.hpp"

namespace zub::wallet {
namespace {

using test::wallet_vectors;

using test::hex_of;

TEST(RecoveryKey, EncodesTheVectorsAndDecodesThemBack) {
  for (const auto& v : wallet_vectors()["wallets"]) {
    const Bytes entropy = *codec::hex_decode(v["entropy"].get<std::string>());
    auto key = recovery_key_encode(RecoveryKeyKind::wallet, entropy);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->text(), v["recovery_key"].get<std::string>());
    EXPECT_EQ(key->size(), kRecoveryKeyLength);
    EXPECT_TRUE(key->text().starts_with("zubwlt1"));

    auto profile = recovery_key_encode(RecoveryKeyKind::profile, entropy);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->text(), v["profile_recovery_key"].get<std::string>());

    // The vectors hold two texts for the same entropy, and the decoder must accept both, although
    // the encoder above is only held to the first.
    for (const char* form : {"recovery_key", "recovery_key_bech32"}) {
      auto decoded = recovery_key_decode(v[form].get<std::string>(), RecoveryKeyKind::wallet);
      ASSERT_TRUE(decoded) << form;
      EXPECT_EQ(decoded->kind, RecoveryKeyKind::wallet);
      EXPECT_EQ(decoded->version, 1);
      EXPECT_EQ(hex_of(decoded->secret), v["entropy"].get<std::string>()) << form;
    }
  }
}

TEST(RecoveryKey, PastedFormsNormaliseToTheSameKey) {
  const std::string key = wallet_vectors()["wallets"][2]["recovery_key"].get<std::string>();
  std::string upper;
  // toupper is undefined for a negative char, hence the cast through unsigned char.
  for (char c : key) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The breaks fall inside the key as well as around it, so trimming the ends is not enough. The
  // pieces join without loss: in the third case, characters 0-9, 10-29 and 30 onwards.
  const std::string cases[] = {
      upper,
      "  \t" + key + "\r\n",
      key.substr(0, 10) + " " + key.substr(10, 20) + "\u00a0" + key.substr(30),
      key.substr(0, 22) + "\n" + key.substr(22, 22) + "\r\n" + key.substr(44) + "\n",
      key.substr(0, 33) + "\u3000" + key.substr(33),
  };
  for (const std::string& pasted : cases) {
    auto parsed = wallet_recovery_key_parse(pasted);
    ASSERT_TRUE(parsed) << pasted;
    EXPECT_EQ(parsed->text(), key);
  }
}

TEST(RecoveryKey, EveryDecodingFailureIsTheSeedError) {
  const auto& v = wallet_vectors()["wallets"][2];
  const std::string wallet_key = v["recovery_key"].get<std::string>();
  const std::string profile_key = v["profile_recovery_key"].get<std::string>();
  std::string bad_checksum = wallet_key;
  // The replacement must differ from the character it overwrites, or the key would stay valid: a
  // final q becomes p, anything else becomes q.
  bad_checksum.back() = bad_checksum.back() == 'q' ? 'p' : 'q';
  std::string bad_char = wallet_key;
  // The prefix zubwlt1 takes indexes 0 to 6, so index 20 lies in the data after it.
  bad_char[20] = 'b';  // not in the bech32 alphabet
  // The profile key is sound but of the wrong kind. The last entry has 7 + 59 = 66 characters, the
  // full key length, so a length check alone would not refuse it.
  std::vector<std::string> cases = {"",        "zubwl",        "zubwlt",       profile_key,
                                    bad_checksum, bad_char,     wallet_key.substr(0, 60),
                                    "zubwlt1" + std::string(59, 'q')};
  for (const auto& bad : wallet_vectors()["bad_recovery_keys"]) cases.push_back(bad["text"].get<std::string>());
  for (const std::string& text : cases) {
    auto decoded = recovery_key_decode(text, RecoveryKeyKind::wallet);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error().render(), kSeedError.en) << text;
    auto parsed = wallet_recovery_key_parse(text);
    ASSERT_FALSE(parsed);
    // Said once, not wrapped around itself.
    EXPECT_EQ(parsed.error().render(), kSeedError.en);
  }
  // And the other way round: a wallet key is no profile key.
  EXPECT_FALSE(profile_recovery_key_parse(wallet_key));
  EXPECT_TRUE(profile_recovery_key_parse(profile_key));
}

TEST(RecoveryKey, ZeroSecretRoundTrip) {
  const Bytes zeros(32, 0);
  auto key = recovery_key_encode(RecoveryKeyKind::wallet, zeros);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 66u);
  EXPECT_TRUE(key->text().starts_with("zubwlt1"));
  auto back = recovery_key_decode(key->text(), RecoveryKeyKind::wallet);
  ASSERT_TRUE(back);
  EXPECT_EQ(hex_of(back->secret), std::string(64, '0'));
}

TEST(RecoveryKey, RefusesKeysWherePhrasesBelong) {
  // A failed status means refused. The prefix alone decides, after leading white space and in
  // either letter case; the rest need not form a valid key.
  EXPECT_FALSE(refuse_recovery_key_as_phrase("   ZUBWLT1abc"));
  EXPECT_FALSE(refuse_recovery_key_as_phrase("zubprf1xyz"));
  EXPECT_FALSE(refuse_recovery_key_as_phrase("\tZubPrf"));
  auto refused = refuse_recovery_key_as_phrase("zubwlt");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(), kSeedError.en);
  EXPECT_TRUE(refuse_recovery_key_as_phrase(
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "abandon art"));
  // One step short of the prefix: zubw passes where zubwlt is refused.
  EXPECT_TRUE(refuse_recovery_key_as_phrase("zubw"));
}

TEST(RecoveryKey, GenerationDrawsFreshKeysAndStopsOnAFailingSource) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto key = zub_wallet_generate_recovery_key();
    ASSERT_TRUE(key);
    EXPECT_TRUE(recovery_key_decode(key->text(), RecoveryKeyKind::wallet));
    seen.insert(std::string(key->text()));
  }
  // The set drops duplicates, so four entries mean that no key was repeated.
  EXPECT_EQ(seen.size(), 4u);

  platform::set_random_source_for_tests([](MutableByteView) -> Status { return fail("no entropy"); });
  auto failed = recovery_key_generate(RecoveryKeyKind::profile);
  // Reset before the assertions: a failing ASSERT returns from the test at once and would leave
  // the failing source installed for later tests.
  platform::set_random_source_for_tests({});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().render(), "system CSPRNG unavailable: no entropy");
}

}  // namespace
}  // namespace zub::wallet
