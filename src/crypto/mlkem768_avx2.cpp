// ML-KEM-768's transforms and NTT-domain product with AVX2, sixteen 16-bit coefficients per
// register. Every step computes exactly what the portable code does (the same Montgomery and
// Barrett reductions in the same order), so the two agree value for value.
//
// Layers whose butterflies span 16 coefficients or more pair whole registers. For the last three
// (spans 8, 4, 2) the polynomial is transposed as a 16x16 matrix: register i then holds
// coefficient i of each block of 16, the butterflies again pair whole registers, and each lane
// takes its own block's zeta from a table laid out for it. The product works on the natural
// layout: pairs of coefficients sit side by side, which suits the pairwise multiply-add.

#include "crypto/mlkem768_internal.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#define ZUB_MLKEM_AVX2 __attribute__((target("avx2")))

namespace zub::crypto::mlkem768::detail {
namespace mlkem_avx2_detail {

using ntt_constants::kGammasMont;
using ntt_constants::kInv128Mont;
using ntt_constants::kQInv;
using ntt_constants::kR2;
using ntt_constants::kZetasMont;

constexpr std::int16_t times_qinv(std::int16_t z) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(z * kQInv));
}

// Sixteen per-lane zetas and their products with q^-1 mod 2^16.
struct LaneZetas {
  alignas(32) std::int16_t z[16];
  alignas(32) std::int16_t zq[16];
};

// Forward: span 8 uses zeta index 16 + b for block b of 16 coefficients; span 4 uses 32 + 2b + m
// (m = which half of the block); span 2 uses 64 + 4b + m (m = which quarter). The inverse walks
// the same zetas backwards: index 2 n - 1 - S for butterfly block S of a layer with n blocks.
struct Tables {
  LaneZetas fwd8, fwd4[2], fwd2[4];
  LaneZetas inv8, inv4[2], inv2[4];
  // Gammas of the degree-one products at the odd positions (even positions unused), per register.
  alignas(32) std::int16_t gammas[16][16];
};

constexpr LaneZetas lane_zetas(bool inverse, int blocks, int per_block, int m) {
  LaneZetas out{};
  for (int b = 0; b < 16; ++b) {
    const int s = per_block * b + m;
    const std::int16_t z = inverse ? kZetasMont[2 * blocks - 1 - s] : kZetasMont[blocks + s];
    out.z[b] = z;
    out.zq[b] = times_qinv(z);
  }
  return out;
}

constexpr Tables make_tables() {
  Tables t{};
  t.fwd8 = lane_zetas(false, 16, 1, 0);
  t.inv8 = lane_zetas(true, 16, 1, 0);
  for (int m = 0; m < 2; ++m) {
    t.fwd4[m] = lane_zetas(false, 32, 2, m);
    t.inv4[m] = lane_zetas(true, 32, 2, m);
  }
  for (int m = 0; m < 4; ++m) {
    t.fwd2[m] = lane_zetas(false, 64, 4, m);
    t.inv2[m] = lane_zetas(true, 64, 4, m);
  }
  for (int v = 0; v < 16; ++v)
    for (int p = 0; p < 8; ++p) t.gammas[v][2 * p + 1] = kGammasMont[8 * v + p];
  return t;
}

constexpr Tables kTables = make_tables();

ZUB_MLKEM_AVX2 inline __m256i load(const std::int16_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
ZUB_MLKEM_AVX2 inline __m256i loadu(const std::uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
ZUB_MLKEM_AVX2 inline void storeu(std::uint16_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
ZUB_MLKEM_AVX2 inline __m256i q16() { return _mm256_set1_epi16(static_cast<std::int16_t>(kQ)); }

// fqmul(a, z) in every lane, with zq = z q^-1 mod 2^16.
ZUB_MLKEM_AVX2 inline __m256i fqmul(__m256i a, __m256i z, __m256i zq) {
  const __m256i t = _mm256_mullo_epi16(a, zq);
  return _mm256_sub_epi16(_mm256_mulhi_epi16(a, z), _mm256_mulhi_epi16(t, q16()));
}

ZUB_MLKEM_AVX2 inline __m256i barrett(__m256i a) {
  const __m256i t = _mm256_srai_epi16(
      _mm256_add_epi16(_mm256_mulhi_epi16(a, _mm256_set1_epi16(20159)), _mm256_set1_epi16(1 << 9)), 10);
  return _mm256_sub_epi16(a, _mm256_mullo_epi16(t, q16()));
}

ZUB_MLKEM_AVX2 inline __m256i to_canonical(__m256i a) {
  const __m256i r = barrett(a);
  return _mm256_add_epi16(r, _mm256_and_si256(_mm256_srai_epi16(r, 15), q16()));
}

ZUB_MLKEM_AVX2 inline void forward_butterfly(__m256i& lo, __m256i& hi, __m256i z, __m256i zq) {
  const __m256i t = fqmul(hi, z, zq);
  hi = _mm256_sub_epi16(lo, t);
  lo = _mm256_add_epi16(lo, t);
}

ZUB_MLKEM_AVX2 inline void inverse_butterfly(__m256i& lo, __m256i& hi, __m256i z, __m256i zq) {
  const __m256i t = lo;
  lo = barrett(_mm256_add_epi16(t, hi));
  hi = fqmul(_mm256_sub_epi16(hi, t), z, zq);
}

// Montgomery reduction of 32-bit lanes (each below q 2^15 in magnitude): t = the low half times
// q^-1 mod 2^16, sign-extended; the result (c - t q) / 2^16 lies in the low half of each lane.
ZUB_MLKEM_AVX2 inline __m256i montgomery_reduce32(__m256i c) {
  const __m256i qinv = _mm256_set1_epi16(kQInv);
  const __m256i t = _mm256_srai_epi32(_mm256_slli_epi32(_mm256_mullo_epi16(c, qinv), 16), 16);
  const __m256i q32 = _mm256_set1_epi32(static_cast<std::int32_t>(kQ));
  return _mm256_srai_epi32(_mm256_sub_epi32(c, _mm256_mullo_epi32(t, q32)), 16);
}

// 8x8 transposes of 16-bit values inside each 128-bit half of r[0..7]: afterwards r[i] holds
// column i of the half's block (rows 0..7).
ZUB_MLKEM_AVX2 inline void transpose8_halves(__m256i* r) {
  const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
  const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
  const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
  const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
  const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
  r[0] = _mm256_unpacklo_epi64(b0, b4);
  r[1] = _mm256_unpackhi_epi64(b0, b4);
  r[2] = _mm256_unpacklo_epi64(b1, b5);
  r[3] = _mm256_unpackhi_epi64(b1, b5);
  r[4] = _mm256_unpacklo_epi64(b2, b6);
  r[5] = _mm256_unpackhi_epi64(b2, b6);
  r[6] = _mm256_unpacklo_epi64(b3, b7);
  r[7] = _mm256_unpackhi_epi64(b3, b7);
}

// 16x16 transpose of 16-bit values (its own inverse).
ZUB_MLKEM_AVX2 inline void transpose16(__m256i* r) {
  transpose8_halves(r);
  transpose8_halves(r + 8);
  for (int i = 0; i < 8; ++i) {
    const __m256i x = r[i], y = r[i + 8];
    r[i] = _mm256_permute2x128_si256(x, y, 0x20);
    r[i + 8] = _mm256_permute2x128_si256(x, y, 0x31);
  }
}

// For each 8-bit mask, the byte shuffle that moves the 16-bit lanes whose bit is set to the
// front, in order.
struct Compaction {
  alignas(16) std::uint8_t order[256][16];
};
constexpr Compaction make_compaction() {
  Compaction t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned n = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if (m & (1u << lane)) {
        t.order[m][2 * n] = static_cast<std::uint8_t>(2 * lane);
        t.order[m][2 * n + 1] = static_cast<std::uint8_t>(2 * lane + 1);
        ++n;
      }
    }
    for (; n < 8; ++n) t.order[m][2 * n] = t.order[m][2 * n + 1] = 0x80;
  }
  return t;
}
constexpr Compaction kCompaction = make_compaction();

}  // namespace mlkem_avx2_detail

ZUB_MLKEM_AVX2 void ntt_avx2(Poly& f) {
  using namespace mlkem_avx2_detail;
  __m256i v[16];
  for (int i = 0; i < 16; ++i) v[i] = loadu(f.c.data() + 16 * i);
  int k = 1;
  for (int len = 8; len >= 1; len >>= 1) {  // spans of 128 down to 16 coefficients, in registers
    for (int start = 0; start < 16; start += 2 * len) {
      const std::int16_t zeta = kZetasMont[k++];
      const __m256i z = _mm256_set1_epi16(zeta), zq = _mm256_set1_epi16(times_qinv(zeta));
      for (int j = start; j < start + len; ++j) forward_butterfly(v[j], v[j + len], z, zq);
    }
  }
  transpose16(v);
  for (int i = 0; i < 8; ++i) forward_butterfly(v[i], v[i + 8], load(kTables.fwd8.z), load(kTables.fwd8.zq));
  for (int m = 0; m < 2; ++m)
    for (int i = 8 * m; i < 8 * m + 4; ++i)
      forward_butterfly(v[i], v[i + 4], load(kTables.fwd4[m].z), load(kTables.fwd4[m].zq));
  for (int m = 0; m < 4; ++m)
    for (int i = 4 * m; i < 4 * m + 2; ++i)
      forward_butterfly(v[i], v[i + 2], load(kTables.fwd2[m].z), load(kTables.fwd2[m].zq));
  transpose16(v);
  for (int i = 0; i < 16; ++i) storeu(f.c.data() + 16 * i, to_canonical(v[i]));
  secure_wipe(v, sizeof v);  // the transforms carry secret coefficients (s, e, y)
}

ZUB_MLKEM_AVX2 void inverse_ntt_avx2(Poly& f) {
  using namespace mlkem_avx2_detail;
  __m256i v[16];
  for (int i = 0; i < 16; ++i) v[i] = loadu(f.c.data() + 16 * i);
  transpose16(v);
  for (int m = 0; m < 4; ++m)
    for (int i = 4 * m; i < 4 * m + 2; ++i)
      inverse_butterfly(v[i], v[i + 2], load(kTables.inv2[m].z), load(kTables.inv2[m].zq));
  for (int m = 0; m < 2; ++m)
    for (int i = 8 * m; i < 8 * m + 4; ++i)
      inverse_butterfly(v[i], v[i + 4], load(kTables.inv4[m].z), load(kTables.inv4[m].zq));
  for (int i = 0; i < 8; ++i) inverse_butterfly(v[i], v[i + 8], load(kTables.inv8.z), load(kTables.inv8.zq));
  transpose16(v);
  int k = 15;
  for (int len = 1; len <= 8; len <<= 1) {
    for (int start = 0; start < 16; start += 2 * len) {
      const std::int16_t zeta = kZetasMont[k--];
      const __m256i z = _mm256_set1_epi16(zeta), zq = _mm256_set1_epi16(times_qinv(zeta));
      for (int j = start; j < start + len; ++j) inverse_butterfly(v[j], v[j + len], z, zq);
    }
  }
  const __m256i s = _mm256_set1_epi16(kInv128Mont), sq = _mm256_set1_epi16(times_qinv(kInv128Mont));
  for (int i = 0; i < 16; ++i) storeu(f.c.data() + 16 * i, to_canonical(fqmul(v[i], s, sq)));
  secure_wipe(v, sizeof v);
}

ZUB_MLKEM_AVX2 void multiply_accumulate_avx2(Poly& r, const PolyVec& a, const PolyVec& b) {
  using namespace mlkem_avx2_detail;
  // Per pair (x0, x1), (y0, y1) and gamma: c0 = x0 y0 + fqmul(x1, y1) gamma and
  // c1 = x0 y1 + x1 y0, summed over the three entries in 32 bits, as the portable code does.
  const __m256i qinv = _mm256_set1_epi16(kQInv);
  const __m256i r2 = _mm256_set1_epi16(static_cast<std::int16_t>(kR2));
  const __m256i r2q = _mm256_set1_epi16(times_qinv(static_cast<std::int16_t>(kR2)));
  for (int v = 0; v < 16; ++v) {
    __m256i c0 = _mm256_setzero_si256(), c1 = _mm256_setzero_si256();
    const __m256i gammas = load(kTables.gammas[v]);
    for (std::size_t j = 0; j < kK; ++j) {
      const __m256i x = loadu(a[j].c.data() + 16 * v);
      const __m256i y = loadu(b[j].c.data() + 16 * v);
      const __m256i u = fqmul(x, y, _mm256_mullo_epi16(y, qinv));  // odd lanes: x1 y1 R^-1
      const __m256i y_swapped = _mm256_or_si256(_mm256_slli_epi32(y, 16), _mm256_srli_epi32(y, 16));
      c0 = _mm256_add_epi32(c0, _mm256_madd_epi16(_mm256_blend_epi16(x, u, 0xaa),
                                                   _mm256_blend_epi16(y, gammas, 0xaa)));
      c1 = _mm256_add_epi32(c1, _mm256_madd_epi16(x, y_swapped));
    }
    const __m256i packed =
        _mm256_blend_epi16(montgomery_reduce32(c0), _mm256_slli_epi32(montgomery_reduce32(c1), 16), 0xaa);
    storeu(r.c.data() + 16 * v, to_canonical(fqmul(packed, r2, r2q)));
  }
}

__attribute__((target("avx2,bmi2"))) std::size_t sample_ntt_avx2(std::uint16_t* out, std::size_t& j,
                                                                  const std::uint8_t* buf, std::size_t len) {
  using namespace mlkem_avx2_detail;
  // After the qword shuffle the low half holds bytes 0..15 and the high half bytes 8..23. Each
  // 16-bit lane then takes the two bytes its 12-bit candidate lies in: even candidates are the
  // low 12 bits of bytes 3k, 3k + 1, odd ones the high 12 bits of bytes 3k + 1, 3k + 2.
  const __m256i spread = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11,  //
                                          4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15);
  const __m256i low12 = _mm256_set1_epi16(0x0fff);
  std::size_t pos = 0;
  while (j < kN && pos + 32 <= len) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + pos));
    x = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(x, 0x94), spread);
    x = _mm256_blend_epi16(_mm256_and_si256(x, low12), _mm256_srli_epi16(x, 4), 0xaa);
    const auto bytes_ok = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(q16(), x)));
    const std::uint32_t accepted = _pext_u32(bytes_ok, 0x55555555u);  // one bit per lane
    const unsigned low = accepted & 0xff, high = accepted >> 8;
    const __m128i first = _mm_shuffle_epi8(_mm256_castsi256_si128(x),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(kCompaction.order[low])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), first);
    j += static_cast<std::size_t>(__builtin_popcount(low));
    const __m128i second = _mm_shuffle_epi8(_mm256_extracti128_si256(x, 1),
                                            _mm_load_si128(reinterpret_cast<const __m128i*>(kCompaction.order[high])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), second);
    j += static_cast<std::size_t>(__builtin_popcount(high));
    pos += 24;
  }
  return pos;
}

// r + q, when r is negative: canonical results of sums and differences of canonical values.
ZUB_MLKEM_AVX2 inline __m256i add_q_if_negative(__m256i r) {
  return _mm256_add_epi16(r, _mm256_and_si256(_mm256_srai_epi16(r, 15), mlkem_avx2_detail::q16()));
}

ZUB_MLKEM_AVX2 void poly_add_avx2(Poly& r, const Poly& a) {
  using namespace mlkem_avx2_detail;
  for (std::size_t i = 0; i < kN; i += 16) {
    const __m256i sum = _mm256_add_epi16(loadu(r.c.data() + i), loadu(a.c.data() + i));
    storeu(r.c.data() + i, add_q_if_negative(_mm256_sub_epi16(sum, q16())));
  }
}

ZUB_MLKEM_AVX2 void poly_sub_avx2(Poly& r, const Poly& a) {
  using namespace mlkem_avx2_detail;
  for (std::size_t i = 0; i < kN; i += 16)
    storeu(r.c.data() + i, add_q_if_negative(_mm256_sub_epi16(loadu(r.c.data() + i), loadu(a.c.data() + i))));
}

ZUB_MLKEM_AVX2 void reduce_once_avx2(Poly& f) {
  using namespace mlkem_avx2_detail;
  for (std::size_t i = 0; i < kN; i += 16)
    storeu(f.c.data() + i, add_q_if_negative(_mm256_sub_epi16(loadu(f.c.data() + i), q16())));
}

ZUB_MLKEM_AVX2 void decode12_avx2(Poly& f, const std::uint8_t* in) {
  using namespace mlkem_avx2_detail;
  // 24 bytes hold 16 coefficients, spread to 16-bit lanes as in the matrix sampler. The last
  // chunk is read from a copy so no load passes the 384 bytes.
  const __m256i spread = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11,  //
                                          4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15);
  const __m256i low12 = _mm256_set1_epi16(0x0fff);
  alignas(32) std::uint8_t tail[32] = {};
  for (std::size_t k = 0; k < kN / 16; ++k) {
    const std::uint8_t* src = in + 24 * k;
    if (k == kN / 16 - 1) {
      for (std::size_t b = 0; b < 24; ++b) tail[b] = src[b];
      src = tail;
    }
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    x = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(x, 0x94), spread);
    storeu(f.c.data() + 16 * k, _mm256_blend_epi16(_mm256_and_si256(x, low12), _mm256_srli_epi16(x, 4), 0xaa));
  }
  secure_wipe(tail, sizeof tail);  // decapsulation keys pass through here
}

ZUB_MLKEM_AVX2 void cbd2_avx2(Poly& out, const std::uint8_t* bytes) {
  using namespace mlkem_avx2_detail;
  // Sixteen bytes give 32 coefficients: the pairwise bit sums first, then per half-byte the low
  // sum minus the high one; byte j holds coefficients 2j (low half) and 2j + 1 (high half).
  const __m128i fives = _mm_set1_epi8(0x55), threes = _mm_set1_epi8(3), low4 = _mm_set1_epi8(0x0f);
  for (int k = 0; k < 8; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
    const __m128i sums = _mm_add_epi8(_mm_and_si128(x, fives), _mm_and_si128(_mm_srli_epi16(x, 1), fives));
    const __m128i n0 = _mm_and_si128(sums, low4);
    const __m128i n1 = _mm_and_si128(_mm_srli_epi16(sums, 4), low4);
    const __m128i c0 = _mm_sub_epi8(_mm_and_si128(n0, threes), _mm_and_si128(_mm_srli_epi16(n0, 2), threes));
    const __m128i c1 = _mm_sub_epi8(_mm_and_si128(n1, threes), _mm_and_si128(_mm_srli_epi16(n1, 2), threes));
    const __m256i first = _mm256_cvtepi8_epi16(_mm_unpacklo_epi8(c0, c1));
    const __m256i second = _mm256_cvtepi8_epi16(_mm_unpackhi_epi8(c0, c1));
    storeu(out.c.data() + 32 * k, _mm256_add_epi16(first, _mm256_and_si256(_mm256_srai_epi16(first, 15), q16())));
    storeu(out.c.data() + 32 * k + 16,
           _mm256_add_epi16(second, _mm256_and_si256(_mm256_srai_epi16(second, 15), q16())));
  }
}

}  // namespace zub::crypto::mlkem768::detail

#else

namespace zub::crypto::mlkem768::detail {
void ntt_avx2(Poly&) {}
void inverse_ntt_avx2(Poly&) {}
void multiply_accumulate_avx2(Poly&, const PolyVec&, const PolyVec&) {}
void cbd2_avx2(Poly&, const std::uint8_t*) {}
void poly_add_avx2(Poly&, const Poly&) {}
void poly_sub_avx2(Poly&, const Poly&) {}
void reduce_once_avx2(Poly&) {}
void decode12_avx2(Poly&, const std::uint8_t*) {}
std::size_t sample_ntt_avx2(std::uint16_t*, std::size_t&, const std::uint8_t*, std::size_t) { return 0; }
}  // namespace zub::crypto::mlkem768::detail

#endif
