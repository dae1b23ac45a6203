// Four Keccak-f[1600] permutations at once with AVX2: each 256-bit register holds the same lane
// of the four states, so every step of a round is one vector operation for all four.

#include "crypto/keccak_internal.hpp"
#include "crypto/keccak_x4.hpp"

#include <utility>

#include "core/bytes.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#define ZUB_KECCAK_AVX2 __attribute__((target("avx2")))
// The steps of a round are inlined whole: 24 rounds of straight-line code, no calls.
#define ZUB_KECCAK_AVX2_STEP __attribute__((target("avx2"), always_inline)) inline

namespace zub::crypto::keccak_detail {
namespace keccak_x4_avx2_detail {

// Rotates each 64-bit lane left by N. AVX2 has no 64-bit rotate, so the general case takes two
// shifts and an OR, while rotations by 8 and 56 are byte moves that one shuffle can do. For N = 8,
// byte 7 moves to byte 0: 0x0102030405060708 becomes 0x0203040506070801.
template <unsigned N>
ZUB_KECCAK_AVX2_STEP __m256i rotl(__m256i x) {
  if constexpr (N == 0) {
    return x;
  } else if constexpr (N == 8) {
    const __m256i m = _mm256_setr_epi8(7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14, 7, 0,
                                       1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14);
    return _mm256_shuffle_epi8(x, m);
  } else if constexpr (N == 56) {
    const __m256i m = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2,
                                       3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
    return _mm256_shuffle_epi8(x, m);
  } else {
    return _mm256_or_si256(_mm256_slli_epi64(x, N), _mm256_srli_epi64(x, 64 - N));
  }
}

// Builds output row Y: fetches each source lane, applies the theta correction of its column,
// rotates it, then combines neighbours with chi. For Y = 0 and X = 1, the source is lane 6,
// corrected by d[1] and rotated by 44.
template <std::size_t Y, std::size_t... X>
ZUB_KECCAK_AVX2_STEP void plane(const __m256i* a, const __m256i* d, __m256i* e,
                                  std::index_sequence<X...>) {
  __m256i b[5];
  ((b[X] = rotl<kRho[pi_source(X + 5 * Y)]>(
        _mm256_xor_si256(a[pi_source(X + 5 * Y)], d[pi_source(X + 5 * Y) % 5]))),
   ...);
  ((e[X + 5 * Y] = _mm256_xor_si256(b[X], _mm256_andnot_si256(b[(X + 1) % 5], b[(X + 2) % 5]))),
   ...);
}

// e must not overlap a, because later planes still read lanes of a after earlier planes have
// written theirs.
template <std::size_t... X>
ZUB_KECCAK_AVX2_STEP void round(const __m256i* a, __m256i* e, std::uint64_t rc,
                                  std::index_sequence<X...> xs) {
  __m256i c[5], d[5];
  ((c[X] = _mm256_xor_si256(_mm256_xor_si256(_mm256_xor_si256(a[X], a[X + 5]),
                                             _mm256_xor_si256(a[X + 10], a[X + 15])),
                            a[X + 20])),
   ...);
  ((d[X] = _mm256_xor_si256(c[(X + 4) % 5], rotl<1>(c[(X + 1) % 5]))), ...);
  (plane<X>(a, d, e, xs), ...);
  e[0] = _mm256_xor_si256(e[0], _mm256_set1_epi64x(static_cast<long long>(rc)));
}

}  // namespace keccak_x4_avx2_detail

ZUB_KECCAK_AVX2 void keccak_f1600_x4_avx2(std::uint64_t (&state)[25][4]) {
  using namespace keccak_x4_avx2_detail;
  // The aligned loads and stores need state on a 32-byte boundary, which KeccakX4 guarantees with
  // alignas(32).
  __m256i a[25], e[25];
  for (std::size_t i = 0; i < 25; ++i)
    a[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(state[i]));
  // Rounds go in pairs, a to e and back, so the result ends in a without any copying.
  for (std::size_t r = 0; r < 24; r += 2) {
    round(a, e, kRoundConstants[r], std::make_index_sequence<5>{});
    round(e, a, kRoundConstants[r + 1], std::make_index_sequence<5>{});
  }
  for (std::size_t i = 0; i < 25; ++i) _mm256_store_si256(reinterpret_cast<__m256i*>(state[i]), a[i]);
  secure_wipe(e, sizeof e);
  secure_wipe(a, sizeof a);
}

}  // namespace zub::crypto::keccak_detail

#else

namespace zub::crypto::keccak_detail {
// Keeps the call in KeccakX4::permute linking on other processors. It leaves the state unpermuted,
// so the backend choice must not lead here.
void keccak_f1600_x4_avx2(std::uint64_t (&)[25][4]) {}
}  // namespace zub::crypto::keccak_detail

#endif
