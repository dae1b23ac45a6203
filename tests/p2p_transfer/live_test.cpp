// Two real zub_cli processes, each with its own home and data folder, move a file through the
// fake node's relay: the received file is byte for byte the sent one. Then every relay fault is
// caught by the receiver, which leaves nothing under the file's name.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "codec/hex.hpp"
#include "crypto/blake3.hpp"
#include "support/fake_p2p_node.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace zub::p2p {
namespace {

namespace fs = std::filesystem;
using test::P2pFault;

std::string payload_of(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
  return out;
}

std::string blake3_hex(const std::string& data) {
  crypto::Blake3 hasher = crypto::Blake3::hasher();
  hasher.update(as_bytes(data));
  std::array<std::uint8_t, 32> digest{};
  hasher.finalize(digest);
  return codec::hex_encode(digest);
}

struct Transfer {
  test::ProcessResult sender;
  test::ProcessResult receiver;
  fs::path out_dir;
};

class P2pLive : public ::testing::Test {
 protected:
  test::FakeP2pNode node;
  test::CliSandbox alice;
  test::CliSandbox bob;

  // The sender announces the session; the receiver joins with the token the node handed out.
  Transfer run(const std::string& payload, bool json = false) {
    const fs::path file = alice.root() / "outgoing" / "photo.raw";
    fs::create_directories(file.parent_path());
    test::write_file(file, payload);
    std::vector<std::string> send_args = {"transfer", "send", "--file", file.string(), "--node", node.base_url()};
    if (json) send_args.insert(send_args.begin(), "--json");
    const std::string earlier = node.last_session_token();
    auto sender = alice.start(test::zub_cli_binary(), send_args);
    std::string token = earlier;
    for (int i = 0; i < 500 && token == earlier; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      token = node.last_session_token();
    }
    Transfer t;
    t.out_dir = bob.root() / "incoming";
    std::vector<std::string> receive_args = {"transfer", "receive", "--token", token, "--output",
                                             t.out_dir.string(), "--node", node.base_url()};
    if (json) receive_args.insert(receive_args.begin(), "--json");
    t.receiver = bob.run(test::zub_cli_binary(), receive_args);
    t.sender = sender.wait(std::chrono::seconds(60));
    return t;
  }
};

TEST_F(P2pLive, FilesArriveByteForByte) {
  for (std::size_t size : {std::size_t{1024}, std::size_t{65536}, std::size_t{65537}, std::size_t{3 * 1048576 + 7}}) {
    SCOPED_TRACE(size);
    const std::string payload = payload_of(size);
    const std::size_t relayed_before = node.sender_messages().size();
    const Transfer t = run(payload);
    ASSERT_EQ(t.sender.exit_code, 0) << t.sender.err;
    ASSERT_EQ(t.receiver.exit_code, 0) << t.receiver.err;
    const fs::path received = t.out_dir / "photo.raw";
    EXPECT_TRUE(test::read_file(received) == payload);
    EXPECT_EQ(test::mode_of(received), 0600u);
    EXPECT_NE(t.sender.out.find("ZUB P2P transfer ready.\nToken: " + node.last_session_token() +
                                "\nWaiting for receiver...\n"),
              std::string::npos)
        << t.sender.out;
    // No receipt comes back, so the sender claims only what it did.
    EXPECT_TRUE(
        t.sender.out.ends_with(fmt::format("sent {}/{} bytes\nSent {} bytes and their BLAKE3 "
                                           "digest {}; the receiver checks the digest, no "
                                           "delivery confirmation comes back.\n",
                                           size, size, size, blake3_hex(payload))))
        << t.sender.out;
    EXPECT_TRUE(t.receiver.out.ends_with(
        fmt::format("received {}/{} bytes\nTransfer received: {}\n", size, size, received.string())));
    // The relay saw META, one DATA frame per 64 KiB, DONE: and never the file in clear.
    const auto relayed = node.sender_messages();
    EXPECT_EQ(relayed.size() - relayed_before, 2 + (size + 65535) / 65536);
    for (const std::string& frame : relayed) EXPECT_EQ(frame.find("photo.raw"), std::string::npos);
    fs::remove(received);
  }
}

TEST_F(P2pLive, JsonModePrintsTheDocumentsOnly) {
  const std::string payload = payload_of(70000);
  const Transfer t = run(payload, true);
  ASSERT_EQ(t.receiver.exit_code, 0) << t.receiver.err;
  ASSERT_EQ(t.sender.exit_code, 0) << t.sender.err;
  const auto received = nlohmann::json::parse(t.receiver.out);
  EXPECT_EQ(received["kind"], "zub_p2p_transfer_received");
  EXPECT_EQ(received["bytes"], 70000);
  const std::string second = t.sender.out.substr(t.sender.out.find("}\n{") + 2);
  const auto sent = nlohmann::json::parse(second);
  EXPECT_EQ(sent["kind"], "zub_p2p_transfer_sent");
  EXPECT_EQ(sent["blake3"], received["blake3"]);
  // Each end asked the guard and carried its receipt into its own session call.
  const auto requests = node.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].path, "/wuz/p2p/session");
  EXPECT_EQ(requests[1].body["receipt"]["node_id"], "fake-node");
  EXPECT_EQ(requests[3].path, "/wuz/p2p/join");
  EXPECT_EQ(requests[3].body["session_token"], sent["session_token"]);
}

TEST_F(P2pLive, RelayFaultsAreCaught) {
  const struct {
    P2pFault fault;
    std::string receiver_error;  // empty: the transfer must succeed
  } cases[] = {
      {P2pFault::tamper_frame, "P2P decrypt failed"},
      {P2pFault::swap_frames, "P2P frame sequence mismatch: expected 1, got 2"},
      {P2pFault::renumber_frame, "P2P frame sequence mismatch: expected 1, got 7"},
      {P2pFault::duplicate_frame, "P2P frame sequence mismatch: expected 2, got 1"},
      {P2pFault::early_close, "P2P websocket closed before transfer completed"},
      {P2pFault::truncate_stream, "P2P websocket closed before transfer completed"},
      {P2pFault::text_and_ping, ""},
  };
  const std::string payload = payload_of(200000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.receiver_error.empty() ? "text and ping" : c.receiver_error);
    node.set_fault(c.fault);
    const Transfer t = run(payload);
    EXPECT_EQ(t.sender.exit_code, 0) << t.sender.err;
    if (c.receiver_error.empty()) {
      EXPECT_EQ(t.receiver.exit_code, 0) << t.receiver.err;
      EXPECT_TRUE(test::read_file(t.out_dir / "photo.raw") == payload);
      fs::remove(t.out_dir / "photo.raw");
      continue;
    }
    EXPECT_EQ(t.receiver.exit_code, 1);
    EXPECT_EQ(t.receiver.err, "zub_cli TRANSFER_ERROR: " + c.receiver_error + "\n");
    // Nothing is left behind: no file under the final name, no temporary file, and no folder that
    // this run made for them.
    EXPECT_FALSE(fs::exists(t.out_dir));
  }
}

// The receiver goes away in the middle of the stream: the sender says so, and how much went out.
TEST_F(P2pLive, SenderSaysWhenTheReceiverLeaves) {
  node.set_fault(P2pFault::hang_up_sender);
  const Transfer t = run(payload_of(32u << 20));
  EXPECT_EQ(t.receiver.exit_code, 1);
  EXPECT_EQ(t.receiver.err, "zub_cli TRANSFER_ERROR: P2P websocket closed before transfer completed\n");
  EXPECT_FALSE(fs::exists(t.out_dir));
  EXPECT_EQ(t.sender.exit_code, 1);
  EXPECT_TRUE(std::regex_match(t.sender.err, std::regex("zub_cli TRANSFER_ERROR: the receiver closed the "
                                                        "connection: [0-9]+ of 33554432 bytes sent\n")))
      << t.sender.err;
}

TEST_F(P2pLive, RefusalsBeforeAnyStream) {
  test::write_file(alice.root() / "f.bin", payload_of(2048));
  node.set_fault(P2pFault::guard_refuses);
  auto refused = alice.run(test::zub_cli_binary(),
                           {"transfer", "send", "--file", (alice.root() / "f.bin").string(), "--node", node.base_url()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "zub_cli TRANSFER_ERROR: WUZ guard rejected P2P receipt request, risk=87\n");

  node.set_fault(P2pFault::other_host_ws_url);
  auto elsewhere = alice.run(test::zub_cli_binary(), {"transfer", "send", "--file",
                                                      (alice.root() / "f.bin").string(), "--node", node.base_url()});
  EXPECT_EQ(elsewhere.exit_code, 1);
  EXPECT_EQ(elsewhere.err, "zub_cli TRANSFER_ERROR: P2P websocket must stay on the node's host: 127.0.0.2\n");

  // An existing file of the announced name is left alone.
  node.set_fault(P2pFault::none);
  fs::create_directories(bob.root() / "incoming");
  test::write_file(bob.root() / "incoming" / "photo.raw", "mine");
  const Transfer t = run(payload_of(4096));
  EXPECT_EQ(t.receiver.exit_code, 1);
  EXPECT_EQ(t.receiver.err, "zub_cli TRANSFER_ERROR: create " + (t.out_dir / "photo.raw").string() + ": File exists\n");
  EXPECT_EQ(test::read_file(t.out_dir / "photo.raw"), "mine");
}

// A file whose name the receiver would refuse is refused by the sender before the node is asked
// for anything, the name quoted whole.
TEST_F(P2pLive, ANameTheReceiverRefusesIsRefusedBeforeTheNodeIsAsked) {
  const struct {
    std::string name, quoted;
  } cases[] = {
      {"r\xEF\xB7\x90.bin", "'r\\u{fdd0}.bin'"},
      {"r\x1b[2J.bin", "'r\\u{1b}[2J.bin'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    const fs::path file = alice.root() / c.name;
    test::write_file(file, payload_of(2048));
    const auto r = alice.run(test::zub_cli_binary(), {"transfer", "send", "--file", file.string(), "--node", node.base_url()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zub_cli TRANSFER_ERROR: file name " + c.quoted + " refused: unsafe output filename character\n");
    EXPECT_TRUE(node.requests().empty());
  }
}

// The token the sender shows is the one the receiver types: a node's token of any other form is
// refused before a byte of it is shown, the relay is never joined, and nothing the node wrote in
// it reaches the output (neither its words nor its controls, nor 150,000 characters of it).
TEST_F(P2pLive, ASessionTokenNoReceiverTakesIsNeverShown) {
  test::write_file(alice.root() / "f.bin", payload_of(2048));
  const std::string marker = "FORGED";
  const std::string forged[] = {
      "ok " + marker + " Transfer sent.",
      "\x1b[2J\r" + marker + "\x07",
      "ZUB-P2P-\x1b[2J" + marker + "\r\n\a",   // the form's length and prefix, with controls
      "ZUB-P2P-" + marker + "01234567890",      // 25 characters
      "ZUB-P2P-" + marker + " 012345678",       // a blank inside
      std::string(150000, 'Z') + marker,
  };
  const std::string file = (alice.root() / "f.bin").string();
  for (const std::string& token : forged) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(token.substr(0, 40)) + (json ? " --json" : ""));
      node.forge_session_token(token);
      const std::size_t relayed = node.sender_messages().size();
      std::vector<std::string> args = {"transfer", "send", "--file", file, "--node", node.base_url()};
      if (json) args.insert(args.begin(), "--json");
      const auto r = alice.run(test::zub_cli_binary(), args);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      const std::string want = "the node's session token is not one a receiver can give (24 characters "
                               "beginning ZUB-P2P-): " + std::to_string(token.size()) + " bytes, not shown";
      if (json) {
        const nlohmann::json doc = nlohmann::json::parse(r.err, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << r.err;
        EXPECT_EQ(doc.value("message", std::string()), want) << r.err;
      } else
        EXPECT_EQ(r.err, "zub_cli TRANSFER_ERROR: " + want + "\n");
      EXPECT_EQ(r.err.find(marker), std::string::npos);
      EXPECT_EQ(node.sender_messages().size(), relayed);
    }
  }
  // A token of the receiver's form is shown as it came: FilesArriveByteForByte.
}

}  // namespace
}  // namespace zub::p2p
