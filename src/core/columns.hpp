#pragma once
// How many columns of a terminal a character takes. One table, made from the C library's
// wcwidth in a UTF-8 locale (tools/columns/column_table.c), so that what the console counts is
// what the terminal draws, whatever locale the user runs in: the console's writer cuts its rows
// with it, and every screen that lines up columns counts with it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

// The width wcwidth gives a code point in a UTF-8 locale: 0, 1 or 2, or -1 for one that is not
// printable (controls, surrogates, unassigned code points).
int char_width(char32_t c);

// Columns the console gives a character: its width, with a character that is not printable
// counted as the one column of the U+FFFD the console's writer draws in its place, and a
// noncharacter as the columns of its escape (`\u{fdd0}`: core/peer_marks.hpp).
std::size_t char_columns(char32_t c);

// Columns of a text that holds no controls (an invalid sequence counts as one replaced
// character; the console's marks take none).
std::size_t text_columns(std::string_view text);

// Columns of a text of the program's own, whose escape sequences (colours) take none.
std::size_t shown_columns(std::string_view text);

// What becomes of a word longer than a row: broken where the row ends (a menu's label, under
// itself in its column), or kept whole on a row of its own, longer than the others, for the
// console's writer to write as one run the terminal wraps at its edge (an address or a URL in a
// paragraph, which a selection then copies as one line).
enum class LongWords { broken, whole };

// A text of the program's own as rows of at most `columns` columns, broken at blanks: each line
// of it (a line feed ends one) becomes one or more rows, its rows after the first indented like
// the first; a word longer than a row is as `long_words` says. With `columns` 0 (the width is not
// known) every line is one row.
std::vector<std::string> wrap_words(std::string_view text, std::size_t columns,
                                    LongWords long_words = LongWords::broken);

}  // namespace zub
