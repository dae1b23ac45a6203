#include "core/columns.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>
#include <vector>

namespace zub {
namespace {

// The table is the C library's wcwidth in a UTF-8 locale, made once by tools/columns: here it is
// held against wcwidth itself for every code point, so a table that drifts from what the terminal
// counts cannot go unnoticed.
TEST(Columns, EqualWcwidthForEveryCodePoint) {
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = before ? before : "C";
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale here";
  std::size_t differing = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const int expected = ::wcwidth(static_cast<wchar_t>(c));
    const int ours = char_width(c);
    if (ours != expected && ++differing <= 20)
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c) << ": wcwidth " << expected
                    << ", ours " << ours;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ(differing, 0u);
}

TEST(Columns, WhatTheConsoleCounts) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t columns;
  };
  const Case cases[] = {
      {"ASCII", "Anon-2", 6},
      {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8", 3},
      {"CJK", "\xE4\xB8\xAD\xE6\x96\x87", 4},
      {"hexagram (drawn wide)", "\xE4\xB7\x80", 2},
      {"combining mark", "e\xCC\x81", 1},
      {"not printable counts as its replacement", "\xC2\x85", 1},
      {"invalid byte counts as its replacement", "a\xFF" "b", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(text_columns(c.text), c.columns) << c.what;
}

TEST(Columns, WrapWordsBreaksAtBlanks) {
  using Rows = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string text;
    std::size_t columns;
    Rows rows;
  };
  const std::string green = "\x1b[38;2;120;220;140m";
  const Case cases[] = {
      {"fits", "The password is still required.", 40, {"The password is still required."}},
      {"breaks between words, never inside one",
       "The password is still required.",
       20,
       {"The password is", "still required."}},
      {"the rows after the first keep the indent",
       "  ⚠ GENESIS MISMATCH: node 00000000… vs pinned none (this build pins no genesis)",
       36,
       {"  ⚠ GENESIS MISMATCH: node 00000000…", "  vs pinned none (this build pins no",
        "  genesis)"}},
      {"colours take no room", green + "abc def" + "\x1b[0m", 7, {green + "abc def" + "\x1b[0m"}},
      {"wide characters count two", "中文 中文", 4, {"中文", "中文"}},
      {"a word longer than the row is broken at the row's end", "abcdefghij", 4,
       {"abcd", "efgh", "ij"}},
      {"line feeds are kept", "one\n\ntwo", 10, {"one", "", "two"}},
      {"width unknown", "a long line", 0, {"a long line"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Rows rows = wrap_words(c.text, c.columns);
    EXPECT_EQ(rows, c.rows);
    if (c.columns == 0) continue;
    for (const auto& row : rows) EXPECT_LE(shown_columns(row), c.columns) << row;
  }
  // A paragraph's word longer than a row (a URL to copy) stands whole on a row of its own, for the
  // console's writer to write as one run; the words around it are broken at blanks as ever.
  EXPECT_EQ(wrap_words("see (zub_cli 'http://HOST:9091/x') now", 12, LongWords::whole),
            (Rows{"see (zub_cli", "'http://HOST:9091/x')", "now"}));
  EXPECT_EQ(wrap_words("  ab 'http://x.y/zzzz' cd", 10, LongWords::whole),
            (Rows{"  ab", "  'http://x.y/zzzz'", "  cd"}));
}

}  // namespace
}  // namespace zub
