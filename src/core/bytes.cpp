/*
 * Wipes buffers and compares byte strings without stopping at the first difference.
 */
#include "core/bytes.hpp"

#include <cstring>

namespace zub {

void secure_wipe(void* data, std::size_t size) {
  if (size == 0) return;
  explicit_bzero(data, size);
}

bool equal_constant_time(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  volatile std::uint8_t diff = 0;
  // Differences pile up in diff, so the loop's length depends on the size alone.
  for (std::size_t i = 0; i < a.size(); ++i) diff = diff | (a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace zub
