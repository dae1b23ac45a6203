/*
 * Checks X25519 against published results, then its refusal of bad input and its key generation.
 * x25519 takes the secret scalar first and the peer's u-coordinate second, both as 32
 * little-endian bytes, and returns a shared secret or an error. The key pair functions feed the
 * same call, and agreement is shown by both sides computing equal secrets.
 */
#include <gtest/gtest.h>

#include "crypto/x25519.hpp"
#include "crypto/wrappers/hex_helpers.hpp"

namespace zub::crypto {
namespace {

using testing::hex;
using testing::unhex;

TEST(X25519, Rfc7748ScalarMultiplication) {
  // Each row holds scalar, u-coordinate and expected output, in the order the loop unpacks them.
  const std::array<std::array<const char*, 3>, 2> cases = {{
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      // The u-coordinate's top bit is set here and must be ignored.
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  }};
  for (const auto& [scalar, u, out] : cases) {
    auto shared = x25519(unhex(scalar), unhex(u));
    ASSERT_TRUE(shared.has_value()) << shared.error().render();
    EXPECT_EQ(hex(*shared), out);
  }
}

TEST(X25519, Rfc7748IteratedThousandTimes) {
  // Scalar and point both start as 9, the u-coordinate of the base point, with the low byte first.
  Bytes k = unhex("0900000000000000000000000000000000000000000000000000000000000000");
  Bytes u = k;
  for (int i = 1; i <= 1000; ++i) {
    auto next = x25519(k, u);
    ASSERT_TRUE(next.has_value());
    // u must take the old k before k is overwritten; in the other order both would hold the new
    // value and the chain would diverge. The results after round 1 and round 1000 are both
    // checked, so a failure shows whether a single step or the long run is at fault.
    u = k;
    k.assign(next->view().begin(), next->view().end());
    if (i == 1) {
      EXPECT_EQ(hex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(hex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(X25519, Rfc7748DiffieHellman) {
  const Bytes alice = unhex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
  const Bytes bob = unhex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  auto alice_pair = x25519_keypair_from_secret(alice);
  auto bob_pair = x25519_keypair_from_secret(bob);
  ASSERT_TRUE(alice_pair && bob_pair);
  EXPECT_EQ(hex(alice_pair->public_key), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(hex(bob_pair->public_key), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  // The secret is kept as given, without the bit changes X25519 applies when it multiplies. Those
  // would turn the first byte 77 into 70 and the last byte 2a into 6a.
  EXPECT_EQ(hex(alice_pair->secret_key), hex(alice));
  const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  // Each side combines its own secret with the other's public key and must reach the same value.
  EXPECT_EQ(hex(*x25519(alice, bob_pair->public_key)), shared);
  EXPECT_EQ(hex(*x25519(bob, alice_pair->public_key)), shared);
}

TEST(X25519, LowOrderPeerKeysAreRefused) {
  const Bytes secret = unhex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
  // Points of small order. The scalar is made a multiple of 8 before use, so each of these would
  // give an all-zero shared secret whatever the secret key is. Values from p upward stand for the
  // same points as their remainders, so they must be caught too.
  const char* low_order[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
      "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p (= 0)
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p + 1 (= 1)
  };
  for (const char* point : low_order) {
    auto shared = x25519(secret, unhex(point));
    ASSERT_FALSE(shared.has_value()) << point;
    EXPECT_EQ(shared.error().render(), "invalid X25519 public key: low-order point");
  }
}

TEST(X25519, LengthsAndFreshKeys) {
  // One argument at a time has a wrong length, so the message shows which of the two was measured.
  EXPECT_EQ(x25519(Bytes(31), Bytes(32, 9)).error().render(),
            "X25519 secret key length: expected 32, got 31");
  EXPECT_EQ(x25519(Bytes(32, 1), Bytes(33, 9)).error().render(),
            "X25519 public key length: expected 32, got 33");
  auto a = x25519_generate();
  auto b = x25519_generate();
  ASSERT_TRUE(a && b);
  // Two generated secrets must differ; the next check shows that each public key belongs to its
  // secret.
  EXPECT_NE(hex(a->secret_key), hex(b->secret_key));
  EXPECT_EQ(hex(*x25519(a->secret_key, b->public_key)), hex(*x25519(b->secret_key, a->public_key)));
}

}  // namespace
}  // namespace zub::crypto
