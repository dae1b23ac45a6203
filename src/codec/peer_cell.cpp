#include "codec/peer_cell.hpp"

#include "codec/text.hpp"
#include "core/peer_marks.hpp"

namespace zub::codec {
namespace peer_cell_detail {

constexpr std::string_view kCutMark = "\xE2\x80\xA6";  // "…", one column

}  // namespace peer_cell_detail

using peer_cell_detail::kCutMark;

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
  int open = 0;  // marks of a peer's words opened and not yet closed
  for (Utf8Char c : Utf8Chars(text)) {
    if (c.valid && c.code_point == kPeerOpenPoint) ++open;
    if (c.valid && c.code_point == kPeerClosePoint) --open;
    const std::size_t w = char_columns(c.code_point);
    if (used + w > columns - 1) break;
    append_utf8(out, c.code_point);
    used += w;
  }
  out += kCutMark;
  for (; open > 0; --open) out += kPeerClose;
  return out;
}

std::vector<std::string> fold_columns(std::string_view text, std::size_t columns) {
  return fold_columns(text, columns, columns);
}

std::vector<std::string> fold_columns(std::string_view text, std::size_t columns, std::size_t first) {
  std::vector<std::string> pieces(1);
  std::size_t used = 0;
  std::size_t room = first;
  int open = 0;  // marks of a peer's words opened and not yet closed
  for (Utf8Char c : Utf8Chars(text)) {
    const std::size_t w = char_columns(c.code_point);
    // A piece holds at least one character, unless it is a first one shorter than the rest.
    if (w > 0 && used + w > room && (used > 0 || room < columns)) {
      // Each piece is a row of its own: a peer's words it holds are closed in it and opened
      // again in the next, so the writer knows them as the peer's on every row.
      for (int i = 0; i < open; ++i) pieces.back() += kPeerClose;
      pieces.emplace_back();
      for (int i = 0; i < open; ++i) pieces.back() += kPeerOpen;
      used = 0;
      room = columns;
    }
    if (c.valid && c.code_point == kPeerOpenPoint) ++open;
    if (c.valid && c.code_point == kPeerClosePoint && open > 0) --open;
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
