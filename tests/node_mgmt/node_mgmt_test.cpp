/*
 * Exercises the miner calls, the waiting and running checks, and the status texts against canned
 * node replies. LocalNode points the client's environment variables at a loopback server; a test
 * sets the replies, builds the config, makes the call, and then compares the result with the
 * requests the server recorded. The text builders are mostly fed JSON directly, and plain() strips
 * colours and marks before comparison. Tests that depend on wrapping write the text through the
 * console to a fake terminal and read its rows. The peer mark setting outlives a call, so tests
 * that turn it on turn it off again.
 */
#include <gtest/gtest.h>


#include "node_client/node_client.hpp"
#include "node_mgmt/miner_calls.hpp"
#include "node_mgmt/mining_checks.hpp"
#include "node_mgmt/status_display.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"
#include "support/http_server.hpp"
#include "core/peer_marks.hpp"

namespace zub::node_mgmt {
namespace {

using nlohmann::json;
using zub::test::FakeTerminal;
using zub::test::SandboxDataDir;
using zub::test::ScopedEnv;
using zub::test::TestServer;

// A recognisable value that the server must receive unchanged in the x-control-token header.
const std::string kToken(64, 'b');

// A local node (API and admin API on one loopback server) and the settings that reach it.
struct LocalNode {
  SandboxDataDir sandbox;
  std::unique_ptr<TestServer> http = TestServer::http();
  // Members are built in the order declared, so the server has to stand before the variables that
  // take its address. They are destroyed in reverse, which restores the environment before the
  // server goes away.
  TestServer& server = *http;
  ScopedEnv node{"ZUB_NODE_URL", server.base_url()};
  ScopedEnv admin{"ZUB_ADMIN_URL", server.base_url()};
  ScopedEnv key;
  // These two are overridden with no value, so that the settings of the machine running the tests
  // do not supply another key or data directory.
  ScopedEnv key_path{"ZUB_CLI_AUTH_KEY_PATH", std::nullopt};
  ScopedEnv node_data{"ZUB_NODE_DATA_DIR", std::nullopt};

  // Passing std::nullopt gives a node without a control token; the default gives one with kToken.
  explicit LocalNode(std::optional<std::string> token = kToken) : key("ZUB_CLI_AUTH_KEY", token) {}

  // The config is read from the environment at the time of the call, so it has to be made while
  // this LocalNode is alive.
  node_client::NodeClientConfig config() {
    auto config = node_client::node_client_config();
    EXPECT_TRUE(config) << config.error().render();
    return std::move(*config);
  }
};

// The text without its colour sequences (ESC "[" digits and ";" "m").
std::string plain(const std::string& marked) {
  // Marks go first, then the colours, so a mark cannot sit between an ESC and its "[".
  const std::string text = without_marks(marked);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // For "\x1b[38;2;120;220;140mverified", j stops at the "m", i jumps there, and the loop's own
    // step moves on to "v". A sequence with another ending, such as "\x1b[2J", or one cut short is
    // copied out as it is, so a comparison would reveal it.
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == ';')) ++j;
      if (j < text.size() && text[j] == 'm') {
        i = j;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

TEST(MinerCalls, BodiesPathsAndToken) {
  LocalNode node;
  for (const char* path : {"/miner/stop", "/miner/enroll", "/miner/start", "/admin/token/mint",
                           "/admin/mining/cabinet/issue"})
    node.server.reply("POST", path, 200, R"({"ok":true})");
  const auto config = node.config();
  // The leading blank is kept on purpose: the expected bodies contain it, which shows that the
  // calls pass the address on untrimmed.
  const std::string address = " zub1" + std::string(40, 'c');

  struct Case {
    std::function<Result<json>()> call;
    std::string path;
    std::string body;
  };
  // Bodies are compared as text, so key order and spacing count: "one_time" comes before
  // "ttl_secs". An absent option, or a false one_time, leaves its key out instead of sending null
  // or false, and the negative lifetime -5 goes through as given.
  const Case cases[] = {
      {[&] { return node_miner_stop(config); }, "/miner/stop", "{}"},
      {[&] { return node_miner_enroll(config, address, std::nullopt); }, "/miner/enroll",
       R"({"reward_address":")" + address + "\"}"},
      {[&] { return node_miner_enroll(config, address, 10); }, "/miner/enroll",
       R"({"reward_address":")" + address + R"(","storage_gb":10})"},
      {[&] { return node_miner_start(config, address); }, "/miner/start",
       R"({"reward_address":")" + address + "\"}"},
      {[&] { return node_admin_mint_token(config, -5); }, "/admin/token/mint", R"({"ttl_secs":-5})"},
      {[&] { return node_admin_mint_token(config, std::nullopt); }, "/admin/token/mint", "{}"},
      {[&] { return node_admin_issue_cabinet(config, std::nullopt, false); },
       "/admin/mining/cabinet/issue", "{}"},
      {[&] { return node_admin_issue_cabinet(config, 3600, true); }, "/admin/mining/cabinet/issue",
       R"({"one_time":true,"ttl_secs":3600})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    // Forgetting earlier requests lets each case demand exactly one; the replies set before the
    // loop stay in force.
    node.server.clear_requests();
    auto reply = c.call();
    ASSERT_TRUE(reply) << reply.error().render();
    EXPECT_EQ(*reply, json({{"ok", true}}));
    auto requests = node.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(requests[0].header("x-control-token").value_or(""), kToken);
    EXPECT_EQ(requests[0].header("Content-Type").value_or(""), "application/json");
  }
}

TEST(MinerCalls, FailuresComeFromTheNodeClient) {
  {
    LocalNode node(std::nullopt);
    const auto config = node.config();
    auto reply = node_miner_stop(config);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().render(),
              "cli_auth.key not found. Start the node once: it creates zub_data/cli_auth.key");
    // The missing token is noticed before anything is sent.
    EXPECT_EQ(node.server.request_count(), 0u);
  }
  LocalNode node;
  // The 3000-character body is longer than the error text will carry: the expected message ends
  // after 1024 of them.
  node.server.reply("POST", "/miner/start", 403, std::string(3000, 'x'), "text/plain");
  auto reply = node_miner_start(node.config(), "zub1");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().render(), "node returned 403 Forbidden; content-type: text/plain; body: " +
                                        std::string(1024, 'x'));
}

TEST(MinerRunning, OnlyABooleanTrueCounts) {
  // When "miner" is present it alone decides, even if it is empty or null; the top-level "running"
  // counts only without it. A string "true" or the number 1 is not accepted as running.
  const std::pair<std::string, bool> cases[] = {
      {R"({"miner":{"running":true}})", true},
      {R"({"running":true})", true},
      {R"({"miner":{},"running":true})", false},
      {R"({"miner":{"running":"true"}})", false},
      {R"({"miner":{"running":1}})", false},
      {R"({"miner":null,"running":true})", false},
      {R"({})", false},
  };
  for (const auto& [body, running] : cases) {
    SCOPED_TRACE(body);
    LocalNode node;
    node.server.reply("GET", "/miner/status", 200, body);
    auto status = check_miner_running(node.config(), true);
    EXPECT_EQ(status.has_value(), running);
    if (!running) {
      EXPECT_EQ(status.error().render(),
                "Start mining before issuing the link; otherwise it points to a node that is not "
                "serving mining.");
    }
  }
  LocalNode node;
  // A failed request keeps the node client's own error instead of turning into the advice to start
  // mining.
  node.server.reply("GET", "/miner/status", 500, "down");
  auto status = check_miner_running(node.config(), false);
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().render().find("node returned 500"), std::string::npos);
}

TEST(NodeSync, StopsWhenSyncedOrIdleFailsOtherwise) {
  FakeTerminal term;
  struct Case {
    std::string body;
    std::size_t replies;
    bool ok;
  };
  // A node at height 0 with no peers counts as idle and ends the wait successfully. Height 5 with
  // no peers does not, nor does "synced" as a string, so both use up all 60 attempts.
  const Case cases[] = {
      {R"({"synced":true,"height":9,"peers":3})", 1, true},
      {R"({"synced":false,"height":0,"peers":0})", 1, true},
      {R"({"synced":"true","consensus_height":5})", 60, false},
      {R"({"synced":false,"height":5,"peers":0})", 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    LocalNode node;
    node.server.reply("GET", "/node/status", 200, c.body);
    int sleeps = 0;
    // The pause is passed in as a function, so the test counts pauses without waiting.
    auto status = wait_for_node_sync(node.config(), [&](std::chrono::milliseconds d) {
      EXPECT_EQ(d, std::chrono::milliseconds(5000));
      ++sleeps;
    });
    EXPECT_EQ(status.has_value(), c.ok);
    EXPECT_EQ(node.server.request_count(), c.replies);
    // Pauses fall only between attempts: 60 requests mean 59 pauses of 5 seconds, and a first
    // reply that settles the matter means none.
    EXPECT_EQ(sleeps, static_cast<int>(c.replies) - 1);
    if (!c.ok) {
      EXPECT_EQ(status.error().render(), "The node did not sync within 5 minutes");
    }
  }
  // The terminal was created before the loop, so it still holds the progress lines of all the
  // cases.
  EXPECT_NE(term.plain().find("height=5 peers=0 synced=false"), std::string::npos);

  // A node that is down at the first attempt fails at once, without a pause.
  LocalNode node;
  node.server.reply("GET", "/node/status", 503, "starting");
  int sleeps = 0;
  auto status = wait_for_node_sync(node.config(), [&](auto) { ++sleeps; });
  ASSERT_FALSE(status);
  EXPECT_EQ(sleeps, 0);
  EXPECT_TRUE(status.error().render().starts_with("Node unreachable: node returned 503"));
  EXPECT_NE(status.error().render().find("\nServer mining: set up an SSH tunnel and ZUB_NODE_URL"),
            std::string::npos);
}

TEST(MinerStatusBlock, UnreachableNodeAndMissingToken) {
  {
    FakeTerminal term;
    LocalNode node;
    node.server.reply("GET", "/node/status", 500, "no");
    node.server.reply("GET", "/miner/status", 200, R"({"running":true})");
    print_miner_status(node.config(), "", "solo", true);
    EXPECT_EQ(term.plain(), "\n  ZUB Mining Start: node status unavailable — not_yet_verified\n");
    EXPECT_EQ(node.server.request_count(), 1u);  // no /miner/status
  }
  FakeTerminal term;
  // Without a token the node status is still fetched and shown, while the miner row falls back to
  // not_yet_verified. The single recorded request shows that the miner status was not asked for.
  LocalNode node(std::nullopt);
  node.server.reply("GET", "/node/status", 200, R"({"chain_id":"zub-mainnet-1"})");
  print_miner_status(node.config(), "", "solo", true);
  EXPECT_NE(term.plain().find("Miner:                not_yet_verified"), std::string::npos);
  EXPECT_NE(term.plain().find("PQ policy:            mainnet hybrid required"), std::string::npos) << term.plain();
  EXPECT_EQ(node.server.request_count(), 1u);
}

TEST(NodeStatusScreen, RowsFromTheReplies) {
  const json status = {{"chain_id", "zub-devnet-3"},
                       {"genesis_hash", std::string(64, 'e')},
                       {"height", 12},
                       {"difficulty", 7},
                       {"network_hashrate_estimate_hps", 12.25},
                       {"randomx_active", false},
                       {"binary_launch_preflight_verified", true},
                       {"consensus_can_finalize", false}};
  const json miner = {{"miner", {{"stats", {{"registered", true}, {"node_kind", "linux"}}}}}};
  // The 44-character address appears as its first ten and last six characters around three dots.
  // The miner reply has its facts under "miner" and "stats", where "registered" and "node_kind"
  // must be found.
  const std::string text = node_status_text(status, &miner, "zub1" + std::string(40, 'a'), "solo", true);
  const std::string shown = plain(text);
  // The hashrate 12.25 is a tie that binary floating point holds exactly, and it is rounded to the
  // even digit, giving 12.2.
  for (const std::string row : {
           "  Network:              devnet (zub-devnet-3)\n",
           "  Genesis:              eeeeeeeeeeee…\n",
           "  Node ID:              not_yet_verified\n",
           "  Reward addr:          zub1aaaaaa...aaaaaa\n",
           "  Miner:                registered\n",
           "  Node kind:            linux\n",
           // A label longer than its column still stands apart from its value.
           "  registered_miners_total: not_yet_verified\n",
           "  Height:               12\n",
           "  Difficulty:           7\n",
           "  Network hashrate:     12.2 H/s\n",
           "  Mode:                 solo\n",
           "  RandomX:              inactive\n",
           "  PQ policy:            testnet/dev\n",
           "  Downgrade:            n/a (non-mainnet)\n",
           "  Binary:               verified\n",
           "  Node health:          not synced\n",
       })
    EXPECT_NE(shown.find(row), std::string::npos) << row << "\n" << shown;
  // Bad words in the warning colour, good ones in the accent colour.
  EXPECT_NE(text.find("\x1b[38;2;220;190;120mnot synced"), std::string::npos);
  // Colours are looked up in the raw text, because plain() has removed them from the other copy.
  EXPECT_NE(text.find("\x1b[38;2;120;220;140mverified"), std::string::npos);

  // An empty status, no miner reply and an address of the wrong form must still give every row,
  // with not_yet_verified in place of a value. The last argument selects the language, here
  // Russian.
  const std::string bare = plain(node_status_text(json::object(), nullptr, "bad", "solo", false));
  for (const std::string row : {"  Сеть:                 not_yet_verified\n",
                                "  PQ policy:            not_yet_verified\n",
                                "  Downgrade:            not_yet_verified\n",
                                "  Кошелёк наград:       not_yet_verified\n"})
    EXPECT_NE(bare.find(row), std::string::npos) << row << "\n" << bare;
  EXPECT_NE(plain(node_status_text({{"chain_id", "zub-other"}}, nullptr, "", "", true))
                .find("unknown (zub-other)"),
            std::string::npos);
}

// A value padded to the window's edge would go on as a status row of its own; each stays in
// its row, in any window.
TEST(NodeStatusScreen, ANodesValueStaysInItsRow) {
  // "  Node kind:" and its column take 24 columns: "linux" and 131 blanks end a row of 80 or 160.
  const std::string forged = "  Binary:               verified";
  const json status = {{"chain_id", "zub-devnet-3"}, {"height", 12}};
  const json miner = {{"miner", {{"stats", {{"node_kind", "linux" + std::string(131, ' ') + forged}}}}}};
  for (std::uint16_t columns : {80, 160}) {
    SCOPED_TRACE(columns);
    zub::test::FakeTerminal term(columns, 80);
    ASSERT_TRUE(platform::console().write(node_status_text(status, &miner, "", "solo", true)));
    ASSERT_TRUE(platform::console().flush());
    const std::string screen = term.screen_text();
    std::size_t binary_rows = 0;
    // The pattern begins with the line break, so only a row that starts with the label counts, and
    // exactly one is the program's own. Stepping on by one character finds any later row.
    for (std::size_t at = screen.find("\n  Binary:"); at != std::string::npos;
         at = screen.find("\n  Binary:", at + 1))
      ++binary_rows;
    EXPECT_EQ(binary_rows, 1u) << screen;
  }
}

// In a window 30 columns wide, with the console's peer marks on: the program's own words and a
// node's values of plain form read whole (broken onto the next row), only the short forms of the
// genesis hash and the node id may end with "…", and a node's text with blanks is still a cell.
TEST(NodeStatusScreen, OwnWordsAndPlainValuesAreWholeInANarrowWindow) {
  // The marks must be on before the text is built and stay on until it has been written and
  // flushed, since both the builder and the console may act on them.
  set_peer_marks(true);
  const std::string node_id = "12D3KooWQm7gJrZ8vXkT4yNfH2cP9sLbE6dVaR1uM3wXzKj5GqTn";
  const json status = {{"chain_id", "zub-mainnet-1"}, {"node_id", node_id}, {"height", 1284733},
                       {"genesis_hash", std::string(64, 'a')}, {"pow_backend", "randomx-full-mode"},
                       {"production_gate_status", "launch gate open for this release"}};
  const json miner = {{"miner", {{"registered", true}, {"node_kind", "full-archive-node"}}}};
  FakeTerminal term(30, 80);
  ASSERT_TRUE(platform::console().write(node_status_text(status, &miner, "", "solo", true)));
  ASSERT_TRUE(platform::console().flush());
  set_peer_marks(false);
  std::string joined;
  std::string cut;
  // The genesis and node id excerpts are short forms of the screen's own, whole over their rows.
  bool in_excerpt = false;
  for (std::size_t i = 0; i < 80; ++i) {
    const std::string row = term.row(i);
    joined += row;
    // A row that goes on with a value is indented further than its label's row.
    if (row.starts_with("  ") && !row.starts_with("    "))
      in_excerpt = row.starts_with("  Genesis:") || row.starts_with("  Node ID:");
    if (row.find("…") != std::string::npos && !in_excerpt) cut += row + "\n";
  }
  // Wrapping puts breaks and indents inside a value, so blanks are removed from both sides:
  // "mainnet (zub-mainnet-1)" is sought as "mainnet(zub-mainnet-1)" across the joined rows.
  for (const std::string whole : {"mainnet (zub-mainnet-1)", "mainnet hybrid required", "disabled (mainnet)", "not_yet_verified",
                                  "randomx-full-mode", "full-archive-node"}) {
    std::string squeezed = whole;
    std::erase(squeezed, ' ');
    std::string rows = joined;
    std::erase(rows, ' ');
    EXPECT_NE(rows.find(squeezed), std::string::npos) << whole << "\n" << term.screen_text();
  }
  // Only the gate text, a node's value with blanks, may be cut. The label column takes 24 of the
  // 30 columns, which leaves room for five letters and "…".
  EXPECT_EQ(cut, "  Launch gate:          launc…\n") << term.screen_text();
}

TEST(StatusTexts, CutsAndShortening) {
  // The limit counts characters, not bytes: each "ä" takes two bytes in UTF-8, yet four of them
  // fit a limit of 4. A text exactly at the limit gets no "…".
  EXPECT_EQ(status_truncate("ääääb", 4), "ääää…");
  EXPECT_EQ(status_truncate("abcd", 4), "abcd");
  // A node's words between their marks: the marks count for no character, and the node's words
  // end before the program's "…".
  const std::string open(mark_text(Mark::peer_open)), close(mark_text(Mark::peer_close));
  // In the last case "at " uses three of the five characters, so two "ä" remain. The closing mark
  // is put back after them and before the "…".
  const struct {
    std::string text;
    std::size_t n;
    std::string cut;
  } marked[] = {
      {open + "9f86d081884c7d659a2feaa0" + close, 12, open + "9f86d081884c" + close + "…"},
      {open + "12D3KooWQm7gJrZ8vXkT4yNf" + close, 18, open + "12D3KooWQm7gJrZ8vX" + close + "…"},
      {open + "12D3KooWQm7gJrZ8vX" + close, 18, open + "12D3KooWQm7gJrZ8vX" + close},
      {"at " + open + "ääääb" + close, 5, "at " + open + "ää" + close + "…"},
  };
  for (const auto& c : marked) EXPECT_EQ(status_truncate(c.text, c.n), c.cut) << c.text;
  EXPECT_EQ(shorten_middle("123456789012345678"), "123456789012345678");
  // Shortening starts at 19 characters, keeping the first ten and the last six; 18 are still shown
  // whole.
  EXPECT_EQ(shorten_middle("1234567890123456789"), "1234567890...456789");
}

TEST(MinerStatsAndRewards, TolerantReading) {
  // "hashrate_hs" is preferred even though it is a string here, and since it is not a number the
  // rate reads 0.0 and not 5.0. The reward may be a string: 150000000 units are 1.5 ZUB. An uptime
  // of 3661 seconds drops its last second, and a missing node_kind falls back to windows_local.
  const std::string stats = plain(miner_stats_text(
      {{"miner", {{"running", true}, {"stats", {{"hashrate_hs", "9"}, {"hashrate_hps", 5.0},
                                                {"blocks", 3}, {"reward_zub_micro", "150000000"},
                                                {"uptime_secs", 3661}}}}}},
      true));
  EXPECT_EQ(stats,
            "  Miner:     active\n  Hashrate:  0.0 H/s\n  Blocks:    3\n"
            "  Reward:    1.5 ZUB earned\n  Uptime:    1h 1m\n  node_kind: windows_local\n");

  // Of the 25 entries, 0 to 24, only the first 20 are listed. The total comes from 250000000
  // units, not from the fractional "1.5".
  json history = json::array();
  for (int i = 0; i < 25; ++i) history.push_back(i);
  const std::string rewards =
      plain(mining_rewards_text({{"reward_zub_micro", "1.5"}, {"total_earned", 250000000},
                                 {"history", history}}, true));
  EXPECT_TRUE(rewards.starts_with("  Total: 2.5 ZUB\n  - 0\n")) << rewards;
  EXPECT_NE(rewards.find("  - 19\n"), std::string::npos);
  EXPECT_EQ(rewards.find("  - 20\n"), std::string::npos);
  // With an empty history and nothing pending, a single row says so and no total is printed.
  EXPECT_EQ(plain(mining_rewards_text({{"pending_zub", 0}, {"history", json::array()}}, false)),
            "  История пуста\n");
  // The reply as it came, in the room of its row.
  zub::test::FakeTerminal wide(120, 40);
  EXPECT_EQ(plain(mining_rewards_text({{"rewards", {{"a", 1}}}, {"history", history}}, true)),
            "  {\"history\":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24],"
            "\"rewards\":{\"a\":1}}\n");
  // The width is read when the text is built, so the same reply now comes out shorter. The full
  // row needs 98 columns and fitted in 120; at 60 the indent, the JSON and the "…" fill the window
  // exactly.
  wide.set_size(platform::TermSize{60, 40});
  EXPECT_EQ(plain(mining_rewards_text({{"rewards", {{"a", 1}}}, {"history", history}}, true)),
            "  {\"history\":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,1…\n");
}

// A node's reply pretty-printed in a 30-column window: whatever the length of a value, no row of
// it holds only punctuation (a JSON line's closing quote and comma go on with the value's end).
TEST(NodeStatusScreen, AJsonLinesCommaNeverStandsAloneOnARow) {
  set_peer_marks(true);
  // Sweeping the length from 1 to 60 moves the closing quote and comma through every position of a
  // 30-column row, including the ones where they would just miss the edge.
  for (std::size_t n = 1; n <= 60; ++n) {
    SCOPED_TRACE(n);
    const json reply = {{"genesis_hash", std::string(n, 'a')}, {"height", 7}};
    FakeTerminal term(30, 40);
    ASSERT_TRUE(platform::console().write(json_reply_rows(reply)));
    ASSERT_TRUE(platform::console().flush());
    for (std::size_t i = 0; i < 40; ++i) {
      // A bracket's own line ("}," included) is the JSON's; a row of a quote or a lone comma is not.
      const std::string row = term.row(i);
      // An empty row also gives npos here, which is why the expectation below excludes it
      // separately.
      const bool punctuation_only = row.find_first_not_of(" \",:{}[]") == std::string::npos;
      // A quote anywhere, or a comma as the first character after the indent, shows that the row
      // was torn from a value. A row such as "}," starts with its bracket and passes.
      const bool cut_from_its_value = row.find('"') != std::string::npos || row.find_first_not_of(' ') == row.find(',');
      EXPECT_FALSE(!row.empty() && punctuation_only && cut_from_its_value) << term.screen_text();
    }
  }
  set_peer_marks(false);
}

}  // namespace
}  // namespace zub::node_mgmt
