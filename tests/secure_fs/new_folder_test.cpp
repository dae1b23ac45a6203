// The folders a run makes for its output, after the run was killed: the next run's sweep removes
// them while each is still the empty folder made, the innermost first.

#include "secure_fs/new_folder.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "secure_fs/unfinished.hpp"
#include "support/env.hpp"
#include "support/files.hpp"

namespace zub::secure_fs {
namespace {

// Runs `work` in a child process, which ends it with _exit: as in a killed run, nothing it holds
// is dropped.
void in_a_run_cut_short(const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) work();
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::vector<std::string> names_under(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    names.push_back(entry.path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Three runs cut short: one made a/b/c, one made x (the user has put a file in it since), one made
// y (the user has put a file of that name in its place since). The sweep removes a, b and c, leaves
// x and y as they are, and no record stays.
TEST(NewFolderAfterAKill, TheNextRunRemovesTheEmptyFoldersMadeInnermostFirst) {
  test::SandboxDataDir sandbox;
  const fs::path root = sandbox.root().path() / "out";
  fs::create_directories(root);
  in_a_run_cut_short([&] {
    NewFolder made;
    ::_exit(made.make(root / "a", "b/c") ? 0 : 1);
  });
  in_a_run_cut_short([&] {
    NewFolder made;
    ::_exit(made.make(root / "x") && made.make(root / "y") ? 0 : 1);
  });
  test::write_file(root / "x" / "mine.txt", "the user's");
  fs::remove(root / "y");
  test::write_file(root / "y", "the user's too");
  ASSERT_EQ(names_under(root), (std::vector<std::string>{"a", "a/b", "a/b/c", "x", "x/mine.txt", "y"}));

  const Swept swept = sweep_unfinished_files();
  EXPECT_EQ(swept.notes, std::vector<std::string>{});
  EXPECT_EQ(names_under(root), (std::vector<std::string>{"x", "x/mine.txt", "y"}));
  EXPECT_EQ(test::read_file(root / "y"), "the user's too");
  EXPECT_TRUE(fs::is_empty(unfinished_records_dir()));
}

}  // namespace
}  // namespace zub::secure_fs
