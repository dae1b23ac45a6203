#include <sys/mman.h>

#include <cstdint>

#include "platform/scratch_memory.hpp"

namespace zub::platform {
namespace {

// Transparent huge pages are 2 MiB on x86-64; only whole, aligned 2 MiB ranges can use them.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

std::uint8_t* map_scratch_memory(std::size_t size) {
  if (size == 0 || size > SIZE_MAX - kHugePage) return nullptr;
  // Map a huge page more than asked, then give back the unaligned head and the tail.
  const std::size_t mapped = size + kHugePage;
  void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::size_t head = aligned - start;
  const std::size_t tail = mapped - head - size;
  if (head != 0) ::munmap(raw, head);
  if (tail != 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  auto* memory = reinterpret_cast<std::uint8_t*>(aligned);
  // Both are hints: a system without huge pages or without the dump flag still gives memory.
  ::madvise(memory, size, MADV_HUGEPAGE);
  ::madvise(memory, size, MADV_DONTDUMP);
  return memory;
}

void unmap_scratch_memory(std::uint8_t* memory, std::size_t size) {
  if (memory != nullptr && size != 0) ::munmap(memory, size);
}

}  // namespace zub::platform
