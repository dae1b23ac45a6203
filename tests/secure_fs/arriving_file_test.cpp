// Files that arrive: whole under their name or not there at all, never over an existing file, on
// a real full disk too; and the records that let the next run remove what a killed one left.

#include "secure_fs/arriving_file.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/host.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/set_aside.hpp"
#include "secure_fs/unfinished.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/result.hpp"
#include "support/small_volume.hpp"

namespace zub::secure_fs {
namespace {

using test::error_of;

// What a sweep says of a set it took back from `folder`, `removed` of its `files` in place.
std::string taken_back_note(const fs::path& folder, std::size_t removed, std::size_t files) {
  return "a run was cut short while a set of files was taking its names in '" + folder.string() +
         "': the set is taken back, files removed: " + std::to_string(removed) + " of " + std::to_string(files);
}

std::vector<std::string> arrived_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string arriving_bytes(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return out;
}

class ArrivingFileTest : public ::testing::Test {
 protected:
  test::SandboxDataDir sandbox;
  fs::path dir = sandbox.root() / "out";
  void SetUp() override { fs::create_directories(dir); }
  std::vector<std::string> records() const {
    if (!fs::exists(unfinished_records_dir())) return {};
    std::vector<std::string> names;
    for (const std::string& name : arrived_names(unfinished_records_dir()))
      if (name.ends_with(".rec")) names.push_back(name);
    return names;
  }
};

TEST_F(ArrivingFileTest, EveryWayOutLeavesTheTargetWholeOrAbsent) {
  struct Case {
    std::string name;
    std::function<Status(ArrivingFile&)> finish;
    std::string error;
    std::vector<std::string> names;  // in the folder afterwards
    std::string target_bytes;
  };
  const std::vector<Case> cases = {
      {"committed", [](ArrivingFile& f) { return f.commit(); }, "", {"a.txt"}, "payload"},
      {"dropped without commit", [](ArrivingFile&) { return Status{}; }, "", {}, ""},
      {"discarded", [](ArrivingFile& f) { f.discard(); return Status{}; }, "", {}, ""},
      {"target appeared meanwhile",
       [this](ArrivingFile& f) {
         test::write_file(dir / "a.txt", "theirs");
         return f.commit();
       },
       "output file already exists: '{dir}/a.txt'", {"a.txt"}, "theirs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    Status finished;
    {
      auto file = ArrivingFile::start(dir / "a.txt");
      ASSERT_TRUE(file) << error_of(file);
      ASSERT_TRUE(file->write(as_bytes(std::string_view("payload"))));
      EXPECT_EQ(file->temp_path().parent_path(), dir);
      EXPECT_EQ(arrived_names(dir).size(), 1u);
      EXPECT_EQ(records().size(), 1u) << "listed while it arrives";
      finished = c.finish(*file);
    }
    std::string expected = c.error;
    if (auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, dir.string());
    EXPECT_EQ(error_of(finished), expected);
    EXPECT_EQ(arrived_names(dir), c.names);
    if (!c.target_bytes.empty()) {
      EXPECT_EQ(test::read_file(dir / "a.txt"), c.target_bytes);
    }
    EXPECT_EQ(records(), std::vector<std::string>{});
  }
}

TEST_F(ArrivingFileTest, NeverStartsOverAnythingAndLeavesOtherTemporaryFilesAlone) {
  test::write_file(dir / "a.txt", "mine");
  EXPECT_EQ(error_of(ArrivingFile::start(dir / "a.txt")),
            "output file already exists: '" + (dir / "a.txt").string() + "'");
  fs::create_symlink("nowhere", dir / "link.txt");
  EXPECT_EQ(error_of(ArrivingFile::start(dir / "link.txt")),
            "output file already exists: '" + (dir / "link.txt").string() + "'");

  test::write_file(dir / "b.part", "someone's");
  auto file = ArrivingFile::start(dir / "b.txt", "b.part");
  ASSERT_TRUE(file) << error_of(file);
  EXPECT_NE(file->temp_path(), dir / "b.part");
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(test::read_file(dir / "b.part"), "someone's");
  EXPECT_EQ(arrived_names(dir), (std::vector<std::string>{"a.txt", "b.part", "b.txt", "link.txt"}));
}

TEST_F(ArrivingFileTest, ANameAtTheSystemLimitStillArrives) {
  const std::string name = std::string(251, 'n') + ".txt";
  ASSERT_TRUE(write_arriving_file(dir / name, as_bytes(std::string_view("long"))));
  EXPECT_EQ(arrived_names(dir), std::vector<std::string>{name});
}

TEST_F(ArrivingFileTest, AFileKeptWhenCutShortIsNotListedButStillRemovedOnFailure) {
  {
    auto file = ArrivingFile::start(dir / "k.txt", std::nullopt, IfCutShort::keep);
    ASSERT_TRUE(file);
    EXPECT_EQ(records(), std::vector<std::string>{});
  }
  EXPECT_EQ(arrived_names(dir), std::vector<std::string>{});
}

TEST_F(ArrivingFileTest, AFailedCommitCanKeepTheFileForTheCaller) {
  auto file = ArrivingFile::start(dir / "key.txt");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write(as_bytes(std::string_view("secret"))));
  const fs::path temp = file->temp_path();
  test::write_file(dir / "key.txt", "older key");
  EXPECT_FALSE(file->commit(true));
  EXPECT_EQ(test::read_file(temp), "secret");
  EXPECT_EQ(test::read_file(dir / "key.txt"), "older key");
  EXPECT_EQ(records(), std::vector<std::string>{});
}

TEST_F(ArrivingFileTest, CommitAllTakesBackWhatItPlacedWhenALaterFileFails) {
  std::vector<ArrivingFile> files;
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
    auto file = ArrivingFile::start(dir / name);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(as_bytes(std::string_view(name))));
    files.push_back(std::move(*file));
  }
  test::write_file(dir / "2.txt", "theirs");
  EXPECT_EQ(error_of(commit_all(files)), "output file already exists: '" + (dir / "2.txt").string() + "'");
  EXPECT_EQ(arrived_names(dir), std::vector<std::string>{"2.txt"});
  EXPECT_EQ(test::read_file(dir / "2.txt"), "theirs");
}

// A real "no space left on device": the write fails half way and nothing of it stays.
TEST_F(ArrivingFileTest, AFullDiskLeavesNothingBehind) {
  test::SmallVolume volume(64 * 1024);
  if (!volume.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
  const std::string big = arriving_bytes(150000);
  auto file = ArrivingFile::start(volume.path() / "big.bin");
  ASSERT_TRUE(file);
  const Status written = file->write(as_bytes(big));
  ASSERT_FALSE(written);
  EXPECT_NE(error_of(written).find("No space left on device"), std::string::npos) << error_of(written);
  file->discard();
  EXPECT_EQ(arrived_names(volume.path()), std::vector<std::string>{});

  EXPECT_EQ(error_of(write_arriving_file(volume.path() / "big.bin", as_bytes(big))).find("write "), 0u);
  EXPECT_EQ(arrived_names(volume.path()), std::vector<std::string>{});
  ASSERT_TRUE(volume.resize(1024 * 1024));
  EXPECT_EQ(error_of(write_arriving_file(volume.path() / "big.bin", as_bytes(big))), "");
  EXPECT_TRUE(test::read_file(volume.path() / "big.bin") == big);
}

// On a full disk every writer's error names the file the user asked for, not a hidden temporary
// one, and carries the system's reason; a long name that came from elsewhere is cut in it.
TEST_F(ArrivingFileTest, WriteErrorsNameTheTargetAndTheSystemsReason) {
  test::SmallVolume volume(64 * 1024);
  if (!volume.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
  const std::string big = arriving_bytes(150000);
  const fs::path target = volume.path() / "state.bin";
  struct Case {
    const char* what;
    std::function<Status()> write;
    std::string named;  // the target as the error names it
  } cases[] = {
      {"arriving", [&] { return write_arriving_file(target, as_bytes(big)); }, target.string()},
      {"atomic owner-only", [&] { return write_atomic_owner_only(target, as_bytes(big)); }, "'" + target.string() + "'"},
      {"new owner-only", [&] { return write_new_owner_only(target, as_bytes(big)); }, "'" + target.string() + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(c.write()), "write " + c.named + ": No space left on device");
    (void)fs::remove(target);
  }
  const std::string long_name(600, 'n');
  const std::string error = error_of(write_arriving_file(volume.path() / long_name, as_bytes("x")));
  EXPECT_TRUE(error.ends_with(": File name too long")) << error;
  EXPECT_LT(error.size(), 2 * kShownPathChars + 64) << error;
  EXPECT_EQ(arrived_names(volume.path()), std::vector<std::string>{});
}

// A name longer than the system allows arrives from elsewhere now and then: the error says so
// naming the file once, its name cut, so the line stays short whatever the name's script.
TEST_F(ArrivingFileTest, ATooLongNameIsCutAndNamedOnceInTheError) {
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"latin", "report-" + std::string(293, 'n')},
      {"cyrillic", "report-" + [] {
         std::string s;
         for (int i = 0; i < 293; ++i) s += "\u044f";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir / c.what;
    fs::create_directories(folder);
    std::vector<ArrivingFile> set;
    set.push_back(ArrivingFile::start(folder / c.name).value());
    ASSERT_TRUE(set.back().write(as_bytes("x")));
    for (const std::string& error : {error_of(write_arriving_file(folder / c.name, as_bytes("x"))),
                                    error_of(commit_all(set))}) {
      EXPECT_TRUE(error.ends_with(": File name too long")) << error;
      std::size_t times = 0;
      for (auto at = error.find("report-"); at != std::string::npos; at = error.find("report-", at + 1)) ++times;
      EXPECT_EQ(times, 1u) << error;
      EXPECT_NE(error.find("\u2026"), std::string::npos) << error;
      EXPECT_LT(error.size(), folder.string().size() + 64 * 2 + 48) << error;
    }
    EXPECT_EQ(arrived_names(folder), std::vector<std::string>{});
  }
}

// The pid of a process that has ended.
std::uint64_t ended_process_id() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<std::uint64_t>(child);
}

TEST_F(ArrivingFileTest, TheNextRunRemovesWhatAKilledRunLeft) {
  // A record as a killed run leaves it, beside one of a run still going (this test's parent).
  int serial = 0;
  const auto write_record = [&](std::uint64_t pid, std::uint64_t start, const fs::path& file,
                                bool identified = true) {
    auto info = platform::lstat_path(file);
    ASSERT_TRUE(info);
    const std::string text =
        (identified ? fmt::format("{} {}\n", info->device, info->inode) : std::string("0 0\n")) + file.string();
    ASSERT_TRUE(write_atomic_owner_only(unfinished_records_dir() / fmt::format("{}-{}-{}.rec", pid, start, ++serial),
                                        as_bytes(text)));
  };
  const std::uint64_t parent = static_cast<std::uint64_t>(::getppid());
  const std::uint64_t dead = ended_process_id();
  test::write_file(dir / ".a.part", "left by a killed run");
  test::write_file(dir / ".b.part", "still being written");
  test::write_file(dir / ".c.part", "recorded, then replaced by someone else");
  write_record(dead, 12345, dir / ".a.part");
  write_record(parent, platform::process_start_ticks(parent).value_or(0), dir / ".b.part");
  write_record(dead, 12345, dir / ".c.part");
  fs::rename(dir / ".c.part", dir / "c.moved");
  test::write_file(dir / ".c.part", "another file under the name");
  // The same id as a live process, but another start: that run is gone too.
  test::write_file(dir / ".d.part", "left by a run whose id was handed on");
  write_record(parent, 1, dir / ".d.part");

  // Killed between listing and creating: only an empty file can be the one it created.
  test::write_file(dir / ".e.part", "");
  write_record(dead, 12345, dir / ".e.part", false);
  test::write_file(dir / ".f.part", "someone's, under the name a killed run had listed");
  write_record(dead, 12345, dir / ".f.part", false);

  EXPECT_EQ(sweep_unfinished_files().removed, 3u);
  EXPECT_EQ(arrived_names(dir), (std::vector<std::string>{".b.part", ".c.part", ".f.part", "c.moved"}));
  EXPECT_EQ(records().size(), 1u) << "only the live run's record stays";
}

// A run killed while writing a record leaves the record's temporary file; the next run removes it
// once that run is gone, as it judges records, and never acts on what it holds.
TEST_F(ArrivingFileTest, TheNextRunRemovesHalfWrittenRecordsOfRunsThatAreGone) {
  const std::uint64_t parent = static_cast<std::uint64_t>(::getppid());
  const std::uint64_t parent_start = platform::process_start_ticks(parent).value_or(0);
  const std::uint64_t dead = ended_process_id();
  test::write_file(dir / ".x.part", "named in a half-written record");
  struct Case {
    std::string name;
    bool stays;
  };
  const std::vector<Case> cases = {
      {fmt::format(".{}-12345-1.rec.tmp-{}-0123456789abcdef", dead, dead), false},
      {fmt::format(".{}-12345-2.set.tmp-{}-0123456789abcdef", dead, dead), false},
      // The same id as a live process, but another start: that run is gone too.
      {fmt::format(".{}-1-3.rec.tmp-{}-0123456789abcdef", parent, parent), false},
      {fmt::format(".{}-{}-4.rec.tmp-{}-0123456789abcdef", parent, parent_start, parent), true},
      {".notes.tmp-1-0123456789abcdef", true},
      {fmt::format(".{}-12345.rec.tmp-{}-0123456789abcdef", dead, dead), true},
  };
  fs::create_directories(unfinished_records_dir());
  for (const Case& c : cases) test::write_file(unfinished_records_dir() / c.name, "0 0\n" + (dir / ".x.part").string());
  EXPECT_EQ(sweep_unfinished_files().removed, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(unfinished_records_dir() / c.name), c.stays);
  }
  EXPECT_EQ(arrived_names(dir), std::vector<std::string>{".x.part"});
}

// A set recorded by a run killed while placing it: the next run removes each target that is still
// the file placed there; one the user has put under such a name since, and a target never placed,
// stay. A live run's set stays as it is.
TEST_F(ArrivingFileTest, TheNextRunTakesBackTheFilesOfASetAKilledRunWasPlacing) {
  const std::uint64_t parent = static_cast<std::uint64_t>(::getppid());
  const std::uint64_t dead = ended_process_id();
  for (const char* name : {"1.txt", "2.txt", "3.txt", "live.txt"}) test::write_file(dir / name, name);
  const auto entry = [&](const std::string& name) {
    auto info = platform::lstat_path(dir / name);
    EXPECT_TRUE(info);
    std::string text =
        fmt::format("{} {} {} {} ", info->device, info->inode, info->size,
                    platform::modified_unix_nanos(dir / name).value_or(0)) +
        (dir / name).string();
    text.push_back('\0');
    return text;
  };
  // 2.txt: replaced by the user after the kill; 4.txt: never placed.
  std::string set = entry("1.txt") + entry("2.txt") + entry("3.txt") + "1 2 3 4 " + (dir / "4.txt").string();
  set.push_back('\0');
  fs::remove(dir / "2.txt");
  test::write_file(dir / "2.txt", "the user's");
  test::write_file(dir / "4.txt", "the user's too");
  ASSERT_TRUE(write_atomic_owner_only(unfinished_records_dir() / fmt::format("{}-12345-1.set", dead), as_bytes(set)));
  ASSERT_TRUE(write_atomic_owner_only(
      unfinished_records_dir() / fmt::format("{}-{}-2.set", parent, platform::process_start_ticks(parent).value_or(0)),
      as_bytes(entry("live.txt"))));

  EXPECT_EQ(sweep_unfinished_files().removed, 2u);
  EXPECT_EQ(arrived_names(dir), (std::vector<std::string>{"2.txt", "4.txt", "live.txt"}));
  EXPECT_EQ(test::read_file(dir / "2.txt"), "the user's");
  EXPECT_EQ(arrived_names(unfinished_records_dir()).size(), 1u) << "only the live run's set stays";
}

// A record of a killed run that cannot be read: no right to read it, no regular file (a FIFO, a
// folder, a link to an endless device) or larger than a record of its kind can be. The sweep opens
// none of them (a FIFO would block it, the device never end), keeps the record and what it names,
// and says which record it is and what it holds back; once the record can be read, the next sweep
// deals with it.
TEST_F(ArrivingFileTest, ARecordThatCannotBeReadIsNamedAndKeepsWhatItHolds) {
  const std::uint64_t dead = ended_process_id();
  const fs::path file = dir / ".left.part";
  const auto set_entry = [&] {
    auto info = platform::lstat_path(file);
    EXPECT_TRUE(info);
    std::string text = fmt::format("{} {} {} {} ", info->device, info->inode, info->size,
                                   platform::modified_unix_nanos(file).value_or(0)) +
                       file.string();
    text.push_back('\0');
    return text;
  };
  const auto file_entry = [&] {
    auto info = platform::lstat_path(file);
    EXPECT_TRUE(info);
    return fmt::format("{} {}\n", info->device, info->inode) + file.string();
  };
  struct Kind {
    std::string suffix;
    std::function<std::string()> text;
    std::uint64_t cap;
    std::string holds_back;
  };
  const std::vector<Kind> kinds = {
      {".set", set_entry, 64u << 20,
       "the files of a set that a run cut short was placing stay as they are, some perhaps under "
       "their names, until it can be read"},
      {".rec", file_entry, 65536,
       "the file that a run cut short left under a temporary name stays as it is until it can be read"},
  };
  struct Spoil {
    std::string name;
    std::function<void(const fs::path& record, std::uint64_t cap)> apply;
  };
  const std::vector<Spoil> spoils = {
      {"no right to read", [](const fs::path& record, std::uint64_t) { fs::permissions(record, fs::perms::none); }},
      {"a FIFO",
       [](const fs::path& record, std::uint64_t) {
         fs::remove(record);
         ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
       }},
      {"a folder",
       [](const fs::path& record, std::uint64_t) {
         fs::remove(record);
         fs::create_directory(record);
       }},
      {"a link to /dev/zero",
       [](const fs::path& record, std::uint64_t) {
         fs::remove(record);
         fs::create_symlink("/dev/zero", record);
       }},
      {"larger than its cap", [](const fs::path& record, std::uint64_t cap) { fs::resize_file(record, cap + 1); }},
  };
  int serial = 0;
  for (const Kind& kind : kinds) {
    for (const Spoil& spoil : spoils) {
      SCOPED_TRACE(kind.suffix + ", " + spoil.name);
      // The superuser reads whatever the mode says.
      if (spoil.name == "no right to read" && ::geteuid() == 0) continue;
      test::write_file(file, "left by a killed run");
      const fs::path record = unfinished_records_dir() / fmt::format("{}-12345-{}{}", dead, ++serial, kind.suffix);
      const std::string text = kind.text();
      ASSERT_TRUE(write_atomic_owner_only(record, as_bytes(text)));
      spoil.apply(record, kind.cap);

      const Swept swept = sweep_unfinished_files();
      EXPECT_EQ(swept.removed, 0u);
      ASSERT_EQ(swept.notes.size(), 1u) << ::testing::PrintToString(swept.notes);
      EXPECT_TRUE(swept.notes[0].starts_with("cannot read the record " + record.string() + " (")) << swept.notes[0];
      EXPECT_TRUE(swept.notes[0].ends_with("): " + kind.holds_back)) << swept.notes[0];
      EXPECT_TRUE(fs::exists(fs::symlink_status(record)));
      EXPECT_EQ(test::read_file(file), "left by a killed run");

      // Never through the link: that would change the device itself.
      if (!fs::is_symlink(record)) fs::permissions(record, fs::perms::owner_all);
      fs::remove_all(record);
      ASSERT_TRUE(write_atomic_owner_only(record, as_bytes(text)));
      const Swept after = sweep_unfinished_files();
      EXPECT_EQ(after.removed, 1u);
      // A set taken back is named, and where it was.
      EXPECT_EQ(after.notes, kind.suffix == ".set" ? std::vector<std::string>{taken_back_note(file.parent_path(), 1, 1)}
                                                   : std::vector<std::string>{});
      EXPECT_FALSE(fs::exists(fs::symlink_status(record)));
      EXPECT_FALSE(fs::exists(file));
    }
  }
}

// A record of a killed run that can be read but not made out (cut, overwritten, numbers beyond any
// file's) says nothing of the file it stood for: the sweep keeps the record and the file, and
// names the record, as it names one it cannot read. A set's record with such an entry still has
// its other entries taken back.
TEST_F(ArrivingFileTest, ARecordThatCannotBeMadeOutIsNamedAndKeepsWhatItHolds) {
  const std::uint64_t dead = ended_process_id();
  const fs::path file = dir / ".left.part";
  const fs::path placed = dir / "placed.txt";
  const auto set_entry = [&](const fs::path& path) {
    auto info = platform::lstat_path(path);
    EXPECT_TRUE(info);
    std::string text = fmt::format("{} {} {} {} ", info->device, info->inode, info->size,
                                   platform::modified_unix_nanos(path).value_or(0)) +
                       path.string();
    text.push_back('\0');
    return text;
  };
  const struct {
    std::string name;
    std::string suffix;
    std::function<std::string()> text;
  } cases[] = {
      {"empty", ".rec", [] { return std::string(); }},
      {"no identity line", ".rec", [&] { return file.string(); }},
      {"a device beyond any number", ".rec", [&] { return "99999999999999999999999 1\n" + file.string(); }},
      {"no path", ".rec", [] { return std::string("1 2\n"); }},
      {"an end that is no identity", ".rec", [&] { return "1 2\n" + file.string() + std::string(1, '\0') + "x"; }},
      {"a kept file's record cut short", ".rec", [&] { return "kept 1 2\n" + file.string(); }},
      {"a kept file's record with no identity", ".rec",
       [&] { return "kept x\n" + file.string() + std::string(1, '\0') + "target" + std::string(1, '\0') + "label"; }},
      {"a set entry cut short", ".set", [&] { return set_entry(placed) + "1 2 3"; }},
      {"a set entry with a word for a number", ".set", [&] { return set_entry(placed) + "1 two 3 4 " + file.string() + std::string(1, '\0'); }},
  };
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(file, "left by a killed run");
    test::write_file(placed, "placed by a killed run");
    const fs::path record = unfinished_records_dir() / fmt::format("{}-12345-{}{}", dead, ++serial, c.suffix);
    ASSERT_TRUE(write_atomic_owner_only(record, as_bytes(c.text())));

    const Swept swept = sweep_unfinished_files();
    EXPECT_EQ(swept.removed, c.suffix == ".set" ? 1u : 0u) << "a whole entry is taken back";
    std::vector<std::string> notes = {"the record " + record.string() +
                                      " cannot be made out: whatever files a run cut short left, "
                                      "that it stood for, stay as they are; remove the record once "
                                      "you have looked at it"};
    // The whole entry taken back is named first, as any file of a set taken back.
    if (c.suffix == ".set") notes.insert(notes.begin(), taken_back_note(placed.parent_path(), 1, 1));
    EXPECT_EQ(swept.notes, notes);
    EXPECT_TRUE(fs::exists(record));
    EXPECT_EQ(test::read_file(file), "left by a killed run");
    fs::remove(record);
  }
}

// Files of killed runs that cannot be looked at (a loop of links stands where their folder was):
// the sweep takes back none of them, keeps their records, and says so in one line that names the
// first name and how many, a set's among them. Once their folder is back, the next sweep takes
// them back and says nothing.
TEST_F(ArrivingFileTest, FilesTheSweepCannotTakeBackAreNamed) {
  const std::uint64_t dead = ended_process_id();
  const fs::path away = sandbox.root() / "away";
  const fs::path loop = sandbox.root() / "loop";
  const fs::path records_dir = unfinished_records_dir();
  const auto file_record = [&](const std::string& name) {
    auto info = platform::lstat_path(away / name);
    EXPECT_TRUE(info);
    return fmt::format("{} {}\n", info->device, info->inode) + (loop / name).string();
  };
  const auto set_record = [&](const std::string& name) {
    auto info = platform::lstat_path(away / name);
    EXPECT_TRUE(info);
    std::string text = fmt::format("{} {} {} {} ", info->device, info->inode, info->size,
                                   platform::modified_unix_nanos(away / name).value_or(0)) +
                       (loop / name).string();
    text.push_back('\0');
    return text;
  };
  // The note for the files of `c`, naming `first` of them.
  const struct {
    std::string name;
    std::vector<std::pair<std::string, std::string>> records;  // suffix, file
    std::function<std::string(const std::string& first)> note;
  } cases[] = {
      {"one file", {{".rec", ".a.part"}},
       [&](const std::string& first) {
         return "cannot take back what a run cut short left under the name " + (loop / first).string() +
                " (Too many levels of symbolic links): it stays as it is, and so does its record in " +
                records_dir.string() + ", until a later start can";
       }},
      {"a file and a set's", {{".rec", ".a.part"}, {".set", "b.txt"}},
       [&](const std::string& first) {
         return "cannot take back what a run cut short left under 2 names, " + (loop / first).string() +
                " among them (Too many levels of symbolic links): it stays as it is, and so do the records in " +
                records_dir.string() + ", until a later start can";
       }},
  };
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(away);
    std::vector<fs::path> written;
    std::vector<std::string> notes;  // one for each file the note may name first
    for (const auto& [suffix, name] : c.records) {
      test::write_file(away / name, "left by a killed run");
      written.push_back(records_dir / fmt::format("{}-12345-{}{}", dead, ++serial, suffix));
      ASSERT_TRUE(write_atomic_owner_only(written.back(), as_bytes(suffix == ".set" ? set_record(name) : file_record(name))));
      notes.push_back(c.note(name));
    }
    fs::create_symlink("loop", loop);

    const Swept blocked = sweep_unfinished_files();
    EXPECT_EQ(blocked.removed, 0u);
    ASSERT_EQ(blocked.notes.size(), 1u) << ::testing::PrintToString(blocked.notes);
    EXPECT_NE(std::find(notes.begin(), notes.end(), blocked.notes[0]), notes.end()) << blocked.notes[0];
    for (const fs::path& record : written) EXPECT_TRUE(fs::exists(record));

    fs::remove(loop);
    fs::rename(away, loop);
    const Swept after = sweep_unfinished_files();
    EXPECT_EQ(after.removed, c.records.size());
    std::vector<std::string> sets;  // a set taken back is named
    for (const auto& record : c.records)
      if (record.first == ".set") sets.push_back(taken_back_note(loop, 1, 1));
    EXPECT_EQ(after.notes, sets);
    EXPECT_EQ(arrived_names(loop), std::vector<std::string>{});
    for (const fs::path& record : written) EXPECT_FALSE(fs::exists(record));
    fs::remove(loop);
  }
}

// Files of a piece of work that ends in one step (its last file taking its name): a killed run's
// records of them name that step. Once it is done, the sweep keeps every file and drops the
// records; before it, or when another file is under that name, it takes them back.
TEST_F(ArrivingFileTest, TheFilesOfWorkThatEndedStayWhateverRecordsAKillLeaves) {
  const std::uint64_t dead = ended_process_id();
  const fs::path part = dir / "chunk.bin";
  const fs::path last = dir / ".state.part";
  const fs::path target = dir / "state";
  const struct {
    std::string name;
    bool renamed;
    bool other_under_name;
    bool kept;
  } cases[] = {
      {"the last file under its name", true, false, true},
      {"the last file not yet under its name", false, false, false},
      {"another file under the name", false, true, false},
  };
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(part);
    fs::remove(target);
    test::write_file(last, "state");
    test::write_file(part, "chunk");
    const auto last_info = platform::lstat_path(last);
    const auto part_info = platform::lstat_path(part);
    ASSERT_TRUE(last_info && part_info);
    const auto entry = [](const fs::path& path, const platform::FileInfo& info) {
      return fmt::format("{} {}\n", info.device, info.inode) + path.string();
    };
    const std::string end = std::string(1, '\0') + fmt::format("{} {}\n", last_info->device, last_info->inode) + target.string();
    const fs::path part_record = unfinished_records_dir() / fmt::format("{}-12345-{}.rec", dead, ++serial);
    const fs::path last_record = unfinished_records_dir() / fmt::format("{}-12345-{}.rec", dead, ++serial);
    ASSERT_TRUE(write_atomic_owner_only(part_record, as_bytes(entry(part, *part_info) + end)));
    ASSERT_TRUE(write_atomic_owner_only(last_record, as_bytes(entry(last, *last_info))));
    if (c.renamed) fs::rename(last, target);
    if (c.other_under_name) test::write_file(target, "someone else's");

    const Swept swept = sweep_unfinished_files();
    EXPECT_EQ(swept.notes, std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(part_record));
    EXPECT_FALSE(fs::exists(last_record));
    EXPECT_EQ(fs::exists(part), c.kept);
    EXPECT_EQ(swept.removed, c.kept ? 0u : 2u);
    if (c.renamed || c.other_under_name) {
      EXPECT_EQ(test::read_file(target), c.renamed ? "state" : "someone else's");
    }
    fs::remove(last);
  }
}

TEST_F(ArrivingFileTest, UnreadableFilesAreSetAsideNeverOverAnEarlierOne) {
  static std::vector<std::pair<fs::path, fs::path>> told;
  set_set_aside_notice([](const fs::path& from, const fs::path& to) { told.emplace_back(from, to); });
  std::vector<fs::path> asides;
  for (int i = 0; i < 3; ++i) {
    test::write_file(dir / "state.json", "damaged " + std::to_string(i));
    auto aside = set_aside_unreadable(dir / "state.json");
    ASSERT_TRUE(aside) << error_of(aside);
    asides.push_back(*aside);
  }
  set_set_aside_notice(nullptr);
  EXPECT_FALSE(fs::exists(dir / "state.json"));
  ASSERT_EQ(told.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(told[i].first, dir / "state.json");
    EXPECT_EQ(told[i].second, asides[i]);
    EXPECT_EQ(test::read_file(asides[i]), "damaged " + std::to_string(i));
    EXPECT_TRUE(asides[i].filename().string().starts_with("state.json.unreadable-"));
  }
  EXPECT_NE(asides[0], asides[1]);
  EXPECT_NE(asides[1], asides[2]);
}

}  // namespace
}  // namespace zub::secure_fs
