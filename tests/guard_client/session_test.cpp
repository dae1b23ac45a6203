#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixture.hpp"
#include "guard_client/session.hpp"

namespace zub::guard_client {
namespace {

class GuardSession : public testing::GuardFixture {
 protected:
  std::string session_text() const {
    std::stringstream s;
    s << std::ifstream(session_path()).rdbuf();
    return s.str();
  }
};

TEST_F(GuardSession, StoresTheTokenWithAnExpiryOnlyWhenItIsANonNegativeInteger) {
  struct Case {
    nlohmann::json expires_at;
    const char* stored;
  } cases[] = {
      {1700000000, "1700000000"}, {0, "0"},      {-5, "0"},
      {1.5, "0"},                 {"17", "0"},   {nullptr, "0"},
  };
  for (const Case& c : cases) {
    nlohmann::json reply = {{"session_token", " t-1 "}, {"expires_at", c.expires_at}};
    ASSERT_TRUE(save_guard_session("http://127.0.0.1:9093", reply));
    EXPECT_EQ(session_text(), std::string("{\n  \"expires_at\": ") + c.stored +
                                  ",\n  \"guard_url\": \"http://127.0.0.1:9093\",\n"
                                  "  \"kind\": \"zub_cli_guard_session\",\n  \"schema\": 1,\n"
                                  "  \"session_token\": \" t-1 \"\n}")
        << c.expires_at;
  }
  // Read back trimmed.
  EXPECT_EQ((*guard_session_token())->text(), "t-1");
}

TEST_F(GuardSession, ReplyWithoutATextTokenLeavesTheFileAlone) {
  write_session(R"({"session_token":"old"})");
  for (const nlohmann::json& reply :
       {nlohmann::json{{"session_token", 5}}, nlohmann::json::object(), nlohmann::json::array()}) {
    ASSERT_TRUE(save_guard_session("http://127.0.0.1:9093", reply));
    EXPECT_EQ(session_text(), R"({"session_token":"old"})");
  }
}

TEST_F(GuardSession, TokenReadingForms) {
  EXPECT_FALSE(guard_session_token()->has_value());  // no file
  write_session("[1,2]");
  EXPECT_FALSE(guard_session_token()->has_value());
  write_session(R"({"session_token":7})");
  EXPECT_FALSE(guard_session_token()->has_value());
  write_session("{");
  EXPECT_EQ(guard_session_token().error().message(), "invalid " + session_path().string());
}

TEST_F(GuardSession, RefreshRunsOnlyInPortableStrictModeAndOnlyOnce) {
  // Each wait of the task is one step the test grants. The task outlives the test (it never
  // ends), so what its waits use is never freed.
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    int granted = 0, waits = 0;
  };
  static Gate& gate = *new Gate;
  std::mutex& mutex = gate.mutex;
  std::condition_variable& cv = gate.cv;
  int& granted = gate.granted;
  int& waits = gate.waits;
  set_guard_refresh_wait_for_tests([&mutex, &cv, &granted, &waits] {
    std::unique_lock lock(mutex);
    ++waits;
    cv.notify_all();
    cv.wait(lock, [&] { return granted >= waits; });
  });
  auto wait_for = [&](auto done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };

  start_guard_session_refresh();  // not in portable strict mode: nothing starts
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(waits, 0);
  }

  // A session the fake guard knows: connect is not what is tested here, so take its token.
  guard().fix("POST", "/guard/session/refresh", 200, R"({"ok":true})");
  write_session(R"({"session_token":"tok-9"})");
  test::ScopedEnv strict("ZUB_PORTABLE_STRICT", "1");
  start_guard_session_refresh();
  start_guard_session_refresh();
  ASSERT_TRUE(wait_for([&] { std::lock_guard l(mutex); return waits == 1; }));
  EXPECT_TRUE(guard().calls().empty()) << "the first refresh comes after a full period";
  {
    std::lock_guard lock(mutex);
    granted = 1;
    cv.notify_all();
  }
  ASSERT_TRUE(wait_for([&] { return guard().calls().size() == 1; }));
  auto call = guard().calls().back();
  EXPECT_EQ(call.method + " " + call.path, "POST /guard/session/refresh");
  EXPECT_EQ(call.session_token, "tok-9");
  EXPECT_EQ(call.body, nlohmann::json::object());

  // A failing guard does not end it, and the file is never rewritten.
  guard().fix("POST", "/guard/session/refresh", 500, "down");
  {
    std::lock_guard lock(mutex);
    granted = 2;
    cv.notify_all();
  }
  ASSERT_TRUE(wait_for([&] { return guard().calls().size() == 2; }));
  ASSERT_TRUE(wait_for([&] { std::lock_guard l(mutex); return waits == 3; }));
  EXPECT_EQ(guard().calls().size(), 2u) << "a second task would have doubled the requests";
  std::stringstream s;
  s << std::ifstream(session_path()).rdbuf();
  EXPECT_EQ(s.str(), R"({"session_token":"tok-9"})");
  // The task lives on, blocked in its wait, until the process ends; give it nothing more.
}

}  // namespace
}  // namespace zub::guard_client
