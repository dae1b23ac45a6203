#include "app/menu.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

#include "app/console.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"

namespace zub::app {
namespace {

using platform::Key;

constexpr Text kBack{"Back", "Назад"};
constexpr std::size_t kMinLabelWidth = 40;
constexpr std::size_t kMinKeyWidth = 2;
constexpr unsigned kNothingDrawn = 3;

struct LastMenu {
  std::mutex mutex;
  std::size_t row = 0;
  unsigned mode = kNothingDrawn;
  // The screen_mark() where the table began: what the screen showed above it.
  std::size_t screen_before = 0;
  // Columns at the right the table keeps off, and the value the next menu_render takes.
  std::size_t keep_right = 0;
  std::size_t next_keep_right = 0;
};

LastMenu& last_menu() {
  static LastMenu state;
  return state;
}

std::size_t width_of(std::string_view text) { return codec::utf8_char_count(text); }

// The columns a menu line may use: the window's width less the columns kept for a side panel
// (no limit when the size is unknown), and whether some are kept.
struct LineRoom {
  std::size_t cols = std::numeric_limits<std::size_t>::max();
  bool kept = false;
};

LineRoom line_room() {
  std::size_t keep = 0;
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    keep = last.keep_right;
  }
  LineRoom room;
  // The last column stays free: a terminal without a pending wrap would start a new line there.
  if (auto size = term().size(); size && size->cols > 1) {
    const std::size_t usable = static_cast<std::size_t>(size->cols) - 1;
    room.cols = usable > keep ? usable - keep : 1;
  }
  room.kept = keep > 0 && room.cols != std::numeric_limits<std::size_t>::max();
  return room;
}

// Where each menu line starts: the line cleared (only up to the kept columns) and the cursor at
// its first column.
std::string line_start(const LineRoom& room) {
  if (!room.kept) return "\r\x1b[2K";
  return "\r" + std::string(room.cols, ' ') + "\r";
}

std::string pad_left(std::string_view text, std::size_t width) {
  std::size_t w = width_of(text);
  return std::string(w < width ? width - w : 0, ' ') + std::string(text);
}

}  // namespace

bool menu_is_separator(const MenuItem& item) {
  return codec::is_blank(item.key) && codec::is_blank(item.label) && codec::is_blank(item.hint);
}

bool menu_is_selectable(const MenuItem& item) { return !codec::is_blank(item.key); }

std::size_t menu_first_selectable(const std::vector<MenuItem>& items) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (menu_is_selectable(items[i])) return i;
  return 0;
}

std::size_t menu_step(const std::vector<MenuItem>& items, std::size_t from, bool forward) {
  std::size_t n = items.size();
  if (n == 0) return from;
  for (std::size_t step = 1; step < n; ++step) {
    std::size_t i = forward ? (from + step) % n : (from + n - step % n) % n;
    if (menu_is_selectable(items[i])) return i;
  }
  return from;
}

namespace {

void render_table(const std::vector<MenuItem>& items, unsigned mode, bool highlight,
                  std::size_t selected) {
  std::size_t row = 0;
  if (auto pos = term().cursor_position()) row = pos->row;
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    last.row = row;
    last.mode = mode;
  }
  std::size_t label_width = kMinLabelWidth;
  std::size_t key_width = kMinKeyWidth;
  for (const auto& item : items) {
    if (menu_is_separator(item)) continue;
    label_width = std::max(label_width, width_of(item.label));
    key_width = std::max(key_width, width_of(item.key));
  }
  // A row never wraps: past the window's width the dots shrink, then the hint and the label are
  // cut.
  const LineRoom room_of_line = line_room();
  const std::size_t cols = room_of_line.cols;
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    text += line_start(room_of_line);
    if (menu_is_separator(item)) {
      text += "\n";
      continue;
    }
    bool marked = highlight && i == selected;
    text += "  ";
    if (marked) text += color::kHighlight;
    text += color::kGreen;
    text += marked ? ">" : " ";
    text += " ";
    text += pad_left(item.key, key_width);
    text += color::kGrey;
    text += "  ";
    const std::size_t lead = 6 + std::max(key_width, width_of(item.key));
    const std::size_t room = cols > lead ? cols - lead : 0;
    const std::string label = codec::utf8_first_chars(item.label, room);
    text += label;
    const std::size_t label_len = width_of(label);
    if (!codec::is_blank(item.hint) && room > label_len + 4) {
      std::size_t dots = label_width > label_len ? label_width - label_len : 1;
      const std::size_t hint_len = width_of(item.hint);
      const std::size_t left = room - label_len - 2;  // the blanks around the dots
      if (dots + hint_len > left) dots = std::max<std::size_t>(1, left > hint_len ? left - hint_len : 1);
      text += " ";
      text += color::kDim;
      text += std::string(dots, '.');
      text += " ";
      text += color::kGold;
      text += codec::utf8_first_chars(item.hint, left - dots);
    }
    text += color::kReset;
    text += "\n";
  }
  if (mode != kNoBackRow) {
    text += line_start(room_of_line);
    text += "  ";
    text += color::kGreen;
    text += "ESC < ";
    text += color::kGold;
    text += kBack(mode == kBackEnglish);
    text += color::kReset;
    text += "\n";
  }
  out(text);
  flush_quietly();
}

// After a resize: the screen above the table, the table and the input line drawn anew.
void redraw_after_resize(const std::vector<MenuItem>& items, std::size_t selected,
                         std::optional<std::string_view> typed) {
  std::size_t screen_before;
  unsigned mode;
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    screen_before = last.screen_before;
    mode = last.mode;
  }
  if (mode == kNothingDrawn) return;
  screen_replay(screen_before);
  render_table(items, mode, true, selected);
  (void)menu_input_line(typed);
}

}  // namespace

void menu_keep_right_columns(std::size_t columns) {
  auto& last = last_menu();
  std::lock_guard lock(last.mutex);
  last.next_keep_right = columns;
}

void menu_render(const std::vector<MenuItem>& items, unsigned mode, bool highlight,
                 std::size_t selected) {
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    last.screen_before = screen_mark();
    last.keep_right = std::exchange(last.next_keep_right, 0);
  }
  render_table(items, mode, highlight, selected);
}

Status menu_rerender(const std::vector<MenuItem>& items, std::size_t selected) {
  std::size_t menu_row;
  unsigned mode;
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    menu_row = last.row;
    mode = last.mode;
  }
  if (mode == kNothingDrawn) return {};
  std::size_t cursor_row = menu_row;
  if (auto pos = term().cursor_position()) cursor_row = pos->row;
  ZUB_TRY(out_flush(fmt::format("\x1b[{};1H", menu_row + 1)));
  render_table(items, mode, true, selected);
  return out_flush(fmt::format("\x1b[{};1H", cursor_row + 1));
}

Status menu_input_line(std::optional<std::string_view> typed) {
  const LineRoom room = line_room();
  std::string line = line_start(room);
  line += color::kGreen;
  line += "> ";
  if (typed) {
    line += color::kGrey;
    line += room.kept ? codec::utf8_first_chars(*typed, room.cols > 3 ? room.cols - 3 : 0)
                      : std::string(*typed);
  }
  line += color::kReset;
  return out_flush(line);
}

Result<std::string> menu_select(const std::vector<MenuItem>& items, std::string_view esc_word) {
  std::size_t selected = menu_first_selectable(items);
  ZUB_TRY(menu_rerender(items, selected));
  (void)menu_input_line(std::nullopt);
  ZUB_TRY(term().enter_raw());
  for (;;) {  // keys typed before the menu appeared do not choose anything
    auto ready = term().poll_event(std::chrono::milliseconds(0));
    if (!ready || !*ready) break;
    if (!term().read_event()) break;
  }
  std::u32string typed;
  auto typed_text = [&] { return codec::to_utf8(typed); };
  KeyPresses keys;
  auto run = [&]() -> Result<std::string> {
    for (;;) {
      auto e = ZUB_TRY(keys.next());
      switch (e.key) {
        case Key::kChar:
          if (!e.types_char()) break;
          typed.push_back(e.ch);
          (void)menu_input_line(typed_text());
          break;
        case Key::kBackspace:
          if (!typed.empty()) typed.pop_back();
          (void)menu_input_line(typed_text());
          break;
        case Key::kUp:
        case Key::kDown:
          typed.clear();
          selected = menu_step(items, selected, e.key == Key::kDown);
          ZUB_TRY(menu_rerender(items, selected));
          (void)menu_input_line(std::nullopt);
          break;
        case Key::kEnter: {
          ZUB_TRY(term().leave_raw());
          ZUB_TRY(out_flush("\n"));
          std::string answer(codec::trim(typed_text()));
          if (!answer.empty()) return answer;
          if (items.empty()) return std::string(esc_word);
          return items[selected].key;
        }
        case Key::kEsc:
          ZUB_TRY(term().leave_raw());
          ZUB_TRY(out_flush("\n"));
          return std::string(esc_word);
        case Key::kResize: {
          const std::string shown = typed_text();
          redraw_after_resize(
              items, selected,
              typed.empty() ? std::nullopt : std::optional<std::string_view>(shown));
          break;
        }
        default:
          break;
      }
    }
  };
  auto result = run();
  if (!result) terminal_restore_mode();
  return result;
}

Result<bool> confirm_one_or_two(const std::vector<std::string_view>& question_lines,
                                std::string_view yes, std::string_view no) {
  const std::string rule(40, '-');
  auto draw = [&] {
    clear_screen();
    for (std::string_view line : question_lines) out(paint(color::kGrey, line) + "\n");
    out(paint(color::kGrey, rule) + "\n");
    out("  " + paint(color::kGrey, "1") + " — " + std::string(yes) + "\n");
    out("  " + paint(color::kGrey, "2") + " — " + std::string(no) + "\n");
    out(paint(color::kGrey, rule) + "\n");
    return term().flush();
  };
  ZUB_TRY(draw());
  ZUB_TRY(term().enter_raw());
  for (;;) {
    auto e = term().read_event();
    if (!e) {
      terminal_restore_mode();
      return std::unexpected(e.error());
    }
    // A new window size gets the whole question drawn again, not the remains of the old layout.
    if (e->key == Key::kResize) {
      (void)draw();
      continue;
    }
    const bool confirmed = e->key == Key::kChar && e->ch == U'1' && e->mods == 0;
    const bool declined = (e->key == Key::kChar && e->ch == U'2' && e->mods == 0) || e->key == Key::kEsc;
    if (!confirmed && !declined) continue;
    ZUB_TRY(term().leave_raw());
    ZUB_TRY(out_flush("\n"));
    return confirmed;
  }
}

}  // namespace zub::app
