// The kept screen laid out as rows: the console's writer run over the kept text at a window's
// width, each row with the colour it starts in, and the runs its marks keep whole. From those rows
// a head's view is drawn: its title, the rows in view, the counts of the rows left out and the
// notice of the window a run needs. Which rows a view holds is the view rule's (screen_view.hpp);
// here a screen's first view is chosen among its views (from the top, or ending with the last
// run kept whole), and a view is turned into what the window shows.

#include "app/screen_layout.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "app/console.hpp"
#include "app/palette.hpp"
#include "app/shell.hpp"
#include "app/text.hpp"
#include "core/bytes.hpp"
#include "core/columns.hpp"
#include "core/escapes.hpp"
#include "core/peer_marks.hpp"
#include "core/row_fit.hpp"

namespace zub::app {
namespace {

constexpr Text kRowAbove{"↑ 1 row", "↑ строк: 1"};
constexpr Text kRowsAbove{"↑ {} rows", "↑ строк: {}"};
constexpr Text kRowBelow{"↓ 1 row", "↓ строк: 1"};
constexpr Text kRowsBelow{"↓ {} rows", "↓ строк: {}"};
constexpr Text kRowsAboveBelow{"↑ {} ↓ {} rows", "строк: ↑ {} ↓ {}"};
constexpr Text kNeedsWindow{"(needs a window of {} rows)", "(нужно окно от {} строк)"};
constexpr Text kNeedsRows{"(needs {} rows)", "(нужно {} строк)"};

// A whole value's, a block's or a peer's value of plain form's mark: +1 opens, -1 closes, 0 none
// (another mark).
int block_mark(Mark kind) {
  switch (kind) {
    case Mark::whole_open:
    case Mark::block_open:
    case Mark::plain_open:
      return 1;
    case Mark::whole_close:
    case Mark::block_close:
    case Mark::plain_close:
      return -1;
    default:
      return 0;
  }
}

bool is_reset(std::string_view sgr) { return sgr == "\x1b[0m" || sgr == "\x1b[m"; }

// What the layout's writer puts where a value of the program's own goes on from a full row (the
// console's writer puts nothing there, and the terminal wraps the row): the row ends, marked.
constexpr std::string_view kValueGoesOn = "\v\n";

// One row of the writer's output as a window draws it: what follows its last carriage return,
// with its colours and without cursor moves or clears (the row is drawn where the view puts it).
// `colour` is the colour in force, carried from row to row.
KeptRows::Row drawn_row(std::string_view row, std::string& colour) {
  KeptRows::Row out;
  const std::size_t shown_from = row.rfind('\r') == std::string_view::npos ? 0 : row.rfind('\r') + 1;
  for (std::size_t i = 0; i < row.size();) {
    if (i == shown_from) out.colour = colour;
    if (row[i] == '\x1b') {
      const SeqFound found = scan_sequence(row.substr(i));
      const std::size_t length = std::max<std::size_t>(found.length, 1);
      const std::string_view seq = row.substr(i, length);
      if (found.scan == SeqScan::kDone && seq.size() >= 3 && seq[1] == '[' && seq.back() == 'm') {
        colour = is_reset(seq) ? std::string() : std::string(seq);
        if (i >= shown_from) out.text += seq;
      }
      i += length;
      continue;
    }
    if (i >= shown_from && row[i] != '\r' && row[i] != '\b' && row[i] != '\a' && row[i] != '\v') out.text += row[i];
    ++i;
  }
  if (shown_from >= row.size()) out.colour = colour;
  out.goes_on = row.ends_with(kValueGoesOn.front());
  return out;
}

bool blank_row(const KeptRows::Row& row) {
  return without_escape_sequences(row.text).find_first_not_of(' ') == std::string::npos;
}

// Whether a row holds a letter or a digit: some words, not a rule, a leader or blanks alone (the
// signs from U+0080 to U+00BF and from U+2000 to U+2FFF, rules and box pieces among them, are none).
bool has_words(const KeptRows::Row& row) {
  std::string shown = without_escape_sequences(row.text);
  const bool words = std::any_of(shown.begin(), shown.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return std::isalnum(b) || (b >= 0xC3 && b <= 0xF4 && b != 0xE2);
  });
  secure_wipe(shown.data(), shown.size());
  return words;
}

// The screen's title line in `text`: where its first line that shows something begins, and just
// past its line feed; none when no such line is ended yet.
struct TitleLine {
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::optional<TitleLine> title_line_of(std::string_view text) {
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t feed = text.find('\n', begin);
    if (feed == std::string_view::npos) return std::nullopt;
    std::string shown = without_escape_sequences(text.substr(begin, feed - begin));
    const bool blank = shown.find_first_not_of(" \r") == std::string::npos;
    secure_wipe(shown.data(), shown.size());
    if (!blank) return TitleLine{begin, feed + 1};
    begin = feed + 1;
  }
  return std::nullopt;
}

// The most rows a title line takes: a longer first line is a paragraph, whose first row alone
// stays in view as the title.
constexpr std::size_t kTitleRowsMost = 2;

std::string counter(Text one, Text many, std::size_t n, bool english) {
  const std::string words =
      n == 1 ? std::string(one(english)) : fmt::format(fmt::runtime(many(english)), n);
  return paint(color::kDim, "  " + words);
}

// Both counts in one row, for a room too low for a row of each; a side with no rows left out is
// not shown.
std::string both_counts(std::size_t above, std::size_t below, bool english) {
  if (below == 0) return counter(kRowAbove, kRowsAbove, above, english);
  if (above == 0) return counter(kRowBelow, kRowsBelow, below, english);
  return paint(color::kDim, "  " + fmt::format(fmt::runtime(kRowsAboveBelow(english)), above, below));
}

}  // namespace

KeptRows::~KeptRows() {
  for (Row& row : rows) {
    secure_wipe(row.text.data(), row.text.size());
    secure_wipe(row.colour.data(), row.colour.size());
  }
}

KeptRows lay_out_kept(std::size_t mark, std::size_t width) {
  const SecretBytes kept = screen_copy_drawn(mark);
  return lay_out_text(kept.text(), width);
}

KeptRows lay_out_text(std::string_view text, std::size_t width) {
  KeptRows laid;
  // Sized up front and wiped once used: the text may show a secret.
  std::string fitted;
  fitted.reserve(3 * text.size() + 1024);
  struct Wipe {
    std::string& text;
    ~Wipe() { secure_wipe(text.data(), text.size()); }
  } wipe{fitted};

  RowFit fit;
  fit.set_value_wrap(kValueGoesOn);
  std::size_t rows_done = 0;
  auto fit_piece = [&](std::string_view piece) {
    const std::size_t from = fitted.size();
    fitted += fit.fit(piece, width);
    rows_done += static_cast<std::size_t>(std::count(fitted.begin() + static_cast<std::ptrdiff_t>(from),
                                                     fitted.end(), '\n'));
  };
  // The rows before the title line and up to its end, counted where the text reaches them: the
  // title is the whole line, however many rows the width breaks it into.
  const std::optional<TitleLine> title_line = title_line_of(text);
  std::size_t fed = 0;
  std::size_t rows_before_title = 0;
  auto feed = [&](std::string_view piece) {
    const std::size_t piece_end = fed + piece.size();
    if (title_line && fed < title_line->begin && title_line->begin <= piece_end) {
      fit_piece(piece.substr(0, title_line->begin - fed));
      piece.remove_prefix(title_line->begin - fed);
      fed = title_line->begin;
      rows_before_title = rows_done;
    }
    if (title_line && fed < title_line->end && title_line->end <= piece_end) {
      fit_piece(piece.substr(0, title_line->end - fed));
      piece.remove_prefix(title_line->end - fed);
      fed = title_line->end;
      const std::size_t line_rows = rows_done - rows_before_title;
      laid.title = rows_before_title + (line_rows <= kTitleRowsMost ? line_rows : 1);
    }
    fit_piece(piece);
    fed = piece_end;
  };
  int depth = 0;
  std::size_t block_first = 0;
  bool block_together = false;
  std::size_t start = 0;
  for (std::size_t at = text.find('\xEF'); at != std::string_view::npos; at = text.find('\xEF', at + 1)) {
    const auto found = mark_at(text, at);
    if (!found) continue;
    const int mark_kind = block_mark(found->kind);
    at += found->length - 1;
    if (mark_kind == 0) continue;
    feed(text.substr(start, at + 1 - start));
    start = at + 1;
    if (mark_kind > 0 && depth++ == 0) {
      block_first = rows_done;
      block_together = false;
    }
    if (mark_kind > 0 && found->kind == Mark::block_open) block_together = true;
    if (mark_kind < 0 && depth > 0 && --depth == 0) {
      const std::size_t end = rows_done + (fit.column() > 0 ? 1 : 0);
      if (end > block_first) laid.blocks.push_back({block_first, end, block_together});
    }
  }
  feed(text.substr(start));
  {
    const std::size_t from = fitted.size();
    fitted += fit.release();
    rows_done += static_cast<std::size_t>(std::count(fitted.begin() + static_cast<std::ptrdiff_t>(from),
                                                     fitted.end(), '\n'));
  }
  std::string colour;
  std::string_view rest = fitted;
  for (std::size_t nl = rest.find('\n'); nl != std::string_view::npos; nl = rest.find('\n')) {
    laid.rows.push_back(drawn_row(rest.substr(0, nl), colour));
    rest.remove_prefix(nl + 1);
  }
  laid.open = drawn_row(rest, colour);
  for (KeptRows::Block& block : laid.blocks) {
    if (block.end > laid.rows.size() && block.first < laid.rows.size()) laid.open_run_first = block.first;
    block.end = std::min(block.end, laid.rows.size());
  }
  std::erase_if(laid.blocks, [](const KeptRows::Block& b) { return b.end <= b.first; });
  // Runs that share a row (two values of a line, the end of one where the next begins) are one:
  // neither can be shown whole without that row, which holds a part of the other.
  std::vector<KeptRows::Block> apart;
  for (const KeptRows::Block& block : laid.blocks) {
    if (!apart.empty() && block.first < apart.back().end) {
      apart.back().end = std::max(apart.back().end, block.end);
      apart.back().together = apart.back().together || block.together;
    } else
      apart.push_back(block);
  }
  laid.blocks = std::move(apart);
  if (laid.open_run_first)
    for (const KeptRows::Block& block : laid.blocks)
      if (block.first <= *laid.open_run_first && *laid.open_run_first < block.end) laid.open_run_first = block.first;
  return laid;
}

ScreenRows screen_rows_of(const KeptRows& head) {
  ScreenRows rows;
  rows.count = head.rows.size();
  rows.one_notice_for_neighbours = true;
  if (head.title > 0)
    rows.title = std::min(head.title, rows.count);
  else
    rows.title = rows.count > 1 && blank_row(head.rows[0]) ? 2 : std::min<std::size_t>(rows.count, 1);
  for (const KeptRows::Block& block : head.blocks)
    if (block.first >= rows.title && block.end > block.first) rows.kept_whole.push_back({block.first, block.end});
  return rows;
}

std::optional<RowRun> last_run_together(const KeptRows& head, std::size_t end) {
  const std::size_t title = screen_rows_of(head).title;
  for (auto block = head.blocks.rbegin(); block != head.blocks.rend(); ++block)
    if (block->together && block->first >= title && block->end > block->first && block->end <= end)
      return RowRun{block->first, block->end};
  return std::nullopt;
}

std::optional<RowRun> run_together(const KeptRows& head, std::size_t n) {
  const std::size_t title = screen_rows_of(head).title;
  for (const KeptRows::Block& block : head.blocks) {
    if (!block.together || block.first < title || block.end <= block.first) continue;
    if (n-- == 0) return RowRun{block.first, block.end};
  }
  return std::nullopt;
}

ScreenView first_view(const KeptRows& head, std::size_t room, bool from_top, std::size_t end, std::size_t answered) {
  const ScreenRows rows = screen_rows_of(head);
  if (from_top) return view_top(rows, room);
  end = std::min(end, rows.count);
  const ScreenView bottom = view_to(rows, room, end);
  // A run written before the last answer (what it confirmed, the question itself) never pushes
  // what the answer did out of view: that is in view as a terminal shows what came last.
  const auto last_run = std::find_if(head.blocks.rbegin(), head.blocks.rend(), [&](const KeptRows::Block& block) {
    return block.first >= rows.title && block.first < block.end && block.end <= end;
  });
  if (last_run == head.blocks.rend() || last_run->first < answered) return bottom;
  const ScreenView shown = view_showing(rows, room, bottom, RowRun{last_run->first, last_run->end});
  // Nor does a value alone (a path, an address) push the words an action wrote after it out of
  // view below: it is counted above with the rest. Rows kept together (what a question confirms,
  // a secret shown once) are what the screen is for, and a rule or blank rows under a value are
  // no words.
  if (!last_run->together)
    for (std::size_t i = shown.end; i < end; ++i)
      if (has_words(head.rows[i])) return bottom;
  return shown;
}

std::size_t answered_rows(std::size_t mark, std::size_t width) {
  const std::size_t answered = screen_answered_mark();
  if (answered == 0 || answered > mark) return 0;
  return lay_out_kept(answered, width).rows.size();
}

std::string drawn_rows(const KeptRows& laid, std::size_t first, std::size_t end) {
  std::string text;
  end = std::min(end, laid.rows.size());
  bool in_run = false;
  for (std::size_t i = first; i < end; ++i) {
    const KeptRows::Row& r = laid.rows[i];
    const bool goes_on = r.goes_on && i + 1 < end;
    if (!in_run) text += "\r";
    // The console's writer breaks the run only where a row is full, and leaves that to the
    // terminal.
    if (goes_on && !in_run) text += mark_text(Mark::whole_open);
    text += r.colour;
    text += r.text;
    if (goes_on) {
      in_run = true;
      continue;
    }
    if (in_run) text += mark_text(Mark::whole_close);
    in_run = false;
    text += color::kReset;
    text += "\n";
  }
  return text;
}

std::string needs_window_notice(std::size_t needs, bool english) {
  std::string notice = fmt::format(fmt::runtime(kNeedsWindow(english)), needs);
  // The window's last column stays free, as on every row the console draws.
  if (const auto size = term().size(); size && text_columns(notice) >= size->cols)
    notice = fmt::format(fmt::runtime(kNeedsRows(english)), needs);
  return notice;
}

std::string draw_head(const KeptRows& head, const ScreenView& view, std::size_t room, std::size_t window_rows,
                      const std::function<std::size_t(RowRun)>& window_for) {
  const bool english = ui_is_english();
  const ScreenRows rows = screen_rows_of(head);
  std::string text = "\x1b[H\x1b[2J";
  text += drawn_rows(head, 0, view.title);
  if (view.counts_share_a_row) {
    if (view.above() + view.below() > 0) text += both_counts(view.above(), view.below(), english) + "\n";
  } else if (view.above() > 0) {
    text += counter(kRowAbove, kRowsAbove, view.above(), english) + "\n";
  }
  for (std::size_t i = view.first; i < view.end;) {
    const auto tall = std::find_if(view.too_tall.begin(), view.too_tall.end(),
                                   [&](const RowRun& run) { return run.first <= i && i < run.end; });
    if (tall == view.too_tall.end()) {
      // The rows up to the next run too tall, drawn together (a value's rows as one run).
      std::size_t stop = view.end;
      for (const RowRun& run : view.too_tall)
        if (run.first > i) stop = std::min(stop, run.first);
      text += drawn_rows(head, i, stop);
      i = stop;
      continue;
    }
    // A run too tall for the room is not shown in part: one row says the window it needs (the
    // runs that follow it, too tall as well, in the same row: the window each of them needs).
    std::size_t needs = 0;
    for (const RowRun& run : runs_within(rows, *tall))
      needs = std::max(needs, window_for ? window_for(run)
                                         : window_rows - std::min(window_rows, room) + rows_to_show_whole(rows, run));
    text += paint(color::kGold, needs_window_notice(needs, english));
    text += "\n";
    i = tall->end;
  }
  if (!view.counts_share_a_row && view.below() > 0)
    text += counter(kRowBelow, kRowsBelow, view.below(), english) + "\n";
  return text;
}

namespace {

// The rows a window leaves the screen above the answer's row and the rows under it.
std::size_t room_in(std::size_t window, std::size_t rows_under) {
  return window > 1 + rows_under ? window - 1 - rows_under : 1;
}

// The first row of a prompt's question: the rows kept together that end the screen when the
// answer goes on in its last row or on a row of its own under it, else the last row of a prompt
// that left its row for the answer. None inside the title.
std::optional<std::size_t> question_first(const KeptRows& laid) {
  if (laid.rows.empty()) return std::nullopt;
  std::optional<std::size_t> first;
  if (blank_row(laid.open) && !blank_row(laid.rows.back())) {
    first = laid.rows.size() - 1;
    if (!laid.blocks.empty() && laid.blocks.back().end == laid.rows.size()) first = laid.blocks.back().first;
  } else if (laid.open_run_first) {
    first = laid.open_run_first;
  }
  if (!first || *first < screen_rows_of(laid).title || *first >= laid.rows.size()) return std::nullopt;
  return first;
}

// The question stands apart from the head only in a room that leaves the head a row besides the
// counts' and the question's, and only when the screen does not fit whole.
bool splits_question(std::size_t rows, std::size_t room) { return rows > room && room > 2; }

// Whether the question is too tall for the room with the title, a row for the counts and a row of
// the head above it: a view keeps its whole title only with two rows under it.
bool question_too_tall_for(const ScreenRows& screen, std::size_t first, std::size_t room) {
  return screen.title + 2 + (screen.count - first) > room;
}

// The least window taller than `window` in which the layout shows the run whole. The room the head
// has grows with the window less what the question takes off it once it stands apart, which a
// window too low for it does not show: the window is found by laying the screen out in it.
std::size_t window_showing_whole(const ScreenRows& screen, std::optional<std::size_t> first,
                                 std::size_t rows_under, std::size_t window, RowRun run) {
  for (std::size_t taller = window + 1;; ++taller) {
    const std::size_t room = room_in(taller, rows_under);
    if (screen.count <= room) return taller;
    if (!first || !splits_question(screen.count, room)) {
      if (view_showing(screen, room, view_bottom(screen, room), run).shows_whole(run)) return taller;
      continue;
    }
    const bool too_tall = question_too_tall_for(screen, *first, room);
    if (run.end > *first) {
      if (run.first >= *first && !too_tall) return taller;
      continue;
    }
    ScreenRows head = screen;
    head.count = *first;
    for (RowRun& kept : head.kept_whole) kept.end = std::min(kept.end, *first);
    std::erase_if(head.kept_whole, [](const RowRun& kept) { return kept.first >= kept.end; });
    const std::size_t head_room = room - (too_tall ? 1 : screen.count - *first);
    if (view_showing(head, head_room, view_bottom(head, head_room), run).shows_whole(run)) return taller;
  }
}

// What an action wrote that a pause after it follows, among the head's rows before `end` (where
// the pause's own rows begin): `all` from its first row of words after the screen's last answer
// (`answered` rows) to its last, and `last`, the run a view too low for all of it follows: the
// last run of the head kept together when it came after the answer (the screen's first view
// shows it: a secret shown once, what the action is for), else its last row of words with the
// run kept whole that row belongs to (a value: the hash a send gave). None when the action wrote
// no words.
struct Outcome {
  RowRun all;
  RowRun last;
};
std::optional<Outcome> outcome_of(const KeptRows& laid, std::size_t title, std::size_t end,
                                  std::size_t answered) {
  end = std::min(end, laid.rows.size());
  const std::size_t from = std::max(title, answered);
  std::size_t last = end;
  while (last > from && !has_words(laid.rows[last - 1])) --last;
  if (last <= from) return std::nullopt;
  std::size_t first = from;
  while (first < last && !has_words(laid.rows[first])) ++first;
  auto run_of = [&](std::size_t row) {
    for (const KeptRows::Block& block : laid.blocks)
      if (block.first >= title && block.first <= row && row < block.end)
        return RowRun{block.first, std::min(block.end, end)};
    return RowRun{row, row + 1};
  };
  Outcome outcome{RowRun{run_of(first).first, run_of(last - 1).end}, run_of(last - 1)};
  for (auto block = laid.blocks.rbegin(); block != laid.blocks.rend(); ++block) {
    if (block->first < title || block->first >= block->end || block->end > end) continue;
    if (block->together && block->first >= from) outcome.last = RowRun{block->first, block->end};
    break;
  }
  return outcome;
}

}  // namespace

void WholeInView::note(bool shown) {
  if (!shown)
    since_.reset();
  else if (!since_)
    since_ = term().monotonic_nanos();
}

bool WholeInView::seen() const {
  if (!since_) return false;
  const std::uint64_t now = term().monotonic_nanos();
  const auto need = static_cast<std::uint64_t>(std::chrono::nanoseconds(kTimeToSee).count());
  return now >= *since_ && now - *since_ >= need;
}

namespace {

bool fit_screen(std::size_t mark, std::size_t rows_under, HeadPlace& place, int scroll);

}  // namespace

bool draw_fitted_screen(std::size_t mark, std::size_t rows_under, HeadPlace& place, int scroll) {
  const bool drawn = fit_screen(mark, rows_under, place, scroll);
  place.in_view.note(place.last_run_shown);
  return drawn;
}

namespace {

bool fit_screen(std::size_t mark, std::size_t rows_under, HeadPlace& place, int scroll) {
  place.last_run_shown = true;
  place.rows_below = false;
  const auto size = term().size();
  if (!size || size->rows < 2) return false;
  KeptRows laid = lay_out_kept(mark, size->cols);
  const std::size_t window = size->rows;
  std::size_t room = room_in(window, rows_under);
  // A prompt's question stands whole right above the answer's row, whatever the head's window
  // shows: its rows kept together (a default shown in it included) when the answer goes on in its
  // last row or on a row of its own under it, else the last row of a prompt that left its row for
  // the answer. A question too tall for the room with the title, a row for the counts and a row of
  // the head above it is one row that says the window it needs.
  std::vector<KeptRows::Row> question;
  bool question_too_tall = false;
  const bool question_in_open_row = !(blank_row(laid.open) && !laid.rows.empty() && !blank_row(laid.rows.back()));
  std::size_t question_needs = 0;
  const std::optional<std::size_t> first = question_first(laid);
  const ScreenRows all_rows = screen_rows_of(laid);
  const std::size_t answered = answered_rows(mark, size->cols);
  const std::optional<Outcome> outcome =
      place.follow_outcome
          ? outcome_of(laid, all_rows.title, first.value_or(laid.rows.size()), answered)
          : std::nullopt;
  if (first && splits_question(all_rows.count, room)) {
    question_too_tall = question_too_tall_for(all_rows, *first, room);
    question_needs = window - room + all_rows.title + 2 + (all_rows.count - *first);
    for (std::size_t i = *first; i < laid.rows.size(); ++i) question.push_back(std::move(laid.rows[i]));
    laid.rows.resize(*first);
    for (KeptRows::Block& block : laid.blocks) block.end = std::min(block.end, laid.rows.size());
    std::erase_if(laid.blocks, [](const KeptRows::Block& b) { return b.first >= b.end; });
    room -= question_too_tall ? 1 : question.size();
  }
  if (place.cols != size->cols || place.rows != size->rows) {
    place.cols = size->cols;
    place.rows = size->rows;
    place.windowed = false;
  }
  if (laid.rows.size() <= room && !place.windowed) return false;
  const ScreenRows rows = screen_rows_of(laid);
  ScreenView view = place.windowed ? view_at(rows, room, place.place)
                                   : first_view(laid, room, place.from_top,
                                                static_cast<std::size_t>(-1), answered);
  if (scroll > 0) view = page_down(rows, room, view);
  if (scroll < 0) view = page_up(rows, room, view);
  // The run followed is one of the head's, never the question's own rows (kept together too, and
  // whole on their row when the answer goes on the row under them).
  std::optional<RowRun> followed =
      !place.follow_last_run ? std::nullopt
      : place.followed_run   ? run_together(laid, *place.followed_run)
                           : last_run_together(laid, first.value_or(static_cast<std::size_t>(-1)));
  if (outcome)
    followed = view_showing(rows, room, view, outcome->all).shows_whole(outcome->all)
                   ? outcome->all
                   : outcome->last;
  if (scroll == 0 && followed) view = view_showing(rows, room, view, *followed);
  std::size_t rows_in_notices = 0;
  for (const RowRun& run : view.too_tall) rows_in_notices += run.size();
  auto window_for = [&](RowRun run) { return window_showing_whole(all_rows, first, rows_under, window, run); };
  // The window a notice names: the one each run it stands for is whole in.
  auto notice_window = [&](RowRun notice) {
    std::size_t needs = 0;
    for (const RowRun& run : runs_within(rows, notice)) needs = std::max(needs, window_for(run));
    return needs;
  };
  if (question_too_tall && !view.too_tall.empty() && rows_in_notices == view.end - view.first) {
    // A head's view that would hold nothing but a notice above the question's: one notice says
    // the window the screen needs, in which the question and the runs it stands for are whole,
    // and the head's rows are counted.
    for (const RowRun& run : view.too_tall) question_needs = std::max(question_needs, notice_window(run));
    ScreenView counted;
    counted.count = rows.count;
    counted.title = view.title;
    counted.first = counted.end = view.first;
    counted.counts_share_a_row = true;
    view = counted;
  }
  place.last_run_shown = !followed || view.shows_whole(*followed);
  // A run of the head too tall for its view that ends the view, right above the question's notice,
  // is that notice's too: one row says the window in which the question and the run are both whole
  // (the run in the room the head has once the question is shown), not two rows alike. The rows
  // left out around the view are counted as they are.
  ScreenView drawn = view;
  if (question_too_tall && !view.too_tall.empty() && view.too_tall.back().end == view.end) {
    const RowRun run = view.too_tall.back();
    question_needs = std::max(question_needs, notice_window(run));
    drawn.too_tall.pop_back();
    drawn.end = run.first;
    drawn.count -= run.size();
  }
  std::string text = draw_head(laid, drawn, room, window, window_for);
  // The question and the answer's row follow the view's last row: a last page shorter than the
  // room leaves its blank rows under them, not between the head and its question.
  std::size_t line = drawn.lines();
  if (question_too_tall) {
    text += fmt::format("\x1b[{};1H\r\x1b[2K", line + 1);
    text += paint(color::kGold, needs_window_notice(question_needs, ui_is_english()));
    ++line;
  }
  // A value that goes on from the question's last row into the answer's row is one run with it.
  const bool into_open_row = !question_too_tall && question_in_open_row && !question.empty() && question.back().goes_on;
  if (!question_too_tall) {
    for (std::size_t q = 0; q < question.size(); ++q) {
      const KeptRows::Row& row = question[q];
      // A value's rows are one run, which the terminal wraps from a full row into the next.
      const bool goes_on = row.goes_on && (q + 1 < question.size() || into_open_row);
      const bool goes_on_here = q > 0 && question[q - 1].goes_on;
      if (!goes_on_here) {
        text += fmt::format("\x1b[{};1H\r\x1b[2K", line + 1);
        if (goes_on) text += mark_text(Mark::whole_open);
      }
      text += row.colour;
      text += row.text;
      if (goes_on_here && !goes_on) text += mark_text(Mark::whole_close);
      if (!goes_on) text += color::kReset;
      ++line;
    }
  }
  if (!into_open_row) text += fmt::format("\x1b[{};1H\r\x1b[2K", line + 1);
  // The answer's row holds the question's last part when the answer goes on after it: with the
  // question replaced by its notice, the answer is typed on a row of its own.
  if (!(question_too_tall && question_in_open_row)) {
    text += laid.open.colour;
    text += laid.open.text;
  }
  if (into_open_row) text += mark_text(Mark::whole_close);
  out_unkept(text);
  secure_wipe(text.data(), text.size());
  for (KeptRows::Row& row : question) secure_wipe(row.text.data(), row.text.size());
  flush_quietly();
  place.windowed = !view.whole();
  place.rows_below = view.below() > 0;
  place.place = place_of(view);
  return true;
}

}  // namespace

}  // namespace zub::app
