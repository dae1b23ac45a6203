// Arithmetic modulo q = 3329 and the number-theoretic transform over Z_q[X]/(X^256 + 1).
// Values stay canonical; reductions use multiplications and masks only, never division or
// data-dependent branches.

#include "crypto/mlkem768_internal.hpp"

namespace zub::crypto::mlkem768::detail {
namespace {

constexpr std::uint32_t kZeta = 17;  // primitive 256th root of unity modulo q

constexpr std::uint32_t pow_mod(std::uint32_t base, std::uint32_t exp) {
  std::uint64_t result = 1, b = base % kQ;
  while (exp) {
    if (exp & 1) result = result * b % kQ;
    b = b * b % kQ;
    exp >>= 1;
  }
  return static_cast<std::uint32_t>(result);
}

constexpr std::uint32_t bit_rev7(std::uint32_t i) {
  std::uint32_t r = 0;
  for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1) << (6 - b);
  return r;
}

// zeta^BitRev7(k) for the butterflies.
constexpr std::array<std::uint16_t, 128> make_zetas() {
  std::array<std::uint16_t, 128> z{};
  for (std::uint32_t k = 0; k < 128; ++k) z[k] = static_cast<std::uint16_t>(pow_mod(kZeta, bit_rev7(k)));
  return z;
}

// zeta^(2 BitRev7(i) + 1): the moduli X^2 - gamma of the 128 degree-one products.
constexpr std::array<std::uint16_t, 128> make_gammas() {
  std::array<std::uint16_t, 128> g{};
  for (std::uint32_t i = 0; i < 128; ++i) g[i] = static_cast<std::uint16_t>(pow_mod(kZeta, 2 * bit_rev7(i) + 1));
  return g;
}

constexpr auto kZetas = make_zetas();
constexpr auto kGammas = make_gammas();
constexpr std::uint32_t kInv128 = 3303;  // 128^-1 mod q
static_assert(kZetas[1] == 1729 && kGammas[0] == 17 && (128 * kInv128) % kQ == 1);

// Barrett reduction of any 32-bit value: floor(x m / 2^40) undershoots x / q by less than one,
// so one conditional subtraction finishes the job.
constexpr std::uint64_t kBarrettM = (std::uint64_t{1} << 40) / kQ;

inline std::uint32_t cond_sub_q(std::uint32_t r) {
  const std::uint32_t t = r - kQ;
  return t + (kQ & (0u - (t >> 31)));
}

inline std::uint32_t reduce32(std::uint32_t x) {
  const std::uint32_t t = static_cast<std::uint32_t>((x * kBarrettM) >> 40);
  return cond_sub_q(x - t * kQ);
}

inline std::uint16_t mul_q(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint16_t>(reduce32(a * b)); }
inline std::uint16_t add_q(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint16_t>(cond_sub_q(a + b)); }
inline std::uint16_t sub_q(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint16_t>(cond_sub_q(a + kQ - b)); }

constexpr bool barrett_is_exact() {
  for (std::uint64_t x : {0ull, 1ull, 3328ull, 3329ull, 11075584ull, 0xFFFFFFFFull, 0xFFFFF000ull, 123456789ull}) {
    const std::uint64_t t = (x * kBarrettM) >> 40;
    const std::uint64_t r = x - t * kQ;
    if (r >= 2 * kQ || (r % kQ) != x % kQ) return false;
  }
  return true;
}
static_assert(barrett_is_exact());

}  // namespace

void ntt(Poly& f) {
  std::size_t k = 1;
  for (std::size_t len = 128; len >= 2; len /= 2) {
    for (std::size_t start = 0; start < kN; start += 2 * len) {
      const std::uint32_t zeta = kZetas[k++];
      for (std::size_t j = start; j < start + len; ++j) {
        const std::uint16_t t = mul_q(zeta, f.c[j + len]);
        f.c[j + len] = sub_q(f.c[j], t);
        f.c[j] = add_q(f.c[j], t);
      }
    }
  }
}

void inverse_ntt(Poly& f) {
  std::size_t k = 127;
  for (std::size_t len = 2; len <= 128; len *= 2) {
    for (std::size_t start = 0; start < kN; start += 2 * len) {
      const std::uint32_t zeta = kZetas[k--];
      for (std::size_t j = start; j < start + len; ++j) {
        const std::uint16_t t = f.c[j];
        f.c[j] = add_q(t, f.c[j + len]);
        f.c[j + len] = mul_q(zeta, sub_q(f.c[j + len], t));
      }
    }
  }
  for (auto& x : f.c) x = mul_q(x, kInv128);
}

void multiply_accumulate(Poly& r, const PolyVec& a, const PolyVec& b) {
  // Each product is below 2^24, so the three-term sums fit 32 bits before one final reduction.
  for (std::size_t i = 0; i < kN / 2; ++i) {
    std::uint32_t c0 = 0, c1 = 0;
    for (std::size_t j = 0; j < kK; ++j) {
      const std::uint32_t a0 = a[j].c[2 * i], a1 = a[j].c[2 * i + 1];
      const std::uint32_t b0 = b[j].c[2 * i], b1 = b[j].c[2 * i + 1];
      c0 += a0 * b0 + mul_q(mul_q(a1, b1), kGammas[i]);
      c1 += a0 * b1 + a1 * b0;
    }
    r.c[2 * i] = static_cast<std::uint16_t>(reduce32(c0));
    r.c[2 * i + 1] = static_cast<std::uint16_t>(reduce32(c1));
  }
}

void poly_add(Poly& r, const Poly& a) {
  for (std::size_t i = 0; i < kN; ++i) r.c[i] = add_q(r.c[i], a.c[i]);
}

void poly_sub(Poly& r, const Poly& a) {
  for (std::size_t i = 0; i < kN; ++i) r.c[i] = sub_q(r.c[i], a.c[i]);
}

}  // namespace zub::crypto::mlkem768::detail
