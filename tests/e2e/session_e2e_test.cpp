// The real zub_cli in a real terminal, past the start screen: a new user's first run against a
// node given by the link word, the idle limit at the main menu, and a profile replaced after the
// leave confirmation. Every profile and wallet save runs Argon2id with 64 MiB, so the scenarios
// are few and long rather than many and short.

#include "e2e/pane.hpp"
#include "profile/main_profile.hpp"
#include "support/fake_zub_node.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

// Menus and hidden prompts throw away keys typed before they are ready, so an answer is typed
// only once the screen asked for it (and the screen has had a moment to start reading).

void escape(const Pane& pane, const std::string& asked) {
  ASSERT_TRUE(pane.waits_for_key_at(asked)) << "waiting for: " << asked << "\n" << pane.screen();
  pane.keys("Escape");
}

// First run with no profile: English, a new profile, its key view left. Ends at the main menu.
void create_first_profile(const Pane& pane, const std::string& password) {
  answer_prompt(pane, "1 · EN      2 · RU", "");
  answer_prompt(pane, "Local profile not found", "1");
  answer_prompt(pane, "Create profile password:", password);
  answer_prompt(pane, "Confirm profile password:", password);
  escape(pane, "Show key");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
}

// The first "zub1" followed by 40 lower-case hex digits on the screen, or "".
std::string zub_address_in(const std::string& screen) {
  for (std::size_t at = screen.find("zub1"); at != std::string::npos; at = screen.find("zub1", at + 1)) {
    const std::string digits = screen.substr(at + 4, 40);
    if (digits.size() == 40 && digits.find_first_not_of("0123456789abcdef") == std::string::npos)
      return screen.substr(at, 44);
  }
  return "";
}

std::vector<std::string> backups_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().starts_with("main_profile.enc.bak-"))
      names.push_back(e.path().filename().string());
  return names;
}

// Language, profile, main menu, ZUB Wallet, a balance and a signed transfer, all on the node the
// link word names; the burner profile is the one of the slot given.
TEST(SessionE2E, FirstRunToAZubTransferOnTheLinkedNode) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  const std::string link = node.base_url() + "/chat/?node=node1";
  pane.start(ZUB_E2E_CLI, "--profile-slot s2 " + shell_quote(link));

  create_first_profile(pane, "first-password");
  EXPECT_NE(pane.screen().find("● CONNECT"), std::string::npos) << pane.screen();
  EXPECT_TRUE(std::filesystem::exists(pane.data() / "profiles" / "node1_profile_s2.json"));
  EXPECT_FALSE(std::filesystem::exists(pane.data() / "profiles" / "node1_profile_default.json"));

  answer_prompt(pane, "choose section:", "2");
  answer_prompt(pane, "ZUB — WALLET", "1");
  answer_prompt(pane, "Not created", "2");
  answer_prompt(pane, "Create ZUB Wallet password (min 8 chars):", "wallet-password");
  answer_prompt(pane, "Confirm ZUB Wallet password:", "wallet-password");
  escape(pane, "ZUB — ZUB RECOVERY KEY");

  ASSERT_TRUE(pane.wait_for("Refresh balance")) << pane.screen();
  const std::string screen = pane.screen();
  const std::string address = zub_address_in(screen);
  ASSERT_FALSE(address.empty()) << screen;
  // A bare number from the node is shown with its unit.
  node.set_balance(address, "1523.407100");
  answer_prompt(pane, "Refresh balance", "1");
  ASSERT_TRUE(pane.wait_for("Balance: 1523.407100 ZUB")) << pane.screen();

  const std::string recipient = "zub1" + std::string(40, 'b');
  answer_prompt(pane, "Send ZUB", "2");
  // A recipient that is no ZUB address is refused at the prompt, before anything is signed.
  answer_prompt(pane, "Recipient (zub1...):", "zub1abc");
  ASSERT_TRUE(
      pane.waits_for_key_at("not a ZUB address: a ZUB address is zub1 followed by 40 lower-case hex"))
      << pane.screen();
  pane.literal(recipient);
  pane.keys("Enter");
  // An amount that can't be read is said under its prompt, which asks for the amount again (the
  // recipient stands).
  answer_prompt(pane, "Amount ZUB:", "1.2.3");
  ASSERT_TRUE(pane.wait_for("invalid amount: invalid decimal")) << pane.screen();
  const auto count = [](const std::string& screen, const std::string& what) {
    std::size_t n = 0;
    for (auto at = screen.find(what); at != std::string::npos; at = screen.find(what, at + 1)) ++n;
    return n;
  };
  const auto asked_again = [&] {
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    while (std::chrono::steady_clock::now() < end) {
      if (count(pane.screen(), "Amount ZUB:") == 2) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  ASSERT_TRUE(asked_again()) << pane.screen();
  EXPECT_EQ(count(pane.screen(), "Recipient (zub1...):"), 2u) << pane.screen();
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.literal("1.5");
  pane.keys("Enter");
  confirm_prompt(pane, "Confirm and send", "1");
  answer_prompt(pane, "ZUB Wallet password:", "wallet-password");
  ASSERT_TRUE(pane.waits_for_key_at("tx_hash")) << pane.screen();
  pane.keys("Enter");

  const auto transfers = node.transfers();
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_TRUE(transfers[0].accepted) << transfers[0].reason;
  EXPECT_EQ(transfers[0].body["from"], address);
  EXPECT_EQ(transfers[0].body["to"], recipient);
  EXPECT_EQ(transfers[0].body["amount_micro"], 1500000u);

  std::set<std::string> paths;
  for (const auto& r : node.server().requests()) paths.insert(r.path);
  for (const char* path : {"/health", "/node/status", "/wallet/balance", "/chain/info"})
    EXPECT_TRUE(paths.count(path)) << path << " was never asked";

  escape(pane, "Refresh balance");
  escape(pane, "My ZUB Wallet");
  escape(pane, "Transaction history");
  answer_prompt(pane, "choose section:", "0");
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();
  // The release check ran before the alternate screen: its notice (this build vouches for itself
  // with the manifest beside it) stayed readable on the screen the program was started from.
  EXPECT_NE(pane.screen().find("warning: release history unavailable ("), std::string::npos)
      << pane.screen();
  pane.expect_sane_terminal();
}

// The idle limit holds at the main menu itself; then, in the same data folder, "Create new
// profile" after the leave confirmation keeps the old profile as a copy that opens with the old
// password.
TEST(SessionE2E, IdleMainMenuExpiresAndALeftProfileIsKept) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  const std::string link = shell_quote(node.base_url() + "/chat/?node=node1");
  pane.start(ZUB_E2E_CLI, link, "ZUB_SESSION_TIMEOUT_SECS=2 ");
  create_first_profile(pane, "first-password");
  std::this_thread::sleep_for(3s);
  pane.literal("1");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for(pane.exited(1))) << pane.screen();
  const std::string ended = pane.screen();
  EXPECT_NE(ended.find("session_expired"), std::string::npos) << ended;
  // The notice is printed once the full-screen mode was left, so it is still there to read.
  EXPECT_NE(ended.find("[!] Session expired after 2s of inactivity. Re-authenticate to continue."),
            std::string::npos)
      << ended;
  EXPECT_EQ(ended.find("MY PROFILE"), std::string::npos) << "the profile screen was opened";
  pane.expect_sane_terminal();

  const auto profile_dir = pane.data() / "profile";
  ASSERT_TRUE(std::filesystem::exists(profile_dir / "main_profile.enc"));
  EXPECT_TRUE(backups_in(profile_dir).empty());

  pane.start(ZUB_E2E_CLI, link);
  answer_prompt(pane, "Local profile found", "2");
  ASSERT_TRUE(pane.waits_for_key_at("Confirm leaving the current profile?")) << pane.screen();
  let_it_be_seen();
  pane.literal("1");
  answer_prompt(pane, "Create profile password:", "second-password");
  answer_prompt(pane, "Confirm profile password:", "second-password");
  ASSERT_TRUE(pane.wait_for("The previous profile file is kept as:")) << pane.screen();
  escape(pane, "Show key");
  answer_prompt(pane, "choose section:", "0");
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();

  const auto copies = backups_in(profile_dir);
  ASSERT_EQ(copies.size(), 1u);
  // Each file opens with its own password: the copy with the first, the profile with the second.
  TempDir probe;
  std::filesystem::copy_file(profile_dir / copies[0], probe.path() / "main_profile.enc");
  {
    ScopedEnv dir("ZUB_PROFILE_DIR", probe.path().string());
    auto old = profile::profile_load("first-password");
    ASSERT_TRUE(old) << old.error().render();
    EXPECT_FALSE(profile::profile_load("second-password"));
  }
  ScopedEnv dir("ZUB_PROFILE_DIR", profile_dir.string());
  auto now = profile::profile_load("second-password");
  ASSERT_TRUE(now) << now.error().render();
}

}  // namespace
}  // namespace zub::test
