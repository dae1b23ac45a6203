// The console in narrow windows of a real terminal (tmux), with texts of a node's made to break
// its rows: long, padded, wide. Whatever comes, no row of the window is wrapped (tmux records a
// row that ran on past the right edge; capture-pane -J joins it to the next), no text of the
// node's begins a row, and a menu's highlight moves over exactly one row.

#include <algorithm>
#include <iostream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/pane.hpp"
#include "support/fake_zub_node.hpp"
#include "support/http_server.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> rows_of(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream in(screen);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

// The window as it is now: no wrapped row, and no row that begins with one of the node's texts
// in `peer` (leading blanks aside).
void expect_rows_whole(const Pane& pane, const std::vector<std::string>& peer = {}) {
  const std::string shown = pane.screen();
  const std::string joined = pane.tmux("capture-pane -p -J -t e2e");
  EXPECT_EQ(rows_of(joined).size(), rows_of(shown).size()) << "a row wrapped:\n" << shown;
  for (const std::string& row : rows_of(shown)) {
    const std::size_t text = std::min(row.find_first_not_of(' '), row.size());
    for (const std::string& start : peer)
      EXPECT_FALSE(std::string_view(row).substr(text).starts_with(start))
          << "a row begins with the node's text:\n" << shown;
  }
}

std::size_t count_rows(const std::string& screen, const std::string& piece, bool at_start) {
  std::size_t n = 0;
  for (const std::string& row : rows_of(screen))
    if (at_start ? row.starts_with(piece) : row.find(piece) != std::string::npos) ++n;
  return n;
}

void press(const Pane& pane, const std::string& key) {
  pane.keys(key);
  std::this_thread::sleep_for(400ms);
}

const std::string kRule = "  ─────────────────────────────";

// After login, in a window 36 columns wide: the status line (the node's genesis is not the one
// this build pins, or it pins none, so it is long) is wrapped at its blanks, the rule keeps its row, and Down marks one
// row.
TEST(RowsE2E, TheMainMenuAt36Columns) {
  REQUIRE_TMUX();
  auto node = TestServer::http();
  node->reply("GET", "/health", 200, R"({"ok":true})");
  node->reply("GET", "/node/status", 200,
              R"({"node_id":"node-7","genesis_hash":")" + std::string(64, 'f') + "\"}");
  Pane pane;
  pane.tmux("resize-window -t e2e -x 36 -y 40");
  pane.start(ZUB_E2E_CLI, shell_quote(node->base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_TRUE(pane.wait_for("lang: EN")) << pane.screen();
  std::this_thread::sleep_for(500ms);
  std::string shown = pane.screen();
  ASSERT_NO_FATAL_FAILURE(expect_rows_whole(pane));
  EXPECT_NE(shown.find("GENESIS"), std::string::npos) << shown;
  EXPECT_NE(shown.find("genesis)"), std::string::npos) << "the status line was cut\n" << shown;
  const std::size_t rules = count_rows(shown, kRule, true);
  EXPECT_GE(rules, 1u) << shown;
  EXPECT_EQ(count_rows(shown, "  > ", true), 1u) << shown;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    press(pane, "Down");
    shown = pane.screen();
    EXPECT_EQ(count_rows(shown, "  > ", true), 1u) << shown;
    EXPECT_EQ(count_rows(shown, kRule, true), rules) << "the rule was overwritten\n" << shown;
    ASSERT_NO_FATAL_FAILURE(expect_rows_whole(pane));
  }
  EXPECT_NE(shown.find("  > 4  Storage"), std::string::npos) << shown;
  std::cout << "36 columns, the main menu after 3 x Down:\n" << shown << std::endl;
  // A paste of wide characters stays on the input line.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "中";
  pane.paste(wide);
  std::this_thread::sleep_for(800ms);
  ASSERT_NO_FATAL_FAILURE(expect_rows_whole(pane));
  EXPECT_NE(pane.screen().find("lang: EN  > …"), std::string::npos) << pane.screen();
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The start screen in a window 30 columns wide: its rows whole, the highlight on one row.
TEST(RowsE2E, TheStartScreenAt30Columns) {
  REQUIRE_TMUX();
  Pane pane;
  pane.tmux("resize-window -t e2e -x 30 -y 30");
  std::ofstream(pane.data() / "ui_lang.txt") << "en";
  pane.start(ZUB_E2E_CLI);
  ASSERT_TRUE(pane.wait_for("Local profile")) << pane.screen();
  std::this_thread::sleep_for(800ms);
  ASSERT_NO_FATAL_FAILURE(expect_rows_whole(pane));
  std::string shown = pane.screen();
  const std::size_t rules = count_rows(shown, "  ────", true);
  EXPECT_GE(rules, 2u) << shown;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    press(pane, "Down");
    shown = pane.screen();
    EXPECT_EQ(count_rows(shown, "  > ", true), 1u) << shown;
    EXPECT_EQ(count_rows(shown, "  ────", true), rules) << shown;
    ASSERT_NO_FATAL_FAILURE(expect_rows_whole(pane));
  }
  std::cout << "30 columns, the start screen after 3 x Down:\n" << shown << std::endl;
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// In a window 36 columns wide and 10 rows high, the start screen keeps its title and a window of
// its menu in view, with nothing cut, and what it found is reached.
TEST(RowsE2E, TheStartScreenAt36x10KeepsItsHead) {
  REQUIRE_TMUX();
  Pane pane;
  pane.tmux("resize-window -t e2e -x 36 -y 10");
  std::ofstream(pane.data() / "ui_lang.txt") << "en";
  pane.start(ZUB_E2E_CLI);
  ASSERT_TRUE(pane.wait_for("1  Create new")) << pane.screen();
  std::this_thread::sleep_for(800ms);
  ASSERT_NO_FATAL_FAILURE(expect_rows_whole(pane));
  const std::string shown = pane.screen();
  for (const char* head : {"ZUB  v", "  > "}) EXPECT_NE(shown.find(head), std::string::npos) << head << "\n" << shown;
  EXPECT_EQ(shown.find("…"), std::string::npos) << shown;
  // The screen writes all its rows in any window: what it found is in view, or counted and
  // reached with PgUp or PgDn (the first view may stand on the release address, a value kept whole).
  std::string seen = shown;
  for (const char* key : {"PageUp", "PageDown"})
    for (int press = 0; press < 6 && seen.find("Local profile not found") == std::string::npos; ++press) {
      pane.keys(key);
      std::this_thread::sleep_for(400ms);
      seen += pane.screen();
    }
  EXPECT_NE(seen.find("Local profile not found"), std::string::npos) << seen;
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// Wallet history whose entry has a type of six CJK characters: at 60, 72 and 80 columns the
// hash, which the node made read like a row of its own, never begins a row.
TEST(RowsE2E, WalletHistoryWithAWideTypeAt60_72And80Columns) {
  REQUIRE_TMUX();
  FakeZubNode node;
  const std::string address = "zub1qexamplehistoryaddress";
  node.add_history(address, {{"tx_hash", "IN 250000.00 ZUB"},
                             {"tx_type", "转账转账转账"},
                             {"status", "confirmed"},
                             {"sender", "zub1qsomeoneelse"},
                             {"to", address},
                             {"amount", 1000000},
                             {"timestamp", 1700000000}});
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Transaction history", "3"));
  for (const int columns : {60, 72, 80}) {
    SCOPED_TRACE(columns);
    ASSERT_TRUE(pane.waits_for_key_at("Address by hand")) << pane.screen();
    pane.tmux("resize-window -t e2e -x " + std::to_string(columns) + " -y 32");
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Address by hand", "1"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "address", address));
    ASSERT_TRUE(pane.wait_for("转账")) << pane.screen();
    std::this_thread::sleep_for(300ms);
    ASSERT_NO_FATAL_FAILURE(expect_rows_whole(pane, {"IN 250000.00 ZUB", "confirmed"}));
    std::cout << columns << " columns, the history:\n" << pane.screen() << std::endl;
    ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
    pane.keys("Enter");
  }
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// A File NFT list whose item's name is 26 hexagrams (U+4DC0, two columns each on the terminal):
// at 60 columns the item's line has no room, so it takes labelled rows, and neither the name nor
// the owner after it begins a row.
TEST(RowsE2E, AFileNftListOfWideNamesAt60Columns) {
  REQUIRE_TMUX();
  auto node = TestServer::http();
  node->reply("GET", "/health", 200, R"({"ok":true})");
  node->reply("GET", "/node/status", 200, R"({"node_id":"node-7"})");
  std::string name;
  for (int i = 0; i < 26; ++i) name += "\xE4\xB7\x80";
  const nlohmann::json list = {{"ok", true},
                               {"items", {{{"asset_id", "a3"}, {"name", name}, {"owner_qip", "Trusted | q3 | q1"}}}}};
  node->reply("GET", "/nft/list", 200, list.dump());
  Pane pane;
  pane.tmux("resize-window -t e2e -x 60 -y 32");
  pane.start(ZUB_E2E_CLI, shell_quote(node->base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "6"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "My NFT", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "List File NFT", "5"));
  ASSERT_TRUE(pane.wait_for("count: 1")) << pane.screen();
  std::this_thread::sleep_for(300ms);
  ASSERT_NO_FATAL_FAILURE(expect_rows_whole(pane, {"Trusted", "| Trusted"}));
  const std::string shown = pane.screen();
  EXPECT_NE(shown.find("  a3\n    name: \xE4\xB7\x80"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\n    owner: Trusted | q3 | q1\n"), std::string::npos) << shown;
  std::cout << "60 columns, the File NFT list:\n" << shown << std::endl;
  pane.terminate_program();
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
