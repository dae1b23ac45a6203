// The real zub_cli narrows state files and folders it finds open to other users when it writes
// there, and says so once per path on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/process.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string notice(const fs::path& path) {
  return "zub_cli: " + path.string() + " was open to other users; it is now owner-only\n";
}

TEST(StateModesCli, WideSessionFolderAndStateFileAreNarrowedAndReportedOnce) {
  CliSandbox box;
  const fs::path data = box.data_dir();
  const fs::path session = data / "session";
  fs::create_directories(session);
  ::chmod(data.c_str(), 0700);
  ::chmod(session.c_str(), 0777);

  auto first = box.run(zub_cli_binary(), {"server", "add", "one", "https://one.example"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, notice(session));
  EXPECT_EQ(mode_of(session), 0700u);

  const fs::path store = data / "servers.json";
  ASSERT_EQ(mode_of(store), 0600u);
  ::chmod(store.c_str(), 0644);
  auto second = box.run(zub_cli_binary(), {"server", "add", "two", "https://two.example"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err, notice(store));
  EXPECT_EQ(mode_of(store), 0600u);

  // Nothing found wide: nothing said.
  auto third = box.run(zub_cli_binary(), {"server", "add", "three", "https://three.example"});
  ASSERT_EQ(third.exit_code, 0) << third.err;
  EXPECT_EQ(third.err, "");
}

}  // namespace
}  // namespace zub::test
