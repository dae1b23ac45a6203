#include "platform/terminal.hpp"

namespace zub::platform {
namespace {
// How many are alive: only the outermost sets the mode and puts it back. The console's start runs
// on one thread.
int g_depth = 0;
}  // namespace

KeysPassedOver::KeysPassedOver(Terminal& terminal) : terminal_(terminal), outer_(g_depth++ == 0) {
  if (outer_) raw_ = static_cast<bool>(terminal_.enter_raw());
}

KeysPassedOver::~KeysPassedOver() {
  --g_depth;
  if (!outer_ || !raw_) return;
  for (;;) {
    auto waiting = terminal_.poll_event(std::chrono::milliseconds(0));
    if (!waiting || !*waiting || !terminal_.read_event()) break;
  }
  (void)terminal_.leave_raw();
}

}  // namespace zub::platform
