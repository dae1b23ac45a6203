#include "core/peer_marks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/columns.hpp"
#include "core/invisible.hpp"
#include "core/row_fit.hpp"

namespace zub {
namespace {

// The bare code points the console once took for its marks, and other noncharacters.
const std::string kFdd0 = "\xEF\xB7\x90";
const std::string kFdd2 = "\xEF\xB7\x92";
const std::string kFdd6 = "\xEF\xB7\x96";
const std::string kFdd9 = "\xEF\xB7\x99";
const std::string kFdef = "\xEF\xB7\xAF";
const std::string kFffe = "\xEF\xBF\xBE";
const std::string k10ffff = "\xF4\x8F\xBF\xBF";

std::string fitted_once(const std::string& text, std::size_t width) {
  RowFit fit;
  return fit.fit(text, width) + fit.release();
}

TEST(Marks, OnlyTheMarksMadeHereAreMarks) {
  const std::vector<Mark> kinds = {Mark::peer_open,  Mark::peer_close, Mark::whole_open, Mark::whole_close,
                                   Mark::block_open, Mark::block_close, Mark::rule_open, Mark::rule_close,
                                   Mark::plain_open, Mark::plain_close, Mark::peer_rows_open,
                                   Mark::peer_rows_close, Mark::cell_open, Mark::cell_close};
  for (const Mark kind : kinds) {
    const std::string text = "ab" + std::string(mark_text(kind)) + "cd";
    const auto found = mark_at(text, 2);
    ASSERT_TRUE(found) << static_cast<int>(kind);
    EXPECT_EQ(found->kind, kind);
    EXPECT_EQ(found->length, mark_text(kind).size());
    EXPECT_FALSE(mark_at(text, 1));
    EXPECT_FALSE(mark_at(text, 3)) << "inside a mark is no mark";
  }
  // A mark's code point alone, or with a tag of the same length that is not this run's.
  const std::string_view whole = mark_text(Mark::whole_open);
  std::string wrong_tag(whole);
  wrong_tag[5] = static_cast<char>(wrong_tag[5] == '\xA0' ? '\xA1' : '\xA0');
  for (const std::string& forged : {kFdd0, kFdd2, kFdd6, kFdd9, kFdd2 + "x", wrong_tag, kFdef, kFffe}) {
    EXPECT_FALSE(mark_at(forged, 0)) << forged;
  }
  // A mark the text's end cuts short is one the next piece may end; a code point alone with
  // something else after it is none.
  for (std::size_t n = 1; n < whole.size(); ++n) EXPECT_TRUE(mark_cut_short(whole.substr(0, n), 0)) << n;
  EXPECT_FALSE(mark_cut_short(kFdd2 + "x", 0));
  EXPECT_FALSE(mark_cut_short(whole, 0));
  EXPECT_FALSE(mark_cut_short(wrong_tag.substr(0, 20), 0));
  EXPECT_FALSE(mark_at(wrong_tag + "x", 0));
}

// A mark's whole tag is compared: a text whose mark differs from a real one in any one of its
// eight tag characters (the other seven right) is no mark, so a peer guessing one needs all 32
// bits, and the text keeps it as its own noncharacters, shown escaped.
TEST(Marks, AMarkDifferingInAnyOneTagCharacterIsNone) {
  for (const Mark kind : {Mark::peer_open, Mark::whole_close, Mark::rule_open, Mark::peer_rows_close}) {
    const std::string real(mark_text(kind));
    ASSERT_EQ(real.size(), 27u);
    for (std::size_t tag_char = 0; tag_char < 8; ++tag_char) {
      SCOPED_TRACE(fmt::format("kind {} tag character {}", static_cast<int>(kind), tag_char + 1));
      std::string forged = real;
      // The last byte of the tag character's U+FDEx: another of the sixteen.
      const std::size_t at = 3 * (tag_char + 1) + 2;
      forged[at] = static_cast<char>(0xA0 + ((static_cast<unsigned char>(forged[at]) - 0xA0 + 1) % 16));
      EXPECT_FALSE(mark_at(forged, 0));
      EXPECT_FALSE(mark_at("ab" + forged + "cd", 2));
      EXPECT_EQ(without_marks(forged), forged);
      EXPECT_FALSE(shown_plain(forged).empty());
      EXPECT_TRUE(mark_at(real, 0));
    }
  }
}

TEST(Marks, NoncharactersAreShownEscapedAndMarksLeftOut) {
  for (const char32_t c : {0xFDD0u, 0xFDD9u, 0xFDDAu, 0xFDEFu, 0xFFFEu, 0xFFFFu, 0x1FFFEu, 0x10FFFFu})
    EXPECT_TRUE(is_noncharacter(c)) << std::hex << static_cast<std::uint32_t>(c);
  for (const char32_t c : {0xFDCFu, 0xFDF0u, 0xFFFDu, 0x20u, 0x1FFFDu})
    EXPECT_FALSE(is_noncharacter(c)) << std::hex << static_cast<std::uint32_t>(c);

  const std::string name = "a" + kFdd0 + "b" + kFdd2 + "c" + kFdd6 + ".txt";
  const std::string shown = "a\\u{fdd0}b\\u{fdd2}c\\u{fdd6}.txt";
  const struct {
    std::string text;
    std::string plain;    // what leaves the console
    std::string without;  // the value, its marks taken out
  } cases[] = {
      {name, shown, name},
      {std::string(mark_text(Mark::whole_open)) + name + std::string(mark_text(Mark::whole_close)), shown, name},
      {"x" + kFdef + kFffe + k10ffff, "x\\u{fdef}\\u{fffe}\\u{10ffff}", "x" + kFdef + kFffe + k10ffff},
      {"plain \xC3\xA9 text", "plain \xC3\xA9 text", "plain \xC3\xA9 text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_plain(c.text), c.plain);
    EXPECT_EQ(without_marks(c.text), c.without);
    EXPECT_TRUE(holds_noncharacter(c.text) || c.plain == c.text);
  }
  EXPECT_FALSE(holds_noncharacter("plain \xC3\xA9 text \xE2\x80\xA6"));
  // Columns: a mark takes none, a noncharacter those of its escape.
  EXPECT_EQ(text_columns(name), shown.size());
  EXPECT_EQ(text_columns(std::string(mark_text(Mark::rule_open)) + "--" + std::string(mark_text(Mark::rule_close))), 2u);
  EXPECT_EQ(char_columns(0xFDD0), 8u);
  EXPECT_EQ(char_columns(0x10FFFF), 10u);
}

// The console's writer: a forged mark is the text's own, shown escaped, and changes nothing of
// the row's layout (a rule mark cuts nothing short, a peer mark hides nothing, a whole value mark
// keeps the blanks breaking).
TEST(Marks, TheWriterShowsAForgedMarkAndKeepsTheRowsLayout) {
  const struct {
    const char* what;
    std::string text;
    std::size_t width;
    std::string sent;
  } cases[] = {
      {"a file name", "bundle written: a" + kFdd0 + "b" + kFdd2 + "c.txt\n", 80,
       "bundle written: a\\u{fdd0}b\\u{fdd2}c.txt\n"},
      {"a forged rule opener holds no key back", "Key: r" + kFdd6 + "x ABCDEFGHIJ\n", 16,
       "Key: r\\u{fdd6}x \nABCDEFGHIJ\n"},
      {"a forged peer opener cuts nothing", "p" + kFdd0 + "abcdefghijklmnop\n", 8, "p\\u{fdd0\n}abcdefg\nhijklmno\np\n"},
      {"the real marks still work", std::string(mark_text(Mark::rule_open)) + "----------" +
                                        std::string(mark_text(Mark::rule_close)) + "\n",
       6, "-----\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fitted_once(c.text, c.width), c.sent) << c.what;
  // A mark written in two pieces is still one.
  const std::string_view open = mark_text(Mark::rule_open);
  RowFit fit;
  std::string out = fit.fit("ab" + std::string(open.substr(0, 10)), 4);
  out += fit.fit(std::string(open.substr(10)) + "-------" + std::string(mark_text(Mark::rule_close)) + "\n", 4);
  EXPECT_EQ(out + fit.release(), "ab-\n");
}

}  // namespace
}  // namespace zub
