#include <gtest/gtest.h>

#include "fixture.hpp"
#include "guard_client/requests.hpp"
#include "guard_client/session.hpp"
#include "support/ports.hpp"

namespace zub::guard_client {
namespace {

class GuardRequests : public testing::GuardFixture {};

TEST_F(GuardRequests, RepliesAreCheckedAndCarryTheBaseUrl) {
  struct Case {
    int status;
    std::string body;
    std::string want;  // the reply as compact JSON, or "error: ..."
  } cases[] = {
      {200, "{}", R"({"guard_url":"BASE"})"},
      {200, "null", R"({"guard_url":"BASE"})"},
      {200, R"({"guard_url":"http://elsewhere","x":1})", R"({"guard_url":"BASE","x":1})"},
      {200, "", "error: guard response is not valid JSON"},
      {200, "[1]", "error: guard response is not a JSON object"},
      {403, "denied", "error: guard HTTP 403 Forbidden: denied"},
      {599, "\xff", "error: guard HTTP 599 <unknown status code>: \xEF\xBF\xBD"},
  };
  const std::string base = guard().base_url();
  for (const Case& c : cases) {
    guard().fix("GET", "/guard/profile", c.status, c.body);
    auto reply = guard_session_get("/guard/profile");
    std::string got = reply ? reply->dump() : "error: " + reply.error().message();
    std::string want = c.want;
    if (auto at = want.find("BASE"); at != std::string::npos) want.replace(at, 4, base);
    EXPECT_EQ(got, want) << c.body;
  }
}

TEST_F(GuardRequests, BodyLimitIsTwoMebibytes) {
  guard().server().chunked("GET", "/over", kGuardReplyLimit + 1);
  guard().server().chunked("GET", "/exact", kGuardReplyLimit);
  std::filesystem::remove(key_path());
  // Neither path is the status path, so give them the key again.
  write_key(testing::kApiKey);
  auto over = guard_get(guard().base_url(), "/over");
  EXPECT_EQ(over.error().render(), "response body too large: 2097153 > 2097152");
  // Read whole: the failure is then the JSON check, not the limit.
  auto exact = guard_get(guard().base_url(), "/exact");
  EXPECT_EQ(exact.error().message(), "guard response is not valid JSON");
}

TEST_F(GuardRequests, SessionTokenGoesOnlyWhenStoredAndNotBlank) {
  ASSERT_TRUE(guard_session_get("/guard/profile"));
  EXPECT_FALSE(guard().calls().back().session_token.has_value());

  write_session(R"({"session_token":"  tok-1  "})");
  ASSERT_TRUE(guard_session_put("/guard/profile", {{"name", "n"}}));
  EXPECT_EQ(guard().calls().back().session_token, "tok-1");
  EXPECT_EQ(guard().calls().back().body, (nlohmann::json{{"name", "n"}}));

  write_session(R"({"session_token":"   "})");
  ASSERT_TRUE(guard_session_delete("/guard/peers/p1"));
  EXPECT_FALSE(guard().calls().back().session_token.has_value());

  ASSERT_TRUE(guard_post_with_token("/guard/verify-usb", nlohmann::json::object(), ""));
  EXPECT_FALSE(guard().calls().back().session_token.has_value());
}

TEST_F(GuardRequests, UnreadableSessionSendsNothing) {
  std::filesystem::create_directories(session_path());  // a folder where the file should be
  auto reply = guard_session_post("/guard/miner/stop", nlohmann::json::object());
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().message(), "cannot read " + session_path().string());
  EXPECT_TRUE(guard().calls().empty());
}

TEST_F(GuardRequests, RedirectsAreNeverFollowed) {
  auto elsewhere = test::TestServer::http();
  elsewhere->reply("GET", "/guard/profile", 200, R"({"followed":true})");
  guard().server().redirect("GET", "/moved", 302, elsewhere->url("/guard/profile"));
  auto reply = guard_get(guard().base_url(), "/moved");
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().render().starts_with("guard HTTP 302 Found: ")) << reply.error().render();
  EXPECT_EQ(elsewhere->request_count(), 0u);
}

TEST_F(GuardRequests, GuardNotListeningIsTheClientsError) {
  const test::ClosedPort closed;
  test::ScopedEnv url("ZUB_GUARD_URL", closed.url());
  auto reply = guard_session_get("/guard/info");
  ASSERT_FALSE(reply.has_value());
  EXPECT_NE(reply.error().render().find("error sending request for url (" + closed.url() + "/guard/info)"),
            std::string::npos)
      << reply.error().render();
}

}  // namespace
}  // namespace zub::guard_client
