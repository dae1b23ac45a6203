// ML-DSA-65's transforms and pointwise product with AVX2, eight 32-bit coefficients per register.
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
using ntt_constants::kZetas;

constexpr std::int32_t times_qinv(std::int32_t z) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(z) * kQInv);
}

// Per-lane zetas of the last three layers, for the four groups of 64 coefficients; `zq` holds
// zeta q^-1 mod 2^32 for the Montgomery reduction.
struct LaneZetas {
  alignas(32) std::int32_t z[8];
  alignas(32) std::int32_t zq[8];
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

// montgomery_reduce(a * z) in every lane, with zq = z q^-1 mod 2^32. The products of the even
// and of the odd lanes are formed separately (64 bits each); their high halves are the results.
ZUB_MLDSA_AVX2 inline __m256i mont_mul(__m256i a, __m256i z, __m256i zq) {
  const __m256i q = _mm256_set1_epi32(kQ);
  const __m256i a_odd = _mm256_srli_epi64(a, 32);
  const __m256i z_odd = _mm256_srli_epi64(z, 32);
  const __m256i zq_odd = _mm256_srli_epi64(zq, 32);
  __m256i even = _mm256_mul_epi32(a, z);
  __m256i odd = _mm256_mul_epi32(a_odd, z_odd);
  const __m256i t_even = _mm256_mul_epi32(_mm256_mul_epi32(a, zq), q);
  const __m256i t_odd = _mm256_mul_epi32(_mm256_mul_epi32(a_odd, zq_odd), q);
  even = _mm256_sub_epi64(even, t_even);
  odd = _mm256_sub_epi64(odd, t_odd);
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xaa);
}

// The same with one zeta in every lane: its odd lanes need no shifting.
ZUB_MLDSA_AVX2 inline __m256i mont_mul_broadcast(__m256i a, __m256i z, __m256i zq) {
  const __m256i q = _mm256_set1_epi32(kQ);
  const __m256i a_odd = _mm256_srli_epi64(a, 32);
  __m256i even = _mm256_mul_epi32(a, z);
  __m256i odd = _mm256_mul_epi32(a_odd, z);
  const __m256i t_even = _mm256_mul_epi32(_mm256_mul_epi32(a, zq), q);
  const __m256i t_odd = _mm256_mul_epi32(_mm256_mul_epi32(a_odd, zq), q);
  even = _mm256_sub_epi64(even, t_even);
  odd = _mm256_sub_epi64(odd, t_odd);
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xaa);
}

// reduce32 in every lane.
ZUB_MLDSA_AVX2 inline __m256i reduce32(__m256i a) {
  const __m256i t = _mm256_srai_epi32(_mm256_add_epi32(a, _mm256_set1_epi32(1 << 22)), 23);
  return _mm256_sub_epi32(a, _mm256_mullo_epi32(t, _mm256_set1_epi32(kQ)));
}

template <bool Broadcast = false>
ZUB_MLDSA_AVX2 inline void forward_butterfly(__m256i& lo, __m256i& hi, __m256i z, __m256i zq) {
  const __m256i t = Broadcast ? mont_mul_broadcast(hi, z, zq) : mont_mul(hi, z, zq);
  hi = _mm256_sub_epi32(lo, t);
  lo = _mm256_add_epi32(lo, t);
}

template <bool Broadcast = false>
ZUB_MLDSA_AVX2 inline void inverse_butterfly(__m256i& lo, __m256i& hi, __m256i z, __m256i zq) {
  const __m256i t = lo;
  lo = reduce32(_mm256_add_epi32(t, hi));
  const __m256i d = _mm256_sub_epi32(t, hi);
  hi = Broadcast ? mont_mul_broadcast(d, z, zq) : mont_mul(d, z, zq);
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
      const std::int32_t zeta = kZetas[++m];
      const __m256i z = _mm256_set1_epi32(zeta), zq = _mm256_set1_epi32(times_qinv(zeta));
      for (int j = start; j < start + len; ++j) forward_butterfly<true>(v[j], v[j + len], z, zq);
    }
  }
  for (int g = 0; g < 4; ++g) {
    __m256i* r = v + 8 * g;
    transpose8(r);
    const LaneZetas& z4 = kTables.fwd4[g];
    for (int i = 0; i < 4; ++i) forward_butterfly(r[i], r[i + 4], load(z4.z), load(z4.zq));
    for (int k = 0; k < 2; ++k) {
      const LaneZetas& z2 = kTables.fwd2[g][k];
      for (int i = 4 * k; i < 4 * k + 2; ++i) forward_butterfly(r[i], r[i + 2], load(z2.z), load(z2.zq));
    }
    for (int k = 0; k < 4; ++k) {
      const LaneZetas& z1 = kTables.fwd1[g][k];
      forward_butterfly(r[2 * k], r[2 * k + 1], load(z1.z), load(z1.zq));
    }
    transpose8(r);
  }
  for (int i = 0; i < 32; ++i) storeu(p.c.data() + 8 * i, v[i]);
  secure_wipe(v, sizeof v);  // the transforms carry secret coefficients (s1, s2, y)
}

ZUB_MLDSA_AVX2 void inv_ntt_mont_avx2(Poly& p) {
  using namespace mldsa_avx2_detail;
  __m256i v[32];
  for (int i = 0; i < 32; ++i) v[i] = loadu(p.c.data() + 8 * i);
  for (int g = 0; g < 4; ++g) {
    __m256i* r = v + 8 * g;
    transpose8(r);
    for (int k = 0; k < 4; ++k) {
      const LaneZetas& z1 = kTables.inv1[g][k];
      inverse_butterfly(r[2 * k], r[2 * k + 1], load(z1.z), load(z1.zq));
    }
    for (int k = 0; k < 2; ++k) {
      const LaneZetas& z2 = kTables.inv2[g][k];
      for (int i = 4 * k; i < 4 * k + 2; ++i) inverse_butterfly(r[i], r[i + 2], load(z2.z), load(z2.zq));
    }
    const LaneZetas& z4 = kTables.inv4[g];
    for (int i = 0; i < 4; ++i) inverse_butterfly(r[i], r[i + 4], load(z4.z), load(z4.zq));
    transpose8(r);
  }
  int m = 32;
  for (int len = 1; len <= 16; len <<= 1) {
    for (int start = 0; start < 32; start += 2 * len) {
      const std::int32_t zeta = -kZetas[--m];
      const __m256i z = _mm256_set1_epi32(zeta), zq = _mm256_set1_epi32(times_qinv(zeta));
      for (int j = start; j < start + len; ++j) inverse_butterfly<true>(v[j], v[j + len], z, zq);
    }
  }
  const __m256i s = _mm256_set1_epi32(kInvNScale), sq = _mm256_set1_epi32(times_qinv(kInvNScale));
  for (int i = 0; i < 32; ++i) storeu(p.c.data() + 8 * i, mont_mul_broadcast(v[i], s, sq));
  secure_wipe(v, sizeof v);
}

ZUB_MLDSA_AVX2 void pointwise_montgomery_avx2(Poly& out, const Poly& a, const Poly& b) {
  using namespace mldsa_avx2_detail;
  const __m256i qinv = _mm256_set1_epi32(static_cast<std::int32_t>(kQInv));
  for (int i = 0; i < kN; i += 8) {
    const __m256i y = loadu(b.c.data() + i);
    storeu(out.c.data() + i, mont_mul(loadu(a.c.data() + i), y, _mm256_mullo_epi32(y, qinv)));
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

ZUB_MLDSA_AVX2 void pointwise_accumulate_avx2(Poly& out, const Poly& a, const Poly& b) {
  using namespace mldsa_avx2_detail;
  const __m256i qinv = _mm256_set1_epi32(static_cast<std::int32_t>(kQInv));
  for (int i = 0; i < kN; i += 8) {
    const __m256i y = loadu(b.c.data() + i);
    const __m256i prod = mont_mul(loadu(a.c.data() + i), y, _mm256_mullo_epi32(y, qinv));
    storeu(out.c.data() + i, _mm256_add_epi32(loadu(out.c.data() + i), prod));
  }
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
void pointwise_accumulate_avx2(Poly&, const Poly&, const Poly&) {}
std::size_t rej_ntt_avx2(std::int32_t*, int&, const std::uint8_t*, std::size_t) { return 0; }
void poly_centered_avx2(Poly&) {}
void poly_add_avx2(Poly&, const Poly&, const Poly&) {}
void poly_high_bits_avx2(Poly&, Poly&) {}
std::int32_t poly_low_bits_exceed_avx2(Poly&, const Poly&, const Poly&, std::int32_t) { return 1; }
int poly_make_hints_avx2(Poly&, const Poly&, const Poly&) { return 0; }
void poly_use_hints_avx2(Poly&, const Poly&) {}
std::int32_t exceeds_norm_avx2(const Poly&, std::int32_t) { return 1; }
}  // namespace zub::crypto::mldsa65::detail

#endif
