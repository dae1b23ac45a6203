#include "platform/terminal.hpp"

#include "core/bytes.hpp"

namespace zub::platform {
namespace {
// How many are alive: only the outermost sets the mode and puts it back. The console's start runs
// on one thread.
int g_depth = 0;
}  // namespace

Status Terminal::pass_over_waiting_keys() {
  for (;;) {
    const bool waiting = ZUB_TRY(poll_event(std::chrono::milliseconds(0)));
    if (!waiting) return {};
    KeyEvent passed = ZUB_TRY(read_event());
    secure_wipe(passed.text.data(), passed.text.size());
  }
}

KeysPassedOver::KeysPassedOver(Terminal& terminal) : terminal_(terminal), outer_(g_depth++ == 0) {
  if (outer_) raw_ = static_cast<bool>(terminal_.enter_raw());
}

KeysPassedOver::~KeysPassedOver() {
  --g_depth;
  if (!outer_ || !raw_) return;
  (void)terminal_.pass_over_waiting_keys();
  (void)terminal_.leave_raw();
}

}  // namespace zub::platform
