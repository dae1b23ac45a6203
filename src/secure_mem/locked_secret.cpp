#include "secure_mem/locked_secret.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/random.hpp"

namespace zub::secure_mem {
namespace {

[[noreturn]] void exit_lock_refused() {
  std::fflush(stdout);
  std::fputs(
      "SECURITY ERROR: OS refused to lock memory page for secret key material.\n"
      "Close other applications to free locked-page quota, then retry.\n",
      stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace

LockedSecret32 locked_secret32_zeroed() {
  // The page is locked before any secret byte is written into it; a refused lock therefore
  // leaves nothing to wipe.
  auto region = platform::LockedRegion::allocate(32);
  if (!region) exit_lock_refused();
  return LockedSecret32(std::move(*region));
}

LockedSecret32 locked_secret32_new(Key32View bytes) {
  LockedSecret32 secret = locked_secret32_zeroed();
  std::memcpy(secret.bytes().data(), bytes.data(), 32);
  return secret;
}

Result<LockedSecret32> locked_secret32_random() {
  LockedSecret32 secret = locked_secret32_zeroed();
  ZUB_TRY(platform::random_fill(secret.bytes()));
  return secret;
}

}  // namespace zub::secure_mem
