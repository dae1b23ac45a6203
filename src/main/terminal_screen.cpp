#include "main/terminal_screen.hpp"

#include "platform/terminal.hpp"

namespace zub::cli {

Status terminal_reset() { return platform::terminal_enter_alt_screen(); }

void terminal_restore_screen() { platform::terminal_restore_emergency(); }

}  // namespace zub::cli
