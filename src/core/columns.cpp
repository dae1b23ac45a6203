/*
 * Counts the terminal columns of a text and breaks a text into rows. Widths come from a table of
 * code point ranges, which char_width searches and char_columns turns into what the console draws.
 * Two counters stand on that: text_columns, and shown_columns, which also gives escape sequences
 * no width by way of each_piece. wrap_words splits a text at its line feeds and hands each line to
 * wrap_line, which measures words with shown_columns and breaks long ones through each_piece.
 */
#include "core/columns.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/invisible.hpp"
#include "core/peer_marks.hpp"
#include "core/utf8.hpp"

namespace zub {
namespace columns_detail {

struct WidthRange {
  char32_t first;
  char32_t last;
  std::int8_t width;
};

constexpr WidthRange kRanges[] = {
#include "core/column_ranges.inc"
};

static_assert(std::is_sorted(std::begin(kRanges), std::end(kRanges),
                             [](const WidthRange& a, const WidthRange& b) { return a.last < b.first; }));

}  // namespace columns_detail

using columns_detail::kRanges;
using columns_detail::WidthRange;

int char_width(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return 1;
  // Finds the first range that starts after c, so the range before it is the candidate; a code
  // point before the first range or in a gap between two has width 1.
  auto it = std::upper_bound(std::begin(kRanges), std::end(kRanges), c,
                             [](char32_t value, const WidthRange& r) { return value < r.first; });
  if (it == std::begin(kRanges)) return 1;
  --it;
  return c <= it->last ? it->width : 1;
}

std::size_t char_columns(char32_t c) {
  // A noncharacter is shown escaped (core/peer_marks.hpp): "\u{fdd0}".
  if (is_noncharacter(c)) return noncharacter_columns(c);
  const int width = char_width(c);
  // Width 0 stays 0, so a combining character adds nothing; only the negative width becomes one
  // column.
  return width < 0 ? 1 : static_cast<std::size_t>(width);
}

std::size_t text_columns(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    // The console's marks are never drawn.
    if (const auto mark = mark_at(text)) {
      text.remove_prefix(mark->length);
      continue;
    }
    const Utf8Step step = utf8_decode_step(text);
    n += step.scalar ? char_columns(*step.scalar) : 1;
    text.remove_prefix(step.length);
  }
  return n;
}

namespace columns_detail {

// The length of the escape sequence at the start of `text` (which starts with ESC).
std::size_t sequence_length(std::string_view text) {
  if (text.size() < 2) return text.size();
  if (text[1] != '[') return 2;
  std::size_t i = 2;
  while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
  // The final byte belongs to the sequence: for ESC [ 3 1 m the loop stops at index 4 and the
  // length is 5. A sequence cut off by the text's end takes all that is left, hence the min.
  return std::min(i + 1, text.size());
}

// Calls `piece(bytes, columns)` for each character and escape sequence of `text`.
template <class Piece>
void each_piece(std::string_view text, Piece piece) {
  while (!text.empty()) {
    std::size_t length = 0;
    std::size_t columns = 0;
    if (text[0] == '\x1b') {
      length = sequence_length(text);
    } else if (const auto mark = mark_at(text)) {
      length = mark->length;
    } else {
      const Utf8Step step = utf8_decode_step(text);
      length = step.length;
      columns = step.scalar ? char_columns(*step.scalar) : 1;
    }
    // Sequences and marks arrive with 0 columns, so a caller can copy their bytes without counting
    // them.
    piece(text.substr(0, length), columns);
    text.remove_prefix(length);
  }
}

void wrap_line(std::string_view line, std::size_t columns, LongWords long_words, std::vector<std::string>& rows) {
  std::size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  // An indent over half the row would leave too little room: with 20 columns, 10 blanks are kept
  // and 12 are dropped, the latter because a gap at the start of a row is not written.
  if (indent > columns / 2) indent = 0;
  const std::string lead(indent, ' ');
  const std::size_t room = columns > indent ? columns - indent : 1;
  line.remove_prefix(indent);
  std::string row;
  std::size_t used = 0;
  bool any = false;
  auto end_row = [&] {
    rows.push_back(lead + row);
    row.clear();
    used = 0;
    any = true;
  };
  while (!line.empty()) {
    const std::size_t gap_end = std::min(line.find_first_not_of(' '), line.size());
    const std::string_view gap = line.substr(0, gap_end);
    line.remove_prefix(gap_end);
    // Blanks at the end of a line are dropped.
    if (line.empty()) break;
    const std::size_t word_end = std::min(line.find(' '), line.size());
    const std::string_view word = line.substr(0, word_end);
    line.remove_prefix(word_end);
    const std::size_t width = shown_columns(word);
    // The gap counts only if the word stays on this row: with room 10, 6 used, a gap of 1 and a
    // word of 4 make 11, so the row ends and the gap vanishes with it.
    if (used > 0 && used + gap.size() + width > room) end_row();
    if (used > 0) {
      row += gap;
      used += gap.size();
    }
    // A word wider than a whole row is broken where the row ends, or stands whole in its row.
    each_piece(word, [&](std::string_view bytes, std::size_t w) {
      // Pieces of no width never start a row, so a colour's end stays with its word. The test on
      // used keeps a character wider than the room from leaving an empty row before it.
      if (w > 0 && used + w > room && used > 0 && long_words == LongWords::broken) end_row();
      row += bytes;
      used += w;
    });
  }
  // An empty line still gives one row.
  if (!row.empty() || !any) end_row();
}

}  // namespace columns_detail

std::size_t shown_columns(std::string_view text) {
  std::size_t n = 0;
  columns_detail::each_piece(text, [&](std::string_view, std::size_t w) { n += w; });
  return n;
}

std::vector<std::string> wrap_words(std::string_view text, std::size_t columns, LongWords long_words) {
  std::vector<std::string> rows;
  for (;;) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (columns == 0)
      rows.emplace_back(text.substr(0, end));
    else
      columns_detail::wrap_line(text.substr(0, end), columns, long_words, rows);
    // Tested after the row is added, so an empty text gives one row and "a\n" gives two, the
    // second empty.
    if (end == text.size()) break;
    text.remove_prefix(end + 1);
  }
  return rows;
}

}  // namespace zub
