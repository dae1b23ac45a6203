#pragma once
// The console around the interactive mode.

#include "core/error.hpp"

namespace zub::cli {

// Alternate screen, cleared, cursor top-left, output flushed.
Status terminal_reset();
// Leaves raw key mode and the alternate screen and flushes; errors are ignored. Uses only
// async-signal-safe calls, so the signal thread may run it while another thread prints.
void terminal_restore_screen();

}  // namespace zub::cli
