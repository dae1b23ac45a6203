// Vault shares with the real zub_cli in real terminals: a sender and a receiver, each with its own
// data folder and main profile, against one subspace service. The password is typed at the hidden
// prompt every time, as a user does.

#include <array>
#include <regex>

#include "e2e/pane.hpp"
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "support/fake_subspace.hpp"
#include "support/small_volume.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

void make_share_profile(const Pane& pane, std::uint8_t fill, const std::string& password) {
  ScopedEnv env("ZUB_DATA_DIR", pane.data().string());
  std::array<std::uint8_t, 32> secret{};
  secret.fill(fill);
  auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
  ASSERT_TRUE(key.has_value());
  auto saved = profile::profile_derive_and_save(key->text(), password);
  ASSERT_TRUE(saved.has_value()) << saved.error().render();
}

// Runs one command in the pane, types the password at the hidden prompt, and waits for the end.
// The screen afterwards.
std::string run_with_password(const Pane& pane, const std::string& args,
                              const std::string& password) {
  pane.start(ZUB_E2E_CLI, args);
  EXPECT_TRUE(pane.wait_for("CLI profile password:", 30s)) << pane.screen();
  std::this_thread::sleep_for(150ms);
  pane.literal(password);
  pane.keys("Enter");
  EXPECT_TRUE(pane.wait_for("EXIT=", 60s)) << pane.screen();
  pane.expect_sane_terminal();
  const std::string screen = pane.screen();
  EXPECT_EQ(screen.find(password), std::string::npos) << "the password was echoed:\n" << screen;
  return screen;
}

std::string first_match(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "";
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ShareE2E, CreateGetGrantGetBetweenTwoDataFolders) {
  REQUIRE_TMUX();
  FakeSubspace node;
  Pane sender;
  Pane receiver;
  make_share_profile(sender, 0x61, "sender-secret-pw");
  make_share_profile(receiver, 0x62, "receiver-secret-pw");
  const std::string node_word = " --node " + shell_quote(node.base_url());

  TempDir work;
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) % 251);
  work.write("vault/readme.txt", "shared with care\n");
  work.write("vault/data/big.bin", big);

  std::string screen = run_with_password(
      sender, "share create --vault " + shell_quote((work / "vault").string()) + node_word,
      "sender-secret-pw");
  ASSERT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("file_key:  not printed"), std::string::npos) << screen;
  const std::string token = first_match(screen, R"(Token:\s+([0-9a-f]{16}))");
  ASSERT_EQ(token.size(), 16u) << screen;

  const std::string out = (work / "received").string();
  const std::string get_args = "get zub-invite:" + token + " --out " + shell_quote(out) + node_word;
  screen = run_with_password(receiver, get_args, "receiver-secret-pw");
  ASSERT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  EXPECT_NE(screen.find(R"("status": "access_requested")"), std::string::npos) << screen;
  const std::string pub =
      first_match(screen, R"re("receiver_ephemeral_pubkey_b58": "([1-9A-HJ-NP-Za-km-z]+)")re");
  ASSERT_GE(pub.size(), 40u) << screen;

  screen = run_with_password(sender,
                             "share grant " + token + " --to zub-local-receiver --receiver-pub " +
                                 pub + node_word,
                             "sender-secret-pw");
  ASSERT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  EXPECT_NE(screen.find(R"("granted": "zub-local-receiver")"), std::string::npos) << screen;

  screen = run_with_password(receiver, get_args, "receiver-secret-pw");
  ASSERT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  EXPECT_NE(screen.find(R"("status": "downloaded")"), std::string::npos) << screen;
  EXPECT_EQ(file_text(work / "received" / "readme.txt"), "shared with care\n");
  EXPECT_EQ(file_text(work / "received" / "big.bin"), big);

  // Into a folder whose disk fills up half way through big.bin: nothing of the share stays, and
  // once there is room the same command fills the same folder.
  SmallVolume volume(128 * 1024);
  if (volume.mounted()) {
    const std::string full_args = "get zub-invite:" + token + " --out " +
                                  shell_quote((volume.path() / "in").string()) + node_word;
    screen = run_with_password(receiver, full_args, "receiver-secret-pw");
    EXPECT_NE(screen.find("zub_cli GET_ERROR: write "), std::string::npos) << screen;
    EXPECT_NE(screen.find("No space left on"), std::string::npos) << screen;  // the pane wraps the line
    EXPECT_NE(screen.find("EXIT=1"), std::string::npos) << screen;
    EXPECT_TRUE(std::filesystem::is_empty(volume.path() / "in"));
    ASSERT_TRUE(volume.resize(1024 * 1024));
    screen = run_with_password(receiver, full_args, "receiver-secret-pw");
    ASSERT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
    EXPECT_EQ(file_text(volume.path() / "in" / "readme.txt"), "shared with care\n");
    EXPECT_EQ(file_text(volume.path() / "in" / "big.bin"), big);
  }

  // The sender's view of the share, and its revocation, need no password.
  sender.start(ZUB_E2E_CLI, "share revoke " + token + node_word);
  ASSERT_TRUE(sender.wait_for("EXIT=0", 30s)) << sender.screen();
  EXPECT_NE(sender.screen().find(R"("revoked": true)"), std::string::npos) << sender.screen();
  screen = run_with_password(receiver, get_args, "receiver-secret-pw");
  EXPECT_NE(screen.find("zub_cli GET_ERROR: share expired or revoked"), std::string::npos) << screen;
  EXPECT_NE(screen.find("EXIT=1"), std::string::npos) << screen;
}

}  // namespace
}  // namespace zub::test
