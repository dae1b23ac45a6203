/*
 * Checks secp256k1 key handling, signing, recovery and verification. Keys and expected values are
 * written as hex and decoded with unhex. The signature tests run a full circle: sign a SHA-256
 * hash, recover the public key from the signature, then verify with the key derived from the
 * secret. Error texts are compared word for word.
 */
#include <gtest/gtest.h>

#include "crypto/secp256k1.hpp"
#include "crypto/sha2.hpp"
#include "crypto/wrappers/hex_helpers.hpp"

namespace zub::crypto {
namespace {

using testing::hex;
using testing::unhex;

const char* const kOne = "0000000000000000000000000000000000000000000000000000000000000001";
const char* const kOrderMinusOne = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
// The group order n. Valid secret keys run from 1 to n - 1, so kOne and kOrderMinusOne are the two
// ends of the range, while n itself is the first value above it.
const char* const kOrder = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

TEST(Secp256k1, SecretKeyRangeAndPublicKeyForms) {
  EXPECT_TRUE(secp256k1_secret_key_valid(unhex(kOne)));
  EXPECT_TRUE(secp256k1_secret_key_valid(unhex(kOrderMinusOne)));
  EXPECT_FALSE(secp256k1_secret_key_valid(Bytes(32, 0)));
  EXPECT_FALSE(secp256k1_secret_key_valid(unhex(kOrder)));
  // A wrong length is refused as well; here 31 bytes that are not zero.
  EXPECT_FALSE(secp256k1_secret_key_valid(Bytes(31, 1)));

  // The coordinates of the generator G, which is the public key of secret key 1.
  const std::string g_x = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
  const std::string g_y = "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
  // Prefix 02 marks an even y and 03 an odd one. g_y ends in b8, so it is even and G compresses to
  // 02 followed by x.
  EXPECT_EQ(hex(*secp256k1_public_key(unhex(kOne), true)), "02" + g_x);
  EXPECT_EQ(hex(*secp256k1_public_key(unhex(kOne), false)), "04" + g_x + g_y);
  // (n - 1) times G is -G: the same x with y negated, which turns the even y odd, hence 03.
  EXPECT_EQ(hex(*secp256k1_public_key(unhex(kOrderMinusOne), true)), "03" + g_x);  // -G
  // The compressed form carries no y, so the conversion has to compute it from x and the parity in
  // the prefix.
  EXPECT_EQ(hex(*secp256k1_public_key_convert(unhex("02" + g_x), false)), "04" + g_x + g_y);
  EXPECT_FALSE(secp256k1_public_key_valid(unhex("05" + g_x)));
  EXPECT_EQ(secp256k1_public_key(unhex(kOrder), true).error().render(), "invalid secp256k1 secret key");
}

TEST(Secp256k1, TweakAddWrapsModuloTheOrderAndRefusesZero) {
  auto two = secp256k1_secret_key_tweak_add(unhex(kOne), unhex(kOne));
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(hex(*two), "0000000000000000000000000000000000000000000000000000000000000002");
  // n - 1 + 2 = n + 1, which is 1 modulo n.
  auto wrapped = secp256k1_secret_key_tweak_add(unhex(kOrderMinusOne), unhex(
      "0000000000000000000000000000000000000000000000000000000000000002"));
  EXPECT_EQ(hex(*wrapped), kOne);
  // n - 1 + 1 = n, which is 0 modulo n and not a valid key, so an error is due.
  EXPECT_FALSE(secp256k1_secret_key_tweak_add(unhex(kOrderMinusOne), unhex(kOne)).has_value());
  // A tweak equal to n is refused, not reduced to 0; reducing it would have returned the key
  // unchanged.
  EXPECT_FALSE(secp256k1_secret_key_tweak_add(unhex(kOne), unhex(kOrder)).has_value());
}

// Deterministic (RFC 6979) low-s signatures over SHA-256 of a text, as widely published for
// this curve; the last byte is the recovery id.
TEST(Secp256k1, DeterministicSignaturesKnownAnswers) {
  struct Case {
    const char* secret_key;
    std::string message;
    const char* signature;
  };
  // Signatures are 65 bytes: 32 for r, 32 for s and 1 for the recovery id, split over three
  // literals. Exact comparison works because the nonce is derived from the key and the hash, not
  // drawn at random.
  const Case cases[] = {
      {kOne, "Satoshi Nakamoto",
       "934b1ea10a4b3c1757e2b0c017d0b6143ce3c9a7e6a4a49860d7a6ab210ee3d8"
       "2442ce9d2b916064108014783e923ec36b49743e2ffa1c4496f01a512aafd9e5"
       "01"},
      {kOne, "All those moments will be lost in time, like tears in rain. Time to die...",
       "8600dbd41e348fe5c9465ab92d23e3db8b98b873beecd930736488696438cb6b"
       "547fe64427496db33bf66019dacbf0039c04199abb0122918601db38a72cfc21"
       "00"},
      {kOrderMinusOne, "Satoshi Nakamoto",
       "fd567d121db66e382991534ada77a6bd3106f0a1098c231e47993447cd6af2d0"
       "6b39cd0eb1bc8603e159ef5c20a5c8ad685a45b06ce9bebed3f153d10d93bed5"
       "00"},
  };
  for (const auto& c : cases) {
    const auto hash = sha256(as_bytes(c.message));
    auto signature = secp256k1_sign_recoverable(unhex(c.secret_key), hash);
    ASSERT_TRUE(signature.has_value()) << signature.error().render();
    EXPECT_EQ(hex(*signature), c.signature) << c.message;
    const Bytes public_key = *secp256k1_public_key(unhex(c.secret_key), true);
    EXPECT_EQ(hex(*secp256k1_recover(hash, *signature, true)), hex(public_key));
    // The star reads the answer. Without it the check would pass whenever verification ran, even
    // if the answer was false.
    EXPECT_TRUE(*secp256k1_verify(public_key, hash, *signature));
  }
}

TEST(Secp256k1, SignRecoverVerifyRoundTripAndRejections) {
  const Bytes secret_key = unhex("c85a81fc79d5d44dfdad621e82072dc36b74ae30365b70555e3167928be01c9e");
  const Bytes public_key = *secp256k1_public_key(secret_key, false);
  for (int i = 0; i < 16; ++i) {
    const auto hash = sha256(as_bytes(std::to_string(i)));
    auto signature = secp256k1_sign_recoverable(secret_key, hash);
    ASSERT_TRUE(signature.has_value());
    // s is in the lower half: its top byte is at most 0x7f.
    EXPECT_LE((*signature)[32], 0x7f);
    EXPECT_EQ(hex(*secp256k1_recover(hash, *signature, false)), hex(public_key));
    // Verification does not need the recovery id: here it gets the 64 bytes of r and s, while
    // other calls pass all 65.
    EXPECT_TRUE(*secp256k1_verify(public_key, hash, ByteView(*signature).first(64)));
    auto other_hash = hash;
    other_hash[0] ^= 1;
    EXPECT_FALSE(*secp256k1_verify(public_key, other_hash, *signature));
    auto recovered = secp256k1_recover(other_hash, *signature, false);
    // Recovery with a changed hash may fail or yield some other key. Both are fine; getting the
    // signer's key back would be the failure.
    EXPECT_TRUE(!recovered || hex(*recovered) != hex(public_key));
  }
  auto signature = *secp256k1_sign_recoverable(secret_key, sha256(as_bytes("x")));
  // Byte 64 is the recovery id. Its valid values are 0 to 3, so 4 is the first one out of range.
  signature[64] = 4;
  EXPECT_EQ(secp256k1_recover(sha256(as_bytes("x")), signature, true).error().render(),
            "invalid secp256k1 recovery id 4");
  EXPECT_EQ(secp256k1_sign_recoverable(secret_key, Bytes(31)).error().render(),
            "secp256k1 message hash length: expected 32, got 31");
  // The hash has the right length here, so the error can come from the zero key.
  EXPECT_EQ(secp256k1_sign_recoverable(Bytes(32, 0), Bytes(32)).error().render(),
            "invalid secp256k1 secret key");
}

}  // namespace
}  // namespace zub::crypto
