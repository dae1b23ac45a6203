#pragma once
// Building blocks of ML-KEM-768 shared by its source files: arithmetic modulo q, the NTT,
// sampling, byte encodings with compression, and the inner public-key scheme K-PKE.
// Every coefficient is kept canonical, in [0, q).

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/bytes.hpp"

namespace zub::crypto::mlkem768::detail {

inline constexpr std::uint32_t kQ = 3329;
inline constexpr std::size_t kN = 256;
inline constexpr std::size_t kK = 3;
inline constexpr unsigned kDu = 10;
inline constexpr unsigned kDv = 4;
inline constexpr std::size_t kPolyBytes = 384;                        // 256 coefficients x 12 bits
inline constexpr std::size_t kPkeEncapsKeySize = kK * kPolyBytes + 32;  // t-hat || rho
inline constexpr std::size_t kPkeDecapsKeySize = kK * kPolyBytes;       // s-hat
inline constexpr std::size_t kU_Bytes = kK * 32 * kDu;
inline constexpr std::size_t kV_Bytes = 32 * kDv;

struct Poly {
  std::array<std::uint16_t, kN> c{};
};
using PolyVec = std::array<Poly, kK>;
using Matrix = std::array<PolyVec, kK>;

// Zeroes a value on scope exit: polynomials of s, e, y and the message are secret.
template <class T>
class WipeOnExit {
 public:
  explicit WipeOnExit(T& value) : value_(value) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { secure_wipe(&value_, sizeof(T)); }

 private:
  T& value_;
};

// Keeps the optimiser from turning mask arithmetic back into branches.
inline std::uint32_t value_barrier(std::uint32_t x) {
  __asm__ volatile("" : "+r"(x));
  return x;
}

// ---- constants of the transforms ----

namespace ntt_constants {

inline constexpr std::uint32_t kZeta = 17;  // primitive 256th root of unity modulo q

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

// The transforms and products work on signed 16-bit lanes with Montgomery multiplication
// (R = 2^16), written as 16x16-bit high/low products so compilers can vectorise them. Inputs and
// outputs of the public functions stay canonical, in [0, q).
inline constexpr std::int32_t kR2 = (std::int64_t{1} << 32) % kQ;  // R^2 mod q
inline constexpr std::int16_t kQInv = -3327;                        // q^-1 mod 2^16, signed
static_assert((3329 * 3327) % 65536 == 65535);               // q * 3327 = -1 mod 2^16

constexpr std::int16_t to_montgomery(std::uint32_t x) {
  const std::int32_t r = static_cast<std::int32_t>((std::uint64_t{x} << 16) % kQ);
  return static_cast<std::int16_t>(r > static_cast<std::int32_t>(kQ / 2) ? r - static_cast<std::int32_t>(kQ) : r);
}

constexpr std::array<std::int16_t, 128> montgomery_table(const std::array<std::uint16_t, 128>& plain) {
  std::array<std::int16_t, 128> out{};
  for (std::size_t i = 0; i < 128; ++i) out[i] = to_montgomery(plain[i]);
  return out;
}

static_assert(make_zetas()[1] == 1729 && make_gammas()[0] == 17);
inline constexpr auto kZetasMont = montgomery_table(make_zetas());
inline constexpr auto kGammasMont = montgomery_table(make_gammas());
inline constexpr std::int16_t kInv128Mont = to_montgomery(3303);  // 128^-1 mod q
static_assert((128 * 3303) % kQ == 1);


}  // namespace ntt_constants

// ---- arithmetic and NTT (mlkem768_poly.cpp) ----
void ntt(Poly& f);
void inverse_ntt(Poly& f);
// r = sum over j of a[j] * b[j] in the NTT domain.
void multiply_accumulate(Poly& r, const PolyVec& a, const PolyVec& b);
void poly_add(Poly& r, const Poly& a);       // r += a
void poly_sub(Poly& r, const Poly& a);       // r -= a
// The transforms and the product with AVX2, value for value; only called when the processor has
// it (pq_simd).
void ntt_avx2(Poly& f);
void inverse_ntt_avx2(Poly& f);
void multiply_accumulate_avx2(Poly& r, const PolyVec& a, const PolyVec& b);
// SampleNTT's inner step with AVX2: takes the 12-bit values below q from whole 24-byte chunks of
// buf while 32 bytes are readable and fewer than kN are taken, writing them at out + j (out has
// kN + 16 slots) and advancing j; returns the bytes consumed, a multiple of 24.
std::size_t sample_ntt_avx2(std::uint16_t* out, std::size_t& j, const std::uint8_t* buf, std::size_t len);
// poly_add, poly_sub, reduce_once and ByteDecode_12 (384 bytes) with AVX2.
void poly_add_avx2(Poly& r, const Poly& a);
void poly_sub_avx2(Poly& r, const Poly& a);
void reduce_once_avx2(Poly& f);
void decode12_avx2(Poly& f, const std::uint8_t* in);
// The centred binomial distribution (eta = 2) from 128 PRF bytes, with AVX2.
void cbd2_avx2(Poly& out, const std::uint8_t* bytes);

// ---- sampling (mlkem768_sample.cpp) ----
// A-hat, A-hat[i][j] = SampleNTT(rho || j || i) by rejection (public data), or its transpose.
void sample_matrix(Matrix& a, ByteView rho, bool transposed);
// Centred binomial polynomials (eta = 2): out[n] from PRF(sigma, first_nonce + n) =
// SHAKE256(sigma || nonce, 128 bytes).
void sample_cbd2_many(Poly* const* out, std::size_t count, ByteView sigma, std::uint8_t first_nonce);

// ---- encodings (mlkem768_encoding.cpp) ----
// ByteEncode_d of coefficients already below 2^d; out has 32 d bytes.
void byte_encode(const Poly& f, unsigned d, MutableByteView out);
// ByteDecode_d without reduction: 12-bit values may reach 4095.
void byte_decode(Poly& f, unsigned d, ByteView in);
// Constant-time Compress_d / Decompress_d on a whole polynomial.
void compress(Poly& f, unsigned d);
void decompress(Poly& f, unsigned d);
// Maps 12-bit values to [0, q) without branching (used on decapsulation keys).
void reduce_once(Poly& f);
// True when every 12-bit value of the 384-byte encoding is below q.
bool is_canonical_12(ByteView encoded);

// ---- K-PKE (mlkem768_kpke.cpp) ----
void kpke_keygen(ByteView d, MutableByteView ek_pke, MutableByteView dk_pke);
void kpke_encrypt(ByteView ek_pke, ByteView m, ByteView r, MutableByteView ciphertext);
void kpke_decrypt(ByteView dk_pke, ByteView ciphertext, MutableByteView m);

}  // namespace zub::crypto::mlkem768::detail
