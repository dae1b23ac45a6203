/*
 * Runs the file functions against a real file system. Each test builds its own temporary folder,
 * plants files, symbolic links or FIFOs in it, and then checks both what a call returns and what
 * it leaves on disk. A failed call gives a result that tests false and carries the system's
 * message, which some tests compare word for word. The lock tests also depend on which handle is
 * open at which moment, so their steps cannot be reordered.
 */
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/temp_folder.hpp"

namespace zub::platform {
namespace {

void put(const fs::path& path, std::string_view text) {
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the caller looks at it.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Files, LstatReportsLinksAndStatFollowsThem) {
  testing::TempFolder dir;
  put(dir / "file", "abc");
  fs::create_symlink(dir / "file", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  auto file = lstat_path(dir / "file");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->type, FileType::regular);
  EXPECT_EQ(file->size, 3u);
  EXPECT_EQ(lstat_path(dir / "link")->type, FileType::symlink);
  // Going through the link must give the identity of the file itself, while the lstat above
  // reports the link.
  EXPECT_TRUE(same_file(*stat_path(dir / "link"), *file));
  EXPECT_EQ(lstat_path(dir.path())->type, FileType::directory);
  EXPECT_EQ(lstat_path(dir / "fifo")->type, FileType::other);
  auto missing = lstat_path(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().render(), "No such file or directory");
}

TEST(Files, ReadOpenRefusesLinksAndDoesNotBlockOnFifo) {
  testing::TempFolder dir;
  put(dir / "file", "abc");
  fs::create_symlink(dir / "file", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  EXPECT_FALSE(open_read_nofollow(dir / "link"));
  auto fifo = open_read_nofollow(dir / "fifo");  // returns at once, no writer needed
  ASSERT_TRUE(fifo);
  EXPECT_EQ(fifo->info()->type, FileType::other);

  auto file = open_read_nofollow(dir / "file");
  ASSERT_TRUE(file);
  std::uint8_t buffer[8];
  // The buffer holds 8 bytes and the file 3, so one read takes it whole and the next returns 0,
  // the end of the file.
  EXPECT_EQ(file->read_some(buffer).value(), 3u);
  EXPECT_EQ(file->read_some(buffer).value(), 0u);
}

TEST(Files, NewFilesAndFoldersAreOwnerOnlyWhateverTheUmask) {
  testing::TempFolder dir;
  // With no umask bits set, the modes read below are exactly those the functions asked for. The
  // old mask comes back before the first ASSERT, which could leave the test early.
  mode_t old = ::umask(0);
  auto file = create_new_owner_only(dir / "secret");
  auto made = make_dir_owner_only(dir / "sub");
  auto deep = create_dirs_owner_only(dir / "a" / "b" / "c");
  ::umask(old);
  ASSERT_TRUE(file);
  // The first check is that the call succeeded, the second that it created the folder.
  ASSERT_TRUE(made && *made);
  ASSERT_TRUE(deep);
  EXPECT_EQ(lstat_path(dir / "secret")->mode, 0600u);
  EXPECT_EQ(lstat_path(dir / "sub")->mode, 0700u);
  // A parent folder made on the way gets the same mode as the last one.
  EXPECT_EQ(lstat_path(dir / "a")->mode, 0700u);
  EXPECT_EQ(lstat_path(dir / "a" / "b" / "c")->mode, 0700u);
  EXPECT_FALSE(*make_dir_owner_only(dir / "sub"));  // exists: not an error, not created
}

TEST(Files, CreateNewRefusesAnyExistingNameIncludingDanglingLinks) {
  testing::TempFolder dir;
  put(dir / "taken", "old");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_EQ(create_new_owner_only(dir / "taken").error().render(), "File exists");
  EXPECT_FALSE(create_new_owner_only(dir / "dangling"));
  // Had the create followed the dangling link, this file would now exist.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(Files, RenameReplacesTargetAndLinkItself) {
  testing::TempFolder dir;
  put(dir / "new", "new");
  put(dir / "elsewhere", "keep");
  fs::create_symlink(dir / "elsewhere", dir / "target");
  ASSERT_TRUE(rename_replace(dir / "new", dir / "target"));
  EXPECT_EQ(lstat_path(dir / "target")->type, FileType::regular);
  // "keep" has 4 bytes and "new" has 3, so the size tells which text is there.
  EXPECT_EQ(lstat_path(dir / "elsewhere")->size, 4u);  // the link's target was not written
  EXPECT_TRUE(sync_dir(dir.path()));
  EXPECT_TRUE(remove_file(dir / "target"));
  EXPECT_FALSE(remove_file(dir / "target"));
}

TEST(Files, LockIsExclusiveAcrossOpensAndProcesses) {
  testing::TempFolder dir;
  const fs::path path = dir / "app.lock";
  auto first = open_or_create_owner_only(path);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->try_lock_exclusive());

  // A second open in the same process must be refused too, so the lock has to belong to the open
  // file and not to the process.
  auto second = open_or_create_owner_only(path);
  ASSERT_TRUE(second);
  auto refused = second->try_lock_exclusive();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(), "Resource temporarily unavailable");

  pid_t child = ::fork();
  if (child == 0) {
    // The exit code is 0 when the open works and the lock is refused. _exit skips the exit
    // handlers and stream flushes the child inherited from the test program.
    auto other = open_or_create_owner_only(path);
    ::_exit(other && !other->try_lock_exclusive() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  first->unlock();
  EXPECT_TRUE(second->try_lock_exclusive());
}

TEST(Files, LockFileRecheckNoticesReplacement) {
  testing::TempFolder dir;
  const fs::path path = dir / "app.lock";
  auto held = open_or_create_owner_only(path);
  ASSERT_TRUE(held);
  EXPECT_TRUE(path_names_file(path, *held));
  fs::remove(path);
  EXPECT_FALSE(path_names_file(path, *held));
  put(path, "");
  // The open handle keeps the removed file's inode in use, so the new file of the same name cannot
  // be given that inode and pass for the old one.
  EXPECT_FALSE(path_names_file(path, *held));
}

TEST(Files, LockFileOpenRefusesLinksAndNonRegularFiles) {
  testing::TempFolder dir;
  // The link leads to an ordinary file that could be opened, so the refusal below is about the
  // link.
  put(dir / "real", "");
  fs::create_symlink(dir / "real", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(open_or_create_owner_only(dir / "link"));
  EXPECT_FALSE(open_or_create_owner_only(dir / "fifo"));
  EXPECT_FALSE(open_or_create_owner_only(dir.path()));
}

TEST(Files, WriteTruncateAndInfo) {
  testing::TempFolder dir;
  auto file = open_or_create_owner_only(dir / "f");
  ASSERT_TRUE(file);
  const std::string text = "pid=1\n";
  ASSERT_TRUE(file->write_all(as_bytes(text)));
  ASSERT_TRUE(file->sync());
  EXPECT_EQ(file->info()->size, text.size());
  ASSERT_TRUE(file->truncate(0));
  EXPECT_EQ(file->info()->size, 0u);
}

}  // namespace
}  // namespace zub::platform
