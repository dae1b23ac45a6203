// The mining menus in the fake terminal against a loopback node and the fake guard.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "codec/peer_cell.hpp"
#include "mining/profile.hpp"
#include "node_mgmt/mining_menu.hpp"
#include "support/env.hpp"
#include "support/fake_guard.hpp"
#include "support/fake_terminal.hpp"
#include "support/http_server.hpp"
#include "support/kept_value.hpp"
#include "support/text_lines.hpp"

namespace zub::node_mgmt {
namespace {

using nlohmann::json;
using zub::test::FakeGuard;
using zub::test::FakeTerminal;
using zub::test::SandboxDataDir;
using zub::test::ScopedEnv;
using zub::test::TestServer;

// Every variable the mining screens read, set for one test.
struct MiningEnv {
  SandboxDataDir sandbox;
  std::unique_ptr<TestServer> node = TestServer::http();
  ScopedEnv node_url{"ZUB_NODE_URL", node->base_url()};
  ScopedEnv admin_url{"ZUB_ADMIN_URL", node->base_url()};
  ScopedEnv key{"ZUB_CLI_AUTH_KEY", std::string(64, 'e')};
  ScopedEnv key_path{"ZUB_CLI_AUTH_KEY_PATH", std::nullopt};
  ScopedEnv node_data{"ZUB_NODE_DATA_DIR", std::nullopt};
  ScopedEnv guard_mode{"ZUB_USE_GUARD", std::nullopt};
  ScopedEnv cabinet{"ZUB_CABINET_HOST", std::nullopt};
};

TEST(LocalMiningMenu, HeaderHeightFromTheFirstPresentMember) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"local_height":7})", "Status: cli_auth.key found · height 7"},
      {R"({"height":"7","local_height":9})", "Status: cli_auth.key found · height 0"},
      {R"({"peers":2})", "Status: cli_auth.key found · height 0"},
  };
  for (const auto& [body, line] : cases) {
    SCOPED_TRACE(body);
    MiningEnv env;
    env.node->reply("GET", "/node/status", 200, body);
    FakeTerminal term(100, 40);
    term.pause().line("0");
    { auto r = mining_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }
    EXPECT_NE(term.plain().find(line), std::string::npos) << term.plain();
    EXPECT_NE(term.plain().find("Wallet: not set"), std::string::npos);
  }
  MiningEnv env;  // nothing answers /node/status
  env.node->reply("GET", "/node/status", 502, "down");
  FakeTerminal term(100, 40);
  term.pause().line("x").pause().line("BACK");
  { auto r = mining_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }
  EXPECT_NE(term.plain().find("Status: cli_auth.key found · node unavailable"), std::string::npos);
  EXPECT_EQ(env.node->request_count(), 2u);  // one header per pass, "x" ran no flow
}

TEST(LocalMiningMenu, ConfirmationWordsAndRefusals) {
  const std::string address = "zub1" + std::string(40, '5');
  const std::pair<std::string, bool> answers[] = {
      {"y", true}, {"YES", true}, {"да", true}, {"Да", false}, {"ok", false}, {"", false}};
  for (const auto& [answer, confirms] : answers) {
    SCOPED_TRACE(answer);
    MiningEnv env;
    mining::MiningProfile profile;
    profile.reward_address = "  " + address + " ";
    ASSERT_TRUE(mining::save_mining_profile(profile));
    env.node->reply("GET", "/node/status", 200, R"({"synced":true})");
    env.node->reply("GET", "/miner/status", 200, R"({"running":false})");
    env.node->reply("POST", "/miner/enroll", 200, R"({"ok":true})");
    env.node->reply("POST", "/miner/start", 200, R"({"ok":true})");
    FakeTerminal term(100, 60);
    term.pause().line("3").look().line(answer);
    if (confirms) term.line("10");
    term.pause().line("").pause().line("0");
    { auto r = mining_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }
    bool enrolled = false;
    for (const auto& r : env.node->requests()) enrolled |= r.path == "/miner/enroll";
    EXPECT_EQ(enrolled, confirms);
    EXPECT_EQ(term.plain().find("Cancelled.") == std::string::npos, confirms) << term.plain();
  }

  // An enrolment the node refuses with a 2xx reply whose "ok" is false is the flow's error, in
  // the node's words, and no miner is asked to start.
  {
    MiningEnv env;
    mining::MiningProfile profile;
    profile.reward_address = address;
    ASSERT_TRUE(mining::save_mining_profile(profile));
    env.node->reply("GET", "/node/status", 200, R"({"synced":true})");
    env.node->reply("GET", "/miner/status", 200, R"({"running":false})");
    env.node->reply("POST", "/miner/enroll", 200, R"({"ok":false,"error":"enrolment closed"})");
    env.node->reply("POST", "/miner/start", 200, R"({"ok":true,"status":"started"})");
    FakeTerminal term(100, 60);
    term.pause().line("3").look().line("yes").line("10").pause().line("").pause().line("0");
    { auto r = mining_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }
    EXPECT_NE(term.plain().find("error: /miner/enroll was refused: enrolment closed"), std::string::npos)
        << term.plain();
    EXPECT_EQ(term.plain().find("started"), std::string::npos) << term.plain();
    for (const auto& r : env.node->requests()) EXPECT_NE(r.path, "/miner/start");
  }

  // The cabinet is refused while the miner is not running; the error line, then the pause.
  MiningEnv env;
  env.node->reply("GET", "/node/status", 200, R"({})");
  env.node->reply("GET", "/miner/status", 200, R"({"miner":{"running":false}})");
  FakeTerminal term(100, 40);
  term.pause().line("7").pause().line("").pause().line("0");
  { auto r = mining_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }
  EXPECT_NE(term.plain().find("error: Start mining before issuing the link"), std::string::npos)
      << term.plain();
  for (const auto& r : env.node->requests()) EXPECT_NE(r.path, "/admin/mining/cabinet/issue");
}

// A cabinet host that cannot carry the link is refused before the node issues anything, so no
// live cabinet token is left behind on the node.
TEST(LocalMiningMenu, CabinetHostIsCheckedBeforeTheCabinetIsIssued) {
  MiningEnv env;
  ScopedEnv public_http("ZUB_CABINET_HOST", "http://cabinet.example.org");
  env.node->reply("GET", "/node/status", 200, R"({})");
  env.node->reply("GET", "/miner/status", 200, R"({"miner":{"running":true}})");
  env.node->reply("POST", "/admin/mining/cabinet/issue", 200, R"({"route_id":"r","mining_token":"t","nonce":"n"})");
  FakeTerminal term(100, 40);
  term.pause().line("7").pause().line("").pause().line("0");
  { auto r = mining_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }
  EXPECT_NE(term.plain().find("ZUB_CABINET_HOST 'http://cabinet.example.org': is refused: a public cabinet host"),
            std::string::npos)
      << term.plain();
  for (const auto& r : env.node->requests()) {
    EXPECT_NE(r.path, "/admin/mining/cabinet/issue");
    EXPECT_NE(r.path, "/miner/status");
  }
}

// Node Status (the mining menu's first item, after its setup menu) shows the node's reply to
// /node/status under the settings it was read with, pretty-printed: a row a line, each indented
// by its depth, in a window wide enough and in one 30 columns wide alike.
TEST(LocalMiningMenu, NodeStatusShowsTheNodesReplyARowALine) {
  const std::string reply =
      R"({"height":7,"peers":[{"id":"p1","ok":true},{"id":"p2","ok":false}],"sync":{"behind":0,"state":"idle"}})";
  const std::vector<std::string> expected = {
      "  {",
      "    \"height\": 7,",
      "    \"peers\": [",
      "      {",
      "        \"id\": \"p1\",",
      "        \"ok\": true",
      "      },",
      "      {",
      "        \"id\": \"p2\",",
      "        \"ok\": false",
      "      }",
      "    ],",
      "    \"sync\": {",
      "      \"behind\": 0,",
      "      \"state\": \"idle\"",
      "    }",
      "  }",
  };
  for (const std::uint16_t columns : {100, 30}) {
    SCOPED_TRACE(columns);
    MiningEnv env;
    env.node->reply("GET", "/node/status", 200, reply);
    FakeTerminal term(columns, 60);
    term.pause().line("1").pause().line("0").pause().line("").pause().line("0");
    { auto r = mining_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }
    const std::vector<std::string> lines = zub::test::lines_of(term.plain());
    const auto title = std::find(lines.begin(), lines.end(), "  ZUB — Node Status");
    ASSERT_NE(title, lines.end()) << term.plain();
    const auto first = std::find(title, lines.end(), "  {");
    ASSERT_NE(first, lines.end()) << term.plain();
    if (columns == 100) {
      EXPECT_NE(std::find(title, first, "  node URL   : " + env.node->base_url()), first) << term.plain();
    }
    const std::vector<std::string> shown(first, first + std::min<std::ptrdiff_t>(lines.end() - first, expected.size()));
    EXPECT_EQ(shown, expected) << term.plain();
  }
}

TEST(MiningSetupMenu, LocalSetupKeepsAndSavesTokenScreenShowsEightCharacters) {
  MiningEnv env;
  mining::MiningProfile profile;
  profile.mode = mining::MiningMode::Server;
  profile.node_url = "https://node.example.org";
  profile.cli_auth_key_path = "/somewhere/key";
  ASSERT_TRUE(mining::save_mining_profile(profile));
  ScopedEnv key("ZUB_CLI_AUTH_KEY", "  abc  ");
  ScopedEnv profile_node("ZUB_NODE_URL", std::nullopt);  // the profile's node is the one in use
  FakeTerminal term(100, 40);
  // Local mining: Enter keeps the node URL, a blank admin URL keeps the current one; Enter at
  // "Press Enter..."; then the token screen; then back.
  term.pause().line("1").pause().line("").line("   ").pause().line("").pause().line("3").pause().line("").pause().line("0");
  { auto r = mining_setup_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }
  const mining::MiningProfile saved = mining::load_mining_profile();
  EXPECT_EQ(saved.mode, mining::MiningMode::Local);
  EXPECT_EQ(saved.node_url, "https://node.example.org");
  EXPECT_EQ(saved.admin_url, "http://127.0.0.1:9092");
  EXPECT_EQ(saved.cli_auth_key_path, "");
  EXPECT_NE(term.plain().find("Saved."), std::string::npos);
  EXPECT_NE(term.plain().find("source: ZUB_CLI_AUTH_KEY"), std::string::npos) << term.plain();
  EXPECT_NE(term.plain().find("token : abc..."), std::string::npos) << term.plain();
  EXPECT_NE(term.plain().find("Current mode: Local (https://node.example.org)"), std::string::npos);
}

TEST(MiningSetupMenu, ServerSetupAndConnectionTest) {
  MiningEnv env;
  env.node->reply("GET", "/node/status", 200, R"({"height":3})");
  FakeTerminal term(120, 60);
  // Server mining from the default profile: the loopback node URL is offered as the public base;
  // Enter keeps it and the admin URL; the token path is stored trimmed. Then the connection test.
  term.pause().line("2").pause().line("").pause().line("").line("  /keys/cli_auth.key ").pause().line("");
  term.pause().line("4").pause().line("").pause().line("0");
  { auto r = mining_setup_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }
  const mining::MiningProfile saved = mining::load_mining_profile();
  EXPECT_EQ(saved.mode, mining::MiningMode::Server);
  EXPECT_EQ(saved.node_url, "https://api.zub.invalid");
  EXPECT_EQ(saved.admin_url, "http://127.0.0.1:9092");
  EXPECT_EQ(saved.cli_auth_key_path, "/keys/cli_auth.key");
  EXPECT_NE(term.plain().find("Node Public URL [https://api.zub.invalid]:"), std::string::npos)
      << term.plain();
  EXPECT_NE(term.plain().find("ssh root@api.zub.invalid 'cat /opt/pq-zub/data/zub_mainnet/cli_auth.key'"),
            std::string::npos);
  EXPECT_NE(term.plain().find("Node is available"), std::string::npos) << term.plain();
  EXPECT_NE(term.plain().find("\"height\": 3"), std::string::npos);
  // The header names the node the rows call: ZUB_NODE_URL's, not the profile's.
  EXPECT_NE(term.plain().find("Current mode: Server (" + env.node->base_url() + ", from ZUB_NODE_URL)"),
            std::string::npos)
      << term.plain();
  EXPECT_EQ(term.plain().find("Current mode: Server (https://api.zub.invalid"), std::string::npos);

  // Esc at a prompt ends the menu with "cancelled" and saves nothing.
  FakeTerminal again(120, 60);
  again.pause().line("1").esc();
  auto r = mining_setup_menu();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "cancelled");
  EXPECT_EQ(mining::load_mining_profile().mode, mining::MiningMode::Server);
}

// A failed connection test shows why on the setup screen and stays in the menu.
TEST(MiningSetupMenu, FailedConnectionTestShowsTheCause) {
  MiningEnv env;
  env.node->reply("GET", "/node/status", 503, "down for maintenance");
  FakeTerminal term(120, 60);
  term.pause().line("4").pause().line("").pause().line("0");
  { auto r = mining_setup_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }
  EXPECT_NE(term.plain().find("Node is not available: "), std::string::npos) << term.plain();
  EXPECT_NE(term.plain().find("503"), std::string::npos) << term.plain();
}

// Whatever the node answers the connection test, its text stays inside the rows the screen draws
// in an 80-column window: no row of its own, no control, line separator or bidi character, no
// row long enough to wrap.
TEST(MiningSetupMenu, TheNodesTextStaysInsideItsRows) {
  const std::string every = "PEER\nFORGED PEER\rFORGED PEER\xe2\x80\xa8" "FORGED PEER\xe2\x80\xae" "FORGED "
                            "PEER\x7f" "FORGED PEER\xc2\x9b" "2J FORGED PEER\x1b]2;PWN\a FORGED";
  const std::string long_text = "PEER" + std::string(100 * 1024, 'A') + "FORGED";
  struct Case {
    int status;
    std::string body;
  };
  const Case cases[] = {
      {200, json{{"height", 3}, {"name", every}, {every, 1}}.dump()},
      {200, json{{"height", 3}, {"name", long_text}}.dump()},
      {503, every},
      {503, long_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.body.substr(0, 40));
    MiningEnv env;
    env.node->reply("GET", "/node/status", c.status, c.body);
    FakeTerminal term(80, 40);
    term.pause().line("4").pause().line("").pause().line("0");
    { auto r = mining_setup_menu(); ASSERT_TRUE(r) << r.error().render(); }
    EXPECT_EQ(term.transcript().find("\x1b]"), std::string::npos);
    // A carriage return starts its row again: what follows it is a row's start too.
    std::string plain = term.plain();
    std::replace(plain.begin(), plain.end(), '\r', '\n');
    EXPECT_NE(plain.find(c.status == 200 ? "Node is available" : "Node is not available: "), std::string::npos);
    std::size_t rows = 0;
    for (std::string row : zub::test::lines_of(plain)) {
      ++rows;
      EXPECT_LE(codec::text_columns(row), 80u) << row.substr(0, 200);
      row.erase(0, row.find_first_not_of(' '));
      EXPECT_FALSE(row.starts_with("FORGED") || row.starts_with("AAAA")) << row.substr(0, 200);
      for (const char* hidden : {"\x7f", "\xc2\x9b", "\xe2\x80\xa8", "\xe2\x80\xae", "\a"})
        EXPECT_EQ(row.find(hidden), std::string::npos) << row.substr(0, 200);
    }
    EXPECT_GT(rows, 5u);
  }
}

TEST(MiningSetupMenu, TokenFiles) {
  SandboxDataDir sandbox;
  zub::test::TempDir dir;
  const std::string hex(64, 'A');
  EXPECT_FALSE(read_key_file_capped(dir.write("big", std::string(257, ' '))));
  EXPECT_EQ(read_key_file_capped(dir.write("padded", "\n\n  " + hex + "  \n")), hex);
  EXPECT_EQ(read_key_file_capped(dir.write("three", "zub-admin-v1.7." + hex)), "zub-admin-v1.7." + hex);
  EXPECT_FALSE(read_key_file_capped(dir.write("zero", "zub-admin-v1.0." + hex)));
  EXPECT_FALSE(read_key_file_capped(dir.write("four", "zub-admin-v1.7.8." + hex)));
  EXPECT_EQ(read_key_file_capped(dir.write("five", "zub-admin-v1.7.8.scope." + hex)),
            "zub-admin-v1.7.8.scope." + hex);
  EXPECT_FALSE(read_key_file_capped(dir / "missing"));
}

TEST(GuardMiningMenu, ConnectThenStartThroughTheGuard) {
  MiningEnv env;
  const std::string api_key(64, 'c');
  FakeGuard guard(api_key);
  ScopedEnv guard_url("ZUB_GUARD_URL", guard.base_url());
  ScopedEnv home("ZUB_CLI_HOME", std::nullopt);
  ScopedEnv mode("ZUB_USE_GUARD", " True ");
  std::filesystem::create_directories(env.sandbox.data_dir());
  std::filesystem::permissions(env.sandbox.data_dir(), std::filesystem::perms::owner_all);
  std::ofstream(env.sandbox.data_dir() / "guard_api.key") << api_key;
  guard.fix("POST", "/guard/activate", 200,
            R"({"ok":true,"session_token":"sess-1","expires_at":4102444800})");
  guard.fix("GET", "/guard/mining/status", 200, R"({"ok":true,"miner":{"running":true}})");

  FakeTerminal term(120, 60);
  term.pause().line("1").line("  act-1  ").pause().line("");                    // connect, then the pause
  term.pause().line("3").pause().line("").pause().line("").line("zub1abc").line("+8").pause().line("");  // start
  term.pause().line("3").pause().line("").pause().line("").pause().line("").pause().line("").pause().line("");              // no reward: refused
  term.pause().line("0");
  { auto r = mining_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }

  std::vector<FakeGuard::Call> posts;
  for (const auto& call : guard.calls())
    if (call.method == "POST") posts.push_back(call);
  ASSERT_EQ(posts.size(), 2u) << term.plain();
  EXPECT_EQ(posts[0].path, "/guard/activate");
  EXPECT_EQ(posts[0].body, json({{"activation_token", "act-1"}}));
  EXPECT_FALSE(posts[0].session_token.has_value());
  EXPECT_EQ(posts[1].path, "/guard/miner/start");
  EXPECT_EQ(posts[1].body, json({{"miner_dir", (env.sandbox.data_dir() / "miner").string()},
                                 {"node_url", "https://api.zub.invalid"},
                                 {"reward_qip", "zub1abc"},
                                 {"threads", 8}}));
  EXPECT_EQ(posts[1].session_token, std::optional<std::string>("sess-1"));
  EXPECT_NE(term.plain().find("Connected to Guard ✓"), std::string::npos) << term.plain();
  EXPECT_NE(term.plain().find("connected to Guard ✓"), std::string::npos);
  EXPECT_NE(term.plain().find("error: miner_dir, node_url and reward_qip must not be empty"),
            std::string::npos);
}

// A node or guard text that would set the window title, clear the screen and fake a row, and
// the one form every mining screen must show it in.
const std::string kHostile = "\x1b]0;TITLE\x07\x1b[2Jok\r\nFAKE";
const std::string kHostileShown = "]0;TITLE[2Jok FAKE";

void expect_filtered(const FakeTerminal& term, std::size_t shown_at_least) {
  const std::string& bytes = term.transcript();
  EXPECT_EQ(bytes.find("\x1b]"), std::string::npos) << testing::PrintToString(bytes);
  EXPECT_EQ(bytes.find('\x07'), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b[2Jok"), std::string::npos);
  EXPECT_EQ(bytes.find("\nFAKE"), std::string::npos);
  std::size_t shown = 0;
  for (std::size_t at = bytes.find(kHostileShown); at != std::string::npos;
       at = bytes.find(kHostileShown, at + 1))
    ++shown;
  EXPECT_GE(shown, shown_at_least) << testing::PrintToString(bytes);
}

TEST(MiningScreensPeerText, LocalNodeRepliesAreFiltered) {
  const json h = kHostile;
  struct Case {
    std::string key, method, path;
    json reply;
    std::size_t fields;  // hostile fields the screen shows
  };
  const Case cases[] = {
      {"4", "GET", "/miner/status", {{"miner", {{"stats", {{"status", h}, {"node_kind", h}}}}}}, 2},
      {"5", "POST", "/miner/stop", {{"ok", false}, {"error", h}}, 1},
      {"5", "POST", "/miner/stop", {{"ok", true}, {"status", h}, {"stats", {{"status", h}}}}, 2},
      {"8", "GET", "/miner/subnet/status",
       {{"status", h}, {"subnet_id", h}, {"miner_status", {{"node_kind", h}}}}, 3},
      {"9", "GET", "/miner/activity", {{"ok", true}, {"status", h}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.reply.dump());
    MiningEnv env;
    env.node->reply("GET", "/node/status", 200, R"({"height":1})");
    env.node->reply(c.method, c.path, 200, c.reply.dump());
    FakeTerminal term(200, 60);
    term.pause().line(c.key).pause().line("").pause().line("0");
    { auto r = mining_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }
    expect_filtered(term, c.fields);
  }

  // The status screen before mining starts: every text of the node and the miner.
  MiningEnv env;
  mining::MiningProfile profile;
  profile.reward_address = "zub1" + std::string(40, '5');
  ASSERT_TRUE(mining::save_mining_profile(profile));
  env.node->reply("GET", "/node/status", 200,
                  json({{"synced", true}, {"chain_id", h}, {"node_id", h}, {"sync_status", h},
                        {"production_gate_status", h}, {"pow_backend", h}})
                      .dump());
  env.node->reply("GET", "/miner/status", 200,
                  json({{"miner", {{"node_kind", h}, {"amv_status", h}}}}).dump());
  FakeTerminal term(200, 80);
  term.pause().line("3").look().line("no").pause().line("").pause().line("0");
  { auto r = mining_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }
  expect_filtered(term, 5);
}

TEST(MiningScreensPeerText, GuardRepliesAreFiltered) {
  const json h = kHostile;
  struct Case {
    std::string key, method, path;
    json reply;
    std::size_t fields;
  };
  const Case cases[] = {
      {"2", "GET", "/guard/mining/status",
       {{"ok", true}, {"miner", {{"stats", {{"status", h}, {"node_kind", h}}}}}}, 2},
      {"4", "POST", "/guard/miner/stop", {{"ok", false}, {"error", h}}, 1},
      {"6", "GET", "/guard/subnet/dashboard", {{"status", h}, {"subnet_id", h}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.reply.dump());
    MiningEnv env;
    const std::string api_key(64, 'c');
    FakeGuard guard(api_key);
    ScopedEnv guard_url("ZUB_GUARD_URL", guard.base_url());
    ScopedEnv home("ZUB_CLI_HOME", std::nullopt);
    ScopedEnv mode("ZUB_USE_GUARD", "true");
    std::filesystem::create_directories(env.sandbox.data_dir());
    std::filesystem::permissions(env.sandbox.data_dir(), std::filesystem::perms::owner_all);
    std::ofstream(env.sandbox.data_dir() / "guard_api.key") << api_key;
    guard.fix("POST", "/guard/activate", 200,
              R"({"ok":true,"session_token":"sess-1","expires_at":4102444800})");
    if (c.path != "/guard/mining/status")
      guard.fix("GET", "/guard/mining/status", 200, R"({"ok":true})");
    guard.fix(c.method, c.path, 200, c.reply.dump());
    FakeTerminal term(200, 60);
    term.pause().line("1").line("act-1").pause().line("");
    term.pause().line(c.key).pause().line("").pause().line("0");
    { auto r = mining_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }
    expect_filtered(term, c.fields);
  }

  // A refused activation: the guard's error ends in the error line.
  MiningEnv env;
  const std::string api_key(64, 'c');
  FakeGuard guard(api_key);
  ScopedEnv guard_url("ZUB_GUARD_URL", guard.base_url());
  ScopedEnv home("ZUB_CLI_HOME", std::nullopt);
  ScopedEnv mode("ZUB_USE_GUARD", "true");
  std::filesystem::create_directories(env.sandbox.data_dir());
  std::filesystem::permissions(env.sandbox.data_dir(), std::filesystem::perms::owner_all);
  std::ofstream(env.sandbox.data_dir() / "guard_api.key") << api_key;
  guard.fix("POST", "/guard/activate", 200, json({{"ok", false}, {"error", h}}).dump());
  FakeTerminal term(200, 60);
  term.pause().line("1").line("act-1").pause().line("").pause().line("0");
  { auto r = mining_menu(); ASSERT_TRUE(r) << r.error().render() << term.plain(); }
  expect_filtered(term, 1);
}

// At 30 columns the reward address, the cabinet link and the node's URL are whole values: never
// broken but at the window's edge and kept together, so a view shows each whole or not at all.
// The script ends at the flow's pause, so the screen kept is the flow's own.
TEST(LocalMiningMenu, AddressesAndLinksAreWholeInANarrowWindow) {
  const std::string address = "zub1" + std::string("0123456789abcdef0123456789abcdef01234567");
  const struct {
    const char* screen;
    std::vector<std::string> keys;
    std::string value;  // empty: the cabinet link, made from the node's URL
  } cases[] = {
      {"Reward wallet: saved", {"2", address}, address},
      {"Cabinet link", {"7"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    MiningEnv env;
    env.node->reply("GET", "/node/status", 200, R"({"height":7})");
    env.node->reply("GET", "/miner/status", 200, R"({"miner":{"running":true}})");
    env.node->reply("POST", "/admin/mining/cabinet/issue", 200,
                    R"({"route_id":"route-5e1f0a7c9b3d42e8","mining_token":"mtk_3b9d1f0a2c4e6b8d0f1a","nonce":"n-7c9e2b4d6f81","ttl_secs":900})");
    FakeTerminal term(30, 60);
    term.pause();
    for (const std::string& key : c.keys) term.line(key);
    EXPECT_FALSE(mining_menu()) << "the script ends at the flow's pause\n" << term.plain();
    const std::string value = c.value.empty() ? env.node->base_url() + "/c/route-5e1f0a7c9b3d42e8#k=mtk_3b9d1f0a2c4e6b8d0f1a&n=n-7c9e2b4d6f81" : c.value;
    EXPECT_EQ(zub::test::whole_value_fault(value, 30), "") << term.plain();
  }
}

// In Mining setup's questions, and the notes they follow, every URL, path and command the user
// gives or copies is a whole value at 30 columns: broken only at the window's edge, never at a
// blank, and kept together, so a view shows it whole or not at all. The script ends at the
// question after them (the rows of a question are ended by its answer), so the screen kept is the
// flow's own.
TEST(MiningSetupMenu, DefaultsAndCommandsAreWholeInANarrowWindow) {
  const struct {
    const char* screen;
    std::vector<std::string> keys;
    bool guard;
    std::string stored_node_url;  // the mining profile's node URL (the default profile's when empty)
    std::vector<std::string> values;
  } cases[] = {
      {"Server setup: the tunnel and the token commands", {"2", "", ""}, false, "",
       {"ssh -L 9092:127.0.0.1:9092 root@api.zub.invalid", "http://127.0.0.1:9092",
        "ssh root@api.zub.invalid 'cat /opt/pq-zub/data/zub_mainnet/cli_auth.key'"}},
      {"Local setup: nothing stored, the default Enter keeps", {"1", ""}, false, " ", {"http://127.0.0.1:9091"}},
      {"Guard: the miner's folder and node Enter takes", {"3", "", ""}, true, "", {"<miner>", "https://api.zub.invalid"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    MiningEnv env;
    const std::string api_key(64, 'c');
    FakeGuard guard(api_key);
    ScopedEnv guard_url("ZUB_GUARD_URL", guard.base_url());
    ScopedEnv mode("ZUB_USE_GUARD", c.guard ? std::optional<std::string>("1") : std::nullopt);
    if (!c.stored_node_url.empty()) {
      mining::MiningProfile profile;
      profile.node_url = c.stored_node_url;
      ASSERT_TRUE(mining::save_mining_profile(profile));
    }
    FakeTerminal term(30, 60);
    term.pause();
    for (const std::string& key : c.keys) term.line(key);
    EXPECT_FALSE(c.guard ? mining_menu() : mining_setup_menu()) << "the script ends at a question\n" << term.plain();
    for (std::string value : c.values) {
      if (value == "<miner>") value = (env.sandbox.data_dir() / "miner").string();
      EXPECT_EQ(zub::test::whole_value_fault(value, 30), "") << term.plain();
    }
  }
}

// The Mining screens show their title on the first row, as every screen does, in a wide window
// and in a narrow, low one.
TEST(LocalMiningMenu, TheTitleIsTheFirstRow) {
  const struct {
    std::uint16_t cols, rows;
  } windows[] = {{80, 24}, {30, 10}};
  for (const auto& w : windows) {
    for (const bool setup : {false, true}) {
      SCOPED_TRACE(fmt::format("{}x{} {}", w.cols, w.rows, setup ? "setup" : "mining"));
      MiningEnv env;
      env.node->reply("GET", "/node/status", 200, R"({"height":7})");
      FakeTerminal term(w.cols, w.rows);
      term.pause();
      EXPECT_FALSE(setup ? mining_setup_menu() : mining_menu()) << "the script ends at the menu";
      EXPECT_EQ(term.row(0), setup ? "  ZUB — MINING SETUP" : "  ZUB — MINING") << term.plain();
    }
  }
}

}  // namespace
}  // namespace zub::node_mgmt
