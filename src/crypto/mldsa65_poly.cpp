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
  if (pq_simd::use_avx2()) return exceeds_norm_avx2(p, bound);
  std::int32_t flag = 0;
  for (const std::int32_t c : p.c) {
    const std::int32_t sign = c >> 31;
    const std::int32_t magnitude = (c ^ sign) - sign;
    flag |= (bound - 1 - magnitude) >> 31;
  }
  return flag & 1;
}

namespace {
std::int32_t canonical_coefficient(std::int32_t a) { return freeze(reduce32(a)); }
}  // namespace

void pointwise_accumulate(Poly& out, const Poly& a, const Poly& b) {
  if (pq_simd::use_avx2()) return pointwise_accumulate_avx2(out, a, b);
  for (int i = 0; i < kN; ++i) out.c[i] += montgomery_reduce(std::int64_t{a.c[i]} * b.c[i]);
}

void poly_centered(Poly& p) {
  if (pq_simd::use_avx2()) return poly_centered_avx2(p);
  for (auto& x : p.c) x = centered(x);
}

void poly_add(Poly& out, const Poly& a, const Poly& b) {
  if (pq_simd::use_avx2()) return poly_add_avx2(out, a, b);
  for (int i = 0; i < kN; ++i) out.c[i] = a.c[i] + b.c[i];
}

void poly_high_bits(Poly& w1, Poly& w) {
  if (pq_simd::use_avx2()) return poly_high_bits_avx2(w1, w);
  for (int n = 0; n < kN; ++n) {
    w.c[n] = canonical_coefficient(w.c[n]);
    w1.c[n] = decompose(w.c[n]).high;
  }
}

std::int32_t poly_low_bits_exceed(Poly& r, const Poly& w, const Poly& cs2, std::int32_t bound) {
  if (pq_simd::use_avx2()) return poly_low_bits_exceed_avx2(r, w, cs2, bound);
  Poly low;
  for (int n = 0; n < kN; ++n) {
    r.c[n] = freeze(w.c[n] - cs2.c[n]);
    low.c[n] = decompose(r.c[n]).low;
  }
  const std::int32_t out = exceeds_norm(low, bound);
  secure_wipe(&low, sizeof low);
  return out;
}

int poly_make_hints(Poly& h, const Poly& r, const Poly& ct0) {
  if (pq_simd::use_avx2()) return poly_make_hints_avx2(h, r, ct0);
  int count = 0;
  for (int n = 0; n < kN; ++n) {
    h.c[n] = make_hint(r.c[n], canonical_coefficient(r.c[n] + ct0.c[n]));
    count += h.c[n];
  }
  return count;
}

void poly_use_hints(Poly& w, const Poly& h) {
  if (pq_simd::use_avx2()) return poly_use_hints_avx2(w, h);
  for (int n = 0; n < kN; ++n) w.c[n] = use_hint(h.c[n], canonical_coefficient(w.c[n]));
}

}  // namespace zub::crypto::mldsa65::detail
