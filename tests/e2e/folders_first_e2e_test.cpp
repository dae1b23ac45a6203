// An action of the console that writes into a folder of the data folder (a new profile, a vault,
// a wallet) judges that folder before it asks anything or shows a secret, in the real binary: a
// folder that is a link, or another user's, is named at once, the action's first question never
// comes, no seed or key reaches the screen, and nothing is written where the folder leads.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/pane.hpp"
#include "support/fake_zub_node.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace folders_first {

namespace fs = std::filesystem;

constexpr uid_t kOther = 65534;

// The refusal of a folder in the data folder, as the console writes it (its rows read as one line).
std::string refusal_of(const fs::path& folder) {
  return "'" + folder.string() +
         "' is another user's, or a link, where the client keeps its own files: it is neither followed nor "
         "changed; remove it, or set ZUB_DATA_DIR to a folder of your own";
}

// Up to the language question's answer and the start menu's "create a profile".
void ask_for_a_new_profile(const Pane& pane) {
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "1 · EN      2 · RU", ""));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Local profile not found", "1"));
}

// `row`: "1" a new vault, "2" one to connect.
void ask_for_a_vault(const Pane& pane, const std::string& row) {
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "4"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Local storage", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Open local Vault", row));
}

void ask_for_a_new_vault(const Pane& pane) { ask_for_a_vault(pane, "1"); }

// `wallet`: "1" the ZUB Wallet, "2" the Multi Wallet.
void ask_for_a_new_wallet(const Pane& pane, const std::string& wallet) {
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Multi Wallet BIP", wallet));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Not created", "2"));
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

// The numbered words of a seed on the screen.
std::size_t seed_words_shown(const std::string& screen) {
  const std::regex word("\\b([0-9]{1,2})\\. ([a-z]+)");
  return static_cast<std::size_t>(std::distance(std::sregex_iterator(screen.begin(), screen.end(), word),
                                                std::sregex_iterator()));
}

TEST(FoldersFirstE2E, AnActionsFolderIsJudgedBeforeItAsksOrShowsASecret) {
  REQUIRE_TMUX();
  struct Case {
    std::string name;
    std::string folder;  // in the data folder
    bool others;         // another user's folder, else a link of the user's own to a folder of theirs
    std::function<void(const Pane&)> ask;
    std::string never;  // the action's first question
  };
  const Case cases[] = {
      {"a new profile, its folder a link", "profile", false, ask_for_a_new_profile, "Create profile password"},
      {"a new profile, its folder another user's", "profile", true, ask_for_a_new_profile, "Create profile password"},
      {"a new profile, the burner profiles' folder a link", "profiles", false, ask_for_a_new_profile,
       "Create profile password"},
      {"a new vault, its state's folder a link", "vault", false, ask_for_a_new_vault, "Vault folder"},
      {"a new vault, its state's folder another user's", "vault", true, ask_for_a_new_vault, "Vault folder"},
      {"a new vault, the folder given for it a link", "mine", false,
       [](const Pane& pane) {
         ASSERT_NO_FATAL_FAILURE(ask_for_a_new_vault(pane));
         ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Vault folder [", (pane.data() / "mine").string()));
       },
       "Vault name"},
      {"a vault to connect, its state's folder a link", "vault", false,
       [](const Pane& pane) { ask_for_a_vault(pane, "2"); }, "Storage file"},
      {"an NFT mint, its drafts' folder a link", "nft", false,
       [](const Pane& pane) {
         ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
         ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "6"));
         ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Code NFT", "1"));
         ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Mint File NFT", "1"));
       },
       "File path"},
      {"a new ZUB Wallet, the wallets' folder a link", "wallet", false,
       [](const Pane& pane) { ask_for_a_new_wallet(pane, "1"); }, "Create ZUB Wallet password"},
      {"a new Multi Wallet, the wallets' folder a link", "wallet", false,
       [](const Pane& pane) { ask_for_a_new_wallet(pane, "2"); }, "Set wallet password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a folder to another user needs root.
    if (c.others && ::geteuid() != 0) continue;
    FakeZubNode node;
    Pane pane;
    const fs::path at = pane.data() / c.folder;
    const fs::path elsewhere = fs::path(pane.temp()) / "elsewhere";
    const fs::path kept = c.others ? at : elsewhere;
    fs::create_directories(kept);
    if (c.others) {
      ASSERT_EQ(::chown(kept.c_str(), kOther, kOther), 0);
    } else {
      fs::create_symlink(elsewhere, at);
    }
    ASSERT_EQ(::chmod(kept.c_str(), 0755), 0);
    pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
    ASSERT_NO_FATAL_FAILURE(c.ask(pane));
    const std::string said = refusal_of(at);
    // The refusal, or the question that should never have come.
    ASSERT_TRUE(pane.waits_for_key_when([&](const std::string& s) {
      return screen_words(s).find(said) != std::string::npos || s.find(c.never) != std::string::npos;
    })) << pane.screen();
    const std::string shown = pane.screen();
    EXPECT_NE(screen_words(shown).find(said), std::string::npos) << shown;
    EXPECT_EQ(shown.find(c.never), std::string::npos) << shown;
    EXPECT_EQ(seed_words_shown(shown), 0u) << shown;
    EXPECT_EQ(shown.find("PROFILE KEY"), std::string::npos) << shown;
    EXPECT_TRUE(entries(kept).empty()) << "nothing is written there";
    EXPECT_EQ(fs::is_symlink(at), !c.others);
    pane.terminate_program();
    ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  }
}

}  // namespace folders_first
}  // namespace zub::test
