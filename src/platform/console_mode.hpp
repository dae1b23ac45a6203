#pragma once
// The console's hold on the terminal's mode, from its start to its end.

namespace zub::platform {

// While it lives, the console owns the terminal's mode: the terminal echoes nothing, between
// screens as within them, so only a prompt draws what is typed (a hidden one nothing). Between
// two readers (a countdown, a key derivation, a request to a node, a held screen) Ctrl+C, Ctrl+Z
// and Ctrl+\ stay the signals the user's mode makes of them, so that a wait that hangs ends as it
// always did; a reader's raw mode (Terminal::enter_raw) makes them keys as
// terminal_signal_keys_as_keys() chose, and leave_raw() goes back to the quiet mode, not to the
// user's, which comes back when this ends (for the time of a stop too, and from the emergency
// restore).
// While it lives a screen also takes only keys typed once it waits: the first look for a key
// after an entry into raw mode, or the first read of the cursor's place (once all that was drawn
// is written), passes over the keys that were waiting, typed while an action ran; a resize among them is kept, as it is not a key. Keys
// typed while a screen reads (fast typing, a paste into a prompt) are never passed over.
// One at a time.
class ConsoleOwnsMode {
 public:
  ConsoleOwnsMode();
  ~ConsoleOwnsMode();
  ConsoleOwnsMode(const ConsoleOwnsMode&) = delete;
  ConsoleOwnsMode& operator=(const ConsoleOwnsMode&) = delete;
};

// Whether a ConsoleOwnsMode lives (and the emergency restore did not end it).
bool console_owns_mode();

}  // namespace zub::platform
