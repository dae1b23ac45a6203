// A node that takes the connection and never answers: the screens that ask it first say at once
// what they wait for ("connecting to <node>…"), instead of a window left blank until the request
// times out. The test waits for the line with a generous limit; it never times the program.

#include "e2e/pane.hpp"
#include "support/http_server.hpp"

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

}  // namespace
}  // namespace zub::test
