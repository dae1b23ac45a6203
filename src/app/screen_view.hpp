#pragma once
// Where a screen taller than its room is in view: the one rule for a screen's head, a menu's
// table, a prompt's screen and a picker's list. The screen is a run of rows; a few rows at its top
// (its title) stay in view; runs of rows that belong together (a value to copy, what a
// confirmation confirms, the seed words, a menu item's label) are shown whole or not at all. A
// view is a window of the other rows, with a row for the count of the rows left out on each side
// it leaves some. It works as a pager does: the view after a view starts at the first row it did
// not show, the view before it ends at the first row it did not show above, so every press moves
// until an end and every row is in some view; the last view and the first fill the room (the last
// page reaches up as far as it can), so no view is left short while there are rows to show. A run
// too tall for any view stands as one row that says the window it needs, and that row is counted
// as the rows it stands for (on a head, runs so that follow each other share that row).
//
// Nothing here draws: the caller turns a view into rows (screen_layout.cpp for a head, menu.cpp
// for a table), counting in its own unit (rows, or a menu's items).

#include <cstddef>
#include <optional>
#include <vector>

namespace zub::app {

// A run of rows [first, end).
struct RowRun {
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - first; }
  bool operator==(const RowRun&) const = default;
};

// A screen as the rule sees it: its number of rows, the rows of its title (a title line broken
// into two rows, a blank row above it), and its runs kept whole (sorted, apart, none beginning
// inside the title).
struct ScreenRows {
  std::size_t count = 0;
  std::size_t title = 0;
  std::vector<RowRun> kept_whole;
  // Whether runs too tall for a view that follow each other stand as one notice (a head's rows,
  // where nothing else would tell such notices apart), not one row each (a menu's items, each
  // row keeping its item's key).
  bool one_notice_for_neighbours = false;
};

// A view of a screen in `room` rows.
struct ScreenView {
  std::size_t title = 0;      // title rows shown at the top (none in a room too low for them)
  std::size_t first = 0;      // the first row under the title in view
  std::size_t end = 0;        // one past the last
  std::size_t count = 0;      // the screen's rows
  // Runs in [first, end) shown as one row that says the window they need.
  std::vector<RowRun> too_tall;
  // In a room of fewer than three rows the two counts share one row.
  bool counts_share_a_row = false;
  // Whether the view was filled upwards from its end (a page up), so that it is asked for again so.
  bool from_end = false;

  std::size_t above() const { return first - title; }
  std::size_t below() const { return count - end; }
  // Whether everything shows (no count, no notice).
  bool whole() const { return above() == 0 && below() == 0 && too_tall.empty(); }
  // Whether the rows `run` are all in view, none of them in place of a notice: what the user can
  // read when a key acts on them.
  bool shows_whole(RowRun run) const;
  // The rows the view takes on screen: title, counts, rows and notices.
  std::size_t lines() const;
  bool operator==(const ScreenView&) const = default;
};

// The view that starts at row `first` (the first row under the title when it is at or above it).
ScreenView view_from(const ScreenRows& screen, std::size_t room, std::size_t first);
// The view that ends at row `end` (before a row not shown), reaching up as far as it can; at the
// top it is the first view.
ScreenView view_to(const ScreenRows& screen, std::size_t room, std::size_t end);
// The screen's first view, and its last.
ScreenView view_top(const ScreenRows& screen, std::size_t room);
ScreenView view_bottom(const ScreenRows& screen, std::size_t room);
// PgDn and PgUp from `now`: the view after it and the one before it (`now` at an end).
ScreenView page_down(const ScreenRows& screen, std::size_t room, const ScreenView& now);
ScreenView page_up(const ScreenRows& screen, std::size_t room, const ScreenView& now);
// A view that shows the rows `run` whole: `now` when it does, else the nearest view that ends
// with them (they are below) or starts with them (they are above). A run too tall for the room
// is shown as its notice.
ScreenView view_showing(const ScreenRows& screen, std::size_t room, const ScreenView& now, RowRun run);

// The runs kept whole inside `run` (a notice's run, which may stand for several): those a notice
// names the window of; `run` itself when it holds none.
std::vector<RowRun> runs_within(const ScreenRows& screen, RowRun run);

// The room a run needs to be shown whole in a view: its own rows, the title's and one row for the
// counts.
std::size_t rows_to_show_whole(const ScreenRows& screen, RowRun run);

// How a view is asked for when a screen is drawn: at its top, at its end, at a row, or ending at
// a row; the screen keeps this so that a redraw of the same size shows the same view.
struct ViewPlace {
  enum class From { top, bottom, row, row_end } from = From::bottom;
  std::size_t row = 0;
};
ScreenView view_at(const ScreenRows& screen, std::size_t room, const ViewPlace& place);
// The place that gives `view` again.
ViewPlace place_of(const ScreenView& view);

}  // namespace zub::app
