// What a terminal's selection copies off the console, in a real terminal (tmux): a value the
// window breaks over rows is one line of the copy (capture-pane -J joins the rows the terminal
// wrapped, as a mouse copy in xterm does), whole, and pasted back it is taken whole; and rows laid
// out at one width are laid out again at the width they are drawn at after a resize (the seed's
// grid, a wallet's history), never a value or a time broken across rows.

#include <iostream>
#include <regex>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/pane.hpp"
#include "evm_wallet/scripted_rpc.hpp"
#include "support/fake_zub_node.hpp"
#include "support/ports.hpp"

namespace zub::test {
namespace copied_values {

using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The screen's rows one after the other, blanks and line ends left out: a value broken over rows
// reads whole in it, whichever way it was broken.
std::string flat(const std::string& text) {
  std::string out;
  for (const char c : text)
    if (c != ' ' && c != '\n') out += c;
  return out;
}

// The first group of `pattern` in a line of `copied` (the joined screen): a selection of that
// line copies it. Empty when no line holds it.
std::string in_one_line(const std::string& copied, const std::regex& pattern) {
  for (const std::string& line : lines_of(copied)) {
    std::smatch m;
    if (std::regex_search(line, m, pattern)) return m[1].str();
  }
  return {};
}

// Resizes the window and waits until the program has drawn the screen again.
void resize(PaneControl& control, std::size_t cols, std::size_t rows) {
  control.resize(cols, rows);
  ASSERT_TRUE(control.settle_after_resize(cols, rows)) << control.screen();
}

// The profile key at 30 columns takes three rows; the copy of the screen holds it in one line,
// and that line pasted at the prompt that reads the key back logs in.
TEST(CopiedValuesE2E, TheProfileKeyAtThirtyColumnsIsOneLineOfTheCopy) {
  REQUIRE_TMUX();
  Pane pane;
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "1 · EN      2 · RU", ""));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Local profile not found", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Create profile password:", "first-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm profile password:", "first-password"));
  ASSERT_TRUE(pane.waits_for_key_at("Show key")) << pane.screen();
  PaneControl control(pane);
  ASSERT_NO_FATAL_FAILURE(resize(control, 30, 14));
  const PaneControl::Mark before = control.mark();
  control.line("1");
  ASSERT_TRUE(control.settle_after_input(before));
  ASSERT_TRUE(pane.wait_for("Hide key")) << pane.screen();
  const std::string shown = control.screen();
  const std::string copied = control.joined_screen();
  std::cout << "30 columns, the profile key:\n" << shown << "copied (capture-pane -pJ):\n" << copied << std::endl;
  std::smatch m;
  const std::string rows = flat(shown);
  ASSERT_TRUE(std::regex_search(rows, m, std::regex("(zubprf1[02-9ac-hj-np-z]{50,})-"))) << shown;
  const std::string key = m[1].str();
  EXPECT_GE(lines_of(shown).size(), 3u);
  const std::string line_key = in_one_line(copied, std::regex("(zubprf1[02-9ac-hj-np-z]+)"));
  ASSERT_EQ(line_key, key) << "the key is not one line of the copy:\n" << copied;

  ASSERT_TRUE(pane.waits_for_key_at("Hide key")) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.waits_for_key_at("section:")) << pane.screen();
  pane.keys("C-c");
  ASSERT_TRUE(pane.waits_for_key_at("profile?")) << pane.screen();
  let_it_be_seen();
  pane.literal("1");
  ASSERT_TRUE(pane.waits_for_key_at("logged out.")) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Login with")) << pane.screen();
  // The line as copied, with the line end a copy of a whole line brings.
  ASSERT_TRUE(pane.paste_on_sight("(zubprf…):", line_key + "\n", [&pane] {
    pane.literal("1");
    pane.keys("Enter");
  })) << pane.screen();
  ASSERT_TRUE(pane.wait_for("Create new profile")) << "the copied key was not taken whole\n" << pane.screen();
  EXPECT_EQ(pane.screen().find("not accepted"), std::string::npos) << pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

// A value of the program's own written on a screen in a line of text (no value marks of its
// own) in a window too narrow for it: the profile's address alone in its line, and the link of
// the advice that follows a node's connection error, a word of a paragraph. The terminal wraps each
// at the window's edge, and the copy of the screen holds it in one line, whether the screen was
// drawn at that width or laid out again at another height.
TEST(CopiedValuesE2E, AValueInALineOfTextIsOneLineOfTheCopy) {
  REQUIRE_TMUX();
  const ClosedPort closed;
  struct Case {
    const char* name;
    bool node_closed;  // started with the link of a node that takes no connection
    std::vector<std::pair<std::string, std::string>> steps;  // from the main menu: what is asked, the answer
    std::string last_asked;  // where the last answer is given, in the narrow window
    std::string last_answer;
    std::string shown;  // a text of the screen once it is drawn
    std::size_t cols;
    std::regex value;    // the value in the screen's rows read one after the other
    std::regex in_line;  // the value in a line of the copy
  };
  const Case cases[] = {
      {"the profile address", false, {{"choose section:", "1"}}, "Profile address", "1", "PROFILE ADDRESS", 36,
       std::regex("(zubi1[0-9a-f]{40})"), std::regex("(zubi1[0-9a-f]+)")},
      {"the link in the advice after a connection error", true, {{"choose section:", "8"}}, "Node status", "3",
       "[Enter] back", 30, std::regex("('http://HOST:[^']+')"), std::regex("('http://HOST:[^']+')")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane pane;
    pane.start(ZUB_E2E_CLI, c.node_closed ? shell_quote(closed.url() + "/chat/?node=node1") : "");
    ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
    for (const auto& [asked, answer] : c.steps) ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, asked, answer));
    ASSERT_TRUE(pane.wait_for(c.last_asked)) << pane.screen();
    PaneControl control(pane);
    ASSERT_TRUE(control.settle());
    ASSERT_NO_FATAL_FAILURE(resize(control, c.cols, 24));
    const PaneControl::Mark before = control.mark();
    control.line(c.last_answer);
    ASSERT_TRUE(control.settle_after_input(before));
    ASSERT_TRUE(pane.wait_for(c.shown)) << pane.screen();
    ASSERT_TRUE(control.settle());
    for (const std::size_t rows : {24u, 23u}) {
      SCOPED_TRACE(rows);
      if (rows != 24) {
        ASSERT_NO_FATAL_FAILURE(resize(control, c.cols, rows));
      }
      const std::string shown = control.screen();
      const std::string copied = control.joined_screen();
      std::cout << c.name << " at " << c.cols << "x" << rows << ":\n" << shown << "copied (capture-pane -pJ):\n"
                << copied << std::endl;
      std::smatch m;
      const std::string flat_rows = flat(shown);
      ASSERT_TRUE(std::regex_search(flat_rows, m, c.value)) << shown;
      const std::string value = m[1].str();
      EXPECT_GT(value.size(), c.cols) << "the case's window does not break the value";
      EXPECT_EQ(in_one_line(copied, c.in_line), value) << "the value is not one line of the copy:\n" << copied;
    }
    pane.terminate_program();
    ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
    pane.expect_sane_terminal();
  }
}

// An ETH send's local transaction hash after its label takes more than a row at 80 columns and
// at 30, and the hash the node returned (a peer's value) more than a row at 40 and 30: in each,
// drawn again after the resize, the copy holds each of them in one line.
TEST(CopiedValuesE2E, ATransactionHashIsOneLineOfTheCopyAfterAResize) {
  REQUIRE_TMUX();
  FakeZubNode node;
  evm_wallet::test::ScriptedRpc eth;
  eth.set("eth_chainId", "0x1");
  eth.set("eth_getBalance", "0x6b14e9f812f366c35");
  eth.set("eth_getTransactionCount", "0x7");
  eth.set("eth_getBlockByNumber", {{"number", "0x10"}, {"baseFeePerGas", "0x3b9aca00"}});
  eth.set("eth_maxPriorityFeePerGas", "0x3b9aca00");
  eth.set("eth_estimateGas", "0x5208");
  const std::string returned = "0x" + std::string("ab5e4d3c2b1a0f9e") + "8d7c6b5a4f3e2d1c" + "0b9a8f7e6d5c4b3a" + "2918070605040302";
  eth.set("eth_sendRawTransaction", returned);
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"),
             "ZUB_ETH_RPC_URL=" + shell_quote(eth.url()) + " ");
  ASSERT_NO_FATAL_FAILURE(open_multi_wallet_with_a_new_profile(pane, "first-password"));
  ASSERT_NO_FATAL_FAILURE(create_multi_wallet_at_its_menu(pane, "bip-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Refresh balances", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "BNB", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Recipient EIP-55:", "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Amount ETH:", "0.25"));
  ASSERT_NO_FATAL_FAILURE(confirm_prompt(pane, "Confirm and send", "1"));
  ASSERT_TRUE(pane.wait_for("Enter to continue")) << pane.screen();
  PaneControl control(pane);
  ASSERT_TRUE(control.settle());
  std::smatch m;
  const std::string rows = flat(control.screen());
  ASSERT_TRUE(std::regex_search(rows, m, std::regex("localtxhash:(0x[0-9a-f]{64})v/y"))) << control.screen();
  const std::string hash = m[1].str();
  for (const std::size_t cols : {80u, 40u, 30u}) {
    SCOPED_TRACE(cols);
    ASSERT_NO_FATAL_FAILURE(resize(control, cols, 32));
    const std::string copied = control.joined_screen();
    std::cout << cols << " columns, the sent screen:\n" << control.screen() << "copied (capture-pane -pJ):\n"
              << copied << std::endl;
    EXPECT_EQ(in_one_line(copied, std::regex("local tx hash: (0x[0-9a-f]+)")), hash) << copied;
    EXPECT_EQ(in_one_line(copied, std::regex("Sent: (0x[0-9a-f]+)")), returned) << copied;
  }
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

// The seed's grid shown at 80 columns and drawn again at 30 and at 80: every word after its
// number and a plain blank, as many in each row as the window has room for (three at most), the
// same in every row but the last.
TEST(CopiedValuesE2E, TheSeedGridIsLaidOutAgainAtEachWidth) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  pane.tmux("resize-window -t e2e -x 80 -y 40");
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(open_multi_wallet_with_a_new_profile(pane, "first-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Not created", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Set wallet password (min 8 chars):", "bip-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm password:", "bip-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Show seed", "1"));
  ASSERT_TRUE(pane.waits_for_key_at("Hide seed")) << pane.screen();
  PaneControl control(pane);
  const std::regex cell("(\\d+)\\. ([a-z]+)");
  std::vector<std::string> first_words;
  for (const auto& [cols, per_row] : std::vector<std::pair<std::size_t, std::size_t>>{{30, 2}, {80, 3}, {30, 2}}) {
    SCOPED_TRACE(cols);
    ASSERT_NO_FATAL_FAILURE(resize(control, cols, 40));
    const std::string shown = control.screen();
    std::cout << cols << " columns, the seed:\n" << shown << std::endl;
    std::vector<std::string> words;
    std::vector<std::size_t> in_rows;
    for (const std::string& row : lines_of(shown)) {
      std::size_t in_row = 0;
      for (std::sregex_iterator it(row.begin(), row.end(), cell), none; it != none; ++it, ++in_row) {
        EXPECT_EQ((*it)[1].str(), std::to_string(words.size() + 1)) << shown;
        words.push_back((*it)[2].str());
      }
      if (in_row > 0) in_rows.push_back(in_row);
    }
    ASSERT_EQ(words.size(), 24u) << shown;
    if (first_words.empty()) first_words = words;
    EXPECT_EQ(words, first_words);
    for (std::size_t i = 0; i + 1 < in_rows.size(); ++i) EXPECT_EQ(in_rows[i], per_row) << shown;
  }
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

// The rows of a screen with the blanks at their ends taken away (no difference a user sees).
std::string rows_trimmed(const std::string& screen) {
  std::string out;
  for (std::string row : lines_of(screen)) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row + "\n";
  }
  while (out.ends_with("\n\n")) out.pop_back();
  return out;
}

// The Multi Wallet's seed, before it is shown (its warning) and while it is shown (the words,
// cleared after a while), taken from 80x24 to 36 columns and back, and to a window of 36x200:
// each size draws the screen anew at its own width (no row cut at the width it left, no rule of
// another width), a window tall enough for all counts nothing, and back at 80x24 it is the screen
// it was.
TEST(CopiedValuesE2E, TheSeedScreensAreLaidOutAgainAtEachSize) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  pane.tmux("resize-window -t e2e -x 80 -y 24");
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(open_multi_wallet_with_a_new_profile(pane, "first-password"));
  ASSERT_NO_FATAL_FAILURE(create_multi_wallet_at_its_menu(pane, "bip-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Recovery key", "3"));
  ASSERT_TRUE(pane.wait_for("to cancel:")) << pane.screen();
  PaneControl control(pane);
  struct Stage {
    const char* name;
    const char* shown;  // a text the screen shows whole at 80 columns
  };
  for (const Stage& stage : {Stage{"the warning", "You are about to display your SEED PHRASE."},
                             Stage{"the words", "24. "}}) {
    SCOPED_TRACE(stage.name);
    if (std::string_view(stage.name) == "the words") {
      let_it_be_seen();  // "1" shows the words once the warning was seen
      control.line("1");
      ASSERT_TRUE(pane.wait_for(" 1. ")) << pane.screen();
    }
    ASSERT_TRUE(control.settle());
    const std::string before = rows_trimmed(control.screen());
    ASSERT_NE(before.find(stage.shown), std::string::npos) << before;
    for (const auto& [cols, rows] : std::vector<std::pair<std::size_t, std::size_t>>{{36, 10}, {36, 200}, {80, 24}}) {
      SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
      ASSERT_NO_FATAL_FAILURE(resize(control, cols, rows));
      const std::string shown = rows_trimmed(control.screen());
      std::cout << stage.name << " at " << cols << "x" << rows << ":\n" << shown << std::endl;
      if (rows == 200) {
        EXPECT_EQ(shown.find("↓"), std::string::npos) << "a count in a window tall enough for all\n" << shown;
        EXPECT_EQ(shown.find("↑"), std::string::npos) << "a count in a window tall enough for all\n" << shown;
      }
      if (cols == 80) {
        EXPECT_EQ(shown, before) << "not the screen it was before the resizes";
      }
    }
  }
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

// A wallet's history opened at 120 columns and drawn again at 40: the screen is formatted for
// the width it is drawn at, each transaction's time one piece in its row (never its clock on the
// row under its date) and the node's words whole.
TEST(CopiedValuesE2E, WalletHistoryIsLaidOutAgainAfterAResize) {
  REQUIRE_TMUX();
  FakeZubNode node;
  const std::string address = "zub1qexamplehistoryaddress";
  for (const std::int64_t at : {1767225600, 1767312000})
    node.add_history(address, {{"tx_hash", "0x" + std::string(64, 'a')},
                               {"tx_type", "transfer"},
                               {"status", "confirmed"},
                               {"sender", "zub1qsomeoneelse"},
                               {"to", address},
                               {"amount", 1000000},
                               {"timestamp", at}});
  Pane pane;
  pane.tmux("resize-window -t e2e -x 120 -y 32");
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Transaction history", "3"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Address by hand", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "address", address));
  ASSERT_TRUE(pane.wait_for("2026-01-02 00:00:00")) << pane.screen();
  PaneControl control(pane);
  ASSERT_TRUE(control.settle());
  for (const std::size_t cols : {40u, 120u, 40u}) {
    SCOPED_TRACE(cols);
    ASSERT_NO_FATAL_FAILURE(resize(control, cols, 32));
    const std::string shown = control.screen();
    std::cout << cols << " columns, the history:\n" << shown << std::endl;
    for (const std::string time : {"2026-01-01 00:00:00", "2026-01-02 00:00:00"})
      EXPECT_NE(shown.find(time), std::string::npos) << "the time is not whole in a row:\n" << shown;
    EXPECT_EQ(shown.find("…"), std::string::npos) << "the node's words are cut:\n" << shown;
  }
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

}  // namespace copied_values
}  // namespace zub::test
