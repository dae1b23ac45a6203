// Screens in windows lower and narrower than they are, in a real terminal: a menu keeps the
// screen's title row and shows or counts every one of its items, the storage hub's side panel
// stands only where it has room and leaves with it, and a result screen is drawn again at a new
// window size.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>

#include "e2e/menu_view.hpp"
#include "e2e/pane.hpp"
#include "support/fake_zub_node.hpp"
#include "support/ports.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

struct Size {
  int cols;
  int rows;
};

std::string trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

void resize(const Pane& pane, Size size) {
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  PaneControl control(pane);
  control.resize(static_cast<std::size_t>(size.cols), static_cast<std::size_t>(size.rows));
  ASSERT_TRUE(control.settle_after_resize(static_cast<std::size_t>(size.cols), static_cast<std::size_t>(size.rows)))
      << control.screen();
}

// The menu on the screen now, at 100x32, then at each of `sizes`: the title row stays the
// screen's top row and every item is in view or counted. The window is 100x32 again after.
void expect_menu_whole_at(const Pane& pane, const std::string& what, const std::vector<Size>& sizes) {
  resize(pane, {100, 32});
  const MenuView whole = menu_view(pane.screen());
  ASSERT_GE(whole.keys.size(), 2u) << what << "\n" << pane.screen();
  ASSERT_FALSE(whole.marked) << what << "\n" << pane.screen();
  const std::string title = trimmed(whole.top()).substr(0, 16);
  for (const Size size : sizes) {
    SCOPED_TRACE(what + " at " + std::to_string(size.cols) + "x" + std::to_string(size.rows));
    resize(pane, size);
    const std::string shown = pane.screen();
    const MenuView view = menu_view(shown);
    EXPECT_TRUE(view.top().starts_with(title)) << "the title row is gone\n" << shown;
    EXPECT_EQ(view.reach(), whole.keys.size()) << "items hidden without being counted\n" << shown;
    std::cout << what << " at " << size.cols << "x" << size.rows << ":\n" << shown << "\n";
  }
  resize(pane, {100, 32});
}

// The profile key screen, the main menu, Settings & Help, the ZUB Wallet and the Multi Wallet, in
// the low windows where each lost its head or hid items without a word.
TEST(LowWindowE2E, MenusKeepTheirTitleAndCountWhatTheyHide) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "1 · EN      2 · RU", ""));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Local profile not found", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Create profile password:", "low-window-pw"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm profile password:", "low-window-pw"));
  ASSERT_TRUE(pane.wait_for("Show key")) << pane.screen();
  ASSERT_NO_FATAL_FAILURE(expect_menu_whole_at(pane, "the profile key", {{30, 10}}));
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  ASSERT_TRUE(pane.wait_for("CONNECT")) << pane.screen();
  ASSERT_NO_FATAL_FAILURE(
      expect_menu_whole_at(pane, "the main menu", {{36, 12}, {30, 10}, {48, 10}}));

  // Settings & Help drawn in a 120x10 window (its notice under the table), then at 30x10.
  resize(pane, {120, 10});
  pane.literal("9");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Menu guide")) << pane.screen();
  std::this_thread::sleep_for(500ms);
  {
    const std::string shown = pane.screen();
    const MenuView view = menu_view(shown);
    EXPECT_TRUE(view.top().starts_with("ZUB — Settings & Help")) << "the title row is gone\n" << shown;
    EXPECT_EQ(view.reach(), 3u) << shown;
    std::cout << "Settings & Help drawn at 120x10:\n" << shown << "\n";
  }
  ASSERT_NO_FATAL_FAILURE(expect_menu_whole_at(pane, "Settings & Help", {{30, 10}, {120, 10}}));
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Escape");

  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Multi Wallet BIP", "1"));
  ASSERT_NO_FATAL_FAILURE(create_zub_wallet_at_its_menu(pane, "wallet-password"));
  ASSERT_NO_FATAL_FAILURE(expect_menu_whole_at(pane, "the ZUB Wallet", {{36, 10}}));
  pane.keys("Escape");
  ASSERT_TRUE(pane.waits_for_key_at("Device binding")) << pane.screen();
  pane.keys("Escape");
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Multi Wallet BIP", "2"));
  ASSERT_NO_FATAL_FAILURE(create_multi_wallet_at_its_menu(pane, "bip-password"));
  ASSERT_NO_FATAL_FAILURE(expect_menu_whole_at(pane, "the Multi Wallet", {{30, 12}}));
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// Send ZUB at 30x14 with a balance the node did not give: the sender's address and the reason
// each wrap onto several rows, so the sender's rows give way and the confirmation keeps its title,
// the recipient and the amount above the menu that asks to confirm.
TEST(LowWindowE2E, SendZubsConfirmationKeepsTheAmountWhenTheBalanceIsUnread) {
  REQUIRE_TMUX();
  FakeZubNode node;
  node.fix_balance(FakeZubNode::FixedReply{404, R"({"error":"unknown account"})"});
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "low-window-pw"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Multi Wallet BIP", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Not created", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Create ZUB Wallet password (min 8 chars):", "wallet-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm ZUB Wallet password:", "wallet-password"));
  ASSERT_TRUE(pane.waits_for_key_at("Show key")) << pane.screen();
  pane.keys("Escape");
  // The wallet's menu waits for a key, is drawn at 30x14 and waits again before "2" is typed.
  ASSERT_TRUE(pane.waits_for_key_at("Refresh balance")) << pane.screen();
  {
    PaneControl control(pane);
    control.resize(30, 14);
    ASSERT_TRUE(control.settle_after_resize(30, 14)) << control.screen();
  }
  pane.literal("2");
  pane.keys("Enter");
  const std::string recipient = "zub1" + std::string(40, 'b');
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Recipient (zub1...):", recipient));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Amount ZUB:", "2.5"));
  ASSERT_TRUE(pane.waits_for_key_at("Confirm and send")) << pane.screen();
  const std::string shown = pane.screen();
  std::cout << "Send ZUB's confirmation at 30x14, the balance unread:\n" << shown << "\n";
  std::string joined;
  for (const std::string& row : lines_of(shown)) joined += trimmed(row);
  EXPECT_TRUE(shown.starts_with("SEND ZUB")) << "the title row is gone\n" << shown;
  EXPECT_NE(joined.find("Recipient: " + recipient + "Amount ZUB: 2.5"), std::string::npos) << shown;
  EXPECT_NE(joined.find("1  Confirm and send"), std::string::npos) << shown;
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The storage hub drawn at 120 columns with its side panel, then at 36 and at 60: every row of its
// menu whole (no label one letter a row, the hints back where they have room) and every item in
// view or counted, at once, before any key. A cloud row too long to share its row with the panel
// keeps the panel away.
TEST(LowWindowE2E, TheStorageHubIsDrawnAgainAtEachWidth) {
  REQUIRE_TMUX();
  const std::string url =
      "https://storage-of-the-cooperative.example.invalid/accounts/zub-user-0123456789/primary";
  Pane pane;
  pane.tmux("resize-window -t e2e -x 120 -y 40");
  pane.start(ZUB_E2E_CLI, "", "STORAGE_URL=" + shell_quote(url) + " ");
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "storage-hub-pw"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "4"));
  ASSERT_TRUE(pane.waits_for_key_at("ZUB — STORAGE HUB")) << pane.screen();
  std::string shown = pane.screen();
  std::cout << "120x40, a long cloud URL:\n" << shown << "\n";
  EXPECT_NE(shown.find("Cloud: " + url + "\u00a0\u00a0|  API: not set"), std::string::npos)
      << "the panel is drawn over the cloud row\n" << shown;

  pane.terminate_program();
  pane.expect_sane_terminal();

  // Without it the panel stands at 120 columns; each narrower window draws the hub anew.
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Open current profile", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Profile password:", "storage-hub-pw"));
  // Each screen is read, and each key typed, once the program has drawn the window's size and
  // waits for a key.
  PaneControl control(pane);
  for (const int width : {36, 60}) {
    SCOPED_TRACE(width);
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "4"));
    ASSERT_TRUE(pane.waits_for_key_at("┌ STORAGE")) << pane.screen();
    control.resize(static_cast<std::size_t>(width), 40);
    ASSERT_TRUE(control.settle_after_resize(static_cast<std::size_t>(width), 40)) << control.screen();
    shown = control.screen();
    std::cout << "120 -> " << width << " columns:\n" << shown << "\n";
    const MenuView view = menu_view(shown);
    EXPECT_EQ(view.reach(), 7u) << shown;
    EXPECT_NE(shown.find("1  Local storage"), std::string::npos) << shown;
    EXPECT_NE(shown.find("7  Files"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("STORAGE ─"), std::string::npos) << shown;
    if (width == 60) {
      EXPECT_NE(shown.find("vault file, files, cloud"), std::string::npos) << shown;
    }
    pane.keys("Escape");
    ASSERT_TRUE(pane.waits_for_key_at("choose section:")) << pane.screen();
    control.resize(120, 40);
    ASSERT_TRUE(control.settle_after_resize(120, 40)) << control.screen();
  }
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// Node status, a screen that waits for Enter, is drawn again when the window narrows: the
// program's advice under it is whole at the new width, not cut by the terminal.
TEST(LowWindowE2E, NodeStatusIsDrawnAgainAtANewWidth) {
  REQUIRE_TMUX();
  const ClosedPort closed;
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(closed.url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "node-status-pw"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "8"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Node status", "3"));
  ASSERT_TRUE(pane.wait_for("[Enter] back")) << pane.screen();
  std::this_thread::sleep_for(300ms);
  resize(pane, {36, 32});
  const std::string shown = pane.screen();
  std::cout << "Node status, 100 -> 36 columns:\n" << shown << "\n";
  std::string words;
  std::istringstream rows(shown);
  for (std::string row; std::getline(rows, row);) words += trimmed(row) + " ";
  for (const char* part : {"Another node: start the console", "for wallets, chat and My node;",
                           "set ZUB_NODE_URL for Mining and the vault;", "for cloud storage."})
    EXPECT_NE(words.find(part), std::string::npos) << part << "\n" << shown;
  EXPECT_NE(shown.find("ZUB — Node Status"), std::string::npos) << shown;
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Node status")) << pane.screen();
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// A question whose default path is longer than a low window can show under the screen's title:
// at 30x10 the title stays and the question is the notice of the window it needs (never its last
// row alone); at 30x14 it stands whole above its answer; and an answer typed under the notice is
// taken as the answer.
TEST(LowWindowE2E, AQuestionTooTallForTheWindowIsItsNoticeAndStillTakesItsAnswer) {
  REQUIRE_TMUX();
  const ClosedPort closed;
  Pane pane;
  const std::filesystem::path folder =
      std::filesystem::path(pane.temp()) / "documents-for-the-quarterly-report" / "another-long-folder-name-2026";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "contract-draft-final-v3-signed.pdf";
  std::ofstream(file) << "%PDF-1.7 the contract\n";
  pane.start(ZUB_E2E_CLI, shell_quote(closed.url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "question-pw"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "x"));
  ASSERT_TRUE(pane.wait_for("Sign file")) << pane.screen();
  resize(pane, {30, 10});
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "ESC < Back", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "File path:", file.string()));
  ASSERT_TRUE(pane.wait_for("(needs a window of")) << pane.screen();
  std::this_thread::sleep_for(300ms);
  std::string shown = pane.screen();
  std::cout << "the question at 30x10:\n" << shown << "\n";
  std::vector<std::string> rows;
  for (const std::string& row : test::lines_of(shown))
    if (!trimmed(row).empty()) rows.push_back(trimmed(row));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), "ZUB — QIP") << shown;
  EXPECT_EQ(shown.find("]:"), std::string::npos) << "a part of the question\n" << shown;
  // Grown, the question stands whole above its answer: its default is the file's path whole.
  resize(pane, {30, 14});
  shown = pane.screen();
  std::cout << "the question at 30x14:\n" << shown << "\n";
  std::string joined;
  for (const std::string& row : test::lines_of(shown)) joined += trimmed(row).size() == 30 ? row : trimmed(row) + "\n";
  EXPECT_NE(joined.find("Output .qip [" + file.string() + ".qip]:"), std::string::npos) << shown;
  // Low again, an answer typed under the notice is the answer.
  resize(pane, {30, 10});
  ASSERT_TRUE(pane.wait_for("(needs a window of")) << pane.screen();
  const std::filesystem::path out = std::filesystem::path(pane.temp()) / "signed.qip";
  pane.literal(out.string());
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Press Enter")) << pane.screen();
  EXPECT_TRUE(std::filesystem::is_regular_file(out)) << pane.screen();
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// A window too low for what stands above a question says the window it needs in one row, in its
// short form where the window is too narrow for the long one: the row under it (the question's
// own, where the answer is typed) is never written over by the notice's second half.
TEST(LowWindowE2E, TheNoticeOfTheWindowAQuestionNeedsIsOneRowAtAnyWidth) {
  REQUIRE_TMUX();
  const ClosedPort closed;
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(closed.url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "notice-pw"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "5"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Rotate encryption key", "2"));
  ASSERT_TRUE(pane.wait_for("File path:")) << pane.screen();
  PaneControl control(pane);
  ASSERT_TRUE(control.settle());
  const struct {
    std::size_t cols;
    const char* notice;
  } cases[] = {{24, "(needs 6 rows)"}, {26, "(needs 6 rows)"}, {27, "(needs a window of 6 rows)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x5");
    control.resize(c.cols, 5);
    ASSERT_TRUE(control.settle_after_resize(c.cols, 5)) << control.screen();
    // The view ends with what the answer did (the answer, the question); the answered menu above
    // it, too tall for the window, is reached with PgUp.
    std::string shown = control.screen();
    const auto noticed = [](const std::string& s) { return s.starts_with("(needs") || s.find("\n(needs") != std::string::npos; };
    for (int press = 0; press < 4 && !noticed(shown); ++press) {
      const PaneControl::Mark before = control.mark();
      pane.keys("PageUp");
      ASSERT_TRUE(control.settle_after_input(before));
      shown = control.screen();
    }
    const std::vector<std::string> rows = test::lines_of(shown);
    const auto at = std::find_if(rows.begin(), rows.end(), [](const std::string& row) { return row.starts_with("(needs"); });
    ASSERT_NE(at, rows.end()) << control.screen();
    EXPECT_EQ(trimmed(*at), c.notice) << control.screen();
    ASSERT_NE(at + 1, rows.end()) << control.screen();
    EXPECT_EQ(trimmed(*(at + 1)), "File path:") << control.screen();
  }
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The window a notice names is one in which what it stands for is whole, and the least such: the
// storage hub's head in windows 30 columns wide and 5 to 9 rows high, where the table takes its
// share of the rows a taller window has and the rows under it come back from the head. Sized as
// named, no notice stands; a row lower, one does.
TEST(LowWindowE2E, TheWindowANoticeNamesShowsItsRowsWhole) {
  REQUIRE_TMUX();
  const ClosedPort closed;
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(closed.url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "window-pw"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "4"));
  ASSERT_TRUE(pane.wait_for("Local storage")) << pane.screen();
  PaneControl control(pane);
  ASSERT_TRUE(control.settle());
  const auto needs_in = [](const std::string& shown) -> std::optional<std::size_t> {
    static const std::regex notice(R"(\(needs (?:a window of )?(\d+) rows\))");
    std::smatch found;
    if (!std::regex_search(shown, found, notice)) return std::nullopt;
    return std::stoul(found[1].str());
  };
  const auto shown_at = [&](std::size_t rows) {
    control.resize(30, rows);
    EXPECT_TRUE(control.settle_after_resize(30, rows));
    return control.screen();
  };
  std::size_t noticed = 0;
  for (const std::size_t rows : {5, 6, 7, 8, 9}) {
    SCOPED_TRACE("30x" + std::to_string(rows));
    const std::string low = shown_at(rows);
    const std::optional<std::size_t> needs = needs_in(low);
    if (!needs) continue;
    ++noticed;
    ASSERT_GT(*needs, rows) << low;
    const std::string named = shown_at(*needs);
    EXPECT_FALSE(needs_in(named)) << "at 30x" << rows << ":\n" << low << "\nat the window it named:\n" << named;
    if (*needs - 1 > rows) {
      const std::string lower = shown_at(*needs - 1);
      EXPECT_TRUE(needs_in(lower)) << "a lower window shows it whole too:\n" << lower;
    }
  }
  EXPECT_GT(noticed, 0u) << "no window of these said what it needs";
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// A value the program writes into a question (the vault folder it suggests) is one run the
// terminal wraps at the window's edge, so a selection copies it as one line: in a window that
// holds the screen and in one too low for it, where the question stands under the head's view.
TEST(LowWindowE2E, AValueInAQuestionIsOneRun) {
  REQUIRE_TMUX();
  const ClosedPort closed;
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(closed.url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "question-pw"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "4"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Local storage", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Create new Vault", "1"));
  ASSERT_TRUE(pane.wait_for("Vault folder [")) << pane.screen();
  PaneControl control(pane);
  ASSERT_TRUE(control.settle());
  static const std::regex whole(R"(Vault folder \[/[^\]\n]*/vault\]:)");
  for (const std::size_t rows : {24, 8}) {
    SCOPED_TRACE("30x" + std::to_string(rows));
    control.resize(30, rows);
    ASSERT_TRUE(control.settle_after_resize(30, rows));
    const std::string joined = control.joined_screen();
    EXPECT_TRUE(std::regex_search(joined, whole)) << joined << "\n" << control.screen();
  }
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The node address QIP suggests in its question is one run too, in either language: at every
// narrow width, in a window that holds the screen and in one too low for it, a selection copies
// "Node API [<address>]:" as one line.
TEST(LowWindowE2E, TheNodeAddressQipSuggestsIsOneRun) {
  REQUIRE_TMUX();
  const ClosedPort closed;
  for (const bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "ru");
    Pane pane;
    if (english) {
      pane.start(ZUB_E2E_CLI, shell_quote(closed.url() + "/chat/?node=node1"));
      ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "question-pw"));
    } else {
      std::ofstream(pane.data() / "ui_lang.txt") << "ru";
      pane.start(ZUB_E2E_CLI, shell_quote(closed.url() + "/chat/?node=node1"));
      ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Локальный профиль не найден", "1"));
      ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Создайте пароль профиля:", "question-pw"));
      ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Повторите пароль профиля:", "question-pw"));
      ASSERT_TRUE(pane.wait_for("Показать ключ")) << pane.screen();
      std::this_thread::sleep_for(150ms);
      ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
      pane.keys("Escape");
    }
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, english ? "choose section:" : "выбери раздел:", "x"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, english ? "Find by hash" : "Найти запись по хэшу", "4"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "artifact_hash:", "ab12"));
    const std::string asked = english ? "Node API [" : "API ноды [";
    ASSERT_TRUE(pane.wait_for(asked)) << pane.screen();
    PaneControl control(pane);
    ASSERT_TRUE(control.settle());
    const std::string question = asked + closed.url() + "]:";
    const std::regex whole(std::regex_replace(question, std::regex(R"([.\[\]])"), R"(\$&)"));
    for (const auto& [cols, rows] : {std::pair<std::size_t, std::size_t>{40, 24}, {30, 24}, {24, 24}, {20, 24},
                                     {30, 8}, {24, 8}, {16, 12}}) {
      SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
      control.resize(cols, rows);
      ASSERT_TRUE(control.settle_after_resize(cols, rows));
      const std::string joined = control.joined_screen();
      EXPECT_TRUE(std::regex_search(joined, whole)) << joined << "\n" << control.screen();
    }
    pane.terminate_program();
    pane.expect_sane_terminal();
  }
}

// The start screen's release address is one value: in a window 24 columns wide, of whatever
// height, each page shows it whole (one run, which the terminal wraps) or none of it.
TEST(LowWindowE2E, TheReleaseAddressIsWholeOnEveryPage) {
  REQUIRE_TMUX();
  const ClosedPort closed;
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(closed.url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "1 · EN      2 · RU", ""));
  ASSERT_TRUE(pane.wait_for("Local profile not found")) << pane.screen();
  PaneControl control(pane);
  ASSERT_TRUE(control.settle());
  const std::string address = "api.zub.invalid/releases";
  std::size_t whole = 0;
  for (const std::size_t rows : {5, 8, 12}) {
    SCOPED_TRACE("24x" + std::to_string(rows));
    control.resize(24, rows);
    ASSERT_TRUE(control.settle_after_resize(24, rows));
    // Every page: up to the first, then down to the last (a page stays where it is at an end).
    for (const char* key : {"PageUp", "PageDown"}) {
      std::string last;
      for (int page = 0; page < 24; ++page) {
        const std::string joined = control.joined_screen();
        if (joined == last) break;
        last = joined;
        if (joined.find(address) != std::string::npos) {
          ++whole;
        } else {
          EXPECT_EQ(joined.find("api.zub"), std::string::npos) << "a part of the address\n" << control.screen();
          EXPECT_EQ(joined.find("eleases"), std::string::npos) << "a part of the address\n" << control.screen();
        }
        const PaneControl::Mark before = control.mark();
        pane.keys(key);
        ASSERT_TRUE(control.settle_after_input(before));
      }
    }
  }
  EXPECT_GT(whole, 0u);
  pane.terminate_program();
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
