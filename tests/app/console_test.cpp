#include "app/console.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_terminal.hpp"

namespace zub::app {
namespace {

// A value after its label is broken only where a row of a 10-column window ends: a blank stays
// where it was (at a row's end or start alike), a wide character never straddles two rows, and a
// label that fills its row sends the whole value to the next.
TEST(ValueRows, BreaksOnlyAtTheWindowsEdge) {
  test::FakeTerminal window(10, 8);
  const struct {
    std::string printed, value, rows;
  } cases[] = {
      {"", "short", "short"},
      {"Path: ", "/a b", "Path: /a b"},
      {"Path: ", "/tmp/a b c d", "Path: /tmp\n/a b c d"},
      {"Path: ", "/abc d efgh ij", "Path: /abc\n d efgh ij"},
      {"Path: ", "/abc\xE4\xB8\xAD", "Path: /abc\n\xE4\xB8\xAD"},
      {"Path:", "xyzw\xE4\xB8\xAD", "Path:xyzw\n\xE4\xB8\xAD"},
      {"0123456789", "/v", "0123456789\n/v"},
      {"Path: ", "/0123456789abcdef", "Path: /012\n3456789abc\ndef"},
  };
  for (const auto& c : cases) {
    clear_screen();
    out(c.printed + value_rows(c.value) + "\n");
    flush_quietly();
    EXPECT_EQ(window.screen_text(), c.rows + "\n") << c.printed << c.value;
  }
}

// A screen whose kept text began without a clear (the first one of a run) is drawn again whole as
// often as it is drawn again: a mark taken in it (where a prompt ends) stays where it was.
TEST(ScreenReplay, AMarkStandsThroughEveryReplay) {
  test::FakeTerminal window(30, 8);
  screen_forget();
  out("\x1b[5;1Hfirst row\n  > ");
  const std::size_t mark = screen_mark();
  for (int replay = 0; replay < 3; ++replay) {
    screen_replay(mark);
    EXPECT_EQ(screen_mark(), mark);
    EXPECT_EQ(window.row(4), "first row");
    EXPECT_EQ(window.row(5), "  >");
  }
}

// A screen that fits itself to a low window counts its rows as the window shows them: a line
// longer than the window takes every row it wraps onto (a wide character two columns, colours
// none), an empty line one row, and what follows the last line feed a row only when it holds
// something.
TEST(RowsTaken, ALongLineTakesEveryRowItWrapsOnto) {
  test::FakeTerminal window(10, 5);
  const std::string wide = "\xE4\xB8\xAD";  // two columns
  const struct {
    std::string text;
    std::size_t rows;
  } cases[] = {
      {"", 0},
      {"\n", 1},
      {"abc", 1},
      {"abc\n", 1},
      {"\n\nabc\n", 3},
      {std::string(10, 'x'), 1},
      {std::string(11, 'x'), 2},
      {std::string(30, 'x') + "\n", 3},
      {std::string(31, 'x') + "\nab\n" + std::string(12, 'y'), 7},
      {paint("\x1b[31m", std::string(10, 'x')) + "\n", 1},
      {paint("\x1b[31m", std::string(25, 'x')) + "\n", 3},
      {[&] { std::string s; for (int i = 0; i < 6; ++i) s += wide; return s; }(), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(rows_taken(c.text), c.rows) << c.text;
}

}  // namespace
}  // namespace zub::app
