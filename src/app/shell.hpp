#pragma once
// What the dispatcher calls to run the interactive mode.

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

// The whole interactive mode. An error whose own message is exactly "cancelled" is a user
// cancel, which the caller treats as a normal end.
Status interactive_main();

}  // namespace zub::app
