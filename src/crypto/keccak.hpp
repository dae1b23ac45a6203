#pragma once
// Keccak-f[1600] sponge: SHA3-256, SHA3-512, SHAKE128, SHAKE256 (incremental absorb and
// streamed squeeze) and the original Keccak-256 (0x01 padding) used by EVM and TRON addresses.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/bytes.hpp"

namespace zub::crypto {

class KeccakSponge {
 public:
  static KeccakSponge sha3_256() { return KeccakSponge(136, 0x06); }
  static KeccakSponge sha3_512() { return KeccakSponge(72, 0x06); }
  static KeccakSponge shake128() { return KeccakSponge(168, 0x1f); }
  static KeccakSponge shake256() { return KeccakSponge(136, 0x1f); }
  static KeccakSponge keccak256() { return KeccakSponge(136, 0x01); }

  ~KeccakSponge();  // wipes the state: sponges absorb secret seeds
  KeccakSponge(const KeccakSponge&) = default;
  KeccakSponge& operator=(const KeccakSponge&) = default;

  // Absorbs more input; only before the first squeeze.
  void absorb(ByteView data);
  // Squeezes the next out.size() bytes; the first call pads and finishes absorbing. Successive
  // calls continue the same output stream.
  void squeeze(MutableByteView out);

 private:
  KeccakSponge(std::size_t rate, std::uint8_t pad) : rate_(rate), pad_(pad) {}
  void finish();

  std::array<std::uint64_t, 25> state_{};
  std::size_t rate_;
  std::uint8_t pad_;
  std::size_t offset_ = 0;  // bytes absorbed into, or squeezed from, the current block
  bool squeezing_ = false;
};

// The Keccak-f[1600] permutation (24 rounds) on a state of 25 lanes.
void keccak_f1600(std::array<std::uint64_t, 25>& state);

std::array<std::uint8_t, 32> sha3_256(ByteView data);
std::array<std::uint8_t, 64> sha3_512(ByteView data);
std::array<std::uint8_t, 32> keccak256(ByteView data);
void shake128(ByteView data, MutableByteView out);
void shake256(ByteView data, MutableByteView out);

}  // namespace zub::crypto
