// Start-up turns core dumps off and makes the process not dumpable before it does anything else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "main/run.hpp"
#include "support/env.hpp"

namespace zub::cli {
namespace {

TEST(StartUp, ProcessIsNotDumpableAndWritesNoCoreDump) {
  test::SandboxDataDir sandbox;
  {
    const char* word = "--help";  // a road that returns, so the checks below run
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, STDOUT_FILENO);
      ::dup2(null_fd, STDERR_FILENO);
      struct rlimit some {
        4096, RLIM_INFINITY
      };
      ::setrlimit(RLIMIT_CORE, &some);
      char program[] = "zub_cli";
      std::string text = word;
      char* argv[] = {program, text.data(), nullptr};
      (void)run(2, argv);
      struct rlimit core {};
      ::getrlimit(RLIMIT_CORE, &core);
      if (core.rlim_cur != 0 || core.rlim_max != 0) ::_exit(2);
      ::_exit(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: core dumps still allowed, 3: still dumpable";
  }
}

}  // namespace
}  // namespace zub::cli
