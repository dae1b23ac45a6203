#include "core/row_fit.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/columns.hpp"
#include "core/utf8.hpp"

namespace zub {
namespace row_fit_detail {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
// Longer than any sequence of the program's own: an unended one is dropped, not carried on.
constexpr std::size_t kLongestSequence = 4096;
constexpr std::size_t kNoWidth = std::numeric_limits<std::size_t>::max() / 4;

enum class SeqScan { kDone, kIncomplete, kMalformed };

struct SeqFound {
  SeqScan scan;
  std::size_t length;  // bytes of the sequence (kDone) or to drop (kMalformed)
};

// An escape sequence at the start of `text` (which starts with ESC).
SeqFound scan_sequence(std::string_view text) {
  if (text.size() < 2) return {SeqScan::kIncomplete, 0};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char kind = byte(1);
  if (kind == '[') {
    std::size_t i = 2;
    while (i < text.size() && byte(i) >= 0x20 && byte(i) <= 0x3F) ++i;
    if (i == text.size()) return {SeqScan::kIncomplete, 0};
    if (byte(i) >= 0x40 && byte(i) <= 0x7E) return {SeqScan::kDone, i + 1};
    return {SeqScan::kMalformed, i};
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
    for (std::size_t i = 2; i < text.size(); ++i) {
      if (kind == ']' && byte(i) == 0x07) return {SeqScan::kDone, i + 1};
      if (byte(i) == 0x1B) {
        if (i + 1 == text.size()) return {SeqScan::kIncomplete, 0};
        if (byte(i + 1) == '\\') return {SeqScan::kDone, i + 2};
        return {SeqScan::kMalformed, i};
      }
    }
    return {SeqScan::kIncomplete, 0};
  }
  if (kind >= 0x20 && kind <= 0x2F) {
    std::size_t i = 2;
    while (i < text.size() && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
    if (i == text.size()) return {SeqScan::kIncomplete, 0};
    if (byte(i) >= 0x30 && byte(i) <= 0x7E) return {SeqScan::kDone, i + 1};
    return {SeqScan::kMalformed, i};
  }
  if (kind >= 0x30 && kind <= 0x7E) return {SeqScan::kDone, 2};
  return {SeqScan::kMalformed, 1};
}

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

}  // namespace row_fit_detail

using row_fit_detail::at_least_one;
using row_fit_detail::csi_params;
using row_fit_detail::CsiParams;
using row_fit_detail::kLongestSequence;
using row_fit_detail::kNoWidth;
using row_fit_detail::kReplacement;
using row_fit_detail::scan_sequence;
using row_fit_detail::SeqFound;
using row_fit_detail::SeqScan;

std::size_t RowFit::position() const { return col_ >= width_ && width_ > 0 ? width_ - 1 : col_; }

std::string RowFit::release() {
  std::string out = std::move(held_);
  held_.clear();
  held_seqs_.clear();
  return out;
}

void RowFit::move_to(std::string_view seq, std::size_t col, std::string& out) {
  out += release();
  out += seq;
  col_ = std::min(col, width_ - 1);
  dropping_ = false;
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
  // No width and no move: in its place in the output, also inside a held or dropped row (a
  // colour's reset must still come).
  if (!held_.empty()) {
    held_ += seq;
    held_seqs_ += seq;
  } else {
    out += seq;
  }
}

void RowFit::text_char(std::string_view bytes, std::size_t columns, std::string& out) {
  if (dropping_) return;
  if (!held_.empty()) {
    if (columns == 0) {
      held_ += bytes;
      return;
    }
    // The row goes on past its last column: the mark replaces the character that filled it.
    out += kRowCutMark;
    out += held_seqs_;
    held_.clear();
    held_seqs_.clear();
    col_ = width_;
    dropping_ = true;
    return;
  }
  if (col_ + columns <= width_) {
    if (columns > 0 && col_ + columns == width_) {
      held_ = bytes;
      col_ = width_;
      return;
    }
    out += bytes;
    col_ += columns;
    return;
  }
  if (col_ < width_) {
    out += kRowCutMark;
    ++col_;
  }
  dropping_ = true;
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
  std::string joined;
  if (!carry_.empty()) {
    joined = std::move(carry_);
    carry_.clear();
    joined += text;
    text = joined;
  }
  out.reserve(out.size() + text.size() + 8);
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
      out += release();
      out += static_cast<char>(byte);
      col_ = 0;
      dropping_ = false;
      ++i;
      continue;
    }
    if (byte == '\b') {
      out += release();
      out += '\b';
      const std::size_t here = position();
      col_ = here > 0 ? here - 1 : 0;
      dropping_ = false;
      ++i;
      continue;
    }
    if (byte == '\t') {
      if (!dropping_ && held_.empty() && col_ < width_) {
        out += '\t';
        col_ = std::min((col_ / 8 + 1) * 8, width_ - 1);
      }
      ++i;
      continue;
    }
    if (byte == 0) {
      ++i;
      continue;
    }
    const Utf8Step step = utf8_decode_step(text.substr(i));
    if (!step.scalar) {
      const auto fault = utf8_fault(text.substr(i, 4));
      if (fault && fault->bad_length == 0 && fault->valid_up_to == 0 && text.size() - i < 4) {
        carry_.assign(text.substr(i));
        break;
      }
      text_char(kReplacement, 1, out);
    } else if (char_width(*step.scalar) < 0) {
      text_char(kReplacement, 1, out);
    } else {
      text_char(text.substr(i, step.length), char_columns(*step.scalar), out);
    }
    i += step.length;
  }
  return out;
}

}  // namespace zub
