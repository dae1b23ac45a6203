#include "core/quoted_spans.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zub {
namespace {

std::size_t chars(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

const std::string kCut = "\xE2\x80\xA6";  // "…"

std::string ys(std::size_t n) { return std::string(n, 'y'); }

// A message longer than its line keeps what it says after the value it quotes: the value is cut,
// with a "…" before its closing quote, and the reason stays whole.
TEST(QuotedSpans, ALongMessageCutsItsValuesAndKeepsItsReason) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t n;
    std::string want;
    bool fits;  // whether the words outside the values leave the line room
  } cases[] = {
      {"short enough: as it is", "lstat 'a b': No such file or directory", 1024,
       "lstat 'a b': No such file or directory", true},
      {"a path too long: cut, its quote and reason kept", "file '/tmp/" + ys(1100) + "': File name too long",
       1024, "file '/tmp/" + ys(991) + kCut + "': File name too long", true},
      {"two values: the long one gives up what is over", "copy '" + std::string(20, 'a') + "' to '" + ys(2000) + "': failed",
       100, "copy '" + std::string(20, 'a') + "' to '" + ys(58) + kCut + "': failed", true},
      {"two long values: cut alike", "copy '" + ys(2000) + "' to '" + ys(2000) + "': failed", 100,
       "copy '" + ys(38) + kCut + "' to '" + ys(38) + kCut + "': failed", true},
      {"an escape is never cut apart", "file '" + ys(22) + "\\u{1b}" + ys(1100) + "': gone", 40,
       "file '" + ys(22) + kCut + "': gone", true},
      {"an escaped quote stays inside its value", "name 'it\\'s " + ys(1100) + "': refused", 40,
       "name 'it\\'s " + ys(17) + kCut + "': refused", true},
      {"an apostrophe opens nothing: no value, left to the line's own cut", "can't " + ys(1100), 40,
       "can't " + ys(1100), false},
      {"a value keeps its first characters however long the reason", "file '" + ys(1100) + "': " + std::string(1100, 'r'),
       1024, "file '" + ys(16) + kCut + "': " + std::string(1100, 'r'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fitted = fit_quoted_spans(c.text, c.n);
    EXPECT_EQ(fitted, c.want);
    if (c.fits) {
      EXPECT_LE(chars(fitted), c.n);
    }
  }
}

}  // namespace
}  // namespace zub
