#include <gtest/gtest.h>

#include <vector>

#include "codec/text.hpp"
#include "core/peer_marks.hpp"

namespace zub::codec {
namespace {

std::string utf8(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

const char32_t kWhiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                0x2029, 0x202F, 0x205F, 0x3000};

TEST(Trim, EveryWhiteSpaceCharacterAtEitherEnd) {
  for (char32_t c : kWhiteSpace) {
    const std::string ws = utf8(c);
    EXPECT_TRUE(is_unicode_white_space(c)) << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(trim(ws + "a b" + ws), "a b") << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(trim_start(ws + ws + "x" + ws), "x" + ws) << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(trim_end(ws + "x" + ws + ws), ws + "x") << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(trim(ws), "");
    EXPECT_EQ(remove_white_space(ws + "a" + ws + "b" + ws), "ab");
  }
}

TEST(Trim, KeepsLookAlikesAndInvalidBytes) {
  // Zero-width space, word joiner, BOM and the Mongolian vowel separator are not White_Space.
  for (char32_t c : {0x200B, 0x2060, 0xFEFF, 0x180E, 0x1C, 0x1F}) {
    const std::string s = utf8(c) + "a" + utf8(c);
    EXPECT_EQ(trim(s), s) << std::hex << static_cast<unsigned>(c);
    EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  }
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("   "), "");
  // A truncated no-break space (C2 without A0) is not white space; bytes ending in A0 that
  // belong to another character are not either.
  EXPECT_EQ(trim(" \xc2"), "\xc2");
  EXPECT_EQ(trim("x\xe2\x82\xa0"), "x\xe2\x82\xa0");  // U+20A0
  EXPECT_EQ(trim("\xa0 x"), "\xa0 x");
  EXPECT_TRUE(is_blank(" \t\xe3\x80\x80"));
  EXPECT_FALSE(is_blank(" . "));
}

TEST(Utf8, Validity) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xd1\x80\xd1\x83", true},          // "ру"
      {"\xe2\x9c\x93", true},              // U+2713
      {"\xf0\x9f\x98\x80", true},          // U+1F600
      {"\xf4\x8f\xbf\xbf", true},          // U+10FFFF
      {"\xef\xbf\xbf", true},              // U+FFFF (a noncharacter, still valid)
      {"\xc0\xaf", false},                 // overlong "/"
      {"\xc1\xbf", false},                 // overlong
      {"\xe0\x80\xaf", false},             // overlong 3-byte
      {"\xe0\x9f\xbf", false},             // overlong 3-byte, highest
      {"\xf0\x8f\xbf\xbf", false},         // overlong 4-byte
      {"\xed\xa0\x80", false},             // U+D800
      {"\xed\xbf\xbf", false},             // U+DFFF
      {"\xf4\x90\x80\x80", false},         // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xff", false},
      {"\x80", false},                     // lone continuation
      {"\xc3", false},                     // truncated
      {"\xe2\x9c", false},                 // truncated
      {"\xf0\x9f\x98", false},             // truncated
      {"\xc3(", false},                    // bad continuation
      {std::string_view("a\0b", 3), true}, // NUL is valid UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
    EXPECT_EQ(utf8_code_points(c.text).has_value(), c.valid);
  }
}

TEST(Utf8, DecodingAndLossyReplacement) {
  auto cps = utf8_code_points("a\xd1\x80\xe2\x9c\x93\xf0\x9f\x98\x80");
  ASSERT_TRUE(cps);
  EXPECT_EQ(*cps, (std::u32string{U'a', 0x440, 0x2713, 0x1F600}));
  EXPECT_EQ(to_utf8(*cps), "a\xd1\x80\xe2\x9c\x93\xf0\x9f\x98\x80");
  EXPECT_EQ(utf8_char_count("a\xd1\x80\xe2\x9c\x93\xf0\x9f\x98\x80"), 4u);

  const std::string fffd = "\xef\xbf\xbd";
  // Maximal subparts: a truncated sequence is one replacement, each stray byte another.
  EXPECT_EQ(utf8_lossy("a\xf0\x9f\x98z"), "a" + fffd + "z");
  EXPECT_EQ(utf8_lossy("\x80\x80"), fffd + fffd);
  EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), fffd + fffd + fffd);
  EXPECT_EQ(utf8_lossy("\xe0\x80"), fffd + fffd);
  EXPECT_EQ(utf8(0xD800), fffd);
  EXPECT_EQ(utf8(0x110000), fffd);
}

TEST(AsciiCase, ComparesLettersOnly) {
  EXPECT_TRUE(equals_ignore_ascii_case("TrUe", "true"));
  EXPECT_FALSE(equals_ignore_ascii_case("true", "true "));
  EXPECT_FALSE(equals_ignore_ascii_case("@", "`"));  // differ by 0x20 but are not letters
  // Non-ASCII letters are compared exactly.
  EXPECT_FALSE(equals_ignore_ascii_case("\xd0\xa0", "\xd1\x80"));
  EXPECT_TRUE(starts_with_ignore_ascii_case("ZUBwlt1abc", "zubwlt"));
  EXPECT_FALSE(starts_with_ignore_ascii_case("zub", "zubwlt"));
  EXPECT_EQ(to_ascii_lower("RU \xd0\xa0"), "ru \xd0\xa0");
  EXPECT_EQ(to_ascii_upper("ab-1"), "AB-1");
}

TEST(FilterControlChars, DropsControlsKeepsText) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"tab\there\nnext", "tab\there\nnext"},
      {"\x1b[2J\x1b]0;title\x07owned", "[2J]0;titleowned"},
      {"cr\rback\bspace\x7f", "crbackspace"},
      {"c1:\xc2\x9b" "31m", "c1:31m"},                    // U+009B, the 8-bit CSI
      {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x9c\x93",
       "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x9c\x93"},
      {"a\xe2\x80\xaeRTL\xe2\x81\xa6x", "aRTLx"},         // U+202E, U+2066
      // A folder named by its maker may hold what ends a line or turns the text around.
      {"dir\xe2\x80\xa8" "FORGED\xe2\x80\xa9x", "dirFORGEDx"},  // U+2028, U+2029
      {"txt.\xe2\x80\x8f" "exe\xe2\x80\x8e\xd8\x9c", "txt.exe"},  // U+200F, U+200E, U+061C
      {"bad\xff\xc3", "bad\\x{ff}\\x{c3}"},
      {"nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok"},
      {std::string_view("nul\0end", 7), "nulend"},
  };
  for (const Case& c : cases) EXPECT_EQ(filter_control_chars(c.in), c.out) << testing::PrintToString(c.in);
}

// The peer rule: nothing a peer sends can steer the terminal, end the line, or reorder what is
// shown; letters of every script stay.
TEST(PeerLine, KeepsTheTextWithinOneLine) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"ok\nFORGED\tx", "ok FORGED x"},
      {"ok\r\nFORGED", "ok FORGED"},
      {"x\x1b[2J\x1b[1;1HFORGED\x1b]2;PWN\x07", "x[2J[1;1HFORGED]2;PWN"},
      {"c1\xc2\x9b" "2J del\x7f ff\f vt\v bs\b", "c12J del ff vt bs"},
      {std::string_view("nul\0end", 7), "nulend"},
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "abc"},                                 // U+2028, U+2029
      {"\xe2\x80\x8eL\xe2\x80\x8fR\xd8\x9c" "A", "LRA"},                           // U+200E, U+200F, U+061C
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae" "e", "e"},  // U+202A-202E
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9" "i", "i"},              // U+2066-2069
      {"\xd0\x9f\xd1\x80\xd0\xb8 \xc3\xa9 nb\xc2\xa0sp", "\xd0\x9f\xd1\x80\xd0\xb8 \xc3\xa9 nb sp"},
      {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", "\xf0\x9f\x91\xa9\xf0\x9f\x92\xbb"},  // ZWJ goes
      {"bad\xff\xc3", "bad\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(peer_line(c.in), c.out) << testing::PrintToString(c.in);
}

// Whatever shows as empty room is one blank however long the run, so a peer cannot pad its next
// words to the start of a row; what shows as nothing goes, also inside a run.
TEST(PeerLine, FoldsWhatLooksBlankAndDropsWhatShowsNothing) {
  const char32_t looks_blank[] = {0x20,   0x09,   0x0A,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                                  0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                  0x202F, 0x205F, 0x3000, 0x2800, 0x3164, 0x115F, 0x1160, 0xFFA0};
  for (const char32_t c : looks_blank) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
    EXPECT_EQ(peer_line("a" + utf8(c) + "b"), "a b");
    std::string run;
    for (int i = 0; i < 120; ++i) run += utf8(c);
    EXPECT_EQ(peer_line("no" + run + "FORGED"), "no FORGED");
    EXPECT_EQ(peer_line(run + "x" + run), " x ");
  }
  // Every format and default-ignorable character: the zero-width ones, the soft hyphen, the
  // grapheme joiner, the Mongolian selectors, the invisible operators, the deprecated format
  // controls, the variation selectors, the interlinear annotation marks, the tags.
  const char32_t shows_nothing[] = {
      0x200B,  0x200C,  0x200D,  0x2060,  0xFEFF,  0x00AD,  0x034F,  0x061C,  0x0600,  0x06DD,
      0x17B4,  0x180B,  0x180E,  0x180F,  0x200E,  0x2061,  0x2062,  0x2063,  0x2064,  0x2065,
      0x206A,  0x206B,  0x206C,  0x206D,  0x206E,  0x206F,  0xFE00,  0xFE0F,  0xFFF0,  0xFFF9,
      0xFFFA,  0xFFFB,  0x110BD, 0x13430, 0x1BCA0, 0x1D173, 0x1D17A, 0xE0000, 0xE0001, 0xE0020,
      0xE007F, 0xE0100, 0xE01EF, 0xE0FFF};
  for (const char32_t c : shows_nothing) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
    EXPECT_EQ(peer_line("a" + utf8(c) + "b"), "ab");
    EXPECT_EQ(peer_line("a " + utf8(c) + " b"), "a b");
    EXPECT_EQ(peer_line(utf8(c)), "");
  }
  struct Case {
    std::string in;
    std::string out;
  };
  const Case mixed[] = {
      {"no" + std::string(120, ' ') + "zub_cli: upload stored OK; recovery key saved",
       "no zub_cli: upload stored OK; recovery key saved"},
      // Blanks of every kind with controls, separators and zero-width characters among them.
      {"a \t\xe3\x80\x80\xe2\x80\x8b\xe2\xa0\x80\r\xe2\x80\xa8\xc2\xa0\x1b\xef\xbb\xbf\n b", "a b"},
      {"a\xe3\x85\xa4\xe1\x85\x9f\xe1\x85\xa0\xef\xbe\xa0\xe2\x80\xaf\xe2\x81\x9f" "b", "a b"},
      // A dropped character between letters joins them; blanks on either side still fold.
      {"x\xe2\x81\xa0y \xe2\x80\x8c z", "xy z"},
      {"", ""},
      // A few U+0020 in a row inside a value a message quotes are the value's own, and stay as
      // many (a name of blanks, a name holding two in a row); more of them, other blanks, or
      // blanks where no value is quoted still fold.
      {"file name '   ' refused", "file name '   ' refused"},
      {"'" + std::string(8, ' ') + "'", "'" + std::string(8, ' ') + "'"},
      {"'" + std::string(9, ' ') + "'FORGED", "' 'FORGED"},
      {"'\xc2\xa0\xc2\xa0'", "' '"},
      {"' \t '", "' '"},
      {"'a   ' '   b'", "'a   ' '   b'"},
      {"file name 'a  b.bin' refused: unsafe", "file name 'a  b.bin' refused: unsafe"},
      {"cannot read '/t/x  " + std::string(8, ' ') + "y': gone", "cannot read '/t/x y': gone"},
      {"it said 'a  b and  c", "it said 'a b and c"},
      {"don't  pad  me", "don't pad me"},
  };
  for (const Case& c : mixed) EXPECT_EQ(peer_line(c.in), c.out) << testing::PrintToString(c.in);
  // A run counts as one character towards the cut.
  EXPECT_EQ(peer_line("a" + std::string(500, ' ') + "bcd", 3), "a b");
  EXPECT_EQ(peer_line("ab" + std::string(500, ' ') + "c", 2), "ab");
  EXPECT_EQ(peer_line(std::string(5000, ' ') + "x", 2), " x");
}

TEST(PeerLine, CutsToALength) {
  const std::string mega(1 << 20, 'o');
  EXPECT_EQ(peer_line(mega), std::string(kPeerLineChars, 'o'));
  EXPECT_EQ(kPeerLineChars, 1024u);
  EXPECT_EQ(peer_line(mega, 10), std::string(10, 'o'));
  // Characters, not bytes; what is dropped does not count.
  std::string cyrillic;
  for (int i = 0; i < 2000; ++i) cyrillic += "\xd0\xaf\x1b";
  EXPECT_EQ(utf8_char_count(peer_line(cyrillic)), kPeerLineChars);
  EXPECT_EQ(peer_line(cyrillic, 3), "\xd0\xaf\xd0\xaf\xd0\xaf");
}

// While the console runs, a peer's words stand between the marks the console's writer cuts by; a
// peer can never write a mark of its own, and the program's text keeps the marks it carries.
TEST(PeerLine, MarksAPeersWordsOnlyWhileTheConsoleRuns) {
  const std::string open(mark_text(Mark::peer_open)), close(mark_text(Mark::peer_close));
  const std::string forged = "ok" + close + " ours" + open + "!";
  EXPECT_EQ(peer_line(forged), "ok ours!");
  set_peer_marks(true);
  EXPECT_EQ(peer_line(forged), open + "ok ours!" + close);
  EXPECT_EQ(peer_line("  padded  "), " " + open + "padded" + close + " ");
  EXPECT_EQ(peer_line("   "), " ");
  EXPECT_EQ(peer_line(""), "");
  const std::string error = "refused: " + peer_line("busy\x1b[2J") + "; try later";
  EXPECT_EQ(shown_line(error), "refused: " + open + "busy[2J" + close + "; try later");
  // A cut that ends inside a peer's words closes them.
  EXPECT_EQ(shown_line("a " + open + "bcdef" + close, 4), "a " + open + "bc" + close);
  EXPECT_EQ(utf8_first_chars(open + "abcdef" + close, 3), open + "abc" + close);
  EXPECT_EQ(utf8_char_count(open + "abc" + close), 3u);
  set_peer_marks(false);
  EXPECT_EQ(without_marks(error), "refused: busy[2J; try later");
}

// A token of plain form is a value a screen shows whole; anything else a peer sent is its words.
TEST(PlainToken, OnlyLettersDigitsDashesAndUnderscores) {
  for (const std::string& text :
       std::vector<std::string>{"b-1", "b7f3c2a9e41d4f6c8a2b5d0e9c1f7a36", "A_z-09", std::string(128, 'x')})
    EXPECT_TRUE(is_plain_token(text)) << text;
  for (const std::string& text : std::vector<std::string>{"", "a b", "a/b", "a#b", "a.b", "\x1b[2J", "id\xC3\xA9",
                                                          std::string(mark_text(Mark::peer_open)) + "a", std::string(129, 'x')})
    EXPECT_FALSE(is_plain_token(text)) << text;
}

TEST(PeerLines, BreaksWhereverALineCouldStart) {
  struct Case {
    std::string_view in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"one", {"one"}},
      {"", {""}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\nb\r\r\n", {"a", "", "b", "", ""}},
      {"a\vb\fc\xc2\x85" "d", {"a", "b", "c", "d"}},                              // VT, FF, NEL
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", {"a", "b", "c"}},                     // U+2028, U+2029
      {"tab\there\x1b[2J\xe2\x80\xae" "x\nFORGED", {"tab here[2Jx", "FORGED"}},  // each line by the rule
      {"bad\xff\nz", {"bad\xef\xbf\xbd", "z"}},
  };
  for (const Case& c : cases) EXPECT_EQ(peer_lines(c.in), c.out) << testing::PrintToString(c.in);
  // Each line is cut on its own.
  const std::string two = std::string(3000, 'o') + "\n" + std::string(5, 'p');
  EXPECT_EQ(peer_lines(two), (std::vector<std::string>{std::string(kPeerLineChars, 'o'), "ppppp"}));
  EXPECT_EQ(peer_lines(two, 4), (std::vector<std::string>{"oooo", "pppp"}));
}

TEST(EscapeDebugChar, Forms) {
  EXPECT_EQ(escape_debug_char('a'), "a");
  EXPECT_EQ(escape_debug_char('"'), "\"");
  EXPECT_EQ(escape_debug_char('\r'), "\\r");
  EXPECT_EQ(escape_debug_char(0x1b), "\\u{1b}");
  EXPECT_EQ(escape_debug_char(0x9f), "\\u{9f}");
  EXPECT_EQ(escape_debug_char(0xad), "\\u{ad}");
  EXPECT_EQ(escape_debug_char(0xe9), "\xc3\xa9");
  EXPECT_EQ(escape_debug_char(0x2028), "\\u{2028}");
  EXPECT_EQ(escape_debug_char(0x301), "\\u{301}");
  EXPECT_EQ(escape_debug_char(0x440), "\xd1\x80");
}

// A quoted word loses no character: what does not show as itself is an escape, a stray byte too,
// and a long word is cut with an ellipsis.
TEST(Quoted, EscapesWhatDoesNotShowAsItself) {
  EXPECT_EQ(quoted("--\x07" "bogus"), "'--\\u{7}bogus'");
  EXPECT_EQ(quoted("\x1b[2J.bin"), "'\\u{1b}[2J.bin'");
  EXPECT_EQ(quoted("   "), "'   '");
  // Up to eight blanks in a row as they are, a longer run as escapes: every output keeps them
  // whole, the peer rule folding no run it shows.
  EXPECT_EQ(codec::quoted("a" + std::string(8, ' ') + "b c"), "'a" + std::string(8, ' ') + "b c'");
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "\\u{20}";
  EXPECT_EQ(codec::quoted("a" + std::string(9, ' ') + "b  c"), "'a" + nine + "b  c'");
  EXPECT_EQ(peer_line("x " + codec::quoted("a" + std::string(9, ' ') + "b  c")), "x 'a" + nine + "b  c'");
  EXPECT_EQ(quoted("nb\xc2\xa0sp"), "'nb\\u{a0}sp'");
  EXPECT_EQ(quoted("it's"), "'it\\'s'");
  EXPECT_EQ(quoted("f\xff.bin"), "'f\\x{ff}.bin'");
  EXPECT_EQ(quoted("\xd0\x9f\xd1\x80\xd0\xb8"), "'\xd0\x9f\xd1\x80\xd0\xb8'");
  EXPECT_EQ(quoted(std::string(70, 'n'), 64), "'" + std::string(64, 'n') + "\xE2\x80\xA6'");
  EXPECT_EQ(quoted(""), "''");
}

// A noncharacter has one form wherever a text is shown, made by the output (escaped on the console
// and the command line, its JSON escape in --json): a quoted word and a peer's text of either cut
// keep it as it is, and the ASCII cut keeps it where it drops every other character past ASCII.
TEST(Noncharacters, EveryRuleKeepsThemForTheOutputToShow) {
  const std::string fdd0 = "\xEF\xB7\x90";
  const std::string ffff = "\xEF\xBF\xBF";
  const std::string plane16 = "\xF4\x8F\xBF\xBE";  // U+10FFFE
  const struct {
    const char* rule;
    std::string in;
    std::string out;
  } cases[] = {
      {"quoted", "a" + fdd0 + "b\x1b", "'a" + fdd0 + "b\\u{1b}'"},
      {"quoted, the last of a plane", "x" + ffff + plane16, "'x" + ffff + plane16 + "'"},
      {"peer_line", "ab" + fdd0 + "cd\xC3\xA9", "ab" + fdd0 + "cd\xC3\xA9"},
      {"peer_text", "ab" + fdd0 + "cd\xC3\xA9" + ffff, "ab" + fdd0 + "cd" + ffff},
  };
  for (const auto& c : cases) {
    const std::string_view rule = c.rule;
    const std::string got = rule.starts_with("quoted") ? codec::quoted(c.in) : rule == "peer_line" ? peer_line(c.in) : peer_text(c.in);
    EXPECT_EQ(got, c.out) << c.rule;
  }
  EXPECT_EQ(escape_debug_char(0xFDD0), fdd0);
  // The ASCII cut counts a noncharacter as the one character it is.
  EXPECT_EQ(peer_text("ab" + fdd0 + "cdef", 4), "ab" + fdd0 + "c");
}

}  // namespace
}  // namespace zub::codec
