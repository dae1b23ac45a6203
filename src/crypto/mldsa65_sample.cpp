// Sampling of ML-DSA-65's matrix, secrets, masks and challenges from SHAKE output.

#include <algorithm>

#include "crypto/keccak.hpp"
#include "crypto/keccak_x4.hpp"
#include "crypto/mldsa65_internal.hpp"
#include "crypto/pq_simd.hpp"

namespace zub::crypto::mldsa65::detail {
namespace {

constexpr std::size_t kShake128Rate = 168;
constexpr std::size_t kShake256Rate = 136;

// The samplers expand up to four seeds at once with the four-sponge Keccak; every polynomial
// still reads exactly the stream a lone SHAKE of its seed gives.

// Continues RejNTTPoly: takes coefficients below q from the 23-bit little-endian triples of
// `buf` (len a multiple of 3) until kN are taken. Public data only: the matrix comes from rho.
// `out` has kN + 8 slots: the vector path may write a few accepted values past kN, unused.
void rej_ntt_fill(std::int32_t* out, int& j, const std::uint8_t* buf, std::size_t len) {
  std::size_t pos = pq_simd::use_avx2() ? rej_ntt_avx2(out, j, buf, len) : 0;
  for (; pos + 3 <= len && j < kN; pos += 3) {
    const std::int32_t v = buf[pos] | (buf[pos + 1] << 8) | ((buf[pos + 2] & 0x7f) << 16);
    if (v < kQ) out[j++] = v;
  }
}

// RejBoundedPoly (eta = 4) in progress: coefficients in [-eta, eta] from the half-bytes below 9.
// The accepted values are written without branching on them; only the count of rejected
// half-bytes, which says nothing about the accepted ones, decides how much output is read.
struct BoundedFill {
  std::array<std::int32_t, kN + 1> out;  // one spare slot: the second half-byte may land past the end
  int j = 0;

  void take(const std::uint8_t* buf, std::size_t len) {
    for (std::size_t pos = 0; pos < len && j < kN; ++pos) {
      const std::int32_t byte = buf[pos];
      const std::int32_t lo = byte & 15;
      const std::int32_t hi = byte >> 4;
      out[j] = kEta - lo;
      j += static_cast<int>(static_cast<std::uint32_t>(lo - 9) >> 31);
      out[j] = kEta - hi;
      j += static_cast<int>(static_cast<std::uint32_t>(hi - 9) >> 31);
    }
  }
  ~BoundedFill() { secure_wipe(out.data(), sizeof(out)); }
};

// Pointers to the four output areas of a group, `stride` bytes apart in one buffer.
struct GroupOut {
  std::uint8_t* at[4];
  GroupOut(std::uint8_t* base, std::size_t stride, std::size_t offset = 0) {
    for (std::size_t i = 0; i < 4; ++i) at[i] = base + i * stride + offset;
  }
};

}  // namespace

void expand_a(Matrix& a, ByteView rho) {
  // Five blocks hold 280 triples; 256 of them are accepted but with negligible probability, so
  // the group squeezes one more block whenever some entry is still short.
  constexpr std::size_t kFirst = 5 * kShake128Rate;
  constexpr int kEntries = kK * kL;
  std::array<std::array<std::uint8_t, 34>, 4> seeds{};
  std::array<std::uint8_t, 4 * kFirst> buf;
  for (int first = 0; first < kEntries; first += 4) {
    const int active = std::min(4, kEntries - first);
    const std::uint8_t* in[4];
    Poly* polys[4];
    std::array<std::array<std::int32_t, kN + 8>, 4> taken;
    int filled[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      const int e = first + std::min(i, active - 1);
      std::copy(rho.begin(), rho.begin() + 32, seeds[i].begin());
      seeds[i][32] = static_cast<std::uint8_t>(e % kL);  // column s
      seeds[i][33] = static_cast<std::uint8_t>(e / kL);  // row r
      in[i] = seeds[i].data();
      polys[i] = &a[e / kL][e % kL];
    }
    auto xof = KeccakX4::shake128();
    xof.absorb_once(in, seeds[0].size(), static_cast<std::size_t>(active));
    xof.squeeze_blocks(GroupOut(buf.data(), kFirst).at, 5);
    for (int i = 0; i < active; ++i) rej_ntt_fill(taken[i].data(), filled[i], buf.data() + i * kFirst, kFirst);
    for (;;) {
      bool short_any = false;
      for (int i = 0; i < active; ++i) short_any |= filled[i] < kN;
      if (!short_any) break;
      xof.squeeze_blocks(GroupOut(buf.data(), kFirst).at, 1);
      for (int i = 0; i < active; ++i)
        rej_ntt_fill(taken[i].data(), filled[i], buf.data() + i * kFirst, kShake128Rate);
    }
    for (int i = 0; i < active; ++i) std::copy_n(taken[i].begin(), kN, polys[i]->c.begin());
  }
}

void expand_s(PolyVecL& s1, PolyVecK& s2, ByteView rho_prime) {
  // Two blocks give 544 half-bytes, about 306 of them accepted; more are drawn on demand.
  constexpr int kPolys = kL + kK;
  constexpr std::size_t kFirst = 2 * kShake256Rate;
  std::array<std::array<std::uint8_t, 66>, 4> seeds{};
  std::array<std::uint8_t, 4 * kFirst> buf;
  for (int first = 0; first < kPolys; first += 4) {
    const int active = std::min(4, kPolys - first);
    const std::uint8_t* in[4];
    for (int i = 0; i < 4; ++i) {
      std::copy(rho_prime.begin(), rho_prime.begin() + 64, seeds[i].begin());
      seeds[i][64] = static_cast<std::uint8_t>(first + std::min(i, active - 1));
      seeds[i][65] = 0;
      in[i] = seeds[i].data();
    }
    auto xof = KeccakX4::shake256();
    xof.absorb_once(in, seeds[0].size(), static_cast<std::size_t>(active));
    xof.squeeze_blocks(GroupOut(buf.data(), kFirst).at, 2);
    BoundedFill fill[4];
    for (int i = 0; i < active; ++i) fill[i].take(buf.data() + i * kFirst, kFirst);
    for (;;) {
      bool short_any = false;
      for (int i = 0; i < active; ++i) short_any |= fill[i].j < kN;
      if (!short_any) break;
      xof.squeeze_blocks(GroupOut(buf.data(), kFirst).at, 1);
      for (int i = 0; i < active; ++i) fill[i].take(buf.data() + i * kFirst, kShake256Rate);
    }
    for (int i = 0; i < active; ++i) {
      const int r = first + i;
      Poly& p = r < kL ? s1[r] : s2[r - kL];
      for (int n = 0; n < kN; ++n) p.c[n] = fill[i].out[n];
    }
  }
  for (auto& seed : seeds) secure_wipe(seed.data(), seed.size());
  secure_wipe(buf.data(), buf.size());
}

MaskStream::~MaskStream() {
  secure_wipe(rho_pp_.data(), rho_pp_.size());
  secure_wipe(made_.data(), made_.size());
}

void MaskStream::start(ByteView rho_pp) {
  std::copy(rho_pp.begin(), rho_pp.begin() + 64, rho_pp_.begin());
  next_index_ = 0;
  left_ = 0;
}

void MaskStream::make_group() {
  static_assert(kStride >= kZPackedBytes && kStride % kShake256Rate == 0);
  std::array<std::array<std::uint8_t, 66>, 4> seeds{};
  const std::uint8_t* in[4];
  for (int i = 0; i < 4; ++i) {
    const auto index = static_cast<std::uint16_t>(next_index_ + i);
    std::copy(rho_pp_.begin(), rho_pp_.end(), seeds[i].begin());
    seeds[i][64] = static_cast<std::uint8_t>(index & 0xff);
    seeds[i][65] = static_cast<std::uint8_t>(index >> 8);
    in[i] = seeds[i].data();
  }
  auto xof = KeccakX4::shake256();
  xof.absorb_once(in, seeds[0].size(), 4);
  xof.squeeze_blocks(GroupOut(made_.data(), kStride).at, kStride / kShake256Rate);
  for (auto& seed : seeds) secure_wipe(seed.data(), seed.size());
  next_index_ += 4;
  left_ = 4;
}

void MaskStream::next(PolyVecL& y) {
  for (auto& p : y) {
    if (left_ == 0) make_group();
    unpack_z(p, made_.data() + (4 - left_) * kStride);
    --left_;
  }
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
