/*
 * Runs the release download and the node-reply reader against loopback servers with the policy
 * HTTP client. The first test checks that a body arrives unchanged within a byte limit and that a
 * failure names its stage and URL. The second sends replies through check_node_response, which
 * turns them into JSON values or an error text.
 */
#include <gtest/gtest.h>

#include "node_install/release_fetch.hpp"
#include "node_mgmt/node_requests.hpp"
#include "secure_http/client.hpp"
#include "support/http_server.hpp"
#include "support/ports.hpp"

namespace zub::node_install {
namespace {

TEST(ReleaseFetch, BodyAsReceivedOrTheContextOfTheFailure) {
  auto server = test::TestServer::http();
  // The leading blank and final newline must survive, as signatures and hashes depend on exact
  // bytes.
  server->reply("GET", "/doc", 200, " {\"a\":1}\n", "text/plain");
  // One byte over the 1024 limit used below. The limit is inclusive: the same body passes when
  // 1025 is allowed.
  server->reply("GET", "/big", 200, std::string(1025, 'x'));
  server->reply("GET", "/gone", 404, "no");
  secure_http::Client client = *secure_http::policy_http_client();

  auto body = fetch_release_record(client, server->url("/doc"), 1024);
  ASSERT_TRUE(body) << body.error().render();
  EXPECT_EQ(as_text(*body), " {\"a\":1}\n");
  EXPECT_TRUE(fetch_release_record(client, server->url("/big"), 1025));

  const struct {
    std::string url;
    std::string context;
  } cases[] = {
      {server->url("/big"), "read response " + server->url("/big")},
      {server->url("/gone"), "GET status " + server->url("/gone")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = fetch_release_record(client, c.url, 1024);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.context);
  }
  // message() holds just the stage and URL, so the size cause is looked for in the full rendering.
  auto big = fetch_release_record(client, server->url("/big"), 1024);
  EXPECT_NE(big.error().render().find("response body too large"), std::string::npos);

  // Plain http to another host is refused before anything is sent.
  test::RawHttpServer trap;
  auto refused = fetch_release_record(client, "http://10.255.255.1:" + std::to_string(trap.port()) + "/x", 1024);
  ASSERT_FALSE(refused);
  // Without "GET " in the text, the refusal came from the URL policy and not from a failed
  // request.
  EXPECT_EQ(refused.error().render().find("GET "), std::string::npos);
  EXPECT_EQ(trap.hits(), 0u);

  // Nothing listening: the client's error under "GET {url}".
  const test::ClosedPort port;
  const std::string closed = port.url() + "/x";
  auto down = fetch_release_record(client, closed, 1024);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().message(), "GET " + closed);
}

TEST(NodeControlReply, BodiesAndStatuses) {
  auto server = test::TestServer::http();
  server->reply("GET", "/pong", 200, "pong", "text/plain");
  server->reply("GET", "/empty", 200, "", "text/plain");
  server->reply("GET", "/json", 200, R"({"synced":true})");
  // The error quotes at most 1024 bytes of the body, so 5000 are cut to 1024 after the status and
  // its reason phrase.
  server->reply("GET", "/fail", 500, std::string(5000, 'e'), "text/plain");
  server->reply("GET", "/odd", 599, "odd", "text/plain");
  secure_http::Client client = *secure_http::policy_http_client();
  // Dereferencing the response relies on send() succeeding for 500 and 599 too: a bad status is
  // still a reply, and check_node_response is what makes it an error.
  auto get = [&](const char* path) {
    auto response = std::move(*secure_http::policy_get(client, server->url(path))).send();
    return node_mgmt::check_node_response(*response);
  };
  EXPECT_EQ(*get("/pong"), nlohmann::json("pong"));
  // An empty body becomes an empty JSON string, not null; "pong", which is not valid JSON,
  // likewise becomes a string.
  EXPECT_EQ(*get("/empty"), nlohmann::json(""));
  EXPECT_EQ(*get("/json"), nlohmann::json({{"synced", true}}));
  EXPECT_EQ(get("/fail").error().render(),
            "node request failed: 500 Internal Server Error " + std::string(1024, 'e'));
  EXPECT_EQ(get("/odd").error().render(), "node request failed: 599 <unknown status code> odd");
}

}  // namespace
}  // namespace zub::node_install
