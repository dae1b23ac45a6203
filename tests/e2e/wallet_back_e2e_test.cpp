// Esc at a wallet's key or seed-word prompt, shown under "ESC < Back", goes back one level: to
// the ZUB Wallet or Multi Wallet menu the prompt was chosen in, which still says no wallet was
// made. Esc in a wallet's password dialog, the one that makes it and the one that opens it, leads
// straight back to the main menu. In both languages (the one that opens it in English).

#include <utility>
#include <vector>

#include "e2e/pane.hpp"
#include "support/fake_zub_node.hpp"

namespace zub::test {
namespace {

struct Language {
  std::string choice;  // the answer to the first run's language question
  std::string profile_missing, create_profile, confirm_profile, show_key, choose_section;
  std::string wallet_title, not_created, paste_key, create_password;
  std::string restore_title, multi_password;
};

const Language kLanguages[] = {
    {"1", "Local profile not found", "Create profile password:", "Confirm profile password:",
     "Show key", "choose section:", "ZUB — WALLET", "Status: ✗ Not created", "Paste key:",
     "Create ZUB Wallet password (min 8 chars):", "ZUB — RESTORE BIP MULTI WALLET",
     "Set wallet password (min 8 chars):"},
    {"2", "Локальный профиль не найден", "Создайте пароль профиля:", "Повторите пароль профиля:",
     "Показать ключ", "выбери раздел:", "ZUB — КОШЕЛЁК", "Статус: ✗ Не создан", "Вставьте ключ:",
     "Создайте пароль ZUB Wallet (мин. 8 символов):", "ZUB — ВОССТАНОВИТЬ BIP MULTI WALLET",
     "Создайте пароль кошелька (мин. 8 символов):"},
};

// Waits until the screen shows `wanted` or `instead`; true when it shows `wanted`.
bool shows_rather(const Pane& pane, const std::string& wanted, const std::string& instead) {
  const auto end = std::chrono::steady_clock::now() + kHangLimit;
  while (std::chrono::steady_clock::now() < end) {
    const std::string screen = pane.screen();
    if (screen.find(wanted) != std::string::npos) return true;
    if (screen.find(instead) != std::string::npos) return false;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST(WalletBackE2E, EscAtAKeyPromptGoesBackToItsWalletMenuAndAtAPasswordToTheMainMenu) {
  REQUIRE_TMUX();
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.choice);
    FakeZubNode node;
    Pane pane;
    pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "1 · EN      2 · RU", l.choice));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.profile_missing, "1"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.create_profile, "profile-password"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.confirm_profile, "profile-password"));
    ASSERT_TRUE(pane.waits_for_key_at(l.show_key)) << pane.screen();
    pane.keys("Escape");
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.choose_section, "2"));
    // The ZUB Wallet (1): Esc at Import's key lands on its own menu, still "not created", Esc at
    // Create's password on the main menu; the Multi Wallet (2) the same with Restore's words and
    // Create's password.
    struct Prompt {
      std::string item, shown;
      bool to_main_menu;
    };
    const std::pair<std::string, std::vector<Prompt>> wallets[] = {
        {"1", {{"3", l.paste_key, false}, {"2", l.create_password, true}}},
        {"2", {{"3", l.restore_title, false}, {"2", l.multi_password, true}}},
    };
    for (const auto& [wallet, prompts] : wallets) {
      ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.wallet_title, wallet));
      for (const Prompt& p : prompts) {
        SCOPED_TRACE(p.shown);
        ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.not_created, p.item));
        ASSERT_TRUE(pane.waits_for_key_at(p.shown)) << pane.screen();
        pane.keys("Escape");
        if (p.to_main_menu) {
          EXPECT_TRUE(shows_rather(pane, l.choose_section, l.not_created)) << pane.screen();
          ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.choose_section, "2"));
        } else {
          EXPECT_TRUE(shows_rather(pane, l.not_created, l.choose_section)) << pane.screen();
        }
      }
    }
    pane.terminate_program();
    ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  }
}

// Esc in the password dialog that opens a wallet made before ("My ZUB Wallet", "My Multi
// Wallet") leads straight back to the main menu, as in the dialog that makes one: not to the
// wallet's menu the dialog was chosen in.
TEST(WalletBackE2E, EscAtTheOpeningPasswordOfAWalletGoesToTheMainMenu) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "profile-password"));
  const std::string found = "Status: ✓ Found";

  // The ZUB Wallet made; Esc at its menu goes back to the menu that opens it.
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "ZUB — WALLET", "1"));
  ASSERT_NO_FATAL_FAILURE(create_zub_wallet_at_its_menu(pane, "wallet-password"));
  pane.keys("Escape");
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, found, "1"));
  ASSERT_TRUE(pane.waits_for_key_at("Enter ZUB Wallet password:")) << pane.screen();
  pane.keys("Escape");
  EXPECT_TRUE(shows_rather(pane, "choose section:", found)) << pane.screen();

  // The Multi Wallet the same.
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "ZUB — WALLET", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Status: ✗ Not created", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Set wallet password (min 8 chars):", "bip-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm password:", "bip-password"));
  ASSERT_TRUE(pane.waits_for_key_at("Show seed")) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.waits_for_key_at("Refresh balances")) << pane.screen();
  pane.keys("Escape");
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, found, "1"));
  ASSERT_TRUE(pane.waits_for_key_at("Enter wallet password:")) << pane.screen();
  pane.keys("Escape");
  EXPECT_TRUE(shows_rather(pane, "choose section:", found)) << pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
}

}  // namespace
}  // namespace zub::test
