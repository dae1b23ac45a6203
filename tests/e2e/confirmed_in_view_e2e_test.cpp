// A send acts only on what the user sees: in a real terminal (tmux) a send's confirmation paged
// until what it confirms is out of view takes no Enter, typed key or highlighted row; Enter brings
// the recipient and the amount into view, and the next Enter sends. A key is judged at the window's
// size when it comes, a resize that comes with it taken first. What a send ends with, its result
// or its error, is in view, and stays there until a key pressed once it was seen. The chains'
// JSON-RPC endpoints and the ZUB node are real loopback servers; the first records every call.

#include <algorithm>
#include <iostream>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "e2e/pane.hpp"
#include "evm_wallet/scripted_rpc.hpp"
#include "support/honest_node.hpp"

namespace zub::test {
namespace confirmed_in_view {

using namespace std::chrono_literals;

const std::string kRecipient = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
// Windows that show all an ETH or BNB confirmation confirms (from the sender to the total), 48
// and 30 columns wide.
constexpr std::size_t kWholeRows = 20;
constexpr std::size_t kWholeRows30 = 22;

const std::string kSentHash = "0x" + std::string("ab5e4d3c2b1a0f9e") + "8d7c6b5a4f3e2d1c" + "0b9a8f7e6d5c4b3a" + "2918070605040302";

// The screen's rows one after the other, blanks left out: a value broken at the window's edge
// reads whole.
std::string flat(const std::string& screen) {
  std::string out;
  for (char c : screen)
    if (c != ' ' && c != '\n') out += c;
  return out;
}

// The window each row "(needs … rows)" names, in order.
std::vector<std::size_t> windows_named(const std::string& screen) {
  static const std::regex notice(R"(\(needs (?:a window of )?(\d+) rows\))");
  std::vector<std::size_t> named;
  for (std::sregex_iterator m(screen.begin(), screen.end(), notice), end; m != end; ++m)
    named.push_back(static_cast<std::size_t>(std::stoul((*m)[1].str())));
  return named;
}

// The screen once the window is `cols` x `rows` and the program has drawn it there and waits for
// a key.
std::string resized(PaneControl& control, std::size_t cols, std::size_t rows) {
  control.resize(cols, rows);
  EXPECT_TRUE(control.settle_after_resize(cols, rows)) << control.screen();
  return control.screen();
}

// The screen once `keys` (as send-keys takes them) were sent and the program took them and waits
// for a key again.
std::string after_keys(PaneControl& control, const std::string& keys) {
  const PaneControl::Mark before = control.mark();
  control.keys(keys);
  EXPECT_TRUE(control.settle_after_input(before)) << keys << "\n" << control.screen();
  return control.screen();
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

// The ETH and BNB chains' loopback JSON-RPC servers, each answering all a send asks.
struct Chains {
  evm_wallet::test::ScriptedRpc eth;
  evm_wallet::test::ScriptedRpc bnb;
  Chains() {
    answer_json_rpc(eth, "0x1");
    answer_json_rpc(bnb, "0x38");
  }
};

// Keys sent as one tmux command line (`commands`: the commands it holds), named for the trace.
struct KeysCommand {
  const char* name;
  std::string command;
  int commands;
};

// A new profile's Multi Wallet at the confirmation of a send of 0.31 to kRecipient on `chain`
// (`key`: its row in the Send menu), both chains answered by `chains`, once the program waits for a
// key there (a resize that comes sooner may find the menu not yet looking for one).
void open_send_confirmation(Pane& pane, const Chains& chains, const std::string& password,
                            const std::string& chain = "ETH", const std::string& key = "1") {
  pane.start(ZUB_E2E_CLI, "",
             "ZUB_ETH_RPC_URL=" + shell_quote(chains.eth.url()) + " ZUB_BSC_RPC_URL=" +
                 shell_quote(chains.bnb.url()) + " ");
  ASSERT_NO_FATAL_FAILURE(open_multi_wallet_with_a_new_profile(pane, password));
  ASSERT_NO_FATAL_FAILURE(create_multi_wallet_at_its_menu(pane, "bip-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Refresh balances", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "BNB", key));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Recipient EIP-55:", kRecipient));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Amount " + chain + ":", "0.31"));
  ASSERT_TRUE(pane.waits_for_key_at("Confirm and send")) << pane.screen();
}

// Enter pressed at the confirmation once what it confirms was in view the time it takes to see
// it: the send goes once to `chain` and never to `other`, and its result shows the hash.
void enter_sends_once(const Pane& pane, const evm_wallet::test::ScriptedRpc& chain,
                      const evm_wallet::test::ScriptedRpc& other) {
  let_it_be_seen();
  pane.keys("Enter");
  EXPECT_TRUE(pane.waits_for_key_at("Enter to continue")) << pane.screen();
  const std::string sent = pane.screen();
  EXPECT_NE(flat(sent).find("Sent:" + kSentHash), std::string::npos) << sent;
  EXPECT_EQ(sends(chain), 1u);
  EXPECT_EQ(sends(other), 0u);
}

// A new profile's ZUB Wallet, against `node`, at the Send ZUB confirmation of 2.5 ZUB to the
// node's partner.
void open_zub_send_confirmation(Pane& pane, const HonestNode& node, const std::string& password) {
  pane.start(ZUB_E2E_CLI, shell_quote(node.chat_link()), node.console_env());
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, password));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Multi Wallet BIP", "1"));
  ASSERT_NO_FATAL_FAILURE(create_zub_wallet_at_its_menu(pane, "wallet-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Refresh balance", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Recipient (zub1...):", honest::kPartnerAddress));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Amount ZUB:", "2.5"));
}

// ETH and BNB sends 48 columns wide in the least window that shows all the confirmation confirms
// (the one its notice at 48x16 names), paged down five times from the confirmation's first view
// (its last page: the title, the count, the rule under what is confirmed and the menu). Enter
// there, on the highlighted Confirm or with its key typed, sends nothing and shows the recipient
// and the amount with the menu; the next Enter sends once.
TEST(ConfirmedInViewE2E, ASendPagedAwayFromWhatItConfirmsSendsOnlyOnceItIsBackInView) {
  REQUIRE_TMUX();
  const struct {
    std::string chain;
    std::string key;    // the chain's row in the Send menu
    std::string typed;  // typed before Enter at the confirmation ("" = the highlighted row)
  } cases[] = {{"ETH", "1", ""}, {"BNB", "2", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain + (c.typed.empty() ? ", Enter on the highlighted row" : ", its key typed"));
    const Chains chains;
    const evm_wallet::test::ScriptedRpc& chain = c.chain == "ETH" ? chains.eth : chains.bnb;
    const evm_wallet::test::ScriptedRpc& other = c.chain == "ETH" ? chains.bnb : chains.eth;
    Pane pane;
    ASSERT_NO_FATAL_FAILURE(open_send_confirmation(pane, chains, "confirm-view-pw", c.chain, c.key));
    // Each key goes once the program has drawn the screen before it and waits for a key.
    PaneControl control(pane);
    control.resize(48, 16);
    ASSERT_TRUE(control.settle_after_resize(48, 16)) << control.screen();
    const std::vector<std::size_t> named = windows_named(control.screen());
    ASSERT_FALSE(named.empty()) << control.screen();
    control.resize(48, named.front());
    ASSERT_TRUE(control.settle_after_resize(48, named.front())) << control.screen();
    const std::string first = control.screen();
    ASSERT_NE(first.find("Confirm and send"), std::string::npos) << first;
    ASSERT_NE(flat(first).find("Recipient:" + kRecipient), std::string::npos) << first;
    for (int i = 0; i < 5; ++i) {
      const PaneControl::Mark before = control.mark();
      pane.keys("NPage");
      ASSERT_TRUE(control.settle_after_input(before)) << "PgDn " << i + 1 << "\n" << control.screen();
    }
    const std::string paged = control.screen();
    ASSERT_NE(paged.find("Confirm and send"), std::string::npos) << paged;
    std::cout << c.chain << "'s confirmation at 48x" << named.front() << " after PgDn x5:\n" << paged << "\n";
    ASSERT_EQ(paged.find("Recipient"), std::string::npos) << "what is confirmed is still in view\n" << paged;
    ASSERT_EQ(paged.find("max total"), std::string::npos) << paged;

    // The keys go once the paged view was in view the time it takes to see it, so that only
    // what is out of view keeps them from sending.
    let_it_be_seen();
    if (!c.typed.empty()) pane.literal(c.typed);
    pane.keys("Enter");
    ASSERT_TRUE(pane.waits_for_key_when([](const std::string& s) {
      return s.find("Enter to continue") != std::string::npos ||
             (s.find("Confirm and send") != std::string::npos && flat(s).find("Recipient:" + kRecipient) != std::string::npos);
    })) << pane.screen();
    const std::string answered = pane.screen();
    std::cout << "after Enter:\n" << answered << "\n";
    EXPECT_EQ(answered.find("Enter to continue"), std::string::npos) << "sent with nothing of it in view\n" << answered;
    EXPECT_NE(flat(answered).find("Recipient:" + kRecipient), std::string::npos) << answered;
    EXPECT_NE(answered.find("Amount:    0.310000000000000000 " + c.chain), std::string::npos) << answered;
    EXPECT_EQ(sends(chain), 0u);

    // Enter alone now takes it, once what it confirms was in view the time it takes to see it.
    enter_sends_once(pane, chain, other);
    pane.terminate_program();
    pane.expect_sane_terminal();
  }
}

// The window resized at the moment Enter comes (one tmux command: the resize, then the key): the
// key is judged at the new size, where what the confirmation confirms has no room, so nothing is
// sent; back in a window that shows it, Enter sends once, and the result stands in view.
TEST(ConfirmedInViewE2E, AResizeThatComesWithEnterSendsNothingOfWhatItHidThenTheResultIsInView) {
  REQUIRE_TMUX();
  const Chains chains;
  Pane pane;
  ASSERT_NO_FATAL_FAILURE(open_send_confirmation(pane, chains, "resize-key-pw"));
  PaneControl control(pane);
  const std::string whole = resized(control, 48, kWholeRows);
  ASSERT_NE(flat(whole).find("Recipient:" + kRecipient), std::string::npos) << whole;
  ASSERT_NE(whole.find("1  Confirm and send"), std::string::npos) << whole;

  // The resize reaches the program before the key, as a person's does.
  ASSERT_TRUE(control.resize_with_keys(30, 8, "Enter"));
  const std::string low = control.screen();
  std::cout << "resized to 30x8 with Enter:\n" << low << "\n";
  EXPECT_EQ(sends(chains.eth), 0u) << low;
  EXPECT_EQ(low.find("Enter to continue"), std::string::npos) << "sent\n" << low;

  control.resize(30, kWholeRows30);
  ASSERT_TRUE(control.settle_after_resize(30, kWholeRows30));
  EXPECT_EQ(sends(chains.eth), 0u);
  let_it_be_seen();
  const PaneControl::Mark enter = control.mark();
  control.keys("Enter");
  ASSERT_TRUE(control.settle_after_input(enter));
  const auto continues = [](const std::string& s) { return s.find("Enter to continue") != std::string::npos; };
  const std::string sent = wait_screen(pane, continues);
  std::cout << "sent at 30x" << kWholeRows30 << ":\n" << sent << "\n";
  EXPECT_EQ(sends(chains.eth), 1u);
  EXPECT_EQ(sends(chains.bnb), 0u);
  EXPECT_NE(flat(sent).find("Sent:" + kSentHash), std::string::npos) << "the result is out of view\n" << sent;
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The confirmation drawn at 30x8, too low for what it confirms (its Confirm says the window it
// needs), then the window enlarged to 48x20 with Enter (in one tmux command, and with 30 ms between
// the two): the resize shows the recipient and the amount and the Enter comes in the same moment,
// before anyone could read them, so nothing is sent. An Enter pressed once they were in view the
// time it takes to see them sends once.
TEST(ConfirmedInViewE2E, AnEnterThatComesWithTheResizeThatShowsWhatItConfirmsSendsNothing) {
  REQUIRE_TMUX();
  const KeysCommand cases[] = {
      {"the resize and Enter in one command", "resize-window -t e2e -x 48 -y 20 ; send-keys -t e2e Enter", 2},
      {"Enter 30 ms after the resize",
       "resize-window -t e2e -x 48 -y 20 ; run-shell -t e2e 'sleep 0.03' ; send-keys -t e2e Enter", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Chains chains;
    Pane pane;
    ASSERT_NO_FATAL_FAILURE(open_send_confirmation(pane, chains, "grow-key-pw"));
    PaneControl control(pane);
    control.resize(30, 8);
    ASSERT_TRUE(control.settle_after_resize(30, 8));
    const std::string low = control.screen();
    std::cout << "the confirmation at 30x8:\n" << low << "\n";
    ASSERT_NE(low.find("(needs"), std::string::npos) << low;

    // Past tmux's hold of a resize after the last one.
    std::this_thread::sleep_for(400ms);
    const PaneControl::Mark before = control.mark();
    control.command(c.command, c.commands);
    ASSERT_TRUE(control.settle_after_resize(48, kWholeRows));
    ASSERT_TRUE(control.settle_after_input(before));
    const std::string grown = control.screen();
    std::cout << "enlarged to 48x" << kWholeRows << " with Enter:\n" << grown << "\n";
    EXPECT_EQ(sends(chains.eth), 0u) << grown;
    EXPECT_EQ(grown.find("Enter to continue"), std::string::npos) << "sent unseen\n" << grown;
    EXPECT_NE(flat(grown).find("Recipient:" + kRecipient), std::string::npos) << grown;
    EXPECT_NE(grown.find("Confirm and send"), std::string::npos) << grown;

    enter_sends_once(pane, chains.eth, chains.bnb);
    pane.terminate_program();
    pane.expect_sane_terminal();
  }
}

// Send ZUB against an honest node: resized from 30x10 to 30x6 as Enter comes, the confirmation
// sends nothing (no password is asked for it); back at 30x10 with the node gone, Enter gives the
// send's error, and the view ends with it, the question it answered counted above, reached with
// PgUp as the error's first rows are.
TEST(ConfirmedInViewE2E, SendZubJudgesEnterAtTheNewSizeAndShowsItsError) {
  REQUIRE_TMUX();
  std::optional<HonestNode> node(std::in_place);
  Pane pane;
  ASSERT_NO_FATAL_FAILURE(open_zub_send_confirmation(pane, *node, "resize-zub-pw"));
  ASSERT_TRUE(pane.waits_for_key_at("Confirm and send")) << pane.screen();
  PaneControl control(pane);
  control.resize(30, 10);
  ASSERT_TRUE(control.settle_after_resize(30, 10));
  const std::string confirming = control.screen();
  ASSERT_NE(flat(confirming).find("Recipient:" + honest::kPartnerAddress), std::string::npos) << confirming;

  ASSERT_TRUE(control.resize_with_keys(30, 6, "Enter"));
  const std::string low = control.screen();
  std::cout << "resized to 30x6 with Enter:\n" << low << "\n";
  EXPECT_EQ(low.find("password"), std::string::npos) << "the send went on\n" << low;

  control.resize(30, 10);
  ASSERT_TRUE(control.settle_after_resize(30, 10));
  const std::string back = control.screen();
  EXPECT_EQ(back.find("password"), std::string::npos) << back;
  EXPECT_NE(back.find("Confirm and send"), std::string::npos) << back;
  node.reset();
  let_it_be_seen();
  const PaneControl::Mark enter = control.mark();
  control.keys("Enter");
  ASSERT_TRUE(control.settle_after_input(enter));
  const std::string failed =
      wait_screen(pane, [](const std::string& s) { return s.find("Enter to continue") != std::string::npos; });
  std::cout << "the node gone, at 30x10:\n" << failed << "\n";
  // The error's last rows, as a terminal shows what came last; its first rows are counted above
  // and PgUp shows them.
  EXPECT_NE(flat(failed).find("URLright?)Entertocontinue"), std::string::npos)
      << "the error is out of view\n" << failed;
  EXPECT_EQ(failed.find("\u2193"), std::string::npos) << "rows counted below the error\n" << failed;
  std::string above = failed;
  for (int press = 0; press < 4 && flat(above).find("notsent:chainidunavailable") == std::string::npos; ++press) {
    const PaneControl::Mark page = control.mark();
    control.keys("PageUp");
    ASSERT_TRUE(control.settle_after_input(page));
    above = control.screen();
  }
  EXPECT_NE(flat(above).find("notsent:chainidunavailable"), std::string::npos)
      << "PgUp does not reach the error's start\n" << above;
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// A doubled Enter, a common habit: the confirmation's key and two Enters as one burst (tmux sends
// them in one write), or the second Enter 0.1 s or 0.3 s after the first. The send goes once, and
// the pause that shows its result takes only a key pressed once the result stood in view the time
// it takes to see it: the second Enter passes nothing, the result is on the screen when the program
// next waits for a key, and the key pressed then goes back to the Send menu.
TEST(ConfirmedInViewE2E, ADoubledEnterSendsOnceAndItsResultStaysInViewUntilAKeyPressedAfterIt) {
  REQUIRE_TMUX();
  const KeysCommand cases[] = {
      {"one burst", "send-keys -t e2e 1 Enter Enter", 1},
      {"the second Enter 0.1 s later",
       "send-keys -t e2e 1 Enter ; run-shell -t e2e 'sleep 0.1' ; send-keys -t e2e Enter", 3},
      {"the second Enter 0.3 s later",
       "send-keys -t e2e 1 Enter ; run-shell -t e2e 'sleep 0.3' ; send-keys -t e2e Enter", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Chains chains;
    Pane pane;
    ASSERT_NO_FATAL_FAILURE(open_send_confirmation(pane, chains, "doubled-enter-pw"));
    ASSERT_TRUE(pane.waits_for_key_at("Confirm and send")) << pane.screen();
    let_it_be_seen();
    PaneControl control(pane);
    const PaneControl::Mark before = control.mark();
    control.command(c.command, c.commands);
    ASSERT_TRUE(control.settle_after_input(before));
    const std::string result = control.screen();
    std::cout << c.name << ":\n" << result << "\n";
    EXPECT_EQ(sends(chains.eth), 1u) << result;
    EXPECT_NE(result.find("Enter to continue"), std::string::npos) << "the result was passed unseen\n" << result;
    EXPECT_NE(flat(result).find("Sent:" + kSentHash), std::string::npos) << result;

    const PaneControl::Mark seen = control.mark();
    control.keys("Enter");
    ASSERT_TRUE(control.settle_after_input(seen));
    const std::string back = control.screen();
    EXPECT_EQ(back.find("Enter to continue"), std::string::npos) << back;
    EXPECT_EQ(sends(chains.eth), 1u) << back;
    EXPECT_EQ(sends(chains.bnb), 0u);
    pane.terminate_program();
    pane.expect_sane_terminal();
  }
}

// Send ZUB against an honest node: the wallet password and Enter twice in one burst. The transfer
// is made once, and its hash stands in view until a key pressed once it was seen.
TEST(ConfirmedInViewE2E, SendZubWithItsPasswordAndADoubledEnterShowsTheTransactionHash) {
  REQUIRE_TMUX();
  HonestNode node;
  Pane pane;
  ASSERT_NO_FATAL_FAILURE(open_zub_send_confirmation(pane, node, "doubled-zub-pw"));
  ASSERT_NO_FATAL_FAILURE(confirm_prompt(pane, "Confirm and send", "1"));
  ASSERT_TRUE(pane.waits_for_key_at("ZUB Wallet password:")) << pane.screen();
  PaneControl control(pane);
  const PaneControl::Mark before = control.mark();
  control.command("send-keys -t e2e -l wallet-password ; send-keys -t e2e Enter Enter", 2);
  ASSERT_TRUE(control.settle_after_input(before));
  const std::string result = control.screen();
  std::cout << "Send ZUB, the password and Enter Enter:\n" << result << "\n";
  ASSERT_EQ(node.node().transfers().size(), 1u) << result;
  EXPECT_NE(result.find("Enter to continue"), std::string::npos) << "the result was passed unseen\n" << result;
  EXPECT_NE(result.find("Transaction hash"), std::string::npos) << result;

  const PaneControl::Mark seen = control.mark();
  control.keys("Enter");
  ASSERT_TRUE(control.settle_after_input(seen));
  const std::string back = control.screen();
  EXPECT_EQ(back.find("Transaction hash"), std::string::npos) << back;
  EXPECT_NE(back.find("Refresh balance"), std::string::npos) << back;
  EXPECT_EQ(node.node().transfers().size(), 1u);
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The window shrunk to 30x6 right after a send's outcome was drawn at 80x24, too low for it (its
// hash stands as the notice of the window it needs): Enter and Esc there pass nothing, whether or
// not the time to see had passed at 80x24 before the shrink. Back at 80x24 the outcome is in view,
// and the key pressed once it was seen there leaves it. ETH (a JSON-RPC chain on this machine) and
// Send ZUB (an honest node).
TEST(ConfirmedInViewE2E, AnOutcomeShrunkOutOfViewStaysUntilAKeyPressedOnceItWasSeenBackInView) {
  REQUIRE_TMUX();
  const struct {
    const char* name;
    const char* outcome;  // what the outcome shows, blanks and row ends left out
    const char* back;     // what the screen after the pause shows
  } cases[] = {{"ETH", "Sent:", "BNB"}, {"Send ZUB", "Transactionhash:", "Refresh balance"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Chains chains;
    std::optional<HonestNode> node;
    Pane pane;
    std::string hash = kSentHash;
    const auto sent = [&] { return node ? node->node().transfers().size() : sends(chains.eth); };
    const bool eth = std::string(c.name) == "ETH";
    if (eth) {
      ASSERT_NO_FATAL_FAILURE(open_send_confirmation(pane, chains, "outcome-shrunk-pw"));
    } else {
      node.emplace();
      ASSERT_NO_FATAL_FAILURE(open_zub_send_confirmation(pane, *node, "outcome-shrunk-pw"));
    }
    PaneControl control(pane);
    control.resize(80, 24);
    ASSERT_TRUE(control.settle_after_resize(80, 24)) << control.screen();
    if (eth) {
      let_it_be_seen();
      pane.keys("Enter");
    } else {
      ASSERT_NO_FATAL_FAILURE(confirm_prompt(pane, "Confirm and send", "1"));
      ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "ZUB Wallet password:", "wallet-password"));
    }
    // Shrunk as soon as the outcome is drawn: read on sight, no key is typed on it.
    const std::string drawn =
        wait_screen(pane, [](const std::string& s) { return s.find("Enter to continue") != std::string::npos; });
    std::cout << c.name << "'s outcome at 80x24:\n" << drawn << "\n";
    if (!eth) {
      std::smatch found;
      const std::string joined = flat(drawn);
      ASSERT_TRUE(std::regex_search(joined, found, std::regex("Transactionhash:((?:0x)?[0-9a-f]{64})"))) << drawn;
      hash = found[1].str();
    }
    const std::string low = resized(control, 30, 6);
    std::cout << c.name << "'s outcome shrunk to 30x6:\n" << low << "\n";
    ASSERT_EQ(flat(low).find(hash), std::string::npos) << "the outcome fits 30x6\n" << low;
    for (const char* key : {"Enter", "Escape", "Enter"}) {
      const std::string after = after_keys(control, key);
      EXPECT_NE(after.find("Enter to continue"), std::string::npos) << key << " left the outcome unseen\n" << after;
      EXPECT_EQ(after.find(c.back), std::string::npos) << key << " left the outcome unseen\n" << after;
    }
    EXPECT_EQ(sent(), 1u);

    const std::string back = resized(control, 80, 24);
    std::cout << "back at 80x24:\n" << back << "\n";
    EXPECT_NE(flat(back).find(std::string(c.outcome) + hash), std::string::npos) << "the outcome is out of view\n" << back;
    EXPECT_NE(back.find("Enter to continue"), std::string::npos) << back;
    const std::string left = after_keys(control, "Enter");
    EXPECT_EQ(left.find("Enter to continue"), std::string::npos) << left;
    EXPECT_NE(left.find(c.back), std::string::npos) << left;
    EXPECT_EQ(sent(), 1u);
    pane.terminate_program();
    pane.expect_sane_terminal();
  }
}

// An ETH confirmation in a window that shows what it confirms only in part (at 30x19 the sender's
// address is counted above, at 48x16 the rule under it): a notice names the window it needs, and
// "1" Enter sends nothing there. In the window named the sender, the recipient and the total are
// all in view, and "1" Enter pressed once they were seen sends once.
TEST(ConfirmedInViewE2E, AConfirmationShownInPartNamesTheWindowThatShowsItWholeAndSendsNothing) {
  REQUIRE_TMUX();
  for (const auto& [cols, rows] : {std::pair<std::size_t, std::size_t>{30, 19}, {48, 16}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    const Chains chains;
    Pane pane;
    ASSERT_NO_FATAL_FAILURE(open_send_confirmation(pane, chains, "confirm-part-pw"));
    PaneControl control(pane);
    const std::string part = resized(control, cols, rows);
    std::cout << "the confirmation at " << cols << "x" << rows << ":\n" << part << "\n";
    const std::vector<std::size_t> named = windows_named(part);
    ASSERT_FALSE(named.empty()) << "no notice of the window the confirmation needs\n" << part;
    let_it_be_seen();
    const std::string answered = after_keys(control, "1 Enter");
    EXPECT_EQ(sends(chains.eth), 0u) << answered;
    EXPECT_EQ(answered.find("Enter to continue"), std::string::npos) << "sent with a part in view\n" << answered;

    ASSERT_GT(named.front(), rows) << part;
    const std::string whole = resized(control, cols, named.front());
    std::cout << "at " << cols << "x" << named.front() << ":\n" << whole << "\n";
    EXPECT_TRUE(windows_named(whole).empty()) << whole;
    EXPECT_TRUE(std::regex_search(flat(whole), std::regex("From:0x[0-9a-fA-F]{40}Recipient:" + kRecipient))) << whole;
    EXPECT_NE(whole.find("max total"), std::string::npos) << whole;
    let_it_be_seen();
    (void)after_keys(control, "1 Enter");
    const std::string sent =
        wait_screen(pane, [](const std::string& s) { return s.find("Enter to continue") != std::string::npos; });
    EXPECT_EQ(sends(chains.eth), 1u) << sent;
    pane.terminate_program();
    pane.expect_sane_terminal();
  }
}

}  // namespace confirmed_in_view
}  // namespace zub::test
