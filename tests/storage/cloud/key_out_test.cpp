// An upload's recovery key written where --key-out says, and an upload that cannot end as planned:
// the real zub_cli against the fake node. Once the node may hold the data, the key is never left
// hidden under its temporary name without a word, and every message names the file that holds it.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_storage_node.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// Named apart: this file shares a compilation unit with the other storage tests.
namespace key_out {

using test::wait_until;
std::vector<std::string> names_in(const fs::path& dir) { return test::names_below(dir); }

}  // namespace key_out

class UploadKeyOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.env()["ZUB_NODE_URL"] = node_.base_url();
    fs::create_directories(here_);
    fs::create_directories(elsewhere_);
    write_file(here_ / "a.txt", "alpha\n");
    // The node takes the object and then keeps the client waiting for its answer.
    node_.after_store(FakeStorageNode::AfterStore::stall);
  }

  // `storage upload a.txt --key-out keys/k.key`, started in here_, once the node holds the object.
  RunningProcess upload_held_by_the_node() {
    auto up = box_.start_in(here_, zub_cli_binary(), {"storage", "upload", "a.txt", "--key-out", "keys/k.key"},
                            box_.env());
    EXPECT_TRUE(key_out::wait_until([&] { return !node_.objects().empty(); })) << "the node never got the object";
    return up;
  }

  // The upload id, from the object's name in the request the node received.
  std::string upload_id() const {
    static const std::regex object_name("filename=\"([0-9a-f]{64})\\.zubcloud\"");
    for (const RecordedRequest& request : node_.requests()) {
      std::smatch found;
      if (std::regex_search(request.body, found, object_name)) return found[1].str();
    }
    return "(no upload seen)";
  }

  std::vector<std::string> records() const { return key_out::names_in(box_.data_dir() / "unfinished"); }

  FakeStorageNode node_;
  CliSandbox box_;
  const fs::path here_ = box_.root() / "here";
  const fs::path elsewhere_ = box_.root() / "elsewhere";
  const fs::path keys_ = here_ / "keys";
};

// Killed while the node holds the object: the key is left under its temporary name beside where it
// was to go. The next run, started in another folder, gives it its name and says where it is, once.
TEST_F(UploadKeyOutTest, AKilledUploadsKeyTakesItsNameAtTheNextRunFromAnyFolder) {
  auto up = upload_held_by_the_node();
  up.send_signal(SIGKILL);
  EXPECT_EQ(up.wait().term_signal, SIGKILL);
  node_.release_stall();
  node_.after_store(FakeStorageNode::AfterStore::answer);
  const std::vector<std::string> left = key_out::names_in(keys_);
  ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
  ASSERT_TRUE(left[0].starts_with(".k.key.") && left[0].ends_with(".part")) << left[0];
  const std::string key_text = read_file(keys_ / left[0]);

  const ProcessResult next = box_.run_in(elsewhere_, zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, "zub_cli: upload " + upload_id() +
                          " was cut short: the node may hold its data; its recovery key is kept in " +
                          (keys_ / "k.key").string() + "\n");
  EXPECT_EQ(key_out::names_in(keys_), std::vector<std::string>{"k.key"});
  EXPECT_EQ(read_file(keys_ / "k.key"), key_text);
  EXPECT_EQ(mode_of(keys_ / "k.key"), 0600u);
  EXPECT_EQ(records(), std::vector<std::string>{});
  EXPECT_EQ(key_out::names_in(elsewhere_), std::vector<std::string>{});

  const ProcessResult after = box_.run_in(elsewhere_, zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.err, "");
}

// The key's folder is away at a start (moved aside for now, a drive not mounted): that says nothing
// of whether the key is gone. Its record stays and the user is told where the key is kept and why
// it is not named now; once the folder is back, the next start gives the key its name.
TEST_F(UploadKeyOutTest, AKeyWhoseFolderIsAwayAtAStartIsNamedOnceItIsBack) {
  auto up = upload_held_by_the_node();
  up.send_signal(SIGKILL);
  EXPECT_EQ(up.wait().term_signal, SIGKILL);
  node_.release_stall();
  node_.after_store(FakeStorageNode::AfterStore::answer);
  const std::vector<std::string> left = key_out::names_in(keys_);
  ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
  const std::string key_text = read_file(keys_ / left[0]);
  const std::vector<std::string> recorded = records();
  ASSERT_EQ(recorded.size(), 1u);

  fs::rename(keys_, here_ / "keys-away");
  const ProcessResult away = box_.run_in(elsewhere_, zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(away.exit_code, 0) << away.err;
  EXPECT_EQ(away.err, "zub_cli: upload " + upload_id() +
                          " was cut short: the node may hold its data; its recovery key, kept in " +
                          (keys_ / left[0]).string() + ", cannot be looked at now (look at " + keys_.string() +
                          ": No such file or directory); it is named at a start once it can be\n");
  EXPECT_EQ(records(), recorded);

  fs::rename(here_ / "keys-away", keys_);
  const ProcessResult back = box_.run_in(elsewhere_, zub_cli_binary(), {"storage", "list"});
  EXPECT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(back.err, "zub_cli: upload " + upload_id() +
                          " was cut short: the node may hold its data; its recovery key is kept in " +
                          (keys_ / "k.key").string() + "\n");
  EXPECT_EQ(key_out::names_in(keys_), std::vector<std::string>{"k.key"});
  EXPECT_EQ(read_file(keys_ / "k.key"), key_text);
  EXPECT_EQ(records(), std::vector<std::string>{});
}

// A file takes the key's name while the upload runs, then the node fails after it had the whole
// body: the key cannot take its name, and the error names the file it is in, which stays; the
// user's file stays as it was.
TEST_F(UploadKeyOutTest, AKeyWhoseNameWasTakenIsNamedWhereItIs) {
  auto up = upload_held_by_the_node();
  write_file(keys_ / "k.key", "the user's own");
  node_.release_stall_with({503, R"({"ok":false,"error":"busy"})"});
  const ProcessResult done = up.wait();
  EXPECT_EQ(done.exit_code, 1) << done.err;
  const std::vector<std::string> names = key_out::names_in(keys_);
  ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
  const std::string& temp = names[0];
  ASSERT_TRUE(temp.starts_with(".k.key.") && temp.ends_with(".part")) << temp;
  EXPECT_EQ(done.err, "zub_cli STORAGE_ERROR: upload " + upload_id() +
                          " failed after the whole body was sent: the node may hold the data; its recovery key "
                          "is kept in keys/" + temp +
                          ": node request failed: 503 Service Unavailable; body: {\"ok\":false,\"error\":\"busy\"}\n");
  EXPECT_TRUE(std::regex_match(read_file(keys_ / temp), std::regex("[1-9A-HJ-NP-Za-km-z]{40,48}\n?")))
      << "the key itself";
  EXPECT_EQ(read_file(keys_ / "k.key"), "the user's own");
  EXPECT_EQ(records(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zub::test
