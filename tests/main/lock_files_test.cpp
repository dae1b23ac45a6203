#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "main/lock_files.hpp"
#include "platform/host.hpp"
#include "support/env.hpp"

namespace zub::cli {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LockFiles, SecondHolderIsRefusedWithTheHolderPid) {
  test::SandboxDataDir sandbox;
  fs::path path = sandbox.root() / "a" / "session" / "zub_cli.global.lock";
  auto first = try_acquire_lock_file(path, "pc");
  ASSERT_TRUE(first.has_value()) << first.error().message;

  // The holder lines: pid, scope, exe, data folder, creation time in UTC.
  std::string content = read_all(path);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = content.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(content.substr(start, end - start));
  ASSERT_EQ(lines.size(), 5u) << content;
  EXPECT_TRUE(content.ends_with("\n"));
  EXPECT_EQ(lines[0], "pid=" + std::to_string(platform::process_id()));
  EXPECT_EQ(lines[1], "scope=pc");
  EXPECT_TRUE(lines[2].starts_with("exe=/")) << lines[2];
  EXPECT_TRUE(lines[4].starts_with("created_at=20")) << lines[4];
  EXPECT_TRUE(lines[4].ends_with("+00:00")) << lines[4];
  EXPECT_EQ(lines[4].find('Z'), std::string::npos);
  EXPECT_NE(content.find("data_dir=" + sandbox.data_dir().string() + "\n"), std::string::npos);

  // flock locks belong to the open file, so a second open in this process is refused too.
  auto second = try_acquire_lock_file(path, "data_dir");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().code, "CLI_ALREADY_RUNNING");
  EXPECT_EQ(second.error().exit_code, 9);
  std::string expected_head = "ZUB CLI is already running on this PC. scope=data_dir. pid=" +
                              std::to_string(platform::process_id()) + ". Lock: " +
                              path.string() + ". OS error: ";
  EXPECT_TRUE(second.error().message.starts_with(expected_head)) << second.error().message;

  CliLockSet set;
  set.locks.push_back(std::move(*first));
  release_cli_locks(set);
  EXPECT_FALSE(fs::exists(path));
  auto again = try_acquire_lock_file(path, "pc");
  EXPECT_TRUE(again.has_value());
}

TEST(LockFiles, HolderWithoutPidLineShowsUnknown) {
  test::SandboxDataDir sandbox;
  struct Row {
    std::string content;
    std::string pid_line;
  };
  const Row rows[] = {
      {"scope=pc\r\nexe=x\r\n", "pid=unknown"},
      {"", "pid=unknown"},
      {"exe=x\r\npid=4242\r\nscope=pc\r\n", "pid=4242"},
      {"pid=77", "pid=77"},
  };
  int n = 0;
  for (const Row& row : rows) {
    fs::path path = sandbox.root() / ("held" + std::to_string(n++)) / "zub_cli.instance.lock";
    fs::create_directories(path.parent_path());
    std::ofstream(path) << row.content;
    auto holder = platform::open_or_create_owner_only(path);
    ASSERT_TRUE(holder.has_value());
    ASSERT_TRUE(holder->try_lock_exclusive().has_value());
    auto refused = try_acquire_lock_file(path, "data_dir");
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message.find(". " + row.pid_line + ". Lock: "), std::string::npos)
        << refused.error().message;
    // The refused client leaves the holder's content alone.
    EXPECT_EQ(read_all(path), row.content);
  }
}

TEST(LockFiles, LeftoverFileIsTakenOverAndRewritten) {
  test::SandboxDataDir sandbox;
  fs::path path = sandbox.root() / "session" / "zub_cli.instance.lock";
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "pid=1\nscope=data_dir\nexe=old\ndata_dir=old\ncreated_at=old\nextra "
                         "line that is longer than the new content\n";
  auto held = try_acquire_lock_file(path, "data_dir");
  ASSERT_TRUE(held.has_value());
  std::string content = read_all(path);
  EXPECT_TRUE(content.starts_with("pid=" + std::to_string(platform::process_id()) + "\n"));
  EXPECT_EQ(content.find("extra"), std::string::npos);
}

TEST(LockFiles, ReleaseNeverDeletesAFileItDoesNotHold) {
  test::SandboxDataDir sandbox;
  fs::path path = sandbox.root() / "session" / "zub_cli.instance.lock";
  auto held = try_acquire_lock_file(path, "data_dir");
  ASSERT_TRUE(held.has_value());
  // Someone replaced the file under the same name; it belongs to whoever made it.
  fs::remove(path);
  std::ofstream(path) << "pid=9\n";
  CliLockSet set;
  set.locks.push_back(std::move(*held));
  release_cli_locks(set);
  EXPECT_EQ(read_all(path), "pid=9\n");
}

// Another client acts between our open of the lock file and our lock: the lock then lands on a
// file that is no longer the one under the path, and only the re-check after locking sees it.
struct Race {
  static inline int runs = 0;
  static inline bool with_new_holder = false;
  static inline std::optional<platform::File> winner;

  static void act(const fs::path& path) {
    if (runs++ > 0) return;  // only the first open is raced
    // The previous holder releases: it deletes the file while still holding its lock.
    fs::remove(path);
    if (!with_new_holder) return;
    // ...and a third client creates the file anew and takes its lock first.
    auto opened = platform::open_or_create_owner_only(path);
    ASSERT_TRUE(opened.has_value());
    ASSERT_TRUE(opened->try_lock_exclusive().has_value());
    winner = std::move(*opened);
  }
};

TEST(LockFiles, FileReplacedBetweenOpenAndLockIsNotTakenAsHeld) {
  test::SandboxDataDir sandbox;
  fs::path path = sandbox.root() / "session" / "zub_cli.instance.lock";
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "pid=1\n";
  struct HookReset {
    ~HookReset() {
      set_lock_race_hook_for_tests(nullptr);
      Race::winner.reset();
    }
  } reset;

  // The file vanished: we must hold the one now under the path, not the deleted one.
  Race::runs = 0;
  Race::with_new_holder = false;
  set_lock_race_hook_for_tests(&Race::act);
  auto held = try_acquire_lock_file(path, "data_dir");
  ASSERT_TRUE(held.has_value()) << held.error().message;
  EXPECT_TRUE(platform::path_names_file(path, held->file)) << "holding a deleted lock file";
  EXPECT_TRUE(read_all(path).starts_with("pid=" + std::to_string(platform::process_id()) + "\n"));
  CliLockSet set;
  set.locks.push_back(std::move(*held));
  release_cli_locks(set);

  // The file was replaced by a client that now holds it: two clients must not both run.
  std::ofstream(path) << "pid=1\n";
  Race::runs = 0;
  Race::with_new_holder = true;
  auto refused = try_acquire_lock_file(path, "data_dir");
  ASSERT_FALSE(refused.has_value())
      << "took a lock on a replaced file while another client holds it";
  EXPECT_EQ(refused.error().code, "CLI_ALREADY_RUNNING");
  EXPECT_EQ(refused.error().exit_code, 9);
}

// Lock folders and files found open to other users are narrowed from the state root down.
TEST(LockFiles, WideLockFolderAndFileAreNarrowed) {
  test::SandboxDataDir sandbox;
  const fs::path root = sandbox.root() / "zub";
  const fs::path path = root / "session" / "zub_cli.global.lock";
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "pid=1\n";
  fs::permissions(root, fs::perms::all);
  fs::permissions(path.parent_path(), fs::perms::all);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  auto held = try_acquire_lock_file(path, "pc", root);
  ASSERT_TRUE(held.has_value()) << held.error().message;
  EXPECT_EQ(fs::status(root).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(path.parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(LockFiles, FolderAndPathFailures) {
  test::SandboxDataDir sandbox;
  auto no_folder = try_acquire_lock_file("zub_cli.instance.lock", "data_dir");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().code, "CLI_LOCK_PATH_ERROR");
  EXPECT_EQ(no_folder.error().message, "invalid CLI lock path 'zub_cli.instance.lock'");
  EXPECT_EQ(no_folder.error().exit_code, 1);

  fs::path blocker = sandbox.root().write("blocker", "a file");
  auto no_dir = try_acquire_lock_file(blocker / "session" / "x.lock", "pc");
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(no_dir.error().code, "CLI_LOCK_DIR_ERROR");
  EXPECT_TRUE(no_dir.error().message.starts_with("cannot create CLI lock directory '" +
                                                 (blocker / "session").string() + "': "));

  // A folder where the lock file should be cannot be opened as one.
  fs::path dir_in_place = sandbox.root() / "s" / "zub_cli.instance.lock";
  fs::create_directories(dir_in_place);
  auto no_open = try_acquire_lock_file(dir_in_place, "data_dir");
  ASSERT_FALSE(no_open.has_value());
  EXPECT_EQ(no_open.error().code, "CLI_LOCK_OPEN_ERROR");
  EXPECT_TRUE(no_open.error().message.starts_with("cannot open CLI instance lock "));
}

TEST(LockFiles, PathsFollowTheEnvironment) {
  test::SandboxDataDir sandbox;
  EXPECT_EQ(data_dir_lock_path(), sandbox.data_dir() / "session" / "zub_cli.instance.lock");
  EXPECT_EQ(pc_lock_path().filename(), "zub_cli.global.lock");
  EXPECT_EQ(pc_lock_path().parent_path().parent_path().filename(), "zub");
}

}  // namespace
}  // namespace zub::cli
