// Arithmetic in Z_q and Z_q[X]/(X^256 + 1) for ML-DSA-65. Everything that touches secret
// coefficients is branch-free and uses no secret-dependent table index: reductions are
// Montgomery (R = 2^32) and a Barrett-style shift, divisions by constants are multiplications.

#include "crypto/mldsa65_internal.hpp"
#include "crypto/pq_simd.hpp"

namespace zub::crypto::mldsa65::detail {
namespace {

using ntt_constants::kInvNScale;
using ntt_constants::kZetas;

}  // namespace

void ntt(Poly& p) {
  if (pq_simd::use_avx2()) return ntt_avx2(p);
  int m = 0;
  for (int len = 128; len >= 1; len >>= 1) {
    for (int start = 0; start < kN; start += 2 * len) {
      const std::int64_t zeta = kZetas[++m];
      for (int j = start; j < start + len; ++j) {
        const std::int32_t t = montgomery_reduce(zeta * p.c[j + len]);
        p.c[j + len] = p.c[j] - t;
        p.c[j] = p.c[j] + t;
      }
    }
  }
}

void inv_ntt_mont(Poly& p) {
  if (pq_simd::use_avx2()) return inv_ntt_mont_avx2(p);
  int m = kN;
  for (int len = 1; len < kN; len <<= 1) {
    for (int start = 0; start < kN; start += 2 * len) {
      const std::int64_t zeta = -kZetas[--m];
      for (int j = start; j < start + len; ++j) {
        const std::int32_t t = p.c[j];
        p.c[j] = reduce32(t + p.c[j + len]);
        p.c[j + len] = montgomery_reduce(zeta * (t - p.c[j + len]));
      }
    }
  }
  for (auto& x : p.c) x = montgomery_reduce(std::int64_t{kInvNScale} * x);
}

void pointwise_montgomery(Poly& out, const Poly& a, const Poly& b) {
  if (pq_simd::use_avx2()) return pointwise_montgomery_avx2(out, a, b);
  for (int i = 0; i < kN; ++i) out.c[i] = montgomery_reduce(std::int64_t{a.c[i]} * b.c[i]);
}

std::int32_t exceeds_norm(const Poly& p, std::int32_t bound) {
  std::int32_t flag = 0;
  for (const std::int32_t c : p.c) {
    const std::int32_t sign = c >> 31;
    const std::int32_t magnitude = (c ^ sign) - sign;
    flag |= (bound - 1 - magnitude) >> 31;
  }
  return flag & 1;
}

}  // namespace zub::crypto::mldsa65::detail
