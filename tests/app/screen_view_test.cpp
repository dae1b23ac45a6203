#include "app/screen_view.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace zub::app {

void PrintTo(const ScreenView& view, std::ostream* os) {
  *os << fmt::format("title {} [{},{}) of {} notices {} shared {} from_end {}", view.title, view.first, view.end,
                     view.count, view.too_tall.size(), view.counts_share_a_row, view.from_end);
}

namespace {

std::string describe(const ScreenRows& screen) {
  std::string runs;
  for (const RowRun& run : screen.kept_whole) runs += fmt::format(" [{},{})", run.first, run.end);
  return fmt::format("rows {} title {} runs{}", screen.count, screen.title, runs);
}

std::string describe(const ScreenView& view) {
  return fmt::format("view title {} rows [{},{}) notices {}", view.title, view.first, view.end, view.too_tall.size());
}

// Screens of every shape the program makes: plain rows, runs kept whole of 1 to 8 rows at any
// place, titles of none to three rows (a title line broken into two rows under a blank row), from
// one row to 26.
std::vector<ScreenRows> generated_screens() {
  std::vector<ScreenRows> screens;
  std::mt19937 random(20261216);
  for (std::size_t count = 1; count <= 26; ++count) {
    for (std::size_t title = 0; title <= 3 && title <= count; ++title) {
      screens.push_back({count, title, {}});
      for (int variant = 0; variant < 14; ++variant) {
        ScreenRows screen{count, title, {}};
        std::size_t row = title + random() % 3;
        while (row < count) {
          const std::size_t size = 1 + random() % 8;
          if (row + size > count) break;
          screen.kept_whole.push_back({row, row + size});
          row += size + random() % 4;
        }
        screens.push_back(std::move(screen));
      }
    }
  }
  return screens;
}

// Every view PgUp and PgDn reach from `start`.
std::vector<ScreenView> reached_views(const ScreenRows& screen, std::size_t room, const ScreenView& start) {
  std::vector<ScreenView> seen{start};
  std::set<std::pair<std::size_t, std::size_t>> places{{start.first, start.end}};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    for (const ScreenView& next : {page_down(screen, room, seen[i]), page_up(screen, room, seen[i])}) {
      if (places.insert({next.first, next.end}).second) seen.push_back(next);
    }
  }
  return seen;
}

// One view's promises: it takes no more rows than the room, it keeps a run whole or leaves it out
// (a run too tall for any view of the room stands as its notice), and a press towards a side with
// rows left out moves it.
void check_view(const ScreenRows& screen, std::size_t room, const ScreenView& view) {
  SCOPED_TRACE(describe(view));
  ASSERT_LE(view.title, view.first);
  ASSERT_LE(view.first, view.end);
  ASSERT_LE(view.end, screen.count);
  EXPECT_LE(view.lines(), room);
  if (screen.count <= room) {
    EXPECT_TRUE(view.whole());
    EXPECT_EQ(view.title, screen.title);
    return;
  }
  for (const RowRun& run : screen.kept_whole) {
    if (run.first < view.title) continue;
    const bool inside = run.first >= view.first && run.end <= view.end;
    const bool outside = run.end <= view.first || run.first >= view.end;
    EXPECT_TRUE(inside || outside) << "run [" << run.first << "," << run.end << ") shown in part";
  }
  for (const RowRun& run : view.too_tall) {
    // Left to its notice only where even a view of it alone would not hold it.
    const std::size_t body = room - view.title;
    // Counts in one row are the least a view of it alone could take.
    const std::size_t counts = run.first > view.title || run.end < screen.count ? 1 : 0;
    EXPECT_GT(run.size() + counts, body) << "run [" << run.first << "," << run.end << ") fits but is a notice";
  }
  if (room < 2) return;
  if (view.below() > 0) {
    const ScreenView next = page_down(screen, room, view);
    EXPECT_GT(next.end, view.end) << "PgDn did not move";
    EXPECT_LE(next.first, view.end) << "PgDn skipped rows";
    // It starts at the first row not shown, or it is the last view, filled upwards.
    if (next.first < view.end) {
      EXPECT_EQ(next, view_bottom(screen, room)) << "PgDn repeated rows";
    }
  }
  // A view that reaches the end with rows above it has no room for the unit above its first row:
  // it is never left short (blank rows or a notice alone) while rows above it could be shown.
  if (view.end == screen.count && view.above() > 0) {
    ScreenView more = view;
    std::size_t first = view.first - 1;
    for (const RowRun& run : screen.kept_whole)
      if (run.first >= view.title && run.first <= first && first < run.end) first = run.first;
    more.first = first;
    // A run above takes its rows, or one row for its notice where no view holds it.
    const RowRun above{first, view.first};
    if (above.size() > 1 && above.size() + 1 > room - view.title) more.too_tall.insert(more.too_tall.begin(), above);
    EXPECT_GT(more.lines(), room) << "a last view left short: [" << first << "," << view.first << ") fits above it";
  }
  if (view.above() > 0) {
    const ScreenView before = page_up(screen, room, view);
    EXPECT_LT(before.first, view.first) << "PgUp did not move";
    EXPECT_GE(before.end, view.first) << "PgUp skipped rows";
  }
}

// The pager's rule holds for generated screens in every room from 1 to 30 rows, at every view
// PgUp and PgDn reach from the first views a screen is drawn with: each view keeps its promises,
// and every row is in some view (the title in all of them), so a count never stands for rows no
// key shows.
TEST(ScreenView, EveryRowIsReachedAndEveryViewKeepsItsPromises) {
  std::size_t views = 0;
  for (const ScreenRows& screen : generated_screens()) {
    for (std::size_t room = 1; room <= 30; ++room) {
      SCOPED_TRACE(fmt::format("{} room {}", describe(screen), room));
      std::vector<ScreenView> starts{view_top(screen, room), view_bottom(screen, room)};
      if (!screen.kept_whole.empty())
        starts.push_back(view_showing(screen, room, starts[1], screen.kept_whole.back()));
      for (const ScreenView& start : starts) {
        const std::vector<ScreenView> reached = reached_views(screen, room, start);
        views += reached.size();
        std::vector<bool> shown(screen.count, false);
        for (const ScreenView& view : reached) {
          check_view(screen, room, view);
          for (std::size_t r = 0; r < view.title; ++r) shown[r] = true;
          for (std::size_t r = view.first; r < view.end; ++r) shown[r] = true;
          // The same place asked for again is the same view.
          EXPECT_EQ(view_at(screen, room, place_of(view)), view);
        }
        if (room < 2) continue;
        for (std::size_t r = 0; r < screen.count; ++r) EXPECT_TRUE(shown[r]) << "row " << r << " never in view";
      }
    }
  }
  EXPECT_GT(views, 10000u);
}

// A view asked to show a run shows it whole: it stays where it is when it does, else it moves to
// the nearest view that does, and from there the pager goes on as from any view.
TEST(ScreenView, AViewAskedForARunShowsItWhole) {
  for (const ScreenRows& screen : generated_screens()) {
    for (std::size_t room = 3; room <= 30; ++room) {
      for (const ScreenView& from : {view_top(screen, room), view_bottom(screen, room)}) {
        for (const RowRun& run : screen.kept_whole) {
          SCOPED_TRACE(fmt::format("{} room {} run [{},{})", describe(screen), room, run.first, run.end));
          const ScreenView view = view_showing(screen, room, from, run);
          check_view(screen, room, view);
          if (run.first < view.title) continue;
          EXPECT_TRUE(run.first >= view.first && run.end <= view.end);
          if (from.first <= run.first && run.end <= from.end) {
            EXPECT_EQ(view, from);
          }
        }
      }
    }
  }
}

// A menu's table: 1 to 12 items of one- and two-row labels, no title, each label a run. Moving the
// highlight through every item, down and back up, keeps the highlighted label whole in view in
// any room of its two counts and its label, and the items counted on each side are those not in
// view.
TEST(ScreenView, AMenusHighlightedLabelIsAlwaysWholeInView) {
  std::mt19937 random(7);
  for (std::size_t items = 1; items <= 12; ++items) {
    for (int variant = 0; variant < 12; ++variant) {
      ScreenRows table;
      std::vector<RowRun> labels;
      for (std::size_t i = 0; i < items; ++i) {
        const std::size_t rows = variant == 0 ? 1 : 1 + random() % 2;
        labels.push_back({table.count, table.count + rows});
        if (rows > 1) table.kept_whole.push_back(labels.back());
        table.count += rows;
      }
      for (std::size_t room = 4; room <= 30; ++room) {
        SCOPED_TRACE(fmt::format("{} room {}", describe(table), room));
        ScreenView view = view_top(table, room);
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < items; ++i) order.push_back(i);
        for (std::size_t i = items; i-- > 0;) order.push_back(i);
        for (const std::size_t highlighted : order) {
          view = view_showing(table, room, view, labels[highlighted]);
          check_view(table, room, view);
          EXPECT_TRUE(labels[highlighted].first >= view.first && labels[highlighted].end <= view.end)
              << "item " << highlighted << " not whole in " << describe(view);
          EXPECT_TRUE(view.too_tall.empty());
        }
      }
    }
  }
}

// A run that a row for each count leaves no room for is shown whole with both counts in one row.
TEST(ScreenView, ARunShortOfOneRowSharesItsCountsRow) {
  const ScreenRows screen{12, 1, {{4, 7}}};
  const ScreenView view = view_from(screen, 5, 4);  // title, counts, the run's three rows
  EXPECT_TRUE(view.too_tall.empty());
  EXPECT_TRUE(view.counts_share_a_row);
  EXPECT_EQ(view.first, 4u);
  EXPECT_EQ(view.end, 7u);
  EXPECT_EQ(view.lines(), 5u);
  const ScreenView up = view_to(screen, 5, 7);
  EXPECT_TRUE(up.too_tall.empty());
  EXPECT_EQ(up.first, 4u);
  EXPECT_EQ(up.end, 7u);
}

// A run taller than any view of the room stands as one notice row, counted as the rows it stands
// for, and the room it needs is the one that would show it with the title and its counts.
TEST(ScreenView, ARunTooTallStandsAsItsNotice) {
  const ScreenRows screen{16, 1, {{3, 10}}};
  const ScreenView view = view_from(screen, 6, 3);
  ASSERT_EQ(view.too_tall.size(), 1u);
  EXPECT_EQ(view.too_tall[0], (RowRun{3, 10}));
  EXPECT_EQ(view.first, 3u);
  EXPECT_EQ(view.above(), 2u);
  EXPECT_EQ(view.lines(), 6u);  // title, ↑, notice, rows 10 and 11, ↓
  EXPECT_EQ(view.end, 12u);
  EXPECT_EQ(rows_to_show_whole(screen, view.too_tall[0]), 1u + 7u + 1u);  // title, run, counts
  EXPECT_TRUE(view_from(screen, rows_to_show_whole(screen, view.too_tall[0]), 3).too_tall.empty());
}

// A last view reaches up as far as the room allows: a view asked from a run no view holds, or from
// blank rows at the end, shows the rows above them too (the seed words' notice under the words
// that lead to it, a page's last rows under the text before them), never the notice or the blank
// rows alone with the rest of the window empty.
TEST(ScreenView, ALastViewIsNeverLeftShort) {
  struct Case {
    const char* what;
    ScreenRows screen;
    std::size_t room;
    std::size_t from;
    std::size_t first;  // the view's first row under the title
    std::size_t notices;
  };
  const Case cases[] = {
      // A title, twelve rows, nine rows of seed words no view of 10 rows holds, a blank row.
      {"a notice at the end", {23, 1, {{13, 22}}}, 10, 13, 7, 1},
      // A title, twenty rows, three blank rows.
      {"blank rows at the end", {24, 1, {}}, 10, 21, 16, 0},
      // The last rows under a run no view holds: the view reaches up past the run's notice.
      {"a notice in the middle", {26, 1, {{5, 20}}}, 10, 23, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScreenView view = view_from(c.screen, c.room, c.from);
    EXPECT_EQ(view.lines(), c.room) << describe(view);
    EXPECT_EQ(view.first, c.first) << describe(view);
    EXPECT_EQ(view.too_tall.size(), c.notices) << describe(view);
    EXPECT_EQ(view_at(c.screen, c.room, place_of(view)), view);
  }
}

}  // namespace
}  // namespace zub::app
