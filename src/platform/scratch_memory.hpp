#pragma once
// Large working memory for memory-hard key derivation (64 MiB and more). It comes straight from
// the system in huge pages where the system offers them: in small pages a 64 MiB derivation
// spends a third of its time in 16,000 page faults and the TLB misses that follow. The pages are
// left out of core dumps. The caller wipes what it wrote before it gives the memory back.

#include <cstddef>
#include <cstdint>

namespace zub::platform {

// Zero-filled memory of `size` bytes, or nullptr when the system has none to give.
std::uint8_t* map_scratch_memory(std::size_t size);
// Returns memory of map_scratch_memory with the same size.
void unmap_scratch_memory(std::uint8_t* memory, std::size_t size);

}  // namespace zub::platform
