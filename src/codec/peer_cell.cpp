#include "codec/peer_cell.hpp"

#include "codec/text.hpp"

namespace zub::codec {
namespace peer_cell_detail {

bool between(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

constexpr std::string_view kCutMark = "\xE2\x80\xA6";  // "…", one column

}  // namespace peer_cell_detail

using peer_cell_detail::between;
using peer_cell_detail::kCutMark;

std::size_t char_columns(char32_t c) {
  if (between(c, 0x300, 0x36F) || between(c, 0x483, 0x489) || between(c, 0x591, 0x5BD) ||
      between(c, 0x610, 0x61A) || between(c, 0x64B, 0x65F) || between(c, 0x1AB0, 0x1AFF) ||
      between(c, 0x1DC0, 0x1DFF) || between(c, 0x200B, 0x200F) || between(c, 0x20D0, 0x20FF) ||
      between(c, 0xFE00, 0xFE0F) || between(c, 0xFE20, 0xFE2F) || c == 0xFEFF ||
      between(c, 0xE0100, 0xE01EF))
    return 0;
  if (between(c, 0x1100, 0x115F) || between(c, 0x231A, 0x231B) || between(c, 0x2329, 0x232A) ||
      between(c, 0x23E9, 0x23EC) || c == 0x23F0 || c == 0x23F3 || between(c, 0x25FD, 0x25FE) ||
      between(c, 0x2614, 0x2615) || between(c, 0x2648, 0x2653) || c == 0x267F || c == 0x2693 ||
      c == 0x26A1 || between(c, 0x26AA, 0x26AB) || between(c, 0x26BD, 0x26BE) ||
      between(c, 0x26C4, 0x26C5) || c == 0x26CE || c == 0x26D4 || c == 0x26EA ||
      between(c, 0x26F2, 0x26F3) || c == 0x26F5 || c == 0x26FA || c == 0x26FD || c == 0x2705 ||
      between(c, 0x270A, 0x270B) || c == 0x2728 || c == 0x274C || c == 0x274E ||
      between(c, 0x2753, 0x2755) || c == 0x2757 || between(c, 0x2795, 0x2797) || c == 0x27B0 ||
      c == 0x27BF || between(c, 0x2B1B, 0x2B1C) || c == 0x2B50 || c == 0x2B55 ||
      between(c, 0x2E80, 0x303E) || between(c, 0x3041, 0x33FF) || between(c, 0x3400, 0x4DBF) ||
      between(c, 0x4E00, 0x9FFF) || between(c, 0xA000, 0xA4CF) || between(c, 0xA960, 0xA97F) ||
      between(c, 0xAC00, 0xD7A3) || between(c, 0xF900, 0xFAFF) || between(c, 0xFE10, 0xFE19) ||
      between(c, 0xFE30, 0xFE6F) || between(c, 0xFF00, 0xFF60) || between(c, 0xFFE0, 0xFFE6) ||
      between(c, 0x16FE0, 0x16FE4) || between(c, 0x17000, 0x18CFF) ||
      between(c, 0x1B000, 0x1B2FF) || c == 0x1F004 || c == 0x1F0CF || c == 0x1F18E ||
      between(c, 0x1F191, 0x1F19A) || between(c, 0x1F200, 0x1F251) ||
      between(c, 0x1F300, 0x1F64F) || between(c, 0x1F680, 0x1F6FF) ||
      between(c, 0x1F7E0, 0x1F7EB) || between(c, 0x1F90C, 0x1F9FF) ||
      between(c, 0x1FA70, 0x1FAFF) || between(c, 0x20000, 0x3FFFD))
    return 2;
  return 1;
}

std::size_t text_columns(std::string_view text) {
  std::size_t n = 0;
  for (Utf8Char c : Utf8Chars(text)) n += char_columns(c.code_point);
  return n;
}

std::size_t row_room(std::string_view printed, std::size_t width) {
  if (width == 0) return 0;
  const std::size_t used = text_columns(printed);
  if (used == 0) return width;
  const std::size_t in_row = used % width;
  return in_row == 0 ? 0 : width - in_row;
}

std::string fit_columns(std::string_view text, std::size_t columns) {
  if (text_columns(text) <= columns) return utf8_lossy(text);
  if (columns == 0) return {};
  std::string out;
  std::size_t used = 0;
  for (Utf8Char c : Utf8Chars(text)) {
    const std::size_t w = char_columns(c.code_point);
    if (used + w > columns - 1) break;
    append_utf8(out, c.code_point);
    used += w;
  }
  out += kCutMark;
  return out;
}

std::vector<std::string> fold_columns(std::string_view text, std::size_t columns) {
  std::vector<std::string> pieces(1);
  std::size_t used = 0;
  for (Utf8Char c : Utf8Chars(text)) {
    const std::size_t w = char_columns(c.code_point);
    if (used > 0 && used + w > columns) {
      pieces.emplace_back();
      used = 0;
    }
    append_utf8(pieces.back(), c.code_point);
    used += w;
  }
  return pieces;
}

std::string peer_cell(std::string_view text, std::size_t columns) {
  // The peer rule already made every run of blanks one blank.
  return fit_columns(trim(peer_line(text)), columns);
}

}  // namespace zub::codec
