// A send acts only on what the user sees: in a real terminal (tmux) a send's confirmation paged
// until what it confirms is out of view takes no Enter, typed key or highlighted row; Enter brings
// the recipient and the amount into view, and the next Enter sends. The chains' JSON-RPC endpoints
// are real loopback servers that record every call.

#include <algorithm>
#include <iostream>
#include <string>

#include "e2e/pane.hpp"
#include "evm_wallet/scripted_rpc.hpp"

namespace zub::test {
namespace confirmed_in_view {

using namespace std::chrono_literals;

const std::string kRecipient = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
const std::string kSentHash = "0x" + std::string("ab5e4d3c2b1a0f9e") + "8d7c6b5a4f3e2d1c" + "0b9a8f7e6d5c4b3a" + "2918070605040302";

// The screen's rows one after the other, blanks left out: a value broken at the window's edge
// reads whole.
std::string flat(const std::string& screen) {
  std::string out;
  for (char c : screen)
    if (c != ' ' && c != '\n') out += c;
  return out;
}

std::size_t sends(const evm_wallet::test::ScriptedRpc& rpc) {
  const auto methods = rpc.methods();
  return static_cast<std::size_t>(std::count(methods.begin(), methods.end(), "eth_sendRawTransaction"));
}

void answer_json_rpc(evm_wallet::test::ScriptedRpc& rpc, const std::string& chain_id) {
  rpc.set("eth_chainId", chain_id);
  rpc.set("eth_getBalance", "0x6b14e9f812f366c35");
  rpc.set("eth_getTransactionCount", "0x7");
  rpc.set("eth_getBlockByNumber", {{"number", "0x10"}, {"baseFeePerGas", "0x3b9aca00"}});
  rpc.set("eth_maxPriorityFeePerGas", "0x3b9aca00");
  rpc.set("eth_estimateGas", "0x5208");
  rpc.set("eth_sendRawTransaction", kSentHash);
}

// ETH and BNB sends at 48x16, paged down five times from the confirmation's first view (its last
// page: the title, the count, the rule under what is confirmed and the menu). Enter there, on the
// highlighted Confirm or with its key typed, sends nothing and shows the recipient and the amount
// with the menu; the next Enter sends once.
TEST(ConfirmedInViewE2E, ASendPagedAwayFromWhatItConfirmsSendsOnlyOnceItIsBackInView) {
  REQUIRE_TMUX();
  const struct {
    std::string chain;
    std::string key;    // the chain's row in the Send menu
    std::string typed;  // typed before Enter at the confirmation ("" = the highlighted row)
  } cases[] = {{"ETH", "1", ""}, {"BNB", "2", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain + (c.typed.empty() ? ", Enter on the highlighted row" : ", its key typed"));
    evm_wallet::test::ScriptedRpc eth;
    evm_wallet::test::ScriptedRpc bnb;
    answer_json_rpc(eth, "0x1");
    answer_json_rpc(bnb, "0x38");
    const evm_wallet::test::ScriptedRpc& chain = c.chain == "ETH" ? eth : bnb;
    Pane pane;
    pane.start(ZUB_E2E_CLI, "",
               "ZUB_ETH_RPC_URL=" + shell_quote(eth.url()) + " ZUB_BSC_RPC_URL=" + shell_quote(bnb.url()) + " ");
    ASSERT_NO_FATAL_FAILURE(open_multi_wallet_with_a_new_profile(pane, "confirm-view-pw"));
    ASSERT_NO_FATAL_FAILURE(create_multi_wallet_at_its_menu(pane, "bip-password"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Refresh balances", "2"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "BNB", c.key));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Recipient EIP-55:", kRecipient));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Amount " + c.chain + ":", "0.31"));
    ASSERT_TRUE(pane.wait_for("Confirm and send")) << pane.screen();
    std::this_thread::sleep_for(300ms);
    pane.tmux("resize-window -t e2e -x 48 -y 16");
    const std::string first = wait_screen(pane, [](const std::string& s) {
      return s.find("Confirm and send") != std::string::npos && flat(s).find("Recipient:" + kRecipient) != std::string::npos;
    });
    ASSERT_NE(flat(first).find("Recipient:" + kRecipient), std::string::npos) << first;
    for (int i = 0; i < 5; ++i) {
      pane.keys("NPage");
      std::this_thread::sleep_for(300ms);
    }
    const std::string paged = wait_screen(pane, [](const std::string& s) {
      return s.find("Confirm and send") != std::string::npos && s.find("Recipient") == std::string::npos;
    });
    std::cout << c.chain << "'s confirmation at 48x16 after PgDn x5:\n" << paged << "\n";
    ASSERT_EQ(paged.find("Recipient"), std::string::npos) << "what is confirmed is still in view\n" << paged;
    ASSERT_EQ(paged.find("max total"), std::string::npos) << paged;

    if (!c.typed.empty()) pane.literal(c.typed);
    pane.keys("Enter");
    const std::string answered = wait_screen(pane, [](const std::string& s) {
      return s.find("Enter to continue") != std::string::npos ||
             (s.find("Confirm and send") != std::string::npos && flat(s).find("Recipient:" + kRecipient) != std::string::npos);
    });
    std::cout << "after Enter:\n" << answered << "\n";
    EXPECT_EQ(answered.find("Enter to continue"), std::string::npos) << "sent with nothing of it in view\n" << answered;
    EXPECT_NE(flat(answered).find("Recipient:" + kRecipient), std::string::npos) << answered;
    EXPECT_NE(answered.find("Amount:    0.310000000000000000 " + c.chain), std::string::npos) << answered;
    EXPECT_EQ(sends(chain), 0u);

    // The typed key stays on the input line: Enter alone now takes it.
    pane.keys("Enter");
    const std::string sent = wait_screen(pane, [](const std::string& s) { return s.find("Enter to continue") != std::string::npos; });
    EXPECT_NE(flat(sent).find("Sent:" + kSentHash), std::string::npos) << sent;
    EXPECT_EQ(sends(chain), 1u);
    EXPECT_EQ(sends(c.chain == "ETH" ? bnb : eth), 0u);
    pane.terminate_program();
    pane.expect_sane_terminal();
  }
}

}  // namespace confirmed_in_view
}  // namespace zub::test
