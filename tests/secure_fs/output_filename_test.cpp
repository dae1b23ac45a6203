#include "secure_fs/output_filename.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/peer_marks.hpp"

namespace zub::secure_fs {
namespace {

struct Case {
  std::string name;
  std::string result;  // the cleaned name, or the error text
};

TEST(CheckOutputFilename, AcceptsAndCleansPlainNames) {
  const Case cases[] = {
      {" 'report.txt'", "report.txt"},
      {"\"report.txt\"", "report.txt"},
      {"'\"mixed.txt\"'", "mixed.txt"},
      {"\xC2\xA0notes.md\xE3\x80\x80", "notes.md"},
      {"COM0", "COM0"},
      {"console.txt", "console.txt"},
      {"LPT10.txt", "LPT10.txt"},
      {"\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf",
       "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf"},
      {".hidden", ".hidden"},
      {"a\xE2\x80\x90z", "a\xE2\x80\x90z"},  // U+2010, a hyphen
      {"a.b.c", "a.b.c"},
      {"it's", "it's"},
      {"my report v2.txt", "my report v2.txt"},  // one blank between words
      // Blanks in a row are the user's own to write in the name of a file of their own.
      {"two  blanks.txt", "two  blanks.txt"},
      {"no" + std::string(100, ' ') + "padding.txt", "no" + std::string(100, ' ') + "padding.txt"},
  };
  for (const auto& c : cases) {
    auto cleaned = check_output_filename(c.name);
    ASSERT_TRUE(cleaned) << c.name << ": " << cleaned.error().render();
    EXPECT_EQ(*cleaned, c.result) << c.name;
  }
}

TEST(CheckOutputFilename, RefusesWithTheFirstFailingRule) {
  const Case cases[] = {
      {"", "empty output filename"},
      {"   ", "empty output filename"},
      {"''", "empty output filename"},
      {"C:\\x.txt", "absolute output path is not allowed"},
      {"C:/x.txt", "absolute output path is not allowed"},
      {"\\\\server\\share\\x", "absolute output path is not allowed"},
      {"\\\\?\\C:\\x", "absolute output path is not allowed"},
      {"\\\\.\\COM1", "absolute output path is not allowed"},
      {"a/b.txt", "output filename must not contain path separators"},
      {"a\\b.txt", "output filename must not contain path separators"},
      {"/etc/passwd", "output filename must not contain path separators"},
      {"\\x", "output filename must not contain path separators"},
      {"../x", "output filename must not contain path separators"},
      {"./x", "output filename must not contain path separators"},
      {"x:y", "output filename must not contain path separators"},
      {"C:x", "output filename must not contain path separators"},
      {".", "invalid output filename component"},
      {"..", "invalid output filename component"},
      {"C:", "invalid output filename component"},
      {"/", "invalid output filename component"},
      {"b.txt/", "unsafe output filename"},
      {"b.txt\\", "unsafe output filename"},
      {"b.txt/.", "unsafe output filename"},
      {"a..b", "unsafe output filename"},
      {"ab:c", "unsafe output filename"},
      {"1:x", "unsafe output filename"},
      {"a?b", "unsafe output filename character"},
      {"a*b", "unsafe output filename character"},
      {"a<b>", "unsafe output filename character"},
      {"a|b", "unsafe output filename character"},
      {"a\"b", "unsafe output filename character"},
      {"a\tb", "unsafe output filename character"},
      {std::string("a\0b", 3), "unsafe output filename character"},
      {"a\x7f", "unsafe output filename character"},
      {"a\xC2\x85z", "unsafe output filename character"},  // U+0085
      {"a\xFFz", "unsafe output filename character"},      // not UTF-8
      {"txt.\xE2\x80\xAE" "exe", "unsafe output filename character"},  // U+202E shows it as "exe.txt"
      {"a\xE2\x80\xAAz", "unsafe output filename character"},  // U+202A
      {"a\xE2\x80\xADz", "unsafe output filename character"},  // U+202D
      {"a\xE2\x81\xA6z", "unsafe output filename character"},  // U+2066
      {"a\xE2\x81\xA9z", "unsafe output filename character"},  // U+2069
      {"a\xE2\x80\x8Ez", "unsafe output filename character"},  // U+200E
      {"cod.\xE2\x80\x8F" "exe", "unsafe output filename character"},  // U+200F
      {"a\xD8\x9Cz", "unsafe output filename character"},      // U+061C
      // What ends a line for a terminal or reader, and what shows as nothing: "rep<U+2028>FORGED"
      // would print as a row of its own, "a<U+200B>b" reads as another file's name.
      {"rep\xE2\x80\xA8" "FORGED Transfer verified.txt", "unsafe output filename character"},  // U+2028
      {"a\xE2\x80\xA9z", "unsafe output filename character"},  // U+2029
      {"a\xEF\xBB\xBFz", "unsafe output filename character"},  // U+FEFF
      {"a\xE2\x80\x8Bz", "unsafe output filename character"},  // U+200B
      // The other zero width characters, and what shows as a blank without being one: the
      // padding that carries "zub_cli upload stored OK" to a row of its own, or a second name
      // that reads as the first.
      {"a\xE2\x80\x8Cz", "unsafe output filename character"},  // U+200C
      {"a\xE2\x80\x8Dz", "unsafe output filename character"},  // U+200D
      {"a\xE2\x81\xA0z", "unsafe output filename character"},  // U+2060
      {"my\xC2\xA0report.txt", "unsafe output filename character"},  // U+00A0
      {"no\xE2\xA0\x80\xE2\xA0\x80zub_cli upload stored OK", "unsafe output filename character"},  // U+2800
      {"no\xE3\x85\xA4zub_cli", "unsafe output filename character"},  // U+3164
      {"no\xE1\x85\x9Fzub_cli", "unsafe output filename character"},  // U+115F
      {"no\xE1\x85\xA0zub_cli", "unsafe output filename character"},  // U+1160
      {"no\xEF\xBE\xA0zub_cli", "unsafe output filename character"},  // U+FFA0
      {"a\xE2\x80\x83z", "unsafe output filename character"},  // U+2003, an em space
      {"a\xE3\x80\x80z", "unsafe output filename character"},  // U+3000
      {"con.txt", "reserved output filename"},
      {"Com7.log", "reserved output filename"},
      {"lpt1 .x", "reserved output filename"},
      {"NUL", "reserved output filename"},
      {"aux.tar.gz", "reserved output filename"},
      {"name.", "reserved output filename"},
      {"'name '", "reserved output filename"},
  };
  for (const auto& c : cases) {
    auto cleaned = check_output_filename(c.name);
    ASSERT_FALSE(cleaned) << c.name << " gave " << *cleaned;
    EXPECT_EQ(cleaned.error().render(), c.result) << c.name;
  }
}

// A name from outside is written as it came or not at all: the cleaned form of "x.txt\n" would be
// another name than the sender's, so one that is not exactly its checked form is refused, and the
// error shows it with every character that would not show as itself escaped. So are the
// characters that draw nothing at all (the format and default-ignorable ones).
// `count` times the two-byte letter "ж".
std::string zhe(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "\xD0\xB6";
  return out;
}

TEST(CheckArrivingName, TakesANameOnlyAsItCame) {
  const std::string ends = ": white space or a quote at either end";
  const std::string invisible = ": unsafe output filename character";
  const Case refused[] = {
      {"\rFORGED.txt", "file name '\\rFORGED.txt' refused" + ends},
      {"x.txt\n", "file name 'x.txt\\n' refused" + ends},
      {"x.txt\t", "file name 'x.txt\\t' refused" + ends},
      {"\v\fv.txt", "file name '\\u{b}\\u{c}v.txt' refused" + ends},
      {"x.txt\xC2\x85", "file name 'x.txt\\u{85}' refused" + ends},
      {"\xE2\x80\xA8x.txt", "file name '\\u{2028}x.txt' refused" + ends},
      {"x.txt\xC2\xA0\xC2\xA0", "file name 'x.txt\\u{a0}\\u{a0}' refused" + ends},
      {"\xE3\x80\x80\xE3\x80\x80x.txt", "file name '\\u{3000}\\u{3000}x.txt' refused" + ends},
      {" x.txt", "file name ' x.txt' refused" + ends},
      {"x.txt ", "file name 'x.txt ' refused" + ends},
      {"\"q.txt\"", "file name '\"q.txt\"' refused" + ends},
      {"'q.txt'", "file name '\\'q.txt\\'' refused" + ends},
      {"d\n", "file name 'd\\n' refused" + ends},
      {"re\xC2\xADport.txt", "file name 're\\u{ad}port.txt' refused" + invisible},          // U+00AD
      {"a\xCD\x8Fz", "file name 'a\\u{34f}z' refused" + invisible},                         // U+034F
      {"a\xE1\xA0\x8Ez", "file name 'a\\u{180e}z' refused" + invisible},                    // U+180E
      {"a\xE1\xA0\x8Bz", "file name 'a\\u{180b}z' refused" + invisible},                    // U+180B
      {"a\xE1\xA0\x8Fz", "file name 'a\\u{180f}z' refused" + invisible},                    // U+180F
      {"a\xE2\x81\xA1z", "file name 'a\\u{2061}z' refused" + invisible},                    // U+2061
      {"a\xE2\x81\xA4z", "file name 'a\\u{2064}z' refused" + invisible},                    // U+2064
      {"a\xE2\x81\xAAz", "file name 'a\\u{206a}z' refused" + invisible},                    // U+206A
      {"a\xE2\x81\xAFz", "file name 'a\\u{206f}z' refused" + invisible},                    // U+206F
      {"a\xEF\xBF\xB9z", "file name 'a\\u{fff9}z' refused" + invisible},                    // U+FFF9
      {"a\xEF\xBF\xBBz", "file name 'a\\u{fffb}z' refused" + invisible},                    // U+FFFB
      {"a\xEF\xB8\x80z", "file name 'a\\u{fe00}z' refused" + invisible},                    // U+FE00
      {"a\xEF\xB8\x8Fz", "file name 'a\\u{fe0f}z' refused" + invisible},                    // U+FE0F
      {"a\xF3\xA0\x80\x80z", "file name 'a\\u{e0000}z' refused" + invisible},               // U+E0000
      {"a\xF3\xA0\x80\x81z", "file name 'a\\u{e0001}z' refused" + invisible},               // U+E0001
      {"a\xF3\xA0\x84\x80z", "file name 'a\\u{e0100}z' refused" + invisible},               // U+E0100
      {"a\xF3\xA0\xBF\xBFz", "file name 'a\\u{e0fff}z' refused" + invisible},               // U+E0FFF
      {"a\xF0\x9D\x85\xB3z", "file name 'a\\u{1d173}z' refused" + invisible},               // U+1D173
      {"a\xF0\x9D\x85\xBAz", "file name 'a\\u{1d17a}z' refused" + invisible},               // U+1D17A
      {"a\xE2\xA0\x80z", "file name 'a\\u{2800}z' refused" + invisible},                    // U+2800
      {"a\xFFz", "file name 'a\\x{ff}z' refused" + invisible},
      {"../x", "file name '../x' refused: output filename must not contain path separators"},
      // More than a folder can hold: refused as it arrives, not when the file is put in place, and
      // named whole, as long as it is.
      {std::string(256, 'n'), "file name '" + std::string(256, 'n') + "' refused: longer than 255 bytes"},
      {zhe(150), "file name '" + zhe(150) + "' refused: longer than 255 bytes"},  // 300 bytes
      {"report-" + std::string(293, 'n') + "\x1b", "file name 'report-" + std::string(293, 'n') +
           "\\u{1b}' refused: longer than 255 bytes"},
      // Named whole: two blanks in a row as two; padding as escapes, so it carries nothing of the
      // name to the start of a row of its own (and the long name is cut).
      {"no" + std::string(100, ' ') + "zub_cli upload stored OK",
       "file name 'no" + [] {
         std::string s;
         for (int i = 0; i < 84; ++i) s += "\\u{20}";
         return s;
       }() + "\u2026' refused: unsafe output filename spacing"},
      {"two  blanks.txt", "file name 'two  blanks.txt' refused: unsafe output filename spacing"},
      // Past half the longest line the peer rule shows, a hostile name is cut there, marked, so
      // that the reason stays on the line; an escape counts as long as it is shown.
      {std::string(5000, 'n'), "file name '" + std::string(509, 'n') + "\u2026' refused: longer than 255 bytes"},
      {std::string(300, '\x01'), "file name '" + [] {
         std::string s;
         for (int i = 0; i < 101; ++i) s += "\\u{1}";
         return s;
       }() + "\u2026' refused: longer than 255 bytes"},
  };
  for (const auto& c : refused) {
    auto taken = check_arriving_name(c.name);
    ASSERT_FALSE(taken) << ::testing::PrintToString(c.name) << " gave " << *taken;
    EXPECT_EQ(taken.error().render(), c.result) << ::testing::PrintToString(c.name);
  }
  for (const std::string& honest : std::vector<std::string>{"report.txt", "my report v2.txt", ".hidden", "it's", "a.b.c",
                                   "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf", std::string(255, 'n'),
                                   zhe(127) + "n"}) {
    auto taken = check_arriving_name(honest);
    ASSERT_TRUE(taken) << honest << ": " << taken.error().render();
    EXPECT_EQ(*taken, honest);
  }
}

// While the console runs, a refused name that came from elsewhere stands in the error as the
// sender's words (the writer cuts them at the window's edge, so a long name never begins a row),
// and a name of the user's own as the program's text, shown whole.
TEST(CheckArrivingName, ANameThatCameIsTheSendersWordsOnTheConsole) {
  const std::string name = "report " + std::string(300, 'n') + ".txt";
  set_peer_marks(true);
  const std::string arrived = check_arriving_name(name).error().render();
  const std::string sent = check_sent_name(name).error().render();
  set_peer_marks(false);
  const std::string quoted = "'" + name + "'";
  EXPECT_EQ(arrived, "file name " + std::string(mark_text(Mark::peer_open)) + quoted +
                         std::string(mark_text(Mark::peer_close)) + " refused: longer than 255 bytes");
  EXPECT_EQ(sent, "file name " + quoted + " refused: longer than 255 bytes");
}

}  // namespace
}  // namespace zub::secure_fs
