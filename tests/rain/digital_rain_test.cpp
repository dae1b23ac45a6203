#include <gtest/gtest.h>

#include "platform/console_mode.hpp"
#include "rain/digital_rain.hpp"
#include "support/fake_terminal.hpp"

namespace zub::rain {
namespace {

TEST(DigitalRain, LayoutFollowsTheConsoleSize) {
  EXPECT_FALSE(rain_layout(59, 40));
  EXPECT_FALSE(rain_layout(100, 17));
  auto normal = rain_layout(80, 24);
  ASSERT_TRUE(normal);
  EXPECT_EQ(normal->sx, 2);
  EXPECT_EQ(normal->sy, 1);
  EXPECT_EQ(normal->width, 66);
  auto big = rain_layout(130, 40);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->sx, 3);
  EXPECT_EQ(big->sy, 2);
  EXPECT_EQ(big->width, 99);
  auto narrow = rain_layout(65, 24);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->sx, 1);
  EXPECT_EQ(narrow->gap, 4);
  EXPECT_EQ(narrow->width, 35);
}

TEST(DigitalRain, TooSmallConsolePlaysNothing) {
  test::FakeTerminal term(59, 40);
  EXPECT_EQ(digital_rain_on(term, 1), 0u);
  EXPECT_TRUE(term.transcript().empty());
}

TEST(DigitalRain, PlaysThroughAllPhasesAndShowsTheCursorAgain) {
  for (auto [cols, rows] : {std::pair{60, 18}, std::pair{80, 24}, std::pair{130, 40}}) {
    test::FakeTerminal term(static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows));
    std::uint64_t frames = digital_rain_on(term, 42);
    // fly-in (a few dozen frames), 75 frames of hold, fly-out
    EXPECT_GT(frames, 80u);
    EXPECT_LT(frames, 400u);
    EXPECT_TRUE(term.transcript().starts_with("\x1b[?25l\x1b[2J\x1b[H"));
    EXPECT_TRUE(term.transcript().ends_with("\x1b[?25h"));
    EXPECT_TRUE(term.cursor_visible());
    EXPECT_EQ(term.sleeps().size(), frames);
    EXPECT_EQ(term.sleeps().front(), std::chrono::milliseconds(28));
  }
}

// Keys typed while the splash plays stand nowhere (the console's quiet mode echoes none of them
// over it) and the question that follows gets none of them: it passes them over at its first look.
// Its last frame's glyphs go with it, so the screen it leaves is empty.
TEST(DigitalRain, LeavesAnEmptyScreenAndNoKeyTypedMeanwhile) {
  test::FakeTerminal term(80, 24);
  const platform::ConsoleOwnsMode owns;
  term.type("s").type("ord").line("123");
  auto& console = platform::console();
  EXPECT_GT(digital_rain_on(console, 7), 0u);
  EXPECT_EQ(term.screen_text(), "");
  EXPECT_FALSE(term.raw());
  EXPECT_TRUE(term.cursor_visible());
  ASSERT_TRUE(console.enter_raw());
  EXPECT_FALSE(console.poll_event(std::chrono::milliseconds(0)).value_or(true));
  EXPECT_EQ(term.pending_input(), 0u);
  ASSERT_TRUE(console.leave_raw());
}

}  // namespace
}  // namespace zub::rain
