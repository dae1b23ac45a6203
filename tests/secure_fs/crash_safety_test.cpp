// A writer killed at any moment leaves the target whole: the old content or the new, never a torn
// or missing file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/temp_folder.hpp"
#include "support/files.hpp"
#include "secure_fs/owner_files.hpp"
#include "support/looping_child.hpp"

namespace zub::secure_fs {
namespace {

bool has_temp_files(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with(".state.bin.tmp-")) return true;
  return false;
}

// A child process that writes `a` and `b` in turn to `target` until it is killed.
pid_t start_writer(const fs::path& target, const std::string& a, const std::string& b) {
  return test::start_looping_child([&](unsigned i) {
    return static_cast<bool>(write_atomic_owner_only(target, as_bytes(i % 2 ? b : a)));
  });
}

TEST(CrashSafety, KilledWriterLeavesOldOrNewContentWhole) {
  testing::TempFolder dir;
  const fs::path target = dir / "state.bin";
  // Different lengths and different bytes everywhere, so any torn mix is visible.
  const std::string first(4 << 20, 'a');
  const std::string second(6 << 20, 'b');
  ASSERT_TRUE(write_atomic_owner_only(target, as_bytes(first)));

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(500, 40000);
  int killed_mid_write = 0;
  for (int round = 0; round < 30; ++round) {
    const pid_t child = start_writer(target, first, second);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed with status " << status;

    const std::string seen = test::read_file(target);
    ASSERT_TRUE(seen == first || seen == second)
        << "round " << round << ": torn target of " << seen.size() << " bytes";
    if (has_temp_files(dir.path())) ++killed_mid_write;
  }
  // The rounds must really have hit writes in progress, or the test proves nothing.
  EXPECT_GT(killed_mid_write, 0);
}

std::vector<std::string> temp_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with(".state.bin.tmp-"))
      names.push_back(entry.path().filename().string());
  return names;
}

// A writer killed between creating its temporary file and the rename leaves the file (a whole
// copy of the state) behind; the next write of the same file removes it. A temporary file of a
// writer that still runs is left alone, and so is anything that only looks similar.
TEST(CrashSafety, NextWriteRemovesTempFilesOfKilledWritersOnly) {
  testing::TempFolder dir;
  const fs::path target = dir / "state.bin";
  const std::string big(8 << 20, 's');
  std::vector<std::string> left;
  for (int round = 0; round < 200 && left.empty(); ++round) {
    const pid_t child = start_writer(target, big, big);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round % 20));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    left = temp_files(dir.path());
  }
  ASSERT_FALSE(left.empty()) << "no writer was killed mid-write";

  // A writer that is alive (a sleeping child stands for it), and names that are not ours.
  pid_t alive = ::fork();
  ASSERT_GE(alive, 0);
  if (alive == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string live_name = ".state.bin.tmp-" + std::to_string(alive) + "-0123456789abcdef";
  const std::vector<std::string> kept = {
      live_name,
      ".state.bin.tmp-" + std::to_string(alive + 0) + "-0123456789ABCDEF",  // not our digits
      ".state.bin.tmp-x-0123456789abcdef",
      ".other.bin.tmp-999999999-0123456789abcdef",
      "state.bin.tmp-999999999-0123456789abcdef",
  };
  for (const std::string& name : kept) std::ofstream(dir / name) << "keep";

  ASSERT_TRUE(write_atomic_owner_only(target, as_bytes(std::string("after"))));
  EXPECT_EQ(test::read_file(target), "after");
  for (const std::string& name : left)
    EXPECT_FALSE(fs::exists(dir / name)) << name << " of a killed writer is still there";
  for (const std::string& name : kept)
    EXPECT_TRUE(fs::exists(dir / name)) << name << " was removed";

  ::kill(alive, SIGKILL);
  ::waitpid(alive, nullptr, 0);
  // Now that writer is gone too: its file goes with the next write.
  ASSERT_TRUE(write_atomic_owner_only(target, as_bytes(std::string("again"))));
  EXPECT_FALSE(fs::exists(dir / live_name));
}

}  // namespace
}  // namespace zub::secure_fs
