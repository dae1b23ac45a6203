#pragma once
// BLAKE3: plain hash, keyed hash and key derivation, incremental, with output of any length.
// Many chunks are hashed side by side with SSE4.1 or AVX2 when the processor has them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/bytes.hpp"

namespace zub::crypto {

class Blake3 {
 public:
  static Blake3 hasher();
  // Keyed hash (a MAC). The key must be exactly 32 bytes; any other size is a programming error
  // and ends the process.
  static Blake3 keyed(ByteView key32);
  // Key derivation: feed the key material with update(), then finalize() gives the derived key.
  // The context must be a fixed, application-specific text (never secret, never variable).
  static Blake3 derive_key(std::string_view context);

  Blake3(const Blake3&) = default;
  Blake3& operator=(const Blake3&) = default;
  ~Blake3();  // wipes: keys and key material pass through the state

  void update(ByteView data);
  // Writes out.size() bytes of output (the extendable output from offset 0). May be called more
  // than once and update() may continue afterwards.
  void finalize(MutableByteView out) const;

 private:
  Blake3(const std::array<std::uint32_t, 8>& key, std::uint32_t flags);
  void compress_pending_block();
  void finish_chunk();
  void merge_stack();
  void push_subtree(const std::array<std::uint32_t, 8>& cv, std::uint64_t chunks);

  std::array<std::uint32_t, 8> key_;
  std::array<std::uint32_t, 8> chunk_cv_;
  std::array<std::uint8_t, 64> block_{};
  // One value per set bit of the chunk count (at most 54 for 2^64 bytes), plus one not yet merged.
  std::array<std::array<std::uint32_t, 8>, 55> stack_{};
  std::uint64_t chunk_counter_ = 0;  // chunks completed before the current one
  std::uint32_t flags_;
  std::uint32_t block_len_ = 0;
  std::uint32_t blocks_compressed_ = 0;  // in the current chunk
  std::uint32_t stack_len_ = 0;
};

std::array<std::uint8_t, 32> blake3_hash(ByteView data);
// The key must be 32 bytes (see Blake3::keyed).
std::array<std::uint8_t, 32> blake3_keyed_hash(ByteView key32, ByteView data);
void blake3_derive_key(std::string_view context, ByteView material, MutableByteView out);

}  // namespace zub::crypto
