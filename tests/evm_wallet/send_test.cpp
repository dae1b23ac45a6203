/*
 * Tests the path of an EVM send from a typed amount to a broadcast transaction. evm_send_plan
 * reads chain id, nonce, fees, balance and gas from a scripted endpoint and returns a plan; that
 * plan gives the confirmation lines and the reservation key, and evm_send_confirmed signs and
 * broadcasts it. The reservations are shared by the whole process, so the fixture resets them
 * before each of its tests. The order of requests is checked too, because a refusal should stop
 * the work at a known point.
 */
#include "evm_wallet/send.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/peer_marks.hpp"
#include "evm_wallet/scripted_rpc.hpp"
#include "support/env.hpp"
#include "evm_wallet/sample_keys.hpp"
#include "support/result.hpp"

namespace zub::evm_wallet {
namespace {

using zub::test::error_of;

using test::ScriptedRpc;
using zub::test::ScopedEnv;


// An Ethereum endpoint on chain 1 with a post-London block, 10 ETH for the sender.
class SendPlan : public ::testing::Test {
 protected:
  void SetUp() override {
    rpc.set("eth_chainId", "0x1");
    rpc.set("eth_getTransactionCount", "0x7");
    rpc.set("eth_getBlockByNumber",
            {{"number", "0x10"}, {"baseFeePerGas", "0x2540be400"}});  // 10 gwei
    rpc.set("eth_maxPriorityFeePerGas", "0x3b9aca00");                // 1 gwei
    rpc.set("eth_gasPrice", "0x1dcd65000");                           // 8 gwei
    rpc.set("eth_getBalance", "0x8ac7230489e80000");                  // 10 ETH
    rpc.set("eth_estimateGas", "0x5208");
    rpc.set("eth_sendRawTransaction", "0x" + std::string(64, 'a'));
    // Reservations outlive a test. Two tests below both send 2 ETH at nonce 7, which is the same
    // reservation key, so the second would be refused as a duplicate without this reset.
    evm_send_guard_reset_for_tests(false);
  }
  // Must stay declared before url_env: members are initialised in declaration order, and url_env
  // takes its value from rpc.url().
  ScriptedRpc rpc;
  ScopedEnv url_env{"ZUB_ETH_RPC_URL", rpc.url()};
  // With no override the plan expects chain 1 for Ethereum, which is what the endpoint answers.
  ScopedEnv id_env{"ZUB_ETH_CHAIN_ID", std::nullopt};
};

TEST_F(SendPlan, Eip1559PlanAndItsConfirmationLines) {
  auto plan = evm_send_plan(EvmChain::ethereum, test::kSampleSender, test::kSampleRecipient, " 0.01 ");
  ASSERT_TRUE(plan) << plan.error().render();
  // The maximum fee is twice the base fee plus the tip: 2 * 10 gwei + 1 gwei = 21 gwei.
  EXPECT_EQ(std::get<Eip1559Fee>(plan->fee), (Eip1559Fee{1000000000, 21000000000}));
  EXPECT_EQ(plan->from, "0x2f826cb22E80a2c40f149Ecb92b2Fa5ecBf67170");
  EXPECT_EQ(plan->nonce, 7u);
  EXPECT_EQ(plan->gas_limit, 21000u);
  // The chain id comes first so that a wrong network stops the plan at once. The gas estimate
  // comes last, which is why requests().back() below is the estimate.
  EXPECT_EQ(rpc.methods(), (std::vector<std::string>{
                               "eth_chainId", "eth_getTransactionCount", "eth_getBlockByNumber",
                               "eth_maxPriorityFeePerGas", "eth_getBalance", "eth_estimateGas"}));
  const auto estimate = nlohmann::json::parse(rpc.requests().back().body);
  EXPECT_EQ(estimate["params"],
            nlohmann::json::parse(R"([{"from":"0x2f826cb22E80a2c40f149Ecb92b2Fa5ecBf67170",
      "to":"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed","value":"0x2386f26fc10000"}])"));
  // Request 1 is the nonce query. Asking for the pending count includes transactions still waiting
  // for a block, so a second send does not reuse their nonce.
  const auto pending = nlohmann::json::parse(rpc.requests().at(1).body);
  EXPECT_EQ(pending["params"][1], "pending");

  const auto lines = *evm_send_confirmation_lines(*plan);
  EXPECT_EQ(lines.at(2), "Amount:    0.010000000000000000 ETH");
  EXPECT_EQ(lines.at(7), "fee:       EIP-1559 maxFee 21000000000 wei / tip 1000000000 wei");
  // The total is the worst case: 21000 gas * 21 gwei = 0.000441 ETH, added to the 0.01 ETH sent.
  EXPECT_EQ(lines.at(8), "max total: 0.010441000000000000 ETH");
  // The key joins chain, sender, recipient, wei, nonce, tip and maximum fee, and gas limit. A plan
  // that differs in one of them is a different send to the guard.
  EXPECT_EQ(
      evm_send_reservation_key(*plan),
      "1|0x2f826cb22E80a2c40f149Ecb92b2Fa5ecBf67170|0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed|"
      "10000000000000000|7|1559:1000000000:21000000000|21000");
}

TEST_F(SendPlan, TipFallsBackWhenTheEndpointHasNoFeeMethod) {
  rpc.remove("eth_maxPriorityFeePerGas");
  auto plan = evm_send_plan(EvmChain::ethereum, test::kSampleSender, test::kSampleRecipient, "1");
  ASSERT_TRUE(plan) << plan.error().render();
  // A missing fee method is no failure: the tip becomes 1.5 gwei, and the maximum is 2 * 10 + 1.5
  // = 21.5 gwei.
  EXPECT_EQ(std::get<Eip1559Fee>(plan->fee), (Eip1559Fee{1500000000, 21500000000}));
}

TEST_F(SendPlan, LegacyGasPriceGetsAnEighthMore) {
  // A block without a base fee selects the legacy fee: 8 gwei plus an eighth is 9 gwei.
  rpc.set("eth_getBlockByNumber", {{"number", "0x10"}, {"baseFeePerGas", nullptr}});
  auto plan = evm_send_plan(EvmChain::ethereum, test::kSampleSender, test::kSampleRecipient, "1");
  ASSERT_TRUE(plan);
  EXPECT_EQ(std::get<LegacyFee>(plan->fee).gas_price, 9000000000u);
  EXPECT_EQ(evm_send_confirmation_lines(*plan)->at(7),
            "fee:       legacy gas_price 9000000000 wei");
  // The eighth is an integer division, so a price of 7 wei gains 7 / 8 = 0 and stays 7. A null
  // block leads to the legacy fee just as a null base fee does.
  rpc.set("eth_gasPrice", "0x7");
  rpc.set("eth_getBlockByNumber", nullptr);
  EXPECT_EQ(std::get<LegacyFee>(evm_send_plan(EvmChain::ethereum, test::kSampleSender, test::kSampleRecipient, "1")->fee)
                .gas_price,
            7u);
}

TEST_F(SendPlan, RefusalsAndWhereTheyStop) {
  struct Case {
    std::string_view recipient;
    std::string_view amount;
    std::string_view error;
    // How many RPC requests go out before the refusal. Bad amounts and recipients are caught
    // locally with 0, while a balance that is too small shows only after all 6.
    std::size_t calls;
  };
  const Case cases[] = {
      {test::kSampleRecipient, "0", "amount must be greater than zero", 0},
      {test::kSampleRecipient, "abc", "invalid EVM amount: invalid whole amount: invalid digit found in string",
       0},
      {"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", "1",
       "recipient must be an EIP-55 checksum address", 0},
      {test::kSampleRecipient, "11", "insufficient balance for value + gas", 6},
  };
  for (const auto& c : cases) {
    // The endpoint keeps its method list for the whole test, so each case counts from the length
    // it finds.
    const auto before = rpc.methods().size();
    EXPECT_EQ(error_of(evm_send_plan(EvmChain::ethereum, test::kSampleSender, c.recipient, c.amount)), c.error);
    EXPECT_EQ(rpc.methods().size() - before, c.calls) << c.error;
  }
  {
    ScopedEnv other_chain("ZUB_ETH_CHAIN_ID", "5");
    const auto before = rpc.methods().size();
    EXPECT_EQ(error_of(evm_send_plan(EvmChain::ethereum, test::kSampleSender, test::kSampleRecipient, "1")),
              "RPC chain_id mismatch: expected 5, got 1");
    EXPECT_EQ(rpc.methods().size() - before, 1u);  // the nonce is not asked for
  }
  {
    // The amount is zero as well, so the error shows that the missing URL is reported before the
    // amount is looked at.
    ScopedEnv no_url("ZUB_ETH_RPC_URL", std::nullopt);
    EXPECT_EQ(error_of(evm_send_plan(EvmChain::ethereum, test::kSampleSender, test::kSampleRecipient, "0")),
              "ZUB_ETH_RPC_URL is required for ETH RPC");
  }
  // The base fee here is the largest 128-bit value, so doubling it for the maximum fee cannot fit.
  // It has to be an error, as a wrapped result would be a tiny fee.
  rpc.set("eth_getBlockByNumber", {{"baseFeePerGas", "0xffffffffffffffffffffffffffffffff"}});
  EXPECT_EQ(error_of(evm_send_plan(EvmChain::ethereum, test::kSampleSender, test::kSampleRecipient, "1")),
            "evm max_fee overflow");
}

TEST_F(SendPlan, BalanceEqualToTheTotalIsEnough) {
  rpc.set("eth_getBlockByNumber", {{"baseFeePerGas", nullptr}});
  rpc.set("eth_gasPrice", "0x8");                  // 9 wei after the bump
  // The 189000 wei of gas are the last digits of this value. The comparison is inclusive: exactly
  // this balance passes, and one wei less, set below, is refused.
  rpc.set("eth_getBalance", "0xde0b6b3a766e248");  // 1 ETH + 21000 * 9 wei
  EXPECT_TRUE(evm_send_plan(EvmChain::ethereum, test::kSampleSender, test::kSampleRecipient, "1"));
  rpc.set("eth_getBalance", "0xde0b6b3a766e247");
  EXPECT_EQ(error_of(evm_send_plan(EvmChain::ethereum, test::kSampleSender, test::kSampleRecipient, "1")),
            "insufficient balance for value + gas");
}

TEST_F(SendPlan, ConfirmedSendReservesReleasesOnFailureAndRefusesDuplicates) {
  auto plan = evm_send_plan(EvmChain::ethereum, test::kSampleSender, test::kSampleRecipient, "1");
  ASSERT_TRUE(plan);

  // The reply is well-formed JSON-RPC but too short for a transaction hash, so the send counts as
  // failed even though the endpoint answered.
  rpc.set("eth_sendRawTransaction", "0x1234");
  EXPECT_EQ(error_of(evm_send_confirmed(*plan, test::kSamplePhrase)), "invalid eth_sendRawTransaction result");
  rpc.remove("eth_sendRawTransaction");
  EXPECT_TRUE(error_of(evm_send_confirmed(*plan, test::kSamplePhrase)).starts_with("rpc error: "));
  // Each failure released the reservation: the same plan goes through now.
  rpc.set("eth_sendRawTransaction", "0x" + std::string(64, 'b'));
  auto sent = evm_send_confirmed(*plan, test::kSamplePhrase);
  ASSERT_TRUE(sent) << sent.error().render();
  EXPECT_EQ(sent->remote_hash, "0x" + std::string(64, 'b'));
  EXPECT_LE(sent->signed_tx.v, 1u);  // a y-parity
  // The last request is the broadcast, and it must carry exactly the signed bytes that are handed
  // back to the caller.
  const auto raw =
      nlohmann::json::parse(rpc.requests().back().body)["params"][0].get<std::string>();
  EXPECT_EQ(raw, sent->signed_tx.raw_tx);

  // A successful send keeps its reservation. The repeat is refused before anything reaches the
  // endpoint, so the method count must not move.
  const auto before = rpc.methods().size();
  EXPECT_EQ(error_of(evm_send_confirmed(*plan, test::kSamplePhrase)), "duplicate EVM send is already reserved");
  EXPECT_EQ(rpc.methods().size(), before);
  // A key failure also releases: a weak phrase cannot sign.
  plan->nonce = 8;
  EXPECT_TRUE(
      error_of(evm_send_confirmed(*plan, "abandon")).starts_with("seed phrase must contain"));
  // The failed signing used the key with nonce 8. Reserving it now returns true only if that
  // failure gave it back.
  EXPECT_EQ(*evm_send_reserve(evm_send_reservation_key(*plan)), true);
}

// The hash the endpoint returns is printed on the terminal: control characters in it are dropped.
TEST_F(SendPlan, TheEndpointsHashLosesItsControlCharacters) {
  auto plan = evm_send_plan(EvmChain::ethereum, test::kSampleSender, test::kSampleRecipient, "2");
  ASSERT_TRUE(plan);
  // The length is 2 + 61 + 1 + 2 = 66 bytes, as long as a real hash. It ends in the escape
  // character and the two-byte UTF-8 form of the control character U+009B, and both must go.
  rpc.set("eth_sendRawTransaction", "0x" + std::string(61, 'c') + "\x1b\xc2\x9b");  // 66 bytes
  auto sent = evm_send_confirmed(*plan, test::kSamplePhrase);
  ASSERT_TRUE(sent) << sent.error().render();
  EXPECT_EQ(sent->remote_hash, "0x" + std::string(61, 'c'));
}

// In the console the hash is a value the user copies, whole among the program's words; any other
// text of the endpoint's is its words, marked for the cut at the window's edge.
TEST_F(SendPlan, AHashIsTheUsersToCopyAndOtherTextTheEndpoints) {
  const std::string open(mark_text(Mark::peer_open)), close(mark_text(Mark::peer_close));
  // The switch is global to the process, so the test turns it off again at the end; otherwise
  // later tests would find marks in their texts.
  set_peer_marks(true);
  const std::string hash = "0x" + std::string(32, 'A') + std::string(32, '7');
  // Both replies are 66 characters long, but the second ends in g, which is no hex digit. It is
  // still returned, wrapped in the marks, while the upper-case hash stays bare.
  for (const std::string& reply : {hash, "0x" + std::string(63, 'd') + "g"}) {
    auto plan = evm_send_plan(EvmChain::ethereum, test::kSampleSender, test::kSampleRecipient, "2");
    ASSERT_TRUE(plan);
    rpc.set("eth_sendRawTransaction", reply);
    auto sent = evm_send_confirmed(*plan, test::kSamplePhrase);
    ASSERT_TRUE(sent) << sent.error().render();
    EXPECT_EQ(sent->remote_hash, reply == hash ? hash : open + reply + close);
    // The next round plans with nonce 8. With nonce 7 its key would equal the one just reserved
    // and the send would be refused as a duplicate.
    rpc.set("eth_getTransactionCount", "0x8");
  }
  set_peer_marks(false);
}

// With the guard in its poisoned state neither reserving nor releasing may succeed, since
// duplicates could no longer be told apart. After the reset, reserve returns true for a free key
// and false for a held one; false is an answer, not an error.
TEST(EvmSendGuard, APoisonedGuardRefusesEverything) {
  evm_send_guard_reset_for_tests(true);
  EXPECT_EQ(error_of(evm_send_reserve("k")), "EVM send guard lock poisoned");
  EXPECT_EQ(error_of(evm_send_release("k")), "EVM send guard lock poisoned");
  evm_send_guard_reset_for_tests(false);
  EXPECT_EQ(*evm_send_reserve("k"), true);
  EXPECT_EQ(*evm_send_reserve("k"), false);
  EXPECT_TRUE(evm_send_release("k"));
  EXPECT_TRUE(evm_send_release("k"));  // a missing key is no error
  EXPECT_EQ(*evm_send_reserve("k"), true);
  evm_send_guard_reset_for_tests(false);
}

}  // namespace
}  // namespace zub::evm_wallet
