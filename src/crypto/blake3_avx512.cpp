// Sixteen BLAKE3 lanes at once with AVX-512: the same layout as the AVX2 kernel with registers
// twice as wide and single-instruction rotations.

#include "crypto/blake3_internal.hpp"

#if defined(__x86_64__) || defined(__i386__)
// g++ 12's AVX-512 intrinsics initialise a variable from itself to mean "undefined upper lanes",
// which its own uninitialised-use warnings then report inside the header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

// Takes sixteen independent inputs through the compression function together, writing 512 bytes of
// chaining values. The message is transposed as two groups of eight lanes in 256-bit registers,
// joined into 512-bit words for the rounds, and split into the same two groups again for output. h
// carries the chaining values from block to block, and no state outlives the call. The 512-bit
// operations used here need only AVX512F, the feature cpu_has tests before run_lanes may choose
// this kernel.
#define ZUB_AVX512 __attribute__((target("avx512f")))

namespace zub::crypto::blake3_detail {
namespace {

// AVX512F rotates 32-bit words directly, so the byte-shuffle masks of the narrower kernels are not
// needed. The rotation counts 16, 12, 8, 7 and the order of steps must match the scalar g, or the
// lanes would give different hashes.
ZUB_AVX512 inline void g(__m512i* v, int a, int b, int c, int d, __m512i mx, __m512i my) {
  v[a] = _mm512_add_epi32(_mm512_add_epi32(v[a], v[b]), mx);
  v[d] = _mm512_ror_epi32(_mm512_xor_si512(v[d], v[a]), 16);
  v[c] = _mm512_add_epi32(v[c], v[d]);
  v[b] = _mm512_ror_epi32(_mm512_xor_si512(v[b], v[c]), 12);
  v[a] = _mm512_add_epi32(_mm512_add_epi32(v[a], v[b]), my);
  v[d] = _mm512_ror_epi32(_mm512_xor_si512(v[d], v[a]), 8);
  v[c] = _mm512_add_epi32(v[c], v[d]);
  v[b] = _mm512_ror_epi32(_mm512_xor_si512(v[b], v[c]), 7);
}

// Rows r[0..7] (eight words each) become columns: afterwards r[j] holds word j of every row.
ZUB_AVX512 inline void transpose8(__m256i* r) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
  const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
  const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  // The unpacks stay within 128-bit halves, so each u register holds two half columns: u1 has word
  // 1 of rows 0-3 below and word 5 of those rows above.
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  // All inputs have been read into t and u by now, so r can be overwritten in place. Selector 0x20
  // takes the low halves (columns 0-3), 0x31 the high halves (columns 4-7).
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Message word j of lanes 0-7 goes to the low half of m[j], of lanes 8-15 to the high half.
ZUB_AVX512 inline void load_messages(const std::uint8_t* base, std::size_t stride, __m512i* m) {
  for (int half = 0; half < 2; ++half) {
    __m256i low[8], high[8];
    for (int lane = 0; lane < 8; ++lane) {
      const std::uint8_t* p = base + std::size_t(lane) * stride + 32 * half;
      low[lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      // Eight strides further on lies the matching lane of the upper group. With stride 1024, lane
      // 2 and half 1, p is at offset 2080 and this load at 10272, which is 10 * 1024 + 32, so lane
      // 10.
      high[lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8 * stride));
    }
    transpose8(low);
    transpose8(high);
    for (int j = 0; j < 8; ++j) {
      // The cast leaves the upper 256 bits undefined; the insert at position 1 overwrites all of
      // them, so no undefined bits reach the rounds.
      m[8 * half + j] = _mm512_inserti64x4(_mm512_castsi256_si512(low[j]), high[j], 1);
    }
  }
}

}  // namespace

ZUB_AVX512 void lanes_x16_avx512(const LaneJob& job, std::uint8_t* out) {
  __m512i h[8];
  for (int i = 0; i < 8; ++i) h[i] = _mm512_set1_epi32(int(job.key[i]));
  // _mm512_load_si512 requires 64-byte alignment.
  alignas(64) std::uint32_t lo[16], hi[16];
  for (int i = 0; i < 16; ++i) {
    // Adding in 64 bits keeps the carry that separate 32-bit sums would lose: from 0xFFFFFFF8 with
    // step 1, lane 8 gets lo 0 and hi 1. With step 0 every lane has the same counter.
    const std::uint64_t c = job.counter + std::uint64_t(i) * job.counter_step;
    lo[i] = std::uint32_t(c);
    hi[i] = std::uint32_t(c >> 32);
  }
  const __m512i counter_lo = _mm512_load_si512(lo);
  const __m512i counter_hi = _mm512_load_si512(hi);
  // The length is fixed at 64 for every lane and block, so a partly filled block can't be hashed
  // here.
  const __m512i block_len = _mm512_set1_epi32(int(kBlockLen));

  for (std::size_t b = 0; b < job.blocks; ++b) {
    __m512i m[16];
    load_messages(job.input + b * kBlockLen, job.stride, m);
    // Starts afresh from the common flags each time; the first and last block add their own, and
    // when blocks is 1 the same block gets both.
    std::uint32_t flags = job.flags;
    if (b == 0) flags |= job.start_flags;
    if (b + 1 == job.blocks) flags |= job.end_flags;
    __m512i v[16] = {h[0],
                     h[1],
                     h[2],
                     h[3],
                     h[4],
                     h[5],
                     h[6],
                     h[7],
                     _mm512_set1_epi32(int(kIv[0])),
                     _mm512_set1_epi32(int(kIv[1])),
                     _mm512_set1_epi32(int(kIv[2])),
                     _mm512_set1_epi32(int(kIv[3])),
                     counter_lo,
                     counter_hi,
                     block_len,
                     _mm512_set1_epi32(int(flags))};
    // s lists the message words for one round, two per call. Choosing other state indices for the
    // last four calls forms the diagonals without moving any data.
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
    // The xor of the two state halves becomes the chaining value that the next block starts from.
    for (int i = 0; i < 8; ++i) h[i] = _mm512_xor_si512(v[i], v[i + 8]);
  }
  // Back to one row per lane: lanes 0-7 from the low halves, lanes 8-15 from the high halves.
  __m256i low[8], high[8];
  for (int i = 0; i < 8; ++i) {
    // The cast reads lanes 0-7 from the low half; index 1 below extracts lanes 8-15.
    low[i] = _mm512_castsi512_si256(h[i]);
    high[i] = _mm512_extracti64x4_epi64(h[i], 1);
  }
  transpose8(low);
  transpose8(high);
  for (int lane = 0; lane < 8; ++lane) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * lane), low[lane]);
    // Row 3 of the upper group is lane 11, so it lands at offset 32 * 11 = 352. Output follows
    // lane order, as callers of run_lanes expect.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * (8 + lane)), high[lane]);
  }
}

}  // namespace zub::crypto::blake3_detail

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif
