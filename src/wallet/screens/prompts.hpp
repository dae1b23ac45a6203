#pragma once
// The console pieces every wallet screen shares: the screen header and rule lines, the Back
// hint, the visible prompt whose quit words cancel, the hidden line reader for new passwords,
// the password rule's confirmation loop and the Enter pause.

#include <functional>
#include <string>
#include <string_view>

#include "app/prompt.hpp"
#include "core/bytes.hpp"
#include "core/error.hpp"
#include "wallet/balance.hpp"

namespace zub::wallet::screens {

// Forty "-" in grey.
std::string wallet_rule_line();
// 29 "─" (U+2500) in grey.
std::string wallet_box_rule();
// clear_screen, the title in grey, the rule line.
void wallet_screen_header(std::string_view title);
// Green "ESC < ", gold "Back" / "Назад", reset, line end.
void wallet_back_hint(bool english);
// A coloured line: colour, text, reset, line end.
void wallet_line(std::string_view color, std::string_view text);
// The balance line: the grey caption, then the node's text in green, or "— {label}" in grey
// when no balance is known; after a failed read, a gold line saying why.
void wallet_balance_line(std::string_view caption, const BalanceReading& balance,
                         std::string_view label, bool english);

// prompt_line; trailing white space dropped; a quit word ("q", "back", "quit", "esc") is
// "cancelled"; an empty line is returned as "".
// `rows`: PastedRows::joined where the answer is a value the program shows broken over rows (an
// address), so that a copy of those rows is taken whole.
Result<std::string> prompt_required_or_cancel(std::string_view prompt,
                                              app::PastedRows rows = app::PastedRows::answer);

// Hidden line: nothing is echoed. Enter on a blank buffer starts over; a tab inside pasted text
// becomes a space; Esc is "cancelled". Leaves raw mode on every path.
Result<SecretBytes> read_secret_line();

// A wallet's password dialogs. Esc in one leads straight back to the main menu, also where Esc
// at the screen's other prompts (a pasted key, the seed words) goes back one level
// (app::cancel_to_main_menu).
// The password of an existing wallet: the hidden prompt.
Result<SecretBytes> wallet_password_prompt(std::string_view prompt);
// Asks a new password and its confirmation until the first has at least 8 bytes after trimming
// and both match after trimming; returns the first entry as typed (callers trim it).
Result<SecretBytes> wallet_password_confirm(std::string_view prompt, std::string_view confirm_prompt);

// "Enter to continue..." / "Enter для продолжения...", then the wait for Enter or Esc.
void wait_enter_continue();
// The same under a screen drawn anew at each window size by `draw_screen` (which writes all of it
// but this line).
void wait_enter_continue(const std::function<void()>& draw_screen);

// The end of a send started from a wallet menu, as the menu takes it: a refusal (an endpoint not
// set, a node or endpoint that refused, a wrong password, an amount that cannot be read) is shown
// in red under the flow ("not sent: ...") with the Enter pause, and the menu comes back (success).
// A cancel and the end of the console's input are returned as they are.
Status wallet_send_refusal_shown(Status sent);

// The interface language now.
bool english_now();

}  // namespace zub::wallet::screens
