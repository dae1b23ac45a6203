// One file that arrives (a transfer received) on a sick disk: the real client with one system
// call made to fail by the preloaded fault library (support/fault/). A folder the disk does not
// confirm after the file took its name fails the run, naming the file whole, and the file stays;
// a file already under the name is refused, named whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "codec/text.hpp"
#include "e2e/sick_disk.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace zub::test {
namespace arriving_file_faults {

namespace fs = std::filesystem;

std::string match(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "";
}

// The words that receive a sent file of `name` into `out`.
std::vector<std::string> sent_file(const CliSandbox& box, const std::string& name, const fs::path& out) {
  const fs::path payload = box.root() / name;
  write_file(payload, std::string(4096, 'p'));
  const ProcessResult sent = box.run(zub_cli_binary(), {"transfer", "send", payload.string()});
  EXPECT_EQ(sent.exit_code, 0) << sent.err;
  const std::string key = match(sent.out, R"(Temp key:\s+(\S+))");
  const std::string bundle = match(sent.out, R"(Bundle:\s+(\S+))");
  EXPECT_FALSE(key.empty()) << sent.out;
  fs::remove(payload);
  return {"transfer", "receive", key, "--bundle", bundle, "--out", out.string()};
}

TEST(ArrivingFileFaults, AReceivedFileTheDiskDoesNotConfirmFailsTheRunNamedWhole) {
  CliSandbox box;
  // A name longer than a message would once show of it.
  const std::string name = "quarterly-report-" + std::string(90, 'q') + "-final.bin";
  const fs::path out = fs::weakly_canonical(box.root()) / "out";
  fs::create_directories(out);
  const std::vector<std::string> receive = sent_file(box, name, out);
  ASSERT_FALSE(HasFailure());
  const std::string whole = codec::quoted((out / name).string());

  // Every flush of the output folder fails, after the file has taken its name.
  const ProcessResult received =
      start_process(zub_cli_binary(), receive, with_fault_library(box.env(), "fsync:EIO:0:" + out.string())).wait();
  EXPECT_EQ(received.exit_code, 1) << received.out << received.err;
  EXPECT_EQ(received.out.find("Transfer complete."), std::string::npos) << received.out;
  EXPECT_NE(received.err.find(whole + " is saved, but the disk did not confirm it"), std::string::npos)
      << received.err;
  EXPECT_NE(received.err.find("Input/output error"), std::string::npos) << received.err;
  EXPECT_EQ(read_file(out / name), std::string(4096, 'p')) << "the file placed stays";

  // The same bundle again: the file already there is refused, named whole.
  const ProcessResult again = box.run(zub_cli_binary(), receive);
  EXPECT_EQ(again.exit_code, 1) << again.out;
  EXPECT_EQ(again.err, "zub_cli TRANSFER_ERROR: output file already exists: " + whole + "\n");
}

}  // namespace arriving_file_faults
}  // namespace zub::test
