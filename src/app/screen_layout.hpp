#pragma once
// The screen as one model: what the program wrote since the screen was last cleared (the kept
// screen text), laid out at a window's width by the console's own writer, as rows. A head taller
// than the room a menu leaves it is drawn from this model as a window of its rows that keeps its
// title and counts the rows it leaves out, and a resize lays the same text out again.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zub::app {

// The rows of the kept screen text, as a window `width` columns wide shows them: each row's
// drawing (its colours, the colour it starts in, no cursor moves), and the runs of rows that are
// shown whole or not at all (a whole value, rows kept together). Wiped when it goes: a row may
// show a secret.
struct KeptRows {
  struct Row {
    std::string colour;  // the colour in force where the row begins
    std::string text;
  };
  struct Block {
    std::size_t first = 0;
    std::size_t end = 0;  // one past its last row
  };
  std::vector<Row> rows;
  std::vector<Block> blocks;
  Row open;  // the row still open at the end (where a prompt waits for its answer)

  KeptRows() = default;
  KeptRows(KeptRows&&) = default;
  KeptRows& operator=(KeptRows&&) = default;
  ~KeptRows();
};

// The kept screen text up to `mark`, laid out `width` columns wide. The rows are those ended by a
// line feed; a row still open at `mark` (the cursor's) is left out.
KeptRows lay_out_kept(std::size_t mark, std::size_t width);
// The same for a text about to be written.
KeptRows lay_out_text(std::string_view text, std::size_t width);

// The room a head takes on the screen and where its window stands: the rows at the top that
// always show (the title), and the first of its other rows in view.
struct HeadView {
  std::size_t title = 0;    // rows always shown at the top
  std::size_t first = 0;    // the first row of the window under them
  std::size_t end = 0;      // one past the window's last row
  std::size_t above = 0;    // rows left out above the window (counted)
  std::size_t below = 0;    // rows left out below it (counted)
  std::size_t needs = 0;    // rows a block in view would need to be shown whole (0: none)
};

// Where a head of `rows` fits in `room` rows of the window: its title and a window of its other
// rows, with a row for each count of rows left out. `first` asks for the window's first row (none:
// at the head's end, or at its top when `from_top`, then moved as far as it must to show the
// head's last block whole); a block is never cut by the window's edge (the window moves to show
// it whole, towards `first`), and one taller than the window is left to a notice of the rows it
// needs.
HeadView place_head(const KeptRows& head, std::size_t room, std::optional<std::size_t> first,
                    bool from_top);

// The text that draws the head's view from the screen's first row: its rows, the counts of the
// rows left out ("↑ 4 rows"), and in place of a block too tall for the window one row saying the
// window's height it needs (`window_rows` is the window's height now).
std::string draw_head(const KeptRows& head, const HeadView& view, std::size_t window_rows);

// Where a screen that waits under its head (a prompt, a result) stands: whether its head is shown
// as a window, and that window's first row.
struct HeadPlace {
  bool windowed = false;
  std::size_t first = 0;
  bool from_top = false;
  // The window's size when the head was placed: at another size the rows are laid out anew and
  // the window goes back to its default place, so that a resize draws the same screen again.
  std::size_t cols = 0, rows = 0;
};

// Draws the kept screen up to `mark` in the window when its rows and its open row (the prompt's)
// do not fit above `rows_under` rows: the head as a window of its rows with their counts, the open
// row under it, the cursor at its end. False (nothing drawn) when all fits and no window was
// shown before: the screen as written stands. `scroll` moves the window by pages (PgUp -1, PgDn
// +1).
bool draw_fitted_screen(std::size_t mark, std::size_t rows_under, HeadPlace& place, int scroll = 0);

}  // namespace zub::app
