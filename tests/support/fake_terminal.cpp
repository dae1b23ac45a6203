/*
 * Holds a queue of scripted input on one side and a grid of character cells on the other. Script
 * calls append items and the reading calls pop them, while written bytes wait in a buffer until a
 * flush adds them to the transcript and runs them through the escape-sequence parser. The parser
 * changes the cells, the cursor and the mode flags, and it keeps an incomplete sequence for the
 * next flush. Calls that wait for input, and the cursor query, flush first, so the model is up to
 * date before a key is handed over. Time is a plain counter, so no call really waits.
 */
#include "support/fake_terminal.hpp"

#include <algorithm>

#include "codec/peer_cell.hpp"
#include "core/utf8.hpp"

namespace zub::test {
namespace {

// The second cell of a wide character: no character of its own.
constexpr char32_t kWideTail = 0;

}  // namespace

using platform::Key;
using platform::KeyEvent;

FakeTerminal::FakeTerminal(std::uint16_t cols, std::uint16_t rows, bool install)
    : cells_(rows, std::u32string(cols, U' ')),
      cols_(cols),
      rows_(rows),
      installed_(install),
      size_(platform::TermSize{cols, rows}) {
  // The destructor puts back null, not the console that was set before, so installed instances are
  // not to be nested.
  if (installed_) platform::set_console_for_tests(this);
}

FakeTerminal::~FakeTerminal() {
  if (installed_) platform::set_console_for_tests(nullptr);
}

// ---- script ----

FakeTerminal& FakeTerminal::type(std::string_view text) {
  // Malformed bytes become U+FFFD, and CR and LF each count as Enter, so "a\r\n" queues one
  // character and two Enters.
  while (!text.empty()) {
    Utf8Step step = utf8_decode_step(text);
    char32_t c = step.scalar.value_or(U'\uFFFD');
    text.remove_prefix(step.length);
    if (c == U'\n' || c == U'\r')
      enter();
    else
      event(platform::key_char(c));
  }
  return *this;
}

FakeTerminal& FakeTerminal::key(Key key, std::uint8_t mods) {
  return event(platform::key_named(key, mods));
}

FakeTerminal& FakeTerminal::ctrl(char letter) {
  return event(platform::key_char(static_cast<char32_t>(letter), platform::kControl));
}

FakeTerminal& FakeTerminal::event(KeyEvent event) {
  input_.push_back(Item{Item::kEvent, std::move(event), {}, std::nullopt});
  return *this;
}

FakeTerminal& FakeTerminal::resize_to(std::uint16_t cols, std::uint16_t rows) {
  // The new size travels with the event, so size() still gives the old one after a poll and
  // changes only when read_event pops the item.
  input_.push_back(Item{Item::kEvent, platform::key_named(Key::kResize), {}, platform::TermSize{cols, rows}});
  return *this;
}

FakeTerminal& FakeTerminal::pause() {
  input_.push_back(Item{Item::kPause, {}, {}, std::nullopt});
  return *this;
}

FakeTerminal& FakeTerminal::elapse(std::chrono::milliseconds duration) {
  input_.push_back(Item{Item::kElapse, {}, duration, std::nullopt});
  return *this;
}

// ---- what the screen did ----

std::string FakeTerminal::plain() const {
  std::string out;
  for (std::size_t i = 0; i < transcript_.size(); ++i) {
    char c = transcript_[i];
    if (c != '\x1b') {
      out += c;
      continue;
    }
    if (i + 1 < transcript_.size() && transcript_[i + 1] == '[') {
      // Skips to the final byte, 0x40 to 0x7e: in "\x1b[31mred" j stops at the 'm' and only "red"
      // is kept. An unfinished sequence runs to the end of the text and is dropped.
      std::size_t j = i + 2;
      while (j < transcript_.size() && !(transcript_[j] >= 0x40 && transcript_[j] <= 0x7e)) ++j;
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

std::string FakeTerminal::row(std::size_t index) const {
  // A row outside the grid reads the same as a blank one.
  if (index >= cells_.size()) return {};
  std::u32string line = cells_[index];
  while (!line.empty() && line.back() == U' ') line.pop_back();
  std::string out;
  for (char32_t c : line)
    if (c != kWideTail) utf8_append(out, c);
  return out;
}

std::string FakeTerminal::screen_text() const {
  std::vector<std::string> lines;
  // Blank rows between text stay as bare newlines, so line numbers still match screen rows; only
  // those at the bottom go.
  for (std::size_t i = 0; i < cells_.size(); ++i) lines.push_back(row(i));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::chrono::milliseconds FakeTerminal::slept() const {
  std::chrono::milliseconds total{0};
  for (auto d : sleeps_) total += d;
  return total;
}

// ---- platform::Terminal ----

Status FakeTerminal::write(std::string_view text) {
  // An empty write is no output, so it does not split a pause in two.
  if (!text.empty()) wrote_since_sleep_ = true;
  unflushed_.append(text);
  return {};
}

Status FakeTerminal::flush() {
  std::string bytes = std::move(unflushed_);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  unflushed_.clear();
  transcript_ += bytes;
  feed(bytes);
  return {};
}

Status FakeTerminal::enter_raw() {
  if (raw_fails_) return fail("set console raw mode: fake failure");
  // Counts changes into raw mode; a second call while already raw adds nothing.
  if (!raw_) ++raw_entries_;
  raw_ = true;
  return {};
}

Status FakeTerminal::leave_raw() {
  raw_ = false;
  return {};
}

void FakeTerminal::apply_elapses() {
  while (!input_.empty() && input_.front().kind == Item::kElapse) {
    now_nanos_ += static_cast<std::uint64_t>(input_.front().elapse.count()) * 1000000u;
    input_.pop_front();
  }
}

void FakeTerminal::note_read() {
  if (!unflushed_.empty()) {
    // Adds one for the call, however many bytes were held back.
    ++unflushed_reads_;
    (void)flush();
  }
}

Result<bool> FakeTerminal::poll_event(std::chrono::milliseconds timeout) {
  note_read();
  apply_elapses();
  if (!input_.empty() && input_.front().kind == Item::kEvent) return true;
  // Nothing is ready, so the whole limit passes at once. With a 20 ms elapse and then a pause
  // queued, a 50 ms poll moves the clock by 70 ms and leaves the pause in place.
  now_nanos_ += static_cast<std::uint64_t>(timeout.count()) * 1000000u;
  return false;
}

Result<KeyEvent> FakeTerminal::read_event() {
  note_read();
  for (;;) {
    // Runs before the empty checks, so an elapse at the end of the script still moves the clock.
    apply_elapses();
    if (input_.empty() && input_closed_) return std::unexpected(platform::input_ended_error());
    if (input_.empty()) return fail("end of scripted input");
    Item item = std::move(input_.front());
    input_.pop_front();
    // Set before the event is returned, so a caller that reacts to the resize by asking for size()
    // gets the new one. The cell grid keeps the dimensions it was built with.
    if (item.size) size_ = item.size;
    if (item.kind == Item::kEvent) return item.event;
  }
}

Result<std::optional<std::string>> FakeTerminal::read_line() {
  note_read();
  std::string line;
  bool any = false;
  for (;;) {
    apply_elapses();
    if (input_.empty()) {
      // End of input is reported only if no event was taken. Enter alone gives an empty line, and
      // text without a closing Enter is returned as it stands.
      if (!any) return std::optional<std::string>();
      break;
    }
    Item item = std::move(input_.front());
    input_.pop_front();
    if (item.kind != Item::kEvent) continue;
    any = true;
    const KeyEvent& e = item.event;
    if (e.key == Key::kEnter) break;
    if (e.key == Key::kBackspace) {
      // Drops the continuation bytes (10xxxxxx) and then the lead byte, so one Backspace removes a
      // whole character, such as both bytes of C3 A9.
      while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xc0) == 0x80)
        line.pop_back();
      if (!line.empty()) line.pop_back();
    } else if (e.key == Key::kChar) {
      utf8_append(line, e.ch);
    } else if (e.key == Key::kEsc) {
      line += '\x1b';
    }
  }
  // The line discipline echoes what was typed.
  transcript_ += line + "\n";
  feed(line + "\n");
  return std::optional<std::string>(std::move(line));
}

Result<platform::TermSize> FakeTerminal::size() {
  if (!size_) return fail("console size unknown");
  return *size_;
}

Result<platform::CursorPos> FakeTerminal::cursor_position() {
  note_read();
  if (!cursor_readable_) return fail("console did not report the cursor position");
  return cursor();
}

void FakeTerminal::sleep(std::chrono::milliseconds duration) {
  (void)flush();
  sleeps_.push_back(duration);
  // Write, sleep 50, sleep 50, write, sleep 20 gives pauses of 100 and 20, while sleeps_ keeps all
  // three.
  if (wrote_since_sleep_ || pauses_.empty())
    pauses_.push_back(duration);
  else
    pauses_.back() += duration;
  wrote_since_sleep_ = false;
  now_nanos_ += static_cast<std::uint64_t>(duration.count()) * 1000000u;
}

// ---- the screen model ----

void FakeTerminal::line_feed() {
  if (cursor_row_ + 1 < rows_) {
    ++cursor_row_;
    return;
  }
  // On the last row the top row is dropped and a blank one added, so the grid keeps its height and
  // the cursor stays where it is.
  cells_.erase(cells_.begin());
  cells_.emplace_back(cols_, U' ');
}

void FakeTerminal::put_char(char32_t c) {
  // As a terminal does: a mark joins the character before it, a wide character takes two cells
  // and moves to the next row rather than be split.
  const std::size_t width = codec::char_columns(c);
  if (width == 0) return;
  // The column may rest at cols_ after a full row; the wrap waits for the next character. At 80
  // columns a wide character in column 79 needs 81, so it wraps and leaves that cell as it was.
  if (cursor_col_ + width > cols_) {
    cursor_col_ = 0;
    line_feed();
  }
  cells_[cursor_row_][cursor_col_] = c;
  ++cursor_col_;
  // The bound matters on a one-column grid, where the second cell does not exist.
  if (width == 2 && cursor_col_ < cols_) cells_[cursor_row_][cursor_col_++] = kWideTail;
}

void FakeTerminal::clear_row(std::size_t row, std::size_t from, std::size_t to) {
  if (row >= cells_.size()) return;
  for (std::size_t c = from; c < to && c < cols_; ++c) cells_[row][c] = U' ';
}

void FakeTerminal::csi(std::string_view params, char final) {
  bool priv = !params.empty() && params[0] == '?';
  if (priv) params.remove_prefix(1);
  std::vector<int> p;
  // -1 marks a parameter left out, for which arg gives the fallback: "5;" becomes {5, -1}, and
  // with 'H' that is row 4, column 0 counted from zero.
  int current = -1;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      current = (current < 0 ? 0 : current * 10) + (c - '0');
    } else if (c == ';') {
      p.push_back(current);
      current = -1;
    }
  }
  p.push_back(current);
  auto arg = [&](std::size_t i, int fallback) {
    return i < p.size() && p[i] >= 0 ? p[i] : fallback;
  };
  auto clamp_row = [&](int r) { return static_cast<std::uint16_t>(std::clamp(r, 0, rows_ - 1)); };
  auto clamp_col = [&](int c) { return static_cast<std::uint16_t>(std::clamp(c, 0, cols_ - 1)); };
  if (priv) {
    int mode = arg(0, 0);
    bool on = final == 'h';
    if (mode == 25) cursor_visible_ = on;
    // A repeated switch to the current state is ignored and wipes nothing. A real switch blanks
    // the grid both ways; the main screen's text is not kept.
    if (mode == 1049 && on != alt_screen_) {
      alt_screen_ = on;
      for (auto& line : cells_) line.assign(cols_, U' ');
      if (on) cursor_col_ = cursor_row_ = 0;
    }
    return;
  }
  switch (final) {
    case 'H':
    case 'f':
      cursor_row_ = clamp_row(arg(0, 1) - 1);
      cursor_col_ = clamp_col(arg(1, 1) - 1);
      break;
    case 'A':
      cursor_row_ = clamp_row(cursor_row_ - arg(0, 1));
      break;
    case 'B':
      cursor_row_ = clamp_row(cursor_row_ + arg(0, 1));
      break;
    case 'C':
      cursor_col_ = clamp_col(cursor_col_ + arg(0, 1));
      break;
    case 'D':
      cursor_col_ = clamp_col(cursor_col_ - arg(0, 1));
      break;
    case 'G':
      cursor_col_ = clamp_col(arg(0, 1) - 1);
      break;
    case 'J': {
      int mode = arg(0, 0);
      if (mode == 3) {
        scrollback_cleared_ = true;
      } else if (mode == 2) {
        for (auto& line : cells_) line.assign(cols_, U' ');
      } else if (mode == 0) {
        clear_row(cursor_row_, cursor_col_, cols_);
        for (std::size_t r = cursor_row_ + 1u; r < rows_; ++r) clear_row(r, 0, cols_);
      }
      break;
    }
    case 'K': {
      int mode = arg(0, 0);
      if (mode == 0) clear_row(cursor_row_, cursor_col_, cols_);
      // The cell under the cursor is included, and clear_row's end is exclusive, hence the + 1.
      if (mode == 1) clear_row(cursor_row_, 0, cursor_col_ + 1u);
      if (mode == 2) clear_row(cursor_row_, 0, cols_);
      break;
    }
    default:  // colours and the rest: no effect on the text
      break;
  }
}

void FakeTerminal::feed(std::string_view bytes) {
  // An earlier flush may have ended inside a sequence: "\x1b[3" followed by "1m" is parsed here as
  // one.
  std::string data = parse_carry_ + std::string(bytes);
  parse_carry_.clear();
  std::string_view text = data;
  while (!text.empty()) {
    char c = text[0];
    if (c == '\x1b') {
      if (text.size() < 2) break;
      if (text[1] != '[') {
        text.remove_prefix(2);
        continue;
      }
      std::size_t j = 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
      if (j >= text.size()) break;
      csi(text.substr(2, j - 2), text[j]);
      text.remove_prefix(j + 1);
      continue;
    }
    if (c == '\r') {
      cursor_col_ = 0;
    } else if (c == '\n') {
      cursor_col_ = 0;  // output processing turns "\n" into CR LF
      line_feed();
    } else if (c == '\b') {
      if (cursor_col_ > 0) --cursor_col_;
    } else if (c == '\t') {
      // Moves to the next multiple of 8, so column 3 goes to 8; at 80 columns, 77 stops at 79.
      cursor_col_ = static_cast<std::uint16_t>(std::min<int>((cursor_col_ / 8 + 1) * 8, cols_ - 1));
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      Utf8Step step = utf8_decode_step(text);
      // A lead byte that does not decode, with fewer than four bytes left, may be a character cut
      // by the flush, so it waits in the carry.
      if (!step.scalar && text.size() < 4 && static_cast<unsigned char>(c) >= 0xc0) break;
      put_char(step.scalar.value_or(U'\uFFFD'));
      text.remove_prefix(step.length);
      continue;
    }
    text.remove_prefix(1);
  }
  parse_carry_ = std::string(text);
}

}  // namespace zub::test
