#pragma once
// The few services of the console shell the dispatcher uses, in one place: the interface
// language, the pause before a failure exit, and the interactive mode.

#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace zub::cli {

bool ui_english();
// "Press Enter to close..." and the wait for Enter, only when standard input and output are a
// terminal, the run is not under --non-interactive and ZUB_CLI_NO_ERROR_PAUSE is not on.
void error_pause();
// The interactive mode with its own words. `open_screen` prepares the console; it is called once
// the mode knows it will draw screens (not for "--verify", not when the integrity check failed),
// right before the splash animation.
Status run_interactive_mode(const std::vector<std::string>& words,
                            std::function<void()> open_screen);

}  // namespace zub::cli
