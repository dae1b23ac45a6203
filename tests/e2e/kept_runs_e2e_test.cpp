// A run of rows kept whole that begins right under a screen's title, in the real binary: the ZUB
// Wallet's address under its menu's title, in windows too low for the menu's head, paged both
// ways. Every view shows the address whole or none of it.

#include <iostream>
#include <regex>
#include <set>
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

// A new Multi Wallet's seed shown in windows too low for its whole screen: the first view shows the
// 24 words whole, what stands above them counted, or in a window too low for the words the window
// they need; never the head alone with the words counted below it.
TEST(KeptRunsE2E, ANewMultiWalletsSeedIsWholeInItsFirstViewOrItsWindowSaid) {
  REQUIRE_TMUX();
  struct Size {
    std::size_t cols, rows;
    bool words;  // the window holds the words, else only the notice of the window they need
  } const sizes[] = {{80, 16, true}, {48, 16, true}, {30, 10, false}};
  const std::regex word("\\b([0-9]{1,2})\\. ([a-z]+)");
  for (const Size& size : sizes) {
    const std::string name = std::to_string(size.cols) + "x" + std::to_string(size.rows);
    SCOPED_TRACE(name);
    FakeZubNode node;
    Pane pane;
    pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
    ASSERT_NO_FATAL_FAILURE(open_multi_wallet_with_a_new_profile(pane, "seed-view-pw"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Not created", "2"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Set wallet password (min 8 chars):", "bip-password"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm password:", "bip-password"));
    ASSERT_TRUE(pane.waits_for_key_at("Show seed")) << pane.screen();
    PaneControl control(pane);
    control.resize(size.cols, size.rows);
    ASSERT_TRUE(control.settle_after_resize(size.cols, size.rows));
    const PaneControl::Mark before = control.mark();
    pane.literal("1");
    pane.keys("Enter");
    ASSERT_TRUE(control.settle_after_input(before));
    const std::string shown = control.screen();
    std::cout << name << ", the first view of the seed:\n" << shown << std::endl;
    std::set<int> numbers;
    for (auto it = std::sregex_iterator(shown.begin(), shown.end(), word); it != std::sregex_iterator(); ++it)
      numbers.insert(std::stoi((*it)[1].str()));
    if (size.words) {
      EXPECT_EQ(numbers.size(), 24u) << shown;
      EXPECT_EQ(shown.find("↓"), std::string::npos) << "the words counted below\n" << shown;
    } else {
      EXPECT_TRUE(numbers.empty()) << shown;
      EXPECT_NE(shown.find("(needs"), std::string::npos) << shown;
    }
    pane.terminate_program();
    ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  }
}

}  // namespace kept_runs
}  // namespace zub::test
