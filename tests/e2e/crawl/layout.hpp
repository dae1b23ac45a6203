#pragma once
// A screen read as the console lays it out: its head (the rows the program wrote above a menu,
// or every row of a screen without one), the menu's items with the rows their labels take, and
// the counts of what a small window keeps out of view; and what a screen in a small window owes
// the same screen laid out in a window tall enough for all of it (the truth): every row of the
// truth on screen or counted, nothing that is not in the truth, every label whole.

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "e2e/crawl/screen_reading.hpp"

namespace zub::test::crawl {

// A menu's item and the rows its label was broken into, joined.
struct Entry {
  Item item;
  std::string label;
};

struct Layout {
  std::vector<std::string> head;  // its rows with text, the counters left out
  std::size_t rows_above = 0, rows_below = 0;  // "↑ 4 rows", "↓ строк: 2"
  std::vector<std::size_t> needs;  // "(needs a window of 14 rows)": the rows asked for
  std::vector<Entry> items;
  Hidden hidden;  // the items kept out of view ("↓ 3 more")
  // A pager's page ("ESC < Back  page 1/14"): a window on a text that says which page it is, laid
  // out by the window's height, so a tall window's pages are no truth for its rows.
  bool paged = false;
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
    return true;
  }
  if (!std::regex_match(row, m, count)) return false;
  const std::size_t n = std::stoul(m[2].matched ? m[2].str() : m[3].str());
  (m[1].str() == "↑" ? layout.rows_above : layout.rows_below) += n;
  return true;
}

// The row that stands for a whole value too tall for the window: "(needs a window of 14 rows)".
inline bool needs_row(const std::string& row, Layout& layout) {
  static const std::regex needs("^ *\\((?:needs a window of|нужно окно от) ([0-9]+) (?:rows|строк)\\) *$");
  std::smatch m;
  if (!std::regex_match(row, m, needs)) return false;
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
  const std::vector<std::string> rows = screen_rows(screen);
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
      continue;
    }
    if (menu && items_count_row(row) && i + 3 >= first_item) {
      count_hidden(row, layout.hidden);
      continue;
    }
    layout.head.push_back(trimmed(row));
  }
  // The rows below an item's row that stand further in than its key continue its label; a blank,
  // a key, a count, the input row or a row further out (the back row, a rule) ends it.
  std::size_t key_column = 0;
  bool open = false;
  for (std::size_t i = first_item; i < rows.size(); ++i) {
    const std::string& row = rows[i];
    const std::size_t indent = std::min(row.find_first_not_of(' '), row.size());
    if (auto item = item_of(row)) {
      layout.items.push_back({*item, item->label});
      key_column = row.find(item->key, row.find_first_not_of(" >"));
      open = true;
    } else if (count_hidden(row, layout.hidden) || is_menu_input(row) || trimmed(row).empty() || indent <= key_column) {
      open = false;
    } else if (open) {
      layout.items.back().label += " " + trimmed(row);
    }
  }
  return layout;
}

// What a screen in a small window shows wrongly, against the same screen in a tall window of
// the same width ("" when nothing): each finding one line.
inline std::vector<std::string> against_truth(const Layout& small, const Layout& truth, std::size_t rows) {
  std::vector<std::string> found;
  if (small.paged || truth.paged) return found;
  // The head: the small screen's rows with text are the truth's, in order, some left out. Blank
  // rows are compared by their number only: a tall window pads the head with blank rows down to
  // its menu, which no count owes.
  std::vector<std::string> truth_rows, small_rows;
  std::size_t truth_blank = 0, small_blank = 0;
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
  std::size_t missing = 0;
  std::string first_missing;
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (!shown[i]) {
      if (first_missing.empty()) first_missing = truth_rows[i];
      ++missing;
    }
  if (!truth_rows.empty() && !shown[0] && is_title(truth_rows[0]))
    found.push_back("the head lost its title | " + truth_rows[0]);
  // Every row with text left out is counted (but those a whole value's notice stands for); the
  // count may take in blank rows left out too.
  const std::size_t counted = small.rows_above + small.rows_below;
  const std::size_t blanks_left_out = truth_blank > small_blank ? truth_blank - small_blank : 0;
  if ((small.needs.empty() && counted < missing) || counted > missing + blanks_left_out)
    found.push_back("the head hides " + std::to_string(missing) + " rows, counts " + std::to_string(counted) +
                    " | first hidden: " + first_missing);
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
  const std::size_t counted_items = small.hidden.above + small.hidden.below;
  if (hidden != counted_items)
    found.push_back("the menu hides " + std::to_string(hidden) + " items, counts " + std::to_string(counted_items));
  return found;
}

}  // namespace zub::test::crawl
