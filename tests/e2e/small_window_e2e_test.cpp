// Menus in a window smaller than they are (60x16), in a real terminal: the head of the screen
// stays, the highlighted row is always in view, a redraw never leaves a second copy of a row, and
// a long paste at a menu's input line stays on that line.

#include <algorithm>
#include <cctype>
#include <iostream>
#include <vector>

#include "e2e/pane.hpp"
#include "support/ports.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One highlighted row ("  > ") on the screen, no line shown twice, the head line in view.
void expect_one_menu(const Pane& pane, const std::string& head) {
  const std::string shown = pane.screen();
  std::size_t marked = 0;
  std::set<std::string> seen;
  for (const std::string& line : lines_of(shown)) {
    if (line.starts_with("  > ")) ++marked;
    // Blank lines and rules may well repeat; a row of text may not.
    if (std::none_of(line.begin(), line.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      continue;
    EXPECT_TRUE(seen.insert(line).second) << "shown twice: " << line << "\n" << shown;
  }
  EXPECT_EQ(marked, 1u) << shown;
  EXPECT_NE(shown.find(head), std::string::npos) << "the head is gone\n" << shown;
}

void press_key(const Pane& pane, const std::string& key) {
  pane.keys(key);
  std::this_thread::sleep_for(250ms);
}

std::string long_paste() {
  std::string text;
  for (int i = 0; text.size() < 505; ++i) text += "pasted" + std::to_string(i) + " ";
  text.resize(505);
  return text;
}

TEST(SmallWindowE2E, TheMiningMenuAt60x16) {
  REQUIRE_TMUX();
  const ClosedPort node;
  Pane pane(60, 16);
  std::ofstream(pane.data() / "ui_lang.txt") << "en";
  pane.start(ZUB_E2E_CLI, "mining", "ZUB_NODE_URL=" + shell_quote(node.url()) + " ");
  ASSERT_TRUE(pane.wait_for("Connect node")) << pane.screen();
  std::this_thread::sleep_for(500ms);
  ASSERT_NO_FATAL_FAILURE(expect_one_menu(pane, "ZUB — MINING"));
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    press_key(pane, "Down");
    ASSERT_NO_FATAL_FAILURE(expect_one_menu(pane, "ZUB — MINING"));
  }
  for (int i = 0; i < 3; ++i) {
    press_key(pane, "Up");
    ASSERT_NO_FATAL_FAILURE(expect_one_menu(pane, "ZUB — MINING"));
  }
  std::cout << "60x16, the Mining menu after 9 x Down and 3 x Up:\n" << pane.screen() << "\n";
  pane.literal("0");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();
  pane.expect_sane_terminal();
}

// The main menu and Secure files keep their head and the highlighted row in view; a row cut at
// the edge leaves its description out; a 505-character paste at the main menu and at the storage hub stays on
// the input line; the NFT screen's rule fits 80 columns.
TEST(SmallWindowE2E, TheMainMenuSecureFilesAndPastesAt60x16) {
  REQUIRE_TMUX();
  Pane pane;
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_TRUE(pane.wait_for("lang: EN")) << pane.screen();
  pane.tmux("resize-window -t e2e -x 60 -y 16");
  std::this_thread::sleep_for(1s);
  ASSERT_NO_FATAL_FAILURE(expect_one_menu(pane, "choose section:"));
  EXPECT_NE(pane.screen().find("ZUB  v"), std::string::npos) << pane.screen();
  EXPECT_NE(pane.screen().find("  >      1  My profile"), std::string::npos) << pane.screen();

  press_key(pane, "Up");  // to the last row, the logout
  ASSERT_NO_FATAL_FAILURE(expect_one_menu(pane, "choose section:"));
  std::string shown = pane.screen();
  EXPECT_NE(shown.find("  > Ctrl+C  Log out profile"), std::string::npos) << shown;
  // Its description has no room in the row: it is left out, not cut.
  EXPECT_EQ(shown.find("…\n"), std::string::npos) << "a cut row\n" << shown;
  EXPECT_EQ(shown.find("the profile ke\n"), std::string::npos) << shown;
  press_key(pane, "Down");
  ASSERT_NO_FATAL_FAILURE(expect_one_menu(pane, "choose section:"));

  const std::string text = long_paste();
  pane.paste(text);
  std::this_thread::sleep_for(1s);
  ASSERT_NO_FATAL_FAILURE(expect_one_menu(pane, "choose section:"));
  shown = pane.screen();
  EXPECT_NE(shown.find("ZUB  v"), std::string::npos) << shown;
  EXPECT_NE(shown.find("lang: EN  > …"), std::string::npos) << shown;
  EXPECT_NE(shown.find(text.substr(text.size() - 20) + "\n"), std::string::npos) << shown;
  pane.tmux("send-keys -t e2e -N 505 BSpace");
  std::this_thread::sleep_for(1s);
  EXPECT_NE(pane.screen().find("lang: EN  >\n"), std::string::npos) << pane.screen();

  // Secure files.
  pane.literal("5");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("ZUB Secure Files")) << pane.screen();
  std::this_thread::sleep_for(500ms);
  ASSERT_NO_FATAL_FAILURE(expect_one_menu(pane, "ZUB Secure Files"));
  press_key(pane, "Up");
  ASSERT_NO_FATAL_FAILURE(expect_one_menu(pane, "ZUB Secure Files"));
  press_key(pane, "Down");
  press_key(pane, "Down");
  ASSERT_NO_FATAL_FAILURE(expect_one_menu(pane, "ZUB Secure Files"));
  press_key(pane, "Escape");
  ASSERT_TRUE(pane.waits_for_key_at("choose section:")) << pane.screen();

  // The storage hub's input line.
  pane.literal("4");
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("ZUB — STORAGE HUB")) << pane.screen();
  pane.paste(text);
  std::this_thread::sleep_for(1s);
  ASSERT_NO_FATAL_FAILURE(expect_one_menu(pane, "ZUB — STORAGE HUB"));
  EXPECT_NE(pane.screen().find("> …"), std::string::npos) << pane.screen();
  pane.tmux("send-keys -t e2e -N 505 BSpace");
  press_key(pane, "Escape");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();

  // The NFT screen at 80 columns: its title rule is one line.
  pane.tmux("resize-window -t e2e -x 80 -y 24");
  std::this_thread::sleep_for(1s);
  pane.literal("6");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("NFT")) << pane.screen();
  std::this_thread::sleep_for(700ms);
  shown = pane.screen();
  std::size_t rules = 0;
  for (const std::string& line : lines_of(shown)) {
    if (line.empty() || line.find_first_not_of("─") != std::string::npos) continue;
    ++rules;
    EXPECT_GE(line.size(), 3u * 40) << "a wrapped rule:\n" << shown;
  }
  EXPECT_GT(rules, 0u) << shown;
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.stty_done())) << pane.screen();
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
