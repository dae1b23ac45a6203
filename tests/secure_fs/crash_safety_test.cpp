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

#include "platform/temp_folder.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::secure_fs {
namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

bool has_temp_files(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with(".state.bin.tmp-")) return true;
  return false;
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
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned i = 0;; ++i) {
        const std::string& content = i % 2 ? second : first;
        if (!write_atomic_owner_only(target, as_bytes(content))) ::_exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed with status " << status;

    const std::string seen = slurp(target);
    ASSERT_TRUE(seen == first || seen == second)
        << "round " << round << ": torn target of " << seen.size() << " bytes";
    if (has_temp_files(dir.path())) ++killed_mid_write;
  }
  // The rounds must really have hit writes in progress, or the test proves nothing.
  EXPECT_GT(killed_mid_write, 0);
}

}  // namespace
}  // namespace zub::secure_fs
