#pragma once
// The opened Multi Wallet BIP: its balances screen with the send menu, and the ETH / BNB send
// screen.

#include <string_view>

#include "core/error.hpp"
#include "evm_wallet/balances.hpp"
#include "evm_wallet/bip_wallet.hpp"
#include "evm_wallet/rpc.hpp"

namespace zub::evm_wallet::screens {

// Asks the recipient and the amount, shows the plan, and sends after "1"; the chain's endpoint
// is looked at before anything is asked. Failures are returned, never printed (the send menu
// shows them); "cancelled" passes through.
Status evm_send_transfer(EvmChain chain, std::string_view label, std::string_view sender,
                         std::string_view balance_text, const HdWallet& wallet);

// The balances screen; takes the wallet and wipes it when it returns. `fetch` reads the node
// balances of the future coins (the node's wallet balance query when none is given).
Status wallet_multi_balances_screen(HdWallet wallet, std::string_view base,
                                    NodeBalanceFetch fetch = {});

}  // namespace zub::evm_wallet::screens
