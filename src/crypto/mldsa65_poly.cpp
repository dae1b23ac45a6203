// Arithmetic in Z_q and Z_q[X]/(X^256 + 1) for ML-DSA-65. Everything that touches secret
// coefficients is branch-free and uses no secret-dependent table index: reductions are
// Montgomery (R = 2^32) and a Barrett-style shift, divisions by constants are multiplications.

#include "crypto/mldsa65_internal.hpp"

namespace zub::crypto::mldsa65::detail {
namespace {

constexpr std::int64_t pow_mod(std::int64_t base, std::int64_t exp) {
  std::int64_t result = 1;
  base %= kQ;
  while (exp > 0) {
    if (exp & 1) result = result * base % kQ;
    base = base * base % kQ;
    exp >>= 1;
  }
  return result;
}

constexpr std::int64_t kR = (std::int64_t{1} << 32) % kQ;  // 2^32 mod q
constexpr std::int64_t kZeta = 1753;                        // a primitive 512-th root of unity

constexpr int bit_reverse8(int k) {
  int r = 0;
  for (int i = 0; i < 8; ++i) r |= ((k >> i) & 1) << (7 - i);
  return r;
}

constexpr std::int32_t to_centered(std::int64_t v) {
  v %= kQ;
  if (v < 0) v += kQ;
  return static_cast<std::int32_t>(v > (kQ - 1) / 2 ? v - kQ : v);
}

// zeta^BitRev8(k) in Montgomery form (times 2^32), centered so products stay small.
constexpr std::array<std::int32_t, kN> make_zetas() {
  std::array<std::int32_t, kN> z{};
  for (int k = 0; k < kN; ++k) z[k] = to_centered(pow_mod(kZeta, bit_reverse8(k)) * kR);
  return z;
}
constexpr std::array<std::int32_t, kN> kZetas = make_zetas();
static_assert(pow_mod(kZeta, 256) == kQ - 1, "1753 must have order 512");

// 256^-1 * 2^64 mod q: the last step of the inverse transform scales by 1/256 and by 2^32 (the
// Montgomery reduction removes one 2^32 of the two).
constexpr std::int32_t kInvNScale = to_centered(pow_mod(256, kQ - 2) * kR % kQ * kR);

constexpr std::uint64_t kDecomposeMagic = ((std::uint64_t{1} << 43) + 2 * kGamma2 - 1) / (2 * kGamma2);

}  // namespace

void ntt(Poly& p) {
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
  for (int i = 0; i < kN; ++i) out.c[i] = montgomery_reduce(std::int64_t{a.c[i]} * b.c[i]);
}

Split power2round(std::int32_t r) {
  const std::int32_t high = (r + (1 << (kD - 1)) - 1) >> kD;
  return {high, r - (high << kD)};
}

Split decompose(std::int32_t r) {
  // r1 = the multiple of 2*gamma2 nearest to r (ties down), r0 = r - r1 * 2*gamma2 in
  // (-gamma2, gamma2]; the top bucket r1 = (q-1)/(2*gamma2) = 16 wraps to 0 with r0 - 1.
  const auto x = static_cast<std::uint64_t>(r + kGamma2 - 1);
  auto high = static_cast<std::int32_t>((x * kDecomposeMagic) >> 43);
  std::int32_t low = r - high * 2 * kGamma2;
  const std::int32_t wrap = (15 - high) >> 31;  // all ones when high == 16
  high &= ~wrap;
  low += wrap;
  return {high, low};
}

std::int32_t make_hint(std::int32_t r_plus_z, std::int32_t r) {
  const auto diff = static_cast<std::uint32_t>(decompose(r).high ^ decompose(r_plus_z).high);
  return static_cast<std::int32_t>((diff | (0u - diff)) >> 31);
}

std::int32_t use_hint(std::int32_t hint, std::int32_t r) {
  const Split s = decompose(r);
  if (hint == 0) return s.high;
  return s.low > 0 ? (s.high + 1) & 15 : (s.high - 1) & 15;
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
