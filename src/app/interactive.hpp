#pragma once
// The interactive mode: start-up, the start screen, and the main-menu loop.

#include <string>
#include <vector>

#include "app/shell.hpp"
#include "core/error.hpp"

namespace zub::app {

// interactive_main; without a frame nothing is drawn before the first screen (for tests).
Status interactive_main_with(const std::vector<std::string>& words,
                             const InteractiveFrame& frame = {});

// The notice text of the idle timeout (without colour).
std::string idle_expired_notice(std::uint64_t secs);

}  // namespace zub::app
