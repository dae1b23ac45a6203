// The questions answered with a line (the first-start language question, "Type 1 to continue"
// before a seed phrase is shown) in a real terminal: Ctrl+D ends nothing, Ctrl+X types nothing,
// and when the program ends nothing of its own (a cursor-position reply) is left for the shell.
// An answer longer than its row is typed, pasted, edited and resized with the part out of view
// marked at the edge it runs past, and taken whole.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "e2e/pane.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

// A valid 24-word phrase with enough different words to be taken.
const std::string kPhrase =
    "arctic live gadget display excess mandate sniff autumn people disorder affair hole retreat "
    "fancy close tip deer village tuition orbit cannon owner maid spare";

void ctrl_keys_then(const Pane& pane, const std::string& answer) {
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("C-d");
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("C-x");
  pane.keys("C-d");
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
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
  // The warning takes its answer only once it stood in view the time it takes to read it.
  let_it_be_seen();
  ctrl_keys_then(pane, "1");
  ASSERT_TRUE(pane.wait_for("arctic")) << "the answer was not \"1\"\n" << pane.screen();
  const std::string shown = pane.screen();
  EXPECT_EQ(shown.find(pane.exited()), std::string::npos) << shown;
  EXPECT_EQ(shown.find("^X"), std::string::npos) << shown;
  pane.terminate_program();
  ASSERT_NO_FATAL_FAILURE(expect_clean_exit(pane));
}

// Secure Files -> Encrypt asks "File path: ". A path longer than the room the row leaves is
// typed, edited with the arrows, Home, End and Backspace, pasted and resized between 24 and 80
// columns: at every step the row shows "…" at each edge beyond which a part of the answer is out
// of view, the cursor on the character it edits; a window wide enough shows it whole, with no
// mark. Enter takes the path as typed: the bundle is written beside the file it names.
TEST(LinePromptE2E, ALongAnswerShowsWhereItRunsOutOfView) {
  REQUIRE_TMUX();
  Pane pane;
  pane.tmux("resize-window -t e2e -x 80 -y 24");
  const std::filesystem::path home = pane.data().parent_path();
  const std::filesystem::path folder = home / "Документы" / "отчёт за 2026";
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "контракт-финал.pdf") << "a contract\n"; }
  // The terminal left in bracketed paste mode by the shell: the paste below arrives marked as one.
  pane.literal("printf '\\033[?2004h'");
  pane.keys("Enter");
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "5"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Rotate encryption key", "2"));
  ASSERT_TRUE(pane.waits_for_key_at("File path:")) << pane.screen();

  PaneControl control(pane);
  // Each step waits until the program has taken it and all is still, so the screen read after it
  // is the one it drew.
  auto keys = [&](const std::string& keys) {
    const auto before = control.mark();
    control.keys(keys);
    return control.settle_after_input(before);
  };
  auto type = [&](const std::string& text) {
    const auto before = control.mark();
    control.command("send-keys -t e2e -l -- " + shell_quote(text));
    return control.settle_after_input(before);
  };
  auto paste = [&](const std::string& text) {
    control.command("set-buffer -b e2epaste -- " + shell_quote(text));
    const auto before = control.mark();
    control.command("paste-buffer -p -d -b e2epaste -t e2e");
    return control.settle_after_input(before);
  };
  auto resize = [&](std::size_t cols, std::size_t rows) {
    control.resize(cols, rows);
    return control.settle_after_resize(cols, rows);
  };
  auto repeat = [](const std::string& key, int n) {
    std::string keys;
    for (int i = 0; i < n; ++i) keys += key + " ";
    return keys;
  };
  const std::string path = "~/Документы/отчёт за 2026/контракт-финал.pdf";
  struct Step {
    const char* what;
    std::function<bool()> act;
    std::string row;  // the prompt's row afterwards
    int cursor_x;
  } steps[] = {
      {"typed at 80 columns", [&] { return type(path); }, "File path: " + path, 55},
      {"taken to 30 columns", [&] { return resize(30, 10); }, "File path: …онтракт-финал.pdf", 29},
      {"Home", [&] { return keys("Home"); }, "File path: ~/Документы/отчёт…", 11},
      {"Right", [&] { return keys(repeat("Right", 12)); }, "File path: ~/Документы/отчёт…", 23},
      {"End", [&] { return keys("End"); }, "File path: …онтракт-финал.pdf", 29},
      {"Backspace", [&] { return keys(repeat("BSpace", 4)); }, "File path: …26/контракт-финал", 29},
      {"back to 80 columns", [&] { return resize(80, 24); },
       "File path: ~/Документы/отчёт за 2026/контракт-финал", 51},
      {"taken to 24 columns", [&] { return resize(24, 10); }, "File path: …тракт-финал", 23},
      {"pasted", [&] { return paste(".pdf"); }, "File path: …т-финал.pdf", 23},
      {"Left", [&] { return keys(repeat("Left", 3)); }, "File path: …т-финал.pdf", 20},
      {"Left past the room", [&] { return keys(repeat("Left", 9)); }, "File path: …кт-финал.p…", 12},
      {"taken to 30 columns again", [&] { return resize(30, 10); }, "File path: … за 2026/контрак…", 27},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(step.act()) << "a hang";
    const std::string shown = control.screen();
    const std::size_t at = shown.rfind("File path:");
    ASSERT_NE(at, std::string::npos) << shown;
    std::string row = shown.substr(at, shown.find('\n', at) - at);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    EXPECT_EQ(row, step.row) << shown;
    const std::string cursor = control.command("display-message -p -t e2e '#{cursor_x}'");
    EXPECT_EQ(std::atoi(cursor.c_str()), step.cursor_x) << shown;
  }

  pane.keys("Enter");
  answer_prompt(pane, "Sign bundle (Y/n):", "n");
  answer_prompt(pane, "(y/N):", "n");
  answer_prompt(pane, "Esc = back)", "");
  ASSERT_TRUE(pane.wait_for("This key is shown once")) << pane.screen();
  EXPECT_TRUE(std::filesystem::exists(folder / "контракт-финал.pdf.zubf")) << pane.screen();
  pane.terminate_program();
  ASSERT_NO_FATAL_FAILURE(expect_clean_exit(pane));
}

}  // namespace
}  // namespace zub::test
