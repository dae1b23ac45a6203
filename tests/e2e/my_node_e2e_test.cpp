// "My node" in the real binary: every screen of the section talks to the node the link word names
// (its status page, the admin profile), and the connect page names this client's own installer.

#include "e2e/pane.hpp"
#include "support/fake_zub_node.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

TEST(MyNodeE2E, ScreensUseTheLinkedNodeAndConnectNamesTheInstaller) {
  REQUIRE_TMUX();
  FakeZubNode node;
  // Set before the program starts; the profile screen further down must show these two values,
  // which ties what it prints to this server's reply.
  node.server().reply("GET", "/node/identity", 200, R"({"node_id":"own-node-7","role":"miner"})");
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));

  answer_prompt(pane, "choose section:", "8");
  answer_prompt(pane, "Node status", "1");
  ASSERT_TRUE(pane.waits_for_key_at("ZUB — Node Enrollment")) << pane.screen();
  // Read only after the wait above, so the page is already drawn and the absence of "curl" below
  // is checked on a finished screen.
  EXPECT_NE(pane.screen().find("  zub_cli node install --reward-address zub1..."), std::string::npos)
      << pane.screen();
  EXPECT_EQ(pane.screen().find("curl"), std::string::npos) << pane.screen();
  pane.keys("Escape");

  // Drops what startup and the enrollment page requested: a /node/status from then would satisfy
  // the path check at the end even if the status screen asked nothing.
  node.server().clear_requests();
  answer_prompt(pane, "Node status", "3");
  ASSERT_TRUE(pane.wait_for("height   : 1234")) << pane.screen();
  EXPECT_EQ(pane.screen().find("offline"), std::string::npos) << pane.screen();
  answer_prompt(pane, "[Enter] back", "");

  // 9 opens a submenu, so leaving takes two q answers: the first returns to the section's menu,
  // the second to the main one.
  answer_prompt(pane, "Node status", "9");
  answer_prompt(pane, "Emergency stop", "1");
  ASSERT_TRUE(pane.wait_for("node: own-node-7")) << pane.screen();
  EXPECT_NE(pane.screen().find("role: miner"), std::string::npos) << pane.screen();
  answer_prompt(pane, "[Enter] back", "");
  answer_prompt(pane, "Emergency stop", "q");
  answer_prompt(pane, "Node status", "q");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();

  // Only presence counts: order, repeats and other paths are ignored.
  std::vector<std::string> paths;
  for (const auto& r : node.server().requests()) paths.push_back(r.path);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/node/status"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/node/identity"), paths.end());
  pane.terminate_program();
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
