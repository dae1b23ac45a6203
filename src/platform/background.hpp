#pragma once
// Background tasks that live until the process ends.

#include <chrono>
#include <functional>

#include "core/error.hpp"

namespace zub::platform {

// Runs `task` on a new detached thread (it inherits the caller's blocked signals). Fails with
// "cannot start background task: {}" when the system refuses a thread.
Status spawn_detached(std::function<void()> task);

// Blocks the calling thread for `duration`.
void sleep_for(std::chrono::milliseconds duration);

}  // namespace zub::platform
