// A command's typed answer outside the console (`release epoch-reset`'s "Type RESET to continue",
// `subnet join`'s hash question) in a real terminal: keys are read as keys, so Ctrl+X types
// nothing, Esc cancels at once and Ctrl+D ends the input; after either the error has a row of its
// own.

#include "e2e/pane.hpp"
#include "support/http_server.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kResetPrompt = "Type RESET to continue:";

// The row of the screen that holds `text`, or "".
std::string row_with(const std::string& screen, const std::string& text) {
  std::istringstream in(screen);
  for (std::string row; std::getline(in, row);)
    if (row.find(text) != std::string::npos) return row;
  return {};
}

TEST(CommandAnswerE2E, CtrlXTypesNothingInTheResetWord) {
  REQUIRE_TMUX();
  Pane pane;
  pane.start(ZUB_E2E_CLI, "release epoch-reset");
  ASSERT_TRUE(pane.waits_for_key_at(kResetPrompt)) << pane.screen();
  pane.keys("C-x");
  pane.literal("RESET");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  const std::string shown = pane.screen();
  EXPECT_NE(shown.find("Epoch memory cleared."), std::string::npos) << shown;
  EXPECT_NE(shown.find(pane.exited(0)), std::string::npos) << shown;
  EXPECT_EQ(shown.find("^X"), std::string::npos) << shown;
  pane.expect_sane_terminal();
}

// Esc cancels without waiting for Enter; Ctrl+D ends the input. The error starts a row of its own.
TEST(CommandAnswerE2E, EscAndCtrlDEndTheQuestionAndTheErrorHasItsOwnRow) {
  REQUIRE_TMUX();
  for (const char* key : {"Escape", "C-d"}) {
    SCOPED_TRACE(key);
    Pane pane;
    pane.start(ZUB_E2E_CLI, "release epoch-reset");
    ASSERT_TRUE(pane.waits_for_key_at(kResetPrompt)) << pane.screen();
    pane.literal("RES");
    pane.keys(key);
    ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
    const std::string shown = pane.screen();
    EXPECT_NE(shown.find(pane.exited(1)), std::string::npos) << shown;
    const std::string error_row = row_with(shown, "epoch reset cancelled");
    EXPECT_TRUE(error_row.starts_with("zub_cli release error: epoch reset cancelled")) << shown;
    EXPECT_EQ(row_with(shown, kResetPrompt).find("error"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("^["), std::string::npos) << shown;
    pane.expect_sane_terminal();
  }
}

// The hash question of `subnet join`, against a loopback server in use: Ctrl+X before the prefix
// leaves the prefix the answer, and the join is sent.
TEST(CommandAnswerE2E, SubnetJoinHashQuestionReadsKeys) {
  REQUIRE_TMUX();
  auto server = TestServer::http();
  server->reply("GET", "/subnet/gamma/info", 200,
                R"({"lifecycle":"active","rules_hash":"AbCdEf0123456789","rules":["no spam"]})");
  server->reply("POST", "/subnet/join", 200, R"({"joined":true})");
  Pane pane;
  pane.start(ZUB_E2E_CLI, "server add fake " + shell_quote(server->base_url()));
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();
  pane.start(ZUB_E2E_CLI, "subnet join gamma --token tok");
  ASSERT_TRUE(pane.waits_for_key_at("you've read the rules:")) << pane.screen();
  pane.keys("C-x");
  pane.literal("AbCdEf01");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("\"joined\": true")) << pane.screen();
  EXPECT_EQ(server->request_count(), 2u);
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
