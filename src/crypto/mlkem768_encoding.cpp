// Byte encodings of polynomials and the lossy compression of ciphertext coefficients. The loops
// depend only on the bit width d, never on coefficient values.

#include <cstdlib>
#include <numeric>

#include "crypto/mlkem768_internal.hpp"
#include "crypto/pq_simd.hpp"

namespace zub::crypto::mlkem768::detail {
namespace {

// Compress_d(x) = round(2^d x / q) mod 2^d = floor((2^(d+1) x + q) / 2q) mod 2^d. The division
// by 2q is a multiplication by ceil(2^40 / 2q) and a shift, exact for every numerator below 2^24
// (checked exhaustively below); a hardware divide could take data-dependent time.
constexpr std::uint64_t kCompressM = ((std::uint64_t{1} << 40) + 2 * kQ - 1) / (2 * kQ);

constexpr std::uint32_t compress_one(std::uint32_t x, unsigned d) {
  const std::uint64_t n = (std::uint64_t{x} << (d + 1)) + kQ;
  return static_cast<std::uint32_t>((n * kCompressM) >> 40) & ((1u << d) - 1);
}

constexpr std::uint32_t decompress_one(std::uint32_t y, unsigned d) {
  return (y * kQ + (1u << (d - 1))) >> d;
}

constexpr bool compression_is_exact() {
  for (unsigned d : {1u, 4u, 5u, 10u, 11u}) {
    for (std::uint32_t x = 0; x < kQ; ++x) {
      const std::uint32_t expected = static_cast<std::uint32_t>(((std::uint64_t{x} << (d + 1)) + kQ) / (2 * kQ)) & ((1u << d) - 1);
      if (compress_one(x, d) != expected) return false;
    }
  }
  return true;
}
static_assert(compression_is_exact());
static_assert(decompress_one(1, 1) == 1665 && compress_one(1665, 1) == 1 && compress_one(832, 1) == 0 &&
              compress_one(833, 1) == 1 && compress_one(2496, 1) == 1 && compress_one(2497, 1) == 0);

// The packing loops take the width as a template argument and work on groups of
// 8 / gcd(D, 8) coefficients, which fill a whole number of bytes (at most 40 bits): each group
// goes through one 64-bit word, all loop bounds known at compile time.
template <unsigned D>
inline constexpr std::size_t kGroup = 8 / std::gcd(D, 8u);

template <unsigned D>
void encode_width(const Poly& f, std::uint8_t* out) {
  constexpr std::size_t g = kGroup<D>, bytes = g * D / 8;
  for (std::size_t k = 0; k < kN / g; ++k) {
    std::uint64_t acc = 0;
    for (std::size_t j = 0; j < g; ++j) acc |= std::uint64_t{f.c[g * k + j]} << (D * j);
    for (std::size_t b = 0; b < bytes; ++b) out[bytes * k + b] = static_cast<std::uint8_t>(acc >> (8 * b));
  }
}

template <unsigned D>
void decode_width(Poly& f, const std::uint8_t* in) {
  constexpr std::size_t g = kGroup<D>, bytes = g * D / 8;
  constexpr std::uint64_t mask = (std::uint64_t{1} << D) - 1;
  for (std::size_t k = 0; k < kN / g; ++k) {
    std::uint64_t acc = 0;
    for (std::size_t b = 0; b < bytes; ++b) acc |= std::uint64_t{in[bytes * k + b]} << (8 * b);
    for (std::size_t j = 0; j < g; ++j) f.c[g * k + j] = static_cast<std::uint16_t>((acc >> (D * j)) & mask);
  }
}

template <unsigned D>
void compress_width(Poly& f) {
  for (auto& x : f.c) x = static_cast<std::uint16_t>(compress_one(x, D));
}

}  // namespace

void byte_encode(const Poly& f, unsigned d, MutableByteView out) {
  switch (d) {
    case 12: return encode_width<12>(f, out.data());
    case 10: return encode_width<10>(f, out.data());
    case 4: return encode_width<4>(f, out.data());
    case 1: return encode_width<1>(f, out.data());
  }
  std::abort();  // ML-KEM-768 uses no other width
}

void byte_decode(Poly& f, unsigned d, ByteView in) {
  switch (d) {
    case 12: return pq_simd::use_avx2() ? decode12_avx2(f, in.data()) : decode_width<12>(f, in.data());
    case 10: return decode_width<10>(f, in.data());
    case 4: return decode_width<4>(f, in.data());
    case 1: return decode_width<1>(f, in.data());
  }
  std::abort();
}

void compress(Poly& f, unsigned d) {
  switch (d) {
    case 10: return compress_width<10>(f);
    case 4: return compress_width<4>(f);
    case 1: return compress_width<1>(f);
  }
  std::abort();
}

void decompress(Poly& f, unsigned d) {
  for (auto& x : f.c) x = static_cast<std::uint16_t>(decompress_one(x, d));
}

void reduce_once(Poly& f) {
  if (pq_simd::use_avx2()) return reduce_once_avx2(f);
  for (auto& x : f.c) {
    const std::uint32_t t = std::uint32_t{x} - kQ;
    x = static_cast<std::uint16_t>(t + (kQ & (0u - (t >> 31))));
  }
}

bool is_canonical_12(ByteView encoded) {
  Poly f;
  byte_decode(f, 12, encoded);
  std::uint32_t bad = 0;
  for (auto x : f.c) bad |= (kQ - 1 - std::uint32_t{x}) >> 31;  // public key: timing is not a concern
  return bad == 0;
}

}  // namespace zub::crypto::mlkem768::detail
