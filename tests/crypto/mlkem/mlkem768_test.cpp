/*
 * Checks ML-KEM-768 key generation, encapsulation and decapsulation against known answers on each
 * kernel set, then their behaviour at the edges. Keys come from fixed seeds, so a failure can be
 * repeated; encaps takes its message from the caller, while encaps_random draws it from the
 * platform random source. Wrong lengths, non-canonical keys and corrupt keys must give errors with
 * exact texts. A ciphertext of the right length that does not belong to the key must instead
 * decapsulate to an unrelated secret. The random source is shared state, so the test that replaces
 * it has to put it back.
 */
#include "crypto/mlkem768.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "crypto/keccak.hpp"
#include "platform/random.hpp"
#include "../pq_backend_fixture.hpp"

namespace zub::crypto::mlkem768 {
namespace {

// Expects an even number of hex digits, two for each byte. stoi throws when a pair does not start
// with a hex digit.
Bytes from_hex(const std::string& text) {
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
  return out;
}

// Digits are lower case because the results are compared as text with the strings in the vector
// file.
std::string to_hex(ByteView bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The step of 31 is odd, so no two bytes of a seed are equal and mixed-up offsets show. Sums wrap
// at 256: with fill 1, byte 9 is 1 + 279 = 280, stored as 24.
Bytes seed_of(std::uint8_t fill) {
  Bytes seed(kSeedSize);
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(fill + 31 * i);
  return seed;
}

// Writes 12-bit coefficient `index` (0..767) of the encoded t-hat in an encapsulation key.
void set_coefficient(Bytes& ek, std::size_t index, std::uint16_t value) {
  // Two coefficients share three bytes. Index 257 gives 257 / 2 * 3 = 384, the start of the second
  // polynomial, and being odd it uses bytes 385 and 386.
  const std::size_t at = index / 2 * 3;
  if (index % 2 == 0) {
    ek[at] = static_cast<std::uint8_t>(value);
    // The middle byte is shared: its low four bits are the top of the even coefficient, and its
    // high four bits belong to the neighbour and must be kept.
    ek[at + 1] = static_cast<std::uint8_t>((ek[at + 1] & 0xf0) | (value >> 8));
  } else {
    // For 3329 (0xd01), the low digit 1 goes into the high half of the middle byte and 0xd0 into
    // the last byte.
    ek[at + 1] = static_cast<std::uint8_t>((ek[at + 1] & 0x0f) | ((value & 0x0f) << 4));
    ek[at + 2] = static_cast<std::uint8_t>(value >> 4);
  }
}

// Every kernel set (portable, AVX2, AVX-512 where the processor has them) must give the same keys,
// ciphertexts and secrets.
class MlKem768Kernels : public ::zub::crypto::pq_testing::PqBackends {};

TEST_P(MlKem768Kernels, KnownAnswersIncludingImplicitRejection) {
  std::ifstream in(std::string(ZUB_TEST_VECTORS_DIR) + "/mlkem768.json");
  ASSERT_TRUE(in.good());
  const auto vectors = nlohmann::json::parse(in);
  ASSERT_GE(vectors["cases"].size(), 3u);
  for (const auto& v : vectors["cases"]) {
    SCOPED_TRACE(v["seed"].get<std::string>());
    const Bytes seed = from_hex(v["seed"].get<std::string>());
    const KeyPair keys = keygen(seed);
    EXPECT_EQ(to_hex(keys.encaps_key), v["encaps_key"].get<std::string>());
    EXPECT_EQ(to_hex(keys.decaps_key), v["decaps_key"].get<std::string>());

    // The message m comes from the vector, which makes the ciphertext and the shared secret
    // repeatable.
    auto enc = encaps(keys.encaps_key, from_hex(v["m"].get<std::string>()));
    ASSERT_TRUE(enc) << enc.error().render();
    EXPECT_EQ(to_hex(enc->ciphertext), v["ciphertext"].get<std::string>());
    EXPECT_EQ(to_hex(enc->shared_secret), v["shared_secret"].get<std::string>());

    auto dec = decaps(keys.decaps_key, enc->ciphertext);
    ASSERT_TRUE(dec) << dec.error().render();
    EXPECT_EQ(to_hex(*dec), v["shared_secret"].get<std::string>());

    // A damaged ciphertext is not an error: it yields J(z || c), unrelated to the real secret.
    const Bytes tampered = from_hex(v["tampered_ciphertext"].get<std::string>());
    auto rejected = decaps(keys.decaps_key, tampered);
    ASSERT_TRUE(rejected) << rejected.error().render();
    EXPECT_EQ(to_hex(*rejected), v["rejected_shared_secret"].get<std::string>());
    // The rejection secret is also computed here, apart from decaps. z is the second half of the
    // 64-byte seed and is absorbed before the ciphertext; the other order would give a different
    // hash.
    std::array<std::uint8_t, 32> expected{};
    auto j = KeccakSponge::shake256();
    j.absorb(ByteView(seed).subspan(32));
    j.absorb(tampered);
    j.squeeze(expected);
    EXPECT_EQ(to_hex(*rejected), to_hex(expected));
  }
}

ZUB_PQ_BACKEND_SUITE(MlKem768Kernels);

TEST(MlKem768, RandomEncapsulationsRoundTripOnlyWithTheMatchingKey) {
  const KeyPair alice = keygen(seed_of(1));
  const KeyPair mallory = keygen(seed_of(2));
  for (int round = 0; round < 8; ++round) {
    auto enc = encaps_random(alice.encaps_key);
    ASSERT_TRUE(enc) << enc.error().render();
    ASSERT_EQ(enc->ciphertext.size(), kCiphertextSize);
    ASSERT_EQ(enc->shared_secret.size(), kSharedSecretSize);
    auto mine = decaps(alice.decaps_key, enc->ciphertext);
    // Decapsulating with the wrong key succeeds too: a mismatch is visible only in the secret,
    // never in the status.
    auto theirs = decaps(mallory.decaps_key, enc->ciphertext);
    ASSERT_TRUE(mine && theirs);
    EXPECT_EQ(to_hex(*mine), to_hex(enc->shared_secret));
    EXPECT_NE(to_hex(*theirs), to_hex(enc->shared_secret));
  }
}

TEST(MlKem768, KeygenIsDeterministicAndUsesBothSeedHalves) {
  const Bytes seed = seed_of(7);
  Bytes other_z = seed;
  // Byte 40 lies in the second half of the seed, which is z; the first half stays the same.
  other_z[40] ^= 1;
  const KeyPair a = keygen(seed), b = keygen(seed), c = keygen(other_z);
  EXPECT_EQ(a.encaps_key, b.encaps_key);
  EXPECT_EQ(to_hex(a.decaps_key), to_hex(b.decaps_key));
  EXPECT_EQ(a.encaps_key, c.encaps_key);  // z only enters the rejection key
  EXPECT_NE(to_hex(a.decaps_key), to_hex(c.decaps_key));
  // keygen has no error result: a seed of the wrong length gives empty keys, which callers have to
  // look for.
  EXPECT_TRUE(keygen(Bytes(63)).encaps_key.empty());
  EXPECT_TRUE(keygen(Bytes(65)).decaps_key.empty());
}

TEST(MlKem768, EncapsulationKeyChecks) {
  const Bytes good = keygen(seed_of(3)).encaps_key;
  struct Case {
    const char* name;
    std::size_t index;  // coefficient to overwrite, or SIZE_MAX for none
    std::uint16_t value;
    bool valid;
  };
  // With q = 3329, the valid range ends at 3328. The cases cover both ends of the key as well as
  // even and odd positions, whose bits are packed differently.
  const Case cases[] = {
      {"largest canonical value, first coefficient", 0, 3328, true},
      {"largest canonical value, last coefficient", 767, 3328, true},
      {"q in the first coefficient", 0, 3329, false},
      {"q in an odd coefficient of the second polynomial", 257, 3329, false},
      {"4095 in the last coefficient", 767, 4095, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes ek = good;
    set_coefficient(ek, c.index, c.value);
    EXPECT_EQ(check_encaps_key(ek).has_value(), c.valid);
    // encaps must refuse the same keys as check_encaps_key, so a caller that skips the check is
    // still covered.
    EXPECT_EQ(encaps(ek, Bytes(kMessageSize)).has_value(), c.valid);
  }
  // The 32 bytes of rho after t-hat are free-form.
  Bytes ek = good;
  // The key is 1152 bytes of coefficients followed by these 32, 1184 in all.
  std::fill(ek.end() - 32, ek.end(), 0xff);
  EXPECT_TRUE(check_encaps_key(ek));

  // Empty, one byte short and one byte long: the length has to match exactly.
  for (std::size_t size : {0u, 1183u, 1185u}) {
    auto status = check_encaps_key(Bytes(size));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().render(), fmt::format("encapsulation key length: expected 1184, got {}", size));
  }
  auto short_m = encaps(good, Bytes(31));
  ASSERT_FALSE(short_m);
  EXPECT_EQ(short_m.error().render(), "message length: expected 32, got 31");
}

TEST(MlKem768, DecapsulationRefusesWrongLengthsAndCorruptKeys) {
  const KeyPair keys = keygen(seed_of(4));
  auto enc = encaps(keys.encaps_key, Bytes(kMessageSize, 9));
  ASSERT_TRUE(enc);

  for (std::size_t size : {0u, 1087u, 1089u}) {
    auto r = decaps(keys.decaps_key, Bytes(size));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), fmt::format("ciphertext length: expected 1088, got {}", size));
  }
  // The ciphertext is valid here, so the error can only come from the key length.
  auto short_dk = decaps(keys.decaps_key.view().first(2399), enc->ciphertext);
  ASSERT_FALSE(short_dk);
  EXPECT_EQ(short_dk.error().render(), "decapsulation key length: expected 2400, got 2399");

  // The embedded encapsulation key no longer matches its hash.
  Bytes corrupt(keys.decaps_key.view().begin(), keys.decaps_key.view().end());
  // The decapsulation key starts with 1152 bytes of secret coefficients (3 * 384), followed by the
  // encapsulation key. Offset 100 inside that is coefficient data, so the stored hash no longer
  // fits.
  corrupt[1152 + 100] ^= 0x01;
  auto bad = decaps(corrupt, enc->ciphertext);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().render(), "decapsulation key is corrupt: hash check failed");
  // The copy holds secret key material, so it is wiped once the checks are done.
  secure_wipe(corrupt);
}

TEST(MlKem768, RandomSourceFailureIsReported) {
  const Bytes ek = keygen(seed_of(5)).encaps_key;
  platform::set_random_source_for_tests([](MutableByteView) -> Status { return fail("no entropy"); });
  auto enc = encaps_random(ek);
  // The source is restored before the assertions, because a failing ASSERT returns at once and
  // would leave the failing source in place for later tests.
  platform::set_random_source_for_tests({});
  ASSERT_FALSE(enc);
  // The lower error text is kept and prefixed with the step that needed randomness.
  EXPECT_EQ(enc.error().render(), "draw encapsulation randomness: no entropy");
}

}  // namespace
}  // namespace zub::crypto::mlkem768
