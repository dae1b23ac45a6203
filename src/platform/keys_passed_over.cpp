/*
 * Reads and drops waiting events until a zero-timeout poll finds none, wiping each one's text; a
 * resize is dropped too.
 */
#include "platform/terminal.hpp"

#include "core/bytes.hpp"

namespace zub::platform {

Status Terminal::pass_over_waiting_keys() {
  for (;;) {
    const bool waiting = ZUB_TRY(poll_event(std::chrono::milliseconds(0)));
    if (!waiting) return {};
    KeyEvent passed = ZUB_TRY(read_event());
    secure_wipe(passed.text.data(), passed.text.size());
  }
}

}  // namespace zub::platform
