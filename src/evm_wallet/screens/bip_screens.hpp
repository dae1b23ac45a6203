#pragma once
// The Multi Wallet BIP's open, create, restore and password-change screens, and the coloured
// chain line of its overview.

#include <string_view>

#include "core/error.hpp"
#include "evm_wallet/bip_wallet.hpp"

namespace zub::evm_wallet::screens {

Result<HdWallet> wallet_my_wallet_screen();
Result<HdWallet> bip_wallet_create_screen();
Result<HdWallet> bip_wallet_restore_screen();
Status bip_wallet_change_password_screen(bool english);
// Ticker (five columns, the chain's colour), the address in green (52 columns), the value.
void wallet_chain_line(std::string_view ticker, std::string_view address, std::string_view value);

// The Multi Wallet twin of the ZUB Wallet's device binding screen.
Status bip_wallet_binding_screen(bool english);

}  // namespace zub::evm_wallet::screens
