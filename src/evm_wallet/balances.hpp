#pragma once
// Balances of the Multi Wallet BIP: ETH and BNB straight from the chains' endpoints, and, with
// the future coins switched on, BTC, SOL, TON and TRX from the node. A balance that could not be
// read is an empty text; nothing here fails or prints.

#include <functional>
#include <string>
#include <string_view>

#include "evm_wallet/bip_wallet.hpp"
#include "evm_wallet/rpc.hpp"

namespace zub::evm_wallet {

struct MultiWalletBalances {
  std::string eth;
  std::string bnb;
  std::string btc;
  std::string sol;
  std::string ton;
  std::string trx;
};

// "{whole}.{18 digits} {label}" after checking the endpoint's chain id, or "".
std::string evm_balance_query(EvmChain chain, std::string_view address);
// ZUB_FUTURE_COINS trimmed is exactly "1", "true", "TRUE", "yes" or "YES".
bool future_coins_enabled();

// The node's balance text of an address for a coin label ("" when it could not be read).
using NodeBalanceFetch = std::function<std::string(std::string_view base, std::string_view address,
                                                   std::string_view coin)>;

// ETH and BNB together; then, only with the future coins on, the four node queries together.
// Each group waits for all of its queries.
MultiWalletBalances wallet_multi_refresh(const HdWallet& wallet, std::string_view base,
                                         const NodeBalanceFetch& fetch);

}  // namespace zub::evm_wallet
