// A node whose status values hide characters that draw nothing (the format and default-ignorable
// characters: invisible operators, deprecated format controls, annotation marks, tags, the
// grapheme joiner, the soft hyphen, variation and Mongolian selectors, zero-width ones): on the
// console's Node status and Miner status screens the node's words are shown without them, and
// none of them reaches the terminal (every byte the program wrote is read from tmux's pipe).

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/pane.hpp"
#include "support/files.hpp"
#include "support/http_server.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

// Generous: these catch a hang, never time a screen.
constexpr auto kScreenWait = 90s;

const std::vector<std::pair<std::string, std::string>> kInvisible = {
    {"U+2061", "\xE2\x81\xA1"},  {"U+2064", "\xE2\x81\xA4"},         {"U+206A", "\xE2\x81\xAA"},
    {"U+206F", "\xE2\x81\xAF"},  {"U+FFF9", "\xEF\xBF\xB9"},         {"U+FFFB", "\xEF\xBF\xBB"},
    {"U+E0001", "\xF3\xA0\x80\x81"}, {"U+E007F", "\xF3\xA0\x81\xBF"}, {"U+034F", "\xCD\x8F"},
    {"U+00AD", "\xC2\xAD"},      {"U+FE0F", "\xEF\xB8\x8F"},         {"U+E0100", "\xF3\xA0\x84\x80"},
    {"U+180B", "\xE1\xA0\x8B"},  {"U+180E", "\xE1\xA0\x8E"},         {"U+200B", "\xE2\x80\x8B"},
    {"U+2060", "\xE2\x81\xA0"},  {"U+FEFF", "\xEF\xBB\xBF"},
};

// `word` with every invisible character put in after its first letter.
std::string hiding(std::string_view word) {
  std::string text(word.substr(0, 1));
  for (const auto& [name, bytes] : kInvisible) text += bytes;
  return text + std::string(word.substr(1));
}

TEST(InvisibleMarksE2E, ANodesStatusReachesTheTerminalWithoutWhatDrawsNothing) {
  REQUIRE_TMUX();
  auto server = TestServer::http();
  server->reply("GET", "/node/status", 200,
                nlohmann::json{{"node_id", hiding("node-7")}, {"role", hiding("validator")}, {"height", 1234},
                               {"peer_count", 3}, {"uptime_secs", 7001}}
                    .dump());
  server->reply("GET", "/miner/status", 200,
                nlohmann::json{{"miner",
                                {{"running", true},
                                 {"stats", {{"status", hiding("active")}, {"hashrate_hs", 1.5}, {"node_kind", hiding("kind-m4")}}}}}}
                    .dump());
  Pane pane;
  pane.tmux("resize-window -t e2e -x 100 -y 50");
  const std::filesystem::path log = std::filesystem::path(pane.temp()) / "pane.log";
  const std::string base = server->base_url();
  const std::string env = "ZUB_NODE_URL=" + shell_quote(base) + " ZUB_ADMIN_URL=" + shell_quote(base) +
                          " ZUB_CLI_AUTH_KEY=" + std::string(64, 'd') + " ";
  pane.start(ZUB_E2E_CLI, shell_quote(base + "/chat/?node=node1"), env);
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  pane.tmux("pipe-pane -o -t e2e " + shell_quote("cat >> " + shell_quote(log.string())));
  // Waits for `shown` to go (the screen that showed it was left), then for `next`, and presses `key`.
  const auto leave = [&](const std::string& shown, const std::string& next, const std::string& key) {
    pane.keys("Enter");
    const auto end = std::chrono::steady_clock::now() + kScreenWait;
    while (pane.screen().find(shown) != std::string::npos && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(pane.waits_for_key_at(next, kScreenWait)) << pane.screen();
    pane.keys(key);
  };
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "8", kScreenWait));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Activate node", "3", kScreenWait));
  ASSERT_TRUE(pane.wait_for("uptime   : 7001s", kScreenWait)) << pane.screen();
  EXPECT_NE(pane.screen().find("role     : validator"), std::string::npos) << pane.screen();
  EXPECT_NE(pane.screen().find("node-7"), std::string::npos) << pane.screen();
  ASSERT_NO_FATAL_FAILURE(leave("[Enter] back", "Activate node", "Escape"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "7", kScreenWait));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Ephemeral cabinet link", "4", kScreenWait));
  ASSERT_TRUE(pane.wait_for("node_kind: kind-m4", kScreenWait)) << pane.screen();
  ASSERT_NO_FATAL_FAILURE(leave("Enter - back", "Ephemeral cabinet link", "0"));
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "0", kScreenWait));
  ASSERT_TRUE(pane.wait_for(pane.exited(), kScreenWait)) << pane.screen();
  pane.tmux("pipe-pane -t e2e");
  const std::string written = read_file(log);
  ASSERT_NE(written.find("validator"), std::string::npos) << "the screens were not written";
  for (const auto& [name, bytes] : kInvisible)
    EXPECT_EQ(written.find(bytes), std::string::npos) << name << " reached the terminal";
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
