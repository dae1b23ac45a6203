#pragma once
// Signals of the console and of the session, handled on one thread of their own instead of in
// signal handlers, so that what runs in response may take locks and write freely:
// - interrupt, terminate, hang-up and quit: `on_end` runs (it must end the process);
// - stop from the terminal (SIGTSTP): the terminal is put back in its normal mode, the process
//   stops, and on continue the terminal's raw key mode is entered again when it was on;
// - continue (SIGCONT, also after a stop this process did not see coming): raw key mode is set
//   again when it is on, since whoever had the terminal meanwhile may have reset it, and the
//   console's screen is drawn again at its next look for a key, as after a resize.
//
// The signals are blocked in the calling thread and so in every thread started after it. A child
// process inherits the blocked set: whatever starts one must unblock them for it.

#include "core/error.hpp"

namespace zub::platform {

using SignalAction = void (*)(int signal_number);

// Call once, before any other thread exists.
Status install_signal_thread(SignalAction on_end);

// A write into a pipe or a socket whose reader has gone fails (EPIPE) instead of ending the
// process by SIGPIPE, so that the run tells its output lost, and names what it kept, as for any
// other write that fails. Call first thing at start-up, before anything is written. A child
// started through process.hpp begins with every signal at its default action, this one too.
void ignore_gone_reader_signal();

}  // namespace zub::platform
