#include "app/screen_layout.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/console.hpp"
#include "app/palette.hpp"
#include "app/shell.hpp"
#include "app/text.hpp"
#include "core/bytes.hpp"
#include "core/escapes.hpp"
#include "core/peer_marks.hpp"
#include "core/row_fit.hpp"

namespace zub::app {
namespace {

constexpr Text kRowAbove{"↑ 1 row", "↑ строк: 1"};
constexpr Text kRowsAbove{"↑ {} rows", "↑ строк: {}"};
constexpr Text kRowBelow{"↓ 1 row", "↓ строк: 1"};
constexpr Text kRowsBelow{"↓ {} rows", "↓ строк: {}"};
constexpr Text kNeedsWindow{"(needs a window of {} rows)", "(нужно окно от {} строк)"};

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
    if (i >= shown_from && row[i] != '\r' && row[i] != '\b' && row[i] != '\a') out.text += row[i];
    ++i;
  }
  if (shown_from >= row.size()) out.colour = colour;
  return out;
}

bool blank_row(const KeptRows::Row& row) {
  return without_escape_sequences(row.text).find_first_not_of(' ') == std::string::npos;
}

std::string counter(Text one, Text many, std::size_t n, bool english) {
  const std::string words =
      n == 1 ? std::string(one(english)) : fmt::format(fmt::runtime(many(english)), n);
  return paint(color::kDim, "  " + words);
}

}  // namespace

KeptRows::~KeptRows() {
  for (Row& row : rows) {
    secure_wipe(row.text.data(), row.text.size());
    secure_wipe(row.colour.data(), row.colour.size());
  }
}

KeptRows lay_out_kept(std::size_t mark, std::size_t width) {
  const SecretBytes kept = screen_copy(mark);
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
  std::size_t rows_done = 0;
  auto feed = [&](std::string_view piece) {
    const std::size_t from = fitted.size();
    fitted += fit.fit(piece, width);
    rows_done += static_cast<std::size_t>(std::count(fitted.begin() + static_cast<std::ptrdiff_t>(from),
                                                     fitted.end(), '\n'));
  };
  int depth = 0;
  std::size_t block_first = 0;
  std::size_t start = 0;
  for (std::size_t at = text.find('\xEF'); at != std::string_view::npos; at = text.find('\xEF', at + 1)) {
    const auto found = mark_at(text, at);
    if (!found) continue;
    const int mark_kind = block_mark(found->kind);
    at += found->length - 1;
    if (mark_kind == 0) continue;
    feed(text.substr(start, at + 1 - start));
    start = at + 1;
    if (mark_kind > 0 && depth++ == 0) block_first = rows_done;
    if (mark_kind < 0 && depth > 0 && --depth == 0) {
      const std::size_t end = rows_done + (fit.column() > 0 ? 1 : 0);
      if (end > block_first) laid.blocks.push_back({block_first, end});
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
  for (KeptRows::Block& block : laid.blocks) block.end = std::min(block.end, laid.rows.size());
  std::erase_if(laid.blocks, [](const KeptRows::Block& b) { return b.end <= b.first; });
  return laid;
}

HeadView place_head(const KeptRows& head, std::size_t room, std::optional<std::size_t> first,
                    bool from_top) {
  const std::size_t total = head.rows.size();
  HeadView view;
  if (total <= room) {
    view.end = total;
    return view;
  }
  // The title: the first row, and the one after it when the first is blank.
  view.title = total > 1 && blank_row(head.rows[0]) ? 2 : 1;
  if (room < view.title + 3) view.title = room >= 2 ? 1 : 0;
  const std::size_t body = room - view.title;
  // The window from `at`: a row for each count it needs. A window of two rows has no room for
  // both counts: it stands at the head's start or at its end. A window of one row is its count.
  auto window_from = [&](std::size_t at) {
    HeadView v = view;
    if (body < 2) {
      v.first = v.end = view.title;
      v.below = total - view.title;
      return v;
    }
    if (body < 3 && at > view.title) at = total - 1;
    v.first = std::clamp(at, view.title, total - 1);
    v.above = v.first - view.title;
    std::size_t shown = body - (v.above > 0 ? 1 : 0);
    if (total - v.first > shown) --shown;
    shown = std::max<std::size_t>(shown, 1);
    v.end = std::min(total, v.first + shown);
    v.below = total - v.end;
    return v;
  };
  // The last first row: the window that ends with the head.
  std::size_t last_first = view.title;
  while (last_first + 1 < total && window_from(last_first).end < total) ++last_first;
  std::size_t at = first ? std::min(*first, last_first) : (from_top ? view.title : last_first);
  view = window_from(at);
  if (body < 2) return view;
  // Drawn anew, the window shows the head's last block (what a confirmation confirms, the key a
  // screen is for) whole when it can, moving from its start or end no further than that needs.
  if (!first && !head.blocks.empty()) {
    const KeptRows::Block& last = head.blocks.back();
    if (last.first >= view.title && last.end - last.first <= body - 2) {
      if (last.first < view.first) view = window_from(last.first);
      while (view.end < last.end && view.first < last_first) view = window_from(view.first + 1);
    }
  }
  // A block the window's edge would cut: the window moves to show it whole when it can.
  for (int pass = 0; pass < 3; ++pass) {
    bool moved = false;
    for (const KeptRows::Block& block : head.blocks) {
      if (block.first < view.title) continue;
      const bool cut_above = block.first < view.first && block.end > view.first;
      const bool cut_below = block.first < view.end && block.end > view.end;
      if (!cut_above && !cut_below) continue;
      const std::size_t tall = block.end - block.first;
      if (tall > body - 2) continue;
      if (cut_above) {
        view = window_from(block.first);
      } else {
        std::size_t to = view.first;
        while (to < last_first && window_from(to).end < block.end) ++to;
        view = window_from(to);
      }
      moved = true;
    }
    if (!moved) break;
  }
  for (const KeptRows::Block& block : head.blocks) {
    if (block.first < view.title || block.end <= view.first || block.first >= view.end) continue;
    const std::size_t shown = view.end - view.first;
    const std::size_t tall = block.end - block.first;
    if (block.first >= view.first && block.end <= view.end) continue;
    view.needs = std::max(view.needs, tall > shown ? tall - shown : 1);
  }
  return view;
}

std::string draw_head(const KeptRows& head, const HeadView& view, std::size_t window_rows) {
  const bool english = ui_is_english();
  std::string text = "\x1b[H\x1b[2J";
  auto row = [&](const KeptRows::Row& r) {
    text += "\r";
    text += r.colour;
    text += r.text;
    text += color::kReset;
    text += "\n";
  };
  for (std::size_t i = 0; i < view.title && i < head.rows.size(); ++i) row(head.rows[i]);
  if (view.above > 0) text += counter(kRowAbove, kRowsAbove, view.above, english) + "\n";
  for (std::size_t i = view.first; i < view.end; ++i) {
    // A block the window cuts is not shown in part: one row says the height it needs.
    const auto cut = std::find_if(head.blocks.begin(), head.blocks.end(), [&](const KeptRows::Block& b) {
      return b.first >= view.title && b.first <= i && i < b.end &&
             !(b.first >= view.first && b.end <= view.end);
    });
    if (cut == head.blocks.end()) {
      row(head.rows[i]);
      continue;
    }
    if (i == std::max(cut->first, view.first))
      text += paint(color::kGold, fmt::format(fmt::runtime(kNeedsWindow(english)), window_rows + view.needs));
    text += "\n";
  }
  if (view.below > 0) text += counter(kRowBelow, kRowsBelow, view.below, english) + "\n";
  return text;
}

bool draw_fitted_screen(std::size_t mark, std::size_t rows_under, HeadPlace& place, int scroll) {
  const auto size = term().size();
  if (!size || size->rows < 2) return false;
  KeptRows laid = lay_out_kept(mark, size->cols);
  const std::size_t window = size->rows;
  std::size_t room = window > 1 + rows_under ? window - 1 - rows_under : 1;
  // A prompt that left its row for the answer (a long question) is the head's last row: it stays
  // in view above the answer's row, whatever the head's window shows.
  std::optional<KeptRows::Row> question;
  if (laid.rows.size() > room && room > 2 && blank_row(laid.open) && !blank_row(laid.rows.back())) {
    question = std::move(laid.rows.back());
    laid.rows.pop_back();
    for (KeptRows::Block& block : laid.blocks) block.end = std::min(block.end, laid.rows.size());
    std::erase_if(laid.blocks, [](const KeptRows::Block& b) { return b.first >= b.end; });
    --room;
  }
  if (place.cols != size->cols || place.rows != size->rows) {
    place.first = 0;
    place.cols = size->cols;
    place.rows = size->rows;
    if (place.windowed && scroll == 0) place.windowed = false;
  }
  if (laid.rows.size() <= room && !place.windowed) return false;
  std::optional<std::size_t> first;
  if (place.windowed) {
    first = place.first;
    if (scroll != 0) {
      const HeadView now = place_head(laid, room, first, place.from_top);
      const std::size_t page = std::max<std::size_t>(now.end - now.first, 2) - 1;
      first = scroll > 0 ? now.first + page : (now.first > page ? now.first - page : 0);
    }
  }
  const HeadView view = place_head(laid, room, first, place.from_top);
  std::string text = draw_head(laid, view, window);
  if (question) {
    text += fmt::format("\x1b[{};1H\r\x1b[2K", room + 1);
    text += question->colour;
    text += question->text;
    text += color::kReset;
    ++room;
  }
  text += fmt::format("\x1b[{};1H\r\x1b[2K", room + 1);
  text += laid.open.colour;
  text += laid.open.text;
  out_unkept(text);
  secure_wipe(text.data(), text.size());
  if (question) secure_wipe(question->text.data(), question->text.size());
  flush_quietly();
  place.windowed = view.above + view.below > 0;
  place.first = view.first;
  return true;
}

}  // namespace zub::app
