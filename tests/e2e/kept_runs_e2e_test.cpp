// A run of rows kept whole that begins right under a screen's title, in the real binary: the ZUB
// Wallet's address under its menu's title, in windows too low for the menu's head, paged both
// ways. Every view shows the address whole or none of it.

#include <regex>
#include <string>
#include <vector>

#include "e2e/pane.hpp"
#include "support/fake_zub_node.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace kept_runs {

using namespace std::chrono_literals;

// Whether the screen shows `value` whole (its rows joined) or shows no piece of it.
bool whole_or_none(const std::string& screen, const std::string& value) {
  std::string joined;
  for (std::string row : lines_of(screen)) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    joined += row;
  }
  if (joined.find(value) != std::string::npos) return true;
  for (std::size_t at = 0; at + 8 <= value.size(); at += 4)
    if (screen.find(value.substr(at, 8)) != std::string::npos) return false;
  return true;
}

TEST(KeptRunsE2E, AnAddressRightUnderTheTitleIsWholeOrOutOfViewOnEveryPage) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "kept-run-pw"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Multi Wallet BIP", "1"));
  ASSERT_NO_FATAL_FAILURE(create_zub_wallet_at_its_menu(pane, "wallet-password"));
  std::smatch found;
  const std::string wide = pane.screen();
  ASSERT_TRUE(std::regex_search(wide, found, std::regex("zub1[0-9a-f]{40}"))) << wide;
  const std::string address = found[0].str();

  // Each screen is read once the program has taken the key and gone still.
  PaneControl control(pane);
  for (const std::size_t rows : {8u, 9u}) {
    control.resize(30, rows);
    ASSERT_TRUE(control.settle_after_resize(30, rows));
    std::string screen = control.screen();
    EXPECT_TRUE(whole_or_none(screen, address)) << "30x" << rows << ", drawn:\n" << screen;
    for (const char* key : {"PageUp", "PageUp", "PageDown", "PageDown", "PageUp", "PageUp"}) {
      const PaneControl::Mark before = control.mark();
      pane.keys(key);
      ASSERT_TRUE(control.settle_after_input(before));
      screen = control.screen();
      EXPECT_TRUE(whole_or_none(screen, address)) << "30x" << rows << ", after " << key << ":\n" << screen;
    }
  }
  pane.terminate_program();
  pane.expect_sane_terminal();
}

}  // namespace kept_runs
}  // namespace zub::test
