// Arithmetic modulo q = 3329 and the number-theoretic transform over Z_q[X]/(X^256 + 1).
// Values stay canonical; reductions use multiplications and masks only, never division or
// data-dependent branches.

#include "crypto/mlkem768_internal.hpp"
#include "crypto/pq_simd.hpp"

namespace zub::crypto::mlkem768::detail {
namespace {

using ntt_constants::kGammasMont;
using ntt_constants::kInv128Mont;
using ntt_constants::kQInv;
using ntt_constants::kR2;
using ntt_constants::kZetasMont;

inline std::int16_t mulhi(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>((std::int32_t{a} * b) >> 16);
}
inline std::int16_t mullo(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)));
}

// a b R^-1 mod q, |result| < q for |a b| < q 2^15. With lo/hi the low and high halves of a b
// and t = lo q^-1 mod 2^16, a b - t q is a multiple of 2^16, equal to (hi - hi(t q)) 2^16.
inline std::int16_t fqmul(std::int16_t a, std::int16_t b) {
  const std::int16_t t = mullo(mullo(a, b), kQInv);
  return static_cast<std::int16_t>(mulhi(a, b) - mulhi(t, static_cast<std::int16_t>(kQ)));
}

// Montgomery reduction of a 32-bit value below q 2^15 in magnitude.
inline std::int16_t montgomery_reduce(std::int32_t a) {
  const std::int16_t t = mullo(static_cast<std::int16_t>(a), kQInv);
  return static_cast<std::int16_t>((a - std::int32_t{t} * static_cast<std::int32_t>(kQ)) >> 16);
}

// A representative of a mod q of magnitude at most about q/2: the quotient estimate is
// round(a 20159 / 2^26), with 20159 = round(2^26 / q).
inline std::int16_t barrett(std::int16_t a) {
  const std::int16_t t = static_cast<std::int16_t>((mulhi(a, 20159) + (1 << 9)) >> 10);
  return static_cast<std::int16_t>(a - mullo(t, static_cast<std::int16_t>(kQ)));
}

// Any int16 value to [0, q).
inline std::uint16_t to_canonical(std::int16_t a) {
  const std::int16_t r = barrett(a);
  return static_cast<std::uint16_t>(r + ((r >> 15) & static_cast<std::int16_t>(kQ)));
}

// Unsigned and signed 16-bit variants may alias; canonical values read the same either way.
inline std::int16_t* lanes(Poly& f) { return reinterpret_cast<std::int16_t*>(f.c.data()); }
inline const std::int16_t* lanes(const Poly& f) { return reinterpret_cast<const std::int16_t*>(f.c.data()); }

constexpr bool reductions_are_exact() {
  // Spot checks of the constant-time reductions against plain arithmetic.
  for (std::int32_t a = -32768; a < 32768; ++a) {
    const std::int32_t t = ((a * 20159 >> 16) + (1 << 9)) >> 10;
    const std::int32_t r = a - t * static_cast<std::int32_t>(kQ);
    if (r < -1665 || r > 1665 || ((r - a) % static_cast<std::int32_t>(kQ)) != 0) return false;
  }
  return true;
}
static_assert(reductions_are_exact());

// Basic operations on canonical values, used by additions outside the transforms.
inline std::uint16_t add_q(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t t = a + b - kQ;
  return static_cast<std::uint16_t>(t + (kQ & (0u - (t >> 31))));
}
inline std::uint16_t sub_q(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t t = a - b;
  return static_cast<std::uint16_t>(t + (kQ & (0u - (t >> 31))));
}

}  // namespace

void ntt(Poly& f) {
  if (pq_simd::use_avx2()) return ntt_avx2(f);
  // Each layer adds at most q to the magnitude: from below q to below 8q < 2^15.
  std::int16_t* a = lanes(f);
  std::size_t k = 1;
  for (std::size_t len = 128; len >= 2; len /= 2) {
    for (std::size_t start = 0; start < kN; start += 2 * len) {
      const std::int16_t zeta = kZetasMont[k++];
      for (std::size_t j = start; j < start + len; ++j) {
        const std::int16_t t = fqmul(zeta, a[j + len]);
        a[j + len] = static_cast<std::int16_t>(a[j] - t);
        a[j] = static_cast<std::int16_t>(a[j] + t);
      }
    }
  }
  for (std::size_t i = 0; i < kN; ++i) f.c[i] = to_canonical(a[i]);
}

void inverse_ntt(Poly& f) {
  if (pq_simd::use_avx2()) return inverse_ntt_avx2(f);
  std::int16_t* a = lanes(f);
  std::size_t k = 127;
  for (std::size_t len = 2; len <= 128; len *= 2) {
    for (std::size_t start = 0; start < kN; start += 2 * len) {
      const std::int16_t zeta = kZetasMont[k--];
      for (std::size_t j = start; j < start + len; ++j) {
        const std::int16_t t = a[j];
        a[j] = barrett(static_cast<std::int16_t>(t + a[j + len]));
        a[j + len] = fqmul(zeta, static_cast<std::int16_t>(a[j + len] - t));
      }
    }
  }
  for (std::size_t i = 0; i < kN; ++i) f.c[i] = to_canonical(fqmul(a[i], kInv128Mont));
}

void multiply_accumulate(Poly& r, const PolyVec& a, const PolyVec& b) {
  if (pq_simd::use_avx2()) return multiply_accumulate_avx2(r, a, b);
  // Products of canonical values are below 2^24; six of them plus the gamma terms stay below
  // q 2^15, so one Montgomery reduction per output suffices. The R^-1 it leaves is undone by a
  // final multiplication with R^2.
  std::int16_t* out = lanes(r);
  std::int32_t c0[kN / 2] = {}, c1[kN / 2] = {};
  for (std::size_t j = 0; j < kK; ++j) {
    const std::int16_t* x = lanes(a[j]);
    const std::int16_t* y = lanes(b[j]);
    for (std::size_t i = 0; i < kN / 2; ++i) {
      const std::int32_t x0 = x[2 * i], x1 = x[2 * i + 1], y0 = y[2 * i], y1 = y[2 * i + 1];
      // x1 y1 R^-1 times gamma R: x1 y1 gamma, below q^2 / 2 in magnitude.
      c0[i] += x0 * y0 + std::int32_t{montgomery_reduce(x1 * y1)} * kGammasMont[i];
      c1[i] += x0 * y1 + x1 * y0;
    }
  }
  for (std::size_t i = 0; i < kN / 2; ++i) {
    out[2 * i] = static_cast<std::int16_t>(to_canonical(fqmul(montgomery_reduce(c0[i]), static_cast<std::int16_t>(kR2))));
    out[2 * i + 1] = static_cast<std::int16_t>(to_canonical(fqmul(montgomery_reduce(c1[i]), static_cast<std::int16_t>(kR2))));
  }
  secure_wipe(c0, sizeof c0);
  secure_wipe(c1, sizeof c1);
}

void poly_add(Poly& r, const Poly& a) {
  if (pq_simd::use_avx2()) return poly_add_avx2(r, a);
  for (std::size_t i = 0; i < kN; ++i) r.c[i] = add_q(r.c[i], a.c[i]);
}

void poly_sub(Poly& r, const Poly& a) {
  if (pq_simd::use_avx2()) return poly_sub_avx2(r, a);
  for (std::size_t i = 0; i < kN; ++i) r.c[i] = sub_q(r.c[i], a.c[i]);
}

}  // namespace zub::crypto::mlkem768::detail
