// Eight BLAKE3 lanes at once with AVX2: each 256-bit register holds the same state word of eight
// independent inputs, so the rounds need no shuffling between columns and diagonals.

#include "crypto/blake3_internal.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Runs eight equal-shaped inputs through the compression function in lockstep. lanes_x8_avx2
// copies the key into h, then for each block load_messages regroups the message by word, g mixes
// it over the seven rounds of kSchedule, and the result is folded into h as the input of the next
// block. A last transpose turns h back into one 32-byte value per lane. Nothing is kept between
// calls. The target attribute lets these functions use AVX2 whatever the build's baseline, so a
// caller must first know that the processor has it, as run_lanes does through the active backend.
#define ZUB_AVX2 __attribute__((target("avx2")))

namespace zub::crypto::blake3_detail {
namespace {

ZUB_AVX2 inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
ZUB_AVX2 inline __m256i xor_(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
// A rotation by 16 moves whole bytes, so one shuffle does it. The shuffle works inside each
// 128-bit half, which is why the index pattern is written twice. For 0xAABBCCDD, stored as DD CC
// BB AA, picking bytes 2, 3, 0, 1 gives 0xCCDDAABB.
ZUB_AVX2 inline __m256i rot16(__m256i x) {
  const __m256i m = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0,
                                     1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  return _mm256_shuffle_epi8(x, m);
}
ZUB_AVX2 inline __m256i rot8(__m256i x) {
  const __m256i m = _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2, 3,
                                     0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12);
  return _mm256_shuffle_epi8(x, m);
}
// 12 is not a multiple of 8, so no byte shuffle can do this; the two shifts must add up to 32 (12
// + 20).
ZUB_AVX2 inline __m256i rot12(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20));
}
ZUB_AVX2 inline __m256i rot7(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25));
}

// The vector form of the scalar g: a to d index state words, and each addition wraps modulo 2^32
// within its lane. Each step uses the result of the one before, so the statements can't be
// reordered.
ZUB_AVX2 inline void g(__m256i* v, int a, int b, int c, int d, __m256i mx, __m256i my) {
  v[a] = add(add(v[a], v[b]), mx);
  v[d] = rot16(xor_(v[d], v[a]));
  v[c] = add(v[c], v[d]);
  v[b] = rot12(xor_(v[b], v[c]));
  v[a] = add(add(v[a], v[b]), my);
  v[d] = rot8(xor_(v[d], v[a]));
  v[c] = add(v[c], v[d]);
  v[b] = rot7(xor_(v[b], v[c]));
}

// Rows r[0..7] (eight words each) become columns: afterwards r[j] holds word j of every row.
ZUB_AVX2 inline void transpose8(__m256i* r) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
  const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
  const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  // Unpacking never crosses the 128-bit halves. u0 therefore holds word 0 of rows 0-3 in its low
  // half and word 4 of the same rows in its high half, and u4 holds the same for rows 4-7.
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  // 0x20 joins the two low halves and 0x31 the two high halves, so u0 and u4 yield the complete
  // columns 0 and 4.
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

ZUB_AVX2 inline void load_messages(const std::uint8_t* base, std::size_t stride, __m256i* m) {
  for (int half = 0; half < 2; ++half) {
    __m256i* rows = m + 8 * half;
    for (int lane = 0; lane < 8; ++lane) {
      // A 64-byte block takes two 32-byte loads per lane: half 0 fills m[0..7] and half 1 fills
      // m[8..15]. With stride 1024, lane 3 of half 1 is read at offset 3 * 1024 + 32 = 3104. The
      // load accepts any alignment.
      rows[lane] = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(base + std::size_t(lane) * stride + 32 * half));
    }
    transpose8(rows);
  }
}

}  // namespace

ZUB_AVX2 void lanes_x8_avx2(const LaneJob& job, std::uint8_t* out) {
  __m256i h[8];
  for (int i = 0; i < 8; ++i) h[i] = _mm256_set1_epi32(int(job.key[i]));
  // The aligned loads below fault on addresses that are not multiples of 32.
  alignas(32) std::uint32_t lo[8], hi[8];
  for (int i = 0; i < 8; ++i) {
    // The sum is made in 64 bits before it is split, so a carry reaches the high word: from
    // counter 0xFFFFFFFE with step 1, lane 2 gets lo 0 and hi 1.
    const std::uint64_t c = job.counter + std::uint64_t(i) * job.counter_step;
    lo[i] = std::uint32_t(c);
    hi[i] = std::uint32_t(c >> 32);
  }
  const __m256i counter_lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(lo));
  const __m256i counter_hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(hi));
  const __m256i block_len = _mm256_set1_epi32(int(kBlockLen));

  for (std::size_t b = 0; b < job.blocks; ++b) {
    __m256i m[16];
    load_messages(job.input + b * kBlockLen, job.stride, m);
    // Rebuilt for each block so that start and end flags don't leak into the middle ones. In a
    // 16-block chunk they go to blocks 0 and 15; a single block takes both.
    std::uint32_t flags = job.flags;
    if (b == 0) flags |= job.start_flags;
    if (b + 1 == job.blocks) flags |= job.end_flags;
    __m256i v[16] = {h[0],
                     h[1],
                     h[2],
                     h[3],
                     h[4],
                     h[5],
                     h[6],
                     h[7],
                     _mm256_set1_epi32(int(kIv[0])),
                     _mm256_set1_epi32(int(kIv[1])),
                     _mm256_set1_epi32(int(kIv[2])),
                     _mm256_set1_epi32(int(kIv[3])),
                     counter_lo,
                     counter_hi,
                     block_len,
                     _mm256_set1_epi32(int(flags))};
    // The first four calls mix columns and the last four diagonals. Calls within a group touch
    // separate state words, but the diagonal group needs the finished columns.
    for (const auto& s : kSchedule) {
      g(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
      g(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
      g(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
      g(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
      g(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
      g(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
      g(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
      g(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    // Only the eight chaining words are formed; the other eight that compress() also returns are
    // not available from this kernel.
    for (int i = 0; i < 8; ++i) h[i] = xor_(v[i], v[i + 8]);
  }
  // Until here h[i] holds word i of all lanes; afterwards h[lane] holds the eight words of one
  // lane, ready to store as its 32 bytes.
  transpose8(h);
  for (int lane = 0; lane < 8; ++lane) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * lane), h[lane]);
  }
}

}  // namespace zub::crypto::blake3_detail

#endif
