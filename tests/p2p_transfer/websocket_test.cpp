// The relay connection itself: wss through a TLS front end of the fake node, certificate checks,
// the connect time limit, and the sender's wait for a receiver that never comes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "p2p_transfer/frames.hpp"
#include "p2p_transfer/transfer_command.hpp"
#include "p2p_transfer/websocket_client.hpp"
#include "secure_http/client.hpp"
#include "support/deadline.hpp"
#include "support/fake_p2p_node.hpp"
#include "support/files.hpp"
#include "support/http_server.hpp"
#include "support/result.hpp"
#include "support/tls_front_end.hpp"

namespace zub::p2p {
namespace {

using namespace std::chrono_literals;
using test::error_of;

std::string new_session(const test::FakeP2pNode& node) {
  auto client = *secure_http::policy_http_client();
  auto request = *secure_http::policy_post(client, node.base_url() + "/wuz/p2p/session");
  auto reply = std::move(request).json_text(R"({"ephemeral_pubkey":"00"})").send();
  EXPECT_TRUE(reply) << error_of(reply);
  return node.last_session_token();
}

TEST(P2pWebSocket, WssRelayUnderAPrivateRoot) {
  if (!test::TlsFrontEnd::available()) GTEST_SKIP() << "socat is not installed";
  test::FakeP2pNode node;
  test::TestCertificate cert;
  test::TlsFrontEnd front(cert, std::stoi(node.base_url().substr(node.base_url().rfind(':') + 1)));
  const std::string token = new_session(node);
  const std::string base = "wss://127.0.0.1:" + std::to_string(front.port()) + "/wuz/p2p/ws/" + token;

  auto sender = WebSocketClient::connect(base + "/a", 5s, cert.pem());
  ASSERT_TRUE(sender) << error_of(sender);
  auto receiver = WebSocketClient::connect(base + "/b", 5s, cert.pem());
  ASSERT_TRUE(receiver) << error_of(receiver);
  const PublicKey key{1, 2, 3};
  ASSERT_TRUE(receiver->send_binary(p2p_ready_message(key)));
  const auto message = sender->read(5000ms);
  ASSERT_TRUE(message) << error_of(message);
  EXPECT_EQ(message->kind, WsKind::binary);
  EXPECT_EQ(p2p_ready_key(message->data), key);

  // The built-in public roots do not know the test certificate.
  EXPECT_NE(error_of(WebSocketClient::connect(base + "/a", 5s)).find("certificate verify failed"),
            std::string::npos);
}

TEST(P2pWebSocket, ConnectIsLimitedInTime) {
  // A server that takes the connection and never answers the TLS hello.
  test::RawHttpServer silent;
  const auto connected =
      WebSocketClient::connect("wss://127.0.0.1:" + std::to_string(silent.port()) + "/x", 300ms);
  // Ended by the limit, not by the server (which gives up on its own after a while).
  EXPECT_EQ(error_of(connected), "The socket was closed due to a timeout");
}

// A relay that answers the upgrade with a long refusal, its head and the start of its body in
// one piece (as a loaded server's reply often comes): the connect stops reading once the answer
// is longer than an upgrade answer needs to be, rather than reading the whole refusal.
TEST(P2pWebSocket, ALongAnswerToTheUpgradeIsNotReadToItsEnd) {
  const std::string body(64 << 20, 'A');
  test::RawHttpServer relay("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
  const auto connected =
      WebSocketClient::connect("ws://127.0.0.1:" + std::to_string(relay.port()) + "/no-relay", 60s);
  EXPECT_EQ(error_of(connected), "the answer to the WebSocket upgrade is longer than 65536 bytes");
}

TEST(P2pWebSocket, SenderGivesUpWhenNoReceiverJoins) {
  test::FakeP2pNode node;
  test::TempDir dir;
  const auto file = dir.write("a.bin", std::string(4096, 'a'));
  std::string printed;
  const Status sent = p2p_send({"--file", file.string(), "--node", node.base_url()}, false,
                               [&](std::string_view text) { printed += text; }, P2pLimits{300ms, 5000ms});
  EXPECT_EQ(error_of(sent), "receiver did not join before session TTL");
  EXPECT_EQ(printed, "ZUB P2P transfer ready.\nToken: " + node.last_session_token() + "\nWaiting for receiver...\n");
}

// A receiver that stops reading, or goes away, in the middle of the stream: the sender gives up
// within the same idle limit as the receiver has, and says how far it came.
TEST(P2pWebSocket, SenderStopsWhenTheReceiverStopsReadingOrLeaves) {
  constexpr std::size_t kSize = 32u << 20;  // more than every buffer between the two ends holds
  const struct {
    test::P2pFault fault;
    std::string error_start;
  } cases[] = {
      {test::P2pFault::stall_sender, "the receiver took no P2P frame for 1 s: transfer abandoned after "},
      {test::P2pFault::hang_up_sender, "the receiver closed the connection: "},
  };
  test::TempDir dir;
  const auto file = dir.write("big.bin", std::string(kSize, 'b'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_start);
    // A sender that waits on such a receiver for ever is the fault looked for here.
    test::Deadline deadline(60s, "p2p_send to a receiver that reads nothing");
    test::FakeP2pNode node;
    node.set_fault(c.fault);
    Status sent;
    std::jthread sender([&] {
      sent = p2p_send({"--file", file.string(), "--node", node.base_url()}, true, [](std::string_view) {},
                      P2pLimits{10000ms, 5000ms, 1000ms});
    });
    std::string token;
    for (int i = 0; i < 500 && token.empty(); ++i) {
      std::this_thread::sleep_for(10ms);
      token = node.last_session_token();
    }
    std::string ws_base = node.base_url();
    ws_base.replace(0, 4, "ws");
    // The receiver says it is ready and then reads nothing.
    auto receiver = WebSocketClient::connect(ws_base + "/wuz/p2p/ws/" + token + "/b", 5s);
    ASSERT_TRUE(receiver) << error_of(receiver);
    ASSERT_TRUE(receiver->send_binary(p2p_ready_message(PublicKey{9})));
    sender.join();
    const std::string error = error_of(sent);
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
    EXPECT_TRUE(error.ends_with(" of " + std::to_string(kSize) + " bytes sent") ||
                error.ends_with(" of " + std::to_string(kSize) + " bytes"))
        << error;
  }
}

}  // namespace
}  // namespace zub::p2p
