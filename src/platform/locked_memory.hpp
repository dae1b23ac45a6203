#pragma once
// Memory for secret keys: whole pages of their own, locked against paging and left out of core
// dumps. Because every region has its own pages, unlocking one region never unlocks another
// secret that happened to share a page with it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::platform {

class LockedRegion {
 public:
  // Maps zero-filled pages holding at least `size` bytes and locks them. Fails (leaving nothing
  // mapped) when the system refuses the lock, for example over the locked-memory limit.
  static Result<LockedRegion> allocate(std::size_t size);

  LockedRegion() = default;
  LockedRegion(const LockedRegion&) = delete;
  LockedRegion& operator=(const LockedRegion&) = delete;
  LockedRegion(LockedRegion&& other) noexcept
      : base_(std::exchange(other.base_, nullptr)),
        mapped_(std::exchange(other.mapped_, 0)),
        size_(std::exchange(other.size_, 0)) {}
  LockedRegion& operator=(LockedRegion&& other) noexcept {
    if (this != &other) {
      release();
      base_ = std::exchange(other.base_, nullptr);
      mapped_ = std::exchange(other.mapped_, 0);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  // Zeroes every byte, then unlocks and unmaps the pages.
  ~LockedRegion() { release(); }

  std::uint8_t* data() { return base_; }
  const std::uint8_t* data() const { return base_; }
  std::size_t size() const { return size_; }
  bool empty() const { return base_ == nullptr; }
  void release();

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t mapped_ = 0;
  std::size_t size_ = 0;
};

// Tests may replace the page-locking call to exercise a refusal; pass an empty function to
// restore the system call.
using MemoryLockCall = std::function<Status(void* address, std::size_t length)>;
void set_memory_lock_for_tests(MemoryLockCall call);
// Tests may watch a region's bytes after they were zeroed and before the pages are unlocked.
using ReleaseObserver = std::function<void(ByteView wiped)>;
void set_release_observer_for_tests(ReleaseObserver observer);

}  // namespace zub::platform
