#include "app/prompt.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

#include "app/console.hpp"
#include "app/palette.hpp"
#include "app/screen_layout.hpp"
#include "app/shell.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"
#include "core/columns.hpp"
#include "core/invisible.hpp"
#include "core/peer_marks.hpp"
#include "platform/console_mode.hpp"

namespace zub::app {
namespace {

using platform::Key;
using platform::KeyEvent;

namespace prompt_texts {
constexpr Text kSeedWarning{"You are about to display your SEED PHRASE.",
                            "Сейчас будет показана ваша SEED PHRASE."};
constexpr Text kSeedNoOne{"Make sure no one can see your screen.",
                          "Убедитесь, что экран никто не видит."};
constexpr Text kSeedType{"Type", "Введите"};
constexpr Text kSeedContinue{"to continue or Enter to cancel:",
                             "для продолжения или Enter для отмены:"};
constexpr Text kSeedCancelled{"Cancelled.", "Отменено."};
constexpr Text kThePrompt{"the prompt", "запрос"};
constexpr Text kEscCancels{"Esc: cancel", "Esc: отмена"};
}  // namespace prompt_texts

// A prompt under a tall head leaves a row under it, as a menu does, for what follows the answer.
constexpr std::size_t kRowsUnderPrompt = 1;

// The step in which a pause looks for keys until its outcome was seen: a look, not a wait for a
// key (Terminal::poll_event marks a wait for a key only from a tenth of a second).
constexpr std::chrono::milliseconds kPauseLookStep{50};

// Capacity of the hidden reader's buffer, fixed so that it never reallocates (a reallocation
// would leave an unwiped copy behind). Longer input is ignored.
constexpr std::size_t kSecretCapacity = 4096;

constexpr std::string_view kPasteModeOn = "\x1b[?2004h";
constexpr std::string_view kPasteModeOff = "\x1b[?2004l";

// The mark of a line editor's edge beyond which more of the answer is out of view: the cut mark
// of every shortened text of the console, one column wide in either language.
constexpr std::string_view kOutOfViewMark = "…";

// Characters a paste must not bring into a line: C0 and C1 controls, DEL, and the bidirectional
// embedding, override and isolate controls (they make a shown text read differently from what
// it is). Tab and the line ends are handled before this test.
bool dropped_from_paste(char32_t c) {
  return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069);
}

std::string utf8_of(std::u32string_view chars) { return codec::to_utf8(chars); }

// Where a prompt's line starts: the cursor position, asked anew after the screen was drawn again.
void place_line(LineEditState& st) {
  if (auto pos = term().cursor_position()) {
    st.start_col = pos->col;
    st.start_row = pos->row;
  }
}

// What the editor does besides editing. A screen of the console is drawn again on a resize; a
// command's question outside the console has no screen to draw, and there Ctrl+D ends the input
// as it does for any line a command reads.
struct EditRules {
  bool redraw_screen = true;
  bool ctrl_d_ends = false;
  PastedRows rows = PastedRows::answer;
  // The question's rows, kept together, end in the row the answer begins in: the answer, once
  // given, joins them, so that the question and its answer are one run.
  bool after_question = false;
  // The screen_mark() where the prompt's own text ends, when the answer may go on a row of its own
  // under it (answer_below_prompt).
  std::optional<std::size_t> prompt_end;
  // The answer confirms the head's last rows kept together (ConfirmsHead::yes).
  bool confirms = false;
};

// A character the user typed as the screen shows it: a noncharacter escaped (`\u{fdd0}`, in the
// columns char_columns counts for it), so that nothing typed is ever read as one of the
// console's marks.
void append_typed(std::string& out, char32_t c) {
  if (is_noncharacter(c))
    out += noncharacter_shown(c);
  else
    codec::append_utf8(out, c);
}

// Once the answer is given the line shows it whole, from where the prompt ends, on as many rows
// as it takes: the user sees what was taken (a refused value included), not the end the editor
// scrolled to. It is broken only where a row of the window ends, never at its blanks, so the rows
// read together are the text as typed, a blank at a row's end included.
Status prompt_line_echo(const LineEditState& st) {
  std::size_t width = 80;
  if (auto size = term().size()) width = size->cols;
  std::size_t columns = 0;
  for (char32_t c : st.buffer) columns += char_columns(c);
  // What the editor shows of a line that fits is the line.
  if (st.scroll == 0 && st.start_col + columns < width) return {};
  std::string text = fmt::format("\x1b[{};{}H\x1b[K", st.start_row + 1, st.start_col + 1);
  std::size_t used = st.start_col;
  for (const char32_t c : st.buffer) {
    // A noncharacter typed is drawn escaped by the console's writer, in the columns counted here.
    const std::size_t w = char_columns(c);
    if (used + w > width && used > 0) {
      text += "\n\x1b[K";
      used = 0;
    }
    append_typed(text, c);
    used += w;
  }
  return out_flush(text);
}

// An answered line as the screen keeps it: the answer as it was echoed (a noncharacter typed in
// shows escaped), broken only at the window's edge, and its line end. When it `joins` its
// question, the end of the question's kept run (the last thing before the answer) follows the
// answer, so that the question and its answer are one run.
std::string answer_line(std::u32string_view typed, bool joins) {
  const std::string_view open = mark_text(Mark::whole_open);
  const std::string_view close = mark_text(Mark::whole_close);
  const std::string_view block_close = mark_text(Mark::block_close);
  std::string line(open);
  line.reserve(4 * typed.size() + open.size() + close.size() + block_close.size() + 1);
  for (char32_t c : typed) append_typed(line, c);
  line += close;
  if (joins) line += block_close;
  line += '\n';
  return line;
}

// Where the screen's text stood when the last question kept whole was written: its run's end mark
// is the last thing before there.
std::atomic<std::size_t> g_question_end{std::numeric_limits<std::size_t>::max()};
// Whether an answer settled from `at` joins its question: the question's run ends just before it.
bool joins_question_at(std::size_t at, bool after_question) {
  return after_question && at == g_question_end.load() && at >= mark_text(Mark::block_close).size();
}

// What the screen keeps of an answered line from `screen_before` on: the answer and its line end,
// without the editor's cursor moves, so that a resize lays the screen out again from what it
// shows.
void settle_answer_line(std::size_t screen_before, std::u32string_view typed, bool after_question) {
  const bool joins = joins_question_at(screen_before, after_question);
  std::string line = answer_line(typed, joins);
  screen_settle(joins ? screen_before - mark_text(Mark::block_close).size() : screen_before, line);
  secure_wipe(line.data(), line.size());
  screen_answered();
}

// Whether the prompt whose text ends at screen_mark() `prompt_end` leaves its answer too little of
// its row in the window as it now is (fewer than a dozen columns): the answer then goes on the
// row under it while it is typed.
bool answer_below_prompt(std::size_t prompt_end) {
  const auto size = term().size();
  if (!size || size->cols < 21) return false;
  const KeptRows laid = lay_out_kept(prompt_end, size->cols);
  return shown_columns(laid.open.text) > static_cast<std::size_t>(size->cols) - 12;
}

// The row the answer is typed on, for the window as it now is: the screen keeps a line end after
// the prompt while the answer goes under it, none otherwise. Gives the screen_mark() where the
// answer's row begins.
std::size_t place_answer_row(std::size_t prompt_end) {
  screen_settle(prompt_end, {});
  if (answer_below_prompt(prompt_end)) screen_settle(prompt_end, "\n");
  return screen_mark();
}

// Once the line is answered (or left with Esc: `typed` empty), an answer typed on a row of its own
// under its prompt is shown after the prompt, as the screen then keeps it: the row the window gave
// it for typing is the window's, not the screen's, so the screen laid out in a wider window is the
// one answered there. False (nothing done) when the answer was typed after the prompt, or when the
// prompt's row is no longer above it.
bool settle_answer_after_prompt(const LineEditState& st, std::optional<std::size_t> prompt_end,
                                std::size_t screen_before, std::u32string_view typed, bool after_question) {
  if (!prompt_end || *prompt_end == screen_before || st.start_row == 0) return false;
  const auto size = term().size();
  if (!size) return false;
  const std::size_t col = shown_columns(lay_out_kept(*prompt_end, size->cols).open.text);
  const bool joins = joins_question_at(*prompt_end, after_question);
  std::string line = answer_line(typed, joins);
  // A prompt that fills its row to the window's edge has its answer on the row under it, as the
  // screen lays the two out: written after it, the answer would write over its last character.
  std::string text = (col < size->cols ? fmt::format("\x1b[{};{}H\x1b[J", st.start_row, col + 1)
                                       : fmt::format("\x1b[{};1H\x1b[J", st.start_row + 1)) +
                     line;
  out_unkept(text);
  flush_quietly();
  screen_settle(joins ? *prompt_end - mark_text(Mark::block_close).size() : *prompt_end, line);
  secure_wipe(line.data(), line.size());
  secure_wipe(text.data(), text.size());
  screen_answered();
  return true;
}

// Whether an answer typed from `screen_before` follows its question in the row the question ends in
// (not on a row of its own under it).
bool joins_here(const EditRules& rules, std::size_t screen_before) {
  return rules.after_question && (!rules.prompt_end || *rules.prompt_end == screen_before);
}

// `screen_before` is the screen_mark() taken once the prompt was written: a resize draws the
// screen up to there again and the line after it.
Result<std::string> edit_line(std::size_t screen_before, EditRules rules = {}) {
  LineEditState st;
  const bool confirms = rules.confirms && rules.redraw_screen;
  // A head too tall for the window above the prompt is shown as a window of its rows, counted.
  HeadPlace head{.from_top = screen_take_keep_head_top(), .follow_last_run = confirms};
  if (rules.redraw_screen) (void)draw_fitted_screen(screen_before, kRowsUnderPrompt, head);
  place_line(st);
  ZUB_TRY(prompt_line_redraw(st));
  KeyPresses keys(rules.rows);
  for (;;) {
    KeyEvent e = ZUB_TRY(keys.next());
    bool redraw = true;
    switch (e.key) {
      case Key::kBackspace:
        if (st.cursor > 0) {
          st.buffer.erase(st.cursor - 1, 1);
          --st.cursor;
        }
        break;
      case Key::kDelete:
        if (st.cursor < st.buffer.size()) st.buffer.erase(st.cursor, 1);
        break;
      case Key::kLeft:
        if (st.cursor > 0) --st.cursor;
        break;
      case Key::kRight:
        if (st.cursor < st.buffer.size()) ++st.cursor;
        break;
      case Key::kHome:
        st.cursor = 0;
        break;
      case Key::kEnd:
        st.cursor = st.buffer.size();
        break;
      case Key::kEnter:
        if (confirms && !head.last_run_shown) {
          // What the answer confirms is out of view: it is brought back, and Enter waits, the
          // answer kept for the Enter pressed once it was seen. Where the window cannot show it
          // (a resize shrank it) the Enter is dropped, and the answer with it.
          (void)draw_fitted_screen(screen_before, kRowsUnderPrompt, head);
          if (!head.last_run_shown) {
            st.buffer.clear();
            st.cursor = 0;
            st.scroll = 0;
          }
          place_line(st);
          break;
        }
        if (confirms && !head.seen()) {
          // Typed ahead, or come with the drawing or the resize that showed what it confirms: the
          // answer was not given to it, and the line is emptied for one that is.
          st.buffer.clear();
          st.cursor = 0;
          st.scroll = 0;
          break;
        }
        if (settle_answer_after_prompt(st, rules.prompt_end, screen_before, st.buffer, rules.after_question))
          return utf8_of(st.buffer);
        ZUB_TRY(prompt_line_echo(st));
        ZUB_TRY(out_flush("\n"));
        settle_answer_line(screen_before, st.buffer, joins_here(rules, screen_before));
        return utf8_of(st.buffer);
      case Key::kEsc:
        if (settle_answer_after_prompt(st, rules.prompt_end, screen_before, {}, rules.after_question))
          return fail(cancelled_error());
        ZUB_TRY(out_flush("\n"));
        settle_answer_line(screen_before, {}, joins_here(rules, screen_before));
        return fail(cancelled_error());
      case Key::kResize:
        // Whether the answer goes under its prompt is asked anew at the new size, and what was
        // typed is laid out anew from its start: a wider window shows again what a narrower one
        // scrolled out of view.
        st.scroll = 0;
        if (rules.prompt_end) screen_before = place_answer_row(*rules.prompt_end);
        if (rules.redraw_screen && !draw_fitted_screen(screen_before, kRowsUnderPrompt, head))
          screen_replay(screen_before);
        place_line(st);
        break;
      case Key::kPageUp:
      case Key::kPageDown:
        if (!rules.redraw_screen || !head.windowed) {
          redraw = false;
          break;
        }
        (void)draw_fitted_screen(screen_before, kRowsUnderPrompt, head, e.key == Key::kPageDown ? 1 : -1);
        place_line(st);
        break;
      case Key::kChar:
        if (e.mods & platform::kControl) {
          if (rules.ctrl_d_ends && e.is_ctrl_char(U'd')) return fail(platform::input_ended_error());
          if (e.ch == U'a' || e.ch == U'A') {
            st.cursor = 0;
          } else if (e.ch == U'e' || e.ch == U'E') {
            st.cursor = st.buffer.size();
          } else if (e.ch == U'u' || e.ch == U'U') {
            st.buffer.clear();
            st.cursor = 0;
            st.scroll = 0;
          } else {
            redraw = false;  // any other Ctrl+letter, Ctrl+C included: no effect
          }
        } else {
          st.buffer.insert(st.cursor, 1, e.ch);
          ++st.cursor;
        }
        break;
      default:
        redraw = false;
        break;
    }
    if (redraw) ZUB_TRY(prompt_line_redraw(st));
  }
}

// The editor for a prompt already on the screen; raw mode is left on every path.
Result<std::string> edit_line_at_cursor(EditRules rules = {}) {
  const std::size_t screen_before = screen_mark();
  ZUB_TRY(term().enter_raw());
  auto result = edit_line(screen_before, rules);
  terminal_restore_mode();
  return result;
}

}  // namespace

KeyPresses::~KeyPresses() { drop_paste(); }

void KeyPresses::drop_paste() {
  secure_wipe(paste_.data(), paste_.size());
  paste_.clear();
  at_ = 0;
}

// Whether the rest of the paste holds a character that would be typed, other than blanks and
// line ends: a copy that ends in a line end (and perhaps blanks) answers the prompt there.
bool KeyPresses::text_follows() const {
  for (std::size_t i = at_; i < paste_.size();) {
    const codec::Utf8Char c = codec::decode_utf8(paste_, i);
    i += c.length;
    if (!c.valid || c.code_point == U' ' || c.code_point == U'\t' || dropped_from_paste(c.code_point))
      continue;
    return true;
  }
  return false;
}

Result<KeyEvent> KeyPresses::next() {
  for (;;) {
    while (at_ < paste_.size()) {
      const codec::Utf8Char c = codec::decode_utf8(paste_, at_);
      at_ += c.length;
      if (c.code_point == U'\r' || c.code_point == U'\n') {
        if (!handed_out_) continue;  // line ends copied along before the text
        if (rows_ != PastedRows::answer && text_follows()) {
          // The end of a row the secret was shown on: the whole run of line ends (a copy may
          // bring "\r\n") is the one blank or nothing that stood there.
          while (at_ < paste_.size() && (paste_[at_] == '\r' || paste_[at_] == '\n')) ++at_;
          if (rows_ == PastedRows::blanks) return platform::key_char(U' ');
          continue;
        }
        drop_paste();
        return platform::key_named(Key::kEnter);
      }
      if (c.code_point != U'\t' && (!c.valid || dropped_from_paste(c.code_point))) continue;
      handed_out_ = true;
      return platform::key_char(c.code_point == U'\t' ? U' ' : c.code_point);
    }
    drop_paste();
    KeyEvent event = ZUB_TRY(term().read_event());
    if (event.key == Key::kPaste) {
      paste_ = std::move(event.text);
      handed_out_ = false;
      continue;
    }
    if (event.is_press() || event.key == Key::kResize) return event;
  }
}

Status prompt_line_redraw(LineEditState& st) {
  long width = 80;
  if (auto size = term().size()) width = size->cols;
  long w = std::max(width - static_cast<long>(st.start_col) - 1, 1L);
  auto window = static_cast<std::size_t>(w);
  const std::size_t size = st.buffer.size();
  const std::size_t cursor = std::min(st.cursor, size);
  // The window is counted in columns, as the terminal draws the characters (a wide one takes
  // two), so that the line never runs past the edge and the cursor lands behind its character.
  auto columns = [&](std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i) n += char_columns(st.buffer[i]);
    return n;
  };
  // A part of the answer out of the window is never hidden unsaid: while characters before the
  // shown ones are out, a mark takes the window's first column, and while characters after them
  // are out, its last. What is left between the marks is the room for the answer.
  auto room_from = [&](std::size_t from) { return from > 0 ? window - 1 : window; };
  // Whether the line shown from `from` on holds the cursor: behind the last character when it is
  // at the end, else on a character drawn whole before the mark of a cut end.
  auto holds_cursor = [&](std::size_t from) {
    const std::size_t room = room_from(from);
    if (columns(from, size) <= room) return true;
    return cursor < size && room > 1 && columns(from, cursor + 1) <= room - 1;
  };
  if (cursor < st.scroll) st.scroll = cursor;
  while (st.scroll < cursor && !holds_cursor(st.scroll)) ++st.scroll;
  // No room is left empty while the start is out (after Backspace at the end, say): the line
  // moves back as far as its end still fits.
  while (st.scroll > 0 && columns(st.scroll - 1, size) <= room_from(st.scroll - 1)) --st.scroll;
  const std::size_t from = std::min(st.scroll, size);
  const bool start_out = from > 0;
  std::size_t room = room_from(from);
  const bool end_out = columns(from, size) > room && room > 0;
  if (end_out) --room;
  std::size_t end = from;
  for (std::size_t used = 0; end < size; ++end) {
    const std::size_t c = char_columns(st.buffer[end]);
    if (used + c > room) break;
    used += c;
  }
  const std::string mark = paint(color::kDim, kOutOfViewMark);
  std::string line = fmt::format("\x1b[{};{}H\x1b[K", st.start_row + 1, st.start_col + 1);
  if (start_out) line += mark;
  line += utf8_of(std::u32string_view(st.buffer).substr(from, end - from));
  if (end_out) line += mark;
  line += fmt::format("\x1b[{};{}H", st.start_row + 1,
                      st.start_col + (start_out ? 1 : 0) + columns(from, cursor) + 1);
  return out_flush(line);
}

void require_person_for_prompt(std::string_view prompt, std::string_view how) {
  if (!platform::terminal_nobody_present()) return;
  std::string_view name = codec::trim(prompt);
  while (!name.empty() && (name.back() == ':' || name.back() == '>' || name.back() == ' '))
    name.remove_suffix(1);
  const std::string_view the_prompt = prompt_texts::kThePrompt(ui_is_english());
  const std::string what =
      name.empty() ? std::string(the_prompt) : fmt::format("{} \"{}\"", the_prompt, name);
  platform::require_person(what, how);
}

namespace {

// A question is written as rows kept together: in a window too low for the screen above its
// answer, the view shows the whole question above the answer's row (or says the window it
// needs), never its last row alone. Off a terminal it goes to standard error as any question.
Status write_kept_question(std::string_view prompt) {
  if (!term().writes_to_terminal()) return write_question(prompt);
  {
    const KeptTogether question;
    out(prompt);
  }
  g_question_end.store(screen_mark());
  return term().flush();
}

}  // namespace

Result<std::string> prompt_line(std::string_view prompt, PastedRows rows, ConfirmsHead confirms) {
  require_person_for_prompt(prompt);
  const bool paste_mode = rows != PastedRows::answer;
  // Paste mode goes on before the prompt is written, so that a paste sent the moment the prompt
  // appears arrives marked as one.
  if (paste_mode) ZUB_TRY(out_flush(kPasteModeOn));
  ZUB_TRY(write_kept_question(prompt));
  // A prompt that leaves its answer little of its row has it typed on the row under it.
  const std::size_t prompt_end = screen_mark();
  if (answer_below_prompt(prompt_end)) ZUB_TRY(out_flush("\n"));
  auto line = edit_line_at_cursor({.rows = rows,
                                   .after_question = true,
                                   .prompt_end = prompt_end,
                                   .confirms = confirms == ConfirmsHead::yes});
  if (paste_mode) (void)out_flush(kPasteModeOff);
  return line;
}

Result<std::string> prompt_line_here(ConfirmsHead confirms) {
  require_person_for_prompt({});
  return edit_line_at_cursor({.confirms = confirms == ConfirmsHead::yes});
}

Result<platform::LineAnswer> command_answer_line() {
  using Kind = platform::LineAnswer::Kind;
  auto line = edit_line_at_cursor({.redraw_screen = false, .ctrl_d_ends = true});
  if (line) return platform::LineAnswer{Kind::line, std::move(*line)};
  if (is_cancelled_error(line.error())) return platform::LineAnswer{Kind::cancelled, {}};
  if (platform::is_input_ended(line.error())) {
    // Ctrl+D, or a terminal that closed: the cursor still stands behind the prompt.
    out("\n");
    flush_quietly();
    return platform::LineAnswer{Kind::ended, {}};
  }
  return std::unexpected(line.error());
}

Result<std::string> prompt_line_esc(std::string_view prompt) {
  require_person_for_prompt(prompt);
  const bool question = codec::trim(prompt) != ">";
  if (question) {
    ZUB_TRY(write_kept_question(prompt));
  } else {
    out(paint(color::kGreen, "> "));
    ZUB_TRY(term().flush());
  }
  const std::size_t screen_before = screen_mark();
  PromptScreen screen;
  ZUB_TRY(term().enter_raw());
  std::u32string buffer;
  KeyPresses keys;
  auto run = [&]() -> Result<std::string> {
    for (;;) {
      KeyEvent e = ZUB_TRY(keys.next());
      switch (e.key) {
        case Key::kResize:
        case Key::kPageUp:
        case Key::kPageDown:
          if (screen.on_key(e.key)) ZUB_TRY(out_flush(utf8_of(buffer)));
          break;
        case Key::kChar: {
          if (!e.types_char()) break;
          buffer.push_back(e.ch);
          std::string echo;
          append_typed(echo, e.ch);
          ZUB_TRY(out_flush(echo));
          break;
        }
        case Key::kBackspace:
          if (!buffer.empty()) {
            buffer.pop_back();
            ZUB_TRY(out_flush("\b \b"));
          }
          break;
        case Key::kEnter:
          ZUB_TRY(term().leave_raw());
          ZUB_TRY(out_flush("\n"));
          settle_answer_line(screen_before, buffer, question);
          return utf8_of(buffer);
        case Key::kEsc:
          ZUB_TRY(term().leave_raw());
          ZUB_TRY(out_flush("\n"));
          settle_answer_line(screen_before, {}, question);
          return std::string("esc");
        default:
          break;
      }
    }
  };
  auto result = run();
  if (!result) terminal_restore_mode();
  return result;
}

PromptScreen::PromptScreen(bool confirms)
    : screen_before_(screen_mark()), head_{.from_top = screen_take_keep_head_top(), .follow_last_run = confirms} {
  (void)on_key(Key::kResize);
}

bool PromptScreen::seen() const { return head_.seen(); }

bool PromptScreen::bring_back() {
  if (head_.cols == 0 || head_.last_run_shown) return false;
  (void)draw_fitted_screen(screen_before_, kRowsUnderPrompt, head_);
  return head_.last_run_shown;
}

bool PromptScreen::on_key(Key key) {
  // A command's prompt has no screen of the console's to draw.
  if (!platform::console_fits_rows()) return false;
  const bool page = key == Key::kPageUp || key == Key::kPageDown;
  if (key != Key::kResize && !(page && head_.windowed)) return false;
  const bool placed_before = head_.cols != 0;
  const bool fitted = draw_fitted_screen(screen_before_, kRowsUnderPrompt, head_,
                                         key == Key::kPageDown ? 1 : key == Key::kPageUp ? -1 : 0);
  // A screen that fits again, once it was shown as a window, is written again as it was.
  if (!fitted && key == Key::kResize && placed_before) screen_replay(screen_before_);
  return true;
}

Status write_question(std::string_view text) {
  if (term().writes_to_terminal()) return out_flush(text);
  return platform::write_for_person(text);
}

Result<SecretBytes> prompt_secret(std::string_view prompt, PastedRows rows, ConfirmsHead confirms_head) {
  require_person_for_prompt(prompt);
  ZUB_TRY(term().enter_raw());
  // The console passes keys typed before a screen over at its first look; a command's hidden
  // question outside it does so here.
  if (!platform::console_owns_mode()) (void)term().pass_over_waiting_keys();
  SecretBytes buffer(kSecretCapacity);
  std::size_t length = 0;
  KeyPresses keys(rows);
  const bool paste_mode = rows != PastedRows::answer;
  const bool confirms = confirms_head == ConfirmsHead::yes;
  auto run = [&]() -> Status {
    // Paste mode goes on before the prompt is written, so that a paste sent the moment the
    // prompt appears arrives marked as one.
    if (paste_mode) ZUB_TRY(write_question(kPasteModeOn));
    ZUB_TRY(write_kept_question(prompt));
    PromptScreen screen(confirms);
    for (;;) {
      KeyEvent e = ZUB_TRY(keys.next());
      (void)screen.on_key(e.key);
      if (e.key == Key::kEnter && confirms && !screen.seen()) {
        // Paged away from what the answer passes on: it is brought back, and Enter waits, the
        // answer typed so far kept for the Enter pressed once it was seen.
        if (screen.bring_back()) continue;
        // Read before it stood in view the time it takes to see it, or where the window cannot
        // show it: the answer typed so far is dropped with it.
        secure_wipe(buffer.data(), length);
        length = 0;
        continue;
      }
      if (e.key == Key::kEnter) return {};
      if (e.key == Key::kEsc) return fail(cancelled_error());
      if (e.key == Key::kBackspace) {
        // Remove the last whole character (a UTF-8 lead byte and its continuation bytes).
        while (length > 0 && (buffer[length - 1] & 0xc0) == 0x80) buffer[--length] = 0;
        if (length > 0) buffer[--length] = 0;
      } else if (e.types_char()) {
        char encoded[4];
        std::size_t n = 0;
        char32_t c = e.ch;
        if (c < 0x80) {
          encoded[n++] = static_cast<char>(c);
        } else if (c < 0x800) {
          encoded[n++] = static_cast<char>(0xc0 | (c >> 6));
          encoded[n++] = static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
          encoded[n++] = static_cast<char>(0xe0 | (c >> 12));
          encoded[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
          encoded[n++] = static_cast<char>(0x80 | (c & 0x3f));
        } else {
          encoded[n++] = static_cast<char>(0xf0 | (c >> 18));
          encoded[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
          encoded[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
          encoded[n++] = static_cast<char>(0x80 | (c & 0x3f));
        }
        if (length + n <= kSecretCapacity)
          for (std::size_t i = 0; i < n; ++i) buffer[length++] = static_cast<std::uint8_t>(encoded[i]);
        secure_wipe(encoded, sizeof encoded);
      }
    }
  };
  Status status = run();
  if (paste_mode) (void)write_question(kPasteModeOff);
  auto left = term().leave_raw();
  if (status && !left) status = std::unexpected(left.error());
  (void)write_question("\n");
  screen_answered();
  if (!status) return std::unexpected(status.error());  // `buffer` is wiped on the way out
  return SecretBytes(ByteView(buffer.data(), length));
}

std::string typed_tail(std::string_view typed, std::size_t room) {
  if (text_columns(typed) <= room) return std::string(typed);
  if (room == 0) return {};
  // The last characters that fit in the room less the one column of the mark, counted as the
  // terminal draws them.
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < typed.size();) {
    starts.push_back(at);
    at += std::max<std::size_t>(codec::decode_utf8(typed, at).length, 1);
  }
  std::size_t used = 0;
  std::size_t from = typed.size();
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    const std::size_t w = text_columns(typed.substr(*it, from - *it));
    if (used + w > room - 1) break;
    used += w;
    from = *it;
  }
  return "…" + std::string(typed.substr(from));
}

Status wait_enter_or_esc(ConfirmsHead confirms) { return wait_enter_or_esc(std::function<void()>(), confirms); }

Status wait_enter_or_esc(const std::function<void()>& draw_screen, ConfirmsHead confirms_head) {
  ZUB_TRY(term().enter_raw());
  std::size_t screen_before = screen_mark();
  // After a secret shown once (wait_kept_run_in_view), the pause is the question that passes it on:
  // it follows the secret's rows, which must be in view too. Otherwise it follows what the action
  // wrote (HeadPlace::follow_outcome).
  const bool confirms = confirms_head == ConfirmsHead::yes;
  const HeadPlace placed{.follow_last_run = confirms, .follow_outcome = !confirms};
  HeadPlace head = placed;
  // What the action did is in the screen's first view (the one its layout gives it, drawn anew at
  // each size); the time to see counts only while it stands whole in view (HeadPlace::in_view),
  // from the drawing that showed it, and starts again once it has left the view: a page the user
  // asks for, or a window too low for it, where a notice stands in its place.
  auto draw = [&](int scroll) {
    if (scroll == 0) head.windowed = false;
    return draw_fitted_screen(screen_before, 0, head, scroll);
  };
  (void)draw(0);
  auto run = [&]() -> Status {
    for (;;) {
      // Until the outcome was seen, keys are looked for in short steps, each shorter than a wait
      // for a person's key: the console marks its wait for a key only once a key counts here (with
      // the outcome out of view, Enter counts: it brings it back, or the window is too low for it
      // and only a resize moves the pause on).
      if (head.last_run_shown && !head.seen() && !ZUB_TRY(term().poll_event(kPauseLookStep)))
        continue;
      KeyEvent e = ZUB_TRY(term().read_event());
      if (e.key == Key::kEnter || e.key == Key::kEsc) {
        if (!head.last_run_shown) {
          // The outcome is out of view: the key brings it back, and the pause waits; in a window
          // too low for it the notice stays, and so does the pause.
          (void)draw(0);
          continue;
        }
        // Typed ahead, behind the key that began the action, or while it ran: it passes nothing.
        if (!head.seen()) continue;
        return {};
      }
      // A screen drawn anew at each size is written again, formatted for the window now, and
      // stands from then.
      if (e.key == Key::kResize && draw_screen) {
        draw_screen();
        screen_before = screen_mark();
        head = placed;
        (void)draw(0);
        continue;
      }
      // A result screen waits here: at a new window size it is shown again, fitted anew, as a
      // window of its rows when it is taller than the window.
      if (e.key == Key::kResize && !draw(0)) screen_replay(screen_before);
      if ((e.key == Key::kPageUp || e.key == Key::kPageDown) && head.windowed)
        (void)draw(e.key == Key::kPageDown ? 1 : -1);
    }
  };
  Status status = run();
  terminal_restore_mode();
  out("\n");
  flush_quietly();
  return status;
}

Status wait_kept_run_in_view(EscBeforeSeen esc) {
  const std::size_t screen_before = screen_mark();
  // The room the question's screen leaves the head: what is in view here stays in view there.
  HeadPlace head{.follow_last_run = true};
  // A window too low for it shows a notice of the window it needs in its place, and under it the
  // key that still acts there, so that the screen does not look dead.
  auto draw = [&](int scroll) {
    const bool drawn = draw_fitted_screen(screen_before, kRowsUnderPrompt, head, scroll);
    if (drawn && !head.last_run_shown && esc == EscBeforeSeen::cancels) {
      out_unkept(paint(color::kDim, prompt_texts::kEscCancels(ui_is_english())));
      flush_quietly();
    }
    return drawn;
  };
  (void)draw(0);
  // The question that follows (ConfirmsHead::yes) passes what is shown on only once it stood whole
  // in view the time it takes to see it: its Enter read sooner (come with the resize that showed
  // it, typed ahead) takes nothing.
  if (head.last_run_shown) return {};
  ZUB_TRY(term().enter_raw());
  auto run = [&]() -> Status {
    while (!head.last_run_shown) {
      KeyEvent e = ZUB_TRY(term().read_event());
      if (e.key == Key::kEsc && esc == EscBeforeSeen::cancels) return fail(cancelled_error());
      if (e.key == Key::kResize && !draw(0)) screen_replay(screen_before);
      if ((e.key == Key::kPageUp || e.key == Key::kPageDown) && head.windowed)
        (void)draw(e.key == Key::kPageDown ? 1 : -1);
    }
    return {};
  };
  Status status = run();
  terminal_restore_mode();
  return status;
}

void hold_screen(std::chrono::milliseconds duration) {
  auto& t = term();
  const std::size_t screen_before = screen_mark();
  HeadPlace head;
  (void)draw_fitted_screen(screen_before, 0, head);
  auto drawn_at = t.size();
  const std::uint64_t start = t.monotonic_nanos();
  const auto limit = static_cast<std::uint64_t>(std::chrono::nanoseconds(duration).count());
  constexpr std::uint64_t kLook = 100;  // milliseconds between looks at the window's size
  for (std::uint64_t spent = 0; spent < limit; spent = t.monotonic_nanos() - start) {
    const std::uint64_t left = (limit - spent + 999'999) / 1'000'000;
    t.sleep(std::chrono::milliseconds(std::min(kLook, left)));
    const auto now = t.size();
    if (!now || (drawn_at && now->cols == drawn_at->cols && now->rows == drawn_at->rows)) continue;
    drawn_at = now;
    if (!draw_fitted_screen(screen_before, 0, head)) screen_replay(screen_before);
  }
}

bool is_quit_word(std::string_view text) {
  std::string word = codec::to_ascii_lower(codec::trim(text));
  return word == "q" || word == "back" || word == "quit" || word == "esc";
}

bool is_cancelled_error(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->cause())
    if (e->message() == kCancelled) return true;
  return false;
}

Result<SecretBytes> command_prompt_secret(std::string_view prompt) {
  return command_answer(prompt, prompt_secret(prompt));
}

Result<SecretBytes> command_answer(std::string_view prompt, Result<SecretBytes> answer) {
  if (answer || !platform::is_input_ended(answer.error())) return answer;
  std::string_view question = codec::trim(prompt);
  while (question.ends_with(':')) question = codec::trim(question.substr(0, question.size() - 1));
  const std::string shown = codec::filter_control_chars(question);
  return fail(fmt::runtime(ui_is_english()
                               ? "no answer to \"{}\": standard input ended before one was given"
                               : "нет ответа на \"{}\": стандартный ввод закончился раньше ответа"),
              shown);
}

namespace {
constexpr std::string_view kToMainMenu = "back to the main menu";
}  // namespace

Error main_menu_cancel() { return Error(std::string(kToMainMenu), cancelled_error()); }

bool leads_to_main_menu(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->cause())
    if (e->message() == kToMainMenu) return true;
  return false;
}

Error csprng_unavailable_error(Error cause) {
  return Error("system CSPRNG unavailable", std::move(cause));
}

bool seed_display_confirm(bool english) {
  {
    // What "1" confirms: the phrase is shown only once the warning stood whole in view.
    const KeptTogether warning;
    out(paint(color::kRed, std::string("⚠  ") + std::string(prompt_texts::kSeedWarning(english))));
    out("\n");
    out(paint(color::kGrey, std::string("   ") + std::string(prompt_texts::kSeedNoOne(english))));
    out("\n");
    out(std::string(color::kGrey) + "   " + std::string(prompt_texts::kSeedType(english)) + " ");
    out(std::string(color::kGreen) + "1" + std::string(color::kGrey) + " " +
        std::string(prompt_texts::kSeedContinue(english)) + std::string(color::kReset));
    out("\n");
  }
  out(paint(color::kGreen, "> "));
  flush_quietly();
  // Esc and a failed read count as the empty answer: the phrase stays hidden.
  std::string line = prompt_line_here(ConfirmsHead::yes).value_or("");
  if (codec::trim(line) == "1") return true;
  out(paint(color::kGrey, prompt_texts::kSeedCancelled(english)));
  out("\n");
  flush_quietly();
  hold_screen(std::chrono::milliseconds(1000));
  return false;
}

}  // namespace zub::app
