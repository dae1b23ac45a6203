#pragma once
// The interactive mode: start-up, the start screen, and the main-menu loop.

#include <string>
#include <vector>

#include "core/error.hpp"

namespace zub::app {

// interactive_main with the given argument words (those after the program name).
Status interactive_main_with(const std::vector<std::string>& words);

// The notice text of the idle timeout (without colour).
std::string idle_expired_notice(std::uint64_t secs);

}  // namespace zub::app
