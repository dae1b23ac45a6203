/*
 * Tests the ML-DSA wrapper: keys from a seed, signing with a self-check, verification of bytes and
 * of hex, and generated hex keys. Verification has two kinds of outcome: wrong lengths or bad hex
 * are errors, while a well-sized signature that does not fit gives the value false. Signing draws
 * fresh randomness and checks its result against the given public key before returning it. Some
 * tests call the plain mldsa65 functions on the same data, to show that the wrapper adds no format
 * of its own and uses the empty context. Fixed keys come from the shared vectors, loaded once for
 * the suite.
 */
#include <gtest/gtest.h>

#include "codec/text.hpp"
#include "crypto/pq.hpp"
#include "crypto/pq/pq_test_support.hpp"

namespace zub::crypto {
namespace {

using testing::hex;
using testing::unhex;

// The vectors are parsed once for the suite and held through a static pointer, so vectors() and
// key() may be used only between SetUpTestSuite and TearDownTestSuite.
class MldsaWrapper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vectors_ = new nlohmann::json(testing::load_vectors("mldsa65.json")); }
  static void TearDownTestSuite() { delete vectors_; }
  static const nlohmann::json& vectors() { return *vectors_; }

  // The result is dereferenced unchecked, which relies on the vector seeds having the right
  // length.
  static MldsaKeyPair key(std::size_t index) {
    return *mldsa_keypair_from_seed(unhex(vectors()["keys"][index]["seed"].get<std::string>()));
  }

 private:
  static inline nlohmann::json* vectors_ = nullptr;
};

TEST_F(MldsaWrapper, KeysFromSeedMatchAnIndependentImplementationAndRepeat) {
  for (const auto& k : vectors()["keys"]) {
    auto pair = mldsa_keypair_from_seed(unhex(k["seed"].get<std::string>()));
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(hex(pair->public_key), k["public_key"].get<std::string>());
    EXPECT_EQ(hex(pair->secret_key), k["secret_key"].get<std::string>());
    // A second call with the same seed must give the same key: no randomness may enter.
    auto again = mldsa_keypair_from_seed(unhex(k["seed"].get<std::string>()));
    EXPECT_EQ(hex(again->secret_key), hex(pair->secret_key));
  }
  EXPECT_EQ(mldsa_keypair_from_seed(Bytes(31)).error().render(),
            "invalid ML-DSA seed length: expected 32, got 31");
}

// Signatures made elsewhere verify here exactly when they were made with the empty context.
TEST_F(MldsaWrapper, ForeignSignaturesVerifyOnlyWithTheEmptyContext) {
  for (const auto& s : vectors()["signatures"]) {
    const auto& k = vectors()["keys"][s["key"].get<std::size_t>()];
    auto valid = mldsa_verify(unhex(s["message"].get<std::string>()), unhex(s["signature"].get<std::string>()), unhex(k["public_key"].get<std::string>()));
    ASSERT_TRUE(valid.has_value()) << valid.error().render();
    // The expected verdict is derived from the vector itself: an empty context string means true,
    // any other means false. The call must succeed either way, since a foreign context is not an
    // error.
    EXPECT_EQ(*valid, s["context"].get<std::string>().empty()) << s["context"];
  }
}

TEST_F(MldsaWrapper, SignedSignaturesVerifyHedgedAndDiffer) {
  const auto pair = key(1);
  const Bytes message(2000, 0x5a);
  auto first = mldsa_sign_checked(message, pair.secret_key, pair.public_key);
  auto second = mldsa_sign_checked(message, pair.secret_key, pair.public_key);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->size(), kMldsaSignatureSize);
  // Same message and same key, so only the fresh randomness in signing can make the two differ.
  EXPECT_NE(hex(*first), hex(*second));
  // The plain algorithm with the empty context accepts both, as any other implementation would.
  EXPECT_TRUE(mldsa65::verify(pair.public_key, message, *first, {}));
  EXPECT_TRUE(mldsa65::verify(pair.public_key, message, *second, {}));
  EXPECT_TRUE(*mldsa_verify(message, *first, pair.public_key));
  // The context is part of what is signed, so a verifier using another one must reject the
  // signature.
  EXPECT_FALSE(mldsa65::verify(pair.public_key, message, *first, as_bytes("ctx")));
}

TEST_F(MldsaWrapper, SignatureOverTheRawMessageWithoutPrefixDoesNotVerify) {
  const auto pair = key(0);
  const std::string message = "transfer 10 ZUB";
  // sign_internal signs the bytes as given, whereas ordinary verification first puts a prefix with
  // the context length before the message. The two therefore work on different input.
  auto raw = mldsa65::sign_internal(pair.secret_key, as_bytes(message), Bytes(32, 7));
  ASSERT_TRUE(raw.has_value());
  // Proves that the raw signature is good in itself, so the rejection below can only come from the
  // prefix.
  ASSERT_TRUE(mldsa65::verify_internal(pair.public_key, as_bytes(message), *raw));
  EXPECT_FALSE(*mldsa_verify(as_bytes(message), *raw, pair.public_key));
}

TEST_F(MldsaWrapper, VerifyChecksThePublicKeyLengthFirstAndAlteredSignaturesAreFalse) {
  const auto pair = key(0);
  const auto& s = vectors()["signatures"][0];
  const Bytes message = unhex(s["message"].get<std::string>()), signature = unhex(s["signature"].get<std::string>());
  // Signature and key both have the wrong length here; the error names the key, which fixes the
  // order of the checks.
  EXPECT_EQ(mldsa_verify(message, Bytes(10), Bytes(1951)).error().render(),
            "invalid ML-DSA public key length: expected 1952, got 1951");
  EXPECT_EQ(mldsa_verify(message, Bytes(3310), pair.public_key).error().render(),
            "invalid ML-DSA signature length: expected 3309, got 3310");
  // The first byte, one further in and the very last of the 3309, so that each end of the
  // signature is shown to matter.
  for (std::size_t at : {std::size_t{0}, std::size_t{100}, std::size_t{3308}}) {
    Bytes altered = signature;
    altered[at] ^= 0x10;
    auto valid = mldsa_verify(message, altered, pair.public_key);
    ASSERT_TRUE(valid.has_value());
    EXPECT_FALSE(*valid) << at;
  }
  // Correct lengths with meaningless content are not an error: the answer is just false.
  EXPECT_FALSE(*mldsa_verify(message, Bytes(3309, 0xff), Bytes(1952, 0xff)));
}

TEST_F(MldsaWrapper, SignCheckedErrorsInOrder) {
  const auto pair = key(0), other = key(2);
  // Both keys have the wrong length; the secret key is reported first.
  EXPECT_EQ(mldsa_sign_checked(as_bytes("m"), Bytes(4031), Bytes(5)).error().render(),
            "invalid ML-DSA secret key length: expected 4032, got 4031");
  EXPECT_EQ(mldsa_sign_checked(as_bytes("m"), pair.secret_key, Bytes(1951)).error().render(),
            "invalid ML-DSA public key length: expected 1952, got 1951");
  // A secret key that belongs to another public key never yields a signature.
  EXPECT_EQ(mldsa_sign_checked(as_bytes("m"), pair.secret_key, other.public_key).error().render(),
            "DILITHIUM_SELF_VERIFY_FAILED");
  Bytes tampered(pair.secret_key.view().begin(), pair.secret_key.view().end());
  // The s1 coefficients start at byte 128, so this flips one bit of a secret coefficient. The
  // value stays in range and signing completes; it is the check against the public key that stops
  // the result.
  tampered[200] ^= 1;
  EXPECT_EQ(mldsa_sign_checked(as_bytes("m"), tampered, pair.public_key).error().render(),
            "DILITHIUM_SELF_VERIFY_FAILED");
  // The first s1 coefficient (byte 128, low four bits) set to 15, i.e. 4 - 15 = -11.
  Bytes out_of_range(pair.secret_key.view().begin(), pair.secret_key.view().end());
  out_of_range[128] = static_cast<std::uint8_t>(out_of_range[128] | 0x0f);
  // The prefix of this error shows that signing itself refused the key, before there was a
  // signature to self-verify.
  EXPECT_EQ(mldsa_sign_checked(as_bytes("m"), out_of_range, pair.public_key).error().render(),
            "ML-DSA signing failed: ML-DSA-65 secret key is malformed: a coefficient of s1 or s2 "
            "lies outside [-4, 4]");
}

TEST_F(MldsaWrapper, VerifyHexTrimsBlanksAndRepeatedPrefixes) {
  const auto& s = vectors()["signatures"][1];
  const auto& k = vectors()["keys"][0];
  const Bytes message = unhex(s["message"].get<std::string>());
  const std::string sig = s["signature"].get<std::string>(), pk = k["public_key"].get<std::string>();
  // Signature 1 has to be one made with key 0 and the empty context; the remaining cases vary this
  // accepted pair.
  EXPECT_TRUE(*mldsa_verify_hex(message, sig, pk));
  // Upper-case digits, two prefixes in a row and blanks on both sides are accepted, and so is the
  // no-break space before the key.
  EXPECT_TRUE(*mldsa_verify_hex(message, " \t0x0x" + codec::to_ascii_upper(sig) + "\r\n",
                                "\u00a00x" + pk + " "));
  // Dropping one digit leaves an odd count, which cannot form whole bytes.
  EXPECT_EQ(mldsa_verify_hex(message, sig.substr(1), pk).error().render(),
            "dilithium_sig_hex is not valid hex");
  // Only the lower-case 0x is removed as a prefix; the X that remains is not a hex digit.
  EXPECT_EQ(mldsa_verify_hex(message, "0X" + sig, pk).error().render(),
            "dilithium_sig_hex is not valid hex");
  EXPECT_EQ(mldsa_verify_hex(message, sig, pk + "0").error().render(),
            "dilithium_pubkey_hex is not valid hex");
  // Both arguments are bad; the signature is reported first.
  EXPECT_EQ(mldsa_verify_hex(message, "zz", "zz").error().render(),
            "dilithium_sig_hex is not valid hex");
  // Two digits fewer is still valid hex but one byte short, so it passes decoding and fails on the
  // length.
  EXPECT_EQ(mldsa_verify_hex(message, sig, pk.substr(2)).error().render(),
            "invalid ML-DSA public key length: expected 1952, got 1951");
}

TEST_F(MldsaWrapper, GeneratedHexKeysWork) {
  auto generated = mldsa_generate_hex();
  ASSERT_TRUE(generated.has_value());
  // Two digits for each byte: 2 * 1952 = 3904 for the public key and 2 * 4032 = 8064 for the
  // secret key.
  ASSERT_EQ(generated->public_key_hex.size(), 3904u);
  ASSERT_EQ(generated->secret_key_hex.size(), 8064u);
  // Lower-casing must change nothing, which shows the output has no upper-case digits.
  EXPECT_EQ(generated->public_key_hex, codec::to_ascii_lower(generated->public_key_hex));
  EXPECT_EQ(generated->secret_key_hex.text(), codec::to_ascii_lower(generated->secret_key_hex.text()));
  auto secret_key = codec::hex_decode_secret(generated->secret_key_hex.text());
  ASSERT_TRUE(secret_key.has_value());
  const Bytes public_key = unhex(generated->public_key_hex);
  // The self-check inside signing also proves that the two generated halves belong together.
  auto signature = mldsa_sign_checked(as_bytes("hello"), *secret_key, public_key);
  ASSERT_TRUE(signature.has_value()) << signature.error().render();
  EXPECT_NE(mldsa_generate_hex()->public_key_hex, generated->public_key_hex);
}

TEST_F(MldsaWrapper, FailingRandomSourceIsAnErrorNotAKey) {
  const auto pair = key(0);
  // The key pair is derived from a seed beforehand, so what fails below is the drawing of
  // randomness and not the setup.
  testing::FailingRandom failing;
  EXPECT_EQ(mldsa_generate_hex().error().render(),
            "ML-DSA key generation failed: entropy source unavailable");
  EXPECT_EQ(mldsa_sign_checked(as_bytes("m"), pair.secret_key, pair.public_key).error().render(),
            "ML-DSA signing failed: entropy source unavailable");
}

}  // namespace
}  // namespace zub::crypto
