#pragma once
// Balances of the Multi Wallet BIP: ETH and BNB straight from the chains' endpoints, and, with
// the future coins switched on, BTC, SOL, TON and TRX from the node. Nothing here prints; a
// balance that could not be read stays unknown and keeps the reason.

#include <functional>
#include <string>
#include <string_view>

#include "evm_wallet/bip_wallet.hpp"
#include "evm_wallet/rpc.hpp"
#include "wallet/balance.hpp"

namespace zub::evm_wallet {

struct MultiWalletBalances {
  wallet::BalanceReading eth;
  wallet::BalanceReading bnb;
  wallet::BalanceReading btc;
  wallet::BalanceReading sol;
  wallet::BalanceReading ton;
  wallet::BalanceReading trx;
};

// "{whole}.{18 digits} {label}" after checking the endpoint's chain id; fails with the endpoint
// or chain id variable's error, an invalid address, the JSON-RPC failure or "RPC chain_id
// mismatch".
Result<std::string> evm_balance_read(EvmChain chain, std::string_view address);
// The same, "" on any failure.
std::string evm_balance_query(EvmChain chain, std::string_view address);
// ZUB_FUTURE_COINS trimmed is exactly "1", "true", "TRUE", "yes" or "YES".
bool future_coins_enabled();

// The node's balance text of an address for a coin label, or why it could not be read.
using NodeBalanceFetch = std::function<Result<std::string>(
    std::string_view base, std::string_view address, std::string_view coin)>;

// ETH and BNB together; then, only with the future coins on, the four node queries together.
// Each group waits for all of its queries. A balance not asked stays unknown without a reason.
MultiWalletBalances wallet_multi_refresh(const HdWallet& wallet, std::string_view base,
                                         const NodeBalanceFetch& fetch);

}  // namespace zub::evm_wallet
