#include "codec/peer_cell.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "codec/text.hpp"
#include "core/peer_marks.hpp"

namespace zub::codec {
namespace peer_cell_detail {

constexpr std::string_view kCutMark = "\xE2\x80\xA6";  // "…", one column

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A peer's value of plain form as the row shows it: between its marks while the console runs.
void append_plain(std::string& out, std::string_view plain) {
  if (plain.empty() || !peer_marks_on()) {
    out += plain;
    return;
  }
  out += mark_text(Mark::plain_open);
  out += plain;
  out += mark_text(Mark::plain_close);
}

// A text of the program's own with each of the peer's values in it (between a peer's words'
// marks) as a value of plain form, when all of them are of plain form; none otherwise.
std::optional<std::string> with_plain_parts(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  const std::string_view peer_open = mark_text(Mark::peer_open);
  const std::string_view peer_close = mark_text(Mark::peer_close);
  while (at < text.size()) {
    const std::size_t open = text.find(peer_open, at);
    out += without_marks(text.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
    if (open == std::string_view::npos) break;
    const std::size_t from = open + peer_open.size();
    const std::size_t close = text.find(peer_close, from);
    const std::string_view part =
        text.substr(from, close == std::string_view::npos ? std::string_view::npos : close - from);
    if (!is_plain_token(part) && !is_plain_json_line(part)) return std::nullopt;
    append_plain(out, part);
    at = close == std::string_view::npos ? text.size() : close + peer_close.size();
  }
  return out;
}

// A character the console's writer takes as punctuation: one that passes a row's end inside a
// peer's value of plain form takes the value's last letter with it to the next row.
bool is_ascii_punctuation(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x80 && std::ispunct(byte) != 0;
}

// A peer's line (a node's JSON reply) with each of its values of plain form (a string that is a
// token: a hash, an id, an address, not a member's name) between the marks of a peer's value of
// plain form, so that the layout keeps it whole. The punctuation after the value ("}, ",") goes
// with it: the writer moves the value's last letter to the next row with it.
std::string with_plain_values(std::string_view line) {
  struct Span {
    std::size_t open;
    std::size_t close;
  };
  std::vector<Span> spans;
  for (std::size_t at = line.find('"'); at != std::string_view::npos;) {
    std::size_t end = at + 1;
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
    if (end >= line.size()) break;  // a string the cut left open
    const std::size_t next = line.find_first_not_of(' ', end + 1);
    const bool name = next != std::string_view::npos && line[next] == ':';
    if (!name && is_plain_token(line.substr(at + 1, end - at - 1))) {
      std::size_t close = end + 1;
      while (close < line.size() && is_ascii_punctuation(line[close])) ++close;
      spans.push_back({at + 1, close});
    }
    at = line.find('"', end + 1);
  }
  std::string out;
  std::size_t from = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const std::size_t close = i + 1 < spans.size() ? std::min(spans[i].close, spans[i + 1].open) : spans[i].close;
    out += line.substr(from, spans[i].open - from);
    append_plain(out, line.substr(spans[i].open, close - spans[i].open));
    from = close;
  }
  out += line.substr(from);
  return out;
}

}  // namespace peer_cell_detail

using peer_cell_detail::append_plain;
using peer_cell_detail::is_ascii_alnum;
using peer_cell_detail::kCutMark;
using peer_cell_detail::with_plain_values;
using peer_cell_detail::with_plain_parts;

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
  for (std::size_t at = 0; at < text.size();) {
    if (const auto mark = mark_at(text, at)) {
      if (mark->kind == Mark::peer_open) ++open;
      if (mark->kind == Mark::peer_close) --open;
      out.append(text, at, mark->length);
      at += mark->length;
      continue;
    }
    const Utf8Char c = decode_utf8(text, at);
    const std::size_t w = char_columns(c.code_point);
    if (used + w > columns - 1) break;
    append_utf8(out, c.code_point);
    used += w;
    at += c.length;
  }
  out += kCutMark;
  for (; open > 0; --open) out += mark_text(Mark::peer_close);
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
  for (std::size_t at = 0; at < text.size();) {
    if (const auto mark = mark_at(text, at)) {
      if (mark->kind == Mark::peer_open) ++open;
      if (mark->kind == Mark::peer_close && open > 0) --open;
      pieces.back().append(text, at, mark->length);
      at += mark->length;
      continue;
    }
    const Utf8Char c = decode_utf8(text, at);
    at += c.length;
    const std::size_t w = char_columns(c.code_point);
    // A piece holds at least one character, unless it is a first one shorter than the rest.
    if (w > 0 && used + w > room && (used > 0 || room < columns)) {
      // Each piece is a row of its own: a peer's words it holds are closed in it and opened
      // again in the next, so the writer knows them as the peer's on every row.
      for (int i = 0; i < open; ++i) pieces.back() += mark_text(Mark::peer_close);
      pieces.emplace_back();
      for (int i = 0; i < open; ++i) pieces.back() += mark_text(Mark::peer_open);
      used = 0;
      room = columns;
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

std::string peer_rows(std::string_view text, std::size_t n) {
  // The line the peer rule gives, without the marks of a peer's words it stands between while the
  // console runs (those would have the writer cut it at the edge).
  const std::string line = without_marks(trim(peer_line(text, n)));
  if (line.empty() || !peer_marks_on()) return line;
  std::string out(mark_text(Mark::peer_rows_open));
  out += with_plain_values(line);
  out += mark_text(Mark::peer_rows_close);
  return out;
}

bool is_plain_json_line(std::string_view text) {
  // As long as a value of plain form may be (is_plain_token) with its name: a longer text is no
  // value to copy, and would fill rows of its own.
  constexpr std::size_t kMostChars = 160;
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos || text.size() > kMostChars) return false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == ' ') {
      if (at < 2 || text[at - 1] != ':' || text[at - 2] != '"') return false;
    } else if (!is_ascii_alnum(c) && std::string_view("_-.:,\"{}[]+").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::string row_value(std::string_view lead, std::string_view value, std::size_t columns, PlainForm form) {
  if (form == PlainForm::marked_token_or_json) {
    if (auto whole = with_plain_parts(value)) return std::move(*whole);
  } else if (const std::string plain = without_marks(value); is_plain_token(plain)) {
    std::string out;
    append_plain(out, plain);
    return out;
  }
  if (columns == 0) return form == PlainForm::token ? peer_line(value) : std::string(value);
  return peer_cell(value, std::min(kPeerTextChars, row_room(lead, columns)));
}

}  // namespace zub::codec
