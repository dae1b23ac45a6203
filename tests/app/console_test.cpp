#include "app/console.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/screen_layout.hpp"
#include "core/escapes.hpp"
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

// A text laid out as the window shows it (the rows a menu leaves for what is written under it):
// a line longer than the window takes every row it wraps onto (a wide character two columns,
// colours none), an empty line one row, and what follows the last line feed a row only when it
// holds something.
TEST(LaidOutRows, ALongLineTakesEveryRowItWrapsOnto) {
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
  for (const auto& c : cases) {
    const KeptRows laid = lay_out_text(c.text, 10);
    const bool open_row = !without_escape_sequences(laid.open.text).empty();
    EXPECT_EQ(laid.rows.size() + (open_row ? 1 : 0), c.rows) << c.text;
  }
}

// A seed phrase's grid is laid out at the width the screen is drawn in: written in one window and
// drawn again in another (a resize), each row holds as many words as the window has room for,
// three at most, the same in every row but the last; each number is followed by a plain blank
// and its word, never parted from it.
TEST(SeedWords, AreLaidOutAtTheWidthTheyAreDrawnIn) {
  const std::string phrase =
      "legal winner thank year wave sausage worth useful legal winner thank yellow "
      "legal winner thank year wave sausage worth useful legal winner thank title";
  std::vector<std::string> words;
  for (std::size_t at = 0; at < phrase.size();) {
    const std::size_t end = std::min(phrase.find(' ', at), phrase.size());
    words.push_back(phrase.substr(at, end - at));
    at = end + 1;
  }
  const struct {
    std::uint16_t written, drawn;
    std::size_t per_row;
  } cases[] = {{80, 80, 3}, {80, 30, 2}, {30, 80, 3}, {30, 30, 2}, {120, 24, 1}, {24, 120, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("written at {}, drawn at {}", c.written, c.drawn));
    test::FakeTerminal window(130, 30);
    window.set_size(platform::TermSize{c.written, 30});
    clear_screen();
    out("SEED\n");
    seed_words_print(phrase);
    out("end\n");
    flush_quietly();
    const std::size_t mark = screen_mark();
    window.set_size(platform::TermSize{c.drawn, 30});
    screen_replay(mark);
    const std::regex cell("(\\d+)\\. ([a-z]+)");
    std::size_t n = 0;
    for (std::size_t row = 1; window.row(row) != "end"; ++row) {
      ASSERT_LT(row, 30u) << window.screen_text();
      const std::string text = window.row(row);
      std::size_t in_row = 0;
      for (std::sregex_iterator it(text.begin(), text.end(), cell), none; it != none; ++it, ++in_row) {
        ASSERT_LT(n, words.size());
        EXPECT_EQ((*it)[1].str(), std::to_string(n + 1)) << text;
        EXPECT_EQ((*it)[2].str(), words[n]) << text;
        ++n;
      }
      if (n < words.size()) {
        EXPECT_EQ(in_row, c.per_row) << window.screen_text();
      }
    }
    EXPECT_EQ(n, words.size()) << window.screen_text();
    EXPECT_EQ(window.transcript().find("\u00A0"), std::string::npos);
  }
}

}  // namespace
}  // namespace zub::app
