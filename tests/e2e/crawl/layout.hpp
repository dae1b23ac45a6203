#pragma once
// A screen read as the console lays it out: its head (the rows the program wrote above a menu,
// or every row of a screen without one), the menu's items with the rows their labels take, and
// the counts of what a small window keeps out of view; and what a screen in a small window owes
// the same screen laid out in a window tall enough for all of it (the truth): every row of the
// truth on screen or counted, nothing that is not in the truth, every label whole.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/crawl/screen_reading.hpp"

namespace zub::test::crawl {

// A menu's item and the rows its label was broken into, joined.
struct Entry {
  Item item;
  std::string label;
};

// A row of a head as the view shows it: its text, trimmed; the blanks written before it and after
// it, and the columns it takes as written, those blanks in (a value broken at the window's edge
// fills its row, a blank of its own at the row's end or at the next one's start); or a notice that
// stands for a run of rows too tall for the window. The blanks after a row's text are read as the
// terminal holds them when the screen is captured with them kept (PaneControl::written_screen).
struct ViewRow {
  std::string text;
  std::size_t columns = 0;
  std::size_t needs = 0;            // a notice: the rows it asks for
  std::size_t lead = 0, trail = 0;  // the blanks written before and after its text
};

// A row under a menu's table: its text, trimmed (blank rows too), or a count of the rows under
// the table a low window leaves out ("↓ 4 rows", "↑ строк: 2", "↑ 3 ↓ 5 rows").
struct FootRow {
  std::string text;
  bool count = false;
  std::size_t above = 0, below = 0;  // a count's rows
  bool operator==(const FootRow&) const = default;
};

struct Layout {
  std::vector<std::string> head;  // its rows with text, the counters left out
  std::vector<ViewRow> view;      // the head's rows in order, the notices in their place
  // The rows under a menu's table (its back row, what the screen wrote under it) down to the
  // input row, in order, the counts among them.
  std::vector<FootRow> foot;
  std::string highlighted;        // the highlighted item's key
  std::size_t rows_above = 0, rows_below = 0;  // "↑ 4 rows", "↓ строк: 2"
  std::vector<std::size_t> needs;  // "(needs a window of 14 rows)": the rows asked for
  std::vector<Entry> items;
  Hidden hidden;  // the items kept out of view ("↓ 3 more")
  // Items whose label a table's window cannot show whole, each standing as the notice of the window
  // it needs in the table's rows ("(needs a window of 7 rows)" in an item's place).
  std::size_t items_as_notices = 0;
  // A pager's page ("ESC < Back  page 1/14"): a window on a text that says which page it is, laid
  // out by the window's height, so a tall window's pages are no truth for its rows.
  bool paged = false;
  // A count that says no rows on one side ("↑ 0 ↓ 7 rows"): a side with nothing left out has no
  // count.
  std::string zero_count;
};

inline bool page_row(const std::string& row) {
  static const std::regex page("^ *ESC < (Back|Назад)  (page|стр\\.) [0-9]+/[0-9]+.*");
  return std::regex_match(row, page);
}

// The head's counts of rows kept out of view: "↑ 1 row", "↓ 2 rows", "↑ строк: 4", and both in
// one row of a room too low for two ("↑ 3 ↓ 5 rows", "строк: ↑ 3 ↓ 5").
inline bool head_count(const std::string& row, Layout& layout) {
  static const std::regex count("^ *(↑|↓) (?:([0-9]+) rows?|строк: ([0-9]+)) *$");
  static const std::regex both("^ *(?:строк: )?↑ ([0-9]+) ↓ ([0-9]+)(?: rows)? *$");
  std::smatch m;
  if (std::regex_match(row, m, both)) {
    layout.rows_above += std::stoul(m[1].str());
    layout.rows_below += std::stoul(m[2].str());
    if (m[1].str() == "0" || m[2].str() == "0") layout.zero_count = trimmed(row);
    return true;
  }
  if (!std::regex_match(row, m, count)) return false;
  const std::size_t n = std::stoul(m[2].matched ? m[2].str() : m[3].str());
  (m[1].str() == "↑" ? layout.rows_above : layout.rows_below) += n;
  return true;
}

inline bool is_count_row(const std::string& row) {
  Layout scratch;
  return head_count(row, scratch);
}

// The row that stands for a whole value too tall for the window: its notice, the rows it asks for
// counted.
inline bool needs_row(const std::string& row, Layout& layout) {
  std::smatch m;
  if (!std::regex_match(row, m, notice_row())) return false;
  layout.needs.push_back(std::stoul(m[1].str()));
  return true;
}

inline bool items_count_row(const std::string& row) {
  Hidden none;
  return count_hidden(row, none);
}

// `menu`: the screen is a menu (its keyed rows are its items; a screen without one is all head).
inline Layout layout_of(const std::string& screen, bool menu) {
  Layout layout;
  const std::vector<std::string> rows = reading_rows(screen);
  layout.paged = std::any_of(rows.begin(), rows.end(), page_row);
  std::size_t first_item = rows.size();
  if (menu)
    for (std::size_t i = after_last_answer(rows); i < rows.size(); ++i)
      if (item_of(rows[i])) {
        first_item = i;
        break;
      }
  // Blank rows are rows of the head too: the counts of what a window leaves out count them. The
  // rows a whole value too tall for the window leaves blank under its notice are not the head's.
  std::size_t last = first_item;
  if (!menu)
    while (last > 0 && trimmed(rows[last - 1]).empty()) --last;  // the screen's empty bottom
  bool under_notice = false;
  for (std::size_t i = 0; i < last; ++i) {
    const std::string& row = rows[i];
    if (trimmed(row).empty() && under_notice) continue;
    under_notice = false;
    if (head_count(row, layout)) continue;
    if (needs_row(row, layout)) {
      under_notice = true;
      layout.view.push_back({trimmed(row), 0, layout.needs.back()});
      continue;
    }
    if (menu && items_count_row(row) && i + 3 >= first_item) {
      count_hidden(row, layout.hidden);
      continue;
    }
    layout.head.push_back(trimmed(row));
    const std::size_t first = row.find_first_not_of(' ');
    const std::size_t lead = first == std::string::npos ? 0 : first;
    const std::size_t trail = first == std::string::npos ? 0 : row.size() - 1 - row.find_last_not_of(' ');
    layout.view.push_back({trimmed(row), row_columns(row), 0, lead, trail});
  }
  // The rows below an item's row that stand further in than its key continue its label; a blank,
  // a key, a count, the input row or a row further out (the back row, a rule) ends it.
  std::size_t key_column = 0;
  bool open = false;
  std::size_t table_end = first_item;  // the row after the table's last (an item, a label's row, a count)
  for (std::size_t i = first_item; i < rows.size(); ++i) {
    const std::string& row = rows[i];
    const std::size_t indent = std::min(row.find_first_not_of(' '), row.size());
    if (auto item = item_of(row)) {
      layout.items.push_back({*item, item->label});
      if (item->highlighted) layout.highlighted = item->key;
      key_column = row.find(item->key, row.find_first_not_of(" >"));
      open = true;
      table_end = i + 1;
    } else if (count_hidden(row, layout.hidden)) {
      open = false;
      table_end = i + 1;
    } else if (!layout.items.empty() && i == table_end && needs_row(row, layout)) {
      ++layout.items_as_notices;
      open = false;
      table_end = i + 1;
    } else if (is_menu_input(row) || trimmed(row).empty() || indent <= key_column || !open) {
      open = false;
    } else {
      layout.items.back().label += " " + trimmed(row);
      table_end = i + 1;
    }
  }
  // The rows under the table, down to the menu's input row: read as the head's rows are, against
  // the tall window's, blank rows too (a count of the rows left out takes them in).
  if (menu && first_item < rows.size()) {
    std::size_t input = rows.size();
    for (std::size_t i = rows.size(); i > table_end; --i)
      if (is_menu_input(rows[i - 1], true)) {
        input = i - 1;
        break;
      }
    if (input == rows.size())
      while (input > table_end && trimmed(rows[input - 1]).empty()) --input;
    // The blank rows right under the table keep its height (a label shown as a notice, one the
    // window left out): the table's, not the rows under it.
    while (table_end < input && trimmed(rows[table_end]).empty()) ++table_end;
    for (std::size_t i = table_end; i < input; ++i) {
      Layout counts;
      if (head_count(rows[i], counts)) {
        layout.foot.push_back({trimmed(rows[i]), true, counts.rows_above, counts.rows_below});
        if (!counts.zero_count.empty()) layout.zero_count = counts.zero_count;
      }
      else
        layout.foot.push_back({trimmed(rows[i])});
    }
  }
  return layout;
}

// The most rows of a window whose menu's head, when too tall for it, keeps only one of its rows
// and the count of the rest (the table keeping its highlighted item, a count and its Back row);
// where the table has no room for both its highlighted item and its Back row, it gives the Back
// row up (Esc goes back all the same).
inline constexpr std::size_t kHeadKeepsOneRow = 6;

inline bool back_row(const std::string& text) {
  static const std::regex back("^ESC < (Back|Назад)$");
  return std::regex_match(text, back);
}

namespace detail {
// The main menu's node and burner line, with the rule above it: shown only in a window tall enough
// (a rule of the console's, held apart), so a window without it owes no count of it.
inline std::vector<FootRow> without_node_line(std::vector<FootRow> foot) {
  static const std::regex node_line("node: \\.\\.\\..*· burner:.*");
  for (std::size_t i = 0; i < foot.size(); ++i)
    if (!foot[i].count && std::regex_match(foot[i].text, node_line)) {
      const bool rule = i > 0 && foot[i - 1].text.starts_with("─");
      foot.resize(rule ? i - 1 : i);
      break;
    }
  return foot;
}

// Whether the small window's rows under the table are the tall window's, each count standing for
// exactly the rows it counts where it stands: "↑" and "↓" counts where they are, a shared count's
// rows above before any of the rows shown since the count before it (it stands over the rows it
// shows, or under them) and its rows below after the last.
// `shown`, when given, takes the tall rows the small ones show.
// `back_given_up`: the tall rows' first, the table's Back row, is one the small window's table gave
// up, neither shown nor counted.
inline bool foot_fits(const std::vector<FootRow>& small, const std::vector<FootRow>& tall,
                      std::vector<std::size_t>* shown = nullptr, bool back_given_up = false) {
  // The small rows as the tall rows they stand for: a text, or a run of rows left out.
  struct Unit {
    const std::string* text;
    std::size_t left_out;
  };
  auto matches = [&](const std::vector<Unit>& units) {
    std::size_t j = back_given_up ? 1 : 0;
    std::vector<std::size_t> rows;
    for (const Unit& unit : units) {
      if (unit.text == nullptr) {
        j += unit.left_out;
        if (j > tall.size()) return false;
        continue;
      }
      if (j >= tall.size() || tall[j].count || tall[j].text != *unit.text) return false;
      rows.push_back(j);
      ++j;
    }
    if (j != tall.size()) return false;
    if (shown != nullptr) *shown = std::move(rows);
    return true;
  };
  std::vector<Unit> units;
  std::size_t since_count = 0;  // where the rows shown since the last count begin in `units`
  for (std::size_t i = 0; i < small.size(); ++i) {
    const FootRow& row = small[i];
    if (!row.count) {
      units.push_back({&row.text, 0});
      continue;
    }
    if (row.above > 0 && row.below > 0) {
      // A shared count: its rows above at any place among the rows shown since the count before.
      for (std::size_t at = since_count; at <= units.size(); ++at) {
        std::vector<Unit> tried(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(at));
        tried.push_back({nullptr, row.above});
        tried.insert(tried.end(), units.begin() + static_cast<std::ptrdiff_t>(at), units.end());
        for (std::size_t k = i + 1; k < small.size(); ++k)
          tried.push_back(small[k].count ? Unit{nullptr, small[k].above + small[k].below} : Unit{&small[k].text, 0});
        tried.push_back({nullptr, row.below});
        if (matches(tried)) return true;
      }
      return false;
    }
    units.push_back({nullptr, row.above + row.below});
    since_count = units.size();
  }
  return matches(units);
}
}  // namespace detail

namespace detail {
// The tall window's rows under the table a view owes: the main menu's node line only where the
// view shows it.
inline std::vector<FootRow> foot_owed(const Layout& small, const Layout& truth) {
  const bool node_line_shown = without_node_line(small.foot).size() != small.foot.size();
  return node_line_shown ? truth.foot : without_node_line(truth.foot);
}
// Whether the table of a view `rows` high (0: not known) gave up its Back row, the first of the
// rows under the table it owes (`foot`): a window of kHeadKeepsOneRow rows or fewer that shows it
// nowhere.
inline bool back_row_given_up(const Layout& small, const std::vector<FootRow>& foot, std::size_t rows) {
  return rows > 0 && rows <= kHeadKeepsOneRow && !foot.empty() && !foot[0].count && back_row(foot[0].text) &&
         std::none_of(small.foot.begin(), small.foot.end(), [](const FootRow& row) { return back_row(row.text); });
}
// Defined with the view's place below.
inline std::optional<Layout> with_rows_under_in_head(const Layout& small, const Layout& truth, std::size_t rows);
}  // namespace detail

// What a screen in a small window shows wrongly, against the same screen in a tall window of
// the same width ("" when nothing): each finding one line.

inline std::vector<std::string> against_truth(const Layout& small, const Layout& tall, std::size_t rows) {
  std::vector<std::string> found;
  if (!small.zero_count.empty()) found.push_back("a count of no rows | " + small.zero_count);
  if (small.paged || tall.paged) return found;
  // A window too low for the rows under the table shows them as rows of its head.
  const std::optional<Layout> under_in_head = detail::with_rows_under_in_head(small, tall, rows);
  const Layout& truth = under_in_head ? *under_in_head : tall;
  // The head: the small screen's rows with text are the truth's, in order, some left out. Blank
  // rows are compared by their number only: a tall window pads the head with blank rows down to
  // its menu, which no count owes.
  std::vector<std::string> truth_rows, small_rows;
  std::size_t truth_blank = 0, small_blank = 0;  // counted, not compared
  auto split = [](const std::vector<std::string>& head, std::vector<std::string>& text, std::size_t& blank) {
    for (const std::string& row : head)
      if (row.empty())
        ++blank;
      else
        text.push_back(row);
  };
  split(truth.head, truth_rows, truth_blank);
  // A view that starts at the first row the one before it did not show may end short of the room:
  // the blank rows under its last row pad it down to the menu and are none of the head's.
  std::vector<std::string> small_head = small.head;
  while (!small_head.empty() && small_head.back().empty()) small_head.pop_back();
  split(small_head, small_rows, small_blank);
  std::vector<bool> shown(truth_rows.size(), false);
  std::size_t at = 0;
  for (const std::string& row : small_rows) {
    std::size_t match = at;
    while (match < truth_rows.size() && truth_rows[match] != row) ++match;
    if (match == truth_rows.size()) {
      found.push_back("a row not in the tall window's layout (left over, or lost when laid out again) | " + row);
      continue;
    }
    shown[match] = true;
    at = match + 1;
  }
  // A head too tall for a window of kHeadKeepsOneRow rows or fewer keeps two rows of it, one of
  // its rows and the count of the rest: the title is then among the rows PgUp brings into view.
  if (rows > kHeadKeepsOneRow && !truth_rows.empty() && !shown[0] && is_title(truth_rows[0]))
    found.push_back("the head lost its title | " + truth_rows[0]);
  // The counts are held exactly by place_in_truth (view_against_truth): rows matched here by their
  // text alone, rules and blank rows among them, are no count of what is left out.
  for (std::size_t needed : small.needs)
    if (needed <= rows) found.push_back("asks for a window it has | needs " + std::to_string(needed));
  // The menu: an item shown is the truth's, whole; the hidden ones are counted.
  std::size_t hidden = 0;
  for (const Entry& entry : truth.items) {
    auto same = std::find_if(small.items.begin(), small.items.end(),
                             [&](const Entry& e) { return e.item.key == entry.item.key; });
    if (same == small.items.end()) {
      ++hidden;
    } else if (same->label != entry.label) {
      // A confirming item waits for a window that shows what it confirms, and says the rows.
      static const std::regex waits(R"(^\((?:needs|нужно) ([0-9]+) (?:rows|строк)\)$)");
      std::smatch m;
      if (std::regex_match(same->label, m, waits)) {
        if (std::stoul(m[1].str()) <= rows)
          found.push_back("a confirming item waits for a window it has | " + same->label);
      } else {
        found.push_back("a label not whole (" + std::to_string(rows) + " rows) | " + same->label);
      }
    }
  }
  for (const Entry& entry : small.items)
    if (std::none_of(truth.items.begin(), truth.items.end(), [&](const Entry& e) { return e.item.key == entry.item.key; }))
      found.push_back("an item the tall window does not have | " + entry.item.key + " " + entry.label);
  const std::size_t counted_items = small.hidden.above + small.hidden.below + small.items_as_notices;
  if (hidden != counted_items)
    found.push_back("the menu hides " + std::to_string(hidden) + " items, counts " + std::to_string(counted_items));
  return found;
}

// ---- a view against the tall window's rows: where it is, and what it shows ----

// Where a small window's head is in the tall window's head of the same width: its title rows, the
// rows [first, end) under them, and the tall window's rows it shows or stands for with a notice.
struct ViewMatch {
  std::size_t title = 0, first = 0, end = 0;
  std::vector<std::size_t> rows;  // the tall window's rows shown (title, rows, those a notice stands for)
  std::vector<std::size_t> foot;  // the tall window's rows under the table shown
};

namespace detail {
inline std::size_t without_blank_tail(const std::vector<ViewRow>& rows) {
  std::size_t n = rows.size();
  while (n > 0 && rows[n - 1].needs == 0 && rows[n - 1].text.empty()) --n;
  return n;
}
// Matches the small rows from `i` on against the tall ones from `j` on (a notice stands for one
// row or more); `done(end)` says whether a match ending at `end` is the one looked for.
template <class Done>
bool fits(const std::vector<ViewRow>& small, std::size_t small_end, std::size_t i, const std::vector<ViewRow>& tall,
          std::size_t j, std::vector<std::size_t>& rows, const Done& done) {
  if (i == small_end) return done(j);
  if (small[i].needs > 0) {
    for (std::size_t k = 1; j + k <= tall.size(); ++k) {
      for (std::size_t r = j; r < j + k; ++r) rows.push_back(r);
      if (fits(small, small_end, i + 1, tall, j + k, rows, done)) return true;
      rows.resize(rows.size() - k);
    }
    return false;
  }
  if (j >= tall.size() || tall[j].needs > 0 || small[i].text != tall[j].text) return false;
  rows.push_back(j);
  if (fits(small, small_end, i + 1, tall, j + 1, rows, done)) return true;
  rows.pop_back();
  return false;
}
}  // namespace detail

// The place of the small window's head in the tall one's whose counts are exact: the rows above
// the view counted above, those below counted below (a count may take in blank rows at the
// head's bottom, which a tall window pads down to its menu). A prompt's last rows (its question,
// however many rows it takes, and its answer's row) stay at the window's bottom under the view:
// they are the tall window's last rows. None when no place fits.
namespace detail {
// `exact`: the counts below take in the tall window's blank rows at the head's bottom as well (the
// screen laid out the same in both windows), no slack for a tall window's padding.
inline std::optional<ViewMatch> place_in_truth(const Layout& small, const Layout& truth, bool exact) {
  for (const ViewRow& row : truth.view)
    if (row.needs > 0) return std::nullopt;
  // A screen drawn at the window's bottom (the first run's language row) has blank rows above it.
  auto leading_blanks = [](const std::vector<ViewRow>& rows) {
    std::size_t n = 0;
    while (n < rows.size() && rows[n].needs == 0 && rows[n].text.empty()) ++n;
    return n;
  };
  for (const bool from_bottom : {false, true}) {
    const std::size_t tall_skip = from_bottom ? leading_blanks(truth.view) : 0;
    const std::size_t small_skip = from_bottom ? leading_blanks(small.view) : 0;
    if (from_bottom && tall_skip == 0 && small_skip == 0) break;
    const std::vector<ViewRow> tall_all(truth.view.begin() + static_cast<std::ptrdiff_t>(tall_skip), truth.view.end());
    const std::vector<ViewRow> small_all(small.view.begin() + static_cast<std::ptrdiff_t>(small_skip), small.view.end());
    const std::size_t small_text = detail::without_blank_tail(small_all);
    const std::size_t tall_text_all = detail::without_blank_tail(tall_all);
    // The rows pinned at the bottom: the same last rows in both windows, or, on a prompt's screen
    // (no menu under the head), the notice of the window a question too tall for this one needs,
    // standing for the tall window's last rows.
    std::vector<std::pair<std::size_t, std::size_t>> pins;  // (small rows, tall rows)
    if (small.items.empty() && truth.items.empty() && small_text > 0 && small_all[small_text - 1].needs > 0)
      for (std::size_t k = 1; k < tall_text_all; ++k) pins.emplace_back(1, k);
    for (std::size_t pinned = 0; pinned <= small_text && pinned <= tall_text_all; ++pinned) {
      if (pinned > 0 && (small_all[small_text - pinned].needs > 0 ||
                         small_all[small_text - pinned].text != tall_all[tall_text_all - pinned].text))
        break;
      pins.emplace_back(pinned, pinned);
    }
    for (const auto& [pinned, pinned_tall] : pins) {
      const std::vector<ViewRow> small_rows(small_all.begin(), small_all.begin() + static_cast<std::ptrdiff_t>(small_text - pinned));
      const std::vector<ViewRow> tall(tall_all.begin(), tall_all.begin() + static_cast<std::ptrdiff_t>(
                                                                pinned > 0 ? tall_text_all - pinned_tall : tall_all.size()));
      const std::size_t tall_text = detail::without_blank_tail(tall);
      const std::size_t small_end = detail::without_blank_tail(small_rows);
      // The blank rows under the view's last row: padding, or blank rows of the head it shows.
      const std::size_t small_blank_tail = small_rows.size() - small_end + (pinned == 0 ? small_all.size() - small_text : 0);
      for (std::size_t title = 0; title <= std::min<std::size_t>(3, small_end); ++title) {
        if (title > 0 && (title > tall.size() || small_rows[title - 1].needs > 0 ||
                          small_rows[title - 1].text != tall[title - 1].text))
          break;
        for (std::size_t first = title; first <= tall_text; ++first) {
          if (small.rows_above != first - title) continue;
          ViewMatch match{title, first, first, {}};
          for (std::size_t r = 0; r < title; ++r) match.rows.push_back(r);
          auto exact_below = [&](std::size_t end) {
            const std::size_t least = end <= tall_text ? tall_text - end : 0;
            const std::size_t most = tall.size() - std::min(end, tall.size());
            // The blank rows under the view's last row show the head's own blank rows under it, as
            // far as the head has them there; past those they pad the view down to its menu and
            // show no row: a count owes every row with text they do not show.
            std::size_t shown_blank = 0;
            while (shown_blank < small_blank_tail && end + shown_blank < tall.size() &&
                   tall[end + shown_blank].needs == 0 && tall[end + shown_blank].text.empty())
              ++shown_blank;
            if (small.rows_below + shown_blank < least || small.rows_below > most) return false;
            if (exact && small.rows_below + shown_blank != most) return false;
            match.end = end;
            return true;
          };
          if (detail::fits(small_rows, small_end, title, tall, first, match.rows, exact_below)) {
            for (std::size_t k = 1; k <= pinned_tall && pinned > 0; ++k) match.rows.push_back(tall_text_all - k);
            for (std::size_t& r : match.rows) r += tall_skip;
            return match;
          }
        }
      }
    }
  }
  return std::nullopt;
}
}  // namespace detail

// Where a notice stands for rows above rows the tall window pads with blanks, more than one place
// may have counts within the padding: the place whose counts take in every row, blank or not, is
// the one the view is (a run kept whole stands as its notice whole).
inline std::optional<ViewMatch> place_in_truth(const Layout& small, const Layout& truth) {
  if (std::optional<ViewMatch> exact = detail::place_in_truth(small, truth, true)) return exact;
  return detail::place_in_truth(small, truth, false);
}

namespace detail {
// The tall window's layout as a window too low for the rows a screen wrote under its menu's table
// lays it out: those rows follow the head's own as rows of its view, paged and counted with them,
// and only the table's own back row stays under it. None when the view is a window of the tall
// window's layout as it is, or is no window of this one either.
inline std::optional<Layout> with_rows_under_in_head(const Layout& small, const Layout& truth, std::size_t rows) {
  const std::vector<FootRow> foot = foot_owed(small, truth);
  const bool given_up = back_row_given_up(small, foot, rows);
  const std::size_t table_rows = small.foot.size() + (given_up ? 1 : 0);
  if (table_rows > 1 || foot.size() <= table_rows) return std::nullopt;
  if (table_rows == 1 && !given_up && (small.foot[0].count || small.foot[0] != foot[0] || !back_row(foot[0].text)))
    return std::nullopt;
  if (crawl::place_in_truth(small, truth) && foot_fits(small.foot, foot, nullptr, given_up)) return std::nullopt;
  Layout laid = truth;
  laid.foot.assign(foot.begin(), foot.begin() + static_cast<std::ptrdiff_t>(table_rows));
  for (std::size_t i = table_rows; i < foot.size(); ++i) {
    if (foot[i].count) return std::nullopt;
    laid.head.push_back(foot[i].text);
    laid.view.push_back({foot[i].text, row_columns(foot[i].text)});
  }
  if (!crawl::place_in_truth(small, laid) || !foot_fits(small.foot, laid.foot, nullptr, given_up)) return std::nullopt;
  return laid;
}
}  // namespace detail

// A value a user reads or copies, found on a screen by its form: where it is (the rows it takes)
// and whether it is whole.
struct Value {
  std::string form, text;
  std::size_t first = 0, last = 0;  // the view rows it takes
  bool whole = true;
};

// What the crawl knows of the values of its run: the addresses of its stand-ins and the folder its
// files are in.
struct KnownValues {
  std::vector<std::string> urls;
  std::string folder;  // the run's own files, under it
  // The ids the stand-ins hand out (an upload's, a shared bundle's), as a pattern matched whole.
  std::string ids = "[0-9a-f]{32}";
  // What the crawl typed: the console echoes an answer whole, as a value.
  std::vector<std::string> typed = {};
};

namespace detail {
// A whole path: one there is, or a file to be written in a folder there is.
inline bool whole_path(const std::string& text) {
  std::error_code error;
  const std::filesystem::path path(text);
  if (std::filesystem::exists(path, error)) return true;
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  return std::filesystem::is_directory(path.parent_path(), error) && dot != std::string::npos && dot > 0 &&
         dot + 1 < name.size();
}
}  // namespace detail

// The values in a head laid out `cols` wide: a value broken at the window's edge fills its row and
// goes on at the start of the next, so rows are joined there.
inline std::vector<Value> values_in(const std::vector<ViewRow>& rows, std::size_t cols, const KnownValues& known) {
  struct Form {
    const char* name;
    const char* begins;  // the text every value of the form holds (a regex is looked for only then)
    std::regex pattern;  // the value, or its group 1 after the label that names it
    bool (*whole)(const std::string&, const KnownValues&);
  };
  // A one-time key of a sealed file: 32 bytes in base64url, no padding.
  static constexpr auto file_key = [](const std::string& v) {
    static const std::regex form("[A-Za-z0-9_-]{43}");
    return std::regex_match(v, form);
  };
  static const std::vector<Form> forms = {
      {"zub address", "zub1", std::regex("zub1[0-9a-z]+"), [](const std::string& v, const KnownValues&) { return v.size() == 44; }},
      {"profile address", "zubi1", std::regex("zubi1[0-9a-z]+"), [](const std::string& v, const KnownValues&) { return v.size() == 45; }},
      {"profile key", "zubprf1", std::regex("zubprf1[0-9a-z]+"), [](const std::string& v, const KnownValues&) { return v.size() == 66; }},
      {"wallet key", "zubwlt1", std::regex("zubwlt1[0-9a-z]+"), [](const std::string& v, const KnownValues&) { return v.size() == 66; }},
      {"0x value", "0x", std::regex("0x[0-9a-fA-F]{24,}"),
       [](const std::string& v, const KnownValues&) { return v.size() == 42 || v.size() == 66; }},
      {"hex digest", "", std::regex("[0-9a-f]{24,}"),
       [](const std::string& v, const KnownValues&) {
         return v.size() == 32 || v.size() == 40 || v.size() == 64 || v.size() == 128 || v.size() >= 512;
       }},
      {"node id", "12D3KooW", std::regex("12D3KooW[1-9A-HJ-NP-Za-km-z]+"), [](const std::string& v, const KnownValues&) { return v.size() == 52; }},
      // A sealed file's key, shown once under its label.
      {"file key", "Decryption key: ", std::regex("Decryption key: ([A-Za-z0-9_-]+)"),
       [](const std::string& v, const KnownValues&) { return file_key(v); }},
      {"file key", "Ключ расшифровки: ", std::regex("Ключ расшифровки: ([A-Za-z0-9_-]+)"),
       [](const std::string& v, const KnownValues&) { return file_key(v); }},
      // An id the stand-ins handed out, under the label that names it.
      {"upload id", "id", std::regex("(?:uploaded bundle id|bundle id загружен|transfer_id|upload_id|cid) *: ([^ ]+)"),
       [](const std::string& v, const KnownValues& known) { return std::regex_match(v, std::regex(known.ids)); }},
      // A command to copy and run as it is (the admin API's SSH tunnel, the token's copy over SSH):
      // one run the terminal wraps, blanks and all, ending with the server's whole host name or
      // the quoted command run there.
      {"command", "ssh ",
       std::regex("ssh (?:-L [0-9]+:127\\.0\\.0\\.1:[0-9]+ root@[a-z0-9.-]+|root@[a-z0-9.-]+ 'cat /[^' ]+')"),
       [](const std::string& v, const KnownValues&) {
         static const std::regex host("[a-z0-9-]+(?:\\.[a-z0-9-]+)*\\.[a-z]{2,}");
         const std::size_t at = v.find('@') + 1;
         return std::regex_match(v.substr(at, v.find(' ', at) - at), host);
       }},
      // A link to a shared bundle: a stand-in's address, the bundle's id, and its key after "#".
      {"share link", "/r/", std::regex("https?://[^ \"]+/r/[^ \"#]*(?:#[^ \"]*)?"),
       [](const std::string& v, const KnownValues& known) {
         const auto at = v.find("/r/");
         const auto hash = v.find('#');
         const std::string base = v.substr(0, at);
         const std::string id = v.substr(at + 3, hash == std::string::npos ? std::string::npos : hash - at - 3);
         return std::any_of(known.urls.begin(), known.urls.end(), [&](const std::string& url) { return url == base; }) &&
                std::regex_match(id, std::regex(known.ids)) && (hash == std::string::npos || file_key(v.substr(hash + 1)));
       }},
  };
  // Whether the text has a run of 24 hex digits (a digest's least).
  auto hex_run = [](const std::string& text) {
    std::size_t run = 0;
    for (char c : text) {
      run = (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) ? run + 1 : 0;
      if (run >= 24) return true;
    }
    return false;
  };
  std::vector<Value> values;
  // A sealed file's key stands on rows of its own under its label: the run after a row that is the
  // label alone is the key, all of it.
  static const std::vector<std::string> key_labels = {"Decryption key:", "Ключ расшифровки:"};
  bool key_label_above = false;
  // The rows joined where a row fills the window and the next goes on: the blanks written at the
  // row's end are the text's (a blank that fell on the last column), and so are those the next
  // row begins with unless they are the indent the console gives the rows a break makes (the
  // row's own for a paragraph, two more for a peer's value of plain form): a whole value goes on
  // at the row's start, its own blank first where the window's edge fell before it. A row broken
  // at a blank before the edge ends short of it and goes on in no other.
  for (std::size_t start = 0; start < rows.size();) {
    std::string line = rows[start].text;
    std::vector<std::size_t> row_at(line.size(), start);
    const std::size_t indent = rows[start].lead;
    std::size_t end = start + 1;
    while (end < rows.size() && rows[end - 1].needs == 0 && rows[end].needs == 0 && !rows[end].text.empty() &&
           rows[end - 1].columns >= cols) {
      line.append(rows[end - 1].trail, ' ');
      row_at.resize(line.size(), end - 1);
      const std::size_t lead = rows[end].lead;
      if (lead != indent && lead != indent + 2 && lead != 2) line.append(lead, ' ');
      line += rows[end].text;
      row_at.resize(line.size(), end);
      ++end;
    }
    auto add = [&](const std::string& form, std::size_t at, std::size_t size, bool whole) {
      values.push_back({form, line.substr(at, size), row_at[at], row_at[at + size - 1], whole});
    };
    auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    static const std::regex key_run("[A-Za-z0-9_-]+");
    if (key_label_above && std::regex_match(line, key_run)) add("file key", 0, line.size(), file_key(line));
    std::string trimmed = line;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    key_label_above = std::find(key_labels.begin(), key_labels.end(), trimmed) != key_labels.end();
    for (const Form& form : forms) {
      if (*form.begins ? line.find(form.begins) == std::string::npos : !hex_run(line)) continue;
      for (std::sregex_iterator m(line.begin(), line.end(), form.pattern), done; m != done; ++m) {
        const int group = m->size() > 1 ? 1 : 0;
        const std::size_t at = static_cast<std::size_t>(m->position(group));
        const std::size_t size = static_cast<std::size_t>(m->length(group));
        const std::string text = m->str(group);
        if (size == 0) continue;
        if (at > 0 && (word_char(line[at - 1]) || line[at - 1] == '_' || line[at - 1] == '-')) continue;  // inside a word
        const std::string after = line.substr(at + size, 3);
        if (after.starts_with("...") || after == kCut) continue;  // a short form, held by the table of them
        if (form.name == std::string("hex digest") && at >= 2 && line.compare(at - 2, 2, "0x") == 0) continue;
        // A value that ends at the window's edge, with the next row's text joined to it: whole up
        // to the edge.
        std::size_t whole_size = size;
        if (!form.whole(text, known))
          for (std::size_t k = size - 1; k > 0; --k)
            if (row_at[at + k - 1] != row_at[at + k] && form.whole(text.substr(0, k), known)) {
              whole_size = k;
              break;
            }
        add(form.name, at, whole_size, form.whole(line.substr(at, whole_size), known));
      }
    }
    // Paths of the run's own files: whole when there is such a file, or it is one to be written.
    // A path that ends at the window's edge has the next row's text joined to it: it may end there.
    for (std::size_t at = known.folder.empty() ? std::string::npos : line.find(known.folder); at != std::string::npos;
         at = line.find(known.folder, at + 1)) {
      // The path goes on to a blank, or over blanks to the longest whole path.
      std::size_t best = 0;
      // The run's own paths hold no "]", "'" nor ">": one ends a default's brackets, an error's
      // quote or a row the prompt's mark goes on from, whatever follows it.
      for (std::size_t stop = at + known.folder.size(); stop <= line.size(); ++stop) {
        if ((stop == line.size() || std::string_view(" |\"'),]>").find(line[stop]) != std::string_view::npos ||
             row_at[stop - 1] != row_at[stop]) &&
            detail::whole_path(line.substr(at, stop - at)))
          best = stop;
        if (stop < line.size() && (line[stop] == ']' || line[stop] == '\'' || line[stop] == '>')) break;
      }
      if (best > 0)
        add("path", at, best - at, true);
      else {
        std::size_t stop = line.find(' ', at);
        if (stop == std::string::npos) stop = line.size();
        if (line.substr(stop, 3) != "..." && line.substr(stop, 3) != kCut) add("path", at, stop - at, false);
      }
    }
    // The stand-ins' addresses: a part of one is a cut.
    for (const std::string& url : known.urls) {
      const std::string host = url.substr(0, url.find('/', url.find("//") + 2));
      for (std::size_t at = line.find(host.substr(0, 17)); at != std::string::npos; at = line.find(host.substr(0, 17), at + 1)) {
        std::size_t stop = at;
        // A URL ends at a blank or at what a screen writes around one (a default's brackets, a
        // quote, a comma), or where the next row's input mark begins after a row it filled.
        // A no-break blank ends it too: a screen glues what follows a URL to it with one, so that
        // a narrow window breaks the row after that (the storage hub's "  |  API").
        while (stop < line.size() && std::string_view(" \",[]<>()").find(line[stop]) == std::string_view::npos &&
               line.compare(stop, 2, "\xc2\xa0") != 0)
          ++stop;
        const std::string shown = line.substr(at, stop - at);
        if (line.substr(stop, 3) == "..." || line.substr(stop, 3) == kCut || url != known.urls.front()) continue;
        const bool whole = std::any_of(known.urls.begin(), known.urls.end(), [&](const std::string& u) { return shown.starts_with(u); });
        const bool part = std::any_of(known.urls.begin(), known.urls.end(), [&](const std::string& u) { return u.starts_with(shown); });
        if (whole || part) add("url", at, stop - at, whole);
      }
    }
    start = end;
  }
  return values;
}

// Whether a line the terminal wrapped at `cols` (tmux joins its rows) was wrapped only inside
// whole values: a value written as one run so that a copy of it is one line, which the terminal
// breaks at its edge. Any other line wider than the window is a row the screen did not lay out.
inline bool wrapped_only_in_values(const std::string& line, std::size_t cols, const KnownValues& known) {
  const std::size_t width = row_columns(line);
  if (width <= cols) return true;
  const std::vector<Value> values = values_in({ViewRow{line, width}}, width + 1, known);
  auto spans = [&](const std::string& text, std::size_t edge) {
    for (std::size_t at = line.find(text); !text.empty() && at != std::string::npos; at = line.find(text, at + 1)) {
      const std::size_t first = row_columns(line.substr(0, at));
      if (first <= edge && edge < first + row_columns(text)) return true;
    }
    return false;
  };
  for (std::size_t edge = cols; edge < width; edge += cols) {
    bool cut_value = false;
    const bool inside = std::any_of(values.begin(), values.end(), [&](const Value& v) {
      if (!spans(v.text, edge)) return false;
      if (!v.whole) cut_value = true;
      return v.whole;
    });
    if (inside) continue;
    if (cut_value) return false;
    // No value of a known form: the edge falls inside what the crawl typed (an answer echoed
    // whole), or inside a run of a value's characters (a path, an address, a name with digits or
    // marks), never between or inside the words of a sentence.
    if (std::any_of(known.typed.begin(), known.typed.end(), [&](const std::string& t) { return spans(t, edge); }))
      continue;
    std::size_t at = 0, columns = 0;
    while (at < line.size() && columns < edge) {
      std::size_t next = at + 1;
      while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
      columns = row_columns(line.substr(0, next));
      at = next;
    }
    if (at == 0 || at >= line.size() || line[at] == ' ' || line[at - 1] == ' ') return false;
    std::size_t begin = line.rfind(' ', at - 1);
    begin = begin == std::string::npos ? 0 : begin + 1;
    const std::size_t end = std::min(line.find(' ', at), line.size());
    const std::string run = line.substr(begin, end - begin);
    if (run.find_first_of("/:._-@0123456789[]'") == std::string::npos) return false;
  }
  return true;
}

// What a small window's view shows wrongly of the rows of the tall window's (those rows
// `truth_values` are the tall window's values): a count not exact, a value in part.
// `rows`: the view's height, where known (a low window's table may give up its Back row).
inline std::vector<std::string> view_against_truth(const Layout& small, const Layout& truth,
                                                   const std::vector<Value>& truth_values,
                                                   std::optional<ViewMatch>* where = nullptr, std::size_t rows = 0) {
  std::vector<std::string> found;
  if (small.paged || truth.paged) return found;
  // A window too low for the rows under the table shows them as rows of its head: the view's
  // place is in those rows laid out so, the rows it shows of them the tall window's under its table.
  const std::optional<Layout> under_in_head = detail::with_rows_under_in_head(small, truth, rows);
  const bool back_given_up = detail::back_row_given_up(small, detail::foot_owed(small, truth), rows);
  std::optional<ViewMatch> match = place_in_truth(small, under_in_head ? *under_in_head : truth);
  if (under_in_head) {
    (void)detail::foot_fits(small.foot, under_in_head->foot, &match->foot, back_given_up);
    const std::size_t head_rows = truth.view.size();
    for (const std::size_t r : match->rows)
      if (r >= head_rows) match->foot.push_back(under_in_head->foot.size() + r - head_rows);
    std::erase_if(match->rows, [&](std::size_t r) { return r >= head_rows; });
  }
  if (where != nullptr) *where = match;
  if (!match) {
    std::string shown;
    for (const ViewRow& row : small.view)
      if (!row.text.empty()) {
        shown = row.text;
        break;
      }
    found.push_back("a view that is no window of the tall window's rows with exact counts (↑ " +
                    std::to_string(small.rows_above) + " ↓ " + std::to_string(small.rows_below) + ") | " + shown);
    return found;
  }
  for (const Value& value : truth_values) {
    std::size_t in_view = 0;
    for (std::size_t r = value.first; r <= value.last; ++r)
      in_view += std::count(match->rows.begin(), match->rows.end(), r) > 0 ? 1 : 0;
    if (in_view > 0 && in_view <= value.last - value.first)
      found.push_back("a value in part (" + std::to_string(in_view) + " of its " +
                      std::to_string(value.last - value.first + 1) + " rows) | " + value.text);
  }
  if (under_in_head) return found;  // its rows under the table held with its place
  // The rows under the table: the tall window's, in order, every row left out counted exactly
  // where it is left out (the main menu's node line aside, a rule of the window's height).
  if (detail::foot_fits(small.foot, detail::foot_owed(small, truth), &match->foot, back_given_up)) {
    if (where != nullptr) *where = match;
  } else {
    std::size_t above = 0, below = 0;
    std::string shown;
    for (const FootRow& row : small.foot) {
      above += row.above;
      below += row.below;
      if (shown.empty() && !row.count) shown = row.text;
    }
    found.push_back("rows under the table that are no window of the tall window's with exact counts (↑ " +
                    std::to_string(above) + " ↓ " + std::to_string(below) + ") | " + shown);
  }
  return found;
}

// ---- what a press and a confirmation owe ----

// The first row two screens differ in ("" when none): blanks at a row's end are no difference a
// user sees.
inline std::string first_difference(const std::string& before, const std::string& after) {
  const auto a = screen_rows(before);
  const auto b = screen_rows(after);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    auto row = [](const std::vector<std::string>& rows, std::size_t at) {
      std::string r = at < rows.size() ? rows[at] : "";
      while (!r.empty() && r.back() == ' ') r.pop_back();
      return r;
    };
    const std::string x = row(a, i);
    const std::string y = row(b, i);
    if (x != y) return "row " + std::to_string(i + 1) + " was \"" + x + "\", is \"" + y + "\"";
  }
  return {};
}

// A screen that waits, under the notice of the window it needs, for a run to be in view (a new
// vault's seed words before its password's question) goes on once a window shows the run: laid
// out again at the size it had, it is the screen it was with rows written under its last row.
// Whether `after` is `before` gone on so.
inline bool went_on_under_its_notice(const std::string& before, const std::string& after) {
  if (layout_of(before, false).needs.empty()) return false;
  const std::vector<std::string> a = reading_rows(before);
  const std::vector<std::string> b = reading_rows(after);
  std::size_t last = a.size();
  while (last > 0 && trimmed(a[last - 1]).empty()) --last;
  if (last == 0 || b.size() < last) return false;
  for (std::size_t i = 0; i < last; ++i)
    if (trimmed(a[i]) != trimmed(b[i])) return false;
  return std::any_of(b.begin() + static_cast<std::ptrdiff_t>(last), b.end(),
                     [](const std::string& row) { return !trimmed(row).empty(); });
}

// PgDn (`down`) or PgUp pressed on `before` (laid out as `layout`) gave `after`: with a count on
// its side, the view moves. The finding when it did not.
inline std::optional<std::string> page_that_does_not_move(const std::string& before, const Layout& layout,
                                                          const std::string& after, bool down) {
  if ((down ? layout.rows_below : layout.rows_above) == 0 || !first_difference(before, after).empty())
    return std::nullopt;
  return std::string("a page that does not move (") + (down ? "PgDn" : "PgUp") + ", ↑ " +
         std::to_string(layout.rows_above) + " ↓ " + std::to_string(layout.rows_below) + ") | " + trimmed(first_row(after));
}

// A menu that confirms what a flow did: its confirming item, or the notice of the window that item
// waits for in place of its label.
inline bool is_confirmation(const Layout& layout) {
  return std::any_of(layout.items.begin(), layout.items.end(), [](const Entry& e) {
    return e.label.starts_with("Confirm") || e.label.starts_with("Подтвердить") || e.label.starts_with("(needs ") ||
           e.label.starts_with("(нужно ");
  });
}

// A menu's confirming item, as it can be chosen (its label, not the notice of the window it waits
// for).
inline bool confirms(const Entry& entry) {
  return entry.label.starts_with("Confirm") || entry.label.starts_with("Подтвердить");
}

// The same address: an EVM address in either case (EIP-55 writes its checksum in the letters' case).
inline bool same_address(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  if (!a.starts_with("0x")) return a == b;
  return std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// A confirmation (laid out in a tall window, its values `values`) shows whole every address the
// flow before it showed or was given (`flow`): the findings of those it does not.
inline std::vector<std::string> confirmation_against_flow(const Layout& truth, const std::vector<Value>& values,
                                                          const std::set<std::string>& flow) {
  std::vector<std::string> found;
  if (!is_confirmation(truth)) return found;
  for (const std::string& address : flow)
    if (std::none_of(values.begin(), values.end(), [&](const Value& v) { return v.whole && same_address(v.text, address); }))
      found.push_back("a confirmation without an address its flow showed | " + address);
  return found;
}

// Whether `address` is a whole value of the tall window's (`values`) whose rows the view placed
// at `match` shows, all of them.
inline bool whole_in_view(const std::string& address, const ViewMatch& match, const std::vector<Value>& values) {
  return std::any_of(values.begin(), values.end(), [&](const Value& v) {
    if (!v.whole || !same_address(v.text, address)) return false;
    for (std::size_t r = v.first; r <= v.last; ++r)
      if (std::find(match.rows.begin(), match.rows.end(), r) == match.rows.end()) return false;
    return true;
  });
}

// What a confirmation confirms (`given`: the addresses its flow was given) that a view placed at
// `match` in the tall window (`values` its values) leaves out while its confirming item can be
// chosen there: none when the view shows no such item.
inline std::vector<std::string> confirmed_out_of_view(const Layout& view, const ViewMatch& match,
                                                      const std::vector<Value>& values,
                                                      const std::set<std::string>& given) {
  std::vector<std::string> out;
  if (std::none_of(view.items.begin(), view.items.end(), confirms)) return out;
  for (const std::string& address : given)
    if (!whole_in_view(address, match, values)) out.push_back(address);
  return out;
}

// ---- what a copy of a value owes ----

// The values of a screen (read off its rows, a row that fills the window going on in the next)
// that its lines as the program wrote them (`joined`: the terminal's rows, those a line wrapped
// into joined, as `capture-pane -pJ` gives them) do not hold as one run: a value broken by a line
// break the program wrote, which a copy takes as two lines, where a wrap at the window's edge is
// none. The findings.
// A value broken before the window's edge reads as two cut parts, one ending a line and one
// beginning the next: those two lines are read as one too, and a whole value across the break
// (neither side of it a whole value of its own) is one broken.
inline std::vector<std::string> values_broken_by_line_breaks(const std::vector<Value>& values, const std::string& joined,
                                                             const KnownValues& known = {}) {
  std::vector<std::string> found;
  std::set<std::string> named;
  const std::vector<std::string> lines = screen_rows(joined);
  auto held = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  for (const Value& value : values) {
    if (!value.whole || value.first == value.last) continue;
    if (!held(value.text) && named.insert(value.text).second)
      found.push_back("a value broken by a line break (" + value.form + ") | " + value.text);
  }
  auto values_of = [&](const std::string& text) { return values_in({ViewRow{text, 0, 0, 0, 0}}, text.size() + 1, known); };
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string before = trimmed(lines[i]);
    const std::string after = trimmed(lines[i + 1]);
    if (before.empty() || after.empty() || !word_char(before.back()) || !word_char(after.front())) continue;
    const std::string across = before + after;
    for (const Value& value : values_of(across)) {
      const std::size_t at = across.find(value.text);
      if (!value.whole || at >= before.size() || at + value.text.size() <= before.size() || held(value.text)) continue;
      const std::string head = before.substr(at);
      const std::string tail = after.substr(0, at + value.text.size() - before.size());
      auto whole_alone = [&](const std::string& text, const std::string& part) {
        const std::vector<Value> own = values_of(text);
        return std::any_of(own.begin(), own.end(), [&](const Value& v) { return v.whole && v.text == part; });
      };
      if (whole_alone(before, head) || whole_alone(after, tail)) continue;
      if (named.insert(value.text).second)
        found.push_back("a value broken by a line break (" + value.form + ") | " + value.text);
    }
  }
  return found;
}

// ---- a prompt's choices ----

// A prompt that writes the keys it takes as rows of its own text ("  1  New code" under its rule,
// its input line under them), no menu's table: its keys stand at the row's third column, where a
// table's stand past its marker column. Such rows are the prompt's, laid out and paged with the
// rows above them as one head.
inline bool choices_written_by_a_prompt(const std::string& screen) {
  const std::vector<std::string> rows = screen_rows(screen);
  bool any = false;
  for (std::size_t i = after_last_answer(rows); i < rows.size(); ++i) {
    const std::optional<Item> item = item_of(rows[i]);
    if (!item) continue;
    if (item->highlighted || rows[i].find(item->key) != 2) return false;
    any = true;
  }
  return any;
}

// ---- a list to pick from ----

// A row of a list to pick from (the vault's extract picker): "> 1. name  35 bytes", the
// highlighted one marked ">", and the rows its name goes on in.
struct PickerItem {
  std::size_t number = 0;
  std::string text;  // its rows joined, trimmed
  bool highlighted = false;
};
inline std::vector<PickerItem> picker_items(const std::string& screen) {
  static const std::regex numbered("^(>| ) +([0-9]{1,3})\\. (.*)$");
  static const std::regex detail("^ +sha256=[0-9a-f]+ *$");
  std::vector<PickerItem> items;
  bool open = false;
  for (const std::string& row : screen_rows(screen)) {
    std::smatch m;
    if (std::regex_match(row, m, numbered)) {
      items.push_back({std::stoul(m[2].str()), trimmed(m[3].str()), m[1].str() == ">"});
      open = true;
    } else if (open && !trimmed(row).empty() && row.starts_with(" ") && !std::regex_match(row, detail) &&
               !row.starts_with("  ↑") && !row.starts_with("  ↓") && trimmed(row).find("строк") == std::string::npos) {
      items.back().text += " " + trimmed(row);
    } else {
      open = false;
    }
  }
  return items;
}
// A list to pick from: numbered rows, one of them highlighted or the hint of the keys that pick
// under them (a low window may show either alone).
inline bool is_picker(const std::string& screen) {
  const std::vector<PickerItem> items = picker_items(screen);
  return !items.empty() && (std::any_of(items.begin(), items.end(), [](const PickerItem& i) { return i.highlighted; }) ||
                            screen.find("↑/↓ select") != std::string::npos || screen.find("↑/↓ выбрать") != std::string::npos);
}
// A list to pick from, laid out whole (the tall window's), tells its items apart: the findings of
// items that read the same.
inline std::vector<std::string> picker_items_alike(const std::string& tall) {
  std::vector<std::string> found;
  const std::vector<PickerItem> items = picker_items(tall);
  std::set<std::string> seen;
  for (const PickerItem& item : items)
    if (!seen.insert(item.text).second) found.push_back("a list to pick from shows two items the same | " + item.text);
  return found;
}
// The list's highlighted item after Down (or Up) is in view: the finding when it is not.
inline std::optional<std::string> picker_highlight_out_of_view(const std::string& after) {
  const std::vector<PickerItem> items = picker_items(after);
  if (std::any_of(items.begin(), items.end(), [](const PickerItem& i) { return i.highlighted; })) return std::nullopt;
  return "the highlighted item of a list to pick from out of view | " + trimmed(first_row(after));
}

// ---- a question that cannot be undone ----

// A question answered with "1" or "2" ("Delete {name}?", "1 — Yes, delete", "2 — No, keep it"),
// laid out whole (the tall window's): its "1" answer's label, or none for another screen.
inline std::optional<std::string> confirming_answer(const Layout& truth) {
  static const std::regex yes("^1 — (.+)$");
  static const std::regex no("^2 — (.+)$");
  for (std::size_t i = 0; i + 1 < truth.view.size(); ++i) {
    std::smatch m;
    if (std::regex_match(truth.view[i].text, m, yes) && std::regex_match(truth.view[i + 1].text, no)) return m[1].str();
  }
  return std::nullopt;
}
// Whether a view placed at `match` shows all of such a question (every row of the tall window's
// with text): only then may its "1" act.
inline bool question_whole_in_view(const ViewMatch& match, const Layout& truth) {
  for (std::size_t r = 0; r < truth.view.size(); ++r)
    if (!truth.view[r].text.empty() && std::find(match.rows.begin(), match.rows.end(), r) == match.rows.end()) return false;
  return true;
}
// "1" pressed on a view that does not show all of the question took nothing: the screen after it
// (`after`) is still a view of the question (the tall window's rows, `truth`). The finding when it
// is not (the question was answered).
inline std::optional<std::string> question_answered_out_of_view(const Layout& truth, const std::vector<Value>& values,
                                                                const std::string& after) {
  const std::optional<std::string> yes = confirming_answer(truth);
  if (!yes) return std::nullopt;
  const Layout now = layout_of(after, false);
  const auto first_text = std::find_if(truth.view.begin(), truth.view.end(), [](const ViewRow& r) { return !r.text.empty(); });
  // A window too low for it: its notice in place of its rows. The menu it came back to may stand
  // under the same title with a notice of its own: a screen with a menu's items or input row is
  // no view of the question.
  if (!now.needs.empty() && first_text != truth.view.end() && trimmed(first_row(after)) == first_text->text &&
      items_of(after).empty() && !is_menu_input(last_row(after), true))
    return std::nullopt;
  std::optional<ViewMatch> placed;
  (void)view_against_truth(now, truth, values, &placed);
  if (placed) return std::nullopt;
  return "a confirming question answered with it out of view acted (" + *yes + ") | " + trimmed(first_row(after));
}

// Whether the words of such a question before its answers (the screen's lines as the program
// wrote them, capture-pane -J) hold one of `names`: what its flow picked or named, which the
// question acts on. A name the window broke over rows reads whole with the blanks taken out.
inline bool question_names_one_of(const std::string& joined, const std::vector<std::string>& names) {
  static const std::regex yes("^ *1 — .+$");
  std::string asked;
  bool answers = false;
  for (const std::string& row : screen_rows(joined)) {
    if ((answers = std::regex_match(row, yes))) break;
    asked += row;
  }
  if (!answers) return false;
  std::erase(asked, ' ');
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    std::string whole = name;
    std::erase(whole, ' ');
    return !whole.empty() && asked.find(whole) != std::string::npos;
  });
}

// ---- what a pause owes ----

// A pause's own row ("[Enter]", "Press Enter to continue...", "Нажмите Enter для продолжения...",
// or the last of the rows a narrow window broke it into).
inline bool is_pause_row(const std::string& row) {
  static const std::regex pause(
      "\\[Enter\\]|(Press Enter( to continue| to close)?|Enter to continue|Enter to close|Нажмите Enter( для "
      "продолжения| для закрытия)?|Enter для продолжения|Enter для закрытия|(to )?continue|(to )?close|(для "
      ")?продолжения|(для )?закрытия)\\.\\.\\.");
  return std::regex_match(trimmed(row), pause);
}

// A screen that waits after an action (its last row the pause) as it is first drawn, at the size
// the window has: its view ends at the newest rows the action wrote, what scrolled above counted.
// Rows counted below it are some of what the action wrote, left out of view: the finding when so.
inline std::optional<std::string> newest_rows_left_below(const std::string& screen) {
  if (!is_pause_row(last_row(screen))) return std::nullopt;
  const Layout layout = layout_of(screen, false);
  if (layout.rows_below == 0) return std::nullopt;
  return "rows an action wrote left below its pause (" + std::to_string(layout.rows_below) + ") | " +
         trimmed(first_row(screen));
}

}  // namespace zub::test::crawl
