// The real console: standard input and output of this process, termios raw mode, escape
// sequences for everything else.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/bytes.hpp"
#include "core/escapes.hpp"
#include "core/peer_marks.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/console_mode.hpp"
#include "platform/fitted_terminal.hpp"
#include "platform/os_error.hpp"
#include "platform/terminal.hpp"
#include "platform/terminal_keys.hpp"

namespace zub::platform {
namespace {

// The switches of bracketed paste. The emergency restore and a stop write the second in case a
// screen had the mode on; a continue writes the first again when it was on.
constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";
// After a lone ESC, how long to wait for the rest of an escape sequence. Terminals send a
// sequence in one write, so the rest is normally already there; the wait covers slow links.
constexpr int kEscSequenceWaitMs = 40;
// Pasted text may arrive in several writes.
constexpr int kPasteWaitMs = 500;
constexpr int kCursorReportWaitMs = 500;
// A poll for keys at least this long waits for a person; a shorter one looks for keys already
// typed (a paste's rest, keys to pass over).
constexpr std::chrono::milliseconds kKeyWaitMs{100};

// State the emergency restore reads: plain data, set before the flags that announce it.
struct termios g_saved_mode;
// The mode last set (raw, or the console's quiet mode between readers), for setting it again
// after a stop. Mode changes from the console and from the signal thread are serialised by the
// mutex (the emergency restore does not take it).
struct termios g_set_mode;
std::mutex g_mode_mutex;
// A stop is under way (terminal_suspend to terminal_resume): the user's mode stays on the terminal.
bool g_stopping = false;
// Standard output's buffer when this process supplied it, so that it can be wiped after a flush.
MutableByteView g_output_buffer;
std::atomic<bool> g_have_saved{false};
// The terminal is in a mode of this process (raw, or the console's quiet one), not the user's.
std::atomic<bool> g_raw{false};
// Raw mode is on: a reader takes keys.
std::atomic<bool> g_reading{false};
// A ConsoleOwnsMode lives: leaving raw mode goes to the quiet mode.
std::atomic<bool> g_console_owns{false};
std::atomic<bool> g_alt_screen{false};
std::atomic<bool> g_signal_keys_as_keys{false};
// Whether a screen switched bracketed paste on (the last switch it wrote to the terminal).
std::atomic<bool> g_paste{false};
int g_resize_pipe[2] = {-1, -1};

// Follows the screens' switches of bracketed paste in what goes to the terminal: the later of
// the two in `text` is the mode from now on.
void note_paste_mode(std::string_view text) {
  const std::size_t on = text.rfind(kPasteOn);
  const std::size_t off = text.rfind(kPasteOff);
  if (on == std::string_view::npos && off == std::string_view::npos) return;
  g_paste.store(off == std::string_view::npos || (on != std::string_view::npos && on > off));
}

// The terminal the switches of the console's modes go to: standard output when it is one, else
// standard error (where a command whose output is redirected asks its question), else standard
// input (the terminal the answer is read from); -1 when none is a terminal. A redirected standard
// output carries what the command prints and nothing else.
int control_fd() {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO})
    if (::isatty(fd) != 0) return fd;
  return -1;
}

void write_all_raw(std::string_view text) {
  const int fd = control_fd();
  if (fd < 0) return;
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void on_resize(int) {
  int saved_errno = errno;
  if (g_resize_pipe[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_resize_pipe[1], &byte, 1);
  }
  errno = saved_errno;
}

void install_process_hooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(terminal_restore_emergency);
    if (::pipe2(g_resize_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
      struct sigaction action {};
      action.sa_handler = on_resize;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      ::sigaction(SIGWINCH, &action, nullptr);
    }
  });
}

// A reader's raw mode: the user's mode without echo and line discipline; Ctrl+C, Ctrl+Z and
// Ctrl+\ are keys when `signal_keys_as_keys`.
struct termios raw_mode(bool signal_keys_as_keys) {
  struct termios raw = g_saved_mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  if (signal_keys_as_keys) raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  raw.c_cflag |= CS8;
  // Output processing (OPOST, ONLCR) stays on, so "\n" still starts a new line.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// The console's quiet mode between its readers: the user's mode, echo off and nothing else
// changed, so the keys that stop a wait are what they always are, and a run killed where nothing
// can put the mode back leaves a shell that takes its lines (typed unseen: `reset` mends it).
struct termios quiet_mode() {
  struct termios quiet = g_saved_mode;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  return quiet;
}

// Sets the raw mode, or the quiet one, on standard input, a terminal, keeping the user's mode
// first (g_mode_mutex held).
Status set_console_mode(bool raw, bool signal_keys_as_keys = false) {
  if (!g_have_saved.load()) {
    struct termios mode;
    if (::tcgetattr(STDIN_FILENO, &mode) != 0) return fail_with(os_error(errno), "read console mode");
    g_saved_mode = mode;
    g_have_saved.store(true);
  }
  const struct termios mode = raw ? raw_mode(signal_keys_as_keys) : quiet_mode();
  if (g_stopping) {
    // A stop is under way: the resume sets it.
    g_set_mode = mode;
    g_raw.store(true);
    return {};
  }
  if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &mode) != 0) {
    if (raw) return fail_with(os_error(errno), "set console raw mode");
    return fail_with(os_error(errno), "set console quiet mode");
  }
  g_set_mode = mode;
  g_raw.store(true);
  return {};
}

bool drain_resize_pipe() {
  if (g_resize_pipe[0] < 0) return false;
  char buffer[64];
  bool any = false;
  while (::read(g_resize_pipe[0], buffer, sizeof buffer) > 0) any = true;
  return any;
}

// For the terminal tests only: with ZUB_TEST_KEY_WAIT_MARKS set to a run's number, every wait for
// a key, once all that was drawn has been written, sets the window's title to a new count
// ("zub-key-wait-<run>-<n>"), and its end, before any key is read, to "zub-key-woke-<run>-<n>".
// The terminal takes the title in after the screen before it, so a test that sees a new count
// reads the screen the program finished, however loaded the machine, and one that sees a wait
// (not its end) knows a key it types now is read there. Unset (as for every user), or not a
// number, nothing is written.
const std::optional<std::string>& key_wait_marks() {
  static const std::optional<std::string> run = [] {
    std::optional<std::string> value = env_var("ZUB_TEST_KEY_WAIT_MARKS");
    if (!value || value->empty() || value->size() > 9 ||
        value->find_first_not_of("0123456789") != std::string::npos)
      return std::optional<std::string>();
    return value;
  }();
  return run;
}
std::uint64_t g_key_waits = 0;
// A screen that looks for keys in short polls (the chat, every 120 ms) waits on after a poll that
// found nothing: that wait's mark stands until a key, a resize or something drawn ends it, so a
// test reading the screen meanwhile sees one wait, not one per poll.
bool g_key_wait_standing = false;
void mark_key_wait() {
  if (!key_wait_marks()) return;
  write_all_raw("\x1b]2;zub-key-wait-" + *key_wait_marks() + "-" + std::to_string(++g_key_waits) + "\x1b\\");
}
void mark_key_woke() {
  g_key_wait_standing = false;
  if (!key_wait_marks()) return;
  write_all_raw("\x1b]2;zub-key-woke-" + *key_wait_marks() + "-" + std::to_string(g_key_waits) + "\x1b\\");
}

class PosixTerminal final : public Terminal {
 public:
  Status write(std::string_view text) override {
    if (text.empty()) return {};
    // Drawing ends a standing wait: its end is marked before what is drawn.
    if (g_key_wait_standing) mark_key_woke();
    // Colours and other sequences go only to a terminal: a file or a pipe gets the text.
    static const bool to_terminal = ::isatty(STDOUT_FILENO) != 0;
    if (!to_terminal && text.find_first_of("\x1b\r") != std::string_view::npos) {
      std::string plain = without_cursor_control(text);
      const bool written = std::fwrite(plain.data(), 1, plain.size(), stdout) == plain.size();
      const int err = errno;
      secure_wipe(plain.data(), plain.size());
      if (!written) return fail_with(os_error(err), "write to console");
      return {};
    }
    note_paste_mode(text);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
      return fail_with(os_error(errno), "write to console");
    return {};
  }

  Status flush() override {
    // Once written, the text may have shown a secret: it must not stay behind in the buffer.
    ::flockfile(stdout);
    int rc = std::fflush(stdout);
    int err = errno;
    if (rc == 0 && !g_output_buffer.empty()) secure_wipe(g_output_buffer);
    ::funlockfile(stdout);
    if (rc != 0) return fail_with(os_error(err), "flush console");
    return {};
  }

  Status enter_raw() override {
    install_process_hooks();
    if (g_reading.load()) return {};
    ZUB_TRY(flush());
    if (!::isatty(STDIN_FILENO)) {
      // Scripted input (a pipe): the bytes are decoded the same way, there is no mode to set.
      return {};
    }
    std::lock_guard lock(g_mode_mutex);
    ZUB_TRY(set_console_mode(true, g_signal_keys_as_keys.load()));
    g_reading.store(true);
    // Bracketed paste stays off: a paste then arrives as typed keys, which every reader takes.
    // The one screen that wants pastes as such (the seed entry) switches the mode on itself.
    return {};
  }

  Status leave_raw() override {
    if (!g_reading.load()) return {};
    ZUB_TRY(flush());
    std::lock_guard lock(g_mode_mutex);
    g_reading.store(false);
    // The console keeps the terminal quiet until its end: nothing typed meanwhile is echoed.
    if (g_console_owns.load()) return set_console_mode(false);
    if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_mode) != 0)
      return fail_with(os_error(errno), "restore console mode");
    g_raw.store(false);
    return {};
  }

  Result<bool> poll_event(std::chrono::milliseconds timeout) override {
    if (!pending_.empty() || resized_) return true;
    // A wait long enough for a person's key (not a look for keys already typed) is a wait for a key.
    if (timeout >= kKeyWaitMs && key_wait_marks()) {
      ZUB_TRY(flush());
      if (!g_key_wait_standing) mark_key_wait();
      auto ready = ZUB_TRY(wait_input(static_cast<int>(timeout.count())));
      if (ready == Ready::kNone) {
        g_key_wait_standing = true;
        return false;
      }
      mark_key_woke();
      return true;
    }
    auto ready = ZUB_TRY(wait_input(static_cast<int>(timeout.count())));
    return ready != Ready::kNone;
  }

  Result<KeyEvent> read_event() override {
    require_person({});
    ZUB_TRY(flush());
    for (;;) {
      // A resize signalled while keys were waiting in the input comes before them: a key is for
      // the screen as the window is when it is taken, not as it was when it was typed.
      if (resized_ || drain_resize_pipe()) {
        resized_ = false;
        return key_named(Key::kResize);
      }
      if (!pending_.empty()) {
        if (auto decoded = decode_key(pending_, !input_closed_)) return take(*decoded);
        // A sequence may be incomplete: wait briefly for its rest, then settle it.
        int wait = pending_.starts_with("\x1b[200~") ? kPasteWaitMs : kEscSequenceWaitMs;
        auto ready = ZUB_TRY(wait_input(wait));
        if (ready == Ready::kInput) {
          ZUB_TRY(read_more());
          continue;
        }
        if (ready == Ready::kResize) continue;
        auto settled = decode_key(pending_, false);
        return take(*settled);
      }
      if (input_closed_) return std::unexpected(input_ended_error());
      mark_key_wait();
      auto ready = ZUB_TRY(wait_input(-1));
      mark_key_woke();
      if (ready == Ready::kInput) ZUB_TRY(read_more());
    }
  }

  Result<std::optional<std::string>> read_line() override {
    require_person({});
    ZUB_TRY(flush());
    for (;;) {
      std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        consume(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return std::optional<std::string>(std::move(line));
      }
      if (input_closed_) {
        if (pending_.empty()) return std::optional<std::string>();
        std::string line = pending_;
        consume(0, pending_.size());
        return std::optional<std::string>(std::move(line));
      }
      mark_key_wait();
      auto ready = ZUB_TRY(wait_input(-1));
      mark_key_woke();
      if (ready == Ready::kInput) ZUB_TRY(read_more());
      if (ready == Ready::kResize) resized_ = false;  // not an input line event
    }
  }

  Result<TermSize> size() override {
    struct winsize ws {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 &&
        ::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0)
      return fail_with(os_error(errno), "read console size");
    if (ws.ws_col == 0 || ws.ws_row == 0) return fail("console size unknown");
    return TermSize{ws.ws_col, ws.ws_row};
  }

  Result<CursorPos> cursor_position() override {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return fail("console is not a terminal");
    // The answer arrives as input; without raw mode the line discipline would hold it back and
    // echo it, so switch for the duration when needed.
    bool was_raw = g_reading.load();
    if (!was_raw) ZUB_TRY(enter_raw());
    auto result = query_cursor();
    if (!was_raw) {
      auto left = leave_raw();
      if (!left && result) return std::unexpected(left.error());
    }
    return result;
  }

  std::uint64_t monotonic_nanos() override { return platform::monotonic_nanos(); }

  void sleep(std::chrono::milliseconds duration) override {
    (void)flush();
    std::this_thread::sleep_for(duration);
  }

  bool writes_to_terminal() override { return ::isatty(STDOUT_FILENO) != 0; }

 private:
  enum class Ready { kNone, kInput, kResize };

  Result<Ready> wait_input(int timeout_ms) {
    for (;;) {
      struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_resize_pipe[0], POLLIN, 0}};
      nfds_t count = g_resize_pipe[0] >= 0 ? 2 : 1;
      int n = ::poll(fds, count, timeout_ms);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail_with(os_error(errno), "poll console");
      }
      if (n == 0) return Ready::kNone;
      if (count == 2 && (fds[1].revents & POLLIN) && drain_resize_pipe()) {
        resized_ = true;
        return Ready::kResize;
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) return Ready::kInput;
      return Ready::kNone;
    }
  }

  Status read_more() {
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail_with(os_error(errno), "read console");
      if (n == 0) input_closed_ = true;
      pending_.append(buffer, static_cast<std::size_t>(n));
      secure_wipe(buffer, static_cast<std::size_t>(n));
      return {};
    }
  }

  KeyEvent take(const DecodedKey& decoded) {
    consume(0, decoded.consumed);
    return decoded.event;
  }

  // Removes input that has been taken and zeroes the bytes it leaves behind: typed input may be
  // a password.
  void consume(std::size_t at, std::size_t count) {
    std::size_t size = pending_.size();
    pending_.erase(at, count);
    pending_.append(size - pending_.size(), '\0');
    secure_wipe(pending_.data() + (size - count), count);
    pending_.resize(size - count);
  }

  // Asks for the cursor position; keys typed meanwhile stay in the pending input, in order.
  Result<CursorPos> query_cursor() {
    ZUB_TRY(write("\x1b[6n"));
    ZUB_TRY(flush());
    std::size_t scan_from = pending_.size();
    std::uint64_t deadline = platform::monotonic_nanos() + kCursorReportWaitMs * 1000000ull;
    for (;;) {
      for (std::size_t at = pending_.find('\x1b', scan_from); at != std::string::npos;
           at = pending_.find('\x1b', at + 1)) {
        if (auto report = decode_cursor_report(std::string_view(pending_).substr(at))) {
          consume(at, report->consumed);
          return report->pos;
        }
      }
      std::uint64_t now = platform::monotonic_nanos();
      if (now >= deadline || input_closed_) return fail("console did not report the cursor position");
      auto ready = ZUB_TRY(wait_input(static_cast<int>((deadline - now) / 1000000 + 1)));
      if (ready == Ready::kInput) ZUB_TRY(read_more());
    }
  }

  // Reserved up front so that ordinary typing never reallocates it (leaving an unwiped copy).
  std::string pending_ = [] {
    std::string text;
    text.reserve(16384);
    return text;
  }();
  bool input_closed_ = false;
  bool resized_ = false;
};

std::mutex g_console_mutex;
Terminal* g_console_override = nullptr;

PosixTerminal& real_console() {
  static PosixTerminal real;
  return real;
}

// Whatever terminal is behind it, the program writes through the one that cuts its rows.
FittedTerminal& fitted_console() {
  static FittedTerminal fitted;
  return fitted;
}

}  // namespace

Terminal& console() {
  auto& real = real_console();
  auto& fitted = fitted_console();
  std::lock_guard lock(g_console_mutex);
  fitted.attach(g_console_override ? *g_console_override : real);
  return fitted;
}

namespace {
std::atomic<std::size_t> g_console_generation{0};
}  // namespace

std::size_t console_generation() { return g_console_generation.load(); }

void set_console_for_tests(Terminal* terminal) {
  g_console_generation.fetch_add(1);
  auto& real = real_console();
  auto& fitted = fitted_console();
  {
    std::lock_guard lock(g_console_mutex);
    g_console_override = terminal;
    // A terminal installed now may sit where an earlier one was: it starts with a fresh row.
    fitted.attach(terminal ? *terminal : real, true);
  }
  console_fit_rows(terminal != nullptr);
}

void console_fit_rows(bool on) {
  fitted_console().set_fitting(on);
  set_peer_marks(on);
}

bool console_fits_rows() { return fitted_console().fitting(); }

std::size_t console_rows_broken() { return fitted_console().rows_broken(); }

namespace {
std::atomic<AnswerReader> g_answer_reader{nullptr};
}  // namespace

void terminal_set_answer_reader(AnswerReader reader) { g_answer_reader.store(reader); }

bool terminal_answers_by_key() {
  {
    std::lock_guard lock(g_console_mutex);
    if (g_console_override != nullptr) return false;
  }
  return g_answer_reader.load() != nullptr && ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
}

Result<LineAnswer> read_answer_line() {
  if (terminal_answers_by_key()) return g_answer_reader.load()();
  std::optional<std::string> line = ZUB_TRY(console().read_line());
  if (!line) return LineAnswer{};
  return LineAnswer{LineAnswer::Kind::line, std::move(*line)};
}

void terminal_restore_emergency() {
  g_paste.store(false);
  g_console_owns.store(false);
  g_reading.store(false);
  if (g_raw.exchange(false)) {
    write_all_raw(kPasteOff);
    if (g_have_saved.load()) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
  }
  // Whatever is written from now on is no longer the console's screen. Only flags are set here:
  // the rest of the row the console held is not needed any more.
  fitted_console().stop_fitting_now();
  set_peer_marks(false);
  if (g_alt_screen.exchange(false)) {
    write_all_raw("\x1b[0m\x1b[?25h");
    write_all_raw(kAltScreenOff);
  }
}

ConsoleOwnsMode::ConsoleOwnsMode() {
  install_process_hooks();
  (void)real_console().flush();
  g_console_owns.store(true);
  // A test's terminal has no mode to set; the real one goes quiet at once, unless a reader has it.
  {
    std::lock_guard lock(g_console_mutex);
    if (g_console_override != nullptr) return;
  }
  if (!::isatty(STDIN_FILENO)) return;
  std::lock_guard lock(g_mode_mutex);
  if (!g_reading.load()) (void)set_console_mode(false);
}

ConsoleOwnsMode::~ConsoleOwnsMode() {
  g_console_owns.store(false);
  (void)real_console().flush();
  std::lock_guard lock(g_mode_mutex);
  g_reading.store(false);
  if (g_raw.exchange(false) && g_have_saved.load()) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_mode);
}

bool console_owns_mode() { return g_console_owns.load(); }

void terminal_end_line_now() { write_all_raw("\n"); }

void terminal_signal_keys_as_keys(bool as_keys) { g_signal_keys_as_keys.store(as_keys); }

void terminal_suspend() {
  std::lock_guard lock(g_mode_mutex);
  if (!g_raw.load() || !g_have_saved.load()) return;
  // Until the resume, a mode the console sets is kept for it, not set: the process stops with
  // the user's mode on the terminal, which a shell that does not put its own back (dash) keeps.
  g_stopping = true;
  write_all_raw(kPasteOff);
  write_all_raw(kCursorShow);
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_mode);
}

void terminal_resume() {
  std::lock_guard lock(g_mode_mutex);
  g_stopping = false;
  if (!g_raw.load()) return;
  // The stop switched bracketed paste off with the rest of the screen's modes: a prompt that had
  // it on takes a paste of several rows as one answer again.
  if (g_paste.load()) write_all_raw(kPasteOn);
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_set_mode);
}

void terminal_continued() {
  terminal_resume();
  // While the console was stopped the shell wrote over its screen ("Stopped", the `fg` typed):
  // its next look for a key takes the continue as a resize, which draws the screen again whole.
  if (g_console_owns.load()) on_resize(SIGCONT);
}

void terminal_set_output_buffer(MutableByteView buffer) {
  int mode = ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF;
  if (std::setvbuf(stdout, reinterpret_cast<char*>(buffer.data()), mode, buffer.size()) == 0)
    g_output_buffer = buffer;
}

Status terminal_enter_alt_screen() {
  install_process_hooks();
  std::fflush(stdout);
  g_alt_screen.store(true);
  console_fit_rows(true);
  std::string text = std::string(kAltScreenOn) + std::string(kClearScreen);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return fail_with(os_error(errno), "switch to the alternate screen");
  return {};
}

bool console_is_terminal() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

Status write_for_person(std::string_view text) {
  static const bool to_terminal = ::isatty(STDERR_FILENO) != 0;
  std::string shown = shown_plain(to_terminal ? text : without_cursor_control(text));
  std::fflush(stdout);
  const bool written = std::fwrite(shown.data(), 1, shown.size(), stderr) == shown.size();
  const int err = errno;
  std::fflush(stderr);
  secure_wipe(shown.data(), shown.size());
  if (!written) return fail_with(os_error(err), "write to standard error");
  return {};
}

}  // namespace zub::platform
