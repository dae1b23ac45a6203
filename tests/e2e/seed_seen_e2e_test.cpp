// A seed phrase is shown and cleared only by keys pressed once the user saw what they act on: the
// "1" before the phrase once the warning stood whole in view, and the Enter that clears the words
// early once the words did. A key typed ahead, or sent in the same tmux command as the resize that
// enlarges the window to show the screen, changes nothing; one pressed after the screen was in
// view the time it takes to see it acts. A Multi Wallet's Recovery seed, its chains answered by
// loopback JSON-RPC servers.

#include <algorithm>
#include <iostream>
#include <string>

#include "e2e/pane.hpp"
#include "evm_wallet/scripted_rpc.hpp"
#include "support/ports.hpp"

namespace zub::test {
namespace seed_seen {

using namespace std::chrono_literals;

constexpr const char* kWarning = "to continue or Enter to cancel:";
constexpr const char* kWordsTitle = "ZUB — RECOVERY SEED BIP";

void answer_json_rpc(evm_wallet::test::ScriptedRpc& rpc, const std::string& chain_id) {
  rpc.set("eth_chainId", chain_id);
  rpc.set("eth_getBalance", "0x0");
}

// The screen's last row that is not blank.
std::string last_row(const std::string& screen) {
  std::string last;
  std::size_t start = 0;
  while (start < screen.size()) {
    const std::size_t end = std::min(screen.find('\n', start), screen.size());
    std::string row = screen.substr(start, end - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (!row.empty()) last = row;
    start = end + 1;
  }
  return last;
}

bool shows_words(const std::string& screen) {
  return screen.find(kWordsTitle) != std::string::npos && screen.find("24. ") != std::string::npos;
}

// A pane whose program has a new profile's new Multi Wallet at its menu, both chains answered by
// loopback servers.
struct WalletAtItsMenu {
  evm_wallet::test::ScriptedRpc eth;
  evm_wallet::test::ScriptedRpc bnb;
  Pane pane;

  void open() {
    answer_json_rpc(eth, "0x1");
    answer_json_rpc(bnb, "0x38");
    pane.start(ZUB_E2E_CLI, "",
               "ZUB_ETH_RPC_URL=" + shell_quote(eth.url()) + " ZUB_BSC_RPC_URL=" + shell_quote(bnb.url()) + " ");
    ASSERT_NO_FATAL_FAILURE(open_multi_wallet_with_a_new_profile(pane, "seed-seen-pw"));
    ASSERT_NO_FATAL_FAILURE(create_multi_wallet_at_its_menu(pane, "bip-password"));
  }
};

// The warning before the phrase: "1" and Enter typed ahead with the item that opens it, or sent
// with the resize that shows it, show nothing and leave the line empty; "1" and Enter once it was
// seen show the words.
TEST(SeedSeenE2E, TheWarningBeforeASeedTakesOnlyAnAnswerGivenOnceItWasSeen) {
  REQUIRE_TMUX();
  const struct {
    const char* name;
    bool resized;
  } cases[] = {{"typed ahead with the item", false}, {"sent with the resize that shows it", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WalletAtItsMenu wallet;
    ASSERT_NO_FATAL_FAILURE(wallet.open());
    Pane& pane = wallet.pane;
    PaneControl control(pane);
    const PaneControl::Mark before = control.mark();
    if (!c.resized) {
      control.command("send-keys -t e2e 3 Enter 1 Enter", 1);
      ASSERT_TRUE(control.settle_after_input(before));
    } else {
      control.keys("3 Enter");
      ASSERT_TRUE(control.settle_after_input(before));
      ASSERT_NE(control.screen().find(kWarning), std::string::npos) << control.screen();
      control.resize(48, 5);
      ASSERT_TRUE(control.settle_after_resize(48, 5));
      const PaneControl::Mark typed = control.mark();
      control.keys("1");
      ASSERT_TRUE(control.settle_after_input(typed));
      ASSERT_TRUE(control.resize_with_keys(48, 16, "Enter"));
    }
    const std::string early = control.screen();
    std::cout << "after the early answer:\n" << early << "\n";
    EXPECT_FALSE(shows_words(early)) << "the phrase was shown unseen\n" << early;
    EXPECT_NE(early.find(kWarning), std::string::npos) << early;
    EXPECT_EQ(last_row(early), ">") << "the line keeps the early answer\n" << early;

    let_it_be_seen();
    control.keys("1 Enter");
    const std::string shown = wait_screen(pane, shows_words);
    EXPECT_TRUE(shows_words(shown)) << shown;
    pane.terminate_program();
    pane.expect_sane_terminal();
  }
}

// The words shown: an Enter typed ahead with the "1" that shows them, or sent with the resize that
// brings them into view from the notice of the window they need, clears nothing; Enter once they
// were seen clears them.
TEST(SeedSeenE2E, TheWordsAreClearedEarlyOnlyByAKeyPressedOnceTheyWereSeen) {
  REQUIRE_TMUX();
  const struct {
    const char* name;
    bool resized;
  } cases[] = {{"typed ahead with the 1", false}, {"sent with the resize that shows them", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WalletAtItsMenu wallet;
    ASSERT_NO_FATAL_FAILURE(wallet.open());
    Pane& pane = wallet.pane;
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Refresh balances", "3"));
    ASSERT_TRUE(pane.wait_for(kWarning)) << pane.screen();
    PaneControl control(pane);
    if (!c.resized) {
      let_it_be_seen();
      const PaneControl::Mark before = control.mark();
      control.command("send-keys -t e2e 1 Enter Enter", 1);
      ASSERT_TRUE(control.settle_after_input(before));
    } else {
      // Twelve rows of words in 30 columns do not fit ten rows: the notice stands.
      control.resize(30, 10);
      ASSERT_TRUE(control.settle_after_resize(30, 10));
      let_it_be_seen();
      const PaneControl::Mark before = control.mark();
      control.keys("1 Enter");
      ASSERT_TRUE(control.settle_after_input(before));
      const std::string notice = control.screen();
      ASSERT_FALSE(shows_words(notice)) << notice;
      ASSERT_NE(notice.find("(needs"), std::string::npos) << notice;
      ASSERT_TRUE(control.resize_with_keys(80, 24, "Enter"));
    }
    const std::string early = control.screen();
    std::cout << "after the early Enter:\n" << early << "\n";
    EXPECT_TRUE(shows_words(early)) << "cleared unseen\n" << early;
    EXPECT_EQ(early.find("Seed cleared."), std::string::npos) << early;

    let_it_be_seen();
    control.keys("Enter");
    const std::string cleared =
        wait_screen(pane, [](const std::string& s) { return s.find("Seed cleared.") != std::string::npos; });
    EXPECT_NE(cleared.find("Seed cleared."), std::string::npos) << cleared;
    EXPECT_EQ(cleared.find("24. "), std::string::npos) << cleared;
    pane.terminate_program();
    pane.expect_sane_terminal();
  }
}

// An Enter dropped because the warning left the view (the window shrunk below it in the same tmux
// command as "1" and Enter) drops the "1" with it: back in a window that shows the warning the
// line is empty, and an Enter alone, once the warning was seen, cancels.
TEST(SeedSeenE2E, AnEnterDroppedByAShrinkLeavesAnEmptyLineAndALaterEnterCancels) {
  REQUIRE_TMUX();
  WalletAtItsMenu wallet;
  ASSERT_NO_FATAL_FAILURE(wallet.open());
  Pane& pane = wallet.pane;
  PaneControl control(pane);
  control.resize(48, 16);
  ASSERT_TRUE(control.settle_after_resize(48, 16));
  const PaneControl::Mark item = control.mark();
  control.keys("3 Enter");
  ASSERT_TRUE(control.settle_after_input(item));
  ASSERT_NE(control.screen().find(kWarning), std::string::npos) << control.screen();
  let_it_be_seen();
  ASSERT_TRUE(control.resize_with_keys(30, 8, "1 Enter"));
  const std::string low = control.screen();
  std::cout << "shrunk to 30x8 with 1 and Enter:\n" << low << "\n";
  EXPECT_FALSE(shows_words(low)) << low;

  control.resize(48, 16);
  ASSERT_TRUE(control.settle_after_resize(48, 16));
  const std::string back = control.screen();
  std::cout << "back at 48x16:\n" << back << "\n";
  EXPECT_NE(back.find(kWarning), std::string::npos) << back;
  EXPECT_EQ(last_row(back), ">") << "the line keeps the dropped answer\n" << back;

  let_it_be_seen();
  control.keys("Enter");
  const std::string answered = wait_screen(
      pane, [](const std::string& s) { return s.find("Cancelled.") != std::string::npos || shows_words(s); });
  EXPECT_FALSE(shows_words(answered)) << "the Enter that cancels showed the phrase\n" << answered;
  EXPECT_NE(answered.find("Cancelled."), std::string::npos) << answered;
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The vault password under a new vault's seed, the words paged away (PgUp at 30x16) with the
// password typed: Enter brings the words back into view and keeps the password, and the Enter
// pressed once they were seen takes it (the repeat question follows).
TEST(SeedSeenE2E, TheVaultPasswordPagedAwayFromItsSeedBringsItBackAndKeepsWhatWasTyped) {
  REQUIRE_TMUX();
  const ClosedPort node;
  Pane pane;
  pane.start(ZUB_E2E_CLI, "", "ZUB_NODE_URL=" + shell_quote(node.url()) + " ");
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "paged-seed-pw"));
  ASSERT_NO_FATAL_FAILURE(open_offline_vault_seed_from_the_main_menu(pane, "paged"));
  ASSERT_TRUE(pane.waits_for_key_at("Vault password:")) << pane.screen();
  PaneControl control(pane);
  control.resize(30, 16);
  ASSERT_TRUE(control.settle_after_resize(30, 16));
  const std::string words = control.screen();
  std::cout << "the seed at 30x16:\n" << words << "\n";
  ASSERT_NE(words.find("24."), std::string::npos) << words;
  let_it_be_seen();
  PaneControl::Mark before = control.mark();
  control.command("send-keys -t e2e -l vault-password-1 ; send-keys -t e2e PageUp", 2);
  ASSERT_TRUE(control.settle_after_input(before));
  const std::string paged = control.screen();
  std::cout << "the password typed, PgUp:\n" << paged << "\n";
  ASSERT_EQ(paged.find("24."), std::string::npos) << "the last words are still in view\n" << paged;

  before = control.mark();
  control.keys("Enter");
  ASSERT_TRUE(control.settle_after_input(before));
  const std::string back = control.screen();
  std::cout << "Enter:\n" << back << "\n";
  EXPECT_NE(back.find("24."), std::string::npos) << "the words were not brought back\n" << back;
  EXPECT_EQ(back.find("Repeat vault password"), std::string::npos) << back;

  let_it_be_seen();
  before = control.mark();
  control.keys("Enter");
  ASSERT_TRUE(control.settle_after_input(before));
  const std::string taken = control.screen();
  std::cout << "Enter once seen:\n" << taken << "\n";
  EXPECT_NE(taken.find("Repeat vault password"), std::string::npos) << "the typed password was lost\n" << taken;
  pane.terminate_program();
  pane.expect_sane_terminal();
}

}  // namespace seed_seen
}  // namespace zub::test
