#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include "platform/locked_memory.hpp"
#include "platform/os_error.hpp"

namespace zub::platform {
namespace {

std::mutex g_hook_mutex;
MemoryLockCall g_lock_call;
ReleaseObserver g_release_observer;

Status lock_pages(void* address, std::size_t length) {
  {
    std::lock_guard lock(g_hook_mutex);
    if (g_lock_call) return g_lock_call(address, length);
  }
  // The system call itself: sanitizer runtimes replace mlock() with a no-op.
  if (::syscall(SYS_mlock, address, length) != 0) return std::unexpected(last_os_error());
  return {};
}

std::size_t page_size() {
  long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

}  // namespace

Result<LockedRegion> LockedRegion::allocate(std::size_t size) {
  const std::size_t page = page_size();
  const std::size_t mapped = size == 0 ? page : (size + page - 1) / page * page;
  void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return std::unexpected(last_os_error());
  // Locked before any secret byte is written, so the secret never sits in a pageable page.
  if (auto locked = lock_pages(base, mapped); !locked) {
    ::munmap(base, mapped);
    return std::unexpected(std::move(locked).error());
  }
  // Keeping keys out of core dumps is best effort: a kernel without the flag still works.
  ::madvise(base, mapped, MADV_DONTDUMP);
  LockedRegion region;
  region.base_ = static_cast<std::uint8_t*>(base);
  region.mapped_ = mapped;
  region.size_ = size;
  return region;
}

void LockedRegion::release() {
  if (base_ == nullptr) return;
  secure_wipe(base_, mapped_);
  {
    std::lock_guard lock(g_hook_mutex);
    if (g_release_observer) g_release_observer(ByteView(base_, mapped_));
  }
  ::syscall(SYS_munlock, base_, mapped_);
  ::munmap(base_, mapped_);
  base_ = nullptr;
  mapped_ = 0;
  size_ = 0;
}

void set_memory_lock_for_tests(MemoryLockCall call) {
  std::lock_guard lock(g_hook_mutex);
  g_lock_call = std::move(call);
}

void set_release_observer_for_tests(ReleaseObserver observer) {
  std::lock_guard lock(g_hook_mutex);
  g_release_observer = std::move(observer);
}

}  // namespace zub::platform
