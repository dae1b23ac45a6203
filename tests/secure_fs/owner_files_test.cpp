/*
 * Exercises the owner-only file writers and the path helpers around them on real files in
 * temporary folders. The tests follow a write from the choice of a temporary name beside the
 * target, through the making of missing folders and the refusal of links, to the rename that puts
 * the new content in place. After a success or a failure they look at the folder itself: content,
 * mode bits and the names left in it. Error texts are compared exactly, except where a process id
 * and random digits make the temporary name unpredictable.
 */
#include "secure_fs/owner_files.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/random.hpp"
#include "platform/temp_folder.hpp"
#include "support/files.hpp"

namespace zub::secure_fs {
namespace {

// A path as an error quotes it.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

using platform::FileType;

// Sorted because a directory iterator gives entries in no fixed order, while the tests compare
// whole lists. Dot files are listed too, so a leftover temporary file makes the comparison fail.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TempPathBeside, NameShape) {
  const std::string pid = std::to_string(platform::process_id());
  struct Case {
    fs::path target;
    std::string pattern;
  };
  // The temporary name is a dot, the target's name, the process id and 16 hex digits, in the
  // target's own folder. Where the path ends in a slash, or the name is not valid UTF-8 (the byte
  // FF), .zub.tmp stands in for the name.
  const Case cases[] = {
      {"/d/servers.json", "/d/\\.servers\\.json\\.tmp-" + pid + "-[0-9a-f]{16}"},
      {"servers.json", "\\.servers\\.json\\.tmp-" + pid + "-[0-9a-f]{16}"},
      {"/d/sub/", "/d/sub/\\.zub\\.tmp\\.tmp-" + pid + "-[0-9a-f]{16}"},
      {"/d/\xFF.json", "/d/\\.zub\\.tmp\\.tmp-" + pid + "-[0-9a-f]{16}"},
  };
  for (const auto& c : cases) {
    auto temp = temp_path_beside(c.target);
    ASSERT_TRUE(temp);
    EXPECT_TRUE(std::regex_match(temp->string(), std::regex(c.pattern))) << temp->string();
  }
  // Two calls for one target differ although the process id is the same, so the hex digits must
  // change from call to call.
  EXPECT_NE(*temp_path_beside("/d/a"), *temp_path_beside("/d/a"));
}

TEST(WriteAtomic, ReplacesWholeFileOwnerOnlyAndLeavesNothingBehind) {
  testing::TempFolder dir;
  const fs::path target = dir / "servers.json";
  // The target starts out readable by others, so the 0600 found afterwards must come from the
  // write and not from the mode it had.
  test::write_file(target, "old content");
  ::chmod(target.c_str(), 0644);
  const auto old_inode = platform::lstat_path(target)->inode;

  ASSERT_TRUE(write_atomic_owner_only(target, as_bytes("new")));
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_EQ(test::mode_of(target), 0600u);
  // A new inode shows that another file took the name instead of the old one being rewritten in
  // place; a reader that had the old file open keeps its whole content.
  EXPECT_NE(platform::lstat_path(target)->inode, old_inode);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"servers.json"});
}

// A writer killed between making its temporary file and renaming it has ended once killed, though
// its parent has not waited for it yet: the next write of the file removes what it left, and keeps
// what a live writer has there.
TEST(WriteAtomic, RemovesTheTemporaryFileOfAKilledWriterNotYetWaitedFor) {
  testing::TempFolder dir;
  const fs::path target = dir / "servers.json";
  pid_t killed = ::fork();
  // The child does nothing but wait for signals, so it ends by the SIGKILL below and not by
  // itself.
  if (killed == 0) {
    for (;;) ::pause();
  }
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  siginfo_t info{};
  // WNOWAIT waits until the child has ended but leaves it unreaped. Its process id therefore still
  // exists, and a plain test for that id would take the dead writer for a live one.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(killed), &info, WEXITED | WNOWAIT), 0);
  // Both names follow the shape that temp_path_beside gives for servers.json and differ in the
  // process id alone, so that id decides which file goes.
  const std::string left = ".servers.json.tmp-" + std::to_string(killed) + "-0123456789abcdef";
  const std::string live = ".servers.json.tmp-" + std::to_string(platform::process_id()) + "-0123456789abcdef";
  test::write_file(dir / left, "a whole copy");
  test::write_file(dir / live, "being written");

  ASSERT_TRUE(write_atomic_owner_only(target, as_bytes("new")));
  ::waitpid(killed, nullptr, 0);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{live, "servers.json"}));
}

TEST(WriteAtomic, CreatesMissingFoldersOwnerOnly) {
  testing::TempFolder dir;
  const fs::path target = dir / "a" / "b" / "state.json";
  // Neither a nor b exists yet, and each has to come out as 0700, not just the innermost one.
  ASSERT_TRUE(write_atomic_owner_only(target, as_bytes("{}")));
  EXPECT_EQ(test::read_file(target), "{}");
  EXPECT_EQ(test::mode_of(dir / "a"), 0700u);
  EXPECT_EQ(test::mode_of(dir / "a" / "b"), 0700u);
  EXPECT_EQ(test::mode_of(target), 0600u);
  // Empty content is a valid write: it leaves an empty file and is no error.
  ASSERT_TRUE(write_atomic_owner_only(dir / "empty", {}));
  EXPECT_EQ(test::read_file(dir / "empty"), "");
}

TEST(WriteAtomic, RefusesLinkOnFolderPathBeforeCreatingAnything) {
  testing::TempFolder dir;
  fs::create_directory(dir / "d");
  fs::create_directory(dir / "elsewhere");
  // The link stands in the middle of the path with b missing below it. Had folders been made
  // before the check, b would appear in elsewhere, which is why that folder must stay empty.
  fs::create_symlink(dir / "elsewhere", dir / "d" / "a");
  for (auto write : {write_atomic_owner_only, write_new_owner_only}) {
    auto written = write(dir / "d" / "a" / "b" / "state.json", as_bytes("x"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().render(), "refusing symlink path: " + quoted((dir / "d" / "a").string()));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  }
}

TEST(WriteAtomic, RefusesLinkAsTargetAndLeavesItsTargetAlone) {
  testing::TempFolder dir;
  test::write_file(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", dir / "state.json");
  // The replacing and the create-new writer have to give the same refusal, before either touches
  // the link or the file it points to.
  for (auto write : {write_atomic_owner_only, write_new_owner_only}) {
    auto written = write(dir / "state.json", as_bytes("x"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().render(), "refusing symlink path: " + quoted((dir / "state.json").string()));
  }
  EXPECT_EQ(test::read_file(dir / "victim"), "keep");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"state.json", "victim"}));
}

TEST(WriteAtomic, FailuresLeaveThePreviousTargetAndNoTemporaryFile) {
  testing::TempFolder dir;
  test::write_file(dir / "file", "x");
  // Here the file is itself the parent of the target, so the error names it alone. In the deeper
  // case a folder would have to be made below it, and the error first names that folder, then the
  // file in the way.
  auto under_file = write_atomic_owner_only(dir / "file" / "state.json", as_bytes("x"));
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().render(),
            quoted((dir / "file").string()) + " is a file, not a folder");
  auto deeper = write_atomic_owner_only(dir / "file" / "sub" / "state.json", as_bytes("x"));
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().render(), "create dir " + quoted((dir / "file" / "sub").string()) + ": " +
                                         quoted((dir / "file").string()) + " is a file, not a folder");

  // A file cannot be renamed over a folder, so this write fails at its last step, when the
  // temporary file already exists. The listing at the end of the test shows that it was removed.
  fs::create_directory(dir / "folder");
  auto over_folder = write_atomic_owner_only(dir / "folder", as_bytes("x"));
  ASSERT_FALSE(over_folder);
  EXPECT_TRUE(std::regex_match(
      over_folder.error().render(),
      std::regex("rename '.*/\\.folder\\.tmp-[0-9]+-[0-9a-f]{16}' -> '.*/folder': Is a directory")))
      << over_folder.error().render();

  test::write_file(dir / "state.json", "old");
  // Without random bytes no temporary name can be formed, so the write must fail with the old
  // state.json untouched.
  platform::set_random_source_for_tests(
      [](MutableByteView) -> Status { return fail("Function not implemented"); });
  auto no_random = write_atomic_owner_only(dir / "state.json", as_bytes("new"));
  // The source is put back before the assertion, because a failed ASSERT leaves the test at once
  // and later tests would run with the failing source.
  platform::set_random_source_for_tests({});
  ASSERT_FALSE(no_random);
  EXPECT_EQ(no_random.error().render(),
            "temporary name for " + quoted((dir / "state.json").string()) + ": Function not implemented");
  EXPECT_EQ(test::read_file(dir / "state.json"), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"file", "folder", "state.json"}));
}

TEST(WriteNew, CreatesOwnerOnlyAndNeverOverwrites) {
  testing::TempFolder dir;
  ASSERT_TRUE(write_new_owner_only(dir / "out" / "plain.txt", as_bytes("hello")));
  EXPECT_EQ(test::read_file(dir / "out" / "plain.txt"), "hello");
  EXPECT_EQ(test::mode_of(dir / "out" / "plain.txt"), 0600u);

  // The second write has other content, so the check that "hello" is still there would notice an
  // overwrite.
  auto again = write_new_owner_only(dir / "out" / "plain.txt", as_bytes("other"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().render(),
            "create_new " + quoted((dir / "out" / "plain.txt").string()) + ": File exists");
  EXPECT_EQ(test::read_file(dir / "out" / "plain.txt"), "hello");
}

TEST(EnsureDirWithin, TargetMustBeANameInsideItsFolder) {
  testing::TempFolder dir;
  // This first call makes sub, so the targets refused below fail for their last element and not
  // for a missing folder.
  EXPECT_TRUE(ensure_dir_within(dir / "sub" / "state.json"));
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  // All three have sub as their parent path, yet their last element is "..", "." or empty, which
  // names no entry inside sub.
  for (const fs::path& target : {dir / "sub" / "..", dir / "sub" / ".", dir / "sub" / ""}) {
    auto checked = ensure_dir_within(target);
    ASSERT_FALSE(checked) << target;
    EXPECT_EQ(checked.error().render(),
              quoted(target.string()) + " is not in " + quoted(target.parent_path().string()));
    EXPECT_FALSE(write_atomic_owner_only(target, as_bytes("x")));
  }
  // A bare ".." has an empty parent path, which the error shows as '.'.
  EXPECT_EQ(ensure_dir_within("..").error().render(), "'..' is not in '.'");
}

TEST(RestrictToOwner, RemovesGroupAndOtherAccessKeepingOwnerExecute) {
  testing::TempFolder dir;
  test::write_file(dir / "doc", "x");
  test::write_file(dir / "tool", "x");
  fs::create_directory(dir / "folder");
  ::chmod((dir / "doc").c_str(), 0644);
  ::chmod((dir / "tool").c_str(), 0755);
  ::chmod((dir / "folder").c_str(), 0775);
  fs::create_symlink(dir / "doc", dir / "link");
  // The group and other bits go and the owner's bits stay: 0644 becomes 0600, while 0755 and 0775
  // become 0700, since a tool must still run and a folder must still be entered.
  ASSERT_TRUE(restrict_to_owner(dir / "doc"));
  ASSERT_TRUE(restrict_to_owner(dir / "tool"));
  ASSERT_TRUE(restrict_to_owner(dir / "folder"));
  EXPECT_EQ(test::mode_of(dir / "doc"), 0600u);
  EXPECT_EQ(test::mode_of(dir / "tool"), 0700u);
  EXPECT_EQ(test::mode_of(dir / "folder"), 0700u);
  // The link itself is refused instead of being followed to doc; the text is the system's for
  // ELOOP.
  auto link = restrict_to_owner(dir / "link");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().render(),
            "restrict " + quoted((dir / "link").string()) + ": Too many levels of symbolic links");
  EXPECT_EQ(ctx_lstat_path(dir / "nope").error().render(),
            "lstat " + quoted((dir / "nope").string()) + ": No such file or directory");
}

TEST(ReplaceWithBackup, RenamesOverTheTarget) {
  testing::TempFolder dir;
  test::write_file(dir / "t.tmp", "new");
  test::write_file(dir / "t", "old");
  ASSERT_TRUE(replace_with_backup(dir / "t.tmp", dir / "t"));
  EXPECT_EQ(test::read_file(dir / "t"), "new");
  // One name is left: the temporary name has moved to the target, and no copy of the old content
  // stays beside it.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t"});
  auto missing = replace_with_backup(dir / "gone.tmp", dir / "t");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().render(), "rename " + quoted((dir / "gone.tmp").string()) + " -> " +
                                          quoted((dir / "t").string()) + ": No such file or directory");
}

TEST(EnsureParentDir, BareNameAndExistingFolders) {
  // A name without a folder part has no parent to make, which counts as success.
  EXPECT_TRUE(ensure_parent_dir("just-a-name.json"));
  testing::TempFolder dir;
  EXPECT_TRUE(ensure_parent_dir(dir / "x"));
  // The path goes into m and back out, so the folder wanted is n/k.
  EXPECT_TRUE(ensure_parent_dir(dir / "n" / "m" / ".." / "k" / "x"));
  EXPECT_TRUE(fs::is_directory(dir / "n" / "k"));
  // A path that does not exist is no link and passes, so a target can be checked before it is
  // first written.
  EXPECT_TRUE(refuse_symlink(dir / "missing"));
}

}  // namespace
}  // namespace zub::secure_fs
