#pragma once
// The console's rows never wrap. Every text the program writes to its terminal passes through a
// RowFit, which follows the cursor's column through it (line feeds, carriage returns and cursor
// moves included; the program's escape sequences take no room) and cuts each row at the window's
// width: when a character would pass the last column, "…" takes the room that is left and the
// rest of that row is dropped up to the next line feed, carriage return or cursor move. A row on
// screen is then exactly one line of what was written, so no text, however long, wide or padded,
// can begin a row of its own. Characters that are not printable are drawn as U+FFFD, whose one
// column is what the count takes them for.
//
// A character that fills its row up to the last column is held back until what follows shows
// whether the row ends there (it is written) or goes on (the "…" takes its place); release()
// gives it up before the terminal is flushed or waits for input.

#include <cstddef>
#include <string>
#include <string_view>

namespace zub {

class RowFit {
 public:
  // What to send to a terminal `width` columns wide for `text` (0: the width is not known, and
  // nothing is cut). Part of an escape sequence or of a character at the end is kept for the
  // next call.
  std::string fit(std::string_view text, std::size_t width);
  // The held-back end of a full row, to be written now.
  std::string release();
  // Forgets everything (a new terminal).
  void reset() { *this = RowFit(); }

  // The column the next character goes to (from 0; the width itself when the row is full).
  std::size_t column() const { return col_; }

 private:
  void text_char(std::string_view bytes, std::size_t columns, std::string& out);
  void sequence(std::string_view seq, std::string& out);
  void move_to(std::string_view seq, std::size_t col, std::string& out);
  std::size_t position() const;  // the cursor's cell: the last one while a full row waits

  std::size_t width_ = 0;
  std::size_t col_ = 0;
  std::size_t saved_col_ = 0;
  bool dropping_ = false;
  std::string held_;       // the full row's last character and what came after it, in order
  std::string held_seqs_;  // only the escape sequences of held_, kept when the "…" replaces it
  std::string carry_;
};

// The cut mark the console writes where a row was cut.
inline constexpr std::string_view kRowCutMark = "\xE2\x80\xA6";  // "…", one column

}  // namespace zub
