// The guard and session calls against a real loopback server, and the relay URL rules.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "p2p_transfer/session.hpp"
#include "p2p_transfer/wuz.hpp"
#include "support/http_server.hpp"
#include "support/result.hpp"

namespace zub::p2p {
namespace {

using test::error_of;

// Ten members plus "extra", with values that look wrong on purpose: a verdict of "deny?", an
// expiry of 0 and an empty signature. The tests expect it to be accepted, so what decides is the
// "allowed" flag beside the receipt, not the receipt's own content.
const std::string kReceipt =
    R"({"receipt_id":"r","request_hash":"h","chain_id":"zub","verdict":"deny?","risk_score":200,)"
    R"("reasons":["a"],"node_id":"n","issued_at":1,"expires_at":0,"signature":"","extra":{"x":1}})";

// A reply may be an object with its members in any order, or an array in the order receipt,
// allowed, risk. Error columns count from 1: in the body without a receipt, column 27 is the
// closing brace, and for risk 256, column 26 is the last digit of the number.
TEST(WuzGuard, RepliesTable) {
  const struct {
    std::string name;
    int status;
    std::string body;
    // Empty means the call must succeed. An HTTP failure quotes a short body such as "no", but the
    // 10000-byte one is left out, so that message ends after the colon and blank.
    std::string error;
  } cases[] = {
      {"allowed, odd receipt", 200, R"({"allowed":true,"risk":1,"receipt":)" + kReceipt + "}", ""},
      {"array form", 200, "[" + kReceipt + ",true,0]", ""},
      {"refused", 200, R"({"receipt":)" + kReceipt + R"(,"allowed":false,"risk":87})",
       "WUZ guard rejected P2P receipt request, risk=87"},
      {"no receipt", 200, R"({"allowed":false,"risk":87})",
       "response body is not valid JSON: missing field `receipt` at line 1 column 27"},
      {"risk over 255", 200, R"({"allowed":true,"risk":256,"receipt":)" + kReceipt + "}",
       "response body is not valid JSON: invalid value: integer `256`, expected u8 at line 1 column 26"},
      {"server error with a long body", 500, std::string(10000, 'x'),
       "POST /wuz/guard failed: HTTP 500 Internal Server Error: "},
      {"server error with a short body", 403, "no", "POST /wuz/guard failed: HTTP 403 Forbidden: no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case keeps the request count and index 0 below tied to this case
    // alone.
    auto server = test::TestServer::http();
    server->reply("POST", "/wuz/guard", c.status, c.body);
    const auto client = *secure_http::policy_http_client();
    // The extra slashes check that a base URL ending in them still reaches /wuz/guard, the one
    // path given a reply.
    const auto receipt = wuz_guard_receipt_request(client, server->base_url() + "//");
    EXPECT_EQ(error_of(receipt), c.error);
    // Exactly one request, even after HTTP 500: a failed guard call is not repeated.
    ASSERT_EQ(server->request_count(), 1u);
    const auto sent = nlohmann::json::parse(server->requests()[0].body);
    EXPECT_EQ(sent["wuz"], "1.0");
    EXPECT_EQ(sent["chain"], "zub");
    EXPECT_EQ(sent["id"].get<std::string>().size(), 20u);
    EXPECT_EQ(sent["tx_hash"].get<std::string>().size(), 66u);
    const std::uint64_t ts = sent["ts"].get<std::uint64_t>(), nonce = sent["nonce"].get<std::uint64_t>();
    // The nonce is ts * 1000 plus 0 to 996, so ts 5 gives 5000 to 5996 and two different
    // timestamps cannot share a nonce.
    EXPECT_GE(nonce, ts * 1000);
    EXPECT_LE(nonce, ts * 1000 + 996);
  }
}

// Two requests for the same time must still differ in id and hash. Time 0 leaves only the added
// part, below 997, so the division gives 0; the largest time must stop at the 64-bit maximum
// instead of wrapping around.
TEST(WuzGuard, RequestsDifferAndSaturate) {
  const auto a = *wuz_guard_request(5), b = *wuz_guard_request(5);
  EXPECT_NE(a.id, b.id);
  EXPECT_NE(a.tx_hash, b.tx_hash);
  EXPECT_EQ(wuz_guard_request(0)->nonce / 997, 0u);
  EXPECT_EQ(wuz_guard_request(~0ULL)->nonce, ~0ULL);
}

TEST(P2pSession, ReceiptIsSentOnWithItsTenMembersOnly) {
  auto server = test::TestServer::http();
  server->reply("POST", "/wuz/guard", 200, R"({"allowed":true,"risk":1,"receipt":)" + kReceipt + "}");
  server->reply("POST", "/wuz/p2p/session", 200, R"({"session_token":"odd","ws_url":"/ws"})");
  server->reply("POST", "/wuz/p2p/join", 200, R"({"ws_url":"/ws","peer_a":{}})");
  const auto client = *secure_http::policy_http_client();
  const auto receipt = wuz_guard_receipt_request(client, server->base_url());
  ASSERT_TRUE(receipt) << error_of(receipt);
  const auto created = p2p_session_create(client, server->base_url(), *receipt, std::string(64, 'a'));
  ASSERT_TRUE(created) << error_of(created);
  EXPECT_EQ(created->session_token.received_bytes(), "odd");
  // Request 0 was the guard call. The body is compared as text, so member order and spacing count
  // too, and "extra" must be gone.
  EXPECT_EQ(server->requests()[1].body,
            R"({"receipt":{"receipt_id":"r","request_hash":"h","chain_id":"zub","verdict":"deny?",)"
            R"("risk_score":200,"reasons":["a"],"node_id":"n","issued_at":1,"expires_at":0,"signature":""},)"
            R"("ephemeral_pubkey":")" + std::string(64, 'a') + R"("})");
  // The join reply has an empty peer_a, and column 27 is the brace that closes that inner object.
  EXPECT_EQ(error_of(p2p_session_join(client, server->base_url(), "t", *receipt, "k")),
            "response body is not valid JSON: missing field `ephemeral_pubkey` at line 1 column 27");
}

TEST(P2pSession, WebSocketUrlTable) {
  const struct {
    std::string base;
    std::string ws_url;
    std::string result;  // or the error
  } cases[] = {
      {"https://node.example:8443", "/wuz/p2p/ws/T?x=1", "wss://node.example:8443/wuz/p2p/ws/T?x=1"},
      {"https://node.example", "", "wss://node.example/"},
      {"http://localhost:9091", "/r", "ws://localhost:9091/r"},
      {"http://LOCALHOST.:9091", "/r", "ws://localhost.:9091/r"},
      {"http://127.9.8.7:1", "/r", "ws://127.9.8.7:1/r"},
      {"http://[::1]:1", "/r", "ws://[::1]:1/r"},
      {"https://node.example", "wss://node.example/r", "unsupported websocket base scheme: wss"},
      {"https://node.example", "ws://node.example/r", "unsupported websocket base scheme: ws"},
      {"http://127.0.0.1:1", "http://10.0.0.1/r", "P2P websocket over http is allowed only for loopback"},
      {"https://node.example", "https://evil.example/r", "P2P websocket must stay on the node's host: evil.example"},
      {"https://node.example", "https://node.example:444/r", "P2P websocket must stay on the node's host: node.example"},
      {"http://127.0.0.1:1", "http://127.0.0.2:1/r", "P2P websocket must stay on the node's host: 127.0.0.2"},
      {"not a url", "/r", "invalid node URL: not a url: relative URL without a base"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.ws_url);
    const auto url = p2p_websocket_url(c.base, c.ws_url);
    EXPECT_EQ(url ? *url : url.error().render(), c.result);
  }
}

}  // namespace
}  // namespace zub::p2p
