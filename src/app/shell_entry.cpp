#include <cstdio>

#include "app/shell.hpp"

namespace zub::app {

bool ui_is_english() { return true; }

void error_pause_before_exit() {}

void digital_rain() {}

Status interactive_main() { return fail("the interactive mode is not available in this build yet"); }

}  // namespace zub::app
