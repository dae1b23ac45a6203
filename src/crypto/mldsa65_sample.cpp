// Sampling of ML-DSA-65's matrix, secrets, masks and challenges from SHAKE output.

#include <algorithm>

#include "crypto/keccak.hpp"
#include "crypto/mldsa65_internal.hpp"

namespace zub::crypto::mldsa65::detail {
namespace {

constexpr std::size_t kShake128Rate = 168;
constexpr std::size_t kShake256Rate = 136;

// Fills p with coefficients below q taken from 23-bit little-endian triples of the stream
// (RejNTTPoly). Public data only: the matrix comes from rho.
void rej_ntt_poly(Poly& p, KeccakSponge& xof) {
  // Five blocks hold 280 triples; 256 of them are accepted but with negligible probability.
  std::array<std::uint8_t, 5 * kShake128Rate> buf;
  xof.squeeze(buf);
  std::size_t len = buf.size();
  std::size_t pos = 0;
  int j = 0;
  while (j < kN) {
    if (pos + 3 > len) {
      xof.squeeze(MutableByteView(buf.data(), kShake128Rate));
      len = kShake128Rate;
      pos = 0;
    }
    const std::int32_t v = buf[pos] | (buf[pos + 1] << 8) | ((buf[pos + 2] & 0x7f) << 16);
    pos += 3;
    if (v < kQ) p.c[j++] = v;
  }
}

// Coefficients in [-eta, eta] from the half-bytes below 9 (RejBoundedPoly, eta = 4). The
// accepted values are written without branching on them; only the count of rejected half-bytes,
// which says nothing about the accepted ones, decides how much output is read.
void rej_bounded_poly(Poly& p, KeccakSponge& xof) {
  std::array<std::uint8_t, kShake256Rate> buf;
  std::array<std::int32_t, kN + 1> out;  // one spare slot: the second half-byte may land past the end
  std::size_t pos = buf.size();
  int j = 0;
  while (j < kN) {
    if (pos == buf.size()) {
      xof.squeeze(buf);
      pos = 0;
    }
    const std::int32_t byte = buf[pos++];
    const std::int32_t lo = byte & 15;
    const std::int32_t hi = byte >> 4;
    out[j] = kEta - lo;
    j += static_cast<int>(static_cast<std::uint32_t>(lo - 9) >> 31);
    out[j] = kEta - hi;
    j += static_cast<int>(static_cast<std::uint32_t>(hi - 9) >> 31);
  }
  for (int i = 0; i < kN; ++i) p.c[i] = out[i];
  secure_wipe(buf.data(), buf.size());
  secure_wipe(out.data(), sizeof(out));
}

}  // namespace

void expand_a(Matrix& a, ByteView rho) {
  std::array<std::uint8_t, 34> seed{};
  std::copy(rho.begin(), rho.begin() + 32, seed.begin());
  for (int r = 0; r < kK; ++r) {
    for (int s = 0; s < kL; ++s) {
      seed[32] = static_cast<std::uint8_t>(s);
      seed[33] = static_cast<std::uint8_t>(r);
      auto xof = KeccakSponge::shake128();
      xof.absorb(seed);
      rej_ntt_poly(a[r][s], xof);
    }
  }
}

void expand_s(PolyVecL& s1, PolyVecK& s2, ByteView rho_prime) {
  std::array<std::uint8_t, 66> seed{};
  std::copy(rho_prime.begin(), rho_prime.begin() + 64, seed.begin());
  for (int r = 0; r < kL + kK; ++r) {
    seed[64] = static_cast<std::uint8_t>(r);
    seed[65] = 0;
    auto xof = KeccakSponge::shake256();
    xof.absorb(seed);
    rej_bounded_poly(r < kL ? s1[r] : s2[r - kL], xof);
  }
  secure_wipe(seed.data(), seed.size());
}

void expand_mask(PolyVecL& y, ByteView rho_pp, std::uint16_t kappa) {
  std::array<std::uint8_t, 66> seed{};
  std::array<std::uint8_t, kZPackedBytes> buf;
  std::copy(rho_pp.begin(), rho_pp.begin() + 64, seed.begin());
  for (int r = 0; r < kL; ++r) {
    const auto index = static_cast<std::uint16_t>(kappa + r);
    seed[64] = static_cast<std::uint8_t>(index & 0xff);
    seed[65] = static_cast<std::uint8_t>(index >> 8);
    auto xof = KeccakSponge::shake256();
    xof.absorb(seed);
    xof.squeeze(buf);
    unpack_z(y[r], buf.data());
  }
  secure_wipe(seed.data(), seed.size());
  secure_wipe(buf.data(), buf.size());
}

void sample_in_ball(Poly& c, ByteView c_tilde) {
  auto xof = KeccakSponge::shake256();
  xof.absorb(c_tilde);
  std::array<std::uint8_t, kShake256Rate> buf;
  xof.squeeze(buf);
  std::uint64_t signs = 0;
  for (int i = 0; i < 8; ++i) signs |= std::uint64_t{buf[i]} << (8 * i);
  std::size_t pos = 8;
  c = Poly{};
  for (int i = kN - kTau; i < kN; ++i) {
    int j;
    do {
      if (pos == buf.size()) {
        xof.squeeze(buf);
        pos = 0;
      }
      j = buf[pos++];
    } while (j > i);
    c.c[i] = c.c[j];
    c.c[j] = 1 - 2 * static_cast<std::int32_t>(signs & 1);
    signs >>= 1;
  }
}

}  // namespace zub::crypto::mldsa65::detail
