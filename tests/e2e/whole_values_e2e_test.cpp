// Every value the user reads or copies, and every paragraph of the program's own, whole on the
// console in a real terminal (tmux) 36, 48, 60 and 80 columns wide, fed honest data of realistic
// length by real local peers: a ZUB node that takes a transfer, an EVM JSON-RPC endpoint, the
// node's bundle store. On each screen:
//
// - each expected text reads whole once the screen's rows are joined (blanks left out, so that a
//   row broken at a blank or inside a long value reads as the text it is);
// - no "…" stands on the screen but the program's own literal ones ("(zubprf…)") and those in a
//   peer's cell (the node's raw reply after a send), so nothing of the program's was cut;
// - no line is longer than the window (tmux joins the rows a line wrapped into) but for a value's
//   rows, which the terminal wraps so that a copy holds the value in one line, and no rule fills
//   a whole row (a rule as wide as the window was wider and broke).
//
// One run of the real binary per width, from the first start to the logout. Then the menus in
// windows of 36x10, 36x12 and 36x14 keep their head in view.

#include <iostream>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "e2e/pane.hpp"
#include "e2e/screen_text.hpp"
#include "evm_wallet/scripted_rpc.hpp"
#include "support/fake_zub_node.hpp"
#include "support/http_server.hpp"
#include "support/tls_cert.hpp"

namespace zub::test {
namespace whole_values {

using namespace std::chrono_literals;

const std::string kCut = "\xE2\x80\xA6";  // "…"
// The program's own texts that hold "…" as a letter of theirs: the profile key's hint, the
// status line's short form of a node's genesis hash (its first 8 digits) beside the pinned one,
// and the address a screen is connecting to.
const std::vector<std::regex> kOwnEllipses = {std::regex("\\(zubprf…\\)"),
                                              std::regex("node\xC2\xA0[0-9a-f]{8}…"),
                                              std::regex("нода\xC2\xA0[0-9a-f]{8}…"),
                                              std::regex("https://127\\.0\\.0\\.1:[0-9]+…$")};

const std::string kZubBalance = "1250000.500000";
const std::string kZubRecipient = "zub1" + std::string("5c0ffee1d2e3f40a") + "9b8c7d6e5f4a3b2c1d0e9f8a";
const std::string kZubTxHash = "0x" + std::string("7d3f9a0c5b2e8d41") + "a6c0e9f7b3d5182c" +
                               "4e6a8b0d2f4c6e8a" + "0b2d4f6a8c0e2b4d";
const std::string kEthRecipient = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
const std::string kEthBalanceWei = "0x6b14e9f812f366c35";  // 123.456789012345678901 ETH
const std::string kEthBalance = "123.456789012345678901 ETH";
const std::string kEthSentHash = "0x" + std::string("c0ffee00d15ea5e5") + "a11ce0b0b0feed42" +
                                 "9e8d7c6b5a4f3e2d" + "1c0b9a8f7e6d5c4b";
const std::string kBundleId = "b7f3c2a9e41d4f6c8a2b5d0e9c1f7a36";
const std::string kQipRecordId = "qiprec-5e1f0a7c9b3d42e8a6c1f07d";
const std::string kQipRoot = "9c41e07f2b8d5a36" + std::string("e1f0a7c9b3d42e8a") + "6c1f07d95b2e4a8c" + "0d3f6b9e2a5c8f1b";

// The screen as one text: its rows one after the other with every blank left out.
std::string flat(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n') out += c;
  return out;
}

// Waits until the screen shows `text` (found in its rows joined, as flat() makes them).
bool wait_shown(const Pane& pane, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + kHangLimit;
  while (std::chrono::steady_clock::now() < end) {
    if (flat(pane.screen()).find(flat(text)) != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The program waits for a key at a screen that shows `text` (found as wait_shown() finds it).
bool waits_for_key_at_shown(const Pane& pane, const std::string& text) {
  return pane.waits_for_key_when(
      [&](const std::string& screen) { return flat(screen).find(flat(text)) != std::string::npos; });
}

// Waits for `asked` (which may take several rows), then types `text` (nothing when empty) and Enter.
void answer(const Pane& pane, const std::string& asked, const std::string& text) {
  ASSERT_TRUE(waits_for_key_at_shown(pane, asked)) << "waiting for: " << asked << "\n" << pane.screen();
  if (!text.empty()) pane.literal(text);
  pane.keys("Enter");
}

// The same at a question that confirms what it shows: the key goes once it was in view the time
// it takes to see it.
void confirm(const Pane& pane, const std::string& asked, const std::string& text) {
  ASSERT_TRUE(waits_for_key_at_shown(pane, asked)) << "waiting for: " << asked << "\n" << pane.screen();
  let_it_be_seen();
  if (!text.empty()) pane.literal(text);
  pane.keys("Enter");
}

// Waits for `shown`, then presses `key`.
void key_at(const Pane& pane, const std::string& shown, const std::string& key) {
  ASSERT_TRUE(waits_for_key_at_shown(pane, shown)) << "waiting for: " << shown << "\n" << pane.screen();
  pane.keys(key);
}

// Ctrl+C at the main menu (its logout key) once the menu reads keys: its input line, the last
// row it draws before it does, is in view. Sent earlier, the terminal would still make it SIGINT.
void interrupt_at_main_menu(const Pane& pane, const std::string& input_line) {
  ASSERT_TRUE(waits_for_key_at_shown(pane, input_line)) << pane.screen();
  pane.keys("C-c");
}

bool only_rule(const std::string& row) {
  std::string rest = row;
  while (!rest.empty() && rest.back() == ' ') rest.pop_back();
  rest.erase(0, std::min(rest.find_first_not_of(' '), rest.size()));
  if (rest.empty()) return false;
  for (const std::string piece : {"-", "─", "━"})
    for (std::size_t at; (at = rest.find(piece)) != std::string::npos;) rest.erase(at, piece.size());
  return rest.empty();
}

// One screen as the test reads it.
struct Look {
  std::string name;
  std::vector<std::string> whole;      // texts that read whole in the joined rows
  std::vector<std::string> peer_rows;  // rows beginning so are a peer's cell, which may be cut
};

// The screen once the program waits for a key at it (each screen checked reads one), against
// `look`; gives the screen's rows joined as flat() makes them.
std::string check(const Pane& pane, std::size_t width, const Look& look) {
  EXPECT_TRUE(pane.waits_for_key()) << look.name << ": the program never waited for a key\n" << pane.screen();
  const std::string rows = pane.screen();
  const std::string joined = pane.tmux("capture-pane -p -J -t e2e");
  std::cout << "---- " << look.name << " at " << width << " columns ----\n" << rows;
  const std::string text = flat(rows);
  for (const std::string& value : look.whole)
    EXPECT_NE(text.find(flat(value)), std::string::npos)
        << look.name << ": not whole on the screen: " << value << "\n" << rows;
  std::string cut, wide, broken_rule;
  for (const std::string& row : screen_rows(rows)) {
    const std::string lead = row.substr(std::min(row.find_first_not_of(' '), row.size()));
    bool peer = false;
    for (const std::string& start : look.peer_rows) peer = peer || lead.starts_with(start);
    std::string own = peer ? std::string() : row;
    for (const std::regex& literal : kOwnEllipses) own = std::regex_replace(own, literal, "");
    if (own.find(kCut) != std::string::npos) cut += row + "\n";
    if (only_rule(row) && row_columns(row) >= width) broken_rule += row + "\n";
  }
  for (std::string line : screen_rows(joined)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // The terminal wraps a value's full rows (so that a copy holds it in one line), nothing else:
    // each edge of the window falls inside a value's run.
    if (row_columns(line) > width && !wrapped_inside_runs(line, width))
      wide += std::to_string(row_columns(line)) + " columns: " + line + "\n";
  }
  EXPECT_EQ(cut, "") << look.name << ": rows cut with " << kCut << "\n" << rows;
  EXPECT_EQ(wide, "") << look.name << ": lines longer than the window (they wrapped)\n" << rows;
  EXPECT_EQ(broken_rule, "") << look.name << ": a rule as wide as the window (it broke)\n" << rows;
  return text;
}

// The first group of `pattern` in the screen's joined rows, "" (and a failure) when there is none.
std::string found(const std::string& text, const std::string& pattern, const std::string& what) {
  std::smatch m;
  if (std::regex_search(text, m, std::regex(pattern))) return m[1].str();
  ADD_FAILURE() << what << " is not whole on the screen (" << pattern << ")\n" << text;
  return {};
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The peers of one run: a ZUB node that takes the transfer and keeps the secure file bundle, and
// the Ethereum JSON-RPC endpoint (no BNB endpoint is set: its balance says why it was not read).
struct Peers {
  FakeZubNode node;
  evm_wallet::test::ScriptedRpc eth;
  Peers() {
    node.fix_balance(FakeZubNode::FixedReply{200, nlohmann::json{{"balance", kZubBalance}}.dump()});
    node.fix_transfer(FakeZubNode::FixedReply{200, nlohmann::json{{"ok", true}, {"tx_hash", kZubTxHash}}.dump()});
    node.server().reply("POST", "/r/create", 200, nlohmann::json{{"ok", true}, {"id", kBundleId}}.dump());
    node.server().reply("POST", "/qip/records", 200,
                        nlohmann::json{{"ok", true},
                                       {"record", {{"record_id", kQipRecordId}, {"height", 1235}}},
                                       {"qip_root", kQipRoot}}
                            .dump());
    eth.set("eth_chainId", "0x1");
    eth.set("eth_getBalance", kEthBalanceWei);
    eth.set("eth_getTransactionCount", "0x7");
    eth.set("eth_getBlockByNumber", {{"number", "0x10"}, {"baseFeePerGas", "0x3b9aca00"}});
    eth.set("eth_maxPriorityFeePerGas", "0x3b9aca00");
    eth.set("eth_estimateGas", "0x5208");
    eth.set("eth_sendRawTransaction", kEthSentHash);
  }
};

class WholeValuesE2E : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(WholeValuesE2E, EveryValueAndParagraphReadsWhole) {
  REQUIRE_TMUX();
  const std::size_t width = GetParam();
  Peers peers;
  Pane pane;
  pane.tmux("resize-window -t e2e -x " + std::to_string(width) + " -y 60");
  const std::filesystem::path folder =
      std::filesystem::path(pane.temp()) / "documents-for-the-quarterly-report" / "another-long-folder-name-2026";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "contract-draft-final.txt";
  std::ofstream(file) << "the contract, final draft\n";
  const std::string bundle = file.string() + ".zubf";
  const std::string restored = (folder / "contract-draft-final.decrypted.txt").string();
  pane.start(ZUB_E2E_CLI, shell_quote(peers.node.base_url() + "/chat/?node=node1"),
             "ZUB_ETH_RPC_URL=" + shell_quote(peers.eth.url()) + " ");

  // The first start: the start screen, a new profile and its key.
  ASSERT_NO_FATAL_FAILURE(answer(pane, "1 · EN      2 · RU", ""));
  ASSERT_TRUE(wait_shown(pane, "Local profile not found")) << pane.screen();
  check(pane, width, {"the start screen", {"Create a new profile or restore access with the profile key (zubprf…)", "Create new"}});
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Local profile not found", "1"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Create profile password:", "first-password"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Confirm profile password:", "first-password"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Show key", "1"));
  ASSERT_TRUE(wait_shown(pane, "zubprf1")) << pane.screen();
  std::string text = check(pane, width, {"the profile key", {"Profile created ✓ — save the profile key (zubprf…)",
                                                              "! MASTER KEY — without it profile recovery is impossible"}});
  found(text, "(zubprf1[02-9ac-hj-np-z]{50,})-", "the profile key");
  key_at(pane, "Hide key", "Escape");

  ASSERT_TRUE(wait_shown(pane, "choose section:")) << pane.screen();
  check(pane, width, {"the main menu", {"Post-Quantum File Encryption", "Log out profile", "Sessions & Chat"}});

  // My profile: its address and node id.
  ASSERT_NO_FATAL_FAILURE(answer(pane, "choose section:", "1"));
  ASSERT_TRUE(wait_shown(pane, "Profile security")) << pane.screen();
  check(pane, width, {"My profile", {"Profile key (zubprf…)", "Change profile password"}});
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Profile security", "1"));
  ASSERT_TRUE(wait_shown(pane, "Press Enter to continue")) << pane.screen();
  text = check(pane, width, {"My profile -> Profile address", {}});
  const std::string profile_address = found(text, "(zubi1[0-9a-f]{40})Press", "the profile address");
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Profile security", "3"));
  ASSERT_TRUE(wait_shown(pane, "Press Enter to continue")) << pane.screen();
  text = check(pane, width, {"My profile -> Profile data", {}});
  found(text, "NodeID:([A-Za-z0-9+/]{43}=)Agent:", "the node id");
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Profile security", "Escape"));

  // The ZUB Wallet: made, its address, balance and a send.
  ASSERT_NO_FATAL_FAILURE(answer(pane, "choose section:", "2"));
  ASSERT_TRUE(wait_shown(pane, "Transaction history")) << pane.screen();
  check(pane, width, {"the wallet menu", {"ZUB Wallet Post-Quantum", "Multi Wallet BIP"}});
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Transaction history", "1"));
  ASSERT_TRUE(wait_shown(pane, "Not created")) << pane.screen();
  check(pane, width, {"the ZUB Wallet's menu", {"Status: ✗ Not created", "My ZUB Wallet"}});
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Not created", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Create ZUB Wallet password (min 8 chars):", "wallet-password"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Confirm ZUB Wallet password:", "wallet-password"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Show key", "1"));
  ASSERT_TRUE(wait_shown(pane, "zubwlt1")) << pane.screen();
  text = check(pane, width, {"the ZUB Wallet's recovery key", {"ZUB Wallet created ✓ — save the recovery key"}});
  found(text, "(zubwlt1[02-9ac-hj-np-z]{50,})-", "the recovery key");
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Hide key", "Escape"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Refresh balance", "1"));
  ASSERT_TRUE(wait_shown(pane, "Balance: " + kZubBalance)) << pane.screen();
  text = check(pane, width, {"the ZUB Wallet", {"Balance: " + kZubBalance, "Send ZUB"}});
  const std::string zub_address = found(text, "Address:(zub1[0-9a-f]{40})Balance", "the ZUB Wallet's address");
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Refresh balance", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Recipient (zub1...):", kZubRecipient));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Amount ZUB:", "12.5"));
  ASSERT_TRUE(wait_shown(pane, "Confirm and send")) << pane.screen();
  check(pane, width, {"Send ZUB -> the confirmation", {"From: " + zub_address, "Recipient: " + kZubRecipient,
                                                        "Balance: " + kZubBalance, "Amount ZUB: 12.5"}});
  ASSERT_NO_FATAL_FAILURE(confirm(pane, "Confirm and send", "1"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "ZUB Wallet password:", "wallet-password"));
  ASSERT_TRUE(wait_shown(pane, "Enter to continue...")) << pane.screen();
  check(pane, width, {"Send ZUB -> sent", {"Transaction hash: " + kZubTxHash}, {"{\"ok\""}});
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Refresh balance", "Escape"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Found", "Escape"));

  // The Multi Wallet: made, its addresses, balances and a send of ETH.
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Transaction history", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Not created", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Set wallet password (min 8 chars):", "bip-password"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Confirm password:", "bip-password"));
  ASSERT_TRUE(wait_shown(pane, "Show seed")) << pane.screen();
  check(pane, width, {"the Multi Wallet made", {"BIP wallet created ✓ — write down the seed phrase"}});
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Show seed", "Escape"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Refresh balances", "1"));
  ASSERT_TRUE(wait_shown(pane, kEthBalance)) << pane.screen();
  text = check(pane, width, {"the Multi Wallet", {kEthBalance, "BNB: balance not read: ZUB_BSC_RPC_URL is required for BNB RPC"}});
  const std::string eth_address = found(text, "ETH(0x[0-9a-f]{40})" + flat(kEthBalance), "the ETH address");
  found(text, "BNB(0x[0-9a-f]{40})—BNB", "the BNB address");
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Refresh balances", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "BNB", "1"));
  ASSERT_TRUE(wait_shown(pane, "Recipient EIP-55:")) << pane.screen();
  text = check(pane, width, {"Send ETH", {"Balance: " + kEthBalance, "RPC env: ZUB_ETH_RPC_URL (chain_id=1)"}});
  EXPECT_EQ(lower(found(text, "From:(0x[0-9a-fA-F]{40})Balance", "Send ETH's sender")), eth_address);
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Recipient EIP-55:", kEthRecipient));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Amount ETH:", "0.25"));
  ASSERT_TRUE(wait_shown(pane, "Confirm and send")) << pane.screen();
  text = check(pane, width, {"Send ETH -> the confirmation",
                             {"Recipient: " + kEthRecipient, "Amount: 0.250000000000000000 ETH",
                              "fee: EIP-1559 maxFee 3000000000 wei / tip 1000000000 wei",
                              "max total: 0.250063000000000000 ETH"}});
  EXPECT_EQ(lower(found(text, "From:(0x[0-9a-fA-F]{40})Recipient", "the confirmation's sender")), eth_address);
  ASSERT_NO_FATAL_FAILURE(confirm(pane, "Confirm and send", "1"));
  ASSERT_TRUE(wait_shown(pane, "Enter to continue...")) << pane.screen();
  text = check(pane, width, {"Send ETH -> sent", {"Sent: " + kEthSentHash}});
  found(text, "localtxhash:(0x[0-9a-f]{64})v/y", "the local transaction hash");
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "BNB", "Escape"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Refresh balances", "Escape"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Found", "Escape"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Transaction history", "Escape"));

  // Secure Files: a bundle written into a long folder path, opened again, uploaded, the key.
  ASSERT_NO_FATAL_FAILURE(answer(pane, "choose section:", "5"));
  ASSERT_TRUE(wait_shown(pane, "Rotate encryption key")) << pane.screen();
  check(pane, width, {"Secure Files", {"Post-quantum encryption", "Decrypt local bundle", "Show encryption key"}});
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Rotate encryption key", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "File path:", file.string()));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Sign bundle (Y/n):", ""));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "One-time bundle: delete after 3 wrong keys (y/N):", ""));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Bundle save path (Enter = path below, Esc = back)", ""));
  ASSERT_TRUE(wait_shown(pane, "Press Enter...")) << pane.screen();
  text = check(pane, width, {"Secure Files -> Encrypt", {"bundle written: " + bundle,
                                                          "This key is shown once. Save it securely now."}});
  const std::string key = found(text, "Decryptionkey:([A-Za-z0-9_-]{40,})This", "the decryption key");
  let_it_be_seen();  // the key shown once is passed only once it was seen
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Rotate encryption key", "4"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Local protected bundle path:", bundle));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Restore file path (Enter = path below, Esc = back)", ""));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Decryption key:", key));
  ASSERT_TRUE(wait_shown(pane, "Press Enter...")) << pane.screen();
  check(pane, width, {"Secure Files -> Decrypt", {restored, "valid (" + profile_address + ")"}});
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Rotate encryption key", "9"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Local protected bundle path:", bundle));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Node URL", ""));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Decryption key for link (optional):", key));
  ASSERT_TRUE(wait_shown(pane, "Press Enter...")) << pane.screen();
  check(pane, width, {"Secure Files -> Upload", {"uploaded bundle id: " + kBundleId,
                                                 "share link: " + peers.node.base_url() + "/r/" + kBundleId + "#" + key}});
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Rotate encryption key", "10"));
  ASSERT_TRUE(wait_shown(pane, "Press Enter...")) << pane.screen();
  text = check(pane, width, {"Secure Files -> the encryption key",
                             {"Send this key to someone so they can encrypt a file only for you.",
                              "This key is safe to share. It does not open your wallet, seed phrase, profile, or old files."}});
  found(text, "Publickey:(zubfile1[A-Za-z0-9]{40,})Purpose", "the public key");
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Rotate encryption key", "Escape"));

  // QIP: an attestation written beside the file, then published to the node.
  ASSERT_NO_FATAL_FAILURE(answer(pane, "choose section:", "x"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Find by hash", "1"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "File path:", file.string()));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Output .qip [" + file.string() + ".qip]:", ""));
  ASSERT_TRUE(wait_shown(pane, "Press Enter")) << pane.screen();
  text = check(pane, width, {"QIP -> Sign file", {"QIP written: " + file.string() + ".qip"}});
  found(text, "artifact_hash:([0-9a-f]{64})author", "the artifact hash");
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Find by hash", "3"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "QIP path:", file.string() + ".qip"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Node API [", ""));
  ASSERT_TRUE(wait_shown(pane, "qip_root:")) << pane.screen();
  check(pane, width, {"QIP -> Publish", {"QIP published: " + kQipRecordId, "qip_root: " + kQipRoot}});
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Find by hash", "Escape"));

  // Mining -> Miner status without the node's control key: the advice.
  ASSERT_NO_FATAL_FAILURE(answer(pane, "choose section:", "7"));
  ASSERT_TRUE(wait_shown(pane, "Activity / AMV")) << pane.screen();
  check(pane, width, {"Mining", {"Status: cli_auth.key missing", "Ephemeral cabinet link"}});
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Activity / AMV", "4"));
  ASSERT_TRUE(wait_shown(pane, "Enter - back")) << pane.screen();
  check(pane, width, {"Mining -> Miner status", {"Make sure the node is running: it creates zub_data/cli_auth.key on start.",
                                                 "Start node: zub_blockchain_node --config node.toml"}});
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Activity / AMV", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Use my ZUB Wallet", "1"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "ZUB Wallet password:", "wallet-password"));
  ASSERT_TRUE(wait_shown(pane, "Enter - back")) << pane.screen();
  check(pane, width, {"Mining -> Reward wallet", {"Saved: " + zub_address}});
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Activity / AMV", "0"));

  // The storage hub and its Flash safe outside a USB drive.
  ASSERT_NO_FATAL_FAILURE(answer(pane, "choose section:", "4"));
  ASSERT_TRUE(wait_shown(pane, "Flash safe")) << pane.screen();
  check(pane, width, {"the storage hub", {"Flash safe: unavailable (not USB mode)"}});
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Upload to cloud", "6"));
  ASSERT_TRUE(wait_shown(pane, "Press Enter to continue...")) << pane.screen();
  check(pane, width, {"Storage -> Flash safe", {"Flash safe is only available in portable (USB) mode.",
                                                "Start zub_cli from the USB drive with ZUB_PORTABLE_STRICT=1 (data folder: data/ beside it)."}});
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Upload to cloud", "Escape"));

  // The logout, and the start screen after it.
  ASSERT_NO_FATAL_FAILURE(interrupt_at_main_menu(pane, "lang: EN"));
  ASSERT_TRUE(waits_for_key_at_shown(pane, "No, go back")) << pane.screen();
  check(pane, width, {"the logout question", {"After a logout the password no longer opens this profile.",
                                              "The next login needs the profile key (zubprf…).", "Yes, log out"}});
  let_it_be_seen();
  pane.keys("1");
  ASSERT_TRUE(wait_shown(pane, "Press Enter to continue")) << pane.screen();
  check(pane, width, {"logged out", {"Profile logged out. Next login requires the profile key (zubprf…)."}});
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(wait_shown(pane, "Local profile found")) << pane.screen();
  check(pane, width, {"the start screen after a logout", {"Login with profile key (zubprf…)", "Create new profile"}});
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Create new profile", "0"));
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

INSTANTIATE_TEST_SUITE_P(Widths, WholeValuesE2E, ::testing::Values(36, 48, 60, 80));

// ---- Values to copy in low windows: in every view PgUp and PgDn reach, each address, key and
// hash is whole or not shown at all (a window too low for it says the window it needs), and the
// seed words are one block: all 24 in a view, or none.

struct Low {
  int cols;
  int rows;
};
const Low kLowSizes[] = {{30, 10}, {30, 14}, {36, 10}};

std::string name_of(Low size) { return std::to_string(size.cols) + "x" + std::to_string(size.rows); }

// The sides a view's counts stand on ("↑ 4 rows", "↓ строк: 2", "↑ 1 ↓ 3 rows").
struct Sides {
  bool above = false;
  bool below = false;
};
Sides counted_sides(const std::string& shown) {
  static const std::regex count(
      "^ *(↑ [0-9]+ ↓ [0-9]+ rows|строк: ↑ [0-9]+ ↓ [0-9]+|↑ [0-9]+ rows?|↑ строк: [0-9]+|↓ [0-9]+ rows?|↓ строк: [0-9]+) *$");
  Sides sides;
  for (const std::string& row : screen_rows(shown)) {
    if (!std::regex_match(row, count)) continue;
    sides.above = sides.above || row.find("↑") != std::string::npos;
    sides.below = sides.below || row.find("↓") != std::string::npos;
  }
  return sides;
}

bool says_needs_window(const std::string& shown) {
  return shown.find("(needs a window of ") != std::string::npos || shown.find("(нужно окно от ") != std::string::npos;
}

// The window at `size`, once the program has drawn the screen in it and waits for a key again.
std::string resized(PaneControl& control, Low size) {
  control.resize(size.cols, size.rows);
  EXPECT_TRUE(control.settle_after_resize(size.cols, size.rows)) << name_of(size) << "\n" << control.screen();
  return control.screen();
}

// Every view of the screen now: the one in view, then PgUp to the first and PgDn to the last,
// each read once the program took the key and waits for the next. Each press with a count on its
// side moves the view.
std::vector<std::string> every_view(PaneControl& control) {
  std::vector<std::string> views = {control.screen()};
  for (const auto& [key, above] : {std::pair{"PageUp", true}, std::pair{"PageDown", false}}) {
    std::string shown = control.screen();
    for (int press = 0; press < 40; ++press) {
      const Sides sides = counted_sides(shown);
      if (!(above ? sides.above : sides.below)) break;
      const std::string before = shown;
      const PaneControl::Mark mark = control.mark();
      control.keys(key);
      EXPECT_TRUE(control.settle_after_input(mark)) << key << "\n" << control.screen();
      shown = control.screen();
      EXPECT_NE(shown, before) << key << " with a count on its side did not move\n" << shown;
      if (shown == before) break;
      views.push_back(shown);
    }
  }
  return views;
}

// A value to copy, and where in it the text no other row of its screen holds begins (a path's
// own folder after the test's temporary folder, an address after its "0x").
struct Value {
  std::string what;
  std::string text;
  std::size_t own_from = 2;
};

// In every view of the screen at each low size: each value whole, or no piece of it shown; a
// value never shown whole is said to need a larger window. Back at 80x24 afterwards.
void expect_whole_or_absent_in_every_view(const Pane& pane, const std::string& screen, const std::vector<Value>& values) {
  ASSERT_TRUE(pane.waits_for_key()) << screen << "\n" << pane.screen();
  PaneControl control(pane);
  for (const Low size : kLowSizes) {
    SCOPED_TRACE(screen + " at " + name_of(size));
    (void)resized(control, size);
    const std::vector<std::string> views = every_view(control);
    for (const Value& value : values) {
      const std::string whole = lower(flat(value.text));
      bool seen_whole = false, notice = false;
      for (const std::string& view : views) {
        std::string text = lower(flat(view));
        seen_whole = seen_whole || text.find(whole) != std::string::npos;
        notice = notice || says_needs_window(view);
        for (std::size_t at; (at = text.find(whole)) != std::string::npos;) text.erase(at, whole.size());
        for (std::size_t at = value.own_from; at + 6 <= whole.size(); ++at)
          if (text.find(whole.substr(at, 6)) != std::string::npos) {
            ADD_FAILURE() << screen << " at " << name_of(size) << ": a part of " << value.what << " is shown ("
                          << whole.substr(at, 6) << ")\n" << view;
            break;
          }
      }
      EXPECT_TRUE(seen_whole || notice) << screen << " at " << name_of(size) << ": " << value.what
                                        << " is never whole and no view says the window it needs\n" << views.back();
    }
    std::cout << "---- " << screen << " at " << name_of(size) << ", first view ----\n" << views.front();
  }
  (void)resized(control, {80, 24});
}

// The seed words at each low size: a view shows all 24 or none, and where none is ever shown a
// view says the window the words need.
void expect_seed_words_one_block(const Pane& pane, const std::string& screen) {
  static const std::regex word("([0-9]{1,2})\\.(?: |\xC2\xA0)([a-z]{3,8})");
  ASSERT_TRUE(pane.waits_for_key()) << screen << "\n" << pane.screen();
  PaneControl control(pane);
  for (const Low size : kLowSizes) {
    SCOPED_TRACE(screen + " at " + name_of(size));
    (void)resized(control, size);
    bool all_shown = false, notice = false;
    for (const std::string& view : every_view(control)) {
      std::set<int> numbers;
      for (auto it = std::sregex_iterator(view.begin(), view.end(), word); it != std::sregex_iterator(); ++it)
        numbers.insert(std::stoi((*it)[1]));
      EXPECT_TRUE(numbers.empty() || numbers.size() == 24) << screen << " at " << name_of(size) << ": "
                                                           << numbers.size() << " of the 24 words in a view\n" << view;
      all_shown = all_shown || numbers.size() == 24;
      notice = notice || says_needs_window(view);
    }
    EXPECT_TRUE(all_shown || notice) << screen << " at " << name_of(size) << ": the words are never shown";
  }
  (void)resized(control, {80, 24});
}

TEST(WholeValuesE2E_LowWindows, ValuesToCopyAreWholeOrAbsentInEveryView) {
  REQUIRE_TMUX();
  Peers peers;
  Pane pane;
  pane.tmux("resize-window -t e2e -x 80 -y 24");
  const std::filesystem::path folder = std::filesystem::path(pane.temp()) / "the quarterly report";
  const std::filesystem::path sealed_folder = std::filesystem::path(pane.temp()) / "sealed copies for the archive";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(sealed_folder);
  const std::filesystem::path file = folder / "contract draft.txt";
  std::ofstream(file) << "the contract, final draft\n";
  const std::string bundle = (sealed_folder / "a sealed copy of the deal.zubf").string();
  pane.start(ZUB_E2E_CLI, shell_quote(peers.node.base_url() + "/chat/?node=node1"),
             "ZUB_ETH_RPC_URL=" + shell_quote(peers.eth.url()) + " ");
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));

  // The ZUB Wallet's menu and its address.
  ASSERT_NO_FATAL_FAILURE(answer(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Transaction history", "1"));
  ASSERT_NO_FATAL_FAILURE(create_zub_wallet_at_its_menu(pane, "wallet-password"));
  std::string text = flat(pane.screen());
  const std::string zub_address = found(text, "Address:(zub1[0-9a-f]{40})Balance", "the ZUB Wallet's address");
  expect_whole_or_absent_in_every_view(pane, "the ZUB Wallet's menu", {{"the address", zub_address, 4}});
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Refresh balance", "Escape"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Found", "Escape"));

  // The Multi Wallet: its seed words, its addresses, and a send of ETH.
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Transaction history", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Not created", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Set wallet password (min 8 chars):", "bip-password"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Confirm password:", "bip-password"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Show seed", "1"));
  ASSERT_TRUE(wait_shown(pane, "24.")) << pane.screen();
  expect_seed_words_one_block(pane, "the new Multi Wallet's seed words");
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Show seed", "Escape"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Refresh balances", "1"));
  ASSERT_TRUE(wait_shown(pane, kEthBalance)) << pane.screen();
  text = flat(pane.screen());
  const std::string eth_address = found(text, "ETH(0x[0-9a-f]{40})" + flat(kEthBalance), "the ETH address");
  const std::string bnb_address = found(text, "BNB(0x[0-9a-f]{40})—BNB", "the BNB address");
  expect_whole_or_absent_in_every_view(pane, "the Multi Wallet",
                                       {{"the ETH address", eth_address}, {"the BNB address", bnb_address}});
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Refresh balances", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "BNB", "1"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Recipient EIP-55:", kEthRecipient));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Amount ETH:", "0.25"));
  ASSERT_NO_FATAL_FAILURE(confirm(pane, "Confirm and send", "1"));
  ASSERT_TRUE(wait_shown(pane, "Enter to continue...")) << pane.screen();
  text = flat(pane.screen());
  const std::string local_hash = found(text, "localtxhash:(0x[0-9a-f]{64})v/y", "the local transaction hash");
  expect_whole_or_absent_in_every_view(pane, "Send ETH -> sent",
                                       {{"the sent hash", kEthSentHash},
                                        {"the local hash", local_hash},
                                        {"the sender", eth_address},
                                        {"the recipient", kEthRecipient}});
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "BNB", "Escape"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Refresh balances", "Escape"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Found", "Escape"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Transaction history", "Escape"));

  // Secure Files: a bundle sealed with a one-time key, written into a folder of its own.
  ASSERT_NO_FATAL_FAILURE(answer(pane, "choose section:", "5"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Rotate encryption key", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "File path:", file.string()));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Sign bundle (Y/n):", ""));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "One-time bundle: delete after 3 wrong keys (y/N):", ""));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Bundle save path (Enter = path below, Esc = back)", bundle));
  ASSERT_TRUE(wait_shown(pane, "Press Enter...")) << pane.screen();
  text = flat(pane.screen());
  const std::string key = found(text, "Decryptionkey:([A-Za-z0-9_-]{40,})This", "the decryption key");
  expect_whole_or_absent_in_every_view(
      pane, "Secure Files -> Encrypt",
      {{"the decryption key", key, 0},
       {"the bundle's path", bundle, flat(pane.temp()).size()}});
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Rotate encryption key", "Escape"));
  pane.terminate_program();
}

// A chat link to a node whose certificate nobody vouches for: the section's error, the library's
// reason in it and the advice under it, whole at 36, 60 and 100 columns.
TEST(WholeValuesE2E_Chat, TheCertificateErrorAndItsAdviceReadWhole) {
  REQUIRE_TMUX();
  const TestCertificate certificate;
  auto node = TestServer::https(certificate);
  Pane pane;
  pane.tmux("resize-window -t e2e -x 100 -y 60");
  pane.literal("cd " + shell_quote(pane.temp()));
  pane.keys("Enter");
  pane.start(ZUB_E2E_CLI, shell_quote(node->base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "choose section:", "3"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Create session", "1"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Receive folder >", "inbox"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "session created", ""));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Connect by code", "Escape"));
  PaneControl control(pane);
  for (const std::size_t width : {36, 60, 100}) {
    SCOPED_TRACE(width);
    // The main menu waits for a key, then is drawn at the new width and waits again.
    ASSERT_TRUE(waits_for_key_at_shown(pane, "choose section:")) << pane.screen();
    control.resize(width, 60);
    ASSERT_TRUE(control.settle_after_resize(width, 60)) << control.screen();
    ASSERT_NO_FATAL_FAILURE(answer(pane, "choose section:", "3"));
    ASSERT_NO_FATAL_FAILURE(answer(pane, "Connect by code", "2"));
    ASSERT_NO_FATAL_FAILURE(answer(pane, "partner code >", "HX-abcdef"));
    ASSERT_TRUE(wait_shown(pane, "Press Enter to continue...")) << pane.screen();
    check(pane, width, {"Sessions & Chat -> Connect by code",
                        {"error sending request for url (" + node->base_url() +
                             "/relay/node/node1/connect): SSL certificate problem: self-signed certificate",
                         "Another node: start the console with its link word (zub_cli 'http://HOST:9091/chat/?node=node1') "
                         "for wallets, chat and My node; set ZUB_NODE_URL for Mining and the vault; row 5 of the storage "
                         "hub for cloud storage.",
                         "connecting to " + node->base_url() + "…"}});
    ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
    pane.keys("Enter");
  }
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The Russian texts, longer than the English, in a window 36 columns wide: every paragraph and
// every menu label whole, nothing cut.
TEST(WholeValuesE2E_Russian, EveryParagraphAndMenuReadsWholeAt36Columns) {
  REQUIRE_TMUX();
  const std::size_t width = 36;
  Peers peers;
  Pane pane;
  pane.tmux("resize-window -t e2e -x 36 -y 60");
  pane.start(ZUB_E2E_CLI, shell_quote(peers.node.base_url() + "/chat/?node=node1"),
             "ZUB_ETH_RPC_URL=" + shell_quote(peers.eth.url()) + " ");
  ASSERT_NO_FATAL_FAILURE(answer(pane, "1 · EN      2 · RU", "2"));
  ASSERT_TRUE(wait_shown(pane, "Локальный профиль не найден")) << pane.screen();
  check(pane, width, {"the start screen", {"Создайте новый профиль или восстановите доступ по ключу профиля (zubprf…)"}});
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Импортировать", "1"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Создайте пароль профиля:", "first-password"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Повторите пароль профиля:", "first-password"));
  ASSERT_TRUE(wait_shown(pane, "Показать ключ")) << pane.screen();
  check(pane, width, {"the profile key", {"Профиль создан ✓ — сохраните ключ профиля (zubprf…)",
                                          "! MASTER KEY — без него восстановление профиля невозможно"}});
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Показать ключ", "Escape"));
  ASSERT_TRUE(wait_shown(pane, "выбери раздел:")) << pane.screen();
  check(pane, width, {"the main menu", {"Постквантовое шифрование файлов", "Выйти из профиля"}});

  ASSERT_NO_FATAL_FAILURE(answer(pane, "выбери раздел:", "1"));
  ASSERT_TRUE(wait_shown(pane, "Безопасность профиля")) << pane.screen();
  check(pane, width, {"My profile", {"Ключ профиля (zubprf…)", "Сменить пароль профиля"}});
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Безопасность профиля", "Escape"));

  ASSERT_NO_FATAL_FAILURE(answer(pane, "выбери раздел:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "История операций", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Не создан", "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Создайте пароль кошелька (мин. 8 символов):", "bip-password"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Повторите пароль:", "bip-password"));
  ASSERT_TRUE(wait_shown(pane, "Показать сид")) << pane.screen();
  check(pane, width, {"the Multi Wallet made", {"BIP кошелёк создан ✓ — запишите seed phrase"}});
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Показать сид", "Escape"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Обновить балансы", "1"));
  ASSERT_TRUE(wait_shown(pane, kEthBalance)) << pane.screen();
  check(pane, width, {"the Multi Wallet", {kEthBalance, "BNB: баланс не прочитан: ZUB_BSC_RPC_URL is required for BNB RPC"}});
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Обновить балансы", "Escape"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Найден", "Escape"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "История операций", "Escape"));

  ASSERT_NO_FATAL_FAILURE(answer(pane, "выбери раздел:", "5"));
  ASSERT_TRUE(wait_shown(pane, "Обновить ключ шифрования")) << pane.screen();
  check(pane, width, {"Secure Files", {"Расшифровать локальный bundle", "Зашифровать для пользователя"}});
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Обновить ключ шифрования", "Escape"));

  ASSERT_NO_FATAL_FAILURE(answer(pane, "выбери раздел:", "7"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Активность / AMV", "4"));
  ASSERT_TRUE(wait_shown(pane, "Enter — назад")) << pane.screen();
  check(pane, width, {"Mining -> Miner status", {"Убедитесь что нода запущена: она создаёт zub_data/cli_auth.key при старте."}});
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Активность / AMV", "0"));

  ASSERT_NO_FATAL_FAILURE(answer(pane, "выбери раздел:", "4"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Загрузить в облако", "6"));
  ASSERT_TRUE(wait_shown(pane, "Нажмите Enter для продолжения...")) << pane.screen();
  check(pane, width, {"Storage -> Flash safe", {"Запустите zub_cli с флешки с ZUB_PORTABLE_STRICT=1 (папка данных: data/ рядом с ним)."}});
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Загрузить в облако", "Escape"));

  ASSERT_NO_FATAL_FAILURE(interrupt_at_main_menu(pane, "lang: RU"));
  ASSERT_TRUE(waits_for_key_at_shown(pane, "Нет, вернуться назад")) << pane.screen();
  check(pane, width, {"the logout question", {"После выхода пароль больше не открывает этот профиль.",
                                              "Для следующего входа нужен ключ профиля (zubprf…)."}});
  let_it_be_seen();
  pane.keys("1");
  ASSERT_TRUE(wait_shown(pane, "Нажмите Enter для продолжения")) << pane.screen();
  check(pane, width, {"logged out", {"Вы вышли из профиля. Следующий вход: только по ключу профиля (zubprf…)."}});
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(wait_shown(pane, "Локальный профиль найден")) << pane.screen();
  check(pane, width, {"the start screen after a logout", {"Войти по ключу профиля (zubprf…)", "Создать новый профиль"}});
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Создать новый профиль", "0"));
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

// The screen's head (the title, the Trust row, the releases address), the state or the section's
// title, and the highlighted row, all in view, once the program has drawn the screen the keys
// typed last brought (or the resize before, settled) and waits for a key at it.
void expect_head(const Pane& pane, std::size_t rows, const std::vector<std::string>& head) {
  EXPECT_TRUE(pane.waits_for_key()) << "36x" << rows << ": the program never waited for a key\n" << pane.screen();
  const std::string shown = pane.screen();
  std::cout << "---- 36x" << rows << " ----\n" << shown;
  for (const std::string& text : head)
    EXPECT_NE(flat(shown).find(flat(text)), std::string::npos) << "36x" << rows << ": " << text << " is gone\n" << shown;
  std::size_t marked = 0;
  for (const std::string& row : screen_rows(shown)) marked += row.starts_with("  > ") ? 1 : 0;
  EXPECT_EQ(marked, 1u) << shown;
  EXPECT_EQ(shown.find(kCut + "\n"), std::string::npos) << shown;
}

// Menus in windows 36 columns wide and 10, 12 and 14 rows high keep their head in view: the start
// screen (drawn again by the language key), the main menu (drawn again on a resize), and the
// sections opened from it.
TEST(MenuHeadsE2E, MenusAt36x10_12And14KeepTheirHead) {
  REQUIRE_TMUX();
  // A node that names no genesis: the status line is the one row "Trust: none pinned · RNG ok".
  auto node = TestServer::http();
  node->reply("GET", "/health", 200, R"({"ok":true})");
  node->reply("GET", "/node/status", 200, R"({"node_id":"node-7","height":1234})");
  Pane pane;
  pane.tmux("resize-window -t e2e -x 36 -y 10");
  pane.start(ZUB_E2E_CLI, shell_quote(node->base_url() + "/chat/?node=node1"));
  PaneControl control(pane);
  // Each resize reaches the program at a screen that waits for a key, and the next key goes once
  // it has drawn that screen at the new size and waits again.
  const auto resize = [&](std::size_t rows, const std::string& at) {
    ASSERT_TRUE(waits_for_key_at_shown(pane, at)) << pane.screen();
    control.resize(36, rows);
    ASSERT_TRUE(control.settle_after_resize(36, rows)) << "36x" << rows << "\n" << control.screen();
  };
  ASSERT_NO_FATAL_FAILURE(answer(pane, "1 · EN      2 · RU", ""));
  for (const std::size_t rows : {10, 12, 14}) {
    SCOPED_TRACE(rows);
    ASSERT_NO_FATAL_FAILURE(resize(rows, "Create new"));
    // The language key draws the start screen anew, in the other language and back. The start
    // screen writes all its rows in any window: in a low one its head keeps its title and counts
    // the rest, and its menu is a window of its items.
    ASSERT_NO_FATAL_FAILURE(answer(pane, "Create new", "3"));
    ASSERT_TRUE(wait_shown(pane, "Создать новый")) << pane.screen();
    ASSERT_NO_FATAL_FAILURE(answer(pane, "Создать новый", "3"));
    ASSERT_TRUE(wait_shown(pane, "Create new")) << pane.screen();
    expect_head(pane, rows, {"ZUB  v", "Trust:", "Create new"});
  }
  ASSERT_NO_FATAL_FAILURE(resize(40, "Create new"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Local profile not found", "1"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Create profile password:", "first-password"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, "Confirm profile password:", "first-password"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, "Show key", "Escape"));
  ASSERT_TRUE(wait_shown(pane, "choose section:")) << pane.screen();
  struct Section {
    std::string key;
    std::string title;
    std::string leave;  // the key that goes back to the main menu
  } sections[] = {{"2", "ZUB — WALLET", "Escape"}, {"7", "ZUB — MINING", "0"}, {"1", "ZUB — MY PROFILE", "Escape"}};
  for (const std::size_t rows : {10, 12, 14}) {
    SCOPED_TRACE(rows);
    ASSERT_NO_FATAL_FAILURE(resize(rows, "choose section:"));
    expect_head(pane, rows, {"ZUB  v", "Trust:", "/releases", "choose section:", "My profile"});
    for (const Section& section : sections) {
      SCOPED_TRACE(section.title);
      ASSERT_NO_FATAL_FAILURE(answer(pane, "choose section:", section.key));
      ASSERT_TRUE(wait_shown(pane, section.title)) << pane.screen();
      expect_head(pane, rows, {section.title});
      if (section.leave == "0")
        ASSERT_NO_FATAL_FAILURE(answer(pane, section.title, "0"));
      else
        ASSERT_NO_FATAL_FAILURE(key_at(pane, section.title, section.leave));
      ASSERT_TRUE(wait_shown(pane, "choose section:")) << pane.screen();
    }
  }
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// ---- The program's own values where it used to cut them: a node's id and mining address, an
// error and its advice, the user's own addresses, a transaction's short hash, a typed answer.

const std::string kNodeId = "12D3KooWQm7gJrZ8vXkT4yNfHc2pLs9RbEaD6wMzUoVtYiKx3GnA";
const std::string kMiningAddress = "zub1" + std::string("c3c3c3c3c3c3c3c3c3c3") + "c3c3c3c3c3c3c3c3c3c3";
const std::string kHistoryAddress = "zub1" + std::string("4d6e8f0a2b4c6d8e") + "0f1a2b3c4d5e6f708192a3b4";
const std::string kHistoryOther = "zub1" + std::string("a0b1c2d3e4f5a6b7") + "c8d9e0f1a2b3c4d5e6f7a8b9";
const std::string kHistoryHash = "0x9c4f2e1a" + std::string("5b7d9f1e3c5a7b9d") + "2f4e6a8c0b1d3f5e" + "7a9c1e3b5d7f9a2c" + "4e6b8d" + "abcdef";
const std::string kHistoryShortHash = "0x9c4f2e1a...abcdef";
const std::string kStoragePath = "/zub-storage-gateway/quarterly-archive-2026";

// The texts of one run in the language it is made in.
struct Words {
  bool english;
  std::string lang_key, not_found, create_password, confirm_password, show_key, choose;
  std::string my_node_menu, enter_back, history_row, by_hand, address_prompt, enter_continue;
  std::string upload_row, upload_error, press_enter, node_url_prompt, api_key_prompt, saved, quota_row;
  std::string parse_error, mining_menu, mining_mode, mining_from_env, enter_back_mining, files_menu, file_path,
      sign_bundle;
};

const Words kEnglish{true, "", "Local profile not found", "Create profile password:", "Confirm profile password:",
                     "Show key", "choose section:", "Activate node", "[Enter] back", "Transaction history",
                     "Address by hand", "Address:", "Enter to continue...", "Upload to cloud",
                     "Upload error: no cloud server is set: choose one in Cloud settings (5) or with STORAGE_URL",
                     "Press Enter to continue...", "Node URL:", "API key:", "Settings saved.", "Download file",
                     "parse error: response body is not valid JSON", "Activity / AMV", "Current mode: Local (",
                     ", from ZUB_NODE_URL)", "Enter - back", "Rotate encryption key", "File path: ",
                     "Sign bundle (Y/n):"};
const Words kRussian{false, "2", "Локальный профиль не найден", "Создайте пароль профиля:", "Повторите пароль профиля:",
                     "Показать ключ", "выбери раздел:", "Активировать ноду", "[Enter] назад", "История операций",
                     "Адрес вручную", "Адрес:", "Enter для продолжения...", "Загрузить в облако",
                     "Ошибка загрузки: сервер облака не задан: укажите его в «Настройки облака» (5) или в STORAGE_URL",
                     "Нажмите Enter для продолжения...", "URL ноды:", "API ключ:", "Настройки сохранены.",
                     "Скачать файл", "ошибка разбора: response body is not valid JSON", "Активность / AMV",
                     "Текущий режим: Локальный (", ", из ZUB_NODE_URL)", "Enter — назад", "Обновить ключ шифрования",
                     "Путь к файлу: ", "Подписать bundle (Y/n):"};

struct OwnValuesCase {
  std::size_t width;
  const Words* words;
};

// The rows a typed answer was echoed on after Enter, read with the blanks the terminal holds at
// their ends: from the row that begins with `prompt` to the last row before `next`. Every row but
// the last must take the whole width (the answer is broken at the window's edge only).
std::string echoed(const Pane& pane, std::size_t width, const std::string& prompt, const std::string& next) {
  const std::vector<std::string> rows = screen_rows(pane.tmux("capture-pane -p -N -t e2e"));
  std::size_t from = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].starts_with(prompt)) from = i;
  std::size_t to = from;
  while (to < rows.size() && flat(rows[to]).find(flat(next)) == std::string::npos) ++to;
  std::string joined;
  for (std::size_t i = from; i < to; ++i) {
    if (i + 1 < to) {
      EXPECT_EQ(row_columns(rows[i]), width) << "a row of the echo ends before the window's edge: " << rows[i];
    }
    joined += rows[i];
  }
  while (!joined.empty() && joined.back() == ' ') joined.pop_back();
  return joined;
}

// A node's value after the row that begins with `label` is one line of the copy (capture-pane -J
// joins the rows the terminal wrapped, as a selection does), whole, at any width: the rows it goes
// on in are the terminal's wrap of one run, as the program's own values are.
void expect_value_one_line(const Pane& pane, const std::string& label, const std::string& value) {
  const std::string begins = label.substr(0, label.find_last_not_of(' ') + 1);
  const std::string copied = pane.tmux("capture-pane -p -J -t e2e");
  std::istringstream in(copied);
  bool whole = false;
  for (std::string line; std::getline(in, line);)
    whole = whole || (line.starts_with(begins) && line.find(value) != std::string::npos);
  EXPECT_TRUE(whole) << label << "is not followed by its value in one line of the copy:\n" << copied;
}

class OwnValuesE2E : public ::testing::TestWithParam<OwnValuesCase> {};

TEST_P(OwnValuesE2E, ValuesAdviceAndAnswersReadWhole) {
  REQUIRE_TMUX();
  const std::size_t width = GetParam().width;
  const Words& w = *GetParam().words;
  auto node = TestServer::http();
  node->reply("GET", "/health", 200, R"({"ok":true})");
  node->reply("GET", "/node/status", 200,
              nlohmann::json{{"node_id", kNodeId}, {"role", "validator"}, {"height", 1234}, {"peer_count", 8},
                             {"uptime_secs", 86400}, {"mining_address", kMiningAddress},
                             {"chain_id", "zub-mainnet-1"}, {"genesis_hash", std::string(64, '0')}}
                  .dump());
  node->reply("GET", "/wallet/history/" + kHistoryAddress, 200,
              nlohmann::json{{"ok", true},
                             {"address", kHistoryAddress},
                             {"txs",
                              {{{"tx_hash", kHistoryHash}, {"status", "confirmed"}, {"tx_type", "transfer"},
                                {"sender", kHistoryAddress}, {"to", kHistoryOther}, {"amount_micro", 1500000},
                                {"timestamp", 1767225600}}}},
                             {"limit", 20}, {"offset", 0}, {"count", 1}}
                  .dump());
  // A storage server behind a gateway that answers with its own page.
  auto storage = TestServer::http();
  for (const std::string route : {"/quota", "/list"})
    storage->reply("GET", kStoragePath + route, 200, "<html><body>gateway</body></html>", "text/html");
  const std::string storage_url = storage->base_url() + kStoragePath;
  Pane pane;
  pane.tmux("resize-window -t e2e -x " + std::to_string(width) + " -y 60");
  const std::filesystem::path folder = std::filesystem::path(pane.temp()) / "Квартальный отчёт 2026" / "для банка и аудитора";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "financial-statement-final-v3.pdf";
  std::ofstream(file) << "%PDF-1.7 the statement\n";
  pane.start(ZUB_E2E_CLI, shell_quote(node->base_url() + "/chat/?node=node1"),
             "ZUB_NODE_URL=" + shell_quote(node->base_url()) + " ");
  ASSERT_NO_FATAL_FAILURE(answer(pane, "1 · EN      2 · RU", w.lang_key));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.not_found, "1"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.create_password, "first-password"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.confirm_password, "first-password"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, w.show_key, "Escape"));

  // My node -> Node status: the node's id and its mining address, values the user copies.
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.choose, "8"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.my_node_menu, "3"));
  ASSERT_TRUE(wait_shown(pane, w.enter_back)) << pane.screen();
  check(pane, width, {"My node -> Node status", {"node_id : " + kNodeId, "mining : " + kMiningAddress}});
  expect_value_one_line(pane, "node_id  : ", kNodeId);
  expect_value_one_line(pane, "mining   : ", kMiningAddress);
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(key_at(pane, w.my_node_menu, "Escape"));

  // Wallet -> Transaction history of an address typed by hand: the short hash whole, and no row
  // begun by the node's words.
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.choose, "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.history_row, "3"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.by_hand, "1"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.address_prompt, kHistoryAddress));
  ASSERT_TRUE(wait_shown(pane, w.enter_continue)) << pane.screen();
  check(pane, width, {"Wallet -> Transaction history", {kHistoryShortHash, "OUT 1.500000 ZUB"}});
  for (const std::string& row : screen_rows(pane.screen())) {
    const std::string text = row.substr(std::min(row.find_first_not_of(' '), row.size()));
    for (const std::string node_words : {"transfer", "confirmed", "co…"})
      EXPECT_FALSE(text.starts_with(node_words)) << "a row begun by the node's words: " << row << "\n" << pane.screen();
  }
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(key_at(pane, w.by_hand, "Escape"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, w.history_row, "Escape"));

  // Storage: an upload with no cloud server says how to choose one; then the server is chosen in
  // Cloud settings, whose address is shown whole wherever it stands, and its page that is no
  // JSON is said so whole.
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.choose, "4"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.upload_row, "2"));
  ASSERT_TRUE(wait_shown(pane, w.press_enter)) << pane.screen();
  check(pane, width, {"Storage -> Upload to cloud without a server", {w.upload_error}});
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.upload_row, "5"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.node_url_prompt, storage_url));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.api_key_prompt, ""));
  ASSERT_TRUE(wait_shown(pane, w.saved)) << pane.screen();
  EXPECT_EQ(echoed(pane, width, w.node_url_prompt + " ", w.api_key_prompt), w.node_url_prompt + " " + storage_url)
      << pane.screen();
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(wait_shown(pane, w.upload_row)) << pane.screen();
  check(pane, width, {"the storage hub with a server", {storage_url + "\u00a0\u00a0| API"}});
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.upload_row, "5"));
  ASSERT_TRUE(wait_shown(pane, w.node_url_prompt)) << pane.screen();
  check(pane, width, {"Storage -> Cloud settings", {": " + storage_url}});
  ASSERT_NO_FATAL_FAILURE(key_at(pane, w.node_url_prompt, "Escape"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.upload_row, "3"));
  ASSERT_TRUE(wait_shown(pane, w.quota_row)) << pane.screen();
  check(pane, width, {"Storage -> Cloud", {": " + storage_url}});
  for (const std::string key : {"1", "2"}) {
    ASSERT_NO_FATAL_FAILURE(answer(pane, w.quota_row, key));
    ASSERT_TRUE(wait_shown(pane, "[Enter]")) << pane.screen();
    check(pane, width, {"Storage -> Cloud -> " + key, {w.parse_error}});
    ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
    pane.keys("Enter");
  }
  ASSERT_NO_FATAL_FAILURE(key_at(pane, w.quota_row, "Escape"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, w.upload_row, "Escape"));

  // Mining -> Connect node: the node the rows call, the user's own ZUB_NODE_URL.
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.choose, "7"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.mining_menu, "1"));
  ASSERT_TRUE(wait_shown(pane, w.mining_from_env)) << pane.screen();
  check(pane, width, {"Mining -> Connect node", {w.mining_mode + node->base_url() + w.mining_from_env}});
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.mining_from_env, "0"));
  ASSERT_NO_FATAL_FAILURE(key_at(pane, w.enter_back_mining, "Enter"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.mining_menu, "0"));

  // Post-Quantum File Encryption -> Encrypt: the typed path with its blanks, whole after Enter.
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.choose, "5"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.files_menu, "2"));
  ASSERT_NO_FATAL_FAILURE(answer(pane, w.file_path, file.string()));
  ASSERT_TRUE(wait_shown(pane, w.sign_bundle)) << pane.screen();
  EXPECT_EQ(echoed(pane, width, w.file_path, w.sign_bundle), w.file_path + file.string()) << pane.screen();
  pane.terminate_program();
  pane.expect_sane_terminal();
}

INSTANTIATE_TEST_SUITE_P(Widths, OwnValuesE2E,
                         ::testing::Values(OwnValuesCase{30, &kEnglish}, OwnValuesCase{36, &kEnglish},
                                           OwnValuesCase{48, &kEnglish}, OwnValuesCase{60, &kEnglish},
                                           OwnValuesCase{80, &kEnglish}, OwnValuesCase{30, &kRussian},
                                           OwnValuesCase{36, &kRussian}),
                         [](const auto& info) {
                           return (info.param.words->english ? "en" : "ru") + std::to_string(info.param.width);
                         });

}  // namespace whole_values
}  // namespace zub::test
