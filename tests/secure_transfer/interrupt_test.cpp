// Real signals to the real zub_cli while it seals a bundle into the outbox or opens one into an
// output folder: an interrupt or terminate removes the unfinished ".part" file before the process
// ends; after a kill, which nothing can catch, the next send or receive removes it.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"

namespace zub::secure_transfer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Large enough that sealing and opening take a noticeable moment.
constexpr std::uintmax_t kPayloadBytes = 160ull << 20;

// A send begins its offer under a hidden ".part" name before it seals the bundle into
// "<hash>.zubtx.part"; a receive writes "<name>.part".
constexpr const char* kBundlePart = ".zubtx.part";
constexpr const char* kAnyPart = ".part";

std::vector<std::string> part_files(const fs::path& dir, std::string_view suffix = kAnyPart) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().filename().string().ends_with(suffix)) names.push_back(entry.path().filename());
  return names;
}

std::vector<std::string> all_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits until the process has a file ending in `suffix` in `dir`, then stops it there (SIGSTOP),
// so that the signal under test arrives while that file is being written.
bool stop_while_writing(const test::RunningProcess& process, const fs::path& dir, std::string_view suffix) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    if (!part_files(dir, suffix).empty()) {
      process.send_signal(SIGSTOP);
      return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

std::string match(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "";
}

class TransferInterrupt : public ::testing::Test {
 protected:
  test::CliSandbox box;
  fs::path payload = box.root() / "big.bin";
  fs::path outbox = box.data_dir() / "bridge" / "outbox";
  fs::path out = box.root() / "out";

  void SetUp() override {
    std::ofstream(payload, std::ios::binary) << "start";
    fs::resize_file(payload, kPayloadBytes);
  }
  test::RunningProcess start(const std::vector<std::string>& args) const {
    return box.start(test::zub_cli_binary(), args);
  }
  // Sends the payload whole and gives the words that receive it into `out`.
  std::vector<std::string> receive_words() const {
    const test::ProcessResult sent = start({"transfer", "send", payload.string()}).wait(120s);
    EXPECT_EQ(sent.exit_code, 0) << sent.err;
    const std::string key = match(sent.out, R"(Temp key:\s+(\S+))");
    const std::string bundle = match(sent.out, R"(Bundle:\s+(\S+))");
    EXPECT_FALSE(key.empty()) << sent.out;
    return {"transfer", "receive", key, "--bundle", bundle, "--out", out.string()};
  }
};

TEST_F(TransferInterrupt, SendRemovesItsPartFile) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    auto sending = start({"transfer", "send", payload.string()});
    ASSERT_TRUE(stop_while_writing(sending, outbox, kBundlePart));
    sending.send_signal(signal_number);
    sending.send_signal(SIGCONT);
    const test::ProcessResult ended = sending.wait();
    EXPECT_EQ(ended.exit_code, 130) << ended.err;
    EXPECT_EQ(part_files(outbox), std::vector<std::string>{});
  }

  auto killed = start({"transfer", "send", payload.string()});
  ASSERT_TRUE(stop_while_writing(killed, outbox, kBundlePart));
  killed.send_signal(SIGKILL);
  EXPECT_EQ(killed.wait().term_signal, SIGKILL);
  ASSERT_EQ(part_files(outbox, kBundlePart).size(), 1u) << "nothing can remove it at a kill";
  const fs::path small = box.root() / "small.bin";
  test::write_file(small, std::string(4096, 's'));
  const test::ProcessResult next = box.run(test::zub_cli_binary(), {"transfer", "send", small.string()});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(part_files(outbox), std::vector<std::string>{});
}

TEST_F(TransferInterrupt, ReceiveRemovesItsPartFile) {
  const std::vector<std::string> receive = receive_words();
  ASSERT_FALSE(HasFailure());

  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    auto receiving = start(receive);
    ASSERT_TRUE(stop_while_writing(receiving, out, kAnyPart));
    receiving.send_signal(signal_number);
    receiving.send_signal(SIGCONT);
    const test::ProcessResult ended = receiving.wait();
    EXPECT_EQ(ended.exit_code, 130) << ended.err;
    EXPECT_FALSE(fs::exists(out)) << "the folder this run made goes with its file";
  }

  auto killed = start(receive);
  ASSERT_TRUE(stop_while_writing(killed, out, kAnyPart));
  killed.send_signal(SIGKILL);
  EXPECT_EQ(killed.wait().term_signal, SIGKILL);
  ASSERT_EQ(part_files(out).size(), 1u) << "nothing can remove it at a kill";
  const test::ProcessResult retry = start(receive).wait(120s);
  ASSERT_EQ(retry.exit_code, 0) << retry.err;
  EXPECT_EQ(all_files(out), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(fs::file_size(out / "big.bin"), kPayloadBytes);
}

// What a killed send or receive left goes with the next run of any command, also one that writes
// no file of its own.
TEST_F(TransferInterrupt, AKilledRunsPartFileGoesWithTheNextRunOfAnyCommand) {
  const std::vector<std::string> receive = receive_words();
  ASSERT_FALSE(HasFailure());
  const struct {
    const char* name;
    std::vector<std::string> killed;
    fs::path folder;
    std::string_view written;
  } runs[] = {
      {"send", {"transfer", "send", payload.string()}, outbox, kBundlePart},
      {"receive", receive, out, kAnyPart},
  };
  for (const auto& r : runs) {
    for (const std::vector<std::string>& next :
         std::vector<std::vector<std::string>>{{"transfer", "list"}, {"server", "list"}}) {
      SCOPED_TRACE(std::string(r.name) + " then " + next[0] + " " + next[1]);
      auto killed = start(r.killed);
      ASSERT_TRUE(stop_while_writing(killed, r.folder, r.written));
      killed.send_signal(SIGKILL);
      EXPECT_EQ(killed.wait().term_signal, SIGKILL);
      ASSERT_EQ(part_files(r.folder, r.written).size(), 1u) << "nothing can remove it at a kill";
      const test::ProcessResult listed = box.run(test::zub_cli_binary(), next);
      EXPECT_EQ(listed.exit_code, 0) << listed.err;
      EXPECT_EQ(part_files(r.folder), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace zub::secure_transfer
