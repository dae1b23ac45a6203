// An action of the console that writes into a folder of the data folder (a new profile, a vault,
// a wallet) judges that folder before it asks anything or shows a secret, in the real binary: a
// folder that is a link, or another user's, is named at once, the action's first question never
// comes, no seed or key reaches the screen, and nothing is written where the folder leads. So does
// a command that asks a password or a confirmation: nothing is asked and no request goes out. The
// files a new vault writes by name are judged before its seed is shown.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/pane.hpp"
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "support/env.hpp"
#include "support/fake_guard.hpp"
#include "support/fake_storage_node.hpp"
#include "support/fake_subspace.hpp"
#include "support/fake_zub_node.hpp"
#include "support/files.hpp"
#include "support/text_lines.hpp"
#include "wallet/recovery_key.hpp"
#include "wallet/zub_wallet_file.hpp"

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

// The refusal of a file the client would write, as the console and a command write it.
std::string file_refusal_of(const fs::path& file) {
  return "'" + file.string() +
         "' is another user's file, or a link, where the client writes its own: it is neither followed nor "
         "replaced; remove it, or choose another name";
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
    bool file = false;  // `folder` names a file: a link to a file of theirs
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
      {"the reward address from the ZUB Wallet, the mining profile a link", "mining_profile.json", false,
       [](const Pane& pane) {
         ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
         {
           ScopedEnv data("ZUB_DATA_DIR", pane.data().string());
           auto recovery = wallet::zub_wallet_generate_recovery_key();
           ASSERT_TRUE(recovery);
           ASSERT_TRUE(wallet::zub_wallet_create(recovery->text(), as_bytes(std::string("wallet-password"))));
         }
         ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "7"));
         ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Reward wallet", "2"));
         ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Use my ZUB Wallet", "1"));
       },
       "ZUB Wallet password", true},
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
    if (c.file) {
      fs::create_directories(kept.parent_path());
      write_file(kept, "theirs\n");
    } else {
      fs::create_directories(kept);
    }
    if (c.others) {
      ASSERT_EQ(::chown(kept.c_str(), kOther, kOther), 0);
    } else {
      fs::create_symlink(elsewhere, at);
    }
    ASSERT_EQ(::chmod(kept.c_str(), 0755), 0);
    pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
    ASSERT_NO_FATAL_FAILURE(c.ask(pane));
    const std::string said = c.file ? file_refusal_of(at) : refusal_of(at);
    // The refusal, or the question that should never have come.
    ASSERT_TRUE(pane.waits_for_key_when([&](const std::string& s) {
      return screen_words(s).find(said) != std::string::npos || s.find(c.never) != std::string::npos;
    })) << pane.screen();
    const std::string shown = pane.screen();
    EXPECT_NE(screen_words(shown).find(said), std::string::npos) << shown;
    EXPECT_EQ(shown.find(c.never), std::string::npos) << shown;
    EXPECT_EQ(seed_words_shown(shown), 0u) << shown;
    EXPECT_EQ(shown.find("PROFILE KEY"), std::string::npos) << shown;
    if (c.file) {
      EXPECT_EQ(read_file(kept), "theirs\n") << "nothing is written there";
    } else {
      EXPECT_TRUE(entries(kept).empty()) << "nothing is written there";
    }
    EXPECT_EQ(fs::is_symlink(at), !c.others);
    pane.terminate_program();
    ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  }
}


// A command of the command line that asks (a password, a key, a confirmation) judges what it
// writes first: with a folder it writes into (the records of files on their way among them), or a
// file it writes, a link of the user's own to a place elsewhere, it is refused naming it, before
// its question, and no request reaches the service it would ask.
TEST(FoldersFirstE2E, ACommandJudgesWhatItWritesBeforeItAsks) {
  REQUIRE_TMUX();
  FakeSubspace subspace;
  FakeStorageNode storage;
  const std::string guard_key(64, 'c');
  FakeGuard guard(guard_key);
  const auto requests = [&] {
    return subspace.server().request_count() + storage.request_count() + guard.server().request_count();
  };
  TempDir work;
  work.write("vault/note.txt", "shared with care\n");
  fs::create_directories(work / "out");
  const std::string node = " --node " + shell_quote(subspace.base_url());
  const std::string storage_env = "ZUB_NODE_URL=" + shell_quote(storage.base_url()) + " ";
  const std::string guard_env = "ZUB_GUARD_URL=" + shell_quote(guard.base_url()) + " ";
  struct Case {
    std::string name;
    std::string planted;  // in the data folder: a link to a folder elsewhere, or to a file for `file`
    bool file;
    bool wallet;  // the command signs with the ZUB Wallet
    std::string args;  // "{at}": a file in the planted folder
    std::string env;
    std::string never;   // its question
    std::string answer;  // what a person types there
  };
  const Case cases[] = {
      {"get, the records of files on their way a link", "unfinished", false, false,
       "get zub-invite:0123456789abcdef --out " + shell_quote((work / "out").string()) + node, "",
       "CLI profile password:", "first-password"},
      {"share create, the records of files on their way a link", "unfinished", false, false,
       "share create --vault " + shell_quote((work / "vault").string()) + node, "", "CLI profile password:",
       "first-password"},
      {"storage upload, the records of files on their way a link", "unfinished", false, true,
       "storage upload " + shell_quote((work / "vault" / "note.txt").string()), storage_env,
       "ZUB Wallet password for storage signature:", "wallet-password"},
      {"storage download into a folder there, the records of files on their way a link", "unfinished", false,
       true, "storage download " + std::string(64, 'a') + " --out " + shell_quote((work / "out").string()),
       storage_env, "Recovery key:", "zubcloud-recovery-key"},
      {"guard connect, its session's file a link", "guard/guard_session.json", true, false,
       "guard connect " + shell_quote(guard.base_url()), guard_env, "Profile password:", "first-password"},
      {"qip sign, the folder of its output a link", "signed", false, false,
       "qip sign --file " + shell_quote((work / "vault" / "note.txt").string()) + " --out {at}", "",
       "Profile password:", "first-password"},
      {"release epoch reset, its folder a link", "release", false, false, "release epoch-reset", "",
       "Type RESET to continue", "RESET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane pane;
    {
      ScopedEnv data("ZUB_DATA_DIR", pane.data().string());
      ScopedEnv profile_dir("ZUB_PROFILE_DIR", std::nullopt);
      std::array<std::uint8_t, 32> secret{};
      secret.fill(0x61);
      auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
      ASSERT_TRUE(key.has_value());
      ASSERT_TRUE(profile::profile_derive_and_save(key->text(), "first-password"));
      if (c.wallet) {
        auto recovery = wallet::zub_wallet_generate_recovery_key();
        ASSERT_TRUE(recovery);
        ASSERT_TRUE(wallet::zub_wallet_create(recovery->text(), as_bytes(std::string("wallet-password"))));
      }
    }
    write_file(pane.data() / "guard_api.key", guard_key);
    const fs::path at = pane.data() / c.planted;
    const fs::path elsewhere = fs::path(pane.temp()) / "elsewhere";
    fs::create_directories(at.parent_path());
    if (c.file) {
      write_file(elsewhere, "theirs\n");
    } else {
      fs::create_directories(elsewhere);
    }
    fs::create_symlink(elsewhere, at);
    const std::size_t before = requests();
    // "{at}" stands for a file in the planted folder: the data folder is known only here.
    std::string args = c.args;
    if (const auto mark = args.find("{at}"); mark != std::string::npos)
      args.replace(mark, 4, shell_quote((at / "note.qip").string()));
    pane.start(ZUB_E2E_CLI, args, c.env);
    // Its end, or the question that should never have come.
    std::string shown;
    EXPECT_TRUE(wait_until(
        [&] {
          shown = pane.joined_screen();
          return shown.find(pane.exited()) != std::string::npos || shown.find(c.never) != std::string::npos;
        },
        kHangLimit));
    EXPECT_EQ(shown.find(c.never), std::string::npos) << shown;
    if (shown.find(c.never) != std::string::npos && pane.waits_for_key_at(c.never)) {
      // Asked all the same: answered as a person would, to see what follows.
      pane.literal(c.answer);
      pane.keys("Enter");
      EXPECT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
      shown = pane.joined_screen();
    }
    // The command's own error names it (the start's sweep may name a folder of its records too).
    const std::string said = c.file ? file_refusal_of(at) : refusal_of(at);
    bool named = false;
    for (const std::string& line : lines_of(shown))
      named = named || (line.starts_with("zub_cli ") && line.find(said) != std::string::npos);
    EXPECT_TRUE(named) << shown;
    EXPECT_NE(shown.find(pane.exited(1)), std::string::npos) << shown;
    EXPECT_EQ(requests(), before) << "no request reaches the service";
    EXPECT_TRUE(fs::is_symlink(at));
    if (c.file) {
      EXPECT_EQ(read_file(elsewhere), "theirs\n");
    } else {
      EXPECT_TRUE(entries(elsewhere).empty()) << "nothing is written there";
    }
    if (pane.joined_screen().find(pane.exited()) == std::string::npos) {
      pane.terminate_program();
      ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
    }
  }
}

// A new vault in a folder of the user's own where another user put a file, or a link to a file of
// theirs, under the name of a file the vault writes beside itself: the name is refused, naming that
// file, as soon as it is given, and another asked for; the seed is never shown and their file is
// as it was.
TEST(FoldersFirstE2E, ANewVaultsFilesAreJudgedBeforeItsSeedIsShown) {
  REQUIRE_TMUX();
  struct Case {
    std::string name;
    std::string beside;  // the file's name beside the vault "v2_vault.bin"
    bool others;         // another user's file, else a link to a file of theirs
  };
  const Case cases[] = {
      {"its pending anchor a link", "v2_vault.bin.anchor.pending.json", false},
      {"its checksum another user's file", "v2_vault.bin.sha256", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a file to another user needs root.
    if (c.others && ::geteuid() != 0) continue;
    FakeZubNode node;
    Pane pane;
    // One row holds the whole refusal.
    pane.tmux("resize-window -t e2e -x 200 -y 40");
    const fs::path folder = fs::path(pane.temp()) / "mine";
    fs::create_directories(folder);
    const fs::path at = folder / c.beside;
    const fs::path theirs = c.others ? at : fs::path(pane.temp()) / "theirs.json";
    write_file(theirs, "theirs\n");
    if (c.others) {
      ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
    } else {
      fs::create_symlink(theirs, at);
    }
    pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
    ASSERT_NO_FATAL_FAILURE(ask_for_a_new_vault(pane));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Vault folder [", folder.string()));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Vault name (/random): ", "v2"));
    const std::string said = file_refusal_of(at);
    // The refusal, or the next question that should never have come.
    ASSERT_TRUE(pane.waits_for_key_when([&](const std::string& shown) {
      return screen_words(shown).find(said) != std::string::npos || shown.find("Vault size in GB") != std::string::npos;
    })) << pane.screen();
    const std::string shown = pane.screen();
    EXPECT_NE(screen_words(shown).find(said), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Vault size in GB"), std::string::npos) << shown;
    EXPECT_EQ(seed_words_shown(shown), 0u) << shown;
    EXPECT_EQ(entries(folder), std::vector<std::string>{c.beside}) << "nothing is written there";
    EXPECT_EQ(read_file(theirs), "theirs\n");
    pane.terminate_program();
    ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  }
}

}  // namespace folders_first
}  // namespace zub::test
