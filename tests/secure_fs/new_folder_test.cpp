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

#include <fmt/format.h>

#include "platform/files.hpp"
#include "secure_fs/owner_files.hpp"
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

// A run killed after a folder's record was written and before the record got the folder's
// identity: it may or may not have made the folder. The sweep removes an empty folder there, and
// leaves one that holds anything; either way the record goes.
TEST(NewFolderAfterAKill, ARecordWithoutTheFoldersIdentityRemovesOnlyAnEmptyFolder) {
  test::SandboxDataDir sandbox;
  const fs::path root = sandbox.root().path() / "out";
  fs::create_directories(root);
  in_a_run_cut_short([&] {
    const bool recorded = record_new_folder(root / "made") && record_new_folder(root / "holds") &&
                          record_new_folder(root / "never");
    fs::create_directory(root / "made");
    fs::create_directory(root / "holds");
    ::_exit(recorded ? 0 : 1);
  });
  test::write_file(root / "holds" / "mine.txt", "the user's");

  const Swept swept = sweep_unfinished_files();
  EXPECT_EQ(swept.notes, std::vector<std::string>{});
  EXPECT_EQ(names_under(root), (std::vector<std::string>{"holds", "holds/mine.txt"}));
  EXPECT_TRUE(fs::is_empty(unfinished_records_dir()));
}

// The pid of a run that has ended.
std::uint64_t ended_run() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<std::uint64_t>(child);
}

// What the sweep cannot settle about a folder is named, and nothing of it is lost: a record that
// cannot be made out (garbage) stays with the folder it may stand for, and so does a record whose
// folder cannot be looked at (a loop of links stands above it). Once the way is clear, the folder
// goes and says nothing.
TEST(NewFolderAfterAKill, WhatTheSweepCannotSettleOfAFolderIsNamed) {
  test::SandboxDataDir sandbox;
  const fs::path root = sandbox.root().path() / "out";
  fs::create_directories(root / "kept");
  const std::uint64_t dead = ended_run();
  const std::string garbled_tail =
      " cannot be made out: the folder that a run cut short made, that it stood for, stays as it is, empty or "
      "not; remove the record once you have looked at it";
  const struct {
    std::string name;
    std::string text;
  } garbage[] = {
      {"empty", ""},
      {"no identity line", (root / "kept").string()},
      {"no path", "1 2\n"},
      {"a word for a number", "1 two\n" + (root / "kept").string()},
      {"a NUL in the path", "0 0\n" + (root / "kept").string() + std::string(1, '\0') + "x"},
  };
  int serial = 0;
  for (const auto& c : garbage) {
    SCOPED_TRACE(c.name);
    const fs::path record = unfinished_records_dir() / fmt::format("{}-12345-{}.dir", dead, ++serial);
    ASSERT_TRUE(write_atomic_owner_only(record, as_bytes(c.text)));
    const Swept swept = sweep_unfinished_files();
    EXPECT_EQ(swept.notes, std::vector<std::string>{"the record " + record.string() + garbled_tail});
    EXPECT_EQ(test::read_file(record), c.text);
    EXPECT_TRUE(fs::is_directory(root / "kept"));
    fs::remove(record);
  }

  fs::create_directories(root / "away" / "made");
  const auto made = platform::lstat_path(root / "away" / "made");
  ASSERT_TRUE(made);
  const fs::path record = unfinished_records_dir() / fmt::format("{}-12345-{}.dir", dead, ++serial);
  ASSERT_TRUE(write_atomic_owner_only(
      record, as_bytes(fmt::format("{} {}\n", made->device, made->inode) + (root / "loop" / "made").string())));
  fs::create_symlink("loop", root / "loop");
  const Swept blocked = sweep_unfinished_files();
  EXPECT_EQ(blocked.notes, std::vector<std::string>{"cannot remove the folder " + (root / "loop" / "made").string() +
                                                    " that a run cut short made (Too many levels of symbolic "
                                                    "links): it stays, and so does its record " +
                                                    record.string() + ", until a later start can"});
  EXPECT_TRUE(fs::exists(record));

  fs::remove(root / "loop");
  fs::rename(root / "away", root / "loop");
  const Swept after = sweep_unfinished_files();
  EXPECT_EQ(after.notes, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(root / "loop" / "made"));
  EXPECT_TRUE(fs::is_empty(unfinished_records_dir()));
}

}  // namespace
}  // namespace zub::secure_fs
