#pragma once
// Every interactive input: the line editor, the echoing reader whose Esc yields a word, the
// hidden reader for passwords and keys, the pause after an action, the quit words and the cancel
// convention (an error reading exactly "cancelled" anywhere in its chain is a user cancel).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/screen_layout.hpp"
#include "core/bytes.hpp"
#include "core/error.hpp"
#include "platform/terminal.hpp"

namespace zub::app {

inline constexpr std::string_view kCancelled = "cancelled";
inline Error cancelled_error() { return Error(std::string(kCancelled)); }

// What a line end inside a paste stands for. A secret the program shows on several rows (a key
// broken where each row ended, a phrase broken at its blanks) comes back from a mouse copy with a
// line end after each row: at the prompt that reads it back, a line end with more of the paste
// after it stands for what the shown form had there, and only the last one answers. Everywhere
// else the first line end answers and the rest of the paste is dropped.
enum class PastedRows {
  answer,  // the first line end after the text answers the prompt
  joined,  // rows of a key broken where each row ended: nothing between them
  blanks,  // rows of a phrase broken at its blanks: one blank between them
};

// Key presses for the line readers and menus, and the resize event (so that a screen can draw
// itself again); release and other non-key events are skipped. A bracketed paste (the seed entry
// and the prompts that read a shown key back turn the mode on, and a terminal may have been left
// with it on) arrives as the keys that would have typed it: a tab as a space, other control
// characters and undecodable bytes dropped, line ends before the first character skipped, the
// first line end after it as Enter, and whatever follows that line end dropped, so a paste can
// never answer the question after this one; under PastedRows::joined or ::blanks a run of line
// ends that more text follows is nothing or a blank instead. The pasted bytes are wiped once
// handed out.
class KeyPresses {
 public:
  explicit KeyPresses(PastedRows rows = PastedRows::answer) : rows_(rows) {}
  KeyPresses(const KeyPresses&) = delete;
  KeyPresses& operator=(const KeyPresses&) = delete;
  ~KeyPresses();

  Result<platform::KeyEvent> next();

 private:
  void drop_paste();
  bool text_follows() const;

  PastedRows rows_;
  std::string paste_;
  std::size_t at_ = 0;
  bool handed_out_ = false;
};

// A key held with Ctrl never types its letter: at a prompt of the console Ctrl+C and the other
// Ctrl+letters have no effect in every reader below, except the line editor's own Ctrl+A, Ctrl+E
// and Ctrl+U (outside the console raw mode leaves Ctrl+C the interrupt, which ends the command).

// Before a prompt waits for its answer: under --non-interactive the run ends here, naming the
// prompt and `how` else its answer can be given ("" when only a person can give it).
void require_person_for_prompt(std::string_view prompt, std::string_view how = {});

// Whether a question's answer confirms what the screen wrote last between KeptTogether's bounds
// (the address an irreversible step goes to, a secret shown once), as a menu item of
// MenuGate::confirms_head does: Enter takes the answer only once those rows stood whole in view
// kTimeToSee; one read while they are out of view brings them back and waits.
enum class ConfirmsHead : bool { no, yes };

// Visible single-line editor; returns the line as typed. Esc: the "cancelled" error. Leaves raw
// mode on every path once it entered it. With `rows` other than PastedRows::answer (a prompt that
// reads back a value the program showed on several rows: an address, a hash) bracketed paste is
// on while it reads, as for prompt_secret.
Result<std::string> prompt_line(std::string_view prompt, PastedRows rows = PastedRows::answer,
                                ConfirmsHead confirms = ConfirmsHead::no);

// The same editor for a prompt the caller has already written (the cursor stands behind it).
Result<std::string> prompt_line_here(ConfirmsHead confirms = ConfirmsHead::no);

// A command's question outside the console, its prompt already written: the same editor, where
// Esc cancels and Ctrl+D ends the input, the cursor on a new row after either. What the program
// installs with platform::terminal_set_answer_reader for a terminal.
Result<platform::LineAnswer> command_answer_line();

// The editor's line state and its redraw (the line scrolls horizontally, never wraps: an edge
// beyond which a part of the answer is out of view shows "…" there, which is no part of the answer).
struct LineEditState {
  std::size_t start_col = 0;
  std::size_t start_row = 0;
  std::u32string buffer;
  std::size_t cursor = 0;
  std::size_t scroll = 0;
};
Status prompt_line_redraw(LineEditState& state);

// Simple echoing reader: the typed text, or "esc" when Esc is pressed. A prompt ">" (trimmed)
// is drawn as a green "> ".
Result<std::string> prompt_line_esc(std::string_view prompt);

// The screen above a prompt that reads its own keys: fitted to the window when it is made (the
// prompt already written), drawn again at a resize, its head scrolled by PgUp and PgDn when it is
// too tall for the window.
class PromptScreen {
 public:
  // `confirms`: the answer passes on what the head's last rows kept together show (a secret shown
  // once), which the screen follows.
  explicit PromptScreen(bool confirms = false);
  // True when the key drew the screen again (a resize, or a page of a head shown as a window).
  bool on_key(platform::Key key);
  // Whether what the answer passes on stood whole in view the time it takes to see it.
  bool seen() const;
  // Brings what the answer passes on back into view where a page moved it out (the window can
  // show it): true when it now is, and the time to see it counts from now.
  bool bring_back();

 private:
  std::size_t screen_before_;
  HeadPlace head_;
};

// What a question writes of its own (the question, the paste switches, the line end after the
// answer): on the console, or on standard error when standard output is a file or a pipe, so
// that what a script keeps of a command's output is its result alone.
Status write_question(std::string_view text);

// Hidden reader: nothing is echoed. Keys typed before the prompt appeared are thrown away (outside
// the console too, where no first look passes them over). Esc: the "cancelled" error. What was
// typed lives only in wiped buffers. With `rows` other than PastedRows::answer (the prompts that
// read back a key or phrase the program showed on several rows) bracketed paste is on while it
// reads, switched on before the prompt is written: without it the terminal sends a copied line
// end as the Enter key, and the first row would answer.
Result<SecretBytes> prompt_secret(std::string_view prompt, PastedRows rows = PastedRows::answer,
                                  ConfirmsHead confirms = ConfirmsHead::no);

// What an input line shows of the text typed so far in `room` columns: all of it, or its end
// after "…" (a long paste never wraps onto the rows below).
std::string typed_tail(std::string_view typed, std::size_t room);

// The wait of every pause after an action ("Press Enter to continue...", "Press Enter...",
// "[Enter]"): Enter or Esc ends it once what the action wrote above it (its outcome:
// HeadPlace::follow_outcome) stood whole in view kTimeToSee, counted from the drawing that showed
// it and anew once it left the view (a page away, a window too low for it, where a notice stands
// in its place). One read sooner (typed ahead, behind the key that began the action, while it
// ran) passes nothing; one read with the outcome out of view brings it back, or, in a window too
// low for it, passes nothing. Until the outcome was seen in view the pause only looks for keys,
// so the console marks its wait for a key once a key counts (or the window is too low). Other keys
// and pastes are passed over. Keys are read whole in raw mode, so neither an Esc nor the rest of a
// key's sequence is echoed or left for the next screen; the line end the user's Enter stood for is
// written after it. The console's read failure is returned. Every pause of the console waits here.
// After a secret shown once (wait_kept_run_in_view) the pause passes it on: ConfirmsHead::yes.
Status wait_enter_or_esc(ConfirmsHead confirms = ConfirmsHead::no);
// The same for a screen that is drawn anew at each window size (`draw_screen` clears it and writes
// it all, its rows formatted for the width of the moment) rather than laid out again from what it
// wrote.
Status wait_enter_or_esc(const std::function<void()>& draw_screen, ConfirmsHead confirms = ConfirmsHead::no);
// Before a question follows what the screen shows once for the user to write down (a seed, its
// last run kept together): returns at once when that is in view whole with the question's rows
// under it; else the screen stands at the notice of the window it needs, with the key that still
// acts there under it ("Esc: cancel", where Esc cancels), laid out again at each size (PgUp and
// PgDn page the rest), until a window large enough shows it. The question that
// follows (prompt_line, prompt_secret, or the pause wait_enter_or_esc), asked with
// ConfirmsHead::yes, takes its Enter only once it stood in view kTimeToSee. Esc cancels where nothing was yet done with what is shown (a seed
// before its vault is made); where something was (a bundle written that only the key shown
// opens), Esc is passed over, as leaving would throw away what no one could use again.
enum class EscBeforeSeen { cancels, ignored };
Status wait_kept_run_in_view(EscBeforeSeen esc = EscBeforeSeen::cancels);

// A screen that stands for a moment before the next one (a word of its answer, "Cancelled."):
// shown as its layout shows it in the window (its title in view, what it leaves out counted) and
// laid out again when the window changes size meanwhile. Keys typed meanwhile go with it: the
// console's quiet mode echoes none, and the screen after it passes them over at its first look.
void hold_screen(std::chrono::milliseconds duration);

// "q", "back", "quit", "esc" after trimming and ASCII lower-casing.
bool is_quit_word(std::string_view text);
// True when any message of the error's chain is exactly "cancelled".
bool is_cancelled_error(const Error& error);

// A hidden question of a command run from the shell ("Recovery key: ", "Profile password: ").
// Outside the console the hidden reader still takes its keys from standard input, whatever that
// is (a terminal, a pipe, a file); input that ends before an answer (a script, `</dev/null`)
// fails naming the question and that standard input ended, not with the reader's "console input
// closed": such a command has no console. `command_answer` does the same for an answer read
// another way.
Result<SecretBytes> command_prompt_secret(std::string_view prompt);
Result<SecretBytes> command_answer(std::string_view prompt, Result<SecretBytes> answer);

// A cancel that leaves the whole section for the main menu, as Esc at a wallet's password dialog
// does, rather than going back one level: "cancelled" (is_cancelled_error holds, so the section's
// report stays silent) under a mark that back_on_cancel passes on.
Error main_menu_cancel();
bool leads_to_main_menu(const Error& error);
// The answer of a dialog whose Esc leads to the main menu: its cancel marked so, the rest as is.
template <class T>
Result<T> cancel_to_main_menu(Result<T> answer) {
  if (!answer && is_cancelled_error(answer.error())) return std::unexpected(main_menu_cancel());
  return answer;
}

// A screen whose prompts offer "ESC < Back" (it gives a Result), then `then` with what it gave:
// Esc (a cancel) at one of its prompts goes back to the menu the screen was chosen in (success,
// nothing done), unless it leads to the main menu; any other failure is returned.
template <class Screen, class Then>
Status back_on_cancel(Screen&& screen, Then&& then) {
  auto given = screen();
  if (!given && is_cancelled_error(given.error()) && !leads_to_main_menu(given.error())) return {};
  if (!given) return std::unexpected(std::move(given).error());
  return then(std::move(*given));
}
// "system CSPRNG unavailable: {}" around the random source's failure.
Error csprng_unavailable_error(Error cause);

// The warning before a seed phrase is shown; true only when the user typed "1".
bool seed_display_confirm(bool english);

}  // namespace zub::app
