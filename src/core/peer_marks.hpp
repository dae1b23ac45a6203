#pragma once
// The console's marks: what tells its writer (core/row_fit.hpp) and the screen's layout the kind
// of a run of text, beside the text it is written with.
//
// - A peer's words (what the peer rule gave out while the full-screen console runs): the writer
//   cuts them at the window's edge, where the program's own text is broken onto the next row and
//   never hidden.
// - A whole value of the program's own that the user reads or copies (a key, an address, a path):
//   broken only where a row of the window ends, never at its blanks, and shown by the layout whole
//   or not at all.
// - A block: rows the program writes that belong together (seed words, what a confirmation
//   confirms), shown whole or not at all.
// - A rule (a line of dashes under a title): shortened to the window, its last column left free.
// - A peer's value of plain form (an id, a hash: codec::row_value): a whole value, one run as the
//   program's own is, which a selection copies as one line.
// - A cell of a grid (a seed word and its number): a run of the program's own text whose blanks are
//   no place to break, so it stands whole in a row or begins the next one; at most three stand in
//   a row, so a grid is laid out at whatever width it is drawn in.
// - A peer's text on rows of its own (a node's reply: codec::peer_rows): broken by the writer where
//   a row ends, its rows going on indented two columns more than the row it began on, at whatever
//   width the screen is laid out in; its rows are rows of
//   the screen like any other, which a view of a low window may show in part, but for the values
//   of plain form in it (its hash, an id), each marked as one and shown whole or not at all.
//
// A mark is a noncharacter (U+FDD0-FDDD) followed by this run's tag: eight noncharacters of
// U+FDE0-FDEF drawn from the random source once, at start, and never shown. Only `mark_text`
// makes one, and every reader of marks finds them with `mark_at`: so no text of anyone's (a file
// name, a typed path, a name a peer sends) can hold a mark, whatever characters it holds. Any
// other noncharacter in a text is shown escaped (`\u{fdd0}`), on the console and on the command
// line alike. Outside the console (a command's output, a file, a pipe) the marks are left out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zub {

enum class Mark : std::uint8_t {
  peer_open,
  peer_close,
  whole_open,
  whole_close,
  block_open,
  block_close,
  rule_open,
  rule_close,
  plain_open,
  plain_close,
  peer_rows_open,
  peer_rows_close,
  cell_open,
  cell_close,
};

// The text of a mark: the one way to make one.
std::string_view mark_text(Mark kind);

// Draws this run's tag from `secret` (the program's random source, at start). Only the first call
// before any mark is made counts; a mark made first draws its tag from std::random_device.
void seed_marks(std::uint32_t secret);

// The mark that begins at text[pos], if one does: its kind and its length in bytes. A mark's
// code point without this run's tag is none.
struct MarkFound {
  Mark kind;
  std::size_t length;
};
std::optional<MarkFound> mark_at(std::string_view text, std::size_t pos = 0);
// Whether text[pos..] is the start of a mark that the text's end cuts short (a writer that takes
// text in pieces keeps it for the next piece).
bool mark_cut_short(std::string_view text, std::size_t pos);

// A noncharacter (core/invisible.hpp) as the console and the command line show it: `\u{fdd0}`,
// and the columns that takes.
std::string noncharacter_shown(char32_t c);
std::size_t noncharacter_columns(char32_t c);

// Whether the peer rule marks what it gives out (on only while the full-screen console runs).
void set_peer_marks(bool on);
bool peer_marks_on();

// Whether the text opens a peer's words it does not close (a text cut short): a caller that cuts
// closes them again.
bool peer_marks_open(std::string_view text);

// The text without its marks, every other byte as it was: a value taken out of a marked text to
// be compared, parsed or copied.
std::string without_marks(std::string_view text);
// The text as it leaves the console (a command's output, an error printed once the console
// ended): without its marks, and every other noncharacter shown escaped.
std::string shown_plain(std::string_view text);
// Whether `shown_plain` would change the text (it holds a noncharacter, a mark's included).
bool holds_noncharacter(std::string_view text);

}  // namespace zub
