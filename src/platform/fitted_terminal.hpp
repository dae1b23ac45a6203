#pragma once
// The console as the program writes to it. While the full-screen console runs, every text on its
// way to the terminal (the real one or a test's) is fitted to the window's width by a RowFit
// (core/row_fit.hpp): the program's own text is broken onto the next row, a peer's words are cut
// at the edge, so no row the program writes can wrap. Outside it (a command's output, to a
// terminal, a file or a pipe) the text goes out whole. console() hands out only this terminal, so
// there is no other way to write to the console's window (tests/console_write_check.sh keeps the
// program from writing to standard output behind it).

#include <atomic>
#include <mutex>

#include "core/row_fit.hpp"
#include "platform/terminal.hpp"

namespace zub::platform {

class FittedTerminal final : public Terminal {
 public:
  // A value of the program's own that goes on from a full row is left to the terminal's own
  // wrap: its rows stay one line, which a selection in the window copies whole.
  FittedTerminal() { fit_.set_value_wrap({}); }
  // The terminal the text goes to from now on; a different one, or any with `fresh`, starts
  // with a fresh row.
  void attach(Terminal& inner, bool fresh = false);
  // Whether rows are fitted to the window (the full-screen console runs) or text goes out whole.
  void set_fitting(bool on);
  // The same, off, from the emergency restore: only a flag is set, no lock is taken.
  void stop_fitting_now() { fitting_.store(false); }
  bool fitting() const { return fitting_.load(); }
  // The line breaks put in so far to keep the program's text within the window.
  std::size_t rows_broken();

  Status write(std::string_view text) override;
  Status flush() override;
  Status enter_raw() override;
  Status leave_raw() override;
  Result<bool> poll_event(std::chrono::milliseconds timeout) override;
  Result<KeyEvent> read_event() override;
  Result<std::optional<std::string>> read_line() override;
  // Once what was drawn is written, reads the keys waiting in the terminal and passes them over, a
  // resize among them kept for the screen. Done at the first look for a key (or the first read of
  // the cursor's place) after an entry into raw mode while the console owns the mode
  // (console_owns_mode() in console_mode.hpp).
  Status pass_over_waiting_keys() override;
  Result<TermSize> size() override { return inner().size(); }
  Result<CursorPos> cursor_position() override;
  std::uint64_t monotonic_nanos() override { return inner().monotonic_nanos(); }
  void sleep(std::chrono::milliseconds duration) override;
  bool writes_to_terminal() override { return inner().writes_to_terminal(); }

 private:
  Terminal& inner() const { return *inner_.load(); }
  // Writes what the row held back, before the terminal shows what it has or waits.
  Status settle();

  std::atomic<Terminal*> inner_{nullptr};
  std::atomic<bool> fitting_{false};
  // Raw mode is on; the first look for a key since it came on is still to come; a resize was
  // among the keys passed over, for the screen that reads in this raw mode (the one after it
  // leaves is drawn at the window's size anyway).
  bool reading_ = false;
  bool first_look_ = false;
  bool resize_kept_ = false;
  std::mutex mutex_;
  RowFit fit_;
};

}  // namespace zub::platform
