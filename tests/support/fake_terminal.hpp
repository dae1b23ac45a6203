#pragma once
// A scripted terminal for screen tests: a queue of key events in, a screen model out (a small VT
// parser for the sequences the screens emit), and a clock that only moves when the screen sleeps,
// polls with a time limit, or the script says so.
//
//   zub::test::FakeTerminal term(80, 24);   // installed as platform::console() until destroyed
//   term.type("2").enter();
//   auto answer = app::menu_select(items, "esc");
//   EXPECT_EQ(term.row(3), "  >  1  Create new");
//
// Input items are consumed in order. poll_event reports an event ready when the next item is a
// key; a pause() item is "the user waits for the screen": polls report nothing, read_event passes
// it. With the queue empty, read_event fails ("end of scripted input") and read_line gives end of
// input, so a screen that asks for more than the script holds ends instead of hanging.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/screen_layout.hpp"
#include "platform/terminal.hpp"

namespace zub::test {

class FakeTerminal final : public platform::Terminal {
 public:
  explicit FakeTerminal(std::uint16_t cols = 80, std::uint16_t rows = 24, bool install = true);
  ~FakeTerminal() override;
  FakeTerminal(const FakeTerminal&) = delete;
  FakeTerminal& operator=(const FakeTerminal&) = delete;

  // ---- script ----
  FakeTerminal& type(std::string_view text);  // one character event per UTF-8 character
  FakeTerminal& key(platform::Key key, std::uint8_t mods = 0);
  FakeTerminal& enter() { return key(platform::Key::kEnter); }
  FakeTerminal& esc() { return key(platform::Key::kEsc); }
  FakeTerminal& backspace() { return key(platform::Key::kBackspace); }
  FakeTerminal& ctrl(char letter);
  FakeTerminal& line(std::string_view text) { return type(text).enter(); }
  FakeTerminal& event(platform::KeyEvent event);
  FakeTerminal& pause();
  // Moves the clock forward when the script reaches this point.
  FakeTerminal& elapse(std::chrono::milliseconds duration);
  // The user waits for the screen and looks at it for the time a person needs to see it
  // (app::kTimeToSee): the key after this counts for a question or a secret now in view.
  FakeTerminal& look() { return pause().elapse(app::kTimeToSee); }
  // The window takes a new size when the script reaches this point, and a resize event comes.
  FakeTerminal& resize_to(std::uint16_t cols, std::uint16_t rows);
  std::size_t pending_input() const { return input_.size(); }

  // ---- fault switches ----
  void set_size(std::optional<platform::TermSize> size) { size_ = size; }
  void set_cursor_readable(bool on) { cursor_readable_ = on; }
  void set_raw_fails(bool on) { raw_fails_ = on; }
  // Once the script has run out, reads fail as at a closed pipe (not as a broken script).
  void set_input_closed(bool on) { input_closed_ = on; }

  // ---- what the screen did ----
  const std::string& transcript() const { return transcript_; }  // every byte flushed
  std::string plain() const;              // the transcript without escape sequences
  std::string row(std::size_t index) const;  // one screen row, trailing blanks removed
  std::string screen_text() const;        // all rows, trailing blanks and empty rows removed
  platform::CursorPos cursor() const { return {cursor_col_, cursor_row_}; }
  bool raw() const { return raw_; }
  int raw_entries() const { return raw_entries_; }
  bool cursor_visible() const { return cursor_visible_; }
  bool alt_screen() const { return alt_screen_; }
  bool scrollback_cleared() const { return scrollback_cleared_; }
  const std::vector<std::chrono::milliseconds>& sleeps() const { return sleeps_; }
  std::chrono::milliseconds slept() const;
  // The screen's pauses: sleeps with nothing written between them make one pause (a screen that
  // holds a moment sleeps in short steps to look at the window's size).
  const std::vector<std::chrono::milliseconds>& pauses() const { return pauses_; }
  // Bytes written but never flushed when the screen started to wait for input.
  int unflushed_reads() const { return unflushed_reads_; }
  void clear_transcript() { transcript_.clear(); }

  // ---- platform::Terminal ----
  Status write(std::string_view text) override;
  Status flush() override;
  Status enter_raw() override;
  Status leave_raw() override;
  Result<bool> poll_event(std::chrono::milliseconds timeout) override;
  Result<platform::KeyEvent> read_event() override;
  Result<std::optional<std::string>> read_line() override;
  Result<platform::TermSize> size() override;
  Result<platform::CursorPos> cursor_position() override;
  std::uint64_t monotonic_nanos() override { return now_nanos_; }
  void sleep(std::chrono::milliseconds duration) override;

 private:
  struct Item {
    enum Kind { kEvent, kPause, kElapse } kind;
    platform::KeyEvent event;
    std::chrono::milliseconds elapse{0};
    std::optional<platform::TermSize> size;  // for a resize event: the window's new size
  };

  void apply_elapses();
  void note_read();
  void feed(std::string_view bytes);
  void put_char(char32_t c);
  void line_feed();
  void csi(std::string_view params, char final);
  void clear_row(std::size_t row, std::size_t from, std::size_t to);

  std::deque<Item> input_;
  std::string unflushed_;
  std::string transcript_;
  std::string parse_carry_;
  std::vector<std::u32string> cells_;
  std::uint16_t cols_;
  std::uint16_t rows_;
  std::uint16_t cursor_col_ = 0;
  std::uint16_t cursor_row_ = 0;
  bool installed_;
  bool raw_ = false;
  int raw_entries_ = 0;
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  bool scrollback_cleared_ = false;
  bool cursor_readable_ = true;
  bool raw_fails_ = false;
  bool input_closed_ = false;
  int unflushed_reads_ = 0;
  std::optional<platform::TermSize> size_;
  std::uint64_t now_nanos_ = 1'000'000'000;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::vector<std::chrono::milliseconds> pauses_;
  bool wrote_since_sleep_ = true;
};

// The question writer of a command run on a terminal (app::write_question's case of a terminal
// on standard output), for a command family's test that has no console shell: the question
// written on platform::console(), the FakeTerminal installed.
inline Status ask_on_console(std::string_view text) { return platform::console().write(text); }

}  // namespace zub::test
