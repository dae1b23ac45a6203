// The subnet requests against a loopback API chosen as the server in use: the URL they build,
// what they send, and how each kind of reply is read.

#include "subnet_cli/requests.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/aliases.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"

namespace zub::subnet_cli {
namespace {

// The sandbox is declared before the server and exists before SetUp runs, so the alias that
// server_add stores goes into the sandbox. A failed ASSERT in SetUp skips the test body.
class SubnetRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        server::server_add("fake", server_->base_url() + "///", std::nullopt, std::nullopt));
  }
  test::SandboxDataDir data_;
  std::unique_ptr<test::TestServer> server_ = test::TestServer::http();
};

TEST_F(SubnetRequests, IdsArePercentEncodedInPathsAndShownAsTypedInErrors) {
  // The pattern accepts whatever id arrives, so the recorded target decides the test and not a
  // missing route.
  server_->reply("GET", R"(/subnet/.*/info)", 404, "gone\n");
  auto info = subnet_fetch_info("a b/c");
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().render(),
            "cannot fetch subnet info for 'a b/c': node request failed: 404 Not Found gone ");
  ASSERT_EQ(server_->requests().size(), 1u);
  // The slash inside the id becomes %2F; left as it is, it would split the id into two path
  // segments.
  EXPECT_EQ(server_->requests()[0].target, "/subnet/a%20b%2Fc/info");
  // Unreserved characters stay, and é is encoded as its two UTF-8 bytes, C3 and A9.
  EXPECT_EQ(subnet_path_id("Az09-._~é"), "Az09-._~%C3%A9");
}

TEST_F(SubnetRequests, RepliesAreReadWholeBeforeTheStatusIsJudged) {
  std::string long_text(5000, 'x');
  // 2097152 + 1 bytes, the smallest body over the limit.
  std::string too_big(2 * 1024 * 1024 + 1, ' ');
  struct Case {
    const char* name;
    int status;
    std::string body;
    // An optional around the JSON value keeps "no value" apart from a JSON null, which is a valid
    // reply.
    std::optional<nlohmann::json> value;  // none: an error
    std::string error;
  };
  // A successful body that is not JSON comes back as a JSON string, the empty one included. In
  // error excerpts non-ASCII bytes are dropped, so both accented letters vanish from "déjà vu",
  // and 5000 characters are cut to 1024.
  const std::vector<Case> cases = {
      {"empty 200", 200, "", nlohmann::json(""), ""},
      {"text 200", 200, "OK", nlohmann::json("OK"), ""},
      {"null 200", 200, "null", nlohmann::json(nullptr), ""},
      {"object 201", 201, R"({"a":[1,2]})", nlohmann::json::parse(R"({"a":[1,2]})"), ""},
      {"500 with a line feed, shown as a blank", 500, "oops\n", std::nullopt,
       "node request failed: 500 Internal Server Error oops "},
      {"non-ASCII left out", 404, "d\xc3\xa9j\xc3\xa0 vu", std::nullopt,
       "node request failed: 404 Not Found dj vu"},
      {"excerpt cut at 1024", 400, long_text, std::nullopt,
       "node request failed: 400 Bad Request " + std::string(1024, 'x')},
      {"unknown status", 599, "odd", std::nullopt,
       "node request failed: 599 <unknown status code> odd"},
      {"too large even with 200", 200, too_big, std::nullopt,
       "response body too large: 2097153 > 2097152"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A path per case, because the fake keeps its first reply for a path. Counting starts at 1, so
    // /subnet/case4 is the 201 object.
    std::string path = "/subnet/case" + std::to_string(++index);
    server_->reply("GET", path, c.status, c.body, "text/plain");
    auto value = subnet_http_request(path);
    if (c.value) {
      ASSERT_TRUE(value) << value.error().render();
      EXPECT_EQ(*value, *c.value);
    } else {
      ASSERT_FALSE(value);
      EXPECT_EQ(value.error().render(), c.error);
    }
  }
  // The target would answer with a valid object, so an error here shows that the redirect was not
  // followed.
  server_->redirect("GET", "/subnet/moved", 301, server_->url("/subnet/case4"));
  auto moved = subnet_http_request("/subnet/moved");
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().render().starts_with("node request failed: 301 Moved Permanently"));
}

TEST_F(SubnetRequests, PostCarriesTheTokenThenTheExtraHeadersAndCompactSortedBody) {
  server_->reply("POST", "/subnet/create", 200, R"({"ok":true})");
  // Written with z first on purpose: the body must arrive sorted, with the null kept.
  nlohmann::json body = {{"z", 1}, {"a", nullptr}};
  auto reply = subnet_post_json("/subnet/create", "tok", {{"x-admin-pubkey", "adm"}}, body);
  ASSERT_TRUE(reply) << reply.error().render();
  // A copy of the record; at(0) throws if no request arrived.
  const test::RecordedRequest request = server_->requests().at(0);
  EXPECT_EQ(request.target, "/subnet/create");
  EXPECT_EQ(request.header("x-control-token"), "tok");
  EXPECT_EQ(request.header("x-admin-pubkey"), "adm");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.body, R"({"a":null,"z":1})");
}

}  // namespace
}  // namespace zub::subnet_cli
