#include "crypto/keccak.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "crypto/keccak_internal.hpp"
#include "crypto/pq_simd.hpp"

namespace zub::crypto {
namespace {

using keccak_detail::kRho;
using keccak_detail::kRoundConstants;
using keccak_detail::pi_source;

// One load or store on a little-endian processor (g++ 12 keeps the byte loop as eight loads).
inline std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, 8);
  } else {
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  }
  return v;
}

inline void store_le64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 8);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// Every lane index below is a compile-time constant (fold expressions over index sequences),
// so there is no data-dependent addressing. One round reads lanes `a` and writes lanes `e`, one
// plane of five lanes at a time, which keeps few temporaries alive.
template <std::size_t Y, std::size_t... X>
[[gnu::always_inline]] inline void keccak_plane(const std::uint64_t* a, const std::uint64_t* d, std::uint64_t* e,
                         std::index_sequence<X...>) {
  std::uint64_t b[5];
  ((b[X] = std::rotl(a[pi_source(X + 5 * Y)] ^ d[pi_source(X + 5 * Y) % 5],
                     static_cast<int>(kRho[pi_source(X + 5 * Y)]))),
   ...);
  ((e[X + 5 * Y] = b[X] ^ (~b[(X + 1) % 5] & b[(X + 2) % 5])), ...);
}

template <std::size_t... X>
[[gnu::always_inline]] inline void keccak_round(const std::uint64_t* a, std::uint64_t* e, std::uint64_t rc,
                         std::index_sequence<X...> xs) {
  std::uint64_t c[5], d[5];
  ((c[X] = a[X] ^ a[X + 5] ^ a[X + 10] ^ a[X + 15] ^ a[X + 20]), ...);
  ((d[X] = c[(X + 4) % 5] ^ std::rotl(c[(X + 1) % 5], 1)), ...);
  (keccak_plane<X>(a, d, e, xs), ...);
  e[0] ^= rc;
}

[[gnu::always_inline]] inline void keccak_rounds(std::uint64_t* a) {
  std::uint64_t e[25];
  for (std::size_t round = 0; round < 24; round += 2) {
    keccak_round(a, e, kRoundConstants[round], std::make_index_sequence<5>{});
    keccak_round(e, a, kRoundConstants[round + 1], std::make_index_sequence<5>{});
  }
  secure_wipe(e, sizeof e);
}

void keccak_f1600_portable(std::uint64_t* a) { keccak_rounds(a); }

#if defined(__x86_64__)
// The same rounds compiled for processors with BMI1/BMI2 (every one the vector kernels run on):
// three-operand rotations and and-not save a move per step.
__attribute__((target("bmi,bmi2"))) void keccak_f1600_bmi2(std::uint64_t* a) { keccak_rounds(a); }
#endif

}  // namespace

void keccak_f1600(std::array<std::uint64_t, 25>& state) {
#if defined(__x86_64__)
  if (pq_simd::use_avx2()) return keccak_f1600_bmi2(state.data());
#endif
  keccak_f1600_portable(state.data());
}

KeccakSponge::~KeccakSponge() { secure_wipe(state_.data(), sizeof state_); }

void KeccakSponge::absorb(ByteView data) {
  // Absorbing after the output has started would silently change nothing the caller can see;
  // it is a programming error.
  if (squeezing_) std::abort();
  std::size_t pos = 0;
  while (pos < data.size()) {
    if (offset_ == 0 && data.size() - pos >= rate_) {
      for (std::size_t i = 0; i < rate_ / 8; ++i) state_[i] ^= load_le64(data.data() + pos + 8 * i);
      keccak_f1600(state_);
      pos += rate_;
      continue;
    }
    const std::size_t take = std::min(rate_ - offset_, data.size() - pos);
    std::size_t i = 0;
    // Whole words while the position in the block is a word boundary (as after a 64-byte piece).
    if (offset_ % 8 == 0) {
      for (; i + 8 <= take; i += 8, offset_ += 8)
        state_[offset_ / 8] ^= load_le64(data.data() + pos + i);
    }
    for (; i < take; ++i, ++offset_) {
      state_[offset_ / 8] ^= std::uint64_t{data[pos + i]} << (8 * (offset_ % 8));
    }
    pos += take;
    if (offset_ == rate_) {
      keccak_f1600(state_);
      offset_ = 0;
    }
  }
}

void KeccakSponge::finish() {
  state_[offset_ / 8] ^= std::uint64_t{pad_} << (8 * (offset_ % 8));
  state_[(rate_ - 1) / 8] ^= std::uint64_t{0x80} << (8 * ((rate_ - 1) % 8));
  keccak_f1600(state_);
  offset_ = 0;
  squeezing_ = true;
}

void KeccakSponge::squeeze(MutableByteView out) {
  if (!squeezing_) finish();
  std::size_t pos = 0;
  while (pos < out.size()) {
    if (offset_ == rate_) {
      keccak_f1600(state_);
      offset_ = 0;
    }
    if (offset_ == 0 && out.size() - pos >= rate_) {
      for (std::size_t i = 0; i < rate_ / 8; ++i) store_le64(out.data() + pos + 8 * i, state_[i]);
      pos += rate_;
      offset_ = rate_;
      continue;
    }
    const std::size_t take = std::min(rate_ - offset_, out.size() - pos);
    for (std::size_t i = 0; i < take; ++i, ++offset_) {
      out[pos + i] = static_cast<std::uint8_t>(state_[offset_ / 8] >> (8 * (offset_ % 8)));
    }
    pos += take;
  }
}

std::array<std::uint8_t, 32> sha3_256(ByteView data) {
  std::array<std::uint8_t, 32> out;
  auto sponge = KeccakSponge::sha3_256();
  sponge.absorb(data);
  sponge.squeeze(out);
  return out;
}

std::array<std::uint8_t, 64> sha3_512(ByteView data) {
  std::array<std::uint8_t, 64> out;
  auto sponge = KeccakSponge::sha3_512();
  sponge.absorb(data);
  sponge.squeeze(out);
  return out;
}

std::array<std::uint8_t, 32> keccak256(ByteView data) {
  std::array<std::uint8_t, 32> out;
  auto sponge = KeccakSponge::keccak256();
  sponge.absorb(data);
  sponge.squeeze(out);
  return out;
}

void shake128(ByteView data, MutableByteView out) {
  auto sponge = KeccakSponge::shake128();
  sponge.absorb(data);
  sponge.squeeze(out);
}

void shake256(ByteView data, MutableByteView out) {
  auto sponge = KeccakSponge::shake256();
  sponge.absorb(data);
  sponge.squeeze(out);
}

}  // namespace zub::crypto
