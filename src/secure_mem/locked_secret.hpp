#pragma once
// A 32-byte secret key in memory locked against paging, wiped when released.

#include <cstdint>
#include <span>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "platform/locked_memory.hpp"

namespace zub::secure_mem {

using Key32View = std::span<const std::uint8_t, 32>;

// Move-only owner of one 32-byte secret. Each secret has a locked page of its own, so releasing
// one never unlocks another. Whatever a holder copies or derives from the bytes is the holder's
// to wipe.
class LockedSecret32 {
 public:
  LockedSecret32(LockedSecret32&&) noexcept = default;
  LockedSecret32& operator=(LockedSecret32&&) noexcept = default;
  LockedSecret32(const LockedSecret32&) = delete;
  LockedSecret32& operator=(const LockedSecret32&) = delete;
  ~LockedSecret32() = default;  // the region zeroes, unlocks and frees its page

  // The secret bytes (must not be called on a moved-from value).
  Key32View view() const { return Key32View(region_.data(), 32); }
  // Writable access for filling the key in place (key derivation straight into locked memory).
  std::span<std::uint8_t, 32> bytes() { return std::span<std::uint8_t, 32>(region_.data(), 32); }
  // Zeroes, unlocks and frees the page now; the value is empty afterwards.
  void release() { region_.release(); }
  bool empty() const { return region_.empty(); }

 private:
  explicit LockedSecret32(platform::LockedRegion region) : region_(std::move(region)) {}
  friend LockedSecret32 locked_secret32_zeroed();

  platform::LockedRegion region_;
};

// A locked secret holding a copy of `bytes` (the caller's copy is not wiped). When the system
// refuses to lock the page, the process prints
//   "SECURITY ERROR: OS refused to lock memory page for secret key material."
//   "Close other applications to free locked-page quota, then retry."
// on standard error and exits with code 1; this never returns an error.
LockedSecret32 locked_secret32_new(Key32View bytes);
// A locked secret of 32 zero bytes, to be filled in place; same exit on a refused lock.
LockedSecret32 locked_secret32_zeroed();
// A locked secret of 32 random bytes, written straight into the locked page. The random source's
// error is returned; a refused lock exits as above.
Result<LockedSecret32> locked_secret32_random();

}  // namespace zub::secure_mem
