// The mining menu of the real zub_cli in a real terminal, against a local node whose API and
// admin API answer on one loopback server: the reward wallet is chosen and stored, the miner is
// enrolled and started after the confirmation and the storage quota, and a cabinet link issued.

#include <fstream>
#include <optional>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "e2e/pane.hpp"
#include "support/http_server.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

const std::string kAddress = "zub1" + std::string(20, 'a') + std::string(20, '7');
const std::string kToken(64, 'd');

// Types a line and Enter once the program waits for a key.
void type_line(const Pane& pane, const std::string& text) {
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();  // a screen takes only keys typed once it waits
  pane.literal(text);
  pane.keys("Enter");
}

TEST(MiningE2e, WalletStartAndCabinetFromTheMenu) {
  REQUIRE_TMUX();
  auto node = TestServer::http();
  node->reply("GET", "/node/status", 200,
              R"({"chain_id":"zub-testnet-7","height":12,"peers":0,"synced":true})");
  node->reply("GET", "/miner/status", 200,
              R"({"miner":{"running":true,"registered":true,"stats":{"hashrate_hs":42.5}}})");
  node->reply("POST", "/miner/enroll", 200, R"({"ok":true,"status":"enrolled"})");
  node->reply("POST", "/miner/start", 200, R"({"ok":true,"status":"started"})");
  node->reply("POST", "/admin/mining/cabinet/issue", 200,
              R"({"route_id":"route-1","mining_token":"tok","nonce":"n1","ttl_secs":900})");
  Pane pane;
  const std::string env = "ZUB_NODE_URL=" + shell_quote(node->base_url()) +
                          " ZUB_ADMIN_URL=" + shell_quote(node->base_url()) +
                          " ZUB_CLI_AUTH_KEY=" + kToken + " ";

  pane.start(ZUB_E2E_CLI, "mining", env);
  ASSERT_TRUE(pane.wait_for("Ephemeral cabinet link")) << pane.screen();
  EXPECT_NE(pane.screen().find("Status: cli_auth.key found · height 12"), std::string::npos)
      << pane.screen();
  EXPECT_NE(pane.screen().find("Wallet: not set"), std::string::npos) << pane.screen();

  // Start before a wallet is chosen: refused, nothing sent to the admin API.
  type_line(pane, "3");
  ASSERT_TRUE(pane.waits_for_key_at("Set the reward wallet first via item 2.")) << pane.screen();
  pane.keys("Enter");

  // Reward wallet: no ZUB Wallet here, so the address is typed (pasted).
  ASSERT_TRUE(pane.wait_for("Wallet: not set")) << pane.screen();
  type_line(pane, "2");
  ASSERT_TRUE(pane.wait_for("Reward ZUB Wallet address (zub1...):")) << pane.screen();
  pane.paste("  " + kAddress + " ");
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Saved: " + kAddress)) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Wallet: zub1aaaaaa...777777")) << pane.screen();
  std::ifstream profile(pane.data() / "mining_profile.json");
  const std::string stored(std::istreambuf_iterator<char>(profile), {});
  EXPECT_NE(stored.find("\"reward_address\": \"" + kAddress + "\""), std::string::npos) << stored;

  // Start: sync check, status block, confirmation, the quota asked until it is at least 10.
  type_line(pane, "3");
  ASSERT_TRUE(pane.wait_for("Confirm? (yes/no):")) << pane.screen();
  // The sync check stands above the rows the window has room for: counted, and PgUp shows it.
  if (pane.screen().find("height=12 peers=0 synced=true") == std::string::npos) {
    EXPECT_NE(pane.screen().find(" rows"), std::string::npos) << "rows left out without a count\n" << pane.screen();
    pane.keys("PageUp");
  }
  EXPECT_TRUE(pane.wait_for("height=12 peers=0 synced=true")) << pane.screen();
  EXPECT_NE(pane.screen().find("Network:              testnet (zub-testnet-7)"), std::string::npos)
      << pane.screen();
  // PgDn goes on from the first row not shown, to the end.
  pane.keys("PageDown");
  EXPECT_TRUE(pane.waits_for_key_at("Make sure the address is correct.")) << pane.screen();
  let_it_be_seen();
  type_line(pane, "YES");
  ASSERT_TRUE(pane.wait_for("Storage quota GB (minimum 10):")) << pane.screen();
  type_line(pane, "9");
  ASSERT_TRUE(pane.wait_for("storage_gb >= 10")) << pane.screen();
  type_line(pane, "+12");
  ASSERT_TRUE(pane.wait_for("Enter - back")) << pane.screen();
  EXPECT_NE(pane.screen().find("started"), std::string::npos) << pane.screen();
  EXPECT_NE(pane.screen().find("Hashrate:  42.5 H/s"), std::string::npos) << pane.screen();
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");

  // The cabinet link with the node address as its host and the lifetime of the reply.
  ASSERT_TRUE(pane.wait_for("Ephemeral cabinet link")) << pane.screen();
  type_line(pane, "7");
  ASSERT_TRUE(pane.wait_for("TTL: 900 sec")) << pane.screen();
  EXPECT_NE(pane.screen().find("URL: " + node->base_url() + "/c/route-1#k=tok&n=n1"),
            std::string::npos)
      << pane.screen();
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Ephemeral cabinet link")) << pane.screen();
  type_line(pane, "0");
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();
  pane.expect_sane_terminal();

  std::vector<std::string> posts;
  for (const RecordedRequest& r : node->requests()) {
    if (r.method != "POST") continue;
    posts.push_back(r.path + " " + r.body);
    EXPECT_EQ(r.header("x-control-token").value_or(""), kToken);
  }
  const std::vector<std::string> expected = {
      "/miner/enroll {\"reward_address\":\"" + kAddress + "\",\"storage_gb\":12}",
      "/miner/start {\"reward_address\":\"" + kAddress + "\"}",
      "/admin/mining/cabinet/issue {\"ttl_secs\":3600}",
  };
  EXPECT_EQ(posts, expected);
}


// Enrollment cannot be undone: a "yes" typed ahead together with the item that starts mining (and
// the quota after it) comes before the address it confirms was seen, and enrolls nothing; the
// question waits with its line empty for an answer given once the address was in view.
TEST(MiningE2e, AYesTypedAheadWithTheStartEnrollsNothing) {
  REQUIRE_TMUX();
  auto node = TestServer::http();
  node->reply("GET", "/node/status", 200,
              R"({"chain_id":"zub-testnet-7","height":12,"peers":0,"synced":true})");
  node->reply("GET", "/miner/status", 200, R"({"miner":{"running":false,"registered":false}})");
  node->reply("POST", "/miner/enroll", 200, R"({"ok":true,"status":"enrolled"})");
  node->reply("POST", "/miner/start", 200, R"({"ok":true,"status":"started"})");
  Pane pane;
  const std::string env = "ZUB_NODE_URL=" + shell_quote(node->base_url()) +
                          " ZUB_ADMIN_URL=" + shell_quote(node->base_url()) +
                          " ZUB_CLI_AUTH_KEY=" + kToken + " ";
  pane.start(ZUB_E2E_CLI, "mining", env);
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Ephemeral cabinet link", "2"));
  ASSERT_TRUE(pane.waits_for_key_at("Reward ZUB Wallet address (zub1...):")) << pane.screen();
  pane.paste(kAddress);
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Saved: " + kAddress, ""));
  ASSERT_TRUE(pane.waits_for_key_at("Wallet: zub1aaaaaa...777777")) << pane.screen();

  pane.keys("3 Enter yes Enter 12 Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Confirm? (yes/no):")) << pane.screen();
  std::cout << "yes typed ahead with the start:\n" << pane.screen() << "\n";
  EXPECT_EQ(pane.screen().find("Storage quota"), std::string::npos) << "the typed-ahead yes was taken\n" << pane.screen();
  const auto posts = [&] {
    std::size_t n = 0;
    for (const RecordedRequest& r : node->requests()) n += r.method == "POST";
    return n;
  };
  EXPECT_EQ(posts(), 0u) << "enrolled with a yes typed ahead";
  // The question's line is empty: an answer given now is the answer.
  let_it_be_seen();
  type_line(pane, "no");
  ASSERT_TRUE(pane.wait_for("Cancelled.")) << pane.screen();
  EXPECT_EQ(posts(), 0u);
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// A node whose status holds 3,000 keys (some 150 kB): more text than a screen keeps. The connection test shows
// the reply's last rows and the prompt under them, and what the screen did not keep is one row
// that counts it: paging up from the end reaches the first rows, and the keys seen and the rows
// counted are every key of the reply.
TEST(MiningE2e, AStatusLongerThanTheScreenKeepsIsCountedAndItsPromptShown) {
  REQUIRE_TMUX();
  constexpr int kKeys = 3000;
  nlohmann::json status = nlohmann::json::object();
  for (int i = 0; i < kKeys; ++i) status[fmt::format("k{:04}", i)] = fmt::format("value-{:04}-{}", i, std::string(24, 'v'));
  auto node = TestServer::http();
  node->reply("GET", "/node/status", 200, status.dump());
  node->reply("GET", "/miner/status", 200, R"({"miner":{"running":false}})");
  Pane pane;
  pane.tmux("resize-window -t e2e -x 100 -y 60");
  const std::string env = "ZUB_NODE_URL=" + shell_quote(node->base_url()) +
                          " ZUB_ADMIN_URL=" + shell_quote(node->base_url()) +
                          " ZUB_CLI_AUTH_KEY=" + kToken + " ";
  pane.start(ZUB_E2E_CLI, "mining", env);
  ASSERT_TRUE(pane.wait_for("Ephemeral cabinet link")) << pane.screen();
  type_line(pane, "1");
  ASSERT_TRUE(pane.waits_for_key_at("Test connection")) << pane.screen();
  type_line(pane, "4");
  ASSERT_TRUE(pane.wait_for("Press Enter")) << pane.screen();
  ASSERT_TRUE(pane.wait_for("\"k2999\"")) << pane.screen();

  std::set<int> seen;
  std::optional<int> not_kept;
  const std::regex key(R"re("k(\d{4})")re");
  const std::regex notice(R"(… (\d+) rows not kept)");
  std::string screen = pane.screen();
  const std::string first_screen = screen;
  for (int press = 0; press < 400; ++press) {
    for (auto it = std::sregex_iterator(screen.begin(), screen.end(), key); it != std::sregex_iterator(); ++it)
      seen.insert(std::stoi((*it)[1].str()));
    std::smatch found;
    if (std::regex_search(screen, found, notice)) not_kept = std::stoi(found[1].str());
    if (screen.find("↑ ") == std::string::npos) break;
    pane.keys("PageUp");
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (pane.screen() == screen && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    ASSERT_NE(pane.screen(), screen) << "PgUp moved nothing\n" << screen;
    screen = pane.screen();
  }
  EXPECT_NE(screen.find("ZUB — Connection Test"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\"k0000\""), std::string::npos) << screen;
  ASSERT_TRUE(not_kept) << "rows left out without a count; keys seen: " << seen.size() << "\n" << first_screen;
  // The keys seen are the first and the last ones, the count the rows between them.
  int first_gap = 0;
  while (seen.contains(first_gap)) ++first_gap;
  EXPECT_EQ(static_cast<int>(seen.size()) + *not_kept, kKeys);
  for (int k = first_gap + *not_kept; k < kKeys; ++k) EXPECT_TRUE(seen.contains(k)) << k;
  // Paged away from the status's end, Enter brings it back; an Enter once it was seen there leaves.
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("\"k2999\"")) << pane.screen();
  EXPECT_EQ(pane.screen().find("Test connection"), std::string::npos) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Test connection")) << pane.screen();
}

}  // namespace
}  // namespace zub::test
