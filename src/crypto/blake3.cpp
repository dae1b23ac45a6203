// The BLAKE3 hasher: chunks of 1024 bytes are the leaves of a binary tree whose left subtrees
// always hold a power of two of chunks. Chaining values of completed chunks (or of aligned
// subtrees of them) wait on a stack. They are merged lazily: only when the next value arrives is
// it certain that the ones below are not the right edge of the tree, whose top node must be
// compressed with the ROOT flag. For the same reason the last block of a chunk, and a lone first
// chunk, are only compressed once more input follows.

#include "crypto/blake3.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/blake3_internal.hpp"

namespace zub::crypto {
namespace {

using namespace blake3_detail;

// Largest subtree hashed in one go from the caller's buffer (chunks; a power of two). Its chaining
// values live on the stack: 32 bytes per chunk.
constexpr std::uint64_t kMaxSubtreeChunks = 128;

Words8 words_from_key(ByteView key32) {
  if (key32.size() != 32) {
    std::fputs("BLAKE3 key must be 32 bytes\n", stderr);
    std::abort();
  }
  Words8 key;
  for (std::size_t i = 0; i < 8; ++i) key[i] = load_le32(key32.data() + 4 * i);
  return key;
}

Words8 first_eight(const Words16& v) {
  Words8 out;
  std::copy_n(v.begin(), 8, out.begin());
  return out;
}

// A node whose compression is still to be done: either as an inner node (its chaining value) or
// as the root (as many output blocks as asked for).
struct PendingNode {
  Words8 cv;
  std::array<std::uint8_t, kBlockLen> block;
  std::uint32_t block_len;
  std::uint64_t counter;
  std::uint32_t flags;

  Words8 chaining_value() const { return first_eight(compress(cv, block.data(), block_len, counter, flags)); }

  void root_output(MutableByteView out) const {
    std::uint64_t block_index = 0;
    while (!out.empty()) {
      Words16 v = compress(cv, block.data(), block_len, block_index++, flags | kRoot);
      std::array<std::uint8_t, 64> bytes;
      for (std::size_t i = 0; i < 16; ++i) store_le32(bytes.data() + 4 * i, v[i]);
      const std::size_t take = std::min(out.size(), bytes.size());
      std::memcpy(out.data(), bytes.data(), take);
      out = out.subspan(take);
      secure_wipe(bytes.data(), bytes.size());
      secure_wipe(v.data(), sizeof v);
    }
  }

  ~PendingNode() { secure_wipe(this, sizeof *this); }
};

PendingNode parent_node(const Words8& left, const Words8& right, const Words8& key,
                        std::uint32_t flags) {
  PendingNode node{key, {}, kBlockLen, 0, flags | kParent};
  for (std::size_t i = 0; i < 8; ++i) {
    store_le32(node.block.data() + 4 * i, left[i]);
    store_le32(node.block.data() + 32 + 4 * i, right[i]);
  }
  return node;
}

// Chaining value of the subtree of `chunks` whole chunks (a power of two) at `input`, whose first
// chunk has index `counter`. Every level is hashed with the widest kernel available.
Words8 subtree_cv(const std::uint8_t* input, std::uint64_t chunks, const Words8& key,
                  std::uint64_t counter, std::uint32_t flags) {
  std::array<std::uint8_t, kMaxSubtreeChunks * 32> cvs;
  run_lanes(LaneJob{input, kChunkLen, kBlocksPerChunk, key.data(), counter, 1, flags, kChunkStart,
                    kChunkEnd},
            chunks, cvs.data());
  for (std::uint64_t n = chunks / 2; n >= 1; n /= 2) {
    // Parent i reads children 2i and 2i+1, which sit side by side as one 64-byte block; it writes
    // to slot i, which it has already read (i <= 2i) before any later parent needs it.
    run_lanes(LaneJob{cvs.data(), kBlockLen, 1, key.data(), 0, 0, flags | kParent, 0, 0}, n,
              cvs.data());
  }
  Words8 cv;
  for (std::size_t i = 0; i < 8; ++i) cv[i] = load_le32(cvs.data() + 4 * i);
  secure_wipe(cvs.data(), std::size_t(chunks) * 32);
  return cv;
}

}  // namespace

Blake3::Blake3(const std::array<std::uint32_t, 8>& key, std::uint32_t flags)
    : key_(key), chunk_cv_(key), flags_(flags) {}

Blake3::~Blake3() {
  secure_wipe(key_.data(), sizeof key_);
  secure_wipe(chunk_cv_.data(), sizeof chunk_cv_);
  secure_wipe(block_.data(), sizeof block_);
  secure_wipe(stack_.data(), sizeof stack_);
}

Blake3 Blake3::hasher() { return Blake3(kIv, 0); }

Blake3 Blake3::keyed(ByteView key32) { return Blake3(words_from_key(key32), kKeyedHash); }

Blake3 Blake3::derive_key(std::string_view context) {
  Blake3 context_hasher(kIv, kDeriveKeyContext);
  context_hasher.update(as_bytes(context));
  std::array<std::uint8_t, 32> context_key;
  context_hasher.finalize(context_key);
  Blake3 result(words_from_key(context_key), kDeriveKeyMaterial);
  secure_wipe(context_key.data(), context_key.size());
  return result;
}

void Blake3::compress_pending_block() {
  const std::uint32_t flags = flags_ | (blocks_compressed_ == 0 ? kChunkStart : 0);
  chunk_cv_ = first_eight(compress(chunk_cv_, block_.data(), kBlockLen, chunk_counter_, flags));
  ++blocks_compressed_;
  block_len_ = 0;
  block_.fill(0);
}

void Blake3::finish_chunk() {
  const PendingNode node{chunk_cv_, block_, block_len_, chunk_counter_,
                         flags_ | kChunkEnd | (blocks_compressed_ == 0 ? kChunkStart : 0)};
  push_subtree(node.chaining_value(), 1);
  chunk_cv_ = key_;
  block_.fill(0);
  block_len_ = 0;
  blocks_compressed_ = 0;
}

// Called once more input is known to follow everything on the stack.
void Blake3::merge_stack() {
  while (stack_len_ > std::uint32_t(std::popcount(chunk_counter_))) {
    stack_[stack_len_ - 2] =
        parent_node(stack_[stack_len_ - 2], stack_[stack_len_ - 1], key_, flags_).chaining_value();
    --stack_len_;
  }
}

// Adds the chaining value of a subtree of `chunks` chunks (a power of two) that starts at
// chunk_counter_. Values already on the stack are first merged down to one per set bit of the
// chunk count: the new value's arrival proves none of them is on the right edge any more.
void Blake3::push_subtree(const std::array<std::uint32_t, 8>& cv, std::uint64_t chunks) {
  merge_stack();
  stack_[stack_len_++] = cv;
  chunk_counter_ += chunks;
}

void Blake3::update(ByteView data) {
  while (!data.empty()) {
    const std::size_t chunk_used = blocks_compressed_ * kBlockLen + block_len_;
    if (chunk_used == kChunkLen) {
      finish_chunk();
      continue;
    }
    if (chunk_used == 0 && data.size() >= kChunkLen && (chunk_counter_ > 0 || data.size() > kChunkLen)) {
      // Whole chunks straight from the caller's buffer, as the largest aligned subtree. A subtree
      // that starts the input must not be all of it (it would be the root).
      const std::uint64_t whole =
          chunk_counter_ > 0 ? data.size() / kChunkLen : (data.size() - 1) / kChunkLen;
      std::uint64_t chunks = std::min(std::bit_floor(whole), kMaxSubtreeChunks);
      if (chunk_counter_ > 0) {
        chunks = std::min(chunks, std::uint64_t(1) << std::countr_zero(chunk_counter_));
      }
      push_subtree(subtree_cv(data.data(), chunks, key_, chunk_counter_, flags_), chunks);
      data = data.subspan(chunks * kChunkLen);
      continue;
    }
    if (chunk_used == 0) merge_stack();  // this chunk follows everything on the stack
    if (block_len_ == kBlockLen) {
      compress_pending_block();
      continue;
    }
    if (block_len_ == 0 && data.size() > kBlockLen && blocks_compressed_ + 1 < kBlocksPerChunk) {
      // A full block that is not the chunk's last, straight from the caller's buffer.
      const std::uint32_t flags = flags_ | (blocks_compressed_ == 0 ? kChunkStart : 0);
      chunk_cv_ = first_eight(compress(chunk_cv_, data.data(), kBlockLen, chunk_counter_, flags));
      ++blocks_compressed_;
      data = data.subspan(kBlockLen);
      continue;
    }
    const std::size_t take = std::min<std::size_t>(kBlockLen - block_len_, data.size());
    std::memcpy(block_.data() + block_len_, data.data(), take);
    block_len_ += std::uint32_t(take);
    data = data.subspan(take);
  }
}

void Blake3::finalize(MutableByteView out) const {
  std::uint32_t below = stack_len_;
  PendingNode node{chunk_cv_, block_, block_len_, chunk_counter_,
                   flags_ | kChunkEnd | (blocks_compressed_ == 0 ? kChunkStart : 0)};
  if (blocks_compressed_ == 0 && block_len_ == 0 && stack_len_ > 0) {
    // The input ended on a chunk edge after whole chunks went onto the stack (always at least
    // two): the top two values are the right edge's last parent.
    below = stack_len_ - 2;
    node = parent_node(stack_[below], stack_[below + 1], key_, flags_);
  }
  for (std::uint32_t i = below; i-- > 0;) {
    node = parent_node(stack_[i], node.chaining_value(), key_, flags_);
  }
  node.root_output(out);
}

std::array<std::uint8_t, 32> blake3_hash(ByteView data) {
  Blake3 hasher = Blake3::hasher();
  hasher.update(data);
  std::array<std::uint8_t, 32> out;
  hasher.finalize(out);
  return out;
}

std::array<std::uint8_t, 32> blake3_keyed_hash(ByteView key32, ByteView data) {
  Blake3 hasher = Blake3::keyed(key32);
  hasher.update(data);
  std::array<std::uint8_t, 32> out;
  hasher.finalize(out);
  return out;
}

void blake3_derive_key(std::string_view context, ByteView material, MutableByteView out) {
  Blake3 hasher = Blake3::derive_key(context);
  hasher.update(material);
  hasher.finalize(out);
}

}  // namespace zub::crypto
