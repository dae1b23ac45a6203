// The record of a set of downloaded files on a sick disk: the real client, with one system call
// made to fail by the preloaded fault library (support/fault/). A set the run reports as placed
// stays the user's whatever becomes of its record, and a set whose record cannot be written is
// not placed at all, since a kill in the middle would leave a part of it for good. A folder the
// disk does not confirm (its flush fails), or a report that cannot be written, fails the run,
// and what was placed stays, named.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/sick_disk.hpp"
#include "e2e/uploaded_set.hpp"
#include "support/fake_storage_node.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

class SetRecordFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.env()["ZUB_NODE_URL"] = node_.base_url();
    const fs::path src = box_.root() / "set";
    for (const std::string name : {"a.txt", "b.txt", "d/c.bin", "d/e.bin", "f1.bin"}) {
      fs::create_directories((src / name).parent_path());
      write_file(src / name, "bytes of " + name);
      set_.push_back(name);
    }
    std::sort(set_.begin(), set_.end());
    ASSERT_NO_FATAL_FAILURE(upload_set(box_, src, id_, key_));
    out_ = box_.root() / "out";
    fs::create_directories(out_);
    write_file(out_ / "mine.txt", "the user's own");
  }

  // The sandbox's environment with the fault library preloaded and `fault` set.
  EnvMap faulty(const std::string& fault) { return with_fault_library(box_.env(), fault); }

  ProcessResult download(const EnvMap& env) {
    return start_process(zub_cli_binary(), {"storage", "download", id_, "--out", out_.string(), "--key-file", key_}, env)
        .wait();
  }

  std::vector<std::string> with_users(std::vector<std::string> names) const {
    names.push_back("mine.txt");
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> records() const { return files_below(box_.data_dir() / "unfinished"); }

  FakeStorageNode node_;
  CliSandbox box_;
  std::vector<std::string> set_;
  std::string id_;
  std::string key_;
  fs::path out_;
};

// The set's record cannot be removed once every file has its name (an input/output error): the
// run reports the set placed and names the record; the next start, from another folder and with
// the record still not removable, keeps every file and names it again; once it can go, it goes
// without a word, and the files stay.
TEST_F(SetRecordFaultTest, ASetReportedPlacedStaysWhenItsRecordCannotBeRemoved) {
  const std::string fault = "unlink:EIO:0:*/unfinished/*.set";
  const ProcessResult down = download(faulty(fault));
  ASSERT_EQ(down.exit_code, 0) << down.err;
  EXPECT_NE(down.out.find("files     : 5"), std::string::npos) << down.out;
  EXPECT_EQ(files_below(out_), with_users(set_));
  const std::vector<std::string> left = records();
  ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
  const fs::path record = box_.data_dir() / "unfinished" / left[0];
  const std::string named = "zub_cli: cannot remove the record " + record.string() +
                            " (Input/output error): it names nothing to take back; a later start removes it\n";
  EXPECT_EQ(down.err, named);

  const fs::path elsewhere = box_.root() / "elsewhere";
  fs::create_directories(elsewhere);
  const ProcessResult next = start_process(zub_cli_binary(), {"storage", "list"}, faulty(fault), "", elsewhere).wait();
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, named);
  EXPECT_EQ(files_below(out_), with_users(set_));
  for (const std::string& name : set_) EXPECT_EQ(read_file(out_ / name), "bytes of " + name);

  const ProcessResult after = box_.run_in(elsewhere, zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.err, "");
  EXPECT_EQ(files_below(out_), with_users(set_));
  EXPECT_EQ(records(), std::vector<std::string>{});
}

// The set's record cannot be written (the disk is full at the one create of its temporary file):
// no file takes its name, the error says why, and nothing is left, hidden or not.
TEST_F(SetRecordFaultTest, ASetWhoseRecordCannotBeWrittenIsNotPlaced) {
  const ProcessResult down = download(faulty("create:ENOSPC:1:*/unfinished/.*.set.tmp-*"));
  EXPECT_EQ(down.exit_code, 1) << down.out;
  EXPECT_EQ(down.err, "zub_cli STORAGE_ERROR: nothing is placed: the record of the set in the data folder (" +
                          (box_.data_dir() / "unfinished").string() +
                          ") cannot be written: No space left on device\n");
  EXPECT_EQ(files_below(out_), with_users({}));
  EXPECT_EQ(records(), std::vector<std::string>{});

  const ProcessResult retry = download(box_.env());
  ASSERT_EQ(retry.exit_code, 0) << retry.err;
  EXPECT_EQ(files_below(out_), with_users(set_));
  EXPECT_EQ(records(), std::vector<std::string>{}) << "a placed set and its folders leave no record";
}

// The set's record can be neither removed nor emptied (an input/output error at its unlink and at
// every open of it): the next start would take the set back by it, so the run takes the set back
// itself and says why; once the record can go, the next start removes it and nothing else.
TEST_F(SetRecordFaultTest, ASetWhoseRecordCanBeNeitherRemovedNorEmptiedIsNotPlaced) {
  const ProcessResult down =
      download(faulty("unlink:EIO:0:*/unfinished/[0-9]*.set;open:EIO:0:*/unfinished/[0-9]*.set"));
  EXPECT_EQ(down.exit_code, 1) << down.out;
  const std::regex said("zub_cli STORAGE_ERROR: the record of the set " + (box_.data_dir() / "unfinished").string() +
                        R"(/[0-9]+-[0-9]+-[0-9]+\.set can be neither removed nor emptied \(Input/output error\): )"
                        "nothing is placed\n");
  EXPECT_TRUE(std::regex_match(down.err, said)) << down.err;
  EXPECT_EQ(files_below(out_), with_users({}));

  const ProcessResult next = box_.run(zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(files_below(out_), with_users({}));
  EXPECT_EQ(records(), std::vector<std::string>{});
}

// The record of a folder the download has to make cannot be written (the disk is full at its one
// create): the folder is not made, since a kill right after would leave it for good, and the
// download fails saying why; nothing is left. Once the record can be written, the download goes.
TEST_F(SetRecordFaultTest, AFolderWhoseRecordCannotBeWrittenIsNotMade) {
  const fs::path fresh = box_.root() / "fresh";
  const ProcessResult down =
      start_process(zub_cli_binary(), {"storage", "download", id_, "--out", (fresh / "inner").string(), "--key-file", key_},
                    faulty("create:ENOSPC:1:*/unfinished/.*.dir.tmp-*"))
          .wait();
  EXPECT_EQ(down.exit_code, 1) << down.out;
  EXPECT_EQ(down.err, "zub_cli STORAGE_ERROR: create dir '" + fresh.string() + "': its record in the data folder (" +
                          (box_.data_dir() / "unfinished").string() + ") cannot be written: No space left on device\n");
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(records(), std::vector<std::string>{});

  const ProcessResult retry = start_process(
      zub_cli_binary(), {"storage", "download", id_, "--out", (fresh / "inner").string(), "--key-file", key_}, box_.env())
                                  .wait();
  ASSERT_EQ(retry.exit_code, 0) << retry.err;
  EXPECT_EQ(files_below(fresh / "inner"), set_);
}

// A killed run's record of a file, once its file is taken back, cannot be removed (an input/output
// error): the start names it, as it names a set's; once it can go, it goes without a word.
TEST_F(SetRecordFaultTest, AFilesRecordThatCannotBeRemovedIsNamed) {
  const pid_t child = ended_pid();
  const fs::path left = out_ / ".a.txt.part";
  write_file(left, "left by a killed run");
  struct stat st {};
  ASSERT_EQ(::lstat(left.c_str(), &st), 0);
  const fs::path record = box_.data_dir() / "unfinished" / (std::to_string(child) + "-12345-1.rec");
  fs::create_directories(record.parent_path());
  write_file(record, std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n" + left.string());

  const ProcessResult next = start_process(zub_cli_binary(), {"storage", "list"}, faulty("unlink:EIO:0:*/unfinished/*.rec")).wait();
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, "zub_cli: cannot remove the record " + record.string() +
                          " (Input/output error): it names nothing to take back; a later start removes it\n");
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(record));

  const ProcessResult after = box_.run(zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.err, "");
  EXPECT_EQ(records(), std::vector<std::string>{});
  EXPECT_EQ(files_below(out_), with_users({}));
}

// The download's report cannot be written (standard output is /dev/full, in text and in JSON):
// the run fails naming the files it saved and where, which stay, whole, with no record left.
TEST_F(SetRecordFaultTest, ADownloadWhoseReportCannotBeWrittenFailsAndKeepsItsFiles) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    fs::remove_all(out_);
    fs::create_directories(out_);
    write_file(out_ / "mine.txt", "the user's own");
    std::vector<std::string> args = {"-c", R"(exec "$0" "$@" >/dev/full)", zub_cli_binary().string()};
    if (json) args.push_back("--json");
    for (const std::string word : {"storage", "download", id_.c_str(), "--out", out_.c_str(), "--key-file", key_.c_str()})
      args.push_back(word);
    const ProcessResult down = start_process("/bin/sh", args, box_.env()).wait();
    EXPECT_EQ(down.exit_code, 1) << down.err;
    const std::string said = std::to_string(set_.size()) + " files are saved in '" + out_.string() +
                             "', but this could not be shown: standard output could not be written: No space left "
                             "on device";
    if (json) {
      const auto doc = nlohmann::json::parse(down.err, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << down.err;
      EXPECT_EQ(doc.value("code", ""), "STORAGE_ERROR");
      EXPECT_EQ(doc.value("message", ""), said);
    } else {
      EXPECT_EQ(down.err, "zub_cli STORAGE_ERROR: " + said + "\n");
    }
    EXPECT_EQ(files_below(out_), with_users(set_));
    for (const std::string& name : set_) EXPECT_EQ(read_file(out_ / name), "bytes of " + name);
    EXPECT_EQ(records(), std::vector<std::string>{});
  }
}

// The output folder's flush fails once every file has its name (an input/output error at its
// fsync): the run fails, says the files are saved and which folder the disk did not confirm, and
// every file stays, also through the next start.
TEST_F(SetRecordFaultTest, AFolderTheDiskDoesNotConfirmFailsTheRunAndKeepsItsFiles) {
  const ProcessResult down = download(faulty("fsync:EIO:0:" + out_.string()));
  EXPECT_EQ(down.exit_code, 1) << down.out;
  EXPECT_EQ(down.out, "");
  const std::regex said("zub_cli STORAGE_ERROR: 5 files are saved \\('" + out_.string() +
                        "/[^ ]+' and the rest\\), but the disk did not confirm them: sync folder '" + out_.string() +
                        "': Input/output error\n");
  EXPECT_TRUE(std::regex_match(down.err, said)) << down.err;
  EXPECT_EQ(files_below(out_), with_users(set_));
  for (const std::string& name : set_) EXPECT_EQ(read_file(out_ / name), "bytes of " + name);
  EXPECT_EQ(records(), std::vector<std::string>{});

  const ProcessResult next = box_.run(zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(files_below(out_), with_users(set_));
}

// The folder of the records in the data folder is not confirmed by the disk after a record is
// written (every fsync of it fails): the file that record was for is never made, the run fails
// saying why, and nothing is left, hidden or not; once the disk confirms it, the download goes.
TEST_F(SetRecordFaultTest, ARecordTheDiskDoesNotConfirmPlacesNothing) {
  const ProcessResult down = download(faulty("fsync:EIO:0:*/unfinished"));
  EXPECT_EQ(down.exit_code, 1) << down.out;
  EXPECT_NE(down.err.find("its record in the data folder (" + (box_.data_dir() / "unfinished").string() +
                          ") cannot be written: Input/output error\n"),
            std::string::npos)
      << down.err;
  EXPECT_EQ(files_below(out_), with_users({}));
  EXPECT_EQ(records(), std::vector<std::string>{});

  const ProcessResult retry = download(box_.env());
  ASSERT_EQ(retry.exit_code, 0) << retry.err;
  EXPECT_EQ(files_below(out_), with_users(set_));
}

}  // namespace
}  // namespace zub::test
