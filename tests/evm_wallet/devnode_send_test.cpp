// Sends against a real Ethereum development node whose first funded account is the wallet's
// own address: an EIP-1559 transfer on a current hardfork and a legacy one before London.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "evm_wallet/balances.hpp"
#include "evm_wallet/devnode.hpp"
#include "evm_wallet/hd_derive.hpp"
#include "evm_wallet/send.hpp"
#include "support/env.hpp"
#include "evm_wallet/sample_keys.hpp"

namespace zub::evm_wallet {
namespace {

using test::DevNode;
using zub::test::ScopedEnv;


// Asks the node directly over RPC for the wei balance at the latest block, so the checks on a
// transfer don't depend on the wallet's own balance code.
U128 balance_of(const std::string& url, std::string_view address) {
  auto r = evm_rpc_call(url, "eth_getBalance", {address, "latest"});
  EXPECT_TRUE(r) << r.error().render();
  return *hex_quantity_u128(*r, "eth_getBalance");
}

struct SendCase {
  const char* name;
  std::vector<std::string> node_args;
  bool eip1559;
};

class DevNodeSend : public ::testing::TestWithParam<SendCase> {};

TEST_P(DevNodeSend, TransferIsMinedFromOurAddress) {
  if (!DevNode::program())
    GTEST_SKIP() << "SKIPPED: the Ethereum dev node is not installed (run "
                    "tools/devnode/install.sh; it needs Node.js)";
  // The node funds the first account of the same phrase the wallet is derived from, so the sender
  // has coins without any setup transfer.
  DevNode node(std::string(test::kSamplePhrase), GetParam().node_args);
  ScopedEnv url_env("ZUB_ETH_RPC_URL", node.url());
  // Without this the expected id would be the Ethereum default of 1, and the development node
  // would be refused.
  ScopedEnv id_env("ZUB_ETH_CHAIN_ID", "31337");
  // Send reservations live in the process, which both hardfork cases may share. Each case starts
  // on a fresh node at nonce 0, so the guard is reset first.
  evm_send_guard_reset_for_tests(false);

  auto wallet = hd_wallet_from_phrase(test::kSamplePhrase);
  ASSERT_TRUE(wallet) << wallet.error().render();
  const std::string url = node.url();
  const U128 sender_before = balance_of(url, wallet->eth_address);
  const U128 recipient_before = balance_of(url, test::kSampleRecipient);
  ASSERT_GT(sender_before, 0u) << "the node funds the wallet's address";

  auto plan = evm_send_plan(EvmChain::ethereum, wallet->eth_address, test::kSampleRecipient, "1.25");
  ASSERT_TRUE(plan) << plan.error().render();
  EXPECT_EQ(std::holds_alternative<Eip1559Fee>(plan->fee), GetParam().eip1559);
  EXPECT_EQ(plan->gas_limit, 21000u);
  EXPECT_EQ(plan->nonce, 0u);

  auto sent = evm_send_confirmed(*plan, wallet->seed_phrase.text());
  ASSERT_TRUE(sent) << sent.error().render();
  EXPECT_EQ(sent->remote_hash, sent->signed_tx.tx_hash);

  // The node mines each transaction as it arrives; the receipt follows within moments.
  Result<nlohmann::json> receipt = nlohmann::json();
  // A null receipt means the transaction is not mined yet. The loop ends on a receipt, an error or
  // 100 tries, with a 100 ms pause before each try but the first, so about ten seconds at most.
  for (int i = 0; i < 100 && receipt && receipt->is_null(); ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    receipt = evm_rpc_call(url, "eth_getTransactionReceipt", {sent->remote_hash});
  }
  ASSERT_TRUE(receipt && receipt->is_object()) << node.output();
  EXPECT_EQ((*receipt)["status"], "0x1");
  EXPECT_EQ((*receipt)["from"], wallet->eth_address);
  EXPECT_EQ((*receipt)["to"], "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed");
  const U128 gas_used = *hex_quantity_u128((*receipt)["gasUsed"], "gasUsed");
  const U128 price = *hex_quantity_u128((*receipt)["effectiveGasPrice"], "effectiveGasPrice");
  // The price paid may be lower than the plan's fee per gas but never higher.
  EXPECT_LE(price, evm_fee_per_gas(plan->fee));

  const U128 value = 1250000000000000000ull;
  const U128 sender_after = balance_of(url, wallet->eth_address);
  // The sender loses the value plus the gas cost: 21000 gas at 2 gwei, for example, would take
  // 42000000000000 wei on top of the 1.25 coins. Decimal text makes a mismatch readable.
  EXPECT_EQ(u128_decimal(sender_after), u128_decimal(sender_before - value - gas_used * price))
      << "gas used " << u128_decimal(gas_used) << " at " << u128_decimal(price);
  EXPECT_EQ(u128_decimal(balance_of(url, test::kSampleRecipient)), u128_decimal(recipient_before + value));

  // The same confirmed plan is never broadcast twice by this process.
  auto again = evm_send_confirmed(*plan, wallet->seed_phrase.text());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().render(), "duplicate EVM send is already reserved");

  // The next plan has the next nonce, and the balance row reads the node too.
  auto next = evm_send_plan(EvmChain::ethereum, wallet->eth_address, test::kSampleRecipient, "0.5");
  ASSERT_TRUE(next) << next.error().render();
  // One transaction from this address has been mined, so the nonce moves from 0 to 1.
  EXPECT_EQ(next->nonce, 1u);
  // With no BSC endpoint the BNB row must carry its reason while the ETH row still fills in.
  ScopedEnv bsc_url("ZUB_BSC_RPC_URL", std::nullopt);
  const auto balances = wallet_multi_refresh(*wallet, "http://127.0.0.1:9", {});
  EXPECT_EQ(balances.eth.text, coin_text(balance_of(url, wallet->eth_address), "ETH"));
  EXPECT_FALSE(balances.bnb.known());
  EXPECT_EQ(balances.bnb.failure, "ZUB_BSC_RPC_URL is required for BNB RPC");
}

// Berlin comes before London and has no base fee, so the plan must fall back to a legacy fee. The
// name field becomes the test's suffix, so it must be unique and contain only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Hardforks, DevNodeSend,
                         ::testing::Values(SendCase{"eip1559", {}, true},
                                           SendCase{"legacy", {"--hardfork", "berlin"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zub::evm_wallet
