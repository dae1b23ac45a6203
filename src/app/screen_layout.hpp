#pragma once
// The screen as one model: what the program wrote since the screen was last cleared (the kept
// screen text), laid out at a window's width by the console's own writer, as rows. A head taller
// than the room a menu leaves it is drawn from this model as a window of its rows that keeps its
// title and counts the rows it leaves out, and a resize lays the same text out again.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/screen_view.hpp"

namespace zub::app {

// The rows of the kept screen text, as a window `width` columns wide shows them: each row's
// drawing (its colours, the colour it starts in, no cursor moves), and the runs of rows that are
// shown whole or not at all (a whole value, rows kept together). Wiped when it goes: a row may
// show a secret.
struct KeptRows {
  struct Row {
    std::string colour;  // the colour in force where the row begins
    std::string text;
    // A value of the program's own fills this row and goes on in the next: the terminal wraps
    // the row into it, so the two are drawn as one run (drawn_rows).
    bool goes_on = false;
  };
  struct Block {
    std::size_t first = 0;
    std::size_t end = 0;  // one past its last row
    // Rows the screen kept together (KeptTogether: what a confirmation confirms, a picker's
    // highlighted item), not a value alone.
    bool together = false;
  };
  std::vector<Row> rows;
  std::vector<Block> blocks;
  Row open;  // the row still open at the end (where a prompt waits for its answer)
  // The first row of a run kept whole that goes on into the open row (a question whose answer is
  // typed after it), if any: the run's rows here are those before the open row.
  std::optional<std::size_t> open_run_first;
  // The rows of the title: the blank rows before the screen's first line that shows something,
  // and all the rows that line is broken into (one or two; the first of a longer line, which is
  // a paragraph). 0 when no line of the text shows anything yet.
  std::size_t title = 0;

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

// The text that draws rows [first, end) of `laid` one under the other, each from the window's
// first column and ended by a line feed; rows a value goes on through (Row::goes_on) are one run
// with no line end inside, which the terminal wraps where each row is full, so that a selection
// copies the value as one line.
std::string drawn_rows(const KeptRows& laid, std::size_t first, std::size_t end);

// The head's rows as the view rule sees them: the title (KeptRows::title: the whole title line,
// the blank rows above it included) and the runs shown whole.
ScreenRows screen_rows_of(const KeptRows& head);

// The last run of the head's rows the screen kept together (what a confirmation confirms, a
// picker's highlighted item) that ends by row `end`, as the view rule counts rows; none when it
// wrote none.
std::optional<RowRun> last_run_together(const KeptRows& head, std::size_t end = static_cast<std::size_t>(-1));
// The run kept together numbered `n` from the first under the title (a picker whose every item is
// kept together: its highlighted one); none when there are fewer.
std::optional<RowRun> run_together(const KeptRows& head, std::size_t n);

// A head's view in `room` rows when the screen is drawn anew: from its top when `from_top` (a
// head the user reads from its start), else ending with its last row (or with row `end`, where
// rows written under a menu follow the head's own), moved as little as it must to show its last
// run kept whole before there (the key a screen is for) whole, unless that run came before the
// screen's last answer, which ends its first `answered` rows, or is a value alone (not kept
// together) with words written after it that the move would leave below: what the answer or the
// action did (its result, its error) is then in view, as in a terminal, what came before counted
// above.
ScreenView first_view(const KeptRows& head, std::size_t room, bool from_top,
                      std::size_t end = static_cast<std::size_t>(-1), std::size_t answered = 0);
// The rows the screen's text up to `mark`, laid out `width` wide, holds up to the end of its last
// answer (screen_answered), 0 when it holds none.
std::size_t answered_rows(std::size_t mark, std::size_t width);

// The row that stands for rows too tall for the window: "(needs a window of 9 rows)", or its short
// form "(needs 9 rows)" where the window is too narrow for the long one, so that the notice is one
// row and no row under it is written over.
std::string needs_window_notice(std::size_t needs, bool english);

// The text that draws the head's view in `room` rows from the screen's first row: its rows, the
// counts of the rows left out ("↑ 4 rows"), and in place of a run too tall for the room one row
// saying the window's height it needs (`window_rows` is the window's height that gives the head
// `room` rows, as counted from the least window whose next rows all go to the head, unless
// `window_for` names the window a run needs).
std::string draw_head(const KeptRows& head, const ScreenView& view, std::size_t room, std::size_t window_rows,
                      const std::function<std::size_t(RowRun)>& window_for = {});

// The time a person needs to see what came into view: a key that confirms a question, or moves on
// from a secret shown once, counts only once what it acts on has stood whole in view this long
// (as a browser's install dialog ignores clicks for a moment after it appears). Keys read before
// (typed ahead, come with the resize or the drawing that showed it) are dropped.
inline constexpr std::chrono::milliseconds kTimeToSee{600};

// Since when the rows a key acts on have stood whole in view, at the console's clock
// (Terminal::monotonic_nanos): the one measure of "seen" for every question and secret.
class WholeInView {
 public:
  // What the view drawn now shows: the time counts from when the rows came into view, and starts
  // again when they leave it.
  void note(bool shown);
  // Whether they have stood in view for kTimeToSee up to now.
  bool seen() const;

 private:
  std::optional<std::uint64_t> since_;
};

// Where a screen that waits under its head (a prompt, a result) stands: whether its head is shown
// as a window, and where that window is.
struct HeadPlace {
  bool windowed = false;
  ViewPlace place;
  bool from_top = false;
  // A screen drawn again for each key (a picker): its last run kept together (the highlighted
  // item) is in view whenever the screen is drawn but for a page the user asked for, and
  // `last_run_shown` says whether the view drawn last showed it whole (the item can be chosen).
  bool follow_last_run = false;
  // The run followed instead of the last, numbered from the first kept together under the title:
  // a picker that keeps each of its items together follows the highlighted one.
  std::optional<std::size_t> followed_run;
  // A pause after an action follows its outcome instead: what was written after the screen's last
  // answer, above the pause's own rows, all of it where the view has room for it, else the run
  // the screen's first view shows of it (its last rows kept together, or its last row of words
  // with the value it belongs to). A notice in its place is not the outcome in view.
  bool follow_outcome = false;
  bool last_run_shown = true;
  // Since when the followed run (the whole screen, for a screen that follows none) stands whole
  // in view, noted at each drawing.
  WholeInView in_view;
  // Whether what a key acts on was seen: the followed run stood whole in view kTimeToSee up to
  // now. A screen laid out in no window (no terminal's size to lay it out in) has no view to be
  // seen in, and counts as seen. The one test of "seen" for every screen placed so.
  bool seen() const { return cols == 0 || (last_run_shown && in_view.seen()); }
  // Whether Enter takes the item it names (the highlighted one, or one typed by its number or
  // name) on a picker drawn so: while the whole list is in view any item, else only the
  // highlighted item while its rows are. Otherwise the item named is to be highlighted and
  // brought into view, and the next Enter takes it.
  bool enter_takes(bool named_is_highlighted) const { return !windowed || (named_is_highlighted && last_run_shown); }
  // Whether the view drawn last leaves rows out below it: a key that reads on (a pager's Enter)
  // moves to them, and closes the screen only once there are none.
  bool rows_below = false;
  // The window's size when the head was placed: at another size the rows are laid out anew and
  // the view goes back to its first place, so that a resize draws the same screen again.
  std::size_t cols = 0, rows = 0;
};

// Draws the kept screen up to `mark` in the window when its rows and its open row (the prompt's)
// do not fit above `rows_under` rows: the head as a window of its rows with their counts, the open
// row under it, the cursor at its end. False (nothing drawn) when all fits and no window was
// shown before: the screen as written stands. `scroll` moves the window by pages (PgUp -1, PgDn
// +1).
bool draw_fitted_screen(std::size_t mark, std::size_t rows_under, HeadPlace& place, int scroll = 0);

}  // namespace zub::app
