#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "crypto/ed25519.hpp"
#include "crypto/wrappers/hex_helpers.hpp"

namespace zub::crypto {
namespace {

using testing::hex;
using testing::unhex;

struct Rfc8032Case {
  const char* seed;
  const char* public_key;
  const char* message;
  const char* signature;
};

const Rfc8032Case kRfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519, Rfc8032KeysSignaturesAndBothVerifiers) {
  for (const auto& c : kRfc8032) {
    auto pair = ed25519_keypair_from_seed(unhex(c.seed));
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(hex(pair->public_key), c.public_key);
    EXPECT_EQ(hex(pair->secret_key), std::string(c.seed) + c.public_key);
    const Bytes message = unhex(c.message);
    // Both secret key forms sign the same (signatures are deterministic).
    EXPECT_EQ(hex(*ed25519_sign(unhex(c.seed), message)), c.signature);
    EXPECT_EQ(hex(*ed25519_sign(pair->secret_key, message)), c.signature);
    EXPECT_TRUE(*ed25519_verify(unhex(c.public_key), message, unhex(c.signature)));
    EXPECT_TRUE(*ed25519_verify_rfc8032(unhex(c.public_key), message, unhex(c.signature)));
  }
}

TEST(Ed25519, AlteredSignatureMessageOrKeyIsInvalidForBothVerifiers) {
  const auto& c = kRfc8032[2];
  const Bytes pk = unhex(c.public_key), message = unhex(c.message), sig = unhex(c.signature);
  for (std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63}}) {
    Bytes bad = sig;
    bad[at] ^= 0x04;
    EXPECT_FALSE(*ed25519_verify(pk, message, bad)) << at;
    EXPECT_FALSE(*ed25519_verify_rfc8032(pk, message, bad)) << at;
  }
  const Bytes other_message = unhex("af83");
  EXPECT_FALSE(*ed25519_verify(pk, other_message, sig));
  EXPECT_FALSE(*ed25519_verify_rfc8032(pk, other_message, sig));
  const Bytes other_key = unhex(kRfc8032[1].public_key);
  EXPECT_FALSE(*ed25519_verify(other_key, message, sig));
  EXPECT_FALSE(*ed25519_verify_rfc8032(other_key, message, sig));
}

// The identity point is a public key of small order: R = identity and S = 0 satisfy the RFC 8032
// equation [S]B = R + [k]A for every message, so anybody can "sign" anything for this key. The
// plain verifier accepts that; the strict one refuses small-order keys.
TEST(Ed25519, StrictVerifierRefusesWhatThePlainOneAccepts) {
  Bytes identity(32, 0);
  identity[0] = 1;
  Bytes forged(64, 0);
  forged[0] = 1;
  for (const char* message : {"", "release manifest", "pay 1000 to mallory"}) {
    EXPECT_TRUE(*ed25519_verify_rfc8032(identity, as_bytes(message), forged)) << message;
    EXPECT_FALSE(*ed25519_verify(identity, as_bytes(message), forged)) << message;
  }
}

// y >= p = 2^255 - 19 has no valid encoding: p + 1 is a second encoding of the identity's y = 1.
// With the identity as key, [S]B = R holds for every message, so a signature with S = s and R =
// [s]B verifies whatever the key bytes hash to; the only thing that may refuse it is the decoding.
TEST(Ed25519, Rfc8032VerifierRefusesNonCanonicalKeyAndR) {
  const Bytes identity = unhex("0100000000000000000000000000000000000000000000000000000000000000");
  const Bytes identity_y_plus_p =
      unhex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  const Bytes base_point = unhex("5866666666666666666666666666666666666666666666666666666666666666");
  const Bytes s_one = unhex("0100000000000000000000000000000000000000000000000000000000000000");
  const Bytes s_zero(32, 0);
  const auto join = [](const Bytes& r, const Bytes& s) {
    Bytes out = r;
    out.insert(out.end(), s.begin(), s.end());
    return out;
  };
  struct Case {
    const char* name;
    Bytes public_key;
    Bytes signature;
    bool valid;
  };
  const Case cases[] = {
      {"canonical identity key, R = B, S = 1", identity, join(base_point, s_one), true},
      {"non-canonical identity key, R = B, S = 1", identity_y_plus_p, join(base_point, s_one), false},
      {"canonical R = identity, S = 0", identity, join(identity, s_zero), true},
      {"non-canonical R = identity, S = 0", identity, join(identity_y_plus_p, s_zero), false},
      {"both non-canonical", identity_y_plus_p, join(identity_y_plus_p, s_zero), false},
  };
  for (const Case& c : cases) {
    for (const char* message : {"", "release manifest"}) {
      const auto valid = ed25519_verify_rfc8032(c.public_key, as_bytes(message), c.signature);
      ASSERT_TRUE(valid.has_value()) << c.name;
      EXPECT_EQ(*valid, c.valid) << c.name << " / " << message;
    }
  }
}

// Keys and R values with x = 0: the identity and the point of order two, each in its valid
// encoding and with the sign bit set, which must fail to decode. Each case's message makes the
// verification equation hold, so only the decoding can refuse it (tools/vectors/ed25519_x_zero.mjs,
// with @noble/curves as the oracle).
TEST(Ed25519, Rfc8032VerifierRefusesXZeroWithTheSignBitSet) {
  std::ifstream in(std::string(ZUB_TEST_VECTORS_DIR) + "/ed25519_x_zero.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto vectors = nlohmann::json::parse(text.str());
  for (const auto& c : vectors["cases"]) {
    const std::string key = c["public_key"].get<std::string>(), signature = c["signature"].get<std::string>(), message = c["message"].get<std::string>();
    const auto valid = ed25519_verify_rfc8032(unhex(key), unhex(message), unhex(signature));
    ASSERT_TRUE(valid.has_value()) << key;
    EXPECT_EQ(*valid, c["valid"].get<bool>()) << c["note"] << ": " << key << " / " << signature;
    // A key that cannot be decoded is no point either.
    if (key.substr(62) == "ff" || key.substr(62) == "80") {
      EXPECT_FALSE(ed25519_public_key_is_point(unhex(key))) << key;
    }
  }
}

TEST(Ed25519, LengthErrorsAndMismatchedSecretKey) {
  EXPECT_EQ(ed25519_keypair_from_seed(Bytes(31)).error().render(),
            "Ed25519 seed length: expected 32, got 31");
  EXPECT_EQ(ed25519_sign(Bytes(48), {}).error().render(),
            "Ed25519 secret key length: expected 32 or 64, got 48");
  EXPECT_EQ(ed25519_verify(Bytes(31), {}, Bytes(64)).error().render(),
            "Ed25519 public key length: expected 32, got 31");
  EXPECT_EQ(ed25519_verify_rfc8032(Bytes(32), {}, Bytes(63)).error().render(),
            "Ed25519 signature length: expected 64, got 63");
  // A 64-byte secret key whose public half belongs to another seed is refused, not used.
  Bytes mixed = unhex(std::string(kRfc8032[0].seed) + kRfc8032[1].public_key);
  EXPECT_EQ(ed25519_sign(mixed, {}).error().render(),
            "Ed25519 secret key does not match its public key");
}

// A 64-byte key is checked against its seed once and then remembered; what is remembered must be
// the whole key, so a key that shares the seed or the public half of a checked one is still
// refused, and repeated signing keeps giving the RFC's signatures.
TEST(Ed25519, CheckedSixtyFourByteKeysStayBoundToTheirPublicHalf) {
  for (const auto& c : kRfc8032) {
    const Bytes full = unhex(std::string(c.seed) + c.public_key);
    for (int round = 0; round < 3; ++round) {
      const auto sig = ed25519_sign(full, unhex(c.message));
      ASSERT_TRUE(sig.has_value()) << sig.error().render();
      EXPECT_EQ(hex(*sig), c.signature) << "round " << round;
    }
  }
  const struct {
    const char* name;
    std::string key;
  } mixed[] = {
      {"seed of key 0, public half of key 1", std::string(kRfc8032[0].seed) + kRfc8032[1].public_key},
      {"seed of key 1, public half of key 0", std::string(kRfc8032[1].seed) + kRfc8032[0].public_key},
      {"seed of key 2, public half of key 2 with one bit changed",
       std::string(kRfc8032[2].seed) + "fd" + std::string(kRfc8032[2].public_key).substr(2)},
  };
  for (const auto& m : mixed) {
    EXPECT_EQ(ed25519_sign(unhex(m.key), {}).error().render(),
              "Ed25519 secret key does not match its public key")
        << m.name;
  }
}

}  // namespace
}  // namespace zub::crypto
