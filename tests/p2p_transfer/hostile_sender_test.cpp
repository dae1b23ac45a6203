// The receiver against a sender that holds the session key but breaks the protocol: a hand-driven
// sender built from the frame functions talks through the fake node's relay to the real receiver.
// Every case must fail with its own text and leave the output folder empty.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/hex.hpp"
#include "crypto/blake3.hpp"
#include "p2p_transfer/frames.hpp"
#include "p2p_transfer/transfer_command.hpp"
#include "p2p_transfer/websocket_client.hpp"
#include "platform/disk.hpp"
#include "secure_http/client.hpp"
#include "support/env.hpp"
#include "support/fake_p2p_node.hpp"
#include "support/small_volume.hpp"
#include "support/process.hpp"
#include "support/result.hpp"

namespace zub::p2p {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::error_of;

std::string blake3_hex(std::string_view data) { return codec::hex_encode(crypto::blake3_hash(as_bytes(data))); }

Bytes meta(std::string name, std::uint64_t size, std::string digest) {
  return p2p_meta_packet(FileMeta{std::move(name), size, std::move(digest), 65536});
}
Bytes data_of(std::string_view bytes) { return p2p_data_packet(as_bytes(bytes)); }
// A packet as a sender's program of its own could write it, bytes that are no UTF-8 included.
Bytes raw_packet(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes done(std::string_view content) { return *p2p_done_packet(blake3_hex(content)); }

// A sender that holds the session key, driven by hand: it opens a session on the node with a key
// of its own, so that it can seal whatever packets a case needs.
struct HandSender {
  EphemeralKey own;
  std::string token;
};

Result<HandSender> open_sender_session(const test::FakeP2pNode& node) {
  EphemeralKey own = *p2p_ephemeral_key();
  const auto client = *secure_http::policy_http_client();
  auto request = *secure_http::policy_post(client, node.base_url() + "/wuz/p2p/session");
  if (!std::move(request).json_text(R"({"ephemeral_pubkey":")" + codec::hex_encode(own.public_key) + "\"}").send())
    return fail("the sender's session was refused");
  return HandSender{std::move(own), node.last_session_token()};
}

// Waits for the receiver's ready frame, then sends `packets` sealed in order (as far as the
// receiver takes them). Fails only when the receiver never got as far as its ready frame.
Status send_packets(const test::FakeP2pNode& node, const HandSender& sender, const std::vector<Bytes>& packets) {
  std::string ws_base = node.base_url();
  ws_base.replace(0, 4, "ws");
  auto ws = WebSocketClient::connect(ws_base + "/wuz/p2p/ws/" + sender.token + "/a", 5s);
  std::optional<PublicKey> peer;
  while (ws && !peer) {
    auto message = ws->read(10000ms);
    if (!message || message->kind != WsKind::binary) break;
    peer = p2p_ready_key(message->data);
  }
  if (!ws) return fail("sender could not connect: {}", error_of(ws));
  if (!peer) return fail("the receiver never sent its ready frame");
  const auto key = *p2p_session_key(sender.own.secret.view(), *peer, sender.token);
  std::uint64_t counter = 0;
  for (const Bytes& packet : packets)
    if (!ws->send_binary(*p2p_seal_frame(key.view(), counter++, packet))) break;
  return {};
}

// Runs the receiver into `out` against a sender, holding the session key, that sends `packets`
// through the fake node's relay; the receiver's result.
Status receive_from(const std::vector<Bytes>& packets, const fs::path& out, std::chrono::milliseconds idle) {
  test::FakeP2pNode node;
  const Result<HandSender> sender = open_sender_session(node);
  if (!sender) return fail("{}", error_of(sender));
  Status received;
  std::thread receiver([&] {
    P2pLimits limits;
    limits.frame_idle = idle;
    received = p2p_receive({"--token", sender->token, "--output", out.string(), "--node", node.base_url()}, true,
                           [](std::string_view) {}, limits);
  });
  const Status sent = send_packets(node, *sender, packets);
  receiver.join();
  if (!sent) return sent;
  return received;
}

TEST(P2pHostileSender, ReceiverRefusesEachBreach) {
  const std::string a(1024, 'a');
  const std::string b(2000, 'b');
  std::string upper = blake3_hex(a);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  constexpr std::uint64_t kPlenty = std::uint64_t{1} << 40;
  const struct {
    std::string name;
    std::vector<Bytes> packets;
    std::string error;
    std::uint64_t free = kPlenty;  // free space the output folder reports
    // The receiver's wait for a frame. The sender sends nothing after a case's last packet and the
    // relay keeps the receiver's side open: a receiver that let a breach through would wait there,
    // so it must fail (with the wait's error, not the case's) soon rather than hang the run. Each
    // packet is sent at once, so a receiver that refuses the breach never comes near the wait.
    std::chrono::milliseconds idle = std::chrono::seconds(10);
  } cases[] = {
      // Refused as the excess arrives, not only at the end.
      {"more data than announced", {meta("f.bin", 1024, blake3_hex(b)), data_of(b), Bytes{'N', 'O', 'P', 'E'}},
       "P2P transfer size mismatch: expected 1024, got 2000"},
      {"less data than announced", {meta("f.bin", 1025, blake3_hex(a)), data_of(a), done(a)},
       "P2P transfer size mismatch: expected 1025, got 1024"},
      {"digest in capitals", {meta("f.bin", 1024, upper), data_of(a), done(a)}, "P2P transfer blake3 mismatch"},
      {"done of other bytes", {meta("f.bin", 1024, blake3_hex(a)), data_of(a), done(b)}, "P2P transfer blake3 mismatch"},
      {"second announcement", {meta("f.bin", 1024, blake3_hex(a)), data_of(a), meta("g.bin", 1, "")},
       "metadata frame received twice"},
      {"data first", {data_of(a)}, "data frame received before metadata"},
      {"done first", {done(a)}, "done frame received before metadata"},
      {"name with a folder", {meta("../f.bin", 1024, blake3_hex(a))},
       "file name '../f.bin' refused: output filename must not contain path separators"},
      // Written as it came or not at all: these would be cleaned into another name.
      {"name starting with a carriage return", {meta("\rFORGED.bin", 1024, blake3_hex(a))},
       "file name '\\rFORGED.bin' refused: white space or a quote at either end"},
      {"name ending in a blank", {meta("f.bin ", 1024, blake3_hex(a))},
       "file name 'f.bin ' refused: white space or a quote at either end"},
      {"name with a tag character", {meta("f\U000E0041.bin", 1024, blake3_hex(a))},
       "file name 'f\\u{e0041}.bin' refused: unsafe output filename character"},
      // A name longer than the folder can hold is refused on its announcement: the sender sends
      // nothing more, so a receiver that took it would wait for data and fail otherwise.
      {"name of 256 bytes", {meta(std::string(252, 'n') + ".bin", 1024, blake3_hex(a))},
       "file name '" + std::string(252, 'n') + ".bin' refused: longer than 255 bytes", kPlenty,
       std::chrono::seconds(5)},
      {"unknown packet", {Bytes{'N', 'O', 'P', 'E'}}, "unknown P2P plaintext packet"},
      // An announcement that is no UTF-8 text says which part of it is not.
      {"name that is no UTF-8",
       {raw_packet(R"(META{"file_name":"f)" "\xff" R"(.bin","file_size":1024,"blake3":")" + blake3_hex(a) +
                   R"(","chunk_size":65536})")},
       "the sender's file name is not UTF-8 text: 'f\xEF\xBF\xBD.bin'"},
      {"announcement that is no UTF-8 elsewhere",
       {raw_packet(R"(META{"file_name":"f.bin","file_size":1024,"blake3":")" "\xc3" R"(","chunk_size":65536})")},
       "the sender's file announcement is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 48"},
      // An announcement beyond the folder's free space is refused before a file is created.
      {"size beyond free space", {meta("f.bin", 1024, blake3_hex(a))},
       "not enough free space in {out}: the sender announced 1024 bytes, 1023 are free", 1023,
       std::chrono::seconds(5)},
      {"size of an exabyte", {meta("f.bin", std::uint64_t{1} << 60, blake3_hex(a))},
       "not enough free space in {out}: the sender announced 1152921504606846976 bytes, "
       "1099511627776 are free", kPlenty, std::chrono::seconds(5)},
      // A sender that stops sending: the receiver gives up and removes what arrived.
      {"sender goes quiet", {meta("f.bin", 2048, blake3_hex(a + a)), data_of(a)},
       "no P2P frame for 1 s: transfer abandoned", kPlenty, std::chrono::seconds(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir out;
    const std::uint64_t available = c.free;
    platform::set_free_space_for_tests(
        [available](const fs::path&) -> Result<std::uint64_t> { return available; });
    const Status received = receive_from(c.packets, out.path(), c.idle);
    platform::set_free_space_for_tests({});
    std::string error = c.error;
    if (const auto at = error.find("{out}"); at != std::string::npos)
      error.replace(at, 5, out.path().string());
    EXPECT_EQ(error_of(received), error);
    EXPECT_TRUE(fs::is_empty(out.path()));
  }
}

// A name that reads as another: padding that carries the name's last words to the start of a
// row of their own ("no", a hundred blanks, "zub_cli upload stored OK"), what shows as a blank
// without being one, and what shows as nothing. The real zub_cli refuses each in text and with
// --json, writes nothing, and neither output holds the padding or the invisible character.
TEST(P2pHostileSender, TheRealReceiverRefusesANameThatReadsAsAnother) {
  const std::string a(1024, 'a');
  const struct {
    std::string what;
    std::string raw;  // put between "no" and "zub_cli upload stored OK"; reaches neither output
    std::string error;
  } cases[] = {
      {"100 blanks", std::string(100, ' '), "unsafe output filename spacing"},
      {"U+00A0", "\xC2\xA0\xC2\xA0", "unsafe output filename character"},
      {"U+2800", "\xE2\xA0\x80\xE2\xA0\x80", "unsafe output filename character"},
      {"U+3164", "\xE3\x85\xA4", "unsafe output filename character"},
      {"U+115F", "\xE1\x85\x9F", "unsafe output filename character"},
      {"U+1160", "\xE1\x85\xA0", "unsafe output filename character"},
      {"U+FFA0", "\xEF\xBE\xA0", "unsafe output filename character"},
      {"U+200C", "\xE2\x80\x8C", "unsafe output filename character"},
      {"U+200D", "\xE2\x80\x8D", "unsafe output filename character"},
      {"U+2060", "\xE2\x81\xA0", "unsafe output filename character"},
  };
  for (const auto& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(c.what + (json ? " --json" : ""));
      test::FakeP2pNode node;
      test::CliSandbox box;
      const Result<HandSender> sender = open_sender_session(node);
      ASSERT_TRUE(sender) << error_of(sender);
      const fs::path out = box.root() / "out";
      std::vector<std::string> words = {"transfer", "receive", "--token", sender->token, "--output", out.string(),
                                        "--node", node.base_url()};
      if (json) words.insert(words.begin(), "--json");
      test::RunningProcess receiver = box.start(test::zub_cli_binary(), words);
      const Status sent = send_packets(
          node, *sender, {meta("no" + c.raw + "zub_cli upload stored OK", a.size(), blake3_hex(a)), data_of(a), done(a)});
      const test::ProcessResult r = receiver.wait();
      ASSERT_TRUE(sent) << error_of(sent) << r.err;
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
      EXPECT_FALSE(fs::exists(out)) << "nothing is written, and the folder is not made";
      EXPECT_EQ(r.out, "");
      for (const std::string* stream : {&r.out, &r.err}) EXPECT_EQ(stream->find(c.raw), std::string::npos) << *stream;
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
  }
}

// An output folder that is not there yet is made only for a file announced, and goes again when
// the file is not placed: a breach before any announcement, or a disk that fills, whose error
// names the file, not its temporary name.
TEST(P2pHostileSender, AFolderMadeForTheFileGoesWhenTheFileDoesNot) {
  test::SmallVolume volume(256 * 1024);
  if (!volume.mounted()) GTEST_SKIP() << "no tmpfs mount here";
  const std::string piece(64 * 1024, 'z');
  std::string big;
  std::vector<Bytes> filling{meta("f.bin", 8 * piece.size(), "")};
  for (int i = 0; i < 8; ++i) {
    big += piece;
    filling.push_back(data_of(piece));
  }
  filling[0] = meta("f.bin", big.size(), blake3_hex(big));
  filling.push_back(done(big));
  const fs::path out = volume.path() / "in";
  struct Case {
    std::string name;
    std::vector<Bytes> packets;
    std::string error;
  } cases[] = {
      {"data first", {data_of(piece)}, "data frame received before metadata"},
      {"disk fills", filling, "write " + (out / "f.bin").string() + ": No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::set_free_space_for_tests([](const fs::path&) -> Result<std::uint64_t> { return std::uint64_t{1} << 40; });
    const Status received = receive_from(c.packets, out, std::chrono::seconds(5));
    platform::set_free_space_for_tests({});
    EXPECT_EQ(error_of(received), c.error);
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace zub::p2p
