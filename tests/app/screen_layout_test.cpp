#include "app/screen_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/console.hpp"
#include "core/escapes.hpp"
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

// A peer's value of plain form after its label is laid out as one block, broken at the edge only
// and going on in rows indented two columns, at any width.
TEST(ScreenLayout, APeersValueOfPlainFormIsOneIndentedBlock) {
  test::FakeTerminal window(12, 8);
  clear_screen();
  out("top\n");
  out("node_id: " + row_value("node_id: ", "abcdefghijklmnop") + " ok\n");
  flush_quietly();
  const std::size_t mark = screen_mark();

  const KeptRows narrow = lay_out_kept(mark, 12);
  EXPECT_EQ(plain_rows(narrow), (std::vector<std::string>{"top", "node_id: abc", "  defghijklm", "  nop ok"}));
  ASSERT_EQ(narrow.blocks.size(), 1u);
  EXPECT_EQ(narrow.blocks[0].first, 1u);
  EXPECT_EQ(narrow.blocks[0].end, 4u);

  const KeptRows wide = lay_out_kept(mark, 40);
  EXPECT_EQ(plain_rows(wide), (std::vector<std::string>{"top", "node_id: abcdefghijklmnop ok"}));
  ASSERT_EQ(wide.blocks.size(), 1u);
  EXPECT_EQ(wide.blocks[0].end, 2u);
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

// Every head in every room: the title stays, the counts and the rows shown add up to the head,
// nothing takes more rows than the room, and a block short enough for the window is never cut by
// its edge (a taller one is left to a notice). A room of two rows is the title and a count.
TEST(ScreenLayout, AHeadsWindowAlwaysAddsUp) {
  for (std::size_t total = 4; total <= 16; ++total) {
    for (std::size_t room = 2; room < total; ++room) {
      for (std::size_t block_first = 1; block_first + 1 < total; ++block_first) {
        for (std::size_t block_tall : {1u, 2u, 3u, 6u}) {
          KeptRows head;
          for (std::size_t i = 0; i < total; ++i) head.rows.push_back({"", fmt::format("row {}", i)});
          const std::size_t block_end = std::min(total, block_first + block_tall);
          head.blocks.push_back({block_first, block_end});
          for (std::size_t first = 0; first <= total; ++first) {
            for (const bool from_top : {false, true}) {
              SCOPED_TRACE(fmt::format("total {} room {} block {}-{} first {} top {}", total, room,
                                       block_first, block_end, first, from_top));
              const HeadView v = place_head(head, room, first == total ? std::nullopt : std::optional(first), from_top);
              ASSERT_EQ(v.title, 1u);
              ASSERT_LE(v.first, v.end);
              const std::size_t shown = v.end - v.first;
              EXPECT_EQ(shown > 0, room > 2);
              EXPECT_EQ(v.above + shown + v.below, total - v.title);
              EXPECT_LE(v.title + (v.above > 0) + shown + (v.below > 0), room);
              const bool cut = (block_first < v.first && block_end > v.first) ||
                               (block_first < v.end && block_end > v.end);
              if (room >= v.title + 2 && block_end - block_first <= room - v.title - 2) {
                EXPECT_FALSE(cut);
              }
              if (cut) {
                EXPECT_GT(v.needs, 0u);
              }
            }
          }
        }
      }
    }
  }
}

// A head that fits is shown whole, with nothing counted.
TEST(ScreenLayout, AHeadThatFitsIsShownWhole) {
  KeptRows head;
  for (int i = 0; i < 5; ++i) head.rows.push_back({"", "r"});
  const HeadView v = place_head(head, 5, std::nullopt, false);
  EXPECT_EQ(v.first, 0u);
  EXPECT_EQ(v.end, 5u);
  EXPECT_EQ(v.above + v.below + v.title, 0u);
}

}  // namespace
}  // namespace zub::app
