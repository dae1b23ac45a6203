#include "platform/terminal.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_terminal.hpp"

namespace zub::platform {
namespace {

// Whatever is written to the console's terminal, the window never shows a wrapped row: a long
// text ends in "…" on its own row and the next row is the program's next line.
TEST(FittedTerminal, TheConsoleNeverWrapsARow) {
  test::FakeTerminal fake(20, 6);
  Terminal& term = console();
  ASSERT_TRUE(term.write("  status: " + std::string(200, ' ') + "FORGED row\n  next\n"));
  ASSERT_TRUE(term.write("\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
                         "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
                         "\xE4\xB8\xAD|tail\n"));
  ASSERT_TRUE(term.write("exactly twenty cols!"));
  ASSERT_TRUE(term.flush());
  EXPECT_EQ(fake.row(0), "  status: " + std::string(9, ' ') + "…");
  EXPECT_EQ(fake.row(1), "  next");
  EXPECT_EQ(fake.row(2), "中中中中中中中中中…");
  EXPECT_EQ(fake.row(3), "exactly twenty cols!");
  EXPECT_EQ(fake.row(4), "");
}

}  // namespace
}  // namespace zub::platform
