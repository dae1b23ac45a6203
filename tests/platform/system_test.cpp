// Environment, host, clock, paths, free space, random source and locked pages.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "platform/clock.hpp"
#include "platform/disk.hpp"
#include "platform/env.hpp"
#include "platform/env_guard.hpp"
#include "platform/host.hpp"
#include "platform/locked_memory.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "platform/scratch_memory.hpp"
#include "platform/temp_folder.hpp"

namespace zub::platform {
namespace {

using testing::EnvGuard;

// env_var hands back the raw bytes, while env_text gives nothing when they are not UTF-8. D0 96 is
// one two-byte character; FF cannot occur in UTF-8 at all.
TEST(Env, TextReadsOnlyValidUtf8) {
  EnvGuard env;
  env.set("ZUB_TEST_PLAIN", "\xD0\x96 value");
  env.set("ZUB_TEST_BAD", "a\xFF");
  env.set("ZUB_TEST_UNSET", std::nullopt);
  EXPECT_EQ(env_text("ZUB_TEST_PLAIN"), "\xD0\x96 value");
  EXPECT_EQ(env_var("ZUB_TEST_BAD"), "a\xFF");
  EXPECT_EQ(env_text("ZUB_TEST_BAD"), std::nullopt);
  EXPECT_EQ(env_var("ZUB_TEST_UNSET"), std::nullopt);
}

TEST(Paths, LocalAppDataFollowsXdgThenHome) {
  EnvGuard env;
  env.set("XDG_DATA_HOME", "/x/data");
  env.set("HOME", "/home/u");
  EXPECT_EQ(local_app_data_dir(), fs::path("/x/data"));
  // A relative or empty XDG_DATA_HOME counts as unset, and the folder is then built from HOME.
  env.set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(local_app_data_dir(), fs::path("/home/u/.local/share"));
  env.set("XDG_DATA_HOME", "");
  EXPECT_EQ(local_app_data_dir(), fs::path("/home/u/.local/share"));
  env.set("HOME", std::nullopt);
  env.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(local_app_data_dir(), std::nullopt);
}

TEST(Paths, ATypedTildeIsTheHomeFolder) {
  EnvGuard env;
  // Each row gives HOME, the typed text and the path expected. The slash between the two parts
  // must not double: "/home/u/" with "~/notes.txt" gives one slash, and "/" with "~/x" gives "/x",
  // not "//x". A quoted tilde is not the first character, so that text stays as typed.
  const struct {
    std::optional<std::string> home;
    std::string typed, want;
  } cases[] = {
      {"/home/u", "~/notes.txt", "/home/u/notes.txt"},
      {"/home/u/", "~/notes.txt", "/home/u/notes.txt"},
      {"/home/u", "~", "/home/u"},
      {"/home/u", "~/", "/home/u/"},
      {"/", "~/x", "/x"},
      {"/", "~", "/"},
      {"/home/u", "~other/x", "~other/x"},   // another user's home is not looked up
      {"/home/u", "a/~/x", "a/~/x"},         // only at the start
      {"/home/u", "\"~/x\"", "\"~/x\""},
      {"relative", "~/x", "~/x"},            // a HOME that is no absolute path is not used
      {"", "~/x", "~/x"},
      {std::nullopt, "~/x", "~/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed + " with HOME " + c.home.value_or("unset"));
    // The guard saves HOME on the first row only, so its destructor restores the value from before
    // the test and not that of an earlier row.
    env.set("HOME", c.home);
    EXPECT_EQ(typed_path(c.typed), c.want);
  }
}

TEST(Paths, ExecutableAndTempFolder) {
  auto exe = executable_path();
  ASSERT_TRUE(exe);
  // Ties this test to the name of the built test program; renaming the program means changing it
  // here.
  EXPECT_EQ(exe->filename(), "test_platform");
  EnvGuard env;
  env.set("TMPDIR", "/var/tmp");
  EXPECT_EQ(temp_dir(), fs::path("/var/tmp"));
  env.set("TMPDIR", std::nullopt);
  EXPECT_EQ(temp_dir(), fs::path("/tmp"));
}

TEST(Paths, ResolveFoldsDotsAndFollowsLinksOfExistingPart) {
  testing::TempFolder dir;
  fs::create_directory(dir / "real");
  fs::create_symlink(dir / "real", dir / "link");
  // The temporary folder may itself lie behind a link, so expected paths are built from its
  // resolved form.
  const fs::path base = *resolve_path(dir.path());
  EXPECT_EQ(*resolve_path(dir / "data" / ".." / "x"), base / "x");
  // The link is followed first, since it exists; "missing" does not exist and is folded away with
  // the ".." after it. The result is therefore under "real", not under "link".
  EXPECT_EQ(*resolve_path(dir / "link" / "missing" / ".." / "y"), base / "real" / "y");
  EXPECT_TRUE(resolve_path("relative/x")->is_absolute());
}

TEST(Paths, TextShowsInvalidBytesEscaped) {
  // The literal is split because a hex escape takes every hex digit that follows, and "b" is one.
  EXPECT_EQ(path_text("/a/\xFF"
                      "b"),
            "/a/\\x{ff}b");
  EXPECT_EQ(path_text("/\xD0\x96"), "/\xD0\x96");
}

TEST(Host, NamesAndProcessId) {
  EXPECT_EQ(process_id(), static_cast<std::uint32_t>(::getpid()));
  EXPECT_TRUE(computer_name().has_value());
  auto user = user_name();
  ASSERT_TRUE(user);
  EXPECT_FALSE(user->empty());
}

TEST(Clock, UnixSecondsClampBefore1970AndTestClockRestores) {
  // The result is unsigned, so five seconds before 1970 must become 0 rather than wrap to a huge
  // number.
  set_wall_clock_for_tests([] { return WallTime{-5, 0}; });
  EXPECT_EQ(unix_now_secs(), 0u);
  set_wall_clock_for_tests([] { return WallTime{1700000000, 5}; });
  EXPECT_EQ(unix_now_secs(), 1700000000u);
  // An empty function brings back the real clock, which the next check expects to be past
  // 1700000000, a moment in November 2023.
  set_wall_clock_for_tests({});
  EXPECT_GT(unix_now_secs(), 1700000000u);
  std::uint64_t a = monotonic_nanos();
  // Two reads may fall on the same value, so equal is accepted and only going backwards fails.
  EXPECT_GE(monotonic_nanos(), a);
}

TEST(Clock, LocalTimeInUtcZone) {
  EnvGuard env;
  // The C library keeps its own copy of the zone, so each change of TZ is followed by tzset.
  env.set("TZ", "UTC");
  ::tzset();
  CivilTime t = local_time(1709210096);
  EXPECT_EQ(format_civil(t, "%Y-%m-%d %H:%M:%S"), "2024-02-29 12:34:56");
  EXPECT_EQ(t.utc_offset_secs, 0);
  // In a POSIX TZ string the sign counts westwards, so "UTC-3" is three hours ahead of UTC:
  // 12:34:56 becomes 15:34:56 and the offset is +10800 seconds.
  env.set("TZ", "UTC-3");
  ::tzset();
  EXPECT_EQ(local_time(1709210096).hour, 15u);
  EXPECT_EQ(local_time(1709210096).utc_offset_secs, 3 * 3600);
  env.set("TZ", "UTC");
  ::tzset();
}

TEST(Disk, FreeSpaceAndReplacement) {
  testing::TempFolder dir;
  auto real = free_space(dir.path());
  ASSERT_TRUE(real);
  EXPECT_GT(*real, 0u);
  EXPECT_FALSE(free_space(dir / "missing"));
  // The replacement ignores the path and reports 1024 bytes. After the reset the real figure must
  // be larger, so the test needs more than 1 KiB free.
  set_free_space_for_tests([](const fs::path&) -> Result<std::uint64_t> { return 1024; });
  EXPECT_EQ(*free_space(dir.path()), 1024u);
  set_free_space_for_tests({});
  EXPECT_GT(*free_space(dir.path()), 1024u);
}

TEST(Random, FillsAndCanBeBroken) {
  std::uint8_t a[32] = {}, b[32] = {};
  ASSERT_TRUE(random_fill(a));
  ASSERT_TRUE(random_fill(b));
  // Two random fills of 32 bytes agree with a chance of 1 in 2^256, so equal buffers mean the
  // source is not working.
  EXPECT_NE(std::memcmp(a, b, 32), 0);
  set_random_source_for_tests(
      [](MutableByteView) -> Status { return fail("Function not implemented"); });
  auto broken = random_fill(a);
  // The real source is put back before the ASSERT, so a failure here cannot leave later tests with
  // the broken one.
  set_random_source_for_tests({});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().render(), "Function not implemented");
}

TEST(ScratchMemory, ZeroFilledAndAlignedForHugePages) {
  EXPECT_EQ(map_scratch_memory(0), nullptr);
  // One small size, one of 3 MiB and 5 bytes that is no multiple of a page, and one of many huge
  // pages.
  for (std::size_t size : {std::size_t{4096}, (std::size_t{3} << 20) + 5, std::size_t{64} << 20}) {
    std::uint8_t* memory = map_scratch_memory(size);
    ASSERT_NE(memory, nullptr) << size;
    // Only a range that starts on a 2 MiB boundary can be backed by huge pages.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % (std::uintptr_t{2} << 20), 0u) << size;
    EXPECT_TRUE(std::all_of(memory, memory + size, [](std::uint8_t b) { return b == 0; })) << size;
    // Writing the whole range shows that it is writable up to its last byte, also where the size
    // ends inside a page.
    std::memset(memory, 0xA5, size);
    EXPECT_EQ(memory[size - 1], 0xA5);
    unmap_scratch_memory(memory, size);
  }
}

TEST(LockedMemory, RegionsHaveOwnLockedPagesAndAreWipedOnRelease) {
  auto first = LockedRegion::allocate(32);
  auto second = LockedRegion::allocate(32);
  ASSERT_TRUE(first && second);
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto page_of = [&](const LockedRegion& r) {
    return reinterpret_cast<std::uintptr_t>(r.data()) / page;
  };
  // Memory is locked and unlocked by whole pages, so two regions on one page would lose their lock
  // together when either was released. With 4096-byte pages, addresses 0x1000 and 0x1020 would
  // both give page 1 here.
  EXPECT_NE(page_of(*first), page_of(*second));
  unsigned char resident = 0;
  // mincore accepts only an address at the start of a page, so this also requires data() to be
  // page-aligned. The lowest bit of its answer says whether the page is in memory.
  ASSERT_EQ(::mincore(second->data(), 1, &resident), 0);
  EXPECT_TRUE(resident & 1);  // locked pages are resident

  std::memset(first->data(), 0xAB, 32);
  bool seen = false, all_zero = false;
  // The observer reads the bytes during release(), so it has to be called after the wipe and while
  // the pages are still mapped.
  set_release_observer_for_tests([&](ByteView wiped) {
    seen = true;
    all_zero = std::all_of(wiped.begin(), wiped.end(), [](std::uint8_t b) { return b == 0; });
  });
  first->release();
  set_release_observer_for_tests({});
  EXPECT_TRUE(seen);
  EXPECT_TRUE(all_zero);
  EXPECT_TRUE(first->empty());
  second->data()[0] = 1;  // the other region is still mapped and usable
}

TEST(LockedMemory, RefusedLockLeavesNothingMapped) {
  void* seen_address = nullptr;
  // Stands in for the lock call: it notes the address that was mapped and then refuses, which
  // drives allocate() into its failure path.
  set_memory_lock_for_tests([&](void* address, std::size_t) -> Status {
    seen_address = address;
    return fail("Cannot allocate memory");
  });
  auto region = LockedRegion::allocate(32);
  set_memory_lock_for_tests({});
  ASSERT_FALSE(region);
  EXPECT_EQ(region.error().render(), "Cannot allocate memory");
  unsigned char resident = 0;
  // mincore fails for an address range that is not mapped.
  EXPECT_NE(::mincore(seen_address, 1, &resident), 0);  // unmapped again
}

}  // namespace
}  // namespace zub::platform
