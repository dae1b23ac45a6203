#pragma once
// Four Keccak-f[1600] sponges stepped side by side, for the samplers of ML-KEM and ML-DSA that
// expand many independent seeds of the same length (matrix entries, noise and mask polynomials).
// With AVX2 one permutation call serves all four; the portable path permutes each sponge in turn
// with the one-lane code. Not for use outside src/crypto.

#include <cstddef>
#include <cstdint>

#include "core/bytes.hpp"

namespace zub::crypto {

class KeccakX4 {
 public:
  static constexpr std::size_t kShake128Rate = 168;
  static constexpr std::size_t kShake256Rate = 136;
  static KeccakX4 shake128() { return KeccakX4(kShake128Rate, 0x1f); }
  static KeccakX4 shake256() { return KeccakX4(kShake256Rate, 0x1f); }

  ~KeccakX4();  // wipes the states: the seeds may be secret
  KeccakX4(const KeccakX4&) = delete;
  KeccakX4& operator=(const KeccakX4&) = delete;
  KeccakX4(KeccakX4&&) = default;

  // Absorbs one whole message per sponge, all `len` bytes long, and pads. Only the first
  // `active` sponges (1 to 4) are used; the others are not read and their output not written.
  void absorb_once(const std::uint8_t* const in[4], std::size_t len, std::size_t active);
  // The same with a message of its own length and its own padding byte per sponge (SHA3-256 and
  // SHAKE256 share a rate, so one pass can serve both); the messages must span the same number of
  // whole blocks. The 0x06 of SHA3 or the 0x1f of SHAKE replaces the group's padding byte.
  void absorb_mixed(const ByteView in[4], const std::uint8_t pad[4], std::size_t active);
  // Squeezes the next `blocks` whole blocks (the rate each) of every active sponge to out[i].
  void squeeze_blocks(std::uint8_t* const out[4], std::size_t blocks);
  std::size_t rate() const { return rate_; }

 private:
  KeccakX4(std::size_t rate, std::uint8_t pad) : rate_(rate), pad_(pad) {}
  void permute();

  alignas(32) std::uint64_t state_[25][4] = {};  // lane i of sponge j at state_[i][j]
  std::size_t rate_;
  std::uint8_t pad_;
  std::size_t active_ = 0;
};

namespace keccak_detail {
// The four-lane permutations; the caller has checked the processor (pq_simd).
void keccak_f1600_x4_avx2(std::uint64_t (&state)[25][4]);
void keccak_f1600_x4_avx512(std::uint64_t (&state)[25][4]);
}  // namespace keccak_detail

}  // namespace zub::crypto
