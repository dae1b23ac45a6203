// ML-DSA-65's transforms and pointwise products with AVX2, eight 32-bit coefficients per register.
// Every step computes exactly what the portable code does (the same Montgomery reductions in the
// same order), so the two agree value for value, not just modulo q.
//
// Layers whose butterflies span 8 coefficients or more pair whole registers. For the last three
// layers (spans 4, 2, 1) each group of 64 coefficients is transposed as an 8x8 matrix: register
// i then holds coefficient i of eight consecutive blocks of 8, the butterflies again pair whole
// registers, and each lane takes its own block's zeta from a table laid out for it.

#include <array>

#include "crypto/mldsa65_internal.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#define ZUB_MLDSA_AVX2 __attribute__((target("avx2")))

namespace zub::crypto::mldsa65::detail {
namespace mldsa_avx2_detail {

using ntt_constants::kInvNScale;
using ntt_constants::kInvNScaleZeta;
using ntt_constants::kZetas;

constexpr std::int32_t times_qinv(std::int32_t z) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(z) * kQInv);
}

// Per-lane zetas of the last three layers, for the four groups of 64 coefficients; `zq` holds
// zeta q^-1 mod 2^32 for the Montgomery reduction. The products take the low half of each 64-bit
// pair, so the odd lanes' values are kept a second time, moved down into the even lanes.
struct LaneZetas {
  alignas(32) std::int32_t z[8];
  alignas(32) std::int32_t zq[8];
  alignas(32) std::int32_t z_odd[8];
  alignas(32) std::int32_t zq_odd[8];
};

// Forward: span 4 uses zeta index 32 + B for block B; span 2 uses 64 + 2B + k (k = 0 for the
// block's first half, 1 for its second); span 1 uses 128 + 4B + k. The inverse uses the negated
// zetas in the mirrored order: 2 n - 1 - S for butterfly block S of a layer with n blocks.
struct Tables {
  LaneZetas fwd4[4], fwd2[4][2], fwd1[4][4];
  LaneZetas inv4[4], inv2[4][2], inv1[4][4];
};

constexpr LaneZetas lane_zetas(bool inverse, int blocks, int group, int per_block, int k) {
  LaneZetas out{};
  for (int b = 0; b < 8; ++b) {
    const int s = per_block * (8 * group + b) + k;
    const std::int32_t z = inverse ? -kZetas[2 * blocks - 1 - s] : kZetas[blocks + s];
    out.z[b] = z;
    out.zq[b] = times_qinv(z);
  }
  for (int b = 0; b < 8; ++b) {
    out.z_odd[b] = out.z[b | 1];
    out.zq_odd[b] = out.zq[b | 1];
  }
  return out;
}

constexpr Tables make_tables() {
  Tables t{};
  for (int g = 0; g < 4; ++g) {
    t.fwd4[g] = lane_zetas(false, 32, g, 1, 0);
    t.inv4[g] = lane_zetas(true, 32, g, 1, 0);
    for (int k = 0; k < 2; ++k) {
      t.fwd2[g][k] = lane_zetas(false, 64, g, 2, k);
      t.inv2[g][k] = lane_zetas(true, 64, g, 2, k);
    }
    for (int k = 0; k < 4; ++k) {
      t.fwd1[g][k] = lane_zetas(false, 128, g, 4, k);
      t.inv1[g][k] = lane_zetas(true, 128, g, 4, k);
    }
  }
  return t;
}

constexpr Tables kTables = make_tables();

ZUB_MLDSA_AVX2 inline __m256i load(const std::int32_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
ZUB_MLDSA_AVX2 inline __m256i loadu(const std::int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
ZUB_MLDSA_AVX2 inline void storeu(std::int32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The odd lanes moved down into the even ones (a shuffle, which leaves the multiplier and shift
// units to the products).
ZUB_MLDSA_AVX2 inline __m256i odd_lanes(__m256i a) {
  return _mm256_castps_si256(_mm256_movehdup_ps(_mm256_castsi256_ps(a)));
}

// montgomery_reduce of the 64-bit even and odd products (even lanes, odd lanes moved down) with
// their t q, given as t (low halves hold t = product q^-1 mod 2^32): the high halves of the
// differences, back in lane order.
ZUB_MLDSA_AVX2 inline __m256i mont_finish(__m256i even, __m256i odd, __m256i t_even,
                                          __m256i t_odd) {
  const __m256i q = _mm256_set1_epi32(kQ);
  even = _mm256_sub_epi64(even, _mm256_mul_epi32(t_even, q));
  odd = _mm256_sub_epi64(odd, _mm256_mul_epi32(t_odd, q));
  return _mm256_blend_epi32(odd_lanes(even), odd, 0xaa);
}

// montgomery_reduce(a * z) in every lane, with zq = z q^-1 mod 2^32 and the odd lanes of both
// moved down (z_odd, zq_odd; for a zeta broadcast to every lane, z and zq themselves).
ZUB_MLDSA_AVX2 inline __m256i mont_mul(__m256i a, __m256i z, __m256i zq, __m256i z_odd,
                                       __m256i zq_odd) {
  const __m256i a_odd = odd_lanes(a);
  return mont_finish(_mm256_mul_epi32(a, z), _mm256_mul_epi32(a_odd, z_odd),
                     _mm256_mul_epi32(a, zq), _mm256_mul_epi32(a_odd, zq_odd));
}

// reduce32 in every lane.
ZUB_MLDSA_AVX2 inline __m256i reduce32(__m256i a) {
  const __m256i t = _mm256_srai_epi32(_mm256_add_epi32(a, _mm256_set1_epi32(1 << 22)), 23);
  return _mm256_sub_epi32(a, _mm256_mullo_epi32(t, _mm256_set1_epi32(kQ)));
}

// The zetas of one butterfly: broadcast (the whole-register layers) or per lane.
struct Zeta {
  __m256i z, zq, z_odd, zq_odd;
};
ZUB_MLDSA_AVX2 inline Zeta broadcast_zeta(std::int32_t zeta) {
  const __m256i z = _mm256_set1_epi32(zeta), zq = _mm256_set1_epi32(times_qinv(zeta));
  return {z, zq, z, zq};
}
ZUB_MLDSA_AVX2 inline Zeta lane_zeta(const LaneZetas& t) {
  return {load(t.z), load(t.zq), load(t.z_odd), load(t.zq_odd)};
}

ZUB_MLDSA_AVX2 inline void forward_butterfly(__m256i& lo, __m256i& hi, const Zeta& z) {
  const __m256i t = mont_mul(hi, z.z, z.zq, z.z_odd, z.zq_odd);
  hi = _mm256_sub_epi32(lo, t);
  lo = _mm256_add_epi32(lo, t);
}

// The inverse transform reduces its input once; its sums then stay below 2^31 unreduced.
ZUB_MLDSA_AVX2 inline void inverse_butterfly(__m256i& lo, __m256i& hi, const Zeta& z) {
  const __m256i d = _mm256_sub_epi32(lo, hi);
  lo = _mm256_add_epi32(lo, hi);
  hi = mont_mul(d, z.z, z.zq, z.z_odd, z.zq_odd);
}

// 8x8 transpose of 32-bit values (its own inverse).
ZUB_MLDSA_AVX2 inline void transpose8(__m256i* r) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}


// --- Per-coefficient steps of signing and verification ---

ZUB_MLDSA_AVX2 inline __m256i q32() { return _mm256_set1_epi32(kQ); }

// freeze: a mod q in [0, q) for a in (-q, 2q).
ZUB_MLDSA_AVX2 inline __m256i freeze(__m256i a) {
  a = _mm256_add_epi32(a, _mm256_and_si256(_mm256_srai_epi32(a, 31), q32()));
  a = _mm256_sub_epi32(a, q32());
  return _mm256_add_epi32(a, _mm256_and_si256(_mm256_srai_epi32(a, 31), q32()));
}

ZUB_MLDSA_AVX2 inline __m256i canonical(__m256i a) { return freeze(reduce32(a)); }

ZUB_MLDSA_AVX2 inline __m256i centered(__m256i a) {
  a = _mm256_add_epi32(a, _mm256_and_si256(_mm256_srai_epi32(a, 31), q32()));
  const __m256i over = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_set1_epi32((kQ - 1) / 2), a), 31);
  return _mm256_sub_epi32(a, _mm256_and_si256(over, q32()));
}

// Decompose for r in [0, q): high = round(r / 2 gamma2) by multiply and shift (r + 127 >> 7
// brings r below 2^16, and 1025 / 2^22 is 1 / 4092 to within the rounding), the top bucket
// wrapping to 0; low = r - high 2 gamma2, moved down by q when it lies above (q - 1) / 2, which
// happens only in that top bucket. Exhaustively equal to decompose() (see the tests).
ZUB_MLDSA_AVX2 inline void decompose(__m256i r, __m256i& high, __m256i& low) {
  __m256i a1 = _mm256_srai_epi32(_mm256_add_epi32(r, _mm256_set1_epi32(127)), 7);
  a1 = _mm256_add_epi32(_mm256_slli_epi32(a1, 10), a1);  // times 1025
  a1 = _mm256_srai_epi32(_mm256_add_epi32(a1, _mm256_set1_epi32(1 << 21)), 22);
  a1 = _mm256_and_si256(a1, _mm256_set1_epi32(15));
  static_assert(2 * kGamma2 == (1 << 19) - (1 << 9));
  __m256i a0 = _mm256_sub_epi32(r, _mm256_sub_epi32(_mm256_slli_epi32(a1, 19), _mm256_slli_epi32(a1, 9)));
  const __m256i over = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_set1_epi32((kQ - 1) / 2), a0), 31);
  a0 = _mm256_sub_epi32(a0, _mm256_and_si256(over, q32()));
  high = a1;
  low = a0;
}

// All ones in the lanes where |a| >= bound (a centered).
ZUB_MLDSA_AVX2 inline __m256i beyond(__m256i a, std::int32_t bound) {
  return _mm256_cmpgt_epi32(_mm256_abs_epi32(a), _mm256_set1_epi32(bound - 1));
}

ZUB_MLDSA_AVX2 inline std::int32_t any_lane(__m256i mask) { return _mm256_testz_si256(mask, mask) ? 0 : 1; }

// For each 8-bit mask, the positions of its set bits in order, one per byte: the lane order
// that moves the accepted candidates of a register to its front.
constexpr std::array<std::uint64_t, 256> make_compaction() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned n = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
      if (m & (1u << bit)) table[m] |= std::uint64_t{bit} << (8 * n++);
  }
  return table;
}
constexpr auto kCompaction = make_compaction();

}  // namespace mldsa_avx2_detail

ZUB_MLDSA_AVX2 void ntt_avx2(Poly& p) {
  using namespace mldsa_avx2_detail;
  __m256i v[32];
  for (int i = 0; i < 32; ++i) v[i] = loadu(p.c.data() + 8 * i);
  int m = 0;
  for (int len = 16; len >= 1; len >>= 1) {  // spans of 128 down to 8 coefficients, in registers
    for (int start = 0; start < 32; start += 2 * len) {
      const Zeta z = broadcast_zeta(kZetas[++m]);
      for (int j = start; j < start + len; ++j) forward_butterfly(v[j], v[j + len], z);
    }
  }
  for (int g = 0; g < 4; ++g) {
    __m256i* r = v + 8 * g;
    transpose8(r);
    const Zeta z4 = lane_zeta(kTables.fwd4[g]);
    for (int i = 0; i < 4; ++i) forward_butterfly(r[i], r[i + 4], z4);
    for (int k = 0; k < 2; ++k) {
      const Zeta z2 = lane_zeta(kTables.fwd2[g][k]);
      for (int i = 4 * k; i < 4 * k + 2; ++i) forward_butterfly(r[i], r[i + 2], z2);
    }
    for (int k = 0; k < 4; ++k)
      forward_butterfly(r[2 * k], r[2 * k + 1], lane_zeta(kTables.fwd1[g][k]));
    transpose8(r);
  }
  for (int i = 0; i < 32; ++i) storeu(p.c.data() + 8 * i, v[i]);
  secure_wipe(v, sizeof v);  // the transforms carry secret coefficients (s1, s2, y)
}

ZUB_MLDSA_AVX2 void inv_ntt_mont_avx2(Poly& p) {
  using namespace mldsa_avx2_detail;
  __m256i v[32];
  for (int i = 0; i < 32; ++i) v[i] = reduce32(loadu(p.c.data() + 8 * i));
  for (int g = 0; g < 4; ++g) {
    __m256i* r = v + 8 * g;
    transpose8(r);
    for (int k = 0; k < 4; ++k)
      inverse_butterfly(r[2 * k], r[2 * k + 1], lane_zeta(kTables.inv1[g][k]));
    for (int k = 0; k < 2; ++k) {
      const Zeta z2 = lane_zeta(kTables.inv2[g][k]);
      for (int i = 4 * k; i < 4 * k + 2; ++i) inverse_butterfly(r[i], r[i + 2], z2);
    }
    const Zeta z4 = lane_zeta(kTables.inv4[g]);
    for (int i = 0; i < 4; ++i) inverse_butterfly(r[i], r[i + 4], z4);
    transpose8(r);
  }
  int m = 32;
  for (int len = 1; len <= 8; len <<= 1) {  // spans of 8 up to 64 coefficients
    for (int start = 0; start < 32; start += 2 * len) {
      const Zeta z = broadcast_zeta(-kZetas[--m]);
      for (int j = start; j < start + len; ++j) inverse_butterfly(v[j], v[j + len], z);
    }
  }
  // The last layer (span 128) with the scaling by 1/256 folded into its products.
  const Zeta s = broadcast_zeta(kInvNScale), sz = broadcast_zeta(kInvNScaleZeta);
  for (int j = 0; j < 16; ++j) {
    const __m256i sum = _mm256_add_epi32(v[j], v[j + 16]);
    const __m256i diff = _mm256_sub_epi32(v[j], v[j + 16]);
    storeu(p.c.data() + 8 * j, mont_mul(sum, s.z, s.zq, s.z_odd, s.zq_odd));
    storeu(p.c.data() + 8 * (j + 16), mont_mul(diff, sz.z, sz.zq, sz.z_odd, sz.zq_odd));
  }
  secure_wipe(v, sizeof v);
}

// montgomery_reduce(a * b) in every lane for two varying factors.
ZUB_MLDSA_AVX2 inline __m256i mont_product(__m256i a, __m256i b) {
  using namespace mldsa_avx2_detail;
  const __m256i qinv = _mm256_set1_epi32(static_cast<std::int32_t>(kQInv));
  const __m256i even = _mm256_mul_epi32(a, b);
  const __m256i odd = _mm256_mul_epi32(odd_lanes(a), odd_lanes(b));
  return mont_finish(even, odd, _mm256_mul_epu32(even, qinv), _mm256_mul_epu32(odd, qinv));
}

ZUB_MLDSA_AVX2 void pointwise_montgomery_avx2(Poly& out, const Poly& a, const Poly& b) {
  using namespace mldsa_avx2_detail;
  for (int i = 0; i < kN; i += 8)
    storeu(out.c.data() + i, mont_product(loadu(a.c.data() + i), loadu(b.c.data() + i)));
}

ZUB_MLDSA_AVX2 void dot_montgomery_avx2(Poly& out, const PolyVecL& a, const PolyVecL& b) {
  using namespace mldsa_avx2_detail;
  const __m256i qinv = _mm256_set1_epi32(static_cast<std::int32_t>(kQInv));
  for (int i = 0; i < kN; i += 8) {
    __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
    for (int j = 0; j < kL; ++j) {
      const __m256i x = loadu(a[j].c.data() + i), y = loadu(b[j].c.data() + i);
      even = _mm256_add_epi64(even, _mm256_mul_epi32(x, y));
      odd = _mm256_add_epi64(odd, _mm256_mul_epi32(odd_lanes(x), odd_lanes(y)));
    }
    storeu(out.c.data() + i,
           mont_finish(even, odd, _mm256_mul_epu32(even, qinv), _mm256_mul_epu32(odd, qinv)));
  }
}

ZUB_MLDSA_AVX2 std::size_t rej_ntt_avx2(std::int32_t* out, int& j, const std::uint8_t* buf, std::size_t len) {
  using namespace mldsa_avx2_detail;
  // After the qword shuffle the low half holds bytes 0..15 and the high half bytes 8..23, so the
  // byte shuffle can give every lane its own three bytes: candidates 0..3 from bytes 0..11,
  // 4..7 from bytes 12..23.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m256i low23 = _mm256_set1_epi32(0x7fffff);
  std::size_t pos = 0;
  while (j < kN && pos + 32 <= len) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + pos));
    x = _mm256_permute4x64_epi64(x, 0x94);
    x = _mm256_and_si256(_mm256_shuffle_epi8(x, spread), low23);
    const auto accepted = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(q32(), x))));
    const __m256i order = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kCompaction[accepted])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_permutevar8x32_epi32(x, order));
    j += __builtin_popcount(accepted);
    pos += 24;
  }
  return pos;
}

ZUB_MLDSA_AVX2 void poly_centered_avx2(Poly& p) {
  using namespace mldsa_avx2_detail;
  for (int i = 0; i < kN; i += 8) storeu(p.c.data() + i, centered(loadu(p.c.data() + i)));
}

ZUB_MLDSA_AVX2 void poly_add_avx2(Poly& out, const Poly& a, const Poly& b) {
  using namespace mldsa_avx2_detail;
  for (int i = 0; i < kN; i += 8)
    storeu(out.c.data() + i, _mm256_add_epi32(loadu(a.c.data() + i), loadu(b.c.data() + i)));
}

ZUB_MLDSA_AVX2 void poly_high_bits_avx2(Poly& w1, Poly& w) {
  using namespace mldsa_avx2_detail;
  for (int i = 0; i < kN; i += 8) {
    const __m256i x = canonical(loadu(w.c.data() + i));
    __m256i high, low;
    decompose(x, high, low);
    storeu(w.c.data() + i, x);
    storeu(w1.c.data() + i, high);
  }
}

ZUB_MLDSA_AVX2 std::int32_t poly_low_bits_exceed_avx2(Poly& r, const Poly& w, const Poly& cs2,
                                                      std::int32_t bound) {
  using namespace mldsa_avx2_detail;
  __m256i flags = _mm256_setzero_si256();
  for (int i = 0; i < kN; i += 8) {
    const __m256i x = freeze(_mm256_sub_epi32(loadu(w.c.data() + i), loadu(cs2.c.data() + i)));
    __m256i high, low;
    decompose(x, high, low);
    storeu(r.c.data() + i, x);
    flags = _mm256_or_si256(flags, beyond(low, bound));
  }
  return any_lane(flags);
}

ZUB_MLDSA_AVX2 int poly_make_hints_avx2(Poly& h, const Poly& r, const Poly& ct0) {
  using namespace mldsa_avx2_detail;
  __m256i count = _mm256_setzero_si256();
  for (int i = 0; i < kN; i += 8) {
    const __m256i x = loadu(r.c.data() + i);
    __m256i high_r, high_sum, low;
    decompose(x, high_r, low);
    decompose(canonical(_mm256_add_epi32(x, loadu(ct0.c.data() + i))), high_sum, low);
    const __m256i hint = _mm256_andnot_si256(_mm256_cmpeq_epi32(high_r, high_sum), _mm256_set1_epi32(1));
    storeu(h.c.data() + i, hint);
    count = _mm256_add_epi32(count, hint);
  }
  alignas(32) std::int32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), count);
  int total = 0;
  for (const std::int32_t n : lanes) total += n;
  return total;
}

ZUB_MLDSA_AVX2 void poly_use_hints_avx2(Poly& w, const Poly& h) {
  using namespace mldsa_avx2_detail;
  for (int i = 0; i < kN; i += 8) {
    __m256i high, low;
    decompose(canonical(loadu(w.c.data() + i)), high, low);
    // +1 when the low part is positive, -1 otherwise; only where the hint is set.
    const __m256i step = _mm256_sub_epi32(
        _mm256_and_si256(_mm256_cmpgt_epi32(low, _mm256_setzero_si256()), _mm256_set1_epi32(2)),
        _mm256_set1_epi32(1));
    const __m256i hinted = _mm256_cmpgt_epi32(loadu(h.c.data() + i), _mm256_setzero_si256());
    high = _mm256_add_epi32(high, _mm256_and_si256(step, hinted));
    storeu(w.c.data() + i, _mm256_and_si256(high, _mm256_set1_epi32(15)));
  }
}

ZUB_MLDSA_AVX2 void unpack_z_avx2(Poly& z, const std::uint8_t* in) {
  using namespace mldsa_avx2_detail;
  // Eight coefficients from each 20 bytes: lanes 0..3 from bytes 0..9, lanes 4..7 from bytes
  // 10..19 (the upper half is loaded from byte 4, so no load reads past the group). Each lane
  // gathers the three bytes its 20 bits start in, shifts them down by 0 or 4 bits and keeps 20.
  const __m256i spread =
      _mm256_setr_epi8(0, 1, 2, -1, 2, 3, 4, -1, 5, 6, 7, -1, 7, 8, 9, -1,  //
                       6, 7, 8, -1, 8, 9, 10, -1, 11, 12, 13, -1, 13, 14, 15, -1);
  const __m256i shifts = _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4);
  const __m256i low20 = _mm256_set1_epi32((1 << 20) - 1);
  const __m256i gamma1 = _mm256_set1_epi32(kGamma1);
  for (int i = 0; i < kN / 8; ++i) {
    const std::uint8_t* group = in + 20 * i;
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + 4));
    const __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    const __m256i v =
        _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(x, spread), shifts), low20);
    storeu(z.c.data() + 8 * i, _mm256_sub_epi32(gamma1, v));
  }
}

ZUB_MLDSA_AVX2 void pack_w1_avx2(std::uint8_t* out, const Poly& w1) {
  using namespace mldsa_avx2_detail;
  // 32 coefficients (0..15) at a time: narrowed to bytes (the packs interleave the 128-bit
  // halves, which the lane permute undoes), then each pair of bytes becomes low + 16 * high, and
  // the sixteen results are narrowed again.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i nibbles = _mm256_set1_epi16(0x1001);  // byte weights 1 and 16
  for (int i = 0; i < kN; i += 32) {
    const __m256i lo = _mm256_packs_epi32(loadu(w1.c.data() + i), loadu(w1.c.data() + i + 8));
    const __m256i hi = _mm256_packs_epi32(loadu(w1.c.data() + i + 16), loadu(w1.c.data() + i + 24));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
    const __m256i pairs = _mm256_maddubs_epi16(bytes, nibbles);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i / 2), _mm256_castsi256_si128(packed));
  }
}

ZUB_MLDSA_AVX2 std::int32_t exceeds_norm_avx2(const Poly& p, std::int32_t bound) {
  using namespace mldsa_avx2_detail;
  __m256i flags = _mm256_setzero_si256();
  for (int i = 0; i < kN; i += 8) flags = _mm256_or_si256(flags, beyond(loadu(p.c.data() + i), bound));
  return any_lane(flags);
}

}  // namespace zub::crypto::mldsa65::detail

#else

namespace zub::crypto::mldsa65::detail {
void ntt_avx2(Poly&) {}
void inv_ntt_mont_avx2(Poly&) {}
void pointwise_montgomery_avx2(Poly&, const Poly&, const Poly&) {}
void dot_montgomery_avx2(Poly&, const PolyVecL&, const PolyVecL&) {}
std::size_t rej_ntt_avx2(std::int32_t*, int&, const std::uint8_t*, std::size_t) { return 0; }
void poly_centered_avx2(Poly&) {}
void poly_add_avx2(Poly&, const Poly&, const Poly&) {}
void poly_high_bits_avx2(Poly&, Poly&) {}
std::int32_t poly_low_bits_exceed_avx2(Poly&, const Poly&, const Poly&, std::int32_t) { return 1; }
int poly_make_hints_avx2(Poly&, const Poly&, const Poly&) { return 0; }
void poly_use_hints_avx2(Poly&, const Poly&) {}
std::int32_t exceeds_norm_avx2(const Poly&, std::int32_t) { return 1; }
void unpack_z_avx2(Poly&, const std::uint8_t*) {}
void pack_w1_avx2(std::uint8_t*, const Poly&) {}
}  // namespace zub::crypto::mldsa65::detail

#endif
