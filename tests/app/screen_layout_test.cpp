#include "app/screen_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/console.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "core/escapes.hpp"
#include "core/peer_marks.hpp"
#include "support/fake_terminal.hpp"

namespace zub::app {
namespace {

std::vector<std::string> plain_rows(const KeptRows& laid) {
  std::vector<std::string> rows;
  for (const auto& row : laid.rows) rows.push_back(without_escape_sequences(row.text));
  return rows;
}

// What the screen keeps is laid out again at any width from the same text: a value broken only
// at the edge, the program's words at blanks, a menu's answer without the editor's moves, and a
// value's rows known as one block.
TEST(ScreenLayout, TheSameTextIsLaidOutAgainAtAnyWidth) {
  test::FakeTerminal window(10, 8);
  clear_screen();
  out("Path: " + value_rows("/tmp/a b c d") + "\n");
  out("tail words here\n");
  out("open row");
  flush_quietly();
  const std::size_t mark = screen_mark();

  const KeptRows narrow = lay_out_kept(mark, 10);
  EXPECT_EQ(plain_rows(narrow), (std::vector<std::string>{"Path: /tmp", "/a b c d", "tail words", "here"}));
  ASSERT_EQ(narrow.blocks.size(), 1u);
  EXPECT_EQ(narrow.blocks[0].first, 0u);
  EXPECT_EQ(narrow.blocks[0].end, 2u);

  const KeptRows wide = lay_out_kept(mark, 40);
  EXPECT_EQ(plain_rows(wide), (std::vector<std::string>{"Path: /tmp/a b c d", "tail words here"}));
  ASSERT_EQ(wide.blocks.size(), 1u);
  EXPECT_EQ(wide.blocks[0].end, 1u);
}

// A value broken at the window's edge is one line for a terminal's selection: written, drawn
// again from the screen's model, or drawn in a view of part of the screen, its rows are one run
// with no line end inside, which the terminal wraps where each row is full; the model still
// counts every row it takes.
TEST(ScreenLayout, AValuesRowsAreOneRunTheTerminalWraps) {
  test::FakeTerminal window(10, 8);
  clear_screen();
  out("Key: " + value_rows("abcdefghijklmnop") + "\nnext row\n");
  flush_quietly();
  const std::vector<std::string> shown = {"Key: abcde", "fghijklmno", "p", "next row"};
  auto screen_rows = [&] {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < shown.size(); ++i) rows.push_back(window.row(i));
    return rows;
  };
  EXPECT_NE(window.transcript().find("Key: abcdefghijklmnop\n"), std::string::npos) << window.transcript();
  EXPECT_EQ(screen_rows(), shown);

  const KeptRows laid = lay_out_kept(screen_mark(), 10);
  EXPECT_EQ(plain_rows(laid), shown);
  std::vector<bool> goes_on;
  for (const auto& row : laid.rows) goes_on.push_back(row.goes_on);
  EXPECT_EQ(goes_on, (std::vector<bool>{true, true, false, false}));

  struct Case {
    const char* what;
    std::size_t first, end;
    std::string drawn;
  } cases[] = {
      {"all of it", 0, 4, "\rKey: abcdefghijklmnop\n\rnext row\n"},
      {"a view that ends inside the value ends the run there", 0, 2, "\rKey: abcdefghijklmno\n"},
      {"a view that begins inside it", 1, 3, "\rfghijklmnop\n"},
  };
  for (const auto& c : cases) {
    const std::string text = drawn_rows(laid, c.first, c.end);
    EXPECT_EQ(without_marks(without_escape_sequences(text)), c.drawn) << c.what;
  }
  window.clear_transcript();
  out_unkept("\x1b[H\x1b[2J" + drawn_rows(laid, 0, 4));
  flush_quietly();
  EXPECT_EQ(screen_rows(), shown);
  EXPECT_NE(window.transcript().find("Key: abcdefghijklmnop"), std::string::npos) << window.transcript();
}

// A peer's value of plain form after its label is laid out as one block, broken at the edge only
// and going on at the rows' start as one run (each full row goes on), at any width.
TEST(ScreenLayout, APeersValueOfPlainFormIsOneRunKeptWhole) {
  test::FakeTerminal window(12, 8);
  clear_screen();
  out("top\n");
  out("node_id: " + row_value("node_id: ", "abcdefghijklmnop") + " ok\n");
  flush_quietly();
  const std::size_t mark = screen_mark();

  const KeptRows narrow = lay_out_kept(mark, 12);
  EXPECT_EQ(plain_rows(narrow), (std::vector<std::string>{"top", "node_id: abc", "defghijklmno", "p ok"}));
  EXPECT_TRUE(narrow.rows[1].goes_on && narrow.rows[2].goes_on && !narrow.rows[3].goes_on);
  ASSERT_EQ(narrow.blocks.size(), 1u);
  EXPECT_EQ(narrow.blocks[0].first, 1u);
  EXPECT_EQ(narrow.blocks[0].end, 4u);

  const KeptRows wide = lay_out_kept(mark, 40);
  EXPECT_EQ(plain_rows(wide), (std::vector<std::string>{"top", "node_id: abcdefghijklmnop ok"}));
  ASSERT_EQ(wide.blocks.size(), 1u);
  EXPECT_EQ(wide.blocks[0].end, 2u);
}

// A paragraph of the program's own and a peer's text on rows of its own (a node's reply) are laid
// out again at any width from the same text: the paragraph broken at its blanks, the reply at the
// edge only (a comma or quote that would begin a row takes the letter before it along), going on
// in rows indented two columns more than its first. Neither is a block: a low
// window may show them in part, counting the rest.
TEST(ScreenLayout, AParagraphAndAPeersRowsAreLaidOutAgainAtAnyWidth) {
  test::FakeTerminal window(12, 8);
  clear_screen();
  out("an own paragraph of words\n");
  out("  " + codec::peer_rows("{\"ok\":true,\"note\":\"x\ty\"}", 300) + "\n");
  flush_quietly();
  const std::size_t mark = screen_mark();

  const KeptRows narrow = lay_out_kept(mark, 12);
  EXPECT_EQ(plain_rows(narrow), (std::vector<std::string>{"an own ", "paragraph of", "words", "  {\"ok\":tru",
                                                          "    e,\"not", "    e\":\"x ", "    y\"}"}));
  EXPECT_TRUE(narrow.blocks.empty());

  const KeptRows wide = lay_out_kept(mark, 40);
  EXPECT_EQ(plain_rows(wide), (std::vector<std::string>{"an own paragraph of words", "  {\"ok\":true,\"note\":\"x y\"}"}));
  EXPECT_TRUE(wide.blocks.empty());
}

// A node's JSON reply on rows of its own keeps each of its values of plain form (a hash, an id) in
// one run kept whole at every width, whichever row the value begins and ends on and whatever
// punctuation follows it past the edge; two values that share a row are one run, so the runs
// stay apart.
TEST(ScreenLayout, APeersRowsKeepTheirValuesOfPlainFormWholeAtAnyWidth) {
  const std::string hash = "3e5c7b9d1f0a2c4e6b8d0f1a3c5e7b9d9f1c4e7a2b8d03f65e1a7c9b4d2f806a";
  const std::vector<std::string> values = {"blk-9c41e07f2b8d5a36", "0x" + hash, "zz-9"};
  const std::string reply = "{\"block_id\":\"" + values[0] + "\",\"note\":\"in.the.pool\",\"ok\":true,\"tx_hash\":\"" +
                            values[1] + "\",\"ids\":[\"" + values[2] + "\"]}";
  test::FakeTerminal window(80, 8);
  clear_screen();
  out("Sent\n");
  out("  " + codec::peer_rows(reply, 300) + "\n");
  out("Transaction hash:\n");
  flush_quietly();
  const std::size_t mark = screen_mark();
  bool shared = false;  // some width puts two values on one row
  for (std::size_t width = 8; width <= 90; ++width) {
    SCOPED_TRACE(width);
    const KeptRows laid = lay_out_kept(mark, width);
    // The rows' text without the blanks that begin them, and the row of each of its characters.
    std::string text;
    std::vector<std::size_t> row_of;
    for (std::size_t r = 0; r < laid.rows.size(); ++r) {
      const std::string row = without_escape_sequences(laid.rows[r].text);
      const std::string_view shown = std::string_view(row).substr(std::min(row.find_first_not_of(' '), row.size()));
      text += shown;
      row_of.insert(row_of.end(), shown.size(), r);
    }
    ASSERT_NE(text.find(reply), std::string::npos) << text;
    for (std::size_t i = 1; i < laid.blocks.size(); ++i)
      EXPECT_LE(laid.blocks[i - 1].end, laid.blocks[i].first) << "runs that overlap";
    std::size_t last_row = 0;
    for (std::size_t v = 0; v < values.size(); ++v) {
      const std::size_t at = text.find(values[v]);
      ASSERT_NE(at, std::string::npos);
      const std::size_t first = row_of[at], last = row_of[at + values[v].size() - 1];
      if (v > 0 && first == last_row) shared = true;
      last_row = last;
      const bool kept = std::any_of(laid.blocks.begin(), laid.blocks.end(), [&](const KeptRows::Block& b) {
        return b.first <= first && last < b.end;
      });
      EXPECT_TRUE(kept) << values[v] << " on rows " << first << "-" << last << " is in no run kept whole";
    }
  }
  EXPECT_TRUE(shared) << "no width put two values on one row";
}

// Rows written after a cursor move to their own line start (a menu's lines) show what follows
// the move; colours carry over to the row they go on in.
TEST(ScreenLayout, ARowShowsWhatFollowsItsLastCarriageReturn) {
  test::FakeTerminal window(20, 8);
  clear_screen();
  out("\x1b[31mred start\nstill red\x1b[0m\n");
  out("old text\r\x1b[2Knew text\n");
  flush_quietly();
  const KeptRows laid = lay_out_kept(screen_mark(), 20);
  EXPECT_EQ(plain_rows(laid), (std::vector<std::string>{"red start", "still red", "new text"}));
  EXPECT_EQ(laid.rows[1].colour, "\x1b[31m");
  EXPECT_EQ(laid.rows[2].colour, "");
}

// What a head's view draws: a row for each count, the exact numbers of rows left out above and
// below, every row of the view in its place, a notice for a run too tall with a window taller
// than the one it is drawn in, and never more rows than the room. Walked over heads with a blank
// first row (a title of two rows) and without, runs of 1 to 8 rows, every room from 1 to 30 and
// every view the pager reaches.
TEST(ScreenLayout, AHeadsViewDrawsItsCountsExactly) {
  const std::vector<std::vector<KeptRows::Block>> run_sets = {
      {}, {{2, 3}}, {{1, 9}}, {{3, 5}, {6, 10}}, {{2, 4}, {5, 13}, {14, 15}}, {{4, 12}}};
  std::size_t drawn = 0;
  for (std::size_t total = 1; total <= 22; ++total) {
    for (const bool blank_first : {false, true}) {
      for (const auto& runs : run_sets) {
        KeptRows head;
        for (std::size_t i = 0; i < total; ++i)
          head.rows.push_back({"", blank_first && i == 0 ? std::string() : fmt::format("row {}", i)});
        for (const KeptRows::Block& run : runs)
          if (run.end <= total) head.blocks.push_back(run);
        const ScreenRows rows = screen_rows_of(head);
        for (std::size_t room = 1; room <= 30; ++room) {
          const std::size_t window = room + 3;
          std::vector<ScreenView> views{first_view(head, room, false), first_view(head, room, true)};
          for (std::size_t i = 0; i < views.size() && i < 64; ++i) {
            const ScreenView& view = views[i];
            SCOPED_TRACE(fmt::format("rows {} blank title {} runs {} room {} view [{},{})", total, blank_first,
                                     head.blocks.size(), room, view.first, view.end));
            const std::string text = without_escape_sequences(draw_head(head, view, room, window));
            std::vector<std::string> lines;
            for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
              lines.push_back(text.substr(at, nl - at));
            ++drawn;
            EXPECT_LE(lines.size(), room);
            std::size_t above = 0, below = 0, notices = 0;
            std::size_t next_row = view.first;
            for (std::string line : lines) {
              if (!line.empty() && line[0] == '\r') line.erase(0, 1);
              // A count row shows no side with nothing left out.
              EXPECT_EQ(line.find("↑ 0"), std::string::npos) << line;
              EXPECT_EQ(line.find("↓ 0"), std::string::npos) << line;
              unsigned a = 0, b = 0;
              if (std::sscanf(line.c_str(), "  ↑ %u ↓ %u rows", &a, &b) == 2) {
                above = a, below = b;
              } else if (line == "  ↑ 1 row" || std::sscanf(line.c_str(), "  ↑ %u rows", &a) == 1) {
                above = line == "  ↑ 1 row" ? 1 : a;
              } else if (line == "  ↓ 1 row" || std::sscanf(line.c_str(), "  ↓ %u rows", &b) == 1) {
                below = line == "  ↓ 1 row" ? 1 : b;
              } else if (std::sscanf(line.c_str(), "(needs a window of %u rows)", &a) == 1) {
                EXPECT_GT(a, window);
                ++notices;
                ASSERT_LT(notices - 1, view.too_tall.size());
                next_row = view.too_tall[notices - 1].end;
              } else if (line.empty() && blank_first && view.title == 0 && next_row == 0) {
                next_row = 1;  // the blank first row, out of the title in a low room
              } else if (line.starts_with("row ")) {
                const std::size_t r = std::stoul(line.substr(4));
                if (r >= view.title) {
                  EXPECT_EQ(r, next_row) << "a row out of its place";
                  next_row = r + 1;
                }
              }
            }
            EXPECT_EQ(above, view.first - view.title);
            EXPECT_EQ(below, total - view.end);
            EXPECT_EQ(next_row, view.end);
            EXPECT_EQ(notices, view.too_tall.size());
            for (const ScreenView& next : {page_down(rows, room, view), page_up(rows, room, view)})
              if (std::find(views.begin(), views.end(), next) == views.end()) views.push_back(next);
          }
        }
      }
    }
  }
  EXPECT_GT(drawn, 5000u);
}

// Values that share a row (two quoted paths in one error, a label and its value) are one run:
// the runs a screen keeps whole are apart, so PgUp and PgDn reach every row of it.
TEST(ScreenLayout, ValuesSharingARowAreOneRun) {
  const std::string path = "/tmp/x/Квартальный отчёт 2026/contracts-final/contract.pdf.qip";
  const std::string text = "ZUB\n" + error_text("failed to write: " + codec::quoted(path) + ": create_new " +
                                                 codec::quoted(path) + ": File exists") +
                           "\nend\n";
  for (std::size_t width = 20; width <= 80; ++width) {
    const KeptRows laid = lay_out_text(text, width);
    const ScreenRows rows = screen_rows_of(laid);
    for (std::size_t i = 1; i < rows.kept_whole.size(); ++i)
      EXPECT_LE(rows.kept_whole[i - 1].end, rows.kept_whole[i].first) << width;
    for (std::size_t room = 3; room <= 12; ++room) {
      ScreenView view = view_bottom(rows, room);
      for (std::size_t press = 0; view.above() > 0; ++press) {
        ASSERT_LT(press, rows.count) << width << " " << room;
        const ScreenView before = page_up(rows, room, view);
        ASSERT_NE(before, view) << "PgUp does not move at " << width << "x" << room;
        view = before;
      }
    }
  }
}

// A run that begins on the first row under the title (the wallet's address under its menu's
// title) is kept whole like any other: in a window too low for the whole head, every view PgUp
// and PgDn reach from either end shows all of it or none of it, or the notice standing for it.
TEST(ScreenLayout, ARunRightUnderTheTitleIsKeptWhole) {
  const std::string address = "zub12010a2909acba93a55b6be5c0ffee1d2e3f40a9";
  const struct {
    std::string name;
    std::string title;
  } cases[] = {
      {"a title of one row", "ZUB WALLET\n"},
      {"a blank row above the title", "\nZUB WALLET\n"},
  };
  for (const auto& c : cases) {
    std::string text = c.title + "Address: " + value_rows(address) + "\n";
    for (int i = 1; i <= 6; ++i) text += fmt::format("  {}  item {}\n", i, i);
    for (std::size_t width = 20; width <= 44; width += 4) {
      const KeptRows laid = lay_out_text(text, width);
      ASSERT_FALSE(laid.blocks.empty()) << c.name << " " << width;
      const RowRun run{laid.blocks[0].first, laid.blocks[0].end};
      const ScreenRows rows = screen_rows_of(laid);
      ASSERT_EQ(run.first, rows.title) << c.name << " " << width << ": the run is not the first row under the title";
      for (std::size_t room = rows.title + 2; room <= 9; ++room) {
        std::vector<ScreenView> views{first_view(laid, room, false), first_view(laid, room, true)};
        for (std::size_t i = 0; i < views.size() && i < 64; ++i) {
          const ScreenView& view = views[i];
          SCOPED_TRACE(fmt::format("{} width {} room {} view [{},{})", c.name, width, room, view.first, view.end));
          const bool noticed = std::find(view.too_tall.begin(), view.too_tall.end(), run) != view.too_tall.end();
          const bool all = view.first <= run.first && run.end <= view.end;
          const bool none = view.end <= run.first || run.end <= view.first;
          EXPECT_TRUE(noticed || all || none) << "the run [" << run.first << "," << run.end << ") is in view in part";
          for (const ScreenView& next : {page_down(rows, room, view), page_up(rows, room, view)})
            if (std::find(views.begin(), views.end(), next) == views.end()) views.push_back(next);
        }
      }
    }
  }
}

// A head that fits is shown whole, with nothing counted.
TEST(ScreenLayout, AHeadThatFitsIsShownWhole) {
  KeptRows head;
  for (int i = 0; i < 5; ++i) head.rows.push_back({"", "r"});
  const ScreenView v = first_view(head, 5, false);
  EXPECT_TRUE(v.whole());
  EXPECT_EQ(v.end, 5u);
}

// Drawn anew, a head's view shows its last run whole (the key a screen is for) with the rows after
// it, however low the room, down to the room the run and its counts need; but a run written before
// the screen's last answer (what a send confirmed, the question) never pushes what the answer did
// (its result, its error) out of view, nor does a value alone (a path, an address an action wrote,
// not kept together) push the words written after it out: the view then ends with the newest
// rows, the run counted above with the rest. A value followed by a rule and blank rows alone is
// shown as a run kept together is. A run among the newest rows is shown whole either way.
TEST(ScreenLayout, AHeadsFirstViewShowsItsLastRunUnlessAnAnswerCameAfterIt) {
  const struct {
    std::string name;
    RowRun run;
    std::size_t answered;     // the rows up to the end of the last answer
    bool newest;              // whether the view ends with the head's last row
    bool together = true;     // the run kept together, not a value alone
    bool words_after = true;  // words after the run, not a rule and blank rows
  } cases[] = {{"no answer", {4, 9}, 0, false},
               {"answered after the run", {4, 9}, 10, true},
               {"answered before the run", {4, 9}, 3, false},
               {"a run that ends the head, answered before it", {12, 16}, 10, true},
               {"a value alone, no answer", {4, 9}, 0, true, false},
               {"a value alone, answered before it", {4, 9}, 3, true, false},
               {"a value alone that ends the head", {12, 16}, 0, true, false},
               {"a value alone under a rule and blank rows", {4, 9}, 0, false, false, false}};
  for (const auto& c : cases) {
    KeptRows head;
    for (std::size_t i = 0; i < 16; ++i)
      head.rows.push_back({"", i < c.run.end || c.words_after ? fmt::format("row {}", i)
                               : i == c.run.end               ? std::string(29, '-')
                                                              : std::string()});
    head.blocks.push_back({c.run.first, c.run.end, c.together});
    for (std::size_t room = 8; room <= 15; ++room) {
      SCOPED_TRACE(fmt::format("{}, room {}", c.name, room));
      const ScreenView v = first_view(head, room, false, static_cast<std::size_t>(-1), c.answered);
      if (c.newest) {
        EXPECT_EQ(v.end, 16u);
        EXPECT_EQ(v.below(), 0u);
        EXPECT_GT(v.above(), 0u);
      } else {
        EXPECT_LE(v.first, c.run.first);
        EXPECT_GE(v.end, c.run.end);
      }
      if (c.run.end == 16) {
        EXPECT_TRUE(v.shows_whole(c.run));
      }
    }
  }
}

// The title is the screen's first line that shows something, whole: the blank rows above it and
// every row a narrow window breaks it into (one or two; a longer first line is a paragraph, whose
// first row alone is kept in view), at whatever width it is laid out.
TEST(ScreenLayout, TheWholeTitleLineIsTheTitle) {
  const std::string start_title = "  ZUB  v0.2.0  Trust: none pinned · RNG ok\n";
  const std::string paragraph = "  words of a paragraph that a narrow window breaks into four rows or so\n";
  const struct {
    std::string name;
    std::string head;
    std::size_t width;
    std::size_t title;
  } cases[] = {
      {"a title of one row", "  ZUB — MINING\n", 30, 1},
      {"a blank row above a title of one row", "\n  ZUB — MINING\n", 30, 2},
      {"the start screen's title, broken in two", "\n" + start_title, 30, 3},
      {"the same title in a wide window", "\n" + start_title, 80, 2},
      {"a title of two rows at the top", start_title, 30, 2},
      {"a colour and blanks only above the title", "\x1b[97m  \n" + start_title, 30, 3},
      {"a paragraph first", paragraph, 30, 1},
      {"a blank row above a paragraph", "\n" + paragraph, 30, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeTerminal window(static_cast<std::uint16_t>(c.width), 10);
    clear_screen();
    out(c.head);
    for (int i = 0; i < 12; ++i) out(fmt::format("  row {}\n", i));
    flush_quietly();
    const KeptRows laid = lay_out_kept(screen_mark(), c.width);
    EXPECT_EQ(screen_rows_of(laid).title, c.title) << ::testing::PrintToString(plain_rows(laid));
  }

  // The start screen's head scrolled in a window of 30 x 10 keeps both rows of its title at the
  // top of every page, PgUp and PgDn alike.
  test::FakeTerminal window(30, 10);
  clear_screen();
  out("\n" + start_title + "  api.zub.invalid/releases\n");
  for (int i = 0; i < 12; ++i) out(fmt::format("  row {}\n", i));
  out("> ");
  flush_quietly();
  const std::size_t mark = screen_mark();
  HeadPlace place;
  for (const int scroll : {0, -1, -1, 1, 1}) {
    SCOPED_TRACE(scroll);
    ASSERT_TRUE(draw_fitted_screen(mark, 0, place, scroll));
    EXPECT_EQ(window.row(0), "");
    EXPECT_EQ(window.row(1), "  ZUB  v0.2.0  Trust: none");
    EXPECT_EQ(window.row(2), "  pinned · RNG ok");
    EXPECT_TRUE(window.row(3).starts_with("  ↑ ") || window.row(3).starts_with("  api.")) << window.row(3);
  }
}

}  // namespace
}  // namespace zub::app
