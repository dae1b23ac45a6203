// Real signals sent to the real client while a downloaded set of files takes its names, or while
// its files are created: zub_cli_holds (holds/checkpoints.cpp) holds the run at the named point
// and says so with a file, the signal goes exactly there, and what is left on disk is either the
// whole set or nothing of it, never a hidden file, under SIGINT and SIGTERM as after SIGKILL and
// the next run. Likewise an upload whose recovery key is on disk while nothing of its request has
// gone out: the node cannot hold anything of it, so the key goes, and nobody is told that the
// node may hold the data, neither by the interrupted run nor, after a kill, by the next one. And
// an upload the node has stored, cut short before its manifest is registered: its key is named
// and so is the upload, by the interrupted run or, after a kill, by the next one.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/uploaded_set.hpp"
#include "support/fake_storage_node.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool wait_for_file(const fs::path& path, std::chrono::seconds limit = 90s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

class InterruptedSetTest : public ::testing::Test {
 protected:
  static constexpr int kFiles = 24;

  void SetUp() override {
    box_.env()["ZUB_NODE_URL"] = node_.base_url();
    const fs::path src = box_.root() / "set";
    for (int i = 0; i < kFiles; ++i) {
      const fs::path file = src / (i % 2 ? "d1" : "d0") / ("f" + std::to_string(i) + ".bin");
      fs::create_directories(file.parent_path());
      write_file(file, std::string(1000 + i, static_cast<char>('a' + i % 26)));
      set_.push_back(fs::relative(file, src).string());
    }
    std::sort(set_.begin(), set_.end());
    ASSERT_NO_FATAL_FAILURE(upload_set(box_, src, id_, key_));
  }

  // The download into `out` by the holding build, held as `hold` says; its ready files go to
  // `ready`.
  RunningProcess start_held_download(const fs::path& out, const std::string& hold, const fs::path& ready) {
    fs::create_directories(ready);
    EnvMap env = box_.env();
    env["ZUB_TEST_HOLD"] = hold;
    env["ZUB_TEST_HOLD_READY"] = ready.string();
    return start_process(ZUB_CLI_HOLDS, {"storage", "download", id_, "--out", out.string(), "--key-file", key_}, env);
  }

  // An output folder holding a file of the user's own.
  fs::path user_folder(const std::string& name) {
    const fs::path out = box_.root() / name;
    fs::create_directories(out);
    write_file(out / "mine.txt", "the user's own");
    return out;
  }

  std::vector<std::string> with_users(std::vector<std::string> names) const {
    names.push_back("mine.txt");
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> records() const { return files_below(box_.data_dir() / "unfinished"); }

  // What a start says of the set it took back from `where`, `removed` of its files in place.
  static std::string taken_back(const fs::path& where, std::size_t removed) {
    return "zub_cli: a run was cut short while a set of files was taking its names in '" + where.string() + "'" +
           ": the set is taken back, files removed: " + std::to_string(removed) + " of " + std::to_string(kFiles) +
           "\n";
  }

  // `storage download ID --out outB`, started in `here`, killed before the fourth file takes its
  // name; gives the names of the three placed.
  std::vector<std::string> kill_while_placing_relative(const fs::path& here) {
    fs::create_directories(here);
    const fs::path ready = box_.root() / "ready-relative";
    fs::create_directories(ready);
    EnvMap env = box_.env();
    env["ZUB_TEST_HOLD"] = "set-placed@3:never";
    env["ZUB_TEST_HOLD_READY"] = ready.string();
    auto down = box_.start_in(here, ZUB_CLI_HOLDS, {"storage", "download", id_, "--out", "outB", "--key-file", key_}, env);
    EXPECT_TRUE(wait_for_file(ready / "set-placed")) << "the set never took its names";
    down.send_signal(SIGKILL);
    EXPECT_EQ(down.wait().term_signal, SIGKILL);
    return visible(files_below(here / "outB"));
  }

  static std::vector<std::string> visible(const std::vector<std::string>& names) {
    std::vector<std::string> shown;
    for (const std::string& name : names)
      if (fs::path(name).filename().string()[0] != '.') shown.push_back(name);
    return shown;
  }

  FakeStorageNode node_;
  CliSandbox box_;
  std::vector<std::string> set_;
  std::string id_;
  std::string key_;
};

// The signal comes after the third file took its name, or once every file has its name while the
// set's record is being removed: the cleanup waits for the set, so the whole set is there, the
// user is told so and where, in the interface language (and nothing else: the run does not go on
// to its own report), and the run still ends as interrupted. Also when the set looks whether a
// cleanup waits at the very moment the cleanup has found the set holding the lock and does
// nothing more yet: it has said that it waits before it tried.
TEST_F(InterruptedSetTest, AnInterruptWhileTheSetTakesItsNamesLetsItFinish) {
  const struct {
    std::string lang, note;
  } languages[] = {
      {"en", "interrupted while 24 files were taking their names: the set was finished first and is saved in "},
      {"ru", "прервано, когда файлы (24) получали свои имена: набор сначала завершён и сохранён в "},
  };
  const struct {
    std::string name, point, hold;
  } moments[] = {
      {"set-placed", "set-placed", "set-placed@3:cleanup-waits|cleanup-done"},
      {"set-record-removing", "set-record-removing", "set-record-removing@1:cleanup-waits|cleanup-done"},
      {"lock-tried", "set-record-removing",
       "set-record-removing@1:cleanup-lock-tried;cleanup-lock-tried:held-until-the-end"},
  };
  for (const auto& language : languages) {
    write_file(box_.data_dir() / "ui_lang.txt", language.lang);
    for (const auto& moment : moments) {
      for (int signal_number : {SIGINT, SIGTERM}) {
        const std::string tag = language.lang + "-" + moment.name + "-" + std::to_string(signal_number);
        SCOPED_TRACE(tag);
        const fs::path out = user_folder("out-" + tag);
        const fs::path ready = box_.root() / ("ready-" + tag);
        auto down = start_held_download(out, moment.hold, ready);
        ASSERT_TRUE(wait_for_file(ready / moment.point)) << "the set never reached " << moment.point;
        down.send_signal(signal_number);
        const ProcessResult done = down.wait();
        EXPECT_EQ(done.exit_code, 130) << done.err;
        EXPECT_EQ(done.err, "zub_cli: " + language.note + out.string() + "\n");
        // Its own report does not race the interrupt's, whose line break goes to a terminal only.
        EXPECT_EQ(done.out, "") << "the run's own report races the interrupt's";
        EXPECT_EQ(files_below(out), with_users(set_));
        EXPECT_EQ(records(), std::vector<std::string>{});
      }
    }
  }
}

// The fourth file cannot take its name: while the run stood before it, the user put a file of their
// own there, and another in place of the first file the set had placed. The set is taken back, but
// only what is still its own: both of the user's files stay as they were, and the error names the
// file that was in the way.
TEST_F(InterruptedSetTest, ASetThatCannotTakeAllItsNamesTakesBackOnlyItsOwnFiles) {
  const fs::path out = user_folder("out-in-the-way");
  const fs::path ready = box_.root() / "ready-in-the-way";
  auto down = start_held_download(out, "set-placed@3:go", ready);
  ASSERT_TRUE(wait_for_file(ready / "set-placed")) << "the set never took its names";
  fs::remove(out / set_[0]);
  write_file(out / set_[0], "USER ONE");
  write_file(out / set_[3], "USER FOUR");
  write_file(ready / "go", "");
  const ProcessResult done = down.wait();
  EXPECT_EQ(done.exit_code, 1) << done.err;
  EXPECT_EQ(done.err, "zub_cli STORAGE_ERROR: output file already exists: '" + (out / set_[3]).string() + "'\n");
  EXPECT_EQ(files_below(out), with_users({set_[0], set_[3]}));
  EXPECT_EQ(read_file(out / set_[0]), "USER ONE");
  EXPECT_EQ(read_file(out / set_[3]), "USER FOUR");
  EXPECT_EQ(records(), std::vector<std::string>{});
}

// The signal comes while the fifth file is listed and not yet created: the cleanup runs, and no
// file is created after it, so nothing of the set stays, hidden or not.
TEST_F(InterruptedSetTest, NoFileIsCreatedOnceTheCleanupHasBegun) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const std::string tag = std::to_string(signal_number);
    const fs::path out = user_folder("out-" + tag);
    const fs::path ready = box_.root() / ("ready-" + tag);
    auto down = start_held_download(
        out, "arriving-listed@5:cleanup-done;cleanup-done:held-until-the-end|arriving-created", ready);
    ASSERT_TRUE(wait_for_file(ready / "arriving-listed")) << "the fifth file was never listed";
    down.send_signal(signal_number);
    const ProcessResult done = down.wait();
    EXPECT_EQ(done.exit_code, 130) << done.err;
    EXPECT_EQ(done.err.find("zub_cli_holds:"), std::string::npos) << done.err;
    EXPECT_EQ(files_below(out), with_users({}));
    EXPECT_EQ(records(), std::vector<std::string>{});
  }
}

// Killed after the third file took its name: the next run (any command) removes the files that
// run placed, but not a file the user has put under one of those names since, nor the user's own.
TEST_F(InterruptedSetTest, AfterAKillWhileTheSetTakesItsNamesTheNextRunRemovesWhatItPlaced) {
  const fs::path out = user_folder("out-kill");
  const fs::path ready = box_.root() / "ready-kill";
  auto down = start_held_download(out, "set-placed@3:never", ready);
  ASSERT_TRUE(wait_for_file(ready / "set-placed")) << "the set never took its names";
  down.send_signal(SIGKILL);
  EXPECT_EQ(down.wait().term_signal, SIGKILL);
  std::vector<std::string> placed;
  for (const std::string& name : files_below(out))
    if (name != "mine.txt" && fs::path(name).filename().string()[0] != '.') placed.push_back(name);
  ASSERT_EQ(placed.size(), 3u) << ::testing::PrintToString(files_below(out));
  // The user replaces one of them with a file of their own.
  fs::remove(out / placed[0]);
  write_file(out / placed[0], "the user's, under a name the set had taken");

  const ProcessResult next = box_.run(zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, taken_back(out, 2));
  EXPECT_EQ(files_below(out), with_users({placed[0]}));
  EXPECT_EQ(read_file(out / placed[0]), "the user's, under a name the set had taken");
  EXPECT_EQ(records(), std::vector<std::string>{});

  fs::remove(out / placed[0]);
  const ProcessResult retry =
      box_.run(zub_cli_binary(), {"storage", "download", id_, "--out", out.string(), "--key-file", key_});
  ASSERT_EQ(retry.exit_code, 0) << retry.err;
  EXPECT_EQ(files_below(out), with_users(set_));
}

// Killed once every file has its name, while the set's record is being removed: by the set's rule
// the next start takes the whole set back, and the output folder the run made with it, and says
// so, naming where the set was; no record stays, and the start after says nothing.
TEST_F(InterruptedSetTest, AStartNamesTheSetItTakesBack) {
  const fs::path out = box_.root() / "made" / "OUT";
  const fs::path ready = box_.root() / "ready-record-removing";
  auto down = start_held_download(out, "set-record-removing@1:never", ready);
  ASSERT_TRUE(wait_for_file(ready / "set-record-removing")) << "the set never took its names";
  down.send_signal(SIGKILL);
  EXPECT_EQ(down.wait().term_signal, SIGKILL);
  ASSERT_EQ(visible(files_below(out)), set_);

  const ProcessResult next = box_.run(zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, taken_back(out, kFiles));
  EXPECT_FALSE(fs::exists(out)) << ::testing::PrintToString(files_below(out));
  EXPECT_EQ(records(), std::vector<std::string>{});
  const ProcessResult after = box_.run(zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.err, "");
}

// The download made its output folder and the two above it (and its own d0 and d1 inside); killed
// after the third file took its name, the next run takes back the files, then the folders the run
// made, innermost first, each while it is still the empty folder made: one the user has put a
// file in since stays, and so does a link the user has put in the place of one. The start names
// the set it took back and where it was; with its files gone already, it has nothing to name.
TEST_F(InterruptedSetTest, AfterAKillTheNextRunRemovesTheEmptyFoldersTheRunMade) {
  const struct {
    std::string name;
    std::function<void(const fs::path& top)> meanwhile;
    std::vector<std::string> left;  // the folders and files that stay under `top`
    bool named;                     // the start names the set taken back
  } cases[] = {
      {"untouched", [](const fs::path&) {}, {}, true},
      {"a-file-of-the-users",
       [](const fs::path& top) { write_file(top / "a" / "mine.txt", "the user's"); },
       {"", "a", "a/mine.txt"},
       true},
      {"a-link-in-its-place",
       [](const fs::path& top) {
         fs::remove_all(top / "a" / "b");
         fs::create_directory_symlink("..", top / "a" / "b");
       },
       {"", "a", "a/b"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path top = box_.root() / ("new-" + c.name);
    const fs::path ready = box_.root() / ("ready-" + c.name);
    auto down = start_held_download(top / "a" / "b", "set-placed@3:never", ready);
    ASSERT_TRUE(wait_for_file(ready / "set-placed")) << "the set never took its names";
    down.send_signal(SIGKILL);
    EXPECT_EQ(down.wait().term_signal, SIGKILL);
    c.meanwhile(top);

    const ProcessResult next = box_.run(zub_cli_binary(), {"storage", "list"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(next.err, c.named ? taken_back(top / "a" / "b", 3) : "");
    std::vector<std::string> left;
    if (fs::exists(top)) {
      left.push_back("");
      for (const auto& entry : fs::recursive_directory_iterator(top))
        left.push_back(entry.path().lexically_relative(top).string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(records(), std::vector<std::string>{});
  }
}

// Each folder the download makes (its output folder and the two above it, then its own d0 and d1
// inside), held between its record and its making, and again once it is made. Between the two,
// the newest record names a folder that is not there yet, and every folder recorded before it is:
// the record comes first. Killed at either moment, the next run removes whatever the run made,
// says nothing, and no record stays.
TEST_F(InterruptedSetTest, AFolderIsRecordedBeforeItIsMade) {
  // The folders the records of the held run name, each with whether it is there now.
  const auto recorded_folders = [this] {
    std::vector<std::pair<std::string, bool>> folders;
    for (const std::string& name : records()) {
      if (!name.ends_with(".dir")) continue;
      const std::string text = read_file(box_.data_dir() / "unfinished" / name);
      const std::string folder = text.substr(text.find('\n') + 1);
      folders.emplace_back(folder, fs::exists(folder));
    }
    return folders;
  };
  for (const std::string point : {"new-folder-recorded", "new-folder-made"}) {
    for (int nth = 1; nth <= 5; ++nth) {
      const std::string tag = point + "-" + std::to_string(nth);
      SCOPED_TRACE(tag);
      const fs::path top = box_.root() / ("made-" + tag);
      const fs::path ready = box_.root() / ("ready-" + tag);
      auto down = start_held_download(top / "a" / "b", point + "@" + std::to_string(nth) + ":never", ready);
      ASSERT_TRUE(wait_for_file(ready / point)) << "folder " << nth << " never reached " << point;
      const auto folders = recorded_folders();
      ASSERT_EQ(folders.size(), static_cast<std::size_t>(nth)) << ::testing::PrintToString(folders);
      const auto missing = std::ranges::count_if(folders, [](const auto& folder) { return !folder.second; });
      if (point == "new-folder-recorded")
        EXPECT_EQ(missing, 1) << "the folder is made before its record: " << ::testing::PrintToString(folders);
      else
        EXPECT_EQ(missing, 0) << ::testing::PrintToString(folders);
      down.send_signal(SIGKILL);
      EXPECT_EQ(down.wait().term_signal, SIGKILL);
      EXPECT_EQ(fs::exists(top), point == "new-folder-made" || nth > 1);

      const ProcessResult next = box_.run(zub_cli_binary(), {"storage", "list"});
      EXPECT_EQ(next.exit_code, 0) << next.err;
      EXPECT_EQ(next.err, "");
      EXPECT_FALSE(fs::exists(top)) << ::testing::PrintToString(files_below(top));
      EXPECT_EQ(records(), std::vector<std::string>{});
    }
  }
}

// The download was given its folder relative to where it started; the next run starts in another
// folder and still takes back the three files placed, and every hidden file of the set.
TEST_F(InterruptedSetTest, AKilledSetIsTakenBackByARunStartedInAnotherFolder) {
  const fs::path here = box_.root() / "here";
  const fs::path elsewhere = box_.root() / "elsewhere";
  fs::create_directories(elsewhere);
  ASSERT_EQ(kill_while_placing_relative(here).size(), 3u) << ::testing::PrintToString(files_below(here));

  const ProcessResult next = box_.run_in(elsewhere, zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(files_below(here / "outB"), std::vector<std::string>{});
  EXPECT_EQ(records(), std::vector<std::string>{});
  EXPECT_EQ(files_below(elsewhere), std::vector<std::string>{});
}

// While the folder of the set cannot be looked at (here a loop of links stands where it was), a
// run can deal with none of its files: the records stay, and the start says so, naming one of the
// names and how many (each of the 24 files under its temporary name and under the name it was to
// take); the run after, once the folder is back, takes the files back.
TEST_F(InterruptedSetTest, ASetsRecordStaysUntilItsFilesCanBeDealtWith) {
  const fs::path here = box_.root() / "here";
  const fs::path elsewhere = box_.root() / "elsewhere";
  fs::create_directories(elsewhere);
  const std::vector<std::string> placed = kill_while_placing_relative(here);
  ASSERT_EQ(placed.size(), 3u) << ::testing::PrintToString(files_below(here));
  const std::vector<std::string> left = records();
  ASSERT_FALSE(left.empty());

  fs::rename(here / "outB", here / "outB.away");
  fs::create_directory_symlink("outB", here / "outB");
  const ProcessResult blocked = box_.run_in(elsewhere, zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(blocked.exit_code, 0) << blocked.err;
  const std::regex named("zub_cli: cannot take back what a run cut short left under 48 names, " +
                         (here / "outB").string() +
                         "/d[01]/[^ ]+ among them \\(Too many levels of symbolic links\\): it stays as it is, "
                         "and so do the records in " +
                         (box_.data_dir() / "unfinished").string() + ", until a later start can\n");
  EXPECT_TRUE(std::regex_match(blocked.err, named)) << blocked.err;
  EXPECT_EQ(records(), left);
  EXPECT_EQ(visible(files_below(here / "outB.away")), placed);

  fs::remove(here / "outB");
  fs::rename(here / "outB.away", here / "outB");
  const ProcessResult next = box_.run_in(elsewhere, zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(files_below(here / "outB"), std::vector<std::string>{});
  EXPECT_EQ(records(), std::vector<std::string>{});
}

// The record of a killed run's set cannot be read (it was made a FIFO, a folder, a link to an
// endless device, or one nobody may read): the next run neither blocks on it nor reads without
// end; it names the record and what it holds back, and the files of the set stay as they are. Once
// the record is whole again, the run after takes the set back, and says so.
TEST_F(InterruptedSetTest, ASetsRecordThatCannotBeReadIsNamedAtTheStart) {
  const struct {
    std::string name;
    std::function<void(const fs::path&)> spoil;
  } cases[] = {
      {"fifo",
       [](const fs::path& record) {
         fs::remove(record);
         ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
       }},
      {"folder",
       [](const fs::path& record) {
         fs::remove(record);
         fs::create_directory(record);
       }},
      {"zero",
       [](const fs::path& record) {
         fs::remove(record);
         fs::create_symlink("/dev/zero", record);
       }},
      {"no-right", [](const fs::path& record) { fs::permissions(record, fs::perms::none); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The superuser reads whatever the mode says.
    if (c.name == "no-right" && ::geteuid() == 0) continue;
    const fs::path out = user_folder("out-" + c.name);
    const fs::path ready = box_.root() / ("ready-" + c.name);
    auto down = start_held_download(out, "set-placed@3:never", ready);
    ASSERT_TRUE(wait_for_file(ready / "set-placed")) << "the set never took its names";
    down.send_signal(SIGKILL);
    EXPECT_EQ(down.wait().term_signal, SIGKILL);
    std::vector<std::string> sets;
    for (const std::string& name : records())
      if (name.ends_with(".set")) sets.push_back(name);
    ASSERT_EQ(sets.size(), 1u) << ::testing::PrintToString(records());
    const fs::path record = box_.data_dir() / "unfinished" / sets[0];
    const std::string text = read_file(record);
    c.spoil(record);

    const ProcessResult next = box_.run(zub_cli_binary(), {"storage", "list"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_FALSE(next.timed_out);
    EXPECT_TRUE(next.err.starts_with("zub_cli: cannot read the record " + record.string() + " (")) << next.err;
    EXPECT_TRUE(next.err.ends_with("): the files of a set that a run cut short was placing stay as they are, "
                                   "some perhaps under their names, until it can be read\n"))
        << next.err;
    EXPECT_EQ(std::count(next.err.begin(), next.err.end(), '\n'), 1) << next.err;
    EXPECT_EQ(visible(files_below(out)), with_users({set_[0], set_[1], set_[2]}));
    EXPECT_TRUE(fs::exists(fs::symlink_status(record)));

    // Never through the link: that would change the device itself.
    if (!fs::is_symlink(record)) fs::permissions(record, fs::perms::owner_read | fs::perms::owner_write);
    fs::remove_all(record);
    write_file(record, text);
    const ProcessResult after = box_.run(zub_cli_binary(), {"storage", "list"});
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_EQ(after.err, taken_back(out, 3));
    EXPECT_EQ(files_below(out), with_users({}));
    EXPECT_EQ(records(), std::vector<std::string>{});
  }
}

// Killed the moment a file of the set has been created: it was recorded before it was made, so the
// next run removes it; no hidden file stays that nothing records.
TEST_F(InterruptedSetTest, AFileIsRecordedBeforeItIsCreated) {
  const fs::path out = user_folder("out-created");
  const fs::path ready = box_.root() / "ready-created";
  auto down = start_held_download(out, "unfinished-created@5:never", ready);
  ASSERT_TRUE(wait_for_file(ready / "unfinished-created")) << "the fifth file was never created";
  down.send_signal(SIGKILL);
  EXPECT_EQ(down.wait().term_signal, SIGKILL);
  ASSERT_EQ(files_below(out).size(), 6u) << "five hidden files and the user's: " << ::testing::PrintToString(files_below(out));

  const ProcessResult next = box_.run(zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(files_below(out), with_users({}));
  EXPECT_EQ(records(), std::vector<std::string>{});
}

// An upload of one small file, a.txt, to a node of its own, for zub_cli_holds to hold at `point`:
// until its cleanup is done, or for good when a SIGKILL is to come. The hold is told in `ready`.
struct HeldUpload {
  HeldUpload(const std::string& point, int signal_number) {
    box.env()["ZUB_NODE_URL"] = node.base_url();
    write_file(box.root() / "a.txt", "alpha\n");
    fs::create_directories(ready);
    env = box.env();
    env["ZUB_TEST_HOLD"] = point + ":" + (signal_number == SIGKILL ? "never" : "cleanup-done");
    env["ZUB_TEST_HOLD_READY"] = ready.string();
  }

  FakeStorageNode node;
  CliSandbox box;
  fs::path ready = box.root() / "ready";
  EnvMap env;
};

// The points between the key being whole on disk and the first byte of the request: right after
// the key is written (before the object is hashed and the request signed), and once the
// connection to the node stands.
TEST(InterruptedUploadTest, ASignalBeforeTheRequestGoesOutRemovesTheKeyAndSaysNothingOfTheNode) {
  for (const std::string point : {"upload-key-written", "upload-connected"}) {
    for (int signal_number : {SIGINT, SIGTERM, SIGKILL}) {
      const std::string tag = point + "-" + std::to_string(signal_number);
      SCOPED_TRACE(tag);
      HeldUpload held(point, signal_number);
      auto& [node, box, ready, env] = held;
      auto up = start_process(ZUB_CLI_HOLDS, {"storage", "upload", (box.root() / "a.txt").string()}, env);
      ASSERT_TRUE(wait_for_file(ready / point)) << "the upload never reached " << point;
      up.send_signal(signal_number);
      const ProcessResult done = up.wait();

      std::string told = done.err;
      if (signal_number == SIGKILL) {
        EXPECT_EQ(done.term_signal, SIGKILL);
        const ProcessResult next = box.run(zub_cli_binary(), {"storage", "list"});
        EXPECT_EQ(next.exit_code, 0) << next.err;
        told = next.err;
      } else {
        EXPECT_EQ(done.exit_code, 130) << done.err;
      }
      EXPECT_EQ(told, "");
      EXPECT_EQ(told.find("may hold"), std::string::npos) << told;
      EXPECT_EQ(files_below(box.data_dir() / "uploads"), std::vector<std::string>{});
      EXPECT_EQ(files_below(box.data_dir() / "unfinished"), std::vector<std::string>{});
      EXPECT_TRUE(node.objects().empty());
    }
  }
}

// Held once the node has stored the object, and while its manifest is being registered, with
// the key in the data folder's "uploads" and with --key-out: the node may hold the data, so the
// key takes its name and the upload is told by id, by the interrupted run itself or, after a kill,
// by the next run (once); no record stays.
TEST(InterruptedUploadTest, AnUploadCutShortBeforeItsManifestIsRegisteredIsNamed) {
  for (const std::string point : {"upload-stored", "upload-registering"}) {
    for (const bool key_out : {false, true}) {
      for (int signal_number : {SIGINT, SIGTERM, SIGKILL}) {
        const std::string tag =
            point + (key_out ? "-key-out-" : "-uploads-") + std::to_string(signal_number);
        SCOPED_TRACE(tag);
        HeldUpload held(point, signal_number);
        auto& [node, box, ready, env] = held;
        std::vector<std::string> words{"storage", "upload", (box.root() / "a.txt").string()};
        if (key_out)
          words.insert(words.end(), {"--key-out", (box.root() / "keys" / "k.key").string()});
        auto up = start_process(ZUB_CLI_HOLDS, words, env);
        ASSERT_TRUE(wait_for_file(ready / point)) << "the upload never reached " << point;
        up.send_signal(signal_number);
        const ProcessResult done = up.wait();
        ASSERT_EQ(node.objects().size(), 1u);

        std::string id = "(no upload seen)";
        static const std::regex object_name("filename=\"([0-9a-f]{64})\\.zubcloud\"");
        for (const RecordedRequest& request : node.requests())
          if (std::smatch found; std::regex_search(request.body, found, object_name))
            id = found[1].str();
        const fs::path key =
            key_out ? box.root() / "keys" / "k.key" : box.data_dir() / "uploads" / (id + ".key");
        if (signal_number == SIGKILL) {
          EXPECT_EQ(done.term_signal, SIGKILL);
          const ProcessResult next = box.run(zub_cli_binary(), {"storage", "list"});
          EXPECT_EQ(next.exit_code, 0) << next.err;
          EXPECT_EQ(next.err,
                    "zub_cli: upload " + id +
                        " was cut short: the node may hold its data; its recovery key is kept in " +
                        key.string() + "\n");
          const ProcessResult after = box.run(zub_cli_binary(), {"storage", "list"});
          EXPECT_EQ(after.err, "") << "told once";
        } else {
          EXPECT_EQ(done.exit_code, 130) << done.err;
          EXPECT_EQ(done.err,
                    "zub_cli: upload " + id +
                        " interrupted: the node may hold the data; its recovery key is kept in " +
                        key.string() + "\n");
        }
        EXPECT_EQ(files_below(key.parent_path()), std::vector<std::string>{key.filename().string()});
        EXPECT_EQ(files_below(box.data_dir() / "unfinished"), std::vector<std::string>{});
      }
    }
  }
}

}  // namespace
}  // namespace zub::test
