#pragma once
// Menus: a table of rows (key, label, optional hint) and an input line on which the user types a
// key and Enter, or moves a highlight with the arrow keys and presses Enter.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zub::app {

// What Enter on an item waits for besides the menu itself, set where the item is written.
enum class MenuGate : std::uint8_t {
  none,
  // The item confirms what the screen's head wrote last between KeptTogether's bounds (a send's
  // recipient and amount): the head's first view shows those rows whole, and while the window is
  // too low for any view to, the item says the window it needs and is not taken.
  confirms_head,
  // The item acts at once and for good (no question follows it): Enter takes it (highlighted, or
  // its key typed) only once the menu as drawn last stood in view app::kTimeToSee; one read sooner
  // is dropped with the line typed.
  acts_at_once,
};

struct MenuItem {
  std::string key;
  std::string label;
  std::string hint;
  MenuGate gate = MenuGate::none;
};

// A row whose key, label and hint are all blank: drawn as an empty line.
bool menu_is_separator(const MenuItem& item);
// A row the highlight can land on (its key is not blank).
bool menu_is_selectable(const MenuItem& item);

// Back-row modes of menu_render.
inline constexpr unsigned kBackRussian = 0;
inline constexpr unsigned kBackEnglish = 1;
inline constexpr unsigned kNoBackRow = 2;
inline unsigned back_mode(bool english) { return english ? kBackEnglish : kBackRussian; }

// The next menu_render, and the redraws and input line of that menu, keep off the window's last
// `columns` columns, where the screen draws a side panel: rows are cut short of them and cleared
// only up to them. The panel is the screen's own: it draws one only where the whole screen fits
// the window beside it, so that no view of the screen's rows is drawn over it.
void menu_keep_right_columns(std::size_t columns);

// The next menu_render writes `text` under its table (a notice, a footer), before the input line,
// and leaves the rows it takes between the table and the input line, so that the table and the
// head give way to them. They are written in any window: where it is too low for the head's title
// and count, the table's least window, the input line and them, they are rows of the head's view
// after the head's own, counted there and reached with PgUp and PgDn as every row above the table
// is; rows that show nothing (a blank row setting the input line apart) are left out there. Rows a
// screen writes under a table without saying so first make the window scroll: the screen is then
// drawn again from its model with them fitted.
void menu_rows_under(std::string_view text);

// The next menu_render keeps the first rows of the screen's head (its title and state) in view
// when the head is taller than the window leaves it: the screen is drawn again with as many of
// those rows as leave the table its least window, and the table under them, as a table takes the
// last lines of a head that fits. Not for a head the user reads to its end (a list of results).
void menu_keep_head_top();

// PgUp and PgDn at a screen that draws itself anew around its menu (the main menu): moves the view
// of the head of the last menu drawn to the page before or after it, kept by the next menu_render;
// false when nothing moves (the head shown whole, or at that end).
bool menu_page_head(bool down);

// Draws the table at the cursor and remembers where. Rows fit the window's width: a hint without
// room is left out, and a label longer than its row goes on in the next rows, under itself. A
// table taller than the room under the cursor is shown as a window of it that keeps the
// highlighted row in view. Write failures are ignored.
void menu_render(const std::vector<MenuItem>& items, unsigned mode, bool highlight,
                 std::size_t selected);
// Runs the input of the menu just drawn: the typed text (trimmed), the highlighted row's key, or
// `esc_word` on Esc. When the window changes its size the screen is drawn again: by `draw_screen`
// when given (the whole screen, this menu through menu_render included, for a screen whose parts
// depend on the window's size, such as a side panel), else the screen's head is written again as
// it was and the table under it.
Result<std::string> menu_select(const std::vector<MenuItem>& items, std::string_view esc_word,
                                const std::function<void()>& draw_screen = {});
// Redraws the last table in place with the highlight on `selected`; the cursor goes back to the
// row it was on, column 0.
Status menu_rerender(const std::vector<MenuItem>& items, std::size_t selected);
// The input line below a menu: "> " and the typed text.
Status menu_input_line(std::optional<std::string_view> typed);

// For a screen that reads its menu's keys itself (the main menu), what menu_select does around
// them: menu_input_begins once the table (and the rows under it) is drawn, before the input line;
// menu_answered once the answer is taken, with the input line as it stands answered. The screen
// then keeps the table once, with the highlight where the keys left it, the rows under it and that
// line, not every redraw the keys made; and what comes after it is what the answer did, shown by a
// low window's view before the rows above.
void menu_input_begins();
void menu_answered(const std::vector<MenuItem>& items, std::size_t selected, std::string_view input_line);

// The next (forward) or previous selectable row from `from`, cyclic; `from` when there is none.
std::size_t menu_step(const std::vector<MenuItem>& items, std::size_t from, bool forward);
// The first selectable row (0 when there is none).
std::size_t menu_first_selectable(const std::vector<MenuItem>& items);

// A question that cannot be undone once answered: the screen is cleared, `question_lines` are
// shown in grey above a rule, then "1 — {yes}" and "2 — {no}". True on "1", false on "2" or Esc;
// every other key is ignored. "1" is taken only while the question and its answers are in view:
// in a window too low for them it waits for one that shows them, and PgUp and PgDn move the view.
Result<bool> confirm_one_or_two(const std::vector<std::string_view>& question_lines,
                                std::string_view yes, std::string_view no);

}  // namespace zub::app
