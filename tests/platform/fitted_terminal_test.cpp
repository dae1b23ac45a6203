#include "platform/terminal.hpp"

#include <gtest/gtest.h>

#include <string>

#include "codec/text.hpp"
#include "core/peer_marks.hpp"
#include "support/fake_terminal.hpp"

namespace zub::platform {
namespace {

// In the console's window no row wraps and nothing of the program's own is hidden: a long text
// goes on in the next row, a peer's words are cut at the edge and the next row is the program's.
TEST(FittedTerminal, TheConsoleNeverWrapsARow) {
  test::FakeTerminal fake(20, 8);
  Terminal& term = console();
  ASSERT_TRUE(term.write("  status: " + codec::peer_line(std::string(200, ' ') + "FORGED row and more") +
                         "\n  next\n"));
  ASSERT_TRUE(term.write("\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
                         "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
                         "\xE4\xB8\xAD|tail\n"));
  ASSERT_TRUE(term.write("exactly twenty cols!"));
  ASSERT_TRUE(term.flush());
  EXPECT_EQ(fake.row(0), "  status:  FORGED r…");
  EXPECT_EQ(fake.row(1), "  next");
  EXPECT_EQ(fake.row(2), "中中中中中中中中中中");
  EXPECT_EQ(fake.row(3), "中|tail");
  EXPECT_EQ(fake.row(4), "exactly twenty cols!");
  EXPECT_EQ(fake.row(5), "");
  EXPECT_GE(console_rows_broken(), 1u);
}

// Outside the full-screen console (a command's output to a terminal, a file or a pipe) the text
// goes out whole, whatever the window's width, and the peer rule marks nothing.
TEST(FittedTerminal, ACommandsOutputGoesOutWhole) {
  test::FakeTerminal fake(20, 6);
  console_fit_rows(false);
  const std::string line = "zub_cli SHA256: " + std::string(64, 'a') + "\n";
  EXPECT_EQ(codec::peer_line("node"), "node");
  ASSERT_TRUE(console().write(line));
  ASSERT_TRUE(console().flush());
  EXPECT_EQ(fake.transcript(), line);
  console_fit_rows(true);
  EXPECT_NE(codec::peer_line("node"), "node");
}

// Text the peer rule marked while the console ran and written once rows are no longer fitted (an
// error, a notice held for the end) reaches the terminal without the marks, wherever it was made.
TEST(FittedTerminal, TheMarksNeverReachTheTerminalWhenRowsAreNotFitted) {
  test::FakeTerminal fake(20, 6);
  const std::string marked = "node: " + codec::peer_line("relay words");
  ASSERT_NE(marked.find(mark_text(Mark::peer_open)), std::string::npos);
  console_fit_rows(false);
  ASSERT_TRUE(console().write(marked + " and " + std::string(mark_text(Mark::peer_close)) + "\n"));
  ASSERT_TRUE(console().flush());
  EXPECT_EQ(fake.transcript(), "node: relay words and \n");
  console_fit_rows(true);
}
}  // namespace
}  // namespace zub::platform
