#pragma once
// The few services of the console shell the dispatcher uses, in one place: the interface
// language, the pause before a failure exit, and the interactive mode.

#include "core/error.hpp"

namespace zub::cli {

bool ui_english();
void error_pause();
// The splash animation followed by the interactive mode (the caller prepares the screen).
Status run_interactive_mode();

}  // namespace zub::cli
