// ML-DSA-65's transforms, pointwise products and the per-coefficient steps of each signing attempt
// with AVX-512: sixteen 32-bit coefficients per register, so a whole polynomial fits in sixteen of
// the thirty-two registers. Every step computes exactly what the portable code does, so the three
// kernel sets agree value for value.
//
// The four layers whose butterflies span 16 coefficients or more pair whole registers. The other
// four work within each block of 32 coefficients (a pair of registers): before each of them the
// pair is rearranged (two two-register permutes) so that one register holds the first element of
// every butterfly and the other, lane for lane, its partner; each lane then takes its butterfly's
// zeta from a table laid out for that arrangement. The arrangements and the tables are derived
// from one function, `element`, at compile time.

#include <array>

#include "crypto/mldsa65_internal.hpp"

#if defined(__x86_64__)
// g++ 12's AVX-512 intrinsics initialise a variable from itself to mean "undefined upper lanes",
// which its own uninitialised-use warnings then report inside the header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#define ZUB_MLDSA_AVX512 __attribute__((target("avx512f")))

namespace zub::crypto::mldsa65::detail {
namespace mldsa_avx512_detail {

using ntt_constants::kInvNScale;
using ntt_constants::kInvNScaleZeta;
using ntt_constants::kZetas;

constexpr std::int32_t times_qinv(std::int32_t z) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(z) * kQInv);
}

// The element (0..31) of a block that lane `lane` of register `reg` (0 or 1) holds while the
// butterflies of span 2^k are formed: the register is bit k of the element, the lane its other
// four bits in order. For k = 4 this is the natural order (register 0 holds elements 0..15).
constexpr int element(int k, int reg, int lane) {
  return ((lane >> k) << (k + 1)) | (reg << k) | (lane & ((1 << k) - 1));
}

// The lane indices of the two two-register permutes that take a block from the arrangement for
// span 2^from to the one for span 2^to (bit 4 of an index picks the second register).
struct Permute {
  alignas(64) std::int32_t first[16];
  alignas(64) std::int32_t second[16];
};

constexpr Permute make_permute(int from, int to) {
  Permute p{};
  for (int reg = 0; reg < 2; ++reg) {
    for (int lane = 0; lane < 16; ++lane) {
      const int e = element(to, reg, lane);
      const int source_reg = (e >> from) & 1;
      const int source_lane = ((e >> (from + 1)) << from) | (e & ((1 << from) - 1));
      (reg == 0 ? p.first : p.second)[lane] = source_lane + 16 * source_reg;
    }
  }
  return p;
}

// Per-lane zetas of a layer within a block; `zq` holds zeta q^-1 mod 2^32. The products take the
// low half of each 64-bit pair, so the odd lanes' values are kept a second time, moved down into
// the even lanes.
struct LaneZetas {
  alignas(64) std::int32_t z[16];
  alignas(64) std::int32_t zq[16];
  alignas(64) std::int32_t z_odd[16];
  alignas(64) std::int32_t zq_odd[16];
};

// The forward transform's layer of span s = 2^k takes zeta index 128 / s + g / (2 s) for the
// butterfly whose first element is g; the inverse takes -zeta of index 256 / s - 1 - g / (2 s).
constexpr LaneZetas make_lane_zetas(bool inverse, int k, int block) {
  LaneZetas out{};
  const int s = 1 << k;
  for (int lane = 0; lane < 16; ++lane) {
    const int g = 32 * block + element(k, 0, lane);
    const std::int32_t z =
        inverse ? -kZetas[256 / s - 1 - g / (2 * s)] : kZetas[128 / s + g / (2 * s)];
    out.z[lane] = z;
    out.zq[lane] = times_qinv(z);
  }
  for (int lane = 0; lane < 16; ++lane) {
    out.z_odd[lane] = out.z[lane | 1];
    out.zq_odd[lane] = out.zq[lane | 1];
  }
  return out;
}

struct Tables {
  Permute to_span[5][5];                   // [from][to], for the pairs used
  LaneZetas forward[4][8], inverse[4][8];  // [k][block] for spans 1, 2, 4, 8
};

constexpr Tables make_tables() {
  Tables t{};
  for (int k = 0; k < 4; ++k) {
    t.to_span[k + 1][k] = make_permute(k + 1, k);
    t.to_span[k][k + 1] = make_permute(k, k + 1);
    for (int block = 0; block < 8; ++block) {
      t.forward[k][block] = make_lane_zetas(false, k, block);
      t.inverse[k][block] = make_lane_zetas(true, k, block);
    }
  }
  t.to_span[0][4] = make_permute(0, 4);
  t.to_span[4][0] = make_permute(4, 0);
  return t;
}

constexpr Tables kTables = make_tables();

ZUB_MLDSA_AVX512 inline __m512i load(const std::int32_t* p) { return _mm512_load_si512(p); }
ZUB_MLDSA_AVX512 inline __m512i loadu(const std::int32_t* p) { return _mm512_loadu_si512(p); }
ZUB_MLDSA_AVX512 inline void storeu(std::int32_t* p, __m512i v) { _mm512_storeu_si512(p, v); }

// The odd lanes moved down into the even ones.
ZUB_MLDSA_AVX512 inline __m512i odd_lanes(__m512i a) {
  return _mm512_castps_si512(_mm512_movehdup_ps(_mm512_castsi512_ps(a)));
}

// montgomery_reduce of the 64-bit even and odd products given with their t (low halves hold
// t = product q^-1 mod 2^32): the high halves of product - t q, back in lane order.
ZUB_MLDSA_AVX512 inline __m512i mont_finish(__m512i even, __m512i odd, __m512i t_even,
                                            __m512i t_odd) {
  const __m512i q = _mm512_set1_epi32(kQ);
  even = _mm512_sub_epi64(even, _mm512_mul_epi32(t_even, q));
  odd = _mm512_sub_epi64(odd, _mm512_mul_epi32(t_odd, q));
  return _mm512_mask_blend_epi32(0xaaaa, odd_lanes(even), odd);
}

// The zetas of one butterfly: broadcast (the whole-register layers) or per lane.
struct Zeta {
  __m512i z, zq, z_odd, zq_odd;
};
ZUB_MLDSA_AVX512 inline Zeta broadcast_zeta(std::int32_t zeta) {
  const __m512i z = _mm512_set1_epi32(zeta), zq = _mm512_set1_epi32(times_qinv(zeta));
  return {z, zq, z, zq};
}
ZUB_MLDSA_AVX512 inline Zeta lane_zeta(const LaneZetas& t) {
  return {load(t.z), load(t.zq), load(t.z_odd), load(t.zq_odd)};
}

// montgomery_reduce(a * zeta) in every lane.
ZUB_MLDSA_AVX512 inline __m512i mont_mul(__m512i a, const Zeta& z) {
  const __m512i a_odd = odd_lanes(a);
  return mont_finish(_mm512_mul_epi32(a, z.z), _mm512_mul_epi32(a_odd, z.z_odd),
                     _mm512_mul_epi32(a, z.zq), _mm512_mul_epi32(a_odd, z.zq_odd));
}

// montgomery_reduce(a * b) in every lane for two varying factors.
ZUB_MLDSA_AVX512 inline __m512i mont_product(__m512i a, __m512i b) {
  const __m512i qinv = _mm512_set1_epi32(static_cast<std::int32_t>(kQInv));
  const __m512i even = _mm512_mul_epi32(a, b);
  const __m512i odd = _mm512_mul_epi32(odd_lanes(a), odd_lanes(b));
  return mont_finish(even, odd, _mm512_mul_epu32(even, qinv), _mm512_mul_epu32(odd, qinv));
}

// reduce32 in every lane.
ZUB_MLDSA_AVX512 inline __m512i reduce32(__m512i a) {
  const __m512i t = _mm512_srai_epi32(_mm512_add_epi32(a, _mm512_set1_epi32(1 << 22)), 23);
  return _mm512_sub_epi32(a, _mm512_mullo_epi32(t, _mm512_set1_epi32(kQ)));
}

ZUB_MLDSA_AVX512 inline void forward_butterfly(__m512i& lo, __m512i& hi, const Zeta& z) {
  const __m512i t = mont_mul(hi, z);
  hi = _mm512_sub_epi32(lo, t);
  lo = _mm512_add_epi32(lo, t);
}

ZUB_MLDSA_AVX512 inline void inverse_butterfly(__m512i& lo, __m512i& hi, const Zeta& z) {
  const __m512i d = _mm512_sub_epi32(lo, hi);
  lo = _mm512_add_epi32(lo, hi);
  hi = mont_mul(d, z);
}

// --- Per-coefficient steps of signing (the same formulas as the AVX2 forms) ---

ZUB_MLDSA_AVX512 inline __m512i q32() { return _mm512_set1_epi32(kQ); }

// freeze: a mod q in [0, q) for a in (-q, 2q).
ZUB_MLDSA_AVX512 inline __m512i freeze(__m512i a) {
  a = _mm512_add_epi32(a, _mm512_and_si512(_mm512_srai_epi32(a, 31), q32()));
  a = _mm512_sub_epi32(a, q32());
  return _mm512_add_epi32(a, _mm512_and_si512(_mm512_srai_epi32(a, 31), q32()));
}

ZUB_MLDSA_AVX512 inline __m512i centered(__m512i a) {
  a = _mm512_add_epi32(a, _mm512_and_si512(_mm512_srai_epi32(a, 31), q32()));
  const __m512i over = _mm512_srai_epi32(_mm512_sub_epi32(_mm512_set1_epi32((kQ - 1) / 2), a), 31);
  return _mm512_sub_epi32(a, _mm512_and_si512(over, q32()));
}

// Decompose for r in [0, q), as the AVX2 form explains: high by multiply and shift, the top
// bucket wrapping to 0, low moved down by q where it lies above (q - 1) / 2.
ZUB_MLDSA_AVX512 inline void decompose(__m512i r, __m512i& high, __m512i& low) {
  __m512i a1 = _mm512_srai_epi32(_mm512_add_epi32(r, _mm512_set1_epi32(127)), 7);
  a1 = _mm512_add_epi32(_mm512_slli_epi32(a1, 10), a1);  // times 1025
  a1 = _mm512_srai_epi32(_mm512_add_epi32(a1, _mm512_set1_epi32(1 << 21)), 22);
  a1 = _mm512_and_si512(a1, _mm512_set1_epi32(15));
  static_assert(2 * kGamma2 == (1 << 19) - (1 << 9));
  __m512i a0 =
      _mm512_sub_epi32(r, _mm512_sub_epi32(_mm512_slli_epi32(a1, 19), _mm512_slli_epi32(a1, 9)));
  const __m512i over = _mm512_srai_epi32(_mm512_sub_epi32(_mm512_set1_epi32((kQ - 1) / 2), a0), 31);
  high = a1;
  low = _mm512_sub_epi32(a0, _mm512_and_si512(over, q32()));
}

// The lanes where |a| >= bound (a centered).
ZUB_MLDSA_AVX512 inline __mmask16 beyond(__m512i a, std::int32_t bound) {
  return _mm512_cmpgt_epi32_mask(_mm512_abs_epi32(a), _mm512_set1_epi32(bound - 1));
}

// Rearranges a block from the arrangement for span 2^from to the one for span 2^to.
ZUB_MLDSA_AVX512 inline void rearrange(__m512i& first, __m512i& second, int from, int to) {
  const Permute& p = kTables.to_span[from][to];
  const __m512i a = first;
  first = _mm512_permutex2var_epi32(a, load(p.first), second);
  second = _mm512_permutex2var_epi32(a, load(p.second), second);
}

}  // namespace mldsa_avx512_detail

// The loops below are unrolled whole, so the sixteen registers of the polynomial are named at
// compile time and stay in registers: no spill area on the stack holds the (secret) coefficients.

ZUB_MLDSA_AVX512 void ntt_avx512(Poly& p) {
  using namespace mldsa_avx512_detail;
  __m512i v[16];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) v[i] = loadu(p.c.data() + 16 * i);
  // Spans of 128 down to 16 coefficients: 8 down to 1 registers apart.
#pragma GCC unroll 4
  for (int layer = 0; layer < 4; ++layer) {
    const int len = 8 >> layer;
#pragma GCC unroll 8
    for (int block = 0; block < (1 << layer); ++block) {
      const Zeta z = broadcast_zeta(kZetas[(1 << layer) + block]);
#pragma GCC unroll 8
      for (int j = 2 * len * block; j < 2 * len * block + len; ++j)
        forward_butterfly(v[j], v[j + len], z);
    }
  }
  // Spans of 8 down to 1 within each block of 32 coefficients.
#pragma GCC unroll 8
  for (int block = 0; block < 8; ++block) {
    __m512i& lo = v[2 * block];
    __m512i& hi = v[2 * block + 1];
#pragma GCC unroll 4
    for (int k = 3; k >= 0; --k) {
      rearrange(lo, hi, k + 1, k);
      forward_butterfly(lo, hi, lane_zeta(kTables.forward[k][block]));
    }
    rearrange(lo, hi, 0, 4);
    storeu(p.c.data() + 32 * block, lo);
    storeu(p.c.data() + 32 * block + 16, hi);
  }
}

ZUB_MLDSA_AVX512 void inv_ntt_mont_avx512(Poly& p) {
  using namespace mldsa_avx512_detail;
  __m512i v[16];
  // Spans of 1 up to 8 within each block of 32 coefficients, after the one reduction.
#pragma GCC unroll 8
  for (int block = 0; block < 8; ++block) {
    __m512i lo = reduce32(loadu(p.c.data() + 32 * block));
    __m512i hi = reduce32(loadu(p.c.data() + 32 * block + 16));
    rearrange(lo, hi, 4, 0);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      if (k > 0) rearrange(lo, hi, k - 1, k);
      inverse_butterfly(lo, hi, lane_zeta(kTables.inverse[k][block]));
    }
    rearrange(lo, hi, 3, 4);
    v[2 * block] = lo;
    v[2 * block + 1] = hi;
  }
  // Spans of 16 up to 64: 1 up to 4 registers apart.
#pragma GCC unroll 3
  for (int layer = 0; layer < 3; ++layer) {
    const int len = 1 << layer, blocks = 8 >> layer;
#pragma GCC unroll 8
    for (int block = 0; block < blocks; ++block) {
      const Zeta z = broadcast_zeta(-kZetas[2 * blocks - 1 - block]);
#pragma GCC unroll 4
      for (int j = 2 * len * block; j < 2 * len * block + len; ++j)
        inverse_butterfly(v[j], v[j + len], z);
    }
  }
  // The last layer (span 128) with the scaling by 1/256 folded into its products.
  const Zeta s = broadcast_zeta(kInvNScale), sz = broadcast_zeta(kInvNScaleZeta);
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    storeu(p.c.data() + 16 * j, mont_mul(_mm512_add_epi32(v[j], v[j + 8]), s));
    storeu(p.c.data() + 16 * (j + 8), mont_mul(_mm512_sub_epi32(v[j], v[j + 8]), sz));
  }
}

ZUB_MLDSA_AVX512 void pointwise_montgomery_avx512(Poly& out, const Poly& a, const Poly& b) {
  using namespace mldsa_avx512_detail;
  for (int i = 0; i < kN; i += 16)
    storeu(out.c.data() + i, mont_product(loadu(a.c.data() + i), loadu(b.c.data() + i)));
}

ZUB_MLDSA_AVX512 void dot_montgomery_avx512(Poly& out, const PolyVecL& a, const PolyVecL& b) {
  using namespace mldsa_avx512_detail;
  const __m512i qinv = _mm512_set1_epi32(static_cast<std::int32_t>(kQInv));
  for (int i = 0; i < kN; i += 16) {
    __m512i even = _mm512_setzero_si512(), odd = _mm512_setzero_si512();
#pragma GCC unroll 5
    for (int j = 0; j < kL; ++j) {
      const __m512i x = loadu(a[j].c.data() + i), y = loadu(b[j].c.data() + i);
      even = _mm512_add_epi64(even, _mm512_mul_epi32(x, y));
      odd = _mm512_add_epi64(odd, _mm512_mul_epi32(odd_lanes(x), odd_lanes(y)));
    }
    storeu(out.c.data() + i,
           mont_finish(even, odd, _mm512_mul_epu32(even, qinv), _mm512_mul_epu32(odd, qinv)));
  }
}

ZUB_MLDSA_AVX512 void poly_centered_avx512(Poly& p) {
  using namespace mldsa_avx512_detail;
  for (int i = 0; i < kN; i += 16) storeu(p.c.data() + i, centered(loadu(p.c.data() + i)));
}

ZUB_MLDSA_AVX512 void poly_add_avx512(Poly& out, const Poly& a, const Poly& b) {
  using namespace mldsa_avx512_detail;
  for (int i = 0; i < kN; i += 16)
    storeu(out.c.data() + i, _mm512_add_epi32(loadu(a.c.data() + i), loadu(b.c.data() + i)));
}

ZUB_MLDSA_AVX512 void poly_high_bits_avx512(Poly& w1, Poly& w) {
  using namespace mldsa_avx512_detail;
  for (int i = 0; i < kN; i += 16) {
    const __m512i x = freeze(reduce32(loadu(w.c.data() + i)));
    __m512i high, low;
    decompose(x, high, low);
    storeu(w.c.data() + i, x);
    storeu(w1.c.data() + i, high);
  }
}

ZUB_MLDSA_AVX512 std::int32_t poly_low_bits_exceed_avx512(Poly& r, const Poly& w, const Poly& cs2,
                                                          std::int32_t bound) {
  using namespace mldsa_avx512_detail;
  __mmask16 flags = 0;
  for (int i = 0; i < kN; i += 16) {
    const __m512i x = freeze(_mm512_sub_epi32(loadu(w.c.data() + i), loadu(cs2.c.data() + i)));
    __m512i high, low;
    decompose(x, high, low);
    storeu(r.c.data() + i, x);
    flags |= beyond(low, bound);
  }
  return flags != 0 ? 1 : 0;
}

ZUB_MLDSA_AVX512 std::int32_t exceeds_norm_avx512(const Poly& p, std::int32_t bound) {
  using namespace mldsa_avx512_detail;
  __mmask16 flags = 0;
  for (int i = 0; i < kN; i += 16) flags |= beyond(loadu(p.c.data() + i), bound);
  return flags != 0 ? 1 : 0;
}

}  // namespace zub::crypto::mldsa65::detail

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#else

namespace zub::crypto::mldsa65::detail {
void ntt_avx512(Poly&) {}
void inv_ntt_mont_avx512(Poly&) {}
void pointwise_montgomery_avx512(Poly&, const Poly&, const Poly&) {}
void dot_montgomery_avx512(Poly&, const PolyVecL&, const PolyVecL&) {}
void poly_centered_avx512(Poly&) {}
void poly_add_avx512(Poly&, const Poly&, const Poly&) {}
void poly_high_bits_avx512(Poly&, Poly&) {}
std::int32_t poly_low_bits_exceed_avx512(Poly&, const Poly&, const Poly&, std::int32_t) {
  return 1;
}
std::int32_t exceeds_norm_avx512(const Poly&, std::int32_t) { return 1; }
}  // namespace zub::crypto::mldsa65::detail

#endif
