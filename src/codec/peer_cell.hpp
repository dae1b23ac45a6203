#pragma once
// A peer's text in one cell of a console row. The console draws rows of its own (a sender's
// mark, a status, a history line); a text that came from elsewhere must stay inside the room its
// row leaves it, or, padded with blanks or simply long, it wraps and its tail starts a row that
// looks like one of ours. So a cell is the peer rule (which folds runs of blanks to one) and a cut
// to the columns left, counted as the terminal counts them (wide characters take two).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/columns.hpp"

namespace zub::codec {

// The one count of columns (core/columns.hpp), the terminal's own.
using zub::char_columns;
using zub::text_columns;

// Columns left in a row of a window `width` columns wide once `printed` (a text without line
// feeds, which may wrap) stands in it. A text that ends exactly at the end of a row leaves 0:
// whatever came next would begin the next row.
std::size_t row_room(std::string_view printed, std::size_t width);

// A text that is already safe to print, cut to at most `columns` columns; a cut text ends with
// "…" inside that room.
std::string fit_columns(std::string_view text, std::size_t columns);

// A text that is already safe to print, in pieces of at most `columns` columns (at least one
// piece, and one column each when `columns` is 0), for a screen that shows all of it on rows of
// its own, each row started by the screen.
std::vector<std::string> fold_columns(std::string_view text, std::size_t columns);
// The same, with the first piece at most `first` columns (the room a row leaves after what it
// already holds; the first piece is empty when not even the first character fits there).
std::vector<std::string> fold_columns(std::string_view text, std::size_t columns, std::size_t first);

// A peer's text as a cell: `peer_line` (which leaves every run of blanks one blank), the blank
// at either end dropped, then `fit_columns`.
std::string peer_cell(std::string_view text, std::size_t columns);

// A peer's text on rows of its own (a node's reply): `peer_line` cut to `n` characters, the blank
// at either end dropped. While the console's marks are on it stands between the marks of a peer's
// rows (core/peer_marks.hpp), which the console's writer breaks where a row of the window ends, at
// whatever width the screen is laid out in, going on in rows indented two columns more than the
// row it began on: no row begins with the peer's words, and a resize lays it out again. Each of
// its values of plain form (a JSON string that is a token and no member's name: a hash, an id)
// stands between the marks of a peer's value of plain form, which the layout shows whole or not
// at all, one run from where it begins (its rows not indented), which a selection copies as one
// line.
std::string peer_rows(std::string_view text, std::size_t n);

// Whether a text is a line of JSON made only of names, numbers and values of plain form, as a
// reply's JSON is written (indentation, and one blank only after a name's colon), and no longer
// than a value of plain form may be with its name.
bool is_plain_json_line(std::string_view text);

// Which of a value a row shows is a peer's, and when that is of plain form.
enum class PlainForm {
  // The value is a peer's, as received or as the peer rule gave it out: of plain form when it is
  // a token (is_plain_token).
  token,
  // The value is a text of the program's own in which the peer rule marked a peer's values (a row
  // of a node's status): each of them must be a token or a line of JSON of plain form. Where
  // nothing is marked (outside the console) all of it is the program's.
  marked_token_or_json,
};

// A value a peer sent (an id, a hash, a status word) in the row that `lead` (the row's text before
// it, without colours) began in a window `columns` wide (0: not known). Of plain form it is shown
// whole: while the console's marks are on it stands between the marks of a peer's value of plain
// form (core/peer_marks.hpp), which the console's writer breaks only where a row ends, one run as
// a value of the program's own is, which a selection copies as one line. Anything else is a cell (`peer_cell`) cut to
// the room the row leaves it, or only through the peer rule when `columns` is 0, for the console's
// writer to cut at the window's edge.
std::string row_value(std::string_view lead, std::string_view value, std::size_t columns,
                      PlainForm form = PlainForm::token);

}  // namespace zub::codec
