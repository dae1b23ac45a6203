/*
 * Checks how a multi-coin wallet refresh fills one balance row per coin, and how the reason for a
 * failed read reaches the caller. ETH and BNB go to scripted JSON-RPC endpoints named by
 * environment variables, while BTC, SOL, TON and TRX go through an injected fetch callback.
 * Configuration is read from the environment, so a test sets its ScopedEnv values before it calls
 * the refresh. One coin's failure must leave the other rows intact.
 */
#include "evm_wallet/balances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "evm_wallet/scripted_rpc.hpp"
#include "support/env.hpp"

namespace zub::evm_wallet {
namespace {

using test::ScriptedRpc;
using zub::test::ScopedEnv;

HdWallet sample_wallet() {
  HdWallet w;
  w.eth_address = "0x2f826cb22e80a2c40f149ecb92b2fa5ecbf67170";
  w.bnb_address = w.eth_address;
  w.btc_address = "bc1q-btc";
  w.sol_address = "sol-address";
  w.ton_address = "UQ-ton";
  w.trx_address = "T-trx";
  return w;
}

TEST(EvmBalance, ChainIdIsCheckedBeforeTheBalanceIsAsked) {
  ScriptedRpc eth, bsc;
  eth.set("eth_chainId", "0x5");  // not mainnet, while the chain id variable is unset
  eth.set("eth_getBalance", "0x1");
  bsc.set("eth_chainId", "0x38");
  bsc.set("eth_getBalance", "0xde0b6b3a7640000");
  ScopedEnv a("ZUB_ETH_RPC_URL", eth.url());
  ScopedEnv b("ZUB_BSC_RPC_URL", bsc.url());
  ScopedEnv c("ZUB_ETH_CHAIN_ID", std::nullopt);
  ScopedEnv d("ZUB_BSC_CHAIN_ID", std::nullopt);
  ScopedEnv e("ZUB_FUTURE_COINS", std::nullopt);

  // The fetch callback can be left empty because the coins switch is unset, so the four node coins
  // are not asked.
  const auto balances = wallet_multi_refresh(sample_wallet(), "http://127.0.0.1:9", {});
  EXPECT_FALSE(balances.eth.known());
  EXPECT_EQ(balances.eth.failure, "RPC chain_id mismatch");
  // The full list of calls is compared: after 0x5 fails against the default chain id 1, no
  // eth_getBalance may follow, although a reply for it is scripted.
  EXPECT_EQ(eth.methods(), std::vector<std::string>{"eth_chainId"});
  // 0xde0b6b3a7640000 is 10^18 wei, one whole coin, printed with all 18 decimals.
  EXPECT_EQ(balances.bnb.text, "1.000000000000000000 BNB");
  EXPECT_EQ(balances.bnb.failure, "");
  // The address goes out in its checksummed form.
  EXPECT_EQ(nlohmann::json::parse(bsc.requests().back().body)["params"],
            nlohmann::json::parse(R"(["0x2f826cb22E80a2c40f149Ecb92b2Fa5ecBf67170","latest"])"));

  bsc.set("eth_getBalance", "0x0");
  EXPECT_EQ(evm_balance_query(EvmChain::bnb, sample_wallet().bnb_address),
            "0.000000000000000000 BNB");
  // A JSON number instead of a hex string makes the read fail. The query form reduces a failure to
  // empty text, so it differs from a true zero balance.
  bsc.set("eth_getBalance", 5);
  EXPECT_EQ(evm_balance_query(EvmChain::bnb, sample_wallet().bnb_address), "");
  EXPECT_EQ(evm_balance_query(EvmChain::bnb, "not-an-address"), "");
  // The reasons the screen shows: every one of them comes back with the failed read.
  EXPECT_EQ(evm_balance_read(EvmChain::bnb, sample_wallet().bnb_address).error().render(),
            "eth_getBalance is not a hex quantity");
  ScopedEnv no_endpoint("ZUB_ETH_RPC_URL", std::nullopt);
  EXPECT_EQ(evm_balance_read(EvmChain::ethereum, sample_wallet().eth_address).error().render(),
            "ZUB_ETH_RPC_URL is required for ETH RPC");
}

TEST(EvmBalance, FutureCoinsSwitch) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  // Surrounding spaces are trimmed, but case matters: all-lower and all-upper spellings count,
  // while "Yes" and "True" leave the switch off.
  const Case cases[] = {{" yes ", true}, {"1", true},          {"TRUE", true}, {"YES", true},
                        {"true", true},  {"on", false},        {"Yes", false}, {"True", false},
                        {"0", false},    {std::nullopt, false}};
  for (const auto& c : cases) {
    ScopedEnv env("ZUB_FUTURE_COINS", c.value);
    EXPECT_EQ(future_coins_enabled(), c.on) << c.value.value_or("<unset>");
  }
}

TEST(EvmBalance, NodeGroupRunsTogetherOnlyWithTheSwitchOn) {
  ScopedEnv a("ZUB_ETH_RPC_URL", std::nullopt);
  ScopedEnv b("ZUB_BSC_RPC_URL", std::nullopt);
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> asked;
  bool all_waiting_together = true;
  NodeBalanceFetch fetch = [&](std::string_view base, std::string_view address,
                               std::string_view coin) {
    // wait_for releases the mutex while it waits, which lets the other queries enter and add
    // themselves. Run one after another, the first would time out with one entry, clear the flag
    // and still return, so the test fails instead of hanging.
    std::unique_lock lock(m);
    asked.push_back(std::string(coin) + "@" + std::string(address) + "@" + std::string(base));
    cv.notify_all();
    // Each query waits until all four have started: they can only finish when run together.
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return asked.size() >= 4; }))
      all_waiting_together = false;
    if (coin == "SOL") return Result<std::string>(fail("node down"));
    return Result<std::string>(std::string(coin) + " balance");
  };
  {
    // "on" is not an accepted value, so this block covers the switched-off case.
    ScopedEnv off("ZUB_FUTURE_COINS", "on");
    const auto balances = wallet_multi_refresh(sample_wallet(), "https://node.example", fetch);
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(balances.btc.known());
    EXPECT_EQ(balances.btc.failure, "");  // not asked: unknown, no reason
    EXPECT_FALSE(balances.eth.known());
  }
  ScopedEnv on("ZUB_FUTURE_COINS", "yes");
  const auto balances = wallet_multi_refresh(sample_wallet(), "https://node.example", fetch);
  EXPECT_TRUE(all_waiting_together);
  // The queries start in no fixed order, so the entries are sorted before comparison.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{
                       "BTC@bc1q-btc@https://node.example", "SOL@sol-address@https://node.example",
                       "TON@UQ-ton@https://node.example", "TRX@T-trx@https://node.example"}));
  EXPECT_EQ(balances.btc.text, "BTC balance");
  EXPECT_FALSE(balances.sol.known());
  EXPECT_EQ(balances.sol.failure, "node down");
  EXPECT_EQ(balances.ton.text, "TON balance");
  EXPECT_EQ(balances.trx.text, "TRX balance");
}

}  // namespace
}  // namespace zub::evm_wallet
