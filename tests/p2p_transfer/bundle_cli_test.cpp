// A bundle made by one zub_cli and opened by another (own home and data folder each), with the temp
// key the first one printed: the file arrives whole; the wrong key and a second receive do not
// touch anything; a cancel takes the offer and its bundle out of the outbox.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/process.hpp"

namespace zub::p2p {
namespace {

namespace fs = std::filesystem;

std::string line_after(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return "";
  const auto start = at + label.size();
  return text.substr(start, text.find('\n', start) - start);
}

TEST(TransferBundleCli, SendAndReceiveBetweenTwoClients) {
  test::CliSandbox alice;
  test::CliSandbox bob;
  std::string payload(1048576 + 4097, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 31 + (i >> 11));
  const fs::path file = alice.root() / "report.pdf";
  test::write_file(file, payload);

  const auto sent = alice.run(test::zub_cli_binary(), {"transfer", "send", file.string()});
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  const std::string key = line_after(sent.out, "Temp key: ");
  const fs::path bundle = line_after(sent.out, "Bundle:   ");
  EXPECT_TRUE(key.starts_with("zubs-transfer-"));
  EXPECT_EQ(bundle.parent_path(), alice.data_dir() / "bridge" / "outbox");
  EXPECT_EQ(line_after(sent.out, "Size:     "), std::to_string(payload.size()) + " bytes");
  EXPECT_EQ(test::mode_of(bundle), 0600u);
  // The key is kept nowhere: not in the offer, not in the bundle.
  const fs::path offer = fs::path(bundle).replace_extension("json");
  EXPECT_EQ(test::read_file(offer).find(key), std::string::npos);
  EXPECT_EQ(test::read_file(bundle).find(key), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(test::read_file(offer))["file_size"], payload.size());

  const fs::path handed = bob.root() / "from-alice.zubtx";
  fs::copy_file(bundle, handed);
  const auto wrong = bob.run(test::zub_cli_binary(),
                             {"transfer", "receive", "zubs-transfer-2222222222222222", "--bundle", handed.string()});
  EXPECT_EQ(wrong.err, "zub_cli TRANSFER_ERROR: the temporary key does not open this bundle: it may be the wrong key (check it with the sender), or the bundle of another transfer\n");

  const auto received = bob.run(test::zub_cli_binary(), {"--json", "transfer", "receive", key, "--bundle", handed.string()});
  ASSERT_EQ(received.exit_code, 0) << received.err;
  const auto doc = nlohmann::json::parse(received.out);
  const fs::path out = bob.data_dir() / "received" / "report.pdf";
  EXPECT_EQ(doc["out_path"], out.string());
  EXPECT_TRUE(test::read_file(out) == payload);
  EXPECT_EQ(test::mode_of(out), 0600u);

  const auto again = bob.run(test::zub_cli_binary(), {"transfer", "receive", key, "--bundle", handed.string()});
  EXPECT_EQ(again.err, "zub_cli TRANSFER_ERROR: output file already exists: '" + out.string() + "'\n");
  EXPECT_TRUE(test::read_file(out) == payload);

  const auto listed = alice.run(test::zub_cli_binary(), {"transfer", "list"});
  EXPECT_EQ(listed.out, offer.string() + "\n");
  const auto cancelled = alice.run(test::zub_cli_binary(), {"transfer", "cancel", key});
  EXPECT_EQ(cancelled.out, "Transfer offer cancelled.\n");
  EXPECT_FALSE(fs::exists(offer));
  EXPECT_FALSE(fs::exists(bundle));
  // Cancelled once, the offer is gone: a second cancel finds nothing to cancel.
  const auto again_cancelled = alice.run(test::zub_cli_binary(), {"transfer", "cancel", key});
  EXPECT_EQ(again_cancelled.exit_code, 1);
  EXPECT_EQ(again_cancelled.err, "zub_cli TRANSFER_ERROR: no such offer\n");
}

// The key of a new offer cannot be written (standard output is a full device, in text and in
// JSON): nobody could open the bundle or cancel the offer, since both take the key. The send fails
// saying so, and takes the offer back: the outbox is as before and the status counts no offer.
TEST(TransferBundleCli, AnOfferWhoseKeyCannotBeShownIsTakenBack) {
  test::CliSandbox alice;
  const fs::path file = alice.root() / "report.pdf";
  test::write_file(file, std::string(4096, 'r'));
  const fs::path outbox = alice.data_dir() / "bridge" / "outbox";
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args = {"-c", R"(exec "$0" "$@" >/dev/full)", test::zub_cli_binary().string()};
    if (json) args.push_back("--json");
    for (const std::string word : {"transfer", "send", file.c_str()}) args.push_back(word);
    const test::ProcessResult sent = test::start_process("/bin/sh", args, alice.env()).wait();
    EXPECT_EQ(sent.exit_code, 1) << sent.err;
    const std::string said = "its key could not be shown, so the offer is taken back: standard output could not be "
                             "written: No space left on device";
    if (json) {
      const auto doc = nlohmann::json::parse(sent.err, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << sent.err;
      EXPECT_EQ(doc.value("code", ""), "TRANSFER_ERROR");
      EXPECT_EQ(doc.value("message", ""), said);
    } else {
      EXPECT_EQ(sent.err, "zub_cli TRANSFER_ERROR: " + said + "\n");
    }
    EXPECT_EQ(test::files_below(outbox), std::vector<std::string>{});
    const auto status = alice.run(test::zub_cli_binary(), {"--json", "transfer", "status"});
    ASSERT_EQ(status.exit_code, 0) << status.err;
    EXPECT_EQ(nlohmann::json::parse(status.out).value("outbox_offers", -1), 0) << status.out;
  }
}

}  // namespace
}  // namespace zub::p2p
