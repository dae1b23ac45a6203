// Every row a screen counts is one a key brings into view, and a screen is laid out at the width
// it is drawn at, in a real terminal (tmux): the rows under a menu (Settings' note, the start
// screen's closing rule) reached with PgDn in low windows, the main menu keeping or counting its
// first rows against a node in windows of 24 to 30 columns and rows, and an answered menu laid
// out again at each new size of the window.

#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/pane.hpp"
#include "support/honest_node.hpp"
#include "support/ports.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace reachable_rows {

using namespace std::chrono_literals;

struct Size {
  int cols;
  int rows;
};

std::string name_of(Size size) { return std::to_string(size.cols) + "x" + std::to_string(size.rows); }

std::string trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// The rows of a screen's counts that `count` finds in its rows, added up (a count's number is
// whichever of the pattern's three groups matched).
std::size_t rows_counted(const std::string& screen, const std::regex& count) {
  std::size_t n = 0;
  for (const std::string& row : lines_of(screen)) {
    std::smatch m;
    if (!std::regex_search(row, m, count)) continue;
    for (int i = 1; i <= 3; ++i)
      if (m[i].matched) n += std::stoul(m[i].str());
  }
  return n;
}

// The rows a screen counts below its view ("↓ 4 rows", "↓ строк: 3", "↑ 2 ↓ 3 rows"), its
// menu's items ("↓ 2 more") aside.
std::size_t rows_counted_below(const std::string& screen) {
  static const std::regex kBelow(R"((?:↓ (\d+) rows?|↓ строк: (\d+)|строк: ↑ \d+ ↓ (\d+))\s*$)");
  return rows_counted(screen, kBelow);
}

// Whether the words of `text` are in `words`, in their order (rows between them allowed: a
// paragraph reached a row a page).
bool has_words_in_order(const std::string& words, const std::string& text) {
  std::size_t at = 0;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    at = words.find(word, at);
    if (at == std::string::npos) return false;
    at += word.size();
  }
  return true;
}

std::string first_row_shown(const std::string& screen) {
  for (const std::string& row : lines_of(screen))
    if (!trimmed(row).empty()) return trimmed(row);
  return {};
}

// The pane driven through a control client: each key or resize waits until the program has taken
// it and all is still, so a screen read after it is the one it drew (a deadline only catches a
// hang).
struct Driver {
  const Pane& pane;
  PaneControl control;
  explicit Driver(const Pane& p) : pane(p), control(p) {}

  std::string press(const std::string& key) {
    const auto before = control.mark();
    control.keys(key);
    EXPECT_TRUE(control.settle_after_input(before)) << "a hang after " << key;
    return control.screen();
  }
  std::string resize(Size size) {
    control.resize(static_cast<std::size_t>(size.cols), static_cast<std::size_t>(size.rows));
    EXPECT_TRUE(control.settle_after_resize(static_cast<std::size_t>(size.cols), static_cast<std::size_t>(size.rows)))
        << "a hang after the resize to " << name_of(size);
    return control.screen();
  }
  // Types `text` as it is, no Enter.
  std::string type(const std::string& text) {
    const auto before = control.mark();
    control.command("send-keys -t e2e -l -- " + shell_quote(text));
    EXPECT_TRUE(control.settle_after_input(before)) << "a hang after typing " << text;
    return control.screen();
  }
  std::string answer(const std::string& text) {
    const auto before = control.mark();
    control.line(text);
    EXPECT_TRUE(control.settle_after_input(before)) << "a hang after " << text;
    return control.screen();
  }
};

// PgDn until no row is counted below the view: every press with a count moves the view, the
// screen's title row stays its first row, and the rows seen on the way are given (the first
// view's included).
std::string page_down_to_the_end(Driver& driver, const std::string& screen, const std::string& title) {
  std::string shown = screen;
  std::string seen = shown;
  for (int press = 0; press < 20 && rows_counted_below(shown) > 0; ++press) {
    const std::string before = shown;
    shown = driver.press("PageDown");
    EXPECT_NE(shown, before) << "PgDn with rows counted below did not move\n" << shown;
    EXPECT_NE(first_row_shown(shown).find(title), std::string::npos) << "the title row is gone\n" << shown;
    if (shown == before) break;
    seen += shown;
  }
  EXPECT_EQ(rows_counted_below(shown), 0u) << "rows counted that PgDn does not reach\n" << shown;
  return seen;
}

// The start screen (first run, no profile) and Settings & Help in English and in Russian, in
// windows too low for the rows they write under their menus: those rows are counted, and PgDn
// brings every one of them into view (Settings' note read whole on the way), the title staying.
TEST(ReachableRowsE2E, RowsUnderAMenuAreReachedWithPgDn) {
  REQUIRE_TMUX();
  Pane pane;
  pane.tmux("resize-window -t e2e -x 100 -y 32");
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "1 · EN      2 · RU", ""));
  ASSERT_TRUE(pane.waits_for_key_at("Local profile not found")) << pane.screen();
  Driver driver(pane);
  {
    SCOPED_TRACE("the start screen at 30x10");
    const std::string shown = driver.resize({30, 10});
    std::cout << "the start screen at 30x10:\n" << shown << "\n";
    EXPECT_GT(rows_counted_below(shown), 0u) << shown;
    (void)page_down_to_the_end(driver, shown, "ZUB  v");
    std::cout << "paged down:\n" << driver.control.screen() << "\n";
  }
  driver.resize({100, 32});
  (void)driver.answer("1");
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Create profile password:", "rows-under-pw"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm profile password:", "rows-under-pw"));
  ASSERT_TRUE(pane.waits_for_key_at("Show key")) << pane.screen();
  (void)driver.press("Escape");
  ASSERT_TRUE(pane.waits_for_key_at("choose section:")) << pane.screen();
  ASSERT_NE(driver.answer("9").find("Menu guide"), std::string::npos) << pane.screen();

  struct Case {
    const char* what;
    Size size;
    const char* title;
    const char* note;
  };
  const Case cases[] = {
      {"English", {30, 10}, "ZUB — Settings & Help", "Seed phrase is not translated: BIP39 words always stay English."},
      {"English", {36, 10}, "ZUB — Settings & Help", "Seed phrase is not translated: BIP39 words always stay English."},
      {"Russian", {30, 10}, "ZUB — Настройки и помощь", "Seed phrase не переводится: BIP39 слова всегда English."},
  };
  bool english = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at " + name_of(c.size));
    if ((std::string(c.what) == "English") != english) {
      driver.resize({100, 32});
      (void)driver.answer("3");
      english = !english;
    }
    // From a window that shows all, so that the view starts where a screen drawn anew starts.
    driver.resize({100, 32});
    const std::string shown = driver.resize(c.size);
    std::cout << "Settings & Help, " << c.what << ", at " << name_of(c.size) << ":\n" << shown << "\n";
    EXPECT_EQ(first_row_shown(shown), c.title) << shown;
    EXPECT_GT(rows_counted_below(shown), 0u) << shown;
    const std::string seen = page_down_to_the_end(driver, shown, c.title);
    EXPECT_TRUE(has_words_in_order(screen_words(seen), c.note)) << "the note is never reached\n" << seen;
    std::cout << "paged down:\n" << driver.control.screen() << "\n";
  }
  driver.resize({100, 32});
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The rows of the views `seen` (screens one after another) as words, each view's title row, its
// counts and the back hint left out: the text the views showed, in order.
std::string words_of_views(const std::string& seen, const std::string& title) {
  static const std::regex kCount(R"(^\s*(?:↑|↓|строк:).*\d+(?: rows?)?\s*$)");
  std::string words;
  for (const std::string& row : lines_of(seen)) {
    const std::string text = trimmed(row);
    if (text == title || text.starts_with("ESC < ") || std::regex_match(text, kCount)) continue;
    std::istringstream in(text);
    for (std::string word; in >> word;) words += word + " ";
  }
  return words;
}

// The Menu guide of Settings & Help laid out at the size of the window it is shown in: its title
// the first row in every view and the back hint in view, its rows counted and reached with PgDn
// to the end and PgUp back to the top, every heading and paragraph whole in the text the views
// show (a narrow window breaks them at blanks, never cuts them); laid out again at a new size
// while it is shown, and once left, Settings is drawn at the size of the window.
TEST(ReachableRowsE2E, TheMenuGuideIsLaidOutAtTheWindowsSize) {
  REQUIRE_TMUX();
  Pane pane;
  pane.tmux("resize-window -t e2e -x 100 -y 32");
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "menu-guide-pw"));
  ASSERT_TRUE(pane.waits_for_key_at("choose section:")) << pane.screen();
  Driver driver(pane);
  ASSERT_NE(driver.answer("9").find("Menu guide"), std::string::npos) << pane.screen();

  struct Case {
    bool english;
    Size size;
    bool to_the_end;  // paged through (a window of a few rows only looked at)
  };
  const Case cases[] = {
      {true, {30, 10}, true}, {false, {24, 10}, true}, {true, {24, 5}, false}, {false, {200, 40}, true}};
  const std::vector<std::string> english_text = {
      "1. My profile",
      "5. Files: sign & encrypt",
      "2.2 A new wallet is saved at once; its seed words (zubwlt1 key for ZUB Wallet) are shown on request: "
      "write them down before leaving the screen.",
      "x. QIP",
      "x.2 Verify an attestation and publish it to the network."};
  const std::vector<std::string> russian_text = {
      "1. Мой профиль",
      "5. Файлы: подпись и шифрование",
      "9. Настройки и помощь",
      "x.1 Подписать QIP-аттестацию файла: кто его создал, подписью ключа профиля.",
      "x.2 Проверить аттестацию и опубликовать её в сети."};
  bool english = true;
  for (const Case& c : cases) {
    const std::string title = c.english ? "ZUB — Settings & Help" : "ZUB — Настройки и помощь";
    const std::string back = c.english ? "ESC < Back" : "ESC < Назад";
    SCOPED_TRACE(std::string(c.english ? "English" : "Russian") + " at " + name_of(c.size));
    driver.resize({100, 32});
    if (c.english != english) {
      (void)driver.answer("3");
      english = c.english;
    }
    ASSERT_NE(driver.answer("1").find(back), std::string::npos) << pane.screen();
    std::string shown = driver.resize(c.size);
    std::cout << "the Menu guide, " << (c.english ? "English" : "Russian") << ", at " << name_of(c.size) << ":\n"
              << shown << "\n";
    EXPECT_EQ(first_row_shown(shown), title) << shown;
    EXPECT_NE(shown.find("\n" + back), std::string::npos) << "the back hint is out of view\n" << shown;
    if (!c.to_the_end) {
      // One row a view: the title stays first and the rows below are counted, view after view.
      for (int press = 0; press < 3; ++press) {
        const std::string before = shown;
        shown = driver.press("PageDown");
        EXPECT_NE(shown, before) << "PgDn with rows counted below did not move\n" << shown;
        EXPECT_EQ(first_row_shown(shown), title) << shown;
        EXPECT_GT(rows_counted_below(shown), 0u) << shown;
      }
    } else {
      const std::string seen = page_down_to_the_end(driver, shown, title);
      std::cout << "paged down:\n" << driver.control.screen() << "\n";
      // The last view is a page of the guide, not its last blank rows alone.
      EXPECT_NE(words_of_views(driver.control.screen(), title), "") << driver.control.screen();
      const std::string text = words_of_views(seen, title);
      for (const std::string& whole : c.english ? english_text : russian_text)
        EXPECT_NE(text.find(whole), std::string::npos) << "not whole: " << whole << "\n" << text;
      // PgUp back to the first view.
      shown = driver.control.screen();
      for (int press = 0; press < 40 && shown.find("↑ ") != std::string::npos; ++press) shown = driver.press("PageUp");
      EXPECT_EQ(shown.find("↑ "), std::string::npos) << shown;
      EXPECT_NE(shown.find(c.english ? "1. My profile" : "1. Мой профиль"), std::string::npos) << shown;
    }
    // Shown, taken to another width: laid out again there, from its top.
    shown = driver.resize({100, 32});
    std::cout << "then at 100x32:\n" << shown << "\n";
    EXPECT_EQ(first_row_shown(shown), title) << shown;
    EXPECT_NE(shown.find(c.english ? "   1.1 Shows address, creation date, profile token and agent link.\n"
                                   : "   1.1 Показывает адрес, дату, токен профиля и ссылку агента.\n"),
              std::string::npos)
        << shown;
    // Left, and the window narrowed: Settings, and nothing of the guide.
    (void)driver.press("Escape");
    shown = driver.resize({30, 10});
    std::cout << "left, then at 30x10:\n" << shown << "\n";
    EXPECT_EQ(first_row_shown(shown), title) << shown;
    EXPECT_EQ(shown.find(c.english ? "My profile" : "Мой профиль"), std::string::npos) << shown;
  }
  // The other help page too is read from its start in a window too low for it.
  driver.resize({100, 32});
  ASSERT_NE(driver.answer("2").find("5. Secure Files"), std::string::npos) << pane.screen();
  const std::string layers = driver.resize({30, 10});
  std::cout << "the layer page at 30x10:\n" << layers << "\n";
  EXPECT_EQ(first_row_shown(layers), english ? "ZUB — Settings & Help" : "ZUB — Настройки и помощь") << layers;
  EXPECT_NE(layers.find("\n4. Storage\n"), std::string::npos) << layers;
  EXPECT_GT(rows_counted_below(layers), 0u) << layers;
  (void)driver.press("Escape");
  driver.resize({100, 32});
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The rows of a storage hub's table as a screen shows them: from its first item to its back row.
std::vector<std::string> hub_table_rows(const std::string& screen) {
  std::vector<std::string> rows;
  bool in_table = false;
  for (const std::string& row : lines_of(screen)) {
    in_table = in_table || row.find("1  Local storage") != std::string::npos;
    if (!in_table) continue;
    rows.push_back(trimmed(row));
    if (trimmed(row) == "  ESC < Back") break;
  }
  return rows;
}

// The storage hub with its side panel at 120x40, answered with a transfer that asks the vault's
// password under it: the answered hub is the same screen at every size it is laid out at (back at
// 120x40 it is what it was right after the answer), its table laid out at each width as the live
// hub's is there, not in the columns a panel took. The panel's cloud row, a host too long for it,
// says where it is whole instead of showing a part of it.
TEST(ReachableRowsE2E, TheAnsweredStorageHubIsLaidOutAtEachSize) {
  REQUIRE_TMUX();
  const ClosedPort node;
  const std::string url = "https://cloud.example.net:8443/zub";
  Pane pane(120, 40);
  pane.start(ZUB_E2E_CLI, "", "STORAGE_URL=" + shell_quote(url) + " ZUB_NODE_URL=" + shell_quote(node.url()) + " ");
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "answered-hub-pw"));
  // A vault made offline in this run: the transfer asks its password under the answered hub.
  ASSERT_NO_FATAL_FAILURE(create_offline_vault_from_the_main_menu(pane, "hub"));
  Driver driver(pane);
  std::string shown = driver.press("Escape");
  std::cout << "the storage hub at 120x40:\n" << shown << "\n";
  ASSERT_NE(shown.find("┌ STORAGE"), std::string::npos) << shown;
  EXPECT_NE(shown.find("cloud node    (in full at left)"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("cloud.example.net:..."), std::string::npos) << "a part of the host\n" << shown;
  const std::vector<std::string> live_at_100 = hub_table_rows(driver.resize({100, 30}));
  ASSERT_EQ(live_at_100.size(), 8u) << driver.control.screen();
  driver.resize({120, 40});

  const std::string answered = driver.answer("2");
  std::cout << "answered at 120x40:\n" << answered << "\n";
  ASSERT_NE(answered.find("Vault password:"), std::string::npos) << answered;
  for (const Size size : {Size{150, 30}, Size{100, 30}, Size{200, 40}}) {
    SCOPED_TRACE(name_of(size));
    shown = driver.resize(size);
    std::cout << "then at " << name_of(size) << ":\n" << shown << "\n";
    EXPECT_NE(shown.find("> 2\n"), std::string::npos) << shown;
    if (size.cols == 100) {
      EXPECT_EQ(hub_table_rows(shown), live_at_100) << "the table is not laid out as at this width\n" << shown;
    }
  }
  shown = driver.resize({120, 40});
  std::cout << "back at 120x40:\n" << shown << "\n";
  EXPECT_EQ(shown, answered) << "not the screen it was at this size";
  (void)driver.press("Escape");
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The main menu against a node (its status line four rows at 30 columns, the node and burner
// footer two or three) in windows of 24 to 30 columns and rows: its first row stays the screen's
// first, and every other row of the screen is in view or counted.
TEST(ReachableRowsE2E, TheMainMenuKeepsItsFirstRowsInLowNarrowWindows) {
  REQUIRE_TMUX();
  HonestNode node;
  Pane pane;
  pane.tmux("resize-window -t e2e -x 100 -y 32");
  pane.start(ZUB_E2E_CLI, shell_quote(node.chat_link()), node.console_env());
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "main-menu-pw"));
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  ASSERT_TRUE(pane.wait_for("● CONNECT")) << pane.screen();
  Driver driver(pane);
  for (const Size size : {Size{30, 28}, Size{28, 28}, Size{26, 30}, Size{24, 30}, Size{24, 24}, Size{30, 24}}) {
    SCOPED_TRACE(name_of(size));
    driver.resize({100, 32});
    const std::string shown = driver.resize(size);
    std::cout << "the main menu at " << name_of(size) << ":\n" << shown << "\n";
    EXPECT_TRUE(first_row_shown(shown).starts_with("  ZUB  v")) << "the first row is gone\n" << shown;
    EXPECT_NE(shown.find("lang: EN  >"), std::string::npos) << "the input row is gone\n" << shown;
  }
  driver.resize({100, 32});
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The rows a screen counts above its view ("↑ 4 rows", "↑ строк: 3", "строк: ↑ 2 ↓ 3"), its
// menu's items ("↑ 2 more") aside.
std::size_t rows_counted_above(const std::string& screen) {
  // The whole row: a count alone on it.
  static const std::regex kAbove(R"(^\s*(?:↑ (\d+) (?:↓ \d+ )?rows?|↑ строк: (\d+)|строк: ↑ (\d+) ↓ \d+)\s*$)");
  return rows_counted(screen, kAbove);
}

// The rows of a screen that count nothing on a side they name ("↑ 0 ↓ 3 more", "↓ ещё 0").
std::vector<std::string> zero_sides(const std::string& screen) {
  static const std::regex kZero(R"([↑↓] (?:ещё |строк: )?0(?:\s|$))");
  std::vector<std::string> rows;
  for (const std::string& row : lines_of(screen))
    if (std::regex_search(row, kZero)) rows.push_back(row);
  return rows;
}

std::size_t notices_of(const std::string& screen) {
  std::size_t n = 0;
  for (const std::string& row : lines_of(screen))
    if (row.find("(needs ") != std::string::npos || row.find("(нужно ") != std::string::npos) ++n;
  return n;
}

// The main menu, the vault menu and the storage hub (in Russian) in windows of five and six rows:
// the rows of the head the window has no room for are counted, and PgUp and PgDn move its view a
// press at a time up to the screen's title and down to the head's end, Up bringing the table's
// last item (a value of the head, where one is named, whole in every view of a 24-column window); in
// a window of four rows, a count never names a side with nothing left out and no more than one
// notice of the window a run needs is shown.
TEST(ReachableRowsE2E, AHeadIsPagedInWindowsOfFiveAndSixRows) {
  REQUIRE_TMUX();
  const ClosedPort node;
  Pane pane(100, 32);
  pane.start(ZUB_E2E_CLI, "", "ZUB_NODE_URL=" + shell_quote(node.url()) + " ");
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "paged-head-pw"));
  ASSERT_NO_FATAL_FAILURE(create_offline_vault_from_the_main_menu(pane, "paged"));
  Driver driver(pane);

  struct Case {
    const char* screen;
    const char* title;      // the screen's first row
    const char* last_item;  // the table's last item, Up from the first
    const char* whole;      // a value of the head kept whole in a narrow window, if any
    // The keys at 100x32 from the screen before (answered one by one).
    std::vector<std::string> to_it;
  };
  const Case cases[] = {
      {"the vault menu", "ZUB — LOCAL VAULT", "Sign / sync", nullptr, {}},
      {"the main menu", "ZUB  v", "Log out profile", "api.zub.invalid/releases", {"Escape", "Escape"}},
      {"the storage hub in Russian", "ZUB — ХРАНИЛИЩЕ", "Файлы", nullptr, {"9", "3", "Escape", "4"}},
  };
  for (const Case& c : cases) {
    driver.resize({100, 32});
    for (const std::string& key : c.to_it) (void)(key == "Escape" ? driver.press(key) : driver.answer(key));
    ASSERT_NE(driver.control.screen().find(c.title), std::string::npos) << driver.control.screen();
    for (const int rows : {6, 5}) {
      const Size size{30, rows};
      SCOPED_TRACE(std::string(c.screen) + " at " + name_of(size));
      driver.resize({100, 32});
      std::string shown = driver.resize(size);
      std::cout << c.screen << " at " << name_of(size) << ":\n" << shown << "\n";
      ASSERT_GT(rows_counted_above(shown) + rows_counted_below(shown), 0u) << "nothing counted\n" << shown;
      for (int press = 0; press < 30 && rows_counted_above(shown) > 0; ++press) {
        const std::string before = shown;
        shown = driver.press("PageUp");
        ASSERT_NE(shown, before) << "PgUp with rows counted above did not move\n" << shown;
      }
      std::cout << "paged up:\n" << shown << "\n";
      EXPECT_EQ(rows_counted_above(shown), 0u) << shown;
      EXPECT_NE(shown.find(c.title), std::string::npos) << "the title is never reached\n" << shown;
      for (int press = 0; press < 30 && rows_counted_below(shown) > 0; ++press) {
        const std::string before = shown;
        shown = driver.press("PageDown");
        ASSERT_NE(shown, before) << "PgDn with rows counted below did not move\n" << shown;
      }
      std::cout << "paged down:\n" << shown << "\n";
      EXPECT_EQ(rows_counted_below(shown), 0u) << shown;
      EXPECT_GT(rows_counted_above(shown), 0u) << shown;
      shown = driver.press("Up");
      EXPECT_NE(shown.find(c.last_item), std::string::npos) << "the last item is not in view\n" << shown;
      (void)driver.press("Down");
    }
    if (c.whole) {
      // The value is whole in every view that shows a part of it (a narrow window breaks it).
      const Size narrow{24, 10};
      SCOPED_TRACE(std::string(c.screen) + " at " + name_of(narrow));
      driver.resize({100, 32});
      std::string shown = driver.resize(narrow);
      const std::string part = std::string(c.whole).substr(0, 6);
      for (const std::string key : {"PageUp", "PageDown"})
        for (int press = 0; press < 12; ++press) {
          std::string joined;
          for (const std::string& row : lines_of(shown)) joined += trimmed(row);
          if (joined.find(part) != std::string::npos) {
            EXPECT_NE(joined.find(c.whole), std::string::npos) << "a part of " << c.whole << "\n" << shown;
          }
          shown = driver.press(key);
        }
    }
    const Size size{30, 4};
    SCOPED_TRACE(std::string(c.screen) + " at " + name_of(size));
    driver.resize({100, 32});
    const std::string low = driver.resize(size);
    std::cout << c.screen << " at " << name_of(size) << ":\n" << low << "\n";
    for (const std::string& shown : {low, driver.press("Up"), driver.press("Down")}) {
      EXPECT_EQ(zero_sides(shown), std::vector<std::string>{}) << shown;
      EXPECT_LE(notices_of(shown), 1u) << shown;
    }
  }
  driver.resize({100, 32});
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// Secure Files answered in one window and shown in another: drawn at 30x14 (its first label in two
// rows, six items counted) and answered, then at 80x24 and 200x40 every item stands on its row with
// its hint and nothing is counted that no key shows; drawn at 80 columns and answered, then at
// 30x10 no row is a hint's dot leader broken off its label. A path typed at the question under it,
// taken to 30x10 and back to 80 columns, is shown whole again.
TEST(ReachableRowsE2E, AnAnsweredMenuIsLaidOutAgainAtEachSize) {
  REQUIRE_TMUX();
  Pane pane;
  pane.tmux("resize-window -t e2e -x 80 -y 24");
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "answered-pw"));
  ASSERT_TRUE(pane.waits_for_key_at("choose section:")) << pane.screen();
  Driver driver(pane);
  static const std::regex kItemsCounted(R"([↑↓] (?:ещё )?\d+(?: more)?\s*$)");
  auto items_counted = [](const std::string& screen) {
    for (const std::string& row : lines_of(screen))
      if (std::regex_search(row, kItemsCounted) && row.find("more") != std::string::npos) return true;
    return false;
  };
  {
    SCOPED_TRACE("drawn at 30x14");
    ASSERT_NE(driver.answer("5").find("ZUB Secure Files"), std::string::npos) << pane.screen();
    const std::string narrow = driver.resize({30, 14});
    std::cout << "Secure Files at 30x14:\n" << narrow << "\n";
    ASSERT_TRUE(items_counted(narrow)) << narrow;
    ASSERT_NE(driver.answer("2").find("File path:"), std::string::npos) << pane.screen();
    for (const Size size : {Size{80, 24}, Size{200, 40}}) {
      SCOPED_TRACE(name_of(size));
      const std::string shown = driver.resize(size);
      std::cout << "answered at 30x14, then at " << name_of(size) << ":\n" << shown << "\n";
      EXPECT_NE(shown.find("1  Post-quantum encryption ...."), std::string::npos) << shown;
      EXPECT_NE(shown.find("10  Show encryption key ...."), std::string::npos) << shown;
      EXPECT_FALSE(items_counted(shown)) << "items counted that no key shows\n" << shown;
    }
    (void)driver.press("Escape");
    ASSERT_NE(driver.press("Escape").find("choose section:"), std::string::npos) << pane.screen();
  }
  {
    SCOPED_TRACE("drawn at 80x24");
    driver.resize({80, 24});
    ASSERT_NE(driver.answer("5").find("Post-quantum encryption ...."), std::string::npos) << pane.screen();
    ASSERT_NE(driver.answer("2").find("File path:"), std::string::npos) << pane.screen();
    const std::string path = "/tmp/документы/отчёт за квартал 2026/contract-final.pdf";
    ASSERT_NE(driver.type(path).find("File path: " + path), std::string::npos) << pane.screen();
    std::string shown = driver.resize({30, 10});
    std::string seen = shown;
    for (int press = 0; press < 20 && shown.find("↑ ") != std::string::npos; ++press) {
      const std::string before = shown;
      shown = driver.press("PageUp");
      if (shown == before) break;
      seen += shown;
    }
    std::cout << "answered at 80x24, then at 30x10 (paged up):\n" << shown << "\n";
    for (const std::string& row : lines_of(seen))
      EXPECT_EQ(row.find("....."), std::string::npos) << "a dot leader with no room for its hint: " << row;
    EXPECT_TRUE(has_words_in_order(screen_words(seen), "1 Post-quantum encryption 2 Encrypt")) << seen;
    shown = driver.resize({80, 24});
    std::cout << "typed at 80x24, then at 30x10 and 80x24 again:\n" << shown << "\n";
    EXPECT_NE(shown.find("File path: " + path), std::string::npos) << "what was typed is not whole again\n" << shown;
    (void)driver.press("Escape");
  }
  driver.resize({100, 32});
  pane.terminate_program();
  pane.expect_sane_terminal();
}

}  // namespace reachable_rows
}  // namespace zub::test
