#include <gtest/gtest.h>

#include <atomic>

#include "evm_wallet/hd_derive.hpp"
#include "evm_wallet/screens/multi_screens.hpp"
#include "evm_wallet/scripted_rpc.hpp"
#include "evm_wallet/send.hpp"
#include "fixture.hpp"
#include "support/fake_zub_node.hpp"
#include "support/ports.hpp"

namespace zub::evm_wallet::screens {
namespace {

using evm_wallet::test::ScriptedRpc;
using test::kPhrase;
using test::MultiScreenTest;
using zub::test::ScopedEnv;

constexpr std::string_view kRecipient = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";

class MultiWalletScreen : public MultiScreenTest {
 protected:
  void SetUp() override {
    eth.set("eth_chainId", "0x1");
    eth.set("eth_getTransactionCount", "0x0");
    eth.set("eth_getBlockByNumber", {{"baseFeePerGas", nullptr}});
    eth.set("eth_gasPrice", "0x1dcd65000");           // 8 gwei
    eth.set("eth_getBalance", "0x14d1120d7b160000");  // 1.5 ETH
    eth.set("eth_estimateGas", "0x5208");
    eth.set("eth_sendRawTransaction", "0x" + std::string(64, 'c'));
    evm_send_guard_reset_for_tests(false);
  }
  HdWallet wallet() { return *hd_wallet_from_phrase(kPhrase); }
  // Counts node balance queries; answers with a fixed text.
  NodeBalanceFetch counting_fetch() {
    return [this](std::string_view, std::string_view, std::string_view coin) {
      ++node_queries;
      return Result<std::string>("7 " + std::string(coin));
    };
  }
  ScriptedRpc eth;
  ScopedEnv eth_url{"ZUB_ETH_RPC_URL", eth.url()};
  ScopedEnv eth_id{"ZUB_ETH_CHAIN_ID", std::nullopt};
  ScopedEnv bsc_url{"ZUB_BSC_RPC_URL", std::nullopt};
  std::atomic<int> node_queries{0};
};

TEST_F(MultiWalletScreen, OpensWithUnknownBalancesAndSendsNothing) {
  choose("back");
  ASSERT_TRUE(wallet_multi_balances_screen(wallet(), "https://node.example", counting_fetch()));
  const std::string screen = term.screen_text();
  EXPECT_NE(screen.find("ZUB — MULTI WALLET BIP"), std::string::npos);
  EXPECT_NE(screen.find("ETH   0x2f826cb22e80a2c40f149ecb92b2fa5ecbf67170"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("— ETH"), std::string::npos);
  EXPECT_NE(screen.find("— BNB"), std::string::npos);
  EXPECT_EQ(screen.find("0.00"), std::string::npos);
  EXPECT_EQ(screen.find("balance not read"), std::string::npos);  // nothing was asked yet
  EXPECT_EQ(screen.find("BTC "), std::string::npos);
  EXPECT_NE(screen.find("Refresh balances"), std::string::npos);
  EXPECT_NE(screen.find("choose network"), std::string::npos);
  EXPECT_TRUE(eth.methods().empty());
  EXPECT_EQ(node_queries, 0);
}

TEST_F(MultiWalletScreen, RefreshThenSendKeepsTheBalancesReadBefore) {
  choose("1");                                 // refresh
  choose("2");                                 // send menu
  choose("1");                                 // ETH
  term.pause().line(std::string(kRecipient));  // recipient
  term.pause().line("0.25");                   // amount
  choose("1");                                 // confirm
  term.pause().enter();                        // Enter to continue
  choose("back");                              // leave the send menu
  choose("back");                              // leave the screen
  auto done = wallet_multi_balances_screen(wallet(), "https://node.example", counting_fetch());
  ASSERT_TRUE(done) << done.error().render() << term.plain();

  const std::string text = term.plain();
  EXPECT_NE(text.find("1.500000000000000000 ETH"), std::string::npos);
  EXPECT_NE(text.find("Balance: 1.500000000000000000 ETH"),
            std::string::npos);  // the send screen got the shown text
  EXPECT_NE(text.find("RPC env:  ZUB_ETH_RPC_URL (chain_id=1)"), std::string::npos);
  EXPECT_NE(text.find("Amount:    0.250000000000000000 ETH"), std::string::npos);
  EXPECT_NE(text.find("fee:       legacy gas_price 9000000000 wei"), std::string::npos);
  EXPECT_NE(text.find("Confirm and send"), std::string::npos);
  EXPECT_NE(text.find("Sent: 0x" + std::string(64, 'c')), std::string::npos);
  EXPECT_TRUE(text.find("v/y_parity:    37\n") != std::string::npos ||
              text.find("v/y_parity:    38\n") != std::string::npos);  // chain 1, legacy
  // BNB has no endpoint: its row stays unknown and says why; nothing went to the node.
  EXPECT_NE(term.screen_text().find("— BNB"), std::string::npos);
  EXPECT_NE(term.screen_text().find(
                "BNB: balance not read: ZUB_BSC_RPC_URL is required for BNB RPC"),
            std::string::npos)
      << term.screen_text();
  EXPECT_EQ(term.screen_text().find("ETH: balance not read"), std::string::npos);
  EXPECT_NE(term.screen_text().find("1.500000000000000000 ETH"), std::string::npos);
  EXPECT_EQ(node_queries, 0);
  const auto methods = eth.methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "eth_sendRawTransaction"), 1);
}

TEST_F(MultiWalletScreen, BackAtTheConfirmationSendsNothing) {
  choose("2");
  choose("1");
  term.pause().line(std::string(kRecipient));
  term.pause().line("0.25");
  choose("back");  // the confirmation menu
  choose("back");
  choose("back");
  ASSERT_TRUE(wallet_multi_balances_screen(wallet(), "b", counting_fetch())) << term.plain();
  const auto methods = eth.methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "eth_sendRawTransaction"), 0);
}

TEST_F(MultiWalletScreen, BadRecipientIsRefusedWithItsReasonAndAskedAgain) {
  // A bad recipient is refused with its reason before the amount is asked and before any endpoint
  // call, and the recipient is asked again; the section goes on.
  const struct {
    std::string typed;
    std::string error;
  } recipients[] = {
      {"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed",
       "recipient must be an EIP-55 checksum address"},
      {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD",
       "recipient checksum is wrong (EIP-55): the letter case does not match; check the address "
       "for a typo"},
      {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeA",
       "recipient is not an EVM address: 0x followed by 40 hex digits (20 bytes)"},
  };
  for (const auto& c : recipients) {
    SCOPED_TRACE(c.typed);
    term.clear_transcript();
    choose("2");
    choose("1");
    term.pause().line(c.typed);
    term.pause().line("q");
    auto cancelled = wallet_multi_balances_screen(wallet(), "b", counting_fetch());
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().render(), "cancelled");
    const std::string plain = term.plain();
    const std::size_t reason = plain.find(c.error);
    ASSERT_NE(reason, std::string::npos) << plain;
    EXPECT_NE(plain.find("Recipient EIP-55: ", reason), std::string::npos) << "asked again: " << plain;
    EXPECT_EQ(plain.find("Amount ETH: "), std::string::npos) << plain;
    EXPECT_TRUE(eth.methods().empty());
  }

  // After a refusal the right address goes on to the amount.
  term.clear_transcript();
  choose("2");
  choose("1");
  term.pause().line("0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed");
  term.pause().line(std::string(kRecipient));
  term.pause().line("q");
  auto at_amount = wallet_multi_balances_screen(wallet(), "b", counting_fetch());
  ASSERT_FALSE(at_amount);
  EXPECT_NE(term.plain().find("Amount ETH: "), std::string::npos) << term.plain();
}

// A send looks at the chain's endpoint before it asks anything: without one, or with one that
// refuses the plan, it says why under the send screen and the send menu comes back (its Back rows
// then leave the wallet screen as usual).
TEST_F(MultiWalletScreen, ARefusedSendSaysWhyAndTheMenuComesBack) {
  const struct {
    std::string what;
    std::string network;  // the send menu's key
    bool eth_endpoint;
    bool asks;  // whether the recipient and the amount are asked
    std::string said;
  } cases[] = {
      {"BNB without its endpoint", "2", true, false, "not sent: ZUB_BSC_RPC_URL is required for BNB RPC"},
      {"ETH without its endpoint", "1", false, false, "not sent: ZUB_ETH_RPC_URL is required for ETH RPC"},
      {"an endpoint of another chain", "1", true, true, "not sent: RPC chain_id mismatch: expected 1, got 5"},
  };
  eth.set("eth_chainId", "0x5");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv endpoint("ZUB_ETH_RPC_URL", c.eth_endpoint ? std::optional(eth.url()) : std::nullopt);
    term.clear_transcript();
    const std::size_t calls = eth.methods().size();
    choose("2");
    choose(c.network);
    if (c.asks) {
      term.pause().line(std::string(kRecipient));
      term.pause().line("0.25");
    }
    term.pause().enter();  // the pause under what was said
    choose("back");        // the send menu came back
    choose("back");        // the wallet screen
    auto done = wallet_multi_balances_screen(wallet(), "b", counting_fetch());
    ASSERT_TRUE(done) << done.error().render() << "\n" << term.plain();
    const std::string plain = term.plain();
    const std::size_t said = plain.find(c.said);
    ASSERT_NE(said, std::string::npos) << plain;
    EXPECT_NE(plain.find("Enter to continue...", said), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Recipient EIP-55: ") != std::string::npos, c.asks) << plain;
    if (!c.asks) {
      EXPECT_EQ(eth.methods().size(), calls);
    }
    EXPECT_EQ(term.pending_input(), 0u);
  }
}

// The future coins read from a loopback node: a figure the node wrote is shown, a coin the node
// gives no balance for and a node that is gone leave the row unknown with the reason.
TEST_F(MultiWalletScreen, FutureCoinRowsFromTheNodeAreUnknownWhenNotRead) {
  ScopedEnv on("ZUB_FUTURE_COINS", "1");
  zub::test::FakeZubNode node;
  const HdWallet w = wallet();
  node.set_balance(w.btc_address, "0.5 BTC");
  node.set_balance(w.sol_address, "");
  choose("1");
  choose("back");
  ASSERT_TRUE(wallet_multi_balances_screen(wallet(), node.base_url())) << term.plain();
  russian();
  std::string screen = term.screen_text();
  EXPECT_NE(screen.find("0.5 BTC"), std::string::npos) << screen;
  EXPECT_NE(screen.find("— SOL"), std::string::npos);
  EXPECT_NE(screen.find("SOL: balance not read: no balance in the node's reply"), std::string::npos);
  const std::size_t ton = screen.find("TON   " + w.ton_address);
  ASSERT_NE(ton, std::string::npos);
  const std::string ton_row = screen.substr(ton, screen.find('\n', ton) - ton);
  EXPECT_TRUE(ton_row.ends_with(" 0 TON")) << ton_row;  // a zero the node wrote is shown, with its unit
  EXPECT_EQ(screen.find("TON: balance not read"), std::string::npos);
  EXPECT_EQ(screen.find("BTC: balance not read"), std::string::npos);

  const zub::test::ClosedPort closed;
  const std::string gone = closed.url();
  term.clear_transcript();
  choose("1");
  choose("back");
  ASSERT_TRUE(wallet_multi_balances_screen(wallet(), gone)) << term.plain();
  screen = term.screen_text();
  for (std::string coin : {"BTC", "SOL", "TRX", "TON"}) {
    EXPECT_NE(screen.find("— " + coin), std::string::npos) << coin;
    EXPECT_NE(screen.find(coin + ": баланс не прочитан: "), std::string::npos) << coin << screen;
  }
}

TEST_F(MultiWalletScreen, FutureCoinsShowSixRowsAndANoticeInTheSendMenu) {
  ScopedEnv on("ZUB_FUTURE_COINS", " yes ");
  choose("1");
  choose("2");
  choose("3");           // BTC
  term.pause().enter();  // Enter to continue
  choose("back");
  choose("back");
  ASSERT_TRUE(wallet_multi_balances_screen(wallet(), "https://node.example", counting_fetch()))
      << term.plain();
  EXPECT_EQ(node_queries, 4);
  const std::string text = term.plain();
  EXPECT_NE(text.find("This network is hidden in the release and available only with future_coins."),
            std::string::npos);
  EXPECT_NE(text.find("7 BTC"), std::string::npos);
  // Balance rows put TRX before TON; the send menu TON before TRX.
  EXPECT_LT(text.find("TRX   T"), text.find("TON   UQ"));
  const std::string menu = text.substr(text.rfind("SEND"));
  EXPECT_LT(menu.find("TON"), menu.find("TRX"));
  EXPECT_NE(menu.find("future_coins"), std::string::npos);
}

}  // namespace
}  // namespace zub::evm_wallet::screens
