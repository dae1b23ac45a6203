// The interactive mode in a real terminal (see pane.hpp).

#include "e2e/pane.hpp"
#include "support/ports.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

// A wait for a run's end is answered by that run alone: not by the line as typed, nor by what an
// earlier run in the same pane left on the screen, however late the shell comes to the new run
// (here the earlier run is still going when the next one is typed).
TEST(TerminalE2E, AWaitIsAnsweredByItsOwnRunOnly) {
  REQUIRE_TMUX();
  Pane pane;
  pane.start("/bin/sh", "-c " + shell_quote("echo first-run-text; sleep 2"));
  pane.start("/bin/sh", "-c " + shell_quote("exit 3"));
  EXPECT_EQ(pane.screen().find("first-run-text"), std::string::npos) << pane.screen();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  EXPECT_NE(pane.screen().find(pane.exited(3)), std::string::npos) << pane.screen();
  pane.expect_sane_terminal();
}

// Whatever a typed text begins with, it reaches the program whole, through the pane's typing and
// through the control client's line alike: a text beginning with "-" (a base64url key does one
// time in 64) is typed, never taken by tmux for flags of its own.
TEST(TerminalE2E, TypedTextBeginningWithADashArrivesWhole) {
  REQUIRE_TMUX();
  const std::vector<std::string> texts = {"-", "--", "-l", "-R", "-N 3 x", "--t e2e",
                                          "-gGnhDOhsnrAMGPpaWsLmcaXoPyQOB_w9fK2bV1cT0e"};
  Pane pane;
  // Each line read comes back between marks, the typed line not echoed; a last line "end" says
  // every line before it was read.
  pane.start("/bin/sh", "-c " + shell_quote("stty -echo; while IFS= read -r line; do printf 'GOT[%s]\\n' "
                                            "\"$line\"; [ \"$line\" = end ] && break; done; stty echo"));
  for (const std::string& text : texts) {
    pane.literal(text);
    pane.keys("Enter");
  }
  {
    PaneControl control(pane);
    for (const std::string& text : texts) control.line(text + " by line");
    control.line("end");
  }
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();
  const std::string screen = pane.screen();
  for (const std::string& text : texts) {
    EXPECT_NE(screen.find("GOT[" + text + "]\n"), std::string::npos) << "typed: " << text << "\n" << screen;
    EXPECT_NE(screen.find("GOT[" + text + " by line]\n"), std::string::npos) << "typed: " << text << "\n" << screen;
  }
  pane.expect_sane_terminal();
}

// The language question, the start screen in Russian, Exit.
TEST(TerminalE2E, FirstRunLanguageChoiceAndExit) {
  REQUIRE_TMUX();
  Pane pane;
  pane.start(ZUB_E2E_CLI);
  ASSERT_TRUE(pane.waits_for_key_at("1 · EN      2 · RU")) << pane.screen();
  pane.literal("x");
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.literal("2");
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Локальный профиль не найден")) << pane.screen();
  std::ifstream lang(pane.data() / "ui_lang.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lang), {}), "ru");
  pane.literal("0");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();
  pane.expect_sane_terminal();
}

// The language question reads keys like every console prompt: Ctrl+C there is a key that types
// nothing and ends nothing; the answer after it is taken, and SIGTERM still restores the terminal.
TEST(TerminalE2E, CtrlCAtTheLanguageQuestion) {
  REQUIRE_TMUX();
  Pane pane;
  pane.start(ZUB_E2E_CLI);
  ASSERT_TRUE(pane.waits_for_key_at("1 · EN      2 · RU")) << pane.screen();
  pane.keys("C-c");
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(pane.screen().find(pane.exited()), std::string::npos) << pane.screen();
  EXPECT_EQ(pane.screen().find("^C"), std::string::npos) << pane.screen();
  pane.literal("2");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Локальный профиль не найден")) << pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

// Ctrl+C in a raw-mode menu is a key, not a signal: in the start menu it types nothing; Esc
// there is no choice either ("unknown command"); then SIGTERM from outside while raw mode is on.
TEST(TerminalE2E, RawModeMenuKeysAndTerminationRestoreTheTerminal) {
  REQUIRE_TMUX();
  Pane pane;
  std::ofstream(pane.data() / "ui_lang.txt") << "en";
  pane.start(ZUB_E2E_CLI);
  ASSERT_TRUE(pane.waits_for_key_at("Local profile not found")) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("error: unknown command")) << pane.screen();
  std::this_thread::sleep_for(2500ms);
  pane.keys("C-c");
  pane.keys("C-d");
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(pane.screen().find("> c"), std::string::npos) << pane.screen();
  EXPECT_EQ(pane.screen().find("> d"), std::string::npos) << pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

// The main menu, a failing section, Ctrl+C (log out, confirmed) and Esc, through the host program.
TEST(TerminalE2E, MainMenuSectionErrorLogoutAndEsc) {
  REQUIRE_TMUX();
  Pane pane;
  std::ofstream(pane.data() / "ui_lang.txt") << "en";
  const ClosedPort node;  // the section's node is down
  pane.start(ZUB_E2E_HOST, shell_quote(node.url() + "/chat/"));
  ASSERT_TRUE(pane.waits_for_key_at("Open current profile")) << pane.screen();
  pane.literal("1");
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Profile password:")) << pane.screen();
  pane.literal("pw");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  EXPECT_NE(pane.screen().find("DISCONNECT"), std::string::npos);
  EXPECT_EQ(pane.screen().find("pw"), std::string::npos) << "the password was echoed";
  // Arrow keys move the highlight; Enter on "4" runs Storage, which fails in this build.
  pane.keys("Down Down Down");
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Press Enter to continue")) << pane.screen();
  {
    // The error follows the menu as it was answered: its table once, the highlight on Storage,
    // none of the tables the arrow keys drew on the way, and nothing counted out of view.
    const std::string shown = pane.screen();
    EXPECT_NE(shown.find("Section error: Storage"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Storage is not available in this build"), std::string::npos) << shown;
    EXPECT_NE(shown.find(">      4  Storage"), std::string::npos) << shown;
    std::size_t tables = 0;
    for (std::size_t at = shown.find("My profile ...."); at != std::string::npos; at = shown.find("My profile ....", at + 1))
      ++tables;
    EXPECT_EQ(tables, 1u) << shown;
    EXPECT_EQ(shown.find("↑ "), std::string::npos) << shown;
  }
  // The answered menu's question stands above the error: the menu is back once the error is gone
  // and a new table highlights its first item.
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  const std::string back = wait_screen(pane, [](const std::string& s) {
    return s.find("Section error: Storage") == std::string::npos && s.find(">      1  My profile") != std::string::npos;
  });
  ASSERT_EQ(back.find("Section error: Storage"), std::string::npos) << back;
  ASSERT_NE(back.find(">      1  My profile"), std::string::npos) << back;
  ASSERT_NE(back.find("choose section:"), std::string::npos) << back;
  // Ctrl+C logs out once confirmed: the notice, Enter, then the start screen asks for the seed.
  pane.keys("C-c");
  ASSERT_TRUE(pane.waits_for_key_at("Log out of this profile?")) << pane.screen();
  let_it_be_seen();
  pane.literal("1");
  ASSERT_TRUE(pane.waits_for_key_at("Profile logged out.")) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Login with profile key (zubprf…)")) << pane.screen();
  pane.literal("1");
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Profile key (zubprf…):")) << pane.screen();
  pane.literal("anything");
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("choose section:")) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
