#include "app/screen_view.hpp"

#include <algorithm>

namespace zub::app {
namespace {

// The title rows a room keeps in view: all of them when the room has two more rows (a row and the
// counts, in one row when they must share it), else as many of its first rows as leave two, else
// none.
std::size_t title_in(const ScreenRows& screen, std::size_t room) {
  if (room >= screen.title + 2) return screen.title;
  return room >= 3 ? std::min(screen.title, room - 2) : 0;
}

// The run kept whole that holds row `row`, if any (a run inside the title is no run).
const RowRun* run_holding(const ScreenRows& screen, std::size_t title, std::size_t row) {
  for (const RowRun& run : screen.kept_whole)
    if (run.first >= title && run.first <= row && row < run.end) return &run;
  return nullptr;
}

// The unit that starts at `row` (a run kept whole, else the row alone) and the one that ends there.
RowRun unit_from(const ScreenRows& screen, std::size_t title, std::size_t row) {
  if (const RowRun* run = run_holding(screen, title, row); run && run->first == row) return *run;
  return {row, row + 1};
}
RowRun unit_to(const ScreenRows& screen, std::size_t title, std::size_t end) {
  if (const RowRun* run = run_holding(screen, title, end - 1); run && run->end == end) return *run;
  return {end - 1, end};
}

// A row inside a run moved to the run's start (a place kept from another layout of the screen).
std::size_t unit_start(const ScreenRows& screen, std::size_t title, std::size_t row) {
  const RowRun* run = run_holding(screen, title, row);
  return run ? run->first : row;
}

// Whether no view of the room shows the run whole: its rows and a row for the counts (in one row)
// are more than the rows under the title. Such a run stands as its notice wherever a view meets
// it, so that the view goes on past it instead of stopping short of it.
bool no_view_holds(const ScreenRows& screen, std::size_t title, std::size_t room, RowRun run) {
  const std::size_t body = room > title ? room - title : 0;
  const std::size_t counts = run.first > title || run.end < screen.count ? 1 : 0;
  return run.size() + counts > body;
}

ScreenView whole_screen(const ScreenRows& screen) {
  ScreenView view;
  view.title = std::min(screen.title, screen.count);
  view.first = view.title;
  view.end = view.count = screen.count;
  return view;
}

}  // namespace

std::size_t ScreenView::lines() const {
  std::size_t counts = 0;
  if (counts_share_a_row) {
    counts = above() + below() > 0 ? 1 : 0;
  } else {
    counts = (above() > 0 ? 1 : 0) + (below() > 0 ? 1 : 0);
  }
  std::size_t rows = end - first;
  for (const RowRun& run : too_tall) rows -= run.size() - 1;
  return title + counts + rows;
}

bool ScreenView::shows_whole(RowRun run) const {
  if (run.end <= run.first) return true;
  // Rows of the title stand in every view that keeps it.
  if (run.end <= title) return true;
  if (run.first < first || run.end > end) return false;
  return std::none_of(too_tall.begin(), too_tall.end(),
                      [&](const RowRun& tall) { return tall.first < run.end && run.first < tall.end; });
}

namespace {

// The view filled down from `first`; `shared`: the counts share one row.
ScreenView fill_from(const ScreenRows& screen, std::size_t room, std::size_t first, bool shared) {
  ScreenView view;
  view.count = screen.count;
  view.title = title_in(screen, room);
  const std::size_t body = room > view.title ? room - view.title : 0;
  view.counts_share_a_row = shared || body < 3;
  view.first = std::min(unit_start(screen, view.title, std::max(first, view.title)), screen.count);
  std::size_t room_left = view.counts_share_a_row ? (body > 0 ? body - 1 : 0)
                                                  : body - (view.first > view.title ? 1 : 0);
  std::size_t row = view.first;
  while (row < screen.count) {
    const RowRun unit = unit_from(screen, view.title, row);
    const std::size_t count_below = !view.counts_share_a_row && unit.end < screen.count ? 1 : 0;
    // The counts' one row is not drawn for a view that holds all from the title to the end.
    const std::size_t left =
        room_left + (view.counts_share_a_row && view.first == view.title && unit.end == screen.count ? 1 : 0);
    if (unit.size() + count_below <= left) {
      room_left = left - unit.size();
    } else if (screen.one_notice_for_neighbours && !view.too_tall.empty() && view.too_tall.back().end == unit.first &&
               no_view_holds(screen, view.title, room, unit) && unit.size() > 1) {
      // Right after another run's notice: that notice stands for this run too.
      view.too_tall.back().end = unit.end;
    } else if ((row == view.first || no_view_holds(screen, view.title, room, unit)) && unit.size() > 1 &&
               1 + count_below <= left) {
      view.too_tall.push_back(unit);
      room_left = left - 1;
    } else {
      break;
    }
    row = unit.end;
  }
  view.end = row;
  return view;
}

// The view filled up to `end`; `shared`: the counts share one row.
ScreenView fill_to(const ScreenRows& screen, std::size_t room, std::size_t end, bool shared) {
  ScreenView view;
  view.count = screen.count;
  view.title = title_in(screen, room);
  view.from_end = true;
  const std::size_t body = room > view.title ? room - view.title : 0;
  view.counts_share_a_row = shared || body < 3;
  end = std::clamp(end, view.title, screen.count);
  if (const RowRun* run = end < screen.count ? run_holding(screen, view.title, end) : nullptr;
      run && run->first < end)
    end = run->end;  // a place inside a run: the view ends with the run
  view.end = end;
  std::size_t room_left = view.counts_share_a_row ? (body > 0 ? body - 1 : 0)
                                                  : body - (end < screen.count ? 1 : 0);
  std::size_t row = end;
  while (row > view.title) {
    const RowRun unit = unit_to(screen, view.title, row);
    const std::size_t count_above = !view.counts_share_a_row && unit.first > view.title ? 1 : 0;
    const std::size_t left =
        room_left + (view.counts_share_a_row && unit.first == view.title && end == screen.count ? 1 : 0);
    if (unit.size() + count_above <= left) {
      room_left = left - unit.size();
    } else if (screen.one_notice_for_neighbours && !view.too_tall.empty() && view.too_tall.front().first == unit.end &&
               no_view_holds(screen, view.title, room, unit) && unit.size() > 1) {
      view.too_tall.front().first = unit.first;
    } else if ((row == end || no_view_holds(screen, view.title, room, unit)) && unit.size() > 1 &&
               1 + count_above <= left) {
      view.too_tall.insert(view.too_tall.begin(), unit);
      room_left = left - 1;
    } else {
      break;
    }
    row = unit.first;
  }
  view.first = row;
  if (row == view.title) {
    // Up to the top: the first view, which shows at least as much, unless it stops short.
    ScreenView top = view_top(screen, room);
    if (top.end >= end) return top;
  }
  if (view.first == end && end > view.title) {
    // Not even a notice fits (a room of one row): the view holds nothing and moves nowhere.
    view.from_end = false;
  }
  return view;
}

}  // namespace

// A run at the view's edge that a row for each count leaves no room for is shown whole with the
// two counts in one row, where that row is all it lacks.
ScreenView view_from(const ScreenRows& screen, std::size_t room, std::size_t first) {
  if (screen.count <= room) return whole_screen(screen);
  // A place past the end (kept from a longer screen): the last view.
  if (first >= screen.count) return view_bottom(screen, room);
  ScreenView view = fill_from(screen, room, first, false);
  if (!view.counts_share_a_row && !view.too_tall.empty() && view.too_tall.front().first == view.first) {
    ScreenView shared = fill_from(screen, room, first, true);
    if (shared.too_tall.empty() || shared.too_tall.front().first != shared.first) view = std::move(shared);
  }
  // Down to the end with rows above: the last view, which fills the room upwards, as a pager's
  // last page does, so that a view is never left short (a few blank rows, a notice alone) while
  // rows above it could be shown.
  if (view.end == screen.count && view.above() > 0) {
    ScreenView bottom = view_to(screen, room, screen.count);
    if (bottom.first <= view.first) return bottom;
  }
  return view;
}

ScreenView view_top(const ScreenRows& screen, std::size_t room) { return view_from(screen, room, 0); }

ScreenView view_to(const ScreenRows& screen, std::size_t room, std::size_t end) {
  if (screen.count <= room) return whole_screen(screen);
  ScreenView view = fill_to(screen, room, end, false);
  if (view.from_end && !view.counts_share_a_row && !view.too_tall.empty() && view.too_tall.back().end == view.end) {
    ScreenView shared = fill_to(screen, room, end, true);
    if (!shared.from_end || shared.too_tall.empty() || shared.too_tall.back().end != shared.end) return shared;
  }
  return view;
}

ScreenView view_bottom(const ScreenRows& screen, std::size_t room) { return view_to(screen, room, screen.count); }

ScreenView page_down(const ScreenRows& screen, std::size_t room, const ScreenView& now) {
  if (now.below() == 0) return now;
  return view_from(screen, room, now.end);
}

ScreenView page_up(const ScreenRows& screen, std::size_t room, const ScreenView& now) {
  if (now.above() == 0) return now;
  return view_to(screen, room, now.first);
}

ScreenView view_showing(const ScreenRows& screen, std::size_t room, const ScreenView& now, RowRun run) {
  if (run.end <= now.title || (run.first >= now.first && run.end <= now.end)) return now;
  if (run.first < now.first) return view_from(screen, room, run.first);
  return view_to(screen, room, run.end);
}

std::vector<RowRun> runs_within(const ScreenRows& screen, RowRun run) {
  std::vector<RowRun> runs;
  for (const RowRun& kept : screen.kept_whole)
    if (kept.first >= run.first && kept.end <= run.end) runs.push_back(kept);
  if (runs.empty()) runs.push_back(run);
  return runs;
}

std::size_t rows_to_show_whole(const ScreenRows& screen, RowRun run) {
  // Its rows, the title's, and one row for the counts of the rows on either side, if any.
  const bool counted = run.first > screen.title || run.end < screen.count;
  return screen.title + run.size() + (counted ? 1 : 0);
}

ScreenView view_at(const ScreenRows& screen, std::size_t room, const ViewPlace& place) {
  switch (place.from) {
    case ViewPlace::From::top:
      return view_top(screen, room);
    case ViewPlace::From::bottom:
      return view_bottom(screen, room);
    case ViewPlace::From::row:
      return view_from(screen, room, place.row);
    case ViewPlace::From::row_end:
      return view_to(screen, room, place.row);
  }
  return view_bottom(screen, room);
}

ViewPlace place_of(const ScreenView& view) {
  if (view.from_end) return {ViewPlace::From::row_end, view.end};
  if (view.above() == 0) return {ViewPlace::From::top, 0};
  return {ViewPlace::From::row, view.first};
}

}  // namespace zub::app
