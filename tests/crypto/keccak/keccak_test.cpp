/*
 * Checks the one-sponge Keccak code against stored hash and SHAKE vectors, and the bare
 * permutation against fixed lane values. The expected strings are lower-case hex read from a JSON
 * file, so inputs are decoded from hex and results encoded back before comparing. Each vector goes
 * through the one-call functions and then through a sponge fed and drained in uneven pieces, which
 * must give the same bytes. The parameterised tests share a backend fixture, while the copy test
 * stands outside it.
 */
#include "crypto/keccak.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../pq_backend_fixture.hpp"

namespace zub::crypto {
namespace {

// Each pair of digits makes one byte, so "0aff" gives 0x0a, 0xff. The halved length drops an odd
// last digit, and an empty string gives an empty buffer.
Bytes from_hex(const std::string& text) {
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
  return out;
}

std::string to_hex(ByteView bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

nlohmann::json load_vectors() {
  std::ifstream in(std::string(ZUB_TEST_VECTORS_DIR) + "/keccak.json");
  // EXPECT is used because ASSERT cannot return from a function with a result. A missing file is
  // therefore reported here and then makes parse throw.
  EXPECT_TRUE(in.good());
  return nlohmann::json::parse(in);
}

// Absorbs in uneven pieces and squeezes in uneven pieces, so block boundaries fall inside calls.
Bytes chunked(KeccakSponge sponge, ByteView input, std::size_t out_len, std::size_t in_step,
              std::size_t out_step) {
  // Both steps must be non-zero or the loops never end. An empty input skips absorb altogether, so
  // the sponge must also squeeze correctly from its fresh state. The last piece is trimmed: 32
  // output bytes at step 5 come as six pieces of 5 and one of 2.
  for (std::size_t pos = 0; pos < input.size(); pos += in_step) {
    sponge.absorb(input.subspan(pos, std::min(in_step, input.size() - pos)));
  }
  Bytes out(out_len);
  for (std::size_t pos = 0; pos < out_len; pos += out_step) {
    sponge.squeeze(MutableByteView(out).subspan(pos, std::min(out_step, out_len - pos)));
  }
  return out;
}

// The one-lane permutation has a portable and a BMI2 build; both must meet the vectors.
class KeccakKernels : public pq_testing::PqBackends {};

TEST_P(KeccakKernels, PermutationOfZeroState) {
  // Published intermediate value of Keccak-f[1600] applied once and twice to the all-zero state.
  std::array<std::uint64_t, 25> state{};
  keccak_f1600(state);
  EXPECT_EQ(state[0], 0xF1258F7940E1DDE7ULL);
  EXPECT_EQ(state[24], 0xEAF1FF7B5CECA249ULL);
  keccak_f1600(state);
  EXPECT_EQ(state[0], 0x2D5C954DF96ECB3CULL);
}

TEST_P(KeccakKernels, FixedLengthHashesMatchVectors) {
  const auto vectors = load_vectors();
  // Without this floor an empty list would pass with nothing compared.
  ASSERT_GE(vectors["hashes"].size(), 10u);
  for (const auto& v : vectors["hashes"]) {
    const Bytes input = from_hex(v["input"].get<std::string>());
    SCOPED_TRACE(input.size());
    EXPECT_EQ(to_hex(sha3_256(input)), v["sha3_256"].get<std::string>());
    EXPECT_EQ(to_hex(sha3_512(input)), v["sha3_512"].get<std::string>());
    EXPECT_EQ(to_hex(keccak256(input)), v["keccak256"].get<std::string>());
    // 135 is one byte short of the 136-byte rate of SHA3-256, so the second call has to finish one
    // block and begin the next.
    for (std::size_t step : {1u, 7u, 64u, 135u}) {
      EXPECT_EQ(to_hex(chunked(KeccakSponge::sha3_256(), input, 32, step, 5)), v["sha3_256"].get<std::string>());
      EXPECT_EQ(to_hex(chunked(KeccakSponge::sha3_512(), input, 64, step, 64)), v["sha3_512"].get<std::string>());
      EXPECT_EQ(to_hex(chunked(KeccakSponge::keccak256(), input, 32, step, 1)), v["keccak256"].get<std::string>());
    }
  }
}

TEST_P(KeccakKernels, ExtendableOutputMatchesVectorsWhenStreamed) {
  const auto vectors = load_vectors();
  ASSERT_GE(vectors["xofs"].size(), 10u);
  for (const auto& v : vectors["xofs"]) {
    const Bytes input = from_hex(v["input"].get<std::string>());
    const std::size_t out_len = v["out_len"].get<std::size_t>();
    SCOPED_TRACE(testing::Message() << input.size() << " -> " << out_len);
    Bytes out128(out_len), out256(out_len);
    shake128(input, out128);
    shake256(input, out256);
    EXPECT_EQ(to_hex(out128), v["shake128"].get<std::string>());
    EXPECT_EQ(to_hex(out256), v["shake256"].get<std::string>());
    // 167, 168 and 169 lie just below, on and just above the SHAKE128 rate, so reads end before,
    // at and after a block boundary.
    for (std::size_t out_step : {1u, 3u, 167u, 168u, 169u}) {
      EXPECT_EQ(to_hex(chunked(KeccakSponge::shake128(), input, out_len, 11, out_step)), v["shake128"].get<std::string>());
      EXPECT_EQ(to_hex(chunked(KeccakSponge::shake256(), input, out_len, 136, out_step)), v["shake256"].get<std::string>());
    }
  }
}

ZUB_PQ_BACKEND_SUITE(KeccakKernels);

TEST(Keccak, CopiedSpongeContinuesIndependently) {
  auto a = KeccakSponge::shake256();
  a.absorb(as_bytes("prefix"));
  // The copy is taken with six bytes absorbed, in the middle of a block, so it must carry the
  // partial block and its position as well as the lanes.
  auto b = a;
  a.absorb(as_bytes("-one"));
  b.absorb(as_bytes("-one"));
  std::array<std::uint8_t, 40> oa{}, ob{};
  a.squeeze(oa);
  b.squeeze(ob);
  EXPECT_EQ(oa, ob);
  std::array<std::uint8_t, 40> direct{};
  shake256(as_bytes("prefix-one"), direct);
  EXPECT_EQ(oa, direct);
}

}  // namespace
}  // namespace zub::crypto
