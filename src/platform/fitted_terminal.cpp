#include "platform/fitted_terminal.hpp"

#include <utility>

#include "core/bytes.hpp"
#include "core/peer_marks.hpp"
#include "platform/console_mode.hpp"

namespace zub::platform {

void FittedTerminal::attach(Terminal& inner, bool fresh) {
  if (!fresh && inner_.load() == &inner) return;
  std::lock_guard lock(mutex_);
  inner_.store(&inner);
  fit_.reset();
  reading_ = first_look_ = resize_kept_ = false;
}

void FittedTerminal::set_fitting(bool on) {
  std::string held;
  {
    std::lock_guard lock(mutex_);
    if (fitting_.load() == on) return;
    held = fit_.release();
    fitting_.store(on);
  }
  if (!held.empty()) (void)inner().write(held);
  secure_wipe(held.data(), held.size());
}

std::size_t FittedTerminal::rows_broken() {
  std::lock_guard lock(mutex_);
  return fit_.rows_broken();
}

Status FittedTerminal::write(std::string_view text) {
  Terminal& to = inner();
  if (!fitting_.load()) {
    // A command's output is never cut; the console's marks are left out, and any other
    // noncharacter is shown escaped.
    if (!holds_noncharacter(text)) return to.write(text);
    std::string whole = shown_plain(text);
    Status written = to.write(whole);
    secure_wipe(whole.data(), whole.size());
    return written;
  }
  // The window's width at this moment: a resize takes effect with the next text.
  auto size = to.size();
  const std::size_t width = size ? size->cols : 0;
  std::string fitted;
  {
    std::lock_guard lock(mutex_);
    fitted = fit_.fit(text, width);
  }
  if (fitted.empty()) return {};
  // It may show a secret: no copy stays behind in freed memory.
  Status written = to.write(fitted);
  secure_wipe(fitted.data(), fitted.size());
  return written;
}

Status FittedTerminal::settle() {
  std::string held;
  {
    std::lock_guard lock(mutex_);
    held = fit_.release();
  }
  if (held.empty()) return {};
  Status written = inner().write(held);
  secure_wipe(held.data(), held.size());
  return written;
}

Status FittedTerminal::flush() {
  ZUB_TRY(settle());
  return inner().flush();
}

Status FittedTerminal::enter_raw() {
  ZUB_TRY(settle());
  ZUB_TRY(inner().enter_raw());
  if (!reading_) first_look_ = console_owns_mode();
  reading_ = true;
  return {};
}

Status FittedTerminal::leave_raw() {
  ZUB_TRY(settle());
  reading_ = first_look_ = resize_kept_ = false;
  return inner().leave_raw();
}

Status FittedTerminal::pass_over_waiting_keys() {
  first_look_ = false;
  ZUB_TRY(settle());
  ZUB_TRY(inner().flush());
  for (;;) {
    const bool waiting = ZUB_TRY(inner().poll_event(std::chrono::milliseconds(0)));
    if (!waiting) return {};
    KeyEvent passed = ZUB_TRY(inner().read_event());
    if (passed.key == Key::kResize) resize_kept_ = true;
    secure_wipe(passed.text.data(), passed.text.size());
  }
}

Result<bool> FittedTerminal::poll_event(std::chrono::milliseconds timeout) {
  ZUB_TRY(settle());
  if (first_look_) ZUB_TRY(pass_over_waiting_keys());
  if (resize_kept_) return true;
  return inner().poll_event(timeout);
}

Result<KeyEvent> FittedTerminal::read_event() {
  ZUB_TRY(settle());
  if (first_look_) ZUB_TRY(pass_over_waiting_keys());
  if (std::exchange(resize_kept_, false)) return key_named(Key::kResize);
  return inner().read_event();
}

Result<std::optional<std::string>> FittedTerminal::read_line() {
  ZUB_TRY(settle());
  return inner().read_line();
}

Result<CursorPos> FittedTerminal::cursor_position() {
  ZUB_TRY(settle());
  // The answer is read from the input: a look for keys too, and the screen is drawn by then (a
  // prompt asks where its line starts once its question is written). What comes after it, a
  // paste the moment the question appeared, is for the screen.
  if (first_look_) ZUB_TRY(pass_over_waiting_keys());
  return inner().cursor_position();
}

void FittedTerminal::sleep(std::chrono::milliseconds duration) {
  (void)settle();
  inner().sleep(duration);
}

}  // namespace zub::platform
