/*
 * Checks how text is cut to a number of characters and how UTF-8 faults are found, worded and
 * encoded. The truncation cases pin one rule: a character is counted as it is examined, before it
 * is known whether it is kept, so dropped ones use up the limit too. The UTF-8 cases feed a
 * located fault into its description, then encode single scalars and decode them again.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/truncate.hpp"
#include "core/utf8.hpp"

namespace zub {
namespace {

struct TruncateCase {
  const char* name;
  std::string text;
  std::size_t n;
  std::string expected;
};

// "résumé" cut at 3 examines r, é and s and keeps "rs"; it does not go on to find a third
// printable character.
TEST(TruncateChars, KeepsPrintableAsciiAndLineBreaksWithinNCharacters) {
  const TruncateCase cases[] = {
      {"empty", "", 10, ""},
      {"accented letter examined and dropped", "r\xC3\xA9sum\xC3\xA9", 3, "rs"},
      {"shorter than n", "hello", 100, "hello"},
      {"cut at n", "hello world", 5, "hello"},
      {"n zero", "hello", 0, ""},
      {"windows line ending kept", "a\r\nb", 4, "a\r\nb"},
      {"tab kept", "a\tb", 3, "a\tb"},
      {"escape and del dropped", "a\x1b[31mb\x7f", 20, "a[31mb"},
      {"nul dropped", std::string("a\0b", 3), 3, "ab"},
      {"four-byte emoji counts as one", "\xF0\x9F\x98\x80xyz", 2, "x"},
      {"ill-formed byte counts as one", "\xFFxyz", 2, "x"},
      {"truncated sequence at end", "ab\xE2\x82", 10, "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_chars(c.text, c.n), c.expected) << c.name;
}

TEST(TruncateChars, CyrillicTextGivesEmptyText) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "\xD0\x96";  // Cyrillic Zhe
  // The largest n is far beyond the 2000 characters, so the empty result comes from dropping each
  // of them, not from the cut.
  for (std::size_t n : {std::size_t{1}, std::size_t{1024}, std::size_t{2'097'152}})
    EXPECT_EQ(truncate_chars(text, n), "") << n;
}

TEST(Utf8, FaultsAreLocatedAndDescribed) {
  struct Case {
    std::string text;
    std::string expected;  // empty when valid
  };
  // The reported length covers the bytes that still formed a valid beginning: E2 82 before an x is
  // a fault of 2 bytes, while the same two bytes at the end of the text are incomplete, since a
  // third could follow.
  const Case cases[] = {
      {"plain", ""},
      {"\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // surrogate
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // > U+10FFFF
      {"x\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"xy\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& c : cases) {
    auto fault = utf8_fault(c.text);
    EXPECT_EQ(fault ? describe_utf8_fault(*fault) : std::string(), c.expected) << c.text;
  }
}

TEST(Utf8, AppendRoundTrips) {
  // One scalar for each encoded length, from one byte to four.
  for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) {
    std::string s;
    utf8_append(s, c);
    auto step = utf8_decode_step(s);
    ASSERT_TRUE(step.scalar);
    EXPECT_EQ(*step.scalar, c);
    EXPECT_EQ(step.length, s.size());
  }
}

}  // namespace
}  // namespace zub
