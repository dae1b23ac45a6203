// English mode shows English only: the real zub_cli in tmux walks every main-menu section (and
// the wallet's own menus, which create a ZUB Wallet on the way), and every command family's usage
// and error texts are run plainly; no screen and no output may hold a Cyrillic letter.

#include "e2e/pane.hpp"
#include "support/fake_zub_node.hpp"
#include "support/ports.hpp"
#include "support/process.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

// The first Cyrillic letter (U+0400..U+04FF) of `text` with the line it stands in, or "".
std::string cyrillic_line(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (lead >= 0xD0 && lead <= 0xD3 && next >= 0x80 && next <= 0xBF) {
      const std::size_t from = text.rfind('\n', i);
      const std::size_t to = text.find('\n', i);
      return text.substr(from == std::string::npos ? 0 : from + 1,
                         to == std::string::npos ? std::string::npos : to - from - 1);
    }
  }
  return "";
}

// Esc, one at a time, until the screen shows `text`.
void escape_until(const Pane& pane, const std::string& text) {
  for (int i = 0; i < 6 && pane.screen().find(text) == std::string::npos; ++i) {
    ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
    pane.keys("Escape");
    pane.wait_for(text, 1500ms);
  }
  ASSERT_TRUE(pane.wait_for(text)) << pane.screen();
}

#define EXPECT_ENGLISH(text, where) \
  EXPECT_EQ(cyrillic_line(text), "") << (where) << ":\n" << (text)

// Types `key` at the main menu, looks at the section for a moment, then leaves it with Esc (and
// Enter for a pause) until the main menu is back.
void visit_section(const Pane& pane, const std::string& key) {
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", key));
  std::this_thread::sleep_for(1500ms);
  EXPECT_ENGLISH(pane.screen(), "section " + key);
  for (int i = 0; i < 12; ++i) {
    pane.keys(i % 3 == 2 ? "Enter" : "Escape");
    std::this_thread::sleep_for(500ms);
    const std::string screen = pane.screen();
    EXPECT_ENGLISH(screen, "leaving section " + key);
    if (screen.find("choose section:") != std::string::npos) return;
  }
  FAIL() << "section " << key << " did not return to the main menu\n" << pane.screen();
}

TEST(EnglishE2E, EveryMainMenuSectionAndTheWalletMenusAreEnglish) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "english-password"));
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  EXPECT_ENGLISH(pane.screen(), "main menu");

  // The wallet: its menu, a new ZUB Wallet and its own menu, the history menu.
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "ZUB — WALLET", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Not created", "2"));
  ASSERT_NO_FATAL_FAILURE(
      answer_prompt(pane, "Create ZUB Wallet password (min 8 chars):", "wallet-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm ZUB Wallet password:", "wallet-password"));
  ASSERT_TRUE(pane.waits_for_key_at("Show key")) << pane.screen();
  EXPECT_ENGLISH(pane.screen(), "recovery key screen");
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("Refresh balance")) << pane.screen();
  EXPECT_ENGLISH(pane.screen(), "ZUB Wallet menu");
  ASSERT_NO_FATAL_FAILURE(escape_until(pane, "Transaction history"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Transaction history", "3"));
  ASSERT_TRUE(pane.wait_for("Address by hand")) << pane.screen();
  EXPECT_ENGLISH(pane.screen(), "history menu");
  ASSERT_NO_FATAL_FAILURE(escape_until(pane, "choose section:"));

  for (const std::string key : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "z", "x"})
    ASSERT_NO_FATAL_FAILURE(visit_section(pane, key));

  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "0"));
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  EXPECT_ENGLISH(pane.screen(), "exit");
}

// Each family alone, with --help, with a word it does not know, and the failures a new user
// meets first (no node, no key file, a bad option).
TEST(EnglishE2E, EveryCommandFamilysUsageAndErrorsAreEnglish) {
  CliSandbox box;
  std::filesystem::create_directories(box.data_dir());
  std::ofstream(box.data_dir() / "ui_lang.txt") << "en";
  const ClosedPort closed;
  box.env()["ZUB_NODE_URL"] = closed.url();
  box.env()["ZUB_ADMIN_URL"] = closed.url();
  box.env()["ZUB_GUARD_URL"] = closed.url();
  const std::vector<std::string> families = {
      "doctor", "version", "profile", "wallet", "storage", "transfer", "chat", "subnet", "share",
      "get", "server", "node", "mining", "miner", "validator", "nft", "genesis", "release",
      "validator-join", "validator-deregister", "validator-slash", "validators", "qip", "guard",
      "verify"};
  std::vector<std::vector<std::string>> runs;
  for (const std::string& family : families) {
    runs.push_back({family});
    runs.push_back({family, "--help"});
    runs.push_back({family, "no-such-word"});
  }
  const std::vector<std::vector<std::string>> failures = {
      {"storage", "upload"},
      {"storage", "upload", "x", "--recipient", "ab"},
      {"storage", "upload", "x", "--key-scheme", "pq"},
      {"storage", "uploads"},
      {"storage", "download"},
      {"mining", "status"},
      {"mining", "start", "zub1bad"},
      {"nft", "mint"},
      {"nft", "list"},
      {"share", "grant"},
      {"transfer", "send"},
      {"genesis", "verify"},
      {"subnet", "rules"},
      {"node", "status"},
      {"guard", "status"},
      {"--verify"},
  };
  runs.insert(runs.end(), failures.begin(), failures.end());
  for (const auto& words : runs) {
    const ProcessResult r = box.run(ZUB_E2E_CLI, words);
    std::string shown;
    for (const auto& w : words) shown += w + " ";
    EXPECT_ENGLISH(r.out + r.err, shown);
  }
}

}  // namespace
}  // namespace zub::test
