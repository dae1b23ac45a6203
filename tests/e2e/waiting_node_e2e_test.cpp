// A node that takes the connection and never answers: the screens that ask it first say at once
// what they wait for ("connecting to <node>…"), instead of a window left blank until the request
// times out. The test waits for the line with a generous limit; it never times the program.

#include <iostream>

#include "e2e/held_node.hpp"
#include "e2e/pane.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

// Every request is taken and held unanswered until the server stops.
std::unique_ptr<TestServer> silent_node() {
  auto server = TestServer::http();
  TestServer* s = server.get();
  for (const char* method : {"GET", "POST"})
    s->on(method, ".*", [s](const httplib::Request&, httplib::Response& res) {
      s->wait_or_stop(std::chrono::minutes(5));
      res.status = 503;
    });
  return server;
}

std::string chat_link(const TestServer& server) { return server.base_url() + "/chat/?node=node1"; }

TEST(WaitingNodeE2E, MyNftSaysWhichNodeItIsConnectingTo) {
  REQUIRE_TMUX();
  auto node = silent_node();
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(chat_link(*node)));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "nft-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "6"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "File + Code for this profile", "5"));
  EXPECT_TRUE(pane.wait_for("connecting to " + node->base_url() + "…", 60s)) << pane.screen();
  pane.terminate_program();
}

TEST(WaitingNodeE2E, ConnectByCodeSaysWhichNodeItIsConnectingTo) {
  REQUIRE_TMUX();
  auto node = silent_node();
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(chat_link(*node)));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "chat-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "3"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Create session", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Receive folder >", (pane.data() / "inbox").string()));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "session created", ""));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Connect by code", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "partner code >", "HX-abc123"));
  EXPECT_TRUE(pane.wait_for("connecting to " + node->base_url() + "…", 60s)) << pane.screen();
  pane.terminate_program();
}

// A request the node holds until the test lets it answer (503): text and an Enter typed while
// the screen waits for it are never on the screen, and the Enter does not pass the result the
// answer brings; that result waits for a key pressed once it is there. Ctrl+C during such a wait
// ends the program as it always did.
TEST(WaitingNodeE2E, KeysTypedWhileARequestWaitsAreNeitherShownNorTakenByItsResult) {
  REQUIRE_TMUX();
  HeldNode held;
  TestServer* node = &held.server();
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(chat_link(*node)));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "nft-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "6"));
  const std::size_t asked_before = node->request_count();
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "File + Code for this profile", "5"));
  ASSERT_TRUE(pane.wait_for("connecting to " + node->base_url() + "…")) << pane.screen();
  ASSERT_TRUE(held.wait_asked_past(asked_before, kHangLimit)) << pane.screen();
  pane.literal("Typed-During-The-Request");
  pane.keys("Enter");
  const auto typed_shown = [](const std::string& screen) {
    return screen.find("Typed") != std::string::npos || screen.find("The-Request") != std::string::npos;
  };
  // Looked at while the request waits, and then after it was answered.
  for (int look = 0; look < 10; ++look) {
    const std::string screen = pane.screen();
    ASSERT_FALSE(typed_shown(screen)) << "typed text on the screen while the request waits\n" << screen;
    std::this_thread::sleep_for(50ms);
  }
  held.answer(true);
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  const std::string result = pane.screen();
  std::cout << "the result once the node answered:\n" << result << "\n";
  EXPECT_FALSE(typed_shown(result)) << result;
  EXPECT_NE(result.find("error:"), std::string::npos) << "the result was passed by the Enter typed before it\n"
                                                        << result;
  let_it_be_seen();
  pane.keys("Enter");

  // Ctrl+C while a request waits still ends the program, and the terminal is as it was.
  held.answer(false);
  const std::size_t asked_first = node->request_count();
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "File + Code for this profile", "5"));
  ASSERT_TRUE(held.wait_asked_past(asked_first, kHangLimit)) << pane.screen();
  pane.keys("C-c");
  ASSERT_TRUE(pane.wait_for(pane.exited(130))) << pane.screen();
  ASSERT_TRUE(pane.wait_for(pane.stty_done())) << pane.screen();
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
