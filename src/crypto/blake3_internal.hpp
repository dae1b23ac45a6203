#pragma once
// Pieces shared by the BLAKE3 hasher and its SIMD kernels. Not for use outside src/crypto.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zub::crypto::blake3_detail {

inline constexpr std::size_t kBlockLen = 64;
inline constexpr std::size_t kChunkLen = 1024;
inline constexpr std::size_t kBlocksPerChunk = kChunkLen / kBlockLen;

// Domain flags of the compression function.
inline constexpr std::uint32_t kChunkStart = 1u << 0;
inline constexpr std::uint32_t kChunkEnd = 1u << 1;
inline constexpr std::uint32_t kParent = 1u << 2;
inline constexpr std::uint32_t kRoot = 1u << 3;
inline constexpr std::uint32_t kKeyedHash = 1u << 4;
inline constexpr std::uint32_t kDeriveKeyContext = 1u << 5;
inline constexpr std::uint32_t kDeriveKeyMaterial = 1u << 6;

inline constexpr std::array<std::uint32_t, 8> kIv = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u,
                                                     0xA54FF53Au, 0x510E527Fu, 0x9B05688Cu,
                                                     0x1F83D9ABu, 0x5BE0CD19u};

// Which message word each G input takes in each of the seven rounds: round r uses the word
// permutation applied r times.
inline constexpr std::array<std::array<std::uint8_t, 16>, 7> kSchedule = [] {
  constexpr std::array<std::uint8_t, 16> permutation = {2, 6,  3,  10, 7,  0,  4,  13,
                                                        1, 11, 12, 5,  9, 14, 15, 8};
  std::array<std::array<std::uint8_t, 16>, 7> schedule{};
  for (std::uint8_t i = 0; i < 16; ++i) schedule[0][i] = i;
  for (std::size_t r = 1; r < 7; ++r)
    for (std::size_t i = 0; i < 16; ++i) schedule[r][i] = schedule[r - 1][permutation[i]];
  return schedule;
}();

using Words8 = std::array<std::uint32_t, 8>;
using Words16 = std::array<std::uint32_t, 16>;

inline std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
inline void store_le32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

// The compression function: all sixteen output words (the first eight are the new chaining value;
// all sixteen are root output bytes).
Words16 compress(const Words8& cv, const std::uint8_t* block, std::uint32_t block_len,
                 std::uint64_t counter, std::uint32_t flags);

// Work for a kernel that runs several independent inputs ("lanes") through the compression
// function side by side. Lane i reads `blocks` consecutive blocks at input + i * stride, uses
// counter + i * counter_step, and writes its 32-byte chaining value at out + 32 * i.
// Whole chunks: stride 1024, 16 blocks, step 1, start/end flags CHUNK_START/CHUNK_END.
// Parents: stride 64 (two child values side by side), 1 block, step 0, flags PARENT.
struct LaneJob {
  const std::uint8_t* input;
  std::size_t stride;
  std::size_t blocks;
  const std::uint32_t* key;  // 8 words
  std::uint64_t counter;
  std::uint64_t counter_step;
  std::uint32_t flags;
  std::uint32_t start_flags;
  std::uint32_t end_flags;
};

// Runs `lanes` lanes of `job` with the widest kernel the processor offers.
void run_lanes(const LaneJob& job, std::size_t lanes, std::uint8_t* out);

// Kernels: each runs exactly its own number of lanes.
void lanes_x1(const LaneJob& job, std::uint8_t* out);
void lanes_x4_sse41(const LaneJob& job, std::uint8_t* out);
void lanes_x8_avx2(const LaneJob& job, std::uint8_t* out);
void lanes_x16_avx512(const LaneJob& job, std::uint8_t* out);

// The kernel set in use; tests switch it to compare every kernel against the portable code.
enum class Backend { kPortable, kSse41, kAvx2, kAvx512 };
Backend best_backend();          // the widest the processor supports
Backend active_backend();
void set_backend(Backend backend);  // clamped to what the processor supports

}  // namespace zub::crypto::blake3_detail
