// Arithmetic in Z_q and Z_q[X]/(X^256 + 1) for ML-DSA-65. Everything that touches secret
// coefficients is branch-free and uses no secret-dependent table index: reductions are
// Montgomery (R = 2^32) and a Barrett-style shift, divisions by constants are multiplications.

#include "crypto/mldsa65_internal.hpp"
#include "crypto/pq_simd.hpp"

namespace zub::crypto::mldsa65::detail {
namespace {

using ntt_constants::kInvNScale;
using ntt_constants::kInvNScaleZeta;
using ntt_constants::kZetas;

}  // namespace

void ntt(Poly& p) {
  if (pq_simd::use_avx512()) return ntt_avx512(p);
  if (pq_simd::use_avx2()) return ntt_avx2(p);
  int m = 0;
  for (int len = 128; len >= 1; len >>= 1) {
    for (int start = 0; start < kN; start += 2 * len) {
      // Pre-increment skips entry 0. One zeta serves each block: 1 block at len 128, 2 at 64, down
      // to 128 at len 1, so entries 1 to 255 are used in order.
      const std::int64_t zeta = kZetas[++m];
      for (int j = start; j < start + len; ++j) {
        const std::int32_t t = montgomery_reduce(zeta * p.c[j + len]);
        // The difference must be stored before p.c[j] is overwritten. Neither result is reduced,
        // so a coefficient grows by up to one montgomery_reduce output per layer, eight in all.
        p.c[j + len] = p.c[j] - t;
        p.c[j] = p.c[j] + t;
      }
    }
  }
}

void inv_ntt_mont(Poly& p) {
  if (pq_simd::use_avx512()) return inv_ntt_mont_avx512(p);
  if (pq_simd::use_avx2()) return inv_ntt_mont_avx2(p);
  // The additions below are not reduced, so coefficient 0 ends up as the plain sum of all 256
  // inputs. For that to fit 32 bits each input must be below 2^31 / 256 = 2^23 in magnitude.
  for (auto& x : p.c) x = reduce32(x);
  int m = kN;
  for (int len = 1; len < kN / 2; len <<= 1) {
    for (int start = 0; start < kN; start += 2 * len) {
      // The forward table read backwards and negated gives the inverse zetas. The loop uses
      // entries 255 down to 2; entry 1 belongs to the last layer, which is handled separately
      // below.
      const std::int64_t zeta = -kZetas[--m];
      for (int j = start; j < start + len; ++j) {
        const std::int32_t t = p.c[j];
        p.c[j] = t + p.c[j + len];
        p.c[j + len] = montgomery_reduce(zeta * (t - p.c[j + len]));
      }
    }
  }
  // The last layer, its zeta and the scaling by 1/256 in one product per coefficient.
  for (int j = 0; j < kN / 2; ++j) {
    const std::int32_t t = p.c[j];
    p.c[j] = montgomery_reduce(std::int64_t{kInvNScale} * (t + p.c[j + kN / 2]));
    p.c[j + kN / 2] = montgomery_reduce(std::int64_t{kInvNScaleZeta} * (t - p.c[j + kN / 2]));
  }
}

void pointwise_montgomery(Poly& out, const Poly& a, const Poly& b) {
  if (pq_simd::use_avx512()) return pointwise_montgomery_avx512(out, a, b);
  if (pq_simd::use_avx2()) return pointwise_montgomery_avx2(out, a, b);
  // Each product comes out with an extra factor 2^-32 mod q, which the caller has to account for.
  for (int i = 0; i < kN; ++i) out.c[i] = montgomery_reduce(std::int64_t{a.c[i]} * b.c[i]);
}

void dot_montgomery(Poly& out, const PolyVecL& a, const PolyVecL& b) {
  if (pq_simd::use_avx512()) return dot_montgomery_avx512(out, a, b);
  if (pq_simd::use_avx2()) return dot_montgomery_avx2(out, a, b);
  for (int i = 0; i < kN; ++i) {
    std::int64_t sum = 0;
    // Products are summed in 64 bits and reduced once. With operands below q in magnitude, five of
    // them stay under 2^49, far inside the 2^31 q a Montgomery reduction with R = 2^32 takes.
    for (int j = 0; j < kL; ++j) sum += std::int64_t{a[j].c[i]} * b[j].c[i];
    out.c[i] = montgomery_reduce(sum);
  }
}

std::int32_t exceeds_norm(const Poly& p, std::int32_t bound) {
  if (pq_simd::use_avx512()) return exceeds_norm_avx512(p, bound);
  if (pq_simd::use_avx2()) return exceeds_norm_avx2(p, bound);
  std::int32_t flag = 0;
  for (const std::int32_t c : p.c) {
    const std::int32_t sign = c >> 31;
    const std::int32_t magnitude = (c ^ sign) - sign;
    // The difference is negative exactly when magnitude >= bound, and the shift spreads its sign:
    // for bound 10, magnitude 9 gives 0 and magnitude 10 gives -1. Every coefficient is visited,
    // so timing does not show which one failed.
    flag |= (bound - 1 - magnitude) >> 31;
  }
  return flag & 1;
}

namespace {
std::int32_t canonical_coefficient(std::int32_t a) { return freeze(reduce32(a)); }
}  // namespace

void poly_centered(Poly& p) {
  if (pq_simd::use_avx512()) return poly_centered_avx512(p);
  if (pq_simd::use_avx2()) return poly_centered_avx2(p);
  for (auto& x : p.c) x = centered(x);
}

void poly_add(Poly& out, const Poly& a, const Poly& b) {
  if (pq_simd::use_avx512()) return poly_add_avx512(out, a, b);
  if (pq_simd::use_avx2()) return poly_add_avx2(out, a, b);
  // No reduction: the caller must keep the sums within 32 bits.
  for (int i = 0; i < kN; ++i) out.c[i] = a.c[i] + b.c[i];
}

void poly_high_bits(Poly& w1, Poly& w) {
  if (pq_simd::use_avx512()) return poly_high_bits_avx512(w1, w);
  if (pq_simd::use_avx2()) return poly_high_bits_avx2(w1, w);
  for (int n = 0; n < kN; ++n) {
    // w is rewritten as well: the caller gets its canonical form back along with the high parts.
    w.c[n] = canonical_coefficient(w.c[n]);
    w1.c[n] = decompose(w.c[n]).high;
  }
}

std::int32_t poly_low_bits_exceed(Poly& r, const Poly& w, const Poly& cs2, std::int32_t bound) {
  if (pq_simd::use_avx512()) return poly_low_bits_exceed_avx512(r, w, cs2, bound);
  if (pq_simd::use_avx2()) return poly_low_bits_exceed_avx2(r, w, cs2, bound);
  Poly low;
  for (int n = 0; n < kN; ++n) {
    // No reduce32 runs first, unlike in canonical_coefficient, so the difference must already lie
    // in the range freeze accepts. r is an output too, not just a scratch value.
    r.c[n] = freeze(w.c[n] - cs2.c[n]);
    low.c[n] = decompose(r.c[n]).low;
  }
  const std::int32_t out = exceeds_norm(low, bound);
  // The low parts depend on cs2, so they are wiped once the verdict is taken.
  secure_wipe(&low, sizeof low);
  return out;
}

int poly_make_hints(Poly& h, const Poly& r, const Poly& ct0) {
  if (pq_simd::use_avx2()) return poly_make_hints_avx2(h, r, ct0);
  int count = 0;
  for (int n = 0; n < kN; ++n) {
    h.c[n] = make_hint(r.c[n], canonical_coefficient(r.c[n] + ct0.c[n]));
    // The total is returned so that the caller can hold it against a limit on hints.
    count += h.c[n];
  }
  return count;
}

void poly_use_hints(Poly& w, const Poly& h) {
  if (pq_simd::use_avx2()) return poly_use_hints_avx2(w, h);
  for (int n = 0; n < kN; ++n) w.c[n] = use_hint(h.c[n], canonical_coefficient(w.c[n]));
}

}  // namespace zub::crypto::mldsa65::detail
