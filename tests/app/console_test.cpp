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
  test::FakeTerminal window(10, 8);
  const struct {
    std::string printed, value, rows;
  } cases[] = {
      {"", "short", "short"},
      {"Path: ", "/a b", "Path: /a b"},
      {"Path: ", "/tmp/a b c d", "Path: /tmp\n/a b c d"},
      {"Path: ", "/abc d efgh ij", "Path: /abc\n d efgh ij"},
      {"Path: ", "/abc\xE4\xB8\xAD", "Path: /abc\n\xE4\xB8\xAD"},
      {"Path:", "xyzw\xE4\xB8\xAD", "Path:xyzw\n\xE4\xB8\xAD"},
      {"0123456789", "/v", "0123456789\n/v"},
      {"Path: ", "/0123456789abcdef", "Path: /012\n3456789abc\ndef"},
  };
  for (const auto& c : cases) {
    clear_screen();
    out(c.printed + value_rows(c.value) + "\n");
    flush_quietly();
    EXPECT_EQ(window.screen_text(), c.rows + "\n") << c.printed << c.value;
  }
}

}  // namespace
}  // namespace zub::app
