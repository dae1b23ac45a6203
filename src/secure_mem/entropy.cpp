/*
 * Checks the random source by drawing a throwaway sample; only the call's status counts.
 */
#include "secure_mem/entropy.hpp"

#include <array>
#include <cstdint>

#include "core/bytes.hpp"
#include "platform/random.hpp"

namespace zub::secure_mem {

Status entropy_self_test() {
  std::array<std::uint8_t, 32> sample{};
  Status drawn = platform::random_fill(sample);
  // Wiped before the status is examined, so neither outcome skips it.
  secure_wipe(sample);
  if (!drawn) return fail_with(std::move(drawn).error(), "system CSPRNG unavailable");
  return {};
}

}  // namespace zub::secure_mem
