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

// ---- arithmetic and NTT (mlkem768_poly.cpp) ----
void ntt(Poly& f);
void inverse_ntt(Poly& f);
// r = sum over j of a[j] * b[j] in the NTT domain.
void multiply_accumulate(Poly& r, const PolyVec& a, const PolyVec& b);
void poly_add(Poly& r, const Poly& a);       // r += a
void poly_sub(Poly& r, const Poly& a);       // r -= a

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
