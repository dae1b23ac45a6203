#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "fixture.hpp"
#include "guard_client/endpoint.hpp"
#include "guard_client/requests.hpp"
#include "support/env.hpp"

namespace zub::guard_client {
namespace {

using testing::GuardFixture;

std::string outcome(const Result<secure_http::Url>& url) {
  return url ? url->href() : "error: " + url.error().render();
}

TEST(GuardEndpoint, JoinsLoopbackBasesAndRefusesTheRest) {
  struct Case {
    const char* base;
    const char* path;
    const char* want;
  } cases[] = {
      {"http://127.0.0.1:9093", "/guard/info", "http://127.0.0.1:9093/guard/info"},
      {"  http://127.0.0.1:9093  ", "/guard/info", "http://127.0.0.1:9093/guard/info"},
      {"http://LOCALHOST:9093", "/guard/info", "http://localhost:9093/guard/info"},
      {"http://[::1]:9093", "/guard/info", "http://[::1]:9093/guard/info"},
      {"http://127.0.0.1:9093/api/", "/guard/info", "http://127.0.0.1:9093/api/guard/info"},
      {"http://127.0.0.1:9093/api", "/guard/info", "http://127.0.0.1:9093/guard/info"},
      {"http://127.0.0.1:9093", "//guard/info", "http://127.0.0.1:9093/guard/info"},
      {"http://127.0.0.1:9093", "/guard/members/a..b", "http://127.0.0.1:9093/guard/members/a..b"},
      // Set but empty it says so, as the other variables do; any other text that is no URL is
      // named with the parser's reason.
      {"", "/guard/info", "error: ZUB_GUARD_URL is empty: give the guard's URL on this machine "
       "(http://127.0.0.1:9093, say), or unset it to use the default"},
      {"http://127.0.0.1:99999", "/guard/info", "error: ZUB_GUARD_URL 'http://127.0.0.1:99999': is not a URL: "
       "invalid port number"},
      {"http://127.0.0.2:9093", "/guard/info", "error: ZUB_GUARD_URL 'http://127.0.0.2:9093': must be loopback only (localhost, 127.0.0.1 or [::1])"},
      {"http://localhost.:9093", "/guard/info", "error: ZUB_GUARD_URL 'http://localhost.:9093': must be loopback only (localhost, 127.0.0.1 or [::1])"},
      {"http://guard.example:9093", "/guard/info", "error: ZUB_GUARD_URL 'http://guard.example:9093': must be loopback only (localhost, 127.0.0.1 or [::1])"},
      // A password in the URL is never shown.
      {"http://u:s3cret@guard.example:9093", "/guard/info", "error: ZUB_GUARD_URL 'http://\u2026@guard.example:9093': "
       "is refused: a server's URL takes no user name or password (they would be sent to the server and shown "
       "wherever the URL is named)"},
      {"http://127.0.0.1:9093", "guard/info", "error: invalid guard path"},
      {"http://127.0.0.1:9093", "", "error: invalid guard path"},
      {"http://127.0.0.1:9093", "/guard/../x", "error: invalid guard path"},
      {"http://127.0.0.1:9093", "/guard/%2E%2e/x", "error: invalid guard path"},
      {"http://127.0.0.1:9093", "/guard/./x", "error: invalid guard path"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(guard_endpoint_url(c.base, c.path)), c.want) << c.base << " " << c.path;
}

TEST(GuardEndpoint, TypedValuesBecomeOneSegment) {
  EXPECT_EQ(*guard_path_segment("a/b?c#d%e f"), "a%2Fb%3Fc%23d%25e%20f");
  EXPECT_EQ(*guard_path_segment("a..b"), "a..b");
  for (const char* walk : {".", ".."})
    EXPECT_EQ(guard_path_segment(walk).error().render(), "invalid guard path") << walk;
}

TEST(GuardEndpoint, GuardUrlArgumentKeepsTheTypedTextWithoutTrailingSlashes) {
  EXPECT_EQ(*check_guard_url_arg("http://LocalHost:9093///"), "http://LocalHost:9093");
  EXPECT_EQ(check_guard_url_arg("http://10.0.0.1:9093").error().render(),
            "Guard URL 'http://10.0.0.1:9093': must be loopback only (localhost, 127.0.0.1 or [::1])");
  EXPECT_EQ(check_guard_url_arg("nope").error().render(), "Guard URL 'nope': is not a URL: relative URL without a base");
}

TEST(GuardEndpoint, NodeUrlArgumentChecksInOrder) {
  struct Case {
    const char* text;
    const char* want;  // "" for accepted
  } cases[] = {
      {"https://node.example:8443/api", ""},
      {"http://1.2.3.4", ""},
      {"node.example", "--node-url 'node.example': is not a URL"},
      {"ftp://node.example", "--node-url 'ftp://node.example': must use http:// or https://"},
      {"https://user@node.example", "--node-url 'https://\u2026@node.example': is refused: a server's URL takes "
       "no user name or password (they would be sent to the server and shown wherever the URL is named)"},
      {"https://node.example/?", "--node-url 'https://node.example/?': is refused: a server's URL takes no query "
       "('?') or fragment ('#'), since the client adds each request's path to it"},
      {"https://node.example/#", "--node-url 'https://node.example/#': is refused: a server's URL takes no query "
       "('?') or fragment ('#'), since the client adds each request's path to it"},
  };
  for (const Case& c : cases) {
    Status checked = check_node_url_arg(c.text);
    EXPECT_EQ(checked ? "" : checked.error().message(), c.want) << c.text;
  }
}

TEST(GuardEndpoint, KeyAndSessionLiveInTheNearestZubDataFolder) {
  test::TempDir root;
  {
    test::ScopedEnv home("ZUB_CLI_HOME", std::nullopt);
    test::ScopedEnv data("ZUB_DATA_DIR", (root.path() / "zub_data" / "a" / "b").string());
    EXPECT_EQ(guard_api_key_path(), root.path() / "zub_data" / "guard_api.key");
  }
  {
    test::ScopedEnv home("ZUB_CLI_HOME", " " + (root.path() / "cli").string() + " ");
    test::ScopedEnv data("ZUB_DATA_DIR", (root.path() / "zub_data").string());
    EXPECT_EQ(guard_api_key_path(), root.path() / "cli" / "zub_data" / "guard_api.key");
  }
  {
    test::ScopedEnv home("ZUB_CLI_HOME", std::nullopt);
    test::ScopedEnv data("ZUB_DATA_DIR", (root.path() / "plain").string());
    EXPECT_EQ(guard_api_key_path(), root.path() / "plain" / "guard_api.key");
  }
}

class GuardAuth : public GuardFixture {};

TEST_F(GuardAuth, KeyFileFormsDecideBeforeAnythingIsSent) {
  struct Case {
    std::string content;
    std::string want;  // "" when the request goes out
  } cases[] = {
      {testing::kApiKey + "\n", ""},
      {"  " + testing::kApiKey + "\t\n", ""},
      {std::string(63, 'a'), "invalid guard_api.key at " + key_path().string()},
      {std::string(65, 'a'), "invalid guard_api.key at " + key_path().string()},
      {std::string(63, 'a') + "g", "invalid guard_api.key at " + key_path().string()},
      {"   \n", "guard_api.key is required for /guard/info"},
      {std::string(300, 'a'), "cannot read " + key_path().string()},
  };
  for (const Case& c : cases) {
    write_key(c.content);
    const std::size_t before = guard().calls().size();
    auto reply = guard_session_get("/guard/info");
    if (c.want.empty()) {
      EXPECT_TRUE(reply.has_value()) << reply.error().render();
      EXPECT_EQ(guard().calls().size(), before + 1);
    } else {
      ASSERT_FALSE(reply.has_value()) << c.content;
      EXPECT_EQ(reply.error().message(), c.want);
      EXPECT_EQ(guard().calls().size(), before) << "sent despite " << c.want;
    }
  }
}

TEST_F(GuardAuth, StatusNeedsNoKeyAndEveryOtherPathCarriesFreshHeaders) {
  std::filesystem::remove(key_path());
  ASSERT_TRUE(guard_session_get("/guard/status").has_value());
  EXPECT_EQ(guard_session_get("/guard/info").error().render(),
            "guard_api.key is required for /guard/info");
  auto status_call = guard().calls().back();
  EXPECT_FALSE(status_call.authorization || status_call.timestamp || status_call.nonce);

  write_key(testing::kApiKey);
  ASSERT_TRUE(guard_session_get("/guard/info").has_value());
  ASSERT_TRUE(guard_session_get("/guard/info").has_value());
  auto calls = guard().calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].status, 200) << calls[1].refusal;
  EXPECT_EQ(calls[1].authorization, "Bearer " + testing::kApiKey);
  EXPECT_NE(calls[1].nonce, calls[2].nonce);
}

}  // namespace
}  // namespace zub::guard_client
