/*
 * Uses the raw input bytes as both message and context of one error, then renders it.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  zub::Error e = zub::Error(text).context(text);
  (void)e.render();
  return 0;
}
