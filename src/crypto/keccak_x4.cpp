/*
 * Runs up to four Keccak sponges in step over one interleaved state, where each row holds the same
 * lane of all four. Absorbing resets the state, permutes after each whole block and leaves the
 * padded last block unpermuted. Squeezing permutes before it copies each block out, so it must
 * follow an absorb, and repeated calls continue the stream.
 */
#include "crypto/keccak_x4.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <cstdlib>

#include "core/bytes.hpp"
#include "crypto/keccak.hpp"
#include "crypto/pq_simd.hpp"

namespace zub::crypto {
namespace {

std::uint64_t x4_load_le64(const std::uint8_t* p) {
  std::uint64_t v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, 8);
  } else {
    v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  }
  return v;
}

}  // namespace

KeccakX4::~KeccakX4() { secure_wipe(state_, sizeof state_); }

void KeccakX4::permute() {
  // A lone active sponge is cheaper through the one-lane permutation.
  switch (active_ == 1 ? pq_simd::Backend::kPortable : pq_simd::active_backend()) {
    case pq_simd::Backend::kAvx512:
      keccak_detail::keccak_f1600_x4_avx512(state_);
      return;
    case pq_simd::Backend::kAvx2:
      keccak_detail::keccak_f1600_x4_avx2(state_);
      return;
    case pq_simd::Backend::kPortable:
      break;
  }
  // The portable path gathers each active column into a contiguous state, permutes it and scatters
  // it back; the inactive columns stay as they are.
  std::array<std::uint64_t, 25> one;
  for (std::size_t j = 0; j < active_; ++j) {
    for (std::size_t i = 0; i < 25; ++i) one[i] = state_[i][j];
    keccak_f1600(one);
    for (std::size_t i = 0; i < 25; ++i) state_[i][j] = one[i];
  }
  secure_wipe(one.data(), sizeof one);
}

void KeccakX4::absorb_once(const std::uint8_t* const in[4], std::size_t len, std::size_t active) {
  const ByteView views[4] = {{in[0], len}, {in[1], len}, {in[2], len}, {in[3], len}};
  const std::uint8_t pads[4] = {pad_, pad_, pad_, pad_};
  absorb_mixed(views, pads, active);
}

void KeccakX4::absorb_mixed(const ByteView in[4], const std::uint8_t pad[4], std::size_t active) {
  if (active == 0 || active > 4) std::abort();
  // All active sponges share each permute call, so they must need the same number of them. At rate
  // 136, lengths 33 and 135 both give 0 whole blocks and may be mixed, while 136 gives 1 and
  // aborts beside them.
  const std::size_t blocks = in[0].size() / rate_;
  for (std::size_t j = 1; j < active; ++j)
    if (in[j].size() / rate_ != blocks) std::abort();  // a programming error
  active_ = active;
  for (auto& lane : state_) lane[0] = lane[1] = lane[2] = lane[3] = 0;
  for (std::size_t n = 0; n < blocks; ++n) {
    for (std::size_t j = 0; j < active_; ++j)
      for (std::size_t i = 0; i < rate_ / 8; ++i) state_[i][j] ^= x4_load_le64(in[j].data() + n * rate_ + 8 * i);
    permute();
  }
  for (std::size_t j = 0; j < active_; ++j) {
    const std::size_t pos = blocks * rate_, rest = in[j].size() - pos;
    std::size_t b = 0;
    for (; b + 8 <= rest; b += 8) state_[b / 8][j] ^= x4_load_le64(in[j].data() + pos + b);
    for (; b < rest; ++b) state_[b / 8][j] ^= std::uint64_t{in[j][pos + b]} << (8 * (b % 8));
    // rest is below the rate, so the padding always fits in this block. When rest is rate_ - 1
    // both padding bytes fall on the same byte and XOR merges them: 0x1f and 0x80 give 0x9f.
    state_[rest / 8][j] ^= std::uint64_t{pad[j]} << (8 * (rest % 8));
    state_[(rate_ - 1) / 8][j] ^= std::uint64_t{0x80} << (8 * ((rate_ - 1) % 8));
  }
}

void KeccakX4::squeeze_blocks(std::uint8_t* const out[4], std::size_t blocks) {
  for (std::size_t n = 0; n < blocks; ++n) {
    // The first pass also completes the absorb, since the padded block has not been permuted yet.
    permute();
    for (std::size_t j = 0; j < active_; ++j) {
      std::uint8_t* dst = out[j] + n * rate_;
      for (std::size_t i = 0; i < rate_ / 8; ++i) {
        const std::uint64_t v = state_[i][j];
        if constexpr (std::endian::native == std::endian::little) {
          std::memcpy(dst + 8 * i, &v, 8);
        } else {
          for (std::size_t b = 0; b < 8; ++b) dst[8 * i + b] = static_cast<std::uint8_t>(v >> (8 * b));
        }
      }
    }
  }
}

}  // namespace zub::crypto
