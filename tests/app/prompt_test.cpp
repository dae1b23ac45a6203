#include "app/prompt.hpp"
#include "app/screen_layout.hpp"
#include "core/escapes.hpp"

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/menu.hpp"
#include "core/columns.hpp"
#include "core/peer_marks.hpp"
#include "platform/console_mode.hpp"
#include "shell_fixture.hpp"
#include "support/text_lines.hpp"

namespace zub::app {
namespace {

using platform::Key;
using testing::ShellTest;

class PromptTest : public ShellTest {
 protected:
  PromptTest() : ShellTest(80, 24) {}
};

// The answer is typed on the row under its prompt only while fewer than twelve columns of the
// prompt's row remain; once given it stands after the prompt, as the screen keeps it, so that the
// screen laid out again in a wider window has no empty answer row.
TEST_F(PromptTest, InputMovesToItsOwnLineOnlyWhenFewerThanTwelveColumnsRemain) {
  // 80 columns: after a 69-character prompt 11 columns remain, after 68 there are 12.
  term.type("a").enter();
  ASSERT_TRUE(prompt_line(std::string(69, 'p')));
  EXPECT_NE(term.transcript().find("\x1b[2;1H\x1b[K"), std::string::npos) << "typed on the row under the prompt";
  EXPECT_EQ(term.row(0), std::string(69, 'p') + "a");
  EXPECT_EQ(term.row(1), "");
  const std::string kept = without_marks(screen_copy(screen_mark()).text());
  EXPECT_EQ(kept, std::string(69, 'p') + "a\n");

  test::FakeTerminal wide(80, 24);
  wide.type("a").enter();
  ASSERT_TRUE(prompt_line(std::string(68, 'p')));
  EXPECT_EQ(wide.transcript().find("\x1b[2;1H"), std::string::npos) << "typed after the prompt";
  EXPECT_EQ(wide.row(0), std::string(68, 'p') + "a");

  test::FakeTerminal narrow(20, 24);
  narrow.type("a").enter();
  ASSERT_TRUE(prompt_line(std::string(19, 'p')));
  EXPECT_EQ(narrow.row(0), std::string(19, 'p') + "a");
}

TEST_F(PromptTest, EditsAsTypedAndReturnsTheLineUntrimmed) {
  term.type("  hello ").key(Key::kHome).type("X").key(Key::kEnd).type("Y").ctrl('c')
      .key(Key::kLeft).backspace().key(Key::kDelete).enter();
  auto line = prompt_line("> ");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "X  hello");  // the space before Y removed by Backspace, Y by Delete
  EXPECT_FALSE(term.raw());
  EXPECT_EQ(term.unflushed_reads(), 0);

  test::FakeTerminal again(80, 24);
  again.type("abc").ctrl('u').type("d").ctrl('a').type("<").ctrl('e').type(">").enter();
  EXPECT_EQ(prompt_line("> ").value(), "<d>");
}

TEST_F(PromptTest, LongInputScrollsSoTheCursorStaysVisible) {
  test::FakeTerminal small(30, 5);
  std::string text(50, 'x');
  text += "END";
  small.type(text);
  small.key(Key::kHome).type("S").enter();
  // Check the picture at the moment the end is shown: replay without Home.
  test::FakeTerminal tail(30, 5);
  tail.type(text).pause();
  (void)prompt_line("> ");  // ends at the end of the script
  EXPECT_TRUE(tail.row(0).ends_with("END"));
  EXPECT_LE(text_columns(tail.row(0)), 30u);
  EXPECT_FALSE(tail.raw());
  // Home shows the start again.
  platform::set_console_for_tests(&small);
  auto line = prompt_line("> ");
  ASSERT_TRUE(line);
  EXPECT_TRUE(small.row(0).starts_with("> Sxxx"));
}

// While an answer is longer than its room, an edge beyond which a part of it is out of view
// shows "…" (the first column while its start is out, the last while its end is): nothing typed
// is hidden unsaid. The cursor stands on the character it edits, wide characters counted as the
// terminal draws them, and the answer taken at Enter is what was typed, without a mark.
TEST_F(PromptTest, AnAnswerOutOfItsRoomShowsAMarkAtTheEdgeItRunsPast) {
  const std::string path = "/home/user/Документы/отчёт за 2026/контракт-финал.pdf";
  const std::string wide = "/srv/文件夹/报告/年度总结报告二零二六.pdf";
  const std::string two_rows = "Путь вывода (папка или полный путь файла): ";
  const std::string most = "Адрес кошелька (zub1): ";
  auto times = [](std::size_t n, Key key) { return std::vector<Key>(n, key); };
  auto then = [](std::vector<Key> keys, const std::vector<Key>& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  struct Case {
    const char* what;
    std::uint16_t cols;
    std::string prompt;
    std::string typed;
    std::vector<Key> keys;  // pressed after the typing
    std::size_t row;
    std::string shown;
    std::uint16_t cursor_col;
  } cases[] = {
      {"typed to the end", 30, "File path: ", path, {}, 0, "File path: …онтракт-финал.pdf", 29},
      {"Home", 30, "File path: ", path, {Key::kHome}, 0, "File path: /home/user/Докуме…", 11},
      {"Home, then right", 30, "File path: ", path, then({Key::kHome}, times(13, Key::kRight)), 0,
       "File path: /home/user/Докуме…", 24},
      {"Home, then End", 30, "File path: ", path, {Key::kHome, Key::kEnd}, 0, "File path: …онтракт-финал.pdf", 29},
      {"left from the end past the room", 30, "File path: ", path, times(20, Key::kLeft), 0,
       "File path: …6/контракт-финал…", 12},
      {"Backspace at the end", 30, "File path: ", path, times(20, Key::kBackspace), 0,
       "File path: …енты/отчёт за 202", 29},
      {"wide characters at the end", 30, "File path: ", wide, {}, 0, "File path: …报告二零二六.pdf", 28},
      {"wide characters from Home", 30, "File path: ", wide, then({Key::kHome}, times(9, Key::kRight)), 0,
       "File path: /srv/文件夹/报告/…", 23},
      {"a prompt of two rows", 30, two_rows, path, {}, 1, "путь файла): …тракт-финал.pdf", 29},
      {"a prompt of two rows, from Home", 30, two_rows, path, {Key::kHome}, 1, "путь файла): /home/user/Доку…", 13},
      {"a prompt taking the row, its answer under it", 30, most, path, {}, 1, "…т за 2026/контракт-финал.pdf", 29},
      {"a prompt taking the row, from Home", 30, most, path, {Key::kHome}, 1, "/home/user/Документы/отчёт з…", 0},
      {"an answer that fits", 30, "File path: ", "/tmp/a.pdf", {Key::kHome}, 0, "File path: /tmp/a.pdf", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      test::FakeTerminal window(c.cols, 8);
      clear_screen();
      window.type(c.typed);
      for (Key key : c.keys) window.key(key);
      window.pause();
      (void)prompt_line(c.prompt);  // ends where the script ends, the line as the editor drew it
      EXPECT_EQ(window.row(c.row), c.shown) << window.screen_text();
      EXPECT_EQ(window.cursor().row, c.row);
      EXPECT_EQ(window.cursor().col, c.cursor_col) << window.screen_text();
    }
    test::FakeTerminal window(c.cols, 8);
    clear_screen();
    window.type(c.typed);
    for (Key key : c.keys) window.key(key);
    window.enter();
    auto answer = prompt_line(c.prompt);
    ASSERT_TRUE(answer);
    std::u32string typed = codec::utf8_code_points(c.typed).value();
    const std::size_t left = static_cast<std::size_t>(std::count(c.keys.begin(), c.keys.end(), Key::kBackspace));
    typed.erase(typed.size() - left);
    EXPECT_EQ(*answer, codec::to_utf8(typed));
  }
}

// Once answered, a line longer than its room is shown whole, from the prompt's end on, broken
// only where a row of the window ends: a blank that falls at the start of a row stays there.
TEST_F(PromptTest, TheAnswerIsShownWholeAfterEnter) {
  test::FakeTerminal small(20, 6);
  platform::set_console_for_tests(&small);
  const std::string typed = "/tmp/Квартальн отчёт за квартал 2026/a.pdf";
  small.type(typed).key(Key::kHome).enter();
  auto line = prompt_line("Path: ");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, typed);
  EXPECT_EQ(small.row(0), "Path: /tmp/Квартальн");
  EXPECT_EQ(small.row(1), " отчёт за квартал 20");
  EXPECT_EQ(small.row(2), "26/a.pdf");
  EXPECT_EQ(small.cursor().row, 3u);
  // A line that fits stays as the editor drew it.
  test::FakeTerminal wide(80, 6);
  platform::set_console_for_tests(&wide);
  wide.type(typed).enter();
  ASSERT_TRUE(prompt_line("Path: "));
  EXPECT_EQ(wide.row(0), "Path: " + typed);
  EXPECT_EQ(wide.row(1), "");
}

// What the screen keeps of an answered line is the answer as shown, without the editor's moves:
// laid out again at another width (a resize), the row reads the prompt and the whole answer.
TEST_F(PromptTest, TheScreenKeepsTheAnswerAsShown) {
  test::FakeTerminal small(20, 6);
  platform::set_console_for_tests(&small);
  const std::string typed = "/tmp/Квартальн отчёт за квартал 2026/a.pdf";
  clear_screen();
  small.type("x").backspace().type(typed).key(Key::kLeft).key(Key::kEnd).enter();
  ASSERT_TRUE(prompt_line("Path: "));
  out("next\n");
  std::vector<std::string> rows;
  for (const auto& row : lay_out_kept(screen_mark(), 80).rows) rows.push_back(without_escape_sequences(row.text));
  EXPECT_EQ(rows, (std::vector<std::string>{"Path: " + typed, "next"}));
  rows.clear();
  for (const auto& row : lay_out_kept(screen_mark(), 20).rows) rows.push_back(without_escape_sequences(row.text));
  EXPECT_EQ(rows, (std::vector<std::string>{"Path: /tmp/Квартальн", " отчёт за квартал 20", "26/a.pdf", "next"}));
}

// A resize while an answer is being typed draws the screen again with the prompt and what was
// typed so far, in a window narrower or wider.
TEST_F(PromptTest, AResizeKeepsWhatWasTyped) {
  test::FakeTerminal window(40, 8);
  clear_screen();
  out("TITLE\n");
  window.type("zub15c0ffee").pause();
  window.event(platform::key_named(Key::kResize));
  window.pause().enter();
  auto resize_then = [&] {
    window.set_size(platform::TermSize{30, 8});
    return prompt_line("Amount: ");
  };
  ASSERT_TRUE(resize_then());
  EXPECT_EQ(window.row(0), "TITLE") << window.screen_text();
  EXPECT_EQ(window.row(1), "Amount: zub15c0ffee") << window.screen_text();
}

// The console's marks are no letters of the user's: typed (pasted from elsewhere), even a whole
// mark with this run's tag is shown as what it is, each noncharacter escaped. Printed raw, it
// would tell the console's writer that the rest of the row is a peer's, to be cut at the window's
// edge.
TEST_F(PromptTest, TheAnswerShownAfterEnterNeverPrintsAMark) {
  test::FakeTerminal small(20, 12);
  platform::set_console_for_tests(&small);
  const std::string open(mark_text(Mark::peer_open));
  const std::string typed = "ab" + open + "cdefghijklmnopqrstuvwxyz" + std::string(mark_text(Mark::peer_close)) + "0123";
  small.type(typed).enter();
  auto line = prompt_line("Path: ");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, typed);
  // The echo rewrites the line from where the prompt ends.
  const std::size_t echo = small.transcript().rfind("\x1b[1;7H\x1b[K");
  ASSERT_NE(echo, std::string::npos);
  const std::string shown = small.transcript().substr(echo);
  EXPECT_EQ(shown.find(open), std::string::npos);
  EXPECT_EQ(shown.find(mark_text(Mark::peer_close)), std::string::npos);
  // Each code point of a mark escaped.
  const auto escaped = [](std::string_view mark) {
    std::string out;
    for (const codec::Utf8Char c : codec::Utf8Chars(mark)) out += noncharacter_shown(c.code_point);
    return out;
  };
  std::string rows;
  for (std::size_t i = 0; i < 12; ++i) rows += small.row(i);
  EXPECT_EQ(rows, "Path: ab" + escaped(open) + "cdefghijklmnopqrstuvwxyz" + escaped(mark_text(Mark::peer_close)) + "0123");
}

TEST_F(PromptTest, EscCancelsAndLeavesRawMode) {
  term.type("secret").esc();
  auto line = prompt_line("> ");
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message(), "cancelled");
  EXPECT_FALSE(term.raw());
  // A console failure also leaves raw mode.
  auto failed = prompt_line("> ");
  EXPECT_FALSE(failed);
  EXPECT_FALSE(term.raw());
}

TEST_F(PromptTest, EchoingReaderEchoesTypedTextAndAnswersEscWithAWord) {
  term.backspace().type("abc").backspace().type("d").enter();
  auto line = prompt_line_esc(" > ");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "abd");
  EXPECT_TRUE(term.transcript().starts_with("\x1b[38;2;120;220;140m> \x1b[0m"));
  EXPECT_EQ(term.row(0), "> abd");
  EXPECT_FALSE(term.raw());

  term.type("x").esc();
  EXPECT_EQ(prompt_line_esc("Token: ").value(), "esc");
}

// A key held with Ctrl does what the line editor does with it at every prompt and menu of the
// console: Ctrl+C, Ctrl+D and the other letters the editor has no action for do nothing. They
// neither type their letter nor end the answer.
TEST_F(PromptTest, ACtrlLetterNeverTypesItsLetterAtAnyPrompt) {
  const std::vector<MenuItem> items = {{"1", "One", ""}, {"2", "Two", ""}};
  struct Case {
    const char* reader;
    std::function<Result<std::string>()> read;
  } cases[] = {
      {"line editor", [] { return prompt_line("Address: "); }},
      {"echoing reader", [] { return prompt_line_esc("Address: "); }},
      {"hidden reader",
       []() -> Result<std::string> {
         SecretBytes typed = ZUB_TRY(prompt_secret("Key: "));
         return std::string(typed.text());
       }},
      {"menu", [&] { return menu_select(items, "esc"); }},
  };
  for (const auto& c : cases) {
    for (char letter : {'c', 'd', 'x', 'p', 'w', 'z'}) {
      test::FakeTerminal t(80, 24);
      t.pause().type("zub1").ctrl(letter).type("x").ctrl(letter).enter().pause().line("next");
      auto answer = c.read();
      ASSERT_TRUE(answer) << c.reader << " Ctrl+" << letter;
      EXPECT_EQ(*answer, "zub1x") << c.reader << " Ctrl+" << letter;
      // The pause and "next" with its Enter are left for the question after this one.
      EXPECT_EQ(t.pending_input(), 6u) << c.reader << " Ctrl+" << letter;
    }
  }
}

// A resize at a prompt draws the screen up to the prompt again and, where the prompt shows it,
// the text typed so far; what the terminal kept of the old layout is gone.
TEST_F(PromptTest, ResizeAtAPromptDrawsTheScreenAgain) {
  struct Case {
    const char* reader;
    std::function<Result<std::string>()> read;
    std::string shown;
  } cases[] = {
      {"line editor", [] { return prompt_line("Name: "); }, "Name: abc"},
      {"echoing reader", [] { return prompt_line_esc("Name: "); }, "Name: abc"},
      {"hidden reader",
       []() -> Result<std::string> {
         SecretBytes typed = ZUB_TRY(prompt_secret("Name: "));
         return std::string(typed.text());
       },
       "Name:"},
  };
  for (const auto& c : cases) {
    test::FakeTerminal t(80, 24);
    clear_screen();
    out("TITLE\n");
    flush_quietly();
    (void)t.write("\x1b[6;1Hold layout\x1b[2;1H");  // not the screen's own text
    t.pause().type("ab").event(platform::key_named(Key::kResize)).type("c").enter();
    auto answer = c.read();
    ASSERT_TRUE(answer) << c.reader;
    EXPECT_EQ(*answer, "abc") << c.reader;
    EXPECT_EQ(t.row(0), "TITLE") << c.reader;
    EXPECT_EQ(t.row(1), c.shown) << c.reader;
    EXPECT_EQ(t.screen_text().find("old layout"), std::string::npos) << c.reader << "\n"
                                                                     << t.screen_text();
  }
}

// A question of several rows stands whole above its answer's row in a window too low for the
// screen: a default shown in it (a whole value) does not split it, the rows above it are counted,
// and a question taller than any view is the notice of the window it needs.
std::string trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

TEST_F(PromptTest, AQuestionOfSeveralRowsStandsWholeAboveItsAnswerInALowWindow) {
  const std::string url = "http://127.0.0.1:42775/nodes/a-long-folder-name/x";
  struct Case {
    const char* what;
    std::string question;
    std::uint16_t cols, rows;
    bool fits;
    bool head_top = false;
  } cases[] = {
      {"default inside", "Node URL [" + value_rows(url) + "]: ", 30, 10, true},
      {"default after words", "Output file, Enter for the default [" + value_rows(url + "/y") + "]: ", 30, 10, true},
      {"default at 36x14", "Owner QIP [" + value_rows("zub1" + std::string(60, 'f')) + "]: ", 36, 14, true},
      {"no default", "Say which of the nodes listed above will take the work from now on: ", 30, 10, true},
      {"too tall", "Node URL [" + value_rows(std::string(300, 'u')) + "]: ", 30, 10, false},
      {"head read from its top", "Node URL [" + value_rows(url) + "]: ", 30, 10, true, true},
      {"no default, head from its top", "Say which of the nodes listed above will take the work from now on: ", 30,
       10, true, true},
  };
  for (const auto& c : cases) {
    test::FakeTerminal t(c.cols, c.rows);
    clear_screen();
    out("Server mining\n");
    for (int i = 1; i <= 12; ++i) out(fmt::format("line {}\n", i));
    flush_quietly();
    if (c.head_top) screen_keep_head_top();
    t.esc();
    EXPECT_FALSE(prompt_line(c.question)) << c.what;
    // The question's rows as the writer lays them out at this width.
    const KeptRows laid = lay_out_text(c.question + "\n", c.cols);
    std::vector<std::string> shown;
    for (std::size_t r = 0; r < c.rows; ++r) shown.push_back(t.row(r));
    const std::string screen = t.screen_text();
    EXPECT_EQ(shown[0], "Server mining") << c.what << "\n" << screen;
    if (!c.fits) {
      EXPECT_NE(screen.find("(needs a window of"), std::string::npos) << c.what << "\n" << screen;
      EXPECT_EQ(screen.find("uuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"), std::string::npos) << c.what << "\n" << screen;
      continue;
    }
    ASSERT_GE(laid.rows.size(), 2u) << c.what;
    // The question's rows, all of them, right above the answer's row (the screen's last used row).
    std::size_t last = c.rows;
    while (last > 0 && shown[last - 1].empty()) --last;
    ASSERT_GE(last, laid.rows.size() + 2) << c.what << "\n" << screen;
    for (std::size_t r = 0; r < laid.rows.size(); ++r)
      EXPECT_EQ(shown[last - laid.rows.size() + r], trimmed(without_escape_sequences(laid.rows[r].text)))
          << c.what << " question row " << r << "\n" << screen;
    // The rows of the head that are left out are counted: with those shown they are all twelve.
    const std::size_t first_question = last - laid.rows.size();
    std::size_t lines = 0, counted = 0;
    for (std::size_t r = 1; r < first_question; ++r) {
      std::size_t n = 0;
      if (shown[r].starts_with("line ")) {
        ++lines;
      } else if (std::sscanf(shown[r].c_str(), "  ↑ %zu", &n) == 1 || std::sscanf(shown[r].c_str(), "  ↓ %zu", &n) == 1) {
        counted += n;
      } else {
        ADD_FAILURE() << c.what << ": row " << r << " is " << shown[r];
      }
    }
    EXPECT_GT(counted, 0u) << c.what << "\n" << screen;
    EXPECT_EQ(lines + counted, 12u) << c.what << "\n" << screen;
  }
}

// However tall the question, the screen's title stays in view above it: a question that would
// leave the head no row under the title and its counts is the notice of the window it needs.
TEST_F(PromptTest, AQuestionOfAnyHeightLeavesTheTitleInView) {
  for (std::size_t length = 0; length <= 300; length += 5) {
    const std::string question = "Node URL [" + value_rows(std::string(length, 'u')) + "]: ";
    test::FakeTerminal t(30, 10);
    clear_screen();
    out("Server mining\n");
    for (int i = 1; i <= 12; ++i) out(fmt::format("line {}\n", i));
    flush_quietly();
    t.esc();
    EXPECT_FALSE(prompt_line(question)) << length;
    const std::string screen = t.screen_text();
    EXPECT_EQ(t.row(0), "Server mining") << length << "\n" << screen;
    const bool notice = screen.find("(needs a window of") != std::string::npos;
    EXPECT_NE(notice, screen.find("]:") != std::string::npos) << length << "\n" << screen;
  }
}

// A question that fills its row to the window's edge keeps its last character once answered or
// left with Esc: the answer is typed, and then shown, on the row under it.
TEST_F(PromptTest, AQuestionFillingItsRowKeepsItsLastCharacter) {
  for (std::size_t length = 24; length <= 32; ++length) {
    for (const std::string answer : {"", "abc"}) {
      test::FakeTerminal t(30, 10);
      clear_screen();
      out("Title\n");
      flush_quietly();
      if (answer.empty()) {
        t.esc();
      } else {
        t.type(answer).enter();
      }
      const std::string question = std::string(length, 'q') + "]:";
      (void)prompt_line(question);
      std::string joined;
      for (std::size_t r = 1; r < 10; ++r) joined += t.row(r);
      EXPECT_NE(joined.find(question + answer), std::string::npos)
          << length << " '" << answer << "'\n" << t.screen_text();
    }
  }
}

// Esc ends a pause as Enter does; the key is taken whole (nothing of it is echoed or left over)
// and the answer typed after it goes to the next screen.
TEST_F(PromptTest, PauseEndsOnEnterOrEscAndLeavesTheNextAnswerAlone) {
  const std::vector<MenuItem> items = {{"1", "One", ""}, {"2", "Two", ""}};
  for (Key end : {Key::kEnter, Key::kEsc}) {
    test::FakeTerminal t(80, 24);
    t.pause().type("x").key(end).pause().line("2");
    pause_enter_continue(true);
    EXPECT_FALSE(t.raw());
    EXPECT_EQ(t.plain(), "Press Enter to continue...\n\n");
    menu_render(items, kNoBackRow, false, 0);
    auto chosen = menu_select(items, "esc");
    ASSERT_TRUE(chosen) << (end == Key::kEsc ? "Esc" : "Enter") << ": " << chosen.error().render();
    EXPECT_EQ(*chosen, "2");
  }
}

// A pause's question broken into two rows by a narrow window stands whole above the key it waits
// for, at every page of the rows above it.
TEST_F(PromptTest, APauseQuestionBrokenIntoRowsStaysWhole) {
  for (int pages = 0; pages <= 3; ++pages) {
    SCOPED_TRACE(pages);
    test::FakeTerminal t(30, 6);
    clear_screen();
    for (int i = 1; i <= 12; ++i) out("row " + std::to_string(i) + "\n");
    flush_quietly();
    t.pause();
    for (int p = 0; p < pages; ++p) t.key(Key::kPageUp);
    t.enter();
    pause_enter_continue(false);
    std::size_t at = 0;
    while (at + 1 < 6 && t.row(at) != "Нажмите Enter для") ++at;
    EXPECT_EQ(t.row(at + 1), "продолжения...") << t.screen_text();
  }
}

// A pause after an action shows the newest rows the action wrote, over every height of a low
// window: a value alone before them (a path, an address) is counted above with the rest, as in a
// terminal, never the reason they are left below. Rows kept together (what a question confirms, a
// secret shown once) are what the screen is for and stay whole in view.
TEST_F(PromptTest, APauseShowsTheNewestRowsOfWhatTheActionWrote) {
  const std::string path = "/home/someone/vaults/quarterly_reports_vault_2026.bin";
  for (const bool together : {false, true}) {
    for (std::uint16_t rows = 7; rows <= 12; ++rows) {
      SCOPED_TRACE(fmt::format("{} in 30x{}", together ? "rows kept together" : "a value alone", rows));
      test::FakeTerminal t(30, rows);
      clear_screen();
      out("ZUB — ADD FILE\n");
      for (int i = 1; i <= 4; ++i) out(fmt::format("row {}\n", i));
      {
        std::optional<KeptTogether> kept;
        if (together) kept.emplace();
        out("path: " + value_rows(path) + "\n");
      }
      for (int i = 1; i <= 5; ++i) out(fmt::format("outcome {}\n", i));
      flush_quietly();
      t.pause().enter();
      pause_enter_continue(true);
      const std::string shown = t.screen_text();
      std::string joined;
      for (const std::string& row : test::lines_of(shown)) joined += row;
      EXPECT_NE(shown.find("Press Enter to continue..."), std::string::npos) << shown;
      if (together) {
        EXPECT_NE(joined.find("path: " + path), std::string::npos) << "the rows kept together left view\n" << shown;
        continue;
      }
      EXPECT_NE(shown.find("outcome 5"), std::string::npos) << "the newest row is not in view\n" << shown;
      EXPECT_EQ(shown.find("\xE2\x86\x93"), std::string::npos) << "rows left below the view\n" << shown;
      EXPECT_NE(shown.find("\xE2\x86\x91"), std::string::npos) << "what scrolled above is not counted\n" << shown;
    }
  }
}

// A screen that shows twelve seed words once under `title`, kept together, as a new vault's does.
void write_seed_words(std::string_view title) {
  clear_screen();
  out(std::string(title) + "\n\n");
  {
    const KeptTogether shown_once;
    for (int i = 1; i <= 12; ++i) out(fmt::format("{:2}. word{}\n", i, i));
  }
  out("\n");
  flush_quietly();
}

// A pause counts the time to see its outcome (what the action wrote above it) only while the
// outcome itself stands whole in view: in a window too low for it (a hash in place of which a
// notice stands) Enter and Esc pass nothing however long it stood; once a resize shows it, or
// Enter brings it back after a page away from it, the time starts anew, and a key pressed sooner
// passes nothing either. Only the key pressed once it was seen leaves the pause (the one after it
// is left for the next screen).
TEST_F(PromptTest, APauseCountsItsTimeToSeeOnlyWhileItsOutcomeIsWholeInView) {
  const std::string local = "0x" + std::string(64, 'a');
  const std::string sent = "0x" + std::string(64, 'b');
  using Script = std::function<void(test::FakeTerminal&)>;
  const struct {
    const char* name;
    std::uint16_t rows;
    Script keys;
  } cases[] = {
      {"a window too low for it, then one that shows it", 6,
       [](test::FakeTerminal& t) {
         t.pause().elapse(std::chrono::seconds(2)).enter().esc().elapse(std::chrono::seconds(2)).enter();
         t.resize_to(80, 24).enter().look().enter().type("z");
       }},
      {"paged away from once it was seen", 9,
       [](test::FakeTerminal& t) {
         t.look().key(Key::kPageUp).elapse(std::chrono::seconds(2)).enter().enter().esc().look().enter().type("z");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeTerminal t(30, c.rows);
    clear_screen();
    out("SEND ETH\n");
    for (int i = 1; i <= 10; ++i) out(fmt::format("row {}\n", i));
    out("local tx hash: " + value_rows(local) + "\n");
    out("v/y_parity: 1\n");
    out("Sent: " + value_rows(sent) + "\n");
    flush_quietly();
    c.keys(t);
    pause_enter_continue(true);
    EXPECT_EQ(t.pending_input(), 1u) << "a key passed the outcome unseen\n" << t.screen_text();
    std::string joined;
    for (const std::string& row : test::lines_of(t.screen_text())) joined += row;
    EXPECT_NE(joined.find("Sent: " + sent), std::string::npos) << t.screen_text();
  }
}

// A screen that waits for a window tall enough for what it shows once (a seed, a key) says, under
// the notice of the window it needs, the key that still acts there, in the interface's language.
TEST_F(PromptTest, ANoticeThatWaitsForALargerWindowSaysTheKeyThatStillActs) {
  for (const bool english : {true, false}) {
    SCOPED_TRACE(english ? "English" : "Russian");
    std::ofstream(ui_lang_path(), std::ios::trunc) << (english ? "en" : "ru");
    test::FakeTerminal t(30, 10);
    write_seed_words("VAULT SEED — write it down offline:");
    t.esc();
    const Status waited = wait_kept_run_in_view(EscBeforeSeen::cancels);
    ASSERT_FALSE(waited);
    EXPECT_TRUE(is_cancelled_error(waited.error()));
    const std::string shown = t.screen_text();
    EXPECT_NE(shown.find(english ? "(needs a window of" : "(нужно окно от"), std::string::npos) << shown;
    EXPECT_NE(shown.find(english ? "Esc: cancel" : "Esc: отмена"), std::string::npos) << shown;
  }
}

// A window too low for a pause's question and for the rows kept together above it says the window
// it needs once, in the question's place: the head's rows are counted, not shown as a second notice.
TEST_F(PromptTest, AWindowTooLowForTheQuestionShowsOneNotice) {
  test::FakeTerminal t(30, 4);
  clear_screen();
  out("TITLE\n");
  for (int i = 1; i <= 4; ++i) out("row " + std::to_string(i) + "\n");
  {
    KeptTogether words;
    for (int i = 1; i <= 5; ++i) out("word " + std::to_string(i) + "\n");
  }
  flush_quietly();
  t.pause().enter();
  pause_enter_continue(false);
  const std::string shown = t.screen_text();
  std::size_t notices = 0;
  for (const std::string notice : {"(needs ", "(нужно "})
    for (std::size_t at = shown.find(notice); at != std::string::npos; at = shown.find(notice, at + 1)) ++notices;
  EXPECT_EQ(notices, 1u) << shown;
  EXPECT_NE(shown.find("\xE2\x86\x91"), std::string::npos) << "the head's rows are not counted\n" << shown;
}

// A question too tall for the window under a head whose view shows real rows and ends with a value
// too tall as well (a file named at the question before, asked for its output at this one): one
// notice stands for both, under the head's rows, and it names a window in which both are whole.
TEST_F(PromptTest, AQuestionTooTallUnderAValueTooTallShowsOneNotice) {
  const std::string file = "/home/someone/work/tmp/documents_to_sign_before_the_quarterly_review_meeting/"
                           "quarterly_report_2025_final_version_for_signing.txt";
  auto ask = [&](std::uint16_t rows) {
    test::FakeTerminal t(30, rows);
    clear_screen();
    out("\nZUB — QIP\n");
    for (int i = 1; i <= 4; ++i) out(fmt::format("item {}\n", i));
    out("File path: " + value_rows(file) + "\n");
    flush_quietly();
    t.esc();
    EXPECT_FALSE(prompt_line("Output .qip [" + value_rows(file + ".qip") + "]: "));
    return t.screen_text();
  };
  auto notices_in = [](const std::string& shown) {
    std::vector<std::size_t> needs;
    for (const std::string& row : test::lines_of(shown)) {
      std::size_t n = 0;
      if (std::sscanf(row.c_str(), "(needs a window of %zu rows)", &n) == 1) needs.push_back(n);
    }
    return needs;
  };
  const std::string low = ask(10);
  const std::vector<std::size_t> needs = notices_in(low);
  ASSERT_EQ(needs.size(), 1u) << low;
  EXPECT_NE(low.find("item 4"), std::string::npos) << "the head's rows are not shown\n" << low;
  EXPECT_EQ(low.find("Output .qip"), std::string::npos) << "a part of the question\n" << low;
  // In the window the notice names, the value and the question are both whole.
  const std::string enough = ask(static_cast<std::uint16_t>(needs[0]));
  EXPECT_EQ(notices_in(enough), std::vector<std::size_t>{}) << enough;
  std::string joined;
  for (const std::string& row : test::lines_of(enough)) joined += row;
  EXPECT_NE(joined.find("File path: " + file), std::string::npos) << enough;
  EXPECT_NE(joined.find("Output .qip [" + file + ".qip]:"), std::string::npos) << enough;
}

// A key shown once is waited for until it is in view; in a window too low for it a notice names
// the window it needs. In the window named it is whole, so that a user who makes the window that
// tall sees it, and in a window one row lower it is not (the least such window is named). The
// lowest windows matter most: there the last row is not yet apart from the rows above it, as it is
// in the window named.
TEST_F(PromptTest, AKeyWaitedForIsWholeInTheWindowItsNoticeNames) {
  const std::string key = "0wo0JAN4NkjVfIRUi72JvRVbiaVTRtlJ7uhpruJ3hvk";
  struct Shown {
    bool waited = false;  // the wait read keys: the key was not in view at once
    std::string screen;
  };
  auto show = [&](std::uint16_t rows) {
    test::FakeTerminal t(30, rows);
    clear_screen();
    out("ZUB Secure Files\n");
    for (int i = 1; i <= 12; ++i) out(fmt::format("item {}\n", i));
    out("bundle written: " + value_rows("/home/someone/report.txt.zubf") + "\n");
    {
      const KeptTogether shown_once;
      out("Decryption key: ");
      out_whole(key);
      out("\n");
    }
    out("This key is shown once. Save it securely now.\n");
    out("Without this key this bundle cannot be opened.\n");
    flush_quietly();
    Shown shown;
    shown.waited = !wait_kept_run_in_view(EscBeforeSeen::ignored);
    shown.screen = t.screen_text();
    return shown;
  };
  auto notices_in = [](const std::string& screen) {
    std::vector<std::size_t> needs;
    for (const std::string& row : test::lines_of(screen)) {
      std::size_t n = 0;
      if (std::sscanf(row.c_str(), "(needs a window of %zu rows)", &n) == 1) needs.push_back(n);
    }
    return needs;
  };
  auto key_whole = [&](const std::string& screen) {
    std::string joined;
    for (const std::string& row : test::lines_of(screen)) joined += row;
    return joined.find("Decryption key: " + key) != std::string::npos;
  };
  for (std::uint16_t rows = 4; rows <= 6; ++rows) {
    SCOPED_TRACE(rows);
    const Shown low = show(rows);
    EXPECT_TRUE(low.waited) << low.screen;
    const std::vector<std::size_t> needs = notices_in(low.screen);
    ASSERT_EQ(needs.size(), 1u) << low.screen;
    const Shown enough = show(static_cast<std::uint16_t>(needs[0]));
    EXPECT_FALSE(enough.waited) << "named " << needs[0] << "\n" << enough.screen;
    EXPECT_TRUE(key_whole(enough.screen)) << "named " << needs[0] << "\n" << enough.screen;
    const Shown lower = show(static_cast<std::uint16_t>(needs[0] - 1));
    EXPECT_FALSE(key_whole(lower.screen)) << "named " << needs[0] << "\n" << lower.screen;
  }
}

TEST_F(PromptTest, HiddenReaderEchoesNothingAndDropsTypeAhead) {
  term.type("typed-ahead").pause().backspace().type("pässword").backspace().type("D").enter();
  auto secret = prompt_secret("Password: ");
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->text(), "pässworD");
  EXPECT_EQ(term.row(0), "Password:");
  EXPECT_EQ(term.plain().find("p\xc3\xa4"), std::string::npos);
  EXPECT_FALSE(term.raw());

  term.pause().type("abc").esc();
  auto cancelled = prompt_secret("Password: ");
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(is_cancelled_error(cancelled.error()));
}

platform::KeyEvent paste(std::string text) {
  platform::KeyEvent e = platform::key_named(Key::kPaste);
  e.text = std::move(text);
  return e;
}

// A terminal that keeps bracketed paste on sends a paste as one event: the line readers take it
// as if it had been typed, and a line end in it ends the line as Enter does.
TEST_F(PromptTest, PasteEventsArriveAsTypedText) {
  struct Case {
    std::string pasted;
    std::string expected;  // the editor's line with "!" typed after the paste and Enter
  };
  const Case cases[] = {
      {"zubwlt1abc", "zubwlt1abc!"},
      {"  spaced  ", "  spaced  !"},
      {"a\tb", "a b!"},                           // a tab as a space
      {"re\x1b[31md\x07\x7f", "re[31md!"},        // control characters dropped
      {"\xe2\x80\xae" "evil", "evil!"},           // right-to-left override dropped
      {"a\xff" "b\xc2\x85", "ab!"},                // bad UTF-8 and a C1 control dropped
      {"пароль", "пароль!"},
      {"\r\n\nkey", "key!"},                      // line ends before the text skipped
  };
  for (const auto& c : cases) {
    test::FakeTerminal t(80, 24);
    t.event(paste(c.pasted)).type("!").enter();
    auto line = prompt_line("> ");
    ASSERT_TRUE(line) << c.pasted;
    EXPECT_EQ(*line, c.expected) << c.pasted;
  }
  platform::set_console_for_tests(&term);

  // The first line end after the text is Enter; the rest of the paste answers nothing.
  term.type("<").event(paste("first\nsecond\n")).line("typed");
  EXPECT_EQ(prompt_line("> ").value(), "<first");
  EXPECT_EQ(prompt_line("> ").value(), "typed");

  term.event(paste("echo me\rleft over"));
  EXPECT_EQ(prompt_line_esc("> ").value(), "echo me");
  EXPECT_NE(term.plain().find("echo me"), std::string::npos);
  term.type("x").event(paste("y")).enter();
  EXPECT_EQ(prompt_line_esc("> ").value(), "xy");  // the earlier paste's rest was not kept

  term.clear_transcript();
  term.pause().event(paste("hidden pässword\n"));
  auto secret = prompt_secret("Password: ");
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->text(), "hidden pässword");
  EXPECT_EQ(term.plain().find("hidden"), std::string::npos);
  EXPECT_FALSE(term.raw());
}

// A key or phrase the program showed on several rows, copied with a line end after each row, is
// taken whole at the hidden prompt that reads it back: a line end with more text after it is what
// the shown form had there, the last one answers. Paste mode is on only while such a prompt reads.
TEST_F(PromptTest, CopiedRowsOfAShownSecretArriveWhole) {
  struct Case {
    PastedRows rows;
    std::string pasted;
    std::string expected;  // the secret with "!" typed after the paste and Enter, if still asked
  };
  const Case cases[] = {
      {PastedRows::joined, "zubprf1abcd\nefgh\n", "zubprf1abcdefgh"},
      {PastedRows::joined, "zubprf1abcd\r\nefgh\r\n", "zubprf1abcdefgh"},  // CR LF
      {PastedRows::joined, "\nzubprf1abcd\refgh\r", "zubprf1abcdefgh"},      // as a terminal sends it
      {PastedRows::joined, "abcd\nefgh", "abcdefgh!"},                         // no line end at the end
      {PastedRows::joined, "abcd\nefgh\n  \n", "abcdefgh"},                   // only blanks after
      {PastedRows::blanks, "wall pond\nsafe milk\nzoo\n", "wall pond safe milk zoo"},
      {PastedRows::blanks, "wall pond\n\nsafe\n", "wall pond safe"},
      {PastedRows::answer, "wall pond\nsafe milk\n", "wall pond"},           // every other prompt
  };
  for (const auto& c : cases) {
    test::FakeTerminal t(80, 24);
    t.pause().event(paste(c.pasted)).type("!").enter();
    auto secret = prompt_secret("Key: ", c.rows);
    ASSERT_TRUE(secret) << c.pasted;
    EXPECT_EQ(secret->text(), c.expected) << c.pasted;
    const std::string& written = t.transcript();
    const auto on = written.find("\x1b[?2004h");
    if (c.rows == PastedRows::answer) {
      EXPECT_EQ(on, std::string::npos);
      continue;
    }
    ASSERT_NE(on, std::string::npos) << c.pasted;
    EXPECT_LT(on, written.find("Key: "));  // on before the prompt: a paste on sight is marked
    EXPECT_GT(written.rfind("\x1b[?2004l"), written.find("Key: "));
    EXPECT_FALSE(t.raw());
  }
  platform::set_console_for_tests(&term);
}

TEST(PromptWords, QuitWordsAndCancelChains) {
  EXPECT_TRUE(is_quit_word(" Quit "));
  EXPECT_TRUE(is_quit_word("ESC"));
  EXPECT_TRUE(is_quit_word("q"));
  EXPECT_FALSE(is_quit_word("exit"));
  EXPECT_FALSE(is_quit_word("0"));

  EXPECT_TRUE(is_cancelled_error(Error("open wallet", Error("prompt", cancelled_error()))));
  EXPECT_TRUE(is_cancelled_error(cancelled_error()));
  EXPECT_FALSE(is_cancelled_error(Error("outer", Error("Cancelled"))));
  EXPECT_FALSE(is_cancelled_error(Error("outer", Error("cancelled."))));
  EXPECT_EQ(csprng_unavailable_error(Error("EIO")).render(), "system CSPRNG unavailable: EIO");
}

TEST_F(PromptTest, SeedDisplayNeedsExactlyOne) {
  term.look().line(" 1 ");
  EXPECT_TRUE(seed_display_confirm(true));
  EXPECT_TRUE(term.sleeps().empty());
  // Read as keys: Ctrl+D and Ctrl+X are no part of the answer; Esc is the empty answer.
  term.look().ctrl('d').ctrl('x').type("1").enter();
  EXPECT_TRUE(seed_display_confirm(true));
  EXPECT_FALSE(term.raw());
  term.type("1").esc();
  EXPECT_FALSE(seed_display_confirm(true));
  EXPECT_NE(term.plain().find("Cancelled."), std::string::npos);
  for (std::string answer : {"yes", "11", ""}) {
    test::FakeTerminal t(80, 24);
    t.look().line(answer);
    EXPECT_FALSE(seed_display_confirm(false));
    EXPECT_NE(t.plain().find("Отменено."), std::string::npos);
    // The word stands for a second (slept in short steps that look at the window's size).
    std::chrono::milliseconds slept{0};
    for (const auto step : t.sleeps()) slept += step;
    EXPECT_EQ(slept, std::chrono::milliseconds(1000));
  }
  platform::set_console_for_tests(&term);
}

// "1" and Enter read before the warning stood in view the time it takes to see it (typed ahead)
// show nothing: the line is emptied, and the answer given once it was seen is the one taken.
TEST_F(PromptTest, SeedDisplayTakesOnlyAnAnswerGivenOnceTheWarningWasSeen) {
  term.type("1").enter().look().line("no");
  EXPECT_FALSE(seed_display_confirm(true));
  EXPECT_NE(term.plain().find("Cancelled."), std::string::npos) << term.plain();
  term.clear_transcript();
  term.type("no").enter().look().line("1");
  EXPECT_TRUE(seed_display_confirm(true));
  EXPECT_EQ(term.pending_input(), 0u);
}

// While the console owns the terminal's mode, a screen takes only the keys typed once it waits:
// those typed before it (while an action ran) are passed over at its first look for a key, a
// resize among them kept (it is no key); keys typed while it reads (however fast, however much it
// draws between them) and a paste are all taken. Each entry into raw mode is a new screen. Outside
// the console (a command's question) nothing is passed over.
TEST_F(PromptTest, AScreenTakesOnlyTheKeysTypedOnceItWaits) {
  using Script = std::function<void(test::FakeTerminal&)>;
  struct Screen {
    bool polls_first = false;  // looks for a key without waiting before it reads (as the chat does)
    std::vector<std::string> read;
  };
  struct Case {
    const char* name;
    bool console;
    Script script;
    std::vector<Screen> screens;
  };
  const Case cases[] = {
      {"keys typed before the screen waits", true,
       [](test::FakeTerminal& t) { t.type("ab").enter().pause().type("c"); }, {{false, {"c"}}}},
      {"a resize among them", true,
       [](test::FakeTerminal& t) { t.type("a").resize_to(40, 10).type("b").pause().type("c"); },
       {{false, {"resize", "c"}}}},
      {"fast typing, drawn after each key", true,
       [](test::FakeTerminal& t) { t.pause().type("abc").enter(); }, {{false, {"a", "b", "c", "Enter"}}}},
      {"a paste into a waiting screen", true,
       [](test::FakeTerminal& t) { t.pause().event(paste("pasted")).enter(); },
       {{false, {"paste:pasted", "Enter"}}}},
      {"typed while the screen before acted", true,
       [](test::FakeTerminal& t) { t.pause().type("a").type("b").pause().type("c"); },
       {{false, {"a"}}, {false, {"c"}}}},
      {"a first look that does not wait", true, [](test::FakeTerminal& t) { t.type("a").pause().type("b"); },
       {{true, {"none", "b"}}}},
      {"outside the console", false, [](test::FakeTerminal& t) { t.type("ab").pause().type("c"); },
       {{false, {"a", "b", "c"}}, {true, {"none"}}}},
  };
  const auto named = [](const platform::KeyEvent& e) -> std::string {
    if (e.key == Key::kResize) return "resize";
    if (e.key == Key::kPaste) return "paste:" + e.text;
    if (e.key == Key::kEnter) return "Enter";
    if (e.key == Key::kChar) return std::string(1, static_cast<char>(e.ch));
    return "?";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeTerminal t(80, 24);
    c.script(t);
    std::optional<platform::ConsoleOwnsMode> owns;
    if (c.console) owns.emplace();
    auto& console = platform::console();
    for (const Screen& screen : c.screens) {
      ASSERT_TRUE(console.enter_raw());
      ASSERT_TRUE(console.write("the screen"));
      std::vector<std::string> read;
      if (screen.polls_first) read.push_back(console.poll_event(std::chrono::milliseconds(0)).value_or(false) ? "ready" : "none");
      while (read.size() < screen.read.size()) {
        auto event = console.read_event();
        ASSERT_TRUE(event) << event.error().render();
        read.push_back(named(*event));
        // Drawn as a prompt echoes a key: a drawing is no new wait.
        ASSERT_TRUE(console.write(read.back()));
        ASSERT_TRUE(console.flush());
      }
      EXPECT_EQ(read, screen.read);
      ASSERT_TRUE(console.leave_raw());
    }
  }
}

// A prompt of the console takes no answer typed before it: the answer typed once it waits is the
// one it gives.
TEST_F(PromptTest, AConsolePromptTakesNoAnswerTypedBeforeIt) {
  const platform::ConsoleOwnsMode owns;
  term.line("early").pause().line("late");
  auto answer = prompt_line("Name: ");
  ASSERT_TRUE(answer) << answer.error().render();
  EXPECT_EQ(*answer, "late");
  EXPECT_EQ(term.plain().find("early"), std::string::npos) << term.plain();
}

// A screen anew whose head holds, kept together between rows before and after it, what a
// confirming prompt under it confirms (the reward address of a start of mining).
void write_mining_head() {
  clear_screen();
  out("START MINING\n");
  for (int i = 1; i <= 5; ++i) out(fmt::format("before {}\n", i));
  {
    const KeptTogether what_is_confirmed;
    out("Reward: zub1-reward\n");
    out("It cannot be undone.\n");
  }
  for (int i = 1; i <= 8; ++i) out(fmt::format("after {}\n", i));
  flush_quietly();
}

// A prompt that confirms the head's rows kept together (an address an irreversible step goes to)
// takes Enter only while they are in view: drawn anew they are; paged away from them, Enter brings
// them back and waits, and the next Enter takes the answer. An Enter read before they stood in view
// the time it takes to see them (typed ahead with the answer) takes nothing and empties the line.
TEST_F(PromptTest, AConfirmingPromptTakesEnterOnlyWhileWhatItConfirmsIsInView) {
  const struct {
    const char* what;
    Key page;
    int pages;
    bool looked;        // the answer typed once the screen was seen
    bool enter_again;   // Enter again, after a look
    std::optional<std::string> answer;
  } cases[] = {{"at once", Key::kPageDown, 0, true, false, "yes"},
               {"paged down, Enter", Key::kPageDown, 3, true, false, std::nullopt},
               {"paged down, Enter twice", Key::kPageDown, 3, true, true, "yes"},
               {"paged up, Enter", Key::kPageUp, 3, true, false, std::nullopt},
               {"typed ahead, Enter", Key::kPageDown, 0, false, false, std::nullopt},
               {"typed ahead, Enter, then Enter", Key::kPageDown, 0, false, true, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeTerminal t(30, 10);
    write_mining_head();
    if (c.looked) t.look();
    for (int p = 0; p < c.pages; ++p) t.key(c.page);
    t.type("yes").enter();
    if (c.enter_again) t.look().enter();
    t.esc();
    const auto answer = prompt_line("Confirm? (yes/no): ", PastedRows::answer, ConfirmsHead::yes);
    EXPECT_EQ(answer.has_value(), c.answer.has_value()) << t.screen_text();
    if (answer) {
      EXPECT_EQ(*answer, c.answer.value_or("")) << t.screen_text();
    } else {
      // The Esc after the Enter that waited: the confirmed rows stand above the prompt.
      EXPECT_NE(t.screen_text().find("Reward: zub1-reward\nIt cannot be undone."), std::string::npos) << t.screen_text();
    }
  }
  platform::set_console_for_tests(&term);
}


// A list whose items are each too tall for a low window (files with their whole digests at 30
// columns) says once what window it needs, not one notice alike for each, in either language:
// the window it names shows an item whole, one a row lower does not.
TEST_F(PromptTest, AListOfItemsTooTallForTheWindowSaysOnceTheWindowItNeeds) {
  const auto asked_at = [](std::uint16_t cols, std::uint16_t rows) {
    test::FakeTerminal window(cols, rows);
    clear_screen();
    out("ZUB — LOCAL VAULT\n");
    for (int n = 1; n <= 5; ++n) {
      const KeptTogether file_rows;
      out(fmt::format(" {}. file_{}.txt | 9 bytes | sha256={}\n", n, n, value_rows(std::string(64, 'a' + n))));
    }
    window.enter();
    EXPECT_TRUE(prompt_line("File (number / name / sha256): "));
    std::vector<std::string> rows_shown;
    for (std::size_t r = 0; r < rows; ++r) rows_shown.push_back(window.row(r));
    platform::set_console_for_tests(nullptr);
    return rows_shown;
  };
  static const std::regex notice(R"(\((?:needs a window of|needs|нужно окно от|нужно) ([0-9]+))");
  for (const bool english : {true, false}) {
    ui_lang_store(english);
    for (const auto& [cols, rows] : {std::pair<std::uint16_t, std::uint16_t>{30, 8}, {30, 7}, {24, 8}, {20, 9}}) {
      SCOPED_TRACE(fmt::format("{}x{} {}", cols, rows, english ? "en" : "ru"));
      const std::vector<std::string> shown = asked_at(cols, rows);
      const std::string text = fmt::format("{}", fmt::join(shown, "\n"));
      std::size_t notices = 0;
      std::size_t needs = 0;
      for (const std::string& row : shown) {
        std::smatch m;
        if (!std::regex_search(row, m, notice)) continue;
        ++notices;
        needs = std::stoul(m[1].str());
      }
      EXPECT_EQ(notices, 1u) << text;
      if (notices != 1) continue;
      ASSERT_GT(needs, rows) << text;
      const std::vector<std::string> there = asked_at(cols, static_cast<std::uint16_t>(needs));
      const std::string there_text = fmt::format("{}", fmt::join(there, "\n"));
      EXPECT_FALSE(std::regex_search(there_text, notice)) << there_text;
      EXPECT_NE(there_text.find(". file_"), std::string::npos) << there_text;
      const std::vector<std::string> lower = asked_at(cols, static_cast<std::uint16_t>(needs - 1));
      const std::string lower_text = fmt::format("{}", fmt::join(lower, "\n"));
      EXPECT_TRUE(std::regex_search(lower_text, notice)) << lower_text;
    }
  }
  ui_lang_store(true);
  platform::set_console_for_tests(&term);
}

// A pause after an action takes its Enter or Esc only once what the action wrote stood in view
// the time it takes to see it: a key read sooner (the second of a doubled Enter, typed while the
// action ran) passes nothing, and the key pressed once it was seen is the one that ends the pause.
// Paged away from it, Enter brings it back, and the time to see starts anew. Without a window to
// lay the screen out in (no terminal) there is no view, and the first key ends it.
TEST_F(PromptTest, APauseTakesOnlyAKeyPressedOnceTheOutcomeStoodInView) {
  const struct {
    const char* what;
    std::function<void(test::FakeTerminal&)> keys;
    bool windowless;
    std::size_t left;  // script items the pause leaves unread
  } cases[] = {
      {"Enter typed ahead, then Enter once seen", [](auto& t) { t.enter().look().enter(); }, false, 0},
      {"Esc typed ahead, then Esc once seen", [](auto& t) { t.esc().look().esc(); }, false, 0},
      {"Enter 0.3 s after the drawing, then Enter once seen",
       [](auto& t) { t.elapse(std::chrono::milliseconds(300)).enter().look().enter(); }, false, 0},
      {"Enter once seen, the next left for the next screen", [](auto& t) { t.look().enter().enter(); }, false, 1},
      {"paged up once seen: Enter brings it back, the one once seen again ends it",
       [](auto& t) { t.look().key(Key::kPageUp).enter().enter().look().enter().enter(); }, false, 1},
      {"paged up at once, Enter typed ahead: the one once seen ends it",
       [](auto& t) { t.key(Key::kPageUp).enter().look().enter(); }, false, 0},
      {"no window: the first Enter ends it", [](auto& t) { t.enter().enter(); }, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeTerminal t(30, 8);
    if (c.windowless) t.set_size(std::nullopt);
    clear_screen();
    out("SEND ETH\n");
    for (int i = 1; i <= 12; ++i) out(fmt::format("row {}\n", i));
    out("Sent: 0xabab\n");
    flush_quietly();
    c.keys(t);
    const std::size_t scripted = t.pending_input();
    pause_enter_continue(true);
    EXPECT_EQ(t.pending_input(), c.left) << "of " << scripted << "\n" << t.screen_text();
    // Left with the outcome in view.
    if (!c.windowless) {
      EXPECT_NE(t.screen_text().find("Sent: 0xabab"), std::string::npos) << t.screen_text();
    }
  }
  platform::set_console_for_tests(&term);
}

// Every pause of the console is that one wait: the pauses of each section's own look (a short
// "Press Enter...", "[Enter]" under a result, the wallet's "Enter to continue...") pass over an
// Enter typed ahead and end on the one pressed once they were seen.
TEST_F(PromptTest, EveryPauseDropsAnEnterTypedAhead) {
  const struct {
    const char* what;
    std::function<void()> pause;
  } cases[] = {
      {"Press Enter...", [] { pause_press_enter(); }},
      {"Press Enter to continue...", [] { pause_enter_continue(true); }},
      {"the wait alone", [] { (void)wait_enter_or_esc(); }},
      {"a screen drawn anew at each size", [] { (void)wait_enter_or_esc([] { out("drawn\n"); }); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeTerminal t(80, 24);
    clear_screen();
    out("done: the outcome\n");
    flush_quietly();
    t.enter().look().enter().pause().line("next");
    c.pause();
    EXPECT_EQ(t.pending_input(), 6u) << t.screen_text();  // the pause, "next" and Enter
  }
  platform::set_console_for_tests(&term);
}

// An Enter dropped because what it confirms left the view empties the line: a resize that shrinks
// the window below what a confirming prompt needs, with the answer typed and Enter, leaves an empty
// line, and the Enter pressed once the window shows it again gives the empty answer (at the seed
// warning: cancel). Paged away instead, Enter brings the rows back and keeps the answer, at a line
// prompt and at a hidden one, and the Enter pressed once they were seen takes it.
TEST_F(PromptTest, AnEnterDroppedByAShrinkEmptiesTheLineOnePagedAwayKeepsIt) {
  {
    SCOPED_TRACE("the seed warning, shrunk with 1 and Enter");
    test::FakeTerminal t(48, 16);
    clear_screen();
    out("ZUB — MULTI WALLET BIP\n");
    t.look().resize_to(30, 4).type("1").enter().resize_to(48, 16).look().enter();
    EXPECT_FALSE(seed_display_confirm(true)) << t.screen_text();
    EXPECT_NE(t.plain().find("Cancelled."), std::string::npos) << t.plain();
  }
  // At 30 columns the answer goes on the row under the question, which stands whole on its own.
  for (const std::uint16_t cols : {30, 40}) {
    SCOPED_TRACE(fmt::format("a confirming line prompt {} columns wide, shrunk with yes and Enter", cols));
    test::FakeTerminal t(cols, 10);
    write_mining_head();
    t.look().resize_to(cols, 4).type("yes").enter().resize_to(cols, 10).look().enter();
    const auto answer = prompt_line("Confirm? (yes/no): ", PastedRows::answer, ConfirmsHead::yes);
    ASSERT_TRUE(answer) << answer.error().render();
    EXPECT_EQ(*answer, "") << t.screen_text();
  }
  {
    SCOPED_TRACE("a hidden prompt under a secret shown once, paged away");
    test::FakeTerminal t(30, 16);
    write_seed_words("VAULT SEED:");
    ASSERT_TRUE(wait_kept_run_in_view()) << t.screen_text();
    t.look().type("vault-pw").key(Key::kPageUp).enter().look().enter();
    const auto password = prompt_secret("Vault password: ", PastedRows::answer, ConfirmsHead::yes);
    ASSERT_TRUE(password) << password.error().render() << "\n" << t.screen_text();
    EXPECT_EQ(password->text(), "vault-pw");
    EXPECT_NE(t.screen_text().find("12. word12"), std::string::npos) << t.screen_text();
  }
  platform::set_console_for_tests(&term);
}

// The pause after a secret shown once is the question that passes it on: it takes its Enter once
// the secret stood in view, and the prompt after it is an ordinary one that takes its answer at once.
TEST_F(PromptTest, APauseAfterASecretShownOnceIsTheQuestionThatPassesItOn) {
  test::FakeTerminal t(80, 24);
  clear_screen();
  {
    const KeptTogether shown_once;
    out("Decryption key: 0wo0JAN4NkjVfIRUi72JvRVbiaVTRtlJ7uhpruJ3hvk\n");
  }
  out("This key is shown once.\n");
  flush_quietly();
  ASSERT_TRUE(wait_kept_run_in_view(EscBeforeSeen::ignored));
  t.enter().look().enter().pause().line("next");
  (void)wait_enter_or_esc(ConfirmsHead::yes);
  EXPECT_EQ(t.pending_input(), 6u) << t.screen_text();  // the pause, "next" and Enter
  const auto answer = prompt_line("Path: ");
  ASSERT_TRUE(answer) << answer.error().render() << "\n" << t.screen_text();
  EXPECT_EQ(*answer, "next");
  platform::set_console_for_tests(&term);
}

}  // namespace
}  // namespace zub::app
