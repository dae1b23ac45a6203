// Byte encodings of ML-DSA-65 polynomials: every coefficient (after shifting it to a
// non-negative range) becomes a fixed number of bits, packed least significant bit first.
// The loops depend only on the bit width, never on the values, so secret keys pack in
// constant time.

#include <algorithm>
#include <bit>
#include <numeric>
#include <type_traits>

#include "crypto/mldsa65_internal.hpp"
#include "crypto/pq_simd.hpp"

namespace zub::crypto::mldsa65::detail {
namespace {

// Coefficients pack in groups that fill whole bytes: G = 8 / gcd(Bits, 8) of them take exactly
// Bits * G / 8 bytes (two 4-bit or 20-bit ones, four 10-bit ones, eight 13-bit ones). Each group
// goes through one word holding its bits, so the loops over a group's coefficients and bytes
// have fixed bounds and are unrolled.
template <int Bits>
struct Groups {
  static constexpr int kCoefficients = 8 / std::gcd(Bits, 8);
  static constexpr int kBytes = Bits * kCoefficients / 8;
  using Word = std::conditional_t<(Bits * kCoefficients > 64), unsigned __int128, std::uint64_t>;
  static_assert(kN % kCoefficients == 0);
};

// out receives 256 * Bits / 8 bytes holding offset - p.c[i] (or p.c[i] itself when Negate is
// false), each of which must fit in Bits bits.
template <int Bits, bool Negate>
void pack_bits(std::uint8_t* out, const Poly& p, std::int32_t offset) {
  using G = Groups<Bits>;
  for (int first = 0; first < kN; first += G::kCoefficients) {
    typename G::Word word = 0;
#pragma GCC unroll 8
    for (int k = 0; k < G::kCoefficients; ++k) {
      const auto v = static_cast<std::uint32_t>(Negate ? offset - p.c[first + k] : p.c[first + k]);
      word |= static_cast<typename G::Word>(v) << (Bits * k);
    }
#pragma GCC unroll 13
    for (int b = 0; b < G::kBytes; ++b) *out++ = static_cast<std::uint8_t>(word >> (8 * b));
  }
}

// The inverse of pack_bits; every field is masked to Bits bits.
template <int Bits, bool Negate>
void unpack_bits(Poly& p, const std::uint8_t* in, std::int32_t offset) {
  using G = Groups<Bits>;
  constexpr std::uint32_t mask = (std::uint32_t{1} << Bits) - 1;
  for (int first = 0; first < kN; first += G::kCoefficients) {
    typename G::Word word = 0;
#pragma GCC unroll 13
    for (int b = 0; b < G::kBytes; ++b) word |= static_cast<typename G::Word>(*in++) << (8 * b);
#pragma GCC unroll 8
    for (int k = 0; k < G::kCoefficients; ++k) {
      const auto v =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> (Bits * k)) & mask);
      p.c[first + k] = Negate ? offset - v : v;
    }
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
void unpack_z(Poly& z, const std::uint8_t* in) {
  if (pq_simd::use_avx2()) return unpack_z_avx2(z, in);
  unpack_bits<20, true>(z, in, kGamma1);
}

void pack_w1(std::uint8_t* out, const Poly& w1) {
  if (pq_simd::use_avx2()) return pack_w1_avx2(out, w1);
  pack_bits<4, false>(out, w1, 0);
}

void pack_hint(std::uint8_t* out, const PolyVecK& h) {
  // The hints (about fifty of 1536, at random places, and published in the signature) are
  // gathered into bit masks first, so the loop over the coefficients has no branch to mispredict.
  std::fill(out, out + kHintBytes, std::uint8_t{0});
  int index = 0;
  for (int i = 0; i < kK; ++i) {
    for (int first = 0; first < kN; first += 64) {
      std::uint64_t set = 0;
      for (int j = 0; j < 64; ++j) set |= std::uint64_t{h[i].c[first + j] != 0} << j;
      for (; set != 0 && index < kOmega; set &= set - 1)
        out[index++] = static_cast<std::uint8_t>(first + std::countr_zero(set));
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
