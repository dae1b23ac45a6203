#pragma once
// Balances read from the ZUB node (GET /wallet/balance?addr=...), and how the wallet screens show
// a balance. A balance that was not read is unknown, never zero: a screen shows "— {label}" for
// it, and after a read that failed, one line saying why.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zub::wallet {

// The node's balance text for `address` (member "balance", or "bnb_balance" for the label "BNB"),
// as the node wrote it. Fails on a refused URL, a transport error, the 2-second time limit, a
// body over 2 MiB or not JSON, and with "no balance in the node's reply" (followed by the HTTP
// status when it is not a success) when the member is missing, not a text or blank. The HTTP
// status alone is no failure.
Result<std::string> wallet_read_balance(std::string_view base, std::string_view address,
                                        std::string_view label);

// A balance as a screen holds it: unknown until read; a read replaces it with the node's text
// or, when it failed, with unknown and the reason.
struct BalanceReading {
  std::optional<std::string> text;  // as the node wrote it
  std::string failure;              // why the last read failed; empty when it did not
  bool unreachable = false;         // the failure was the way to the node (no reply came)

  static BalanceReading from(Result<std::string> read);
  bool known() const { return text.has_value(); }
};

// "— {label}" (an em dash, a blank, the label).
std::string balance_unknown_text(std::string_view label);
// Whether a balance text is an amount of plain form: digits, at most one dot between digits
// (40 digits at most on either side), then perhaps a blank and a unit of capitals ("12.5 ETH").
bool is_plain_amount(std::string_view text);
// What a screen prints: the unknown text when no balance is known; an amount of plain form as it
// is (a value the user reads, shown whole), followed by " {label}" when the node gave no unit;
// any other text of the node's through the peer rule, cut to 64 characters.
std::string balance_display(const BalanceReading& balance, std::string_view label);
// After a failed read, the reason as one printable line ("balance not read: {reason}", the
// reason filtered and cut to 200 characters), and when no reply came, what to check: the node's
// address, which the wallets take from the link word the console was started with; otherwise "".
std::string balance_failure_line(const BalanceReading& balance, bool english);

}  // namespace zub::wallet
