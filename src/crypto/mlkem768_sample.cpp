// Sampling of the public matrix (rejection sampling of SHAKE128 output; public data, so the
// data-dependent loop is fine) and of the secret noise (centred binomial, eta = 2, branch-free).
// Up to four seeds are expanded at once with the four-sponge Keccak; every polynomial still reads
// exactly the stream a lone SHAKE of its seed gives.

#include <algorithm>

#include "crypto/keccak_x4.hpp"
#include "crypto/mlkem768_internal.hpp"
#include "crypto/pq_simd.hpp"

namespace zub::crypto::mlkem768::detail {
namespace {

constexpr std::size_t kXofRate = KeccakX4::kShake128Rate;
constexpr std::size_t kPrfRate = KeccakX4::kShake256Rate;

// Continues SampleNTT on `len` bytes (a multiple of 3) until kN coefficients are taken. `out`
// has kN + 16 slots: the vector path may write a few accepted values past kN, unused.
void sample_ntt_fill(std::uint16_t* out, std::size_t& j, const std::uint8_t* buf, std::size_t len) {
  std::size_t pos = pq_simd::use_avx2() ? sample_ntt_avx2(out, j, buf, len) : 0;
  for (; pos + 3 <= len && j < kN; pos += 3) {
    const std::uint32_t d1 = buf[pos] | ((std::uint32_t{buf[pos + 1]} & 0x0f) << 8);
    const std::uint32_t d2 = (buf[pos + 1] >> 4) | (std::uint32_t{buf[pos + 2]} << 4);
    if (d1 < kQ) out[j++] = static_cast<std::uint16_t>(d1);
    if (d2 < kQ && j < kN) out[j++] = static_cast<std::uint16_t>(d2);
  }
}

// Coefficient i uses bits 4i..4i+3 of the 128 bytes: (b0 + b1) - (b2 + b3). Pairwise bit sums
// first, eight coefficients per 32-bit word.
void cbd2_from_bytes(Poly& out, const std::uint8_t* bytes) {
  for (std::size_t w = 0; w < 32; ++w) {
    const std::uint32_t word = std::uint32_t{bytes[4 * w]} | (std::uint32_t{bytes[4 * w + 1]} << 8) |
                               (std::uint32_t{bytes[4 * w + 2]} << 16) | (std::uint32_t{bytes[4 * w + 3]} << 24);
    const std::uint32_t sums = (word & 0x55555555u) + ((word >> 1) & 0x55555555u);
    for (std::size_t k = 0; k < 8; ++k) {
      const std::uint32_t a = (sums >> (4 * k)) & 3, b = (sums >> (4 * k + 2)) & 3;
      const std::uint32_t diff = a - b;  // wraps below zero
      out.c[8 * w + k] = static_cast<std::uint16_t>(diff + (kQ & (0u - (diff >> 31))));
    }
  }
}

}  // namespace

void sample_matrix(Matrix& a, ByteView rho, bool transposed) {
  // Three blocks are almost always enough (about 2.3 blocks on average); more are drawn on demand.
  constexpr std::size_t kFirst = 3 * kXofRate;
  constexpr std::size_t kEntries = kK * kK;
  std::array<std::array<std::uint8_t, 34>, 4> seeds{};
  std::array<std::uint8_t, 4 * kFirst> buf;
  for (std::size_t first = 0; first < kEntries; first += 4) {
    const std::size_t active = std::min<std::size_t>(4, kEntries - first);
    const std::uint8_t* in[4];
    std::uint8_t* out[4];
    Poly* polys[4];
    std::array<std::array<std::uint16_t, kN + 16>, 4> taken;
    std::size_t filled[4] = {0, 0, 0, 0};
    for (std::size_t n = 0; n < 4; ++n) {
      const std::size_t e = first + std::min(n, active - 1), i = e / kK, j = e % kK;
      // A-hat[i][j] = SampleNTT(rho || j || i); its transpose swaps the two index bytes.
      std::copy(rho.begin(), rho.begin() + 32, seeds[n].begin());
      seeds[n][32] = static_cast<std::uint8_t>(transposed ? i : j);
      seeds[n][33] = static_cast<std::uint8_t>(transposed ? j : i);
      in[n] = seeds[n].data();
      out[n] = buf.data() + n * kFirst;
      polys[n] = &a[i][j];
    }
    auto xof = KeccakX4::shake128();
    xof.absorb_once(in, seeds[0].size(), active);
    xof.squeeze_blocks(out, 3);
    for (std::size_t n = 0; n < active; ++n) sample_ntt_fill(taken[n].data(), filled[n], out[n], kFirst);
    for (;;) {
      bool short_any = false;
      for (std::size_t n = 0; n < active; ++n) short_any |= filled[n] < kN;
      if (!short_any) break;
      xof.squeeze_blocks(out, 1);
      for (std::size_t n = 0; n < active; ++n) sample_ntt_fill(taken[n].data(), filled[n], out[n], kXofRate);
    }
    for (std::size_t n = 0; n < active; ++n) std::copy_n(taken[n].begin(), kN, polys[n]->c.begin());
  }
}

void sample_cbd2_many(Poly* const* out, std::size_t count, ByteView sigma, std::uint8_t first_nonce) {
  // PRF(sigma, nonce) = SHAKE256(sigma || nonce, 128 bytes): one block each.
  std::array<std::array<std::uint8_t, 33>, 4> seeds{};
  std::array<std::uint8_t, 4 * kPrfRate> buf;
  for (std::size_t first = 0; first < count; first += 4) {
    const std::size_t active = std::min<std::size_t>(4, count - first);
    const std::uint8_t* in[4];
    std::uint8_t* bytes[4];
    for (std::size_t n = 0; n < 4; ++n) {
      std::copy(sigma.begin(), sigma.begin() + 32, seeds[n].begin());
      seeds[n][32] = static_cast<std::uint8_t>(first_nonce + first + std::min(n, active - 1));
      in[n] = seeds[n].data();
      bytes[n] = buf.data() + n * kPrfRate;
    }
    auto prf = KeccakX4::shake256();
    prf.absorb_once(in, seeds[0].size(), active);
    prf.squeeze_blocks(bytes, 1);
    for (std::size_t n = 0; n < active; ++n) {
      if (pq_simd::use_avx2()) {
        cbd2_avx2(*out[first + n], bytes[n]);
      } else {
        cbd2_from_bytes(*out[first + n], bytes[n]);
      }
    }
  }
  for (auto& seed : seeds) secure_wipe(seed.data(), seed.size());
  secure_wipe(buf.data(), buf.size());
}

}  // namespace zub::crypto::mlkem768::detail
