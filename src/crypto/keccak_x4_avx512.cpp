// Four Keccak-f[1600] permutations at once with the AVX-512 instructions on 256-bit registers:
// the same layout as the AVX2 kernel (one register per lane of the four states), with one-
// instruction rotations and three-input logic for theta's parities and chi.

#include "crypto/keccak_internal.hpp"
#include "crypto/keccak_x4.hpp"

#include <utility>

#include "core/bytes.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#define ZUB_KECCAK_AVX512 __attribute__((target("avx2,avx512f,avx512vl")))
// The steps of a round are inlined whole: 24 rounds of straight-line code, no calls.
#define ZUB_KECCAK_AVX512_STEP __attribute__((target("avx2,avx512f,avx512vl"), always_inline)) inline

namespace zub::crypto::keccak_detail {
namespace keccak_x4_avx512_detail {

template <unsigned N>
ZUB_KECCAK_AVX512_STEP __m256i rotl(__m256i x) {
  if constexpr (N == 0) {
    return x;
  } else {
    return _mm256_rol_epi64(x, N);
  }
}

// Truth tables of _mm256_ternarylogic_epi64 for inputs (a, b, c): a ^ b ^ c and a ^ (~b & c).
constexpr int kXor3 = 0x96;
constexpr int kChi = 0xd2;

template <std::size_t Y, std::size_t... X>
ZUB_KECCAK_AVX512_STEP void plane(const __m256i* a, const __m256i* d, __m256i* e,
                                  std::index_sequence<X...>) {
  __m256i b[5];
  ((b[X] = rotl<kRho[pi_source(X + 5 * Y)]>(
        _mm256_xor_si256(a[pi_source(X + 5 * Y)], d[pi_source(X + 5 * Y) % 5]))),
   ...);
  ((e[X + 5 * Y] = _mm256_ternarylogic_epi64(b[X], b[(X + 1) % 5], b[(X + 2) % 5], kChi)), ...);
}

template <std::size_t... X>
ZUB_KECCAK_AVX512_STEP void round(const __m256i* a, __m256i* e, std::uint64_t rc,
                                  std::index_sequence<X...> xs) {
  __m256i c[5], d[5];
  ((c[X] = _mm256_ternarylogic_epi64(_mm256_ternarylogic_epi64(a[X], a[X + 5], a[X + 10], kXor3),
                                      a[X + 15], a[X + 20], kXor3)),
   ...);
  ((d[X] = _mm256_xor_si256(c[(X + 4) % 5], rotl<1>(c[(X + 1) % 5]))), ...);
  (plane<X>(a, d, e, xs), ...);
  e[0] = _mm256_xor_si256(e[0], _mm256_set1_epi64x(static_cast<long long>(rc)));
}

}  // namespace keccak_x4_avx512_detail

ZUB_KECCAK_AVX512 void keccak_f1600_x4_avx512(std::uint64_t (&state)[25][4]) {
  using namespace keccak_x4_avx512_detail;
  __m256i a[25], e[25];
  for (std::size_t i = 0; i < 25; ++i)
    a[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(state[i]));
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
void keccak_f1600_x4_avx512(std::uint64_t (&)[25][4]) {}
}  // namespace zub::crypto::keccak_detail

#endif
