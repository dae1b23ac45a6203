/*
 * Tests the ML-KEM wrapper, in which the secret side is kept as the 64-byte seed: decapsulation
 * takes that seed rather than an expanded key. Known answers cover key derivation, decapsulation
 * and the rejection secret, and a round trip covers encapsulation, whose output changes from call
 * to call. Wrong lengths and non-canonical public keys must give errors, but a tampered ciphertext
 * or the wrong seed gives a different secret with a success status.
 */
#include <gtest/gtest.h>

#include "crypto/pq.hpp"
#include "crypto/pq/pq_test_support.hpp"

namespace zub::crypto {
namespace {

using testing::hex;
using testing::unhex;

// One parsed copy of the vectors serves the whole suite; cases() dereferences the static pointer,
// so it needs SetUpTestSuite to have run.
class MlkemWrapper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vectors_ = new nlohmann::json(testing::load_vectors("mlkem768.json")); }
  static void TearDownTestSuite() { delete vectors_; }
  static const nlohmann::json& cases() { return (*vectors_)["cases"]; }

 private:
  static inline nlohmann::json* vectors_ = nullptr;
};

TEST_F(MlkemWrapper, KeysFromSeedMatchAnIndependentImplementationAndReturnTheSeed) {
  for (const auto& c : cases()) {
    auto keys = mlkem_keys_from_seed(unhex(c["seed"].get<std::string>()));
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(hex(keys->public_key), c["encaps_key"].get<std::string>());
    // The returned seed is what a caller stores and later passes to mlkem_decapsulate, so it must
    // come back unchanged.
    EXPECT_EQ(hex(keys->seed), c["seed"].get<std::string>());
    EXPECT_TRUE(mlkem_public_key_check(keys->public_key).has_value());
    EXPECT_EQ(hex(mlkem_keys_from_seed(unhex(c["seed"].get<std::string>()))->public_key), hex(keys->public_key));
  }
  EXPECT_EQ(mlkem_keys_from_seed(Bytes(32)).error().render(),
            "ML-KEM secret seed length: expected 64, got 32");
}

TEST_F(MlkemWrapper, DecapsulatesForeignCiphertextsWithImplicitRejection) {
  for (const auto& c : cases()) {
    auto secret = mlkem_decapsulate(unhex(c["ciphertext"].get<std::string>()), unhex(c["seed"].get<std::string>()));
    ASSERT_TRUE(secret.has_value()) << secret.error().render();
    EXPECT_EQ(hex(*secret), c["shared_secret"].get<std::string>());
    auto rejected = mlkem_decapsulate(unhex(c["tampered_ciphertext"].get<std::string>()), unhex(c["seed"].get<std::string>()));
    // Success is required here: a caller learns of the tampering only because the secrets do not
    // agree.
    ASSERT_TRUE(rejected.has_value());
    EXPECT_EQ(hex(*rejected), c["rejected_shared_secret"].get<std::string>());
  }
}

TEST_F(MlkemWrapper, EncapsulateThenDecapsulate) {
  const Bytes seed = unhex(cases()[0]["seed"].get<std::string>()), other_seed = unhex(cases()[1]["seed"].get<std::string>());
  const auto keys = *mlkem_keys_from_seed(seed);
  // Two calls with one key show that the message is drawn anew each time.
  auto first = mlkem_encapsulate(keys.public_key);
  auto second = mlkem_encapsulate(keys.public_key);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->shared_secret.size(), kMlkemSharedSecretSize);
  ASSERT_EQ(first->ciphertext.size(), kMlkemCiphertextSize);
  EXPECT_NE(hex(first->shared_secret), hex(second->shared_secret));  // fresh randomness each time
  EXPECT_EQ(hex(*mlkem_decapsulate(first->ciphertext, seed)), hex(first->shared_secret));
  // The wrong seed is not reported as an error, so the test compares the secrets themselves.
  auto other = mlkem_decapsulate(first->ciphertext, other_seed);
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(hex(*other), hex(first->shared_secret));
}

TEST_F(MlkemWrapper, LengthAndEncodingErrors) {
  const Bytes seed = unhex(cases()[0]["seed"].get<std::string>());
  EXPECT_EQ(mlkem_decapsulate(Bytes(1087), seed).error().render(),
            "ML-KEM ciphertext length: expected 1088, got 1087");
  // The ciphertext is checked before the seed.
  EXPECT_EQ(mlkem_decapsulate(Bytes(1089), Bytes(63)).error().render(),
            "ML-KEM ciphertext length: expected 1088, got 1089");
  // With the ciphertext length now right, the seed length becomes the error.
  EXPECT_EQ(mlkem_decapsulate(Bytes(1088), Bytes(63)).error().render(),
            "ML-KEM secret seed length: expected 64, got 63");
  EXPECT_EQ(mlkem_public_key_check(Bytes(1183)).error().render(),
            "ML-KEM public key length: expected 1184, got 1183");
  EXPECT_EQ(mlkem_encapsulate(Bytes(1185)).error().render(),
            "ML-KEM public key length: expected 1184, got 1185");
  // A coefficient of 4095 (not below q = 3329) in the first position.
  Bytes non_canonical = unhex(cases()[0]["encaps_key"].get<std::string>());
  // Byte 0 holds the low eight bits of the first coefficient, and the low half of byte 1 its top
  // four: 0xfff is 4095. The OR leaves the second coefficient's bits in byte 1 alone.
  non_canonical[0] = 0xff;
  non_canonical[1] |= 0x0f;
  auto refused = mlkem_public_key_check(non_canonical);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().render().starts_with("invalid ML-KEM public key: "))
      << refused.error().render();
  // Encapsulation must refuse the key with the same text as the separate check.
  EXPECT_EQ(mlkem_encapsulate(non_canonical).error().render(), refused.error().render());
}

TEST_F(MlkemWrapper, FailingRandomSourceIsAnError) {
  // Deriving keys from a seed draws no randomness, so it is done before the source starts to fail.
  const auto keys = *mlkem_keys_from_seed(unhex(cases()[0]["seed"].get<std::string>()));
  testing::FailingRandom failing;
  EXPECT_EQ(mlkem_encapsulate(keys.public_key).error().render(),
            "ML-KEM encapsulation failed: entropy source unavailable");
}

}  // namespace
}  // namespace zub::crypto
