#pragma once
// Byte strings, and the wiping buffer that holds secrets larger than 32 bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace zub {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using MutableByteView = std::span<std::uint8_t>;

// Overwrites memory with zeros in a way the compiler may not remove.
void secure_wipe(void* data, std::size_t size);
inline void secure_wipe(MutableByteView bytes) { secure_wipe(bytes.data(), bytes.size()); }

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view as_text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Constant-time equality of two byte strings of the same length (false for different lengths).
bool equal_constant_time(ByteView a, ByteView b);

// A byte buffer for secret material: move-only, wiped when it is destroyed, cleared or resized
// smaller. It never reallocates behind the caller's back (no push_back), so no unwiped copy is left.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  explicit SecretBytes(ByteView from) : bytes_(from.begin(), from.end()) {}
  // Takes over a buffer that already holds the secret (no copy is left behind).
  explicit SecretBytes(Bytes&& adopt) noexcept : bytes_(std::move(adopt)) { adopt.clear(); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  ~SecretBytes() { wipe(); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
  ByteView view() const { return {bytes_.data(), bytes_.size()}; }
  MutableByteView span() { return {bytes_.data(), bytes_.size()}; }
  operator ByteView() const { return view(); }
  std::string_view text() const { return as_text(view()); }
  // An explicit copy (secrets are never copied implicitly).
  SecretBytes clone() const { return SecretBytes(view()); }
  // Keeps the first n bytes, wiping the rest (the buffer is not moved).
  void shrink_to(std::size_t n) {
    if (n >= bytes_.size()) return;
    secure_wipe(bytes_.data() + n, bytes_.size() - n);
    bytes_.resize(n);
  }
  // Wipes and empties the buffer, releasing its memory.
  void wipe() {
    if (!bytes_.empty()) secure_wipe(bytes_.data(), bytes_.size());
    // The memory goes back too: a wiped file-sized buffer is not kept for nothing.
    std::vector<std::uint8_t>().swap(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace zub
