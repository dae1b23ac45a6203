#pragma once
// Building blocks of ML-DSA-65: the field Z_q (q = 8380417), polynomials of Z_q[X]/(X^256 + 1),
// their number-theoretic transform, rounding, sampling and the byte encodings of keys and
// signatures. Only the ML-DSA code and its tests include this header.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/bytes.hpp"

namespace zub::crypto::mldsa65::detail {

inline constexpr std::int32_t kQ = 8380417;
inline constexpr int kN = 256;
inline constexpr int kK = 6;             // rows of A
inline constexpr int kL = 5;             // columns of A
inline constexpr int kEta = 4;           // bound of the secret coefficients
inline constexpr int kTau = 49;          // nonzero coefficients of the challenge
inline constexpr int kBeta = kTau * kEta;
inline constexpr std::int32_t kGamma1 = 1 << 19;
inline constexpr std::int32_t kGamma2 = (kQ - 1) / 32;
inline constexpr int kOmega = 55;        // most hint bits a signature may carry
inline constexpr int kD = 13;            // bits dropped from t
inline constexpr std::size_t kChallengeBytes = 48;  // c~, 2 * lambda / 8 for lambda = 192

inline constexpr std::size_t kT1PackedBytes = 320;   // 10 bits per coefficient
inline constexpr std::size_t kT0PackedBytes = 416;   // 13 bits
inline constexpr std::size_t kEtaPackedBytes = 128;  // 4 bits
inline constexpr std::size_t kZPackedBytes = 640;    // 20 bits
inline constexpr std::size_t kW1PackedBytes = 128;   // 4 bits
inline constexpr std::size_t kHintBytes = kOmega + kK;

struct Poly {
  std::array<std::int32_t, kN> c{};
};
using PolyVecL = std::array<Poly, kL>;
using PolyVecK = std::array<Poly, kK>;
using Matrix = std::array<PolyVecL, kK>;

// --- Field arithmetic (branch-free) ---

// q^-1 mod 2^32.
inline constexpr std::uint32_t kQInv = 58728449;
static_assert(static_cast<std::uint32_t>(kQ) * kQInv == 1u);

// a * 2^-32 mod q, for |a| < 2^31 * q; the result lies in (-q, q).
inline std::int32_t montgomery_reduce(std::int64_t a) {
  const auto t = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * kQInv);
  return static_cast<std::int32_t>((a - static_cast<std::int64_t>(t) * kQ) >> 32);
}
// A representative of a mod q in about [-6283009, 6283009], for a <= 2^31 - 2^22 - 1.
inline std::int32_t reduce32(std::int32_t a) {
  const std::int32_t t = (a + (1 << 22)) >> 23;
  return a - t * kQ;
}
// a mod q in [0, q) for a in (-q, 2q).
inline std::int32_t freeze(std::int32_t a) {
  a += (a >> 31) & kQ;
  a -= kQ;
  a += (a >> 31) & kQ;
  return a;
}
// The representative of a mod q in (-(q-1)/2, (q-1)/2], for a in (-q, q).
inline std::int32_t centered(std::int32_t a) {
  a += (a >> 31) & kQ;
  a -= (((kQ - 1) / 2 - a) >> 31) & kQ;
  return a;
}

// --- Constants of the transform ---

namespace ntt_constants {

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

inline constexpr std::int64_t kR = (std::int64_t{1} << 32) % kQ;  // 2^32 mod q
inline constexpr std::int64_t kZeta = 1753;                        // a primitive 512-th root of unity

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
inline constexpr std::array<std::int32_t, kN> kZetas = make_zetas();
static_assert(pow_mod(kZeta, 256) == kQ - 1, "1753 must have order 512");

// 256^-1 * 2^64 mod q: the last step of the inverse transform scales by 1/256 and by 2^32 (the
// Montgomery reduction removes one 2^32 of the two).
inline constexpr std::int32_t kInvNScale = to_centered(pow_mod(256, kQ - 2) * kR % kQ * kR);
// The last layer of the inverse transform multiplies its differences by -zeta^BitRev8(1) and
// then by the scale: one Montgomery product by kInvNScale * -kZetas[1] * 2^-32 does both.
inline constexpr std::int32_t kInvNScaleZeta =
    to_centered((std::int64_t{kInvNScale} + kQ) % kQ * ((std::int64_t{kQ} - kZetas[1]) % kQ) % kQ *
                pow_mod(kR, kQ - 2));

}  // namespace ntt_constants

// --- Transform (FIPS 204 Algorithms 41 and 42, in place) ---

// Coefficients in (-q, q) on input; outputs are bounded by 9q.
void ntt(Poly& p);
// Inverse transform that also multiplies by 2^32, undoing the factor 2^-32 left by
// pointwise_montgomery. Inputs lie within +-(2^31 - 2^22) (in practice within 6q); they are
// reduced once to below 0.75q, after which the eight layers need no reduction (their sums stay
// below 256 * 0.75q < 2^31). Outputs lie in (-q, q).
void inv_ntt_mont(Poly& p);
// out = a * b * 2^-32 coefficient-wise (in the transform domain).
void pointwise_montgomery(Poly& out, const Poly& a, const Poly& b);
// out = (sum over j of a[j] * b[j]) * 2^-32 coefficient-wise, one reduction per coefficient: a
// row of the matrix times a vector. a[j] in [0, q) and |b[j]| < 9q (a transform's output), so the
// sum stays below 2^31 q; outputs lie in (-q, q).
void dot_montgomery(Poly& out, const PolyVecL& a, const PolyVecL& b);

// The same four with AVX2 and with AVX-512, value for value; only called when the processor has
// them (pq_simd).
void ntt_avx2(Poly& p);
void inv_ntt_mont_avx2(Poly& p);
void pointwise_montgomery_avx2(Poly& out, const Poly& a, const Poly& b);
void dot_montgomery_avx2(Poly& out, const PolyVecL& a, const PolyVecL& b);
void ntt_avx512(Poly& p);
void inv_ntt_mont_avx512(Poly& p);
void pointwise_montgomery_avx512(Poly& out, const Poly& a, const Poly& b);
void dot_montgomery_avx512(Poly& out, const PolyVecL& a, const PolyVecL& b);

// --- Rounding (FIPS 204 section 7.4); inputs in [0, q) ---

struct Split {
  std::int32_t high;
  std::int32_t low;
};
// Inline: the signing and verification loops call these for every coefficient.
inline constexpr std::uint64_t kDecomposeMagic =
    ((std::uint64_t{1} << 43) + 2 * kGamma2 - 1) / (2 * kGamma2);

inline Split power2round(std::int32_t r) {
  const std::int32_t high = (r + (1 << (kD - 1)) - 1) >> kD;
  return {high, r - (high << kD)};
}

inline Split decompose(std::int32_t r) {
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

// 1 when adding z to r changes r's high bits (both in [0, q)).
inline std::int32_t make_hint(std::int32_t r_plus_z, std::int32_t r) {
  const auto diff = static_cast<std::uint32_t>(decompose(r).high ^ decompose(r_plus_z).high);
  return static_cast<std::int32_t>((diff | (0u - diff)) >> 31);
}

inline std::int32_t use_hint(std::int32_t hint, std::int32_t r) {
  const Split s = decompose(r);
  if (hint == 0) return s.high;
  return s.low > 0 ? (s.high + 1) & 15 : (s.high - 1) & 15;
}

// 1 when some coefficient has |c| >= bound; the coefficients must be centered already. Does not
// reveal which coefficient was out of range.
std::int32_t exceeds_norm(const Poly& p, std::int32_t bound);

// --- Whole-polynomial steps of signing and verification (portable or vector, same values) ---

// p = the centered representative of each coefficient, all in (-q, q).
void poly_centered(Poly& p);
// out = a + b.
void poly_add(Poly& out, const Poly& a, const Poly& b);
// w = w mod q in [0, q) (w as the inverse transform leaves it); w1 = HighBits(w).
void poly_high_bits(Poly& w1, Poly& w);
// r = (w - cs2) mod q for w in [0, q) and centered cs2; then 1 when some |LowBits(r)| >= bound.
std::int32_t poly_low_bits_exceed(Poly& r, const Poly& w, const Poly& cs2, std::int32_t bound);
// h = MakeHint of adding the centered ct0 to r (r in [0, q)); returns the number of hints set.
int poly_make_hints(Poly& h, const Poly& r, const Poly& ct0);
// w = UseHint(h, w mod q) (w as the inverse transform leaves it).
void poly_use_hints(Poly& w, const Poly& h);

// The AVX2 forms of the steps above and of exceeds_norm, and the AVX-512 forms of those signing
// runs on every attempt.
void poly_centered_avx2(Poly& p);
void poly_add_avx2(Poly& out, const Poly& a, const Poly& b);
void poly_high_bits_avx2(Poly& w1, Poly& w);
std::int32_t poly_low_bits_exceed_avx2(Poly& r, const Poly& w, const Poly& cs2, std::int32_t bound);
int poly_make_hints_avx2(Poly& h, const Poly& r, const Poly& ct0);
void poly_use_hints_avx2(Poly& w, const Poly& h);
std::int32_t exceeds_norm_avx2(const Poly& p, std::int32_t bound);
void poly_centered_avx512(Poly& p);
void poly_add_avx512(Poly& out, const Poly& a, const Poly& b);
void poly_high_bits_avx512(Poly& w1, Poly& w);
std::int32_t poly_low_bits_exceed_avx512(Poly& r, const Poly& w, const Poly& cs2,
                                         std::int32_t bound);
std::int32_t exceeds_norm_avx512(const Poly& p, std::int32_t bound);

// --- Sampling (FIPS 204 section 7.3) ---

// RejNTTPoly's inner step with AVX2: takes the coefficients below q from whole 24-byte chunks of
// buf while 32 bytes are readable and fewer than kN are taken, writing them at out + j (out has
// kN + 8 slots) and advancing j; returns the bytes consumed, a multiple of 24.
std::size_t rej_ntt_avx2(std::int32_t* out, int& j, const std::uint8_t* buf, std::size_t len);
void expand_a(Matrix& a, ByteView rho);  // rho: 32 bytes; entries in the transform domain
void expand_s(PolyVecL& s1, PolyVecK& s2, ByteView rho_prime);  // rho': 64 bytes
void sample_in_ball(Poly& c, ByteView c_tilde);  // c~: 48 bytes

// ExpandMask for the successive attempts of one signature. The masks of kappa = 0, l, 2l, ... are
// the polynomials of indices 0, 1, 2, ... taken five at a time; they are made four at a time with
// the four-sponge Keccak, so no attempt needs a lone SHAKE for its fifth polynomial (a four-way
// permutation costs about one lone one with AVX-512, two with AVX2). Wipes what it holds.
class MaskStream {
 public:
  static constexpr std::size_t kStride =
      5 * 136;  // five SHAKE256 blocks hold a 640-byte polynomial

  MaskStream() = default;
  ~MaskStream();
  MaskStream(const MaskStream&) = delete;
  MaskStream& operator=(const MaskStream&) = delete;

  void start(ByteView rho_pp);  // rho'': 64 bytes; the next mask is that of kappa = 0
  void next(PolyVecL& y);       // the mask of the next kappa

 private:
  void make_group();

  std::array<std::uint8_t, 64> rho_pp_{};
  std::array<std::uint8_t, 4 * kStride> made_{};  // the SHAKE output of four successive indices
  int next_index_ = 0;                            // the index the next group starts at
  int left_ = 0;                                  // polynomials of `made_` not handed out yet
};

// --- Encodings (FIPS 204 section 7.2) ---

void pack_t1(std::uint8_t* out, const Poly& t1);
void unpack_t1(Poly& t1, const std::uint8_t* in);
void pack_t0(std::uint8_t* out, const Poly& t0);
void unpack_t0(Poly& t0, const std::uint8_t* in);
void pack_eta(std::uint8_t* out, const Poly& s);
// false when a coefficient lies outside [-eta, eta] (a 4-bit field can hold down to eta - 15).
bool unpack_eta(Poly& s, const std::uint8_t* in);
void pack_z(std::uint8_t* out, const Poly& z);
void unpack_z(Poly& z, const std::uint8_t* in);
void unpack_z_avx2(Poly& z, const std::uint8_t* in);  // the same with AVX2 (pq_simd)
void pack_w1(std::uint8_t* out, const Poly& w1);
void pack_w1_avx2(std::uint8_t* out, const Poly& w1);  // the same with AVX2 (pq_simd)
// Writes the omega + k hint bytes; the caller has checked that at most omega bits are set.
void pack_hint(std::uint8_t* out, const PolyVecK& h);
// False for any encoding other than the unique one pack_hint produces.
bool unpack_hint(PolyVecK& h, const std::uint8_t* in);

}  // namespace zub::crypto::mldsa65::detail
