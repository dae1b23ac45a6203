/*
 * Reads Ethereum and BNB balances over JSON-RPC and four further coins through a fetch function
 * supplied by the caller. wallet_multi_refresh passes each group to run_together, which stores
 * every result or error through the pointer paired with its query, so one failing coin leaves the
 * others intact. The second group starts only when the first has finished.
 */
#include "evm_wallet/balances.hpp"

#include <functional>
#include <future>
#include <system_error>
#include <utility>
#include <vector>

#include "codec/text.hpp"
#include "evm_wallet/tx.hpp"
#include "platform/env.hpp"

namespace zub::evm_wallet {

Result<std::string> evm_balance_read(EvmChain chain, std::string_view address) {
  const std::string url = ZUB_TRY(evm_rpc_url(chain));
  const std::uint64_t expected = ZUB_TRY(evm_chain_id(chain));
  // Endpoint, expected chain id and address are all settled before the first request goes out.
  const std::string checksummed = ZUB_TRY(evm_parse_address(address));
  const std::uint64_t id = ZUB_TRY(hex_quantity_u64(
      ZUB_TRY(evm_rpc_call(url, "eth_chainId", nlohmann::json::array())), "eth_chainId"));
  // The same address is valid on both chains, so a wrong endpoint could return a plausible amount
  // that would then carry the wrong coin label.
  if (id != expected) return fail("RPC chain_id mismatch");
  const U128 wei = ZUB_TRY(hex_quantity_u128(
      ZUB_TRY(evm_rpc_call(url, "eth_getBalance", {checksummed, "latest"})), "eth_getBalance"));
  return coin_text(wei, evm_chain_label(chain));
}

namespace {

// Runs the queries of one group at the same time and waits for all of them. A query whose
// thread cannot be started runs on the calling thread instead.
using Query = std::function<Result<std::string>()>;
void run_together(std::vector<std::pair<wallet::BalanceReading*, Query>> queries) {
  std::vector<std::pair<wallet::BalanceReading*, std::future<Result<std::string>>>> running;
  for (auto& [out, query] : queries) {
    try {
      running.emplace_back(out, std::async(std::launch::async, query));
    } catch (const std::system_error&) {
      *out = wallet::BalanceReading::from(query());
    }
  }
  // get() blocks until its query ends. The queries capture the caller's locals by reference, so
  // none may still be running when this function returns.
  for (auto& [out, future] : running) *out = wallet::BalanceReading::from(future.get());
}

}  // namespace

std::string evm_balance_query(EvmChain chain, std::string_view address) {
  auto text = evm_balance_read(chain, address);
  return text ? std::move(*text) : std::string();
}

bool future_coins_enabled() {
  auto value = platform::env_text("ZUB_FUTURE_COINS");
  if (!value) return false;
  const std::string_view v = codec::trim(*value);
  return v == "1" || v == "true" || v == "TRUE" || v == "yes" || v == "YES";
}

MultiWalletBalances wallet_multi_refresh(const HdWallet& wallet, std::string_view base,
                                         const NodeBalanceFetch& fetch) {
  MultiWalletBalances out;
  run_together(
      {{&out.eth, [&] { return evm_balance_read(EvmChain::ethereum, wallet.eth_address); }},
       {&out.bnb, [&] { return evm_balance_read(EvmChain::bnb, wallet.bnb_address); }}});
  // Calling an empty std::function would throw, so a missing fetch leaves these four balances
  // unasked.
  if (future_coins_enabled() && fetch) {
    run_together({{&out.btc, [&] { return fetch(base, wallet.btc_address, "BTC"); }},
                  {&out.sol, [&] { return fetch(base, wallet.sol_address, "SOL"); }},
                  {&out.ton, [&] { return fetch(base, wallet.ton_address, "TON"); }},
                  {&out.trx, [&] { return fetch(base, wallet.trx_address, "TRX"); }}});
  }
  return out;
}

}  // namespace zub::evm_wallet
