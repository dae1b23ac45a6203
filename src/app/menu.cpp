#include "app/menu.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

#include "app/console.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/screen_layout.hpp"
#include "app/shell.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"
#include "core/columns.hpp"
#include "core/escapes.hpp"
#include "core/peer_marks.hpp"

namespace zub::app {
namespace {

using platform::Key;

constexpr Text kBack{"Back", "Назад"};
constexpr Text kMoreAbove{"↑ {} more", "↑ ещё {}"};
constexpr Text kMoreBelow{"↓ {} more", "↓ ещё {}"};
constexpr Text kMoreAboveBelow{"↑ {} ↓ {} more", "↑ ещё {} ↓ ещё {}"};
// The confirming item while what it confirms cannot be shown: the window's rows it waits for.
constexpr Text kConfirmNeedsWindow{"(needs {} rows)", "(нужно {} строк)"};
constexpr std::size_t kMinLabelWidth = 40;
constexpr std::size_t kMinKeyWidth = 2;
constexpr unsigned kNothingDrawn = 3;
// A table cut to a window shows at least this many lines of rows (a row and its two counters),
// and its Back row besides, even when that takes the last lines of the screen's head (its first
// lines, the title, stay); and it leaves a row under the input line for what a screen writes
// below its table.
constexpr std::size_t kMinWindowLines = 3;
constexpr std::size_t kRoomBelowWindow = 1;

struct LastMenu {
  std::mutex mutex;
  std::size_t row = 0;
  unsigned mode = kNothingDrawn;
  // The lines the table took on the screen (fewer than its rows when it is cut to a window) and
  // where its view stood.
  std::size_t lines = 0;
  ViewPlace table_place{ViewPlace::From::top, 0};
  // The screen_mark() right after the table, and the lines the screen wrote between the table and
  // the input line (counted at the first redraw): with them the table is found again from the
  // input line even when what came after it scrolled the window.
  std::size_t screen_after = 0;
  std::optional<std::size_t> lines_after;
  // The screen_mark() where the table began: what the screen showed above it.
  std::size_t screen_before = 0;
  // Columns at the right the table keeps off, and the value the next menu_render takes.
  std::size_t keep_right = 0;
  std::size_t next_keep_right = 0;
  // The rows the screen did write under the table, counted once it wrote them, and the rows the
  // window leaves them under the table as it was drawn.
  std::size_t rows_under = 0;
  std::size_t below_room = std::numeric_limits<std::size_t>::max();
  // The text of those rows once known (given with menu_rows_under, or read back from the screen's
  // model), and the value the next menu_render takes. Where the window leaves them too little room
  // under the table they are rows of the head's view (after the head's own), as every row above the
  // table is: counted there and reached with PgUp and PgDn.
  SecretBytes under;
  SecretBytes next_under;
  bool under_in_head = false;
  // Whether this menu shows a head too tall for the window from its top.
  bool keep_top = false;
  // Whether the next menu_render keeps the head's view where PgUp or PgDn left it (a screen that
  // draws itself anew for a page).
  bool keep_head_place = false;
  // A menu with an item that confirms what its head's last run kept whole shows (a send): the item
  // is not taken while no view of the head can show that run whole (the window it needs, when so).
  bool confirms = false;
  // Since when the menu as drawn last stands: Enter takes an item that acts at once and for good
  // once it stood the time it takes to see it.
  WholeInView acting_in_view;
  std::size_t confirm_needs = 0;
  // The window each item's label of several rows needs to be shown whole in the table as it is laid
  // out there (the first row of its run, the window's rows), found when the table was placed.
  std::vector<std::pair<std::size_t, std::size_t>> label_needs;
  // Whether the head's view as drawn shows that run whole: Enter on the item acts only then, and
  // once it has stood in view the time it takes to see it.
  bool confirmed_shown = true;
  WholeInView confirmed_in_view;
  // The head drawn from the screen's model as a window of its rows (a head taller than the room
  // the table leaves it): the rows it may take and where its view stands, which PgUp and PgDn
  // move.
  bool head_windowed = false;
  std::size_t head_room = 0;
  ViewPlace head_place;
  // The screen_mark() where menu_select began to redraw the table and its input line: what the
  // screen keeps of them from there is settled into the answer's line when the menu ends.
  std::size_t select_mark = 0;
};

LastMenu& last_menu() {
  static LastMenu state;
  return state;
}

// Columns on the screen, as the terminal draws them (a wide character takes two).
std::size_t width_of(std::string_view text) { return text_columns(text); }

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

// `text` in at most `room` columns: a text that does not fit ends with "…", after its last whole
// word when one ends in the second half of the room.
std::string cut_to_room(std::string_view text, std::size_t room) {
  if (width_of(text) <= room) return std::string(text);
  if (room == 0) return {};
  std::u32string chars;
  std::size_t used = 0;
  std::size_t blank_at = std::u32string::npos;
  for (const auto c : codec::Utf8Chars(text)) {
    const std::size_t w = char_columns(c.code_point);
    if (used + w + 1 > room) break;
    if (c.code_point == U' ' && used >= room / 2) blank_at = chars.size();
    chars.push_back(c.code_point);
    used += w;
  }
  if (blank_at != std::u32string::npos) chars.resize(blank_at);
  while (!chars.empty() && chars.back() == U' ') chars.pop_back();
  return codec::to_utf8(chars) + "…";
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

// One line of a table: an item's row, or a row its label goes on in when it is longer than the
// room a row leaves it (`first` false: no key, no hint).
struct TableLine {
  std::size_t item = 0;
  std::string label;
  bool first = true;
};

// The items counted in lines [begin, end): their first lines, separators aside.
std::size_t shown_rows(const std::vector<MenuItem>& items, const std::vector<TableLine>& lines,
                       std::size_t begin, std::size_t end) {
  std::size_t n = 0;
  for (std::size_t i = begin; i < end; ++i) n += lines[i].first && !menu_is_separator(items[lines[i].item]) ? 1 : 0;
  return n;
}

// A table drawn anew finds its place and height; one drawn again keeps both.
// fresh: placed anew under what the screen shows; same: where the last one was; kept: the text of
// the whole table (an answered menu) as the window now lays it out, for the screen's model,
// nothing drawn.
enum class Layout { fresh, same, kept };

// Where a table's parts go in the window as it now is.
struct TableLayout {
  LineRoom room;
  std::size_t label_width = kMinLabelWidth;
  std::size_t key_width = kMinKeyWidth;
  std::vector<TableLine> lines;
  // The columns before an item's label.
  std::size_t lead_of(const MenuItem& item) const { return 6 + std::max(key_width, width_of(item.key)); }
};

TableLayout lay_out(const std::vector<MenuItem>& items) {
  TableLayout layout;
  for (const auto& item : items) {
    if (menu_is_separator(item)) continue;
    layout.label_width = std::max(layout.label_width, width_of(item.label));
    layout.key_width = std::max(layout.key_width, width_of(item.key));
  }
  // A row never wraps: past the window's width the dots shrink, then the hint is left out, then
  // the labels stop lining up behind a long key ("Ctrl+C") so that they keep their room, and a
  // label longer than the room a row leaves it goes on in the next rows, under itself.
  layout.room = line_room();
  const std::size_t cols = layout.room.cols;
  for (const auto& item : items) {
    if (menu_is_separator(item) || 6 + layout.key_width + width_of(item.label) <= cols) continue;
    layout.key_width = 1;
    break;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    const std::size_t lead = layout.lead_of(item);
    const std::size_t room = cols > lead ? cols - lead : 1;
    if (menu_is_separator(item) || width_of(item.label) <= room) {
      layout.lines.push_back({i, item.label, true});
      continue;
    }
    bool first = true;
    for (std::string& piece : wrap_words(item.label, room)) {
      layout.lines.push_back({i, std::move(piece), first});
      first = false;
    }
  }
  return layout;
}

std::size_t last_menu_rows_under() {
  auto& last = last_menu();
  std::lock_guard lock(last.mutex);
  return last.rows_under;
}

// The rows a text written under the table takes in the window as it now is (a row left open at
// its end, where the input line would follow, counts as one).
std::size_t rows_of_under(const SecretBytes& under) {
  if (under.size() == 0) return 0;
  const auto size = term().size();
  const KeptRows laid = lay_out_text(under.text(), size ? size->cols : 0);
  const bool open_row = !without_escape_sequences(laid.open.text).empty();
  return laid.rows.size() + (open_row ? 1 : 0);
}

// Whether what the screen wrote under the table shows nothing (blank rows that set the input line
// apart from the table): a window with no room for them leaves them out, as no row of the head's
// view (a page of blank rows, counted, would be one the user turns to for nothing).
bool shows_nothing(const SecretBytes& under) {
  std::string plain = without_escape_sequences(under.text());
  const bool blank = std::all_of(plain.begin(), plain.end(), [](char c) { return c == ' ' || c == '\n' || c == '\r'; });
  secure_wipe(plain.data(), plain.size());
  return blank;
}

// The head of the last menu as its view sees it, `cols` wide: the screen above the table, and after
// its rows those written under the table when they are rows of the head's view.
KeptRows head_layout(std::size_t screen_before, std::size_t cols, const SecretBytes& under, bool under_in_head) {
  if (!under_in_head || under.empty() || shows_nothing(under)) return lay_out_kept(screen_before, cols);
  const SecretBytes kept = screen_copy_drawn(screen_before);
  std::string text;
  text.reserve(kept.size() + under.size());
  text += kept.text();
  text += under.text();
  KeptRows laid = lay_out_text(text, cols);
  secure_wipe(text.data(), text.size());
  return laid;
}

std::string render_table(const std::vector<MenuItem>& items, unsigned mode, bool highlight,
                         std::size_t selected, Layout layout) {
  const TableLayout laid = lay_out(items);
  const std::vector<TableLine>& table = laid.lines;
  const LineRoom& room_of_line = laid.room;
  const std::size_t cols = room_of_line.cols;
  const std::size_t key_width = laid.key_width;
  const std::size_t label_width = laid.label_width;
  // The table as the view rule sees it: an item's label of more than one row is shown whole or
  // not at all.
  ScreenRows table_rows;
  table_rows.count = table.size();
  RowRun selected_run{0, 0};
  for (std::size_t i = 0; i < table.size();) {
    std::size_t end = i + 1;
    while (end < table.size() && !table[end].first) ++end;
    if (end - i > 1) table_rows.kept_whole.push_back({i, end});
    if (table[i].item == selected) selected_run = {i, end};
    i = end;
  }
  std::size_t tallest_label = 1;
  for (const RowRun& run : table_rows.kept_whole) tallest_label = std::max(tallest_label, run.size());

  // A kept table is text, drawn nowhere: the terminal is not asked where its cursor is.
  std::optional<platform::CursorPos> pos;
  if (layout != Layout::kept)
    if (auto at = term().cursor_position()) pos = *at;
  std::size_t row = pos ? pos->row : 0;
  const std::size_t full = table.size() + (mode != kNoBackRow ? 1 : 0);
  std::size_t lines = full;
  ViewPlace table_place{ViewPlace::From::top, 0};
  std::string text;
  const std::size_t room_below = std::max(kRoomBelowWindow, last_menu_rows_under());
  if (layout == Layout::fresh) {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    last.below_room = std::numeric_limits<std::size_t>::max();
  }
  // The table's least window: its two counts and the tallest label whole between them, and the
  // Back row.
  const std::size_t least = std::min(full, kMinWindowLines - 1 + tallest_label + (mode != kNoBackRow ? 1 : 0));
  const auto size = term().size();
  if (layout == Layout::same) {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    lines = last.lines;
    table_place = last.table_place;
  } else if (layout == Layout::kept) {
    // All of it: the screen's view of its rows shows what the window has room for.
  } else if (size) {
    // The screen is one model: the rows written since it was cleared, laid out with the table by
    // one rule. A head and table too tall for the window leave the table its least window; the
    // head keeps its title, shows what fits and counts the rest, drawn anew from the model (never
    // under the table, never scrolled away uncounted).
    std::size_t screen_before;
    std::optional<ViewPlace> head_place;
    bool keep_top;
    SecretBytes under;
    bool confirms;
    {
      auto& last = last_menu();
      std::lock_guard lock(last.mutex);
      screen_before = last.screen_before;
      keep_top = last.keep_top;
      confirms = last.confirms;
      if (last.head_windowed) head_place = last.head_place;
      under = last.under.clone();
    }
    const std::size_t rows = size->rows;
    const KeptRows head_alone = lay_out_kept(screen_before, size->cols);
    // The rows under the table give way to the head's title and its count and to the table's least
    // window: in a window too low for all, those the room left does not hold are rows of the head's
    // view, after the head's own, and the input line follows the table.
    const std::size_t head_least = std::min(head_alone.rows.size(), screen_rows_of(head_alone).title + 2);
    // The rows the table and the head take in a window `window_rows` high, and whether the rows
    // under the table are the head's there.
    struct Split {
      std::size_t lines, head_room, below_room;
      bool under_in_head;
    };
    const auto split_of = [&](std::size_t window_rows, std::size_t written) {
      Split split{full, written, room_below, false};
      std::size_t& below = split.below_room;
      if (head_least + least + 1 + below > window_rows)
        below = window_rows > head_least + least + 1 ? window_rows - head_least - least - 1 : 0;
      split.under_in_head = !under.empty() && rows_of_under(under) > below;
      if (split.under_in_head) below = 0;
      const std::size_t most = window_rows > 1 + below ? window_rows - 1 - below : 1;
      if (written + full + 1 + below > window_rows) {
        split.lines = std::min({full, most, std::max(most > written ? most - written : 0, least)});
        split.head_room = most - split.lines;
        // A head with rows keeps two rows of the window at least, one of its rows and their
        // counts: with none, its rows would be neither shown nor counted, and with one, the count
        // would stand alone for rows no page brings into view. The table's window gives those
        // rows up where it keeps two rows for its items (the highlighted one and a count): its
        // Back row last (Esc goes back all the same).
        const std::size_t head_least_room = std::min<std::size_t>(written, 2);
        for (const std::size_t table_least : {std::size_t{2} + (mode != kNoBackRow ? 1 : 0), std::size_t{2}})
          while (split.head_room < head_least_room && split.lines > table_least) {
            --split.lines;
            ++split.head_room;
          }
      }
      return split;
    };
    const bool under_in_head = split_of(rows, 0).under_in_head;
    const std::size_t below_room = split_of(rows, 0).below_room;
    const KeptRows head = head_layout(screen_before, size->cols, under, under_in_head);
    const std::size_t written = head.rows.size();
    // The head in a window `window_rows` high: the rows under the table among its own or not.
    std::optional<KeptRows> other_head;
    const auto split_in = [&](std::size_t window_rows) -> std::pair<Split, const KeptRows*> {
      const bool in_head = split_of(window_rows, 0).under_in_head;
      if (in_head == under_in_head) return {split_of(window_rows, written), &head};
      if (!other_head) other_head = head_layout(screen_before, size->cols, under, in_head);
      return {split_of(window_rows, other_head->rows.size()), &*other_head};
    };
    const Split split = split_of(rows, written);
    lines = split.lines;
    const std::size_t head_room = split.head_room;
    bool windowed = false;
    // The window a run of the head needs: the least one, taller than this, in which the menu laid
    // out shows it whole (the table takes its share of every row the window grows by, and the
    // rows under it come back from the head).
    const ScreenRows head_rows = screen_rows_of(head);
    const auto window_for = [&](RowRun run) {
      for (std::size_t taller = rows + 1;; ++taller) {
        const auto [there, laid] = split_in(taller);
        const ScreenRows screen = screen_rows_of(*laid);
        const std::size_t room = there.head_room;
        if (laid->rows.size() <= room || view_showing(screen, room, view_bottom(screen, room), run).shows_whole(run))
          return taller;
      }
    };
    // The window a label of several rows needs: the least one, taller than this, in which the
    // table laid out shows it whole with the item highlighted (the head takes its share of every
    // row the window grows by).
    const std::size_t back_rows = mode != kNoBackRow ? 1 : 0;
    std::vector<std::pair<std::size_t, std::size_t>> label_needs;
    for (const RowRun& label : table_rows.kept_whole) {
      // A window that holds the head, the whole table and the input line shows it whole: no
      // taller one is looked at.
      const std::size_t enough = written + full + 2 + room_below + rows;
      for (std::size_t taller = rows + 1; taller <= enough; ++taller) {
        const std::size_t there = split_in(taller).first.lines;
        const bool back = back_rows > 0 && (there == full || there > label.size() + 1);
        const std::size_t label_room = back ? there - 1 : there;
        if (view_showing(table_rows, label_room, view_top(table_rows, label_room), label).shows_whole(label)) {
          label_needs.emplace_back(label.first, taller);
          break;
        }
      }
    }
    {
      auto& last = last_menu();
      std::lock_guard lock(last.mutex);
      last.label_needs = std::move(label_needs);
    }
    // What a confirmation confirms (the head's last rows kept together) must fit a view of the
    // head, or its first item waits for a window that shows it.
    const std::optional<RowRun> confirmed = confirms ? last_run_together(head) : std::nullopt;
    {
      auto& last = last_menu();
      std::lock_guard lock(last.mutex);
      last.confirm_needs = 0;
      last.confirmed_shown = true;
      if (confirmed && written > head_room && rows_to_show_whole(head_rows, *confirmed) > head_room)
        last.confirm_needs = window_for(*confirmed);
    }
    // A cursor lower than the model's rows leave it (rows written behind the writer, a screen
    // scrolled) leaves the table no room under it either: the head is drawn from the model then.
    const bool cursor_too_low = !pos || pos->row + lines + 1 + below_room > rows;
    if (written > head_room || cursor_too_low || under_in_head) {
      // The head's first view ends with its own rows: those from under the table follow on PgDn.
      ScreenView view = head_place ? view_at(screen_rows_of(head), head_room, *head_place)
                                   : first_view(head, head_room, keep_top, head_alone.rows.size(),
                                                answered_rows(screen_before, size->cols));
      // A confirmation drawn anew shows what it confirms; a view PgUp or PgDn moved stays.
      if (confirmed && !head_place) view = view_showing(screen_rows_of(head), head_room, view, *confirmed);
      out_unkept(draw_head(head, view, head_room, rows, window_for) + fmt::format("\x1b[{};1H", head_room + 1));
      row = head_room;
      windowed = !view.whole();
      auto& last = last_menu();
      std::lock_guard lock(last.mutex);
      last.head_place = place_of(view);
      last.confirmed_shown = !confirmed || view.shows_whole(*confirmed);
    } else if (pos) {
      row = pos->row;
    }
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    if (last.confirms) last.confirmed_in_view.note(last.confirm_needs == 0 && last.confirmed_shown);
    last.head_windowed = windowed;
    last.head_room = head_room;
    last.under_in_head = under_in_head;
    last.below_room = under_in_head ? 0 : rows > row + lines + 1 ? rows - row - lines - 1 : 0;
  }
  // The Back row stays under a window that has room for it besides the highlighted item (its
  // label whole) and a count; the rows share what is left (all of it in a window too small for all
  // three). Esc goes back all the same.
  const std::size_t highlighted_rows = std::max<std::size_t>(selected_run.size(), 1);
  const bool back_row = mode != kNoBackRow && (lines == full || lines > highlighted_rows + 1 || items.empty());
  const std::size_t item_lines = back_row ? lines - 1 : lines;
  ScreenView view = view_at(table_rows, item_lines, table_place);
  // The highlighted item in view, its label whole.
  if (highlight) view = view_showing(table_rows, item_lines, view, selected_run);
  if (layout != Layout::kept) {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    last.row = row;
    last.mode = mode;
    last.lines = lines;
    last.table_place = place_of(view);
  }
  // A menu without a Back row has no language of its own: its marks follow the interface's.
  const bool english = mode == kNoBackRow ? ui_is_english() : mode != kBackRussian;
  std::size_t confirm_needs = 0;
  std::vector<std::pair<std::size_t, std::size_t>> label_needs;
  if (layout != Layout::kept) {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    confirm_needs = last.confirm_needs;
    label_needs = last.label_needs;
  }
  auto counter = [&](Text words, std::size_t hidden) {
    text += line_start(room_of_line);
    if (hidden > 0)
      text += paint(color::kDim, cut_to_room("  " + fmt::format(fmt::runtime(words(english)), hidden), cols));
    text += "\n";
  };
  const std::size_t items_above = shown_rows(items, table, 0, view.first);
  const std::size_t items_below = shown_rows(items, table, view.end, table.size());
  if (view.counts_share_a_row && view.above() + view.below() > 0) {
    // A side with no items left out is not shown.
    const std::string counts =
        items_below == 0   ? fmt::format(fmt::runtime(kMoreAbove(english)), items_above)
        : items_above == 0 ? fmt::format(fmt::runtime(kMoreBelow(english)), items_below)
                           : fmt::format(fmt::runtime(kMoreAboveBelow(english)), items_above, items_below);
    text += line_start(room_of_line);
    if (items_above + items_below > 0) text += paint(color::kDim, cut_to_room("  " + counts, cols));
    text += "\n";
  } else if (view.above() > 0) {
    counter(kMoreAbove, items_above);
  }
  for (std::size_t i = view.first; i < view.end; ++i) {
    if (const auto tall = std::find_if(view.too_tall.begin(), view.too_tall.end(),
                                       [&](const RowRun& run) { return run.first == i; });
        tall != view.too_tall.end()) {
      // A label too tall for the window is not shown in part: its row keeps the item's key, so
      // that the items are told apart, and the first of the rows that follow each other so says
      // the window they need, once for them all.
      const bool says_window = tall == view.too_tall.begin() || std::prev(tall)->end != tall->first;
      std::size_t needs = 0;
      for (auto run = tall; says_window && run != view.too_tall.end(); ++run) {
        if (run != tall && std::prev(run)->end != run->first) break;
        const auto found = std::find_if(label_needs.begin(), label_needs.end(),
                                        [&](const auto& label) { return label.first == run->first; });
        if (found != label_needs.end()) needs = std::max(needs, found->second);
      }
      const auto& tall_item = items[table[i].item];
      const bool marked = highlight && table[i].item == selected;
      text += line_start(room_of_line);
      text += "  ";
      if (marked) text += color::kHighlight;
      text += color::kGreen;
      text += marked ? ">" : " ";
      text += " ";
      text += pad_left(tall_item.key, key_width);
      text += "  ";
      const std::size_t lead = laid.lead_of(tall_item);
      if (says_window && needs > 0)
        text += paint(color::kGold, cut_to_room(fmt::format(fmt::runtime(kConfirmNeedsWindow(english)), needs),
                                                cols > lead ? cols - lead : 0));
      text += color::kReset;
      text += "\n";
      i = tall->end - 1;
      continue;
    }
    const TableLine& line = table[i];
    const auto& item = items[line.item];
    text += line_start(room_of_line);
    if (menu_is_separator(item)) {
      text += "\n";
      continue;
    }
    // What the screen keeps of a label of several rows is kept whole, as the table shows it: a
    // view of the screen never shows a part of it.
    const bool kept_label = layout == Layout::kept && (!line.first || (i + 1 < table.size() && !table[i + 1].first));
    const bool label_ends = kept_label && (i + 1 >= table.size() || table[i + 1].first);
    if (kept_label && line.first) text += mark_text(Mark::block_open);
    const bool marked = highlight && line.item == selected && line.first;
    text += "  ";
    if (marked) text += color::kHighlight;
    text += color::kGreen;
    text += marked ? ">" : " ";
    text += " ";
    text += pad_left(line.first ? std::string_view(item.key) : std::string_view(), key_width);
    if (!line.first) text += std::string(width_of(item.key) > key_width ? width_of(item.key) - key_width : 0, ' ');
    text += color::kGrey;
    text += "  ";
    const std::size_t lead = laid.lead_of(item);
    const std::size_t room = cols > lead ? cols - lead : 0;
    if (confirm_needs > 0 && item.gate == MenuGate::confirms_head) {
      // The confirming item waits for a window that shows what it confirms, and says so.
      if (line.first)
        text += paint(color::kGold, cut_to_room(fmt::format(fmt::runtime(kConfirmNeedsWindow(english)), confirm_needs), room));
      text += color::kReset;
      text += "\n";
      if (label_ends) text += mark_text(Mark::block_close);
      continue;
    }
    text += line.label;
    const std::size_t label_len = width_of(line.label);
    // A hint is shown whole or not at all, beside a label of one row: a row has room for the
    // label first.
    const std::size_t hint_len = width_of(item.hint);
    const bool one_row = line.first && (i + 1 >= table.size() || table[i + 1].first);
    if (one_row && !codec::is_blank(item.hint) && room >= label_len + 2 + 1 + hint_len) {
      const std::size_t left = room - label_len - 2;  // the blanks around the dots
      std::size_t dots = label_width > label_len ? label_width - label_len : 1;
      dots = std::max<std::size_t>(1, std::min(dots, left - hint_len));
      text += " ";
      text += color::kDim;
      text += std::string(dots, '.');
      text += " ";
      text += color::kGold;
      text += item.hint;
    }
    text += color::kReset;
    text += "\n";
    if (label_ends) text += mark_text(Mark::block_close);
  }
  // A label the window cannot show whole went to the count below: its lines stay, empty, so the
  // table keeps its height.
  for (std::size_t i = view.lines(); i < item_lines && view.below() > 0; ++i) {
    text += line_start(room_of_line);
    text += "\n";
  }
  if (!view.counts_share_a_row && view.below() > 0) counter(kMoreBelow, items_below);
  if (back_row) {
    text += line_start(room_of_line);
    text += "  ";
    text += color::kGreen;
    text += "ESC < ";
    text += color::kGold;
    text += kBack(mode == kBackEnglish);
    text += color::kReset;
    text += "\n";
  }
  if (layout == Layout::kept) return text;
  out(text);
  flush_quietly();
  if (layout == Layout::fresh) {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    last.screen_after = screen_mark();
    last.lines_after.reset();
  }
  return {};
}

// Where what the screen keeps of the menu's redraws and input line begins; after a redraw of the
// whole screen, the rows that stand between the table and the input line (the rows under the
// table as the window shows them).
void set_select_mark(std::optional<std::size_t> lines_after = std::nullopt) {
  const std::size_t mark = screen_mark();
  auto& last = last_menu();
  std::lock_guard lock(last.mutex);
  last.select_mark = mark;
  if (lines_after) last.lines_after = lines_after;
}

// What the screen wrote under the table before its input line (a rule, a notice), to be written
// again under a table drawn anew.
SecretBytes rows_under_table() {
  std::size_t from, to;
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    from = last.screen_after;
    to = last.select_mark;
  }
  if (to <= from) return SecretBytes();
  const SecretBytes kept = screen_copy(to);
  if (kept.size() <= from) return SecretBytes();
  return SecretBytes(kept.view().subspan(from));
}

// Writes what the screen wrote under the table again, under a table drawn anew: whole where the
// room the table left it holds it, else nothing here (its rows are rows of the head's view, drawn
// with it); the screen's model keeps all of it. Gives the rows it takes in the window.
std::size_t write_rows_under(const SecretBytes& under) {
  bool in_head;
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    in_head = last.under_in_head;
  }
  if (!in_head) {
    out(under.text());
    return rows_of_under(under);
  }
  screen_settle(screen_mark(), under.text());
  return 0;
}

// The rows under the table the next layout of the table knows.
void set_rows_under(SecretBytes under) {
  const std::size_t rows = rows_of_under(under);
  auto& last = last_menu();
  std::lock_guard lock(last.mutex);
  last.under = std::move(under);
  last.rows_under = rows;
}

// The screen above the table, the table, what the screen wrote under it and the input line drawn
// anew from the screen's model, laid out at the window's size now (the head's window from its
// default place): after a resize, or when the rows under the table did not fit the room it left
// them.
void redraw_from_model(const std::vector<MenuItem>& items, std::size_t selected,
                       std::optional<std::string_view> typed) {
  std::size_t screen_before;
  unsigned mode;
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    screen_before = last.screen_before;
    mode = last.mode;
    last.head_windowed = false;
  }
  if (mode == kNothingDrawn) return;
  const SecretBytes under = rows_under_table();
  screen_replay(screen_before);
  // The table leaves room for the rows under it as they lay out at this size.
  set_rows_under(under.clone());
  render_table(items, mode, true, selected, Layout::fresh);
  set_select_mark(write_rows_under(under));
  (void)menu_input_line(typed);
}

// The last menu's head when it is shown as a view of its rows: where it begins in the kept screen,
// the rows its view may take and where the view stands.
struct WindowedHead {
  std::size_t screen_before = 0;
  unsigned mode = kNothingDrawn;
  std::size_t room = 0;
  ViewPlace place;
};
std::optional<WindowedHead> windowed_head() {
  auto& last = last_menu();
  std::lock_guard lock(last.mutex);
  if (!last.head_windowed || last.mode == kNothingDrawn) return std::nullopt;
  return WindowedHead{last.screen_before, last.mode, last.head_room, last.head_place};
}

// Rows the screen wrote under the table more than the room the table left them made the window
// scroll: the screen is drawn again from its model with them fitted.
void fit_rows_under(const std::vector<MenuItem>& items, std::size_t selected) {
  std::size_t room;
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    if (last.mode == kNothingDrawn || last.under_in_head) return;
    room = last.below_room;
  }
  if (rows_of_under(rows_under_table()) <= room) return;
  redraw_from_model(items, selected, std::nullopt);
}

// The table and its input line drawn anew under the head's window where menu_page_head or
// show_confirmed moved it.
void redraw_under_moved_head(const std::vector<MenuItem>& items, std::size_t selected, const WindowedHead& head,
                             std::optional<std::string_view> typed) {
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    last.keep_head_place = false;
  }
  // The table is drawn anew under the head's new window: what the screen kept of it goes.
  const SecretBytes under = rows_under_table();
  screen_settle(head.screen_before, {});
  set_rows_under(under.clone());
  render_table(items, head.mode, true, selected, Layout::fresh);
  set_select_mark(write_rows_under(under));
  (void)menu_input_line(typed);
}

// PgUp and PgDn move a head's window to the page before or after it; false when the head is shown
// whole.
bool scroll_head(const std::vector<MenuItem>& items, std::size_t selected, bool down,
                 std::optional<std::string_view> typed) {
  const std::optional<WindowedHead> head = windowed_head();
  if (!head) return false;
  if (!menu_page_head(down)) return true;
  redraw_under_moved_head(items, selected, *head, typed);
  return true;
}

// The head of the last menu drawn, with the rows under its table where they are rows of its view.
KeptRows last_head_layout(std::size_t screen_before, std::size_t cols) {
  SecretBytes under;
  bool under_in_head;
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    under = last.under.clone();
    under_in_head = last.under_in_head;
  }
  return head_layout(screen_before, cols, under, under_in_head);
}

// Moves the head's window to the nearest view that shows what the menu confirms whole, and draws
// the table under it again, its input line empty; false when there is no such view to move to.
bool show_confirmed(const std::vector<MenuItem>& items, std::size_t selected) {
  const std::optional<WindowedHead> head = windowed_head();
  const auto size = term().size();
  if (!head || !size) return false;
  const KeptRows laid = last_head_layout(head->screen_before, size->cols);
  const std::optional<RowRun> confirmed = last_run_together(laid);
  if (!confirmed) return false;
  const ScreenRows rows = screen_rows_of(laid);
  const ScreenView now = view_at(rows, head->room, head->place);
  const ScreenView to = view_showing(rows, head->room, now, *confirmed);
  if (to == now) return false;
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    last.head_place = place_of(to);
    last.keep_head_place = true;
  }
  redraw_under_moved_head(items, selected, *head, std::nullopt);
  return true;
}

// The input line of menu_select as the screen keeps it once answered: "> " and what was typed.
std::string answered_input_line(std::string_view typed) {
  std::string line;
  line += color::kGreen;
  line += "> ";
  line += color::kGrey;
  line += typed;
  line += color::kReset;
  return line;
}

// What the screen keeps of a menu once it is answered: the table (the highlight where the keys
// left it), the rows under it, and the input line with the answer, without the redraws and cursor
// moves that led there. The table is kept as a menu, whole: each time the screen is laid out or
// drawn again it is laid out at the window's width then, as a live one is (its labels broken and
// its hints shown as that width has room for), and the screen's view of its rows shows and counts
// its items as it does every other row.
void settle_answer(const std::vector<MenuItem>& items, std::size_t selected, std::string_view input_line) {
  std::size_t table_mark;
  unsigned mode;
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    if (last.mode == kNothingDrawn) return;
    table_mark = last.screen_before;
    mode = last.mode;
    // A side panel stands beside a live menu only (the screen keeps no panel): the answered table
    // is kept and laid out again with the window's whole width.
    last.keep_right = 0;
  }
  const SecretBytes under = rows_under_table();
  std::string table = render_table(items, mode, true, selected, Layout::kept);
  screen_settle(table_mark, table);
  secure_wipe(table.data(), table.size());
  screen_keep_drawn(table_mark, [items, mode, selected] { return render_table(items, mode, true, selected, Layout::kept); });
  std::string kept(under.text());
  kept += input_line;
  kept += "\n";
  screen_settle(screen_mark(), kept);
  secure_wipe(kept.data(), kept.size());
  screen_answered();
}

// The item Enter names (its key typed, or the highlighted one when nothing is typed), if any.
const MenuItem* named_item(const std::vector<MenuItem>& items, std::size_t selected, std::string_view typed) {
  if (typed.empty()) return selected < items.size() ? &items[selected] : nullptr;
  const auto named = std::ranges::find(items, typed, &MenuItem::key);
  return named == items.end() ? nullptr : &*named;
}

bool names_gated_item(const std::vector<MenuItem>& items, std::size_t selected, std::string_view typed, MenuGate gate) {
  const MenuItem* named = named_item(items, selected, typed);
  return named != nullptr && named->gate == gate;
}

// Whether Enter on an item that acts at once waits: the menu as drawn last has not stood the time
// it takes to see it.
bool acting_waits(const std::vector<MenuItem>& items, std::size_t selected, std::string_view typed) {
  if (!names_gated_item(items, selected, typed, MenuGate::acts_at_once)) return false;
  auto& last = last_menu();
  std::lock_guard lock(last.mutex);
  return !last.acting_in_view.seen();
}

// A new drawing of the menu (at a new window size) stands from now.
void menu_drawn_anew() {
  auto& last = last_menu();
  std::lock_guard lock(last.mutex);
  last.acting_in_view = WholeInView();
  last.acting_in_view.note(true);
}

// Whether Enter on the confirming item (highlighted, or its key typed) waits instead of taking it:
// while what it confirms is out of view, or no view of the window can show it.
bool confirm_waits(const std::vector<MenuItem>& items, std::size_t selected, std::string_view typed) {
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    if (!last.confirms || items.empty()) return false;
    // Its time counts only while the window can show that run and shows it (noted at each drawing).
    if (last.confirmed_in_view.seen()) return false;
  }
  return names_gated_item(items, selected, typed, MenuGate::confirms_head);
}

// The item that confirms what the head kept together, or the first selectable one.
std::size_t confirming_item(const std::vector<MenuItem>& items) {
  const auto confirming = std::ranges::find(items, MenuGate::confirms_head, &MenuItem::gate);
  return confirming == items.end() ? menu_first_selectable(items) : static_cast<std::size_t>(confirming - items.begin());
}

}  // namespace

void menu_rows_under(std::string_view text) {
  auto& last = last_menu();
  std::lock_guard lock(last.mutex);
  last.next_under = SecretBytes(as_bytes(text));
}

void menu_keep_right_columns(std::size_t columns) {
  auto& last = last_menu();
  std::lock_guard lock(last.mutex);
  last.next_keep_right = columns;
}

void menu_keep_head_top() { screen_keep_head_top(); }

void menu_input_begins() { set_select_mark(); }

void menu_answered(const std::vector<MenuItem>& items, std::size_t selected, std::string_view input_line) {
  settle_answer(items, selected, input_line);
}

bool menu_page_head(bool down) {
  const std::optional<WindowedHead> windowed = windowed_head();
  const auto size = term().size();
  if (!windowed || !size) return false;
  const std::size_t room = windowed->room;
  const ScreenRows head = screen_rows_of(last_head_layout(windowed->screen_before, size->cols));
  const ScreenView now = view_at(head, room, windowed->place);
  const ScreenView to = down ? page_down(head, room, now) : page_up(head, room, now);
  if (to == now) return false;
  auto& last = last_menu();
  std::lock_guard lock(last.mutex);
  last.head_place = place_of(to);
  last.keep_head_place = true;
  return true;
}

void menu_render(const std::vector<MenuItem>& items, unsigned mode, bool highlight,
                 std::size_t selected) {
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    last.keep_top = screen_take_keep_head_top();
    last.head_windowed = std::exchange(last.keep_head_place, false) && last.head_windowed;
    last.confirms = std::ranges::any_of(items, [](const MenuItem& item) { return item.gate == MenuGate::confirms_head; });
    last.acting_in_view = WholeInView();
    last.acting_in_view.note(true);
    last.confirm_needs = 0;
    last.confirmed_in_view = WholeInView();
    last.screen_before = screen_mark();
    last.keep_right = std::exchange(last.next_keep_right, 0);
    last.rows_under = 0;
    last.under = std::exchange(last.next_under, SecretBytes());
    last.under_in_head = false;
  }
  SecretBytes under;
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    under = last.under.clone();
  }
  if (!under.empty()) set_rows_under(under.clone());
  render_table(items, mode, highlight, selected, Layout::fresh);
  if (under.empty()) return;
  // The rows under the table, and the rows between it and the input line as the window shows them.
  const std::size_t shown = write_rows_under(under);
  flush_quietly();
  auto& last = last_menu();
  std::lock_guard lock(last.mutex);
  last.lines_after = shown;
}

Status menu_rerender(const std::vector<MenuItem>& items, std::size_t selected) {
  std::size_t menu_row;
  unsigned mode;
  std::size_t lines;
  std::size_t screen_after;
  std::optional<std::size_t> lines_after;
  {
    auto& last = last_menu();
    std::lock_guard lock(last.mutex);
    menu_row = last.row;
    mode = last.mode;
    lines = last.lines;
    screen_after = last.screen_after;
    lines_after = last.lines_after;
  }
  if (mode == kNothingDrawn) return {};
  std::size_t cursor_row = menu_row;
  if (auto pos = term().cursor_position()) {
    // The table ends the lines the screen wrote after it above the cursor, wherever a scroll of
    // the window has moved it since it was drawn.
    cursor_row = pos->row;
    if (!lines_after) {
      lines_after = screen_lines_since(screen_after);
      auto& last = last_menu();
      std::lock_guard lock(last.mutex);
      last.lines_after = lines_after;
    }
    if (cursor_row >= *lines_after + lines) menu_row = cursor_row - *lines_after - lines;
  }
  ZUB_TRY(out_flush(fmt::format("\x1b[{};1H", menu_row + 1)));
  render_table(items, mode, true, selected, Layout::same);
  return out_flush(fmt::format("\x1b[{};1H", cursor_row + 1));
}

Status menu_input_line(std::optional<std::string_view> typed) {
  const LineRoom room = line_room();
  std::string line = line_start(room);
  line += color::kGreen;
  line += "> ";
  if (typed) {
    line += color::kGrey;
    line += typed_tail(*typed, room.cols > 3 ? room.cols - 3 : 1);
  }
  line += color::kReset;
  return out_flush(line);
}

Result<std::string> menu_select(const std::vector<MenuItem>& items, std::string_view esc_word,
                                const std::function<void()>& draw_screen) {
  std::size_t selected = menu_first_selectable(items);
  set_select_mark();
  fit_rows_under(items, selected);
  ZUB_TRY(menu_rerender(items, selected));
  (void)menu_input_line(std::nullopt);
  ZUB_TRY(term().enter_raw());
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
        case Key::kPageUp:
        case Key::kPageDown: {
          const std::string shown = typed_text();
          (void)scroll_head(items, selected, e.key == Key::kPageDown,
                            typed.empty() ? std::nullopt : std::optional<std::string_view>(shown));
          break;
        }
        case Key::kEnter: {
          if (acting_waits(items, selected, codec::trim(typed_text()))) {
            // Typed ahead, or come with the drawing or the resize that showed the menu: the item
            // that acts for good is not taken, and the line is emptied for a key pressed once the
            // menu was seen.
            typed.clear();
            (void)menu_input_line(std::nullopt);
            break;
          }
          if (confirm_waits(items, selected, codec::trim(typed_text()))) {
            // The head's window moves to show what is confirmed, and the next Enter alone takes
            // it: the key typed for it was for what the user did not see, so the input line is
            // emptied (a key typed again is not added to it) and the highlight stands on it.
            typed.clear();
            selected = confirming_item(items);
            if (!show_confirmed(items, selected)) {
              ZUB_TRY(menu_rerender(items, selected));
              (void)menu_input_line(std::nullopt);
            }
            break;
          }
          ZUB_TRY(term().leave_raw());
          ZUB_TRY(out_flush("\n"));
          settle_answer(items, selected, answered_input_line(typed_text()));
          std::string answer(codec::trim(typed_text()));
          if (!answer.empty()) return answer;
          if (items.empty()) return std::string(esc_word);
          return items[selected].key;
        }
        case Key::kEsc:
          ZUB_TRY(term().leave_raw());
          ZUB_TRY(out_flush("\n"));
          settle_answer(items, selected, answered_input_line({}));
          return std::string(esc_word);
        case Key::kResize: {
          const std::string shown = typed_text();
          const auto typed_shown =
              typed.empty() ? std::nullopt : std::optional<std::string_view>(shown);
          if (draw_screen) {
            draw_screen();
            set_select_mark();
            fit_rows_under(items, selected);
            ZUB_TRY(menu_rerender(items, selected));
            (void)menu_input_line(typed_shown);
          } else {
            redraw_from_model(items, selected, typed_shown);
          }
          menu_drawn_anew();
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
  const std::string rule = rule_of("-", 40);
  // The question under its first line (the screen's title) and the two answers are kept together:
  // "1" is taken only while they are all in view. A window too low for them says the window they
  // need; one where PgUp moved them away brings them back at "1", which waits for the next "1".
  HeadPlace place{.follow_last_run = true};
  // The screen as drawn last stands since then: "2" and Esc count once it stood the time it takes
  // to see it (in a window too low for the question too, where they leave it); "1" once the
  // question and its answers stood whole in view that long (place.in_view).
  WholeInView screen_in_view;
  std::size_t drawn = 0;
  std::size_t top = 0;
  auto draw = [&] {
    screen_in_view = WholeInView();
    clear_screen();
    top = screen_mark();
    std::optional<KeptTogether> asked;
    for (std::size_t i = 0; i < question_lines.size(); ++i) {
      if (i == 1) asked.emplace();
      out(paint(color::kGrey, question_lines[i]) + "\n");
    }
    if (!asked) asked.emplace();
    out(paint(color::kGrey, rule) + "\n");
    out("  " + paint(color::kGrey, "1") + " — " + std::string(yes) + "\n");
    out("  " + paint(color::kGrey, "2") + " — " + std::string(no) + "\n");
    asked.reset();
    out(paint(color::kGrey, rule) + "\n");
    const Status flushed = term().flush();
    drawn = screen_mark();
    (void)draw_fitted_screen(drawn, 0, place);
    screen_in_view.note(true);
    return flushed;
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
    if ((e->key == Key::kPageUp || e->key == Key::kPageDown) && place.windowed) {
      (void)draw_fitted_screen(drawn, 0, place, e->key == Key::kPageDown ? 1 : -1);
      continue;
    }
    const bool confirmed = e->key == Key::kChar && e->ch == U'1' && e->mods == 0;
    const bool declined = (e->key == Key::kChar && e->ch == U'2' && e->mods == 0) || e->key == Key::kEsc;
    if (!confirmed && !declined) continue;
    // An answer read before the question stood in view the time it takes to see it was typed
    // ahead, or came with the drawing or the resize that showed it: it answers nothing.
    if (!screen_in_view.seen() || (confirmed && place.last_run_shown && !place.seen())) continue;
    if (confirmed && !place.last_run_shown) {
      (void)draw_fitted_screen(drawn, 0, place);
      continue;
    }
    // Answered, the question is no longer held in view: what the screen writes next (the
    // result) is what a low window shows, the question above it counted.
    std::string answered;
    for (std::string_view line : question_lines) answered += paint(color::kGrey, line) + "\n";
    answered += paint(color::kGrey, rule) + "\n";
    answered += "  " + paint(color::kGrey, "1") + " — " + std::string(yes) + "\n";
    answered += "  " + paint(color::kGrey, "2") + " — " + std::string(no) + "\n";
    answered += paint(color::kGrey, rule) + "\n";
    screen_settle(top, answered);
    ZUB_TRY(term().leave_raw());
    ZUB_TRY(out_flush("\n"));
    screen_answered();
    return confirmed;
  }
}

}  // namespace zub::app
