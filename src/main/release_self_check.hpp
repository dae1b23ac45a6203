#pragma once
// The release self-check run before `version`, `update`, `qip` and the validator words.
//
// THIS IS WHERE THE RELEASE-TRUST MODULE PLUGS IN: until it is wired here, the check passes.
// When it is, this function calls the module's check of the running executable against the
// published release history and returns its error unchanged.

#include "core/error.hpp"

namespace zub::cli {

Status cli_release_self_check();

}  // namespace zub::cli
