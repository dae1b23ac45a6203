#pragma once
// The login of the interactive mode: open the main profile with its password, log in with the
// profile's recovery key after a log-out, create or import a profile, switch the language, leave.

#include "app/plugins.hpp"
#include "core/error.hpp"

namespace zub::app {

// The unlocked main profile. Errors that leave: a console failure, "profile device binding
// rejected", and "cancelled" when the user chose 0 (Exit), which ends the program normally.
Result<MainProfilePtr> start_menu_screen();

}  // namespace zub::app
