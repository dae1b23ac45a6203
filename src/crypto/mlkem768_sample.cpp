// Sampling of the public matrix (rejection sampling of SHAKE128 output; public data, so the
// data-dependent loop is fine) and of the secret noise (centred binomial, eta = 2, branch-free).

#include "crypto/keccak.hpp"
#include "crypto/mlkem768_internal.hpp"

namespace zub::crypto::mlkem768::detail {

void sample_ntt(Poly& out, ByteView rho, std::uint8_t x, std::uint8_t y) {
  auto xof = KeccakSponge::shake128();
  xof.absorb(rho);
  const std::uint8_t index[2] = {x, y};
  xof.absorb(index);
  // Three blocks are almost always enough (about 2.3 blocks on average); more are drawn on demand.
  std::array<std::uint8_t, 3 * 168> buf;
  std::size_t len = buf.size();
  xof.squeeze(buf);
  std::size_t j = 0, pos = 0;
  while (j < kN) {
    if (pos + 3 > len) {
      xof.squeeze(MutableByteView(buf.data(), 168));
      len = 168;
      pos = 0;
    }
    const std::uint32_t d1 = buf[pos] | ((std::uint32_t{buf[pos + 1]} & 0x0f) << 8);
    const std::uint32_t d2 = (buf[pos + 1] >> 4) | (std::uint32_t{buf[pos + 2]} << 4);
    pos += 3;
    if (d1 < kQ) out.c[j++] = static_cast<std::uint16_t>(d1);
    if (d2 < kQ && j < kN) out.c[j++] = static_cast<std::uint16_t>(d2);
  }
}

void sample_cbd2(Poly& out, ByteView sigma, std::uint8_t nonce) {
  std::array<std::uint8_t, 128> bytes;
  auto prf = KeccakSponge::shake256();
  prf.absorb(sigma);
  prf.absorb(ByteView(&nonce, 1));
  prf.squeeze(bytes);
  // Coefficient i uses bits 4i..4i+3: (b0 + b1) - (b2 + b3). Pairwise bit sums first, eight
  // coefficients per 32-bit word.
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
  secure_wipe(bytes.data(), bytes.size());
}

}  // namespace zub::crypto::mlkem768::detail
