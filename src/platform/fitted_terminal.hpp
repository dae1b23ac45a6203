#pragma once
// The console as the program writes to it: every text on its way to the terminal (the real one or
// a test's) is cut to the window's width by a RowFit (core/row_fit.hpp), so no row the program
// writes can wrap. console() hands out only this terminal, so there is no other way to write to
// the console's window (tests/console_write_check.sh keeps the program from writing to standard
// output behind it).

#include <atomic>
#include <mutex>

#include "core/row_fit.hpp"
#include "platform/terminal.hpp"

namespace zub::platform {

class FittedTerminal final : public Terminal {
 public:
  // The terminal the text goes to from now on; a different one starts with a fresh row.
  void attach(Terminal& inner);

  Status write(std::string_view text) override;
  Status flush() override;
  Status enter_raw() override;
  Status leave_raw() override;
  Result<bool> poll_event(std::chrono::milliseconds timeout) override;
  Result<KeyEvent> read_event() override;
  Result<std::optional<std::string>> read_line() override;
  Result<TermSize> size() override { return inner().size(); }
  Result<CursorPos> cursor_position() override;
  std::uint64_t monotonic_nanos() override { return inner().monotonic_nanos(); }
  void sleep(std::chrono::milliseconds duration) override;

 private:
  Terminal& inner() const { return *inner_.load(); }
  // Writes what the row held back, before the terminal shows what it has or waits.
  Status settle();

  std::atomic<Terminal*> inner_{nullptr};
  std::mutex mutex_;
  RowFit fit_;
};

}  // namespace zub::platform
