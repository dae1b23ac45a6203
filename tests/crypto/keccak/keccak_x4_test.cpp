// The four-sponge Keccak against the one-sponge code: every sponge of the group must give the
// stream a lone SHAKE would, whatever the input length (within a block, on the rate, across
// blocks), however many sponges are active, and with neighbours holding other inputs.

#include "crypto/keccak_x4.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../pq_backend_fixture.hpp"
#include "crypto/keccak.hpp"

namespace zub::crypto {
namespace {

class KeccakX4Kernels : public pq_testing::PqBackends {};

struct X4Case {
  const char* name;
  bool shake128;
  std::size_t rate;
};

TEST_P(KeccakX4Kernels, EverySpongeMatchesALoneShake) {
  std::mt19937 rng(41);
  for (const X4Case& c : {X4Case{"shake128", true, 168}, X4Case{"shake256", false, 136}}) {
    for (std::size_t len : {0, 1, 33, 34, 66, 135, 136, 137, 167, 168, 169, 400}) {
      for (std::size_t active = 1; active <= 4; ++active) {
        SCOPED_TRACE(::testing::Message() << c.name << " length " << len << " active " << active);
        std::vector<Bytes> inputs(4, Bytes(len));
        for (auto& in : inputs)
          for (auto& b : in) b = static_cast<std::uint8_t>(rng());
        const std::uint8_t* in[4] = {inputs[0].data(), inputs[1].data(), inputs[2].data(),
                                     inputs[3].data()};
        // Output buffers start with a marker so writes to inactive sponges show.
        constexpr std::size_t blocks = 3;
        std::vector<Bytes> outs(4, Bytes(2 * blocks * c.rate, 0xa5));
        std::uint8_t* out[4] = {outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data()};
        auto x4 = c.shake128 ? KeccakX4::shake128() : KeccakX4::shake256();
        x4.absorb_once(in, len, active);
        x4.squeeze_blocks(out, 1);
        std::uint8_t* later[4] = {out[0] + c.rate, out[1] + c.rate, out[2] + c.rate, out[3] + c.rate};
        x4.squeeze_blocks(later, blocks - 1);

        for (std::size_t j = 0; j < 4; ++j) {
          Bytes expected(blocks * c.rate);
          auto one = c.shake128 ? KeccakSponge::shake128() : KeccakSponge::shake256();
          one.absorb(inputs[j]);
          one.squeeze(expected);
          const Bytes got(outs[j].begin(), outs[j].begin() + blocks * c.rate);
          if (j < active) {
            EXPECT_EQ(got, expected) << "sponge " << j;
          } else {
            EXPECT_EQ(got, Bytes(blocks * c.rate, 0xa5)) << "inactive sponge " << j << " written";
          }
          EXPECT_EQ(Bytes(outs[j].begin() + blocks * c.rate, outs[j].end()), Bytes(blocks * c.rate, 0xa5));
        }
      }
    }
  }
}

// SHA3-256 and SHAKE256 share a rate; one pass may hash messages of different lengths as long as
// they span the same number of whole blocks (an ML-KEM key's 1184 bytes and 32 + 1088 bytes).
TEST_P(KeccakX4Kernels, MixedPaddingsAndLengthsMatchTheirOwnHashes) {
  const struct {
    std::size_t a, b;
  } lengths[] = {{1184, 1120}, {0, 135}, {136, 271}, {33, 100}};
  std::mt19937 rng(43);
  for (const auto& len : lengths) {
    SCOPED_TRACE(::testing::Message() << len.a << " and " << len.b);
    Bytes a(len.a), b(len.b);
    for (auto& x : a) x = static_cast<std::uint8_t>(rng());
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    Bytes out(2 * 136);
    std::uint8_t* outs[4] = {out.data(), out.data() + 136, nullptr, nullptr};
    const ByteView in[4] = {a, b, {}, {}};
    const std::uint8_t pads[4] = {0x06, 0x1f, 0, 0};
    auto x4 = KeccakX4::shake256();
    x4.absorb_mixed(in, pads, 2);
    x4.squeeze_blocks(outs, 1);
    const auto want_a = sha3_256(a);
    Bytes want_b(136);
    shake256(b, want_b);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 32), Bytes(want_a.begin(), want_a.end()));
    EXPECT_EQ(Bytes(out.begin() + 136, out.end()), want_b);
  }
}

ZUB_PQ_BACKEND_SUITE(KeccakX4Kernels);

}  // namespace
}  // namespace zub::crypto
