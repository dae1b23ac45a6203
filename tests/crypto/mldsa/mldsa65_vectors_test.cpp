// Known answers produced by tools/vectors/mldsa.mjs from an independent implementation.

#include <gtest/gtest.h>

#include "codec/hex.hpp"
#include "crypto/mldsa65.hpp"
#include "mldsa65_support.hpp"
#include "../pq_backend_fixture.hpp"

namespace zub::crypto::mldsa65 {
namespace {

using testing::unhex;
using testing::vectors;

// Every kernel set (portable, AVX2, AVX-512 where the processor has them) must give the same keys
// and signatures.
class Mldsa65Vectors : public ::zub::crypto::pq_testing::PqBackends {};

// The index is a position in the "keys" array and must be in range, since operator[] on a const
// json does not check it.
KeyPair vector_key(std::size_t index) {
  return keygen(unhex(vectors()["keys"][index]["seed"].get<std::string>()));
}

TEST_P(Mldsa65Vectors, KeygenMatchesFromEverySeed) {
  const auto& keys = vectors()["keys"];
  // A minimum count keeps a cut-down vector file from passing with a loop that runs few or no
  // times.
  ASSERT_GE(keys.size(), 3u);
  for (const auto& k : keys) {
    SCOPED_TRACE(k["seed"].get<std::string>());
    const KeyPair kp = keygen(unhex(k["seed"].get<std::string>()));
    EXPECT_EQ(codec::hex_encode(kp.public_key), k["public_key"].get<std::string>());
    EXPECT_EQ(codec::hex_encode(kp.secret_key.view()), k["secret_key"].get<std::string>());
  }
}

TEST_P(Mldsa65Vectors, PureSignaturesMatchAndVerify) {
  const auto& sigs = vectors()["signatures"];
  ASSERT_GE(sigs.size(), 12u);
  for (std::size_t i = 0; i < sigs.size(); ++i) {
    // The trace prints the index, which is enough to find the failing entry in the "signatures"
    // array.
    SCOPED_TRACE(i);
    const auto& s = sigs[i];
    const KeyPair kp = vector_key(s["key"].get<std::size_t>());
    const Bytes message = unhex(s["message"].get<std::string>());
    const Bytes context = unhex(s["context"].get<std::string>());
    const Bytes rnd = unhex(s["rnd"].get<std::string>());
    const Bytes expected = unhex(s["signature"].get<std::string>());

    // With rnd taken from the vector, signing is repeatable and can be compared byte for byte.
    const auto sig = sign(kp.secret_key, message, context, rnd);
    ASSERT_TRUE(sig.has_value()) << sig.error().render();
    EXPECT_EQ(codec::hex_encode(*sig), codec::hex_encode(expected));
    // The expected signature is verified rather than the one just made, so a signing mismatch does
    // not also show up as a verify failure. Note the order: verify takes the signature before the
    // context.
    EXPECT_TRUE(verify(kp.public_key, message, expected, context));
  }
}

// The internal functions take message_prime as it stands and have no context parameter, so these
// vectors test the core without the message formatting of sign and verify.
TEST_P(Mldsa65Vectors, InternalSignaturesMatchAndVerify) {
  for (const auto& s : vectors()["internal"]) {
    const KeyPair kp = vector_key(s["key"].get<std::size_t>());
    const Bytes message_prime = unhex(s["message_prime"].get<std::string>());
    const Bytes expected = unhex(s["signature"].get<std::string>());
    const auto sig = sign_internal(kp.secret_key, message_prime, unhex(s["rnd"].get<std::string>()));
    ASSERT_TRUE(sig.has_value()) << sig.error().render();
    EXPECT_EQ(codec::hex_encode(*sig), codec::hex_encode(expected));
    EXPECT_TRUE(verify_internal(kp.public_key, message_prime, expected));
  }
}

// Altered signatures, messages and contexts, and non-canonical hint encodings, with the
// oracle's verdict for each.
TEST_P(Mldsa65Vectors, VerificationVerdictsMatch) {
  const auto& sigs = vectors()["signatures"];
  for (const auto& v : vectors()["verifications"]) {
    SCOPED_TRACE(v.dump());
    // Each case names a valid signature by index and changes copies of its fields, so one case
    // cannot affect the next.
    const auto& base = sigs[v["base"].get<std::size_t>()];
    const KeyPair kp = vector_key(base["key"].get<std::size_t>());
    Bytes sig = unhex(base["signature"].get<std::string>());
    Bytes message = unhex(base["message"].get<std::string>());
    Bytes context = unhex(base["context"].get<std::string>());
    // XOR with the mask flips just the chosen bits: 0x12 with mask 0x10 becomes 0x02. at() throws
    // on an offset outside the signature.
    if (v.contains("flip_byte")) sig.at(v["flip_byte"].get<std::size_t>()) ^= v["flip_mask"].get<std::uint8_t>();
    if (v.contains("set_byte")) sig.at(v["set_byte"].get<std::size_t>()) = v["value"].get<std::uint8_t>();
    // Swapping two bytes keeps the same values in another order, which a check on the values alone
    // would not notice.
    if (v.contains("swap_bytes")) {
      std::swap(sig.at(v["swap_bytes"][0].get<std::size_t>()), sig.at(v["swap_bytes"][1].get<std::size_t>()));
    }
    // A message or context in the case replaces the whole base value, while the signature stays as
    // it was made for the base.
    if (v.contains("message")) message = unhex(v["message"].get<std::string>());
    if (v.contains("context")) context = unhex(v["context"].get<std::string>());
    EXPECT_EQ(verify(kp.public_key, message, sig, context), v["expected"].get<bool>());
  }
}

// Parameterised tests run only for an instantiated suite, so this line has to stay with the
// fixture.
ZUB_PQ_BACKEND_SUITE(Mldsa65Vectors);

}  // namespace
}  // namespace zub::crypto::mldsa65
