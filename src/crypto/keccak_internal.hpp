#pragma once
// Constants of Keccak-f[1600] shared by the one-lane permutation and the four-lane kernels.
// Not for use outside src/crypto.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zub::crypto::keccak_detail {

// Round constants from the rc(t) bit generator (an LFSR over x^8 + x^6 + x^5 + x^4 + 1);
// bit 2^j - 1 of round i's constant is rc(j + 7 i).
constexpr std::array<std::uint64_t, 24> make_round_constants() {
  std::array<std::uint64_t, 24> out{};
  unsigned r = 1;
  bool bits[255 + 1]{};
  for (int t = 0; t < 255; ++t) {
    bits[t] = (r & 1) != 0;
    r <<= 1;
    if (r & 0x100) r ^= 0x171;
  }
  for (int round = 0; round < 24; ++round) {
    std::uint64_t rc = 0;
    for (int j = 0; j <= 6; ++j) {
      if (bits[(j + 7 * round) % 255]) rc |= std::uint64_t{1} << ((1u << j) - 1);
    }
    out[round] = rc;
  }
  return out;
}

// Rotation offsets of the rho step, indexed by lane x + 5 y.
constexpr std::array<unsigned, 25> make_rho_offsets() {
  std::array<unsigned, 25> out{};
  unsigned x = 1, y = 0;
  for (unsigned t = 0; t < 24; ++t) {
    out[x + 5 * y] = ((t + 1) * (t + 2) / 2) % 64;
    const unsigned nx = y, ny = (2 * x + 3 * y) % 5;
    x = nx;
    y = ny;
  }
  return out;
}

inline constexpr auto kRoundConstants = make_round_constants();
inline constexpr auto kRho = make_rho_offsets();
static_assert(kRoundConstants[0] == 0x0000000000000001ULL);
static_assert(kRoundConstants[23] == 0x8000000080008008ULL);
static_assert(kRho[1] == 1 && kRho[24] == 14);

// After rho and pi, lane (x, y) holds the old lane ((x + 3 y) mod 5, x).
constexpr std::size_t pi_source(std::size_t i) {
  const std::size_t x = i % 5, y = i / 5;
  return (x + 3 * y) % 5 + 5 * x;
}

}  // namespace zub::crypto::keccak_detail
