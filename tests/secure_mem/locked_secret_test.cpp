/*
 * Tests the locked 32-byte secret and the entropy self-test, using hooks in the platform layer to
 * watch a release or make the lock or random source fail. Tests that set a hook in their own
 * process reset it with {} before asserting, so an early return cannot leave it in place. The
 * refusal tests change the lock or the limits inside EXPECT_EXIT, whose statement runs in a child
 * process, so the other tests keep theirs.
 */
#include "secure_mem/locked_secret.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "platform/locked_memory.hpp"
#include "platform/random.hpp"
#include "secure_mem/entropy.hpp"

namespace zub::secure_mem {
namespace {

// Matched with Eq against everything written to stderr, so one extra line of output fails the
// death tests.
const std::string kRefusedLines =
    "SECURITY ERROR: OS refused to lock memory page for secret key material.\n"
    "Close other applications to free locked-page quota, then retry.\n";

// Bytes 1 to 32: none is zero, so zeros seen after a release can only come from the wipe.
std::array<std::uint8_t, 32> counting_key() {
  std::array<std::uint8_t, 32> key{};
  std::iota(key.begin(), key.end(), std::uint8_t{1});
  return key;
}

TEST(LockedSecret32, HoldsACopyOnItsOwnPage) {
  auto key = counting_key();
  LockedSecret32 a = locked_secret32_new(key);
  LockedSecret32 b = locked_secret32_new(key);
  EXPECT_TRUE(std::equal(a.view().begin(), a.view().end(), key.begin()));
  EXPECT_EQ(key[0], 1);  // the caller's copy is left as it was
  // Address divided by page size gives the page number. Both secrets are alive here, so equal
  // numbers would mean a shared page.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_NE(reinterpret_cast<std::uintptr_t>(a.view().data()) / page,
            reinterpret_cast<std::uintptr_t>(b.view().data()) / page);

  // A move hands over the page itself: the address stays the same and the source becomes empty.
  const std::uint8_t* where = a.view().data();
  LockedSecret32 moved = std::move(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(moved.view().data(), where);
}

TEST(LockedSecret32, ReleaseZeroesTheBytesBeforeThePageIsFreed) {
  auto key = counting_key();
  // The observer copies the bytes out because the page is gone afterwards. It holds a reference to
  // this vector and must be removed before the test ends.
  std::vector<std::uint8_t> seen;
  platform::set_release_observer_for_tests(
      [&](ByteView wiped) { seen.assign(wiped.begin(), wiped.begin() + 32); });
  { LockedSecret32 secret = locked_secret32_new(key); }
  platform::set_release_observer_for_tests({});
  // Needed first, since all_of is true for an empty range and would pass if the observer never
  // ran.
  ASSERT_EQ(seen.size(), 32u);
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(LockedSecret32, RandomKeysComeFromTheRandomSource) {
  auto a = locked_secret32_random();
  auto b = locked_secret32_random();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(std::equal(a->view().begin(), a->view().end(), b->view().begin()));

  platform::set_random_source_for_tests(
      [](MutableByteView) -> Status { return fail("Function not implemented"); });
  auto broken = locked_secret32_random();
  platform::set_random_source_for_tests({});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().render(), "Function not implemented");
}

TEST(LockedSecret32DeathTest, RefusedLockPrintsTwoLinesAndExitsWithOne) {
  EXPECT_EXIT(
      {
        platform::set_memory_lock_for_tests(
            [](void*, std::size_t) -> Status { return fail("Cannot allocate memory"); });
        (void)locked_secret32_new(counting_key());
      },
      ::testing::ExitedWithCode(1), ::testing::Eq(kRefusedLines));
}

// The same, with the system itself refusing: no right to lock beyond the limit, and a limit of 0.
void refuse_real_locks() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) == 0) {
    // CAP_IPC_LOCK lets a process lock memory past RLIMIT_MEMLOCK, so without dropping it a limit
    // of 0 would not bind a privileged run.
    data[CAP_TO_INDEX(CAP_IPC_LOCK)].effective &= ~CAP_TO_MASK(CAP_IPC_LOCK);
    ::syscall(SYS_capset, &header, data);
  }
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_MEMLOCK, &none);
}

TEST(LockedSecret32DeathTest, RefusedBySystemLimit) {
  EXPECT_EXIT(
      {
        refuse_real_locks();
        (void)locked_secret32_new(counting_key());
      },
      ::testing::ExitedWithCode(1), ::testing::Eq(kRefusedLines));
}

TEST(EntropySelfTest, PassesOrCarriesTheSourceError) {
  EXPECT_TRUE(entropy_self_test());
  platform::set_random_source_for_tests(
      [](MutableByteView) -> Status { return fail("Function not implemented"); });
  auto broken = entropy_self_test();
  platform::set_random_source_for_tests({});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().render(), "system CSPRNG unavailable: Function not implemented");
}

}  // namespace
}  // namespace zub::secure_mem
