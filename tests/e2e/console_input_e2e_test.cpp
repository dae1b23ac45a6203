// Keys, pastes, signals and resizes that reach the real zub_cli in a real terminal (see pane.hpp):
// a paste sent the moment the seed prompt appears, the logout question behind Ctrl+C, Esc at a
// pause, Ctrl+C at a prompt inside the console and at the prompts of commands, and the main menu
// drawn again on every resize.

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "e2e/pane.hpp"
#include "support/fake_storage_node.hpp"
#include "support/files.hpp"
#include "support/ports.hpp"
#include "support/process.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

const std::string kRewardAddress = "zub1" + std::string(20, 'b') + std::string(20, '5');

void menu_key(const Pane& pane, const std::string& key) {
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();  // menus drop keys typed before they are drawn
  pane.literal(key);
  pane.keys("Enter");
}

// The 24 words of the BIP-39 test vector with all-zero entropy.
std::string zero_entropy_phrase() {
  std::string phrase;
  for (int i = 0; i < 23; ++i) phrase += "abandon ";
  return phrase + "art";
}

// The seed entry asks with paste mode already on, so a paste sent the moment "Paste 24 seed
// words:" appears arrives whole, as a paste, and is taken.
TEST(ConsoleInputE2E, SeedPastedTheMomentThePromptAppearsIsTaken) {
  REQUIRE_TMUX();
  Pane pane;
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(open_multi_wallet_with_a_new_profile(pane, "first-password"));
  const bool pasted =
      pane.paste_on_sight("Paste 24 seed words:", zero_entropy_phrase() + "\n", [&pane] {
        pane.literal("3");
        pane.keys("Enter");
      });
  ASSERT_TRUE(pasted) << pane.screen();
  ASSERT_TRUE(pane.wait_for("Create wallet password:")) << "the paste was lost\n" << pane.screen();
  EXPECT_NE(pane.screen().find("✓ accepted"), std::string::npos) << pane.screen();
  EXPECT_EQ(pane.screen().find("abandon"), std::string::npos) << "the seed words were echoed";
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

// Ctrl+C at the main menu asks first and says what a logout means; "2" goes back with nothing
// written, "1" logs out. An answer typed with the Ctrl+C (before the question was seen) answers
// nothing, and its Enter opens nothing behind the question. Esc ends the pause after the notice
// like Enter, without a trace, and the next key belongs to the start screen.
TEST(ConsoleInputE2E, CtrlCAtTheMainMenuAsksFirstAndEscEndsThePause) {
  REQUIRE_TMUX();
  Pane pane;
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_TRUE(pane.waits_for_key_at("choose section:")) << pane.screen();
  const auto flag = pane.data() / "main_profile_seed_required_after_logout.flag";

  // Ctrl+C, "2" and Enter typed together at the menu: the question stays, nothing is opened.
  {
    PaneControl control(pane);
    const PaneControl::Mark before = control.mark();
    control.command("send-keys -t e2e C-c ; send-keys -t e2e -l 2 ; send-keys -t e2e Enter", 3);
    ASSERT_TRUE(control.settle_after_input(before));
    std::this_thread::sleep_for(app::kTimeToSee);
    ASSERT_TRUE(control.settle());
    const std::string asked = control.screen();
    std::cout << "Ctrl+C, 2 and Enter typed together:\n" << asked << "\n";
    EXPECT_NE(asked.find("Log out of this profile?"), std::string::npos) << "the question was answered unseen\n" << asked;
    EXPECT_EQ(asked.find("MY PROFILE"), std::string::npos) << "the Enter opened a section\n" << asked;
  }
  ASSERT_TRUE(pane.wait_for("Log out of this profile?")) << pane.screen();
  EXPECT_NE(pane.screen().find("The next login needs the profile key (zubprf…)."),
            std::string::npos)
      << pane.screen();
  EXPECT_NE(pane.screen().find("2 — No, go back"), std::string::npos) << pane.screen();
  let_it_be_seen();
  pane.literal("2");  // a single key answers, as at the leave confirmation
  ASSERT_TRUE(pane.waits_for_key_at("choose section:")) << pane.screen();
  EXPECT_EQ(pane.screen().find("MY PROFILE"), std::string::npos) << pane.screen();
  EXPECT_FALSE(std::filesystem::exists(flag));

  pane.keys("C-c");
  ASSERT_TRUE(pane.waits_for_key_at("Log out of this profile?")) << pane.screen();
  let_it_be_seen();
  pane.literal("1");
  ASSERT_TRUE(pane.waits_for_key_at("Press Enter to continue...")) << pane.screen();
  EXPECT_TRUE(std::filesystem::exists(flag));
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("Login with profile key (zubprf…)")) << "Esc did not end the pause\n"
                                                        << pane.screen();
  EXPECT_EQ(pane.screen().find("^["), std::string::npos) << pane.screen();
  menu_key(pane, "0");
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();
  pane.expect_sane_terminal();
}

// The logout question is answered by one key, "1" for good: in a window too low for the question
// and its answers, "1" pressed once the screen was seen takes nothing (nothing is written, the
// question stays), at each such size; grown to show them all, the question goes on ("2" goes back).
TEST(ConsoleInputE2E, OneTakesNothingWhileTheLogoutQuestionIsNotWholeInView) {
  REQUIRE_TMUX();
  Pane pane(30, 24);
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_TRUE(pane.waits_for_key_at("choose section:")) << pane.screen();
  const auto flag = pane.data() / "main_profile_seed_required_after_logout.flag";
  PaneControl control(pane);
  const struct {
    std::size_t cols, rows;
  } sizes[] = {{30, 4}, {30, 6}, {48, 5}, {80, 7}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    control.resize(size.cols, size.rows);
    ASSERT_TRUE(control.settle_after_resize(size.cols, size.rows)) << control.screen();
    pane.keys("C-c");
    ASSERT_TRUE(pane.waits_for_key_at("(needs")) << pane.screen();
    std::cout << "the logout question at " << size.cols << "x" << size.rows << ":\n" << pane.screen() << "\n";
    let_it_be_seen();
    pane.literal("1");
    ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
    const std::string after = pane.screen();
    EXPECT_FALSE(std::filesystem::exists(flag)) << "logged out by a 1 the question was not in view for\n" << after;
    EXPECT_EQ(after.find("Press Enter to continue"), std::string::npos) << after;
    EXPECT_NE(after.find("(needs"), std::string::npos) << after;
    control.resize(30, 24);
    ASSERT_TRUE(control.settle_after_resize(30, 24)) << control.screen();
    ASSERT_TRUE(pane.waits_for_key_at("2 — No, go back")) << pane.screen();
    let_it_be_seen();
    pane.literal("2");
    ASSERT_TRUE(pane.waits_for_key_at("choose section:")) << pane.screen();
  }
  EXPECT_FALSE(std::filesystem::exists(flag));
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// Every resize draws the main menu again: after 120x40 -> 60x15 -> 120x40 the screen is the one
// drawn at 120x40 in the first place, header included, with nothing left of the narrow layout.
TEST(ConsoleInputE2E, ResizeDrawsTheMainMenuAgain) {
  REQUIRE_TMUX();
  Pane pane;
  pane.tmux("resize-window -t e2e -x 120 -y 40");
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_TRUE(pane.wait_for("lang: EN")) << pane.screen();
  std::this_thread::sleep_for(500ms);
  const std::string before = pane.screen();
  ASSERT_NE(before.find("ZUB  v"), std::string::npos) << before;

  pane.tmux("resize-window -t e2e -x 60 -y 15");
  std::this_thread::sleep_for(1s);
  // The narrow screen is drawn anew too: it ends with the menu's input line.
  EXPECT_NE(pane.screen().find("lang: EN"), std::string::npos) << pane.screen();
  pane.tmux("resize-window -t e2e -x 120 -y 40");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(pane.screen(), before);

  menu_key(pane, "0");
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();
  pane.expect_sane_terminal();
}

// In the console Ctrl+C at a prompt does what the line editor does with it: nothing. At the
// mining reward-address prompt it neither answers nor types; the address typed after it is saved.
TEST(ConsoleInputE2E, CtrlCAtTheMiningRewardPromptOfTheConsoleDoesNothing) {
  REQUIRE_TMUX();
  Pane pane;
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  answer_prompt(pane, "choose section:", "7");
  answer_prompt(pane, "Reward wallet", "2");
  ASSERT_TRUE(pane.waits_for_key_at("Reward ZUB Wallet address (zub1...):")) << pane.screen();
  pane.keys("C-c");
  pane.literal(kRewardAddress.substr(0, 10));
  pane.keys("C-c");
  std::this_thread::sleep_for(700ms);
  const std::string shown = pane.screen();
  EXPECT_EQ(shown.find("error: "), std::string::npos) << shown;
  EXPECT_NE(
      shown.find("Reward ZUB Wallet address (zub1...): " + kRewardAddress.substr(0, 10) + "\n"),
      std::string::npos)
      << shown;
  pane.literal(kRewardAddress.substr(10));
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Saved: " + kRewardAddress)) << pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

// Outside the console Ctrl+C at any prompt ends the command: exit code 130, the terminal in its
// normal mode, nothing written. The hidden prompt of `storage download` and the reward-address
// prompt of the `mining` screens.
TEST(ConsoleInputE2E, CtrlCAtACommandPromptEndsTheCommand) {
  REQUIRE_TMUX();
  FakeStorageNode node;
  CliSandbox uploader;
  uploader.env()["ZUB_NODE_URL"] = node.base_url();
  write_file(uploader.root() / "note.txt", "kept in the cloud\n");
  const ProcessResult up =
      uploader.run(ZUB_E2E_CLI, {"--json", "storage", "upload",
                                 (uploader.root() / "note.txt").string(), "--key-scheme", "local"});
  ASSERT_EQ(up.exit_code, 0) << up.out << up.err;
  const std::string upload_id = nlohmann::json::parse(up.out)["upload_id"].get<std::string>();
  const std::string node_env = "ZUB_NODE_URL=" + shell_quote(node.base_url()) + " ";

  struct Case {
    std::string name;
    std::string args;
    std::vector<std::string> keys_before;  // menu answers that lead to the prompt
    std::string prompt;
    std::string written;  // what the command writes when it is not interrupted
  } cases[] = {
      {"storage download",
       "storage download " + upload_id + " --out restored",
       {},
       "Recovery key:",
       "restored"},
      {"mining screens",
       "mining",
       {"2"},
       "Reward ZUB Wallet address (zub1...):",
       "mining_profile.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pane pane;
    TempDir work;
    pane.literal("cd " + shell_quote(work.path().string()));
    pane.keys("Enter");
    std::ofstream(pane.data() / "ui_lang.txt") << "en";
    pane.start(ZUB_E2E_CLI, c.args, node_env);
    for (const auto& key : c.keys_before) {
      ASSERT_TRUE(pane.wait_for("Ephemeral cabinet link")) << pane.screen();
      menu_key(pane, key);
    }
    ASSERT_TRUE(pane.waits_for_key_at(c.prompt)) << pane.screen();
    pane.literal("abc");
    pane.keys("C-c");
    ASSERT_TRUE(pane.wait_for(pane.exited(130))) << pane.screen();
    pane.expect_sane_terminal();
    EXPECT_FALSE(std::filesystem::exists(work.path() / c.written));
    EXPECT_FALSE(std::filesystem::exists(pane.data() / c.written));
  }
}

// At 80x24 the main menu keeps its head (no row wraps), its footer only above 27 rows; a key held with Ctrl types
// nothing at the main menu or in a hidden password; the logout row chosen with the arrows and
// Enter asks first.
TEST(ConsoleInputE2E, CtrlLettersTypeNothingAndTheMenuFits80x24) {
  REQUIRE_TMUX();
  Pane pane;
  pane.tmux("resize-window -t e2e -x 80 -y 24");
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_TRUE(pane.wait_for("lang: EN")) << pane.screen();
  std::this_thread::sleep_for(500ms);
  std::string shown = pane.screen();
  EXPECT_NE(shown.find("ZUB  v"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Ctrl+C  Log out profile"), std::string::npos) << shown;
  // The footer (the node and burner line) stands in a window of more than 27 rows only.
  EXPECT_EQ(shown.find("node: ..."), std::string::npos) << "the footer in a window of 24 rows\n" << shown;
  pane.tmux("resize-window -t e2e -x 80 -y 28");
  EXPECT_TRUE(pane.wait_for("node: ...")) << "the footer is gone at 80x28\n" << pane.screen();
  pane.tmux("resize-window -t e2e -x 80 -y 24");
  for (int i = 0; i < 100 && pane.screen().find("node: ...") != std::string::npos; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(pane.screen().find("node: ..."), std::string::npos) << pane.screen();

  pane.keys("C-d");
  pane.keys("C-x");
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  EXPECT_NE(pane.screen().find("lang: EN  >\n"), std::string::npos) << pane.screen();
  pane.keys("Up");
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Log out of this profile?")) << pane.screen();
  let_it_be_seen();
  pane.literal("2");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  EXPECT_FALSE(std::filesystem::exists(pane.data() / "main_profile_seed_required_after_logout.flag"));
  pane.keys("C-d");
  menu_key(pane, "0");
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();

  // The hidden password: Ctrl+P inside it is no letter of it.
  pane.start(ZUB_E2E_CLI);
  answer_prompt(pane, "Open current profile", "1");
  ASSERT_TRUE(pane.waits_for_key_at("Profile password:")) << pane.screen();
  pane.literal("first-");
  pane.keys("C-p");
  pane.literal("password");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  menu_key(pane, "0");
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();
  pane.expect_sane_terminal();
}

// With --non-interactive a command that would ask at the terminal stops at once, in a real
// terminal too: exit 2, what it needed named, nothing written.
TEST(ConsoleInputE2E, NonInteractiveNeverWaitsAtTheTerminal) {
  REQUIRE_TMUX();
  Pane pane;
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  menu_key(pane, "0");
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();

  TempDir work;
  std::filesystem::create_directories(work.path() / "docs");
  write_file(work.path() / "docs" / "a.txt", "shared\n");
  const ClosedPort node;
  struct Case {
    std::string args;
    std::string named;
  } cases[] = {
      {"--non-interactive share create --vault " + shell_quote((work.path() / "docs").string()) +
           " --node " + node.url(),
       "the prompt \"CLI profile password\" needs a person"},
      {"--non-interactive mining", "the Mining menu needs a person"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    pane.start(ZUB_E2E_CLI, c.args);
    ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
    const std::string shown = pane.screen();
    EXPECT_NE(shown.find(pane.exited(2)), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.named), std::string::npos) << shown;
    pane.expect_sane_terminal();
  }
  EXPECT_FALSE(std::filesystem::exists(pane.data() / "share_chunks"));
}

// What the screen shows besides the language question and its empty input row.
std::string around_the_language_question(const std::string& asked) {
  std::string rest;
  std::istringstream rows(asked);
  for (std::string row; std::getline(rows, row);) {
    const std::size_t shown = row.find_last_not_of(' ');
    if (shown == std::string::npos || row == "  1 · EN      2 · RU" || row.substr(0, shown + 1) == "  ›") continue;
    rest += row + "\n";
  }
  return rest;
}

// Keys typed in three bursts, as a person types while waiting: a letter, a word, then `last`.
void type_while_waiting(const Pane& pane, const std::string& last) {
  pane.literal("s");
  std::this_thread::sleep_for(200ms);
  pane.literal("ord");
  std::this_thread::sleep_for(200ms);
  pane.literal(last);
}

// Keys typed while the splash plays are not echoed over it, answer no question, and the splash
// leaves none of its glyphs: the language question stands alone on the screen, nothing typed after
// it.
TEST(ConsoleInputE2E, KeysTypedDuringTheSplashLeaveNothingOnTheScreen) {
  REQUIRE_TMUX();
  Pane pane;
  // On a loaded machine the typing may outlast the splash: keys typed at the question are the
  // question's, so such a try says nothing, and the program is started again.
  bool typed_during_the_splash = false;
  for (int attempt = 0; attempt < 5 && !typed_during_the_splash; ++attempt) {
    if (attempt > 0) {
      pane.terminate_program();
      ASSERT_TRUE(pane.wait_for(pane.stty_done())) << pane.screen();
    }
    pane.start(ZUB_E2E_CLI);
    // The splash plays once its first glyphs are on the screen.
    const std::string playing = wait_screen(pane, [](const std::string& s) {
      return s.find_first_not_of(" \n") != std::string::npos;
    });
    ASSERT_EQ(playing.find("1 · EN"), std::string::npos) << "no splash played\n" << playing;
    type_while_waiting(pane, "123");
    typed_during_the_splash = pane.screen().find("1 · EN") == std::string::npos;
  }
  ASSERT_TRUE(typed_during_the_splash) << "the splash always ended before the keys were typed";
  ASSERT_TRUE(pane.wait_for("1 · EN      2 · RU")) << pane.screen();
  std::this_thread::sleep_for(500ms);
  const std::string asked = pane.screen();
  std::cout << "the language question after keys typed during the splash:\n" << asked << "\n";
  EXPECT_EQ(around_the_language_question(asked), "") << "left on the screen around the question:\n" << asked;
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// Keys typed after the splash, while the start's node check still waits (the holding build holds
// the run there, as a slow network would), are not echoed either and answer nothing: "2" and
// Enter typed then do not choose Russian, and the language question stands alone on the screen.
TEST(ConsoleInputE2E, KeysTypedWhileTheStartsNodeCheckWaitsLeaveNothingOnTheScreen) {
  REQUIRE_TMUX();
  Pane pane;
  const std::filesystem::path ready = std::filesystem::path(pane.temp()) / "ready";
  std::filesystem::create_directories(ready);
  pane.start(ZUB_CLI_HOLDS, "",
             "ZUB_TEST_HOLD=start-node-check:typed ZUB_TEST_HOLD_READY=" + shell_quote(ready.string()) + " ");
  const auto end = std::chrono::steady_clock::now() + kHangLimit;
  while (!std::filesystem::exists(ready / "start-node-check") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(std::filesystem::exists(ready / "start-node-check")) << "never held at the check\n" << pane.screen();
  type_while_waiting(pane, "2");
  pane.keys("Enter");
  std::this_thread::sleep_for(300ms);
  std::cout << "the screen while the check waits:\n" << pane.screen() << "\n";
  std::ofstream(ready / "typed") << "";
  ASSERT_TRUE(pane.wait_for("1 · EN      2 · RU")) << pane.screen();
  std::this_thread::sleep_for(500ms);
  const std::string asked = pane.screen();
  std::cout << "the language question after keys typed during the check:\n" << asked << "\n";
  EXPECT_EQ(around_the_language_question(asked), "") << "left on the screen around the question:\n" << asked;
  EXPECT_FALSE(std::filesystem::exists(pane.data() / "ui_lang.txt")) << "a key typed before it answered it";
  pane.terminate_program();
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
