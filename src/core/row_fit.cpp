#include "core/row_fit.hpp"

#include <cctype>

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/bytes.hpp"
#include "core/columns.hpp"
#include "core/escapes.hpp"
#include "core/invisible.hpp"
#include "core/peer_marks.hpp"
#include "core/utf8.hpp"

namespace zub {
namespace row_fit_detail {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
// Longer than any sequence of the program's own: an unended one is dropped, not carried on.
constexpr std::size_t kLongestSequence = 4096;
constexpr std::size_t kNoWidth = std::numeric_limits<std::size_t>::max() / 4;
// A peer's cell that would begin with less room than this takes the program's last word of the
// row with it to the next row.
constexpr std::size_t kPeerCellRoom = 16;
// The most cells of a grid in a row: a seed phrase reads three words a row where the window has
// room, fewer where it has not.
constexpr std::size_t kCellsInRowMost = 3;

// The numeric parameters of a CSI sequence (ESC "[" params final); 0 stands for "not given".
struct CsiParams {
  bool priv = false;
  std::size_t first = 0;
  std::size_t second = 0;
  std::size_t count = 0;
};

CsiParams csi_params(std::string_view seq) {
  CsiParams p;
  std::string_view body = seq.substr(2, seq.size() - 3);
  if (!body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '<' || body[0] == '=')) {
    p.priv = true;
    return p;
  }
  std::size_t index = 0;
  while (true) {
    const std::size_t end = std::min(body.find(';'), body.size());
    std::size_t value = 0;
    std::from_chars(body.data(), body.data() + end, value);
    if (index == 0) p.first = value;
    if (index == 1) p.second = value;
    ++index;
    if (end == body.size()) break;
    body.remove_prefix(end + 1);
  }
  p.count = seq.size() > 3 ? index : 0;
  return p;
}

std::size_t at_least_one(std::size_t n) { return n == 0 ? 1 : n; }

// The columns of a peer's value of plain form whose text (after its opening mark) is `text`, up to
// its closing mark; npos when it does not end in this text or ends its line first (then it is
// taken for a long one).
std::size_t plain_value_columns(std::string_view text) {
  std::size_t columns = 0;
  int depth = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n' || byte == '\r') return std::string::npos;
    if (byte == 0x1B) {
      const SeqFound found = scan_sequence(text.substr(i));
      if (found.scan == SeqScan::kIncomplete) return std::string::npos;
      i += found.length;
      continue;
    }
    if (const auto mark = mark_at(text, i)) {
      if (mark->kind == Mark::plain_open || mark->kind == Mark::whole_open || mark->kind == Mark::peer_rows_open) ++depth;
      if (mark->kind == Mark::plain_close || mark->kind == Mark::whole_close || mark->kind == Mark::peer_rows_close) {
        if (depth == 0) return mark->kind == Mark::plain_close ? columns : std::string::npos;
        --depth;
      }
      i += mark->length;
      continue;
    }
    const Utf8Step step = utf8_decode_step(text.substr(i));
    if (!step.scalar) {
      ++columns;
    } else if (is_noncharacter(*step.scalar)) {
      columns += noncharacter_shown(*step.scalar).size();
    } else if (char_width(*step.scalar) < 0) {
      ++columns;
    } else {
      columns += char_columns(*step.scalar);
    }
    i += std::max<std::size_t>(step.length, 1);
  }
  return std::string::npos;
}

}  // namespace row_fit_detail

using row_fit_detail::at_least_one;
using row_fit_detail::kCellsInRowMost;
using row_fit_detail::csi_params;
using row_fit_detail::CsiParams;
using row_fit_detail::kLongestSequence;
using row_fit_detail::kNoWidth;
using row_fit_detail::kPeerCellRoom;
using row_fit_detail::kReplacement;
using row_fit_detail::plain_value_columns;


RowFit::~RowFit() { reset(); }

void RowFit::reset() {
  secure_wipe(pending_.data(), pending_.size());
  secure_wipe(held_.data(), held_.size());
  secure_wipe(carry_.data(), carry_.size());
  pending_.clear();
  held_.clear();
  held_seqs_.clear();
  carry_.clear();
  width_ = col_ = saved_col_ = 0;
  forget_breaks();
  after_blank_ = row_has_text_ = just_broke_ = dropping_ = row_one_word_ = false;
  first_char_col_ = std::string::npos;
  peer_depth_ = whole_depth_ = plain_depth_ = rows_depth_ = rule_depth_ = cell_depth_ = 0;
  cells_in_row_ = 0;
  value_in_row_ = false;
  value_columns_ = std::string::npos;
  measure_value_ = false;
  peer_break_at_ = std::string::npos;
  indent_ = 0;
  // rows_broken_ only ever grows: callers count the breaks between two readings.
}

std::size_t RowFit::position() const { return col_ >= width_ && width_ > 0 ? width_ - 1 : col_; }

void RowFit::forget_breaks() {
  break_at_ = std::string::npos;
  break_col_ = 0;
  last_char_at_ = std::string::npos;
  last_char_col_ = 0;
  last_letter_at_ = std::string::npos;
  last_letter_col_ = 0;
  value_start_at_ = std::string::npos;
  value_start_col_ = 0;
}

void RowFit::send(std::size_t n, std::string& out) {
  n = std::min(n, pending_.size());
  out.append(pending_, 0, n);
  // The row may have shown a secret: what moves down is wiped where it was.
  const std::size_t size = pending_.size();
  std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(n), pending_.end(), pending_.begin());
  secure_wipe(pending_.data() + (size - n), n);
  pending_.resize(size - n);
}

void RowFit::show_held() {
  pending_ += held_;
  secure_wipe(held_.data(), held_.size());
  held_.clear();
  held_seqs_.clear();
}

std::string RowFit::release() {
  show_held();
  std::string out;
  send(pending_.size(), out);
  forget_breaks();
  return out;
}

void RowFit::end_row(std::string& out) {
  show_held();
  send(pending_.size(), out);
  forget_breaks();
  after_blank_ = row_has_text_ = just_broke_ = dropping_ = false;
  first_char_col_ = std::string::npos;
  row_one_word_ = false;
  peer_depth_ = 0;  // a peer's words never go on past their row
  peer_break_at_ = std::string::npos;
  indent_ = 0;
  cells_in_row_ = 0;
  value_in_row_ = value_just_ended_ = false;
}

void RowFit::break_row(std::size_t at, std::size_t at_col, std::string& out, bool word_goes_on) {
  // A value (the program's own or a peer's of plain form) that fills its row and goes on: where the
  // row ends, not before the value's first character.
  const bool value_goes_on = in_value() && value_in_row_ && at == pending_.size();
  // A word of the program's own longer than a row (an address, a hash, a URL in a line of text)
  // is such a value too: one run that a selection copies as one line.
  word_goes_on = word_goes_on && at == pending_.size();
  send(at, out);
  if (value_goes_on || word_goes_on)
    out += value_wrap_;
  else
    out += '\n';
  ++rows_broken_;
  // A cell the break takes along is the new row's first.
  cells_in_row_ = cell_depth_ > 0 ? 1 : 0;
  value_in_row_ = false;
  col_ -= std::min(col_, at_col);
  // The rows a break makes are indented like the row they go on, as a paragraph's are; a whole
  // value (the program's own or a peer's of plain form) goes on at the row's start, as it is
  // echoed when typed, so that its rows copied together are the value without blanks put in.
  std::size_t indent = indent_ < width_ / 2 && !in_value() ? indent_ : 0;
  // A peer's text on rows of its own goes on two columns further in, so that its rows never begin
  // where the program's own do.
  if (!in_value() && plain_depth_ > 0 && indent + 2 <= width_ / 2) indent += 2;
  if (word_goes_on) indent = 0;
  // What the break carries down came from a row begun further left than the indent (a long word's
  // last piece, then a blank): the indent gives way rather than push it past the last column.
  indent = std::min(indent, width_ - std::min(width_, col_));
  out.append(indent, ' ');
  col_ += indent;
  forget_breaks();
  row_has_text_ = col_ > indent;
  first_char_col_ = row_has_text_ ? indent : std::string::npos;
  after_blank_ = false;
  value_just_ended_ = false;
  just_broke_ = col_ == indent;
}

void RowFit::move_to(std::string_view seq, std::size_t col, std::string& out) {
  end_row(out);
  out += seq;
  col_ = std::min(col, width_ - 1);
}

void RowFit::sequence(std::string_view seq, std::string& out) {
  const char final = seq.back();
  const std::size_t here = position();
  if (seq[1] == '[') {
    const CsiParams p = csi_params(seq);
    if (!p.priv) {
      switch (final) {
        case 'H':
        case 'f':
          return move_to(seq, at_least_one(p.second) - 1, out);
        case 'G':
        case '`':
          return move_to(seq, at_least_one(p.first) - 1, out);
        case 'C':
        case 'a':
          return move_to(seq, here + at_least_one(p.first), out);
        case 'D':
          return move_to(seq, here - std::min(here, at_least_one(p.first)), out);
        case 'E':
        case 'F':
          return move_to(seq, 0, out);
        case 'A':
        case 'B':
        case 'd':
        case 'e':
          return move_to(seq, here, out);
        case 's':
          if (p.count == 0) saved_col_ = col_;
          break;
        case 'u':
          return move_to(seq, saved_col_, out);
        default:
          break;
      }
    }
  } else if (seq.size() == 2) {
    switch (final) {
      case '7':
        saved_col_ = col_;
        break;
      case '8':
        return move_to(seq, saved_col_, out);
      case 'c':
      case 'E':
        return move_to(seq, 0, out);
      case 'D':
      case 'M':
        return move_to(seq, here, out);
      default:
        break;
    }
  }
  // No width and no move: in its place in the row, also inside a held or dropped cell (a
  // colour's reset must still come).
  if (!held_.empty()) {
    held_ += seq;
    held_seqs_ += seq;
  } else {
    pending_ += seq;
  }
}

void RowFit::own_blank() {
  value_start_at_ = std::string::npos;
  value_just_ended_ = false;
  if (just_broke_) return;  // a row begun by a break starts with a word
  if (col_ + 1 <= width_) {
    pending_ += ' ';
    ++col_;
    after_blank_ = true;
    if (!row_has_text_ && col_ == indent_ + 1) indent_ = col_;
    return;
  }
  // The row is full: the blank is where it breaks, once a word follows it. A line that ends here
  // (a prompt's trailing blank before its line feed) makes no empty row.
  after_blank_ = true;
}

void RowFit::own_char(std::string_view bytes, std::size_t columns, std::string& out) {
  if (columns > width_) {  // wider than the whole window: shown as the one-column U+FFFD
    bytes = kReplacement;
    columns = 1;
  }
  if (columns > 0) {
    if (after_blank_ && row_has_text_) {
      break_at_ = pending_.size();
      break_col_ = col_;
    }
    // Whether the row's text is one word of the program's own, begun where its text begins.
    if (!row_has_text_)
      row_one_word_ = whole_depth_ == 0 && cell_depth_ == 0;
    else if (after_blank_ || whole_depth_ > 0 || cell_depth_ > 0)
      row_one_word_ = false;
    // A peer's text on rows of its own and a peer's JSON line of plain form never leave closing
    // punctuation alone on a row: what passes the edge there takes the last letter with it. A
    // value in a peer's text on rows of its own (a token, with what closes it) is one run, which
    // goes on whole to the next row with what closes it where it began after other text in this
    // one, and else breaks only where the row is full; so does a token right before what closes it.
    const bool punctuation = bytes.size() == 1 && std::ispunct(static_cast<unsigned char>(bytes[0])) != 0;
    const bool closing = bytes.size() == 1 && std::string_view("\",}]").find(bytes[0]) != std::string_view::npos;
    const bool peer_rows_text = plain_depth_ > 0 && !in_value();
    const bool json_line_value = plain_depth_ > 0 && in_value() && rows_depth_ == 0;
    const bool letter_goes_on = (peer_rows_text && punctuation) || (json_line_value && closing);
    const bool value_moves = closing && value_start_at_ != std::string::npos && first_char_col_ != std::string::npos &&
                             value_start_col_ > first_char_col_;
    if (col_ + columns > width_) {
      // Break after the row's last blank; without one (a word as long as the row, or text that
      // follows a peer's cell), where the row ends.
      // A peer's short word (a status, a count) goes whole to the next row rather than be split
      // mid-word after its label; a value to copy (an id, an address, a hash) goes on after its
      // label as one run the terminal wraps, so that a copy holds the label and the value in one
      // line.
      constexpr std::size_t kShortWordColumns = 16;
      const bool short_value_moves = in_value() && plain_depth_ > 0 && value_start_at_ != std::string::npos &&
                                     value_columns_ <= std::min(width_, kShortWordColumns) &&
                                     first_char_col_ != std::string::npos && value_start_col_ > first_char_col_;
      if (break_at_ != std::string::npos && break_col_ > 0) {
        break_row(break_at_, break_col_, out);
        // The word after the blank begins the next row.
        row_one_word_ = whole_depth_ == 0 && cell_depth_ == 0;
      } else if (value_moves || short_value_moves) {
        break_row(value_start_at_, value_start_col_, out);
        value_in_row_ = true;
      } else if (letter_goes_on && last_letter_at_ != std::string::npos && first_char_col_ != std::string::npos &&
                 last_letter_col_ > first_char_col_) {
        break_row(last_letter_at_, last_letter_col_, out);
      } else {
        break_row(pending_.size(), col_, out, row_one_word_ || (value_just_ended_ && punctuation));
      }
      if (col_ + columns > width_) break_row(pending_.size(), col_, out, row_one_word_);
    }
    if (first_char_col_ == std::string::npos) first_char_col_ = col_;
    if (in_value()) value_in_row_ = true;
    if (!in_value() && !closing) value_start_at_ = std::string::npos;
    if (plain_depth_ > 0 && !punctuation) {
      last_letter_at_ = pending_.size();
      last_letter_col_ = col_;
    }
    after_blank_ = false;
    value_just_ended_ = false;
    row_has_text_ = true;
    just_broke_ = false;
    last_char_at_ = pending_.size();
    last_char_col_ = col_;
  }
  pending_ += bytes;
  col_ += columns;
}

void RowFit::peer_open() {
  if (peer_depth_++ > 0) return;
  // With little room left, the cell may take the program's last word of the row with it to the
  // next row, once it shows that it does not fit.
  const std::size_t room = width_ > col_ ? width_ - col_ : 0;
  const std::size_t wanted = std::min(kPeerCellRoom, width_ / 3);
  peer_break_at_ = std::string::npos;
  if (room < wanted && break_at_ != std::string::npos && break_col_ > 0 &&
      (col_ - break_col_ + wanted <= width_ || room == 0)) {
    peer_break_at_ = break_at_;
    peer_break_col_ = break_col_;
  } else if (room == 0 && last_char_at_ != std::string::npos && last_char_col_ > 0) {
    // A word of ours that ends at the last column with the cell right after it: the word is
    // broken before its last character, which goes on in the next row with the cell, as a word
    // longer than the row would be. So the cell has room for its "…" and never begins a row.
    peer_break_at_ = last_char_at_;
    peer_break_col_ = last_char_col_;
  }
  // No other break may move the cell to the start of a row.
  forget_breaks();
  row_one_word_ = false;
  last_char_at_ = std::string::npos;
  dropping_ = col_ >= width_ && peer_break_at_ == std::string::npos;
  row_has_text_ = true;
  after_blank_ = just_broke_ = false;
}

void RowFit::peer_close() {
  if (peer_depth_ == 0 || --peer_depth_ > 0) return;
  show_held();
  dropping_ = false;
  peer_break_at_ = std::string::npos;
}

bool RowFit::peer_moves_down(std::string& out) {
  if (peer_break_at_ == std::string::npos) return false;
  show_held();
  break_row(peer_break_at_, peer_break_col_, out);
  peer_break_at_ = std::string::npos;
  return true;
}

void RowFit::peer_char(std::string_view bytes, std::size_t columns, std::string& out) {
  if (dropping_) return;
  if (!held_.empty()) {
    if (columns == 0) {
      held_ += bytes;
      return;
    }
    if (peer_moves_down(out)) return peer_char(bytes, columns, out);
    // The cell goes on past the row's last column: the mark replaces the character that filled it.
    pending_ += kRowCutMark;
    pending_ += held_seqs_;
    secure_wipe(held_.data(), held_.size());
    held_.clear();
    held_seqs_.clear();
    col_ = width_;
    dropping_ = true;
    return;
  }
  if (col_ + columns < width_ || columns == 0) {
    pending_ += bytes;
    col_ += columns;
    return;
  }
  if (col_ + columns == width_) {
    held_ = bytes;
    col_ = width_;
    return;
  }
  if (peer_moves_down(out)) return peer_char(bytes, columns, out);
  if (col_ < width_) {
    pending_ += kRowCutMark;
    ++col_;
  }
  dropping_ = true;
}

void RowFit::take_mark(Mark kind, std::string& out) {
  switch (kind) {
    case Mark::peer_open:
      return peer_open();
    case Mark::peer_close:
      return peer_close();
    case Mark::whole_open:
    case Mark::plain_open:
    case Mark::peer_rows_open:
      // Nothing before a whole value breaks for it: it goes on where its row is. A peer's value of
      // plain form is one, and a peer's text on rows of its own is broken as one, its rows
      // indented further.
    {
      const bool in_value_before = in_value();
      if (whole_depth_++ == 0) {
        forget_breaks();
        after_blank_ = false;
        row_one_word_ = false;
      }
      if (kind != Mark::whole_open) ++plain_depth_;
      if (kind == Mark::peer_rows_open) ++rows_depth_;
      // A value that begins here has no character in the row yet.
      if (!in_value_before) value_in_row_ = false;
      value_start_at_ = std::string::npos;
      if (!in_value_before && kind == Mark::plain_open) {
        value_start_at_ = pending_.size();
        value_start_col_ = col_;
      }
      return;
    }
    case Mark::whole_close:
    case Mark::plain_close:
    case Mark::peer_rows_close:
      if (whole_depth_ > 0) --whole_depth_;
      value_just_ended_ = kind == Mark::whole_close && whole_depth_ == 0 && value_in_row_;
      if (kind != Mark::whole_close && plain_depth_ > 0) --plain_depth_;
      if (kind == Mark::peer_rows_close && rows_depth_ > 0) --rows_depth_;
      return;
    case Mark::rule_open:
      ++rule_depth_;
      return;
    case Mark::rule_close:
      if (rule_depth_ > 0) --rule_depth_;
      return;
    case Mark::cell_open:
      // A row that holds its most cells already ends before the next one.
      row_one_word_ = false;
      if (cell_depth_ == 0 && peer_depth_ == 0) {
        if (cells_in_row_ >= kCellsInRowMost && row_has_text_) {
          show_held();
          break_row(pending_.size(), col_, out);
        }
        ++cells_in_row_;
      }
      ++cell_depth_;
      return;
    case Mark::cell_close:
      if (cell_depth_ > 0) --cell_depth_;
      return;
    case Mark::block_open:
    case Mark::block_close:  // for the layout, not the window
      return;
  }
}

void RowFit::put(std::string_view bytes, std::size_t columns, bool blank, std::string& out) {
  if (rule_depth_ > 0 && col_ + columns + 1 > width_) return;  // a rule ends a column short of the edge
  if (peer_depth_ > 0)
    peer_char(bytes, columns, out);
  else if (blank && whole_depth_ == 0 && cell_depth_ == 0)
    own_blank();
  else
    own_char(bytes, columns, out);
}

std::string RowFit::fit(std::string_view text, std::size_t width) {
  std::string out;
  if (width == 0) width = kNoWidth;
  if (width != width_) {
    out += release();
    width_ = width;
    col_ = std::min(col_, width_);
    saved_col_ = std::min(saved_col_, width_ - 1);
  }
  // The text may show a secret: what is made of it here is wiped once used (and sized up front,
  // so that no reallocation leaves a copy behind).
  std::string joined;
  struct WipeJoined {
    std::string& text;
    ~WipeJoined() { secure_wipe(text.data(), text.size()); }
  } wipe_joined{joined};
  if (!carry_.empty()) {
    joined.reserve(carry_.size() + text.size());
    joined += carry_;
    secure_wipe(carry_.data(), carry_.size());
    carry_.clear();
    joined += text;
    text = joined;
  }
  out.reserve(out.size() + 3 * text.size() + pending_.size() + 16);
  if (pending_.capacity() < 4 * width_ + 256 && width_ != kNoWidth) {
    std::string bigger;
    bigger.reserve(8 * width_ + 1024);
    bigger += pending_;
    secure_wipe(pending_.data(), pending_.size());
    pending_.swap(bigger);
  }
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0x1B) {
      const SeqFound found = scan_sequence(text.substr(i));
      if (found.scan == SeqScan::kIncomplete) {
        if (text.size() - i <= kLongestSequence) carry_.assign(text.substr(i));
        break;
      }
      if (found.scan == SeqScan::kDone) sequence(text.substr(i, found.length), out);
      i += found.length;
      continue;
    }
    if (byte == '\n' || byte == '\r') {
      end_row(out);
      out += static_cast<char>(byte);
      col_ = 0;
      ++i;
      continue;
    }
    if (byte == '\b') {
      end_row(out);
      out += '\b';
      const std::size_t here = position();
      col_ = here > 0 ? here - 1 : 0;
      ++i;
      continue;
    }
    if (byte == '\t') {
      if (!dropping_ && held_.empty() && col_ < width_) {
        pending_ += '\t';
        col_ = std::min((col_ / 8 + 1) * 8, width_ - 1);
      }
      ++i;
      continue;
    }
    if (byte == 0) {
      ++i;
      continue;
    }
    if (byte == 0x07) {  // the bell: no width, nothing drawn
      if (!held_.empty()) {
        held_ += '\a';
        held_seqs_ += '\a';
      } else {
        pending_ += '\a';
      }
      ++i;
      continue;
    }
    // A peer's value of plain form is measured where its text begins, which may come with the
    // next text (the layout feeds it in pieces parted at the marks).
    if (measure_value_) {
      value_columns_ = plain_value_columns(text.substr(i));
      measure_value_ = false;
    }
    if (const auto mark = mark_at(text, i)) {
      if (mark->kind == Mark::plain_open && !in_value()) {
        value_columns_ = std::string::npos;
        measure_value_ = true;
      }
      take_mark(mark->kind, out);
      i += mark->length;
      continue;
    }
    if (mark_cut_short(text, i)) {  // the rest of the mark comes with the next text
      carry_.assign(text.substr(i));
      break;
    }
    const Utf8Step step = utf8_decode_step(text.substr(i));
    std::string_view bytes = text.substr(i, step.length);
    std::size_t columns = 1;
    if (!step.scalar) {
      const auto fault = utf8_fault(text.substr(i, 4));
      if (fault && fault->bad_length == 0 && fault->valid_up_to == 0 && text.size() - i < 4) {
        carry_.assign(text.substr(i));
        break;
      }
      bytes = kReplacement;
    } else if (is_noncharacter(*step.scalar)) {
      // No mark of the console's (those carry its tag): a character of the text, shown escaped.
      const std::string shown = noncharacter_shown(*step.scalar);
      for (const char c : shown) put(std::string_view(&c, 1), 1, false, out);
      i += step.length;
      continue;
    } else if (char_width(*step.scalar) < 0) {
      bytes = kReplacement;
    } else {
      columns = char_columns(*step.scalar);
    }
    put(bytes, columns, step.scalar && *step.scalar == U' ', out);
    i += step.length;
  }
  return out;
}

}  // namespace zub
