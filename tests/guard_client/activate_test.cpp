/*
 * Tests that guard_activate replaces the stored session only when the guard's reply has ok set to
 * the boolean true. HTTP 200 alone is not enough: refused replies here also carry a session token,
 * and the earlier session file must survive each of them unchanged. The activation token is sent
 * with its blanks trimmed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixture.hpp"
#include "guard_client/operations.hpp"

namespace zub::guard_client {
namespace {

class GuardActivate : public testing::GuardFixture {
 protected:
  std::string session_text() const {
    std::stringstream s;
    s << std::ifstream(session_path()).rdbuf();
    return s.str();
  }
};

TEST_F(GuardActivate, OnlyAnAcceptedActivationStoresItsSession) {
  write_session(R"({"session_token":"earlier"})");
  struct Case {
    const char* reply;
    const char* error;  // "" when accepted
  } refused[] = {
      {R"({"ok":false,"error":"token expired","session_token":"leaked"})", "/guard/activate was refused: token expired"},
      {R"({"ok":"true","session_token":"leaked"})", "guard rejected token"},
      {R"({"session_token":"leaked"})", "guard rejected token"},
  };
  for (const Case& c : refused) {
    guard().fix("POST", "/guard/activate", 200, c.reply);
    auto result = guard_activate("  act-1 ");
    ASSERT_FALSE(result.has_value()) << c.reply;
    EXPECT_EQ(result.error().render(), c.error);
    EXPECT_EQ(session_text(), R"({"session_token":"earlier"})") << c.reply;
  }
  auto call = guard().calls().back();
  EXPECT_EQ(call.body, (nlohmann::json{{"activation_token", "act-1"}}));
  // An earlier session is on disk at this point, yet its token is not sent along with the
  // activation.
  EXPECT_FALSE(call.session_token.has_value());

  guard().fix("POST", "/guard/activate", 200, R"({"ok":true,"session_token":"s-2","expires_at":9})");
  ASSERT_TRUE(guard_activate("act-2"));
  EXPECT_NE(session_text().find("\"session_token\": \"s-2\""), std::string::npos) << session_text();
}

}  // namespace
}  // namespace zub::guard_client
