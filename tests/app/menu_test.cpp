#include "app/menu.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "app/console.hpp"
#include "codec/text.hpp"
#include "app/lang.hpp"
#include "app/screen_layout.hpp"
#include "core/escapes.hpp"
#include "platform/console_mode.hpp"
#include "shell_fixture.hpp"

namespace zub::app {
namespace {

using platform::Key;
using testing::ShellTest;

class MenuTest : public ShellTest {};

std::size_t column_of(const std::string& row, std::string_view what) {
  // characters before `what` (rows are UTF-8; these rows are ASCII)
  return row.find(what);
}

TEST_F(MenuTest, HintsLineUpAfterTheLabelColumn) {
  std::vector<MenuItem> items = {{"1", "Short", "h1"}, {"2", std::string(40, 'L'), "h2"}};
  menu_render(items, kNoBackRow, false, 0);
  // Label starts at column 8: two spaces, marker, space, 2-column key, two spaces.
  EXPECT_EQ(column_of(term.row(0), "Short"), 8u);
  EXPECT_EQ(column_of(term.row(0), "h1"), 8u + 42);
  EXPECT_EQ(column_of(term.row(1), "h2"), 8u + 43);  // a label of exactly the width still gets a dot

  test::FakeTerminal other(100, 40);
  std::vector<MenuItem> wide = {{"1", "Short", "h1"}, {"2", std::string(45, 'L'), "h2"}};
  menu_render(wide, kNoBackRow, false, 0);
  EXPECT_EQ(column_of(other.row(0), "h1"), 8u + 47);
  EXPECT_EQ(column_of(other.row(1), "h2"), 8u + 48);
  platform::set_console_for_tests(&term);
}

TEST_F(MenuTest, KeysAlignRightAndBackRowFollowsTheMode) {
  std::vector<MenuItem> items = {{"1", "One", ""}, {"10", "Ten", ""}, {"z", "Zed", ""}, {"", "", ""}};
  menu_render(items, kBackEnglish, false, 0);
  EXPECT_EQ(term.row(0), "     1  One");
  EXPECT_EQ(term.row(1), "    10  Ten");
  EXPECT_EQ(term.row(2), "     z  Zed");
  EXPECT_EQ(term.row(3), "");
  EXPECT_EQ(term.row(4), "  ESC < Back");
  EXPECT_NE(term.transcript().find("\x1b[38;2;120;220;140mESC < \x1b[38;2;220;190;120mBack"),
            std::string::npos);

  term.clear_transcript();
  menu_render(items, kNoBackRow, false, 0);
  EXPECT_EQ(term.plain().find("ESC <"), std::string::npos);
  menu_render(items, kBackRussian, false, 0);
  EXPECT_NE(term.plain().find("ESC < Назад"), std::string::npos);
}

TEST_F(MenuTest, ArrowsSkipSeparatorsAndWrap) {
  std::vector<MenuItem> items = {{"", "title", ""}, {"1", "One", ""}, {"", "", ""},
                                 {"2", "Two", ""},  {"3", "Three", ""}};
  menu_render(items, kNoBackRow, false, 0);
  term.pause().key(Key::kUp).enter();  // from the first selectable row up to the last
  EXPECT_EQ(menu_select(items, "esc").value(), "3");
  EXPECT_NE(term.screen_text().find("  >  3  Three"), std::string::npos);

  term.pause().key(Key::kDown).key(Key::kDown).key(Key::kDown).enter();  // 1 -> 2 -> 3 -> 1
  EXPECT_EQ(menu_select(items, "esc").value(), "1");
  EXPECT_FALSE(term.raw());
}

TEST_F(MenuTest, TypedTextWinsOverTheHighlightAndEscGivesTheCallersWord) {
  std::vector<MenuItem> items = {{"1", "One", ""}, {"2", "Two", ""}, {"3", "Three", ""}};
  menu_render(items, kBackEnglish, false, 0);
  term.pause().key(Key::kDown).type("3").enter();
  EXPECT_EQ(menu_select(items, "esc").value(), "3");
  term.pause().key(Key::kDown).type("   ").enter();
  EXPECT_EQ(menu_select(items, "esc").value(), "2");
  term.pause().type("x").backspace().type(" y ").enter();
  EXPECT_EQ(menu_select(items, "esc").value(), "y");
  term.pause().esc();
  EXPECT_EQ(menu_select(items, "back").value(), "back");
  EXPECT_FALSE(term.raw());
  // A key held with Ctrl types nothing: Enter then takes the row under the cursor.
  term.pause().ctrl('c').ctrl('d').enter();
  EXPECT_EQ(menu_select(items, "esc").value(), "1");
  // A paste from a terminal that keeps bracketed paste on is typed text too; its line end is
  // Enter.
  platform::KeyEvent pasted = platform::key_named(Key::kPaste);
  pasted.text = "3\n";
  term.pause().key(Key::kDown).event(pasted);
  EXPECT_EQ(menu_select(items, "esc").value(), "3");
}

// Keys typed before the menu are dropped by the console's first look for a key.
TEST_F(MenuTest, KeysTypedBeforeTheMenuAreDropped) {
  const platform::ConsoleOwnsMode owns;
  std::vector<MenuItem> items = {{"1", "One", ""}, {"2", "Two", ""}};
  menu_render(items, kNoBackRow, false, 0);
  term.type("2").enter().pause().enter();
  EXPECT_EQ(menu_select(items, "esc").value(), "1");
}

// A resize among the keys typed before the menu looked for one is no key typed ahead: the keys are
// dropped, and the menu is drawn again at the window's new size.
TEST_F(MenuTest, AResizeAmongKeysTypedBeforeTheMenuDrawsItAgain) {
  const platform::ConsoleOwnsMode owns;
  const std::vector<MenuItem> items = {{"1", "One", "the first of two items"}, {"2", "Two", "the second of two items"}};
  clear_screen();
  out("ZUB — TITLE\n");
  menu_render(items, kNoBackRow, false, 0);
  term.type("2").resize_to(30, 10).type("2").pause().enter();
  EXPECT_EQ(menu_select(items, "esc").value(), "1");
  EXPECT_EQ(term.row(0), "ZUB — TITLE");
  EXPECT_EQ(term.row(1), "  >  1  One") << term.screen_text();
  EXPECT_EQ(term.row(2), "     2  Two") << term.screen_text();
}

// The item that acts at once and for good is gated where it is written, whatever its key: read as
// the menu is drawn it is not taken (the line emptied), once the menu was seen it is; the other
// items, "7" among them, are taken at once.
TEST_F(MenuTest, TheItemThatActsAtOnceIsGatedWhateverItsKey) {
  const std::vector<MenuItem> items = {
      {"1", "Show", ""}, {"2", "Close", "", MenuGate::acts_at_once}, {"7", "Seven", ""}};
  const struct {
    const char* what;
    void (*script)(test::FakeTerminal&);
    std::string answer;
  } cases[] = {
      {"Close as the menu is drawn", [](auto& t) { t.pause().line("2").esc(); }, "esc"},
      {"Close highlighted as the menu is drawn", [](auto& t) { t.pause().key(Key::kDown).enter().esc(); }, "esc"},
      {"Close once the menu was seen", [](auto& t) { t.look().line("2"); }, "2"},
      {"Seven as the menu is drawn", [](auto& t) { t.pause().line("7"); }, "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeTerminal t(80, 24);
    menu_render(items, kNoBackRow, false, 0);
    c.script(t);
    const auto answer = menu_select(items, "esc");
    ASSERT_TRUE(answer) << answer.error().render();
    EXPECT_EQ(*answer, c.answer) << t.screen_text();
  }
  platform::set_console_for_tests(&term);
}

TEST_F(MenuTest, RerenderDrawsInPlace) {
  std::vector<MenuItem> items = {{"1", "One", ""}, {"2", "Two", ""}};
  term.write("header\n");
  term.flush();
  menu_render(items, kNoBackRow, false, 0);
  ASSERT_TRUE(menu_rerender(items, 1));
  EXPECT_EQ(term.row(0), "header");
  EXPECT_EQ(term.row(1), "     1  One");
  EXPECT_EQ(term.row(2), "  >  2  Two");
  EXPECT_EQ(term.cursor().row, 3);
  EXPECT_EQ(term.cursor().col, 0);
}

// What the screen keeps of an answered menu is what it shows: the highlight where the keys left
// it and the rows written under the table (a rule, a notice), also after a resize while it was
// open. A screen drawn again from the model after the answer (a prompt's, on a resize) is the
// same screen.
TEST_F(MenuTest, AnAnsweredMenuIsKeptAsShown) {
  const std::vector<MenuItem> items = {{"1", "One", ""}, {"2", "Two", ""}, {"3", "Three", ""}};
  for (const bool resized : {false, true}) {
    SCOPED_TRACE(resized);
    clear_screen();
    out("ZUB — TITLE\n");
    menu_rows_under("----- a notice under the table\n");
    menu_render(items, kBackEnglish, false, 0);
    term.pause().key(Key::kDown);
    if (resized) term.pause().event(platform::key_named(Key::kResize));
    term.pause().enter();
    ASSERT_EQ(menu_select(items, "esc").value(), "2");
    const std::string shown = term.screen_text();
    EXPECT_NE(shown.find("  >  2  Two"), std::string::npos) << shown;
    EXPECT_NE(shown.find("----- a notice under the table\n>"), std::string::npos) << shown;
    screen_replay(screen_mark());
    EXPECT_EQ(term.screen_text(), shown);
  }
}

// An answered menu is kept as a menu, not as the rows of the width it was answered at: laid out at
// another width, the screen's rows are those a live menu has at that width (a label on one row
// with its hint where there is room, broken under itself and without its hint where not), every
// item in them and none counted, then the answer.
TEST_F(MenuTest, AnAnsweredMenuIsLaidOutAtEachWidth) {
  const std::vector<MenuItem> items = {
      {"1", "Post-quantum encryption", "ML-KEM-768 + local PQ key"}, {"2", "Encrypt", "local-key encryption"},
      {"3", "Encrypt for user", "recipient public key"},         {"", "", ""},
      {"4", "Decrypt local bundle", "open protected .zubf"},      {"5", "Download & decrypt", "get bundle"},
      {"6", "Sign file", "prove author and integrity"},           {"10", "Show encryption key", "key for incoming files"},
  };
  struct Case {
    std::uint16_t cols, rows;  // the window the menu is answered in
    std::uint16_t later;       // the width it is laid out at afterwards
  } cases[] = {{30, 10, 80}, {30, 10, 200}, {80, 24, 30}, {200, 40, 36}};
  auto plain = [](std::string row) {
    row = without_escape_sequences(row);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("answered at {}x{}, laid out at {}", c.cols, c.rows, c.later));
    std::vector<std::string> kept;
    {
      test::FakeTerminal window(c.cols, c.rows);
      clear_screen();
      out("TITLE\n");
      menu_render(items, kBackEnglish, false, 0);
      window.pause().type("2").enter();
      ASSERT_EQ(menu_select(items, "esc").value(), "2");
      window.set_size(platform::TermSize{c.later, 60});
      for (const auto& row : lay_out_kept(screen_mark(), c.later).rows) kept.push_back(plain(row.text));
    }
    // The same menu live in a window of that width tall enough for all of it.
    test::FakeTerminal live(c.later, 60);
    clear_screen();
    out("TITLE\n");
    menu_render(items, kBackEnglish, true, 0);
    std::vector<std::string> expected;
    for (std::size_t r = 0; r < 60; ++r) expected.push_back(live.row(r));
    while (!expected.empty() && expected.back().empty()) expected.pop_back();
    expected.push_back("> 2");
    EXPECT_EQ(kept, expected) << live.screen_text();
  }
  platform::set_console_for_tests(&term);
}

// A resize draws the whole screen again, as it now stands: what the screen showed above the
// menu, the rows with the highlight where it was, the text typed so far. What the terminal left
// of the old layout is gone.
TEST_F(MenuTest, ResizeDrawsTheScreenAgain) {
  const std::vector<MenuItem> items = {{"1", "One", ""}, {"2", "Two", ""}};
  clear_screen();
  out("ZUB — TITLE\n");
  menu_render(items, kNoBackRow, false, 0);
  term.pause().key(Key::kDown).type("2");
  term.pause().event(platform::key_named(Key::kResize));
  term.pause().enter();
  // Wrapped remains of the narrower layout, written past the screen's own output.
  auto select = [&] {
    (void)term.write("\x1b[6;1Hwrapped remains");
    return menu_select(items, "esc");
  };
  EXPECT_EQ(select().value(), "2");
  EXPECT_EQ(term.row(0), "ZUB — TITLE");
  EXPECT_EQ(term.row(1), "     1  One");
  EXPECT_EQ(term.row(2), "  >  2  Two");
  EXPECT_EQ(term.row(3), "> 2");
  EXPECT_EQ(term.screen_text().find("wrapped remains"), std::string::npos) << term.screen_text();
}

// A menu of sixteen rows under a five-line head in a 60x16 window: every arrow key leaves the
// head where it is, one highlighted row in view, and no row on the screen twice.
// A head taller than the room the table leaves it (a long row broken in two among them) keeps its
// title, shows what fits and counts the rest; PgDn and PgUp move its window, so that every row
// is reached, and the counts always add up to the rows left out. A menu asked to keep the head's
// top starts there; without the request, at the head's end.
TEST_F(MenuTest, AHeadTallerThanTheWindowKeepsItsTitleAndCountsWhatItLeavesOut) {
  const std::vector<MenuItem> items{{"1", "One", ""}, {"2", "Two", ""}, {"3", "Three", ""}};
  std::vector<std::string> body{std::string(30, 'w'), std::string(15, 'w')};
  for (int i = 1; i <= 9; ++i) body.push_back(fmt::format("head {}", i));
  auto count_in = [](const std::string& row, std::string_view arrow) -> std::size_t {
    if (!row.starts_with("  " + std::string(arrow) + " ")) return 0;
    return std::stoul(row.substr(2 + arrow.size() + 1));
  };
  for (const bool keep : {true, false}) {
    std::set<std::string> reached;
    for (int pages = 0; pages <= 12; ++pages) {
      SCOPED_TRACE(fmt::format("keep {} pages {}", keep, pages));
      test::FakeTerminal small(30, 10);
      clear_screen();
      out("TITLE\n");
      out(std::string(45, 'w') + "\n");
      for (int i = 1; i <= 9; ++i) out(fmt::format("head {}\n", i));
      if (keep) menu_keep_head_top();
      menu_render(items, kBackEnglish, false, 0);
      small.pause();
      for (int p = 0; p < pages; ++p) small.key(keep ? Key::kPageDown : Key::kPageUp);
      small.type("2").enter();
      ASSERT_EQ(menu_select(items, "esc").value(), "2");
      ASSERT_EQ(small.row(0), "TITLE") << small.screen_text();
      std::size_t above = 0, below = 0, shown = 0;
      for (std::size_t r = 1; r < 10; ++r) {
        const std::string row = small.row(r);
        if (row.find("One") != std::string::npos) {
          EXPECT_EQ(small.row(r + 1), "     2  Two") << small.screen_text();
          break;
        }
        above += count_in(row, "↑");
        below += count_in(row, "↓");
        if (std::find(body.begin(), body.end(), row) != body.end()) {
          ++shown;
          reached.insert(row);
        }
      }
      EXPECT_GT(shown, 0u) << small.screen_text();
      EXPECT_EQ(above + shown + below, body.size()) << small.screen_text();
    }
    EXPECT_EQ(reached.size(), body.size());
  }
  platform::set_console_for_tests(&term);
}

TEST_F(MenuTest, ATallerMenuThanTheWindowKeepsItsHeadAndTheHighlightInView) {
  test::FakeTerminal small(60, 16);
  std::vector<MenuItem> items;
  for (int i = 1; i <= 16; ++i)
    items.push_back({fmt::format("{}", i), fmt::format("Row number {}", i), "hint"});
  items[5] = {"", "", ""};  // separators are lines of the window too
  const std::vector<std::string> head = {"HEAD 1", "HEAD 2", "HEAD 3", "HEAD 4", "HEAD 5"};
  struct Step {
    std::vector<Key> keys;
    std::string chosen;
  } steps[] = {
      {{}, "1"},
      {{Key::kUp}, "16"},  // wraps to the last row
      {{Key::kUp, Key::kUp, Key::kUp}, "14"},
      {{Key::kDown, Key::kDown, Key::kDown, Key::kDown}, "5"},
      {{Key::kDown, Key::kDown, Key::kDown, Key::kDown, Key::kDown}, "7"},  // over the separator
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.chosen);
    clear_screen();
    for (const auto& line : head) out(line + "\n");
    menu_render(items, kBackEnglish, false, 0);
    small.pause();
    for (Key key : step.keys) small.key(key);
    small.enter();
    ASSERT_EQ(menu_select(items, "esc").value(), step.chosen);
    for (std::size_t r = 0; r < head.size(); ++r) EXPECT_EQ(small.row(r), head[r]) << small.screen_text();
    std::vector<std::string> marked;
    std::set<std::string> seen;
    for (std::size_t r = 0; r < 16; ++r) {
      const std::string row = small.row(r);
      if (row.starts_with("  > ")) marked.push_back(row);
      if (row.empty()) continue;
      EXPECT_TRUE(seen.insert(row).second) << "twice: " << row << "\n" << small.screen_text();
    }
    ASSERT_EQ(marked.size(), 1u) << small.screen_text();
    EXPECT_NE(marked[0].find(fmt::format("Row number {} ", step.chosen)), std::string::npos) << marked[0];
    EXPECT_NE(small.screen_text().find("ESC < Back"), std::string::npos) << small.screen_text();
  }
  platform::set_console_for_tests(&term);
}

// Labels of two rows each in a window of the table (36x10): every arrow key leaves the head where
// it is, one highlighted row in view with the rest of its label under it, nothing cut, and a
// label the window has no room for whole is counted, never shown in part.
TEST_F(MenuTest, LabelsOfTwoRowsInAWindowStayWholeUnderTheHighlight) {
  test::FakeTerminal small(36, 10);
  std::vector<MenuItem> items;
  for (int i = 1; i <= 6; ++i)
    items.push_back({fmt::format("{}", i), fmt::format("Label number {} of the menu rows", i), "hint"});
  for (int downs = 0; downs < 8; ++downs) {
    SCOPED_TRACE(downs);
    clear_screen();
    out("HEAD\n");
    menu_render(items, kBackEnglish, false, 0);
    small.pause();
    for (int i = 0; i < downs; ++i) small.key(Key::kDown);
    small.enter();
    const std::string chosen = fmt::format("{}", downs % 6 + 1);
    ASSERT_EQ(menu_select(items, "esc").value(), chosen);
    EXPECT_EQ(small.row(0), "HEAD") << small.screen_text();
    std::size_t marked = 0;
    for (std::size_t r = 0; r < 10; ++r) {
      // Every label in view is whole: a row free or not, no first row stands without its second.
      if (small.row(r).find("  Label number ") != std::string::npos) {
        EXPECT_EQ(small.row(r + 1), "       rows") << small.screen_text();
      }
      if (!small.row(r).starts_with("  > ")) continue;
      ++marked;
      EXPECT_EQ(small.row(r), "  > " + chosen + "  Label number " + chosen + " of the menu") << small.screen_text();
      EXPECT_EQ(small.row(r + 1), "       rows") << small.screen_text();
    }
    EXPECT_EQ(marked, 1u) << small.screen_text();
    EXPECT_EQ(small.screen_text().find("…"), std::string::npos) << small.screen_text();
  }
  platform::set_console_for_tests(&term);
}

// Labels of two rows each in a window of the table (36x10): the marks over and under it count the
// items out of view, not the rows their labels take, so that every item is shown or counted
// wherever the highlight is.
TEST_F(MenuTest, TheMarksOfAWindowCountItemsNotTheRowsOfTheirLabels) {
  test::FakeTerminal small(36, 10);
  std::vector<MenuItem> items;
  for (int i = 1; i <= 6; ++i)
    items.push_back({fmt::format("{}", i), fmt::format("Label number {} of the menu rows", i), ""});
  for (std::size_t selected = 0; selected < items.size(); ++selected) {
    SCOPED_TRACE(selected);
    clear_screen();
    out("HEAD\n");
    menu_render(items, kBackEnglish, true, selected);
    std::size_t keys = 0;
    std::size_t counted = 0;
    bool marked = false;
    for (std::size_t r = 0; r < 10; ++r) {
      const std::string row = small.row(r);
      for (const char* mark : {"↑ ", "↓ "}) {
        if (!row.starts_with(std::string("  ") + mark)) continue;
        counted += std::stoul(row.substr(2 + std::string_view(mark).size()));
        marked = true;
      }
      if (row.size() > 4 && (row.starts_with("  > ") || row.starts_with("    ")) && row[4] != ' ') ++keys;
    }
    EXPECT_TRUE(marked) << small.screen_text();
    EXPECT_EQ(keys + counted, items.size()) << small.screen_text();
  }
  platform::set_console_for_tests(&term);
}

// The marks over and under a window of the table speak the interface's language also in a menu
// without a Back row (the main menu's kind), as in the others.
TEST_F(MenuTest, ScrollMarksFollowTheInterfaceLanguage) {
  std::vector<MenuItem> items;
  for (int i = 1; i <= 16; ++i) items.push_back({fmt::format("{}", i), fmt::format("Row {}", i), ""});
  struct Case {
    const char* lang;
    unsigned mode;
    const char* below;
    const char* above;
  } cases[] = {
      {"ru", kNoBackRow, "↓ ещё", "↑ ещё"},
      {"en", kNoBackRow, "↓ ", "↑ "},
      {"ru", kBackRussian, "↓ ещё", "↑ ещё"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.mode));
    std::ofstream(ui_lang_path()) << c.lang;
    test::FakeTerminal small(60, 12);
    clear_screen();
    menu_render(items, c.mode, true, 0);
    EXPECT_NE(small.screen_text().find(c.below), std::string::npos) << small.screen_text();
    EXPECT_EQ(small.screen_text().find(std::string(c.lang) == "ru" ? "more" : "ещё"), std::string::npos)
        << small.screen_text();
    clear_screen();
    menu_render(items, c.mode, true, 15);
    EXPECT_NE(small.screen_text().find(c.above), std::string::npos) << small.screen_text();
  }
  platform::set_console_for_tests(&term);
}

// A hint with no room in its row is left out rather than cut; only a label longer than the whole
// row is cut, and says so with "…".
TEST_F(MenuTest, AHintWithoutRoomIsLeftOutAndALongerLabelGoesOnUnderItself) {
  test::FakeTerminal narrow(60, 16);
  const std::vector<MenuItem> items = {
      {"Ctrl+C", "Log out profile", "login requires the profile key"},
      {"1", std::string(70, 'L'), ""},
      {"2", "Short", "fits"},
      {"3", "Login with the profile key of this device, as shown when it was made", "hint"}};
  menu_render(items, kNoBackRow, true, 3);
  const std::string no_hint = narrow.row(0);
  EXPECT_TRUE(no_hint.ends_with("Log out profile")) << no_hint;
  EXPECT_EQ(no_hint.find("…"), std::string::npos) << no_hint;
  // Nothing of a label is cut: the rest goes on in the next row, under the label's start.
  EXPECT_EQ(narrow.row(1), "    1  " + std::string(52, 'L'));
  EXPECT_EQ(narrow.row(2), "       " + std::string(18, 'L'));
  EXPECT_TRUE(narrow.row(3).ends_with(". fits")) << narrow.row(3);
  // A label broken at its blanks has no hint; the mark stands on its first row only.
  EXPECT_EQ(narrow.row(4), "  > 3  Login with the profile key of this device, as shown");
  EXPECT_EQ(narrow.row(5), "       when it was made");
  EXPECT_EQ(narrow.screen_text().find("…"), std::string::npos) << narrow.screen_text();
  platform::set_console_for_tests(&term);
}

// A long paste at a menu's input line shows its end on that one row: nothing wraps onto the rows
// below, and the whole text is the answer.
TEST_F(MenuTest, ALongPasteStaysOnTheInputRow) {
  test::FakeTerminal small(60, 16);
  const std::vector<MenuItem> items = {{"1", "One", ""}, {"2", "Two", ""}};
  std::string pasted;
  for (int i = 0; pasted.size() < 505; ++i) pasted += fmt::format("word{} ", i);
  pasted.resize(504);
  pasted += "Z";
  out("HEAD\n");
  menu_render(items, kBackEnglish, false, 0);
  small.pause().type(pasted).enter();
  ASSERT_EQ(menu_select(items, "esc").value(), pasted);
  EXPECT_EQ(small.row(0), "HEAD");
  EXPECT_EQ(small.row(1), "  >  1  One");
  EXPECT_EQ(small.row(3), "  ESC < Back");
  const std::string input = small.row(4);
  EXPECT_TRUE(input.starts_with("> …")) << input;
  EXPECT_TRUE(input.ends_with("Z")) << input;
  for (std::size_t r = 5; r < 16; ++r) EXPECT_EQ(small.row(r), "") << small.screen_text();
  platform::set_console_for_tests(&term);
}

// A confirmation ends only on "1", "2" or Esc, whatever else is typed; a resize meanwhile draws
// the whole question again for the new size. An answer counts only once the question stood in
// view the time it takes to see it: one typed ahead, or come with the resize that drew it again,
// answers nothing, and the keys waiting behind an answer taken are dropped with it: the screen
// after it passes them over at its first look.
TEST_F(MenuTest, ConfirmationAnswersAndResize) {
  const platform::ConsoleOwnsMode owns;
  struct Case {
    const char* name;
    std::function<void(test::FakeTerminal&)> keys;
    bool confirmed;
    std::size_t drawn;
  };
  const Case cases[] = {
      {"one", [](test::FakeTerminal& t) { t.look().type("x").look().type("1"); }, true, 1},
      {"two", [](test::FakeTerminal& t) { t.look().type("2"); }, false, 1},
      {"esc", [](test::FakeTerminal& t) { t.look().esc(); }, false, 1},
      {"resize, then one",
       [](test::FakeTerminal& t) {
         t.pause().event(platform::key_named(Key::kResize)).look().type("1");
       },
       true, 2},
      {"one typed ahead, then two", [](test::FakeTerminal& t) { t.type("1").look().type("2"); }, false, 1},
      {"two and Enter typed ahead, then one", [](test::FakeTerminal& t) { t.type("2").enter().look().type("1"); },
       true, 1},
      {"one with the resize, then two",
       [](test::FakeTerminal& t) { t.look().event(platform::key_named(Key::kResize)).type("1").look().type("2"); },
       false, 2},
      {"one seen, Enter and a key behind it", [](test::FakeTerminal& t) { t.look().type("1").enter().type("2"); },
       true, 1},
  };
  const std::string question =
      "Really?\nIt cannot be undone.\n" + std::string(40, '-') + "\n  1 — Yes\n  2 — No\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    term.clear_transcript();
    c.keys(term);
    auto answer = confirm_one_or_two({"Really?", "It cannot be undone."}, "Yes", "No");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, c.confirmed);
    const std::string plain = term.plain();
    std::size_t drawn = 0;
    for (auto at = plain.find(question); at != std::string::npos; at = plain.find(question, at + 1))
      ++drawn;
    EXPECT_EQ(drawn, c.drawn) << plain;
    auto& next_screen = platform::console();
    ASSERT_TRUE(next_screen.enter_raw());
    EXPECT_FALSE(next_screen.poll_event(std::chrono::milliseconds(0)).value_or(true));
    ASSERT_TRUE(next_screen.leave_raw());
    EXPECT_EQ(term.pending_input(), 0u);
  }
}

// What a screen writes under its table (a notice) is written whatever the window: in one too low
// for the head's title and count, the table's least window, the input line and the notice, the
// notice's rows are rows of the head's view, after the head's own: counted there, and PgDn brings
// them into view (the last one included), the head keeping its title and the input line its row.
// Drawn again after a resize, the highlight moved after it redraws the table where it stands.
// A count row never shows a side with nothing left out.
TEST_F(MenuTest, RowsUnderATableAreShownOrCounted) {
  const std::vector<MenuItem> items = {{"1", "One", ""}, {"2", "Two", ""}, {"3", "Three", ""}};
  const std::vector<std::string> under = {"under 1", "under 2", "under 3", "under 4"};
  for (std::uint16_t rows = 9; rows <= 16; ++rows) {
    for (const bool resized : {false, true}) {
      SCOPED_TRACE(fmt::format("{} rows{}", rows, resized ? ", resized" : ""));
      test::FakeTerminal small(30, rows);
      clear_screen();
      out("TITLE\nhead 1\nhead 2\nhead 3\n");
      std::string under_text;
      for (const std::string& row : under) under_text += row + "\n";
      menu_rows_under(under_text);
      menu_render(items, kBackEnglish, false, 0);
      small.pause().key(Key::kDown);
      if (resized) small.pause().event(platform::key_named(Key::kResize));
      small.pause().key(Key::kDown);
      for (int page = 0; page < 8; ++page) small.pause().key(Key::kPageDown);
      // The script ends with the menu waiting: the window as it stands then.
      EXPECT_FALSE(menu_select(items, "esc"));
      const std::string shown = small.screen_text();
      EXPECT_EQ(small.row(0), "TITLE") << shown;
      std::size_t back = rows;
      for (std::size_t r = 0; r < rows; ++r)
        if (small.row(r) == "  ESC < Back") back = r;
      ASSERT_LT(back, rows) << shown;
      EXPECT_TRUE(small.row(back - 1).starts_with("  >") && small.row(back - 1).ends_with("Three")) << shown;
      // The last row under the table is in view: under the table with all the others, or in the
      // head's view paged to its end.
      std::size_t r = back + 1;
      if (small.row(r) == under[0]) {
        for (const std::string& row : under) EXPECT_EQ(small.row(r++), row) << shown;
      } else {
        std::size_t at = 0;
        while (at < back && small.row(at) != under.back()) ++at;
        EXPECT_LT(at, back) << "the last row under the table is never reached\n" << shown;
      }
      EXPECT_EQ(small.row(r), ">") << shown;
      EXPECT_EQ(shown.find("↑ 0"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("↓ 0"), std::string::npos) << shown;
    }
  }
  platform::set_console_for_tests(&term);
}

// A blank row a screen writes under its table sets its input line apart and shows nothing: a
// window too low for it leaves it out, so that the head's counts are of the head's own rows and no
// page of the head is a blank row past its end. Each view of a six-row head paged from its end
// to its top in windows of six and seven rows, drawn anew and after a resize.
TEST_F(MenuTest, ABlankRowUnderTheTableIsNoRowOfTheHeadsView) {
  const std::vector<MenuItem> items = {{"1", "Connect node", ""}, {"2", "Reward wallet", ""}, {"3", "Start", ""},
                                       {"4", "Status", ""},       {"5", "Stop", ""},          {"0", "Back", ""}};
  const std::vector<std::string> head = {"TITLE", "-----------------------------", "", "Status: found", "Wallet: not set", ""};
  static const std::regex count("^  (?:\xE2\x86\x91 ([0-9]+) ?)?(?:\xE2\x86\x93 ([0-9]+) )?rows?$");
  for (std::uint16_t rows = 6; rows <= 7; ++rows) {
    for (const bool resized : {false, true}) {
      for (int pages = 0; pages <= 7; ++pages) {
        SCOPED_TRACE(fmt::format("30x{}{}, {} pages up", rows, resized ? " resized" : "", pages));
        test::FakeTerminal small(30, rows);
        clear_screen();
        for (const std::string& row : head) out(row + "\n");
        menu_render(items, kNoBackRow, false, 0);
        out("\n");
        small.pause();
        if (resized) small.event(platform::key_named(Key::kResize)).pause();
        for (int p = 0; p < pages; ++p) small.key(Key::kPageUp).pause();
        EXPECT_FALSE(menu_select(items, "esc"));
        const std::string shown = small.screen_text();
        std::size_t counted = 0, in_view = 0, r = 0;
        for (; r < rows && small.row(r).find("1  Connect node") == std::string::npos; ++r) {
          std::smatch m;
          const std::string row = small.row(r);
          if (std::regex_match(row, m, count)) {
            for (std::size_t i : {1u, 2u})
              if (m[i].matched) counted += std::stoul(m[i].str());
          } else {
            ++in_view;
          }
        }
        ASSERT_LT(r, rows) << "no table\n" << shown;
        EXPECT_GT(in_view, 0u) << shown;
        EXPECT_EQ(in_view + counted, head.size()) << shown;
      }
    }
  }
  platform::set_console_for_tests(&term);
}

// A window too low for a head and the table's least window: the table gives up rows of its window
// for the head, where it keeps its highlighted item and a count (its Back row last), so that the
// head's rows are counted, never dropped uncounted, and one of them is in view with the count, so
// that a page brings the others; in a window of four rows the head's one row is its count.
TEST_F(MenuTest, AHeadInAWindowTooLowForItIsCountedAboveTheTable) {
  const std::vector<MenuItem> items = {{"1", "Menu guide", ""}, {"2", "Storage vs Secure Files", ""}, {"3", "Russian", ""}};
  for (std::uint16_t rows = 4; rows <= 8; ++rows) {
    SCOPED_TRACE(fmt::format("30x{}", rows));
    test::FakeTerminal small(30, rows);
    clear_screen();
    out("TITLE\nhead 1\nhead 2\nhead 3\n");
    menu_render(items, kBackEnglish, false, 0);
    EXPECT_FALSE(menu_select(items, "esc"));
    const std::string shown = small.screen_text();
    std::size_t counted = 0, seen = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::string row = small.row(r);
      if (row == "TITLE" || row.starts_with("head ")) ++seen;
      // The head's counts ("rows"), not the table's ("more").
      static const std::regex count("^  (?:\xE2\x86\x91 ([0-9]+) ?)?(?:\xE2\x86\x93 ([0-9]+) )?rows?$");
      std::smatch m;
      if (std::regex_match(row, m, count))
        for (std::size_t i : {1u, 2u})
          if (m[i].matched) counted += std::stoul(m[i].str());
    }
    EXPECT_EQ(seen + counted, 4u) << shown;
    if (rows > 4) {
      EXPECT_GT(seen, 0u) << "the head's count alone\n" << shown;
    }
    EXPECT_NE(shown.find("> 1  Menu guide"), std::string::npos) << shown;
    if (rows > 5) {
      EXPECT_NE(shown.find("ESC < Back"), std::string::npos) << shown;
    }
    // The table's counts in one row name only a side with items left out.
    EXPECT_EQ(shown.find("\xE2\x86\x91 0"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\xE2\x86\x93 0"), std::string::npos) << shown;
  }
  platform::set_console_for_tests(&term);
}

// A highlighted item whose label takes two rows, under a head of two rows, in windows of six and
// seven rows: the table gives up its Back row before the label, which is shown whole with the
// count of the items under it, never replaced by the window it would need.
TEST_F(MenuTest, ALowWindowShowsATwoRowLabelBeforeTheBackRow) {
  const std::vector<MenuItem> items = {
      {"1", "ZUB Wallet Post-Quantum signature", ""}, {"2", "Multi Wallet BIP", ""}, {"3", "History", ""}};
  for (std::uint16_t rows = 6; rows <= 7; ++rows) {
    SCOPED_TRACE(fmt::format("30x{}", rows));
    test::FakeTerminal small(30, rows);
    clear_screen();
    out("ZUB \xE2\x80\x94 WALLET\n-----------------------------\n");
    menu_render(items, kBackEnglish, false, 0);
    EXPECT_FALSE(menu_select(items, "esc"));
    const std::string shown = small.screen_text();
    EXPECT_EQ(shown.find("(needs"), std::string::npos) << shown;
    const std::size_t first = shown.find("> 1  ZUB Wallet");
    ASSERT_NE(first, std::string::npos) << shown;
    EXPECT_NE(shown.find("signature", first), std::string::npos) << shown;
    EXPECT_NE(shown.find("\xE2\x86\x93 2 more"), std::string::npos) << shown;
    if (rows > 6) {
      EXPECT_NE(shown.find("ESC < Back"), std::string::npos) << shown;
    }
  }
  platform::set_console_for_tests(&term);
}

// A list whose items are each too tall for the window tells them apart and says once the window it
// needs: each item keeps a row with its key, and only the first of them says the window, in either
// language, never one notice alike for each.
TEST_F(MenuTest, ItemsTooTallForTheWindowKeepTheirKeys) {
  const std::string label = "a label long enough to take several rows of a narrow window whatever it says";
  const std::vector<MenuItem> items = {{"1", label, ""}, {"2", label, ""}, {"3", label, ""}};
  for (const unsigned mode : {kBackEnglish, kBackRussian})
    for (std::uint16_t rows = 5; rows <= 6; ++rows) {
      SCOPED_TRACE(fmt::format("30x{}, mode {}", rows, mode));
      test::FakeTerminal low(30, rows);
      clear_screen();
      out("TITLE\n");
      menu_render(items, mode, false, 0);
      EXPECT_FALSE(menu_select(items, "esc"));
      const std::string shown = low.screen_text();
      static const std::regex item_row(R"(^  [ >] ([0-9])(  \((needs|нужно) [0-9]+ (rows|строк)\))?$)");
      std::set<std::string> keys;
      std::size_t notices = 0;
      for (std::size_t r = 0; r < rows; ++r) {
        const std::string row = low.row(r);
        std::smatch m;
        if (!std::regex_match(row, m, item_row)) continue;
        keys.insert(m[1].str());
        notices += m[2].matched ? 1 : 0;
      }
      EXPECT_EQ(notices, 1u) << shown;
      EXPECT_EQ(keys.size(), items.size()) << shown;
    }
  platform::set_console_for_tests(&term);
}

// The window a label too tall for the table names is one that shows it whole: there the
// highlighted item's label stands whole, in a window a row lower it is still the notice. Heads of
// several heights, labels of several lengths, either language.
TEST_F(MenuTest, TheWindowATooTallLabelNamesShowsItWhole) {
  const std::string longer = "a label long enough to take several rows of a narrow window whatever it says, finis";
  const struct {
    std::uint16_t cols;
    std::size_t head_rows;
    std::size_t items;
    unsigned mode;
  } cases[] = {{20, 1, 3, kBackEnglish}, {20, 4, 3, kBackRussian}, {24, 2, 1, kBackEnglish},
               {30, 6, 4, kBackRussian}, {20, 0, 2, kNoBackRow},   {26, 3, 5, kBackEnglish}};
  static const std::regex notice(R"(\((?:needs|нужно) ([0-9]+))");
  for (const auto& c : cases) {
    std::vector<MenuItem> items;
    for (std::size_t i = 1; i <= c.items; ++i) items.push_back({fmt::format("{}", i), longer, ""});
    const std::size_t selected = c.items / 2;
    // The screen at `rows`, and the figure of its notice while the highlighted label is not whole
    // (none once it is).
    const auto shown_at = [&](std::size_t rows, std::string& screen) -> std::optional<std::size_t> {
      test::FakeTerminal window(c.cols, static_cast<std::uint16_t>(rows));
      clear_screen();
      out("TITLE\n");
      for (std::size_t i = 1; i < c.head_rows; ++i) out(fmt::format("head row {}\n", i));
      menu_render(items, c.mode, true, selected);
      screen = window.screen_text();
      std::smatch m;
      if (screen.find("finis") != std::string::npos || !std::regex_search(screen, m, notice)) return std::nullopt;
      return std::stoul(m[1].str());
    };
    std::size_t noticed = 0;
    for (std::size_t rows = 4; rows <= 14; ++rows) {
      SCOPED_TRACE(fmt::format("{}x{}, head {}, {} items, mode {}", c.cols, rows, c.head_rows, c.items, c.mode));
      std::string low;
      const std::optional<std::size_t> needs = shown_at(rows, low);
      if (!needs) continue;
      ++noticed;
      ASSERT_GT(*needs, rows) << low;
      std::string there;
      EXPECT_FALSE(shown_at(*needs, there)) << "at the window it names:\n" << there << "\nfrom:\n" << low;
      EXPECT_NE(there.find("finis"), std::string::npos) << there;
      std::string lower;
      if (*needs - 1 > rows) {
        EXPECT_TRUE(shown_at(*needs - 1, lower)) << "a row lower shows it too:\n" << lower;
      }
    }
    EXPECT_GT(noticed, 0u) << c.cols << " " << c.head_rows;
  }
  platform::set_console_for_tests(&term);
}

// A send's confirmation under a head taller than the window: its first view shows what it
// confirms, and Enter there, typed or on the highlight, is taken. Paged away from it, Enter is
// not taken: the head's view moves back to show it whole, and the next Enter is taken, alone or
// with the key typed again (the key typed for the Enter that waited is not left on the line, where
// the two would make "11", which names no item).
TEST_F(MenuTest, AConfirmationTakesEnterOnlyWhileWhatItConfirmsIsInView) {
  const std::vector<MenuItem> items{{"1", "Confirm and send", "", MenuGate::confirms_head}};
  const struct {
    int pages;
    std::string typed;
    bool first_enter_taken;
  } cases[] = {{0, "", true}, {0, "1", true}, {3, "", false}, {3, "1", false}, {1, "1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("PgDn x{}, typed '{}'", c.pages, c.typed));
    for (const std::optional<std::string>& again : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>(c.typed)}) {
      SCOPED_TRACE(again ? "then '" + *again + "' and Enter" : "no second Enter");
      const bool enter_again = again.has_value();
      test::FakeTerminal small(40, 10);
      clear_screen();
      out("SEND\n");
      for (int i = 1; i <= 6; ++i) out(fmt::format("sender {}\n", i));
      {
        const KeptTogether what_is_confirmed;
        out("Recipient: r-0001\n");
        out("Amount: 12.5\n");
      }
      out("-----\n");
      for (int i = 1; i <= 6; ++i) out(fmt::format("after {}\n", i));
      menu_render(items, kBackEnglish, false, 0);
      small.look();
      for (int p = 0; p < c.pages; ++p) small.key(Key::kPageDown);
      small.type(c.typed).enter();
      if (again) small.look().type(*again).enter();
      small.esc();
      const std::string answer = menu_select(items, "esc").value();
      const std::string shown = small.screen_text();
      EXPECT_EQ(answer, c.first_enter_taken || enter_again ? "1" : "esc") << shown;
      if (!c.first_enter_taken && !enter_again) {
        // Esc after the Enter that waited: the rows it brought into view stand above the menu.
        EXPECT_NE(shown.find("Recipient: r-0001\nAmount: 12.5\n"), std::string::npos) << shown;
      }
    }
  }
  platform::set_console_for_tests(&term);
}

// A window too low for what a confirmation confirms says the window it needs: that window shows it
// and takes Confirm, one row less still waits. In the rooms where the rows under the table give
// way too (six rows and fewer) as in taller ones; the head's notice names the same window.
TEST_F(MenuTest, TheWindowAConfirmationWaitsForIsTheOneThatShowsIt) {
  const std::vector<MenuItem> items{{"1", "Confirm and send", "", MenuGate::confirms_head}};
  auto draw = [&](test::FakeTerminal& window) {
    clear_screen();
    out("SEND ZUB\n");
    out("-----\n");
    for (int i = 1; i <= 5; ++i) out(fmt::format("From row {}\n", i));
    {
      const KeptTogether what_is_confirmed;
      out("Recipient: " + value_rows(std::string(40, 'b')) + "\n");
      out("Amount ZUB: 2.5\n");
    }
    out("-----\n");
    menu_render(items, kBackEnglish, false, 0);
    return window.screen_text();
  };
  auto needs_in = [](const std::string& shown, const std::string& words) -> std::size_t {
    std::smatch found;
    if (!std::regex_search(shown, found, std::regex(words + "([0-9]+) rows\\)"))) return 0;
    return std::stoul(found[1].str());
  };
  std::set<std::size_t> asked;
  for (std::uint16_t rows = 4; rows <= 9; ++rows) {
    SCOPED_TRACE(fmt::format("30x{}", rows));
    test::FakeTerminal low(30, rows);
    const std::string shown = draw(low);
    const std::size_t needs = needs_in(shown, "\\(needs ");
    if (needs == 0) continue;
    if (const std::size_t head_needs = needs_in(shown, "\\(needs a window of "); head_needs > 0) {
      EXPECT_EQ(head_needs, needs) << shown;
    }
    asked.insert(needs);
    {
      test::FakeTerminal enough(30, static_cast<std::uint16_t>(needs));
      const std::string there = draw(enough);
      EXPECT_NE(there.find("Confirm and send"), std::string::npos) << "still waits at 30x" << needs << "\n" << there;
      EXPECT_NE(there.find("Amount ZUB: 2.5"), std::string::npos) << there;
    }
    {
      test::FakeTerminal short_one(30, static_cast<std::uint16_t>(needs - 1));
      const std::string there = draw(short_one);
      EXPECT_EQ(there.find("Confirm and send"), std::string::npos) << "taken at 30x" << needs - 1 << "\n" << there;
    }
  }
  EXPECT_FALSE(asked.empty());
  platform::set_console_for_tests(&term);
}

// What the screen keeps of an answered menu keeps a label of several rows whole: no view of the
// screen a later pause shows in a low window holds a part of it.
TEST_F(MenuTest, AnAnsweredMenusLabelOfSeveralRowsIsKeptWhole) {
  for (const std::uint16_t cols : {24, 30}) {
    SCOPED_TRACE(cols);
    test::FakeTerminal narrow(cols, 10);
    clear_screen();
    out("SEND ZUB\n");
    for (int i = 1; i <= 12; ++i) out(fmt::format("row {}\n", i));
    const std::vector<MenuItem> items{{"1", "Подтвердить и отправить", ""}};
    menu_render(items, kBackRussian, false, 0);
    narrow.pause().enter();
    ASSERT_EQ(menu_select(items, "esc").value(), "1");
    const KeptRows laid = lay_out_kept(screen_mark(), cols);
    std::size_t first_row = laid.rows.size();
    for (std::size_t r = 0; r < laid.rows.size(); ++r)
      if (laid.rows[r].text.find("Подтвердить") != std::string::npos) first_row = r;
    ASSERT_LT(first_row + 1, laid.rows.size());
    ASSERT_NE(laid.rows[first_row + 1].text.find("отправить"), std::string::npos);
    const ScreenRows rows = screen_rows_of(laid);
    for (std::size_t room = 3; room <= 8; ++room) {
      ScreenView view = view_top(rows, room);
      for (int page = 0; page < 20; ++page) {
        const bool first_shown = view.shows_whole({first_row, first_row + 1});
        const bool second_shown = view.shows_whole({first_row + 1, first_row + 2});
        EXPECT_EQ(first_shown, second_shown) << "room " << room << ", a view from row " << view.first;
        const ScreenView next = page_down(rows, room, view);
        if (next == view) break;
        view = next;
      }
    }
  }
  platform::set_console_for_tests(&term);
}

// A question that cannot be undone takes "1" only while it and its answers are in view: a window
// too low for them says the window they need and "1" waits; a window that shows them takes it.
TEST_F(MenuTest, AQuestionThatCannotBeUndoneTakesOneOnlyWhileItIsInView) {
  const std::vector<std::string_view> tall = {"Delete report.txt?", "line 1", "line 2", "line 3", "line 4",
                                              "line 5", "line 6", "It cannot be undone."};
  const struct {
    const char* name;
    std::uint16_t rows;
    std::function<void(test::FakeTerminal&)> keys;
    bool confirmed;
  } cases[] = {
      {"too low, then Esc", 6, [](test::FakeTerminal& t) { t.look().type("1").look().esc(); }, false},
      {"too low, one and one, then two", 6,
       [](test::FakeTerminal& t) { t.look().type("1").look().type("1").look().type("2"); }, false},
      {"shown, one", 14, [](test::FakeTerminal& t) { t.look().type("1"); }, true},
      {"shown, one at once, then two", 14, [](test::FakeTerminal& t) { t.type("1").look().type("2"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeTerminal low(30, c.rows);
    c.keys(low);
    auto answer = confirm_one_or_two(tall, "Yes, delete", "No, keep it");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, c.confirmed) << low.screen_text();
    EXPECT_EQ(low.pending_input(), 0u);
    if (c.rows == 6) {
      EXPECT_NE(low.screen_text().find("(needs a window of"), std::string::npos) << low.screen_text();
    }
  }
  platform::set_console_for_tests(&term);
}

}  // namespace
}  // namespace zub::app
