#pragma once
// What the dispatcher calls to run the interactive mode.

#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace zub::app {

// The interface language: true for English (the default), false when ui_lang.txt reads "ru".
// Read anew at every call, so a switch takes effect on the next screen drawn.
bool ui_is_english();

// After a failure line and before the process ends: waits for Enter so a console window opened
// by a double click stays readable. Does nothing with ZUB_CLI_NO_ERROR_PAUSE on.
void error_pause_before_exit();

// The start-up animation; returns when it has ended. Called once, on the alternate screen.
void digital_rain();

// What the caller puts around the interactive mode's screens. Both run once, in this order, after
// "--verify" was ruled out and the integrity check passed, and before anything else is drawn, so
// that the check's notices stay readable on the screen the program was started from.
struct InteractiveFrame {
  // The alternate screen. A console that cannot be switched ends the process there.
  std::function<void()> open_screen;
  std::function<void()> splash;
  // Leaves what open_screen prepared, so that a notice printed as the mode ends (the idle
  // timeout) stays readable where the program was started.
  std::function<void()> close_screen;
};

// The whole interactive mode, given its own words: what the command line held besides the
// dispatcher's switches ("--verify", "--profile-slot" and its value, a link). An error whose own
// message is exactly "cancelled" is a user cancel, which the caller treats as a normal end.
Status interactive_main(const std::vector<std::string>& words, const InteractiveFrame& frame);

}  // namespace zub::app
