#pragma once
// The console: key events in, text out, raw key mode, size and cursor queries, a clock and a
// sleep. Screens never talk to the OS directly; they use the Terminal that console() returns, so
// a test can put a scripted terminal in its place (see tests/support/fake_terminal.hpp).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::platform {

enum class Key : std::uint8_t {
  kChar,  // `ch` holds the character
  kEnter,
  kEsc,
  kBackspace,
  kTab,  // Shift+Tab arrives as kTab with kShift
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kFunction,  // `fn` holds the number (1..20)
  kPaste,     // a bracketed paste; `text` holds what was pasted (not a key press)
  kResize,    // the terminal changed its size (not a key press)
  kUnknown,   // a sequence this decoder does not know
};

enum KeyMod : std::uint8_t { kShift = 1, kAlt = 2, kControl = 4 };

struct KeyEvent {
  Key key = Key::kUnknown;
  char32_t ch = 0;  // for kChar; Ctrl+letter arrives as the lower-case letter with kControl
  std::uint8_t mods = 0;
  std::uint8_t fn = 0;  // for kFunction
  std::string text;     // for kPaste

  bool is_press() const { return key != Key::kPaste && key != Key::kResize; }
  // A character that types itself: a key held with Ctrl never does.
  bool types_char() const { return key == Key::kChar && (mods & kControl) == 0; }
  bool is_ctrl_char(char32_t c) const {
    return key == Key::kChar && (mods & kControl) != 0 && (ch == c || ch == c - 'a' + 'A');
  }
  bool operator==(const KeyEvent&) const = default;
};

KeyEvent key_char(char32_t ch, std::uint8_t mods = 0);
KeyEvent key_named(Key key, std::uint8_t mods = 0);

struct TermSize {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

// Counted from 0.
struct CursorPos {
  std::uint16_t col = 0;
  std::uint16_t row = 0;
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Output (buffered until flush).
  virtual Status write(std::string_view text) = 0;
  virtual Status flush() = 0;

  // Raw key mode: no line discipline, no echo; output processing stays on. Ctrl+C, Ctrl+Z and
  // Ctrl+\ are keys or signals as terminal_signal_keys_as_keys() chose.
  virtual Status enter_raw() = 0;
  virtual Status leave_raw() = 0;

  // Whether an event is ready within `timeout` (zero: just look).
  virtual Result<bool> poll_event(std::chrono::milliseconds timeout) = 0;
  // The next event; blocks until one arrives. End of input is an error.
  virtual Result<KeyEvent> read_event() = 0;
  // One line of cooked input without its line end; none at end of input.
  virtual Result<std::optional<std::string>> read_line() = 0;

  virtual Result<TermSize> size() = 0;
  virtual Result<CursorPos> cursor_position() = 0;

  // Injected time: a monotonic clock and a sleep.
  virtual std::uint64_t monotonic_nanos() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;

  // Reads and passes over every event waiting to be read: keys typed before a screen was there.
  // The one pass over them: the console's terminal makes it at a screen's first look for a key,
  // and keeps a resize among them for the screen that reads next (the window's new size is no key
  // typed ahead: the screen is to be drawn at it); this plain form drops it.
  virtual Status pass_over_waiting_keys();

  // Whether what is written reaches a terminal: not when standard output is a file or a pipe,
  // which then holds a command's result only (a question for the person goes to standard error).
  virtual bool writes_to_terminal() { return true; }
};

// What a read gives once input has ended (a closed pipe or terminal): no key can come any more.
// Callers that take the end as an answer ask is_input_ended(); its text is not for comparing.
Error input_ended_error();
bool is_input_ended(const Error& error);

// The terminal of this process (standard input and output), or the one a test installed.
Terminal& console();
// Installs `terminal` as console() (nullptr puts the real one back). For tests: a terminal
// installed stands for the full-screen console's window, whose rows are fitted (see below).
void set_console_for_tests(Terminal* terminal);
// Grows each time another terminal is installed: a window that shows nothing the program wrote
// before.
std::size_t console_generation();
// The full-screen console runs: console() fits its rows to the window (the program's own text is
// broken onto the next row, a peer's words are cut at the edge) and the peer rule marks a peer's
// words for it. Off, text goes out whole: a command's output is never cut. The alternate screen
// turns it on and off with itself.
void console_fit_rows(bool on);
bool console_fits_rows();
// The line breaks the console put in so far to keep the program's text within the window (only
// ever grows): a screen that counts its rows adds those made since it began.
std::size_t console_rows_broken();

// The real terminal's raw mode and screen state, restored from anywhere: leaves raw mode,
// bracketed paste and the alternate screen, shows the cursor. Uses only async-signal-safe calls
// (the dispatcher's signal thread and an atexit hook call it); safe to call any number of times.
void terminal_restore_emergency();
// Ends the line the cursor stands in, on the terminal the console's controls go to (standard
// output when it is a terminal, else standard error, else standard input), from the same places
// with the same calls; nothing when none of them is a terminal, so that a redirected standard
// output gets no byte the command did not print.
void terminal_end_line_now();
// Whether raw key mode turns Ctrl+C (and Ctrl+Z, Ctrl+\) into keys the screens read, as the
// console wants, or leaves them the interrupt, stop and quit signals they are in cooked mode, so
// that a command's prompt ends like the rest of the command (the default). Takes effect at the
// next entry into raw mode.
void terminal_signal_keys_as_keys(bool as_keys);
// Around a stop of the process (the signal thread calls these): the suspend puts the real
// terminal back in its normal mode (bracketed paste off too) without forgetting that raw mode is
// on, and a mode the console sets until the resume is kept for it, so the process stops in the
// user's mode whichever thread runs meanwhile; the resume sets raw mode again when it is on, and
// bracketed paste when a screen had switched it on. Both do nothing while raw mode is off.
void terminal_suspend();
void terminal_resume();
// On a continue (after any stop): the resume, and the console's screen drawn again at its next
// look for a key, as after a resize, since the shell wrote over it meanwhile.
void terminal_continued();
// Standard output goes through `buffer`, which must stay valid until the process ends, and the
// console wipes it after every flush, so text that showed a secret does not stay in memory once
// written. Call before anything is written to standard output.
void terminal_set_output_buffer(MutableByteView buffer);
// The alternate screen of the real terminal (cleared, cursor home on entry); the emergency
// restore leaves it when it was entered here.
Status terminal_enter_alt_screen();

// Under --non-interactive nobody is at the terminal to answer. `require_person` is called before
// anything waits for a key or a line: while nobody is there it hands what would have been asked
// and how else it can be given ("" when only a person can give it) to the handler installed
// here, which ends the run; without a handler it ends the process with 2. The real console's
// readers call it too, with an empty `what` (any answer), so that no wait is left out.
using NobodyPresentHandler = void (*)(std::string_view what, std::string_view how);
void terminal_set_nobody_present(NobodyPresentHandler handler);
bool terminal_nobody_present();
void require_person(std::string_view what, std::string_view how = {});

// The answer to a question a command asks outside the console ("Type RESET to continue").
struct LineAnswer {
  enum class Kind : std::uint8_t { line, cancelled, ended };
  Kind kind = Kind::ended;
  std::string text;  // the typed line, for Kind::line
};
// How a terminal answers: the program installs the console's line editor here, so that keys are
// read as keys (Esc cancels, Ctrl+D ends the input, Ctrl+letters type nothing) and the cursor
// stands on a new row once the answer is in.
using AnswerReader = Result<LineAnswer> (*)();
void terminal_set_answer_reader(AnswerReader reader);
// Whether answers are read through the installed reader: standard input and output are the real
// terminal and a reader is installed.
bool terminal_answers_by_key();
// One answer: through the installed reader when terminal_answers_by_key(); otherwise (a pipe, a
// test's console, no reader) one line of console().read_line(), "ended" at the end of input.
Result<LineAnswer> read_answer_line();

// Whether standard input and standard output are both a terminal (the full-screen console needs
// one to draw on and read keys from).
bool console_is_terminal();

// Text for the person at the terminal while standard output carries a command's document
// (--json): it goes to standard error, with its colours only when that is a terminal.
Status write_for_person(std::string_view text);

// What a command family writes of a question it asks outside the console (the question, the card
// it is about, what the answer did): the program hands in its question writer
// (app::write_question), which writes to the console, or to standard error whenever standard
// output is not a terminal, so that a script keeps the result alone.
using QuestionWriter = std::function<Status(std::string_view)>;

// Escape sequences shared by the screens.
inline constexpr std::string_view kAltScreenOn = "\x1b[?1049h";
inline constexpr std::string_view kAltScreenOff = "\x1b[?1049l";
inline constexpr std::string_view kClearScreen = "\x1b[2J\x1b[1;1H";
// Also the scrollback, where a seed phrase may still be readable after it left the screen.
inline constexpr std::string_view kClearScrollback = "\x1b[3J";
inline constexpr std::string_view kCursorHide = "\x1b[?25l";
inline constexpr std::string_view kCursorShow = "\x1b[?25h";

}  // namespace zub::platform
