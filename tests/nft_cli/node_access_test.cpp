/*
 * Checks how the nft commands reach their node: where the base URL and the control token come
 * from, how an id is escaped for a path, and what becomes of a reply. The two senders differ in
 * one rule: nft_get_json turns an error status into a failure, while nft_post_json hands status
 * and body back for the caller to judge. Recording servers show what was sent, and a raw one is
 * used where the exact header bytes matter.
 */
#include "nft_cli/node_access.hpp"

#include <gtest/gtest.h>

#include <string>

#include "secure_http/client.hpp"
#include "secure_http/policy.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"

namespace zub::nft_cli {
namespace {

using test::ScopedEnv;

TEST(NftNodeUrl, ApiOptionThenEnvironmentThenPublicBaseAndTrailingSlashesGo) {
  struct Case {
    Words words;
    std::optional<std::string> env;
    std::string want;
  } cases[] = {
      {{"show", "--api", "http://127.0.0.1:9091/"}, "http://env", "http://127.0.0.1:9091"},
      {{"--api", "http://h///"}, std::nullopt, "http://h"},
      {{"x", "--api"}, "http://env:1/", "http://env:1"},  // --api last: absent
      {{"--api", "http://first", "--api", "http://second"}, std::nullopt, "http://first"},
      {{"--api=http://joined"}, "", ""},  // joined form not recognised; empty env is used
  };
  for (const auto& c : cases) {
    // Lives for one round, so a value set for one case does not carry into the next.
    ScopedEnv env("ZUB_NODE_URL", c.env);
    EXPECT_EQ(nft_node_url(c.words), c.want);
  }
  // With neither source the built-in base is used. The checks hold it only to its form:
  // `rfind(..., 0) == 0` tests for the https prefix, and the end must carry no slash.
  ScopedEnv none("ZUB_NODE_URL", std::nullopt);
  const std::string base = nft_node_url({});
  EXPECT_EQ(base.rfind("https://", 0), 0u) << base;
  EXPECT_NE(base.back(), '/');
}

TEST(NftUrlComponent, KeepsOnlyUnreservedBytes) {
  // The slash and the blank are escaped, while letters, digits and the four marks `~._-` pass
  // unchanged.
  EXPECT_EQ(nft_url_component("a/b c~._-Z9"), "a%2Fb%20c~._-Z9");
  // Escaping works on bytes, not characters: `ü` is the two UTF-8 bytes C3 BC and becomes
  // `%C3%BC`.
  EXPECT_EQ(nft_url_component("ü?&"), "%C3%BC%3F%26");
}

class NftNodeAccessTest : public ::testing::Test {
 protected:
  std::unique_ptr<test::TestServer> server_ = test::TestServer::http();
};

// The 404 body is valid JSON, yet the call fails: the status is judged, and the message is built
// from the step's name and the status, not from the body.
TEST_F(NftNodeAccessTest, GetJsonJudgesTheStatusAndNamesTheStep) {
  server_->reply("GET", "/nft/missing", 404, R"({"ok":false})");
  server_->reply("GET", "/nft/fine", 200, R"({"ok":true,"n":1})");
  auto bad = nft_get_json(server_->url("/nft/missing"), "NFT show");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().render(), "NFT show: HTTP 404 Not Found");
  auto good = nft_get_json(server_->url("/nft/fine"), "NFT show");
  ASSERT_TRUE(good.has_value()) << good.error().render();
  EXPECT_EQ((*good)["n"], 1);
}

TEST_F(NftNodeAccessTest, NonJsonRepliesAreQuotedShortAndPrintable) {
  // The quoted body is cut to 500 characters: `<html>` is 6, so 494 of the 3000 x's remain. `ééé`
  // has nothing printable in ASCII and reads as `<empty>`, just like a body of no bytes.
  struct Case {
    std::string body, content_type, want_prefix;
  } cases[] = {
      {"", "", "NFT list: node returned non-JSON response; HTTP 200 OK; content-type: unknown; "
               "body: <empty>; parse: "},
      {"ééé", "text/plain", "NFT list: node returned non-JSON response; HTTP 200 OK; "
                            "content-type: text/plain; body: <empty>; parse: "},
      {"<html>" + std::string(3000, 'x'), "text/html",
       "NFT list: node returned non-JSON response; HTTP 200 OK; content-type: text/html; body: "
       "<html>" + std::string(494, 'x') + "; parse: "},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new path for every case keeps an earlier handler from answering a later request.
    const std::string path = "/nft/list" + std::to_string(++n);
    server_->on("GET", path, [&](const httplib::Request&, httplib::Response& res) {
      res.status = 200;
      res.body = c.body;
      // The header is left off when the case has none, which is what makes the message say
      // `unknown`.
      if (!c.content_type.empty()) res.set_header("Content-Type", c.content_type);
    });
    auto r = nft_get_json(server_->url(path), "NFT list");
    ASSERT_FALSE(r.has_value());
    // Only the start is compared, because the JSON parser's own wording follows after `parse: `.
    EXPECT_EQ(r.error().render().rfind(c.want_prefix, 0), 0u) << r.error().render();
  }
}

TEST_F(NftNodeAccessTest, ReplyLimitIsTwoMebibytesExactly) {
  const std::size_t limit = 2 * 1024 * 1024;
  // Two quotes and limit - 2 letters make a JSON text of exactly 2097152 bytes.
  const std::string at_limit = "\"" + std::string(limit - 2, 'a') + "\"";
  server_->reply("GET", "/a", 200, at_limit);
  // A trailing blank keeps the JSON valid, so the one byte too many is the sole reason left for
  // the failure.
  server_->reply("GET", "/b", 200, at_limit + " ");
  EXPECT_TRUE(nft_get_json(server_->url("/a"), "NFT list").has_value());
  auto over = nft_get_json(server_->url("/b"), "NFT list");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "NFT list: failed to read node response body");
}

TEST_F(NftNodeAccessTest, PostSendsCompactSortedJsonAndReturnsErrorStatusesWithTheirBody) {
  server_->reply("POST", "/nft/transfer", 500, R"({"ok":false,"code":"E"})");
  // Given as z before a; nlohmann::json keeps object members sorted by key, so the body goes out
  // with a first.
  nlohmann::json body = {{"z", 1}, {"a", "x"}};
  auto r = nft_post_json(server_->url("/nft/transfer"), body, "NFT transfer");
  ASSERT_TRUE(r.has_value()) << r.error().render();
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->value["code"], "E");
  // One request: a 500 is not answered with a second try, which for a transfer could act twice.
  ASSERT_EQ(server_->request_count(), 1u);
  const auto req = server_->requests().at(0);
  EXPECT_EQ(req.body, R"({"a":"x","z":1})");
  EXPECT_EQ(req.header("content-type"), "application/json");
}

// The raw request bytes show the token exactly as found (a parsing server would strip blanks).
TEST(NftNodeAccessToken, ControlTokenSourcesFirstPresentWinsBlankMeansNone) {
  test::RawHttpServer node(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
  // A present source ends the search even when it is blank: three spaces in ZUB_CONTROL_TOKEN send
  // no header although ZUB_ADMIN_TOKEN holds `adm`. The admin variable counts only when the
  // control variable is absent.
  struct Case {
    Words words;
    std::optional<std::string> control, admin, want;
  } cases[] = {
      {{"--control-token", " tok "}, "env", "adm", " tok "},
      {{}, "env-token", "adm", "env-token"},
      {{}, "   ", "adm", std::nullopt},
      {{}, std::nullopt, "adm", "adm"},
      {{}, std::nullopt, std::nullopt, std::nullopt},
  };
  // The server keeps all requests, so the count must grow by one per case and back() is the
  // latest.
  std::size_t sent = 0;
  for (const auto& c : cases) {
    ScopedEnv a("ZUB_CONTROL_TOKEN", c.control), b("ZUB_ADMIN_TOKEN", c.admin);
    ASSERT_TRUE(nft_post_json(node.url() + "/t", nlohmann::json::object(), "x", &c.words));
    const auto raw = node.raw_requests();
    ASSERT_EQ(raw.size(), ++sent);
    const std::string& head = raw.back();
    if (c.want) {
      // Matching up to the line end proves that the blanks around ` tok ` are sent untrimmed.
      EXPECT_NE(head.find("\r\nx-control-token: " + *c.want + "\r\n"), std::string::npos) << head;
    } else {
      EXPECT_EQ(head.find("x-control-token"), std::string::npos) << head;
    }
  }
}

// Refused by the network policy, so the failure is not a transport failure of a sent request.
TEST(NftNodeAccessPolicy, PlainHttpToARemoteHostAndAnEmptyBaseAreRefusedBeforeSending) {
  // The second URL is what an empty base leaves: a path with neither scheme nor host.
  for (const char* url : {"http://example.com/nft/list", "/nft/list"}) {
    auto r = nft_get_json(url, "NFT list");
    ASSERT_FALSE(r.has_value()) << url;
    EXPECT_EQ(r.error().render().find("node request failed"), std::string::npos)
        << r.error().render();
  }
}

}  // namespace
}  // namespace zub::nft_cli
