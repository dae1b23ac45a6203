#include "core/columns.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>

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

}  // namespace
}  // namespace zub
