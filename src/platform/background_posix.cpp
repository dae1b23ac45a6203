/*
 * Starts threads that nobody can join, and puts the calling thread to sleep.
 */
#include "platform/background.hpp"

#include <system_error>
#include <thread>

namespace zub::platform {

Status spawn_detached(std::function<void()> task) {
  try {
    // The handler below covers only the start: an exception that leaves `task` on its own thread
    // ends the process.
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    return fail("cannot start background task: {}", e.what());
  }
  return {};
}

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace zub::platform
