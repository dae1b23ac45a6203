// Byte encodings of ML-DSA-65 polynomials: every coefficient (after shifting it to a
// non-negative range) becomes a fixed number of bits, packed least significant bit first.
// The loops depend only on the bit width, never on the values, so secret keys pack in
// constant time.

#include <algorithm>
#include <numeric>

#include "crypto/mldsa65_internal.hpp"

namespace zub::crypto::mldsa65::detail {
namespace {

// out receives 256 * Bits / 8 bytes holding offset - p.c[i] (or p.c[i] itself when Negate is
// false), each of which must fit in Bits bits.
template <int Bits, bool Negate>
void pack_bits(std::uint8_t* out, const Poly& p, std::int32_t offset) {
  std::uint64_t acc = 0;
  int filled = 0;
  for (const std::int32_t c : p.c) {
    const auto v = static_cast<std::uint32_t>(Negate ? offset - c : c);
    acc |= std::uint64_t{v} << filled;
    filled += Bits;
    while (filled >= 8) {
      *out++ = static_cast<std::uint8_t>(acc);
      acc >>= 8;
      filled -= 8;
    }
  }
  secure_wipe(&acc, sizeof(acc));
}

// Each coefficient is read from the (up to) three bytes its bits start in: a coefficient starts
// at most 8 - gcd(Bits, 8) bits into its first byte, so 24 bits cover it for every width used.
// The byte positions depend only on the index.
template <int Bits, bool Negate>
void unpack_bits(Poly& p, const std::uint8_t* in, std::int32_t offset) {
  static_assert(Bits + 8 - std::gcd(Bits, 8) <= 24);
  constexpr std::uint32_t mask = (std::uint32_t{1} << Bits) - 1;
  constexpr std::size_t total = kN * Bits / 8;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kN); ++i) {
    const std::size_t bit = i * Bits, at = bit / 8;
    const std::uint32_t second = at + 1 < total ? in[at + 1] : 0;
    const std::uint32_t third = at + 2 < total ? in[at + 2] : 0;
    const std::uint32_t word = in[at] | (second << 8) | (third << 16);
    const auto v = static_cast<std::int32_t>((word >> (bit % 8)) & mask);
    p.c[i] = Negate ? offset - v : v;
  }
}

}  // namespace

void pack_t1(std::uint8_t* out, const Poly& t1) { pack_bits<10, false>(out, t1, 0); }
void unpack_t1(Poly& t1, const std::uint8_t* in) { unpack_bits<10, false>(t1, in, 0); }

void pack_t0(std::uint8_t* out, const Poly& t0) { pack_bits<13, true>(out, t0, 1 << (kD - 1)); }
void unpack_t0(Poly& t0, const std::uint8_t* in) { unpack_bits<13, true>(t0, in, 1 << (kD - 1)); }

void pack_eta(std::uint8_t* out, const Poly& s) { pack_bits<4, true>(out, s, kEta); }
bool unpack_eta(Poly& s, const std::uint8_t* in) {
  unpack_bits<4, true>(s, in, kEta);
  // A 4-bit field holds 0..15, so a coefficient can land anywhere in [eta - 15, eta]; only
  // [-eta, eta] is a secret key. Checked over every coefficient without branching on one.
  std::uint32_t out_of_range = 0;
  for (const std::int32_t c : s.c) out_of_range |= static_cast<std::uint32_t>(c + kEta) >> 31;
  return out_of_range == 0;
}

void pack_z(std::uint8_t* out, const Poly& z) { pack_bits<20, true>(out, z, kGamma1); }
void unpack_z(Poly& z, const std::uint8_t* in) { unpack_bits<20, true>(z, in, kGamma1); }

void pack_w1(std::uint8_t* out, const Poly& w1) { pack_bits<4, false>(out, w1, 0); }

void pack_hint(std::uint8_t* out, const PolyVecK& h) {
  std::fill(out, out + kHintBytes, std::uint8_t{0});
  int index = 0;
  for (int i = 0; i < kK; ++i) {
    for (int j = 0; j < kN; ++j) {
      if (h[i].c[j] != 0) out[index++] = static_cast<std::uint8_t>(j);
    }
    out[kOmega + i] = static_cast<std::uint8_t>(index);
  }
}

bool unpack_hint(PolyVecK& h, const std::uint8_t* in) {
  h = PolyVecK{};
  int index = 0;
  for (int i = 0; i < kK; ++i) {
    const int end = in[kOmega + i];
    // The running counts never fall and never pass omega; within one polynomial the positions
    // rise strictly, so every hint vector has exactly one encoding.
    if (end < index || end > kOmega) return false;
    const int first = index;
    for (; index < end; ++index) {
      if (index > first && in[index - 1] >= in[index]) return false;
      h[i].c[in[index]] = 1;
    }
  }
  for (; index < kOmega; ++index) {
    if (in[index] != 0) return false;
  }
  return true;
}

}  // namespace zub::crypto::mldsa65::detail
