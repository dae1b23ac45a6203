#pragma once
// The console's rows never wrap, and nothing of the program's own is ever hidden. Every text the
// full-screen console writes passes through a RowFit, which follows the cursor's column through
// it (line feeds, carriage returns and cursor moves included; escape sequences take no room):
//
// - The program's own text that would pass the last column goes on in the next row: the row is
//   broken after its last blank (a word longer than the row is broken where the row ends), so a
//   value, an address or a piece of advice is always shown whole, on as many rows as it needs.
//   The rows a break makes are indented like the row they go on. A word longer than a row (an
//   address, a hash, a URL in a line of text) goes on as a value of the program's own does, at
//   the next row's start, one run.
// - A peer's words (what the peer rule gave out between the marks of core/peer_marks.hpp) are a
//   cell of their row and never begin one: when they would pass the last column, "…" takes the
//   room that is left and the rest of them is dropped. When they do not fit and
//   began with little room left, the program's last word before them goes to the next row with
//   them first, so the cell keeps a useful width. The program's text after them goes on in the
//   next row.
// - A value of the program's own between the whole-value marks (core/peer_marks.hpp) is broken
//   only where the row ends, never at its blanks, and nothing before it in its row moves down
//   with it: the rows read together are the value as it is, each blank where it was.
// - A peer's value of plain form between its marks (core/peer_marks.hpp: an id, a hash, which
//   can pass for none of the program's words) is broken as a whole value of the program's own:
//   only where the row ends, going on at the next row's start, one run that a selection copies
//   whole. A peer's text on rows of its own is broken where the row ends too, and the rows it
//   goes on in are indented two columns more than the row it began on, so no row begins with a
//   peer's words; a break in it that would leave a row holding only closing punctuation (a JSON
//   line's `},`) is made before the last letter instead, which goes on with it, or before the
//   value that punctuation closes, which goes on whole with it.
// - A rule between the rule marks is shortened to the row, its last column left free.
// - A cell of a grid between the cell marks is one run: its blanks are no place to break, so it
//   stands whole in its row or begins the next one; a row holds at most three cells.
//
// A row on screen is then what the program wrote, plus the breaks counted by rows_broken(). No
// character is ever written past the last column: the terminal wraps a row itself only where a
// value (the program's own or a peer's of plain form) goes on from a full row, when
// set_value_wrap("") asked so (the console's window), so that the value's rows stay one line that
// a terminal's selection copies whole.
// Characters that are not printable are drawn as U+FFFD, whose one column is what the count takes
// them for; a noncharacter that is no mark of the console's is drawn escaped (`\u{fdd0}`), as the
// program's text or the peer's it stands in.
//
// What the current row holds is kept back until the row ends, the cursor moves, or release()
// gives it up before the terminal is flushed or waits for input: until then a break may still
// move its last word.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/peer_marks.hpp"

namespace zub {

class RowFit {
 public:
  // What to send to a terminal `width` columns wide for `text` (0: the width is not known, and
  // nothing is broken or cut). Part of an escape sequence or of a character at the end is kept
  // for the next call.
  std::string fit(std::string_view text, std::size_t width);
  // What the current row holds, to be written now.
  std::string release();
  // Forgets everything (a new terminal).
  void reset();
  // What is written where a value of the program's own goes on in the next row because its row
  // is full: a line feed (the default); nothing for a terminal, which wraps the full row itself
  // (the cursor waits past the last column and the value's next character begins the next row),
  // so that the value stays one line; or the layout's own mark of such a row end.
  void set_value_wrap(std::string_view text) { value_wrap_ = text; }

  // The column the next character goes to (from 0; the width itself when the row is full).
  std::size_t column() const { return col_; }
  // The line breaks this writer put in to keep the program's text within the window.
  std::size_t rows_broken() const { return rows_broken_; }

  RowFit() = default;
  ~RowFit();
  RowFit(const RowFit&) = delete;
  RowFit& operator=(const RowFit&) = delete;

 private:
  void take_mark(Mark kind, std::string& out);
  // One character of the text (or of a noncharacter's escape) where the marks in force put it.
  void put(std::string_view bytes, std::size_t columns, bool blank, std::string& out);
  void own_char(std::string_view bytes, std::size_t columns, std::string& out);
  void own_blank();
  void peer_char(std::string_view bytes, std::size_t columns, std::string& out);
  void peer_open();
  // A cell that does not fit takes the program's last word before it to the next row, where that
  // gives it more room (once); true when it did.
  bool peer_moves_down(std::string& out);
  void peer_close();
  void sequence(std::string_view seq, std::string& out);
  void move_to(std::string_view seq, std::size_t col, std::string& out);
  void end_row(std::string& out);            // a line feed, carriage return or move ends it
  // `word_goes_on`: the row is one word of the program's own that goes on where the row ends.
  void break_row(std::size_t at, std::size_t at_col, std::string& out, bool word_goes_on = false);
  void send(std::size_t n, std::string& out);  // the first n bytes of pending_ go out
  void show_held();
  void forget_breaks();
  std::size_t position() const;  // the cursor's cell: the last one while the row is full

  std::size_t width_ = 0;
  std::size_t col_ = 0;
  std::size_t saved_col_ = 0;
  std::string pending_;  // the current row, not yet sent
  // Where the row may be broken: the offset in pending_ after the last run of blanks that
  // follows some of the program's text, and the column there.
  std::size_t break_at_ = std::string::npos;
  std::size_t break_col_ = 0;
  // Where the row's last own character begins in pending_, and its column: a word that fills the
  // row may be broken there.
  std::size_t last_char_at_ = std::string::npos;
  std::size_t last_char_col_ = 0;
  // Where the last character of a peer's value of plain form that is no punctuation begins in
  // pending_, and its column: the value is broken there rather than before its closing marks.
  std::size_t last_letter_at_ = std::string::npos;
  std::size_t last_letter_col_ = 0;
  // Where a peer's value of plain form began in pending_, and its column, while it or only what
  // closes it is the row's last.
  std::size_t value_start_at_ = std::string::npos;
  std::size_t value_start_col_ = 0;
  // The columns of the peer's value of plain form begun last, when all of it came with its start
  // (npos: not known, a long one).
  std::size_t value_columns_ = std::string::npos;
  bool measure_value_ = false;  // such a value has begun and its text has not come yet
  // The column of the row's first own character (npos: none yet).
  std::size_t first_char_col_ = std::string::npos;
  bool after_blank_ = false;   // the last own character of the row was a blank
  bool row_has_text_ = false;  // the row shows something before the cursor
  bool row_one_word_ = false;  // the row's text is one word of the program's own, from its start
  bool just_broke_ = false;    // the row was begun by a break: blanks at its start are dropped
  std::size_t indent_ = 0;  // the blanks the row began with
  int peer_depth_ = 0;
  int whole_depth_ = 0;  // inside a whole value: its blanks are no place to break
  int plain_depth_ = 0;  // inside a peer's value of plain form or a peer's text on rows of its own
  int rows_depth_ = 0;   // inside a peer's text on rows of its own
  // Inside a value that is one run (the program's own, or a peer's of plain form, also in a
  // peer's text on rows of its own), not only in a peer's text on rows of its own.
  bool in_value() const { return whole_depth_ > rows_depth_; }
  int rule_depth_ = 0;   // inside a rule: what passes the last column but one is left out
  int cell_depth_ = 0;   // inside a grid's cell: its blanks are no place to break
  std::size_t cells_in_row_ = 0;  // the grid's cells begun in this row
  bool value_in_row_ = false;  // a whole value of the program's own has a character in this row
  // A whole value of the program's own ended right before the cursor, in this row: punctuation that
  // follows it with no blank between (a question's "]:") goes on in its run where the row is full;
  // anything else (a no-break space before a column's separator) begins its own row.
  bool value_just_ended_ = false;
  std::string value_wrap_ = "\n";
  std::size_t peer_break_at_ = std::string::npos;  // where the cell's row may break for it
  std::size_t peer_break_col_ = 0;
  bool dropping_ = false;  // a peer's words past the edge
  std::string held_;       // a peer's character that fills the row's last column, and what follows
  std::string held_seqs_;  // only the escape sequences of held_, kept when "…" replaces it
  std::size_t rows_broken_ = 0;
  std::string carry_;
};

// The cut mark the console writes where a peer's words were cut.
inline constexpr std::string_view kRowCutMark = "\xE2\x80\xA6";  // "…", one column

}  // namespace zub
