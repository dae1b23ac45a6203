#pragma once
// Output helpers over the current console (platform::console()), the screen clear and the raw
// mode exit that every screen uses.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "codec/peer_text.hpp"
#include "core/bytes.hpp"
#include "core/error.hpp"
#include "platform/terminal.hpp"

namespace zub::app {

inline platform::Terminal& term() { return platform::console(); }

// Writes text; failures are ignored (for screens whose Part ignores console write failures).
void out(std::string_view text);
template <class... Args>
void outf(fmt::format_string<Args...> format, Args&&... args) {
  out(fmt::format(format, std::forward<Args>(args)...));
}
// Writes text to the window without keeping it in the screen's text: a layout of what was kept
// (a window of a tall head) drawn again, which the kept text already holds.
void out_unkept(std::string_view text);
// The next screen that waits under its head (a menu, a prompt) shows a head too tall for the
// window from its top (its title and the rows after it), not from its end: for a head the user
// reads from its start (seed words, a confirmation). The request is taken by that screen.
void screen_keep_head_top();
bool screen_take_keep_head_top();
// Writes text and flushes; the failure is returned.
Status out_flush(std::string_view text);
void flush_quietly();

// A coloured part followed by the reset sequence.
std::string paint(std::string_view color, std::string_view text);

// The heavy rule (40 x U+2501) under section titles, no wider than the window.
std::string heavy_rule();
// A rule of `piece` (one column) `most` times between the rule marks: the console's writer
// shortens it to the window it is laid out in, now or after a resize, leaving the last column free
// (a rule wider than the window would take a second row); outside the console it is `most` long.
std::string rule_of(std::string_view piece, std::size_t most);

// Clears the visible screen, cursor to row 1 column 1, flush. Never fails.
void clear_screen();
// Also clears the scrollback, for the screen after one that showed a seed phrase.
void clear_screen_and_scrollback();
// What was written since the screen was last cleared is kept (in a buffer that is wiped when the
// screen is cleared), so that a screen can be drawn again after the console changed its size:
// screen_mark() is the length kept so far, and screen_replay(mark) clears the screen and writes
// the first `mark` bytes of it again. Text beyond the buffer's capacity is not kept: a replay then
// draws the part that was.
std::size_t screen_mark();
void screen_replay(std::size_t mark);
// The line ends written since screen_mark() was `mark` (none when the screen was cleared since).
std::size_t screen_lines_since(std::size_t mark);
// The screen's text kept so far, up to `mark`, in a buffer that is wiped when it goes.
SecretBytes screen_copy(std::size_t mark);
// What was kept since `mark` (a line editor's redraws, with their cursor moves) stands as `text`
// from now on: what the screen shows once the answer is given, laid out again on a resize. The
// window is left as it is.
void screen_settle(std::size_t mark, std::string_view text);
// The screen's text so far was answered (a menu's choice, a line or a secret typed, a question's
// 1 or 2): what is written after it is what the answer did, which a view of the screen drawn
// anew shows before anything that came earlier. Forgotten when the screen is cleared.
void screen_answered();
// The screen_mark() where the last answer since the screen was cleared ended; 0 when none was.
std::size_t screen_answered_mark();
// What was kept since `mark` (an answered menu's table) is a drawing made anew for the window as
// it is each time the screen is laid out or drawn again (lay_out_kept, screen_replay): `draw`
// gives it, so that a narrower or wider window shows it laid out at its own width, not the rows
// of the width it was first drawn at.
void screen_keep_drawn(std::size_t mark, std::function<std::string()> draw);
// The screen's text up to `mark` as the window now draws it: each part kept as a drawing drawn
// again.
SecretBytes screen_copy_drawn(std::size_t mark);
// Wipes the kept screen text (it may hold what a screen showed of a secret) when the console ends.
void screen_forget();

// The console window's width in columns; `fallback` when it cannot be read.
std::size_t window_columns(std::size_t fallback = 80);
// A value of the program's or the user's own (a path, an address, a key) between the whole-value
// marks: the console's writer breaks it only where a row of the window ends, never at its blanks,
// so the rows read together are the value as it is, each blank where it was, at whatever width
// the screen is laid out; and a screen too low for all shows it whole or not at all.
std::string value_rows(std::string_view value);
// Writes such a value (a secret too: no copy of it is made).
void out_whole(std::string_view value);
// An error's text as the console shows it, the one way every screen writes an error: the chain
// on one line by codec::shown_line, and each span it quotes (a path, a word of the user's, as
// codec::quoted writes them) a whole value, quotes and all, each blank where it was. A span opens
// at a `'` that starts the text or follows a blank, `(`, `[`, `=` or `:`, and closes at the next
// `'` not escaped by a backslash that ends the text or stands before a blank or one of `:,;.)]`:
// an apostrophe inside a word (can't) opens none, nor does a quote in a peer's words. The command
// line writes its errors as they are (nothing there is laid out).
std::string error_text(std::string_view text);
inline std::string error_text(const Error& error) { return error_text(error.render()); }
// What is written while one lives is kept together: a screen too low for all shows those rows
// whole or not at all (seed words, what a confirmation confirms).
class KeptTogether {
 public:
  KeptTogether();
  ~KeptTogether();
  KeptTogether(const KeptTogether&) = delete;
  KeptTogether& operator=(const KeptTogether&) = delete;
};
// A text of the program's own as rows of the window, broken at blanks (core/columns.hpp
// wrap_words), each row with its line feed: the writer would cut a longer row, so a paragraph
// is wrapped before it is written. Never for a peer's text, whose blanks must not begin rows.
// A word longer than a row (an address, a URL to copy) stands whole on a row of its own, which
// the writer writes as one run that the terminal wraps at its edge. The rows are those of the window's width now: a screen that is laid out again at another
// width (not drawn anew) writes its paragraphs unbroken instead, each ended by a line feed, and
// the console's writer breaks them at blanks at whatever width it lays them out in.
std::string wrapped(std::string_view text);
// A peer's text as a cell of the row that `printed` (the row's text so far, without colours)
// started: cut to the columns left in that row of the window, less `keep` for what the row still
// prints after it, and to `cap` at most. It never wraps, so it never begins a row.
std::string row_cell(std::string_view printed, std::string_view peer, std::size_t keep = 0,
                     std::size_t cap = 256);

// A value a peer sent that the user copies (an id, a cid, a hash) in the row that `printed`
// started, as codec::row_value shows it in the window: whole when it is a token of plain form,
// broken only at the window's edge, one run a selection copies as one line; anything else as
// row_cell() makes it.
std::string row_value(std::string_view printed, std::string_view peer);
std::string row_value(std::string_view printed, const codec::PeerText& peer);

// The words of a seed phrase (parted by blanks, each as it stands) numbered in green, three to a
// row where the window has room, at whatever width the screen is drawn in: the screens that show
// a seed (the Multi Wallet's, a vault's) all show it so. The words are one block (KeptTogether): a window too low for all of
// them shows none and says the window they need. Each word is written from the phrase itself (a
// secret): no copy of it is made.
void seed_words_print(std::string_view phrase);

// Leaves raw key mode; a failure is ignored.
void terminal_restore_mode();

// Blocking sleep through the console's injected sleep.
void sleep_ms(long milliseconds);

}  // namespace zub::app
