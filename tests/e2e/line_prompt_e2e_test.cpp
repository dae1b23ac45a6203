// The questions answered with a line (the first-start language question, "Type 1 to continue"
// before a seed phrase is shown) in a real terminal: Ctrl+D ends nothing, Ctrl+X types nothing,
// and when the program ends nothing of its own (a cursor-position reply) is left for the shell.

#include "e2e/pane.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

// A valid 24-word phrase with enough different words to be taken.
const std::string kPhrase =
    "arctic live gadget display excess mandate sniff autumn people disorder affair hole retreat "
    "fancy close tip deer village tuition orbit cannon owner maid spare";

void ctrl_keys_then(const Pane& pane, const std::string& answer) {
  std::this_thread::sleep_for(300ms);
  pane.keys("C-d");
  std::this_thread::sleep_for(300ms);
  pane.keys("C-x");
  pane.keys("C-d");
  std::this_thread::sleep_for(300ms);
  pane.literal(answer);
  pane.keys("Enter");
}

// After the program ended: the shell's line holds nothing the program left typed, and the
// terminal is back in its normal mode.
void expect_clean_exit(const Pane& pane) {
  ASSERT_TRUE(pane.wait_for(pane.stty_done())) << pane.screen();
  std::this_thread::sleep_for(300ms);
  const std::string shown = pane.screen();
  EXPECT_EQ(shown.find("1R"), std::string::npos) << "cursor reports typed into the shell\n" << shown;
  EXPECT_EQ(shown.find("^X"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("^D"), std::string::npos) << shown;
  pane.expect_sane_terminal();
}

TEST(LinePromptE2E, CtrlDAndCtrlXAtTheLanguageQuestion) {
  REQUIRE_TMUX();
  Pane pane;
  pane.start(ZUB_E2E_CLI);
  ASSERT_TRUE(pane.wait_for("1 · EN      2 · RU")) << pane.screen();
  ctrl_keys_then(pane, "2");
  ASSERT_TRUE(pane.wait_for("Локальный профиль не найден")) << pane.screen();
  std::string shown = pane.screen();
  EXPECT_EQ(shown.find(pane.exited()), std::string::npos) << shown;
  EXPECT_EQ(shown.find("console input closed"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("^X"), std::string::npos) << shown;
  pane.terminate_program();
  ASSERT_NO_FATAL_FAILURE(expect_clean_exit(pane));
}

// Multi Wallet -> 3 (recovery key): "Type 1 to continue". Ctrl+D and Ctrl+X there neither end the
// program nor become part of the answer, so "1" shows the phrase.
TEST(LinePromptE2E, CtrlDAndCtrlXBeforeTheSeedPhraseIsShown) {
  REQUIRE_TMUX();
  Pane pane;
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(open_multi_wallet_with_a_new_profile(pane, "first-password"));
  const bool pasted =
      pane.paste_on_sight("Paste 24 seed words:", kPhrase + "\n", [&pane] {
        pane.literal("3");
        pane.keys("Enter");
      });
  ASSERT_TRUE(pasted) << pane.screen();
  answer_prompt(pane, "Create wallet password:", "wallet-password");
  answer_prompt(pane, "Confirm wallet password:", "wallet-password");
  answer_prompt(pane, "Wallet restored.", "");
  answer_prompt(pane, "Recovery key", "3");
  ASSERT_TRUE(pane.wait_for("to continue or Enter to cancel:")) << pane.screen();
  ctrl_keys_then(pane, "1");
  ASSERT_TRUE(pane.wait_for("arctic")) << "the answer was not \"1\"\n" << pane.screen();
  const std::string shown = pane.screen();
  EXPECT_EQ(shown.find(pane.exited()), std::string::npos) << shown;
  EXPECT_EQ(shown.find("^X"), std::string::npos) << shown;
  pane.terminate_program();
  ASSERT_NO_FATAL_FAILURE(expect_clean_exit(pane));
}

}  // namespace
}  // namespace zub::test
