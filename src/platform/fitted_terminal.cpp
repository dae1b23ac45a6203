#include "platform/fitted_terminal.hpp"

namespace zub::platform {

void FittedTerminal::attach(Terminal& inner) {
  if (inner_.load() == &inner) return;
  std::lock_guard lock(mutex_);
  inner_.store(&inner);
  fit_.reset();
}

Status FittedTerminal::write(std::string_view text) {
  Terminal& to = inner();
  // The window's width at this moment: a resize takes effect with the next text.
  auto size = to.size();
  const std::size_t width = size ? size->cols : 0;
  std::string fitted;
  {
    std::lock_guard lock(mutex_);
    fitted = fit_.fit(text, width);
  }
  if (fitted.empty()) return {};
  return to.write(fitted);
}

Status FittedTerminal::settle() {
  std::string held;
  {
    std::lock_guard lock(mutex_);
    held = fit_.release();
  }
  if (held.empty()) return {};
  return inner().write(held);
}

Status FittedTerminal::flush() {
  ZUB_TRY(settle());
  return inner().flush();
}

Status FittedTerminal::enter_raw() {
  ZUB_TRY(settle());
  return inner().enter_raw();
}

Status FittedTerminal::leave_raw() {
  ZUB_TRY(settle());
  return inner().leave_raw();
}

Result<bool> FittedTerminal::poll_event(std::chrono::milliseconds timeout) {
  ZUB_TRY(settle());
  return inner().poll_event(timeout);
}

Result<KeyEvent> FittedTerminal::read_event() {
  ZUB_TRY(settle());
  return inner().read_event();
}

Result<std::optional<std::string>> FittedTerminal::read_line() {
  ZUB_TRY(settle());
  return inner().read_line();
}

Result<CursorPos> FittedTerminal::cursor_position() {
  ZUB_TRY(settle());
  return inner().cursor_position();
}

void FittedTerminal::sleep(std::chrono::milliseconds duration) {
  (void)settle();
  inner().sleep(duration);
}

}  // namespace zub::platform
