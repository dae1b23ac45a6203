// A node's, a relay's and a storage server's words padded with blanks to the window's edge, and a
// value of 100 KB, on the console screens that show them, in a real terminal 36, 60, 80 and 160
// columns wide: whatever the width, no row on the screen begins with (or is made of) the peer's
// words, and no line is longer than the window (tmux joins the rows a line wrapped into, so a
// joined line longer than the window is a row that wrapped).
//
// One run of the real binary per width: the profile is made in a window of 100 columns, then the
// window takes the width under test and every screen of the table is visited from the main menu.

#include <functional>
#include <iostream>

#include <nlohmann/json.hpp>

#include "e2e/pane.hpp"
#include "e2e/screen_text.hpp"
#include "support/http_server.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

// Generous: these catch a hang, never time a screen.
constexpr auto kLimit = 90s;

const std::string kRoleRow = "role     : validator";
const std::string kNodeId = "node-7" + std::string(63, ' ') + kRoleRow;
const std::string kEarned = "  Reward:    250000.000000 ZUB earned";
const std::string kStatus = "active" + std::string(61, ' ') + kEarned;
const std::string kFound = "RECORD FOUND: 1 (signature verified)";
const std::string kRecordId = "rec-1" + std::string(73, ' ') + kFound;
const std::string kDeleted = "deleted";
const std::string kDeleteError = "denied" + std::string(67, ' ') + kDeleted;
const std::string kLocked =
    "Security check: profile locked. Type your profile key (zubprf...) at the next prompt.";
const std::string kBusy = "relay busy" + std::string(70, ' ') + kLocked;
const std::string kHuge(100 * 1024, 'Z');

// Runs of blanks as one blank, none at either end: a row pushed right, or a text whose blanks a
// screen folds, reads the same.
std::string folded(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

struct HostileScreen {
  std::string name;
  std::function<void(const Pane&)> open;  // from the main menu to the screen with the peer's words
  std::vector<std::string> drawn;         // shown in this order once that screen is whole
  std::vector<std::string> injected;      // the peer's words that must never begin a row
  std::vector<std::string> own_rows;      // rows of ours that are pieces of an injected text
  std::function<void(const Pane&)> close;  // back to the main menu
};

void type_at(const Pane& pane, const std::string& asked, const std::string& text) {
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, asked, text, kLimit));
}

// Waits until `text` has left the screen (the screen that showed it was cleared).
void wait_gone(const Pane& pane, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + kLimit;
  while (pane.screen().find(text) != std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "still shown: " << text << "\n" << pane.screen();
    std::this_thread::sleep_for(100ms);
  }
}

// Waits for `shown`, then presses `key`.
void key_at(const Pane& pane, const std::string& shown, const std::string& key) {
  ASSERT_TRUE(pane.waits_for_key_at(shown, kLimit)) << "waiting for: " << shown << "\n" << pane.screen();
  pane.keys(key);
}

std::vector<HostileScreen> hostile_screens() {
  return {
      {"My node -> Node status",
       [](const Pane& p) {
         type_at(p, "choose section:", "8");
         type_at(p, "Activate node", "3");
       },
       {"uptime   : 7001s", "[Enter] back"},
       {kRoleRow, kHuge},
       {},
       [](const Pane& p) {
         ASSERT_TRUE(p.waits_for_key()) << p.screen();
         p.keys("Enter");
         wait_gone(p, "[Enter] back");
         key_at(p, "Activate node", "Escape");
       }},
      {"My node -> Activate node",
       [](const Pane& p) {
         type_at(p, "choose section:", "8");
         type_at(p, "Activate node", "2");
         type_at(p, "Token (zub-node-...):", "zub-node-0a1b2c3d");
       },
       {"chain   : chain-a7", "[Enter] back"},
       {kRoleRow},
       {},
       [](const Pane& p) {
         ASSERT_TRUE(p.waits_for_key()) << p.screen();
         p.keys("Enter");
         wait_gone(p, "[Enter] back");
         key_at(p, "Activate node", "Escape");
       }},
      {"Mining -> Miner status",
       [](const Pane& p) {
         type_at(p, "choose section:", "7");
         type_at(p, "Ephemeral cabinet link", "4");
       },
       {"node_kind: kind-m4", "Enter - back"},
       {kEarned},
       {},
       [](const Pane& p) {
         ASSERT_TRUE(p.waits_for_key()) << p.screen();
         p.keys("Enter");
         wait_gone(p, "Enter - back");
         type_at(p, "Ephemeral cabinet link", "0");
       }},
      {"Mining -> Subnet status",
       [](const Pane& p) {
         type_at(p, "choose section:", "7");
         type_at(p, "Ephemeral cabinet link", "8");
       },
       {"subnet-s8", "Enter - back"},
       {kEarned},
       {},
       [](const Pane& p) {
         ASSERT_TRUE(p.waits_for_key()) << p.screen();
         p.keys("Enter");
         wait_gone(p, "Enter - back");
         type_at(p, "Ephemeral cabinet link", "0");
       }},
      {"Mining -> Activity / AMV",
       [](const Pane& p) {
         type_at(p, "choose section:", "7");
         type_at(p, "Ephemeral cabinet link", "9");
       },
       {"Consecutive bad epochs", "Enter - back"},
       {kEarned},
       {},
       [](const Pane& p) {
         ASSERT_TRUE(p.waits_for_key()) << p.screen();
         p.keys("Enter");
         wait_gone(p, "Enter - back");
         type_at(p, "Ephemeral cabinet link", "0");
       }},
      {"QIP -> Find by hash",
       [](const Pane& p) {
         type_at(p, "choose section:", "x");
         type_at(p, "Find by hash", "4");
         type_at(p, "artifact_hash:", "ab12");
         type_at(p, "Node API", "");
       },
       {"Press Enter..."},
       {kFound},
       {"RECORD FOUND: 1"},
       [](const Pane& p) {
         ASSERT_TRUE(p.waits_for_key()) << p.screen();
         p.keys("Enter");
         wait_gone(p, "Press Enter...");
         key_at(p, "Find by hash", "Escape");
       }},
      {"Storage hub -> Cloud -> Delete",
       [](const Pane& p) {
         type_at(p, "choose section:", "4");
         type_at(p, "Download from cloud", "3");
         type_at(p, "Delete file", "5");
         type_at(p, "file cid >", "cid-d5");
       },
       {"[Enter]"},
       {kDeleted},
       {},
       [](const Pane& p) {
         ASSERT_TRUE(p.waits_for_key()) << p.screen();
         p.keys("Enter");
         wait_gone(p, "[Enter]");
         type_at(p, "Delete file", "q");
         type_at(p, "Download from cloud", "q");
       }},
      {"Sessions & Chat -> the section error screen",
       [](const Pane& p) {
         type_at(p, "choose section:", "3");
         type_at(p, "Create session", "1");
         type_at(p, "Receive folder >", "inbox");
         type_at(p, "session created", "");
         type_at(p, "Connect by code", "2");
         type_at(p, "partner code >", "HX-abcdef");
       },
       {"Section error", "Press Enter to continue..."},
       {kLocked},
       {},
       [](const Pane& p) {
         ASSERT_TRUE(p.waits_for_key()) << p.screen();
         p.keys("Enter");
         wait_gone(p, "Press Enter to continue...");
       }},
  };
}

// One node, storage server and relay for every screen of the table.
std::unique_ptr<TestServer> hostile_peer() {
  auto server = TestServer::http();
  server->reply("GET", "/node/status", 200,
                nlohmann::json{{"node_id", kNodeId}, {"role", "miner"}, {"height", 1234},
                               {"peer_count", 3}, {"uptime_secs", 7001}, {"mining_address", kHuge}}
                    .dump());
  server->reply("POST", "/node/enroll", 200,
                nlohmann::json{{"ok", true}, {"node_id", kNodeId}, {"role", "miner"}, {"chain_id", "chain-a7"}}
                    .dump());
  server->reply("GET", "/miner/status", 200,
                nlohmann::json{{"miner",
                                {{"running", true},
                                 {"stats", {{"status", kStatus}, {"hashrate_hs", 1.5}, {"node_kind", "kind-m4"}}}}}}
                    .dump());
  server->reply("GET", "/miner/subnet/status", 200,
                nlohmann::json{{"status", kStatus}, {"subnet_id", "subnet-s8"}, {"members", nlohmann::json::array()}}
                    .dump());
  server->reply("GET", "/miner/activity", 200,
                nlohmann::json{{"ok", true}, {"status", kStatus}, {"amv_score", 7}, {"consecutive_bad_epochs", 0}}
                    .dump());
  server->reply("GET", "/qip/by-hash/.*", 200,
                nlohmann::json{{"records", nlohmann::json::array({{{"record_id", kRecordId},
                                                                   {"status", "ok"},
                                                                   {"height", 5},
                                                                   {"artifact_name", "art-q9"}}})}}
                    .dump());
  server->reply("DELETE", "/file/.*", 200, nlohmann::json{{"ok", false}, {"error", kDeleteError}}.dump());
  server->reply("POST", "/relay/node/node1/connect", 200, nlohmann::json{{"ok", false}, {"error", kBusy}}.dump());
  return server;
}

// What the captured screen shows against the case: rows, then lines with their wrapped rows
// joined. Each offending row is named once.
void expect_no_row_of_the_peer(const HostileScreen& c, const std::string& rows, const std::string& joined,
                               std::size_t width) {
  std::string begun, made_of, wrapped;
  for (const std::string& row : screen_rows(rows)) {
    const std::string shown = folded(row);
    const bool own = std::find(c.own_rows.begin(), c.own_rows.end(), shown) != c.own_rows.end();
    for (const std::string& words : c.injected) {
      const std::string peer = folded(words);
      if (shown.starts_with(peer.substr(0, 16))) begun += row.substr(0, 100) + "\n";
      else if (shown.size() >= 6 && !own && peer.find(shown) != std::string::npos)
        made_of += row.substr(0, 100) + "\n";
    }
  }
  for (std::string line : screen_rows(joined)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (row_columns(line) > width)
      wrapped += std::to_string(row_columns(line)) + " columns: " + line.substr(0, 100) + "\n";
  }
  EXPECT_EQ(begun, "") << "rows that begin with the peer's words";
  EXPECT_EQ(made_of, "") << "rows made of the peer's words";
  EXPECT_EQ(wrapped, "") << "lines longer than the window (they wrapped)";
}

class HostileRowsE2E : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(HostileRowsE2E, NoPeerTextBeginsARowAndNoRowWraps) {
  REQUIRE_TMUX();
  const std::uint16_t width = GetParam();
  const auto peer = hostile_peer();
  Pane pane;
  pane.tmux("resize-window -t e2e -x 100 -y 60");
  // The chat's receive folder is named relative to the pane's folder.
  pane.literal("cd " + shell_quote(pane.temp()));
  pane.keys("Enter");
  const std::string base = peer->base_url();
  const std::string env = "ZUB_NODE_URL=" + shell_quote(base) + " ZUB_ADMIN_URL=" + shell_quote(base) +
                          " ZUB_CLI_AUTH_KEY=" + std::string(64, 'd') + " STORAGE_URL=" + shell_quote(base) +
                          " STORAGE_API_KEY=storage-key ";
  pane.start(ZUB_E2E_CLI, shell_quote(base + "/chat/?node=node1"), env);
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_TRUE(pane.wait_for("choose section:", kLimit)) << pane.screen();
  pane.tmux("resize-window -t e2e -x " + std::to_string(width) + " -y 60");
  std::this_thread::sleep_for(500ms);

  for (const HostileScreen& c : hostile_screens()) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(c.open(pane));
    for (const std::string& text : c.drawn)
      ASSERT_TRUE(pane.wait_for(text, kLimit)) << "waiting for: " << text << "\n" << pane.screen();
    std::this_thread::sleep_for(300ms);
    const std::string rows = pane.screen();
    const std::string joined = pane.tmux("capture-pane -p -J -t e2e");
    std::cout << "---- " << c.name << " at " << width << " columns ----\n" << rows;
    expect_no_row_of_the_peer(c, rows, joined, width);
    ASSERT_NO_FATAL_FAILURE(c.close(pane));
  }
  type_at(pane, "choose section:", "0");
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

INSTANTIATE_TEST_SUITE_P(Widths, HostileRowsE2E, ::testing::Values(36, 60, 80, 160));

}  // namespace
}  // namespace zub::test
