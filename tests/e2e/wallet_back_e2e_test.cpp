// Esc at a ZUB Wallet prompt, shown under "ESC < Back", goes back one level: to the ZUB Wallet
// menu the prompt was chosen in (not to the main menu), which still says no wallet was made; in
// both languages.

#include "e2e/pane.hpp"
#include "support/fake_zub_node.hpp"

namespace zub::test {
namespace {

struct Language {
  std::string choice;  // the answer to the first run's language question
  std::string profile_missing, create_profile, confirm_profile, show_key, choose_section;
  std::string wallet_title, not_created, paste_key, create_password;
};

const Language kLanguages[] = {
    {"1", "Local profile not found", "Create profile password:", "Confirm profile password:",
     "Show key", "choose section:", "ZUB — WALLET", "Status: ✗ Not created", "Paste key:",
     "Create ZUB Wallet password (min 8 chars):"},
    {"2", "Локальный профиль не найден", "Создайте пароль профиля:", "Повторите пароль профиля:",
     "Показать ключ", "выбери раздел:", "ZUB — КОШЕЛЁК", "Статус: ✗ Не создан", "Вставьте ключ:",
     "Создайте пароль ZUB Wallet (мин. 8 символов):"},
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

TEST(WalletBackE2E, EscAtAZubWalletPromptGoesBackToTheZubWalletMenu) {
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
    ASSERT_TRUE(pane.wait_for(l.show_key)) << pane.screen();
    std::this_thread::sleep_for(150ms);
    pane.keys("Escape");
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.choose_section, "2"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.wallet_title, "1"));
    ASSERT_TRUE(pane.wait_for(l.not_created)) << pane.screen();

    // Import: Esc at the key prompt; Create: Esc at the password prompt.
    for (const auto& [item, prompt] : {std::pair{"3", l.paste_key}, std::pair{"2", l.create_password}}) {
      SCOPED_TRACE(prompt);
      ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.not_created, item));
      ASSERT_TRUE(pane.wait_for(prompt)) << pane.screen();
      std::this_thread::sleep_for(150ms);
      pane.keys("Escape");
      EXPECT_TRUE(shows_rather(pane, l.not_created, l.choose_section)) << pane.screen();
    }
    pane.terminate_program();
    ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  }
}

}  // namespace
}  // namespace zub::test
