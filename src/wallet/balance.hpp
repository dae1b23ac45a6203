#pragma once
// Balances read from the ZUB node (GET /wallet/balance?addr=...). A balance that could not be
// read is the empty text; screens show a fixed zero text in its place.

#include <string>
#include <string_view>

namespace zub::wallet {

// The node's balance text for `address` (member "balance", or "bnb_balance" for the label
// "BNB"), or "" on any failure: refused URL, transport error, 2-second time limit, a body over
// 2 MiB or not JSON, a member that is missing or not a text. The HTTP status is not looked at.
std::string wallet_fetch_balance(std::string_view base, std::string_view address,
                                 std::string_view label);

// "0.000000 ZUB" for "ZUB", otherwise "0.00 {label}".
std::string balance_zero_text(std::string_view label);
// What a screen prints: the zero text for a blank balance, otherwise the node's text with control
// characters removed, cut to 64 characters.
std::string balance_display(std::string_view balance, std::string_view label);

}  // namespace zub::wallet
