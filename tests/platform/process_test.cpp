// Process facilities: liveness of other processes, folder listing, core dumps and memory access
// turned off, and the console's output buffer wiped after a flush.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/process_hardening.hpp"
#include "platform/temp_folder.hpp"
#include "platform/terminal.hpp"

namespace zub::platform {
namespace {

// Runs `body` in a forked child and gives its exit code (the body's checks decide it).
template <class Body>
int in_child(Body body) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(Process, AliveForRunningProcessesOnly) {
  EXPECT_TRUE(process_alive(process_id()));
  EXPECT_TRUE(process_alive(1));  // another user's process counts too
  EXPECT_FALSE(process_alive(0));
  EXPECT_FALSE(process_alive(std::uint64_t{1} << 40));
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(process_alive(static_cast<std::uint64_t>(child)));
}

// A killed child its parent has not waited for yet has ended: both questions say so alike.
TEST(Process, AKilledChildNotYetWaitedForHasEnded) {
  pid_t child = ::fork();
  if (child == 0) {
    for (;;) ::pause();
  }
  const auto id = static_cast<std::uint64_t>(child);
  EXPECT_TRUE(process_alive(id));
  EXPECT_TRUE(process_start_ticks(id).has_value());
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  // Waits until it has ended, leaving it unreaped.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(process_alive(id));
  EXPECT_EQ(process_start_ticks(id), std::nullopt);
  ::waitpid(child, nullptr, 0);
}

TEST(Files, ListDirNames) {
  testing::TempFolder dir;
  std::ofstream(dir / "a") << "";
  std::ofstream(dir / ".hidden") << "";
  (void)create_dirs_owner_only(dir / "sub");
  auto names = list_dir_names(dir.path());
  ASSERT_TRUE(names.has_value());
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a", "sub"}));
  EXPECT_FALSE(list_dir_names(dir / "missing").has_value());
}

TEST(Process, HardeningTurnsCoreDumpsAndMemoryAccessOff) {
  int code = in_child([] {
    if (!harden_process()) return 1;
    struct rlimit core {};
    if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) return 2;
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// What the console wrote (here a recovery key) must not stay in standard output's buffer.
TEST(Console, OutputBufferIsWipedAfterFlush) {
  int code = in_child([] {
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0) return 1;
    static std::uint8_t buffer[4096];
    terminal_set_output_buffer(buffer);
    constexpr std::string_view kKey = "zubkey-RECOVERY-7f3a9c";
    if (!console().write("key: ") || !console().write(kKey) || !console().write("\n")) return 2;
    if (!console().flush()) return 3;
    std::string_view seen(reinterpret_cast<const char*>(buffer), sizeof buffer);
    return seen.find(kKey) == std::string_view::npos ? 0 : 4;
  });
  EXPECT_EQ(code, 0) << "4: the key is still in the output buffer after the flush";
}

}  // namespace
}  // namespace zub::platform
