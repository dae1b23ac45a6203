#pragma once
// Console control events (Ctrl+C, a closed terminal, termination): SIGINT, SIGTERM and SIGHUP are
// blocked in the calling thread, and so in every thread started after it, and one thread of its
// own waits for them. On the first one it runs `on_event`, which must end the process.
//
// Child processes inherit the blocked set: code that starts one must unblock these signals for
// it (platform process helpers do).

#include "core/error.hpp"

namespace zub::cli {

using InterruptAction = void (*)(int signal_number);

// Call before any other thread exists.
Status install_interrupt_handler(InterruptAction on_event);

}  // namespace zub::cli
