#include "app/console.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_terminal.hpp"

namespace zub::app {
namespace {

// A value after its label is broken only where a row of a 10-column window ends: a blank stays
// where it was (at a row's end or start alike), a wide character never straddles two rows, and a
// label that fills its row sends the whole value to the next.
TEST(ValueRows, BreaksOnlyAtTheWindowsEdge) {
  test::FakeTerminal window(10, 5);
  const struct {
    std::string printed, value, rows;
  } cases[] = {
      {"", "short", "short"},
      {"Path: ", "/a b", "/a b"},
      {"Path: ", "/tmp/a b c d", "/tmp\n/a b c d"},
      {"Path: ", "/abc d efgh ij", "/abc\n d efgh ij"},
      {"Path: ", "/abc\xE4\xB8\xAD", "/abc\n\xE4\xB8\xAD"},
      {"Path:", "xyzw\xE4\xB8\xAD", "xyzw\n\xE4\xB8\xAD"},
      {"0123456789", "/v", "\n/v"},
      {"Path: ", "/0123456789abcdef", "/012\n3456789abc\ndef"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_rows(c.printed, c.value), c.rows) << c.printed << c.value;
}

}  // namespace
}  // namespace zub::app
