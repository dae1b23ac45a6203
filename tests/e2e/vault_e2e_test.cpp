// The local vault in the real binary: Storage in the main menu opens the storage hub, whose first
// row is the vault menu; a vault is
// created, a file stored, the vault disconnected, opened again with its 24 seed words, and the
// file extracted and compared with the original.

#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/pane.hpp"
#include "support/fake_zub_node.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

void vault_answer(const Pane& pane, const std::string& asked, const std::string& text,
                  std::chrono::milliseconds limit = 20s) {
  // The pane shows no blanks at the end of a line.
  std::string shown = asked;
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  ASSERT_TRUE(pane.wait_for(shown, limit)) << "waiting for: " << asked << "\n" << pane.screen();
  std::this_thread::sleep_for(150ms);
  if (!text.empty()) pane.literal(text);
  pane.keys("Enter");
}

// The numbered seed words the creation screen shows, in order.
std::vector<std::string> seed_words_on(const std::string& screen) {
  std::map<int, std::string> found;
  const std::regex word(R"((\d+)\. ([a-z]+))");
  for (auto it = std::sregex_iterator(screen.begin(), screen.end(), word);
       it != std::sregex_iterator(); ++it) {
    found[std::stoi((*it)[1].str())] = (*it)[2].str();
  }
  std::vector<std::string> words;
  for (int n = 1; n <= 24 && found.count(n); ++n) words.push_back(found[n]);
  return words;
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(VaultE2E, CreateAddReopenBySeedAndExtract) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  TempDir work;
  const auto vaults = work.path() / "vaults";
  const auto input = work.path() / "report.txt";
  const auto out_dir = work.path() / "out";
  std::filesystem::create_directories(out_dir);
  std::string content = "quarterly numbers\n";
  for (int i = 0; i < 5000; ++i) content += static_cast<char>('a' + i % 26);
  { std::ofstream(input, std::ios::binary) << content; }

  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  vault_answer(pane, "1 · EU      2 · RU", "", 30s);
  vault_answer(pane, "Local profile not found", "1");
  vault_answer(pane, "Create profile password:", "first-password");
  vault_answer(pane, "Confirm profile password:", "first-password");
  ASSERT_TRUE(pane.wait_for("Show key")) << pane.screen();
  std::this_thread::sleep_for(150ms);
  pane.keys("Escape");

  vault_answer(pane, "choose section:", "4", 30s);
  vault_answer(pane, "Local storage", "1");
  ASSERT_TRUE(pane.wait_for("not connected")) << pane.screen();
  vault_answer(pane, "Open local Vault", "1");
  vault_answer(pane, "Vault folder [", vaults.string());
  vault_answer(pane, "Vault name (/random): ", "e2e");
  vault_answer(pane, "Vault size in GB: ", "1");
  vault_answer(pane, "Label: ", "");
  ASSERT_TRUE(pane.wait_for("Vault password:")) << pane.screen();
  const std::vector<std::string> words = seed_words_on(pane.screen());
  ASSERT_EQ(words.size(), 24u) << pane.screen();
  vault_answer(pane, "Vault password: ", "vault-password-1");
  vault_answer(pane, "Repeat vault password: ", "vault-password-1");
  ASSERT_TRUE(pane.wait_for("vault created", 60s)) << pane.screen();
  const auto container = vaults / "e2e_vault.bin";
  EXPECT_TRUE(std::filesystem::exists(container));
  EXPECT_TRUE(std::filesystem::exists(pane.data() / "vault" / "connected_vault.json"));
  vault_answer(pane, "[Enter]", "");

  vault_answer(pane, "Disconnect vault", "3");
  vault_answer(pane, "Input file path: ", "\"" + input.string() + "\"");
  ASSERT_TRUE(pane.wait_for("stored:")) << pane.screen();
  vault_answer(pane, "[Enter]", "");

  vault_answer(pane, "Disconnect vault", "10");
  ASSERT_TRUE(pane.wait_for("vault disconnected")) << pane.screen();
  EXPECT_FALSE(std::filesystem::exists(pane.data() / "vault" / "connected_vault.json"));
  vault_answer(pane, "[Enter]", "");

  vault_answer(pane, "Open local Vault", "2");
  vault_answer(pane, "Storage file: ", container.string());
  std::string phrase;
  for (const auto& w : words) phrase += (phrase.empty() ? "" : " ") + w;
  vault_answer(pane, "Word # 1:", phrase);
  ASSERT_TRUE(pane.wait_for("Disconnect vault", 60s)) << pane.screen();
  EXPECT_NE(pane.screen().find("e2e (vzub-"), std::string::npos) << pane.screen();

  vault_answer(pane, "Disconnect vault", "4");
  vault_answer(pane, "File (number / name / sha256): ", "1");
  vault_answer(pane, "Output path (folder or full file path): ", out_dir.string() + "/");
  ASSERT_TRUE(pane.wait_for("extracted to:")) << pane.screen();
  EXPECT_EQ(slurp(out_dir / "report.txt"), content);
  vault_answer(pane, "[Enter]", "");

  vault_answer(pane, "Disconnect vault", "q");
  vault_answer(pane, "ZUB — STORAGE HUB", "q");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  EXPECT_FALSE(std::filesystem::exists(pane.data() / "vault" / "connected_vault.json"));
  pane.terminate_program();
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
