#include "main/terminal_screen.hpp"

#include "main/errors.hpp"
#include "platform/terminal.hpp"

namespace zub::cli {

Status terminal_reset() { return platform::terminal_enter_alt_screen(); }

void terminal_restore_screen() {
  platform::terminal_restore_emergency();
  // What was said while the console had the screen comes now, in the shell's own rows.
  write_held_notices();
}

}  // namespace zub::cli
