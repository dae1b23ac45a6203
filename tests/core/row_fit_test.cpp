#include "core/row_fit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zub {
namespace {

const std::string kMark = "\xE2\x80\xA6";
const std::string kWide = "\xE4\xB8\xAD";  // two columns
const std::string kRed = "\x1b[38;5;196m";
const std::string kReset = "\x1b[0m";

// What a terminal `width` columns wide is sent for the texts written one after another, with a
// flush after the last.
std::string fitted(const std::vector<std::string>& writes, std::size_t width) {
  RowFit fit;
  std::string out;
  for (const auto& text : writes) out += fit.fit(text, width);
  return out + fit.release();
}

TEST(RowFit, CutsEveryRowAtTheWidth) {
  struct Case {
    const char* what;
    std::vector<std::string> writes;
    std::size_t width;
    std::string sent;
  };
  const Case cases[] = {
      {"a short row passes", {"abc\n"}, 5, "abc\n"},
      {"an exactly full row passes whole", {"abcde\nfg"}, 5, "abcde\nfg"},
      {"one over: the mark takes the last column", {"abcdef\n"}, 5, "abcd" + kMark + "\n"},
      {"the rest of the row is dropped up to the line feed",
       {"abcdefghij" + std::string(80, ' ') + "FORGED\nnext"},
       5,
       "abcd" + kMark + "\nnext"},
      {"a carriage return starts the row again", {"abcdefg\rxy"}, 5, "abcd" + kMark + "\rxy"},
      {"colours take no room", {kRed + "abcde" + kReset + "\n"}, 5, kRed + "abcde" + kReset + "\n"},
      {"a colour after the cut still comes",
       {kRed + "abcdefgh" + kReset + "\n"},
       5,
       kRed + "abcd" + kMark + kReset + "\n"},
      {"a reset after a full row comes after the mark",
       {"abcde" + kReset + "f\n"},
       5,
       "abcd" + kMark + kReset + "\n"},
      {"a wide character that does not fit the last column",
       {"abcd" + kWide + "x\n"},
       5,
       "abcd" + kMark + "\n"},
      {"a wide character that fills the row exactly", {"abc" + kWide + "\n"}, 5, "abc" + kWide + "\n"},
      {"a wide character that would fill, and more follows",
       {"abc" + kWide + "x\n"},
       5,
       "abc" + kMark + "\n"},
      {"wide characters only", {kWide + kWide + kWide + "\n"}, 5, kWide + kWide + kMark + "\n"},
      {"a cursor move starts counting from its column",
       {"\x1b[3;2Habcdefg"},
       5,
       "\x1b[3;2Habc" + kMark},
      {"a column move", {"abcdefg\x1b[3Gxyzw"}, 5, "abcd" + kMark + "\x1b[3Gxy" + kMark},
      {"clear screen and home", {"abcdefg\x1b[2J\x1b[1;1Habcde"}, 5,
       "abcd" + kMark + "\x1b[2J\x1b[1;1Habcde"},
      {"save and restore the cursor", {"ab\x1b" "7cdefgh\x1b" "8xyzw"}, 5,
       "ab\x1b" "7cd" + kMark + "\x1b" "8xy" + kMark},
      {"cursor back", {"abcd\x1b[2Dxyzw"}, 5, "abcd\x1b[2Dxy" + kMark},
      {"a title sequence takes no room", {"\x1b]0;some long title here\x07" "abcde\n"}, 5,
       "\x1b]0;some long title here\x07" "abcde\n"},
      {"not printable is drawn as U+FFFD", {"a\xC2\x85" "b\x01"}, 5, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"invalid UTF-8 is drawn as U+FFFD", {"a\xFF" "b"}, 5, "a\xEF\xBF\xBD" "b"},
      {"a combining mark stays on its character", {"abcde\xCC\x81\n"}, 5, "abcde\xCC\x81\n"},
      {"a sequence split between writes", {"ab\x1b[3", "8;5;196mcdefg\n"}, 5,
       "ab\x1b[38;5;196mcd" + kMark + "\n"},
      {"a character split between writes", {"abc\xE4", "\xB8\xAD" "x\n"}, 5, "abc" + kMark + "\n"},
      {"the width unknown: nothing is cut", {std::string(300, 'a')}, 0, std::string(300, 'a')},
      {"a tab moves to its stop", {"ab\tcdefgh\n"}, 10, "ab\tc" + kMark + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fitted(c.writes, c.width), c.sent) << c.what;
}

TEST(RowFit, AFullRowWaitsForWhatFollowsUntilItIsReleased) {
  RowFit fit;
  EXPECT_EQ(fit.fit("abcde", 5), "abcd");
  EXPECT_EQ(fit.release(), "e");
  // After the release the row is full: more text on it is dropped, never wrapped.
  EXPECT_EQ(fit.fit("xyz\nok", 5), "\nok");
}

TEST(RowFit, AHundredKilobyteValueStaysOneRow) {
  const std::string value(100 * 1024, 'v');
  const std::string sent = fitted({"  status: " + value + "\n  next row\n"}, 80);
  EXPECT_EQ(sent, "  status: " + std::string(69, 'v') + kMark + "\n  next row\n");
}

}  // namespace
}  // namespace zub
