// Four BLAKE3 lanes at once with SSE4.1: each 128-bit register holds the same state word of four
// independent inputs.

#include "crypto/blake3_internal.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Compresses four equal-shaped inputs side by side, the narrowest of the vector kernels.
// load_messages turns each block into sixteen registers of matching words, g works through the
// rounds on them, and h links one block to the next within lanes_x4_sse41. Since a 128-bit
// register holds just half of a 32-byte chaining value, the output is transposed and stored in two
// parts. Calls share no state, and the processor must have SSE4.1 before the kernel is entered.
#define ZUB_SSE41 __attribute__((target("sse4.1")))

namespace zub::crypto::blake3_detail {
namespace {

ZUB_SSE41 inline __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
ZUB_SSE41 inline __m128i xor_(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
// Swaps the two 16-bit halves of each word by moving bytes, one shuffle in place of two shifts and
// an or.
ZUB_SSE41 inline __m128i rot16(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
}
// Each result byte comes from the next higher one and the lowest wraps to the top, so 0xAABBCCDD
// becomes 0xDDAABBCC.
ZUB_SSE41 inline __m128i rot8(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12));
}
ZUB_SSE41 inline __m128i rot12(__m128i x) {
  return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20));
}
// 7 + 25 = 32: the bits shifted out on the right come back on the left.
ZUB_SSE41 inline __m128i rot7(__m128i x) {
  return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25));
}

ZUB_SSE41 inline void g(__m128i* v, int a, int b, int c, int d, __m128i mx, __m128i my) {
  v[a] = add(add(v[a], v[b]), mx);
  v[d] = rot16(xor_(v[d], v[a]));
  v[c] = add(v[c], v[d]);
  v[b] = rot12(xor_(v[b], v[c]));
  v[a] = add(add(v[a], v[b]), my);
  v[d] = rot8(xor_(v[d], v[a]));
  v[c] = add(v[c], v[d]);
  v[b] = rot7(xor_(v[b], v[c]));
}

// Rows r[0..3] (four words each) become columns.
ZUB_SSE41 inline void transpose4(__m128i* r) {
  // With four rows, two unpack stages are enough: t0 holds words 0 and 1 of rows 0 and 1
  // interleaved, t2 the same for rows 2 and 3, and joining their low 64 bits gives column 0. The
  // temporaries allow r to be rewritten in place.
  const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]);
  const __m128i t1 = _mm_unpackhi_epi32(r[0], r[1]);
  const __m128i t2 = _mm_unpacklo_epi32(r[2], r[3]);
  const __m128i t3 = _mm_unpackhi_epi32(r[2], r[3]);
  r[0] = _mm_unpacklo_epi64(t0, t2);
  r[1] = _mm_unpackhi_epi64(t0, t2);
  r[2] = _mm_unpacklo_epi64(t1, t3);
  r[3] = _mm_unpackhi_epi64(t1, t3);
}

ZUB_SSE41 inline void load_messages(const std::uint8_t* base, std::size_t stride, __m128i* m) {
  for (int quarter = 0; quarter < 4; ++quarter) {
    __m128i* rows = m + 4 * quarter;
    for (int lane = 0; lane < 4; ++lane) {
      // One 64-byte block needs four 16-byte loads per lane. Quarter 2, for example, reads bytes
      // 32-47 of each lane and yields m[8..11] after the transpose.
      rows[lane] = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(base + std::size_t(lane) * stride + 16 * quarter));
    }
    transpose4(rows);
  }
}

}  // namespace

ZUB_SSE41 void lanes_x4_sse41(const LaneJob& job, std::uint8_t* out) {
  __m128i h[8];
  for (int i = 0; i < 8; ++i) h[i] = _mm_set1_epi32(int(job.key[i]));
  std::uint32_t lo[4], hi[4];
  for (int i = 0; i < 4; ++i) {
    // Computed in 64 bits per lane so that an overflow of the low word carries into the high one.
    const std::uint64_t c = job.counter + std::uint64_t(i) * job.counter_step;
    lo[i] = std::uint32_t(c);
    hi[i] = std::uint32_t(c >> 32);
  }
  // setr takes the lowest lane first, so lo[i] ends up in lane i, in line with the message loads
  // and the output rows.
  const __m128i counter_lo = _mm_setr_epi32(int(lo[0]), int(lo[1]), int(lo[2]), int(lo[3]));
  const __m128i counter_hi = _mm_setr_epi32(int(hi[0]), int(hi[1]), int(hi[2]), int(hi[3]));
  const __m128i block_len = _mm_set1_epi32(int(kBlockLen));

  for (std::size_t b = 0; b < job.blocks; ++b) {
    __m128i m[16];
    load_messages(job.input + b * kBlockLen, job.stride, m);
    // A middle block carries just the common flags; the first and the last add theirs, and a lone
    // block, as in a parent job, is both.
    std::uint32_t flags = job.flags;
    if (b == 0) flags |= job.start_flags;
    if (b + 1 == job.blocks) flags |= job.end_flags;
    __m128i v[16] = {h[0],
                     h[1],
                     h[2],
                     h[3],
                     h[4],
                     h[5],
                     h[6],
                     h[7],
                     _mm_set1_epi32(int(kIv[0])),
                     _mm_set1_epi32(int(kIv[1])),
                     _mm_set1_epi32(int(kIv[2])),
                     _mm_set1_epi32(int(kIv[3])),
                     counter_lo,
                     counter_hi,
                     block_len,
                     _mm_set1_epi32(int(flags))};
    // The index pattern is that of compress(): four column calls, then four diagonal calls that
    // depend on them.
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
    for (int i = 0; i < 8; ++i) h[i] = xor_(v[i], v[i + 8]);
  }
  // h[0..3] hold words 0-3 of the four lanes and h[4..7] words 4-7, so each group is transposed on
  // its own.
  transpose4(h);
  transpose4(h + 4);
  for (int lane = 0; lane < 4; ++lane) {
    // A lane's value is put together from both groups: lane 2 gets h[2] at bytes 64-79 and h[6] at
    // bytes 80-95.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * lane), h[lane]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * lane + 16), h[4 + lane]);
  }
}

}  // namespace zub::crypto::blake3_detail

#endif
